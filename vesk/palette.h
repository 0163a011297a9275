// The fire palette and the palette view.
#pragma once

#include "platform/machine/surface.h"

namespace vesk {

// Three sine waves of the hue, 2pi/3 apart, centred on half the peak times
// the brightness and swinging by the saturation times that half.
void hueColour(double hue, double saturation, double brightness, platform::PaletteEntry& entry);
// Computes the fire palette and loads all 256 entries into the adapter.
void buildFirePalette();
// Reloads the palette and paints canvas row y in colour y.
void drawPaletteView();

}  // namespace vesk
