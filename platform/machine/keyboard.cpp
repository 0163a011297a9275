// The BIOS keyboard buffer: 15 keystrokes, the pending second code of an
// extended key, the Esc of a closing program.
#include "platform/machine/console.h"
#include "platform/machine/keys.h"
#include "platform/machine/state.h"

namespace platform {

namespace {

bool putKeystroke(Keystroke key) {
    PlatformState& s = pc();
    if (s.keyCount == kKeyBufferSize) return false;
    s.keys[(s.keyHead + s.keyCount) % kKeyBufferSize] = key;
    ++s.keyCount;
    return true;
}

// Tells the tap of a keyboard access's start and, when it goes out of
// scope, of its end.
struct KeyboardAccess {
    explicit KeyboardAccess(bool blocking) : blocking(blocking) {
        const PlatformState& s = pc();
        if (s.tap && s.tap->keyboardAccess) s.tap->keyboardAccess(true, blocking);
    }
    ~KeyboardAccess() {
        const PlatformState& s = pc();
        if (s.tap && s.tap->keyboardAccess) s.tap->keyboardAccess(false, blocking);
    }
    KeyboardAccess(const KeyboardAccess&) = delete;
    KeyboardAccess& operator=(const KeyboardAccess&) = delete;
    bool blocking;
};

}  // namespace

bool pushKeystroke(Keystroke key) {
    PlatformState& s = pc();
    if (s.keyCount == kKeyBufferSize) return false;
    if (s.tap && s.tap->keyArrived && !s.tap->keyArrived(key)) return false;
    return putKeystroke(key);
}

void clearKeyboard() {
    PlatformState& s = pc();
    s.keyHead = 0;
    s.keyCount = 0;
    s.scanPending = false;
}

void requestClose() {
    PlatformState& s = pc();
    s.closing = true;
    s.closeEscGiven = false;
    clearKeyboard();
    if (s.tap && s.tap->closed) s.tap->closed();
}

namespace {

// While closing, the keyboard hands out one Esc per frame.
void offerCloseEscape() {
    PlatformState& s = pc();
    if (s.closing && s.keyCount == 0 && !s.scanPending && !s.closeEscGiven) {
        s.closeEscGiven = true;
        putKeystroke(kKeyEsc);
    }
}

}  // namespace

bool keyPressed() {
    const KeyboardAccess access(false);
    PlatformState& s = pc();
    if (!s.closing && s.backend && s.backend->pollKeys) s.backend->pollKeys();
    offerCloseEscape();
    return s.scanPending || s.keyCount > 0;
}

std::uint8_t readKey() {
    const KeyboardAccess access(true);
    PlatformState& s = pc();
    if (s.scanPending) {
        s.scanPending = false;
        return s.pendingScan;
    }
    while (s.keyCount == 0) {
        if (s.closing || !s.backend || !s.backend->waitForKey) return kKeyEsc.character;
        s.backend->waitForKey();
    }
    const Keystroke key = s.keys[s.keyHead];
    s.keyHead = (s.keyHead + 1) % kKeyBufferSize;
    --s.keyCount;
    if (key.character == 0) {
        s.scanPending = true;
        s.pendingScan = key.scanCode;
    }
    return key.character;
}

int keysWaiting() { return pc().keyCount; }

bool isClosing() { return pc().closing; }

}  // namespace platform
