// The torvane program: start and end, the help screen, the key table and
// the frame loop that ties landscape, lighting, palette and text together.
#pragma once

#include <cstdint>

#include "torvane/records.h"

namespace torvane {

// The whole program: puts every program-wide record back to its start
// values, then start-up, frame loop and shutdown. Returns the exit code.
int programMain();

// Clears the text screen, writes the coloured help and waits up to 150
// retraces or until a key is waiting (the key stays unread).
void showHelp();

// Waits for retrace starts until a key is waiting or count retraces have
// passed; always at least one.
void waitRetracesOrKey(std::uint16_t count);

// Frames until Esc, starting with a first landscape.
void mainLoop();

// Acts once on one key byte by the key table.
void actOnKey(std::uint8_t key);

}  // namespace torvane
