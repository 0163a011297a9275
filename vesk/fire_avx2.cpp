// The fire's hand-written AVX2 rise: it spreads each band's draws to its
// live rows by byte shuffles indexed with running counts of the live
// cells, and moves the window between the canvas and its column-major copy
// by 16x16 byte transposes.
#include "vesk/fire_avx2.h"

#include <algorithm>
#include <cstring>

#include "platform/machine/console.h"

namespace vesk {

FireColumnCopy FireColumns;

#if defined(__x86_64__) || defined(__i386__)
}  // namespace vesk

#include <immintrin.h>

namespace vesk {

namespace {

using platform::drawBelow;
using platform::jumpSeed;
using Jump = platform::RandomJump;
constexpr Jump jumpOf(std::uint64_t steps) { return platform::randomJump(steps); }

// The vector loops. The seeds of a frame are one fixed sequence: live cell
// number p (counted in loop order) takes seed 2p + 1 for its loss and seed
// 2p + 2 for its drift. So the draws are made ahead, in lanes, into two
// streams of bytes: the loss (its low 8 bits are all that count) and the
// drift d, stored as the byte 64 * d. random(3) is two compares: the drift is
// the number of the bounds 2^32 / 3 and 2^33 / 3 (rounded up) that the
// seed reaches (kDriftBound1, kDriftBound2).


// ---------------------------------------------------------------- AVX2

#define VESK_AVX2 __attribute__((target("avx2,popcnt")))

// The seeds of the next 32 pairs: pair 8v + i of them in lane i of
// seeds[v]. Each of the four runs jumps 64 steps at a time on its own, so
// that they do not wait for each other.
struct DrawStreamAvx2 {
    __m256i seeds[4];
    int made;
};

// 32 jumps of first, first + stride, first + 2 * stride, ... steps, in
// lanes.
struct JumpTable {
    alignas(32) std::uint32_t multiplier[32];
    alignas(32) std::uint32_t increment[32];
};
constexpr JumpTable jumpTable(int first, int stride) {
    JumpTable j{};
    for (int i = 0; i < 32; ++i) {
        const Jump step = jumpOf(static_cast<std::uint64_t>(first + stride * i));
        j.multiplier[i] = step.multiplier;
        j.increment[i] = step.increment;
    }
    return j;
}
// Jumps of 1, 3, 5, .. 63 steps: the seeds of the first 32 losses.
constexpr JumpTable kFirstDrawJumps = jumpTable(1, 2);

VESK_AVX2 void startDrawsAvx2(DrawStreamAvx2& d, std::uint32_t seed) {
    const __m256i start = _mm256_set1_epi32(static_cast<int>(seed));
    for (int v = 0; v < 4; ++v) {
        const __m256i m = _mm256_load_si256(reinterpret_cast<const __m256i*>(kFirstDrawJumps.multiplier + 8 * v));
        const __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i*>(kFirstDrawJumps.increment + 8 * v));
        d.seeds[v] = _mm256_add_epi32(_mm256_mullo_epi32(start, m), c);
    }
    d.made = 0;
}

// With n <= 255 every loss is below 256 and needs no cut to 8 bits.
// Called once every few columns, so kept out of line.
template <bool Small>
VESK_AVX2 __attribute__((noinline)) void makeDrawsAvx2(DrawStreamAvx2& d, int upTo, std::uint32_t n) {
    constexpr Jump step = jumpOf(1);
    constexpr Jump ahead = jumpOf(64);
    const __m256i multiplier = _mm256_set1_epi32(static_cast<int>(step.multiplier));
    const __m256i flippedIncrement = _mm256_set1_epi32(static_cast<int>(step.increment ^ 0x80000000u));
    const __m256i aheadMultiplier = _mm256_set1_epi32(static_cast<int>(ahead.multiplier));
    const __m256i aheadIncrement = _mm256_set1_epi32(static_cast<int>(ahead.increment));
    const __m256i range = _mm256_set1_epi32(static_cast<int>(n));
    const __m256i bound1 = _mm256_set1_epi32(static_cast<int>(kDriftBound1 - 1u - 0x80000000u));
    const __m256i bound2 = _mm256_set1_epi32(static_cast<int>(kDriftBound2 - 1u - 0x80000000u));
    const __m256i lowByte = _mm256_set1_epi32(0xFF);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    __m256i s0 = d.seeds[0], s1 = d.seeds[1], s2 = d.seeds[2], s3 = d.seeds[3];
    while (d.made < upTo) {
        __m256i loss[4], drift[4];
        const __m256i s[4] = {s0, s1, s2, s3};
#pragma GCC unroll 4
        for (int v = 0; v < 4; ++v) {
            const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(s[v], range), 32);
            const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(s[v], 32), range);
            const __m256i both = _mm256_blend_epi32(even, odd, 0xAA);
            loss[v] = Small ? both : _mm256_and_si256(both, lowByte);
            // the drift seed with its top bit flipped, for the signed compares
            const __m256i t = _mm256_add_epi32(_mm256_mullo_epi32(s[v], multiplier), flippedIncrement);
            drift[v] = _mm256_add_epi32(_mm256_cmpgt_epi32(t, bound1), _mm256_cmpgt_epi32(t, bound2));
        }
        s0 = _mm256_add_epi32(_mm256_mullo_epi32(s0, aheadMultiplier), aheadIncrement);
        s1 = _mm256_add_epi32(_mm256_mullo_epi32(s1, aheadMultiplier), aheadIncrement);
        s2 = _mm256_add_epi32(_mm256_mullo_epi32(s2, aheadMultiplier), aheadIncrement);
        s3 = _mm256_add_epi32(_mm256_mullo_epi32(s3, aheadMultiplier), aheadIncrement);
        // 32 values to 32 bytes: the packs work within 128-bit halves, the
        // permutation puts the four 8-byte groups back in order.
        const __m256i l = _mm256_packus_epi16(_mm256_packs_epi32(loss[0], loss[1]), _mm256_packs_epi32(loss[2], loss[3]));
        const __m256i k = _mm256_packs_epi16(_mm256_packs_epi32(drift[0], drift[1]), _mm256_packs_epi32(drift[2], drift[3]));
        // drift d as the byte 64 * d: bit 7 says d = 2, bit 6 d = 1 (bit 7
        // of the byte doubled), as the byte blends read them
        const __m256i driftBytes = _mm256_slli_epi16(_mm256_sub_epi8(_mm256_setzero_si256(), k), 6);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(FireColumns.loss + d.made), _mm256_permutevar8x32_epi32(l, order));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(FireColumns.drift + d.made), _mm256_permutevar8x32_epi32(driftBytes, order));
        d.made += 32;
    }
    d.seeds[0] = s0;
    d.seeds[1] = s1;
    d.seeds[2] = s2;
    d.seeds[3] = s3;
}

