#include "vesk/canvas.h"

#include <cstring>

#include "platform/display.h"
#include "vesk/records.h"

namespace vesk {

std::uint8_t TextColour = 100;
const std::uint8_t* FontGlyphs = nullptr;
std::uint8_t GlyphHeight = 0;

void resetCanvasState() {
    TextColour = 100;
    FontGlyphs = nullptr;
    GlyphHeight = 0;
}

namespace {

// Canvas offset y * 320 + x in 16-bit arithmetic; positions outside the
// canvas are dropped rather than written past its end.
inline void writeCanvasByte(std::int16_t x, std::int16_t y, std::uint8_t colour) {
    const std::uint16_t offset = platform::offset16(x, y);
    if (offset < platform::kSurfaceBytes) {
        (*FireCanvas)[offset] = colour;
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
