#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "tests/support/kernel_sets.h"
#include "test_support.h"
#include "vesk/simulation.h"

namespace {

using platform::random;
using vesk::BaseFire;
using vesk::FireWindow;
using vesk::FlameParams;
using vesk_test::ModelRandom;
using vesk_test::VeskFixture;

class SimulationTest : public VeskFixture {};

// The rise of the heat exactly as it reads: cell by cell through a copy of
// the canvas and the shared generator, no shortcuts.
void literalRiseHeat(platform::Surface320& canvas) {
    const int left = FireWindow.left;
    const int right = FireWindow.right;
    for (int x = left; x <= right; ++x) {
        int s;
        if (x == left) {
            s = x;
        } else if (x < right) {
            s = x - 1;
        } else {
            s = x - 2;
        }
        for (int y = FireWindow.top + 1; y <= FireWindow.bottom; ++y) {
            const std::uint8_t v = canvas[y * 320 + x];
            if (v < FlameParams.cooling || v == 0) {
                canvas[(y - 1) * 320 + x] = 0;
            } else {
                const int d = random(static_cast<std::uint16_t>(FlameParams.cooling));
                const int o = random(3);
                canvas[(y - 1) * 320 + s + o] = static_cast<std::uint8_t>(v - d);
            }
        }
    }
}

TEST_F(SimulationTest, WindowOfTheDefaultSize) {
    vesk::setFireWindow(260, 120);
    EXPECT_EQ(FireWindow.left, 30);
    EXPECT_EQ(FireWindow.right, 289);
    EXPECT_EQ(FireWindow.top, 40);
    EXPECT_EQ(FireWindow.bottom, 159);
    EXPECT_EQ(FireWindow.width, 260);
    EXPECT_EQ(FireWindow.height, 120);
    vesk::setFireWindow(100, 50);
    EXPECT_EQ(FireWindow.left, 110);
    EXPECT_EQ(FireWindow.right, 209);
    EXPECT_EQ(FireWindow.top, 75);
    EXPECT_EQ(FireWindow.bottom, 124);
}

TEST_F(SimulationTest, ResetClearsBaseAndWindowOnly) {
    BaseFire.fill(9);
    vesk::resetFire();
    for (int x = 0; x < 320; ++x) EXPECT_EQ(BaseFire[x], 0);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const bool inside = x >= 30 && x <= 289 && y >= 40 && y <= 159;
            ASSERT_EQ(at(x, y), inside ? 0 : 16) << x << "," << y;
        }
}

TEST_F(SimulationTest, WidthStepsAndLimits) {
    vesk::resetFire();
    BaseFire.fill(123);
    // Widening: columns 25..29 and 290..294 become 0 in the window's rows.
    vesk::changeWidth(5);
    EXPECT_EQ(FireWindow.left, 25);
    EXPECT_EQ(FireWindow.right, 294);
    EXPECT_EQ(FireWindow.width, 270);
    for (int x : {25, 29, 290, 294}) {
        EXPECT_EQ(at(x, 40), 0);
        EXPECT_EQ(at(x, 159), 0);
        EXPECT_EQ(at(x, 39), 16);
        EXPECT_EQ(at(x, 160), 16);
    }
    EXPECT_EQ(at(24, 100), 16);
    EXPECT_EQ(at(295, 100), 16);
    vesk::changeWidth(5);
    vesk::changeWidth(5);
    vesk::changeWidth(5);
    EXPECT_EQ(FireWindow.left, 10);
    vesk::changeWidth(5);
    EXPECT_EQ(FireWindow.left, 5);
    EXPECT_EQ(FireWindow.right, 314);
    EXPECT_EQ(FireWindow.width, 310);
    // At the widest window + changes neither the window nor the canvas.
    platform::Surface320 before = vesk::fireCanvas();
    vesk::changeWidth(5);
    EXPECT_EQ(FireWindow.left, 5);
    EXPECT_EQ(FireWindow.width, 310);
    EXPECT_EQ(before, vesk::fireCanvas());

    // Narrowing to the narrowest: columns given up become background 16.
    for (int i = 0; i < 26; ++i) vesk::changeWidth(-5);
    EXPECT_EQ(FireWindow.left, 135);
    EXPECT_EQ(FireWindow.right, 184);
    EXPECT_EQ(FireWindow.width, 50);
    for (int x : {5, 134, 185, 314}) {
        EXPECT_EQ(at(x, 40), 16);
        EXPECT_EQ(at(x, 159), 16);
    }
    EXPECT_EQ(at(135, 100), 0);
    EXPECT_EQ(at(184, 100), 0);
    before = vesk::fireCanvas();
    vesk::changeWidth(-5);
    EXPECT_EQ(FireWindow.left, 135);
    EXPECT_EQ(FireWindow.width, 50);
    EXPECT_EQ(before, vesk::fireCanvas());
    // The base is never touched.
    for (int x = 0; x < 320; ++x) EXPECT_EQ(BaseFire[x], 123);
}

TEST_F(SimulationTest, FeedDrawsFlameThenWater) {
    // Odds 0: a flame and a drop every frame.
    FlameParams.newFlameOdds = 0;
    FlameParams.waterOdds = 0;
    platform::setRandomSeed(4242);
    ModelRandom m{4242};
    ASSERT_EQ(m.draw(0), 0);
    const int flame = m.draw(255);
    ASSERT_EQ(m.draw(0), 0);
    const int water = m.draw(255);
    std::array<std::uint8_t, 320> expected{};
    for (int i = 0; i < 5; ++i) expected[30 + flame + i] = 199;
    for (int i = 0; i < 3; ++i) expected[30 + water + i] = 0;
    vesk::feedBaseFire();
    EXPECT_EQ(BaseFire, expected);
    EXPECT_EQ(platform::randomSeed(), m.seed);
}

