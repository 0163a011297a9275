// The machine's small value types: a cell of the text screen and a
// keystroke as the BIOS stores it, with the text screen's size.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr std::uint8_t kDefaultTextAttribute = 0x07;

struct TextCell {
    std::uint8_t character;
    std::uint8_t attribute;  // low nibble foreground, high nibble background (bit 7 blink)
};

// One keystroke as the BIOS stores it: character, scan code. A keystroke
// with character 0 reads as two bytes, 0 and then the scan code.
struct Keystroke {
    std::uint8_t character;
    std::uint8_t scanCode;
};

}  // namespace platform
