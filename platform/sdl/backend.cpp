// The window backend. The program runs on a thread of its own and sees
// only the backend operations below; the main thread owns SDL: it handles
// the window's events, turns keys into BIOS keystrokes for the program's
// queue, and presents the latest finished picture in step with the
// display, so that nothing tears and a present never holds the program
// back. The picture crosses over in a triple buffer, filled at the end of
// each frame and when the program starts to wait; the main thread takes it
// when a present is due, and is woken for it only when it has nothing
// else to wait for.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/machine/display.h"
#include "platform/machine/kernels.h"
#include "platform/host/replay.h"
#include "platform/sdl/window.h"
#include "platform/host/session.h"
#include "platform/host/text_screen.h"
#include "platform/machine/backend.h"
#include "platform/sdl/window_guard.h"

namespace platform {

namespace {

SdlWindow gWindow;

// A program that is not waiting shows a new picture at most this often
// while the last one has not been taken yet.
constexpr std::int64_t kPublishGapNs = 4000000;
// A loop that polls the keyboard but neither ends frames nor waits still
// gets its picture shown.
constexpr std::int64_t kPollPublishNs = 20000000;

// ---------------------------------------------------- the program's side

void publish(std::int64_t now) {
    SdlWindow& w = gWindow;
    Snapshot& back = handoverBack(w.handover);
    takeSnapshot(back);
    back.timeNs = now;
    handoverPublish(w.handover);
    w.lastPublishNs = now;
    if (w.wantPicture.exchange(false) && !w.wakePending.exchange(true, std::memory_order_relaxed)) {
        SDL_Event event{};
        event.type = w.wakeEvent;
        if (SDL_PushEvent(&event) != 1) w.wakePending.store(false, std::memory_order_relaxed);
    }
}

// Where the program meets the window: the end of a frame-loop iteration,
// a sleep or a poll of the keyboard, or a wait for a key.
enum class At : std::uint8_t { FrameEnd, Sleep, Poll, KeyWait };

void wakeMainThread(SdlWindow& w) {
    SDL_Event event{};
    event.type = w.wakeEvent;
    SDL_PushEvent(&event);
}

// Stands still until the pause ends, the window closes or, at the end of a
// frame, a step is asked for. A pause takes hold at the end of a frame in
// the frame loop, so that a step runs exactly one iteration; outside it
// (an opening help, a prompt) and at a wait for a key at once, and a step
// does not take the program past such a wait.
void holdStill(SdlWindow& w, At at, bool afterStep) {
    const bool frameEnd = at == At::FrameEnd;
    if (!frameEnd) w.stepsWanted.store(0, std::memory_order_relaxed);
    w.heldFrame.store(w.frames, std::memory_order_relaxed);
    publish(steadyNowNs());
    w.holding.store(frameEnd ? 1 : 2, std::memory_order_release);
    if (afterStep) w.stepsDone.fetch_add(1, std::memory_order_release);
    wakeMainThread(w);
    std::unique_lock<std::mutex> lock(w.waitLock);
    w.wake.wait(lock, [&] {
        return !w.paused.load(std::memory_order_relaxed) || w.closeRequested.load(std::memory_order_relaxed) ||
               (frameEnd && w.stepsWanted.load(std::memory_order_relaxed) > 0);
    });
    w.holding.store(0, std::memory_order_relaxed);
    if (frameEnd && w.paused.load(std::memory_order_relaxed) && !w.closeRequested.load(std::memory_order_relaxed) &&
        w.stepsWanted.load(std::memory_order_relaxed) > 0) {
        w.stepsWanted.fetch_sub(1, std::memory_order_relaxed);
        w.stepping = true;
        w.atFrameBoundary = false;
    }
}

// Whether a pause would hold the program where it is (so a wait wakes for it).
bool holdsHere(const SdlWindow& w, At at) {
    if (!w.paused.load(std::memory_order_relaxed)) return false;
    if (at == At::KeyWait) return true;
    if (w.stepping) return false;
    return !w.inFrameLoop || (at == At::Sleep && w.atFrameBoundary);
}

// Close, pause and speed as the main thread set them.
void followWindow(At at) {
    SdlWindow& w = gWindow;
    if (w.closeRequested.load(std::memory_order_relaxed)) {
        if (!isClosing()) {
            clearQueuedKeys(w.keys);
            requestClose();
        }
        return;
    }
    const std::int64_t speed = w.speed.load(std::memory_order_relaxed);
    if (speed != currentSpeed()) setSpeed(speed);
    if (!w.paused.load(std::memory_order_relaxed)) {
        w.stepping = false;
        return;
    }
    // between the end of a frame and the next poll of the keys (the frame
    // loop's pacing) stands as still as at the end itself
    if (at == At::Sleep && w.atFrameBoundary && !w.stepping) at = At::FrameEnd;
    if (at != At::FrameEnd && at != At::KeyWait && w.inFrameLoop) return;  // held at the frame's end
    const bool afterStep = w.stepping;
    if (w.stepping) {
        if (at != At::FrameEnd) return;  // the step runs on to the end of its iteration
        w.stepping = false;
    }
    holdStill(w, at, afterStep);
    if (w.closeRequested.load(std::memory_order_relaxed)) followWindow(at);
}

void programSleepUntil(std::int64_t t) {
    SdlWindow& w = gWindow;
    publish(steadyNowNs());
    for (;;) {
        followWindow(At::Sleep);
        if (isClosing()) return;
        const std::int64_t now = steadyNowNs();
        if (now >= t) return;
        std::unique_lock<std::mutex> lock(w.waitLock);
        w.wake.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(t)), [&] {
            return w.closeRequested.load(std::memory_order_relaxed) || holdsHere(w, At::Sleep) ||
                   w.speed.load(std::memory_order_relaxed) != currentSpeed();
        });
    }
}

