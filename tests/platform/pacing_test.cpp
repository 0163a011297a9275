// Pacing of the frame loop on the headless backend's virtual clock: each
// frame-loop iteration takes at least one period of the speed, and a loop
// that already waits for the retrace is not held up further.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/machine/display.h"
#include "platform/headless/headless.h"
#include "platform/host/options.h"
#include "platform/machine/state.h"

namespace {

constexpr std::int64_t kWorkNs = 1000;  // 1 us of work per frame

// Virtual time since the start of the run (the clock starts at the first
// switch into graphics mode).
std::int64_t now() { return platform::pc().backend->nowNs(); }

// Boundary n of a clock at `rate` periods per 1000 s: ceil(n * 10^12 / rate),
// worked out by long division.
std::int64_t boundary(std::int64_t n, std::int64_t rate) {
    const std::int64_t scaled = n * 1000000000000LL;
    return scaled / rate + (scaled % rate != 0 ? 1 : 0);
}

void startGraphics(std::int64_t speed, std::int64_t frameNs) {
    platform::HeadlessConfig config;
    config.speed = speed;
    config.frameNs = frameNs;
    platform::startHeadless(config);
    platform::setVideoMode(0x13);
    ASSERT_EQ(now(), 0);
}

TEST(PacingTest, BoundaryFormulaByHand) {
    // 10^12 / 70086 = 14268184.8..., twice that 28536369.6...
    EXPECT_EQ(boundary(1, 70086), 14268185);
    EXPECT_EQ(boundary(2, 70086), 28536370);
    EXPECT_EQ(boundary(70086, 70086), 1000000000000LL);
    EXPECT_EQ(platform::kPeriodSpeed, 70086);
}

TEST(PacingTest, LoopThatNeverWaitsGetsOneRetracePeriodPerIteration) {
    startGraphics(platform::kPeriodSpeed, kWorkNs);
    platform::frameEnd();
    EXPECT_EQ(now(), 14268185);
    platform::frameEnd();
    EXPECT_EQ(now(), 28536370);
    for (std::int64_t n = 3; n <= 1000; ++n) {
        platform::frameEnd();
        ASSERT_EQ(now(), boundary(n, 70086)) << "after frame " << n;
    }
    for (std::int64_t n = 1001; n <= 70086; ++n) platform::frameEnd();
    EXPECT_EQ(now(), 1000LL * 1000000000LL);  // 70086 frames in 1000 s
}

// A loop that waits for the retrace itself crosses a boundary each
// iteration: pacing adds nothing, one period per iteration, not two.
enum class Wait { Edge, Active };

TEST(PacingTest, LoopThatWaitsForTheRetraceGetsNoExtraSleep) {
    for (Wait wait : {Wait::Edge, Wait::Active}) {
        SCOPED_TRACE(wait == Wait::Edge ? "waitRetraceEdge" : "waitRetraceActive");
        startGraphics(platform::kPeriodSpeed, kWorkNs);
        for (std::int64_t n = 1; n <= 500; ++n) {
            if (wait == Wait::Edge)
                platform::waitRetraceEdge();
            else
                platform::waitRetraceActive();
            platform::frameEnd();
            // Edge: the wait goes to boundary n, then 1 us of work.
            // Active: the retrace is active at boundary n - 1 (no wait),
            // 1 us of work, then pacing sleeps to boundary n.
            const std::int64_t expected =
                wait == Wait::Edge ? boundary(n, 70086) + kWorkNs : boundary(n, 70086);
            ASSERT_EQ(now(), expected) << "after frame " << n;
        }
    }
}

TEST(PacingTest, WorkLongerThanAPeriodIsNotSlowedFurther) {
    startGraphics(platform::kPeriodSpeed, 20000000);  // 20 ms > 14.27 ms
    for (std::int64_t n = 1; n <= 200; ++n) {
        platform::frameEnd();
        ASSERT_EQ(now(), n * 20000000) << "after frame " << n;
    }
}

TEST(PacingTest, WorkShorterThanAPeriodIsHeldToThePeriod) {
    startGraphics(platform::kPeriodSpeed, 10000000);  // 10 ms < 14.27 ms
    for (std::int64_t n = 1; n <= 200; ++n) {
        platform::frameEnd();
        ASSERT_EQ(now(), boundary(n, 70086)) << "after frame " << n;
    }
}

TEST(PacingTest, SpeedNGivesNIterationsPerSecond) {
    struct Case {
        std::int64_t speed;  // per 1000 s
        std::int64_t perSecond;
        std::int64_t periodNs;  // by hand: 10^9 / perSecond
    };
    const Case cases[] = {
        {1000000, 1000, 1000000},  // --speed 1000
        {50000, 50, 20000000},     // --speed 50
        {1000, 1, 1000000000},     // --speed 1
        {100000000, 100000, 10000},  // --speed 100000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        startGraphics(c.speed, kWorkNs);
        for (std::int64_t n = 1; n <= c.perSecond; ++n) {
            platform::frameEnd();
            ASSERT_EQ(now(), n * c.periodNs) << "after frame " << n;
        }
        EXPECT_EQ(now(), 1000000000LL);
    }
    // a speed whose periods are not whole nanoseconds: 3 per second
    startGraphics(3000, kWorkNs);
    const std::int64_t expected[] = {333333334, 666666667, 1000000000, 1333333334};
    for (std::int64_t e : expected) {
        platform::frameEnd();
        EXPECT_EQ(now(), e);
    }
}

TEST(PacingTest, SpeedZeroLeavesTheClockToTheWork) {
    startGraphics(0, kWorkNs);
    for (std::int64_t n = 1; n <= 1000; ++n) {
        platform::frameEnd();
        ASSERT_EQ(now(), n * kWorkNs);
    }
}

TEST(PacingTest, DefaultCaptureSettingsKeepOnePeriodPerFrame) {
    // speed 0 and frameNs 0 as the capture tool runs; and the same frame
    // time at period speed, where every frame already crosses a boundary
    for (std::int64_t speed : {std::int64_t{0}, platform::kPeriodSpeed}) {
        SCOPED_TRACE(speed);
        platform::HeadlessConfig config;
        config.speed = speed;
        platform::startHeadless(config);
        platform::setVideoMode(0x13);
        for (std::int64_t n = 1; n <= 1000; ++n) {
            platform::frameEnd();
            ASSERT_EQ(now(), boundary(n, 70086)) << "after frame " << n;
        }
    }
    EXPECT_EQ(platform::HeadlessConfig{}.speed, 0);
    EXPECT_EQ(platform::HeadlessConfig{}.frameNs, 0);
}

TEST(PacingTest, ChangedSpeedStartsInThePeriodItIsIn) {
    startGraphics(0, kWorkNs);
    for (int n = 0; n < 10; ++n) platform::frameEnd();
    ASSERT_EQ(now(), 10 * kWorkNs);
    platform::setSpeed(1000);  // 1 per second from now on
    platform::frameEnd();
    EXPECT_EQ(now(), 1000000000LL);
    platform::frameEnd();
    EXPECT_EQ(now(), 2000000000LL);
    platform::setSpeed(50000);  // 50 per second: boundaries every 20 ms
    platform::frameEnd();
    EXPECT_EQ(now(), 2020000000LL);
    platform::setSpeed(0);
    platform::frameEnd();
    EXPECT_EQ(now(), 2020000000LL + kWorkNs);
}

TEST(PacingTest, NoPacingOnceTheRunIsClosing) {
    platform::HeadlessConfig config;
    config.speed = platform::kPeriodSpeed;
    config.frameNs = kWorkNs;
    config.frames = 3;
    platform::startHeadless(config);
    platform::setVideoMode(0x13);
    platform::frameEnd();
    platform::frameEnd();
    ASSERT_EQ(now(), boundary(2, 70086));
    // the run is over at the end of frame 3: from then on the clock stands
    // still and nothing is paced
    for (int n = 0; n < 3; ++n) platform::frameEnd();
    EXPECT_EQ(now(), boundary(2, 70086));
}

TEST(PacingTest, TextModeFramesBeforeTheClockStartsDoNotDelayTheFirstGraphicsFrames) {
    // A program's start-up loop in text mode runs while the virtual clock
    // stands still; once the clock starts, each frame still gets one period
    // (the first graphics frame ends at boundary 1, 14268185 ns, not 3).
    platform::HeadlessConfig config;
    config.speed = platform::kPeriodSpeed;
    config.frameNs = kWorkNs;
    platform::startHeadless(config);
    platform::frameEnd();
    platform::frameEnd();
    platform::setVideoMode(0x13);
    ASSERT_EQ(now(), 0);
    platform::frameEnd();
    EXPECT_EQ(now(), boundary(1, 70086));
    platform::frameEnd();
    EXPECT_EQ(now(), boundary(2, 70086));
}

}  // namespace
