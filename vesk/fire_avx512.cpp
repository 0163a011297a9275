// The fire's hand-written AVX-512 rise: a column's rows in two vectors of
// 64 bytes, each vector's draws spread out to its live rows by a byte
// expand (the loss) and two bit deposits (the drift). The window moves
// between the canvas and the column copy as in the AVX2 rise, whose
// take-in and put-back it shares (fire_avx2.cpp).
#include "vesk/fire_avx512.h"

#include <algorithm>

#include "platform/machine/console.h"
#include "vesk/fire_avx2.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

// GCC 12's AVX-512 intrinsics hand an undefined vector to the unused merge
// source of their masked builtins, which its flow analysis takes for an
// uninitialised read once they are inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace vesk {

bool avx512RiseSupported() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("avx2");
}

namespace {

#define VESK_AVX512 \
    __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))

using Jump = platform::RandomJump;

// The seeds of a pass are one fixed sequence: live cell number p (counted
// in loop order) takes seed 2p + 1 for its loss and seed 2p + 2 for its
// drift. The draws are made ahead, 64 pairs at a time in four runs of 16
// lanes: the losses as bytes (the low 8 bits are all that count), the
// drifts as two bits, whether the seed reaches 2^32 / 3 and 2^33 / 3
// (rounded up), which is what random(3) counts.

struct FirstJumps {
    alignas(64) std::uint32_t multiplier[64];
    alignas(64) std::uint32_t increment[64];
};
// Jumps of 1, 3, 5, .. 127 steps: the loss seeds of the first 64 pairs.
constexpr FirstJumps firstJumps() {
    FirstJumps j{};
    for (int i = 0; i < 64; ++i) {
        const Jump step = platform::randomJump(static_cast<std::uint64_t>(2 * i + 1));
        j.multiplier[i] = step.multiplier;
        j.increment[i] = step.increment;
    }
    return j;
}
constexpr FirstJumps kFirstJumps = firstJumps();

// Pairs 0 .. made - 1 are in FireColumns.loss and driftBits; made is a
// multiple of 64.
struct DrawStream512 {
    __m512i seeds[4];
    int made;
};

// The stream never holds more pairs than this: every cell of the largest
// window and what the loops read past the last draw.
constexpr int kStreamLimit = kMaxDraws - 64;

// The put-back's steps of 32 rows go one every this many columns (a power
// of two).
constexpr int kStepEvery = 8;
static_assert((kStepEvery & (kStepEvery - 1)) == 0);

// The draws are made this far past the count of draws used up to three
// columns before: a column uses at most 127 (a row each), and reads up to
// 192 past its first one.
constexpr int kDrawsAhead = 3 * 127 + 256;

VESK_AVX512 void startDraws512(DrawStream512& d, std::uint32_t seed) {
    const __m512i start = _mm512_set1_epi32(static_cast<int>(seed));
    for (int v = 0; v < 4; ++v) {
        const __m512i m = _mm512_load_si512(kFirstJumps.multiplier + 16 * v);
        const __m512i c = _mm512_load_si512(kFirstJumps.increment + 16 * v);
        d.seeds[v] = _mm512_add_epi32(_mm512_mullo_epi32(start, m), c);
    }
    d.made = 0;
}