TEST_F(SimulationTest, FeedDrawsPositionsOnlyWhenTheChanceComesUp) {
    FlameParams.newFlameOdds = 20;
    FlameParams.waterOdds = 20;
    // Find a seed whose two chance draws both miss.
    std::uint32_t seed = 1;
    for (;; ++seed) {
        ModelRandom m{seed};
        if (m.draw(20) != 0 && m.draw(20) != 0) break;
    }
    platform::setRandomSeed(seed);
    vesk::feedBaseFire();
    ModelRandom m{seed};
    m.step();
    m.step();
    EXPECT_EQ(platform::randomSeed(), m.seed);
    for (int x = 0; x < 320; ++x) EXPECT_EQ(BaseFire[x], 0);
}

TEST_F(SimulationTest, BaseGoesIntoTheBottomRow) {
    for (int x = 0; x < 320; ++x) BaseFire[x] = static_cast<std::uint8_t>(x);
    vesk::drawBaseFire();
    for (int x = 0; x < 320; ++x) {
        EXPECT_EQ(at(x, 159), (x >= 30 && x <= 289) ? static_cast<std::uint8_t>(x) : 16) << x;
        EXPECT_EQ(at(x, 158), 16);
    }
}

struct RiseCase {
    int width;
    int cooling;
    std::uint32_t seed;
    int height = 120;
    int fill = 0;  // 0: a mixed field, 1: every cell live, 2: every cell cold, 3: hot and empty bands,
                   // 4: runs of columns live from top to bottom between mixed ones,
                   // 5: a mixed field with every fourth row alight in two columns of three
};

// The literal pass against the kernel set's loop: three frames on one field,
// the canvas and the generator compared after them.
class RiseHeatKernelTest : public VeskFixture, public ::testing::WithParamInterface<platform::KernelSet> {};

TEST_P(RiseHeatKernelTest, RiseHeatMatchesTheLiteralPass) {
    if (!platform::kernelSetSupported(GetParam())) GTEST_SKIP() << "the CPU cannot run these kernels";
    vesk::selectSimulationKernels(GetParam());
    const RiseCase cases[] = {
        {260, 13, 1},         {260, 0, 77},          {260, 1, 5},        {260, 50, 123456},
        {50, 25, 99},         {310, 7, 0xFFFFFFFFu}, {50, 0, 3},         {310, 50, 4},
        {260, 50, 8, 120, 1}, {260, 0, 9, 120, 1},   {310, 2, 10, 120, 1}, {260, 30, 11, 120, 2},
        {260, 255, 12},       {260, 256, 13},        {260, -1, 14},      {260, -32768, 15},
        {260, 32767, 16},     {16, 5, 17, 16},       {17, 5, 18, 17},    {100, 9, 19, 128, 1},
        {100, 9, 20, 129},    {300, 3, 21, 190},     {15, 4, 22, 20},    {40, 6, 23, 15},
        // around the smallest window the AVX2 loop takes, 32 by 32
        {32, 5, 24, 32},      {33, 5, 25, 33},       {31, 5, 26, 40},    {40, 6, 27, 31},
        {48, 4, 28, 48, 1},   {34, 2, 29, 36, 2},
        // bands of empty rows and columns across the blocks the loops move about
        {260, 13, 31, 120, 3}, {310, 2, 32, 128, 3}, {100, 9, 33, 77, 3},
        // one to four bands of 32 rows, the last one full or not, losses
        // drawn from ranges above 255
        {48, -7, 34, 48},     {100, -300, 35, 77},   {32, -1, 36, 33},   {60, 3, 37, 65, 1},
        {70, 3, 38, 97, 1},   {64, 2, 39, 97, 3},    {90, 5, 40, 65},    {310, -2, 41, 128, 1},
        {50, 255, 42, 34, 1}, {120, 1, 43, 66},      {33, 0, 44, 98, 3},
        // losses just below and just above 64, on live fields: the largest
        // that fit in 6 bits and the first that do not
        {260, 64, 45, 120, 1}, {260, 65, 46, 120, 1}, {100, 64, 47, 70}, {100, 65, 48, 70},
        // columns whose every cell burns next to mixed ones, so that the
        // draws of whole columns and of single live cells follow each
        // other: one band or two, the last one full or not, losses below
        // and above 64
        {260, 13, 49, 120, 4}, {260, 40, 50, 120, 4}, {310, 70, 51, 120, 4}, {100, 9, 52, 64, 4},
        {100, 9, 53, 65, 4},   {60, 5, 54, 40, 4},    {90, 20, 55, 128, 4}, {90, 100, 56, 100, 4},
        // the row just below the upper 64 rows alight in some columns and
        // cold in others, under a mixed upper part (windows of 120, 128 and
        // 112 rows put that row on a fourth row)
        {260, 13, 57, 120, 5}, {310, 30, 58, 128, 5}, {100, 5, 59, 112, 5}, {260, 64, 60, 120, 5},
        // fields that go cold in the first pass, so that the copy puts back
        // steps of zeros over a canvas that held heat, in windows of one
        // step of 32 rows and of steps that overlap
        {33, 20, 61, 33, 2},   {64, 9, 62, 63, 2},    {40, 200, 63, 32, 3}, {96, 60, 64, 97, 2},
    };
    for (const RiseCase& c : cases) {
        vesk::setFireWindow(static_cast<std::int16_t>(c.width), static_cast<std::int16_t>(c.height));
        FlameParams.cooling = static_cast<std::int16_t>(c.cooling);
        auto fillCanvas = [&c](platform::Surface320& canvas) {
            ModelRandom fill{c.seed ^ 0x5a5a5a5au};
            for (std::size_t i = 0; i < canvas.size(); ++i) {
                auto& b = canvas[i];
                const int k = fill.draw(4);
                const int hot = 255 - fill.draw(200 - (c.cooling > 0 && c.cooling < 55 ? c.cooling : 55));
                if (c.fill == 1) b = static_cast<std::uint8_t>(hot);
                else if (c.fill == 2) b = static_cast<std::uint8_t>(c.cooling > 0 ? fill.draw(static_cast<std::uint16_t>(c.cooling)) : 0);
                else if (c.fill == 3) b = ((i / 320) % 53 < 34 || (i % 320) % 75 < 40) ? 0 : static_cast<std::uint8_t>(hot);
                else if (c.fill == 4) b = (i % 320) % 7 < 3 ? static_cast<std::uint8_t>(hot) : k == 0 ? 0 : static_cast<std::uint8_t>(fill.draw(256));
                else if (c.fill == 5 && (i / 320) % 4 == 0) b = (i % 320) % 3 == 0 ? 0 : static_cast<std::uint8_t>(hot);
                else b = k == 0 ? 0 : static_cast<std::uint8_t>(fill.draw(256));
            }
        };
        static platform::Surface320 expected;
        fillCanvas(expected);
        platform::setRandomSeed(c.seed);
        for (int frame = 0; frame < 3; ++frame) literalRiseHeat(expected);
        const std::uint32_t expectedSeed = platform::randomSeed();

        fillCanvas(vesk::writeWholeCanvas());
        platform::setRandomSeed(c.seed);
        for (int frame = 0; frame < 3; ++frame) vesk::riseHeat();
        EXPECT_EQ(vesk::fireCanvas(), expected) << c.width << "x" << c.height << " cooling " << c.cooling;
        EXPECT_EQ(platform::randomSeed(), expectedSeed) << c.width << "x" << c.height << " cooling " << c.cooling;
    }
}

