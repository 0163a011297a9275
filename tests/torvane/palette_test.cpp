#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/machine/display.h"
#include "torvane/palette.h"
#include "torvane_fixture.h"

namespace torvane_test {
namespace {

using torvane::settings;

struct Rgb {
    int red, green, blue;
};

class PaletteTest : public TorvaneTest {};

// Every step j of ramp b must be (j * max) >> 8 for the ramp's three maxima.
void expectRamp(int b, Rgb max) {
    const platform::Palette& dac = platform::currentPalette();
    for (int j = 0; j < 64; ++j) {
        const platform::PaletteEntry& e = dac[static_cast<std::size_t>(64 * b + j)];
        ASSERT_EQ(e.red, (j * max.red) >> 8) << "ramp " << b << " step " << j;
        ASSERT_EQ(e.green, (j * max.green) >> 8) << "ramp " << b << " step " << j;
        ASSERT_EQ(e.blue, (j * max.blue) >> 8) << "ramp " << b << " step " << j;
    }
}

TEST_F(PaletteTest, FrameZeroRamps) {
    settings.frameCounter = 0;
    torvane::updateRampPalette();
    expectRamp(0, {191, 191, 191});
    expectRamp(1, {157, 218, 233});
    expectRamp(2, {133, 240, 128});
    expectRamp(3, {128, 253, 245});

    const platform::Palette& dac = platform::currentPalette();
    const Rgb tops[4] = {{47, 47, 47}, {38, 53, 57}, {32, 59, 31}, {31, 62, 60}};
    for (int b = 0; b < 4; ++b) {
        const platform::PaletteEntry& e = dac[static_cast<std::size_t>(64 * b + 63)];
        EXPECT_EQ(e.red, tops[b].red) << b;
        EXPECT_EQ(e.green, tops[b].green) << b;
        EXPECT_EQ(e.blue, tops[b].blue) << b;
    }
}

TEST_F(PaletteTest, FrameOneRampZero) {
    settings.frameCounter = 1;
    torvane::updateRampPalette();
    expectRamp(0, {194, 193, 192});
}

TEST_F(PaletteTest, RampsStartBlackAndStayBelow63ForAnyFrame) {
    for (std::int32_t f : {0, 1, 2, 69, 138, 500, 4321, 100000, -1, -777, 2147483647, -2147483647 - 1}) {
        // Start from a palette that would show any entry left unwritten.
        for (int i = 0; i < 256; ++i) platform::setPaletteEntry(static_cast<std::uint8_t>(i), 63, 63, 63);
        settings.frameCounter = f;
        torvane::updateRampPalette();
        const platform::Palette& dac = platform::currentPalette();
        for (int i = 0; i < 256; ++i) {
            const platform::PaletteEntry& e = dac[static_cast<std::size_t>(i)];
            ASSERT_LE(e.red, 62) << f << " " << i;
            ASSERT_LE(e.green, 62) << f << " " << i;
            ASSERT_LE(e.blue, 62) << f << " " << i;
            if (i % 64 == 0) {
                ASSERT_EQ(e.red + e.green + e.blue, 0) << f << " " << i;
            }
        }
    }
}

// The update written out literally: the maxima from the sines, each step
// as a 16-bit product shifted right by 8.
TEST_F(PaletteTest, EveryEntryFollowsTheLiteralRampsOverManyFrames) {
    std::vector<std::int32_t> frames;
    for (std::int32_t f = 0; f < 600; ++f) frames.push_back(f);
    for (std::int32_t f : {-1, -600, 123456789, 2147483647, -2147483647 - 1}) frames.push_back(f);
    for (std::int32_t f : frames) {
        settings.frameCounter = f;
        torvane::updateRampPalette();
        const platform::Palette& dac = platform::currentPalette();
        for (int b = 0; b < 4; ++b) {
            const double fd = f;
            const int max[3] = {191 + static_cast<int>(std::nearbyint(64 * std::sin(12 * b + fd / 22))),
                                191 + static_cast<int>(std::nearbyint(64 * std::sin(13 * b + fd / 33))),
                                191 + static_cast<int>(std::nearbyint(64 * std::sin(15 * b + fd / 45)))};
            for (int j = 0; j < 64; ++j) {
                const platform::PaletteEntry& e = dac[static_cast<std::size_t>(64 * b + j)];
                const int want[3] = {static_cast<std::uint16_t>(j * max[0]) >> 8,
                                     static_cast<std::uint16_t>(j * max[1]) >> 8,
                                     static_cast<std::uint16_t>(j * max[2]) >> 8};
                ASSERT_EQ(e.red, want[0]) << "frame " << f << " entry " << 64 * b + j;
                ASSERT_EQ(e.green, want[1]) << "frame " << f << " entry " << 64 * b + j;
                ASSERT_EQ(e.blue, want[2]) << "frame " << f << " entry " << 64 * b + j;
            }
        }
    }
}

TEST_F(PaletteTest, ColoursDriftWithTheFrame) {
    settings.frameCounter = 0;
    torvane::updateRampPalette();
    const platform::Palette first = platform::currentPalette();
    settings.frameCounter = 70;
    torvane::updateRampPalette();
    EXPECT_NE(std::memcmp(first.data(), platform::currentPalette().data(), sizeof(first)), 0);
}

}  // namespace
}  // namespace torvane_test
