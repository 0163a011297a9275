#include "torvane/palette.h"

#include <cmath>
#include <cstdint>

#include "platform/machine/display.h"
#include "torvane/records.h"

namespace torvane {

namespace {

// 191 + rounded(64 * sin(angle)), halves to even: always 127..255.
std::uint8_t rampStrength(double angle) {
    return static_cast<std::uint8_t>(191 + static_cast<int>(std::nearbyint(64 * std::sin(angle))));
}

}  // namespace

// The ramps are worked out into one palette and loaded in a single pass,
// entry by entry in index order.
void updateRampPalette() {
    const double f = settings.frameCounter;
    platform::Palette ramps;
    for (int b = 0; b < 4; ++b) {
        const unsigned red = rampStrength(12 * b + f / 22);
        const unsigned green = rampStrength(13 * b + f / 33);
        const unsigned blue = rampStrength(15 * b + f / 45);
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
