#include "vesk/canvas.h"

#include <cstring>

#include "platform/machine/display.h"
#include "platform/machine/memory.h"
#include "platform/machine/words.h"

namespace vesk {

std::uint8_t TextColour = 100;
const std::uint8_t* FontGlyphs = nullptr;
std::uint8_t GlyphHeight = 0;

namespace {

// The off-screen picture: the fire's heat field and everything shown. Only
// this file can write it; the rest of the program reads it through
// fireCanvas() and writes through the operations that note.
platform::Surface320* FireCanvas = nullptr;

CanvasChanges canvasChanges{};

// Columns x0 .. x1 (0 <= x0 <= x1 <= 319) of row y (0..199) were written.
inline void noteCanvasRow(int y, int x0, int x1) {
    const auto row = static_cast<std::size_t>(y);
    widenNote(canvasChanges.first[row], canvasChanges.last[row], x0, x1);
    noteShownRow(y, x0, x1, canvasChanges);
}

// The byte at offset was written. To be shown, a piece of 32 bytes of its
// row around it while the notes have room: a spark's one byte noted in its
// row would start the one long copy of the rows noted there.
inline void notePixel(std::uint16_t offset) {
    const int y = offset / 320, x = offset - y * 320;
    const auto row = static_cast<std::size_t>(y);
    widenNote(canvasChanges.first[row], canvasChanges.last[row], x, x);
    if (!noteShownPiece(static_cast<std::uint32_t>(y * 320 + (x < 288 ? x : 288)), canvasChanges))
        noteShownRow(y, x, x, canvasChanges);
}

// Every byte may have changed.
void noteWholeCanvas() {
    canvasChanges.first.fill(0);
    canvasChanges.last.fill(319);
    canvasChanges.copyPass = 0;
    canvasChanges.shownFirst.fill(0);
    canvasChanges.shownLast.fill(319);
    canvasChanges.shownTop = 0;
    canvasChanges.shownBottom = 200;
    canvasChanges.shownOn = nullptr;
    canvasChanges.shownPieceCount = 0;
}

using platform::add16;

}  // namespace

bool allocateFireCanvas() {
    FireCanvas = static_cast<platform::Surface320*>(platform::allocateMemory(sizeof(platform::Surface320)));
    noteWholeCanvas();
    return FireCanvas != nullptr;
}

void releaseFireCanvas() {
    platform::releaseMemory(FireCanvas);
    FireCanvas = nullptr;
    noteWholeCanvas();
}

bool fireCanvasAllocated() { return FireCanvas != nullptr; }

const platform::Surface320& fireCanvas() { return *FireCanvas; }

std::span<std::uint8_t> writeCanvasRow(int y, int x0, int x1) {
    noteCanvasRow(y, x0, x1);
    return {FireCanvas->data() + y * 320 + x0, static_cast<std::size_t>(x1 - x0 + 1)};
}

platform::Surface320& writeWholeCanvas() {
    noteWholeCanvas();
    return *FireCanvas;
}

FireCanvasAccess canvasForFire() { return {FireCanvas->data(), canvasChanges}; }

void checkCanvasNotes(bool on) {
    canvasChanges.check = on;
    canvasChanges.staleParts = 0;
}

std::uint64_t staleCanvasParts() { return canvasChanges.staleParts; }

void forgetShownCanvas() {
    canvasChanges.shownOn = nullptr;
    canvasChanges.shownPieceCount = 0;
}

void resetCanvasState() {
    TextColour = 100;
    FontGlyphs = nullptr;
    GlyphHeight = 0;
    FireCanvas = nullptr;
    noteWholeCanvas();
}

void putCanvasPixel(std::int16_t x, std::int16_t y, std::uint8_t colour) {
    const std::uint16_t offset = platform::offset16(x, y);
    if (offset < platform::kSurfaceBytes) {
        (*FireCanvas)[offset] = colour;
        notePixel(offset);
    }
}

void putCanvasBlock(std::int16_t x, std::int16_t y, std::uint8_t colour) {
    const std::int16_t x1 = add16(x, 1);
    const std::int16_t y1 = add16(y, 1);
    putCanvasPixel(x, y, colour);
    putCanvasPixel(x1, y, colour);
    putCanvasPixel(x, y1, colour);
    putCanvasPixel(x1, y1, colour);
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
        // The whole cell lies on the canvas: a glyph row's two canvas rows
        // are taken at once and the blocks written into them.
        for (int r = 0; r < GlyphHeight; ++r) {
            const std::uint8_t bits = glyph[r];
            if (bits == 0) continue;
            const std::span<std::uint8_t> upper = writeCanvasRow(y + 2 * r, x, x + 15);
            const std::span<std::uint8_t> lower = writeCanvasRow(y + 2 * r + 1, x, x + 15);
            for (int c = 0; c < 8; ++c) {
                if (bits & (0x80u >> c)) {
                    upper[2 * c] = upper[2 * c + 1] = TextColour;
                    lower[2 * c] = lower[2 * c + 1] = TextColour;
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
        // The pieces noted, then one run from the first byte noted in the
        // rows to the last: a long copy is cheaper per byte than many
        // short ones, and the bytes between that were not written are the
        // same on the screen.
        for (int k = 0; k < c.shownPieceCount; ++k)
            std::memcpy(screen.data() + c.shownPieces[k], FireCanvas->data() + c.shownPieces[k], 32);
        const auto top = static_cast<std::size_t>(c.shownTop), bottom = static_cast<std::size_t>(c.shownBottom);
        if (c.shownTop < c.shownBottom) {
            const std::size_t from = top * 320 + static_cast<std::size_t>(c.shownFirst[top]);
            const std::size_t to = (bottom - 1) * 320 + static_cast<std::size_t>(c.shownLast[bottom - 1]) + 1;
            std::memcpy(screen.data() + from, FireCanvas->data() + from, to - from);
        }
        if (c.check && screen != *FireCanvas) {
            ++c.staleParts;
            copySurface(*FireCanvas, screen);
        }
    }
    // (only the rows noted hold notes)
    for (int r = c.shownTop; r < c.shownBottom; ++r) {
        c.shownFirst[static_cast<std::size_t>(r)] = 320;
        c.shownLast[static_cast<std::size_t>(r)] = -1;
    }
    c.shownTop = 200;
    c.shownBottom = 0;
    c.shownPieceCount = 0;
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
