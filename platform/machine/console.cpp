// Text console, BIOS keyboard buffer, clock and the shared random generator.
#include "platform/machine/console.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/machine/keys.h"
#include "platform/host/session.h"
#include "platform/machine/state.h"

namespace platform {

// ---------------------------------------------------------------- console

namespace {

void scrollUp() {
    PlatformState& s = pc();
    std::memmove(&s.text[0][0], &s.text[1][0], sizeof(TextCell) * kTextColumns * (kTextRows - 1));
    for (auto& cell : s.text[kTextRows - 1]) cell = TextCell{0x20, s.textAttribute};
}

void lineFeed() {
    PlatformState& s = pc();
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
            if (s.cursorColumn > 0) --s.cursorColumn;
            return;
        case 7:
            return;
        default:
            break;
    }
    s.text[s.cursorRow][s.cursorColumn] = TextCell{c, s.textAttribute};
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
    s.textAttribute = static_cast<std::uint8_t>((s.textAttribute & 0xF0u) | (colour & 0x0Fu));
}

void writeText(std::string_view text) {
    for (char c : text) putCharacter(static_cast<std::uint8_t>(c));
}

void writeLine() {
    putCharacter(13);
    putCharacter(10);
}

// --------------------------------------------------------------- keyboard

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

// ------------------------------------------------------------------ clock

namespace {

std::int64_t timeOfDayNs() {
    const PlatformState& s = pc();
    return s.backend && s.backend->timeOfDayNs ? s.backend->timeOfDayNs() : 0;
}

}  // namespace

std::int64_t localTimeOfDayNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // a leap second counts as the second before it
    const std::int64_t seconds = local.tm_hour * 3600LL + local.tm_min * 60LL + std::min(local.tm_sec, 59);
    return seconds * 1000000000LL + now.tv_nsec;
}

void writeErrorLine(const char* text) {
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

std::uint32_t biosTicks() {
    // 1193182 / 65536 ticks per second since midnight
    // floor(ns * 1193182 / (65536 * 10^9)), split to stay in 64 bits
    const std::uint64_t ns = static_cast<std::uint64_t>(std::max<std::int64_t>(0, timeOfDayNs()));
    const std::uint64_t seconds = ns / 1000000000u, fraction = ns % 1000000000u;
    const std::uint64_t a = seconds * 1193182u;  // a day of seconds: about 1.03e11
    const std::uint64_t whole = a / 65536u, part = a % 65536u;
    const auto ticks =
        static_cast<std::uint32_t>(whole + (part * 1000000000u + fraction * 1193182u) / (65536u * 1000000000ull));
    const PlatformState& s = pc();
    return s.tap && s.tap->clockRead ? s.tap->clockRead('t', ticks) : ticks;
}

// ----------------------------------------------------------------- random

namespace {

inline std::uint32_t advanceSeed() {
    PlatformState& s = pc();
    s.seed = nextSeed(s.seed);
    return s.seed;
}

}  // namespace

std::uint16_t random(std::uint16_t n) {
    const std::uint32_t seed = advanceSeed();
    return static_cast<std::uint16_t>(drawBelow(seed, n));
}

double randomRealSigned() {
    const std::uint32_t seed = advanceSeed();
    return (static_cast<double>(static_cast<std::int32_t>(seed)) + 2147483648.0) / 4294967296.0;
}

double randomRealUnsigned() {
    const std::uint32_t seed = advanceSeed();
    return static_cast<double>(seed) / 4294967296.0;
}

void randomize() {
    std::int64_t hundredthsOfDay = timeOfDayNs() / 10000000;
    if (const PlatformState& s = pc(); s.tap && s.tap->clockRead)
        hundredthsOfDay = s.tap->clockRead('d', static_cast<std::uint32_t>(hundredthsOfDay));
    const std::uint32_t hours = static_cast<std::uint32_t>(hundredthsOfDay / 360000 % 24);
    const std::uint32_t minutes = static_cast<std::uint32_t>(hundredthsOfDay / 6000 % 60);
    const std::uint32_t seconds = static_cast<std::uint32_t>(hundredthsOfDay / 100 % 60);
    const std::uint32_t hundredths = static_cast<std::uint32_t>(hundredthsOfDay % 100);
    pc().seed = ((seconds * 256u + hundredths) << 16) | (hours * 256u + minutes);
}

std::uint32_t randomSeed() { return pc().seed; }

void setRandomSeed(std::uint32_t seed) { pc().seed = seed; }

// ------------------------------------------------------------ text output

namespace {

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

// CGA colour order to ANSI colour order.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool blankCell(const TextCell& cell) {
    return cell.character == 0x20 || cell.character == 0 || cell.character == 0xFF;
}

}  // namespace

char32_t cp437ToUnicode(std::uint8_t c) { return kCp437[c]; }

int utf8Encode(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

bool writeTextScreen(std::FILE* out, bool ansi, bool trimBlankLines, int* errorNumber) {
    const PlatformState& s = pc();
    // The first failed write decides the outcome; errno is taken at once,
    // before anything else can change it.
    int failure = 0;
    auto check = [&](bool written) {
        if (!written && failure == 0) failure = errno != 0 ? errno : EIO;
    };
    errno = 0;
    int lastRow = kTextRows - 1;
    if (trimBlankLines) {
        while (lastRow >= 0) {
            bool blank = true;
            for (const TextCell& cell : s.text[lastRow]) blank = blank && blankCell(cell);
            if (!blank) break;
            --lastRow;
        }
    }
    for (int row = 0; row <= lastRow && failure == 0; ++row) {
        int end = kTextColumns;
        while (end > 0 && blankCell(s.text[row][end - 1])) --end;
        int attribute = -1;
        for (int column = 0; column < end; ++column) {
            const TextCell& cell = s.text[row][column];
            if (ansi && cell.attribute != attribute) {
                attribute = cell.attribute;
                const int fg = attribute & 15;
                const int bg = (attribute >> 4) & 7;
                check(std::fprintf(out, "\x1b[0;%d;%dm", (fg & 8 ? 90 : 30) + kAnsiColour[fg & 7],
                                   bg == 0 ? 49 : 40 + kAnsiColour[bg]) >= 0);
            }
            char bytes[4];
            const std::size_t n = static_cast<std::size_t>(utf8Encode(kCp437[cell.character], bytes));
            check(std::fwrite(bytes, 1, n, out) == n);
        }
        if (ansi && attribute >= 0) check(std::fputs("\x1b[0m", out) >= 0);
        check(std::fputc('\n', out) != EOF);
    }
    check(std::fflush(out) == 0);
    check(!std::ferror(out));
    if (errorNumber) *errorNumber = failure;
    return failure == 0;
}

bool printTextScreen(void* stdioFile, bool ansi, const char* programName) {
    std::FILE* out = static_cast<std::FILE*>(stdioFile);
    int failure = 0;
    if (writeTextScreen(out, ansi, true, &failure)) return true;
    const char* name = out == stdout ? "standard output" : out == stderr ? "standard error" : "its file";
    std::fprintf(stderr, "%s%scannot write the text screen to %s: %s\n", programName ? programName : "",
                 programName ? ": " : "", name, std::strerror(failure));
    return false;
}

}  // namespace platform
