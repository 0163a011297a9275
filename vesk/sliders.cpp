/*
 * Keeps ten slider positions from 0 to 20, turns nine of them into flame parameters and paints all
 * ten as bars on the canvas. Key presses, a full shuffle and a random single step change the
 * table, then go through sliderChanged, so parameters and bars follow the positions.
 */
#include "vesk/sliders.h"

#include <span>

#include "platform/machine/console.h"
#include "platform/machine/keys.h"
#include "vesk/canvas.h"
#include "vesk/records.h"

namespace vesk {

SliderArray SliderTable = InitialSliderTable;
std::int16_t selectedSlider = 1;
FlameParamSet FlameParams{};

void resetSliderState() {
    // Leaves the parameters at zero, not at what the table gives; deriveFlameParams must run
    // before they are used.
    SliderTable = InitialSliderTable;
    selectedSlider = 1;
    FlameParams = FlameParamSet{};
}

namespace {

std::int16_t forward(int number) {
    const Slider& s = slider(number);
    // Multiplying before dividing keeps the fraction: slider 3 at 10 gives -2 + 12 * 10 / 20 = 4.
    return static_cast<std::int16_t>(s.min + (s.max - s.min) * s.value / 20);
}

std::int16_t reversed(int number) {
    const Slider& s = slider(number);
    return static_cast<std::int16_t>(s.max - (s.max - s.min) * s.value / 20);
}

std::int16_t squared(int number) {
    const Slider& s = slider(number);
    // max plays no part here: slider 6 runs from 3 to 403, and 10 gives 103.
    return static_cast<std::int16_t>(s.value * s.value + s.min);
}

void sliderChanged() {
    deriveFlameParams();
    drawSliderBars();
}

}  // namespace

void deriveFlameParams() {
    FlameParams.rootJitter = forward(1);
    FlameParams.cooling = reversed(2);
    FlameParams.rootDrift = forward(3);
    FlameParams.smoothRadius = forward(4);
    FlameParams.ignitionLevel = forward(5);
    FlameParams.kindleRange = squared(6);
    FlameParams.sparkCount = forward(7);
    FlameParams.newFlameOdds = reversed(8);
    FlameParams.waterOdds = reversed(9);
}

void drawSliderBars() {
    for (int i = 1; i <= 10; ++i) {
        const std::span<std::uint8_t> row = writeCanvasRow(3 * (i + 1), 100, 219);
        for (int c = 0; c < 120; ++c) {
            row[c] = 0;
        }
        const std::uint8_t colour = (i == selectedSlider) ? 100 : 50;
        // Position 0 still shows one cell, 10 gives 60 and 20 fills all 120.
        const int length = slider(i).value * 119 / 20 + 1;
        for (int c = 0; c < length && c < 120; ++c) {
            row[c] = colour;
        }
    }
}

void editSliderKey() {
    const std::uint8_t c = platform::readKey();
    Slider& s = slider(selectedSlider);
    if (c == platform::scan::kDown) {
        selectedSlider = static_cast<std::int16_t>(selectedSlider % 10 + 1);
    } else if (c == platform::scan::kUp) {
        // Adding 8 steps back without going negative: 1 wraps to 10, 10 goes to 9.
        selectedSlider = static_cast<std::int16_t>((selectedSlider + 8) % 10 + 1);
    } else if (c == platform::scan::kLeft) {
        if (s.value > 0) {
            --s.value;
        }
    } else if (c == platform::scan::kRight) {
        if (s.value < 20) {
            ++s.value;
        }
    }
    sliderChanged();
    frameKey = 1;
}

void randomizeSliders() {
    for (int i = 1; i <= 10; ++i) {
        slider(i).value = static_cast<std::int16_t>(platform::random(21));
    }
    sliderChanged();
}

void animateSliders() {
    const int i = platform::random(10) + 1;
    Slider& s = slider(i);
    if (platform::random(2) == 0) {
        if (s.value < 20) {
            ++s.value;
        }
    } else {
        // At either end of the range the step is dropped, so the position may stay as it was.
        if (s.value > 0) {
            --s.value;
        }
    }
    sliderChanged();
}

}  // namespace vesk