// Packed (n <= 64: every loss below 64): each pair in one byte of
// FireColumns.loss, the loss in bits 0..5, bit 6 set for drift 1, bit 7 for
// drift 2.
template <bool Packed>
VESK_AVX512 __attribute__((always_inline)) inline void makeDraws512(DrawStream512& d, int upTo, std::uint32_t n) {
    constexpr Jump step = platform::randomJump(1);
    constexpr Jump ahead = platform::randomJump(128);
    const __m512i multiplier = _mm512_set1_epi32(static_cast<int>(step.multiplier));
    const __m512i increment = _mm512_set1_epi32(static_cast<int>(step.increment));
    const __m512i aheadMultiplier = _mm512_set1_epi32(static_cast<int>(ahead.multiplier));
    const __m512i aheadIncrement = _mm512_set1_epi32(static_cast<int>(ahead.increment));
    const __m512i range = _mm512_set1_epi32(static_cast<int>(n));
    const __m512i bound1 = _mm512_set1_epi32(static_cast<int>(kDriftBound1));
    const __m512i bound2 = _mm512_set1_epi32(static_cast<int>(kDriftBound2));
    const __m512i driftOne = _mm512_set1_epi32(0x40), driftTwo = _mm512_set1_epi32(0x80);
    upTo = std::min(upTo, kStreamLimit);
    __m512i s0 = d.seeds[0], s1 = d.seeds[1], s2 = d.seeds[2], s3 = d.seeds[3];
    while (d.made < upTo) {
        std::uint64_t atLeast1 = 0, atLeast2 = 0;
        const __m512i s[4] = {s0, s1, s2, s3};
        __m512i packed[4];  // Packed: the pairs' bytes, each in the low byte of its lane
#pragma GCC unroll 4
        for (int v = 0; v < 4; ++v) {
            // the high 32 bits of seed * n: the even lanes' products, then
            // the odd lanes', the even ones' moved down beside them
            const __m512i even = _mm512_mul_epu32(s[v], range);
            const __m512i odd = _mm512_mul_epu32(_mm512_srli_epi64(s[v], 32), range);
            __m512i loss = _mm512_mask_shuffle_epi32(odd, 0x5555, even, _MM_PERM_DDBB);
            const __m512i t = _mm512_add_epi32(_mm512_mullo_epi32(s[v], multiplier), increment);
            const __mmask16 one = _mm512_cmpge_epu32_mask(t, bound1), two = _mm512_cmpge_epu32_mask(t, bound2);
            if constexpr (Packed) {
                loss = _mm512_mask_mov_epi32(_mm512_mask_or_epi32(loss, one, loss, driftOne), two,
                                             _mm512_or_si512(loss, driftTwo));
            } else {
                atLeast1 |= static_cast<std::uint64_t>(one) << (16 * v);
                atLeast2 |= static_cast<std::uint64_t>(two) << (16 * v);
            }
            if constexpr (Packed)
                packed[v] = loss;
            else
                _mm_storeu_si128(reinterpret_cast<__m128i*>(FireColumns.loss + d.made + 16 * v), _mm512_cvtepi32_epi8(loss));
        }
        if constexpr (Packed) {
            // the low bytes of two vectors' lanes side by side, twice, and
            // the two halves in one store (quicker than a narrowing store
            // a vector)
            const __m512i lowBytes = _mm512_set_epi8(
                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 124,
                120, 116, 112, 108, 104, 100, 96, 92, 88, 84, 80, 76, 72, 68, 64, 60, 56, 52, 48, 44, 40, 36, 32, 28,
                24, 20, 16, 12, 8, 4, 0);
            const __m512i first = _mm512_permutex2var_epi8(packed[0], lowBytes, packed[1]);
            const __m512i second = _mm512_permutex2var_epi8(packed[2], lowBytes, packed[3]);
            _mm512_store_si512(FireColumns.loss + d.made, _mm512_inserti64x4(first, _mm512_castsi512_si256(second), 1));
        }
        if constexpr (!Packed) {
            FireColumns.driftBits[0][d.made / 64] = atLeast1;
            FireColumns.driftBits[1][d.made / 64] = atLeast2;
        }
        s0 = _mm512_add_epi32(_mm512_mullo_epi32(s0, aheadMultiplier), aheadIncrement);
        s1 = _mm512_add_epi32(_mm512_mullo_epi32(s1, aheadMultiplier), aheadIncrement);
        s2 = _mm512_add_epi32(_mm512_mullo_epi32(s2, aheadMultiplier), aheadIncrement);
        s3 = _mm512_add_epi32(_mm512_mullo_epi32(s3, aheadMultiplier), aheadIncrement);
        d.made += 64;
    }
    d.seeds[0] = s0;
    d.seeds[1] = s1;
    d.seeds[2] = s2;
    d.seeds[3] = s3;
}

// 64 bits of a drift stream from pair p on.
inline std::uint64_t bitsFrom(const std::uint64_t* words, int p) {
    const int w = p >> 6;
    const unsigned s = static_cast<unsigned>(p) & 63u;
    // (the next word's bits in two shifts, so that none is by 64)
    return (words[w] >> s) | ((words[w + 1] << 1) << (63u - s));
}

// The constants of the column loop: band b holds rows 64b .. 64b + 63 of
// a column (the cells that rise: rows 64b + 1 .. one below), those below
// the bottom row in valid[b].
struct ColumnConstants {
    __m512i threshold;
    // the last band's heat from its block and the bottom row: lane r takes
    // byte r + 1 of the block, the bottom row's lane (and the lane past
    // the block) the second table's byte 0, the bottom row from the canvas
    __m512i lastRows;
    __m512i nextRow;  // lane r takes byte r + 1 of one block (lane 63: byte 0)
    __mmask64 valid[2];
    int count[2];  // the rows in valid[b]
    // 0x40 (a drift of 1) in the valid rows of band b: what the middle
    // columns' dead cells take for their draws, so that their 0 lands in
    // their own column with the cells that drift 1
    __m512i deadDraws[2];
};

