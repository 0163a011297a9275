// VGA display services: video modes, the mode 0x13 frame buffer, the DAC,
// vertical-retrace waits and the ROM font tables.
#pragma once

#include <cstdint>

#include "platform/machine/surface.h"

namespace platform {

inline constexpr std::uint8_t kModeText = 0x03;
inline constexpr std::uint8_t kModeGraphics = 0x13;

// Entering 0x13 clears the picture to colour 0; entering 3 gives an empty
// text screen. Either switch reloads the default palette into the DAC.
void setVideoMode(std::uint8_t mode);
std::uint8_t getVideoMode();

// The visible 320x200 picture of mode 0x13. Always the same buffer.
Surface320* screenSurface();

// One DAC write: index, then red, green, blue; only the low six bits count.
void setPaletteEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
// All 256 entries from index 0.
void loadPalette(const Palette& palette);
// The DAC as it is loaded now (6-bit components).
const Palette& currentPalette();

// The DAC after every mode switch (the BIOS default palette), and the 16
// colours of the text screen (6-bit components).
const Palette& defaultPalette();
const PaletteEntry* textColours();  // 16 entries

// Returns at the start of the next retrace period (70.086 Hz).
void waitRetraceEdge();
// Returns at once if a retrace is in progress, otherwise at the next one.
void waitRetraceActive();

// Glyph tables, one byte per row, bit 7 leftmost, glyph c at c * height:
// selector 1 and 3: 8x8, selector 2: 8x14, selector 6: 8x16.
// Any other selector gives the 8x16 table.
const std::uint8_t* romFont(std::uint8_t selector);

// Called once at the end of every frame-loop iteration: a finished picture
// is shown (at most once per display refresh) and window events are handled.
void frameEnd();

// A 6-bit DAC component as an 8-bit intensity: (v * 255 + 31) / 63.
constexpr std::uint8_t dacTo8Bit(std::uint8_t v) {
    return static_cast<std::uint8_t>(((v & 63u) * 255u + 31u) / 63u);
}

}  // namespace platform
