/*
 * Checks newLandscape, the fractal generator, against fixed heights and against single edge steps
 * recomputed here from the random seed. The expected figures depend on the position in the random
 * sequence: the first landscape from seed 0 has corner 1, the next two 140 and 79, whatever
 * roughness they use. Other tests cover the roughness limits, the zero border around the map, the
 * copy into the relief and the allocation of surfaces.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/machine/console.h"
#include "platform/machine/memory.h"
#include "torvane/landscape.h"
#include "torvane_fixture.h"

namespace torvane_test {
namespace {

using torvane::settings;

// Reads the seed as a signed number and shifts it into 0 up to, but not including, 1. Seed 0 gives
// 0.5, 0x80000000 gives 0 and 0x7FFFFFFF just under 1.
double realFromSeed(std::uint32_t seed) {
    return (static_cast<double>(static_cast<std::int32_t>(seed)) + 2147483648.0) / 4294967296.0;
}

// One edge step worked out by hand: value = average + d * (r - 0.5) * roughness,
// clamped to 1..255 and truncated.
int edgeHeight(double average, int d, std::uint32_t seed, double roughness) {
    // With average 1, d 197 and roughness 5, a random value of 0.6 gives 1 + 19.7 * 5 = 99.5, so
    // 99; with 0.4 the sum is -97.5 and is clamped to 1.
    double v = average + (d * (realFromSeed(seed) - 0.5)) * roughness;
    v = std::clamp(v, 1.0, 255.0);
    return static_cast<int>(v);
}

class LandscapeTest : public TorvaneTest {};

TEST_F(LandscapeTest, FirstLandscapeOfARunHasTheKnownFigures) {
    torvane::newLandscape(0);
    const Surface320& m = *settings.LandscapeMap;
    // random(255) from seed 0 gives 0: all four corners are 1.
    EXPECT_EQ(m[at(1, 1)], 1);
    EXPECT_EQ(m[at(318, 1)], 1);
    EXPECT_EQ(m[at(318, 198)], 1);
    EXPECT_EQ(m[at(1, 198)], 1);
    EXPECT_EQ(m[at(159, 1)], 50);
    EXPECT_EQ(m[at(159, 99)], 1);

    // The next three edge steps of the first rectangle, from the generator
    // worked out here: right (d 197), bottom (d 317), left (d 197).
    std::uint32_t seed = nextSeed(nextSeed(0));  // seed draw, top edge
    // The corners take one draw between them and the top edge the second. Agreement with the known
    // 50 ties the formula to the map before it is used for the other edges. One draw follows per
    // edge, so the order right, bottom, left must be kept.
    EXPECT_EQ(edgeHeight(1.0, 317, seed, 5.0), 50);
    seed = nextSeed(seed);
    EXPECT_EQ(m[at(318, 99)], edgeHeight(1.0, 197, seed, 5.0));
    seed = nextSeed(seed);
    EXPECT_EQ(m[at(159, 198)], edgeHeight(1.0, 317, seed, 5.0));
    seed = nextSeed(seed);
    EXPECT_EQ(m[at(1, 99)], edgeHeight(1.0, 197, seed, 5.0));
}

TEST_F(LandscapeTest, NewLandscapeResetsCounterClockAndCopiesTheRelief) {
    settings.frameCounter = 1234;
    testRelief().fill(77);
    torvane::newLandscape(0);
    EXPECT_EQ(settings.frameCounter, 0);
    // Holds as long as no clock tick falls between newLandscape and this reading.
    EXPECT_EQ(torvane::startTick, platform::biosTicks());
    EXPECT_EQ(std::memcmp(testRelief().data(), testLandscape().data(), 64000), 0);
}

// The two fields are the roughness changes passed for the second and third landscapes: 0 for
// Enter, 2 for + and -2 for -.
struct CornerCase {
    const char* name;
    std::int16_t second;
    std::int16_t third;
};

class LandscapeSequenceTest : public TorvaneTest, public ::testing::WithParamInterface<CornerCase> {};

// The corner heights depend on how many numbers were drawn before them, and a generation draws
// equally many at any roughness. So 140 and 79 come out for each pair of keys, while the roughness
// ends at 5, 5, 1 or 9.
TEST_P(LandscapeSequenceTest, SecondAndThirdCornersDoNotDependOnTheKey) {
    const CornerCase& c = GetParam();
    torvane::newLandscape(0);
    torvane::newLandscape(c.second);
    EXPECT_EQ(testLandscape()[at(1, 1)], 140);
    EXPECT_EQ(testLandscape()[at(318, 198)], 140);
    // The centre of the whole rectangle averages the four equal corners.
    EXPECT_EQ(testLandscape()[at(159, 99)], 140);
    torvane::newLandscape(c.third);
    EXPECT_EQ(testLandscape()[at(1, 1)], 79);
    EXPECT_EQ(testLandscape()[at(159, 99)], 79);
    EXPECT_EQ(settings.roughness, 5 + c.second + c.third);
}

INSTANTIATE_TEST_SUITE_P(Keys, LandscapeSequenceTest,
                         ::testing::Values(CornerCase{"EnterEnter", 0, 0}, CornerCase{"PlusMinus", 2, -2},
                                           CornerCase{"MinusMinus", -2, -2}, CornerCase{"PlusPlus", 2, 2}),
                         [](const auto& info) { return info.param.name; });

class RoughnessTest : public TorvaneTest, public ::testing::WithParamInterface<std::int16_t> {};

TEST_P(RoughnessTest, InnerPointsAreSetFrameIsZeroAndDrawCountIsFixed) {
    // Reference: the generator's state after one generation at roughness 5.
    settings.roughness = 5;
    torvane::newLandscape(0);
    const std::uint32_t seedAfterOne = platform::randomSeed();

    // Rewinds the generator so that both generations start from the same seed. Equal seeds
    // afterwards then mean equal numbers of draws: a step that skipped its draw when the height
    // clamps or the roughness is 0 would show up here.
    platform::setRandomSeed(0);
    settings.roughness = GetParam();
    torvane::newLandscape(0);
    EXPECT_EQ(platform::randomSeed(), seedAfterOne);

    const Surface320& m = testLandscape();
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const bool frame = x == 0 || x == 319 || y == 0 || y == 199;
            if (frame) {
                ASSERT_EQ(m[at(x, y)], 0) << x << "," << y;
            } else {
                ASSERT_GE(m[at(x, y)], 1) << x << "," << y;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Values, RoughnessTest,
                         ::testing::Values(std::int16_t{5}, std::int16_t{0}, std::int16_t{1}, std::int16_t{-1},
                                           std::int16_t{-3}, std::int16_t{999}, std::int16_t{32767},
                                           std::int16_t{-32768}));

// Roughness 0 cancels the random term, so a point is just the average of its neighbours, and the
// corners are all 1.
TEST_F(LandscapeTest, ZeroRoughnessGivesAFlatField) {
    settings.roughness = 0;
    torvane::newLandscape(0);
    const Surface320& m = testLandscape();
    for (int y = 1; y <= 198; ++y)
        for (int x = 1; x <= 318; ++x) ASSERT_EQ(m[at(x, y)], 1) << x << "," << y;
}

// Even at d = 1 the random term spans about 4001 heights, while 1 to 255 covers 255 of them, so
// few points can land inside the limits.
TEST_F(LandscapeTest, LargeRoughnessMostlyClamps) {
    settings.roughness = 4001;
    torvane::newLandscape(0);
    int clamped = 0;
    for (int y = 1; y <= 198; ++y)
        for (int x = 1; x <= 318; ++x) clamped += (testLandscape()[at(x, y)] == 1 || testLandscape()[at(x, y)] == 255);
    EXPECT_GT(clamped, 318 * 198 / 2);
}

// The random sequence goes on between the calls, so coming back to roughness 5 does not bring back
// the same heights.
TEST_F(LandscapeTest, PlusThenMinusRestoresRoughnessButNotTheLandscape) {
    torvane::newLandscape(0);
    std::vector<std::uint8_t> first(testLandscape().begin(), testLandscape().end());
    torvane::newLandscape(2);
    torvane::newLandscape(-2);
    EXPECT_EQ(settings.roughness, 5);
    EXPECT_FALSE(std::equal(first.begin(), first.end(), testLandscape().begin()));
}

// 32767 + 2 = 32769 reads as -32767 in 16 bits, and -32767 - 2 leads back to 32767.
TEST_F(LandscapeTest, RoughnessWrapsInSixteenBits) {
    settings.roughness = 32765;
    torvane::newLandscape(2);
    EXPECT_EQ(settings.roughness, 32767);
    torvane::newLandscape(2);
    EXPECT_EQ(settings.roughness, -32767);
    torvane::newLandscape(-2);
    EXPECT_EQ(settings.roughness, 32767);
}

TEST_F(LandscapeTest, AllocatedSurfacesAreZeroAndDistinct) {
    torvane::Surface320* a = torvane::allocateSurface();
    // Filled before the second allocation, so that shared storage would show up as nines in b.
    a->fill(9);
    torvane::Surface320* b = torvane::allocateSurface();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_TRUE(std::all_of(b->begin(), b->end(), [](std::uint8_t v) { return v == 0; }));
    platform::releaseMemory(a);
    platform::releaseMemory(b);
}

}  // namespace
}  // namespace torvane_test
