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

bool parseNumber(std::string_view text, long long limit, long long& value) {
    if (text.empty() || text.size() > 12) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= limit;
}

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

bool parseKeyName(std::string_view name, Keystroke& key) {
    struct Named {
        std::string_view name;
        Keystroke key;
    };
    static constexpr Named kNames[] = {
        {"Enter", kKeyEnter},         {"Esc", kKeyEsc},           {"Tab", kKeyTab},
        {"Space", kKeySpace},         {"Backspace", kKeyBackspace}, {"Up", {0, scan::kUp}},
        {"Down", {0, scan::kDown}},   {"Left", {0, scan::kLeft}},   {"Right", {0, scan::kRight}},
    };
    for (const Named& n : kNames) {
        if (name == n.name) {
            key = n.key;
            return true;
        }
    }
    long long value = 0;
    if (name.size() > 1 && name[0] == '#') {
        if (!parseNumber(name.substr(1), 255, value)) return false;
        key = Keystroke{static_cast<std::uint8_t>(value), 0};
        return true;
    }
    if (name.size() > 4 && name.substr(0, 4) == "ext:") {
        if (!parseNumber(name.substr(4), 255, value)) return false;
        key = Keystroke{0, static_cast<std::uint8_t>(value)};
        return true;
    }
    if (name.size() == 1 && name[0] > 32 && name[0] < 127) {
        key = Keystroke{static_cast<std::uint8_t>(name[0]), 0};
        return true;
    }
    return false;
}

bool parseScheduledKey(std::string_view text, ScheduledKey& key) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    long long frame = 0;
    if (!parseNumber(text.substr(0, colon), 100000000, frame)) return false;
    Keystroke k{};
    if (!parseKeyName(text.substr(colon + 1), k)) return false;
    key = ScheduledKey{static_cast<int>(frame), k};
    return true;
}

bool parseClock(std::string_view text, std::int64_t& ns) {
    // HH:MM:SS with an optional .hh
    long long h = 0, m = 0, s = 0, hh = 0;
    if (text.size() != 8 && text.size() != 11) return false;
    if (text[2] != ':' || text[5] != ':') return false;
    if (!parseNumber(text.substr(0, 2), 23, h) || !parseNumber(text.substr(3, 2), 59, m) ||
        !parseNumber(text.substr(6, 2), 59, s))
        return false;
    if (text.size() == 11 && (text[8] != '.' || !parseNumber(text.substr(9, 2), 99, hh)))
        return false;
    ns = ((h * 3600 + m * 60 + s) * 100 + hh) * 10000000LL;
    return true;
}

}  // namespace platform
