// What a backend shows: the DAC as ARGB, text blink, the text screen in
// 9-pixel cells, the picture through the DAC, the 4:3 letterbox and the
// scaling of the picture to the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/machine/display.h"
#include "platform/headless/headless.h"
#include "platform/host/picture.h"
#include "platform/machine/rom_fonts.h"
#include "platform/machine/state.h"
#include "tests/support/kernel_sets.h"

namespace {

using platform::BlinkPhase;
using platform::Rect;
using platform::ScaleAxis;
using platform::ScaleMode;
using platform::Snapshot;

TEST(DacToArgbTest, SixBitLevels) {
    const struct {
        std::uint8_t r, g, b;
        std::uint32_t argb;
    } cases[] = {
        {0, 0, 0, 0xFF000000u},   {63, 63, 63, 0xFFFFFFFFu}, {21, 42, 63, 0xFF55AAFFu},
        {42, 21, 0, 0xFFAA5500u}, {63, 0, 21, 0xFFFF0055u},  {1, 32, 62, 0xFF0482FBu},
    };
    // 1 * 255 / 63 = 4.05, 32 * 255 / 63 = 129.5 (130), 62 * 255 / 63 = 250.95 (251)
    for (const auto& c : cases)
        EXPECT_EQ(platform::dacToArgb(platform::PaletteEntry{c.r, c.g, c.b}), c.argb)
            << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

// ---- blink ----

constexpr std::int64_t kCursorPeriodNs = 114145478;     // 8 * 10^12 / 70086 = 114145478.41...
constexpr std::int64_t kCharacterPeriodNs = 228290956;  // 16 * 10^12 / 70086 = 228290956.82...

TEST(BlinkTest, PhaseAroundEightAndSixteenPeriods) {
    const struct {
        std::int64_t t;
        bool cursorOn, charactersOn;
    } cases[] = {
        {-5, true, true},
        {0, true, true},
        {1, true, true},
        {kCursorPeriodNs - 1, true, true},
        {kCursorPeriodNs, false, true},
        {kCursorPeriodNs + 1, false, true},
        {kCharacterPeriodNs - 2, false, true},
        {kCharacterPeriodNs + 1, true, false},
        {3 * kCursorPeriodNs - 1, true, false},
        {3 * kCursorPeriodNs, false, false},
        {2 * kCharacterPeriodNs - 3, false, false},
        {2 * kCharacterPeriodNs + 1, true, true},
        {1000000000, true, true},  // 1 s: cursor period 8, character period 4
    };
    for (const auto& c : cases) {
        const BlinkPhase p = platform::blinkPhaseAt(c.t);
        EXPECT_EQ(p.cursorOn, c.cursorOn) << c.t;
        EXPECT_EQ(p.charactersOn, c.charactersOn) << c.t;
    }
}

TEST(BlinkTest, CharacterPhaseChangesEverySixteenPeriods) {
    EXPECT_TRUE(platform::blinkPhaseAt(kCharacterPeriodNs - 1).charactersOn);
    EXPECT_FALSE(platform::blinkPhaseAt(kCharacterPeriodNs).charactersOn);
    EXPECT_FALSE(platform::blinkPhaseAt(2 * kCharacterPeriodNs - 1).charactersOn);
    EXPECT_TRUE(platform::blinkPhaseAt(2 * kCharacterPeriodNs).charactersOn);
}

TEST(BlinkTest, NextChangeIsTheFirstTimeThePhaseDiffers) {
    // every change of either phase within the first ten seconds, and the
    // times around them: the next change after t is the first of them > t
    std::vector<std::int64_t> changes;
    for (std::int64_t k = 1; k * kCursorPeriodNs < 10000000000LL; ++k) changes.push_back(k * kCursorPeriodNs);
    for (std::int64_t k = 1; k * kCharacterPeriodNs < 10000000000LL; ++k)
        changes.push_back(k * kCharacterPeriodNs);
    std::sort(changes.begin(), changes.end());
    for (std::int64_t c : changes) {
        if (c > 9000000000LL) break;  // the last changes have no successor in the list
        for (std::int64_t t : {c - 2, c - 1, c, c + 1}) {
            const std::int64_t expected = *std::upper_bound(changes.begin(), changes.end(), t);
            const std::int64_t next = platform::nextBlinkChangeNs(t);
            ASSERT_EQ(next, expected) << "t = " << t;
            ASSERT_EQ(platform::blinkPhaseAt(next - 1), platform::blinkPhaseAt(t)) << t;
            ASSERT_FALSE(platform::blinkPhaseAt(next) == platform::blinkPhaseAt(t)) << t;
        }
    }
    EXPECT_EQ(platform::nextBlinkChangeNs(0), kCursorPeriodNs);
}

// ---- rasterize ----

// The 16 text colours as ARGB, worked out from their 6-bit levels (0, 21,
// 42, 63 give 0, 85, 170, 255).
constexpr std::uint32_t kTextArgb[16] = {
    0xFF000000u, 0xFF0000AAu, 0xFF00AA00u, 0xFF00AAAAu, 0xFFAA0000u, 0xFFAA00AAu, 0xFFAA5500u, 0xFFAAAAAAu,
    0xFF555555u, 0xFF5555FFu, 0xFF55FF55u, 0xFF55FFFFu, 0xFFFF5555u, 0xFFFF55FFu, 0xFFFFFF55u, 0xFFFFFFFFu,
};

struct TextPicture {
    std::unique_ptr<Snapshot> snapshot = std::make_unique<Snapshot>();
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(platform::kSourceMaxPixels, 0x12345678u);

    TextPicture() {
        snapshot->mode = platform::kModeText;
        for (auto& row : snapshot->text)
            for (auto& cell : row) cell = platform::TextCell{' ', 0x07};
        snapshot->cursorRow = 24;
        snapshot->cursorColumn = 79;
    }
    void put(int row, int column, std::uint8_t c, std::uint8_t attribute) {
        snapshot->text[row][column] = platform::TextCell{c, attribute};
    }
    void draw(BlinkPhase blink) {
        int w = 0, h = 0;
        platform::rasterize(*snapshot, blink, pixels.data(), w, h);
        ASSERT_EQ(w, 720);
        ASSERT_EQ(h, 400);
    }
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * 720 + x]; }
    // The 9 pixels of one line of a cell.
    std::vector<std::uint32_t> cellLine(int row, int column, int line) const {
        std::vector<std::uint32_t> v;
        for (int x = 0; x < 9; ++x) v.push_back(at(column * 9 + x, row * 16 + line));
        return v;
    }
};

