// The window backend's input: SDL's events on the main thread. Keys become
// BIOS keystrokes for the program's queue, or the window's actions
// (hotkeys.h).
#include "platform/host/hotkeys.h"
#include "platform/machine/cp437.h"
#include "platform/machine/keys.h"
#include "platform/sdl/window.h"

namespace platform {

namespace {

// Handles SDL events by changing the window's state and passing keystrokes and requests on to the
// program. A key press is first turned into a PcKey and offered to the window's actions, then to
// the keystroke table; if neither takes it, the text event that follows supplies the character.
// suppressText and lastScanCode carry the result from the key event to the text event, so the two
// must be handled in the order they arrive. Settings the program reads are stored before
// wakeProgram is called. Once closing has been requested, keys and text are dropped while window
// events are still handled.
PcKey pcKeyOf(SDL_Scancode code) {
    // The range mappings here rely on PcKey listing its keys in SDL's order without gaps. C, for
    // example, is 2 past A in both.
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z)
        return static_cast<PcKey>(static_cast<int>(PcKey::A) + (code - SDL_SCANCODE_A));
    // SDL puts 0 after 9, as on the keyboard, so PcKey must have its zero right after the digit 9.
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_0)
        return static_cast<PcKey>(static_cast<int>(PcKey::Digit1) + (code - SDL_SCANCODE_1));
    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12)
        return static_cast<PcKey>(static_cast<int>(PcKey::F1) + (code - SDL_SCANCODE_F1));
    // Keypad 0 comes after keypad 9 in SDL but is left to the switch, so PcKey's Keypad0 may stand
    // elsewhere.
    if (code >= SDL_SCANCODE_KP_1 && code <= SDL_SCANCODE_KP_9)
        return static_cast<PcKey>(static_cast<int>(PcKey::Keypad1) + (code - SDL_SCANCODE_KP_1));
    switch (code) {
        case SDL_SCANCODE_ESCAPE: return PcKey::Escape;
        case SDL_SCANCODE_MINUS: return PcKey::Minus;
        case SDL_SCANCODE_EQUALS: return PcKey::Equals;
        case SDL_SCANCODE_BACKSPACE: return PcKey::Backspace;
        case SDL_SCANCODE_TAB: return PcKey::Tab;
        case SDL_SCANCODE_LEFTBRACKET: return PcKey::LeftBracket;
        case SDL_SCANCODE_RIGHTBRACKET: return PcKey::RightBracket;
        case SDL_SCANCODE_RETURN: return PcKey::Enter;
        case SDL_SCANCODE_SEMICOLON: return PcKey::Semicolon;
        case SDL_SCANCODE_APOSTROPHE: return PcKey::Apostrophe;
        case SDL_SCANCODE_GRAVE: return PcKey::Grave;
        case SDL_SCANCODE_BACKSLASH: return PcKey::Backslash;
        // The extra key of ISO keyboards shares PcKey::Backslash with the ordinary backslash key.
        case SDL_SCANCODE_NONUSHASH: return PcKey::Backslash;
        case SDL_SCANCODE_COMMA: return PcKey::Comma;
        case SDL_SCANCODE_PERIOD: return PcKey::Period;
        case SDL_SCANCODE_SLASH: return PcKey::Slash;
        case SDL_SCANCODE_SPACE: return PcKey::Space;
        case SDL_SCANCODE_NONUSBACKSLASH: return PcKey::NonUsBackslash;
        case SDL_SCANCODE_UP: return PcKey::Up;
        case SDL_SCANCODE_DOWN: return PcKey::Down;
        case SDL_SCANCODE_LEFT: return PcKey::Left;
        case SDL_SCANCODE_RIGHT: return PcKey::Right;
        case SDL_SCANCODE_HOME: return PcKey::Home;
        case SDL_SCANCODE_END: return PcKey::End;
        case SDL_SCANCODE_PAGEUP: return PcKey::PageUp;
        case SDL_SCANCODE_PAGEDOWN: return PcKey::PageDown;
        case SDL_SCANCODE_INSERT: return PcKey::Insert;
        case SDL_SCANCODE_DELETE: return PcKey::Delete;
        case SDL_SCANCODE_KP_0: return PcKey::Keypad0;
        case SDL_SCANCODE_KP_PERIOD: return PcKey::KeypadPeriod;
        case SDL_SCANCODE_KP_ENTER: return PcKey::KeypadEnter;
        case SDL_SCANCODE_KP_PLUS: return PcKey::KeypadPlus;
        case SDL_SCANCODE_KP_MINUS: return PcKey::KeypadMinus;
        case SDL_SCANCODE_KP_MULTIPLY: return PcKey::KeypadMultiply;
        case SDL_SCANCODE_KP_DIVIDE: return PcKey::KeypadDivide;
        case SDL_SCANCODE_PAUSE: return PcKey::Pause;
        default: return PcKey::None;
    }
}

