// The four colour ramps, their tops drifting on slow sine waves.
#pragma once

#include <cstdint>

namespace torvane {

// 191 + 64 * sin(angle) rounded, halves to even, as std::sin gives it.
std::uint8_t rampStrength(double angle);

// sin(a + quarterTurns * pi/2) to within kQuickSineError, without a call
// to the library, for |a| <= 1e8 (else false).
inline constexpr double kQuickSineError = 0x1p-40;
bool quickSine(double a, unsigned quarterTurns, double& value);

// Computes the ramps for the current frameCounter and loads all 256 entries.
void updateRampPalette();

}  // namespace torvane