// What a line of a glyph looks like in its cell: the eight font bits, then
// the ninth column.
std::vector<std::uint32_t> expectedLine(std::uint8_t c, int line, std::uint32_t fg, std::uint32_t bg,
                                        bool ninthRepeatsEighth) {
    const std::uint8_t bits = platform::kFont8x16[c * 16 + line];
    std::vector<std::uint32_t> v;
    for (int x = 0; x < 8; ++x) v.push_back((bits >> (7 - x)) & 1 ? fg : bg);
    v.push_back(ninthRepeatsEighth && (bits & 1) ? fg : bg);
    return v;
}

constexpr BlinkPhase kAllOn{true, true};
constexpr BlinkPhase kAllOff{false, false};

TEST(RasterizeTest, TextColoursAreTheFixedSixteen) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(platform::dacToArgb(platform::textColours()[i]), kTextArgb[i]) << i;
}

TEST(RasterizeTest, GlyphInItsNineDotCell) {
    TextPicture p;
    p.put(2, 3, 'A', 0x1E);  // yellow on blue
    p.draw(kAllOff);
    int lit = 0;
    for (int line = 0; line < 16; ++line) {
        EXPECT_EQ(p.cellLine(2, 3, line), expectedLine('A', line, kTextArgb[14], kTextArgb[1], false))
            << "line " << line;
        for (std::uint32_t px : p.cellLine(2, 3, line)) lit += px == kTextArgb[14];
    }
    EXPECT_GT(lit, 10);  // the glyph is there at all
    // the cells around it are blank, grey on black
    for (int line = 0; line < 16; ++line) {
        for (std::uint32_t px : p.cellLine(2, 2, line)) EXPECT_EQ(px, kTextArgb[0]);
        for (std::uint32_t px : p.cellLine(2, 4, line)) EXPECT_EQ(px, kTextArgb[0]);
        for (std::uint32_t px : p.cellLine(1, 3, line)) EXPECT_EQ(px, kTextArgb[0]);
    }
    // the cell's top-left pixel is at (27, 32)
    EXPECT_EQ(p.at(26, 32), kTextArgb[0]);
    EXPECT_EQ(p.at(27, 32), kTextArgb[1]);
    EXPECT_EQ(p.at(35, 47), kTextArgb[1]);
    EXPECT_EQ(p.at(36, 47), kTextArgb[0]);
}

// Rows of the text screen drawn alone: those rows as the whole screen has
// them, in both cell widths, and every other pixel left as it was.
TEST(RasterizeTest, TextRowsAloneAsInTheWholeScreen) {
    for (const int cellWidth : {9, 8}) {
        TextPicture p;
        for (int row = 0; row < 25; ++row)
            for (int column = 0; column < 80; ++column)
                p.put(row, column, static_cast<std::uint8_t>(row * 80 + column), static_cast<std::uint8_t>(row * 7 + column));
        p.snapshot->cursorRow = 4;
        p.snapshot->cursorColumn = 10;
        int w = 0, h = 0;
        std::vector<std::uint32_t> whole(platform::kSourceMaxPixels, 0);
        platform::rasterize(*p.snapshot, kAllOn, whole.data(), w, h, cellWidth);
        const std::vector<std::uint32_t> before = p.pixels;
        platform::rasterizeTextRows(*p.snapshot, kAllOn, cellWidth, p.pixels.data(), 3, 6);
        std::size_t drawn = 0, kept = 0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(w) * static_cast<std::size_t>(h); ++i) {
            const int row = static_cast<int>(i / static_cast<std::size_t>(w)) / 16;
            if (row >= 3 && row < 6) drawn += p.pixels[i] == whole[i];
            else kept += p.pixels[i] == before[i];
        }
        EXPECT_EQ(drawn, static_cast<std::size_t>(3 * 16 * w)) << cellWidth;
        EXPECT_EQ(kept, static_cast<std::size_t>(22 * 16 * w)) << cellWidth;
        // rows past the screen are none
        platform::rasterizeTextRows(*p.snapshot, kAllOn, cellWidth, p.pixels.data(), 24, 40);
        platform::rasterizeTextRows(*p.snapshot, kAllOn, cellWidth, p.pixels.data(), -3, 0);
        EXPECT_TRUE(std::equal(p.pixels.begin() + 24 * 16 * w, p.pixels.begin() + 25 * 16 * w, whole.begin() + 24 * 16 * w));
    }
}

// In 8-dot cells the screen is 640 wide: each cell the glyph's eight bits,
// line graphics included, and the cursor eight pixels wide.
TEST(RasterizeTest, EightDotCellsMakeA640WideScreen) {
    TextPicture p;
    p.put(2, 3, 'A', 0x1E);
    p.put(2, 4, 0xC4, 0x1E);
    p.snapshot->cursorRow = 5;
    p.snapshot->cursorColumn = 7;
    int w = 0, h = 0;
    platform::rasterize(*p.snapshot, kAllOn, p.pixels.data(), w, h, 8);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 400);
    for (int line = 0; line < 16; ++line) {
        for (const auto& [column, c] : {std::pair{3, std::uint8_t{'A'}}, std::pair{4, std::uint8_t{0xC4}}}) {
            auto expected = expectedLine(c, line, kTextArgb[14], kTextArgb[1], false);
            expected.pop_back();  // no ninth column
            std::vector<std::uint32_t> got;
            for (int x = 0; x < 8; ++x) got.push_back(p.pixels[static_cast<std::size_t>((2 * 16 + line) * 640 + column * 8 + x)]);
            EXPECT_EQ(got, expected) << "column " << column << " line " << line;
        }
    }
    // the cursor: lines 13 and 14 of cell (5, 7), x 56..63, grey
    for (int x = 55; x <= 64; ++x) {
        const bool inside = x >= 56 && x <= 63;
        EXPECT_EQ(p.pixels[static_cast<std::size_t>((5 * 16 + 13) * 640 + x)], inside ? kTextArgb[7] : kTextArgb[0]) << x;
    }
}