// Left and right Shift are merged, as are left and right Ctrl. The Alt keys stay apart because the
// right one is AltGr on many layouts.
KeyModifiers modifiersOf(Uint16 mod) {
    KeyModifiers m;
    m.shift = (mod & KMOD_SHIFT) != 0;
    m.ctrl = (mod & KMOD_CTRL) != 0;
    m.leftAlt = (mod & KMOD_LALT) != 0;
    m.rightAlt = (mod & KMOD_RALT) != 0;
    m.numLock = (mod & KMOD_NUM) != 0;
    return m;
}

// The key goes in before the wake, so a program woken by it finds it in the queue.
void queueKey(SdlWindow& w, Keystroke key) {
    pushQueuedKey(w.keys, key);
    wakeProgram(w);
}

// Publishes the ladder's current speed, so the caller moves the ladder first.
void applySpeed(SdlWindow& w) {
    const std::int64_t speed = ladderSpeed(w.ladder);
    w.speed.store(speed, std::memory_order_relaxed);
    updateTitle(w);
    wakeProgram(w);
    char text[kMessageMaxChars + 1];
    speedMessage(speed, text, sizeof text);
    showOnScreen(w, text);
}

void setPaused(SdlWindow& w, bool paused) {
    // Cleared on pausing and on resuming alike, so steps left over from one pause are not run in
    // the next.
    w.stepsWanted.store(0, std::memory_order_relaxed);
    w.paused.store(paused, std::memory_order_relaxed);
    updateTitle(w);
    wakeProgram(w);
    showOnScreen(w, paused ? pauseMessage() : resumeMessage());
}

// Ctrl+F9: while paused, one more iteration of the frame loop (not past a
// wait for a key); while running, a pause at the end of this iteration.
void step(SdlWindow& w) {
    if (!w.paused.load(std::memory_order_relaxed)) {
        setPaused(w, true);
        return;
    }
    // The step is refused before it is counted. Otherwise it would stay in stepsWanted and run
    // later, after the wait had ended.
    if (w.holding.load(std::memory_order_acquire) == 2) {
        showOnScreen(w, stepAtWaitMessage());
        return;
    }
    // A count rather than a flag, so two quick presses ask for two iterations.
    w.stepsWanted.fetch_add(1, std::memory_order_relaxed);
    wakeProgram(w);
}

void toggleRecording(SdlWindow& w) {
    // Read once, so a new recording and its first snapshot carry the same time.
    const std::int64_t now = steadyNowNs();
    char text[kMessageMaxChars + 1];
    if (w.recording.active) {
        char path[kOutputPathMax];
        stopRecording(w.recording, now, w.info->name, path, sizeof path);
        // An empty path means that nothing was saved, and the failure message is shown instead.
        if (path[0]) recordedMessage(path, text, sizeof text);
        showOnScreen(w, path[0] ? text : recordFailedMessage());
    } else if (startRecording(w.recording, w.options.captureDir, w.info->name, now)) {
        // Puts the current picture in at once, so the recording does not begin only at the
        // program's next change.
        recordSnapshot(w.recording, handoverFront(w.handover), now, w.info->name);
        showOnScreen(w, recordingMessage());
    } else {
        showOnScreen(w, recordFailedMessage());
    }
    // Taken from the recorder's own state after the attempt, so a failed start shows no recording
    // mark.
    w.overlay.recording = w.recording.active;
    w.overlayChanged = true;
    w.redraw = true;
    updateTitle(w);
}