// Rows 64b + 1 .. 64b + 64 of a column from its blocks b and b + 1.
VESK_AVX512 __attribute__((always_inline)) inline __m512i rowsBelow(__m512i here, __m512i next) {
    // bytes 1 .. 64 of the two blocks side by side
    const __m512i oneOn = _mm512_set_epi8(64, 63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45,
                                          44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26,
                                          25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5,
                                          4, 3, 2, 1);
    return _mm512_permutex2var_epi8(here, oneOn, next);
}

// A band's new heat into the three columns it writes (own is t[Own]): a
// live cell's heat less its loss into the column its drift points at, 0
// above a dead cell. mine: the live cells' draws, 0 elsewhere; packed, in a
// middle column, 0x40 for its dead cells (spreadDraws), whose 0 then lands
// in their own column with the cells that drift 1.
template <int Own, bool Packed>
VESK_AVX512 __attribute__((always_inline)) inline void landBand(__m512i& t0, __m512i& t1, __m512i& t2, __m512i heat,
                                                                __mmask64 live, __mmask64 valid, __m512i mine,
                                                                std::uint64_t d1, std::uint64_t d2) {
    __m512i* const t[3] = {&t0, &t1, &t2};
    const __mmask64 dead = _kandn_mask64(live, valid);
    if constexpr (Packed) {
        const __m512i loss = _mm512_and_si512(mine, _mm512_set1_epi8(0x3F));
        const __m512i risen = _mm512_maskz_sub_epi8(live, heat, loss);
        // drift 0: neither top bit; drift 1: bit 6; drift 2: bit 7
        const __mmask64 to0 = _mm512_mask_testn_epi8_mask(live, mine, _mm512_set1_epi8(static_cast<char>(0xC0)));
        const __mmask64 to1 = _mm512_test_epi8_mask(mine, _mm512_set1_epi8(0x40));
        // (the top bit: the heat's way to the next column)
        __mmask64 to[3] = {to0, to1, _mm512_movepi8_mask(mine)};
        if constexpr (Own != 1) to[Own] = _kor_mask64(to[Own], dead);
#pragma GCC unroll 3
        for (int j = 0; j < 3; ++j) *t[j] = _mm512_mask_mov_epi8(*t[j], to[j], risen);
    } else {
        const std::uint64_t liveBits = _cvtmask64_u64(live);
        const __m512i risen = _mm512_maskz_sub_epi8(live, heat, mine);
        __mmask64 to[3] = {_cvtu64_mask64(liveBits & ~d1), _cvtu64_mask64(d1 & ~d2), _cvtu64_mask64(d2)};
        to[Own] = _kor_mask64(to[Own], dead);
#pragma GCC unroll 3
        for (int j = 0; j < 3; ++j) *t[j] = _mm512_mask_mov_epi8(*t[j], to[j], risen);
    }
}

// A band's draws spread out to its live cells; the other cells take 0, or,
// packed in a middle column, the band's dead cells take 0x40 (a drift of 1
// and no loss: their heat, 0, lands in their own column without a mask of
// its own; the count of the next column's upper rows takes it as a 0, not
// drifted right).
template <int Own, bool Packed>
VESK_AVX512 __attribute__((always_inline)) inline __m512i spreadDraws(__mmask64 live, __m512i draws,
                                                                      const ColumnConstants& k, int b) {
    if constexpr (Packed && Own == 1) return _mm512_mask_expand_epi8(k.deadDraws[b], live, draws);
    return _mm512_maskz_expand_epi8(live, draws);
}

