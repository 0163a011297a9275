// The headless backend: a virtual clock, a scripted keyboard and a hook at
// the end of every frame. Used by the capture tool and by the tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/machine/backend.h"

namespace platform {

inline constexpr std::int64_t kNsPerSecond = 1000000000LL;
inline constexpr std::int64_t kNoon = 12LL * 3600 * kNsPerSecond;
// The longest run the virtual clock holds (frames * frameNs), about 146
// years: it leaves room for the retrace waits of every frame and the time
// of day on top without overflowing 64 bits.
inline constexpr std::int64_t kMaxRunNs = std::int64_t{1} << 62;

struct ScheduledKey {
    int frame;  // 0: in the buffer at start; F >= 1: put there at the first
                // keyPressed() after the end of frame F - 1
    Keystroke key;
};

struct HeadlessConfig {
    // after frame N the run is over: Esc arrives for frame N + 1 and every
    // wait takes no time from then on; 0 runs until the program ends itself
    int frames = 0;
    std::vector<ScheduledKey> keys;   // in the order given
    std::vector<Keystroke> answers;   // answers to blocking waits for a key; Space once used up
    std::int64_t clockNs = kNoon;     // time of day at the start
    std::int64_t frameNs = 0;         // time one frame takes; 0: one retrace period
                                      // frames * frameNs at most kMaxRunNs
    std::int64_t speed = 0;           // pacing, iterations per 1000 s; 0: none
    int memoryBlocks = -1;            // allocations that succeed; negative: no limit
    std::FILE* dump = nullptr;        // per frame 1..N: 64000 screen bytes, 768 DAC bytes;
                                      // a failed write ends the run (headlessDumpError)
    bool timeWork = false;            // headlessWorkNs measured (a clock read every frame)
    // called at the end of every frame 1..N with the frame's number
    void (*frameHook)(int frame, void* user) = nullptr;
    void* hookUser = nullptr;
};

// Resets the platform to its start state on the headless backend.
void startHeadless(const HeadlessConfig& config);

// What runHeadless returns when the program was still running 1000 frames
// after its run was over (it did not end after Esc): the run is abandoned.
inline constexpr int kHeadlessStuck = -1;

// Runs a program on the headless backend that startHeadless set up and
// returns its exit code, or kHeadlessStuck.
int runHeadless(int (*programMain)());

int headlessFramesDone();
// Virtual time since the start of the run, in nanoseconds (the backend's
// clock).
std::int64_t headlessNowNs();
// Virtual time of day now, in nanoseconds since midnight.
std::int64_t headlessTimeOfDayNs();
// Nanoseconds of real time spent between the first and the last frame end
// (the program's own work; the virtual clock does not count), when the
// config asked for it (timeWork), else 0.
std::int64_t headlessWorkNs();
// errno of the first failed write to the dump (0: none); the run was ended
// at that frame.
int headlessDumpError();

}  // namespace platform
