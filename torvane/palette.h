// The four colour ramps, their tops drifting on slow sine waves.
#pragma once

namespace torvane {

// Computes the ramps for the current frameCounter and loads all 256 entries.
void updateRampPalette();

}  // namespace torvane
