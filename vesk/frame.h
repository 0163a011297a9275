// The vesk program: start and end, the help screen and start prompt, the
// demo set-up and the frame loop with its commands and floating title.
#pragma once

#include <cstdint>

#include "platform/surface.h"

namespace vesk {

// The off-screen picture: the fire's heat field and everything shown.
extern platform::Surface320* FireCanvas;
// The video mode found at start, restored at the end.
extern std::uint8_t savedVideoMode;
// The key the current frame acts on; 1 stands for no key.
extern std::uint8_t frameKey;
// Frames since the demo set-up; wraps from 32767 to -32768.
extern std::int16_t frameCount;
// On/off settings: 0 or 1.
extern std::uint8_t titleOn;
extern std::uint8_t smoothOn;
extern std::uint8_t animateOn;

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