// One frame on two canvases: the base into the bottom rows, then the
// literal pass on model and the kernel set's rise on the canvas, each
// from its own generator state.
void riseBoth(platform::Surface320& model, std::uint32_t& modelSeed, std::uint32_t& seed) {
    for (int x = FireWindow.left; x <= FireWindow.right; ++x) model[FireWindow.bottom * 320 + x] = BaseFire[x];
    platform::setRandomSeed(modelSeed);
    literalRiseHeat(model);
    modelSeed = platform::randomSeed();
    vesk::drawBaseFire();
    platform::setRandomSeed(seed);
    vesk::riseHeat();
    seed = platform::randomSeed();
}

// A burning fire through many frames: the base fed every frame, so that
// long runs of live cells and the generator's whole sequence are covered.
TEST_P(RiseHeatKernelTest, BurningFireFollowsTheLiteralPassFrameByFrame) {
    if (!platform::kernelSetSupported(GetParam())) GTEST_SKIP() << "the CPU cannot run these kernels";
    vesk::selectSimulationKernels(GetParam());
    FlameParams.cooling = 3;
    vesk::resetFire();
    static platform::Surface320 model;
    model = vesk::fireCanvas();
    ModelRandom base{42};
    std::uint32_t seed = 2024, modelSeed = 2024;
    for (int frame = 0; frame < 40; ++frame) {
        for (int x = 30; x <= 289; ++x) BaseFire[x] = static_cast<std::uint8_t>(150 + base.draw(100));
        riseBoth(model, modelSeed, seed);
        ASSERT_EQ(vesk::fireCanvas(), model) << "frame " << frame;
        ASSERT_EQ(seed, modelSeed) << "frame " << frame;
    }
}

// The vector rise keeps its copy of the window from frame to frame and
// takes in again only what was noted as written. A burning fire with
// everything the program writes into its window between the frames
// (sparks, the title, pixels, a wider and a narrower window), against the
// literal pass on a copy of the canvas taken after the writes; with the
// check on (the fixture's), no part of the kept copy may turn out stale.
TEST_P(RiseHeatKernelTest, KeptCopyTakesInEveryNotedWrite) {
    if (!platform::kernelSetSupported(GetParam())) GTEST_SKIP() << "the CPU cannot run these kernels";
    vesk::selectSimulationKernels(GetParam());
    FlameParams.cooling = 4;
    FlameParams.sparkCount = 10;
    vesk::resetFire();
    static platform::Surface320 model;
    model = vesk::fireCanvas();
    std::uint32_t seed = 77, modelSeed = 77;
    // The writes into the canvas, and the model copied from it: the model
    // holds every byte, noted or not.
    auto onBoth = [&](auto write) {
        platform::setRandomSeed(seed);
        write();
        seed = modelSeed = platform::randomSeed();
        model = vesk::fireCanvas();
    };
    ModelRandom base{5};
    for (int frame = 0; frame < 60; ++frame) {
        for (int x = FireWindow.left; x <= FireWindow.right; ++x)
            BaseFire[x] = static_cast<std::uint8_t>(base.draw(4) == 0 ? 0 : 120 + base.draw(130));
        riseBoth(model, modelSeed, seed);
        ASSERT_EQ(vesk::fireCanvas(), model) << "frame " << frame;
        ASSERT_EQ(seed, modelSeed) << "frame " << frame;
        onBoth([] { vesk::addSparks(); });
        if (frame % 3 == 0)
            onBoth([frame] { vesk::drawText2x(static_cast<std::uint8_t>(40 + frame), 60, "Vesk V2.3"); });
        if (frame % 7 == 1)
            onBoth([frame] { vesk::putCanvasPixel(static_cast<std::int16_t>(31 + 4 * frame), 100, 250); });
        if (frame == 20) onBoth([] { vesk::changeWidth(10); });
        if (frame == 40) onBoth([] { vesk::changeWidth(-20); });
    }
}

