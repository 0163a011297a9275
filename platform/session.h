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
// with ANSI colour codes or as plain UTF-8.
void printTextScreen(void* stdioFile, bool ansi);

}  // namespace platform
