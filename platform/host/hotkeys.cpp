// The window's own keys and its title.
#include "platform/host/hotkeys.h"

#include <cstdio>

#include "platform/host/options.h"

namespace platform {

Hotkey hotkeyFor(PcKey key, KeyModifiers mods) {
    const bool alt = mods.leftAlt || mods.rightAlt;
    if ((key == PcKey::Enter || key == PcKey::KeypadEnter) && alt) return Hotkey::Fullscreen;
    if (key == PcKey::F11 && mods.ctrl && !alt) return Hotkey::SpeedDown;
    if (key == PcKey::F12 && mods.ctrl && !alt) return Hotkey::SpeedUp;
    if (key == PcKey::Pause) return Hotkey::Pause;
    // Ctrl+Shift+F5 records too: on Linux desktops the display server
    // keeps Ctrl+Alt+F-keys for switching to a text console
    if (key == PcKey::F5 && mods.ctrl) return alt || mods.shift ? Hotkey::Record : Hotkey::Screenshot;
    return Hotkey::None;
}

bool isStepKey(PcKey key, KeyModifiers mods) {
    return key == PcKey::F9 && mods.ctrl && !mods.leftAlt && !mods.rightAlt && !mods.shift;
}

WindowAction windowActionFor(PcKey key, KeyModifiers mods, bool paused, bool repeat) {
    if (isStepKey(key, mods)) return WindowAction::Step;
    switch (hotkeyFor(key, mods)) {
        case Hotkey::Fullscreen: return repeat ? WindowAction::Ignore : WindowAction::Fullscreen;
        case Hotkey::SpeedDown: return WindowAction::SpeedDown;
        case Hotkey::SpeedUp: return WindowAction::SpeedUp;
        case Hotkey::Screenshot: return repeat ? WindowAction::Ignore : WindowAction::Screenshot;
        case Hotkey::Record: return repeat ? WindowAction::Ignore : WindowAction::Record;
        case Hotkey::Pause:
            if (repeat) return WindowAction::Ignore;
            return paused ? WindowAction::Resume : WindowAction::Pause;
        case Hotkey::None:
            break;
    }
    if (!paused) return WindowAction::None;
    // a modifier alone, or a key held from before the pause, does not end it
    return key == PcKey::None || repeat ? WindowAction::Ignore : WindowAction::Resume;
}

void windowTitle(const TitleState& state, char* out, std::size_t size) {
    if (size == 0) return;
    int n = std::snprintf(out, size, "%s", state.name);
    auto add = [&](const char* part) {
        if (n >= 0 && static_cast<std::size_t>(n) < size)
            n += std::snprintf(out + n, size - static_cast<std::size_t>(n), " - %s", part);
    };
    if (state.recording) add("recording");
    // in a pause nothing runs at any speed: the pause shows instead
    if (state.speed != kPeriodSpeed && !state.paused) {
        char shown[32];
        formatSpeed(state.speed, shown, sizeof shown);
        char part[48];
        std::snprintf(part, sizeof part, "speed %s", shown);
        add(part);
    }
    if (state.paused && state.pausedAtFrame > 0) {
        char part[80];
        std::snprintf(part, sizeof part, "paused at frame %d (Ctrl+F9 the next, any key goes on)", state.pausedAtFrame);
        add(part);
    } else if (state.paused) {
        add("paused (any key goes on)");
    }
}

}  // namespace platform
