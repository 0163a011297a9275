// The scroll text's glyphs embossed into a band of the relief, eight
// columns a glyph row: what every kernel set shares of it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/machine/words.h"

namespace torvane {

// A glyph row byte as the rise of its eight pixels: 55 for every set bit,
// the leftmost pixel (bit 7) in the lowest byte.
inline constexpr std::array<std::uint64_t, 256> kRowRise = [] {
    std::array<std::uint64_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        for (int c = 0; c < 8; ++c)
            if ((b & (0x80 >> c)) != 0) t[static_cast<std::size_t>(b)] |= std::uint64_t{55} << (8 * c);
    return t;
}();

// Where one glyph's eight columns go: each glyph row in map rows 1..198
// takes the eight pristine heights from column 'at', raised by 55 (at most
// 255) where the row has a bit: the glyph's left column is at + k (k >= 0),
// or at - k for k < 0, whose first -k columns fall off the map. A glyph
// wholly inside (k = 0) writes its eight columns outright. A clipped one
// writes columns it does not cover as well, so there it keeps the higher
// of old and new: a point embossed by a neighbour stays so, and any other
// point holds its pristine height either way. With allRows all 16 glyph
// rows lie in map rows 1..198.
struct GlyphPlace {
    int at, k, y;
    std::uint8_t code;
    bool clipped, allRows;
    int firstRow() const { return (allRows || y >= 1) ? 0 : 1 - y; }
    int lastRow() const { return (allRows || y + 15 <= 198) ? 15 : 198 - y; }
    std::uint64_t rise(std::uint8_t row) const {
        const std::uint64_t r = kRowRise[row];
        if (!clipped) return r;
        return (k >= 0) ? r << (8 * k) : r >> (-8 * k);
    }
};

// The glyphs of text[first .. last] at x (the string's left column), in
// band y; emboss(place) for each one on the picture. The glyphs of one
// string stand 8 columns apart and (for fewer than 8192 of them) never
// share a column, and the ones on the picture come in increasing column
// order; each glyph then writes its eight columns outright, and only the
// two that the picture's edges clip keep what their neighbours have
// embossed.
template <class Emboss>
__attribute__((always_inline)) inline void placeGlyphs(std::int16_t x, std::int16_t y, const char* text, int first, int last, Emboss&& emboss) {
    const bool allRows = y >= 1 && y + 15 <= 198;
    for (int i = first; i <= last; ++i) {
        const std::int16_t left = platform::wrap16(x + 8 * (i - 1));
        const auto code = static_cast<std::uint8_t>(text[i]);
        if (left < -7 || left > 319) continue;
        if (left < 0)
            emboss(GlyphPlace{0, left, y, code, true, allRows});
        else if (left > 312)
            emboss(GlyphPlace{312, left - 312, y, code, true, allRows});
        else
            emboss(GlyphPlace{left, 0, y, code, false, allRows});
    }
}

}  // namespace torvane