// One column: its heat from own (its blocks as the columns before left
// them), the draws spread out to its live cells, and the new heat into the
// three columns it writes, t0 .. t2 (own is t[Own]). Bands: 1 or 2 blocks
// of 64 rows.
template <int Own, int Bands, bool Packed>
VESK_AVX512 __attribute__((always_inline)) inline int riseColumn512(__m512i* t0, __m512i* t1, __m512i* t2, int used,
                                                                    const ColumnConstants& k, const std::uint8_t* bottom,
                                                                    int& upperCount) {
    const __m512i* own = Own == 0 ? t0 : Own == 1 ? t1 : t2;
    const __m512i bottomRow = _mm512_set1_epi8(static_cast<char>(*bottom));
    __m512i heat[2];
    if constexpr (Bands > 1) {
        heat[0] = rowsBelow(own[0], own[1]);
        heat[1] = _mm512_permutex2var_epi8(own[1], k.lastRows, bottomRow);
    } else {
        heat[0] = _mm512_permutex2var_epi8(own[0], k.lastRows, bottomRow);
    }
    __mmask64 live[2];
    std::uint64_t liveBits[2] = {0, 0};
#pragma GCC unroll 2
    for (int b = 0; b < Bands; ++b) {
        live[b] = _mm512_mask_cmpge_epu8_mask(k.valid[b], heat[b], k.threshold);
        liveBits[b] = _cvtmask64_u64(live[b]);
    }
    __m512i mine[2];
    std::uint64_t d1[2] = {0, 0}, d2[2] = {0, 0};
    const bool allLive = liveBits[0] == _cvtmask64_u64(k.valid[0]) && (Bands == 1 || liveBits[1] == _cvtmask64_u64(k.valid[1]));
    if (allLive) {
        // Every cell alight (the core of a fire): the draws lie in order,
        // one per row, with no spreading (rows past the window take none).
        mine[0] = _mm512_maskz_loadu_epi8(k.valid[0], FireColumns.loss + used);
        if constexpr (Bands > 1) mine[1] = _mm512_maskz_loadu_epi8(k.valid[1], FireColumns.loss + used + 64);
        if constexpr (!Packed) {
#pragma GCC unroll 2
            for (int b = 0; b < Bands; ++b) {
                d1[b] = bitsFrom(FireColumns.driftBits[0], used + 64 * b) & liveBits[b];
                d2[b] = bitsFrom(FireColumns.driftBits[1], used + 64 * b) & liveBits[b];
            }
        }
        used += k.count[0] + (Bands > 1 ? k.count[1] : 0);
    } else if (Packed && Bands > 1) {
        // The lower band's draws start after the upper band's, whose count
        // waits on the column before's lower band only through its last
        // row (row 64, where that band's heat drifts in): the upper band's
        // other rows are counted from its own block, and the two starts
        // (row 64 cold or alight) are both loaded, its cell picking one.
        __m512i draws = _mm512_loadu_si512(FireColumns.loss + used);
        // the expands from registers: from memory they are slow on some CPUs
        asm("" : "+v"(draws));
        mine[0] = spreadDraws<Own, Packed>(live[0], draws, k, 0);
        const __mmask64 upper = _mm512_mask_cmpge_epu8_mask(
            _cvtu64_mask64(0x7FFFFFFFFFFFFFFFull), _mm512_permutexvar_epi8(k.nextRow, own[0]), k.threshold);
        (void)upper;
        const int before = upperCount >= 0 ? upperCount : static_cast<int>(_mm_popcnt_u64(_cvtmask64_u64(upper)));
        __m512i cold = _mm512_loadu_si512(FireColumns.loss + used + before);
        __m512i alight = _mm512_loadu_si512(FireColumns.loss + used + before + 1);
        asm("" : "+v"(cold), "+v"(alight));
        const __mmask64 lastAlight =
            _mm512_cmpge_epu8_mask(_mm512_permutexvar_epi8(_mm512_setzero_si512(), own[Bands - 1]), k.threshold);
        __m512i second = _mm512_mask_mov_epi8(cold, lastAlight, alight);
        asm("" : "+v"(second));
        mine[Bands - 1] = spreadDraws<Own, Packed>(live[Bands - 1], second, k, Bands - 1);
        used += static_cast<int>(_mm_popcnt_u64(liveBits[0])) + static_cast<int>(_mm_popcnt_u64(liveBits[Bands - 1]));
    } else {
        int at = used;
#pragma GCC unroll 2
        for (int b = 0; b < Bands; ++b) {
            __m512i draws = _mm512_loadu_si512(FireColumns.loss + at);
            asm("" : "+v"(draws));
            mine[b] = spreadDraws<Own, Packed>(live[b], draws, k, b);
            if constexpr (!Packed) {
                d1[b] = _pdep_u64(bitsFrom(FireColumns.driftBits[0], at), liveBits[b]);
                d2[b] = _pdep_u64(bitsFrom(FireColumns.driftBits[1], at), liveBits[b]);
            }
            at += static_cast<int>(_mm_popcnt_u64(liveBits[b]));
        }
        used = at;
    }
    // The next column's count of its upper band's rows but the last (see
    // above), from the masks of this column's landing rather than from its
    // landed block: its heat drifted there or its own heat, each compared
    // with the threshold.
    // (Not after a column whose every cell burns: the next one most often
    // burns all over as well and needs no count.)
    int nextUpper = -1;
    if constexpr (Packed && Bands > 1 && Own == 1) if (!allLive) {
        // A draw that drifts right is a negative byte, 0x80 + its loss: the
        // cell drifted stays alight when that is at most -128 + the heat it
        // can lose (63 at the most), a cell not drifted to when the next
        // column's heat there is alight. Row 0 is not counted.
        const __mmask64 below = _cvtu64_mask64(~std::uint64_t{1});
        const __m512i room = _mm512_xor_si512(
            _mm512_min_epu8(_mm512_subs_epu8(heat[0], k.threshold), _mm512_set1_epi8(63)),
            _mm512_set1_epi8(static_cast<char>(0x80)));
        const __mmask64 stays = _mm512_mask_cmpge_epu8_mask(below, t2[0], k.threshold);
        // (the cells drifted into and those not drifted to lie apart, as a
        // draw drifts right or not: their counts are added)
        const __mmask64 drifted = _mm512_mask_cmple_epi8_mask(below, mine[0], room);
        const __mmask64 kept = _mm512_mask_cmpge_epi8_mask(stays, mine[0], _mm512_setzero_si512());
        nextUpper = static_cast<int>(_mm_popcnt_u64(_cvtmask64_u64(drifted))) +
                    static_cast<int>(_mm_popcnt_u64(_cvtmask64_u64(kept)));
    }
    if constexpr (Packed && Bands > 1 && Own == 0) if (!allLive) {
        const __m512i next = t1[0];
        const __mmask64 drifted = _mm512_test_epi8_mask(mine[0], _mm512_set1_epi8(0x40));
        const __m512i risen = _mm512_sub_epi8(heat[0], _mm512_and_si512(mine[0], _mm512_set1_epi8(0x3F)));
        const __mmask64 alight = _kor_mask64(_mm512_mask_cmpge_epu8_mask(drifted, risen, k.threshold),
                                            _mm512_mask_cmpge_epu8_mask(_knot_mask64(drifted), next, k.threshold));
        nextUpper = static_cast<int>(_mm_popcnt_u64(_cvtmask64_u64(alight) >> 1));
    }
    upperCount = nextUpper;
    landBand<Own, Packed>(t0[0], t1[0], t2[0], heat[0], live[0], k.valid[0], mine[0], d1[0], d2[0]);
    if constexpr (Bands > 1)
        landBand<Own, Packed>(t0[1], t1[1], t2[1], heat[1], live[1], k.valid[1], mine[1], d1[1], d2[1]);
    return used;
}

