// torvane's hot loops, the shading of the relief and the embossing of the
// text bands, and the one table the program calls them through: filled at
// start for the kernel set in use, the plain loops until then.
#pragma once

#include <cstdint>

#include "platform/machine/kernels.h"
#include "torvane/emboss.h"

namespace torvane {

// What the vector shading needs for one frame. The quotient q = s / lightSize
// is worked out on |s| (at most 32768) without a divide: with D = |lightSize|
// >= 2, l = ceil(log2 D) and M = ceil(2^(15 + l) / D), |s| / D is
// mulhi(|s|, M) >> (l - 1); D = 1 passes |s| through. The sign is put back
// where s and lightSize differ in sign.
struct ShadePlan {
    std::uint16_t columnStart;  // (lightX + 1 - x) at x = 1
    std::uint16_t rowStart;     // (lightY - 199 + y) at y = 1
    std::uint16_t multiplier;   // M, 0 for D = 1
    int shift;                  // l - 1, 0 for D = 1
    int powerShift;             // l when D = 2^l, else -1: q = |s| >> l
    std::uint16_t passThrough;  // 0xFFFF for D = 1: q = |s|
    std::uint16_t negative;     // 0xFFFF when lightSize < 0
    // Every s of the frame is proved to lie in 0..32767 and D >= 2 with
    // lightSize > 0: q is then never negative and s never wraps.
    bool plain;
};
ShadePlan planShade(std::int16_t lightX, std::int16_t lightY, std::int16_t lightSize);

// Shades the inner 318x198 pixels of target from heights (see shadeRelief).
using ShadeKernel = void (*)(const std::uint8_t* heights, std::uint8_t* target, std::int16_t lightX,
                             std::int16_t lightY, std::int16_t lightSize);
// Restores the 16 rows of the band at row y of relief from the pristine
// landscape and embosses text[first .. last], drawn from column x, into
// it (see placeGlyphs).
using EmbossKernel = void (*)(const std::uint8_t* landscape, std::uint8_t* relief, const std::uint8_t* font,
                              std::int16_t x, std::int16_t y, const char* text, int first, int last);

struct KernelTable {
    platform::KernelSet set;
    ShadeKernel shade;
    EmbossKernel emboss;
};
extern KernelTable Kernels;

// The plain loops, the reference every kernel set must match.
void shadeLiteral(const std::uint8_t* heights, std::uint8_t* target, std::int16_t lightX, std::int16_t lightY,
                  std::int16_t lightSize);
void embossLiteral(const std::uint8_t* landscape, std::uint8_t* relief, const std::uint8_t* font, std::int16_t x,
                   std::int16_t y, const char* text, int first, int last);

// The table for a set this build has and the CPU runs (else the plain loops).
KernelTable kernelTable(platform::KernelSet set);

// Fills Kernels for the set: once at start, or in tests and benchmarks.
void selectKernels(platform::KernelSet set);

}  // namespace torvane