TEST(RasterizeTest, EightDotCellsOnlyWhereThePictureIsNarrowerThan720) {
    using platform::textCellWidthFor;
    EXPECT_EQ(textCellWidthFor(ScaleMode::Sharp, 640, 480), 8);
    EXPECT_EQ(textCellWidthFor(ScaleMode::Nearest, 700, 525), 8);
    EXPECT_EQ(textCellWidthFor(ScaleMode::Sharp, 1000, 480), 8);  // the 4:3 picture is 640 wide
    EXPECT_EQ(textCellWidthFor(ScaleMode::Sharp, 720, 540), 9);
    EXPECT_EQ(textCellWidthFor(ScaleMode::Sharp, 960, 720), 9);
    // integer: the 9-dot screen wherever it fits whole, else 8-dot cells
    EXPECT_EQ(textCellWidthFor(ScaleMode::Integer, 640, 480), 8);
    EXPECT_EQ(textCellWidthFor(ScaleMode::Integer, 719, 1000), 8);
    EXPECT_EQ(textCellWidthFor(ScaleMode::Integer, 800, 399), 8);
    EXPECT_EQ(textCellWidthFor(ScaleMode::Integer, 720, 400), 9);
    EXPECT_EQ(textCellWidthFor(ScaleMode::Integer, 1440, 1080), 9);
}

TEST(RasterizeTest, NinthColumnRepeatsTheEighthOnlyForLineGraphics) {
    // all 256 characters, white on red, 80 to a row; in a 9-dot cell the
    // ninth column repeats the eighth for 0xC0..0xDF and is background else
    TextPicture p;
    for (int c = 0; c < 256; ++c) p.put(c / 80, c % 80, static_cast<std::uint8_t>(c), 0x4F);
    p.draw(kAllOff);
    int repeatedLit = 0, otherLit = 0;
    for (int c = 0; c < 256; ++c) {
        const bool lineGraphic = c >= 0xC0 && c <= 0xDF;
        for (int line = 0; line < 16; ++line) {
            ASSERT_EQ(p.cellLine(c / 80, c % 80, line),
                      expectedLine(static_cast<std::uint8_t>(c), line, kTextArgb[15], kTextArgb[4], lineGraphic))
                << "character " << c << " line " << line;
            if (platform::kFont8x16[c * 16 + line] & 1) ++(lineGraphic ? repeatedLit : otherLit);
        }
    }
    // the rule was seen both ways
    EXPECT_GT(repeatedLit, 50);
    EXPECT_GT(otherLit, 10);
    // by hand: the horizontal line 0xC4 is lit across all nine columns on
    // some line, the light shade 0xB0 never in its ninth
    bool c4Across = false;
    for (int line = 0; line < 16; ++line)
        c4Across |= p.cellLine(0xC4 / 80, 0xC4 % 80, line) == std::vector<std::uint32_t>(9, kTextArgb[15]);
    EXPECT_TRUE(c4Across);
    bool b0EighthLit = false;
    for (int line = 0; line < 16; ++line) {
        EXPECT_EQ(p.cellLine(0xB0 / 80, 0xB0 % 80, line)[8], kTextArgb[4]) << line;
        b0EighthLit |= p.cellLine(0xB0 / 80, 0xB0 % 80, line)[7] == kTextArgb[15];
    }
    EXPECT_TRUE(b0EighthLit);
}

TEST(RasterizeTest, CursorIsLinesThirteenAndFourteenOfItsCell) {
    TextPicture p;
    p.put(5, 7, 'A', 0x2E);       // yellow on green, under the cursor
    p.put(5, 8, 'A', 0x2E);       // the same beside it
    p.snapshot->cursorRow = 5;
    p.snapshot->cursorColumn = 7;
    p.draw(BlinkPhase{true, true});
    for (int line = 0; line < 16; ++line) {
        const bool cursor = line == 13 || line == 14;
        const std::vector<std::uint32_t> glyph = expectedLine('A', line, kTextArgb[14], kTextArgb[2], false);
        EXPECT_EQ(p.cellLine(5, 7, line), cursor ? std::vector<std::uint32_t>(9, kTextArgb[14]) : glyph)
            << "line " << line;
        EXPECT_EQ(p.cellLine(5, 8, line), glyph) << "line " << line;
    }
    // off: the glyph alone
    p.draw(BlinkPhase{false, true});
    for (int line = 0; line < 16; ++line)
        EXPECT_EQ(p.cellLine(5, 7, line), expectedLine('A', line, kTextArgb[14], kTextArgb[2], false));
}

TEST(RasterizeTest, BlinkingCharactersShowOnlyWhenCharactersAreOn) {
    TextPicture p;
    p.put(0, 0, 'A', 0x9E);  // blinking yellow on blue: the blink bit is not background intensity
    p.put(0, 1, 'A', 0x1E);  // not blinking
    p.draw(BlinkPhase{false, true});
    for (int line = 0; line < 16; ++line) {
        EXPECT_EQ(p.cellLine(0, 0, line), expectedLine('A', line, kTextArgb[14], kTextArgb[1], false));
        EXPECT_EQ(p.cellLine(0, 1, line), expectedLine('A', line, kTextArgb[14], kTextArgb[1], false));
    }
    p.draw(BlinkPhase{false, false});
    for (int line = 0; line < 16; ++line) {
        EXPECT_EQ(p.cellLine(0, 0, line), std::vector<std::uint32_t>(9, kTextArgb[1])) << line;
        EXPECT_EQ(p.cellLine(0, 1, line), expectedLine('A', line, kTextArgb[14], kTextArgb[1], false));
    }
    EXPECT_TRUE(platform::hasBlinkingCharacters(*p.snapshot));
    p.put(0, 0, 'A', 0x1E);
    EXPECT_FALSE(platform::hasBlinkingCharacters(*p.snapshot));
}

