#include <gtest/gtest.h>

#include <utility>

#include "platform/machine/console.h"
#include "platform/headless/headless.h"

namespace {

using platform::random;

class RandomTest : public ::testing::Test {
protected:
    void SetUp() override { platform::startHeadless({}); }
};

TEST_F(RandomTest, FreshGeneratorStartsAtZero) {
    EXPECT_EQ(platform::randomSeed(), 0u);
    // seed 1: 1 * 255 >> 32 = 0
    EXPECT_EQ(random(255), 0);
    EXPECT_EQ(platform::randomSeed(), 1u);
    // seed 134775814: 134775814 * 255 = 34367832570, >> 32 = 8
    EXPECT_EQ(random(255), 8);
    EXPECT_EQ(platform::randomSeed(), 134775814u);
}

TEST_F(RandomTest, SeedWrapsModulo2To32) {
    platform::setRandomSeed(0xFFFFFFFFu);
    random(1);
    // 0xFFFFFFFF * 134775813 + 1 = -134775813 + 1 (mod 2^32)
    EXPECT_EQ(platform::randomSeed(), 0u - 134775812u);
}

// Seeds that the next draw turns into 0x80000000 and 0xFFFFFFFF (worked out
// with the multiplier's inverse modulo 2^32, 0xD94FA8CD).
constexpr std::uint32_t kBeforeHalf = 0xA6B05733u;
constexpr std::uint32_t kBeforeTop = 0x4D60AE66u;

TEST_F(RandomTest, TopSeedGivesLargestValue) {
    platform::setRandomSeed(kBeforeTop);
    EXPECT_EQ(random(255), 254);
    platform::setRandomSeed(kBeforeTop);
    EXPECT_EQ(random(0), 0);
    platform::setRandomSeed(kBeforeTop);
    EXPECT_EQ(random(65535), 65534);
}

TEST_F(RandomTest, RealVariantsDifferInTheirOffset) {
    // first draw: seed 1
    EXPECT_DOUBLE_EQ(platform::randomRealSigned(), (1.0 + 2147483648.0) / 4294967296.0);
    platform::setRandomSeed(0);
    EXPECT_DOUBLE_EQ(platform::randomRealUnsigned(), 1.0 / 4294967296.0);
    // seed 0x80000000 is -2^31 signed: 0 for one variant, 0.5 for the other
    platform::setRandomSeed(kBeforeHalf);
    EXPECT_EQ(platform::randomRealSigned(), 0.0);
    platform::setRandomSeed(kBeforeHalf);
    EXPECT_EQ(platform::randomRealUnsigned(), 0.5);
    // seed 0xFFFFFFFF stays below 1 in both
    platform::setRandomSeed(kBeforeTop);
    EXPECT_EQ(platform::randomRealSigned(), 0.5 - 1.0 / 4294967296.0);
    platform::setRandomSeed(kBeforeTop);
    EXPECT_EQ(platform::randomRealUnsigned(), 1.0 - 1.0 / 4294967296.0);
}

TEST_F(RandomTest, RandomizeReadsTheTimeOfDay) {
    platform::HeadlessConfig config;
    config.clockNs = ((12LL * 3600 + 34 * 60 + 56) * 100 + 78) * 10000000LL;  // 12:34:56.78
    platform::startHeadless(config);
    platform::randomize();
    // high 16 bits 56 * 256 + 78, low 16 bits 12 * 256 + 34
    EXPECT_EQ(platform::randomSeed(), (14414u << 16) | 3106u);
}

// The jump ahead agrees with stepping the generator one draw at a time,
// for short and long jumps and from seeds near the wrap.
TEST_F(RandomTest, JumpAheadEqualsSteppingOneByOne) {
    for (std::uint32_t start : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu, 123456789u}) {
        platform::setRandomSeed(start);
        std::uint64_t stepped = 0;
        for (std::uint64_t steps : {0ull, 1ull, 2ull, 3ull, 16ull, 31ull, 1000ull, 65537ull}) {
            while (stepped < steps) {
                random(1);
                ++stepped;
            }
            EXPECT_EQ(platform::jumpSeed(start, steps), platform::randomSeed()) << start << " " << steps;
        }
    }
    // a whole period of 2^32 steps comes back to the start
    EXPECT_EQ(platform::jumpSeed(42u, 1ull << 32), 42u);
    // long jumps, every byte of the count in use: two jumps in turn are one
    // of their sum, and a jump and the rest of the period come back
    for (const auto& [a, b] : {std::pair{0x12345678ull, 0x9ABCDEF0ull}, std::pair{0xFFFFFFFFull, 0xFFFFFFFFull},
                               std::pair{0x80000000ull, 0x7F00FF01ull}}) {
        EXPECT_EQ(platform::jumpSeed(platform::jumpSeed(777u, a), b), platform::jumpSeed(777u, a + b)) << a << " " << b;
        EXPECT_EQ(platform::jumpSeed(platform::jumpSeed(777u, a), (1ull << 32) - a), 777u) << a;
    }
    // the draw: the high half of seed * n (seed 134775814 * 255 >> 32 = 8)
    EXPECT_EQ(platform::drawBelow(134775814u, 255), 8u);
    EXPECT_EQ(platform::drawBelow(0xFFFFFFFFu, 65535), 65534u);
}

}  // namespace

