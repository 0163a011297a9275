// The null backend (null.h). A new backend starts as a copy of this file:
// each function below is one of a backend's duties, and says what a
// backend with a window does in its place.
#include "platform/null/null.h"

#include "platform/host/hotkeys.h"
#include "platform/host/options.h"
#include "platform/host/picture.h"
#include "platform/host/text_screen.h"
#include "platform/machine/backend.h"
#include "platform/machine/cp437.h"
#include "platform/machine/kernels.h"

namespace platform {

namespace {

struct NullBackend {
    const NullKeyPress* presses = nullptr;
    int count = 0;
    int next = 0;  // the first press not yet taken
    int frames = 0;
    int framesDone = 0;
    std::int64_t nowNs = 0;
    SpeedLadder ladder;
    Snapshot shown;  // what a window would show now
};

NullBackend gNull;

// The backend's monotonic clock. A window reads the system's.
std::int64_t nullNowNs() { return gNull.nowNs; }

// Show what the program made. A window rasterizes the snapshot
// (rasterize), scales it into its picture rectangle (pictureRect,
// prepareScaler, scaleImage), draws the messages over it (layOutOverlay)
// and presents it.
void show() { takeSnapshot(gNull.shown); }

// A key press: the window's own keys first, then the keystroke of the
// key, else the key's text in code page 437.
void keyDown(const NullKeyPress& press) {
    switch (windowActionFor(press.key, press.mods, false, false)) {
        case WindowAction::None:
            break;
        case WindowAction::SpeedDown:
            ladderSlower(gNull.ladder);
            setSpeed(ladderSpeed(gNull.ladder));
            return;
        case WindowAction::SpeedUp:
            ladderFaster(gNull.ladder);
            setSpeed(ladderSpeed(gNull.ladder));
            return;
        default:
            // full screen, pause, step, screenshot, recording: there is no
            // window to carry them out (see the window's and the page's)
            return;
    }
    Keystroke stroke{};
    std::uint8_t byte = 0;
    if (keystrokeForKey(press.key, 0, press.mods, stroke))
        pushKeystroke(stroke);
    else if (press.text >= 0x20 && press.text != 0x7F && unicodeToCp437(press.text, byte))
        pushKeystroke(Keystroke{byte, pcScanCode(press.key)});
}

// Sleep until t, showing what the program shows and handling the window's
// events meanwhile; return at once when closing. The null clock jumps.
void nullSleepUntilNs(std::int64_t t) {
    show();
    if (!isClosing() && t > gNull.nowNs) gNull.nowNs = t;
}

// Move the keys that arrived into the keyboard buffer. Called by every
// keyPressed: keep it cheap.
void nullPollKeys() {
    NullBackend& n = gNull;
    while (n.next < n.count && n.presses[n.next].frame <= n.framesDone + 1) keyDown(n.presses[n.next++]);
}

// Block until a keystroke is in the buffer (or the program is closing),
// showing the picture first. Nothing more will come: close.
void nullWaitForKey() {
    show();
    nullPollKeys();
    if (keysWaiting() == 0) requestClose();
}

// The end of a frame-loop iteration: show it. The machine paces the loop
// at the speed afterwards; after the last frame the program is closed.
void nullFrameEnd() {
    show();
    if (++gNull.framesDone == gNull.frames) requestClose();
}

// After every video mode switch (a window may resize its texture here).
void nullModeChanged() {}

constexpr BackendOps kNullOps{nullNowNs,     localTimeOfDayNs, nullSleepUntilNs, nullPollKeys,
                              nullWaitForKey, nullFrameEnd,    nullModeChanged};

}  // namespace

int runNull(const char* name, int (*programMain)(), const NullKeyPress* presses, int count, int frames,
            std::FILE* out) {
    gNull = NullBackend{};
    gNull.presses = presses;
    gNull.count = count;
    gNull.frames = frames;
    // start: the kernel set for this CPU (or DEMOS_KERNELS), the machine on
    // this backend, at the period's speed
    chooseKernels(name);
    resetPlatform(&kNullOps);
    gNull.ladder = startLadder(kPeriodSpeed);
    setSpeed(ladderSpeed(gNull.ladder));
    const int code = programMain();
    // end: the closing text screen, and the program's own exit code
    if (out && !printTextScreen(out, false, name)) return 1;
    return code;
}

int nullFramesDone() { return gNull.framesDone; }

}  // namespace platform
