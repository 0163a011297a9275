// The ten flame sliders, their bars above the fire window and the flame
// parameters derived from them.
#pragma once

#include <array>
#include <cstdint>

namespace vesk {

struct Slider {
    std::int16_t min;
    std::int16_t max;
    std::int16_t value;  // 0..20
};

// Sliders 1..10 at indices 0..9.
using SliderArray = std::array<Slider, 10>;

struct FlameParamSet {
    std::int16_t rootJitter;
    std::int16_t cooling;
    std::int16_t rootDrift;
    std::int16_t smoothRadius;
    std::int16_t ignitionLevel;
    std::int16_t kindleRange;
    std::int16_t sparkCount;
    std::int16_t newFlameOdds;
    std::int16_t waterOdds;
};

// The values every program run starts with.
inline constexpr SliderArray InitialSliderTable = {{
    {0, 50, 10},   // 1 decrease root of flame: rootJitter, forward
    {0, 50, 15},   // 2 how far flames go up: cooling, reversed
    {-2, 10, 10},  // 3 more or less fire: rootDrift, forward
    {0, 9, 10},    // 4 smooth root of flame: smoothRadius, forward
    {0, 100, 10},  // 5 limit of start burning: ignitionLevel, forward
    {3, 90, 10},   // 6 burnability: kindleRange, squared
    {0, 10, 10},   // 7 sparks: sparkCount, forward
    {0, 20, 10},   // 8 new flames: newFlameOdds, reversed
    {0, 20, 10},   // 9 water: waterOdds, reversed
    {0, 20, 10},   // 10 title colour
}};

extern SliderArray SliderTable;
extern std::int16_t selectedSlider;  // 1..10
extern FlameParamSet FlameParams;

// The slider with number 1..10.
inline Slider& slider(int number) { return SliderTable[static_cast<std::size_t>(number - 1)]; }

// Puts the table, the selection and the parameters back to their start values.
void resetSliderState();

void deriveFlameParams();
void drawSliderBars();
// Reads the second code of an extended key and acts on it; the frame's key
// then counts as handled.
void editSliderKey();
void randomizeSliders();
void animateSliders();

}  // namespace vesk
