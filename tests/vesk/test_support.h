// Helpers shared by the vesk tests: a model of the shared generator and a
// canvas the operations can draw into without running the whole program.
#pragma once

#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>

#include "platform/machine/console.h"
#include "platform/headless/headless.h"
#include "platform/machine/kernels.h"
#include "platform/machine/surface.h"
#include "vesk/canvas.h"
#include "vesk/frame.h"
#include "vesk/simulation.h"
#include "vesk/sliders.h"

namespace vesk_test {

// The generator worked out by hand: seed * 134775813 + 1, then the high
// half of seed * n.
struct ModelRandom {
    std::uint32_t seed;
    std::uint32_t step() { return seed = seed * 134775813u + 1u; }
    std::uint16_t draw(std::uint16_t n) {
        return static_cast<std::uint16_t>((static_cast<std::uint64_t>(step()) * n) >> 32);
    }
    double real() { return step() / 4294967296.0; }
};

// A fresh headless platform, the canvas taken and filled with colour 16,
// the start sliders, the default window and the fire's loops of the kernel
// set the program would run (on AVX2 the rise that keeps its copy of the
// window from pass to pass). The tests read the canvas through
// vesk::fireCanvas() and write it as the program does, through the
// operations that note; the check of the notes is on throughout, and a test
// ends with no part of the fire's copy or of a screen found stale: the
// canvas is shown on a screen of the fixture's at the start and again at
// the end, which copies only what was noted and finds what was not.
class VeskFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::HeadlessConfig cfg;
        platform::startHeadless(cfg);
        vesk::resetCanvasState();
        ASSERT_TRUE(vesk::allocateFireCanvas());
        vesk::writeWholeCanvas().fill(16);
        vesk::resetSliderState();
        vesk::resetSimulationState();
        vesk::selectFont(1);
        vesk::deriveFlameParams();
        vesk::setFireWindow(260, 120);
        vesk::selectSimulationKernels(platform::kernelSet());
        vesk::checkCanvasNotes(true);
        vesk::showCanvas(fixtureScreen);
    }
    void TearDown() override {
        vesk::showCanvas(fixtureScreen);
        EXPECT_EQ(vesk::staleCanvasParts(), 0u) << "a write into the canvas was not noted";
        vesk::checkCanvasNotes(false);
        vesk::releaseFireCanvas();
    }

    static inline platform::Surface320 fixtureScreen;

    // A byte of the canvas.
    static std::uint8_t at(int x, int y) { return vesk::fireCanvas()[static_cast<std::size_t>(y * 320 + x)]; }
    // Writes one byte of the canvas, noted.
    static void put(int x, int y, std::uint8_t value) {
        vesk::putCanvasPixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), value);
    }
};

// A write into the canvas that is not noted, as a fault in the program
// would make it (only a cast gets past the read-only view): for the tests
// of the check that finds such writes.
inline void writeUnnoted(std::size_t offset, std::uint8_t value) {
    const_cast<platform::Surface320&>(vesk::fireCanvas())[offset] = value;
}

}  // namespace vesk_test