// Two 16x16 blocks of bytes side by side, transposed at once in the two
// 128-bit halves: src holds 16 rows of 32 bytes (SrcStride apart); block
// h (bytes 16h..16h+15 of each row) goes to dst + h * DstNext, its rows
// DstStride apart: dst[h][j][i] = src[i][16h + j]. Each group of eight
// rows has its bytes, pairs and fours interleaved, which leaves two 8-byte
// pieces of columns in each half; the last round puts the pieces of the
// two groups together. Working in groups keeps few vectors alive.
// Returns whether the blocks were all 0; then the zeros are written only
// when dstZero does not say that dst holds nothing else already. Without
// Branch the blocks are moved all the same, cold or not: taking the
// canvas in, a branch foretold badly costs more than moving zeros.
template <int SrcStride, int DstStride, int DstNext, bool Branch = true, bool SkipLast = false>
VESK_AVX2 __attribute__((always_inline)) inline bool transposeTwo16(const std::uint8_t* src, std::uint8_t* dst, bool dstZero = false) {
    __m256i any = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
#pragma GCC unroll 15
    for (int i = 1; i < 16; ++i)
        any = _mm256_or_si256(any, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i * SrcStride)));
    const bool cold = _mm256_testz_si256(any, any);
    // Cold parts of the fire are all 0: nothing to move about.
    if (Branch && cold) {
        if (dstZero) return true;
        const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 16
        for (int k = 0; k < 16; ++k) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k * DstStride), zero);
            if (!SkipLast || k != 15) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + DstNext + k * DstStride), zero);
        }
        return true;
    }
    // d[8g + 2q + m]: columns 4q + 2m and 4q + 2m + 1 of rows 8g .. 8g + 7,
    // eight bytes each
    __m256i d[16];
#pragma GCC unroll 2
    for (int g = 0; g < 2; ++g) {
        const std::uint8_t* rows = src + 8 * g * SrcStride;
        __m256i a[8];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) a[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + i * SrcStride));
        // b[4h + p]: columns 8h .. 8h + 7 of rows 2p, 2p + 1
        __m256i b[8];
