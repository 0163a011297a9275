// The window's own keys, which never reach the program: which key is
// which action, in a pause and out of it, and the title that shows the
// window's state. A backend maps its key events to PcKey and KeyModifiers
// and carries the actions out; the policy is here, once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/machine/keys.h"

namespace platform {

// The keys of the window by themselves, pause or not.
enum class Hotkey : std::uint8_t { None, Fullscreen, SpeedDown, SpeedUp, Pause, Screenshot, Record };
// Alt+Enter full screen, Ctrl+F11 / Ctrl+F12 half / double the speed,
// Pause, Ctrl+F5 screenshot, Ctrl+Alt+F5 or Ctrl+Shift+F5 recording.
Hotkey hotkeyFor(PcKey key, KeyModifiers mods);
// Ctrl+F9, the key that steps a paused program by one frame.
bool isStepKey(PcKey key, KeyModifiers mods);

// What a key press does to the window.
enum class WindowAction : std::uint8_t {
    None,        // not the window's: the key goes to the program
    Ignore,      // the window takes the key and does nothing with it
    Fullscreen,  // full screen on/off
    SpeedDown,   // half the speed
    SpeedUp,     // double the speed
    Pause,       // everything stands still until the next key
    Resume,      // the pause ends; the key goes no further
    Step,        // paused: one more iteration of the frame loop; running: pause at its end
    Screenshot,  // save what shows (paused: the picture the program stands still at)
    Record,      // start or stop a recording
};

// The action of a key press (repeat: the key is held down). While paused,
// the full screen, speed, screenshot, recording and step keys act without
// ending the pause, and any other key (a modifier alone excepted) ends it
// and goes no further. Keys held down repeat only the speed and step keys.
WindowAction windowActionFor(PcKey key, KeyModifiers mods, bool paused, bool repeat);

// What the title shows: the program's name, then " - recording", and the
// speed when it is not the default or, in a pause, the pause (with the
// frame it is held at when known, pausedAtFrame > 0).
struct TitleState {
    const char* name = "";
    std::int64_t speed = 0;
    bool recording = false;
    bool paused = false;
    int pausedAtFrame = 0;
};
void windowTitle(const TitleState& state, char* out, std::size_t size);

}  // namespace platform
