// The shared 32-bit linear congruential generator.
#include "platform/machine/console.h"
#include "platform/machine/state.h"

namespace platform {

namespace {

inline std::uint32_t advanceSeed() {
    PlatformState& s = pc();
    s.seed = nextSeed(s.seed);
    return s.seed;
}

// The jumps of b << 8k steps, for each byte b and k = 0..3.
struct ByteJumps {
    RandomJump jump[4][256];
};
// Worked out while compiling, so that at run time a jump costs four lookups, multiplications and
// additions.
constexpr ByteJumps byteJumps() {
    ByteJumps t{};
    for (int k = 0; k < 4; ++k)
        for (int b = 0; b < 256; ++b) t.jump[k][b] = randomJump(static_cast<std::uint64_t>(b) << (8 * k));
    return t;
}
constexpr ByteJumps kByteJumps = byteJumps();

}  // namespace

// Applies the jump for each of the four low bytes of steps in turn: 0x0102 steps are a jump of 2
// and then one of 256. Bits above the low 32 are not read.
std::uint32_t jumpSeed(std::uint32_t seed, std::uint64_t steps) {
    for (int k = 0; k < 4; ++k) {
        const RandomJump& j = kByteJumps.jump[k][(steps >> (8 * k)) & 0xFFu];
        seed = seed * j.multiplier + j.increment;
    }
    return seed;
}

std::uint16_t random(std::uint16_t n) {
    const std::uint32_t seed = advanceSeed();
    return static_cast<std::uint16_t>(drawBelow(seed, n));
}

// Reads the seed as signed and shifts it up by half the range: seed 0 gives 0.5, 0x80000000 gives
// 0.0, and 1.0 is not reached.
double randomRealSigned() {
    const std::uint32_t seed = advanceSeed();
    return (static_cast<double>(static_cast<std::int32_t>(seed)) + 2147483648.0) / 4294967296.0;
}

double randomRealUnsigned() {
    const std::uint32_t seed = advanceSeed();
    return static_cast<double>(seed) / 4294967296.0;
}

void randomize() {
    std::int64_t hundredthsOfDay = machineTimeOfDayNs() / 10000000;
    // The tap's answer replaces the reading, so a player that returns the recorded time brings
    // back the same seed.
    if (const PlatformState& s = pc(); s.tap && s.tap->clockRead)
        hundredthsOfDay = s.tap->clockRead('d', static_cast<std::uint32_t>(hundredthsOfDay));
    const std::uint32_t hours = static_cast<std::uint32_t>(hundredthsOfDay / 360000 % 24);
    const std::uint32_t minutes = static_cast<std::uint32_t>(hundredthsOfDay / 6000 % 60);
    const std::uint32_t seconds = static_cast<std::uint32_t>(hundredthsOfDay / 100 % 60);
    const std::uint32_t hundredths = static_cast<std::uint32_t>(hundredthsOfDay % 100);
    // At 13:45:30.25 the high word is 0x1E19 (30, 25) and the low word 0x0D2D (13, 45).
    pc().seed = ((seconds * 256u + hundredths) << 16) | (hours * 256u + minutes);
}

std::uint32_t randomSeed() { return pc().seed; }

void setRandomSeed(std::uint32_t seed) { pc().seed = seed; }

}  // namespace platform
