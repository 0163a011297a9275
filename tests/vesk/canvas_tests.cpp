#include <algorithm>
#include <array>
#include <vector>

#include "tests/support/kernel_sets.h"
#include "platform/machine/display.h"
#include "vesk/simulation.h"
#include "test_support.h"
#include "vesk/canvas.h"

namespace {

using vesk_test::VeskFixture;

class CanvasTest : public VeskFixture {};

// Offsets at which two surfaces differ.
std::vector<int> differences(const platform::Surface320& a, const platform::Surface320& b) {
    std::vector<int> out;
    for (int i = 0; i < 64000; ++i) {
        if (a[i] != b[i]) out.push_back(i);
    }
    return out;
}

TEST_F(CanvasTest, PixelAndBlockWriteExactlyTheirBytes) {
    const platform::Surface320 before = vesk::fireCanvas();
    vesk::putCanvasPixel(319, 199, 7);
    EXPECT_EQ(differences(before, vesk::fireCanvas()), (std::vector<int>{63999}));

    const platform::Surface320 beforeBlock = vesk::fireCanvas();
    vesk::putCanvasBlock(10, 20, 99);
    EXPECT_EQ(differences(beforeBlock, vesk::fireCanvas()),
              (std::vector<int>{20 * 320 + 10, 20 * 320 + 11, 21 * 320 + 10, 21 * 320 + 11}));
    for (int o : differences(beforeBlock, vesk::fireCanvas())) EXPECT_EQ(vesk::fireCanvas()[o], 99);

    // The block at the right edge reaches the last column and no further.
    const platform::Surface320 beforeEdge = vesk::fireCanvas();
    vesk::putCanvasBlock(318, 198, 5);
    EXPECT_EQ(differences(beforeEdge, vesk::fireCanvas()),
              (std::vector<int>{198 * 320 + 318, 198 * 320 + 319, 199 * 320 + 318, 199 * 320 + 319}));
}

TEST_F(CanvasTest, FontSelectionUsesOnlyTheLowTwoBits) {
    struct Case {
        int index;
        int selector;
        int height;
    };
    for (const Case& c : {Case{0, 1, 8}, Case{1, 3, 8}, Case{2, 2, 14}, Case{3, 6, 16}, Case{5, 3, 8},
                          Case{6, 2, 14}, Case{255, 6, 16}}) {
        vesk::selectFont(static_cast<std::uint8_t>(c.index));
        EXPECT_EQ(vesk::FontGlyphs, platform::romFont(static_cast<std::uint8_t>(c.selector))) << c.index;
        EXPECT_EQ(vesk::GlyphHeight, c.height) << c.index;
    }
}

// A hand-made font: glyph 1 has bits 7 and 0 set in row 0 and bit 6 in
// row 2; glyph 2 has bit 7 set in row 7; everything else is empty.
std::array<std::uint8_t, 256 * 8> handFont() {
    std::array<std::uint8_t, 256 * 8> font{};
    font[1 * 8 + 0] = 0x81;
    font[1 * 8 + 2] = 0x40;
    font[2 * 8 + 7] = 0x80;
    return font;
}

TEST_F(CanvasTest, GlyphSetsTwoByTwoBlocksForItsBitsOnly) {
    static const auto font = handFont();
    vesk::FontGlyphs = font.data();
    vesk::GlyphHeight = 8;
    vesk::TextColour = 77;
    const platform::Surface320 before = vesk::fireCanvas();
    vesk::drawGlyph2x(40, 60, 1);
    std::vector<int> expected;
    auto block = [&](int x, int y) {
        for (int o : {y * 320 + x, y * 320 + x + 1, (y + 1) * 320 + x, (y + 1) * 320 + x + 1})
            expected.push_back(o);
    };
    block(40, 60);       // row 0, bit 7
    block(54, 60);       // row 0, bit 0: column 7
    block(42, 64);       // row 2, bit 6: column 1
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(differences(before, vesk::fireCanvas()), expected);
    for (int o : expected) EXPECT_EQ(vesk::fireCanvas()[o], 77);
}

TEST_F(CanvasTest, SpaceChangesNothing) {
    const platform::Surface320 before = vesk::fireCanvas();
    vesk::TextColour = 200;
    vesk::drawGlyph2x(100, 100, ' ');
    vesk::drawText2x(0, 0, "   ");
    vesk::drawText2x(0, 0, "");
    EXPECT_TRUE(differences(before, vesk::fireCanvas()).empty());
}

TEST_F(CanvasTest, TextPlacesCharactersSixteenPixelsApart) {
    static const auto font = handFont();
    vesk::FontGlyphs = font.data();
    vesk::GlyphHeight = 8;
    vesk::TextColour = 3;
    const platform::Surface320 before = vesk::fireCanvas();
    vesk::drawText2x(10, 20, "\x02\x02");
    // Glyph 2 has only its top-left pixel of row 7 set: a block at (x, y + 14).
    EXPECT_EQ(differences(before, vesk::fireCanvas()),
              (std::vector<int>{34 * 320 + 10, 34 * 320 + 11, 34 * 320 + 26, 34 * 320 + 27,
                                35 * 320 + 10, 35 * 320 + 11, 35 * 320 + 26, 35 * 320 + 27}));

    // Only the start is a byte: the second character of a string at 250
    // lies at 266.
    const platform::Surface320 beforeWide = vesk::fireCanvas();
    vesk::drawText2x(250, 100, "\x01\x02");
    EXPECT_EQ(vesk::fireCanvas()[114 * 320 + 266], 3);
    EXPECT_EQ(vesk::fireCanvas()[100 * 320 + 250], 3);
    EXPECT_EQ(differences(beforeWide, vesk::fireCanvas()).size(), 12u + 4u);
}

TEST_F(CanvasTest, RomFontTextDrawsTheGlyphAtDoubleSize) {
    vesk::selectFont(1);
    vesk::TextColour = 100;
    vesk::drawText2x(90, 180, "V");
    const std::uint8_t* glyph = platform::romFont(3) + 'V' * 8;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            const std::uint8_t expected = (glyph[r] & (0x80 >> c)) ? 100 : 16;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    ASSERT_EQ(vesk::fireCanvas()[(180 + 2 * r + dy) * 320 + 90 + 2 * c + dx], expected) << r << "," << c;
        }
    }
}

