// The vesk program: start and end, the help screen and start prompt, the
// demo set-up and the frame loop with its commands and floating title.
#pragma once

#include <cstdint>

#include "vesk/records.h"

namespace vesk {

// The whole program: exit code 0 after Esc, 203 when the canvas cannot be
// allocated.
int programMain();

// Sets up a fire window of the given size centred on the screen and runs
// the frame loop until Esc.
void runFireDemo(std::int16_t width, std::int16_t height);
// Clears the text screen and writes the help text.
void writeHelpText();
// Help in text mode with the start prompt; the key pressed becomes the
// frame's key, and the demo's graphics mode and palette are back on return.
void helpAndWait();

}  // namespace vesk
