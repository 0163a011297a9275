// The ROM glyph tables and the default palette: sizes, shapes every VGA font
// shares, the selector mapping, and agreement with the BIOS image (the fonts
// as extracted from it, the palette as computed from its rule).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/machine/display.h"
#include "platform/machine/state.h"
#include "platform/machine/rom_fonts.h"

namespace {

using platform::kFont8x14;
using platform::kFont8x16;
using platform::kFont8x8;

struct FontCase {
    const char* name;
    const std::uint8_t* table;
    int height;
    std::size_t size;
};

const FontCase kFonts[] = {
    {"8x8", kFont8x8, 8, sizeof(kFont8x8)},
    {"8x14", kFont8x14, 14, sizeof(kFont8x14)},
    {"8x16", kFont8x16, 16, sizeof(kFont8x16)},
};

const std::uint8_t* glyph(const FontCase& f, int c) { return f.table + c * f.height; }

bool blank(const FontCase& f, int c) {
    for (int row = 0; row < f.height; ++row)
        if (glyph(f, c)[row] != 0) return false;
    return true;
}

bool allRows(const FontCase& f, int c, std::uint8_t value) {
    for (int row = 0; row < f.height; ++row)
        if (glyph(f, c)[row] != value) return false;
    return true;
}

TEST(Fonts, TablesHoldAll256Glyphs) {
    for (const FontCase& f : kFonts) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.size, static_cast<std::size_t>(256 * f.height));
    }
}

TEST(Fonts, BlankAndSolidGlyphs) {
    for (const FontCase& f : kFonts) {
        SCOPED_TRACE(f.name);
        EXPECT_TRUE(blank(f, 0x00));
        EXPECT_TRUE(blank(f, 0x20));
        EXPECT_TRUE(blank(f, 0xFF));  // the non-breaking space
        EXPECT_TRUE(allRows(f, 0xDB, 0xFF));
        EXPECT_TRUE(allRows(f, 0xDD, 0xF0));  // left half block
        EXPECT_TRUE(allRows(f, 0xDE, 0x0F));  // right half block
    }
}

TEST(Fonts, PrintableCharactersAreDrawn) {
    for (const FontCase& f : kFonts) {
        SCOPED_TRACE(f.name);
        for (int c = 0x21; c < 0x7F; ++c) EXPECT_FALSE(blank(f, c)) << "glyph " << c;
        for (int c = 0xB0; c <= 0xDF; ++c) EXPECT_FALSE(blank(f, c)) << "glyph " << c;
        // the upper part of the high half as well: the 8x8 table is complete
        for (int c = 0x80; c < 0xFF; ++c) EXPECT_FALSE(blank(f, c)) << "glyph " << c;
    }
}

TEST(Fonts, HalfBlocksSplitTheCellInTwo) {
    // lower half (0xDC) and upper half (0xDF): each row wholly lit or dark,
    // the two together lighting every row once, the upper one on top
    for (const FontCase& f : kFonts) {
        SCOPED_TRACE(f.name);
        for (int row = 0; row < f.height; ++row) {
            const std::uint8_t lower = glyph(f, 0xDC)[row];
            const std::uint8_t upper = glyph(f, 0xDF)[row];
            EXPECT_TRUE((lower == 0xFF && upper == 0x00) || (lower == 0x00 && upper == 0xFF)) << "row " << row;
        }
        EXPECT_EQ(glyph(f, 0xDF)[0], 0xFF);
        EXPECT_EQ(glyph(f, 0xDC)[f.height - 1], 0xFF);
    }
}

TEST(Fonts, LineDrawingMeetsTheCellEdges) {
    // a vertical line (0xB3) runs through every row in one column band;
    // a horizontal line (0xC4) is lit across the full width in some row
    for (const FontCase& f : kFonts) {
        SCOPED_TRACE(f.name);
        const std::uint8_t column = glyph(f, 0xB3)[0];
        EXPECT_NE(column, 0);
        EXPECT_TRUE(allRows(f, 0xB3, column));
        int full = 0;
        for (int row = 0; row < f.height; ++row) {
            const std::uint8_t bits = glyph(f, 0xC4)[row];
            EXPECT_TRUE(bits == 0x00 || bits == 0xFF);
            full += bits == 0xFF;
        }
        EXPECT_GE(full, 1);
        EXPECT_EQ(glyph(f, 0xB1)[0] ^ glyph(f, 0xB1)[1], 0xFF);  // the 50% shade alternates
    }
}