// Showing the canvas copies all of it onto a screen that does not hold it
// yet, and afterwards only what was noted as written since.
TEST_F(CanvasTest, ShowingCopiesAllFirstThenWhatWasNoted) {
    // the check off at first, so that the stale byte stays to be seen
    vesk::checkCanvasNotes(false);
    static platform::Surface320 screen, other;
    platform::Surface320& all = vesk::writeWholeCanvas();
    for (int i = 0; i < 64000; ++i) all[i] = static_cast<std::uint8_t>(i * 7 + i / 320);
    screen.fill(3);
    vesk::showCanvas(screen);
    EXPECT_EQ(screen, vesk::fireCanvas());

    vesk::putCanvasPixel(5, 7, 9);
    vesk::drawText2x(100, 150, "A");
    vesk_test::writeUnnoted(60000, 42);  // this screen is not told
    vesk::showCanvas(screen);
    EXPECT_EQ(screen[7 * 320 + 5], 9);
    std::vector<int> left = differences(screen, vesk::fireCanvas());
    EXPECT_EQ(left, (std::vector<int>{60000}));

    // With the check on the stale byte is found, counted and put right.
    vesk::checkCanvasNotes(true);
    vesk::showCanvas(screen);
    EXPECT_EQ(vesk::staleCanvasParts(), 1u);
    EXPECT_EQ(screen, vesk::fireCanvas());
    vesk::checkCanvasNotes(false);

    // Once the screen is forgotten (a mode change, a smoothed copy), or on
    // another screen, all of it again.
    screen.fill(1);
    vesk::forgetShownCanvas();
    vesk::showCanvas(screen);
    EXPECT_EQ(screen, vesk::fireCanvas());
    other.fill(2);
    vesk::showCanvas(other);
    EXPECT_EQ(other, vesk::fireCanvas());
}

// A byte written here and there (a spark) is shown as a piece of its row
// on its own: the rows between it and the rows noted further down are not
// copied (a byte written there without a note stays off the screen), and
// a piece at the right edge ends at the last column (the next row's first
// bytes are not copied with it; nor, in the last row, any past the end).
TEST_F(CanvasTest, AFewBytesAreShownWithoutTheRowsBetween) {
    vesk::checkCanvasNotes(false);
    static platform::Surface320 screen;
    vesk::showCanvas(screen);
    vesk::putCanvasPixel(5, 7, 9);
    vesk::putCanvasPixel(319, 30, 8);
    vesk::putCanvasPixel(319, 199, 6);
    vesk::drawText2x(100, 150, "A");
    vesk_test::writeUnnoted(31 * 320 + 5, 43);
    vesk_test::writeUnnoted(50 * 320 + 100, 42);
    vesk::showCanvas(screen);
    EXPECT_EQ(screen[7 * 320 + 5], 9);
    EXPECT_EQ(screen[30 * 320 + 319], 8);
    EXPECT_EQ(screen[63999], 6);
    EXPECT_EQ(differences(screen, vesk::fireCanvas()), (std::vector<int>{31 * 320 + 5, 50 * 320 + 100}));
}