#pragma GCC unroll 4
        for (int p = 0; p < 4; ++p) {
            b[p] = _mm256_unpacklo_epi8(a[2 * p], a[2 * p + 1]);
            b[4 + p] = _mm256_unpackhi_epi8(a[2 * p], a[2 * p + 1]);
        }
        // c[4h + 2l + r]: columns 8h + 4l .. + 3 of rows 4r .. 4r + 3
        __m256i c[8];
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h) {
#pragma GCC unroll 2
            for (int r = 0; r < 2; ++r) {
                c[4 * h + r] = _mm256_unpacklo_epi16(b[4 * h + 2 * r], b[4 * h + 2 * r + 1]);
                c[4 * h + 2 + r] = _mm256_unpackhi_epi16(b[4 * h + 2 * r], b[4 * h + 2 * r + 1]);
            }
        }
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            d[8 * g + 2 * q] = _mm256_unpacklo_epi32(c[2 * q], c[2 * q + 1]);
            d[8 * g + 2 * q + 1] = _mm256_unpackhi_epi32(c[2 * q], c[2 * q + 1]);
        }
    }
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        const int column = 2 * k;
        const __m256i out[2] = {_mm256_unpacklo_epi64(d[k], d[8 + k]), _mm256_unpackhi_epi64(d[k], d[8 + k])};
#pragma GCC unroll 2
        for (int m = 0; m < 2; ++m) {
            std::uint8_t* to = dst + (column + m) * DstStride;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(out[m]));
            if (!SkipLast || column + m != 15)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + DstNext), _mm256_extracti128_si256(out[m], 1));
        }
    }
    return cold;
}

// Compares a step of 16 rows that the copy kept with the canvas: puts
// right and counts a part that differs.
VESK_AVX2 void checkKeptStep(const std::uint8_t* screen, std::uint8_t* column, RowBits& zero, std::uint64_t low,
                             std::uint64_t high, int bottom, CanvasChanges& changes) {
    alignas(32) std::uint8_t fresh[32 * 16];
    transposeTwo16<320, 16, 16 * 16, false>(screen, fresh);
    // the copy's bottom row is not kept
    if (bottom >= 0 && bottom < 16)
        for (int c = 0; c < 32; ++c) fresh[16 * c + bottom] = column[c * kColumnStride + bottom];
    bool same = true;
    for (int c = 0; c < 32; ++c) same &= std::memcmp(fresh + 16 * c, column + c * kColumnStride, 16) == 0;
    if (same) return;
    ++changes.staleParts;
    for (int c = 0; c < 32; ++c) std::memcpy(column + c * kColumnStride, fresh + 16 * c, 16);
    setRows(zero, low, high, false);
}

// A step of 32 rows of the columns' copy back into the canvas, in its two
// halves of 16 columns; returns whether all of it was 0. WasZero: the
// canvas holds 0 there already, so cold halves are not written. SkipLast:
// the step's last row is left as the canvas has it.
template <bool WasZero, bool SkipLast>
VESK_AVX2 __attribute__((always_inline)) inline bool putBackStep(const std::uint8_t* column, std::uint8_t* screen) {
    bool cold = transposeTwo16<kColumnStride, 320, 16 * 320, WasZero, SkipLast>(column, screen, WasZero);
    cold &= transposeTwo16<kColumnStride, 320, 16 * 320, WasZero, SkipLast>(column + 16 * kColumnStride, screen + 16,
                                                                           WasZero);
    return cold;
}

