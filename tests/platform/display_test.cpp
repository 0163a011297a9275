/*
 * Checks the emulated display: palette storage and widening, mode switches, ROM fonts, retrace
 * timing and the BIOS tick count. The fixture tests work on one global machine, which
 * startHeadless({}) puts back into text mode 3 with the clock at noon before each of them. The
 * retrace and tick tests then compare exact numbers, which is possible because time comes from the
 * headless virtual clock instead of the host's. The DAC and default palette tests call their
 * functions without starting the machine.
 */
#include <gtest/gtest.h>

#include "platform/machine/console.h"
#include "platform/machine/display.h"
#include "platform/headless/headless.h"
#include "platform/machine/state.h"

namespace {

using platform::pc;

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override { platform::startHeadless({}); }
};

// Adding 31, half the divisor, rounds to nearest: 31 gives 7936 / 63 = 125 and 32 gives 8191 / 63
// = 130. The last case, 127, must give the same as 63 because the bits above the low six are
// dropped first.
TEST(DacTest, SixBitComponentsToEightBit) {
    struct Case {
        std::uint8_t in, out;
    };
    // (v * 255 + 31) div 63, worked out by hand
    for (const Case c : {Case{0, 0}, Case{1, 4}, Case{2, 8}, Case{31, 125}, Case{32, 130},
                         Case{62, 251}, Case{63, 255}, Case{64 + 63, 255}})
        EXPECT_EQ(platform::dacTo8Bit(c.in), c.out) << int(c.in);
}

TEST_F(DisplayTest, PaletteWritesKeepSixBits) {
    // The stored values are masked, not clamped: 69 & 63 is 5, while a clamp would give 63.
    platform::setPaletteEntry(200, 64 + 5, 255, 63);
    const platform::PaletteEntry e = platform::currentPalette()[200];
    EXPECT_EQ(e.red, 5);
    EXPECT_EQ(e.green, 63);
    EXPECT_EQ(e.blue, 63);
    platform::Palette p{};
    for (int i = 0; i < 256; ++i) p[i] = {std::uint8_t(i), std::uint8_t(i / 2), std::uint8_t(i / 4)};
    platform::loadPalette(p);
    EXPECT_EQ(platform::currentPalette()[255].red, 63);
    EXPECT_EQ(platform::currentPalette()[255].green, 127 & 63);
    EXPECT_EQ(platform::currentPalette()[100].blue, 25);
}

TEST_F(DisplayTest, ModeSwitchClearsAndReloadsTheDefaultPalette) {
    EXPECT_EQ(platform::getVideoMode(), 3);
    platform::setVideoMode(0x13);
    (*platform::screenSurface())[123] = 9;
    // Entry 0 is made white so that the reload shows; setting the mode that is already active must
    // still clear the screen and restore the palette.
    platform::setPaletteEntry(0, 63, 63, 63);
    platform::setVideoMode(0x13);
    EXPECT_EQ((*platform::screenSurface())[123], 0);
    EXPECT_EQ(platform::currentPalette()[0].red, 0);
    // the default palette begins with the 16 text colours
    EXPECT_EQ(platform::currentPalette()[1].blue, 42);
    EXPECT_EQ(platform::currentPalette()[15].green, 63);
    platform::writeText("xyz");
    platform::setVideoMode(3);
    EXPECT_EQ(pc().text[0][0].character, ' ');
    EXPECT_EQ(pc().cursorColumn, 0);
}

TEST_F(DisplayTest, FontSelectors) {
    EXPECT_EQ(platform::romFont(1), platform::romFont(3));
    EXPECT_NE(platform::romFont(2), platform::romFont(6));
    EXPECT_NE(platform::romFont(3), platform::romFont(6));
    // glyph 0xDB is solid in every table
    for (int row = 0; row < 16; ++row) EXPECT_EQ(platform::romFont(6)[0xDB * 16 + row], 0xFF);
    // A glyph takes one byte per row, so the character code is multiplied by the table's glyph
    // height: 0xDB * 14 = 3066 is the first row here.
    for (int row = 0; row < 14; ++row) EXPECT_EQ(platform::romFont(2)[0xDB * 14 + row], 0xFF);
    for (int row = 0; row < 8; ++row) EXPECT_EQ(platform::romFont(3)[0xDB * 8 + row], 0xFF);
}

TEST_F(DisplayTest, RetraceWaitsFollowTheVirtualClock) {
    const std::int64_t start = platform::headlessTimeOfDayNs();
    // in the opening text mode the clock stands still
    platform::waitRetraceEdge();
    EXPECT_EQ(platform::headlessTimeOfDayNs(), start);
    platform::setVideoMode(0x13);
    // boundaries at ceil(k * 10^12 / 70086) ns
    platform::waitRetraceEdge();
    EXPECT_EQ(platform::headlessTimeOfDayNs() - start, 14268185);
    // at a boundary a retrace is in progress: the active wait returns at once
    platform::waitRetraceActive();
    EXPECT_EQ(platform::headlessTimeOfDayNs() - start, 14268185);
    // the edge wait always takes a full period from the start of a retrace
    platform::waitRetraceEdge();
    EXPECT_EQ(platform::headlessTimeOfDayNs() - start, 28536370);
}

TEST_F(DisplayTest, ClockTicks) {
    // 12:00:00: 43200 s * 1193182 / 65536 = 786521.03
    EXPECT_EQ(platform::biosTicks(), 786521u);
    platform::HeadlessConfig config;
    config.clockNs = 1000000000LL;  // 00:00:01.00
    platform::startHeadless(config);
    EXPECT_EQ(platform::biosTicks(), 18u);
}

}  // namespace

namespace {

TEST(DefaultPaletteTest, TextColoursGreysAndWheels) {
    const platform::Palette& p = platform::defaultPalette();
    struct Case {
        int index, red, green, blue;
    };
    // The samples sit at the joints of the table. From 32 the hues run in wheels of 24 entries, so
    // 32, 56, 80 and 104 are the same blue at different strengths, and 55 is the last step before
    // the wheel starts again.
    const Case cases[] = {
        {0, 0, 0, 0},      {6, 42, 21, 0},    {7, 42, 42, 42},  {14, 63, 63, 21},
        {16, 0, 0, 0},     {23, 24, 24, 24},  {31, 63, 63, 63}, {32, 0, 0, 63},
        {36, 63, 0, 63},   {40, 63, 0, 0},    {44, 63, 63, 0},  {48, 0, 63, 0},
        {52, 0, 63, 63},   {55, 0, 16, 63},   {56, 31, 31, 63}, {80, 45, 45, 63},
        {104, 0, 0, 28},   {176, 0, 0, 16},   {247, 11, 12, 16}, {248, 0, 0, 0},
        {255, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(p[c.index].red, c.red) << c.index;
        EXPECT_EQ(p[c.index].green, c.green) << c.index;
        EXPECT_EQ(p[c.index].blue, c.blue) << c.index;
    }
}

}  // namespace
