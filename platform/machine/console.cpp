// The text console: the 80x25 screen's writes and the error stream.
#include "platform/machine/console.h"

#include <cstdio>
#include <cstring>

#include "platform/machine/state.h"

namespace platform {

namespace {

void scrollUp() {
    PlatformState& s = pc();
    // The two ranges overlap, hence memmove and not memcpy; rows 1 to 24 land on 0 to 23.
    std::memmove(&s.text[0][0], &s.text[1][0], sizeof(TextCell) * kTextColumns * (kTextRows - 1));
    // The new row takes the current attribute, so its background shows across the full width.
    for (auto& cell : s.text[kTextRows - 1]) cell = TextCell{0x20, s.textAttribute};
}

void lineFeed() {
    PlatformState& s = pc();
    // The column stays as it is; writeLine sends 13 first to start at the left.
    if (s.cursorRow == kTextRows - 1)
        scrollUp();
    else
        ++s.cursorRow;
}

void putCharacter(std::uint8_t c) {
    PlatformState& s = pc();
    switch (c) {
        case 13:
            s.cursorColumn = 0;
            return;
        case 10:
            lineFeed();
            return;
        case 8:
            // Moves only, erasing nothing, and stops at column 0 instead of going up a row.
            if (s.cursorColumn > 0) --s.cursorColumn;
            return;
        case 7:
            return;
        default:
            break;
    }
    s.text[s.cursorRow][s.cursorColumn] = TextCell{c, s.textAttribute};
    // Wraps at once, so the column stays below kTextColumns between calls; a character in the
    // bottom right corner scrolls the screen immediately.
    if (++s.cursorColumn == kTextColumns) {
        s.cursorColumn = 0;
        lineFeed();
    }
}

}  // namespace

void clearScreen() {
    PlatformState& s = pc();
    for (auto& row : s.text)
        for (auto& cell : row) cell = TextCell{0x20, s.textAttribute};
    s.cursorRow = 0;
    s.cursorColumn = 0;
}

void setTextColor(std::uint8_t colour) {
    PlatformState& s = pc();
    // Attribute 0x1F with colour 4 gives 0x14.
    s.textAttribute = static_cast<std::uint8_t>((s.textAttribute & 0xF0u) | (colour & 0x0Fu));
}

void writeText(std::string_view text) {
    for (char c : text) putCharacter(static_cast<std::uint8_t>(c));
}

void writeLine() {
    putCharacter(13);
    putCharacter(10);
}

void writeErrorLine(const char* text) {
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void setTextAttribute(std::uint8_t attribute) { pc().textAttribute = attribute; }

}  // namespace platform