// Columns x0 .. x0 + 31 of the window into the columns' copy (column x at
// x * kColumnStride, row top + r at r) or back. Into the copy: 16 rows a
// step, only the steps in take (step s in bit s). Back: 32 rows a step, in
// two halves of 16 columns. The last step overlaps the one before. zero
// follows the rows known to be all 0.
template <bool Back>
VESK_AVX2 void copyColumnBlockAvx2(std::uint8_t* canvas, const FireWindowRect& w, int x0, RowBits& zero,
                                   unsigned take = 0xFFu, CanvasChanges* changes = nullptr) {
    constexpr int down = Back ? 32 : 16;
    // Nothing to take in, and nothing kept to check: the steps are not
    // gone through at all.
    if constexpr (!Back)
        if (take == 0 && (changes == nullptr || !changes->check)) return;
    for (int y0 = w.top, step = 0;; y0 += down, ++step) {
        if (y0 > w.bottom - (down - 1)) y0 = w.bottom - (down - 1);
        std::uint8_t* screen = canvas + y0 * 320 + x0;
        const int r0 = y0 - w.top;
        std::uint8_t* column = FireColumns.columns + x0 * kColumnStride + r0;
        const std::uint64_t low = rowBits(r0, down, 0), high = rowBits(r0, down, 1);
        if constexpr (Back) {
            // Cold rows that were cold before need not be written again.
            const bool wasZero = (zero.bits[0] & low) == low && (zero.bits[1] & high) == high;
            bool cold;
            // The bottom row is never written by the rise: the canvas keeps
            // it, and the copy's bottom row is not kept up to date.
            const bool last = y0 == w.bottom - (down - 1);
            // Otherwise zeros are moved like any other bytes.
            if (wasZero)
                cold = last ? putBackStep<true, true>(column, screen) : putBackStep<true, false>(column, screen);
            else
                cold = last ? putBackStep<false, true>(column, screen) : putBackStep<false, false>(column, screen);
            if (wasZero && cold) {
                // nothing written: the canvas held these zeros already
                if (last) break;
                continue;
            }
            setRows(zero, low, high, cold);
            FireColumns.writtenFrom = std::min(FireColumns.writtenFrom, y0);
            FireColumns.writtenTo = std::max(FireColumns.writtenTo, last ? y0 + 30 : y0 + 31);
        } else if ((take >> step) & 1u) {
            setRows(zero, low, high, transposeTwo16<320, kColumnStride, 16 * kColumnStride, false>(screen, column));
        } else if (changes != nullptr && changes->check) {
            checkKeptStep(screen, column, zero, low, high, w.bottom - y0, *changes);
        }
        if (y0 == w.bottom - (down - 1)) break;
    }
}

// The constants of the column loop. Every band of 32 rows but the last is
// filled with rows of the window; the last holds lastCount rows.
struct BandConstants {
    __m256i threshold;
    __m256i lastValid;
    __m256i bottomLane;  // the window's bottom row in the last band's heat
    std::uint32_t lastMask;
    int lastCount;
};

// Block band of column j of the three a band writes into, as it is before
// the band changes it: a carried column's own block is in here already.
template <bool Carried>
VESK_AVX2 __attribute__((always_inline)) inline __m256i blockBefore(const std::uint8_t* first, int j, int band,
                                                                   __m256i here) {
    if (Carried && j == 1) return here;
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(first + j * kColumnStride + 32 * band));
}

// One band of 32 rows of a column (row 32 * band + i in byte i). The live
// cells' draws are spread out to their rows by byte shuffles whose indices
// are running counts of the live cells in each half of the vector; then
// each of the three columns the heat can land in takes the new heat where
// the drift points at it, and the column itself 0 where a cell dies. Each
// band has a code of its own, so that its branches are foretold by its own
// past: the top bands of a fire are mostly cold, the bottom ones alight.
//
// Carried (a column in the middle): the column's blocks come in cur as the
// column before left them, and the next column's blocks go out in
// nextCur, so that the heat goes on from column to column in registers;
// the blocks are stored all the same.
template <int Own, bool Last, bool Carried = false>
VESK_AVX2 __attribute__((always_inline)) inline int riseBandAvx2(std::uint8_t* column, int band, __m256i& next,
                                                                  int used, const BandConstants& k, __m256i bottom,
                                                                  const __m256i* cur = nullptr,
                                                                  __m256i* nextCur = nullptr) {
    static_assert(!Carried || Own == 1, "only a column in the middle carries its blocks");
    std::uint8_t* const first = column - Own * kColumnStride;
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i none = _mm256_set1_epi8(static_cast<char>(0x80));
    // The rows top + 1 .. are read one byte on from the 32-byte blocks the
    // columns were just written in: put together from two aligned loads,
    // which the stores before them can hand on, or from the blocks the
    // column before left in registers.
    __m256i here;
    if constexpr (Carried) {
        here = cur[band];
        next = Last ? _mm256_setzero_si256() : cur[band + 1];
    } else {
        here = next;
        next = _mm256_load_si256(reinterpret_cast<const __m256i*>(column + 32 * (band + 1)));
    }
    __m256i heat = _mm256_alignr_epi8(_mm256_permute2x128_si256(here, next, 0x21), here, 1);
    // the bottom row straight from the canvas
    if constexpr (Last) heat = _mm256_blendv_epi8(heat, bottom, k.bottomLane);
    __m256i live = _mm256_cmpeq_epi8(_mm256_max_epu8(heat, k.threshold), heat);
    if constexpr (Last) live = _mm256_and_si256(live, k.lastValid);
    const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(live));
    auto* own = reinterpret_cast<__m256i*>(column + 32 * band);
    if (mask == 0) {
        // all dead: only the column itself changes, to 0
        if constexpr (Last)
            _mm256_store_si256(own, _mm256_andnot_si256(k.lastValid, blockBefore<Carried>(first, Own, band, here)));
        else
            _mm256_store_si256(own, _mm256_setzero_si256());
        if constexpr (Carried) nextCur[band] = blockBefore<Carried>(first, 2, band, here);
        return used;
    }
    if (mask == (Last ? k.lastMask : 0xFFFFFFFFu)) {
        // all live: the draws lie in order, one per row
        const __m256i loss = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(FireColumns.loss + used));
        const __m256i drift = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(FireColumns.drift + used));
        used += Last ? k.lastCount : 32;
        const __m256i risen = _mm256_sub_epi8(heat, loss);
        __m256i to1 = _mm256_add_epi8(drift, drift);
        __m256i to2 = drift;
        if constexpr (Last) {
            to1 = _mm256_and_si256(to1, live);
            to2 = _mm256_and_si256(to2, live);
        }
        const __m256i to0 = _mm256_andnot_si256(_mm256_or_si256(to1, to2), live);
        const __m256i to[3] = {to0, to1, to2};
