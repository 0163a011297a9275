// The null backend: it shows nothing, hears only the key presses it is
// given, and keeps a clock that only the program's own waits move. The
// smallest complete backend, one file (null.cpp) with every duty of one:
// the template for a new backend (see ../BACKENDS.md), built and run by
// the tests.
#pragma once

#include <cstdio>

#include "platform/machine/keys.h"

namespace platform {

// A key press as a window system reports it: the key, the modifiers, and
// the text it types (0: none). It arrives at the first look at the
// keyboard after frame `frame` - 1 has ended (frames 0 and 1: the first
// look).
struct NullKeyPress {
    int frame;
    PcKey key;
    KeyModifiers mods;
    char32_t text;
};

// Runs the program `name` on the null backend with `count` key presses
// (in order of their frames); after frame `frames` (0: no limit) the
// program is closed as a window is, so it gets Esc. At the end the text
// screen is written to `out` (nullptr: nowhere). Returns the program's
// exit code, or 1 when the text screen could not be written.
int runNull(const char* name, int (*programMain)(), const NullKeyPress* presses, int count, int frames,
            std::FILE* out);

// Frames the last run ended.
int nullFramesDone();

}  // namespace platform