// Each pass shown on a screen, with about as many bytes written one by
// one below the window before it as the notes have pieces for, or more:
// every row the rise put back is on the screen all the same (with the
// check on, none is found stale), the sparks above the flames among them.
TEST_P(RiseHeatKernelTest, EveryRisenRowIsShownWhenThePiecesRunOut) {
    if (!platform::kernelSetSupported(GetParam())) GTEST_SKIP() << "the CPU cannot run these kernels";
    vesk::selectSimulationKernels(GetParam());
    FlameParams.cooling = 40;
    FlameParams.sparkCount = 20;
    vesk::resetFire();
    static platform::Surface320 screen;
    vesk::showCanvas(screen);
    ModelRandom base{8};
    for (int frame = 0; frame < 120; ++frame) {
        for (int x = FireWindow.left; x <= FireWindow.right; ++x)
            BaseFire[x] = static_cast<std::uint8_t>(base.draw(4) == 0 ? 0 : 120 + base.draw(130));
        // from frame 20 on, from nearly all the room to more than all of it
        if (frame >= 20)
            for (int k = 0; k < 560 + frame - 20; ++k)
                vesk::putCanvasPixel(static_cast<std::int16_t>(k % 320), static_cast<std::int16_t>(170 + k % 30), 1);
        vesk::drawBaseFire();
        vesk::riseHeat();
        vesk::addSparks();
        vesk::showCanvas(screen);
        ASSERT_EQ(vesk::staleCanvasParts(), 0u) << "frame " << frame;
        ASSERT_EQ(screen, vesk::fireCanvas()) << "frame " << frame;
    }
}

// Heat in the upper rows of the window alone, the rows below and the base
// cold: the rows the rise changes are on the screen down to the last one
// (the hot band's last row goes cold), though nothing below them is
// written.
TEST_P(RiseHeatKernelTest, AHotBandOverColdRowsIsShownToItsLastRow) {
    if (!platform::kernelSetSupported(GetParam())) GTEST_SKIP() << "the CPU cannot run these kernels";
    vesk::selectSimulationKernels(GetParam());
    FlameParams.cooling = 4;
    FlameParams.sparkCount = 0;
    vesk::resetFire();
    static platform::Surface320 screen;
    for (int rows : {64, 32, 20}) {
        for (int y = FireWindow.top; y <= FireWindow.bottom; ++y) {
            const std::span<std::uint8_t> row = vesk::writeCanvasRow(y, FireWindow.left, FireWindow.right);
            std::fill(row.begin(), row.end(), static_cast<std::uint8_t>(y < FireWindow.top + rows ? 255 : 0));
        }
        vesk::showCanvas(screen);
        for (int pass = 0; pass < 3; ++pass) {
            vesk::riseHeat();
            vesk::showCanvas(screen);
            ASSERT_EQ(vesk::staleCanvasParts(), 0u) << rows << " rows, pass " << pass;
            ASSERT_EQ(screen, vesk::fireCanvas()) << rows << " rows, pass " << pass;
        }
    }
}

// A cold window whose base lights up: the rise never writes the bottom row,
// cold parts or not, so the row keeps what the base put there.
TEST_P(RiseHeatKernelTest, BaseLightingUpUnderAColdWindow) {
    if (!platform::kernelSetSupported(GetParam())) GTEST_SKIP() << "the CPU cannot run these kernels";
    vesk::selectSimulationKernels(GetParam());
    FlameParams.cooling = 0;
    vesk::resetFire();
    static platform::Surface320 model;
    model = vesk::fireCanvas();
    for (int frame = 0; frame < 4; ++frame) {
        for (int x = 30; x <= 289; ++x) BaseFire[x] = frame == 0 ? 0 : static_cast<std::uint8_t>(x % 7 == 0 ? 100 : 0);
        std::uint32_t seed = 300 + static_cast<std::uint32_t>(frame), modelSeed = seed;
        riseBoth(model, modelSeed, seed);
        ASSERT_EQ(vesk::fireCanvas(), model) << "frame " << frame;
    }
}

// A write that is not noted leaves the kept copy stale; the check finds
// the part, counts it and puts it right.
TEST_P(RiseHeatKernelTest, CheckFindsAWriteThatWasNotNoted) {
    if (!platform::kernelSetSupported(GetParam())) GTEST_SKIP() << "the CPU cannot run these kernels";
    vesk::selectSimulationKernels(GetParam());
    vesk::checkCanvasNotes(true);
    FlameParams.cooling = 0;
    vesk::resetFire();
    vesk::riseHeat();
    vesk_test::writeUnnoted(100 * 320 + 150, 77);
    static platform::Surface320 model;
    model = vesk::fireCanvas();
    platform::setRandomSeed(9);
    literalRiseHeat(model);
    platform::setRandomSeed(9);
    vesk::riseHeat();
    EXPECT_EQ(vesk::fireCanvas(), model);
    // Only a vector rise keeps a copy to go stale.
    const bool keepsCopy = GetParam() == platform::KernelSet::avx2 || GetParam() == platform::KernelSet::avx512 ||
                           GetParam() == platform::KernelSet::wasm;
    EXPECT_EQ(vesk::staleCanvasParts(), keepsCopy ? 1u : 0u);
    vesk::checkCanvasNotes(false);
}

