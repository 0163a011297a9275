/*
 * Checks how the light moves, how the height map is shaded under it and how the palette strip is
 * drawn. Light positions are compared with fixed numbers and with the standard library's sines,
 * and shaded pictures byte for byte with slowShade, a plain reference loop, on the kernel sets the
 * CPU can run. The tests share state: the global settings, the light in torvane::renderer, the
 * kernels last selected and the fixture's relief and screen. A render advances the frame counter
 * and moves the light before it shades, so a test must set the counter to one less than the frame
 * it wants.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/kernel_sets.h"
#include "platform/machine/kernels.h"
#include "torvane/kernels.h"
#include "torvane/renderer.h"
#include "shading_model.h"
#include "torvane_fixture.h"

namespace torvane_test {
namespace {

using torvane::settings;

// Takes the low 8 bits of one draw per byte, so a seed gives the same field on each run. With
// withFrame set, the outermost rows and columns are then zeroed; without it they keep their random
// heights.
void randomField(Surface320& m, unsigned seed, bool withFrame) {
    std::mt19937 gen(seed);
    for (auto& v : m) v = static_cast<std::uint8_t>(gen() & 0xFF);
    if (!withFrame) return;
    for (int x = 0; x < 320; ++x) m[at(x, 0)] = m[at(x, 199)] = 0;
    for (int y = 0; y < 200; ++y) m[at(0, y)] = m[at(319, y)] = 0;
}

class RendererTest : public TorvaneTest {};

// Ramp b fills entries 64 * b to 64 * b + 63, so its top is 64 * b + 63.
TEST_F(RendererTest, RampTopsAreTheBrightestEntryOfEachRamp) {
    EXPECT_EQ(torvane::RampTopTable, (torvane::RampTops{63, 127, 191, 255}));
}

// Speed and radius go in; x and y are the position expected after one move of the light.
struct LightCase {
    std::int16_t speed;
    std::int16_t radius;
    std::int32_t frame;  // the frame the light is computed for
    std::int16_t x;
    std::int16_t y;
};

class LightPathTest : public TorvaneTest, public ::testing::WithParamInterface<LightCase> {};

TEST_P(LightPathTest, LightPositionForFrame) {
    const LightCase& c = GetParam();
    settings.moveSpeed = c.speed;
    settings.moveRadius = c.radius;
    // moveLight increments the counter before using it, so it starts one below the wanted frame.
    settings.frameCounter = c.frame - 1;
    torvane::moveLight();
    EXPECT_EQ(settings.frameCounter, c.frame);
    EXPECT_EQ(torvane::renderer.lightX, c.x);
    EXPECT_EQ(torvane::renderer.lightY, c.y);
}

// At the start settings and frame 1, x is 160 + round(61 * cos(11 / 256) + 7 * sin(1 / 7)) = 160 +
// round(60.94 + 1.00) = 222, and y is 100 + round(61 * sin(11 / 200) + 9 * cos(1 / 8)) = 100 +
// round(3.35 + 8.93) = 112.
INSTANTIATE_TEST_SUITE_P(
    Cases, LightPathTest,
    ::testing::Values(LightCase{11, 61, 1, 222, 112},    // start settings
                      LightCase{0, 61, 1, 222, 109},     // speed 0
                      LightCase{11, 0, 1, 161, 109},     // radius 0
                      LightCase{-11, 61, 1, 222, 106},   // cosine even, sine odd
                      LightCase{11, -61, 1, 100, 106},   // reflected through the centre
                      LightCase{11, 61, 100, 142, 66},
                      LightCase{0, 32767, 1, -32608, 109}));  // 160 + 32768 wraps in 16 bits

// The step past the largest 32-bit counter must land on the smallest one, so a long run carries on
// instead of stopping at the limit.
TEST_F(RendererTest, FrameCounterWrapsAndSpeedProductWraps) {
    settings.frameCounter = 2147483647;
    settings.moveSpeed = 32767;
    torvane::moveLight();
    EXPECT_EQ(settings.frameCounter, -2147483647 - 1);
}

// Frames at the start settings whose light sums lie nearest a half.
constexpr std::int32_t kNearHalfFrames[] = {-8088881, -7322517, -1423639, -16388675, 18752334, 2778238};

// The light's path written out with the library's sines, every step in
// its stated width.
void expectLightOfFrame(std::int16_t speed, std::int16_t radius, std::int32_t frame) {
    settings.moveSpeed = speed;
    settings.moveRadius = radius;
    // The subtraction is done unsigned because frame can be -2147483648, where a signed one would
    // overflow. moveLight's increment wraps it back.
    settings.frameCounter = static_cast<std::int32_t>(static_cast<std::uint32_t>(frame) - 1u);
    torvane::moveLight();
    // The product keeps its low 32 bits: speed 32767 at frame 100000 gives 3276700000, which
    // becomes -1018267296. Multiplying in double would give another angle and another position.
    const double p = static_cast<std::int32_t>(static_cast<std::uint32_t>(std::int32_t{speed}) * static_cast<std::uint32_t>(frame));
    const double f = frame;
    // Both terms are added before the single rounding; rounding each on its own could be off by
    // one. The result then keeps its low 16 bits.
    const auto x = static_cast<std::int16_t>(static_cast<std::uint16_t>(160 + static_cast<std::int32_t>(std::nearbyint(radius * std::cos(p / 256) + 7 * std::sin(f / 7)))));
    const auto y = static_cast<std::int16_t>(static_cast<std::uint16_t>(100 + static_cast<std::int32_t>(std::nearbyint(radius * std::sin(p / 200) + 9 * std::cos(f / 8)))));
    ASSERT_EQ(torvane::renderer.lightX, x) << "speed " << speed << " radius " << radius << " frame " << frame;
    ASSERT_EQ(torvane::renderer.lightY, y) << "speed " << speed << " radius " << radius << " frame " << frame;
}

// Long runs of frames for speeds and radii up to the 16-bit limits, frames
// spread over the whole 32-bit range (the largest beyond the quick sines),
// and the frames whose sums lie nearest a half (1e-9 to 3.3e-8 from it)
// that a search over 40 million frames at the start settings found.
TEST_F(RendererTest, LightPathFollowsTheLibrarySinesOverTheFrameRange) {
    // The lists include -32768, whose negation does not fit 16 bits, and zero, which leaves just
    // the constant or the small 7 and 9 swings of the path.
    const std::int16_t speeds[] = {11, 0, -11, 1, 255, 32767, -32768};
    const std::int16_t radii[] = {61, 0, -61, 1, 200, 32767, -32768};
    for (std::int16_t speed : speeds)
        for (std::int16_t radius : radii)
            for (std::int32_t f = -20000; f < 20000; ++f) expectLightOfFrame(speed, radius, f);
    std::mt19937 gen(3);
    // C++ leaves the order of argument evaluation open, so compilers may hand the draws to
    // different parameters. The expected position is worked out from the same arguments, so the
    // check holds either way.
    for (int i = 0; i < 300000; ++i)
        expectLightOfFrame(static_cast<std::int16_t>(gen()), static_cast<std::int16_t>(gen()), static_cast<std::int32_t>(gen()));
    // With a sum this close to a half, a tiny error in a sine tips the rounding and moves the
    // light by a pixel.
    for (std::int32_t f : kNearHalfFrames) expectLightOfFrame(11, 61, f);
}

struct ShadeCase {
    std::int16_t lightX;
    std::int16_t lightY;
    std::int16_t lightSize;
};

using platform::KernelSet;

// The sets compiled into this build. Being built does not mean the CPU can run them, so each test
// asks kernelSetSupported before selecting one.
const std::vector<KernelSet> kKernelSets = testsupport::builtKernelSets();

class FastShadeTest : public TorvaneTest,
                      public ::testing::WithParamInterface<std::tuple<ShadeCase, KernelSet>> {};

// Seed 1 has a zero border, seed 2 a random one, and seed 3 is rewritten as a steep pattern, so
// the kernels meet both border kinds and extreme slopes.
TEST_P(FastShadeTest, FastLoopGivesTheBytesOfTheLiteralOne) {
    const auto& [c, kernels] = GetParam();
    if (!platform::kernelSetSupported(kernels)) GTEST_SKIP() << "the CPU cannot run these kernels";
    torvane::selectKernels(kernels);
    for (unsigned seed : {1u, 2u, 3u}) {
        randomField(testRelief(), seed, seed == 1);
        // The index test comes down to (x + y) mod 4: remainders 2 and 3 become 255, the others 0
        // or 1. Points two apart in a row or column thus differ by 254 or 255, with the sign
        // changing along the way.
        if (seed == 3) {
            // steep fields: slopes of +-255 everywhere
            for (std::size_t i = 0; i < testRelief().size(); ++i)
                testRelief()[i] = ((i / 320 + i) & 2) ? 255 : testRelief()[i] & 1;
        }
        Surface320 expected{};
        slowShade(testRelief(), expected, c.lightX, c.lightY, c.lightSize);
        Surface320& got = testScreen();
        // The comparison covers all 64000 bytes, border included. Shading leaves the border alone,
        // so both pictures must start out as zeros there.
        got.fill(0);
        torvane::shadeRelief(testRelief(), got, c.lightX, c.lightY, c.lightSize);
        ASSERT_EQ(std::memcmp(expected.data(), got.data(), 64000), 0)
            << "light " << c.lightX << "," << c.lightY << " size " << c.lightSize << " seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, FastShadeTest,
    ::testing::Combine(
        ::testing::Values(ShadeCase{222, 112, 16}, ShadeCase{160, 100, 1}, ShadeCase{0, 0, 3},
                          ShadeCase{318, 198, 7}, ShadeCase{-400, 900, 16}, ShadeCase{222, 112, 64},
                          ShadeCase{222, 112, 32767}, ShadeCase{222, 112, -1}, ShadeCase{222, 112, -16},
                          ShadeCase{222, 112, -32768},
                          // sizes around the powers of two, inside and outside the
                          // range where no sum can wrap
                          ShadeCase{160, 100, 2}, ShadeCase{160, 100, 5}, ShadeCase{100, 150, 17},
                          ShadeCase{222, 112, 255}, ShadeCase{222, 112, 16385}, ShadeCase{2000, 3000, 3},
                          ShadeCase{1500, 1500, 2}, ShadeCase{-3000, -3000, 7}, ShadeCase{160, 100, -3},
                          ShadeCase{160, 100, -32767},
                          // light terms that wrap in 16 bits inside the frame
                          ShadeCase{32767, 32767, 16}, ShadeCase{-32768, -32768, 16},
                          ShadeCase{32700, -32700, 5}, ShadeCase{8300, 8200, -1},
                          ShadeCase{16400, 100, 1}, ShadeCase{-16300, 24500, 2}),
        ::testing::ValuesIn(kKernelSets)),
    [](const auto& info) {
        // Test names may hold just letters, digits and underscores, so a minus sign is written as
        // m: light -400, 900 with size 16 starts as xm400_y900_size16_. The kernel name at the end
        // keeps the names unique across sets. Values are widened to int, so negating -32768 is
        // fine.
        const ShadeCase& c = std::get<0>(info.param);
        std::string name;
        auto add = [&name](const char* label, int v) {
            name.append(label);
            if (v < 0) name.push_back('m');
            name.append(std::to_string(v < 0 ? -v : v));
        };
        add("x", c.lightX);
        add("_y", c.lightY);
        add("_size", c.lightSize);
        name.append("_");
        name.append(platform::kernelSetName(std::get<1>(info.param)));
        return name;
    });

// Every lightSize from -40 to 40 and a run of large ones, on every kernel,
// with the light near the picture.
TEST_F(RendererTest, EveryKernelMatchesTheLiteralLoopOverManySizes) {
    randomField(testRelief(), 11, true);
    std::vector<int> sizes;
    // Size 0 is replaced by 1, so 0 is not run and 1 is run twice.
    for (int v = -40; v <= 40; ++v) sizes.push_back(v == 0 ? 1 : v);
    for (int v : {127, 128, 129, 1000, 4095, 4096, 4097, 8191, 8192, 16383, 16384, 32766, -129, -4096, -16385})
        sizes.push_back(v);
    for (KernelSet k : kKernelSets) {
        // A skip here would end the whole test, so an unsupported set is passed over and the
        // remaining ones still run.
        if (!platform::kernelSetSupported(k)) continue;
        torvane::selectKernels(k);
        for (int size : sizes) {
            Surface320 expected{};
            slowShade(testRelief(), expected, 200, 80, static_cast<std::int16_t>(size));
            testScreen().fill(0);
            torvane::shadeRelief(testRelief(), testScreen(), 200, 80, static_cast<std::int16_t>(size));
            ASSERT_EQ(std::memcmp(expected.data(), testScreen().data(), 64000), 0)
                << platform::kernelSetName(k) << " size " << size;
        }
    }
}

// The vector loops pick their block starts for maps on a cache line; maps
// and pictures at any other byte offset must shade the same.
TEST_F(RendererTest, EveryKernelShadesMapsAtAnyByteOffset) {
    // Reaching a 64-byte boundary takes up to 63 bytes and the offset up to 63 more, so 128 spare
    // bytes are enough for the map. The picture is shifted by at most 63.
    static std::uint8_t heightBytes[64000 + 128];
    static std::uint8_t pictureBytes[64000 + 64];
    randomField(testRelief(), 12, true);
    Surface320 expected{};
    slowShade(testRelief(), expected, 222, 112, 16);
    for (KernelSet k : kKernelSets) {
        if (!platform::kernelSetSupported(k)) continue;
        torvane::selectKernels(k);
        for (std::size_t offset : {0u, 1u, 17u, 31u, 32u, 33u, 63u}) {
            // Offsets counted from a 64-byte boundary inside the buffers.
            const auto base = reinterpret_cast<std::uintptr_t>(heightBytes);
            // If base % 64 is 16, the map moves up by 48 to the boundary. The outer % 64 turns a
            // full 64 into 0 when the buffer is already aligned.
            std::uint8_t* h = heightBytes + ((64 - base % 64) % 64) + offset;
            // Shifts the picture by another amount than the map for most offsets: 1 gives 7, 17
            // gives 55 and 63 gives 57. Loops that rely on both sharing an alignment would fail
            // here.
            std::uint8_t* out = pictureBytes + (offset * 7) % 64;
            std::memcpy(h, testRelief().data(), 64000);
            std::memset(out, 0, 64000);
            // Surface320 is an array of bytes: any address is one.
            torvane::shadeRelief(*reinterpret_cast<const Surface320*>(h), *reinterpret_cast<Surface320*>(out), 222,
                                 112, 16);
            ASSERT_EQ(std::memcmp(expected.data(), out, 64000), 0)
                << platform::kernelSetName(k) << " offset " << offset;
        }
    }
}

TEST_F(RendererTest, FlatFieldShadesByDistanceFromTheLightPoint) {
    // Light at lightX 159, lightY 99: the light point is (160, 100).
    struct Probe {
        int x, y, index;
    };
    // k is the sum of the horizontal and vertical distances from the light point, and at size 16
    // the pixel drops q = k / 4 entries, rounded down, below its ramp top. For (255, 100), k is 95
    // and q is 23, giving 104. At k = 255 the drop of 63 reaches entry 64, still in ramp 1; from
    // 256 on the pixel is entry 0.
    const Probe probes[] = {
        {160, 100, 127}, {163, 100, 127}, {161, 102, 127},  // k = 0..3: q = 0
        {164, 100, 126}, {160, 96, 126},                    // k = 4: q = 1
        {1, 100, 127 - 39},                                 // k = 159: q = 39
        {1, 1, 0},                                          // k = 258: beyond the ramp
        {255, 100, 127 - 23},                               // k = 95
        {318, 197, 64},                                     // k = 255: the ramp's black entry
        {318, 198, 0},                                      // k = 256: black
    };
    testRelief().fill(100);  // ramp 1, no slope anywhere
    torvane::shadeRelief(testRelief(), testScreen(), 159, 99, 16);
    for (const Probe& p : probes) {
        EXPECT_EQ(testScreen()[at(p.x, p.y)], p.index) << p.x << "," << p.y;
    }
}

// The heights are the two ends of each band of 64. The probe sits on the light point of a flat
// field, so nothing darkens it and the ramp top shows: height 128 gives 2 * 64 + 63 = 191.
TEST_F(RendererTest, HeightBandsChooseTheRamp) {
    for (int h : {0, 63, 64, 127, 128, 191, 192, 255}) {
        testRelief().fill(static_cast<std::uint8_t>(h));
        torvane::shadeRelief(testRelief(), testScreen(), 159, 99, 16);
        EXPECT_EQ(testScreen()[at(160, 100)], (h / 64) * 64 + 63) << h;
    }
}

// With a size this large, neither the distance nor the random slopes take a single step off the
// ramp top. The loops stay inside the border, which shading does not write.
TEST_F(RendererTest, HugeLightSizeShowsEveryPixelAtItsRampTop) {
    randomField(testRelief(), 7, true);
    torvane::shadeRelief(testRelief(), testScreen(), 222, 112, 30000);
    for (int y = 1; y <= 198; ++y)
        for (int x = 1; x <= 318; ++x)
            ASSERT_EQ(testScreen()[at(x, y)], (testRelief()[at(x, y)] / 64) * 64 + 63);
}

// The relief has a random border here, so heights leaking into the picture's edge would show
// against the 0xAA marks. The strip is switched on because it writes row 198, right beside the
// bottom border.
TEST_F(RendererTest, BorderIsNeverWritten) {
    randomField(testRelief(), 3, false);
    testScreen().fill(0xAA);
    settings.paletteStrip = 1;
    for (int i = 0; i < 3; ++i) torvane::renderBumpLight(testRelief(), testScreen());
    for (int x = 0; x < 320; ++x) {
        ASSERT_EQ(testScreen()[at(x, 0)], 0xAA);
        ASSERT_EQ(testScreen()[at(x, 199)], 0xAA);
    }
    for (int y = 0; y < 200; ++y) {
        ASSERT_EQ(testScreen()[at(0, y)], 0xAA);
        ASSERT_EQ(testScreen()[at(319, y)], 0xAA);
    }
}

// Column 32 + i shows entry i, so the strip spans columns 32 to 287. Resetting the counter to 10
// before each render gives all three the same light at frame 11, which leaves the strip as the one
// difference between them.
TEST_F(RendererTest, PaletteStripCoversTheMiddleOfRow198) {
    randomField(testRelief(), 4, true);
    settings.paletteStrip = 0;
    settings.frameCounter = 10;
    torvane::renderBumpLight(testRelief(), testScreen());
    // A copy, because the next renders overwrite the screen.
    const Surface320 plain = testScreen();

    settings.paletteStrip = 1;
    settings.frameCounter = 10;
    torvane::renderBumpLight(testRelief(), testScreen());
    for (int i = 0; i < 256; ++i) EXPECT_EQ(testScreen()[at(32 + i, 198)], i);
    for (int x = 1; x <= 31; ++x) EXPECT_EQ(testScreen()[at(x, 198)], plain[at(x, 198)]);
    for (int x = 288; x <= 318; ++x) EXPECT_EQ(testScreen()[at(x, 198)], plain[at(x, 198)]);
    for (int x = 1; x <= 318; ++x) EXPECT_EQ(testScreen()[at(x, 197)], plain[at(x, 197)]);

    // Switching the strip off must bring back the plain picture, with no strip pixels left over
    // from the render before.
    settings.paletteStrip = 0;
    settings.frameCounter = 10;
    torvane::renderBumpLight(testRelief(), testScreen());
    EXPECT_EQ(std::memcmp(testScreen().data(), plain.data(), 64000), 0);
}

// Relies on the fixture's start settings: counter 0, so the render uses frame 1 with the light at
// (222, 112), and no strip, since slowShade draws none.
TEST_F(RendererTest, RenderUsesTheMovedLightAndTheCurrentSize) {
    randomField(testRelief(), 5, true);
    settings.lightSize = 9;
    torvane::renderBumpLight(testRelief(), testScreen());
    Surface320 expected{};
    slowShade(testRelief(), expected, 222, 112, 9);
    EXPECT_EQ(std::memcmp(expected.data(), testScreen().data(), 64000), 0);
    // A change of size is seen at once.
    settings.lightSize = 16;
    // Puts the light back to frame 1, so the size is the one thing that changes between the two
    // renders.
    settings.frameCounter = 0;
    torvane::renderBumpLight(testRelief(), testScreen());
    slowShade(testRelief(), expected, 222, 112, 16);
    EXPECT_EQ(std::memcmp(expected.data(), testScreen().data(), 64000), 0);
}

}  // namespace
}  // namespace torvane_test
