// The machine's one program-wide record, and the hook through which the
// host watches or feeds a program's input. Internal to platform/machine/
// and platform/host/ (and the tests); backends and tools see the machine
// through backend.h and the services' headers.
#pragma once

#include <cstdint>

#include "platform/machine/backend.h"
#include "platform/machine/surface.h"
#include "platform/machine/types.h"

namespace platform {

inline constexpr int kKeyBufferSize = 15;
// The most memory blocks a program holds at once.
inline constexpr int kMaxMemoryBlocks = 8;

// Something that watches or feeds what a program reads from outside: the
// keys that reach the keyboard buffer, the window's close, the clock
// readings, and the end of every frame (a replay file's recorder or
// player). Every member may be null.
struct InputTap {
    // at the start (starting true) and the end of every keyPressed
    // (blocking false) and readKey (blocking true)
    void (*keyboardAccess)(bool starting, bool blocking);
    // a backend puts a keystroke into the buffer (there is room): false
    // drops it
    bool (*keyArrived)(Keystroke key);
    // requestClose was called
    void (*closed)();
    // a clock reading: 't' for biosTicks (the tick count), 'd' for the time
    // of day of randomize (hundredths since midnight); returns the value
    // the program gets
    std::uint32_t (*clockRead)(char kind, std::uint32_t value);
    // the start of frameEnd, with the frame finished
    void (*frameEnded)();
    // the tap paces the frames itself: the speed does not
    bool pacesFrames;
};

struct PlatformState {
    // display adapter
    std::uint8_t videoMode = 0x03;
    // on a cache line, as the hot loops store rows in whole vectors
    alignas(64) Surface320 screen{};
    Palette dac{};
    // text screen
    TextCell text[kTextRows][kTextColumns]{};
    int cursorRow = 0;
    int cursorColumn = 0;
    std::uint8_t textAttribute = kDefaultTextAttribute;
    // keyboard
    Keystroke keys[kKeyBufferSize]{};
    int keyHead = 0;
    int keyCount = 0;
    bool scanPending = false;
    std::uint8_t pendingScan = 0;
    // random generator
    std::uint32_t seed = 0;
    // the retrace clock's origin (backend time)
    std::int64_t clockOriginNs = 0;
    // set when the user closes the window (or a capture run is over): the
    // keyboard then yields Esc and every wait takes no time
    bool closing = false;
    // while closing: an Esc has been handed out since the last frame end
    bool closeEscGiven = false;
    // pacing of the frame loop: iterations per 1000 s (0: flat out), and
    // the period of that rate in which the last frame ended
    std::int64_t speed = 0;
    std::int64_t pacedRate = 0;
    std::int64_t pacedPeriod = 0;
    const BackendOps* backend = nullptr;
    // what watches or feeds the program's input (null: nothing); cleared
    // by resetPlatform
    const InputTap* tap = nullptr;
    // memory: the blocks the program holds, and how many more it may
    // take (negative: no limit)
    void* memoryBlocks[kMaxMemoryBlocks]{};
    int memoryLeft = -1;
};

// The machine's one program-wide record.
PlatformState& pc();

// The time of day on the backend's clock, in ns since midnight (0 without
// a backend): what the BIOS clock and randomize read.
std::int64_t machineTimeOfDayNs();

}  // namespace platform
