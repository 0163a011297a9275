// The picture triple buffer between the program's thread and the window's,
// and the key queue the other way.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/machine/console.h"
#include "platform/host/handover.h"
#include "platform/headless/headless.h"
#include "platform/machine/state.h"

namespace {

using platform::PictureHandover;
using platform::Snapshot;

// The three slots are always distinct: the writer's, the middle one and
// the reader's.
void expectDistinctSlots(const PictureHandover& h) {
    const int middle = static_cast<int>(h.middle.load() & 3u);
    EXPECT_NE(h.back, h.front);
    EXPECT_NE(h.back, middle);
    EXPECT_NE(h.front, middle);
    EXPECT_GE(h.back, 0);
    EXPECT_LT(h.back, 3);
    EXPECT_GE(h.front, 0);
    EXPECT_LT(h.front, 3);
    EXPECT_LT(middle, 3);
}

void publish(PictureHandover& h, std::uint8_t mode) {
    platform::handoverBack(h).mode = mode;
    platform::handoverPublish(h);
}

TEST(HandoverTest, SingleThreadSemantics) {
    auto h = std::make_unique<PictureHandover>();
    platform::resetHandover(*h);
    expectDistinctSlots(*h);
    EXPECT_FALSE(platform::handoverPending(*h));
    EXPECT_FALSE(platform::handoverTake(*h));  // nothing published yet
    expectDistinctSlots(*h);

    publish(*h, 0x13);
    expectDistinctSlots(*h);
    EXPECT_TRUE(platform::handoverPending(*h));
    EXPECT_TRUE(platform::handoverPending(*h));  // until taken
    EXPECT_EQ(h->published.load(), 1u);
    ASSERT_TRUE(platform::handoverTake(*h));
    EXPECT_EQ(platform::handoverFront(*h).mode, 0x13);
    EXPECT_FALSE(platform::handoverPending(*h));
    EXPECT_FALSE(platform::handoverTake(*h));  // once only
    EXPECT_EQ(platform::handoverFront(*h).mode, 0x13);  // the taken one stays
    expectDistinctSlots(*h);

    // the newest of two wins, the older is never seen
    publish(*h, 1);
    publish(*h, 2);
    expectDistinctSlots(*h);
    EXPECT_TRUE(platform::handoverPending(*h));
    ASSERT_TRUE(platform::handoverTake(*h));
    EXPECT_EQ(platform::handoverFront(*h).mode, 2);
    EXPECT_FALSE(platform::handoverTake(*h));
    EXPECT_EQ(h->published.load(), 3u);

    // the writer's slot is never the one the reader shows
    for (std::uint8_t i = 10; i < 40; ++i) {
        publish(*h, i);
        expectDistinctSlots(*h);
        if (i % 3 == 0) {
            ASSERT_TRUE(platform::handoverTake(*h));
            EXPECT_EQ(platform::handoverFront(*h).mode, i);
            expectDistinctSlots(*h);
        }
        // writing the back slot does not change what the reader shows
        const std::uint8_t shown = platform::handoverFront(*h).mode;
        platform::handoverBack(*h).mode = 0xEE;
        EXPECT_EQ(platform::handoverFront(*h).mode, shown);
    }

    platform::resetHandover(*h);
    EXPECT_FALSE(platform::handoverPending(*h));
    EXPECT_FALSE(platform::handoverTake(*h));
    EXPECT_EQ(h->published.load(), 0u);
}

// The bytes of a snapshot the stress test fills; the serial's low byte in
// each, the whole serial in the first text cells.
constexpr std::size_t kFilledScreen = 8192;

void fill(Snapshot& s, std::uint32_t serial) {
    const auto b = static_cast<std::uint8_t>(serial);
    std::memset(s.screen.data(), b, kFilledScreen);
    std::memset(s.screen.data() + s.screen.size() - 1024, b, 1024);
    std::memset(s.dac.data(), b, sizeof s.dac);
    s.mode = b;
    s.cursorRow = b;
    std::memcpy(&s.text[0][0], &serial, sizeof serial);
}

// True when every filled byte agrees with the serial.
bool consistent(const Snapshot& s, std::uint32_t& serial) {
    std::memcpy(&serial, &s.text[0][0], sizeof serial);
    const auto b = static_cast<std::uint8_t>(serial);
    if (s.mode != b || s.cursorRow != b) return false;
    for (std::size_t i = 0; i < kFilledScreen; ++i)
        if (s.screen[i] != b) return false;
    for (std::size_t i = s.screen.size() - 1024; i < s.screen.size(); ++i)
        if (s.screen[i] != b) return false;
    const auto* dac = reinterpret_cast<const std::uint8_t*>(s.dac.data());
    for (std::size_t i = 0; i < sizeof s.dac; ++i)
        if (dac[i] != b) return false;
    return true;
}

TEST(HandoverTest, TwoThreadStress) {
    constexpr std::uint32_t kPictures = 200000;
    auto h = std::make_unique<PictureHandover>();
    platform::resetHandover(*h);
    // serial 0 is in every slot at the start
    for (Snapshot& s : h->slots) fill(s, 0);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (std::uint32_t serial = 1; serial <= kPictures; ++serial) {
            fill(platform::handoverBack(*h), serial);
            platform::handoverPublish(*h);
        }
        done.store(true, std::memory_order_release);
    });
    std::uint32_t last = 0;
    std::uint64_t takes = 0, torn = 0, backwards = 0;
    for (;;) {
        const bool finished = done.load(std::memory_order_acquire);
        if (platform::handoverTake(*h)) {
            ++takes;
            std::uint32_t serial = 0;
            if (!consistent(platform::handoverFront(*h), serial)) ++torn;
            if (serial <= last) ++backwards;
            last = serial;
        }
        if (finished) break;
    }
    writer.join();
    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(backwards, 0u);
    EXPECT_EQ(last, kPictures);  // the newest picture is the one left
    EXPECT_GT(takes, 1u);
    EXPECT_EQ(h->published.load(), kPictures);
    EXPECT_FALSE(platform::handoverTake(*h));
}

