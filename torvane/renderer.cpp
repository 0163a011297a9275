#include "torvane/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "torvane/kernels.h"
#include "torvane/palette.h"
#include "torvane/records.h"

namespace torvane {

RampTops RampTopTable{};
RendererState renderer;

namespace {

// A rounded double (halves to even) into 16 bits with 'base' added there.
std::int16_t roundedPlus(std::int16_t base, double value) {
    // The light's terms stay within |moveRadius| + 9, far inside 32 bits.
    const auto r = static_cast<std::int32_t>(std::nearbyint(value));
    return wrap16(base + r);
}

// What lightCoordinate gives where the library's sines must decide (a
// 32-bit value, out of every 16-bit coordinate's range).
constexpr std::int32_t kNoQuickTerm = 0x10000;

// base + rounded(radius * sin(a + aTurns * pi/2) + wobble * sin(b + bTurns
// * pi/2)), halves to even, in 16 bits, from the quick sines; kNoQuickTerm
// where an angle is beyond them or the sum lies so near a half that the
// library's sines could round it the other way. Each sine errs by at most
// kQuickSineError (the library's taken to err no more), the two products
// and the sum of either way by 2^-53 of (|radius| + wobble) each: the two
// sums differ by less than (|radius| + wobble) * 2^-38.
std::int32_t lightCoordinate(std::int16_t base, double radius, double a, unsigned aTurns, double wobble, double b,
                             unsigned bTurns) {
    double s = 0, t = 0;
    if (!quickSine(a, aTurns, s) || !quickSine(b, bTurns, t)) return kNoQuickTerm;
    const double v = radius * s + wobble * t;  // |v| < 32768 + 9
    const double margin = (std::fabs(radius) + wobble) * 0x1p-38;
    static_assert(kQuickSineError <= 0x1p-40);
    const double truncated = static_cast<double>(static_cast<std::int64_t>(v));
    const double below = truncated > v ? truncated - 1 : truncated;
    const double above = v - below;  // exact but for -1 < v < 0, where it errs by 2^-53
    if (std::fabs(above - 0.5) <= margin + 0x1p-52) return kNoQuickTerm;
    return wrap16(base + static_cast<std::int32_t>(below) + (above > 0.5 ? 1 : 0));
}

void prepareShadeTable(std::int16_t lightSize) {
    const int divisor = (lightSize == 0) ? 1 : lightSize;
    if (renderer.shadeValid && renderer.shadeDivisor == divisor) return;
    for (int k = 0; k < kShadeSteps; ++k) {
        const int s = wrap16(k * 4);
        // In int, -32768 / -1 is 32768 (black), not an overflow.
        const int q = s / divisor;
        renderer.shade[static_cast<std::size_t>(k)] =
            (q > 63) ? std::uint16_t{0}
                     : static_cast<std::uint16_t>(0xFF00u | (static_cast<unsigned>(-q) & 0xFFu));
    }
    renderer.shadeDivisor = static_cast<std::int16_t>(divisor);
    renderer.shadeValid = true;
}

}  // namespace

void initRampTops() {
    for (int b = 0; b < 4; ++b) RampTopTable[static_cast<std::size_t>(b)] = static_cast<std::int16_t>((b + 1) * 64 - 1);
}

void moveLight() {
    settings.frameCounter = static_cast<std::int32_t>(static_cast<std::uint32_t>(settings.frameCounter) + 1u);
    const std::int32_t f = settings.frameCounter;
    const double p = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(settings.moveSpeed)) *
                                               static_cast<std::uint32_t>(f));
    const double fd = f;
    const double radius = settings.moveRadius;
    // cos(a) = sin(a + pi/2): the quick sines a quarter turn on
    const std::int32_t x = lightCoordinate(160, radius, p / 256, 1, 7, fd / 7, 0);
    const std::int32_t y = lightCoordinate(100, radius, p / 200, 0, 9, fd / 8, 1);
    renderer.lightX = x != kNoQuickTerm ? static_cast<std::int16_t>(x)
                                        : roundedPlus(160, radius * std::cos(p / 256) + 7 * std::sin(fd / 7));
    renderer.lightY = y != kNoQuickTerm ? static_cast<std::int16_t>(y)
                                        : roundedPlus(100, radius * std::sin(p / 200) + 9 * std::cos(fd / 8));
}