TEST(RasterizeTest, GraphicsThroughTheDac) {
    auto s = std::make_unique<Snapshot>();
    s->mode = platform::kModeGraphics;
    s->dac.fill(platform::PaletteEntry{0, 0, 0});
    s->dac[5] = {63, 21, 0};
    s->dac[200] = {42, 0, 63};
    s->dac[255] = {1, 32, 62};
    s->screen.fill(0);
    s->screen[0] = 5;
    s->screen[319] = 200;
    s->screen[320 * 100 + 160] = 255;
    s->screen[63999] = 5;
    std::vector<std::uint32_t> pixels(platform::kSourceMaxPixels, 0x12345678u);
    int w = 0, h = 0;
    platform::rasterize(*s, kAllOn, pixels.data(), w, h);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 200);
    EXPECT_EQ(pixels[0], 0xFFFF5500u);
    EXPECT_EQ(pixels[319], 0xFFAA00FFu);
    EXPECT_EQ(pixels[320 * 100 + 160], 0xFF0482FBu);
    EXPECT_EQ(pixels[63999], 0xFFFF5500u);
    EXPECT_EQ(pixels[1], 0xFF000000u);
    EXPECT_EQ(pixels[320], 0xFF000000u);
    EXPECT_EQ(std::count(pixels.begin(), pixels.begin() + 64000, 0xFF000000u), 64000 - 4);
    EXPECT_EQ(pixels[64000], 0x12345678u);  // nothing past the picture
}

TEST(SnapshotTest, TakesWhatTheAdapterShows) {
    platform::startHeadless({});
    platform::setVideoMode(0x13);
    platform::screenSurface()->fill(7);
    (*platform::screenSurface())[123] = 9;
    platform::setPaletteEntry(9, 1, 2, 3);
    auto s = std::make_unique<Snapshot>();
    platform::takeSnapshot(*s);
    EXPECT_EQ(s->mode, 0x13);
    EXPECT_EQ(s->screen[0], 7);
    EXPECT_EQ(s->screen[123], 9);
    EXPECT_EQ(s->dac[9].red, 1);
    EXPECT_EQ(s->dac[9].green, 2);
    EXPECT_EQ(s->dac[9].blue, 3);
    platform::setVideoMode(0x03);
    platform::pc().text[3][4] = platform::TextCell{'Q', 0x9C};
    platform::pc().cursorRow = 12;
    platform::pc().cursorColumn = 34;
    platform::takeSnapshot(*s);
    EXPECT_EQ(s->mode, 0x03);
    EXPECT_EQ(s->text[3][4].character, 'Q');
    EXPECT_EQ(s->text[3][4].attribute, 0x9C);
    EXPECT_EQ(s->text[0][0].character, ' ');
    EXPECT_EQ(s->cursorRow, 12);
    EXPECT_EQ(s->cursorColumn, 34);
}

// ---- letterbox and picture rectangles ----

TEST(LetterboxTest, TheFourThreeRectangleInTheMiddle) {
    const struct {
        int w, h;
        Rect r;
    } cases[] = {
        {960, 720, {0, 0, 960, 720}},
        {1440, 1080, {0, 0, 1440, 1080}},
        {1200, 500, {266, 0, 667, 500}},   // 500 * 4 / 3 = 666.7
        {1000, 1000, {0, 125, 1000, 750}},
        {1920, 1080, {240, 0, 1440, 1080}},
        {320, 240, {0, 0, 320, 240}},
        {641, 480, {0, 0, 640, 480}},      // one spare column, left
        {640, 481, {0, 0, 640, 480}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::letterbox(c.w, c.h), c.r) << c.w << "x" << c.h;
        EXPECT_EQ(platform::pictureRect(ScaleMode::Sharp, 720, 400, c.w, c.h), c.r);
        EXPECT_EQ(platform::pictureRect(ScaleMode::Nearest, 320, 200, c.w, c.h), c.r);
    }
}

TEST(PictureRectTest, IntegerFactorsCentred) {
    const struct {
        int sw, sh, ow, oh;
        Rect r;
    } cases[] = {
        {320, 200, 960, 720, {0, 60, 960, 600}},      // 3x3
        {720, 400, 1440, 1080, {0, 140, 1440, 800}},  // 2x2
        {720, 400, 960, 720, {120, 160, 720, 400}},   // 1x1
        {320, 200, 1440, 1080, {80, 40, 1280, 1000}},  // 4x5: 5x5 would be 1600 wide
        {320, 200, 640, 480, {0, 40, 640, 400}},      // 2x2
        {320, 200, 320, 240, {0, 20, 320, 200}},      // 1x1
        {720, 400, 720, 400, {0, 0, 720, 400}},
        {640, 400, 640, 480, {0, 40, 640, 400}},      // 8-dot text, 1x1
        // not even 1x1 fits: scaled down into the letterbox
        {640, 400, 320, 240, {0, 0, 320, 240}},
        {720, 400, 700, 525, {0, 0, 700, 525}},
        {320, 200, 319, 300, {0, 30, 319, 239}},  // 319 * 3 / 4 rounded: 239
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::pictureRect(ScaleMode::Integer, c.sw, c.sh, c.ow, c.oh), c.r)
            << c.sw << "x" << c.sh << " in " << c.ow << "x" << c.oh;
}

TEST(PictureRectTest, IntegerNeverLargerThanTheOutputWhenFactorOneFits) {
    for (const auto& [sw, sh] : {std::pair{320, 200}, std::pair{720, 400}}) {
        for (int ow = sw; ow <= 2600; ow += 37) {
            for (int oh = sh; oh <= 2000; oh += 29) {
                const Rect r = platform::pictureRect(ScaleMode::Integer, sw, sh, ow, oh);
                ASSERT_TRUE(r.w % sw == 0 && r.h % sh == 0 && r.w >= sw && r.h >= sh) << ow << "x" << oh;
                ASSERT_LE(r.w, ow) << ow << "x" << oh;
                ASSERT_LE(r.h, oh) << ow << "x" << oh;
                ASSERT_EQ(r.x, (ow - r.w) / 2);
                ASSERT_EQ(r.y, (oh - r.h) / 2);
            }
        }
    }
}

// ---- scale axes ----

bool readsInside(const ScaleAxis& a, int source) {
    for (std::size_t o = 0; o < a.index.size(); ++o) {
        if (a.index[o] >= source) return false;
        if (a.weight[o] > 0 && a.index[o] + 1 >= source) return false;
        if (a.weight[o] > 255) return false;
    }
    return true;
}

