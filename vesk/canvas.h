// Off-screen canvas services: pixels, 2x2 blocks, double-size ROM-font text
// and the two ways of putting the canvas on the screen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/machine/surface.h"
#include "platform/machine/words.h"
#include "vesk/records.h"

namespace vesk {

// Palette index that text is painted with.
extern std::uint8_t TextColour;
// Glyph table of the selected ROM font and its rows per glyph.
extern const std::uint8_t* FontGlyphs;
extern std::uint8_t GlyphHeight;

inline constexpr std::uint8_t FontSelectorTable[4] = {1, 3, 2, 6};
inline constexpr std::uint8_t GlyphHeightTable[4] = {8, 8, 14, 16};

// What has been written into the canvas, for each row the first and the
// last column written (first > last: none): since the fire last took the
// canvas in, and since the canvas was last shown. The fire keeps a copy of
// its window from one frame to the next and takes in again only the places
// noted, and showing the canvas copies only the places noted to a screen
// that holds the canvas as last shown. So every write into the canvas is
// noted: the operations here note their own, and code that writes the
// bytes straight notes them with noteCanvasRow or noteWholeCanvas.
struct CanvasChanges {
    std::array<std::int16_t, 200> first;
    std::array<std::int16_t, 200> last;
    // The fire's pass that the notes count from; 0 for none, when the
    // whole canvas counts as written.
    std::uint32_t copyPass;
    std::array<std::int16_t, 200> shownFirst;
    std::array<std::int16_t, 200> shownLast;
    // The surface that holds the canvas as last shown, if any.
    const platform::Surface320* shownOn;
    // When set, every copy that is taken to hold the canvas is compared
    // with it, put right where it differs and counted in staleParts (a
    // write that was not noted).
    bool check;
    std::uint64_t staleParts;
};
extern CanvasChanges canvasChanges;

// A row's noted run first .. last widened to take in columns x0 .. x1.
inline void widenNote(std::int16_t& first, std::int16_t& last, int x0, int x1) {
    if (x0 < first) first = static_cast<std::int16_t>(x0);
    if (x1 > last) last = static_cast<std::int16_t>(x1);
}
// Columns x0 .. x1 (0 <= x0 <= x1 <= 319) of row y (0..199) are to be
// shown again, though the fire's copy holds them already (the fire wrote
// them).
inline void noteShownRow(int y, int x0, int x1, CanvasChanges& changes = canvasChanges) {
    const auto row = static_cast<std::size_t>(y);
    widenNote(changes.shownFirst[row], changes.shownLast[row], x0, x1);
}
// Columns x0 .. x1 (0 <= x0 <= x1 <= 319) of row y (0..199) were written.
inline void noteCanvasRow(int y, int x0, int x1) {
    const auto row = static_cast<std::size_t>(y);
    widenNote(canvasChanges.first[row], canvasChanges.last[row], x0, x1);
    noteShownRow(y, x0, x1);
}
// The byte at a canvas offset (below 64000) was written.
inline void noteCanvasByte(std::uint16_t offset) {
    const int y = offset / 320, x = offset - y * 320;
    noteCanvasRow(y, x, x);
}
// Every byte may have changed.
void noteWholeCanvas();
// The screen no longer holds the canvas as last shown (a mode change
// clears it, a smoothed copy changes it).
inline void forgetShownCanvas() { canvasChanges.shownOn = nullptr; }

// Puts the canvas text state back to its start values; the whole canvas
// counts as written.
void resetCanvasState();

// Writes one canvas byte at (x, y): offset y * 320 + x in 16-bit
// arithmetic; a position outside the canvas is dropped rather than written
// past its end. Inline, as the base row and whole columns go through it.
inline void putCanvasPixel(std::int16_t x, std::int16_t y, std::uint8_t colour) {
    const std::uint16_t offset = platform::offset16(x, y);
    if (offset < platform::kSurfaceBytes) {
        (*FireCanvas)[offset] = colour;
        noteCanvasByte(offset);
    }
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
// The canvas onto the screen: the same bytes as copySurface leaves, but
// when the screen still holds the canvas as last shown, only the places
// noted since are copied.
void showCanvas(platform::Surface320& screen);
// Offsets firstRow*320 .. lastRow*320: each byte the average of itself and
// the next byte of the source.
void copySmoothed(const platform::Surface320& source, platform::Surface320& destination,
                  std::int16_t firstRow, std::int16_t lastRow);

}  // namespace vesk