VESK_AVX512 __attribute__((always_inline)) inline void loadColumn(__m512i* blocks, int x, int bands) {
    const std::uint8_t* c = FireColumns.columns + x * kColumnStride;
    blocks[0] = _mm512_load_si512(c);
    blocks[1] = bands > 1 ? _mm512_load_si512(c + 64) : _mm512_setzero_si512();
}
VESK_AVX512 __attribute__((always_inline)) inline void storeColumn(const __m512i* blocks, int x, int bands) {
    std::uint8_t* c = FireColumns.columns + x * kColumnStride;
    _mm512_store_si512(c, blocks[0]);
    if (bands > 1) _mm512_store_si512(c + 64, blocks[1]);
}

// Column c's 32 bytes from c on in the lower half, column c + 16's in the
// upper one.
VESK_AVX512 __attribute__((always_inline)) inline __m512i columnPair(const std::uint8_t* c) {
    return _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c))),
                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + 16 * kColumnStride)), 1);
}

// A step of 32 rows of the copy's 32 columns from column on back into the
// canvas at screen, each row of the step in one 32-byte store: each vector
// holds a column of the first 16 in its lower 256 bits and the same column
// of the second 16 in its upper ones; four 16x16 byte transposes at once
// (one in each 128-bit quarter, as in the AVX2 put-back), then a swap of
// the middle quarters puts each row's two halves side by side. Returns
// the step's rows that are not all 0 (row r in bit r); when none is,
// nothing is written if the canvas holds those zeros already (wasZero).
// SkipLast: the step's last row (the bottom row, which the rise never
// writes) is left as the canvas has it.
template <bool SkipLast>
VESK_AVX512 __attribute__((always_inline)) inline std::uint32_t putBackStep512(const std::uint8_t* column,
                                                                               std::uint8_t* screen, bool wasZero) {
    __m512i a[16];
    a[0] = columnPair(column);
    __m512i any = a[0];
#pragma GCC unroll 15
    for (int i = 1; i < 16; ++i) {
        a[i] = columnPair(column + i * kColumnStride);
        any = _mm512_or_si512(any, a[i]);
    }
    const std::uint64_t bytes = _cvtmask64_u64(_mm512_test_epi8_mask(any, any));
    if (bytes == 0) {
        if (wasZero) return 0;
        const __m256i zero = _mm256_setzero_si256();
#pragma GCC unroll 32
        for (int r = 0; r < 32; ++r)
            if (!SkipLast || r != 31) _mm256_storeu_si256(reinterpret_cast<__m256i*>(screen + r * 320), zero);
        return 0;
    }
    // d[8g + 2q + m]: in each quarter, rows 4q + 2m and 4q + 2m + 1 of
    // columns 8g .. 8g + 7, eight bytes each
    __m512i d[16];
#pragma GCC unroll 2
    for (int g = 0; g < 2; ++g) {
        const __m512i* in = a + 8 * g;
        __m512i b[8];
#pragma GCC unroll 4
        for (int p = 0; p < 4; ++p) {
            b[p] = _mm512_unpacklo_epi8(in[2 * p], in[2 * p + 1]);
            b[4 + p] = _mm512_unpackhi_epi8(in[2 * p], in[2 * p + 1]);
        }
        __m512i c[8];
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h) {
#pragma GCC unroll 2
            for (int r = 0; r < 2; ++r) {
                c[4 * h + r] = _mm512_unpacklo_epi16(b[4 * h + 2 * r], b[4 * h + 2 * r + 1]);
                c[4 * h + 2 + r] = _mm512_unpackhi_epi16(b[4 * h + 2 * r], b[4 * h + 2 * r + 1]);
            }
        }
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            d[8 * g + 2 * q] = _mm512_unpacklo_epi32(c[2 * q], c[2 * q + 1]);
            d[8 * g + 2 * q + 1] = _mm512_unpackhi_epi32(c[2 * q], c[2 * q + 1]);
        }
    }
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        const __m512i out[2] = {_mm512_unpacklo_epi64(d[k], d[8 + k]), _mm512_unpackhi_epi64(d[k], d[8 + k])};
#pragma GCC unroll 2
        for (int m = 0; m < 2; ++m) {
            // quarters: row j of columns 0..15, row 16 + j of them, row j
            // of columns 16..31, row 16 + j of them
            const int j = 2 * k + m;
            const __m512i rows = _mm512_shuffle_i64x2(out[m], out[m], _MM_SHUFFLE(3, 1, 2, 0));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(screen + j * 320), _mm512_castsi512_si256(rows));
            if (!SkipLast || j != 15)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(screen + (16 + j) * 320), _mm512_extracti64x4_epi64(rows, 1));
        }
    }
    // row r of the step: byte r of either half of any
    return static_cast<std::uint32_t>(bytes | (bytes >> 32));
}