#pragma GCC unroll 3
        for (int j = 0; j < 3; ++j) {
            auto* target = reinterpret_cast<__m256i*>(first + j * kColumnStride + 32 * band);
            const __m256i value = _mm256_blendv_epi8(blockBefore<Carried>(first, j, band, here), risen, to[j]);
            _mm256_store_si256(target, value);
            if constexpr (Carried)
                if (j == 2) nextCur[band] = value;
        }
        return used;
    }
    // Each live cell's draw: the number of live cells before it in its
    // half of the vector (a running sum over the bytes); a dead cell
    // gets 0x80, which the shuffle turns into 0.
    __m256i count = _mm256_and_si256(live, one);
    count = _mm256_add_epi8(count, _mm256_slli_si256(count, 1));
    count = _mm256_add_epi8(count, _mm256_slli_si256(count, 2));
    count = _mm256_add_epi8(count, _mm256_slli_si256(count, 4));
    count = _mm256_add_epi8(count, _mm256_slli_si256(count, 8));
    const __m256i index = _mm256_or_si256(_mm256_sub_epi8(count, one), _mm256_andnot_si256(live, none));
    const int low = used;
    const int high = used + __builtin_popcount(mask & 0xFFFFu);
    used += __builtin_popcount(mask);
    const __m256i lossDraws = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(FireColumns.loss + low))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(FireColumns.loss + high)), 1);
    const __m256i driftDraws = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(FireColumns.drift + low))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(FireColumns.drift + high)), 1);
    const __m256i loss = _mm256_shuffle_epi8(lossDraws, index);
    const __m256i drift = _mm256_shuffle_epi8(driftDraws, index);
    const __m256i risen = _mm256_sub_epi8(heat, loss);
    const __m256i to1 = _mm256_add_epi8(drift, drift);
    const __m256i to2 = drift;
    const __m256i to0 = _mm256_andnot_si256(_mm256_or_si256(to1, to2), live);
    const __m256i to[3] = {to0, to1, to2};
#pragma GCC unroll 3
    for (int j = 0; j < 3; ++j) {
        auto* target = reinterpret_cast<__m256i*>(first + j * kColumnStride + 32 * band);
        __m256i value = _mm256_blendv_epi8(blockBefore<Carried>(first, j, band, here), risen, to[j]);
        // a dead cell leaves 0 above it; rows past the window stay
        if (j == Own) {
            if constexpr (Last)
                value = _mm256_andnot_si256(_mm256_andnot_si256(live, k.lastValid), value);
            else
                value = _mm256_and_si256(live, value);
        }
        _mm256_store_si256(target, value);
        if constexpr (Carried)
            if (j == 2) nextCur[band] = value;
    }
    return used;
}

// One column: Bands bands of 32 rows, each with code of its own.
template <int Own, int Bands, bool Carried = false>
VESK_AVX2 __attribute__((always_inline)) inline int riseColumnAvx2(std::uint8_t* column, int used, const BandConstants& k,
                                                                   __m256i bottom, const __m256i* cur = nullptr,
                                                                   __m256i* nextCur = nullptr) {
    __m256i next = Carried ? _mm256_setzero_si256() : _mm256_load_si256(reinterpret_cast<const __m256i*>(column));
    used = riseBandAvx2<Own, Bands == 1, Carried>(column, 0, next, used, k, bottom, cur, nextCur);
    if constexpr (Bands > 1) used = riseBandAvx2<Own, Bands == 2, Carried>(column, 1, next, used, k, bottom, cur, nextCur);
    if constexpr (Bands > 2) used = riseBandAvx2<Own, Bands == 3, Carried>(column, 2, next, used, k, bottom, cur, nextCur);
    if constexpr (Bands > 3) used = riseBandAvx2<Own, Bands == 4, Carried>(column, 3, next, used, k, bottom, cur, nextCur);
    return used;
}

