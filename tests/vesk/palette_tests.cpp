/*
 * Checks the hue-to-colour conversion and the 256-entry fire palette against fixed channel values.
 * The conversion fills an entry the caller passes in, while the palette tests first build or draw
 * and then read the shared current palette. Both compare through one helper, whose index serves
 * only to label failures.
 */
#include <numbers>

#include "platform/machine/display.h"
#include "test_support.h"
#include "vesk/palette.h"

namespace {

using vesk_test::VeskFixture;

struct Colour {
    int red, green, blue;
};

void expectEntry(const platform::PaletteEntry& e, Colour c, int index) {
    EXPECT_EQ(e.red, c.red) << "entry " << index;
    EXPECT_EQ(e.green, c.green) << "entry " << index;
    EXPECT_EQ(e.blue, c.blue) << "entry " << index;
}

TEST(HueColourTest, StatedResults) {
    platform::PaletteEntry e{};
    vesk::hueColour(std::numbers::pi / 2, 1.0, 1.0, e);
    // The -1 marks a colour that belongs to no palette slot.
    expectEntry(e, {15, 63, 15}, -1);
    // No saturation: a grey at half brightness whatever the hue.
    for (double h : {0.0, 1.0, 2.5, 3.114, 4.6, -7.0, 100.0}) {
        vesk::hueColour(h, 0.0, 1.0, e);
        expectEntry(e, {31, 31, 31}, -1);
    }
    // Black at no brightness.
    vesk::hueColour(1.0, 1.0, 0.0, e);
    expectEntry(e, {0, 0, 0}, -1);
}

class FirePaletteTest : public VeskFixture {};

TEST_F(FirePaletteTest, EntriesAsStated) {
    vesk::buildFirePalette();
    const platform::Palette& p = platform::currentPalette();
    struct Case {
        int index;
        Colour colour;
    };
    for (const Case& c : {Case{0, {0, 0, 0}}, Case{1, {0, 0, 0}}, Case{2, {0, 0, 0}}, Case{3, {0, 0, 0}},
                          Case{4, {1, 1, 1}}, Case{32, {11, 6, 9}}, Case{100, {53, 26, 7}},
                          Case{109, {58, 32, 4}}, Case{110, {60, 33, 5}}, Case{111, {62, 33, 5}},
                          Case{112, {63, 34, 6}}, Case{150, {63, 53, 25}}, Case{151, {63, 53, 25}}}) {
        expectEntry(p[c.index], c.colour, c.index);
    }
    // Blue is 25 at entry 150 and gains one at each even index, so it reaches 63 at 150 + 2 * 38 =
    // 226.
    for (int i = 226; i <= 255; ++i) expectEntry(p[i], {63, 53, 63}, i);
    EXPECT_EQ(p[225].blue, 62);
    EXPECT_EQ(p[149].green, 52);
}

TEST_F(FirePaletteTest, UpperRampStepsRedByTwoAndGreenAndBlueAtEvenIndices) {
    vesk::buildFirePalette();
    const platform::Palette& p = platform::currentPalette();
    // Starts at 113 because each entry is checked against the one before it, and 112 is pinned by
    // value above.
    for (int i = 113; i <= 255; ++i) {
        EXPECT_EQ(p[i].red, 63) << i;
        const int step = (i % 2 == 0) ? 1 : 0;
        EXPECT_EQ(p[i].green, std::min(53, p[i - 1].green + step)) << i;
        EXPECT_EQ(p[i].blue, std::min(63, p[i - 1].blue + step)) << i;
    }
}

TEST_F(FirePaletteTest, PaletteViewPaintsRowYInColourY) {
    vesk::drawPaletteView();
    // Rows stop at 199, so entries 200 to 255 are not painted; ASSERT ends the test at the first
    // wrong pixel.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(vesk::fireCanvas()[y * 320 + x], y) << x << "," << y;
    expectEntry(platform::currentPalette()[100], {53, 26, 7}, 100);
}

}  // namespace
