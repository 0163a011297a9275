// Common set-up for the torvane tests: a fresh headless platform, the
// settings at their start values and maps owned by the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/machine/display.h"
#include "platform/headless/headless.h"
#include "platform/machine/surface.h"
#include "torvane/frame.h"
#include "torvane/overlay.h"
#include "torvane/renderer.h"

namespace torvane_test {

using platform::Surface320;

inline Surface320& testLandscape() {
    static Surface320 map{};
    return map;
}
inline Surface320& testRelief() {
    static Surface320 map{};
    return map;
}
inline Surface320& testScreen() {
    static Surface320 map{};
    return map;
}

class TorvaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::startHeadless(platform::HeadlessConfig{});
        torvane::settings = torvane::BumpSettings{};
        torvane::startTick = 0;
        torvane::renderer = torvane::RendererState{};
        torvane::initRampTops();
        testLandscape().fill(0);
        testRelief().fill(0);
        testScreen().fill(0);
        torvane::settings.LandscapeMap = &testLandscape();
        torvane::settings.ReliefMap = &testRelief();
        torvane::settings.Screen = &testScreen();
        torvane::settings.FontGlyphs = platform::romFont(6);
    }
};

// The shared generator, worked out here on its own: seed * 134775813 + 1.
inline std::uint32_t nextSeed(std::uint32_t seed) { return seed * 134775813u + 1u; }

inline std::size_t at(int x, int y) { return static_cast<std::size_t>(y * 320 + x); }

}  // namespace torvane_test
