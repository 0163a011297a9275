#include "vesk/simulation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "platform/machine/console.h"

#include "vesk/canvas.h"
#include "vesk/sliders.h"

namespace vesk {

FireWindowRect FireWindow{};
std::array<std::uint8_t, 320> BaseFire{};

void resetSimulationState() {
    FireWindow = FireWindowRect{};
    BaseFire.fill(0);
}

bool windowOnCanvas(const FireWindowRect& w) {
    return w.left >= 0 && w.left <= w.right && w.right <= 319 && w.top >= 0 && w.top <= w.bottom && w.bottom <= 199;
}

namespace {

using platform::random;

inline std::uint16_t draw(int n) { return random(static_cast<std::uint16_t>(n)); }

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
    const FireWindowRect& w = FireWindow;
    if (windowOnCanvas(w)) {
        // The whole window lies inside the canvas: a row at a time.
        for (int y = w.top; y <= w.bottom; ++y) {
            const std::span<std::uint8_t> row = writeCanvasRow(y, w.left, w.right);
            std::memset(row.data(), 0, row.size());
        }
        return;
    }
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
    const FireWindowRect& w = FireWindow;
    if (w.left >= 0 && w.left <= w.right && w.right <= 319 && w.bottom >= 0 && w.bottom <= 199) {
        // The whole row lies inside the canvas: one copy.
        const std::span<std::uint8_t> row = writeCanvasRow(w.bottom, w.left, w.right);
        std::memcpy(row.data(), BaseFire.data() + w.left, row.size());
        return;
    }
    for (int x = FireWindow.left; x <= FireWindow.right; ++x) {
        putCanvasPixel(static_cast<std::int16_t>(x), FireWindow.bottom,
                       BaseFire[static_cast<std::size_t>(x)]);
    }
}

namespace {

using platform::drawBelow;
using platform::jumpSeed;
using platform::nextSeed;
using Jump = platform::RandomJump;
constexpr Jump jumpOf(std::uint64_t steps) { return platform::randomJump(steps); }

}  // namespace

void noteRisenInPlace(const FireWindowRect& window, CanvasChanges& changes) {
    changes.copyPass = 0;
    const int left = std::max<int>(window.left, 0), right = std::min<int>(window.right, 319);
    for (int y = std::max<int>(window.top, 0); y < std::min<int>(window.bottom, 200); ++y)
        noteShownRow(y, left, right, changes);
}

// The plain loop, cell by cell. The generator runs in a local copy of the
// seed; its second step is taken straight from the first seed so that only
// one multiply lies on the chain from cell to cell.
void riseHeatLiteral(std::uint8_t* canvas, const FireWindowRect& window, unsigned threshold,
                     std::uint32_t draw, std::uint32_t& seedInOut, CanvasChanges& changes) {
    noteRisenInPlace(window, changes);
    const int left = window.left;
    const int right = window.right;
    const int rows = window.bottom - window.top;
    const std::uint32_t n = draw;
    constexpr Jump kTwoSteps = jumpOf(2);
    std::uint32_t seed = seedInOut;
    for (int x = left; x <= right; ++x) {
        const int shift = (x == left) ? 0 : (x == right ? -2 : -1);
        std::uint8_t* p = canvas + (window.top + 1) * 320 + x;
        std::uint8_t* const end = p + rows * 320;
        for (; p != end; p += 320) {
            const unsigned v = *p;
            std::uint8_t* const above = p - 320;
            if (v < threshold) {
                *above = 0;
            } else {
                const std::uint32_t first = nextSeed(seed);
                seed = seed * kTwoSteps.multiplier + kTwoSteps.increment;
                const auto loss = drawBelow(first, n);
                const auto drift = static_cast<int>(drawBelow(seed, 3));
                above[shift + drift] = static_cast<std::uint8_t>(v - loss);
            }
        }
    }
    seedInOut = seed;
}

// The cells that draw are known before any cell changes (alight or warm by
// their own value), so the seeds of their draws, one generator step each in
// column order, are made first in four interleaved runs of the generator
// and then taken in order.
void growBaseLiteral(std::uint8_t* base, int left, int right, const GrowthRule& rule, std::uint32_t& seed) {
    const int ignition = rule.ignition;
    int draws = 0;
    for (int x = left; x <= right; ++x) draws += (base[x] >= ignition) | (base[x] > 10);

    constexpr Jump one = jumpOf(1), two = jumpOf(2), three = jumpOf(3), four = jumpOf(4);
    std::uint32_t seeds[320 + 8];
    const std::uint32_t start = seed;
    std::uint32_t s0 = start * one.multiplier + one.increment;
    std::uint32_t s1 = start * two.multiplier + two.increment;
    std::uint32_t s2 = start * three.multiplier + three.increment;
    std::uint32_t s3 = start * four.multiplier + four.increment;
    // One seed more than the draws, so that a cell that does not draw can
    // read the next one and leave it.
    for (int i = 0; i <= draws; i += 4) {
        seeds[i] = s0;
        seeds[i + 1] = s1;
        seeds[i + 2] = s2;
        seeds[i + 3] = s3;
        s0 = s0 * four.multiplier + four.increment;
        s1 = s1 * four.multiplier + four.increment;
        s2 = s2 * four.multiplier + four.increment;
        s3 = s3 * four.multiplier + four.increment;
    }
    int k = 0;
    for (int x = left; x <= right; ++x) {
        const int old = base[x];
        const bool alight = old >= ignition;
        const bool drawing = alight || old > 10;
        const std::uint32_t range = alight ? rule.alightRange : rule.kindleRange;
        const auto drawn = static_cast<int>(drawBelow(seeds[k], range));
        int v = drawing ? old + (alight ? rule.alightShift : 0) + drawn : old;
        k += drawing ? 1 : 0;
        if (v > 200) v = 200;
        // A negative value keeps its low 8 bits: -3 becomes 253.
        base[x] = static_cast<std::uint8_t>(v);
    }
    if (draws > 0) seed = seeds[draws - 1];
}


SimulationKernels fireKernels{platform::KernelSet::scalar, &riseHeatLiteral, &growBaseLiteral, &trimBaseLiteral,
                              &smoothBaseLiteral, &copySmoothed};

// Column by column, each column's rows top + 1 .. bottom in increasing
// order; a live cell draws its loss and then its drift, and its heat lands
// one row up in column s + drift. A cell lives when v >= cooling and v > 0;
// the loss is random(cooling) with cooling read as 16 bits unsigned.
void riseHeat() {
    const FireWindowRect window = FireWindow;
    const int rows = window.bottom - window.top;
    if (rows <= 0 || window.right < window.left) {
        return;
    }
    const int cooling = FlameParams.cooling;
    const FireCanvasAccess access = canvasForFire();
    if (cooling > 255) {
        // Every cell dies; nothing is drawn.
        for (int y = window.top; y < window.bottom; ++y)
            for (int x = window.left; x <= window.right; ++x) access.canvas[y * 320 + x] = 0;
        noteRisenInPlace(window, access.changes);
        return;
    }
    const auto threshold = static_cast<unsigned>(cooling > 1 ? cooling : 1);
    const std::uint32_t draw = static_cast<std::uint16_t>(cooling);
    std::uint32_t seed = platform::randomSeed();
    fireKernels.riseHeat(access.canvas, window, threshold, draw, seed, access.changes);
    platform::setRandomSeed(seed);
}

void addSparks() {
    for (int k = 1; k <= FlameParams.sparkCount; ++k) {
        const int x = FireWindow.left + draw(FireWindow.width);
        const int y = FireWindow.bottom - draw(FireWindow.height - 10);
        if (x >= 0 && x <= 319 && y >= 0 && y <= 199) {
            const std::uint8_t heat = fireCanvas()[static_cast<std::size_t>(y * 320 + x)];
            putCanvasPixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                           static_cast<std::uint8_t>(heat + y));
        }
    }
}