// More bytes written one by one than the notes have pieces for: those past
// the room are noted in their rows, and every one is shown.
TEST_F(CanvasTest, BytesBeyondTheRoomForPiecesAreShownAsRows) {
    static platform::Surface320 screen;
    vesk::showCanvas(screen);
    for (int k = 0; k < 1500; ++k)
        vesk::putCanvasPixel(static_cast<std::int16_t>((k * 37) % 320), static_cast<std::int16_t>((k * 11) % 200),
                             static_cast<std::uint8_t>(k));
    vesk::showCanvas(screen);
    EXPECT_EQ(vesk::staleCanvasParts(), 0u);
    EXPECT_EQ(differences(screen, vesk::fireCanvas()), std::vector<int>{});
}

class SmoothedCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 64000; ++i) source[i] = static_cast<std::uint8_t>((i * 37) ^ (i >> 3));
        destination.fill(222);
    }
    static inline platform::Surface320 source, destination;
};

TEST_F(SmoothedCopyTest, OneRowRangeWritesOneByte) {
    vesk::copySmoothed(source, destination, 50, 50);
    static platform::Surface320 untouched;
    untouched.fill(222);
    const auto changed = differences(untouched, destination);
    ASSERT_EQ(changed, (std::vector<int>{16000}));
    EXPECT_EQ(destination[16000], (source[16000] + source[16001]) / 2);
}

TEST_F(SmoothedCopyTest, ReversedRangeWritesNothing) {
    vesk::copySmoothed(source, destination, 51, 50);
    for (int i = 0; i < 64000; ++i) ASSERT_EQ(destination[i], 222) << i;
}

TEST_F(SmoothedCopyTest, AveragesWithTheNextByteAcrossRowEnds) {
    source[40 * 320 + 100] = 255;
    source[40 * 320 + 101] = 254;
    source[40 * 320 + 200] = 1;
    source[40 * 320 + 201] = 0;
    source[41 * 320 + 319] = 10;
    source[42 * 320 + 0] = 21;
    vesk::copySmoothed(source, destination, 40, 160);
    EXPECT_EQ(destination[40 * 320 + 100], 254);
    EXPECT_EQ(destination[40 * 320 + 200], 0);
    EXPECT_EQ(destination[41 * 320 + 319], 15);
    // Rows 40..159 in full, then the first pixel of row 160 only.
    EXPECT_EQ(destination[40 * 320 - 1], 222);
    EXPECT_EQ(destination[160 * 320 + 1], 222);
    for (int o = 40 * 320; o <= 160 * 320; ++o) {
        ASSERT_EQ(destination[o], (source[o] + source[o + 1]) / 2) << o;
    }
}

// Every kernel set's smoothed copy against the byte-by-byte rule, on
// random bytes: row ranges of one row and more, reversed, clipped at both
// ends of the surface (first row -1 and lower, last row 199 and 200), and
// one where the source is the destination.
TEST_F(SmoothedCopyTest, EveryKernelSetAveragesAsTheRuleSays) {
    std::uint32_t r = 12345;
    for (auto& b : source) b = static_cast<std::uint8_t>((r = r * 1103515245u + 12345u) >> 24);
    const int ranges[][2] = {{50, 50}, {51, 50}, {0, 0}, {-3, 2}, {0, 199}, {0, 200}, {198, 200}, {-32768, 32767},
                             {40, 161}, {7, 9}, {199, 199}, {200, 200}};
    for (platform::KernelSet set : testsupport::builtKernelSets()) {
        if (!platform::kernelSetSupported(set)) continue;
        vesk::selectSimulationKernels(set);
        for (const auto& range : ranges) {
            for (bool inPlace : {false, true}) {
                static platform::Surface320 expected, got;
                got = inPlace ? source : platform::Surface320{};
                if (!inPlace) got.fill(222);
                expected = got;
                const platform::Surface320 from = inPlace ? got : source;
                const long start = std::max(0L, range[0] * 320L);
                const long end = std::min(63998L, range[1] * 320L);
                for (long o = start; o <= end; ++o)
                    expected[static_cast<std::size_t>(o)] =
                        static_cast<std::uint8_t>((from[static_cast<std::size_t>(o)] + from[static_cast<std::size_t>(o + 1)]) / 2);
                vesk::fireKernels.smoothCopy(inPlace ? got : source, got, static_cast<std::int16_t>(range[0]),
                                             static_cast<std::int16_t>(range[1]));
                ASSERT_EQ(differences(expected, got), std::vector<int>{})
                    << platform::kernelSetName(set) << " rows " << range[0] << ".." << range[1]
                    << (inPlace ? " in place" : "");
            }
        }
    }
    vesk::selectSimulationKernels(platform::KernelSet::scalar);
}

}  // namespace
