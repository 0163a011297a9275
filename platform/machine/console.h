// Console, keyboard, clock and random services.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// ---- text console (80x25, colour attributes, cursor) ----
void clearScreen();
// Foreground colour 0..15 of following text; the background is kept.
void setTextColor(std::uint8_t colour);
// Code page 437 bytes at the cursor; 13 returns to column 0, 10 goes one
// line down (scrolling at the bottom), 8 steps back, 7 is silent.
void writeText(std::string_view text);
void writeLine();

// ---- keyboard (BIOS semantics, a buffer of 15 keystrokes) ----
// True if a keystroke is waiting, the pending second code of an extended
// key included. Consumes nothing.
bool keyPressed();
// The next keystroke as one byte, waiting if none is ready. A key without
// a character yields 0 and then its scan code.
std::uint8_t readKey();

// ---- the error stream ----
// One line of a message for the user (the line end is added), where the
// machine shows errors: standard error.
void writeErrorLine(const char* text);

// ---- clock ----
// Timer ticks since local midnight, 1193182 / 65536 per second.
std::uint32_t biosTicks();
// The length of a tick as programs reckon it, in seconds.
inline constexpr double kSecondsPerTick = 0.054925;

// ---- the shared 32-bit linear congruential generator ----
// seed = seed * kRandomMultiplier + kRandomIncrement (mod 2^32), then the
// high 32 bits of seed * n.
inline constexpr std::uint32_t kRandomMultiplier = 134775813u;  // 08088405h
inline constexpr std::uint32_t kRandomIncrement = 1u;
std::uint16_t random(std::uint16_t n);

// The generator's pieces, for loops that keep a copy of the seed of their
// own: one step, a draw below n from a stepped seed, and the step taken
// `steps` times at once (seed * multiplier + increment).
constexpr std::uint32_t nextSeed(std::uint32_t seed) { return seed * kRandomMultiplier + kRandomIncrement; }
constexpr std::uint32_t drawBelow(std::uint32_t seed, std::uint32_t n) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(seed) * n) >> 32);
}
struct RandomJump {
    std::uint32_t multiplier;
    std::uint32_t increment;
};
constexpr RandomJump randomJump(std::uint64_t steps) {
    RandomJump result{1u, 0u};
    RandomJump power{kRandomMultiplier, kRandomIncrement};
    for (; steps != 0; steps >>= 1) {
        if (steps & 1u)
            result = RandomJump{result.multiplier * power.multiplier, result.increment * power.multiplier + power.increment};
        power = RandomJump{power.multiplier * power.multiplier, power.increment * power.multiplier + power.increment};
    }
    return result;
}
// The same as seed * randomJump(steps), from tables of the jumps of each
// byte of steps (the generator's period is 2^32 steps).
std::uint32_t jumpSeed(std::uint32_t seed, std::uint64_t steps);
// (seed as signed 32 bits + 2^31) / 2^32, in [0, 1).
double randomRealSigned();
// seed as unsigned 32 bits / 2^32, in [0, 1).
double randomRealUnsigned();
// Seed from the time of day: low 16 bits hours * 256 + minutes,
// high 16 bits seconds * 256 + hundredths.
void randomize();
std::uint32_t randomSeed();
void setRandomSeed(std::uint32_t seed);

}  // namespace platform
