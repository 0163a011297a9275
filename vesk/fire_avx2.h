// The fire's hand-written AVX2 rise of the heat, for CPUs with AVX2 (x86
// builds only), and its column copy of the window, which the AVX-512 rise
// shares with it.
#pragma once

#include <cstdint>

#include "vesk/canvas.h"
#include "vesk/simulation.h"

namespace vesk {

// random(3) of a seed is the number of these bounds, 2^32 / 3 and 2^33 / 3
// rounded up, that it reaches: how the vector rises draw a drift.
inline constexpr std::uint32_t kDriftBound1 = 0x55555556u;
inline constexpr std::uint32_t kDriftBound2 = 0xAAAAAAABu;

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
    // the drifts as bits (the AVX-512 rise): pair p's drift is at least 1
    // when bit p of driftBits[0] is set, 2 when bit p of driftBits[1] is
    alignas(64) std::uint64_t driftBits[2][kMaxDraws / 64 + 2];
    const std::uint8_t* canvas;
    FireWindowRect window;
    std::uint32_t pass;
    RowBits zero[kMaxBlocks];
    int writtenFrom, writtenTo;  // the rows a pass put back into the canvas
    // Steps of 32 rows put back whose rows are to be shown on their own
    // (the AVX-512 rise's upper rows): the canvas offset of the step's
    // first row and column, and its rows to be shown as bits.
    struct ShownStep {
        std::uint32_t at;
        std::uint32_t rows;
    };
    ShownStep shownSteps[2 * kMaxBlocks];
    int shownStepCount;
};
extern FireColumnCopy FireColumns;

// Bits first .. first + count - 1 of a RowBits that fall into its word
// 0 (rows 0..63) or 1.
inline std::uint64_t rowBits(int first, int count, int word) {
    const int lo = first - 64 * word > 0 ? first - 64 * word : 0;
    const int hi = first + count - 64 * word < 64 ? first + count - 64 * word : 64;
    if (lo >= hi) return 0;
    const std::uint64_t upTo = hi == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << hi) - 1u;
    return upTo & ~((std::uint64_t{1} << lo) - 1u);
}
inline void setRows(RowBits& rows, std::uint64_t low, std::uint64_t high, bool on) {
    if (on) {
        rows.bits[0] |= low;
        rows.bits[1] |= high;
    } else {
        rows.bits[0] &= ~low;
        rows.bits[1] &= ~high;
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The blocks of 32 columns a pass works in (left to right, the last one
// ending at the right edge and perhaps overlapping the one before), and the
// steps of 16 rows each takes in from the canvas.
struct RiseBlocks {
    int starts[kMaxBlocks];
    int count;
    unsigned take[kMaxBlocks];
};

// Whether the vector rises take the window: at least 32 wide, 32 to 128
// high, on the canvas.
bool vectorRiseWindow(const FireWindowRect& w);
// Take-in, planned: which blocks and steps the pass must take in from the
// canvas (all of them unless the copy is kept from the pass before), and
// which rows the copy knows to be all 0.
RiseBlocks planTakeIn(const std::uint8_t* canvas, const FireWindowRect& window, const CanvasChanges& changes);
// Columns x0 .. x0 + 31 of the window into the copy (the steps in take),
// or back into the canvas; zero follows the rows known to be all 0; with
// the check of the notes on (changes.check) the steps kept are compared
// with the canvas. A block is taken in before any column writes into it and put back once
// none writes into it any more; each put-back widens writtenFrom ..
// writtenTo.
void takeInColumnBlock(std::uint8_t* canvas, const FireWindowRect& window, int x0, RowBits& zero, unsigned take,
                       CanvasChanges& changes);
void putBackColumnBlock(std::uint8_t* canvas, const FireWindowRect& window, int x0, RowBits& zero);
// After the last put-back: the copy is kept for a pass on the same canvas
// and window, and the rows put back are to be shown.
void finishPutBack(const std::uint8_t* canvas, const FireWindowRect& window, CanvasChanges& changes);

void riseHeatAvx2(std::uint8_t* canvas, const FireWindowRect& window, unsigned threshold, std::uint32_t draw,
                  std::uint32_t& seed, CanvasChanges& changes);
#endif

}  // namespace vesk
