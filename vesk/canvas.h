// Off-screen canvas services: the canvas itself, which only this module
// writes (noting what it writes, canvas_changes.h); pixels, 2x2 blocks,
// double-size ROM-font text and the two ways of putting the canvas on the
// screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/machine/surface.h"
#include "vesk/canvas_changes.h"

namespace vesk {

// Palette index that text is painted with.
extern std::uint8_t TextColour;
// Glyph table of the selected ROM font and its rows per glyph.
extern const std::uint8_t* FontGlyphs;
extern std::uint8_t GlyphHeight;

inline constexpr std::uint8_t FontSelectorTable[4] = {1, 3, 2, 6};
inline constexpr std::uint8_t GlyphHeightTable[4] = {8, 8, 14, 16};

// Takes the canvas (64000 bytes, every one 0) from the platform's memory;
// false when it cannot be had. The whole canvas counts as written.
bool allocateFireCanvas();
// Gives the canvas back.
void releaseFireCanvas();
// Whether the canvas is there (between the two).
bool fireCanvasAllocated();

// The canvas, to read.
const platform::Surface320& fireCanvas();

// Columns x0 .. x1 (0 <= x0 <= x1 <= 319) of row y (0..199), to write at
// once: they are noted as written.
std::span<std::uint8_t> writeCanvasRow(int y, int x0, int x1);
// The whole canvas, to write at once: every byte counts as written.
platform::Surface320& writeWholeCanvas();

// The canvas for the fire's rise, which writes its window in place: the
// canvas bytes (row y at y * 320) and the notes, which the rise keeps up to
// date itself (it notes the rows it writes as to be shown, and whether its
// copy of the window holds the canvas).
struct FireCanvasAccess {
    std::uint8_t* canvas;
    CanvasChanges& changes;
};
FireCanvasAccess canvasForFire();

// The check (for the tests, the soak and the fuzzer): on or off, and the
// stale parts counted back to 0.
void checkCanvasNotes(bool on);
// The stale parts the check has found since it was last switched.
std::uint64_t staleCanvasParts();

// The screen no longer holds the canvas as last shown (a mode change
// clears it, a smoothed copy changes it).
void forgetShownCanvas();

// Puts the canvas text state back to its start values and forgets the
// canvas (the platform's reset took its memory back); the whole canvas
// counts as written.
void resetCanvasState();

// Writes one canvas byte at (x, y): offset y * 320 + x in 16-bit
// arithmetic; a position outside the canvas is dropped rather than written
// past its end.
void putCanvasPixel(std::int16_t x, std::int16_t y, std::uint8_t colour);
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
// The canvas onto the screen: the same bytes as copySurface leaves, but
// when the screen still holds the canvas as last shown, only the places
// noted since are copied.
void showCanvas(platform::Surface320& screen);
// Offsets firstRow*320 .. lastRow*320: each byte the average of itself and
// the next byte of the source.
void copySmoothed(const platform::Surface320& source, platform::Surface320& destination,
                  std::int16_t firstRow, std::int16_t lastRow);

}  // namespace vesk
