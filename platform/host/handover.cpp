// The picture triple buffer and the key queue.
#include "platform/host/handover.h"

#include "platform/machine/backend.h"

namespace platform {

// Three slot numbers, 0 to 2, are shared out among back, middle and front, and each exchange swaps
// one side's own number for the middle's, so writer and reader never hold the same slot. Keys
// travel the other way through a ring guarded by a mutex. back and front are plain ints, so the
// reset must run while neither thread uses the handover.
void resetHandover(PictureHandover& h) {
    h.back = 0;
    h.middle.store(1, std::memory_order_relaxed);
    h.front = 2;
    h.published.store(0, std::memory_order_relaxed);
}

Snapshot& handoverBack(PictureHandover& h) { return h.slots[h.back]; }

void handoverPublish(PictureHandover& h) {
    // release: the slot's contents before the exchange; acquire: the slot
    // given back is no longer read by the other side
    const std::uint32_t old =
        h.middle.exchange(static_cast<std::uint32_t>(h.back) | kHandoverFresh, std::memory_order_acq_rel);
    // The mask strips the fresh bit: an old value of 6 is slot 2 with a picture nobody took, which
    // the writer now fills again.
    h.back = static_cast<int>(old & 3u);
    h.published.fetch_add(1, std::memory_order_relaxed);
}

bool handoverPending(const PictureHandover& h) {
    return (h.middle.load(std::memory_order_relaxed) & kHandoverFresh) != 0;
}

bool handoverTake(PictureHandover& h) {
    if ((h.middle.load(std::memory_order_relaxed) & kHandoverFresh) == 0) return false;
    // front goes in without the fresh bit, so a second take before the next publish returns false.
    const std::uint32_t old = h.middle.exchange(static_cast<std::uint32_t>(h.front), std::memory_order_acq_rel);
    h.front = static_cast<int>(old & 3u);
    return true;
}

const Snapshot& handoverFront(const PictureHandover& h) { return h.slots[h.front]; }

bool pushQueuedKey(KeyQueue& q, Keystroke key) {
    std::lock_guard<std::mutex> guard(q.lock);
    if (q.count == kKeyQueueSize) return false;
    // The ring wraps: with head 250 and count 10 the key lands in slot 260 % 256 = 4.
    q.keys[(q.head + q.count) % kKeyQueueSize] = key;
    ++q.count;
    return true;
}

int drainQueuedKeys(KeyQueue& q) {
    std::lock_guard<std::mutex> guard(q.lock);
    const int moved = q.count;
    for (; q.count > 0; --q.count) {
        pushKeystroke(q.keys[q.head]);
        q.head = (q.head + 1) % kKeyQueueSize;
    }
    q.head = 0;
    return moved;
}

bool keysQueued(KeyQueue& q) {
    std::lock_guard<std::mutex> guard(q.lock);
    return q.count > 0;
}

void clearQueuedKeys(KeyQueue& q) {
    std::lock_guard<std::mutex> guard(q.lock);
    q.head = 0;
    q.count = 0;
}

}  // namespace platform