bool monotone(const ScaleAxis& a) {
    for (std::size_t o = 1; o < a.index.size(); ++o)
        if (a.index[o] < a.index[o - 1]) return false;
    return true;
}

TEST(ScaleAxisTest, WholeMultiplesGiveEachSourcePixelExactlyKOutputs) {
    for (ScaleMode mode : {ScaleMode::Nearest, ScaleMode::Integer, ScaleMode::Sharp}) {
        for (int source : {200, 320, 400, 720}) {
            for (int k = 1; k <= 5; ++k) {
                SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(mode) << " " << source << "x" << k);
                ScaleAxis a;
                platform::buildScaleAxis(mode, source, source * k, a);
                ASSERT_EQ(a.index.size(), static_cast<std::size_t>(source * k));
                ASSERT_EQ(a.weight.size(), a.index.size());
                for (int o = 0; o < source * k; ++o) {
                    ASSERT_EQ(a.index[o], o / k) << o;
                    ASSERT_EQ(a.weight[o], 0) << o;  // no blends, sharp included
                }
            }
        }
    }
}

TEST(ScaleAxisTest, NearestTakesThePixelUnderTheCentre) {
    for (ScaleMode mode : {ScaleMode::Nearest, ScaleMode::Integer}) {
        for (const auto& [source, output] : {std::pair{720, 960}, std::pair{320, 1000}, std::pair{400, 1080},
                                            std::pair{720, 320}, std::pair{200, 333}}) {
            ScaleAxis a;
            platform::buildScaleAxis(mode, source, output, a);
            for (int o = 0; o < output; ++o) {
                // centre (o + 1/2) * source / output, in whole numbers: floor((2o + 1) * source / (2 output))
                const long long scaled = (2LL * o + 1) * source;
                const int expected = static_cast<int>(scaled / (2LL * output));
                // a centre exactly on a source edge may go either way
                const bool tie = scaled % (2LL * output) == 0;
                if (tie)
                    ASSERT_TRUE(a.index[o] == expected || a.index[o] == expected - 1) << o;
                else
                    ASSERT_EQ(a.index[o], expected) << source << "->" << output << " at " << o;
                ASSERT_EQ(a.weight[o], 0);
            }
        }
    }
}

TEST(ScaleAxisTest, SharpUpscaleBlendsOnlyAtSourceEdgesOverHalfAPixel) {
    for (const auto& [source, output] : {std::pair{720, 960}, std::pair{400, 720}, std::pair{320, 1000},
                                        std::pair{200, 1080}, std::pair{720, 1000}, std::pair{400, 401}}) {
        SCOPED_TRACE(testing::Message() << source << "->" << output);
        ScaleAxis a;
        platform::buildScaleAxis(ScaleMode::Sharp, source, output, a);
        ASSERT_TRUE(readsInside(a, source));
        ASSERT_TRUE(monotone(a));
        const double scale = static_cast<double>(output) / source;  // output pixels per source pixel
        std::vector<int> blendsAtEdge(static_cast<std::size_t>(source), 0);
        std::vector<int> share(static_cast<std::size_t>(source), 0);
        int blends = 0;
        for (int o = 0; o < output; ++o) {
            const int i = a.index[o], w = a.weight[o];
            share[i] += 256 - w;
            if (w == 0) {
                // a pure pixel: its centre lies on the source pixel it takes
                const double c = o + 0.5;
                ASSERT_GE(c, i * scale - 0.25 - 1e-9) << o;
                ASSERT_LE(c, (i + 1) * scale + 0.25 + 1e-9) << o;
                continue;
            }
            ++blends;
            share[i + 1] += w;
            // a blend lies within a quarter of an output pixel of the edge
            // between source pixels i and i + 1, and weighs the pixel past the
            // edge by the part of the half-pixel smoothing window past it
            const double edge = (i + 1) * scale;
            const double d = (o + 0.5) - edge;
            ASSERT_LT(std::fabs(d), 0.25 + 1e-9) << o;
            ASSERT_NEAR(w, (d / 0.5 + 0.5) * 256, 1.0) << o;
            ++blendsAtEdge[i + 1];
        }
        for (int e = 0; e < source; ++e) ASSERT_LE(blendsAtEdge[e], 1) << "edge " << e;
        // at most one blend per edge: at most half of the output pixels blend here
        EXPECT_LE(blends, source - 1);
        // every source pixel appears
        for (int s = 0; s < source; ++s) ASSERT_GT(share[s], 0) << "source " << s;
    }
}

TEST(ScaleAxisTest, SharpAt720To960BlendsAboutHalfAPixelPerEdge) {
    ScaleAxis a;
    platform::buildScaleAxis(ScaleMode::Sharp, 720, 960, a);
    // 719 inner edges at multiples of 4/3 output pixels: in each group of
    // three edges (at 4/3, 8/3, 4) the two at a third of a pixel from a
    // pixel border (1/6 from a centre) blend, the one on a border does not
    int blends = 0;
    for (int o = 0; o < 960; ++o) blends += a.weight[o] != 0;
    EXPECT_EQ(blends, 480);
    // the first edges by hand: 4/3 lies 1/6 right of centre 1.5 - 0.333:
    // output 1 weighs source 1 by (1/6 / 0.5 + 0.5) = 5/6; output 2 weighs
    // source 2 by 1/6
    EXPECT_EQ(a.index[0], 0);
    EXPECT_EQ(a.weight[0], 0);
    EXPECT_EQ(a.index[1], 0);
    EXPECT_EQ(a.weight[1], 213);  // 256 * 5/6 = 213.3
    EXPECT_EQ(a.index[2], 1);
    EXPECT_EQ(a.weight[2], 43);   // 256 / 6 = 42.7
    EXPECT_EQ(a.index[3], 2);
    EXPECT_EQ(a.weight[3], 0);
}

