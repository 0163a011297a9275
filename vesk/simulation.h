// The fire: a window of the canvas whose bytes are heat, fed from below by
// a row of 320 base cells.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine/kernels.h"
#include "vesk/canvas.h"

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

// The rise of the heat for one kernel set: the window's cells of rows
// top + 1 .. bottom in the canvas move one row up. A cell lives when its
// heat is at least threshold (1..255) and then draws random(draw) for its
// loss and random(3) for its drift from seed, which is left as the last
// draw leaves it. changes notes what was written into the canvas since the
// pass before; a kernel that keeps a copy of the window takes in only
// that, and every kernel leaves the notes fit for the next pass.
using RiseHeatKernel = void (*)(std::uint8_t* canvas, const FireWindowRect& window, unsigned threshold,
                                std::uint32_t draw, std::uint32_t& seed, CanvasChanges& changes);

// The growth of the base cells left .. right: a cell draws when it is
// alight (at least ignition) or warm (above 10), random(alightRange) or
// random(kindleRange), one generator step each in order from seed, which
// is left as the last draw leaves it.
struct GrowthRule {
    int ignition;
    int alightShift;  // added to an alight cell besides its draw
    std::uint32_t alightRange;
    std::uint32_t kindleRange;
};
using GrowBaseKernel = void (*)(std::uint8_t* base, int left, int right, const GrowthRule& rule,
                                std::uint32_t& seed);

// The trim of the base: width / 8 times, a generator step from seed (left
// as the last step leaves it), u the seed / 2^32 and r = width u u / 8,
// cut to a whole number: the cells left + r and right - r go out (0).
using TrimBaseKernel = void (*)(std::uint8_t* base, int left, int right, int width, std::uint32_t& seed);

// The smoothing of the base cells first .. last with radius n (1 or more;
// the n cells on each side of them read, not written): in order, each cell
// the average, rounded down, of the 2n + 1 cells around it, those on its
// left smoothed already.
using SmoothBaseKernel = void (*)(std::uint8_t* base, int n, int first, int last);

// The smoothed copy of the canvas onto the screen (see copySmoothed).
using SmoothCopyKernel = void (*)(const platform::Surface320& source, platform::Surface320& destination,
                                  std::int16_t firstRow, std::int16_t lastRow);

// The fire's one table of loops: the plain ones until the program fills it
// at start for the kernel set in use.
struct SimulationKernels {
    platform::KernelSet set;
    RiseHeatKernel riseHeat;
    GrowBaseKernel growBase;
    TrimBaseKernel trimBase;
    SmoothBaseKernel smoothBase;
    SmoothCopyKernel smoothCopy;
};
extern SimulationKernels fireKernels;

// Fills fireKernels for the kernel set (one the CPU can run; else the plain
// loops): once at start, or in tests and benchmarks (in fire_kernels.cpp,
// with the vector loops).
void selectSimulationKernels(platform::KernelSet set);

// The plain loops, the reference every kernel set must match.
void riseHeatLiteral(std::uint8_t* canvas, const FireWindowRect& window, unsigned threshold, std::uint32_t draw,
                     std::uint32_t& seed, CanvasChanges& changes);
void growBaseLiteral(std::uint8_t* base, int left, int right, const GrowthRule& rule, std::uint32_t& seed);
void trimBaseLiteral(std::uint8_t* base, int left, int right, int width, std::uint32_t& seed);
void smoothBaseLiteral(std::uint8_t* base, int n, int first, int last);

// Whether every cell of the window lies on the canvas.
bool windowOnCanvas(const FireWindowRect& w);
// A rise that writes the window in place: whatever copy of it was kept is
// out of date, and the rows it writes, top .. bottom - 1, are to be shown.
void noteRisenInPlace(const FireWindowRect& window, CanvasChanges& changes);

// Puts the window and the base back to their start values (all zero).
void resetSimulationState();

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
