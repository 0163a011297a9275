// Program start and end around a demo's own code.
#pragma once

#include "platform/host/options.h"

namespace platform {

// Runs a program in a window: reads the command line (--help, --version,
// the window options), opens the window, runs programMain on a thread of
// its own while this thread shows its picture and takes its keys, and at
// the end prints the final text screen to standard output (ANSI colours
// on a terminal, plain text otherwise). Returns the exit code: the
// program's own, 2 for a bad command line, 1 when no window can be opened
// or the closing text screen cannot be written.
int runWindowed(const ProgramInfo& info, int argc, const char* const* argv, int (*programMain)());

}  // namespace platform
