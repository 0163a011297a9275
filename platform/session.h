// Program start and end around a demo's own code.
#pragma once

namespace platform {

// Opens the program's window (titled with the name). On failure prints one
// line on stderr and returns false.
bool openWindow(const char* programName);

// Ends a windowed run: closes the window and prints the final text screen
// to standard output (ANSI colours on a terminal, plain text otherwise).
void closeWindow();

// Writes the text screen, trailing blank lines trimmed, to the stream:
// with ANSI colour codes or as plain UTF-8. When a write fails, prints one
// line on stderr naming the stream ("standard output") and the reason,
// prefixed with the program name when given, and returns false; the
// program should then end with exit code 1.
bool printTextScreen(void* stdioFile, bool ansi, const char* programName = nullptr);

}  // namespace platform