// One column x: its draws made ahead first, then its bands.
template <int Own, int Bands, bool Small, bool Carried = false>
VESK_AVX2 __attribute__((always_inline)) inline void riseOneColumnAvx2(int x, int rows, std::uint32_t draw,
                                                                       DrawStreamAvx2& stream, int& used,
                                                                       std::uint64_t& spent, const BandConstants& k,
                                                                       const std::uint8_t* bottomRow,
                                                                       const __m256i* cur = nullptr,
                                                                       __m256i* nextCur = nullptr) {
    // Draws already taken are dropped from the front of the streams.
    if (used >= 1024) {
        const int keep = stream.made - used;
        std::memmove(FireColumns.loss, FireColumns.loss + used, static_cast<std::size_t>(keep));
        std::memmove(FireColumns.drift, FireColumns.drift + used, static_cast<std::size_t>(keep));
        spent += static_cast<std::uint64_t>(used);
        stream.made = keep;
        used = 0;
    }
    // Enough for four columns at a time: the making stays out of the
    // column's code, whose vectors it would push out of registers.
    if (stream.made < used + rows + 32) makeDrawsAvx2<Small>(stream, used + 4 * rows + 32, draw);
    used = riseColumnAvx2<Own, Bands, Carried>(FireColumns.columns + x * kColumnStride, used, k,
                                               _mm256_set1_epi8(static_cast<char>(bottomRow[x])), cur, nextCur);
}

}  // namespace

bool vectorRiseWindow(const FireWindowRect& w) {
    const int width = w.right - w.left + 1;
    const int height = w.bottom - w.top + 1;
    return width >= 32 && height >= 32 && height <= kColumnStride && windowOnCanvas(w);
}

VESK_AVX2 void takeInColumnBlock(std::uint8_t* canvas, const FireWindowRect& window, int x0, RowBits& zero,
                                 unsigned take, CanvasChanges& changes) {
    copyColumnBlockAvx2<false>(canvas, window, x0, zero, take, &changes);
}

VESK_AVX2 void putBackColumnBlock(std::uint8_t* canvas, const FireWindowRect& window, int x0, RowBits& zero) {
    copyColumnBlockAvx2<true>(canvas, window, x0, zero);
}

namespace {

// The rows top + r (r below rows, at least 16 of them) with a write noted
// inside columns left .. right, as bits: sixteen rows at a time, the last
// sixteen overlapping the ones before.
VESK_AVX2 RowBits notedRows(const CanvasChanges& changes, int top, int rows, int left, int right) {
    RowBits noted{{0, 0}};
    const __m256i from = _mm256_set1_epi16(static_cast<short>(left)), to = _mm256_set1_epi16(static_cast<short>(right));
    for (int r0 = 0;; r0 += 16) {
        if (r0 > rows - 16) r0 = rows - 16;
        const __m256i first = _mm256_max_epi16(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(changes.first.data() + top + r0)), from);
        const __m256i last = _mm256_min_epi16(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(changes.last.data() + top + r0)), to);
        const __m256i none = _mm256_cmpgt_epi16(first, last);
        const __m128i packed = _mm_packs_epi16(_mm256_castsi256_si128(none), _mm256_extracti128_si256(none, 1));
        const auto some = static_cast<std::uint64_t>(~_mm_movemask_epi8(packed) & 0xFFFF);
        // rows r0 .. r0 + 15 into the two words
        if (r0 < 64) noted.bits[0] |= some << r0;
        if (r0 > 48) noted.bits[1] |= r0 >= 64 ? some << (r0 - 64) : some >> (64 - r0);
        if (r0 == rows - 16) break;
    }
    return noted;
}

}  // namespace

