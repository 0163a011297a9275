// Text embossed into the relief: the scroll text and the frame-rate readout.
#pragma once

#include <array>
#include <cstdint>

namespace torvane {

// The scroll text, NUL-terminated, built once at start-up.
inline constexpr int kScrollTextSize = 1024;
extern std::array<char, kScrollTextSize> ScrollText;

inline constexpr std::int16_t kScrollRow = 180;
inline constexpr std::int16_t kRateRow = 160;

void buildScrollText();
void drawScroller();
void drawFrameRate();

// Restores the 16-row band at y from LandscapeMap, then embosses the text.
void drawOverlayText(std::int16_t x, std::int16_t y, const char* text);
// Character i has its left edge at x + 8 * (i - 1).
void drawString(std::int16_t x, std::int16_t y, const char* text);
void drawGlyph(std::int16_t x, std::int16_t y, std::uint8_t code);
void embossPixel(std::int16_t x, std::int16_t y);

// Seconds since startTick.
double elapsedSeconds();

// The readout's text for a rate: decimal, "-" when negative. buffer must
// hold at least 12 bytes; returns buffer.
char* formatRate(std::int32_t rate, char* buffer);

}  // namespace torvane
