// The PC keyboard's key tables.
#include "platform/machine/keys.h"

#include <algorithm>
#include <array>

namespace platform {

namespace {

constexpr int kKeyCount = static_cast<int>(PcKey::Count);

int index(PcKey key) { return static_cast<int>(key); }

// Both ends count. The test relies on the declaration order of PcKey, where Digit0 follows Digit9
// as on the keyboard's digit row.
bool between(PcKey key, PcKey first, PcKey last) {
    return index(key) >= index(first) && index(key) <= index(last);
}

// Scan code of each letter a..z by its place on the keyboard.
constexpr std::uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                          49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// The letter must be 'a'..'z', as nothing is checked here: 'c' is entry 2 and gives 46.
std::uint8_t letterScanCode(char letter) { return kLetterScan[letter - 'a']; }

struct ScanEntry {
    PcKey key;
    std::uint8_t code;
};

// Letters and digits are absent because pcScanCode works them out from their position. Keypad
// Enter and keypad divide share the codes of their main-block twins, 28 and 53.
constexpr ScanEntry kScanCodes[] = {
    {PcKey::Escape, 1},        {PcKey::Minus, 12},         {PcKey::Equals, 13},
    {PcKey::Backspace, 14},    {PcKey::Tab, 15},           {PcKey::LeftBracket, 26},
    {PcKey::RightBracket, 27}, {PcKey::Enter, 28},         {PcKey::KeypadEnter, 28},
    {PcKey::Semicolon, 39},    {PcKey::Apostrophe, 40},    {PcKey::Grave, 41},
    {PcKey::Backslash, 43},    {PcKey::Comma, 51},         {PcKey::Period, 52},
    {PcKey::Slash, 53},        {PcKey::KeypadDivide, 53},  {PcKey::KeypadMultiply, 55},
    {PcKey::Space, 57},        {PcKey::Keypad7, 71},       {PcKey::Keypad8, 72},
    {PcKey::Keypad9, 73},      {PcKey::KeypadMinus, 74},   {PcKey::Keypad4, 75},
    {PcKey::Keypad5, 76},      {PcKey::Keypad6, 77},       {PcKey::KeypadPlus, 78},
    {PcKey::Keypad1, 79},      {PcKey::Keypad2, 80},       {PcKey::Keypad3, 81},
    {PcKey::Keypad0, 82},      {PcKey::KeypadPeriod, 83},  {PcKey::NonUsBackslash, 86},
};

// Keys without a character: the scan code plain, with Shift, Ctrl, Alt.
struct ExtendedKey {
    PcKey key;
    std::uint8_t plain, shift, ctrl, alt;
};

// Shift leaves the codes of the cursor block unchanged but gives function keys their own: F1 is
// 59, 84, 94 or 104. F11 and F12 do not continue the runs of F1 to F10, so each row is written
// out.
constexpr ExtendedKey kExtendedKeys[] = {
    {PcKey::Up, scan::kUp, scan::kUp, 141, 152},
    {PcKey::Down, scan::kDown, scan::kDown, 145, 160},
    {PcKey::Left, scan::kLeft, scan::kLeft, 115, 155},
    {PcKey::Right, scan::kRight, scan::kRight, 116, 157},
    {PcKey::Home, scan::kHome, scan::kHome, 119, 151},
    {PcKey::End, scan::kEnd, scan::kEnd, 117, 159},
    {PcKey::PageUp, scan::kPageUp, scan::kPageUp, 132, 153},
    {PcKey::PageDown, scan::kPageDown, scan::kPageDown, 118, 161},
    {PcKey::Insert, scan::kInsert, scan::kInsert, 146, 162},
    {PcKey::Delete, scan::kDelete, scan::kDelete, 147, 163},
    {PcKey::F1, 59, 84, 94, 104},   {PcKey::F2, 60, 85, 95, 105},   {PcKey::F3, 61, 86, 96, 106},
    {PcKey::F4, 62, 87, 97, 107},   {PcKey::F5, 63, 88, 98, 108},   {PcKey::F6, 64, 89, 99, 109},
    {PcKey::F7, 65, 90, 100, 110},  {PcKey::F8, 66, 91, 101, 111},  {PcKey::F9, 67, 92, 102, 112},
    {PcKey::F10, 68, 93, 103, 113}, {PcKey::F11, 133, 135, 137, 139}, {PcKey::F12, 134, 136, 138, 140},
};

// The keypad's cursor keys when Num Lock is off.
constexpr std::array<std::pair<PcKey, PcKey>, 10> kKeypadCursor{{
    {PcKey::Keypad8, PcKey::Up},       {PcKey::Keypad2, PcKey::Down},
    {PcKey::Keypad4, PcKey::Left},     {PcKey::Keypad6, PcKey::Right},
    {PcKey::Keypad7, PcKey::Home},     {PcKey::Keypad1, PcKey::End},
    {PcKey::Keypad9, PcKey::PageUp},   {PcKey::Keypad3, PcKey::PageDown},
    {PcKey::Keypad0, PcKey::Insert},   {PcKey::KeypadPeriod, PcKey::Delete},
}};

// Alt with a key of the main block: 0 and the key's scan code, the digit
// row giving 120..131.
bool altKeystroke(PcKey key, char letter, Keystroke& out) {
    // The layout's letter decides, not the key: where the Q key carries 'a', Alt gives 30, not 16.
    if (letter >= 'a' && letter <= 'z') {
        out = Keystroke{0, letterScanCode(letter)};
        return true;
    }
    if (between(key, PcKey::Digit1, PcKey::Digit0)) {
        // Digit1 gives 120 and Digit0, last in the enum, 120 + 9 = 129; Minus and Equals carry on
        // with 130 and 131.
        out = Keystroke{0, static_cast<std::uint8_t>(120 + index(key) - index(PcKey::Digit1))};
        return true;
    }
    switch (key) {
        case PcKey::Minus: out = Keystroke{0, 130}; return true;
        case PcKey::Equals: out = Keystroke{0, 131}; return true;
        case PcKey::LeftBracket:
        case PcKey::RightBracket:
        case PcKey::Semicolon:
        case PcKey::Apostrophe:
        case PcKey::Grave:
        case PcKey::Backslash:
        case PcKey::Comma:
        case PcKey::Period:
        case PcKey::Slash:
            out = Keystroke{0, pcScanCode(key)};
            return true;
        default: return false;
    }
}

// Ctrl with a key of the main block: the control code.
bool ctrlKeystroke(PcKey key, char letter, Keystroke& out) {
    if (letter >= 'a' && letter <= 'z') {
        // Ctrl+C gives character 'c' - 'a' + 1 = 3 with scan code 46.
        out = Keystroke{static_cast<std::uint8_t>(letter - 'a' + 1), letterScanCode(letter)};
        return true;
    }
    switch (key) {
        // The character is 0, so readKey returns 0 first and the scan code 3 on its next call.
        case PcKey::Digit2: out = Keystroke{0, 3}; return true;
        case PcKey::Digit6: out = Keystroke{30, 7}; return true;
        case PcKey::Minus: out = Keystroke{31, 12}; return true;
        case PcKey::LeftBracket: out = Keystroke{27, 26}; return true;
        case PcKey::Backslash: out = Keystroke{28, 43}; return true;
        case PcKey::RightBracket: out = Keystroke{29, 27}; return true;
        default: return false;
    }
}

}  // namespace

std::uint8_t pcScanCode(PcKey key) {
    // A to Z stand in alphabetical order in PcKey, so the distance from A gives the letter.
    if (between(key, PcKey::A, PcKey::Z)) return letterScanCode(static_cast<char>('a' + index(key) - index(PcKey::A)));
    // Digit1 gives 2, Digit9 gives 10 and Digit0 gives 11.
    if (between(key, PcKey::Digit1, PcKey::Digit0))
        return static_cast<std::uint8_t>(2 + index(key) - index(PcKey::Digit1));
    for (const ScanEntry& e : kScanCodes)
        if (e.key == key) return e.code;
    // Keys without a character, such as the gray cursor keys and F1 to F12, end here.
    return 0;
}

// The order matters: keypad keys are first turned into cursor keys, then keys without a character
// are looked up, then keys whose character does not depend on the layout, and only then letters
// and symbols with Alt or Ctrl. When the result is false, out is left untouched.
bool keystrokeForKey(PcKey key, char letter, KeyModifiers mods, Keystroke& out) {
    const bool ctrl = mods.ctrl;
    const bool anyAlt = mods.leftAlt || mods.rightAlt;
    // Right Alt is AltGr on many layouts: with character keys it is left to
    // text input; with keys that have no character it counts as Alt.
    const bool leftAlt = mods.leftAlt;
    // This has to come before the extended-key lookup, which knows only the gray keys: keypad 8
    // becomes Up and gives 72. Keypad 5 has no cursor key and stays as it is. Shift does not
    // reverse Num Lock here.
    if (!mods.numLock) {
        for (const auto& [keypad, cursor] : kKeypadCursor)
            if (key == keypad) key = cursor;
    }
    for (const ExtendedKey& k : kExtendedKeys) {
        if (key == k.key) {
            // Alt wins over Ctrl, and Ctrl over Shift, so Ctrl+Alt+F1 gives 104. Either Alt key
            // will do.
            out = Keystroke{0, anyAlt ? k.alt : ctrl ? k.ctrl : mods.shift ? k.shift : k.plain};
            return true;
        }
    }
    switch (key) {
        case PcKey::Enter:
        case PcKey::KeypadEnter:
            // Left Alt wins over Ctrl; Ctrl changes the character from 13 to 10 and keeps scan
            // code 28. Shift makes no difference.
            out = leftAlt ? Keystroke{0, scan::kEnter}
                          : Keystroke{static_cast<std::uint8_t>(ctrl ? 10 : 13), scan::kEnter};
            return true;
        case PcKey::Tab:
            // Only plain Tab carries a character. With Shift the scan code stays 15 but the
            // character is 0, which is how a reader tells the two apart.
            out = leftAlt ? Keystroke{0, 165}
                  : ctrl  ? Keystroke{0, 148}
                  : mods.shift ? Keystroke{0, scan::kTab}
                               : kKeyTab;
            return true;
        case PcKey::Escape:
            out = leftAlt ? Keystroke{0, scan::kEsc} : kKeyEsc;
            return true;
        case PcKey::Backspace:
            // Ctrl gives character 127 in place of 8, with the same scan code 14.
            out = leftAlt ? Keystroke{0, scan::kBackspace}
                          : Keystroke{static_cast<std::uint8_t>(ctrl ? 127 : 8), scan::kBackspace};
            return true;
        case PcKey::Space:
            // Space gives the same keystroke whatever modifiers are held.
            out = kKeySpace;
            return true;
        default:
            break;
    }
    // Ctrl together with an Alt key matches neither line, since some systems report AltGr that way
    // and the character then has to come from text input. Right Alt alone, and keys with no
    // modifier or just Shift, also end in false for the same reason.
    if (leftAlt && !ctrl) return altKeystroke(key, letter, out);
    if (ctrl && !anyAlt) return ctrlKeystroke(key, letter, out);
    return false;
}

// PcKey is stored in one byte, so the enum has to stay within its range.
static_assert(kKeyCount < 256);

}  // namespace platform