RiseBlocks planTakeIn(const std::uint8_t* canvas, const FireWindowRect& window, const CanvasChanges& changes) {
    const int rows = window.bottom - window.top;
    const int left = window.left, right = window.right;
    // The columns go into the copy in blocks of 32, starting at the left
    // edge 32 apart; the last block ends at the right edge and can overlap
    // the one before. A block is taken in when the one before it starts:
    // none of its columns has been written then (the columns before write
    // one column to their right at most), and the columns it shares with
    // the block before still hold what that block took in. A block is put
    // back once no column writes into it any more (the column 32 on from
    // its start done, or the last column), so that the copy being worked
    // on stays small.
    FireColumns.writtenFrom = 200;
    FireColumns.writtenTo = -1;
    FireColumns.shownStepCount = 0;
    RiseBlocks p{};
    int* const starts = p.starts;
    int& blocks = p.count;
    for (int x0 = left;;) {
        starts[blocks++] = x0;
        if (x0 == right - 31) break;
        x0 = std::min(x0 + 32, right - 31);
    }
    // The steps of 16 rows each block takes in: all of them unless the copy
    // is kept from the pass before, else those with rows written since.
    RowBits* const zeroRows = FireColumns.zero;
    unsigned* const take = p.take;
    const FireWindowRect& was = FireColumns.window;
    const bool kept = changes.copyPass != 0 && changes.copyPass == FireColumns.pass && FireColumns.canvas == canvas &&
                      was.left == left && was.right == right && was.top == window.top && was.bottom == window.bottom;
    if (kept) {
        const int lastStep = rows / 16;  // steps of 16 rows, the last one overlapping
        for (int b = 0; b < blocks; ++b) take[b] = 0;
        // (the bottom row is read from the canvas itself)
        const RowBits noted = notedRows(changes, window.top, rows, left, right);
        for (int word = 0; word < 2; ++word)
        for (std::uint64_t bits = noted.bits[word]; bits != 0; bits &= bits - 1) {
            const int r = 64 * word + __builtin_ctzll(bits);
            const int y = window.top + r;
            const int first = std::max<int>(changes.first[y], left), last = std::min<int>(changes.last[y], right);
            if (last - first < 8) {
                // a few bytes, a spark say: one by one
                for (int x = first; x <= last; ++x) {
                    const std::uint8_t v = canvas[y * 320 + x];
                    FireColumns.columns[x * kColumnStride + r] = v;
                    if (v != 0) {
                        // the block 32 columns apart that holds x, and the
                        // last block, which can overlap the one before
                        const std::uint64_t clear = ~(std::uint64_t{1} << (r & 63));
                        const int b = std::min((x - left) >> 5, blocks - 1);
                        if (x <= starts[b] + 31) zeroRows[b].bits[r >> 6] &= clear;
                        if (b != blocks - 1 && x >= starts[blocks - 1]) zeroRows[blocks - 1].bits[r >> 6] &= clear;
                    }
                }
                continue;
            }
            const unsigned step = 1u << std::min(r >> 4, lastStep);
            for (int b = 0; b < blocks; ++b)
                if (starts[b] <= last && starts[b] + 31 >= first) take[b] |= step;
        }
    } else {
        for (int b = 0; b < blocks; ++b) {
            take[b] = 0xFFu;
            zeroRows[b] = RowBits{{0, 0}};
        }
    }
    return p;
}

namespace {

// The rise: the blocks taken in as the columns come to them, the columns
// risen one by one, and each block put back once no column writes into it
// any more. Returns the draws used.
template <int Bands, bool Small>
VESK_AVX2 std::uint64_t riseBlocksAvx2(std::uint8_t* canvas, const FireWindowRect& window, unsigned threshold,
                                       std::uint32_t draw, std::uint32_t seed, const RiseBlocks& p,
                                       CanvasChanges& changes) {
    const int rows = window.bottom - window.top;
    const int left = window.left, right = window.right;
    const int* const starts = p.starts;
    const int blocks = p.count;
    const unsigned* const take = p.take;
    RowBits* const zeroRows = FireColumns.zero;
    BandConstants k;
    k.lastCount = rows - 32 * (Bands - 1);
    const __m256i lane = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                                          19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    k.lastValid = _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(k.lastCount)), lane);
    k.lastMask = static_cast<std::uint32_t>(_mm256_movemask_epi8(k.lastValid));
    k.bottomLane = _mm256_cmpeq_epi8(_mm256_set1_epi8(static_cast<char>(k.lastCount - 1)), lane);
    const std::uint8_t* const bottomRow = canvas + window.bottom * 320;
    k.threshold = _mm256_set1_epi8(static_cast<char>(threshold));

    DrawStreamAvx2 stream;
    startDrawsAvx2(stream, seed);
    int used = 0;
    std::uint64_t spent = 0;  // draws made before the start of the streams
    int out = 0;              // the next block to put back
    // the blocks of the column in the middle next in turn
    __m256i cur[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    copyColumnBlockAvx2<false>(canvas, window, starts[0], zeroRows[0], take[0], &changes);
    for (int b = 0; b < blocks; ++b) {
        const int x1 = b + 1 < blocks ? starts[b + 1] : right + 1;
        if (b + 1 < blocks) copyColumnBlockAvx2<false>(canvas, window, starts[b + 1], zeroRows[b + 1], take[b + 1], &changes);
        int x = starts[b];
        if (x == left) {
            riseOneColumnAvx2<0, Bands, Small>(x++, rows, draw, stream, used, spent, k, bottomRow);
            // the first column in the middle, as the left edge left it
            for (int band = 0; band < Bands; ++band)
                cur[band] = _mm256_load_si256(reinterpret_cast<const __m256i*>(FireColumns.columns + x * kColumnStride + 32 * band));
        }
        for (; x < x1; ++x) {
            if (x == right) {
                riseOneColumnAvx2<2, Bands, Small>(x, rows, draw, stream, used, spent, k, bottomRow);
            } else {
                __m256i nextCur[4];
                riseOneColumnAvx2<1, Bands, Small, true>(x, rows, draw, stream, used, spent, k, bottomRow, cur, nextCur);
                for (int band = 0; band < Bands; ++band) cur[band] = nextCur[band];
            }
            if (out < b && x == starts[out] + 32) {
                copyColumnBlockAvx2<true>(canvas, window, starts[out], zeroRows[out]);
                ++out;
            }
        }
    }
    for (; out < blocks; ++out) copyColumnBlockAvx2<true>(canvas, window, starts[out], zeroRows[out]);
    return spent + static_cast<std::uint64_t>(used);
}

}  // namespace

