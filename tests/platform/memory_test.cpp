/*
 * Checks the fixed table of memory blocks behind allocateMemory and releaseMemory: what a fresh
 * block looks like, when a request is refused and what gives blocks back. Both tests begin with
 * startHeadless, which empties the table that would otherwise carry over between runs. An
 * allocation limit enters through HeadlessConfig::memoryBlocks, and one loop restarts the platform
 * for each limit it tries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/machine/memory.h"
#include "platform/machine/state.h"

namespace {

bool allZero(const void* block, std::size_t bytes) {
    const auto* p = static_cast<const std::uint8_t*>(block);
    return std::all_of(p, p + bytes, [](std::uint8_t v) { return v == 0; });
}

TEST(MemoryTest, BlocksAreZeroAndDistinctUpToTheTableSize) {
    platform::startHeadless({});
    std::vector<void*> blocks;
    for (int i = 0; i < platform::kMaxMemoryBlocks; ++i) {
        void* b = platform::allocateMemory(64000);
        ASSERT_NE(b, nullptr) << i;
        EXPECT_TRUE(allZero(b, 64000)) << i;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % platform::kMemoryAlignment, 0u) << i;
        EXPECT_EQ(std::count(blocks.begin(), blocks.end(), b), 0) << i;
        // Dirties the last byte so that the zero check after block 3 is released and allocated
        // again has something to catch.
        static_cast<std::uint8_t*>(b)[63999] = 0xAB;
        blocks.push_back(b);
    }
    EXPECT_EQ(platform::allocateMemory(16), nullptr);  // the table is full
    platform::releaseMemory(blocks[3]);
    void* again = platform::allocateMemory(64000);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(allZero(again, 64000));
    platform::releaseMemory(nullptr);  // nothing happens
    int unknown = 0;
    platform::releaseMemory(&unknown);  // not a block of ours: left alone
}

TEST(MemoryTest, LimitCountsSuccessfulAllocationsAndResetLiftsIt) {
    struct Case {
        int limit;
        int granted;
    };
    // A limit of 0 grants nothing, while -1 and -5 both mean no limit and leave the table size to
    // decide.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{-1, platform::kMaxMemoryBlocks},
                         Case{-5, platform::kMaxMemoryBlocks}}) {
        platform::HeadlessConfig config;
        config.memoryBlocks = c.limit;
        platform::startHeadless(config);
        // The count may run one past the table size, so a table that grants too many shows as a
        // wrong number.
        int granted = 0;
        while (granted < platform::kMaxMemoryBlocks + 1 && platform::allocateMemory(100) != nullptr) ++granted;
        EXPECT_EQ(granted, c.granted) << c.limit;
        // a refused allocation does not use up the limit: once refused, always refused
        EXPECT_EQ(platform::allocateMemory(100), nullptr) << c.limit;
    }
    // A new run gives every block back and has no limit.
    platform::startHeadless({});
    for (int i = 0; i < platform::kMaxMemoryBlocks; ++i) EXPECT_NE(platform::allocateMemory(10), nullptr) << i;
    platform::resetPlatform(nullptr);
    for (const void* slot : platform::pc().memoryBlocks) EXPECT_EQ(slot, nullptr);
}

}  // namespace
