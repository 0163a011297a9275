// The bump-light renderer: moves the light along its path and shades the
// height field into the picture, coloured by height band.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine/surface.h"

namespace torvane {

using platform::Surface320;

// Palette index of the brightest entry of each of the four colour ramps.
using RampTops = std::array<std::int16_t, 4>;
extern RampTops RampTopTable;

// Number of distinct shading sums: s is always a multiple of 4 in 16 bits.
inline constexpr int kShadeSteps = 16384;

struct RendererState {
    std::int16_t lightX = 0;
    std::int16_t lightY = 0;
    // For every sum k = (|hx| + |hy|) mod 16384, with s = 4k read as a
    // signed 16-bit value and q = s / divisor: the low byte holds -q mod
    // 256 and the high byte 0xFF when q <= 63, else the entry is 0.
    // Rebuilt whenever the divisor differs from the one it was built for.
    std::array<std::uint16_t, kShadeSteps> shade{};
    std::int16_t shadeDivisor = 0;
    bool shadeValid = false;
};

extern RendererState renderer;

void initRampTops();

// frameCounter + 1, then the light's position for the new frame.
void moveLight();

// Shades the inner 318x198 pixels of target from heights with the light at
// (lightX, lightY), with the kernel set in use. A lightSize of 0 cannot occur in the program (the keys
// keep it away from 0); should it reach here, it shades as 1.
void shadeRelief(const Surface320& heights, Surface320& target, std::int16_t lightX,
                 std::int16_t lightY, std::int16_t lightSize);

// One picture: moveLight, shadeRelief, and the palette strip if it is on.
void renderBumpLight(const Surface320& heights, Surface320& target);

}  // namespace torvane
