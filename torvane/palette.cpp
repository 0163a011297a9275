#include "torvane/palette.h"

#include <cmath>
#include <cstdint>

#include "platform/display.h"
#include "torvane/records.h"

namespace torvane {

namespace {

// 191 + rounded(64 * sin(angle)), halves to even: always 127..255.
std::uint8_t rampStrength(double angle) {
    return static_cast<std::uint8_t>(191 + static_cast<int>(std::nearbyint(64 * std::sin(angle))));
}

std::uint8_t rampStep(int j, std::uint8_t strength) {
    return static_cast<std::uint8_t>(static_cast<std::uint16_t>(j * strength) >> 8);
}

}  // namespace

void updateRampPalette() {
    const double f = settings.frameCounter;
    for (int b = 0; b < 4; ++b) {
        const std::uint8_t red = rampStrength(12 * b + f / 22);
        const std::uint8_t green = rampStrength(13 * b + f / 33);
        const std::uint8_t blue = rampStrength(15 * b + f / 45);
        for (int j = 0; j < 64; ++j) {
            platform::setPaletteEntry(static_cast<std::uint8_t>(64 * b + j), rampStep(j, red),
                                      rampStep(j, green), rampStep(j, blue));
        }
    }
}

}  // namespace torvane
