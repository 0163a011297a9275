/*
 * Feeds keystrokes into the platform's key buffer and checks the order in which they come back.
 * The tests push with pushKeystroke and take out with keyPressed and readKey, which share one
 * buffer. requestClose and frameEnd then change what a read gives.
 */
#include <gtest/gtest.h>

#include "platform/machine/console.h"
#include "platform/machine/display.h"
#include "platform/headless/headless.h"

namespace {

using platform::Keystroke;

class KeyboardTest : public ::testing::Test {
protected:
    // The tests count on an empty buffer and no close request here; with keys left over, fifteen
    // pushes would not all fit.
    void SetUp() override { platform::startHeadless({}); }
};

TEST_F(KeyboardTest, ExtendedKeyReadsAsZeroThenScanCode) {
    platform::pushKeystroke(Keystroke{0, 72});
    platform::pushKeystroke(Keystroke{'a', 30});
    ASSERT_TRUE(platform::keyPressed());
    EXPECT_EQ(platform::readKey(), 0);
    // the pending scan code counts as a waiting key
    ASSERT_TRUE(platform::keyPressed());
    EXPECT_EQ(platform::readKey(), 72);
    EXPECT_EQ(platform::readKey(), 'a');
    EXPECT_FALSE(platform::keyPressed());
}

TEST_F(KeyboardTest, KeyPressedConsumesNothing) {
    platform::pushKeystroke(Keystroke{'x', 45});
    EXPECT_TRUE(platform::keyPressed());
    EXPECT_TRUE(platform::keyPressed());
    EXPECT_EQ(platform::readKey(), 'x');
    EXPECT_FALSE(platform::keyPressed());
}

TEST_F(KeyboardTest, BufferHoldsFifteenKeystrokes) {
    for (int i = 0; i < 15; ++i)
        EXPECT_TRUE(platform::pushKeystroke(Keystroke{static_cast<std::uint8_t>('a' + i), 0}));
    EXPECT_FALSE(platform::pushKeystroke(Keystroke{'z', 0}));
    for (int i = 0; i < 15; ++i) EXPECT_EQ(platform::readKey(), 'a' + i);
    EXPECT_FALSE(platform::keyPressed());
    // an extended key takes one slot, not two
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(platform::pushKeystroke(Keystroke{0, 80}));
    EXPECT_FALSE(platform::pushKeystroke(Keystroke{0, 80}));
}

// The 'a' pushed before the close is not read back: the first read gives 27 and the buffer then
// counts as empty.
TEST_F(KeyboardTest, ClosingHandsOutOneEscapePerFrame) {
    platform::pushKeystroke(Keystroke{'a', 0});
    platform::requestClose();
    ASSERT_TRUE(platform::keyPressed());
    EXPECT_EQ(platform::readKey(), 27);
    // a loop that drains the buffer ends
    EXPECT_FALSE(platform::keyPressed());
    // a blocking read never waits
    EXPECT_EQ(platform::readKey(), 27);
    // The end of a frame makes one more Escape wait, so a loop that polls once a frame sees it
    // again.
    platform::frameEnd();
    EXPECT_TRUE(platform::keyPressed());
    EXPECT_EQ(platform::readKey(), 27);
}

}  // namespace
