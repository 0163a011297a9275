// The text screen as UTF-8 lines, for the terminal at a program's end and
// for the capture tool's --text.
#include "platform/host/text_screen.h"

#include <cerrno>
#include <cstring>

#include "platform/machine/cp437.h"
#include "platform/machine/state.h"

namespace platform {

namespace {

// CGA colour order to ANSI colour order.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Code 0, the space and 0xFF (a no-break space in CP437) all show as empty. The attribute is not
// looked at, so an empty cell with a coloured background counts as blank too.
bool blankCell(const TextCell& cell) {
    return cell.character == 0x20 || cell.character == 0 || cell.character == 0xFF;
}

}  // namespace

bool writeTextScreen(std::FILE* out, bool ansi, bool trimBlankLines, int* errorNumber) {
    const PlatformState& s = pc();
    // The first failed write decides the outcome; errno is taken at once,
    // before anything else can change it.
    int failure = 0;
    auto check = [&](bool written) {
        // A failed call that left errno at 0 counts as EIO, since 0 in `failure` means that all
        // went well.
        if (!written && failure == 0) failure = errno != 0 ? errno : EIO;
    };
    errno = 0;
    int lastRow = kTextRows - 1;
    // Walks up from the bottom row; on a screen of blanks it ends at -1, and the loop below then
    // writes no line at all.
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
                // Attribute 0x1E has fg 14 and bg 1, which gives 90 + 3 and 40 + 4: `0;93;44`.
                // Background 0 becomes 49, the terminal's own, and the mask above drops bit 7.
                check(std::fprintf(out, "\x1b[0;%d;%dm", (fg & 8 ? 90 : 30) + kAnsiColour[fg & 7],
                                   bg == 0 ? 49 : 40 + kAnsiColour[bg]) >= 0);
            }
            char bytes[4];
            const std::size_t n = static_cast<std::size_t>(utf8Encode(cp437ToUnicode(cell.character), bytes));
            check(std::fwrite(bytes, 1, n, out) == n);
        }
        // Reset before the line break, so that the colours do not run on into the next line; a
        // line without cells sent no code and needs no reset.
        if (ansi && attribute >= 0) check(std::fputs("\x1b[0m", out) >= 0);
        check(std::fputc('\n', out) != EOF);
    }
    check(std::fflush(out) == 0);
    check(!std::ferror(out));
    if (errorNumber) *errorNumber = failure;
    return failure == 0;
}

bool printTextScreen(std::FILE* out, bool ansi, const char* programName) {
    int failure = 0;
    if (writeTextScreen(out, ansi, true, &failure)) return true;
    const char* name = out == stdout ? "standard output" : out == stderr ? "standard error" : "its file";
    std::fprintf(stderr, "%s%scannot write the text screen to %s: %s\n", programName ? programName : "",
                 programName ? ": " : "", name, std::strerror(failure));
    return false;
}

}  // namespace platform
