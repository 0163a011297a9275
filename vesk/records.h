// vesk's program-wide records: the saved video mode, the frame's key, the
// frame count and the on/off settings. The off-screen canvas belongs to the
// canvas module (canvas.h), the only one that can write it.
#pragma once

#include <cstdint>

namespace vesk {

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

}  // namespace vesk