TEST(ScaleAxisTest, DownscaleStaysInsideTheSource) {
    for (ScaleMode mode : {ScaleMode::Sharp, ScaleMode::Nearest, ScaleMode::Integer}) {
        for (const auto& [source, output] : {std::pair{720, 320}, std::pair{400, 240}, std::pair{720, 719},
                                            std::pair{400, 1}, std::pair{720, 2}, std::pair{2, 1}}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(mode) << " " << source << "->" << output);
            ScaleAxis a;
            platform::buildScaleAxis(mode, source, output, a);
            ASSERT_EQ(a.index.size(), static_cast<std::size_t>(output));
            ASSERT_TRUE(readsInside(a, source));
            ASSERT_TRUE(monotone(a));
            if (mode != ScaleMode::Sharp) continue;
            // sharp downscaling blends the two source pixels nearest the centre
            for (int o = 0; o < output; ++o) {
                const double p = (o + 0.5) * source / output - 0.5;
                const double lo = std::clamp(std::floor(p), 0.0, source - 1.0);
                const double expected = std::clamp(p, 0.0, source - 1.0);
                ASSERT_NEAR(a.index[o] + a.weight[o] / 256.0, expected, 0.5 / 256 + 1e-9) << o;
                ASSERT_LE(std::fabs(a.index[o] - lo), 1.0) << o;
            }
        }
    }
}

// ---- scaleImage against a literal model ----

std::uint32_t channel(std::uint32_t p, int shift) { return (p >> shift) & 0xFFu; }

// w / 256 of b and the rest of a, rounded to nearest (halves up), per byte
// (an opaque alpha stays opaque)
std::uint32_t lerp(std::uint32_t a, std::uint32_t b, int w) {
    std::uint32_t out = 0;
    for (int shift : {0, 8, 16, 24}) {
        const std::uint32_t v = (channel(a, shift) * static_cast<std::uint32_t>(256 - w) +
                                 channel(b, shift) * static_cast<std::uint32_t>(w) + 128) / 256;
        out |= v << shift;
    }
    return out;
}

std::uint32_t modelPixel(const std::vector<std::uint32_t>& src, int sw, const ScaleAxis& ax, const ScaleAxis& ay,
                         int x, int y) {
    auto across = [&](int row) {
        const int i = ax.index[x], w = ax.weight[x];
        const std::uint32_t a = src[static_cast<std::size_t>(row) * sw + i];
        return w == 0 ? a : lerp(a, src[static_cast<std::size_t>(row) * sw + i + 1], w);
    };
    const int j = ay.index[y], w = ay.weight[y];
    return w == 0 ? across(j) : lerp(across(j), across(j + 1), w);
}

// The scaler's passes on every kernel set this build has: the vector sets
// must give exactly the plain loops' pixels (a literal model below).
class ScaleKernelTest : public ::testing::TestWithParam<platform::KernelSet> {
protected:
    void SetUp() override {
        if (!platform::kernelSetSupported(GetParam())) GTEST_SKIP() << "the CPU cannot run these kernels";
        platform::setKernelSet(GetParam());
    }
    void TearDown() override { platform::setKernelSet(platform::bestKernelSet()); }
};

INSTANTIATE_TEST_SUITE_P(Sets, ScaleKernelTest, ::testing::ValuesIn(testsupport::builtKernelSets()),
                         [](const ::testing::TestParamInfo<platform::KernelSet>& info) {
                             return std::string(platform::kernelSetName(info.param));
                         });

// Palette indices to colours and rows of whole repeats, on their own:
// every length around the vectors' widths, nothing written past the end.
TEST_P(ScaleKernelTest, ColoursAndRepeatsAreThePlainLoops) {
    std::mt19937 random(4242);
    const platform::PictureKernels k = platform::pictureKernels(GetParam());
    std::uint32_t colours[256];
    for (std::uint32_t& c : colours) c = static_cast<std::uint32_t>(random());
    std::uint8_t planes[1024];
    platform::colourPlanes(colours, planes);
    EXPECT_EQ(planes[3 * 256 + 7], colours[7] >> 24);
    EXPECT_EQ(planes[1 * 256 + 200], (colours[200] >> 8) & 0xFFu);
    constexpr std::uint32_t kPast = 0x0BADF00Du;
    for (std::size_t n : {0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 129, 200, 320, 333}) {
        SCOPED_TRACE(testing::Message() << n << " indices");
        std::vector<std::uint8_t> in(n);
        for (auto& v : in) v = static_cast<std::uint8_t>(random());
        if (n > 2) in[0] = 0, in[1] = 127, in[2] = 128;  // the edges of the lookups' halves
        std::vector<std::uint32_t> out(n + 8, kPast);
        k.colour(in.data(), planes, colours, n, out.data());
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], colours[in[i]]) << i;
        for (std::size_t i = n; i < n + 8; ++i) ASSERT_EQ(out[i], kPast) << i;
    }
    for (std::uint32_t factor = 1; factor <= platform::kMostRepeats; ++factor) {
        std::int32_t from[platform::kRepeatLanes * platform::kMostRepeats];
        platform::repeatSources(factor, from);
        for (std::size_t width : {0, 1, 5, 15, 16, 17, 31, 33, 320}) {
            SCOPED_TRACE(testing::Message() << width << " pixels, each " << factor << " times");
            std::vector<std::uint32_t> row(width);
            for (auto& p : row) p = static_cast<std::uint32_t>(random());
            std::vector<std::uint32_t> out(width * factor + 8, kPast);
            k.repeat(row.data(), width, factor, from, out.data());
            for (std::size_t o = 0; o < width * factor; ++o) ASSERT_EQ(out[o], row[o / factor]) << o;
            for (std::size_t o = width * factor; o < out.size(); ++o) ASSERT_EQ(out[o], kPast) << o;
        }
    }
}

