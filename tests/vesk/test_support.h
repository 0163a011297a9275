// Helpers shared by the vesk tests: a model of the shared generator and a
// canvas the operations can draw into without running the whole program.
#pragma once

#include <cstdint>

#include <gtest/gtest.h>

#include "platform/machine/console.h"
#include "platform/headless/headless.h"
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

inline platform::Surface320 gCanvas;

// A fresh headless platform, a canvas of colour 16, the start sliders and
// the default window.
class VeskFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::HeadlessConfig cfg;
        platform::startHeadless(cfg);
        gCanvas.fill(16);
        vesk::FireCanvas = &gCanvas;
        vesk::resetCanvasState();
        vesk::resetSliderState();
        vesk::resetSimulationState();
        vesk::selectFont(1);
        vesk::deriveFlameParams();
        vesk::setFireWindow(260, 120);
    }
    void TearDown() override { vesk::FireCanvas = nullptr; }

    // A byte of the canvas, written straight by the test: the whole canvas
    // counts as written, as the fire's kept copy must know.
    static std::uint8_t& at(int x, int y) {
        vesk::noteWholeCanvas();
        return gCanvas[static_cast<std::size_t>(y * 320 + x)];
    }
};

}  // namespace vesk_test
