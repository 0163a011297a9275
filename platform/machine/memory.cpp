/*
 * Hands out zeroed, aligned blocks and records each in a fixed slot table in the shared machine
 * record, so that a block can be freed by its pointer or together with the rest.
 */
#include "platform/machine/memory.h"

#include <cstdlib>
#include <cstring>

#include "platform/machine/state.h"

namespace platform {

void* allocateMemory(std::size_t bytes) {
    PlatformState& s = pc();
    if (s.memoryLeft == 0) return nullptr;
    for (void*& slot : s.memoryBlocks) {
        if (slot != nullptr) continue;
        // On a cache line, as the hot loops load rows in blocks of 32 bytes.
        const std::size_t size = (bytes + kMemoryAlignment - 1) / kMemoryAlignment * kMemoryAlignment;
        // The size is rounded up to whole units of 64: 100 bytes take 128, and 0 bytes still take
        // 64.
        slot = std::aligned_alloc(kMemoryAlignment, size == 0 ? kMemoryAlignment : size);
        if (slot != nullptr) std::memset(slot, 0, size == 0 ? kMemoryAlignment : size);
        // Only a limit counts down; -1 stays -1. After limitMemory(2) two requests succeed and the
        // third stops at the check for 0.
        if (slot != nullptr && s.memoryLeft > 0) --s.memoryLeft;
        return slot;
    }
    return nullptr;  // every slot taken
}

void releaseMemory(void* block) {
    if (block == nullptr) return;
    for (void*& slot : pc().memoryBlocks) {
        if (slot == block) {
            std::free(slot);
            slot = nullptr;
            return;
        }
    }
}

void limitMemory(int blocks) { pc().memoryLeft = blocks < 0 ? -1 : blocks; }

void releaseAllMemory() {
    PlatformState& s = pc();
    for (void*& slot : s.memoryBlocks) {
        std::free(slot);
        slot = nullptr;
    }
    s.memoryLeft = -1;
}

}  // namespace platform