// Step `step` (32 rows from the top, the last one overlapping the one before
// and leaving the bottom row) of columns x0 .. x0 + 31 of the copy back into
// the canvas; zero follows the rows known to be all 0, and each step written
// widens writtenFrom .. writtenTo, as in the AVX2 put-back. Returns whether
// it was the block's last step. (Inlined into the column loop: a call there
// would have the loop's vectors saved and loaded again around it, the loads
// waiting on the stores, on the way from column to column.)
VESK_AVX512 __attribute__((always_inline)) inline bool putBackStepAt512(std::uint8_t* canvas, const FireWindowRect& w,
                                                                        int x0, RowBits& zero, int step) {
    int y0 = w.top + 32 * step;
    if (y0 > w.bottom - 31) y0 = w.bottom - 31;
    const bool last = y0 == w.bottom - 31;
    const int r0 = y0 - w.top;
    std::uint8_t* const screen = canvas + y0 * 320 + x0;
    const std::uint8_t* const column = FireColumns.columns + x0 * kColumnStride + r0;
    const std::uint64_t low = rowBits(r0, 32, 0), high = rowBits(r0, 32, 1);
    const bool wasZero = (zero.bits[0] & low) == low && (zero.bits[1] & high) == high;
    if (r0 + 32 <= 64 && !last) {
        // A step of the upper rows, where the heat is mostly sparse (the
        // sparks above the flames): the rows known to be 0 follow it row
        // by row, and its rows that held heat or hold it now are to be
        // shown, while they are few on their own, 32 bytes each, rather
        // than as whole rows of the window (noteShownSteps).
        const std::uint32_t was = ~static_cast<std::uint32_t>(zero.bits[0] >> r0);
        const std::uint32_t now = putBackStep512<false>(column, screen, wasZero);
        FireColumns.shownSteps[FireColumns.shownStepCount++] = {static_cast<std::uint32_t>(y0 * 320 + x0), was | now};
        zero.bits[0] = (zero.bits[0] & ~low) | ((static_cast<std::uint64_t>(~now) << r0) & low);
        return false;
    }
    const bool cold =
        (last ? putBackStep512<true>(column, screen, wasZero) : putBackStep512<false>(column, screen, wasZero)) == 0;
    if (!(wasZero && cold)) {
        setRows(zero, low, high, cold);
        FireColumns.writtenFrom = std::min(FireColumns.writtenFrom, y0);
        FireColumns.writtenTo = std::max(FireColumns.writtenTo, last ? y0 + 30 : y0 + 31);
    }
    return last;
}

