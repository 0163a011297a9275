// Between the program's thread and the thread that shows its window: the
// latest finished picture in a triple buffer (the program never waits for
// the window, the window always finds a whole picture), and keystrokes in
// a locked queue the other way.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/host/picture.h"

namespace platform {

struct PictureHandover {
    Snapshot slots[3];
    // the slot between the two sides; bit 2 set while it holds a picture
    // the reader has not taken yet
    std::atomic<std::uint32_t> middle{1};
    int back = 0;   // the writer's slot
    int front = 2;  // the reader's slot
    std::atomic<std::uint64_t> published{0};
};

inline constexpr std::uint32_t kHandoverFresh = 4;

void resetHandover(PictureHandover& h);
// Writer: the slot to fill, then publish it.
Snapshot& handoverBack(PictureHandover& h);
void handoverPublish(PictureHandover& h);
// Writer: whether the last published picture is still waiting to be taken.
bool handoverPending(const PictureHandover& h);
// Reader: takes the newest published picture, if there is one since the
// last take; the taken one is then handoverFront.
bool handoverTake(PictureHandover& h);
const Snapshot& handoverFront(const PictureHandover& h);

inline constexpr int kKeyQueueSize = 256;

struct KeyQueue {
    std::mutex lock;
    Keystroke keys[kKeyQueueSize]{};
    int head = 0;
    int count = 0;
};

// False when the queue is full (the key is dropped, as a full BIOS buffer
// drops it).
bool pushQueuedKey(KeyQueue& q, Keystroke key);
// Moves queued keys into the keyboard buffer (the program's side); keys
// that do not fit there are dropped. Returns how many were moved.
int drainQueuedKeys(KeyQueue& q);
bool keysQueued(KeyQueue& q);
void clearQueuedKeys(KeyQueue& q);

}  // namespace platform
