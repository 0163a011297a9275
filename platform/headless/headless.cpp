// The headless backend: no window, a virtual clock that starts with the
// first switch into graphics mode, keys from a script, and a record of
// every frame for the capture tool.
#include "platform/headless/headless.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/machine/console.h"
#include "platform/machine/display.h"
#include "platform/machine/keys.h"
#include "platform/machine/memory.h"

namespace platform {

namespace {

// Thrown from the end of a frame of a program that does not end.
struct Abandoned {};

struct HeadlessState {
    HeadlessConfig config;
    std::size_t answersUsed = 0;
    // the scheduled keys of frames >= 1, by frame (given order within a
    // frame), and the first one not yet delivered
    std::vector<ScheduledKey> keysByFrame;
    std::size_t nextKey = 0;
    int framesDone = 0;
    bool clockRunning = false;
    std::int64_t virtualNs = 0;  // since the start of the run
    std::chrono::steady_clock::time_point workStart{};
    std::int64_t workNs = 0;
    int dumpError = 0;  // errno of the first failed write to the dump
};

HeadlessState gHeadless;

std::int64_t headlessNow() { return gHeadless.virtualNs; }

std::int64_t headlessTimeOfDay() {
    constexpr std::int64_t kDay = 24LL * 3600 * kNsPerSecond;
    return (gHeadless.config.clockNs + gHeadless.virtualNs) % kDay;
}

void headlessSleepUntil(std::int64_t t) {
    if (gHeadless.clockRunning && t > gHeadless.virtualNs) gHeadless.virtualNs = t;
}

void headlessPollKeys() {
    HeadlessState& h = gHeadless;
    const auto& keys = h.keysByFrame;
    while (h.nextKey < keys.size() && keys[h.nextKey].frame <= h.framesDone + 1) {
        pushKeystroke(keys[h.nextKey++].key);
    }
}

void headlessWaitForKey() {
    HeadlessState& h = gHeadless;
    if (h.answersUsed < h.config.answers.size())
        pushKeystroke(h.config.answers[h.answersUsed++]);
    else
        pushKeystroke(kKeySpace);
}

void headlessModeChanged() {
    HeadlessState& h = gHeadless;
    if (!h.clockRunning && getVideoMode() == kModeGraphics) {
        h.clockRunning = true;
        h.workStart = std::chrono::steady_clock::now();
    }
}

void headlessFrameEnd() {
    HeadlessState& h = gHeadless;
    ++h.framesDone;
    const int limit = h.config.frames;
    if (limit == 0 || h.framesDone <= limit) {
        if (h.config.timeWork)
            h.workNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now() - h.workStart)
                           .count();
        if (h.config.dump && h.dumpError == 0) {
            const Surface320& screen = *screenSurface();
            errno = 0;
            if (std::fwrite(screen.data(), 1, screen.size(), h.config.dump) != screen.size() ||
                std::fwrite(currentPalette().data(), 1, sizeof(Palette), h.config.dump) != sizeof(Palette)) {
                // The run has nothing left to give: end it now.
                h.dumpError = errno != 0 ? errno : EIO;
                requestClose();
            }
        }
        if (h.config.frameHook) h.config.frameHook(h.framesDone, h.config.hookUser);
    }
    // After the last frame the run is over and its clock stands still, so
    // the virtual time never exceeds what the frames themselves took.
    if (h.clockRunning && (limit == 0 || h.framesDone < limit)) {
        h.virtualNs += h.config.frameNs > 0
                           ? h.config.frameNs
                           : retraceBoundaryNs(h.framesDone) - retraceBoundaryNs(h.framesDone - 1);
    }
    if (limit > 0 && h.framesDone == limit) requestClose();
    // A program that goes on long after its Esc is given up: back to
    // runHeadless, past the program's own frames.
    if (limit > 0 && h.framesDone > limit + 1000) throw Abandoned{};
}

constexpr BackendOps kHeadlessOps{
    headlessNow, headlessTimeOfDay, headlessSleepUntil, headlessPollKeys,
    headlessWaitForKey, headlessFrameEnd, headlessModeChanged,
};

}  // namespace

void startHeadless(const HeadlessConfig& config) {
    HeadlessState& h = gHeadless;
    h.config = config;
    h.answersUsed = 0;
    h.keysByFrame.clear();
    for (const ScheduledKey& k : config.keys)
        if (k.frame >= 1) h.keysByFrame.push_back(k);
    std::stable_sort(h.keysByFrame.begin(), h.keysByFrame.end(),
                     [](const ScheduledKey& a, const ScheduledKey& b) { return a.frame < b.frame; });
    h.nextKey = 0;
    h.framesDone = 0;
    h.clockRunning = false;
    h.virtualNs = 0;
    h.workStart = std::chrono::steady_clock::now();
    h.workNs = 0;
    h.dumpError = 0;
    resetPlatform(&kHeadlessOps);
    setSpeed(config.speed);
    limitMemory(config.memoryBlocks);
    for (std::size_t i = 0; i < config.keys.size(); ++i) {
        if (config.keys[i].frame <= 0) pushKeystroke(config.keys[i].key);
    }
}

int runHeadless(int (*programMain)()) {
    try {
        return programMain();
    } catch (const Abandoned&) {
        return kHeadlessStuck;
    }
}

int headlessFramesDone() { return gHeadless.framesDone; }

std::int64_t headlessNowNs() { return headlessNow(); }

std::int64_t headlessTimeOfDayNs() { return headlessTimeOfDay(); }

std::int64_t headlessWorkNs() { return gHeadless.workNs; }

int headlessDumpError() { return gHeadless.dumpError; }

}  // namespace platform
