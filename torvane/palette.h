// The four colour ramps, their tops drifting on slow sine waves.
#pragma once

#include <cstdint>

namespace torvane {

// 191 + 64 * sin(angle) rounded, halves to even, as std::sin gives it.
std::uint8_t rampStrength(double angle);

// Computes the ramps for the current frameCounter and loads all 256 entries.
void updateRampPalette();

}  // namespace torvane