INSTANTIATE_TEST_SUITE_P(Kernels, RiseHeatKernelTest,
                         ::testing::ValuesIn(testsupport::builtKernelSets()),
                         [](const auto& info) { return std::string(platform::kernelSetName(info.param)); });

// The seed one generator step before seed: the step undone, with the
// multiplier's inverse modulo 2^32 (five rounds of Newton's method).
std::uint32_t stepBack(std::uint32_t seed) {
    constexpr std::uint32_t a = 134775813u;
    std::uint32_t inverse = a;
    for (int i = 0; i < 5; ++i) inverse *= 2u - a * inverse;
    return (seed - 1u) * inverse;
}

// The draws at the edges of their ranges, in many lanes of the streams the
// vector rises make ahead: a drift seed on and just below the bounds of
// random(3) (2^32 / 3 and 2^33 / 3, rounded up), a loss seed at the ends of
// the range and of its 16-bit halves, with ranges up to 65535 (cooling -1).
// Every cell lives, so live cell p is cell p in loop order and takes steps
// 2p + 1 (loss) and 2p + 2 (drift) from the pass's seed.
TEST_P(RiseHeatKernelTest, DrawsAtTheEdgesOfTheirRanges) {
    if (!platform::kernelSetSupported(GetParam())) GTEST_SKIP() << "the CPU cannot run these kernels";
    vesk::selectSimulationKernels(GetParam());
    ASSERT_EQ(stepBack(134775813u * 5u + 1u), 5u);
    const std::uint32_t driftSeeds[] = {0x55555556u, 0x55555555u, 0xAAAAAAABu, 0xAAAAAAAAu};
    const std::uint32_t lossSeeds[] = {0xFFFFFFFFu, 0u, 0x0000FFFFu, 0xFFFF0000u, 0x00010000u, 0xFFFEFFFFu};
    static platform::Surface320 expected;
    for (const int cooling : {-1, 255, 3})
        for (const int p : {0, 1, 2, 3, 7, 15, 16, 17, 30, 31, 32, 47, 63, 64, 118, 119, 200})
            for (int k = 0; k < 10; ++k) {
                const bool drift = k < 4;
                std::uint32_t seed = drift ? driftSeeds[k] : lossSeeds[k - 4];
                for (int i = 0; i < 2 * p + (drift ? 2 : 1); ++i) seed = stepBack(seed);
                FlameParams.cooling = static_cast<std::int16_t>(cooling);
                expected.fill(255);
                platform::setRandomSeed(seed);
                literalRiseHeat(expected);
                const std::uint32_t expectedSeed = platform::randomSeed();
                vesk::writeWholeCanvas().fill(255);
                platform::setRandomSeed(seed);
                vesk::riseHeat();
                ASSERT_EQ(vesk::fireCanvas(), expected) << "cooling " << cooling << ", cell " << p << ", case " << k;
                ASSERT_EQ(platform::randomSeed(), expectedSeed) << "cooling " << cooling << ", cell " << p;
            }
}

// A seed whose first live cell drifts by the given amount (draws: loss, drift).
std::uint32_t seedWithDrifts(int first, int second) {
    for (std::uint32_t seed = 1;; ++seed) {
        ModelRandom m{seed};
        m.draw(0);
        if (m.draw(3) != first) continue;
        m.draw(0);
        if (second < 0 || m.draw(3) == second) return seed;
    }
}

TEST_F(SimulationTest, CellsBelowCoolingDieWithoutDraws) {
    vesk::resetFire();
    FlameParams.cooling = 50;
    put(100, 157, 30);
    put(100, 158, 30);
    put(100, 159, 49);
    platform::setRandomSeed(1000);
    vesk::riseHeat();
    EXPECT_EQ(platform::randomSeed(), 1000u);
    for (int y = 40; y < 159; ++y) EXPECT_EQ(at(100, y), 0) << y;
    // Without cooling only cold cells die, and they draw nothing either.
    FlameParams.cooling = 0;
    put(100, 159, 0);
    vesk::riseHeat();
    EXPECT_EQ(platform::randomSeed(), 1000u);
}

TEST_F(SimulationTest, HeatRisesOnceUpOrLeftAndAgainToTheRight) {
    FlameParams.cooling = 0;  // no loss: heat keeps its value
    struct Case {
        int first, second;
        int x, y;
    };
    // Column 100 writes into 99..101; heat written into column 101 is read
    // again when that column follows and rises a second row.
    for (const Case& c : {Case{0, -1, 99, 158}, Case{1, -1, 100, 158}, Case{2, 0, 100, 157},
                          Case{2, 1, 101, 157}}) {
        vesk::resetFire();
        put(100, 159, 180);
        const std::uint32_t seed = seedWithDrifts(c.first, c.second);
        platform::setRandomSeed(seed);
        vesk::riseHeat();
        ModelRandom m{seed};
        for (int i = 0; i < (c.first == 2 ? 4 : 2); ++i) m.step();
        EXPECT_EQ(platform::randomSeed(), m.seed) << c.first;
        for (int y = 40; y <= 158; ++y)
            for (int x = 30; x <= 289; ++x)
                ASSERT_EQ(at(x, y), (x == c.x && y == c.y) ? 180 : 0) << c.first << ": " << x << "," << y;
    }
    // At the edges heat stays inside: the left column writes into 30..32,
    // the right one into 287..289.
    for (int drift = 0; drift < 3; ++drift) {
        vesk::resetFire();
        put(289, 159, 99);
        platform::setRandomSeed(seedWithDrifts(drift, -1));
        vesk::riseHeat();
        EXPECT_EQ(at(287 + drift, 158), 99);
    }
}