void programPollKeys() {
    SdlWindow& w = gWindow;
    w.atFrameBoundary = false;
    followWindow(At::Poll);
    if (isClosing()) return;
    drainQueuedKeys(w.keys);
    const std::int64_t now = steadyNowNs();
    if (now - w.lastPublishNs >= kPollPublishNs) publish(now);
}

void programWaitForKey() {
    SdlWindow& w = gWindow;
    w.inFrameLoop = false;
    w.atFrameBoundary = false;
    publish(steadyNowNs());
    for (;;) {
        followWindow(At::KeyWait);
        if (isClosing()) return;
        drainQueuedKeys(w.keys);
        if (keysWaiting() > 0) return;
        std::unique_lock<std::mutex> lock(w.waitLock);
        w.wake.wait(lock, [&] {
            return w.closeRequested.load(std::memory_order_relaxed) || w.paused.load(std::memory_order_relaxed) ||
                   keysQueued(w.keys);
        });
    }
}

void programFrameEnd() {
    SdlWindow& w = gWindow;
    const std::int64_t now = steadyNowNs();
    const std::int64_t presents = w.presents.load(std::memory_order_relaxed);
    if (w.frames++ == 0) {
        w.firstFrameNs = now;
        w.presentsAtFirstFrame = presents;
    }
    w.lastFrameNs = now;
    w.presentsAtLastFrame = presents;
    w.inFrameLoop = true;
    if (!handoverPending(w.handover) || now - w.lastPublishNs >= kPublishGapNs) publish(now);
    w.atFrameBoundary = true;
    followWindow(At::FrameEnd);
}

void programModeChanged() {}

constexpr BackendOps kWindowOps{
    steadyNowNs, localTimeOfDayNs, programSleepUntil, programPollKeys, programWaitForKey, programFrameEnd,
    programModeChanged,
};

void programThread() {
    SdlWindow& w = gWindow;
    w.programCode = w.programMain();
    w.programDone.store(true, std::memory_order_release);
    wakeMainThread(w);
}

// ------------------------------------------------------- the main thread

// The shortest time between two presents with vsync off: a new picture
// is shown as soon as it is made, up to this rate.
constexpr std::int64_t kFastestPresentNs = 1000000000 / 250;
// Events are looked at at least this often, whatever else happens.
constexpr std::int64_t kEventGapNs = 50000000;

void noteFirstPicture(SdlWindow& w) {
    if (w.firstPictureNs != 0) return;
    w.firstPictureNs = steadyNowNs();
    // for scripts that measure the start: the time since the epoch
    if (const char* report = std::getenv("DEMOS_REPORT_START"); report && *report) {
        const auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
        std::fprintf(stderr, "%s: first picture at %lld ns\n", w.info->name, static_cast<long long>(wall));
        std::fprintf(stderr, "%s: presented by %s\n", w.info->name,
                     w.path == PresentPath::Gpu ? "the GPU"
                     : w.rowsShown              ? "the CPU, in rows shared with the display server"
                                                : "the CPU, in the window's surface");
    }
}