// The block's steps from step `from` on.
VESK_AVX512 void putBackBlock512(std::uint8_t* canvas, const FireWindowRect& w, int x0, RowBits& zero, int from) {
    for (int step = from; !putBackStepAt512(canvas, w, x0, zero, step); ++step) {
    }
}

// The rise: the blocks taken in as the columns come to them, the columns
// risen one by one with the three they write in registers, and each block
// put back once no column writes into it any more. Returns the draws used.
template <int Bands, bool Packed>
VESK_AVX512 std::uint64_t riseBlocks512(std::uint8_t* canvas, const FireWindowRect& window, unsigned threshold,
                                        std::uint32_t draw, std::uint32_t seed, const RiseBlocks& p,
                                        CanvasChanges& changes) {
    const int rows = window.bottom - window.top;
    const int left = window.left, right = window.right;
    RowBits* const zeroRows = FireColumns.zero;
    ColumnConstants k;
    k.threshold = _mm512_set1_epi8(static_cast<char>(threshold));
    for (int b = 0; b < 2; ++b) {
        const int count = std::clamp(rows - 64 * b, 0, 64);
        k.valid[b] = _cvtu64_mask64(count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1u);
        k.count[b] = count;
        k.deadDraws[b] = _mm512_maskz_mov_epi8(k.valid[b], _mm512_set1_epi8(0x40));
    }
    {
        alignas(64) std::uint8_t index[64];
        const int bottomLane = rows - 1 - 64 * (Bands - 1);
        for (int r = 0; r < 64; ++r) index[r] = static_cast<std::uint8_t>(r == bottomLane || r == 63 ? 64 : r + 1);
        k.lastRows = _mm512_load_si512(index);
        for (int r = 0; r < 64; ++r) index[r] = static_cast<std::uint8_t>((r + 1) & 63);
        k.nextRow = _mm512_load_si512(index);
    }
    const std::uint8_t* const bottomRow = canvas + window.bottom * 320;

    DrawStream512 stream;
    startDraws512(stream, seed);
    int used = 0;
    // the columns x - 1, x and x + 1 of the column x in turn
    __m512i before[2] = {}, here[2] = {}, after[2] = {};
    int out = 0;  // the next block to put back
    int outStep = 0;  // and its next step
    int upper = -1;  // the next column's count of its upper rows, when known
    int usedBefore[4] = {};  // at column x, slot x & 3: the draws used up to column x - 4
    takeInColumnBlock(canvas, window, p.starts[0], zeroRows[0], p.take[0], changes);
    for (int b = 0; b < p.count; ++b) {
        const int x1 = b + 1 < p.count ? p.starts[b + 1] : right + 1;
        if (b + 1 < p.count)
            takeInColumnBlock(canvas, window, p.starts[b + 1], zeroRows[b + 1], p.take[b + 1], changes);
        for (int x = p.starts[b]; x < x1; ++x) {
            // Enough draws for the column and the bits read past them, made
            // a few at a time beside the columns, whose work waits on itself.
            // (in one call: the seeds stay in registers from one run to the
            // next) Whether to make more is asked of the count of a few
            // columns before, known long since, so that the branch is
            // settled at once: the count now comes last in the column's
            // work, and a branch on it that goes the other way than guessed
            // throws away the columns begun after it.
            const int lagged = usedBefore[x & 3];
            if (stream.made < lagged + kDrawsAhead) makeDraws512<Packed>(stream, lagged + kDrawsAhead, draw);
            if (x == left) {
                __m512i beyond[2];
                loadColumn(here, x, Bands);
                loadColumn(after, x + 1, Bands);
                loadColumn(beyond, x + 2, Bands);
                used = riseColumn512<0, Bands, Packed>(here, after, beyond, used, k, bottomRow + x, upper);
                storeColumn(beyond, x + 2, Bands);
                before[0] = here[0];
                before[1] = here[1];
                here[0] = after[0];
                here[1] = after[1];
            } else if (x == right) {
                __m512i twoBefore[2];
                loadColumn(twoBefore, x - 2, Bands);
                used = riseColumn512<2, Bands, Packed>(twoBefore, before, here, used, k, bottomRow + x, upper);
                storeColumn(twoBefore, x - 2, Bands);
                storeColumn(before, x - 1, Bands);
                storeColumn(here, x, Bands);
            } else {
                loadColumn(after, x + 1, Bands);
                used = riseColumn512<1, Bands, Packed>(before, here, after, used, k, bottomRow + x, upper);
                // column x - 1 is done: no column after x writes into it
                storeColumn(before, x - 1, Bands);
                before[0] = here[0];
                before[1] = here[1];
                here[0] = after[0];
                here[1] = after[1];
            }
            usedBefore[x & 3] = used;
            // a step of the block put back every few columns, beside the
            // columns' own work
            if (out < b && x >= p.starts[out] + 32 && ((x - p.starts[out]) & (kStepEvery - 1)) == 0) {
                if (putBackStepAt512(canvas, window, p.starts[out], zeroRows[out], outStep)) {
                    ++out;
                    outStep = 0;
                } else {
                    ++outStep;
                }
            }
        }
    }
    for (; out < p.count; ++out, outStep = 0) putBackBlock512(canvas, window, p.starts[out], zeroRows[out], outStep);
    return static_cast<std::uint64_t>(used);
}