void growBaseFire() {
    const int left = FireWindow.left;
    const int right = FireWindow.right;
    if (left > right) return;
    const GrowthRule rule{FlameParams.ignitionLevel, FlameParams.rootDrift - FlameParams.rootJitter,
                          static_cast<std::uint16_t>(2 * FlameParams.rootJitter + 1),
                          static_cast<std::uint16_t>(FlameParams.kindleRange)};
    std::uint32_t seed = platform::randomSeed();
    fireKernels.growBase(BaseFire.data(), left, right, rule, seed);
    platform::setRandomSeed(seed);
}

// The generator runs in a local copy of the seed; u is the seed / 2^32.
// (r is never negative, so the conversion's cut toward zero is the
// truncation.)
void trimBaseLiteral(std::uint8_t* base, int left, int right, int width, std::uint32_t& seedInOut) {
    std::uint32_t seed = seedInOut;
    for (int i = 1; i <= width / 8; ++i) {
        seed = nextSeed(seed);
        const double u = static_cast<double>(seed) / 4294967296.0;
        const int r = static_cast<int>(width * u * u / 8.0);
        base[left + r] = 0;
        base[right - r] = 0;
    }
    seedInOut = seed;
}

void trimBaseFire() {
    std::uint32_t seed = platform::randomSeed();
    fireKernels.trimBase(BaseFire.data(), FireWindow.left, FireWindow.right, FireWindow.width, seed);
    platform::setRandomSeed(seed);
}