// What the paused program did: a step ended (its frame number shown), or
// it stands still for a screenshot asked for on the way.
void followProgram(SdlWindow& w) {
    const std::int64_t done = w.stepsDone.load(std::memory_order_acquire);
    if (done != w.stepsReported) {
        w.stepsReported = done;
        char text[kMessageMaxChars + 1];
        stepMessage(w.heldFrame.load(std::memory_order_relaxed), text, sizeof text);
        showOnScreen(w, text);
    }
    if (w.shotWhenHeld && (!w.paused.load(std::memory_order_relaxed) ||
                           (w.holding.load(std::memory_order_acquire) != 0 &&
                            w.stepsWanted.load(std::memory_order_relaxed) == 0))) {
        w.shotWhenHeld = false;
        takePicture(w);
        screenshotNow(w);
    }
}

// The main thread: events first, always; then a present when there is
// something new to show (a picture, the text blink, an expose or a
// resize) and the last one is at least a refresh ago; otherwise it sleeps
// until the next present is due or an event or a wanted picture comes.
// A present that takes longer than a refresh drops pictures, never
// events.
void mainLoop() {
    SdlWindow& w = gWindow;
    bool& havePicture = w.havePicture;
    // The wait below looks at the events first and wakes for any: after a
    // wait that timed out, and after a present that took little time (the
    // wait comes next), they need no look of their own. Each look costs
    // about as much as a small present's pixels.
    bool eventsSeen = false;
    while (!w.programDone.load(std::memory_order_acquire)) {
        if (!eventsSeen) handlePendingEvents(w);
        eventsSeen = false;
        if (w.programDone.load(std::memory_order_acquire)) break;
        followProgram(w);
        const std::int64_t now = steadyNowNs();
        if (w.overlay.message.text[0] && !messageShown(w.overlay.message, now)) {
            w.overlay.message.text[0] = '\0';
            w.overlayChanged = true;
            w.redraw = true;
        }
        // --vsync off: every new picture as it comes; vsync: a swap waits
        // for the refresh, so the timer only keeps from racing it; else
        // (software) on a timer at the refresh rate
        const std::int64_t gap = w.presentEveryPicture ? kFastestPresentNs
                                 : w.options.vsync    ? w.refreshNs * 3 / 4
                                                      : w.refreshNs;
        const std::int64_t presentAt = w.lastPresentNs + gap;
        const bool due = now >= presentAt;
        if (due) takePicture(w);
        const Snapshot& shown = handoverFront(w.handover);
        const bool text = shown.mode != kModeGraphics;
        const BlinkPhase blink = blinkPhaseAt(now - w.startNs);
        if (havePicture && text && w.shownValid &&
            (blink.cursorOn != w.shownBlink.cursorOn ||
             (w.shownHasBlink && blink.charactersOn != w.shownBlink.charactersOn)))
            w.redraw = true;
        if (havePicture && w.exposed && !w.redraw) {
            if (!refreshWindow(w)) w.redraw = true;
            w.exposed = false;
        }
        if (havePicture && w.redraw && due) {
            w.exposed = false;
            w.lastPresentNs = now;
            if (presentSnapshot(w, shown, blink)) {
                w.shownBlink = blink;
                w.shownValid = true;
                noteFirstPicture(w);
            }
            eventsSeen = steadyNowNs() - now < kEventGapNs / 10;
            continue;
        }
        // nothing to show now: wait for the next due present, the next
        // blink, or (with nothing else) for the program's next picture
        std::int64_t wakeAt = now + kEventGapNs;
        if (w.overlay.message.text[0]) wakeAt = std::min(wakeAt, w.overlay.message.untilNs);
        if (havePicture && w.redraw) {
            wakeAt = std::min(wakeAt, presentAt);
        } else {
            if (!due) wakeAt = std::min(wakeAt, presentAt);
            if (havePicture && text) wakeAt = std::min(wakeAt, w.startNs + nextBlinkChangeNs(now - w.startNs));
            if (due) {
                w.wantPicture.store(true);
                if (handoverPending(w.handover)) {
                    w.wantPicture.store(false);
                    continue;
                }
            }
        }
        const int ms = static_cast<int>(std::clamp<std::int64_t>((wakeAt - now + 999999) / 1000000, 0, 50));
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, ms)) handleEvent(w, event);
        else eventsSeen = true;
    }
}

// The settings to keep: the file's, with what was changed in the window:
// its size (before it went full screen) when it was resized, and full
// screen when it was switched. What the command line asked for holds for
// this run only, so that trying an option once does not make it stay.
void keptSettings(SdlWindow& w, Settings& out) {
    out = w.fileSettings;
    if (w.fullscreen != w.asked.fullscreen) out.fullscreen = w.fullscreen;
    int width = w.windowedWidth, height = w.windowedHeight;
    if (!w.fullscreen) SDL_GetWindowSize(w.window, &width, &height);
    if ((width != w.createdWidth || height != w.createdHeight) && width >= 320 && height >= 240 &&
        width <= 16384 && height <= 16384) {
        out.width = width;
        out.height = height;
    }
}