TEST(Fonts, RomFontSelectors) {
    EXPECT_EQ(platform::romFont(1), kFont8x8);
    EXPECT_EQ(platform::romFont(3), kFont8x8);
    EXPECT_EQ(platform::romFont(2), kFont8x14);
    EXPECT_EQ(platform::romFont(6), kFont8x16);
}

// The default palette as 768 bytes of red, green, blue.
std::vector<std::uint8_t> defaultPaletteBytes() {
    std::vector<std::uint8_t> bytes;
    for (const platform::PaletteEntry& e : platform::defaultPalette()) {
        bytes.push_back(e.red);
        bytes.push_back(e.green);
        bytes.push_back(e.blue);
    }
    return bytes;
}

TEST(DefaultPalette, StandardColoursGreysAndBlackTail) {
    const std::vector<std::uint8_t> bytes = defaultPaletteBytes();
    const std::uint8_t* p = bytes.data();
    const std::uint8_t standard[48] = {
        0, 0, 0, 0, 0, 42, 0, 42, 0, 0, 42, 42, 42, 0, 0, 42, 0, 42, 42, 21, 0, 42, 42, 42,
        21, 21, 21, 21, 21, 63, 21, 63, 21, 21, 63, 63, 63, 21, 21, 63, 21, 63, 63, 63, 21, 63, 63, 63,
    };
    EXPECT_EQ(std::memcmp(p, standard, sizeof standard), 0);
    for (int i = 0; i < 768; ++i) EXPECT_LE(p[i], 63) << "byte " << i;
    // 16 greys from black to white
    for (int i = 16; i < 32; ++i) {
        EXPECT_EQ(p[3 * i], p[3 * i + 1]);
        EXPECT_EQ(p[3 * i], p[3 * i + 2]);
        if (i > 16) {
            EXPECT_GT(p[3 * i], p[3 * i - 3]);
        }
    }
    EXPECT_EQ(p[3 * 16], 0);
    EXPECT_EQ(p[3 * 31], 63);
    // the colour wheel starts at full blue
    EXPECT_EQ(p[3 * 32], 0);
    EXPECT_EQ(p[3 * 32 + 1], 0);
    EXPECT_EQ(p[3 * 32 + 2], 63);
    for (int i = 248 * 3; i < 768; ++i) EXPECT_EQ(p[i], 0);
}

int runScript(const std::string& arguments) {
    const std::string command =
        std::string("\"") + FONT_PYTHON + "\" \"" + FONT_SCRIPT + "\" --rom \"" + FONT_ROM + "\" " + arguments;
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool romAvailable(std::string& why) {
    if (std::string(FONT_PYTHON).empty()) {
        why = "no Python 3 interpreter found at configure time";
        return false;
    }
    if (std::FILE* f = std::fopen(FONT_ROM, "rb")) {
        std::fclose(f);
        return true;
    }
    why = std::string("no VGA BIOS image ") + FONT_ROM + " (install Debian's seabios package)";
    return false;
}

TEST(RomExtraction, CompiledDataAgreesWithTheRom) {
    std::string why;
    if (!romAvailable(why)) GTEST_SKIP() << why;
    ASSERT_EQ(runScript(std::string("--raw \"") + FONT_TMP + "\""), 0)
        << "the script could not extract the tables (exit 3: they no longer match the pinned sums)";
    std::ifstream in(FONT_TMP, std::ios::binary);
    const std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(FONT_TMP);
    ASSERT_EQ(raw.size(), sizeof(kFont8x8) + sizeof(kFont8x14) + sizeof(kFont8x16) + 768u);
    const char* at = raw.data();
    EXPECT_EQ(std::memcmp(at, kFont8x8, sizeof kFont8x8), 0);
    at += sizeof kFont8x8;
    EXPECT_EQ(std::memcmp(at, kFont8x14, sizeof kFont8x14), 0);
    at += sizeof kFont8x14;
    EXPECT_EQ(std::memcmp(at, kFont8x16, sizeof kFont8x16), 0);
    at += sizeof kFont8x16;
    // the palette is not copied from the ROM but computed from its rule: the two must agree
    EXPECT_EQ(std::memcmp(at, defaultPaletteBytes().data(), 768), 0);
}

TEST(RomExtraction, GeneratedFileIsUpToDate) {
    std::string why;
    if (!romAvailable(why)) GTEST_SKIP() << why;
    EXPECT_EQ(runScript(std::string("--check \"") + FONT_DATA + "\""), 0)
        << "platform/machine/rom_fonts.cpp differs from what scripts/gen_rom_fonts.py writes";
}

}  // namespace
