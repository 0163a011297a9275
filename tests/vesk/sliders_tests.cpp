/*
 * Checks the slider editor against numbers worked out by hand: how positions from 0 to 20 become
 * flame parameters, how the bars are drawn, how keys move the selection, and how random changes
 * draw on the shared generator. The fixture resets sliders, parameters and canvas before each
 * test. A test then either sets positions directly and calls deriveFlameParams, or sends keys
 * through extendedKey, after which the editor has changed, derived and redrawn in one call.
 */
#include "platform/machine/state.h"
#include "test_support.h"
#include "vesk/sliders.h"

namespace {

using vesk::FlameParams;
using vesk::selectedSlider;
using vesk::slider;
using vesk_test::ModelRandom;
using vesk_test::VeskFixture;

// barLength counts bytes that are not 0 from column 100, and the fixture fills the canvas with 16,
// so before the bars are first drawn it gives 120 for any slider. It is a length only after an
// edit has cleared the rest of the row to 0.
class SlidersTest : public VeskFixture {
protected:
    // The frame reads the 0 of an extended key; the slider editor the code.
    static void extendedKey(std::uint8_t code) {
        platform::pushKeystroke(platform::Keystroke{0, code});
        ASSERT_EQ(platform::readKey(), 0);
        vesk::editSliderKey();
    }
    static int barLength(int i) {
        int n = 0;
        while (n < 120 && at(100 + n, 3 * (i + 1)) != 0) ++n;
        return n;
    }
};

TEST_F(SlidersTest, StartValues) {
    EXPECT_EQ(FlameParams.rootJitter, 25);
    // Slider 2 starts at 15: 50 - 15 * 50 / 20 = 50 - 37 = 13.
    EXPECT_EQ(FlameParams.cooling, 13);
    EXPECT_EQ(FlameParams.rootDrift, 4);
    EXPECT_EQ(FlameParams.smoothRadius, 4);
    EXPECT_EQ(FlameParams.ignitionLevel, 50);
    EXPECT_EQ(FlameParams.kindleRange, 103);
    EXPECT_EQ(FlameParams.sparkCount, 5);
    EXPECT_EQ(FlameParams.newFlameOdds, 10);
    EXPECT_EQ(FlameParams.waterOdds, 10);
    EXPECT_EQ(slider(10).value, 10);
    EXPECT_EQ(selectedSlider, 1);
}

TEST_F(SlidersTest, DerivedParametersAtEvenPositions) {
    struct Row {
        int value;
        int rootJitter, cooling, rootDrift, smoothRadius, ignitionLevel, kindleRange, sparkCount, odds;
    };
    // Integer division throughout: at 8 the drift is -2 + 96 / 20 = 2, the radius 8 * 9 / 20 = 3
    // and the kindle range 8 * 8 + 3 = 67.
    const Row table[] = {
        {0, 0, 50, -2, 0, 0, 3, 0, 20},       {2, 5, 45, -1, 0, 10, 7, 1, 18},
        {4, 10, 40, 0, 1, 20, 19, 2, 16},     {6, 15, 35, 1, 2, 30, 39, 3, 14},
        {8, 20, 30, 2, 3, 40, 67, 4, 12},     {10, 25, 25, 4, 4, 50, 103, 5, 10},
        {12, 30, 20, 5, 5, 60, 147, 6, 8},    {14, 35, 15, 6, 6, 70, 199, 7, 6},
        {16, 40, 10, 7, 7, 80, 259, 8, 4},    {18, 45, 5, 8, 8, 90, 327, 9, 2},
        {20, 50, 0, 10, 9, 100, 403, 10, 0},
    };
    for (const Row& r : table) {
        for (int i = 1; i <= 10; ++i) slider(i).value = static_cast<std::int16_t>(r.value);
        vesk::deriveFlameParams();
        EXPECT_EQ(FlameParams.rootJitter, r.rootJitter) << r.value;
        EXPECT_EQ(FlameParams.cooling, r.cooling) << r.value;
        EXPECT_EQ(FlameParams.rootDrift, r.rootDrift) << r.value;
        EXPECT_EQ(FlameParams.smoothRadius, r.smoothRadius) << r.value;
        EXPECT_EQ(FlameParams.ignitionLevel, r.ignitionLevel) << r.value;
        EXPECT_EQ(FlameParams.kindleRange, r.kindleRange) << r.value;
        EXPECT_EQ(FlameParams.sparkCount, r.sparkCount) << r.value;
        EXPECT_EQ(FlameParams.newFlameOdds, r.odds) << r.value;
        EXPECT_EQ(FlameParams.waterOdds, r.odds) << r.value;
    }
    // Odd positions truncate: slider 3 at 1 is -2 + 12 / 20 = -2; at 3 it is -1 (36 / 20).
    slider(3).value = 1;
    slider(2).value = 1;
    vesk::deriveFlameParams();
    EXPECT_EQ(FlameParams.rootDrift, -2);
    EXPECT_EQ(FlameParams.cooling, 48);  // 50 - 50 / 20
    slider(3).value = 3;
    vesk::deriveFlameParams();
    EXPECT_EQ(FlameParams.rootDrift, -1);
}

TEST_F(SlidersTest, NoBarsBeforeTheFirstChange) {
    // Rows 0 to 39 take in the bar rows, from 6 for slider 1 to 33 for slider 10.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(at(x, y), 16);
}

TEST_F(SlidersTest, BarLengthsAndColours) {
    // Setting a value draws nothing; the key below redraws all ten bars.
    slider(1).value = 0;
    slider(2).value = 1;
    slider(3).value = 10;
    slider(4).value = 20;
    slider(5).value = 19;  // 19 * 119 / 20 + 1 = 114
    extendedKey(80);       // select slider 2
    EXPECT_EQ(barLength(1), 1);
    EXPECT_EQ(barLength(2), 6);
    EXPECT_EQ(barLength(3), 60);
    EXPECT_EQ(barLength(4), 120);
    EXPECT_EQ(barLength(5), 114);
    for (int i = 1; i <= 10; ++i) {
        const int row = 3 * (i + 1);
        const int colour = i == 2 ? 100 : 50;
        for (int c = 0; c < barLength(i); ++c) EXPECT_EQ(at(100 + c, row), colour) << i;
        EXPECT_EQ(at(99, row), 16);
        EXPECT_EQ(at(220, row), 16);
        EXPECT_EQ(at(150, row + 1), 16);  // one pixel high
    }
    // Shortening a bar clears the rest of its row.
    slider(4).value = 0;
    // Moves the selection back to slider 1, which also redraws slider 4's row, 3 * 5 = 15.
    extendedKey(72);
    EXPECT_EQ(barLength(4), 1);
    EXPECT_EQ(at(219, 15), 0);
}

TEST_F(SlidersTest, SelectionWrapsAndValuesStopAtTheirEnds) {
    extendedKey(72);
    EXPECT_EQ(selectedSlider, 10);
    EXPECT_EQ(vesk::frameKey, 1);
    extendedKey(80);
    EXPECT_EQ(selectedSlider, 1);
    for (int i = 0; i < 9; ++i) extendedKey(80);
    EXPECT_EQ(selectedSlider, 10);
    extendedKey(80);
    EXPECT_EQ(selectedSlider, 1);

    // From the start value 10, 15 steps would reach 25, and 25 steps down from 20 would reach -5;
    // both stop at the end of the range.
    for (int i = 0; i < 15; ++i) extendedKey(77);
    EXPECT_EQ(slider(1).value, 20);
    EXPECT_EQ(FlameParams.rootJitter, 50);
    for (int i = 0; i < 25; ++i) extendedKey(75);
    EXPECT_EQ(slider(1).value, 0);
    EXPECT_EQ(FlameParams.rootJitter, 0);
    // Any other code only redraws the bars.
    vesk::writeWholeCanvas().fill(16);
    // Any value but 1 will do, so that the 1 below proves the editor wrote it.
    vesk::frameKey = 9;
    extendedKey(71);
    EXPECT_EQ(vesk::frameKey, 1);
    EXPECT_EQ(at(100, 6), 100);
    EXPECT_EQ(at(101, 6), 0);
    EXPECT_EQ(at(100, 9), 50);
}

TEST_F(SlidersTest, RandomValuesFromTheGenerator) {
    platform::setRandomSeed(606);
    ModelRandom m{606};
    vesk::randomizeSliders();
    // One draw per slider, in order from 1; draw(21) gives 0 to 20.
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(slider(i).value, m.draw(21)) << i;
    EXPECT_EQ(selectedSlider, 1);
    EXPECT_EQ(barLength(10), slider(10).value * 119 / 20 + 1);
    EXPECT_EQ(FlameParams.kindleRange, slider(6).value * slider(6).value + 3);
}

TEST_F(SlidersTest, WanderingStepsOneSliderAndRestsAtTheEnds) {
    ModelRandom m{0};
    platform::setRandomSeed(0);
    for (int step = 0; step < 500; ++step) {
        // The model must draw in the program's order: first the slider, then the direction.
        const int i = m.draw(10) + 1;
        const bool up = m.draw(2) == 0;
        const int before = slider(i).value;
        vesk::animateSliders();
        const int expected = up ? std::min(20, before + 1) : std::max(0, before - 1);
        ASSERT_EQ(slider(i).value, expected) << step;
    }
    // Equal seeds after 500 steps show that a slider resting at its end still costs exactly two
    // draws.
    EXPECT_EQ(platform::randomSeed(), m.seed);
}

}  // namespace
