#include "torvane/palette.h"

#include <cmath>
#include <cstdint>

#include "platform/machine/display.h"
#include "torvane/records.h"

namespace torvane {

namespace {

// sin(a) for |a| <= 1e8 to within 2^-40 (kQuickSineError), worked out
// without a call.
//
// Reduction: k = nearest(a * 2/pi), |k| <= 2^26 + 1, and r = a - k * pi/2
// with pi/2 = P1 + P2 + P3 (P1 of 26 significant bits, P2 of 23, P3 the
// double nearest the rest, which leaves 1.5e-33). k * P1 and k * P2 are
// exact (at most 53 bits); a - k * P1 is exact (Sterbenz: both within a
// factor of 2 for k != 0); the subtraction of k * P2 and of the rounded
// k * P3 (below 2.5e-8) each err by at most half an ulp of a number below
// 1, 2^-54; the rounding of k * P3 by 2^-78 and the rest of pi/2 by 2^-80.
// So r is within 2^-52 of the true reduced angle, and |r| <= pi/4 + 2^-20
// (k can be off by one only where a * 2/pi lies within 2^-25 of a half).
//
// Polynomials: the Taylor series of sin to r^13 and of cos to r^14; for
// |r| < 0.79 the terms left out are below 2.2e-14 and 1.1e-15, the
// coefficients 1/n! as doubles err by 2^-53 of terms whose sum is below
// 1.4, and Horner's scheme over terms that fall off quickly adds at most
// some 16 roundings of 2^-53 of values below 1.4. The whole error is
// below 3e-14 < 2^-40. The quadrant picks the series and its sign.

// sin(a + quarterTurns * pi/2).
inline double quickSin(double a, unsigned quarterTurns = 0) {
    constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
    constexpr double kP1 = 0x1.921fb58000000p+0;
    constexpr double kP2 = -0x1.dde9740000000p-27;
    constexpr double kP3 = 0x1.1a62633145c07p-54;
    // rounded to the nearest integer, halves to even, by the sum's own rounding
    constexpr double kRound = 0x1.8p52;
    const double kd = (a * kTwoOverPi + kRound) - kRound;
    const double r = ((a - kd * kP1) - kd * kP2) - kd * kP3;
    const double z = r * r;
    const auto quadrant = (static_cast<unsigned>(static_cast<std::int64_t>(kd)) + quarterTurns) & 3u;
    // r - r^3/3! + ... + r^13/13!
    double ps = 1.0 / 6227020800.0;
    ps = ps * z - 1.0 / 39916800.0;
    ps = ps * z + 1.0 / 362880.0;
    ps = ps * z - 1.0 / 5040.0;
    ps = ps * z + 1.0 / 120.0;
    ps = ps * z - 1.0 / 6.0;
    const double sine = r + r * (z * ps);
    // 1 - r^2/2! + ... + r^14/14!
    double pc = 1.0 / 87178291200.0;
    pc = pc * z - 1.0 / 479001600.0;
    pc = pc * z + 1.0 / 3628800.0;
    pc = pc * z - 1.0 / 40320.0;
    pc = pc * z + 1.0 / 720.0;
    pc = pc * z - 1.0 / 24.0;
    pc = pc * z + 1.0 / 2.0;
    const double cosine = 1.0 - z * pc;
    const double v = (quadrant & 1u) != 0 ? cosine : sine;
    return (quadrant & 2u) != 0 ? -v : v;
}

// As rampStrength, inlined into the palette's loop.
inline std::uint8_t strength(double angle) {
    constexpr double kNearHalf = 0x1p-32;
    if (std::fabs(angle) <= 1e8) {
        // the halves of v = 64 * sin lie on the integers of v + 64.5 > 0
        const double shifted = 64 * quickSin(angle) + 64.5;
        const int below = static_cast<int>(shifted);
        const double above = shifted - below;
        if (above > kNearHalf && above < 1 - kNearHalf) return static_cast<std::uint8_t>(191 - 64 + below);
    }
    return static_cast<std::uint8_t>(191 + static_cast<int>(std::nearbyint(64 * std::sin(angle))));
}

}  // namespace

// 191 + rounded(64 * sin(angle)), halves to even: always 127..255. The
// quick sine rounds as std::sin does wherever 64 * sin(angle) lies farther
// from a half than the two can differ, std::sin taken to err by no more
// than the quick one's 2^-40: 64 * 2 * 2^-40, and 2^-46 for the sum
// below; nearer a half std::sin decides.
std::uint8_t rampStrength(double angle) { return strength(angle); }

bool quickSine(double a, unsigned quarterTurns, double& value) {
    if (!(std::fabs(a) <= 1e8)) return false;
    value = quickSin(a, quarterTurns);
    return true;
}

// The ramps are worked out into one palette and loaded in a single pass,
// entry by entry in index order.
void updateRampPalette() {
    const double f = settings.frameCounter;
    platform::Palette ramps;
    for (int b = 0; b < 4; ++b) {
        const unsigned red = strength(12 * b + f / 22);
        const unsigned green = strength(13 * b + f / 33);
        const unsigned blue = strength(15 * b + f / 45);
        platform::PaletteEntry* ramp = ramps.data() + 64 * b;
        // j * strength stays below 64 * 256: no product leaves 16 bits.
        for (unsigned j = 0; j < 64; ++j) {
            ramp[j] = platform::PaletteEntry{static_cast<std::uint8_t>((j * red) >> 8),
                                             static_cast<std::uint8_t>((j * green) >> 8),
                                             static_cast<std::uint8_t>((j * blue) >> 8)};
        }
    }
    platform::loadPalette(ramps);
}

}  // namespace torvane
