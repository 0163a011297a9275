// The fire's hand-written AVX2 rise of the heat, for CPUs with AVX2 (x86
// builds only).
#pragma once

#include <cstdint>

#include "vesk/canvas.h"
#include "vesk/simulation.h"

namespace vesk {

// The largest window the vector rise takes: 128 rows (the whole program
// uses 120); the bytes of a column lie in one 128-byte run of the columns'
// copy.
inline constexpr int kColumnStride = 128;
inline constexpr int kMaxDraws = 320 * kColumnStride + 512;
inline constexpr int kMaxBlocks = 320 / 32 + 1;

// Rows of the window, one bit each: row top + r in bit r.
struct RowBits {
    std::uint64_t bits[2];
};

// The vector rise's copy of the window, column by column (column x at
// x * kColumnStride, row top + r at r), and the draws it makes ahead. The
// copy lives on from one pass to the next: when the pass before worked on
// the same canvas and window and the canvas's notes count from it, the
// copy holds the canvas's window but for the places noted since, and only
// those are taken in. zero tells, for each block of 32 columns, rows known
// to be all 0 in both.
struct FireColumnCopy {
    alignas(64) std::uint8_t columns[(320 + 1) * kColumnStride + 64];
    alignas(64) std::uint8_t loss[kMaxDraws];
    alignas(64) std::int8_t drift[kMaxDraws];
    const std::uint8_t* canvas;
    FireWindowRect window;
    std::uint32_t pass;
    RowBits zero[kMaxBlocks];
    int writtenFrom, writtenTo;  // the rows a pass put back into the canvas
};
extern FireColumnCopy FireColumns;

#if defined(__x86_64__) || defined(__i386__)
void riseHeatAvx2(std::uint8_t* canvas, const FireWindowRect& window, unsigned threshold, std::uint32_t draw,
                  std::uint32_t& seed, CanvasChanges& changes);
#endif

}  // namespace vesk
