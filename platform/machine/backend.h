// What a backend is to the machine: BackendOps, the operations it fills
// in, and the calls it (or a tool) makes on the machine. A backend sees the
// machine through this header and display.h, console.h and keys.h, never
// through its record (state.h).
#pragma once

#include <cstdint>

#include "platform/machine/types.h"

namespace platform {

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

// What the machine asks of a backend. All times are nanoseconds.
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

// Puts the machine into its start state (text mode 3, empty text screen,
// default palette, empty keyboard, seed 0) on the given backend.
void resetPlatform(const BackendOps* backend);

// Gives back every block the last program still holds and lifts the
// memory limit (part of resetPlatform).
void releaseAllMemory();

// Pacing of the frame loop: iterations per 1000 s, 0 flat out; and the
// pacing now.
void setSpeed(std::int64_t speed);
std::int64_t currentSpeed();

// The local time since midnight from the system's clock, in ns: the time of
// day of a backend on real time.
std::int64_t localTimeOfDayNs();

// Keyboard buffer: false when the buffer is full and the key was dropped.
bool pushKeystroke(Keystroke key);
void clearKeyboard();
// Keystrokes waiting in the buffer.
int keysWaiting();
// The window was closed: clear the buffer, put Esc into it, and from now
// on answer every wait at once.
void requestClose();
// requestClose was called since the last resetPlatform.
bool isClosing();

// The attribute of the text written from now on, all of it (blink and
// background too; setTextColor sets only the foreground).
void setTextAttribute(std::uint8_t attribute);

}  // namespace platform
