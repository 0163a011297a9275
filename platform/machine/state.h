// The platform's program-wide record and the narrow interface between the
// platform core (display.cpp, console.cpp) and its two backends: a real
// window (sdl_backend.cpp) and a headless runner with a virtual clock
// (headless.cpp). Internal to platform/ and the tools.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/machine/surface.h"

namespace platform {

inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr int kKeyBufferSize = 15;
inline constexpr std::uint8_t kDefaultTextAttribute = 0x07;
// The most memory blocks a program holds at once.
inline constexpr int kMaxMemoryBlocks = 8;

// Retrace: 70.086 Hz. Period boundaries lie at ceil(k * 1e12 / 70086) ns
// after the clock's origin; the retrace itself is active for the first
// kRetraceActiveNs of each period.
inline constexpr std::int64_t kRetraceNumerator = 1000000000000LL;  // ns * 1000
inline constexpr std::int64_t kRetraceDenominator = 70086;           // Hz * 1000
inline constexpr std::int64_t kRetraceActiveNs = 64000;

// Boundary k of the retrace clock, in ns after its origin.
std::int64_t retraceBoundaryNs(std::int64_t k);
// Boundary k of a clock running at `rate` periods per 1000 s (rate > 0):
// ceil(k * 10^12 / rate) ns after its origin; and the index of the last
// boundary at or before t >= 0.
std::int64_t periodBoundaryNs(std::int64_t k, std::int64_t rate);
std::int64_t periodAt(std::int64_t t, std::int64_t rate);

struct TextCell {
    std::uint8_t character;
    std::uint8_t attribute;  // low nibble foreground, high nibble background (bit 7 blink)
};

// One keystroke as the BIOS stores it: character, scan code. A keystroke
// with character 0 reads as two bytes, 0 and then the scan code.
struct Keystroke {
    std::uint8_t character;
    std::uint8_t scanCode;
};

// What the core asks of a backend. All times are nanoseconds.
struct BackendOps {
    // monotonic time on the backend's clock
    std::int64_t (*nowNs)();
    // time since local midnight
    std::int64_t (*timeOfDayNs)();
    // sleep (presenting and handling events meanwhile) until nowNs() >= t
    void (*sleepUntilNs)(std::int64_t t);
    // a chance to move input into the keyboard buffer; called by keyPressed
    // (the headless backend puts scripted keys there)
    void (*pollKeys)();
    // called by readKey when the buffer is empty: must put at least one
    // keystroke into the buffer (or set closing)
    void (*waitForKey)();
    // end of a frame-loop iteration
    void (*frameEnd)();
    // after every video mode switch
    void (*modeChanged)();
};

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
    Surface320 screen{};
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

// Pacing of the frame loop: iterations per 1000 s, 0 flat out.
void setSpeed(std::int64_t speed);

// The local time since midnight from the system's clock, in ns: the time of
// day of a backend on real time.
std::int64_t localTimeOfDayNs();

// The platform's one program-wide record.
PlatformState& pc();

// Puts the platform into its start state (text mode 3, empty text screen,
// default palette, empty keyboard, seed 0) on the given backend.
void resetPlatform(const BackendOps* backend);

// Gives back every block the last program still holds and lifts the
// memory limit (part of resetPlatform).
void releaseAllMemory();

// Keyboard buffer: false when the buffer is full and the key was dropped.
bool pushKeystroke(Keystroke key);
void clearKeyboard();
// The window was closed: clear the buffer, put Esc into it, and from now
// on answer every wait at once.
void requestClose();

// Default VGA palette and the 16 text colours (6-bit components).
const Palette& defaultPalette();
const PaletteEntry* textColours();  // 16 entries

// ROM font tables (generated data, see ROM_DATA.md).
extern const std::uint8_t kFont8x8[256 * 8];
extern const std::uint8_t kFont8x14[256 * 14];
extern const std::uint8_t kFont8x16[256 * 16];

// The text screen as UTF-8 lines (trailing spaces of each line dropped):
// with ANSI colour codes or plain; all 25 lines, or without the trailing
// blank ones. Every write is checked: false when one failed (or the stream
// was already in error), with the errno of the first failure in
// *errorNumber when given (0 on success).
bool writeTextScreen(std::FILE* out, bool ansi, bool trimBlankLines, int* errorNumber = nullptr);

// Code page 437 to Unicode.
char32_t cp437ToUnicode(std::uint8_t c);
// Appends the UTF-8 form of c to out (at most 4 bytes); returns bytes written.
int utf8Encode(char32_t c, char* out);

}  // namespace platform
