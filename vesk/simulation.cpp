#include "vesk/simulation.h"

#include <cmath>

#include "platform/console.h"

#include "vesk/canvas.h"
#include "vesk/frame.h"
#include "vesk/sliders.h"

namespace vesk {

FireWindowRect FireWindow{};
std::array<std::uint8_t, 320> BaseFire{};

void resetSimulationState() {
    FireWindow = FireWindowRect{};
    BaseFire.fill(0);
}

namespace {

using platform::random;

inline std::uint16_t draw(int n) { return random(static_cast<std::uint16_t>(n)); }

inline std::uint8_t& cell(int x, int y) { return (*FireCanvas)[static_cast<std::size_t>(y * 320 + x)]; }

// Two steps of the shared generator at once, for riseHeat's local seed.
constexpr std::uint32_t kMultiplier2 = platform::kRandomMultiplier * platform::kRandomMultiplier;
constexpr std::uint32_t kIncrement2 = platform::kRandomIncrement * (platform::kRandomMultiplier + 1u);

void paintColumn(int x, std::uint8_t colour) {
    for (int y = FireWindow.top; y <= FireWindow.bottom; ++y) {
        putCanvasPixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), colour);
    }
}

}  // namespace

void setFireWindow(std::int16_t width, std::int16_t height) {
    FireWindow.left = static_cast<std::int16_t>((320 - width) / 2);
    FireWindow.right = static_cast<std::int16_t>(FireWindow.left + width - 1);
    FireWindow.top = static_cast<std::int16_t>((200 - height) / 2);
    FireWindow.bottom = static_cast<std::int16_t>(FireWindow.top + height - 1);
    FireWindow.width = width;
    FireWindow.height = height;
}

void resetFire() {
    BaseFire.fill(0);
    for (int x = FireWindow.left; x <= FireWindow.right; ++x) {
        paintColumn(x, 0);
    }
}

void feedBaseFire() {
    if (draw(FlameParams.newFlameOdds) == 0) {
        const int r = draw(FireWindow.width - 5);
        for (int i = 0; i < 5; ++i) {
            BaseFire[static_cast<std::size_t>(FireWindow.left + r + i)] = 199;
        }
    }
    if (draw(FlameParams.waterOdds) == 0) {
        const int r = draw(FireWindow.width - 5);
        for (int i = 0; i < 3; ++i) {
            BaseFire[static_cast<std::size_t>(FireWindow.left + r + i)] = 0;
        }
    }
}

void drawBaseFire() {
    for (int x = FireWindow.left; x <= FireWindow.right; ++x) {
        putCanvasPixel(static_cast<std::int16_t>(x), FireWindow.bottom,
                       BaseFire[static_cast<std::size_t>(x)]);
    }
}

// Column by column, each column's rows top + 1 .. bottom in increasing
// order; a live cell draws its loss and then its drift, and its heat lands
// one row up in column s + drift. The generator runs in a local copy of the
// seed; its second step is taken straight from the first seed so that only
// one multiply lies on the chain from cell to cell.
void riseHeat() {
    const int left = FireWindow.left;
    const int right = FireWindow.right;
    const int rows = FireWindow.bottom - FireWindow.top;
    if (rows <= 0 || right < left) {
        return;
    }
    const std::uint64_t cooling = static_cast<std::uint16_t>(FlameParams.cooling);
    // A cell dies when v < cooling or v = 0.
    const unsigned threshold = cooling > 0 ? static_cast<unsigned>(cooling) : 1u;
    std::uint32_t seed = platform::randomSeed();
    std::uint8_t* const canvas = FireCanvas->data();
    for (int x = left; x <= right; ++x) {
        const int shift = (x == left) ? 0 : (x == right ? -2 : -1);
        std::uint8_t* p = canvas + (FireWindow.top + 1) * 320 + x;
        std::uint8_t* const end = p + rows * 320;
        for (; p != end; p += 320) {
            const unsigned v = *p;
            std::uint8_t* const above = p - 320;
            if (v < threshold) {
                *above = 0;
            } else {
                const std::uint32_t first = seed * platform::kRandomMultiplier + platform::kRandomIncrement;
                seed = seed * kMultiplier2 + kIncrement2;
                const auto loss = static_cast<unsigned>((first * cooling) >> 32);
                const auto drift = static_cast<int>((static_cast<std::uint64_t>(seed) * 3u) >> 32);
                above[shift + drift] = static_cast<std::uint8_t>(v - loss);
            }
        }
    }
    platform::setRandomSeed(seed);
}

