// The PC key tables: keystrokes as the BIOS gives them with Shift, Ctrl
// and Alt, the platform's hotkeys, scan codes, and text in code page 437.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/machine/keys.h"
#include "platform/host/hotkeys.h"
#include "platform/host/options.h"
#include "platform/machine/state.h"
#include "platform/machine/cp437.h"

namespace {

using platform::Hotkey;
using platform::KeyModifiers;
using platform::Keystroke;
using platform::PcKey;

// The five flags are given by position: Shift, Ctrl, Alt, AltGr, Num Lock. A change to the order
// of the fields in KeyModifiers would still compile and would quietly change what these constants
// mean.
constexpr KeyModifiers kPlain{};
constexpr KeyModifiers kShift{true, false, false, false, false};
constexpr KeyModifiers kCtrl{false, true, false, false, false};
constexpr KeyModifiers kAlt{false, false, true, false, false};
constexpr KeyModifiers kAltGr{false, false, false, true, false};
constexpr KeyModifiers kCtrlAltGr{false, true, false, true, false};  // AltGr as some systems report it
constexpr KeyModifiers kNumLock{false, false, false, false, true};

// Needs PcKey::A to PcKey::Z to stand in a row in the enum, and a lower-case c: 'c' gives A + 2.
PcKey letterKey(char c) { return static_cast<PcKey>(static_cast<int>(PcKey::A) + (c - 'a')); }
// The enum has to run Digit1 to Digit9 and then Digit0, as the keyboard does, so 0 takes offset 9
// and 1 takes offset 0.
PcKey digitKey(int d) {  // the digit row: 1..9 then 0
    return static_cast<PcKey>(static_cast<int>(PcKey::Digit1) + (d == 0 ? 9 : d - 1));
}
// Counts from 1, so 1 gives F1 itself and 10 gives F1 + 9; the function keys must be consecutive
// in the enum.
PcKey functionKey(int n) { return static_cast<PcKey>(static_cast<int>(PcKey::F1) + n - 1); }

// Scan codes of the letters by their place on the keyboard (set 1):
// the rows QWERTYUIOP 16..25, ASDFGHJKL 30..38, ZXCVBNM 44..50.
int letterScan(char c) {
    // The code is the row's first code plus the place in the row: 's' is at index 1 of the second
    // row, so 30 + 1 = 31.
    const std::string rows[3] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    const int first[3] = {16, 30, 44};
    for (int r = 0; r < 3; ++r)
        if (const auto i = rows[r].find(c); i != std::string::npos) return first[r] + static_cast<int>(i);
    // Not a lower-case letter. No real scan code is negative, so a wrong call shows up as a failed
    // comparison.
    return -1;
}

// What a key press should give. When given is false, the press yields no keystroke and the other
// two values are not compared, so the tables fill them with zeros.
struct Expect {
    bool given;
    int character, scan;
};

// Translates one key press and compares it with e. The ASSERT leaves only this helper, not the
// test that called it, so a loop goes on to its other keys after a failure; what tells them apart
// in the output.
void check(PcKey key, char letter, KeyModifiers mods, Expect e, const std::string& what) {
    // Filled with a value that no table here expects, so a translation that returns true without
    // setting a field fails the comparison instead of passing on a lucky zero.
    Keystroke k{0xEE, 0xEE};
    const bool given = platform::keystrokeForKey(key, letter, mods, k);
    ASSERT_EQ(given, e.given) << what;
    if (!given) return;
    EXPECT_EQ(k.character, e.character) << what;
    EXPECT_EQ(k.scanCode, e.scan) << what;
}

// A false result means the character has to come from text input, which knows the layout and the
// Shift state. AltGr with a letter may also compose a character, so it must not turn into an Alt
// keystroke, nor Ctrl+AltGr into a control code.
TEST(KeystrokeTest, LettersPlainAndShiftedAreLeftToTextInput) {
    for (char c = 'a'; c <= 'z'; ++c) {
        check(letterKey(c), c, kPlain, {false, 0, 0}, std::string("plain ") + c);
        check(letterKey(c), c, kShift, {false, 0, 0}, std::string("shift ") + c);
        check(letterKey(c), c, kAltGr, {false, 0, 0}, std::string("AltGr ") + c);
        check(letterKey(c), c, kCtrlAltGr, {false, 0, 0}, std::string("Ctrl+AltGr ") + c);
    }
}

TEST(KeystrokeTest, CtrlAndAltWithLetters) {
    // Pins the helper to known codes at both ends of its rows first, since the loop below takes
    // its expected values from it.
    ASSERT_EQ(letterScan('a'), 30);
    ASSERT_EQ(letterScan('q'), 16);
    ASSERT_EQ(letterScan('z'), 44);
    ASSERT_EQ(letterScan('m'), 50);
    for (char c = 'a'; c <= 'z'; ++c) {
        const std::string what(1, c);
        // Ctrl gives the letter's number in the alphabet and keeps its scan code: Ctrl+c is
        // character 'c' - 'a' + 1 = 3 with scan code 46.
        check(letterKey(c), c, kCtrl, {true, c - 'a' + 1, letterScan(c)}, "Ctrl+" + what);
        // Alt gives character 0, so the scan code alone tells which letter it was.
        check(letterKey(c), c, kAlt, {true, 0, letterScan(c)}, "Alt+" + what);
        // Shift adds nothing to Alt: the result is the same as for Alt alone.
        check(letterKey(c), c, KeyModifiers{true, false, true, false, false}, {true, 0, letterScan(c)},
              "Shift+Alt+" + what);
    }
    // the letter follows the layout: the key at Q's place giving 'a' (AZERTY)
    check(PcKey::Q, 'a', kCtrl, {true, 1, 30}, "Ctrl+a on AZERTY");
    // The scan code is that of the letter A, 30, and not 16, which belongs to the place of the
    // pressed key.
    check(PcKey::Q, 'a', kAlt, {true, 0, 30}, "Alt+a on AZERTY");
}

// The loop runs to 10 so that d % 10 makes its last turn the 0 key, which follows 9 on the row:
// 119 + 9 = 128 for 9, then 119 + 10 = 129 for 0.
TEST(KeystrokeTest, AltWithTheDigitRowAndMinusEquals) {
    // Alt+1..Alt+9, Alt+0: 120..129; Alt+- 130, Alt+= 131
    for (int d = 1; d <= 10; ++d)
        check(digitKey(d % 10), 0, kAlt, {true, 0, 119 + d}, "Alt+" + std::to_string(d % 10));
    check(PcKey::Minus, 0, kAlt, {true, 0, 130}, "Alt+-");
    check(PcKey::Equals, 0, kAlt, {true, 0, 131}, "Alt+=");
    // digits plain are text
    for (int d = 0; d <= 9; ++d) check(digitKey(d), 0, kPlain, {false, 0, 0}, "plain digit");
}

// The characters are the ASCII control codes, 64 below the sign on the key: '[' is 91 and gives
// 27, '\' is 92 and gives 28. Digit 6 stands for '^' (94 gives 30) and minus for '_' (95 gives
// 31). Ctrl+2 gives character 0, so only its scan code 3 identifies it.
TEST(KeystrokeTest, CtrlWithPunctuation) {
    check(PcKey::Digit2, 0, kCtrl, {true, 0, 3}, "Ctrl+2 (NUL)");
    check(PcKey::Digit6, 0, kCtrl, {true, 30, 7}, "Ctrl+6");
    check(PcKey::Minus, 0, kCtrl, {true, 31, 12}, "Ctrl+-");
    check(PcKey::LeftBracket, 0, kCtrl, {true, 27, 26}, "Ctrl+[");
    check(PcKey::Backslash, 0, kCtrl, {true, 28, 43}, "Ctrl+\\");
    check(PcKey::RightBracket, 0, kCtrl, {true, 29, 27}, "Ctrl+]");
}

TEST(KeystrokeTest, FunctionKeys) {
    // F1..F10: 59..68 plain, 84..93 Shift, 94..103 Ctrl, 104..113 Alt
    for (int n = 1; n <= 10; ++n) {
        SCOPED_TRACE(testing::Message() << "F" << n);
        // n starts at 1, so each base is one less than the first code of its block: Shift+F10
        // gives 83 + 10 = 93.
        check(functionKey(n), 0, kPlain, {true, 0, 58 + n}, "plain");
        check(functionKey(n), 0, kShift, {true, 0, 83 + n}, "Shift");
        check(functionKey(n), 0, kCtrl, {true, 0, 93 + n}, "Ctrl");
        check(functionKey(n), 0, kAlt, {true, 0, 103 + n}, "Alt");
        check(functionKey(n), 0, kAltGr, {true, 0, 103 + n}, "AltGr");  // no character: counts as Alt
    }
    // The named constant has to match the Alt block above: 103 + 9 = 112.
    EXPECT_EQ(platform::scan::kAltF9, 112);
    // F11 and F12 do not continue the blocks of F1 to F10, where F11 would be 58 + 11 = 69. They
    // have a run of their own, 133 to 140, one pair for each modifier.
    const struct {
        PcKey key;
        KeyModifiers mods;
        int scan;
        const char* what;
    } cases[] = {
        {PcKey::F11, kPlain, 133, "F11"},       {PcKey::F12, kPlain, 134, "F12"},
        {PcKey::F11, kShift, 135, "Shift+F11"}, {PcKey::F12, kShift, 136, "Shift+F12"},
        {PcKey::F11, kCtrl, 137, "Ctrl+F11"},   {PcKey::F12, kCtrl, 138, "Ctrl+F12"},
        {PcKey::F11, kAlt, 139, "Alt+F11"},     {PcKey::F12, kAlt, 140, "Alt+F12"},
    };
    for (const auto& c : cases) check(c.key, 0, c.mods, {true, 0, c.scan}, c.what);
}

TEST(KeystrokeTest, CursorBlock) {
    // The codes with Ctrl and Alt are listed one by one because no fixed offset links them to the
    // plain ones: Ctrl takes Up from 72 to 141 but Left from 75 to 115. The character is 0
    // throughout.
    const struct {
        PcKey key;
        int plain, ctrl, alt;
    } cases[] = {
        {PcKey::Up, 72, 141, 152},      {PcKey::Down, 80, 145, 160},    {PcKey::Left, 75, 115, 155},
        {PcKey::Right, 77, 116, 157},   {PcKey::Home, 71, 119, 151},    {PcKey::End, 79, 117, 159},
        {PcKey::PageUp, 73, 132, 153},  {PcKey::PageDown, 81, 118, 161}, {PcKey::Insert, 82, 146, 162},
        {PcKey::Delete, 83, 147, 163},
    };
    for (const auto& c : cases) {
        const std::string what = "scan " + std::to_string(c.plain);
        check(c.key, 0, kPlain, {true, 0, c.plain}, what);
        check(c.key, 0, kShift, {true, 0, c.plain}, "Shift " + what);
        check(c.key, 0, kNumLock, {true, 0, c.plain}, "Num Lock " + what);  // gray keys ignore it
        check(c.key, 0, kCtrl, {true, 0, c.ctrl}, "Ctrl " + what);
        check(c.key, 0, kAlt, {true, 0, c.alt}, "Alt " + what);
    }
}

TEST(KeystrokeTest, KeypadFollowsNumLock) {
    // With Num Lock off these keys give the same scan codes as the cursor block, 72 for 8 as for
    // Up. With Num Lock on they type digits and a period, so no keystroke is given and text input
    // has to deliver them.
    const struct {
        PcKey key;
        int scan;
    } cases[] = {
        {PcKey::Keypad8, 72}, {PcKey::Keypad2, 80}, {PcKey::Keypad4, 75}, {PcKey::Keypad6, 77},
        {PcKey::Keypad7, 71}, {PcKey::Keypad1, 79}, {PcKey::Keypad9, 73}, {PcKey::Keypad3, 81},
        {PcKey::Keypad0, 82}, {PcKey::KeypadPeriod, 83},
    };
    for (const auto& c : cases) {
        const std::string what = "keypad scan " + std::to_string(c.scan);
        check(c.key, 0, kPlain, {true, 0, c.scan}, what + " Num Lock off");
        check(c.key, 0, kNumLock, {false, 0, 0}, what + " Num Lock on");
    }
    // The same code as Ctrl with the separate Up key, so a program cannot tell the two apart.
    check(PcKey::Keypad8, 0, kCtrl, {true, 0, 141}, "Ctrl+keypad 8, Num Lock off");
    check(PcKey::Keypad5, 0, kNumLock, {false, 0, 0}, "keypad 5, Num Lock on");
}

TEST(KeystrokeTest, EnterTabEscBackspaceSpace) {
    // Ctrl changes the character of Enter (13 to 10) and Backspace (8 to 127) but not the scan
    // code. Tab works the other way: Ctrl and Alt give it scan codes of its own, 148 and 165, and
    // Shift only drops the character to 0. Space is the same under all four, even Alt.
    const struct {
        PcKey key;
        KeyModifiers mods;
        Expect e;
        const char* what;
    } cases[] = {
        {PcKey::Enter, kPlain, {true, 13, 28}, "Enter"},
        {PcKey::Enter, kShift, {true, 13, 28}, "Shift+Enter"},
        {PcKey::Enter, kCtrl, {true, 10, 28}, "Ctrl+Enter"},
        {PcKey::KeypadEnter, kPlain, {true, 13, 28}, "keypad Enter"},
        {PcKey::KeypadEnter, kCtrl, {true, 10, 28}, "Ctrl+keypad Enter"},
        {PcKey::Tab, kPlain, {true, 9, 15}, "Tab"},
        {PcKey::Tab, kShift, {true, 0, 15}, "Shift+Tab"},
        {PcKey::Tab, kCtrl, {true, 0, 148}, "Ctrl+Tab"},
        {PcKey::Tab, kAlt, {true, 0, 165}, "Alt+Tab"},
        {PcKey::Escape, kPlain, {true, 27, 1}, "Esc"},
        {PcKey::Escape, kShift, {true, 27, 1}, "Shift+Esc"},
        {PcKey::Escape, kCtrl, {true, 27, 1}, "Ctrl+Esc"},
        {PcKey::Escape, kAlt, {true, 0, 1}, "Alt+Esc"},
        {PcKey::Backspace, kPlain, {true, 8, 14}, "Backspace"},
        {PcKey::Backspace, kShift, {true, 8, 14}, "Shift+Backspace"},
        {PcKey::Backspace, kCtrl, {true, 127, 14}, "Ctrl+Backspace"},
        {PcKey::Backspace, kAlt, {true, 0, 14}, "Alt+Backspace"},
        {PcKey::Space, kPlain, {true, 32, 57}, "Space"},
        {PcKey::Space, kShift, {true, 32, 57}, "Shift+Space"},
        {PcKey::Space, kCtrl, {true, 32, 57}, "Ctrl+Space"},
        {PcKey::Space, kAlt, {true, 32, 57}, "Alt+Space"},
    };
    for (const auto& c : cases) check(c.key, 0, c.mods, c.e, c.what);
    // the named keystrokes agree
    EXPECT_EQ(platform::kKeyEnter.character, 13);
    EXPECT_EQ(platform::kKeyEnter.scanCode, 28);
    EXPECT_EQ(platform::kKeyEsc.character, 27);
    EXPECT_EQ(platform::kKeyEsc.scanCode, 1);
    EXPECT_EQ(platform::kKeyTab.scanCode, 15);
    EXPECT_EQ(platform::kKeySpace.scanCode, 57);
    EXPECT_EQ(platform::kKeyBackspace.scanCode, 14);
}

// The keypad's plus and multiply keys count as text even with Num Lock off, unlike the keypad
// digits. A failure names the key by its number in the enum.
TEST(KeystrokeTest, PunctuationPlainIsText) {
    for (PcKey key : {PcKey::Minus, PcKey::Equals, PcKey::LeftBracket, PcKey::Semicolon, PcKey::Comma,
                      PcKey::Slash, PcKey::KeypadPlus, PcKey::KeypadMultiply})
        check(key, 0, kPlain, {false, 0, 0}, "punctuation " + std::to_string(static_cast<int>(key)));
}

TEST(HotkeyTest, Table) {
    // Shift does not stop Ctrl+F11 from being the speed key, and the right Alt counts as Alt for
    // Enter. The rows that expect None guard the neighbours: the same keys without the right
    // modifier, and the right modifier with another key, must stay with the program.
    const struct {
        PcKey key;
        KeyModifiers mods;
        Hotkey hotkey;
        const char* what;
    } cases[] = {
        {PcKey::F11, kCtrl, Hotkey::SpeedDown, "Ctrl+F11"},
        {PcKey::F12, kCtrl, Hotkey::SpeedUp, "Ctrl+F12"},
        {PcKey::F11, KeyModifiers{true, true, false, false, false}, Hotkey::SpeedDown, "Shift+Ctrl+F11"},
        {PcKey::Pause, kPlain, Hotkey::Pause, "Pause"},
        {PcKey::Enter, kAlt, Hotkey::Fullscreen, "Alt+Enter"},
        {PcKey::KeypadEnter, kAlt, Hotkey::Fullscreen, "Alt+keypad Enter"},
        {PcKey::Enter, kAltGr, Hotkey::Fullscreen, "right Alt+Enter"},
        {PcKey::F11, kPlain, Hotkey::None, "F11"},
        {PcKey::F12, kPlain, Hotkey::None, "F12"},
        {PcKey::F11, kShift, Hotkey::None, "Shift+F11"},
        {PcKey::F12, kAlt, Hotkey::None, "Alt+F12"},
        {PcKey::Enter, kPlain, Hotkey::None, "Enter"},
        {PcKey::Enter, kCtrl, Hotkey::None, "Ctrl+Enter"},
        {PcKey::F10, kCtrl, Hotkey::None, "Ctrl+F10"},
        {PcKey::A, kAlt, Hotkey::None, "Alt+A"},
        {PcKey::None, kPlain, Hotkey::None, "no key"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::hotkeyFor(c.key, c.mods), c.hotkey) << c.what;
}

// Which key does what to the window, running and paused, pressed and held.
TEST(WindowActionTest, Table) {
    using platform::WindowAction;
    const KeyModifiers ctrlShift{true, true, false, false, false};
    // The action depends on paused and repeat as well as on the key. Keys without a window action
    // give None while running; in a pause a fresh press gives Resume and a held one Ignore. Pause,
    // Fullscreen, Screenshot and Record act on the first press only, or a held key would switch
    // back and forth or pile up files. Step and the speed keys do act on repeats.
    const struct {
        PcKey key;
        KeyModifiers mods;
        bool paused, repeat;
        WindowAction action;
        const char* what;
    } cases[] = {
        {PcKey::A, kPlain, false, false, WindowAction::None, "a letter goes to the program"},
        {PcKey::A, kPlain, false, true, WindowAction::None, "so does a held one"},
        {PcKey::Escape, kPlain, false, false, WindowAction::None, "Esc goes to the program"},
        {PcKey::Pause, kPlain, false, false, WindowAction::Pause, "Pause pauses"},
        {PcKey::Pause, kPlain, false, true, WindowAction::Ignore, "a held Pause does nothing more"},
        {PcKey::Pause, kPlain, true, false, WindowAction::Resume, "Pause in a pause ends it"},
        {PcKey::Pause, kPlain, true, true, WindowAction::Ignore, "a held Pause does not end it"},
        {PcKey::A, kPlain, true, false, WindowAction::Resume, "any key ends a pause"},
        {PcKey::A, kPlain, true, true, WindowAction::Ignore, "a key held from before does not"},
        {PcKey::None, kCtrl, true, false, WindowAction::Ignore, "nor a modifier alone"},
        {PcKey::F9, kCtrl, false, false, WindowAction::Step, "Ctrl+F9 running (pauses at the frame's end)"},
        {PcKey::F9, kCtrl, true, false, WindowAction::Step, "Ctrl+F9 paused"},
        {PcKey::F9, kCtrl, true, true, WindowAction::Step, "Ctrl+F9 held steps on"},
        {PcKey::F9, ctrlShift, true, false, WindowAction::Resume, "Ctrl+Shift+F9 is not the step key"},
        {PcKey::F9, kPlain, false, false, WindowAction::None, "F9 goes to the program"},
        {PcKey::F11, kCtrl, false, true, WindowAction::SpeedDown, "Ctrl+F11 held"},
        {PcKey::F12, kCtrl, true, false, WindowAction::SpeedUp, "Ctrl+F12 in a pause"},
        {PcKey::Enter, kAlt, true, false, WindowAction::Fullscreen, "Alt+Enter in a pause"},
        {PcKey::Enter, kAlt, false, true, WindowAction::Ignore, "Alt+Enter held"},
        {PcKey::F5, kCtrl, false, false, WindowAction::Screenshot, "Ctrl+F5"},
        {PcKey::F5, kCtrl, true, false, WindowAction::Screenshot, "Ctrl+F5 in a pause"},
        {PcKey::F5, kCtrl, false, true, WindowAction::Ignore, "Ctrl+F5 held"},
        {PcKey::F5, KeyModifiers{false, true, true, false, false}, false, false, WindowAction::Record, "Ctrl+Alt+F5"},
        {PcKey::F5, ctrlShift, true, false, WindowAction::Record, "Ctrl+Shift+F5 in a pause"},
        {PcKey::F5, ctrlShift, false, true, WindowAction::Ignore, "Ctrl+Shift+F5 held"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::windowActionFor(c.key, c.mods, c.paused, c.repeat), c.action) << c.what;
}

TEST(WindowTitleTest, ShowsTheWindowsState) {
    // The parts follow the name in a fixed order: recording, then the pause or the speed. Speed is
    // in thousandths per second, so 140172 shows as 140.172/s; 0 shows as max and kPeriodSpeed
    // shows nothing. A pause hides the speed, as in the last row, and a frame number of 0 is left
    // out along with the Ctrl+F9 hint.
    const struct {
        platform::TitleState state;
        const char* title;
    } cases[] = {
        {{"vesk", platform::kPeriodSpeed, false, false, 0}, "vesk"},
        {{"vesk", 140172, false, false, 0}, "vesk - speed 140.172/s"},
        {{"vesk", 0, false, false, 0}, "vesk - speed max"},
        {{"torvane", platform::kPeriodSpeed, true, false, 0}, "torvane - recording"},
        {{"torvane", platform::kPeriodSpeed, false, true, 0}, "torvane - paused (any key goes on)"},
        {{"torvane", platform::kPeriodSpeed, false, true, 312},
         "torvane - paused at frame 312 (Ctrl+F9 the next, any key goes on)"},
        {{"torvane", 35043, true, false, 0}, "torvane - recording - speed 35.043/s"},
        {{"torvane", 35043, true, true, 0}, "torvane - recording - paused (any key goes on)"},
    };
    for (const auto& c : cases) {
        char title[160];
        platform::windowTitle(c.state, title, sizeof title);
        EXPECT_STREQ(title, c.title);
    }
    // a title cut short by its buffer stays a string
    char small[8];
    // The seven letters of the name and the terminator fill the eight bytes exactly, so the speed
    // part is lost altogether.
    platform::windowTitle({"torvane", 140172, false, false, 0}, small, sizeof small);
    EXPECT_STREQ(small, "torvane");
}

TEST(ScanCodeTest, KeysWithCharacters) {
    // Mostly the ends of the keyboard's rows and the keys beside them, where a shifted table would
    // show. The letters are all covered by the loop further down.
    const struct {
        PcKey key;
        int scan;
    } cases[] = {
        {PcKey::Escape, 1},      {PcKey::Digit1, 2},      {PcKey::Digit9, 10},   {PcKey::Digit0, 11},
        {PcKey::Minus, 12},      {PcKey::Equals, 13},     {PcKey::Backspace, 14}, {PcKey::Tab, 15},
        {PcKey::Q, 16},          {PcKey::P, 25},          {PcKey::LeftBracket, 26}, {PcKey::RightBracket, 27},
        {PcKey::Enter, 28},      {PcKey::A, 30},          {PcKey::L, 38},        {PcKey::Semicolon, 39},
        {PcKey::Apostrophe, 40}, {PcKey::Grave, 41},      {PcKey::Backslash, 43}, {PcKey::Z, 44},
        {PcKey::M, 50},          {PcKey::Comma, 51},      {PcKey::Period, 52},   {PcKey::Slash, 53},
        {PcKey::KeypadMultiply, 55}, {PcKey::Space, 57},  {PcKey::Keypad7, 71},  {PcKey::Keypad8, 72},
        {PcKey::KeypadMinus, 74}, {PcKey::Keypad5, 76},   {PcKey::KeypadPlus, 78}, {PcKey::Keypad0, 82},
        {PcKey::KeypadPeriod, 83}, {PcKey::NonUsBackslash, 86},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::pcScanCode(c.key), c.scan) << static_cast<int>(c.key);
    for (char c = 'a'; c <= 'z'; ++c) EXPECT_EQ(platform::pcScanCode(letterKey(c)), letterScan(c)) << c;
    // No key in these tests has scan code 0, so it can stand for no key.
    EXPECT_EQ(platform::pcScanCode(PcKey::None), 0);
}

TEST(Cp437Test, UnicodeToCodePage437) {
    // Only exact matches count, with no look-alikes: U+00C0 does not become a plain A, and the
    // Greek mu U+03BC is refused although the code page has the micro sign U+00B5. U+007F is
    // refused too, because byte 127 is the house U+2302, and U+0000 has no byte here.
    const struct {
        char32_t code;
        int byte;  // -1: not in the code page
    } cases[] = {
        {U'A', 65},       {U' ', 32},       {U'~', 126},      {U'\u00E9', 130}, {U'\u2591', 176},
        {U'\u00A0', 255}, {U'\u00C7', 128}, {U'\u00FC', 129}, {U'\u00A3', 156}, {U'\u00DF', 225},
        {U'\u03C0', 227}, {U'\u00B0', 248}, {U'\u2219', 249}, {U'\u00B7', 250}, {U'\u2588', 219},
        {U'\u2500', 196}, {U'\u263A', 1},   {U'\u2302', 127}, {U'\u00BD', 171}, {U'\u25A0', 254},
        {U'\u20AC', -1},  {U'\u00C0', -1},  {U'\u0000', -1},  {U'\u007F', -1},  {U'\U0001F600', -1},
        {U'\u03BC', -1},  {U'\uFFFD', -1},
    };
    for (const auto& c : cases) {
        std::uint8_t b = 0xEE;
        const bool found = platform::unicodeToCp437(c.code, b);
        EXPECT_EQ(found, c.byte >= 0) << static_cast<std::uint32_t>(c.code);
        // The check above does not stop the test, so b is compared only when a byte was both found
        // and expected.
        if (found && c.byte >= 0) {
            EXPECT_EQ(b, c.byte) << static_cast<std::uint32_t>(c.code);
        }
    }
}

// Converts each byte from 1 to 255 to Unicode and back. Byte 0 is left out because U+0000 is
// refused on the way back.
TEST(Cp437Test, RoundTripOverEveryByteWithAUniqueCodePoint) {
    int unique = 0;
    for (int b = 1; b < 256; ++b) {
        const char32_t code = platform::cp437ToUnicode(static_cast<std::uint8_t>(b));
        int same = 0;
        // Adds 1 for each byte that has this code point, the byte itself included, so 1 means that
        // it is unique.
        for (int o = 1; o < 256; ++o) same += platform::cp437ToUnicode(static_cast<std::uint8_t>(o)) == code;
        // Two bytes with one code point could not both come back, so such bytes are passed over
        // here and caught by the count at the end.
        if (same != 1) continue;
        ++unique;
        std::uint8_t back = 0;
        ASSERT_TRUE(platform::unicodeToCp437(code, back)) << b;
        EXPECT_EQ(back, b);
    }
    EXPECT_EQ(unique, 255);  // the table has no code point twice
}

TEST(Utf8Test, GoodSequences) {
    // Includes the limits of the forms: 0x7FF is the last code point in two bytes, 0x800 the first
    // in three, and 0x10FFFF the last of all. As an example, C3 A9 gives 3 * 64 + 41 = 233, which
    // is U+00E9.
    const struct {
        const char* text;
        char32_t code;
        int length;
    } cases[] = {
        {"A", U'A', 1},
        {"\x7F", 0x7F, 1},
        {"\xC3\xA9", U'\u00E9', 2},
        {"\xC2\xA0", 0xA0, 2},
        {"\xDF\xBF", 0x7FF, 2},
        {"\xE2\x96\x91", U'\u2591', 3},
        {"\xE2\x82\xAC", U'\u20AC', 3},
        {"\xE0\xA0\x80", 0x800, 3},
        {"\xEF\xBF\xBD", 0xFFFD, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
    };
    for (const auto& c : cases) {
        const char* p = c.text;
        char32_t code = 0;
        ASSERT_TRUE(platform::utf8Next(p, code)) << c.text;
        EXPECT_EQ(code, c.code) << c.text;
        // utf8Next moves the caller's pointer past what it read, so the distance is the length of
        // the sequence.
        EXPECT_EQ(p - c.text, c.length) << c.text;
    }
    // a string of several
    const char* text = "a\xC3\xA9\xE2\x96\x91z";
    const char* p = text;
    char32_t expected[] = {U'a', U'\u00E9', U'\u2591', U'z'};
    for (char32_t e : expected) {
        char32_t code = 0;
        ASSERT_TRUE(platform::utf8Next(p, code));
        EXPECT_EQ(code, e);
    }
    // After 1 + 2 + 3 + 1 bytes the pointer must stand on the terminator, neither short of it nor
    // past it.
    EXPECT_EQ(*p, '\0');
}

TEST(Utf8Test, MalformedSequences) {
    // Some literals are split in two because a hex escape takes in every hex digit that follows:
    // "\xC3A" would be read as one escape, not as C3 and then the letter A.
    const char* cases[] = {
        "\x80",              // a continuation byte alone
        "\xBF",
        "\xC3",              // cut short by the end of the string
        "\xC3" "A",          // cut short by a plain character
        "\xE2\x96",          // three bytes cut short
        "\xE2" "A\x91",
        "\xF0\x9F\x98",      // four bytes cut short
        "\xF8\x88\x80\x80\x80",  // five-byte form
        "\xFE",
        "\xFF",
    };
    for (const char* text : cases) {
        const char* p = text;
        char32_t code = 0;
        // The cast to unsigned char comes first because char may be signed, and a byte such as
        // 0x80 would then print as a huge number.
        EXPECT_FALSE(platform::utf8Next(p, code)) << static_cast<unsigned>(static_cast<unsigned char>(text[0]));
        // the lead byte is consumed, so a caller that goes on cannot stick,
        // and nothing past the string's end is read
        EXPECT_GE(p - text, 1);
        // The length counts the bytes before the terminator. For a lone C3 it is 1, so together
        // with the check above the pointer must move by exactly one.
        EXPECT_LE(p - text, static_cast<std::ptrdiff_t>(std::char_traits<char>::length(text)));
    }
}

// These have the right shape of lead and continuation bytes, so only a check of the decoded value
// or of the byte ranges can refuse them. C0 AF would give 0 * 64 + 47, which is '/', and F4 90 80
// 80 would give 0x100000 + 0x10000 = 0x110000, one past the limit.
TEST(Utf8Test, OverlongSurrogateAndOutOfRangeFormsAreMalformed) {
    // overlong forms (C0 AF would be '/'), surrogates (ED A0 80) and code
    // points past U+10FFFF are not characters
    const char* cases[] = {
        "\xC0\xAF",          // '/' in two bytes
        "\xC1\xBF",
        "\xE0\x80\xAF",      // '/' in three bytes
        "\xF0\x80\x80\xAF",  // '/' in four bytes
        "\xED\xA0\x80",      // U+D800, a surrogate
        "\xF4\x90\x80\x80",  // U+110000
        "\xF5\x80\x80\x80",
    };
    for (const char* text : cases) {
        const char* p = text;
        char32_t code = 0;
        EXPECT_FALSE(platform::utf8Next(p, code)) << "gives " << static_cast<std::uint32_t>(code);
    }
}

}  // namespace

namespace {

// Shift or Alt added to Ctrl+F9 makes it another key, while Num Lock is ignored because it is a
// lasting state and not a key held down for the purpose.
TEST(StepKeyTest, CtrlF9Only) {
    using platform::KeyModifiers;
    using platform::PcKey;
    const KeyModifiers ctrl{false, true, false, false, false};
    EXPECT_TRUE(platform::isStepKey(PcKey::F9, ctrl));
    EXPECT_TRUE(platform::isStepKey(PcKey::F9, KeyModifiers{false, true, false, false, true})) << "with Num Lock";
    EXPECT_FALSE(platform::isStepKey(PcKey::F9, KeyModifiers{}));
    EXPECT_FALSE(platform::isStepKey(PcKey::F9, KeyModifiers{true, true, false, false, false}));
    EXPECT_FALSE(platform::isStepKey(PcKey::F9, KeyModifiers{false, true, true, false, false}));
    EXPECT_FALSE(platform::isStepKey(PcKey::F10, ctrl));
    // The step key is not in the hotkey table, so a caller that asks only hotkeyFor does not see
    // it.
    EXPECT_EQ(platform::hotkeyFor(PcKey::F9, ctrl), platform::Hotkey::None);
}

}  // namespace
