// The fire: a window of the canvas whose bytes are heat, fed from below by
// a row of 320 base cells.
#pragma once

#include <array>
#include <cstdint>

#include "platform/console.h"

namespace vesk {

struct FireWindowRect {
    std::int16_t left;
    std::int16_t right;
    std::int16_t top;
    std::int16_t bottom;
    std::int16_t width;
    std::int16_t height;
};

// State of one demo run.
extern FireWindowRect FireWindow;
extern std::array<std::uint8_t, 320> BaseFire;

// Puts the window and the base back to their start values (all zero).
void resetSimulationState();

// vesk's real draw: the seed as unsigned 32 bits / 2^32, in [0, 1).
inline double randomReal() { return platform::randomRealUnsigned(); }

void setFireWindow(std::int16_t width, std::int16_t height);
void resetFire();
void feedBaseFire();
void drawBaseFire();
void riseHeat();
void addSparks();
void growBaseFire();
void trimBaseFire();
void smoothBaseFire();
void changeWidth(std::int16_t delta);
void pourWater();
void clearBaseFire();

}  // namespace vesk