void handleKeyDown(SdlWindow& w, const SDL_KeyboardEvent& event) {
    const SDL_Keysym& keysym = event.keysym;
    const PcKey key = pcKeyOf(keysym.scancode);
    const KeyModifiers mods = modifiersOf(keysym.mod);
    // Kept for handleTextInput, because a text event does not say which key caused it.
    w.lastScanCode = pcScanCode(key);
    const bool paused = w.paused.load(std::memory_order_relaxed);
    // Holds for the early returns below: a key used as a window action, or ignored, must not also
    // type its character. For other keys the value is set again at the end.
    w.suppressText = true;
    // The action can depend on the pause and on whether this is an automatic repeat, so both are
    // passed along with the key.
    switch (windowActionFor(key, mods, paused, event.repeat != 0)) {
        case WindowAction::None:
            break;
        case WindowAction::Ignore:
            return;
        case WindowAction::Fullscreen:
            toggleFullscreen(w);
            return;
        case WindowAction::SpeedDown:
            ladderSlower(w.ladder);
            applySpeed(w);
            return;
        case WindowAction::SpeedUp:
            ladderFaster(w.ladder);
            applySpeed(w);
            return;
        case WindowAction::Pause:
            setPaused(w, true);
            return;
        case WindowAction::Resume:
            setPaused(w, false);
            return;
        case WindowAction::Step:
            step(w);
            return;
        case WindowAction::Screenshot:
            // paused: the picture the program stands still at, once it does
            if (paused) w.shotWhenHeld = true;
            else screenshotNow(w);
            return;
        case WindowAction::Record:
            toggleRecording(w);
            return;
    }
    const SDL_Keycode sym = keysym.sym;
    // The scan code gives the key's position, sym its meaning in the user's layout. On a French
    // keyboard the key in the US Q position yields PcKey::Q but the letter a. SDL gives the
    // lower-case letter even with Shift held; other symbols pass as 0.
    const char letter = (sym >= 'a' && sym <= 'z') ? static_cast<char>(sym) : 0;
    Keystroke stroke{};
    // True means the key has a keystroke of its own, queued here, and its text is to be dropped.
    // False leaves the character to the text event.
    w.suppressText = keystrokeForKey(key, letter, mods, stroke);
    if (w.suppressText) queueKey(w, stroke);
}

// Takes the characters that depend on the layout. One event can hold several, and they all get the
// scan code of the last key pressed.
void handleTextInput(SdlWindow& w, const char* text) {
    if (w.suppressText) return;
    while (*text) {
        char32_t c = 0;
        // utf8Next moves text forward. When it fails, the rest of the event is dropped, but
        // keystrokes queued so far remain.
        if (!utf8Next(text, c)) return;
        std::uint8_t byte = 0;
        // Control characters, DEL and characters outside code page 437 are skipped, and the loop
        // goes on. For é, U+00E9, the queued byte is 0x82.
        if (c >= 0x20 && c != 0x7F && unicodeToCp437(c, byte)) queueKey(w, Keystroke{byte, w.lastScanCode});
    }
}

// Lifts the pause as well, so that a paused program can run on and notice the request. The request
// is stored before the pause is lifted.
void requestWindowClose(SdlWindow& w) {
    w.closeRequested.store(true, std::memory_order_relaxed);
    w.paused.store(false, std::memory_order_relaxed);
    wakeProgram(w);
}

}  // namespace

void screenshotNow(SdlWindow& w) {
    char path[kOutputPathMax];
    const std::int64_t now = steadyNowNs();
    // Made from the front snapshot and not from the window, so neither the window's size nor
    // messages on screen are passed in. The blink phase comes from the time since startNs.
    if (saveScreenshot(handoverFront(w.handover), blinkPhaseAt(now - w.startNs), w.options.captureDir, w.info->name,
                       path, sizeof path)) {
        char text[kMessageMaxChars + 1];
        savedMessage(path, text, sizeof text);
        showOnScreen(w, text);
    } else {
        showOnScreen(w, screenshotFailedMessage());
    }
}

void handleEvent(SdlWindow& w, const SDL_Event& event) {
    // Tested apart from the switch because wakeEvent is a value in the window's state, not a
    // constant. The event has no other effect here than clearing wakePending.
    if (event.type == w.wakeEvent) {
        w.wakePending.store(false, std::memory_order_relaxed);
        return;
    }
    const bool closing = w.closeRequested.load(std::memory_order_relaxed);
    switch (event.type) {
        case SDL_QUIT:
            requestWindowClose(w);
            break;
        case SDL_KEYDOWN:
            if (!closing) handleKeyDown(w, event.key);
            break;
        case SDL_TEXTINPUT:
            if (!closing) handleTextInput(w, event.text.text);
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    requestWindowClose(w);
                    break;
                case SDL_WINDOWEVENT_DISPLAY_CHANGED:
                    updateRefreshRate(w);
                    break;
                // The window may now be on a display with another refresh rate. Its picture is
                // unchanged, so it is marked exposed and not for a redraw.
                case SDL_WINDOWEVENT_MOVED:
                    updateRefreshRate(w);
                    w.exposed = true;
                    break;
                // SDL can send both events for a single resize. Setting the same flags twice does
                // no harm.
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESIZED:
                    w.redraw = true;
                    w.wholeWindow = true;
                    w.geometryChanged = true;
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_RESTORED:
                    // the software presenter's surface still holds the
                    // picture; the GPU's back buffer does not
                    if (w.path == PresentPath::Gpu) w.redraw = true;
                    else w.exposed = true;
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
}

// Empties the queue without waiting for new events. SDL requires polling on the thread that set up
// video.
void handlePendingEvents(SdlWindow& w) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handleEvent(w, event);
}

}  // namespace platform