TEST_P(ScaleKernelTest, MatchesASeparableModel) {
    std::mt19937 random(12345);
    struct Case {
        ScaleMode mode;
        int sw, sh, ow, oh;
    };
    const Case cases[] = {
        {ScaleMode::Sharp, 37, 23, 101, 67},   {ScaleMode::Sharp, 37, 23, 20, 15},
        {ScaleMode::Sharp, 24, 16, 32, 24},    {ScaleMode::Sharp, 16, 10, 48, 30},
        {ScaleMode::Sharp, 30, 20, 47, 13},    {ScaleMode::Integer, 37, 23, 74, 69},
        {ScaleMode::Integer, 37, 23, 37, 23},  {ScaleMode::Nearest, 37, 23, 101, 67},
        {ScaleMode::Nearest, 37, 23, 20, 15},
        // the text screen in the usual windows, and scaled down into the
        // smallest: blocks of output pixels that span more source pixels
        // than a vector holds
        {ScaleMode::Sharp, 720, 40, 960, 72},  {ScaleMode::Sharp, 720, 40, 1440, 108},
        {ScaleMode::Sharp, 720, 40, 320, 24},  {ScaleMode::Nearest, 720, 40, 333, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.mode) << " " << c.sw << "x" << c.sh << " -> " << c.ow
                                        << "x" << c.oh);
        std::vector<std::uint32_t> src(static_cast<std::size_t>(c.sw) * c.sh);
        for (std::uint32_t& p : src) p = 0xFF000000u | (random() & 0xFFFFFFu);
        platform::Scaler scaler;
        platform::prepareScaler(scaler, c.mode, c.sw, c.sh, c.ow, c.oh);
        const int pitch = c.ow + 3;  // rows wider than the picture: the rest stays untouched
        std::vector<std::uint32_t> out(static_cast<std::size_t>(pitch) * c.oh, 0x0BADF00Du);
        platform::scaleImage(scaler, src.data(), out.data(), pitch);
        ScaleAxis ax, ay;
        platform::buildScaleAxis(c.mode, c.sw, c.ow, ax);
        platform::buildScaleAxis(c.mode, c.sh, c.oh, ay);
        int blended = 0;
        for (int y = 0; y < c.oh; ++y) {
            for (int x = 0; x < pitch; ++x) {
                const std::uint32_t got = out[static_cast<std::size_t>(y) * pitch + x];
                if (x >= c.ow) {
                    ASSERT_EQ(got, 0x0BADF00Du) << x << "," << y;
                    continue;
                }
                ASSERT_EQ(got, modelPixel(src, c.sw, ax, ay, x, y)) << x << "," << y;
                blended += ax.weight[x] != 0 || ay.weight[y] != 0;
            }
        }
        if (c.mode == ScaleMode::Sharp && (c.ow % c.sw != 0 || c.oh % c.sh != 0)) {
            EXPECT_GT(blended, 0);
        }
        // a second image through the same scaler (tables kept)
        for (std::uint32_t& p : src) p = 0xFF000000u | (random() & 0xFFFFFFu);
        platform::prepareScaler(scaler, c.mode, c.sw, c.sh, c.ow, c.oh);
        platform::scaleImage(scaler, src.data(), out.data(), pitch);
        for (int y = 0; y < c.oh; ++y)
            for (int x = 0; x < c.ow; ++x)
                ASSERT_EQ(out[static_cast<std::size_t>(y) * pitch + x], modelPixel(src, c.sw, ax, ay, x, y));
    }
}

TEST(ScaleImageTest, ScalerFollowsAChangedMode) {
    // one row black, white, black scaled to four pixels: nearest takes the
    // pixels under the centres 0.375, 1.125, 1.875, 2.625; sharp blends at
    // the edges at 4/3 and 8/3, a sixth of a pixel from the centres 1.5, 2.5
    const std::vector<std::uint32_t> src = {0xFF000000u, 0xFFFFFFFFu, 0xFF000000u};
    platform::Scaler scaler;
    std::vector<std::uint32_t> out(4);
    const std::vector<std::uint32_t> nearest = {0xFF000000u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF000000u};
    const std::uint32_t a = lerp(0xFF000000u, 0xFFFFFFFFu, 213), b = lerp(0xFFFFFFFFu, 0xFF000000u, 43);
    const std::vector<std::uint32_t> sharp = {0xFF000000u, a, b, 0xFF000000u};
    platform::prepareScaler(scaler, ScaleMode::Sharp, 3, 1, 4, 1);
    platform::scaleImage(scaler, src.data(), out.data(), 4);
    EXPECT_EQ(out, sharp);
    platform::prepareScaler(scaler, ScaleMode::Nearest, 3, 1, 4, 1);
    platform::scaleImage(scaler, src.data(), out.data(), 4);
    EXPECT_EQ(out, nearest);
    platform::prepareScaler(scaler, ScaleMode::Sharp, 3, 1, 4, 1);
    platform::scaleImage(scaler, src.data(), out.data(), 4);
    EXPECT_EQ(out, sharp);
    EXPECT_EQ(a, 0xFFD4D4D4u);  // 255 * 213 / 256 = 212.2
    EXPECT_EQ(b, 0xFFD4D4D4u);  // white by 213 / 256 as well
}

// ---- the window's paths: indices through colours, other layouts, bands ----

// Palette indices as the pixels of their colours, for modelPixel.
std::vector<std::uint32_t> coloured(const std::vector<std::uint8_t>& idx, const std::uint32_t* colours) {
    std::vector<std::uint32_t> pixels(idx.size());
    for (std::size_t i = 0; i < idx.size(); ++i) pixels[i] = colours[idx[i]];
    return pixels;
}

