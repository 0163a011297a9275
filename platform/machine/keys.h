// The PC keyboard as the BIOS presents it: scan codes by name and the
// keystroke each key gives with Shift, Ctrl and Alt. Independent of any
// window system: a backend maps its key events to PcKey (and its text to
// code page 437 with cp437.h).
#pragma once

#include <cstdint>

#include "platform/machine/types.h"

namespace platform {

// Scan codes (set 1) as the BIOS reports them.
namespace scan {
inline constexpr std::uint8_t kEsc = 1;
inline constexpr std::uint8_t kBackspace = 14;
inline constexpr std::uint8_t kTab = 15;
inline constexpr std::uint8_t kEnter = 28;
inline constexpr std::uint8_t kSpace = 57;
inline constexpr std::uint8_t kF1 = 59;
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPageUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPageDown = 81;
inline constexpr std::uint8_t kInsert = 82;
inline constexpr std::uint8_t kDelete = 83;
inline constexpr std::uint8_t kAltF9 = 112;
}  // namespace scan

// Keystrokes with a fixed meaning in the demos.
inline constexpr Keystroke kKeyEsc{27, scan::kEsc};
inline constexpr Keystroke kKeyEnter{13, scan::kEnter};
inline constexpr Keystroke kKeyTab{9, scan::kTab};
inline constexpr Keystroke kKeySpace{32, scan::kSpace};
inline constexpr Keystroke kKeyBackspace{8, scan::kBackspace};

// A physical key of a PC keyboard (US layout names). Gray keys (the
// cursor block, Insert/Delete, Home/End, Page Up/Down) are apart from the
// keypad's.
enum class PcKey : std::uint8_t {
    None,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9, Digit0,
    Escape, Minus, Equals, Backspace, Tab, LeftBracket, RightBracket, Enter, Semicolon,
    Apostrophe, Grave, Backslash, Comma, Period, Slash, Space, NonUsBackslash,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Up, Down, Left, Right, Home, End, PageUp, PageDown, Insert, Delete,
    Keypad0, Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9,
    KeypadPeriod, KeypadEnter, KeypadPlus, KeypadMinus, KeypadMultiply, KeypadDivide,
    Pause,
    Count
};

struct KeyModifiers {
    bool shift = false;
    bool ctrl = false;
    bool leftAlt = false;
    bool rightAlt = false;  // AltGr on many layouts
    bool numLock = false;
};

// The scan code a key puts beside its character (0 if none is given).
std::uint8_t pcScanCode(PcKey key);

// The keystroke a key press gives by itself. False when the key's
// character, if any, is left to text input. `letter` is the letter the
// active layout puts on the key ('a'..'z'), or 0: Ctrl and Alt with a
// letter follow the layout.
bool keystrokeForKey(PcKey key, char letter, KeyModifiers mods, Keystroke& out);

}  // namespace platform
