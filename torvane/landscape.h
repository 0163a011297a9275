// The fractal landscape: recursive midpoint displacement into LandscapeMap,
// and the map buffers.
#pragma once

#include <cstdint>

#include "platform/machine/surface.h"

namespace torvane {

using platform::Surface320;

// The generation in progress.
struct LandscapeState {
    // What the edge step of the running generation needs.
    std::uint8_t lowest = 1;
    std::uint8_t highest = 255;
    double roughness = 0.0;
};

extern LandscapeState landscape;

// The program's real random draw, in [0, 1).
double randomReal();

// A 64000-byte buffer with every byte 0, or nullptr when none can be had;
// the program keeps it until it ends.
Surface320* allocateSurface();

// Height access to LandscapeMap at offset y * 320 + x (modulo 65536).
void putHeight(std::int16_t x, std::int16_t y, std::uint8_t value);
std::uint8_t getHeight(std::int16_t x, std::int16_t y);

void generateLandscape(std::int16_t left, std::int16_t top, std::int16_t right,
                       std::int16_t bottom, std::uint8_t lowest, std::uint8_t highest,
                       double roughness);
void subdivideRect(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);
void displaceEdgeMidpoint(std::int16_t ax, std::int16_t ay, std::int16_t mx, std::int16_t my,
                          std::int16_t bx, std::int16_t by);

// roughness += change, a new LandscapeMap copied over ReliefMap, and the
// frame counter and the frame-rate clock restarted.
void newLandscape(std::int16_t change);

}  // namespace torvane
