#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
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

// The reference: 191 + 64 * std::sin(angle), rounded with halves to even.
int literalStrength(double angle) { return 191 + static_cast<int>(std::nearbyint(64 * std::sin(angle))); }

// The ramp maxima of frame f against the reference, all twelve angles.
void expectStrengthsOfFrame(std::int32_t f) {
    const double fd = f;
    for (int b = 0; b < 4; ++b)
        for (double angle : {12 * b + fd / 22, 13 * b + fd / 33, 15 * b + fd / 45})
            ASSERT_EQ(torvane::rampStrength(angle), literalStrength(angle)) << "frame " << f << " angle " << angle;
}

// Every frame counter of long runs at both ends and round zero, others
// spread over the whole range, and the frames whose 64 * sin lies nearest
// a half (4.7e-9 to 1.1e-8 from it) that a search over 75 million frames
// found.
TEST_F(PaletteTest, RampStrengthsFollowStdSinOverTheFrameRange) {
    for (std::int64_t f = -2147483648LL; f < -2147483648LL + 100000; ++f) expectStrengthsOfFrame(static_cast<std::int32_t>(f));
    for (std::int32_t f = -100000; f < 100000; ++f) expectStrengthsOfFrame(f);
    for (std::int64_t f = 2147483647LL - 100000; f <= 2147483647LL; ++f) expectStrengthsOfFrame(static_cast<std::int32_t>(f));
    std::mt19937 gen(11);
    for (int i = 0; i < 200000; ++i) expectStrengthsOfFrame(static_cast<std::int32_t>(gen()));
    for (std::int32_t f : {-2137929920, -2137930595, -2137931270, -2137931945, 2137927895, 2137928570, 2137929245,
                           2137929920, -1954397, -1954826, -1955255, -1955684, 1953110, 1953539, 1953968, 1954397,
                           -2127970080, -2127970755, -2127971430, -2127972105})
        expectStrengthsOfFrame(f);
}

// Angles whose 64 * sin lies within a few ulps of a half, or on one where
// the double allows: each side of asin((m + 0.5) / 64) for every m, in
// every quadrant and a whole number of turns further on.
TEST_F(PaletteTest, RampStrengthsFollowStdSinRightBesideTheHalves) {
    const double pi = std::acos(-1.0);
    int checked = 0;
    for (int m = -64; m <= 63; ++m) {
        const double base = std::asin((m + 0.5) / 64);
        for (double turn : {0.0, 2 * pi, -2 * pi, 2000 * pi, 2e7 * pi}) {
            for (double start : {base + turn, pi - base + turn}) {
                double a = start;
                for (int i = 0; i < 40; ++i) a = std::nextafter(a, -1e300);
                for (int i = 0; i < 80; ++i, a = std::nextafter(a, 1e300), ++checked)
                    ASSERT_EQ(torvane::rampStrength(a), literalStrength(a)) << "m " << m << " angle " << a;
            }
        }
    }
    EXPECT_EQ(checked, 128 * 5 * 2 * 80);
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