void printStats() {
    const SdlWindow& w = gWindow;
    const double loop = static_cast<double>(w.lastFrameNs - w.firstFrameNs) / 1e9;
    const double frames = loop > 0 ? static_cast<double>(w.frames - 1) / loop : 0.0;
    const double presents = loop > 0 ? static_cast<double>(w.presentsAtLastFrame - w.presentsAtFirstFrame) / loop : 0.0;
    const double seconds = static_cast<double>(steadyNowNs() - w.startNs) / 1e9;
    std::fprintf(stderr, "%s: %.1f frames/s, %.1f presents/s, %.1f s\n", w.info->name, frames, presents, seconds);
}

}  // namespace

SdlWindow& sdlWindow() { return gWindow; }

std::int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void wakeProgram(SdlWindow& w) {
    // the lock orders the change before the program's check of it
    { std::lock_guard<std::mutex> guard(w.waitLock); }
    w.wake.notify_all();
}

void takePicture(SdlWindow& w) {
    if (!handoverTake(w.handover)) return;
    w.havePicture = true;
    w.redraw = true;
    const Snapshot& taken = handoverFront(w.handover);
    w.shownHasBlink = taken.mode != kModeGraphics && hasBlinkingCharacters(taken);
    recordSnapshot(w.recording, taken, taken.timeNs, w.info->name);
    // a recording that stopped by itself (a failed write) takes its mark along
    if (w.overlay.recording != w.recording.active) {
        w.overlay.recording = w.recording.active;
        w.overlayChanged = true;
    }
}

void showOnScreen(SdlWindow& w, const char* text) {
    if (w.reportMessages) std::fprintf(stderr, "%s: on screen: %s\n", w.info->name, text);
    if (!w.overlay.enabled) return;
    showMessage(w.overlay.message, text, steadyNowNs());
    w.overlayChanged = true;
    w.redraw = true;
}

int runWindowed(const ProgramInfo& info, int argc, const char* const* argv, int (*programMain)()) {
    SdlWindow& w = gWindow;
    w.info = &info;
    if (const int code = readSettingsAndCommandLine(info, argc, argv, w.fileSettings, w.settingsFile,
                                                    sizeof w.settingsFile, w.options);
        code >= 0)
        return code;
    w.asked = w.options;
    w.overlay.enabled = !w.options.noOsd;
    if (const char* report = std::getenv("DEMOS_REPORT_MESSAGES"); report && *report) w.reportMessages = true;
    chooseKernels(info.name);
    if (const int code = windowReplayOpen(info.name, w.options.recordPath, w.options.replayPath); code >= 0)
        return code;
    w.ladder = startLadder(w.options.speed);
    w.speed.store(w.options.speed, std::memory_order_relaxed);
    w.presentEveryPicture = !w.options.vsync;
    if (!openVideo(w)) {
        windowReplayAbandon();
        return w.badSetting ? 2 : 1;
    }
    guardWindow(w);
    w.wakeEvent = SDL_RegisterEvents(1);
    resetHandover(w.handover);
    clearQueuedKeys(w.keys);
    w.startNs = steadyNowNs();
    w.lastPresentNs = w.startNs - w.refreshNs;
    resetPlatform(&kWindowOps);
    setSpeed(w.options.speed);
    windowReplayStart();
    SDL_StartTextInput();

    w.programMain = programMain;
    std::thread program(programThread);
    showWindow(w);
    mainLoop();
    program.join();
    const bool replayed = windowReplayFinish();
    stopRecording(w.recording, steadyNowNs(), info.name);
    Settings final;
    keptSettings(w, final);

    // the closing text screen first: taking down a very large window
    // takes a while. A failed write is reported and ends a successful run
    // with exit code 1.
    SDL_HideWindow(w.window);
    const bool printed = printTextScreen(stdout, isatty(fileno(stdout)) != 0, info.name);
    std::fflush(stdout);
    if (w.options.stats) printStats();
    // the settings, at a clean end, when they changed
    if (w.settingsFile[0] && w.programCode == 0 && !(final == w.fileSettings))
        writeSettings(w.settingsFile, info.name, w.fileSettings, final, stderr);
    closeVideo(w);
    if (windowLost() && w.programCode == 0) return 1;
    return (!printed || !replayed) && w.programCode == 0 ? 1 : w.programCode;
}

}  // namespace platform
