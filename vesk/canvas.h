// Off-screen canvas services: pixels, 2x2 blocks, double-size ROM-font text
// and the two ways of putting the canvas on the screen.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/surface.h"
#include "platform/words.h"
#include "vesk/records.h"

namespace vesk {

// Palette index that text is painted with.
extern std::uint8_t TextColour;
// Glyph table of the selected ROM font and its rows per glyph.
extern const std::uint8_t* FontGlyphs;
extern std::uint8_t GlyphHeight;

inline constexpr std::uint8_t FontSelectorTable[4] = {1, 3, 2, 6};
inline constexpr std::uint8_t GlyphHeightTable[4] = {8, 8, 14, 16};

// Puts the canvas text state back to its start values.
void resetCanvasState();

// Writes one canvas byte at (x, y): offset y * 320 + x in 16-bit
// arithmetic; a position outside the canvas is dropped rather than written
// past its end. Inline, as the base row and whole columns go through it.
inline void putCanvasPixel(std::int16_t x, std::int16_t y, std::uint8_t colour) {
    const std::uint16_t offset = platform::offset16(x, y);
    if (offset < platform::kSurfaceBytes) (*FireCanvas)[offset] = colour;
}
// Writes the 2x2 block whose top-left corner is (x, y).
void putCanvasBlock(std::int16_t x, std::int16_t y, std::uint8_t colour);
// Selects font index & 3: 0 current 8x8, 1 ROM 8x8, 2 ROM 8x14, 3 ROM 8x16.
void selectFont(std::uint8_t index);
// One character at double size in TextColour; clear bits leave the canvas alone.
void drawGlyph2x(std::int16_t x, std::int16_t y, std::uint8_t ch);
// Characters side by side, 16 pixels apart, from (x, y).
void drawText2x(std::uint8_t x, std::uint8_t y, std::string_view text);

// All 64000 bytes.
void copySurface(const platform::Surface320& source, platform::Surface320& destination);
// Offsets firstRow*320 .. lastRow*320: each byte the average of itself and
// the next byte of the source.
void copySmoothed(const platform::Surface320& source, platform::Surface320& destination,
                  std::int16_t firstRow, std::int16_t lastRow);

}  // namespace vesk
