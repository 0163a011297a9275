/*
 * Checks the text embossed on the relief map, from one pixel through glyphs and strings to the
 * scroller and the frame rate readout. The fixture makes the relief equal to a landscape that
 * embossing changes at any pixel, so the pixels that differ are the ones drawn. Embossing takes
 * its height from the landscape and writes to the relief, which is why drawing twice does not add
 * up. The fast drawing is also compared, for the supported kernel sets, with a literal model that
 * goes bit by bit.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/kernel_sets.h"
#include "platform/machine/console.h"
#include "torvane/kernels.h"
#include "torvane/overlay.h"
#include "torvane_fixture.h"

namespace torvane_test {
namespace {

using torvane::settings;

constexpr std::uint8_t kFull = 'A';    // every pixel set
constexpr std::uint8_t kCorner = 'B';  // only the top-left pixel
constexpr std::uint8_t kLast = 'C';    // only the bottom-right pixel

// A font of 16 bytes per glyph, one byte per row with the high bit leftmost. Glyphs other than the
// three above are blank, including glyph 0. The table is static because settings.FontGlyphs keeps
// the pointer after this returns.
const std::uint8_t* testFont() {
    static const auto font = [] {
        std::array<std::uint8_t, 256 * 16> f{};
        for (int r = 0; r < 16; ++r) f[kFull * 16 + r] = 0xFF;
        f[kCorner * 16] = 0x80;
        f[kLast * 16 + 15] = 0x01;
        return f;
    }();
    return font.data();
}

// The expected height, held at 255 because 201 + 55 = 256 would wrap to 0 in a byte.
int emboss(int h) { return h <= 200 ? h + 55 : 255; }

class OverlayTest : public TorvaneTest {
protected:
    void SetUp() override {
        TorvaneTest::SetUp();
        settings.FontGlyphs = testFont();
        // A varied landscape that every emboss changes (heights below 201),
        // and a relief equal to it.
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) testLandscape()[at(x, y)] = static_cast<std::uint8_t>((x * 7 + y * 3) % 200);
        // Has to follow the filling of the landscape: changedColumns and changedCount take any
        // difference between the two maps as drawn text.
        testRelief() = testLandscape();
    }

    // The columns of row y where the relief differs from the landscape.
    std::string changedColumns(int y) {
        // Each column number is followed by a blank, so a single column reads "0 " and an
        // untouched row gives an empty string.
        std::string out;
        for (int x = 0; x < 320; ++x)
            if (testRelief()[at(x, y)] != testLandscape()[at(x, y)]) out += std::to_string(x) + " ";
        return out;
    }
    int changedCount() {
        int n = 0;
        for (std::size_t i = 0; i < 64000; ++i) n += testRelief()[i] != testLandscape()[i];
        return n;
    }
};

// The relief holds 17 beforehand, which must not enter the result: the height comes from the
// landscape. The second call would otherwise raise 55 to 110.
TEST_F(OverlayTest, EmbossRaisesByFiftyFiveUpTo255) {
    struct Case {
        int h, expected;
    };
    for (const Case c : {Case{0, 55}, Case{1, 56}, Case{199, 254}, Case{200, 255}, Case{201, 255}, Case{255, 255}}) {
        testLandscape()[at(5, 5)] = static_cast<std::uint8_t>(c.h);
        testRelief()[at(5, 5)] = 17;
        torvane::embossPixel(5, 5);
        EXPECT_EQ(testRelief()[at(5, 5)], c.expected) << c.h;
        torvane::embossPixel(5, 5);  // twice is the same as once
        EXPECT_EQ(testRelief()[at(5, 5)], c.expected) << c.h;
    }
}

TEST_F(OverlayTest, GlyphClipsAtBothEdges) {
    // The glyph covers columns -7 to 0, so one column of 16 pixels remains. One step further left
    // it ends at -1 and nothing is drawn.
    torvane::drawGlyph(-7, 10, kFull);
    EXPECT_EQ(changedColumns(10), "0 ");
    EXPECT_EQ(changedCount(), 16);

    testRelief() = testLandscape();
    torvane::drawGlyph(-8, 10, kFull);
    EXPECT_EQ(changedCount(), 0);

    torvane::drawGlyph(319, 10, kFull);
    EXPECT_EQ(changedColumns(25), "319 ");
    EXPECT_EQ(changedCount(), 16);

    testRelief() = testLandscape();
    torvane::drawGlyph(320, 10, kFull);
    EXPECT_EQ(changedCount(), 0);

    torvane::drawGlyph(312, 10, kFull);
    EXPECT_EQ(changedColumns(10), "312 313 314 315 316 317 318 319 ");
}

TEST_F(OverlayTest, GlyphRowsOutsideOneTo198AreDropped) {
    // The glyph covers rows 184 to 199. Row 199 belongs to the border and is dropped, which leaves
    // 15 rows of 8 pixels.
    torvane::drawGlyph(100, 184, kFull);
    EXPECT_EQ(changedColumns(184), "100 101 102 103 104 105 106 107 ");
    EXPECT_EQ(changedColumns(198), "100 101 102 103 104 105 106 107 ");
    EXPECT_EQ(changedColumns(199), "");
    EXPECT_EQ(changedCount(), 15 * 8);

    testRelief() = testLandscape();
    torvane::drawGlyph(100, -15, kFull);  // only glyph row 15 would be on the map: row 0
    EXPECT_EQ(changedCount(), 0);
    // Glyph row 14 falls on map row 0 and is dropped; row 15 falls on row 1 and is the one that
    // shows.
    torvane::drawGlyph(100, -14, kFull);
    EXPECT_EQ(changedColumns(1), "100 101 102 103 104 105 106 107 ");
    EXPECT_EQ(changedCount(), 8);
}

TEST_F(OverlayTest, GlyphEmbossesOnlySetBitsFromThePristineMap) {
    testRelief()[at(50, 20)] = 3;  // a stale value under a clear bit stays
    torvane::drawGlyph(40, 20, kCorner);
    torvane::drawGlyph(48, 20, kLast);
    EXPECT_EQ(testRelief()[at(40, 20)], emboss(testLandscape()[at(40, 20)]));
    EXPECT_EQ(testRelief()[at(55, 35)], emboss(testLandscape()[at(55, 35)]));
    EXPECT_EQ(testRelief()[at(50, 20)], 3);
    // Two embossed pixels and the stale 3, which differs from the landscape's height of 10 at that
    // place.
    EXPECT_EQ(changedCount(), 3);
}

TEST_F(OverlayTest, StringStartsEightPixelsLeftOfX) {
    const char text[] = {static_cast<char>(kCorner), static_cast<char>(kCorner), static_cast<char>(kCorner), 0};
    torvane::drawString(100, 50, text);
    EXPECT_EQ(changedColumns(50), "92 100 108 ");
    testRelief() = testLandscape();
    // Characters that lie off the left edge are skipped, the rest clipped.
    torvane::drawString(-3, 50, text);
    EXPECT_EQ(changedColumns(50), "5 ");
    testRelief() = testLandscape();
    torvane::drawString(325, 50, text);  // the first character at 317
    EXPECT_EQ(changedColumns(50), "317 ");
}

// The text is 5600 pixels wide, so the sweep runs from wholly left of the map to wholly right of
// it. At x = 305 it starts at column 297, and 23 columns of 16 rows make 368 pixels; a text that
// covers the width makes 5120.
TEST_F(OverlayTest, LongStringsAtAnyOffsetStayInsideTheMap) {
    std::string text(700, static_cast<char>(kFull));
    for (int x = -6000; x <= 400; x += 13) {
        testRelief() = testLandscape();
        torvane::drawString(static_cast<std::int16_t>(x), 180, text.c_str());
        // Full glyphs cover exactly the columns 0..319 that the text spans.
        const int left = std::max(0, x - 8);
        const int right = std::min(319, x - 8 + 700 * 8 - 1);
        const int expected = right >= left ? (right - left + 1) * 16 : 0;
        ASSERT_EQ(changedCount(), expected) << x;
    }
}

// The band is the 16 rows from y, here 184 to 199. The copy includes row 199, although glyph
// pixels are dropped there, and the rows above the band keep their stale 1.
TEST_F(OverlayTest, OverlayTextRestoresItsBandFirst) {
    for (int y = 180; y < 200; ++y)
        for (int x = 0; x < 320; ++x) testRelief()[at(x, y)] = 1;
    const char text[] = {static_cast<char>(kFull), 0};
    torvane::drawOverlayText(100, 184, text);
    for (int y = 180; y <= 183; ++y) EXPECT_EQ(testRelief()[at(5, y)], 1) << y;
    EXPECT_EQ(testRelief()[at(5, 199)], testLandscape()[at(5, 199)]);
    EXPECT_EQ(changedColumns(184), "92 93 94 95 96 97 98 99 ");
    EXPECT_EQ(changedColumns(198), "92 93 94 95 96 97 98 99 ");
    EXPECT_EQ(changedColumns(199), "");
}

// The band and its text written out literally: the band copied row by row,
// then every character drawString would draw, glyph by glyph and bit by bit,
// each set bit inside the map raised from the pristine height.
void slowOverlayText(const Surface320& landscape, Surface320& relief, const std::uint8_t* font, int x,
                     int y, const std::string& text) {
    // Brings a value back to signed 16 bits, as column arithmetic in the drawn code wraps: 32768
    // becomes -32768 and 65528 becomes -8.
    auto w16 = [](int v) { return static_cast<int>(static_cast<std::int16_t>(static_cast<std::uint16_t>(v))); };
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 320; ++c) relief[at(c, y + r)] = landscape[at(c, y + r)];
    const int n = w16(static_cast<int>(text.size()));
    const int first = x >= 0 ? 0 : w16((-x) / 8);
    // The loop includes this index, so without a cut on the right the terminator is drawn too, as
    // glyph 0.
    int last = n;
    // Stops at the right edge. For x = 100 and 41 characters, 428 is over 327 and the last index
    // is 228 / 8 = 28, which starts at column 316. With very long texts the sum wraps and the cut
    // may not apply: 8 * 8191 + 0 reads as -8, so the text runs to its end.
    if (w16(8 * n + x) > 327) last = w16((328 - x) / 8);
    for (int i = first; i <= last; ++i) {
        // Wraps for long texts. With x = 0, index 8193 lies 65536 pixels on and comes back to
        // column 0, over index 1. Clear bits erase nothing and set bits take the landscape's
        // height, so overlapping glyphs simply merge.
        const int left = w16(x + 8 * (i - 1));
        const auto code = static_cast<std::uint8_t>(i < n ? text[static_cast<std::size_t>(i)] : 0);
        for (int r = 0; r < 16; ++r) {
            const int row = y + r;
            if (row < 1 || row > 198) continue;
            for (int c = 0; c < 8; ++c) {
                const int col = left + c;
                if (col < 0 || col > 319) continue;
                if ((font[code * 16 + r] >> (7 - c)) & 1) relief[at(col, row)] = static_cast<std::uint8_t>(emboss(landscape[at(col, row)]));
            }
        }
    }
}

// drawOverlayText against the literal model: random landscapes and fonts
// (glyph 0 not blank, so the terminator shows), texts of every byte value,
// short and long (long enough to wrap the 16-bit columns onto themselves),
// at offsets across both edges and round the 16-bit limits; on every
// kernel set.
TEST_F(OverlayTest, OverlayTextMatchesTheLiteralGlyphByGlyphDraw) {
    for (platform::KernelSet set : testsupport::builtKernelSets()) {
        if (!platform::kernelSetSupported(set)) continue;
        torvane::selectKernels(set);
        SCOPED_TRACE(platform::kernelSetName(set));
        // Seeded anew for each kernel set, so they are all given the same font, landscape and
        // texts.
        std::mt19937 gen(5);
        std::array<std::uint8_t, 256 * 16> font{};
        // Combining two random bytes leaves a bit set one time in four, so glyphs have both gaps
        // and strokes.
        for (auto& b : font) b = static_cast<std::uint8_t>(gen() & gen());
        settings.FontGlyphs = font.data();
        for (auto& v : testLandscape()) v = static_cast<std::uint8_t>(gen());
        auto randomText = [&](std::size_t length) {
            std::string t;
            // Yields 1 to 255. A zero byte would end the C string early, while the model goes by
            // the length of the std::string.
            for (std::size_t i = 0; i < length; ++i) t.push_back(static_cast<char>(1 + gen() % 255));
            return t;
        };
        // The lengths round 8192 are where 8 * length passes 65536 and the 16-bit width starts
        // again from 0.
        std::vector<std::string> texts = {"", "A", randomText(3), randomText(41), randomText(700),
                                          randomText(8191), randomText(8192), randomText(8200), randomText(16400)};
        std::vector<int> xs = {-8, -7, -1, 0, 1, 7, 8, 9, 160, 312, 313, 319, 320, 327, 328, 335,
                               32767, -32768, 32760, -32761, 30000, -30000};
        for (int k = 0; k < 40; ++k) xs.push_back(static_cast<int>(gen() % 1400) - 700);
        // a relief with old embossing everywhere, which the band must lose
        Surface320 before;
        for (auto& v : before) v = static_cast<std::uint8_t>(gen());
        Surface320 expected;
        const std::vector<int> longXs = {-32768, -30000, -8, 0, 160, 319, 32767};
        for (const std::string& text : texts) {
            for (int x : text.size() > 1000 ? longXs : xs) {
                // 184 is the last row at which the band still fits, since it ends at row 199.
                for (int y : {1, 2, 100, 160, 180, 183, 184}) {
                    testRelief() = before;
                    expected = before;
                    slowOverlayText(testLandscape(), expected, font.data(), x, y, text);
                    torvane::drawOverlayText(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), text.c_str());
                    // Compares the whole map, so a write outside the band fails as well as a wrong
                    // pixel within it.
                    ASSERT_EQ(std::memcmp(expected.data(), testRelief().data(), 64000), 0)
                        << "length " << text.size() << " x " << x << " y " << y;
                }
            }
        }
    }
    torvane::selectKernels(platform::KernelSet::scalar);
}

TEST_F(OverlayTest, ScrollTextHoldsItsFiveSegments) {
    torvane::buildScrollText();
    const std::string text(torvane::ScrollText.data());
    EXPECT_EQ(text.rfind("\x03 T o r v a n e \x03   an interactive MULTICOLOR 2D BUMP LIGHTNING demo ", 0), 0u);
    const char* pieces[] = {
        " \x03\x03\x03 The picture is a fractal landscape, which roughness can be changed with the <+> <-> keys \x03\x03\x03"
        " The color palette is animated !!! <tab> turn this effect on or off \xF0\xF0\xF0"
        " You can also change the size of the light source with the keys <p> and <l> \xF8\xF8\xF8"
        " <o> and <k> changes the moving radius and <i> and <j> the moving speed \xDC\xDF\xDC"
        " The color palette is also animated \x10\x10\x10 <tab> turn this effect on or off \xAF\xAF\xAF"
        " All this stuff is comming with full source code \xB1\xB1\xB1"
        " There are more demos on my home page ...\x01\x01\x01 Take a look at ",
        " \x7F\x7F\x7F If you want to know how many pictures are drawn per second - no ... about how fast your "
        "compi is - press the <f> key \x09\x09\x09 Are you interrested in used palette colors ... press the <c> key "
        "\x05\x05\x05",
    };
    // Moves past each piece once it is found, so the pieces must come in this order. Text between
    // two pieces is left free, but the last one has to end the string.
    std::size_t from = 0;
    for (const char* piece : pieces) {
        const std::size_t found = text.find(piece, from);
        ASSERT_NE(found, std::string::npos) << piece;
        from = found + std::strlen(piece);
    }
    EXPECT_EQ(from, text.size());
    // Built once from the empty buffer: a second build gives the same text.
    torvane::buildScrollText();
    EXPECT_EQ(std::string(torvane::ScrollText.data()), text);
}

TEST_F(OverlayTest, ScrollerStartsAt100AndWrapsAtThePeriod) {
    torvane::buildScrollText();
    const int n = static_cast<int>(std::strlen(torvane::ScrollText.data()));
    // The text and 40 blank characters, 320 pixels or one screen width, pass before the scroller
    // starts again.
    const int period = (n + 40) * 8;
    settings.FontGlyphs = platform::romFont(6);

    // The text is drawn at the old position, and the position moves on by textSpeed afterwards, 3
    // by default. drawString starts eight pixels left of its x, so a head at column 212 means x =
    // 220, which is 320 - 100.
    torvane::drawScroller();
    EXPECT_EQ(settings.scrollPos, 103);
    // The head of the text is at column 212; nothing left of it is touched.
    for (int y = 180; y <= 195; ++y)
        for (int x = 0; x < 212; ++x) ASSERT_EQ(testRelief()[at(x, y)], testLandscape()[at(x, y)]) << x << "," << y;
    torvane::drawScroller();
    EXPECT_EQ(settings.scrollPos, 106);

    settings.scrollPos = period - 4;
    torvane::drawScroller();
    EXPECT_EQ(settings.scrollPos, period - 1);
    // The excess is carried over instead of restarting at 0: period - 1 + 3 is period + 2, which
    // gives 2. Landing exactly on the period, as with speed 9 below, gives 0.
    torvane::drawScroller();
    EXPECT_EQ(settings.scrollPos, 2);

    settings.textSpeed = 9;
    settings.scrollPos = period - 9;
    torvane::drawScroller();
    EXPECT_EQ(settings.scrollPos, 0);
}

TEST_F(OverlayTest, ScrollerCrossesTheWholePeriodInsideTheMap) {
    torvane::buildScrollText();
    settings.FontGlyphs = platform::romFont(6);
    settings.textSpeed = 1;
    settings.scrollPos = 0;
    const int n = static_cast<int>(std::strlen(torvane::ScrollText.data()));
    // One step per pixel for a full period, which must bring the position back to 0. Rows 179 and
    // 196 are the ones next to the band on either side.
    for (int i = 0; i < (n + 40) * 8; ++i) {
        torvane::drawScroller();
        // Only the band is ever touched.
        ASSERT_EQ(testRelief()[at(7, 179)], testLandscape()[at(7, 179)]);
        ASSERT_EQ(testRelief()[at(7, 196)], testLandscape()[at(7, 196)]);
    }
    EXPECT_EQ(settings.scrollPos, 0);
}

TEST_F(OverlayTest, RateTextFormatting) {
    struct Case {
        std::int32_t rate;
        const char* text;
    };
    // Room for the longest case: "-2147483648" has 11 characters, and the terminator makes 12.
    char buffer[12];
    for (const Case c : {Case{35, "35"}, Case{0, "0"}, Case{7, "7"}, Case{100, "100"}, Case{-4, "-4"},
                         Case{2147483647, "2147483647"}, Case{-2147483647 - 1, "-2147483648"}}) {
        EXPECT_STREQ(torvane::formatRate(c.rate, buffer), c.text);
    }
}

// The readout band worked out from the glyphs: text at column 152 on.
void expectReadout(const char* text) {
    const std::uint8_t* font = settings.FontGlyphs;
    const int n = static_cast<int>(std::strlen(text));
    for (int r = 0; r < 16; ++r) {
        for (int x = 0; x < 320; ++x) {
            const int h = testLandscape()[at(x, 160 + r)];
            int expected = h;
            const int i = (x - 152) / 8;
            // The test for x >= 152 is needed because integer division rounds toward zero: x = 151
            // gives i = 0 as well, and the first glyph would spread to the left.
            if (x >= 152 && i < n) {
                const std::uint8_t bits = font[static_cast<std::uint8_t>(text[i]) * 16 + r];
                if (bits & (0x80 >> ((x - 152) % 8))) expected = emboss(h);
            }
            ASSERT_EQ(testRelief()[at(x, 160 + r)], expected) << text << " at " << x << "," << 160 + r;
        }
    }
}

TEST_F(OverlayTest, FrameRateReadout) {
    settings.FontGlyphs = platform::romFont(6);
    const std::uint32_t now = platform::biosTicks();
    // 1972 frames in 1000 ticks (54.925 s) is 35.9 frames per second.
    torvane::startTick = now - 1000;
    settings.frameCounter = 1972;
    // A clock tick counts as 0.054925 s. The start is set back from the current tick, so the test
    // needs no waiting.
    EXPECT_DOUBLE_EQ(torvane::elapsedSeconds(), 1000 * 0.054925);
    torvane::drawFrameRate();
    expectReadout("35");

    // 100 then 99: the band is restored, no digit stays behind.
    torvane::startTick = now - 100;
    settings.frameCounter = 550;  // 100.1 in 5.4925 s
    // 550 / 5.4925 is 100.1, and the fraction is cut. The 99 that follows is one digit shorter, so
    // its last place must show bare landscape again.
    torvane::drawFrameRate();
    expectReadout("100");
    settings.frameCounter = 544;  // 99.04
    torvane::drawFrameRate();
    expectReadout("99");

    // A clock that went back (past midnight) reads as a negative rate.
    torvane::startTick = now + 100;
    settings.frameCounter = 550;
    torvane::drawFrameRate();
    expectReadout("-100");

    // No tick yet: nothing is shown.
    torvane::startTick = now;
    settings.frameCounter = 1;
    torvane::drawFrameRate();
    // The call before left -100 on the band, so an empty readout means that the band is restored
    // even when there is no rate to print.
    expectReadout("");
}

}  // namespace
}  // namespace torvane_test
