// torvane's program-wide records: the settings record, the tick of the last
// new landscape and the small constants and helpers every part shares.
#pragma once

#include <cstdint>

#include "platform/machine/surface.h"
#include "platform/machine/words.h"

namespace torvane {

using platform::Surface320;

// Toggles are bytes holding 0 or 1.
using Toggle = std::uint8_t;

// The program's tunable state. Field order and start values are the
// program's own; every other part of torvane reads and changes it.
struct BumpSettings {
    std::int32_t frameCounter = 0;  // frames since the last new landscape
    std::int16_t lightSize = 16;    // divisor of the shading, at least 1
    std::int16_t moveSpeed = 11;    // speed factor of the light's path
    std::int16_t moveRadius = 61;   // radius of the light's path in pixels
    std::int16_t textSpeed = 3;     // scroll text advance per frame, 1..9
    Toggle colorCycling = 1;
    Toggle paletteStrip = 0;
    Toggle framesPerSecond = 0;
    Toggle retraceSync = 0;
    std::uint8_t lastKey = 43;      // '+'; 27 (Esc) ends the frame loop
    Surface320* LandscapeMap = nullptr;  // pristine heights
    Surface320* ReliefMap = nullptr;     // heights with the text embossed
    Surface320* Screen = nullptr;        // the visible picture
    const std::uint8_t* FontGlyphs = nullptr;  // 8x16 glyphs, 16 bytes each
    std::int16_t roughness = 5;
    std::int32_t scrollPos = 100;
};

// The one settings record of the program.
extern BumpSettings settings;

// biosTicks() at the last new landscape; the frame-rate readout's origin.
extern std::uint32_t startTick;

// How every 16-bit field of the program wraps.
using platform::wrap16;

// Key bytes of the key table.
inline constexpr std::uint8_t kKeyEnter = 13;
inline constexpr std::uint8_t kKeyTab = 9;
inline constexpr std::uint8_t kKeyEsc = 27;

}  // namespace torvane