TEST_P(ScaleKernelTest, IndexedPicturesInEveryLayoutAndInBandsMatchTheModel) {
    std::mt19937 random(777);
    struct Case {
        ScaleMode mode;
        int sw, sh, ow, oh;
    };
    // runs of one pixel to runs far longer than a store of eight; downscaling
    const Case cases[] = {
        {ScaleMode::Sharp, 320, 200, 1440, 1080}, {ScaleMode::Sharp, 320, 200, 960, 720},
        {ScaleMode::Sharp, 32, 20, 700, 333},
        {ScaleMode::Sharp, 40, 25, 37, 19},       {ScaleMode::Nearest, 32, 20, 517, 211},
        {ScaleMode::Integer, 32, 20, 96, 100},    {ScaleMode::Sharp, 3, 2, 1, 1},
    };
    const platform::PixelLayout layouts[] = {
        platform::kArgbLayout, {16, 8, 0, 0}, {24, 16, 8, 0xFFu}, {0, 8, 16, 0xFF000000u}};
    for (const Case& c : cases) {
        for (const auto& layout : layouts) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(c.mode) << " " << c.sw << "x" << c.sh << " -> " << c.ow
                                            << "x" << c.oh << " red at " << int(layout.redShift));
            std::vector<std::uint8_t> idx(static_cast<std::size_t>(c.sw) * c.sh);
            for (auto& v : idx) v = static_cast<std::uint8_t>(random());
            platform::Palette dac{};
            for (auto& e : dac)
                e = platform::PaletteEntry{static_cast<std::uint8_t>(random() & 63), static_cast<std::uint8_t>(random() & 63),
                                           static_cast<std::uint8_t>(random() & 63)};
            std::uint32_t colours[256];
            platform::dacPixels(dac, layout, colours);
            EXPECT_EQ(colours[7], platform::dacToPixel(dac[7], layout));
            platform::Scaler scaler;
            platform::prepareScaler(scaler, c.mode, c.sw, c.sh, c.ow, c.oh);
            platform::scaleAcrossIndexed(scaler, idx.data(), colours);
            // one output in bands of 7 rows, one whole at an odd offset; the
            // pixels beside the picture stay as they were
            const int pitch = c.ow + 5;
            std::vector<std::uint32_t> banded(static_cast<std::size_t>(pitch) * c.oh + 1, 0x0BADF00Du);
            std::vector<std::uint32_t> streamed(banded);
            for (int y = 0; y < c.oh; y += 7) platform::scaleDown(scaler, y, y + 7, banded.data(), pitch);
            platform::scaleDown(scaler, 0, c.oh, streamed.data() + 1, pitch);
            ScaleAxis ax, ay;
            platform::buildScaleAxis(c.mode, c.sw, c.ow, ax);
            platform::buildScaleAxis(c.mode, c.sh, c.oh, ay);
            const std::vector<std::uint32_t> pixels = coloured(idx, colours);
            for (int y = 0; y < c.oh; ++y) {
                for (int x = 0; x < pitch; ++x) {
                    const std::size_t at = static_cast<std::size_t>(y) * pitch + x;
                    if (x >= c.ow) {
                        ASSERT_EQ(banded[at], 0x0BADF00Du) << x << "," << y;
                        continue;
                    }
                    const std::uint32_t want = modelPixel(pixels, c.sw, ax, ay, x, y);
                    ASSERT_EQ(banded[at], want) << x << "," << y;
                    ASSERT_EQ(streamed[at + 1], want) << x << "," << y;
                }
            }
            EXPECT_EQ(streamed[0], 0x0BADF00Du);
        }
    }
}

TEST(ScaleImageTest, TextInAnotherLayoutIsTheSameTextWithItsBytesMoved) {
    // the rasteriser's colours follow the layout: the same screen in ARGB
    // and in ABGR differ only by where red and blue sit
    auto s = std::make_unique<Snapshot>();
    s->mode = 0x03;
    for (int r = 0; r < platform::kTextRows; ++r)
        for (int c = 0; c < platform::kTextColumns; ++c)
            s->text[r][c] = platform::TextCell{static_cast<std::uint8_t>(r * 80 + c), static_cast<std::uint8_t>(c + r)};
    std::vector<std::uint32_t> argb(platform::kSourceMaxPixels), abgr(platform::kSourceMaxPixels);
    int w = 0, h = 0;
    platform::rasterize(*s, kAllOn, argb.data(), w, h);
    platform::rasterize(*s, kAllOn, abgr.data(), w, h, 9, platform::PixelLayout{0, 8, 16, 0xFF000000u});
    for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
        const std::uint32_t p = argb[i];
        ASSERT_EQ(abgr[i], (p & 0xFF00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16) << i;
    }
}

TEST_P(ScaleKernelTest, OnlyTheRowsThatChangedAreDrawnAgain) {
    // a picture, then one that differs in a few rows (the first, a middle
    // one, two together, the last): drawing only the output rows that use a
    // changed row over the first picture gives the second picture whole
    std::mt19937 random(99);
    struct Case {
        ScaleMode mode;
        int ow, oh;
    };
    for (const Case& c : {Case{ScaleMode::Sharp, 1440, 1080}, Case{ScaleMode::Sharp, 341, 250},
                          Case{ScaleMode::Nearest, 700, 530}, Case{ScaleMode::Sharp, 160, 100}}) {
        SCOPED_TRACE(testing::Message() << c.ow << "x" << c.oh);
        const int sw = 320, sh = 200;
        std::vector<std::uint8_t> a(static_cast<std::size_t>(sw) * sh), b;
        for (auto& v : a) v = static_cast<std::uint8_t>(random());
        b = a;
        std::vector<std::uint8_t> changed(sh, 0);
        for (int r : {0, 57, 120, 121, 199}) {
            changed[static_cast<std::size_t>(r)] = 1;
            for (int x = 0; x < sw; ++x) b[static_cast<std::size_t>(r) * sw + x] = static_cast<std::uint8_t>(random());
        }
        std::uint32_t colours[256];
        for (auto& colour : colours) colour = 0xFF000000u | (random() & 0xFFFFFFu);
        platform::Scaler scaler;
        platform::prepareScaler(scaler, c.mode, sw, sh, c.ow, c.oh);
        std::vector<std::uint32_t> out(static_cast<std::size_t>(c.ow) * c.oh);
        platform::scaleAcrossIndexed(scaler, a.data(), colours);
        platform::scaleDown(scaler, 0, c.oh, out.data(), c.ow);
        platform::scaleAcrossIndexed(scaler, b.data(), colours, changed.data());
        int drawn = 0;
        for (int y = 0; y < c.oh; ++y) {
            if (!platform::outputRowUses(scaler, y, changed.data())) continue;
            platform::scaleDown(scaler, y, y + 1, out.data(), c.ow);
            ++drawn;
        }
        EXPECT_LT(drawn, c.oh / 4);
        ScaleAxis ax, ay;
        platform::buildScaleAxis(c.mode, sw, c.ow, ax);
        platform::buildScaleAxis(c.mode, sh, c.oh, ay);
        const std::vector<std::uint32_t> pixels = coloured(b, colours);
        for (int y = 0; y < c.oh; ++y)
            for (int x = 0; x < c.ow; ++x)
                ASSERT_EQ(out[static_cast<std::size_t>(y) * c.ow + x], modelPixel(pixels, sw, ax, ay, x, y))
                    << x << "," << y;
    }
}

}  // namespace
