// The text screen as text: UTF-8 lines for a terminal or a file.
#pragma once

#include <cstdio>

namespace platform {

// The text screen as UTF-8 lines (trailing spaces of each line dropped):
// with ANSI colour codes or plain; all 25 lines, or without the trailing
// blank ones. Every write is checked: false when one failed (or the stream
// was already in error), with the errno of the first failure in
// *errorNumber when given (0 on success).
bool writeTextScreen(std::FILE* out, bool ansi, bool trimBlankLines, int* errorNumber = nullptr);

// Writes the text screen, trailing blank lines trimmed, to the stream:
// with ANSI colour codes or as plain UTF-8. When a write fails, prints one
// line on stderr naming the stream ("standard output") and the reason,
// prefixed with the program name when given, and returns false; the
// program should then end with exit code 1.
bool printTextScreen(std::FILE* out, bool ansi, const char* programName = nullptr);

}  // namespace platform
