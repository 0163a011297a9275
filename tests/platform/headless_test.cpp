#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include "platform/machine/console.h"
#include "platform/machine/display.h"
#include "platform/headless/headless.h"
#include "tests/support/small_programs.h"

namespace {

using platform::Keystroke;
using platform::ScheduledKey;

TEST(HeadlessTest, ScriptedKeysArriveAtTheFirstCheckAfterTheFrameBefore) {
    platform::HeadlessConfig config;
    config.keys = {{0, {'a', 0}}, {3, {'c', 0}}, {1, {'b', 0}}, {3, {'d', 0}}};
    platform::startHeadless(config);
    // frame 0's key is there from the start, frame 1's at the first check
    EXPECT_EQ(platform::readKey(), 'a');
    EXPECT_TRUE(platform::keyPressed());
    EXPECT_EQ(platform::readKey(), 'b');
    platform::frameEnd();  // frame 1
    EXPECT_FALSE(platform::keyPressed());
    platform::frameEnd();  // frame 2
    EXPECT_TRUE(platform::keyPressed());
    EXPECT_EQ(platform::readKey(), 'c');
    EXPECT_EQ(platform::readKey(), 'd');
    EXPECT_FALSE(platform::keyPressed());
}

TEST(HeadlessTest, AnswersThenSpace) {
    platform::HeadlessConfig config;
    config.answers = {{'x', 0}, {0, 80}};
    platform::startHeadless(config);
    EXPECT_EQ(platform::readKey(), 'x');
    EXPECT_EQ(platform::readKey(), 0);
    EXPECT_EQ(platform::readKey(), 80);
    EXPECT_EQ(platform::readKey(), ' ');
    EXPECT_EQ(platform::readKey(), ' ');
}

void countFrames(int frame, void* user) { *static_cast<int*>(user) = frame; }

TEST(HeadlessTest, RunEndsAfterTheLastFrame) {
    platform::HeadlessConfig config;
    config.frames = 2;
    int lastHooked = 0;
    config.frameHook = countFrames;
    config.hookUser = &lastHooked;
    config.keys = {{3, {'z', 0}}};
    platform::startHeadless(config);
    platform::setVideoMode(0x13);
    platform::frameEnd();
    EXPECT_FALSE(platform::keyPressed());
    platform::frameEnd();
    // frame 3 gets Esc, not its scripted key
    ASSERT_TRUE(platform::keyPressed());
    EXPECT_EQ(platform::readKey(), 27);
    EXPECT_FALSE(platform::keyPressed());
    const std::int64_t before = platform::headlessTimeOfDayNs();
    platform::waitRetraceEdge();
    EXPECT_EQ(platform::headlessTimeOfDayNs(), before);
    platform::frameEnd();
    EXPECT_EQ(lastHooked, 2);
    EXPECT_EQ(platform::headlessFramesDone(), 3);
}

TEST(HeadlessTest, FramesTakeTheirTime) {
    platform::HeadlessConfig config;
    config.frameNs = 50000000;  // 50 ms
    platform::startHeadless(config);
    platform::frameEnd();  // still text mode: the clock stands still
    EXPECT_EQ(platform::headlessTimeOfDayNs(), platform::kNoon);
    platform::setVideoMode(0x13);
    for (int i = 0; i < 20; ++i) platform::frameEnd();
    EXPECT_EQ(platform::headlessTimeOfDayNs(), platform::kNoon + 1000000000LL);
    // 18.2 ticks later
    EXPECT_EQ(platform::biosTicks(), 786521u + 18u);
    // default: one retrace period per frame, 70086 frames in 1000 s
    platform::startHeadless({});
    platform::setVideoMode(0x13);
    for (int i = 0; i < 70086; ++i) platform::frameEnd();
    EXPECT_EQ(platform::headlessTimeOfDayNs(), platform::kNoon + 1000LL * 1000000000LL);
}

// A dump that cannot be written ends the run at once, with the reason
// kept for the capture tool; nothing more is written after the failure.
TEST(HeadlessTest, FailedDumpWriteEndsTheRun) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    platform::HeadlessConfig config;
    config.frames = 1000;
    config.keys = {{2, {'a', 0}}};
    config.dump = full;
    platform::startHeadless(config);
    EXPECT_EQ(platform::headlessDumpError(), 0);
    platform::setVideoMode(0x13);
    platform::frameEnd();
    EXPECT_EQ(platform::headlessDumpError(), ENOSPC);
    // frame 2 gets Esc, not its scripted key
    ASSERT_TRUE(platform::keyPressed());
    EXPECT_EQ(platform::readKey(), 27);
    std::fclose(full);
    // a new run starts clean
    platform::startHeadless({});
    EXPECT_EQ(platform::headlessDumpError(), 0);
}

// After the last frame the clock stands still: a run's virtual time is its
// frames' time, which the capture tool bounds.
TEST(HeadlessTest, ClockStopsAfterTheLastFrame) {
    platform::HeadlessConfig config;
    config.frames = 3;
    config.frameNs = 1000000;
    platform::startHeadless(config);
    platform::setVideoMode(0x13);
    for (int i = 0; i < 10; ++i) platform::frameEnd();
    EXPECT_EQ(platform::headlessTimeOfDayNs(), platform::kNoon + 2000000);
}

// A program that never ends: it ignores Esc and goes on drawing frames.
int runForever() {
    platform::setVideoMode(0x13);
    for (;;) {
        while (platform::keyPressed()) platform::readKey();
        platform::frameEnd();
    }
}


// A program that does not end after its Esc is given up 1000 frames after
// the last one, and the caller hears of it; one that does end returns its
// own code.
TEST(HeadlessTest, ProgramThatDoesNotEndIsGivenUp) {
    platform::HeadlessConfig config;
    config.frames = 5;
    platform::startHeadless(config);
    EXPECT_EQ(platform::runHeadless(runForever), platform::kHeadlessStuck);
    EXPECT_EQ(platform::headlessFramesDone(), 5 + 1001);

    platform::startHeadless(config);
    EXPECT_EQ(platform::runHeadless(tests::endAfterEsc), 7);
    EXPECT_EQ(platform::headlessFramesDone(), 6);
}

}  // namespace