namespace {

// The smoothing two cells a step. With s the sum at x, d = 2n + 1 and e the
// change of the sum that does not come from x's own quotient (the cell
// entering on the right less x's old value and the smoothed cell leaving on
// the left), x takes q0 = s div d and x + 1 takes
//   (s + q0 + e) div d = (s (d + 1) + e d) div d^2
// (s + s div d is s (d + 1) div d, and two divisions in turn are one by the
// product), so both quotients come from s at once and only one step of the
// chain lies between a sum and the next but one. The first quotient is a
// multiply by the rounded-up reciprocal of d scaled by 2^24 (exact for sums
// up to 19 * 255), the second one by that of d^2 scaled by 2^32: its
// numerator is never negative (it is at least d times the next sum) and
// below 2^17, so the error stays below 1 / d^2 and every quotient is exact.
// Near: the radius when it is 1, 2 or 3, whose smoothed cells leaving on the
// left are still in registers (read back from memory they would wait for
// their stores); 4 for any larger radius.
template <int Near>
void smoothPairs(std::uint8_t* b, int n, int first, int last) {
    const auto d = static_cast<std::uint32_t>(2 * n + 1);
    const std::int64_t reciprocal = ((1 << 24) + d - 1) / d;
    const std::uint64_t square = std::uint64_t{d} * d;
    const std::int64_t reciprocal2 = static_cast<std::int64_t>(((std::uint64_t{1} << 32) + square - 1) / square);
    const std::int64_t sumFactor = static_cast<std::int64_t>(d + 1) * reciprocal2;
    const std::int64_t changeFactor = static_cast<std::int64_t>(d) * reciprocal2;
    std::int64_t sum = 0;
    for (int i = first - n; i <= first + n; ++i) sum += b[i];
    // the smoothed cells x - 1 and x - 2 (before first: the end cells)
    std::int64_t before1 = b[first - 1];
    std::int64_t before2 = Near >= 2 ? b[first - 2] : 0;
    int x = first;
    for (; x < last; x += 2) {
        const std::int64_t old0 = b[x], old1 = b[x + 1];
        const std::int64_t leaving0 = Near == 1 ? before1 : Near == 2 ? before2 : b[x - n];
        const std::int64_t change0 = b[x + n + 1] - old0 - leaving0;
        const std::int64_t q0 = (sum * reciprocal) >> 24;
        const std::int64_t q1 = (sum * sumFactor + change0 * changeFactor) >> 32;
        b[x] = static_cast<std::uint8_t>(q0);
        b[x + 1] = static_cast<std::uint8_t>(q1);
        if (x + 1 == last) return;
        const std::int64_t leaving1 = Near == 1 ? q0 : Near == 2 ? before1 : Near == 3 ? before2 : b[x + 1 - n];
        const std::int64_t change1 = b[x + n + 2] - old1 - leaving1;
        sum += change0 + change1 + q0 + q1;
        before2 = q0;
        before1 = q1;
    }
    b[x] = static_cast<std::uint8_t>((sum * reciprocal) >> 24);
}

}  // namespace

// A moving sum: when x moves on, the cell leaving the range on the left
// already holds its smoothed value, and so does x itself.
void smoothBaseLiteral(std::uint8_t* base, int n, int first, int last) {
    switch (n) {
        case 1:
            smoothPairs<1>(base, n, first, last);
            break;
        case 2:
            smoothPairs<2>(base, n, first, last);
            break;
        case 3:
            smoothPairs<3>(base, n, first, last);
            break;
        default:
            smoothPairs<4>(base, n, first, last);
            break;
    }
}

void smoothBaseFire() {
    const int n = FlameParams.smoothRadius;
    const int first = FireWindow.left + n;
    const int last = FireWindow.right - n;
    if (n <= 0 || first > last) {
        return;
    }
    fireKernels.smoothBase(BaseFire.data(), n, first, last);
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