// ---- key queue ----

class KeyQueueTest : public ::testing::Test {
protected:
    void SetUp() override { platform::startHeadless({}); }
    std::unique_ptr<platform::KeyQueue> q = std::make_unique<platform::KeyQueue>();
};

TEST_F(KeyQueueTest, PushDrainInOrder) {
    EXPECT_FALSE(platform::keysQueued(*q));
    EXPECT_EQ(platform::drainQueuedKeys(*q), 0);
    EXPECT_FALSE(platform::keyPressed());
    ASSERT_TRUE(platform::pushQueuedKey(*q, {'a', 30}));
    ASSERT_TRUE(platform::pushQueuedKey(*q, {0, 72}));
    ASSERT_TRUE(platform::pushQueuedKey(*q, {'b', 48}));
    EXPECT_TRUE(platform::keysQueued(*q));
    EXPECT_FALSE(platform::keyPressed());  // nothing reaches the program before the drain
    EXPECT_EQ(platform::drainQueuedKeys(*q), 3);
    EXPECT_FALSE(platform::keysQueued(*q));
    EXPECT_EQ(platform::readKey(), 'a');
    EXPECT_EQ(platform::readKey(), 0);
    EXPECT_EQ(platform::readKey(), 72);
    EXPECT_EQ(platform::readKey(), 'b');
    EXPECT_FALSE(platform::keyPressed());
    // order holds across the queue's wrap
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 7; ++i)
            ASSERT_TRUE(platform::pushQueuedKey(*q, {static_cast<std::uint8_t>('a' + i), 0}));
        ASSERT_EQ(platform::drainQueuedKeys(*q), 7);
        for (int i = 0; i < 7; ++i) ASSERT_EQ(platform::readKey(), 'a' + i) << round;
    }
}

TEST_F(KeyQueueTest, FullQueueDropsAt256) {
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(platform::pushQueuedKey(*q, {static_cast<std::uint8_t>(i), 0})) << i;
    EXPECT_FALSE(platform::pushQueuedKey(*q, {'x', 0}));
    EXPECT_FALSE(platform::pushQueuedKey(*q, {'y', 0}));
    // the BIOS buffer takes the first 15, the rest are dropped
    platform::drainQueuedKeys(*q);
    EXPECT_FALSE(platform::keysQueued(*q));
    for (int i = 0; i < 15; ++i) {
        ASSERT_TRUE(platform::keyPressed());
        // character 0 reads as 0 then the scan code
        if (i == 0) {
            EXPECT_EQ(platform::readKey(), 0);
            EXPECT_EQ(platform::readKey(), 0);
        } else {
            EXPECT_EQ(platform::readKey(), i);
        }
    }
    EXPECT_FALSE(platform::keyPressed());
    // room again after the drain
    EXPECT_TRUE(platform::pushQueuedKey(*q, {'z', 44}));
}

TEST_F(KeyQueueTest, DrainIntoTheBiosBufferDropsBeyondFifteen) {
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(platform::pushQueuedKey(*q, {static_cast<std::uint8_t>('A' + i), 0}));
    platform::drainQueuedKeys(*q);
    EXPECT_FALSE(platform::keysQueued(*q));
    for (int i = 0; i < 15; ++i) EXPECT_EQ(platform::readKey(), 'A' + i);
    EXPECT_FALSE(platform::keyPressed());
    // with keys already waiting, only the room left is filled
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(platform::pushKeystroke({static_cast<std::uint8_t>('a' + i), 0}));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(platform::pushQueuedKey(*q, {static_cast<std::uint8_t>('0' + i), 0}));
    platform::drainQueuedKeys(*q);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(platform::readKey(), 'a' + i);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(platform::readKey(), '0' + i);
    EXPECT_FALSE(platform::keyPressed());
}

TEST_F(KeyQueueTest, ClearEmptiesTheQueue) {
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(platform::pushQueuedKey(*q, {'q', 16}));
    platform::clearQueuedKeys(*q);
    EXPECT_FALSE(platform::keysQueued(*q));
    EXPECT_EQ(platform::drainQueuedKeys(*q), 0);
    EXPECT_FALSE(platform::keyPressed());
    // usable after clearing, and a clear makes room for all 256
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(platform::pushQueuedKey(*q, {'r', 19}));
    platform::clearQueuedKeys(*q);
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(platform::pushQueuedKey(*q, {'s', 31}));
    EXPECT_FALSE(platform::pushQueuedKey(*q, {'t', 20}));
}

}  // namespace
