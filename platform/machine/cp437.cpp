// Code page 437 to and from Unicode, and UTF-8.
#include "platform/machine/cp437.h"

#include <algorithm>
#include <array>

namespace platform {

namespace {

// Indexed by the byte. Codes 1 to 31 and 127 stand for their pictures, not for control characters:
// 13 gives U+266A, and unicodeToCp437 finds no byte for a line feed.
constexpr char32_t kCp437[256] = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ',      U'!',      U'"',      U'#',      U'$',      U'%',      U'&',      U'\'',
    U'(',      U')',      U'*',      U'+',      U',',      U'-',      U'.',      U'/',
    U'0',      U'1',      U'2',      U'3',      U'4',      U'5',      U'6',      U'7',
    U'8',      U'9',      U':',      U';',      U'<',      U'=',      U'>',      U'?',
    U'@',      U'A',      U'B',      U'C',      U'D',      U'E',      U'F',      U'G',
    U'H',      U'I',      U'J',      U'K',      U'L',      U'M',      U'N',      U'O',
    U'P',      U'Q',      U'R',      U'S',      U'T',      U'U',      U'V',      U'W',
    U'X',      U'Y',      U'Z',      U'[',      U'\\',     U']',      U'^',      U'_',
    U'`',      U'a',      U'b',      U'c',      U'd',      U'e',      U'f',      U'g',
    U'h',      U'i',      U'j',      U'k',      U'l',      U'm',      U'n',      U'o',
    U'p',      U'q',      U'r',      U's',      U't',      U'u',      U'v',      U'w',
    U'x',      U'y',      U'z',      U'{',      U'|',      U'}',      U'~',      U'\u2302',
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

// One entry of the reverse table, searched by code.
struct UnicodeToCp437 {
    char32_t code;
    std::uint8_t byte;
};

// Sorted by code point; for a code point with two bytes the lower comes first.
std::array<UnicodeToCp437, 255> buildCp437Lookup() {
    std::array<UnicodeToCp437, 255> table{};
    // Byte 0 is left out, hence 255 entries: it reads as a space just as byte 32 does, and a space
    // has to convert back to 32.
    for (int b = 1; b < 256; ++b)
        table[b - 1] = UnicodeToCp437{cp437ToUnicode(static_cast<std::uint8_t>(b)), static_cast<std::uint8_t>(b)};
    // Stable, so entries with equal codes keep their ascending byte order, and lower_bound in
    // unicodeToCp437 then meets the lower byte first.
    std::stable_sort(table.begin(), table.end(),
                     [](const UnicodeToCp437& a, const UnicodeToCp437& b) { return a.code < b.code; });
    return table;
}

}  // namespace

char32_t cp437ToUnicode(std::uint8_t c) { return kCp437[c]; }

// Returns the number of bytes written, 1 to 4, and adds no terminator, so out needs room for four.
// The code point is not checked here; the caller passes a valid one.
int utf8Encode(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    // Two bytes carry 5 + 6 bits: U+00E9 becomes C3 A9.
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    // Three bytes carry 4 + 6 + 6 bits: U+2588 becomes E2 96 88.
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    // No entry of kCp437 lies this high; only other callers' code points need four bytes.
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

bool unicodeToCp437(char32_t c, std::uint8_t& byte) {
    // Built and sorted once, on the first call, then shared by later ones.
    static const std::array<UnicodeToCp437, 255> table = buildCp437Lookup();
    const auto it = std::lower_bound(table.begin(), table.end(), c,
                                     [](const UnicodeToCp437& e, char32_t v) { return e.code < v; });
    // lower_bound stops at the first code not below c, which may be a different one: U+20AC lands
    // on U+2190 and is refused. On false, byte is left untouched.
    if (it == table.end() || it->code != c) return false;
    byte = it->byte;
    return true;
}

// Reads one code point and moves p past it. There is no end pointer: the caller tests for the end
// first, since a terminating zero would be consumed as U+0000. On false, p has still moved by at
// least one byte, so a loop that skips bad input makes progress, and c may hold a partial value.
bool utf8Next(const char*& p, char32_t& c) {
    const auto b = static_cast<unsigned char>(*p++);
    int more = 0;
    if (b < 0x80) {
        c = b;
    } else if ((b & 0xE0) == 0xC0) {
        c = b & 0x1F;
        more = 1;
    } else if ((b & 0xF0) == 0xE0) {
        c = b & 0x0F;
        more = 2;
    } else if ((b & 0xF8) == 0xF0) {
        c = b & 0x07;
        more = 3;
    } else {
        // A continuation byte without a lead (80 to BF), or F8 and above.
        return false;
    }
    // The loop counts more down to 0, but the check for the shortest form needs the original
    // count.
    const int length = more;
    for (; more > 0; --more) {
        const auto n = static_cast<unsigned char>(*p);
        // Tested before p moves, so the offending byte is left for the next call: C3 41 fails once
        // and then yields 'A'. A terminating zero fails here too, which keeps a cut-off sequence
        // from running past the end of the string.
        if ((n & 0xC0) != 0x80) return false;
        // E2 96 88 goes from 2 to 0x96 to 0x2588.
        c = (c << 6) | (n & 0x3F);
        ++p;
    }
    // the shortest form only, no surrogates, nothing past U+10FFFF
    static constexpr char32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
    // C0 80 would give 0, below 0x80; ED A0 80 gives 0xD800; F4 90 80 80 gives 0x110000. All three
    // are refused, with p already past the whole sequence.
    if (c < kSmallest[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
    return true;
}

}  // namespace platform