void addSparks() {
    for (int k = 1; k <= FlameParams.sparkCount; ++k) {
        const int x = FireWindow.left + draw(FireWindow.width);
        const int y = FireWindow.bottom - draw(FireWindow.height - 10);
        std::uint8_t& c = cell(x, y);
        c = static_cast<std::uint8_t>(c + y);
    }
}

void growBaseFire() {
    for (int x = FireWindow.left; x <= FireWindow.right; ++x) {
        std::uint8_t& b = BaseFire[static_cast<std::size_t>(x)];
        int v = b;
        if (v >= FlameParams.ignitionLevel) {
            v = v + FlameParams.rootDrift + draw(2 * FlameParams.rootJitter + 1) - FlameParams.rootJitter;
        } else if (v > 10) {
            v = v + draw(FlameParams.kindleRange);
        }
        if (v > 200) {
            v = 200;
        }
        // A negative value keeps its low 8 bits: -3 becomes 253.
        b = static_cast<std::uint8_t>(v);
    }
}

void trimBaseFire() {
    const int width = FireWindow.width;
    for (int i = 1; i <= width / 8; ++i) {
        const double u = randomReal();
        const int r = static_cast<int>(std::trunc(width * u * u / 8.0));
        BaseFire[static_cast<std::size_t>(FireWindow.left + r)] = 0;
        BaseFire[static_cast<std::size_t>(FireWindow.right - r)] = 0;
    }
}

// A moving sum: when x moves on, the cell leaving the range on the left
// already holds its smoothed value, and so does x itself. The quotient comes
// from a multiply by the rounded-up reciprocal, exact for sums up to
// 19 * 255.
void smoothBaseFire() {
    const int n = FlameParams.smoothRadius;
    const int first = FireWindow.left + n;
    const int last = FireWindow.right - n;
    if (n <= 0 || first > last) {
        return;
    }
    const auto divisor = static_cast<std::uint32_t>(2 * n + 1);
    const std::uint32_t reciprocal = ((1u << 24) + divisor - 1) / divisor;
    std::uint8_t* const b = BaseFire.data();
    std::uint32_t sum = 0;
    for (int i = first - n; i <= first + n; ++i) {
        sum += b[i];
    }
    for (int x = first;; ++x) {
        const std::uint8_t old = b[x];
        const auto value = static_cast<std::uint8_t>((sum * reciprocal) >> 24);
        b[x] = value;
        if (x == last) {
            break;
        }
        sum = sum - b[x - n] - old + value + b[x + n + 1];
    }
}

void changeWidth(std::int16_t delta) {
    if (delta > 0 && FireWindow.left - delta > 2) {
        for (int i = 0; i < delta; ++i) {
            --FireWindow.left;
            ++FireWindow.right;
            paintColumn(FireWindow.left, 0);
            paintColumn(FireWindow.right, 0);
        }
    }
    if (delta < 0 && FireWindow.left - delta < 140) {
        for (int i = 0; i < -delta; ++i) {
            paintColumn(FireWindow.left, 16);
            paintColumn(FireWindow.right, 16);
            ++FireWindow.left;
            --FireWindow.right;
        }
    }
    FireWindow.width = static_cast<std::int16_t>(FireWindow.right - FireWindow.left + 1);
}

void pourWater() {
    for (int i = 1; i <= FireWindow.width / 10; ++i) {
        BaseFire[static_cast<std::size_t>(FireWindow.left + draw(FireWindow.width))] = 0;
    }
}

void clearBaseFire() { BaseFire.fill(0); }

}  // namespace vesk