// The plain loop: one table lookup for q and one for the ramp per pixel.
void shadeLiteral(const std::uint8_t* heights, std::uint8_t* target, std::int16_t lightX, std::int16_t lightY,
                  std::int16_t lightSize) {
    prepareShadeTable(lightSize);
    const std::uint16_t* shade = renderer.shade.data();

    // Ramp top per height band: the band is the height's top two bits.
    std::uint8_t tops[4];
    for (int b = 0; b < 4; ++b) tops[b] = static_cast<std::uint8_t>(RampTopTable[static_cast<std::size_t>(b)]);

    // Running offsets: the pixel and its four neighbours, and the target;
    // each moves on by a row of 320 bytes per row.
    const std::uint8_t* centre = heights + 321;
    const std::uint8_t* left = centre - 1;
    const std::uint8_t* right = centre + 1;
    const std::uint8_t* up = centre - 320;
    const std::uint8_t* down = centre + 320;
    std::uint8_t* out = target + 321;

    // The light terms as counters in 16 bits: (lightX + 1 - x) from lightX
    // down by one per column, (lightY - 199 + y) from lightY - 198 up by one
    // per row. All sums wrap in 16 bits, as unsigned, so that the loop over
    // a row works on 16-bit lanes.
    const auto columnStart = static_cast<std::uint16_t>(lightX);
    auto rowTerm = static_cast<std::uint16_t>(lightY - 198);
    std::uint16_t sums[318];
    for (int y = 1; y <= 198; ++y) {
        // First the shading sum of every pixel of the row ...
        std::uint16_t columnTerm = columnStart;
        for (int i = 0; i < 318; ++i) {
            const auto hx = static_cast<std::uint16_t>(right[i] - left[i] + columnTerm);
            const auto hy = static_cast<std::uint16_t>(up[i] - down[i] + rowTerm);
            // |v| of a 16-bit value, 32768 for -32768.
            const auto ax = static_cast<std::uint16_t>((hx & 0x8000u) ? 0u - hx : hx);
            const auto ay = static_cast<std::uint16_t>((hy & 0x8000u) ? 0u - hy : hy);
            // s = 4 * (|hx| + |hy|) in 16 bits depends on the sum mod 16384 only.
            sums[i] = static_cast<std::uint16_t>((ax + ay) & (kShadeSteps - 1));
            columnTerm = static_cast<std::uint16_t>(columnTerm - 1);
        }
        // ... then its colour: one table lookup for q, one for the ramp.
        for (int i = 0; i < 318; ++i) {
            const unsigned e = shade[sums[i]];
            out[i] = static_cast<std::uint8_t>((tops[centre[i] >> 6] + e) & (e >> 8));
        }
        centre += 320; left += 320; right += 320; up += 320; down += 320; out += 320;
        rowTerm = static_cast<std::uint16_t>(rowTerm + 1);
    }
}

ShadePlan planShade(std::int16_t lightX, std::int16_t lightY, std::int16_t lightSize) {
    ShadePlan plan{};
    const int size = (lightSize == 0) ? 1 : lightSize;
    const int d = size < 0 ? -size : size;
    plan.columnStart = static_cast<std::uint16_t>(lightX);
    plan.rowStart = static_cast<std::uint16_t>(lightY - 198);
    plan.negative = size < 0 ? 0xFFFF : 0;
    plan.powerShift = -1;
    if (d == 1) {
        plan.multiplier = 0;
        plan.shift = 0;
        plan.passThrough = 0xFFFF;
    } else {
        int l = 0;
        while ((1 << l) < d) ++l;
        plan.multiplier = static_cast<std::uint16_t>(((1LL << (15 + l)) + d - 1) / d);
        plan.shift = l - 1;
        plan.passThrough = 0;
        plan.powerShift = ((1 << l) == d) ? l : -1;
    }
    // |hx| <= 255 + |x term|, |hy| <= 255 + |y term|, over the whole frame.
    const int x0 = lightX, x1 = lightX - 317;
    const int y0 = lightY - 198, y1 = lightY - 1;
    const int xTerm = std::max(std::abs(x0), std::abs(x1));
    const int yTerm = std::max(std::abs(y0), std::abs(y1));
    plan.plain = size >= 2 && 4 * (510 + xTerm + yTerm) <= 32767;
    return plan;
}


void shadeRelief(const Surface320& heights, Surface320& target, std::int16_t lightX,
                 std::int16_t lightY, std::int16_t lightSize) {
    Kernels.shade(heights.data(), target.data(), lightX, lightY, lightSize);
}

void renderBumpLight(const Surface320& heights, Surface320& target) {
    moveLight();
    shadeRelief(heights, target, renderer.lightX, renderer.lightY, settings.lightSize);
    if (settings.paletteStrip != 0) {
        std::uint8_t* strip = target.data() + 198 * 320 + 32;
        for (int i = 0; i < 256; ++i) strip[i] = static_cast<std::uint8_t>(i);
    }
}

}  // namespace torvane