// Put-back, finished: the copy now holds the window as the canvas does,
// and the copy is kept only for a pass on the same canvas and window: the
// notes start again from this pass, everywhere, and the rows put back are
// to be shown.
// (Plain loops over the notes, which the compiler turns into vector ones.)
VESK_AVX2 void finishPutBack(const std::uint8_t* canvas, const FireWindowRect& window, CanvasChanges& changes) {
    for (std::size_t y = 0; y < changes.first.size(); ++y) {
        changes.first[y] = 320;
        changes.last[y] = -1;
    }
    const std::int16_t left = window.left, right = window.right;
    for (int y = FireColumns.writtenFrom; y <= FireColumns.writtenTo; ++y) {
        const auto row = static_cast<std::size_t>(y);
        changes.shownFirst[row] = std::min(changes.shownFirst[row], left);
        changes.shownLast[row] = std::max(changes.shownLast[row], right);
    }
    if (FireColumns.writtenFrom <= FireColumns.writtenTo) {
        changes.shownTop = std::min(changes.shownTop, FireColumns.writtenFrom);
        changes.shownBottom = std::max(changes.shownBottom, FireColumns.writtenTo + 1);
    }
    FireColumns.canvas = canvas;
    FireColumns.window = window;
    FireColumns.pass = FireColumns.pass == 0xFFFFFFFFu ? 1 : FireColumns.pass + 1;
    changes.copyPass = FireColumns.pass;
}

namespace {

// With draw <= 255 (Small) every loss is below 256.
template <int Bands, bool Small>
VESK_AVX2 void riseWindowAvx2(std::uint8_t* canvas, const FireWindowRect& window, unsigned threshold,
                              std::uint32_t draw, std::uint32_t& seed, CanvasChanges& changes) {
    const RiseBlocks blocks = planTakeIn(canvas, window, changes);
    const std::uint64_t used = riseBlocksAvx2<Bands, Small>(canvas, window, threshold, draw, seed, blocks, changes);
    seed = jumpSeed(seed, 2u * used);
    finishPutBack(canvas, window, changes);
}

}  // namespace

VESK_AVX2 void riseHeatAvx2(std::uint8_t* canvas, const FireWindowRect& window, unsigned threshold,
                        std::uint32_t draw, std::uint32_t& seed, CanvasChanges& changes) {
    if (!vectorRiseWindow(window)) {
        riseHeatLiteral(canvas, window, threshold, draw, seed, changes);
        return;
    }
    const bool small = draw <= 255;
    switch ((window.bottom - window.top + 31) / 32) {
        case 1: (small ? riseWindowAvx2<1, true> : riseWindowAvx2<1, false>)(canvas, window, threshold, draw, seed, changes); break;
        case 2: (small ? riseWindowAvx2<2, true> : riseWindowAvx2<2, false>)(canvas, window, threshold, draw, seed, changes); break;
        case 3: (small ? riseWindowAvx2<3, true> : riseWindowAvx2<3, false>)(canvas, window, threshold, draw, seed, changes); break;
        default: (small ? riseWindowAvx2<4, true> : riseWindowAvx2<4, false>)(canvas, window, threshold, draw, seed, changes); break;
    }
}


#endif  // x86

}  // namespace vesk
