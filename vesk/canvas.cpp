#include "vesk/canvas.h"

#include <cstring>

#include "platform/machine/display.h"
#include "vesk/records.h"

namespace vesk {

std::uint8_t TextColour = 100;
const std::uint8_t* FontGlyphs = nullptr;
std::uint8_t GlyphHeight = 0;

CanvasChanges canvasChanges{};

void noteWholeCanvas() {
    canvasChanges.first.fill(0);
    canvasChanges.last.fill(319);
    canvasChanges.copyPass = 0;
    canvasChanges.shownFirst.fill(0);
    canvasChanges.shownLast.fill(319);
    canvasChanges.shownOn = nullptr;
}

void resetCanvasState() {
    TextColour = 100;
    FontGlyphs = nullptr;
    GlyphHeight = 0;
    noteWholeCanvas();
}

namespace {

// Canvas offset y * 320 + x in 16-bit arithmetic; positions outside the
// canvas are dropped rather than written past its end.
inline void writeCanvasByte(std::int16_t x, std::int16_t y, std::uint8_t colour) {
    const std::uint16_t offset = platform::offset16(x, y);
    if (offset < platform::kSurfaceBytes) {
        (*FireCanvas)[offset] = colour;
        noteCanvasByte(offset);
    }
}

using platform::add16;

}  // namespace


void putCanvasBlock(std::int16_t x, std::int16_t y, std::uint8_t colour) {
    const std::int16_t x1 = add16(x, 1);
    const std::int16_t y1 = add16(y, 1);
    writeCanvasByte(x, y, colour);
    writeCanvasByte(x1, y, colour);
    writeCanvasByte(x, y1, colour);
    writeCanvasByte(x1, y1, colour);
}

void selectFont(std::uint8_t index) {
    const int k = index & 3;
    FontGlyphs = platform::romFont(FontSelectorTable[k]);
    GlyphHeight = GlyphHeightTable[k];
}

void drawGlyph2x(std::int16_t x, std::int16_t y, std::uint8_t ch) {
    const std::uint8_t* glyph = FontGlyphs + static_cast<std::uint16_t>(ch * GlyphHeight);
    const int height = 2 * GlyphHeight;
    if (x >= 0 && x + 15 <= 319 && y >= 0 && y + height - 1 <= 199) {
        // The whole cell lies on the canvas: its rows are noted at once and
        // the blocks written straight.
        std::uint8_t* const cellStart = FireCanvas->data() + y * 320 + x;
        for (int r = 0; r < GlyphHeight; ++r) {
            const std::uint8_t bits = glyph[r];
            if (bits == 0) continue;
            noteCanvasRow(y + 2 * r, x, x + 15);
            noteCanvasRow(y + 2 * r + 1, x, x + 15);
            std::uint8_t* const row = cellStart + 2 * r * 320;
            for (int c = 0; c < 8; ++c) {
                if (bits & (0x80u >> c)) {
                    row[2 * c] = row[2 * c + 1] = TextColour;
                    row[320 + 2 * c] = row[320 + 2 * c + 1] = TextColour;
                }
            }
        }
        return;
    }
    for (int r = 0; r < GlyphHeight; ++r) {
        const std::uint8_t bits = glyph[r];
        if (bits == 0) {
            continue;
        }
        for (int c = 0; c < 8; ++c) {
            if (bits & (0x80u >> c)) {
                putCanvasBlock(add16(x, 2 * c), add16(y, 2 * r), TextColour);
            }
        }
    }
}

void drawText2x(std::uint8_t x, std::uint8_t y, std::string_view text) {
    // A string holds at most 255 characters.
    const std::size_t length = text.size() < 255 ? text.size() : 255;
    for (std::size_t k = 0; k < length; ++k) {
        drawGlyph2x(static_cast<std::int16_t>(x + 16 * static_cast<int>(k)), y,
                    static_cast<std::uint8_t>(text[k]));
    }
}

void copySurface(const platform::Surface320& source, platform::Surface320& destination) {
    std::memcpy(destination.data(), source.data(), platform::kSurfaceBytes);
}

void showCanvas(platform::Surface320& screen) {
    CanvasChanges& c = canvasChanges;
    if (c.shownOn != &screen) {
        copySurface(*FireCanvas, screen);
    } else {
        // One run from the first byte noted to the last: a long copy is
        // cheaper per byte than many short ones, and the bytes between
        // that were not written are the same on the screen.
        std::size_t top = 0, bottom = 200;
        while (top < 200 && c.shownFirst[top] > c.shownLast[top]) ++top;
        while (bottom > top && c.shownFirst[bottom - 1] > c.shownLast[bottom - 1]) --bottom;
        if (top < bottom) {
            const std::size_t from = top * 320 + static_cast<std::size_t>(c.shownFirst[top]);
            const std::size_t to = (bottom - 1) * 320 + static_cast<std::size_t>(c.shownLast[bottom - 1]) + 1;
            std::memcpy(screen.data() + from, FireCanvas->data() + from, to - from);
        }
        if (c.check && screen != *FireCanvas) {
            ++c.staleParts;
            copySurface(*FireCanvas, screen);
        }
    }
    c.shownFirst.fill(320);
    c.shownLast.fill(-1);
    c.shownOn = &screen;
}

void copySmoothed(const platform::Surface320& source, platform::Surface320& destination,
                  std::int16_t firstRow, std::int16_t lastRow) {
    long start = static_cast<long>(firstRow) * 320;
    long end = static_cast<long>(lastRow) * 320;
    if (start > end) {
        return;
    }
    // Keep every read and write inside the surfaces.
    if (start < 0) {
        start = 0;
    }
    if (end > static_cast<long>(platform::kSurfaceBytes) - 2) {
        end = static_cast<long>(platform::kSurfaceBytes) - 2;
    }
    const std::uint8_t* s = source.data();
    std::uint8_t* d = destination.data();
    for (long o = start; o <= end; ++o) {
        d[o] = static_cast<std::uint8_t>((s[o] + s[o + 1]) >> 1);
    }
}

}  // namespace vesk