TEST_F(SimulationTest, SparksAddTheirRowAndWrapAt256) {
    for (int y = 40; y <= 159; ++y)
        for (int x = 30; x <= 289; ++x) put(x, y, 200);
    FlameParams.sparkCount = 1;
    platform::setRandomSeed(31337);
    ModelRandom m{31337};
    const int x = 30 + m.draw(260);
    const int y = 159 - m.draw(110);
    vesk::addSparks();
    EXPECT_EQ(at(x, y), (200 + y) % 256);
    EXPECT_LT(at(x, y), 200);  // rows 50..159 all wrap past 255
    int changed = 0;
    for (auto b : vesk::fireCanvas()) changed += (b != 200 && b != 16);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(platform::randomSeed(), m.seed);

    // No sparks, no draws.
    FlameParams.sparkCount = 0;
    vesk::addSparks();
    EXPECT_EQ(platform::randomSeed(), m.seed);
}

TEST_F(SimulationTest, SparksNeverReachTheTopTenRows) {
    FlameParams.sparkCount = 10;
    vesk::resetFire();
    platform::setRandomSeed(9);
    for (int i = 0; i < 2000; ++i) vesk::addSparks();
    for (int y = 40; y < 50; ++y)
        for (int x = 30; x <= 289; ++x) ASSERT_EQ(at(x, y), 0);
}

// A window larger than the canvas (no window the program makes): a spark
// that falls off the canvas is drawn but written nowhere, one on it as
// always.
TEST_F(SimulationTest, SparksOffTheCanvasAreDrawnButNotWritten) {
    vesk::setFireWindow(300, 300);  // rows -50 .. 249
    FlameParams.sparkCount = 10;
    platform::setRandomSeed(4711);
    ModelRandom m{4711};
    platform::Surface320 expected = vesk::fireCanvas();
    int off = 0;
    for (int round = 0; round < 50; ++round) {
        for (int k = 0; k < 10; ++k) {
            const int x = FireWindow.left + m.draw(300);
            const int y = FireWindow.bottom - m.draw(290);
            if (y < 0 || y > 199) {
                ++off;
                continue;
            }
            auto& b = expected[static_cast<std::size_t>(y * 320 + x)];
            b = static_cast<std::uint8_t>(b + y);
        }
        vesk::addSparks();
    }
    EXPECT_GT(off, 50);
    EXPECT_EQ(vesk::fireCanvas(), expected);
    EXPECT_EQ(platform::randomSeed(), m.seed);
}

TEST_F(SimulationTest, GrowthWrapsBelowZero) {
    // Everything counts as alight; 0 - 2 + random(3) - 1 runs from -3 to -1.
    FlameParams.ignitionLevel = 0;
    FlameParams.rootDrift = -2;
    FlameParams.rootJitter = 1;
    BaseFire.fill(0);
    BaseFire[10] = 42;  // outside the window: untouched
    platform::setRandomSeed(0);
    ModelRandom m{0};
    std::array<std::uint8_t, 320> expected = BaseFire;
    for (int x = 30; x <= 289; ++x) expected[x] = static_cast<std::uint8_t>(256 - 3 + m.draw(3));
    vesk::growBaseFire();
    EXPECT_EQ(BaseFire[30], 253);  // the first draw from seed 0 is 0: -3
    EXPECT_EQ(BaseFire, expected);
    EXPECT_EQ(platform::randomSeed(), m.seed);
}

TEST_F(SimulationTest, GrowthAlightWarmAndCold) {
    FlameParams.ignitionLevel = 50;
    FlameParams.rootDrift = 10;
    FlameParams.rootJitter = 0;
    FlameParams.kindleRange = 3;
    BaseFire.fill(0);
    BaseFire[30] = 199;  // alight: 209, capped at 200
    BaseFire[31] = 50;   // alight: 60
    BaseFire[32] = 11;   // warm: 11 + random(3)
    BaseFire[33] = 10;   // cold: unchanged, no draw
    platform::setRandomSeed(555);
    ModelRandom m{555};
    m.draw(1);
    m.draw(1);
    const int kindle = m.draw(3);
    vesk::growBaseFire();
    EXPECT_EQ(BaseFire[30], 200);
    EXPECT_EQ(BaseFire[31], 60);
    EXPECT_EQ(BaseFire[32], 11 + kindle);
    EXPECT_EQ(BaseFire[33], 10);
    EXPECT_EQ(platform::randomSeed(), m.seed);
}

// Growth cell by cell as it reads, against each kernel set's on random
// bases and every corner of the flame values: alight, warm and cold cells
// mixed, wraps below 0, the cap at 200, no draw at all; windows narrower
// than a vector step, ones whose last step overlaps the one before, the
// whole row.
class GrowthKernelTest : public VeskFixture, public ::testing::WithParamInterface<platform::KernelSet> {};

