/*
 * Builds the fire's 256 colours and loads them into the adapter. Entries 1..109 come from
 * hueColour, with hue, saturation and brightness all moving with the index; the later ones each
 * step up from the entry before, so they must be filled in order. The palette view reloads these
 * colours and paints them into the canvas.
 */
#include "vesk/palette.h"

#include <cmath>
#include <cstdint>

#include "platform/machine/display.h"
#include "vesk/canvas.h"

namespace vesk {

namespace {

constexpr double kPhaseStep = 2.0943951023931953;  // 2 pi / 3
// Just under 64, so a full channel truncates to 63, the top of the adapter's 6-bit range.
constexpr double kPeak = 63.999;
constexpr double kHueStart = 4.6;
constexpr double kHueSpan = 1.5;
constexpr double kModelDivisor = 110.0;
constexpr std::uint8_t kRedLimit = 63;
constexpr std::uint8_t kGreenLimit = 53;
constexpr std::uint8_t kBlueLimit = 63;

// Drops the fraction and keeps the low 8 bits of the integer.
std::uint8_t truncToByte(double x) {
    const double t = std::trunc(x);
    // Written as a negated test so that NaN also gives 0; converting an out-of-range value to
    // int32 would be undefined.
    if (!(t > -2147483648.0 && t < 2147483648.0)) {
        return 0;
    }
    return static_cast<std::uint8_t>(static_cast<std::int32_t>(t));
}

}  // namespace

void hueColour(double hue, double saturation, double brightness, platform::PaletteEntry& entry) {
    const double r = 1.0 + saturation * std::sin(hue - kPhaseStep);
    const double g = 1.0 + saturation * std::sin(hue);
    const double b = 1.0 + saturation * std::sin(hue + kPhaseStep);
    const double k = (kPeak * brightness) / 2.0;
    entry.red = truncToByte(r * k);
    entry.green = truncToByte(g * k);
    entry.blue = truncToByte(b * k);
}

void buildFirePalette() {
    platform::Palette palette{};
    for (int i = 1; i <= 109; ++i) {
        const double sv = i / kModelDivisor;
        const double h = kHueStart - (kHueSpan * i) / kModelDivisor;
        hueColour(h, sv, sv, palette[i]);
    }
    // Entry 109 is (58, 32, 4). Red gains up to 2 per entry and reaches 63 at 112; green and blue
    // gain 1 on even entries, reaching 53 at 150 and 63 at 226.
    for (int i = 110; i <= 255; ++i) {
        platform::PaletteEntry e = palette[i - 1];
        if (e.red < kRedLimit) {
            ++e.red;
            if (e.red < kRedLimit) {
                ++e.red;
            }
        }
        const bool even = (i % 2) == 0;
        if (e.green < kGreenLimit && even) {
            ++e.green;
        }
        if (e.blue < kBlueLimit && even) {
            ++e.blue;
        }
        palette[i] = e;
    }
    platform::waitRetraceActive();
    platform::loadPalette(palette);
}

void drawPaletteView() {
    buildFirePalette();
    // Only colours 0..199 get a row.
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            putCanvasPixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                           static_cast<std::uint8_t>(y));
        }
    }
}

}  // namespace vesk