// The rows of the steps put back on their own, each noted to be shown as
// a piece of 32 bytes while they are few: past a few hundred pieces (the
// upper rows burning in much of the window) or the notes' room for them,
// the one long copy of the rows is quicker, and each step is shown as the
// window's rows from its first such row to its last, as the other steps
// are (finishPutBack notes those).
VESK_AVX512 void noteShownSteps(CanvasChanges& changes) {
    constexpr int kMostPieces = 192;  // 6 KB in pieces, against 20 KB of rows
    int count = 0;
    for (int k = 0; k < FireColumns.shownStepCount; ++k) count += _mm_popcnt_u32(FireColumns.shownSteps[k].rows);
    // (each step stores 32 entries, of which its rows are the first)
    if (count > kMostPieces || changes.shownPieceCount + count + 32 > static_cast<int>(changes.shownPieces.size())) {
        for (int k = 0; k < FireColumns.shownStepCount; ++k) {
            const FireColumnCopy::ShownStep& step = FireColumns.shownSteps[k];
            if (step.rows == 0) continue;
            const int y0 = static_cast<int>(step.at / 320);
            FireColumns.writtenFrom = std::min(FireColumns.writtenFrom, y0 + __builtin_ctz(step.rows));
            FireColumns.writtenTo = std::max(FireColumns.writtenTo, y0 + 31 - __builtin_clz(step.rows));
        }
        return;
    }
    const __m512i rowOffsets =
        _mm512_setr_epi32(0, 320, 640, 960, 1280, 1600, 1920, 2240, 2560, 2880, 3200, 3520, 3840, 4160, 4480, 4800);
    for (int k = 0; k < FireColumns.shownStepCount; ++k) {
        const FireColumnCopy::ShownStep& step = FireColumns.shownSteps[k];
        const __m512i at = _mm512_add_epi32(rowOffsets, _mm512_set1_epi32(static_cast<int>(step.at)));
        std::uint32_t* const pieces = changes.shownPieces.data() + changes.shownPieceCount;
        _mm512_storeu_si512(pieces, _mm512_maskz_compress_epi32(static_cast<__mmask16>(step.rows), at));
        _mm512_storeu_si512(pieces + _mm_popcnt_u32(step.rows & 0xFFFFu),
                            _mm512_maskz_compress_epi32(static_cast<__mmask16>(step.rows >> 16),
                                                        _mm512_add_epi32(at, _mm512_set1_epi32(16 * 320))));
        changes.shownPieceCount += _mm_popcnt_u32(step.rows);
    }
}

}  // namespace

VESK_AVX512 void riseHeatAvx512(std::uint8_t* canvas, const FireWindowRect& window, unsigned threshold,
                                std::uint32_t draw, std::uint32_t& seed, CanvasChanges& changes) {
    if (!vectorRiseWindow(window)) {
        riseHeatLiteral(canvas, window, threshold, draw, seed, changes);
        return;
    }
    const RiseBlocks blocks = planTakeIn(canvas, window, changes);
    const int rows = window.bottom - window.top;
    const bool packed = draw <= 64;
    const std::uint64_t used =
        rows <= 64
            ? (packed ? riseBlocks512<1, true> : riseBlocks512<1, false>)(canvas, window, threshold, draw, seed, blocks, changes)
            : (packed ? riseBlocks512<2, true> : riseBlocks512<2, false>)(canvas, window, threshold, draw, seed, blocks, changes);
    seed = platform::jumpSeed(seed, 2u * used);
    noteShownSteps(changes);
    finishPutBack(canvas, window, changes);
}

}  // namespace vesk

#endif  // x86