TEST_P(GrowthKernelTest, GrowthMatchesTheLiteralRule) {
    if (!platform::kernelSetSupported(GetParam())) GTEST_SKIP() << "the CPU cannot run these kernels";
    vesk::selectSimulationKernels(GetParam());
    struct GrowCase {
        int width, ignition, drift, jitter, kindle;
        int fill = 0;  // 0: mixed, 1: every cell alight, 2: every cell cold, 3: one cell draws
    };
    const GrowCase cases[] = {
        {260, 50, 3, 10, 100}, {260, 0, -2, 50, 403}, {310, 100, 10, 0, 3},  {50, 11, -2, 1, 3},
        {260, 255, 0, 0, 3},   {260, 201, 10, 50, 403}, {310, 1, -2, 50, 3}, {50, 0, 0, 0, 403},
        {1, 50, 3, 10, 100},   {7, 50, 3, 10, 100},  {8, 50, 3, 10, 100},    {9, 20, 3, 10, 100},
        {15, 50, 3, 10, 100},  {16, 0, 3, 10, 100},  {17, 50, 3, 10, 100},   {259, 50, -2, 5, 100},
        {320, 0, 3, 10, 100, 1}, {320, 50, 3, 10, 100}, {320, 256, 3, 10, 100, 2}, {311, 11, 1, 1, 1, 2},
        {260, -32768, 32767, -1, -1}, {260, 32767, -32768, 32767, 0}, {260, 12, -32768, -32768, 65535},
        {260, 50, 3, 10, 100, 3}, {9, 20, 3, 10, 100, 3},
    };
    std::uint32_t seed = 77;
    for (const GrowCase& c : cases) {
        for (int round = 0; round < 4; ++round) {
            vesk::setFireWindow(static_cast<std::int16_t>(c.width), 120);
            FlameParams.ignitionLevel = static_cast<std::int16_t>(c.ignition);
            FlameParams.rootDrift = static_cast<std::int16_t>(c.drift);
            FlameParams.rootJitter = static_cast<std::int16_t>(c.jitter);
            FlameParams.kindleRange = static_cast<std::int16_t>(c.kindle);
            ModelRandom fill{seed * 2654435761u};
            for (auto& b : BaseFire) {
                const int kind = fill.draw(4);
                if (c.fill == 1) b = static_cast<std::uint8_t>(190 + fill.draw(66));
                else if (c.fill == 2) b = static_cast<std::uint8_t>(fill.draw(11));
                else b = static_cast<std::uint8_t>(kind == 0 ? fill.draw(12) : kind == 1 ? 195 + fill.draw(61) : fill.draw(256));
            }
            if (c.fill == 3) {
                for (auto& b : BaseFire) b = static_cast<std::uint8_t>(fill.draw(11));
                BaseFire[static_cast<std::size_t>(FireWindow.left + (37 * round) % c.width)] = static_cast<std::uint8_t>(11 + 60 * round);
            }
            std::array<std::uint8_t, 320> expected = BaseFire;
            ModelRandom m{seed};
            for (int x = FireWindow.left; x <= FireWindow.right; ++x) {
                int v = expected[x];
                if (v >= c.ignition) {
                    v = v + c.drift + m.draw(static_cast<std::uint16_t>(2 * c.jitter + 1)) - c.jitter;
                } else if (v > 10) {
                    v = v + m.draw(static_cast<std::uint16_t>(c.kindle));
                }
                if (v > 200) v = 200;
                expected[x] = static_cast<std::uint8_t>(v & 0xFF);
            }
            platform::setRandomSeed(seed);
            vesk::growBaseFire();
            EXPECT_EQ(BaseFire, expected) << c.width << " " << c.ignition << " round " << round;
            EXPECT_EQ(platform::randomSeed(), m.seed) << c.width << " " << c.ignition << " round " << round;
            seed = seed * 69069u + 12345u;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, GrowthKernelTest,
                         ::testing::ValuesIn(testsupport::builtKernelSets()),
                         [](const auto& info) { return std::string(platform::kernelSetName(info.param)); });

// Every kernel set, windows of several widths (the cells cleared reach a
// quarter of the width in from each edge) and seeds.
TEST_F(SimulationTest, TrimClearsCellsAtEqualDistancesFromBothEdges) {
    for (platform::KernelSet set : testsupport::builtKernelSets()) {
        if (!platform::kernelSetSupported(set)) continue;
        vesk::selectSimulationKernels(set);
        for (int width : {260, 8, 15, 100, 310}) {
            for (std::uint32_t seed : {8080u, 0u, 0xFFFFFFFFu, 0x80000000u, 123456789u}) {
                vesk::setFireWindow(static_cast<std::int16_t>(width), 120);
                BaseFire.fill(255);
                platform::setRandomSeed(seed);
                ModelRandom m{seed};
                std::array<std::uint8_t, 320> expected = BaseFire;
                int largest = 0;
                for (int i = 0; i < width / 8; ++i) {
                    const double u = m.real();
                    const int r = static_cast<int>(width * u * u / 8.0);
                    largest = std::max(largest, r);
                    expected[static_cast<std::size_t>(FireWindow.left + r)] = 0;
                    expected[static_cast<std::size_t>(FireWindow.right - r)] = 0;
                }
                vesk::trimBaseFire();
                ASSERT_EQ(BaseFire, expected) << platform::kernelSetName(set) << " width " << width << " seed " << seed;
                EXPECT_EQ(platform::randomSeed(), m.seed) << platform::kernelSetName(set) << " width " << width;
                EXPECT_LE(largest, width / 8);
            }
        }
    }
    vesk::selectSimulationKernels(platform::kernelSet());
}

TEST_F(SimulationTest, TrimDistanceByHand) {
    // Seeds whose next value is exactly 2^31 (u = 0.5) and 0xFFFFFFFF (u just below 1).
    // seed * 134775813 + 1 = target: solve with the multiplier's inverse mod 2^32.
    std::uint32_t inverse = 1;
    for (int i = 0; i < 5; ++i) inverse *= 2u - 134775813u * inverse;
    ASSERT_EQ(inverse * 134775813u, 1u);
    vesk::setFireWindow(260, 120);
    for (const auto& [target, r] : {std::pair<std::uint32_t, int>{0x80000000u, 8},
                                    std::pair<std::uint32_t, int>{0xFFFFFFFFu, 32},
                                    std::pair<std::uint32_t, int>{0x40000000u, 2}}) {
        BaseFire.fill(255);
        platform::setRandomSeed((target - 1u) * inverse);
        // Only the first of the 32 draws is fixed: check that its cells are cleared.
        vesk::trimBaseFire();
        EXPECT_EQ(BaseFire[30 + r], 0) << r;
        EXPECT_EQ(BaseFire[289 - r], 0) << r;
    }
}

TEST_F(SimulationTest, SmoothingRunsInPlace) {
    FlameParams.smoothRadius = 1;
    BaseFire.fill(0);
    BaseFire[30] = 90;  // an end cell: kept
    BaseFire[31] = 90;
    BaseFire[32] = 30;
    BaseFire[289] = 99;  // the other end: kept
    vesk::smoothBaseFire();
    // x=31: (90+90+30)/3 = 70; x=32: (70+30+0)/3 = 33; x=33: 33/3 = 11;
    // x=34: 11/3 = 3; x=35: 1; x=36: 0.
    EXPECT_EQ(BaseFire[30], 90);
    EXPECT_EQ(BaseFire[31], 70);
    EXPECT_EQ(BaseFire[32], 33);
    EXPECT_EQ(BaseFire[33], 11);
    EXPECT_EQ(BaseFire[34], 3);
    EXPECT_EQ(BaseFire[35], 1);
    EXPECT_EQ(BaseFire[36], 0);
    EXPECT_EQ(BaseFire[288], 33);  // (0 + 0 + 99) / 3
    EXPECT_EQ(BaseFire[289], 99);

    // Radius 0 changes nothing.
    FlameParams.smoothRadius = 0;
    const auto before = BaseFire;
    vesk::smoothBaseFire();
    EXPECT_EQ(BaseFire, before);

    // The widest radius keeps nine cells at each end.
    FlameParams.smoothRadius = 9;
    BaseFire.fill(0);
    for (int x = 30; x <= 38; ++x) BaseFire[x] = 250;
    vesk::smoothBaseFire();
    for (int x = 30; x <= 38; ++x) EXPECT_EQ(BaseFire[x], 250);
    EXPECT_EQ(BaseFire[39], 9 * 250 / 19);
}

// Every kernel set against the average worked out cell by cell. The fills:
// random cells, mostly hot; every cell 255 (the largest sums); 255 and 0 in
// turn, and runs of 255 between cold ones (the sums swing by a whole cell
// each step); then runs of random lengths and heats as a base fire has
// them, many of them, where a smoothing that runs in pieces side by side
// sometimes starts a piece from cells that are not yet the right ones.
TEST_F(SimulationTest, SmoothingMatchesTheLiteralAverage) {
    for (platform::KernelSet set : testsupport::builtKernelSets()) {
        if (!platform::kernelSetSupported(set)) continue;
        vesk::selectSimulationKernels(set);
        for (int width : {260, 50, 310, 150, 97}) {
            for (int n = 0; n <= 9; ++n) {
                vesk::setFireWindow(static_cast<std::int16_t>(width), 120);
                FlameParams.smoothRadius = static_cast<std::int16_t>(n);
                ModelRandom m{static_cast<std::uint32_t>(width * 16 + n)};
                for (int fill = 0; fill < 40; ++fill) {
                    for (int x = 0; x < 320;) {
                        std::uint8_t& b = BaseFire[static_cast<std::size_t>(x)];
                        switch (fill) {
                            case 0: b = static_cast<std::uint8_t>(m.draw(2) ? 255 - m.draw(8) : m.draw(256)); break;
                            case 1: b = 255; break;
                            case 2: b = x % 2 == 0 ? 255 : 0; break;
                            case 3: b = x % 23 < 2 * n + 1 ? 255 : 0; break;
                            default: {
                                const int kind = m.draw(4);
                                const auto heat = static_cast<std::uint8_t>(
                                    kind == 0 ? 0 : kind == 1 ? m.draw(201) : kind == 2 ? 199 : 150 + m.draw(51));
                                const int run = 1 + m.draw(12);
                                for (int i = 0; i < run && x + i < 320; ++i) BaseFire[static_cast<std::size_t>(x + i)] = heat;
                                x += run;
                                continue;
                            }
                        }
                        ++x;
                    }
                    std::array<std::uint8_t, 320> expected = BaseFire;
                    for (int x = FireWindow.left + n; x <= FireWindow.right - n; ++x) {
                        int sum = 0;
                        for (int i = x - n; i <= x + n; ++i) sum += expected[i];
                        expected[x] = static_cast<std::uint8_t>(sum / (2 * n + 1));
                    }
                    vesk::smoothBaseFire();
                    ASSERT_EQ(BaseFire, expected)
                        << platform::kernelSetName(set) << " width " << width << " radius " << n << " fill " << fill;
                }
            }
        }
    }
    vesk::selectSimulationKernels(platform::kernelSet());
}

TEST_F(SimulationTest, WaterAndClear) {
    BaseFire.fill(200);
    platform::setRandomSeed(17);
    ModelRandom m{17};
    std::array<std::uint8_t, 320> expected = BaseFire;
    for (int i = 0; i < 26; ++i) expected[30 + m.draw(260)] = 0;
    vesk::pourWater();
    EXPECT_EQ(BaseFire, expected);
    EXPECT_EQ(platform::randomSeed(), m.seed);
    vesk::clearBaseFire();
    for (int x = 0; x < 320; ++x) EXPECT_EQ(BaseFire[x], 0);
}

}  // namespace
