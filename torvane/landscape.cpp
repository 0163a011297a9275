/*
 * Fills the height map by splitting a rectangle again and again, from four equal corners down to
 * single pixels. newLandscape calls generateLandscape, which clears the map, stores the limits in
 * the shared landscape record and seeds the corners before subdivideRect recurses. Edge midpoints
 * get a random displacement, centres a plain mean. Throughout, height 0 means "not set yet", so
 * the map must be cleared first and lowest must be at least 1.
 */
#include "torvane/landscape.h"

#include <cmath>
#include <cstring>

#include "platform/machine/console.h"
#include "platform/machine/memory.h"
#include "torvane/records.h"

namespace torvane {

LandscapeState landscape;

namespace {

using platform::abs16;
using platform::offset16;

}  // namespace

double randomReal() { return platform::randomRealSigned(); }

Surface320* allocateSurface() {
    return static_cast<Surface320*>(platform::allocateMemory(sizeof(Surface320)));
}

void putHeight(std::int16_t x, std::int16_t y, std::uint8_t value) {
    // Every coordinate the generator forms lies inside the map.
    (*settings.LandscapeMap)[offset16(x, y)] = value;
}

std::uint8_t getHeight(std::int16_t x, std::int16_t y) {
    return (*settings.LandscapeMap)[offset16(x, y)];
}

void displaceEdgeMidpoint(std::int16_t ax, std::int16_t ay, std::int16_t mx, std::int16_t my,
                          std::int16_t bx, std::int16_t by) {
    // Neighbouring rectangles share edges: the second visit keeps the first height and uses up no
    // random number. On a side of length 1 the midpoint is an end point, already set, and stays as
    // it is.
    if (getHeight(mx, my) != 0) return;
    const double average = (getHeight(ax, ay) + getHeight(bx, by)) / 2.0;
    const std::int16_t d = wrap16(abs16(wrap16(ax - bx)) + abs16(wrap16(ay - by)));
    const double r = randomReal();
    // d is the edge length, so the displacement shrinks with each split: d = 8, roughness 2 and r
    // = 0.75 add 4.
    double value = average + (d * (r - 0.5)) * landscape.roughness;
    // Clamped before the narrowing below, as a byte can't hold values outside 0..255.
    if (value < landscape.lowest) value = landscape.lowest;
    if (value > landscape.highest) value = landscape.highest;
    putHeight(mx, my, static_cast<std::uint8_t>(static_cast<int>(value)));
}

void subdivideRect(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
    // Both sides must be below 2 to stop; a 1 by 2 rectangle still has unset midpoints on its long
    // sides.
    if (wrap16(x2 - x1) < 2 && wrap16(y2 - y1) < 2) return;
    const auto xm = static_cast<std::int16_t>(
        static_cast<std::uint16_t>(static_cast<std::uint16_t>(x1) + static_cast<std::uint16_t>(x2)) >> 1);
    const auto ym = static_cast<std::int16_t>(
        static_cast<std::uint16_t>(static_cast<std::uint16_t>(y1) + static_cast<std::uint16_t>(y2)) >> 1);

    displaceEdgeMidpoint(x1, y1, xm, y1, x2, y1);  // top
    displaceEdgeMidpoint(x2, y1, x2, ym, x2, y2);  // right
    displaceEdgeMidpoint(x1, y2, xm, y2, x2, y2);  // bottom
    displaceEdgeMidpoint(x1, y1, x1, ym, x1, y2);  // left

    // The centre is the mean of the rectangle's corners, without a draw.
    if (getHeight(xm, ym) == 0) {
        // At most 4 * 255 = 1020; the shift rounds down, so 101 gives 25.
        const std::uint16_t sum = static_cast<std::uint16_t>(
            getHeight(x1, y2) + getHeight(x2, y2) + getHeight(x2, y1) + getHeight(x1, y1));
        putHeight(xm, ym, static_cast<std::uint8_t>(sum >> 2));
    }

    // The order of these calls decides which point gets which random draw.
    subdivideRect(x1, y1, xm, ym);  // top left
    subdivideRect(xm, y1, x2, ym);  // top right
    subdivideRect(xm, ym, x2, y2);  // bottom right
    subdivideRect(x1, ym, xm, y2);  // bottom left
}

void generateLandscape(std::int16_t left, std::int16_t top, std::int16_t right,
                       std::int16_t bottom, std::uint8_t lowest, std::uint8_t highest,
                       double roughness) {
    settings.LandscapeMap->fill(0);
    landscape.lowest = lowest;
    landscape.highest = highest;
    landscape.roughness = roughness;

    // One seed height for all four corners.
    const auto span = static_cast<std::uint16_t>(highest - lowest + 1);
    const auto v = static_cast<std::uint8_t>(lowest + platform::random(span));
    putHeight(left, top, v);
    putHeight(right, top, v);
    putHeight(right, bottom, v);
    putHeight(left, bottom, v);

    subdivideRect(left, top, right, bottom);
}

void newLandscape(std::int16_t change) {
    settings.roughness = wrap16(settings.roughness + change);
    // Leaves a border of zeros one pixel wide, which the shading reads as neighbours of the
    // outermost pixels.
    generateLandscape(1, 1, 318, 198, 1, 255, static_cast<double>(settings.roughness));
    std::memcpy(settings.ReliefMap->data(), settings.LandscapeMap->data(), platform::kSurfaceBytes);
    settings.frameCounter = 0;
    startTick = platform::biosTicks();
}

}  // namespace torvane
