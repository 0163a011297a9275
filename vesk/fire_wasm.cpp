// vesk's rise of the heat and growth of the base for wasm SIMD128, written
// with the instructions the engines have (the byte swizzle, the byte mask),
// where the portable forms fall back to loops of single bytes or 64-bit
// multiplies. The rise works on a column-major copy of the window (its
// columns in lanes, 16 rows a band), kept from pass to pass; the draws are
// made ahead in 32-bit lanes without any 64-bit product (drawBelow16).
#include "vesk/fire_wasm.h"

#if defined(__wasm_simd128__)

#include <wasm_simd128.h>

#include <algorithm>
#include <cstddef>

#include "platform/machine/console.h"
#include "vesk/fire_avx2.h"

namespace vesk {
namespace {

// The seeds of a pass are one fixed sequence: live cell number p (counted
// in loop order) takes seed 2p + 1 for its loss and seed 2p + 2 for its
// drift. Jumps of 1, 3, .. 31 steps: the loss seeds of the first 16 pairs.
struct PairJumps {
    alignas(16) std::uint32_t multiplier[16];
    alignas(16) std::uint32_t increment[16];
};
constexpr PairJumps pairJumps() {
    PairJumps j{};
    for (int i = 0; i < 16; ++i) {
        const platform::RandomJump step = platform::randomJump(static_cast<std::uint64_t>(2 * i + 1));
        j.multiplier[i] = step.multiplier;
        j.increment[i] = step.increment;
    }
    return j;
}
constexpr PairJumps kPairJumps = pairJumps();

// The loss seeds of the next 16 pairs, four in each vector, and the number
// of pairs whose draws are made.
struct Draws {
    v128_t seeds[4];
    int made;
};

void startDraws(Draws& draws, std::uint32_t seed) {
    const v128_t start = wasm_u32x4_splat(seed);
    for (int v = 0; v < 4; ++v)
        draws.seeds[v] = wasm_i32x4_add(wasm_i32x4_mul(start, wasm_v128_load(kPairJumps.multiplier + 4 * v)),
                                        wasm_v128_load(kPairJumps.increment + 4 * v));
    draws.made = 0;
}

// random(n) of each lane's seed, for n below 2^16: the high half of
// seed * n from the products of n with the seed's two 16-bit halves, each
// below 2^32: (((seed mod 2^16) * n) / 2^16 + (seed / 2^16) * n) / 2^16,
// whose sum stays below 2^32 too.
inline v128_t drawBelow16(v128_t seed, v128_t n) {
    const v128_t low = wasm_i32x4_mul(wasm_v128_and(seed, wasm_u32x4_splat(0xFFFFu)), n);
    const v128_t high = wasm_i32x4_mul(wasm_u32x4_shr(seed, 16), n);
    return wasm_u32x4_shr(wasm_i32x4_add(wasm_u32x4_shr(low, 16), high), 16);
}

// The losses (their low 8 bits, all that count) and drifts of pairs made ..
// at least upTo into the columns' streams, 16 pairs a step. A drift,
// random(3), is the number of the bounds 2^32 / 3 and 2^33 / 3 (rounded up)
// that the drift seed reaches: the streams hold it negated (0, -1, -2), the
// sum of the two compares, made signed by adding 2^31 to the seed and the
// bounds (the drift seed's step adds it with its increment).
void makeDraws(Draws& draws, int upTo, std::uint32_t n) {
    const platform::RandomJump one = platform::randomJump(1), ahead = platform::randomJump(32);
    const v128_t range = wasm_u32x4_splat(n);
    const v128_t multiplier = wasm_u32x4_splat(one.multiplier);
    const v128_t increment = wasm_u32x4_splat(one.increment + 0x80000000u);
    const v128_t aheadMultiplier = wasm_u32x4_splat(ahead.multiplier);
    const v128_t aheadIncrement = wasm_u32x4_splat(ahead.increment);
    const v128_t below1 = wasm_u32x4_splat((kDriftBound1 - 1u) ^ 0x80000000u);
    const v128_t below2 = wasm_u32x4_splat((kDriftBound2 - 1u) ^ 0x80000000u);
    const v128_t lowByte = wasm_u16x8_splat(0xFF);
    v128_t s0 = draws.seeds[0], s1 = draws.seeds[1], s2 = draws.seeds[2], s3 = draws.seeds[3];
    auto drift = [&](v128_t s) {
        const v128_t t = wasm_i32x4_add(wasm_i32x4_mul(s, multiplier), increment);
        return wasm_i32x4_add(wasm_i32x4_gt(t, below1), wasm_i32x4_gt(t, below2));
    };
    auto jump = [&](v128_t s) { return wasm_i32x4_add(wasm_i32x4_mul(s, aheadMultiplier), aheadIncrement); };
    int made = draws.made;
    while (made < upTo) {
        // the losses are below 2^16 and the drifts -2 .. 0: the narrowing
        // (saturating) keeps them
        const v128_t loss01 = wasm_v128_and(wasm_u16x8_narrow_i32x4(drawBelow16(s0, range), drawBelow16(s1, range)), lowByte);
        const v128_t loss23 = wasm_v128_and(wasm_u16x8_narrow_i32x4(drawBelow16(s2, range), drawBelow16(s3, range)), lowByte);
        const v128_t drift01 = wasm_i16x8_narrow_i32x4(drift(s0), drift(s1));
        const v128_t drift23 = wasm_i16x8_narrow_i32x4(drift(s2), drift(s3));
        wasm_v128_store(FireColumns.loss + made, wasm_u8x16_narrow_i16x8(loss01, loss23));
        wasm_v128_store(FireColumns.drift + made, wasm_i8x16_narrow_i16x8(drift01, drift23));
        s0 = jump(s0);
        s1 = jump(s1);
        s2 = jump(s2);
        s3 = jump(s3);
        made += 16;
    }
    draws.seeds[0] = s0;
    draws.seeds[1] = s1;
    draws.seeds[2] = s2;
    draws.seeds[3] = s3;
    draws.made = made;
}

// Whether the rise takes the window: at least 3 columns (the edge columns'
// heat stays inside), 2 to 128 rows, all on the canvas.
bool riseWindow(const FireWindowRect& w) {
    const int width = w.right - w.left + 1;
    const int height = w.bottom - w.top + 1;
    return windowOnCanvas(w) && width >= 3 && height >= 2 && height <= kColumnStride;
}

// v's bytes moved k lanes up, 0 into the lanes below k.
template <int K>
inline v128_t bytesUp(v128_t v) {
    const v128_t zero = wasm_i64x2_const(0, 0);
    return wasm_i8x16_shuffle(zero, v, 16 - K, 17 - K, 18 - K, 19 - K, 20 - K, 21 - K, 22 - K, 23 - K, 24 - K,
                              25 - K, 26 - K, 27 - K, 28 - K, 29 - K, 30 - K, 31 - K);
}

// One band of 16 rows of column c of the copy (first: the column its
// drift 0 lands in; own: c - first): target rows 16b .. 16b + 15 from
// source rows one below: all 16, or in the last band (Part), which holds
// what is left, those in valid. Returns the draws used.
template <bool Part>
inline int riseBand(std::uint8_t* columns, int c, int first, int own, int band, v128_t valid, v128_t threshold,
                    int used) {
    std::uint8_t* const here = columns + c * kColumnStride + 16 * band;
    const v128_t own0 = wasm_v128_load(here);
    const v128_t heat = wasm_i8x16_shuffle(own0, wasm_v128_load(here + 16), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                                           14, 15, 16);
    const v128_t alive = wasm_u8x16_ge(heat, threshold);
    const v128_t live = Part ? wasm_v128_and(alive, valid) : alive;
    // a dead cell leaves 0 above it
    const v128_t kept = Part ? wasm_v128_andnot(own0, wasm_v128_xor(live, valid)) : wasm_v128_and(own0, live);
    const std::uint32_t liveBits = wasm_i8x16_bitmask(live);
    if (liveBits == 0) {
        wasm_v128_store(here, kept);
        return used;
    }
    // each live cell's draw: the number of live cells before it
    const v128_t ones = wasm_i8x16_neg(live);
    v128_t count = wasm_i8x16_add(ones, bytesUp<1>(ones));
    count = wasm_i8x16_add(count, bytesUp<2>(count));
    count = wasm_i8x16_add(count, bytesUp<4>(count));
    count = wasm_i8x16_add(count, bytesUp<8>(count));
    const v128_t before = wasm_i8x16_sub(count, ones);
    const v128_t loss = wasm_i8x16_swizzle(wasm_v128_load(FireColumns.loss + used), before);
    const v128_t drift = wasm_i8x16_swizzle(wasm_v128_load(FireColumns.drift + used), before);
    used += __builtin_popcount(liveBits);
    const v128_t risen = wasm_i8x16_sub(heat, loss);
    std::uint8_t* const target = columns + first * kColumnStride + 16 * band;
    for (int j = 0; j < 3; ++j) {
        std::uint8_t* const at = target + j * kColumnStride;
        const v128_t lands = wasm_v128_and(live, wasm_i8x16_eq(drift, wasm_i8x16_splat(static_cast<std::int8_t>(-j))));
        if (j == own) {
            wasm_v128_store(at, wasm_v128_bitselect(risen, kept, lands));
        } else {
            wasm_v128_store(at, wasm_v128_bitselect(risen, wasm_v128_load(at), lands));
        }
    }
    return used;
}

// A 16x16 block of bytes transposed: dst[j * dstStride + i] = src[i *
// srcStride + j]. Four rounds of interleaving row i with row i + 8 each
// turn the bits of a byte's row and column number by one place, so that
// after four the row's bits and the column's have changed places.
inline void transpose16(const std::uint8_t* src, int srcStride, std::uint8_t* dst, int dstStride) {
    v128_t a[16], b[16];
    for (int i = 0; i < 16; ++i) a[i] = wasm_v128_load(src + i * srcStride);
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 8; ++i) {
            b[2 * i] = wasm_i8x16_shuffle(a[i], a[i + 8], 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
            b[2 * i + 1] =
                wasm_i8x16_shuffle(a[i], a[i + 8], 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
        }
        for (int i = 0; i < 16; ++i) a[i] = b[i];
    }
    for (int i = 0; i < 16; ++i) wasm_v128_store(dst + i * dstStride, a[i]);
}

// Rows 0 .. count - 1 and columns 0 .. width - 1 of a surface with rows
// rowStride apart into (Back: from) the columns' copy, in blocks of 16x16,
// the last block of a row or a column overlapping the one before; a
// window less than 16 on a side a byte at a time.
template <bool Back>
void moveWindow(std::uint8_t* surface, int rowStride, std::uint8_t* columns, int count, int width) {
    if (count < 16 || width < 16) {
        for (int r = 0; r < count; ++r)
            for (int c = 0; c < width; ++c) {
                if constexpr (Back)
                    surface[r * rowStride + c] = columns[c * kColumnStride + r];
                else
                    columns[c * kColumnStride + r] = surface[r * rowStride + c];
            }
        return;
    }
    for (int r0 = 0;; r0 += 16) {
        if (r0 > count - 16) r0 = count - 16;
        for (int c0 = 0;; c0 += 16) {
            if (c0 > width - 16) c0 = width - 16;
            if constexpr (Back)
                transpose16(columns + c0 * kColumnStride + r0, kColumnStride, surface + r0 * rowStride + c0, rowStride);
            else
                transpose16(surface + r0 * rowStride + c0, rowStride, columns + c0 * kColumnStride + r0, kColumnStride);
            if (c0 == width - 16) break;
        }
        if (r0 == count - 16) break;
    }
}

// Whether the copy kept from the pass before holds the canvas's window but
// for the places noted since: the pass before worked on the same canvas and
// window, and the canvas's notes count from it.
bool copyKept(const std::uint8_t* canvas, const FireWindowRect& w, const CanvasChanges& changes) {
    const FireWindowRect& was = FireColumns.window;
    return changes.copyPass != 0 && changes.copyPass == FireColumns.pass && FireColumns.canvas == canvas &&
           was.left == w.left && was.right == w.right && was.top == w.top && was.bottom == w.bottom;
}

// The places noted since the pass before, of rows 0 .. count - 1 and
// columns 0 .. width - 1 (both at least 16) of the window at corner (top
// row y0) into the kept copy: a few bytes of a row one by one, wider runs
// by the blocks of 16x16 they touch (the blocks as moveWindow takes them).
void takeInNoted(const std::uint8_t* corner, int y0, int x0, std::uint8_t* columns, int count, int width,
                 const CanvasChanges& changes) {
    std::uint32_t blocks[kColumnStride / 16] = {};  // for each 16 rows, a bit for each 16 columns
    for (int r = 0; r < count; ++r) {
        const auto y = static_cast<std::size_t>(y0 + r);
        const int first = std::max(changes.first[y] - x0, 0), last = std::min(changes.last[y] - x0, width - 1);
        if (first > last) continue;
        if (last - first < 16) {
            for (int c = first; c <= last; ++c) columns[c * kColumnStride + r] = corner[r * 320 + c];
            continue;
        }
        for (int j = first / 16; j <= last / 16; ++j) blocks[r / 16] |= 1u << j;
    }
    for (int i = 0; i < (count + 15) / 16; ++i) {
        const int r0 = std::min(16 * i, count - 16);
        for (std::uint32_t bits = blocks[i]; bits != 0; bits &= bits - 1) {
            const int c0 = std::min(16 * __builtin_ctz(bits), width - 16);
            transpose16(corner + r0 * 320 + c0, 320, columns + c0 * kColumnStride + r0, kColumnStride);
        }
    }
}

// The check of the notes (tests, soak, fuzzing): every block of 16x16 of
// the kept copy that differs from the canvas is a write that was not
// noted; it is counted and put right.
void checkKeptCopy(const std::uint8_t* corner, std::uint8_t* columns, int count, int width, CanvasChanges& changes) {
    for (int r0 = 0; r0 < count; r0 += 16)
        for (int c0 = 0; c0 < width; c0 += 16) {
            bool stale = false;
            for (int r = r0; r < std::min(r0 + 16, count); ++r)
                for (int c = c0; c < std::min(c0 + 16, width); ++c) {
                    std::uint8_t& kept = columns[c * kColumnStride + r];
                    if (kept == corner[r * 320 + c]) continue;
                    kept = corner[r * 320 + c];
                    stale = true;
                }
            if (stale) ++changes.staleParts;
        }
}

// The first n byte lanes set.
v128_t firstBytes(int n) {
    alignas(16) std::uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = i < n ? 0xFF : 0;
    return wasm_v128_load(bytes);
}

// For each mask of four drawing cells, the bytes that give each lane the
// seed of its rank among them (the number of drawing cells below it).
struct GrowthPicks {
    alignas(16) std::uint8_t bytes[16][16];
};
constexpr GrowthPicks growthPicks() {
    GrowthPicks p{};
    for (int mask = 0; mask < 16; ++mask)
        for (int lane = 0; lane < 4; ++lane) {
            int rank = 0;
            for (int i = 0; i < lane; ++i) rank += (mask >> i) & 1;
            for (int b = 0; b < 4; ++b) p.bytes[mask][4 * lane + b] = static_cast<std::uint8_t>(4 * rank + b);
        }
    return p;
}
constexpr GrowthPicks kGrowthPicks = growthPicks();

}  // namespace

// The growth four cells a step: the seeds of the draws are made ahead in
// order (seeds[i] the seed i + 1 steps on), and each step gives its drawing
// cells the next ones by their ranks; the cells after the last whole step
// one by one.
void growBaseWasm(std::uint8_t* base, int left, int right, const GrowthRule& rule, std::uint32_t& seed) {
    const int width = right - left + 1;
    alignas(16) std::uint32_t seeds[320 + 8];
    {
        alignas(16) std::uint32_t first[4];
        first[0] = platform::nextSeed(seed);
        for (int i = 1; i < 4; ++i) first[i] = platform::nextSeed(first[i - 1]);
        const platform::RandomJump four = platform::randomJump(4);
        const v128_t multiplier = wasm_u32x4_splat(four.multiplier), increment = wasm_u32x4_splat(four.increment);
        v128_t s = wasm_v128_load(first);
        for (int i = 0; i < width + 4; i += 4) {
            wasm_v128_store(seeds + i, s);
            s = wasm_i32x4_add(wasm_i32x4_mul(s, multiplier), increment);
        }
    }
    const v128_t belowIgnition = wasm_i32x4_splat(rule.ignition - 1);
    const v128_t ten = wasm_i32x4_splat(10), cap = wasm_i32x4_splat(200), lowByte = wasm_i32x4_splat(0xFF);
    const v128_t shift = wasm_i32x4_splat(rule.alightShift);
    const v128_t alightRange = wasm_u32x4_splat(rule.alightRange), kindleRange = wasm_u32x4_splat(rule.kindleRange);
    int k = 0;
    int x = left;
    for (; x + 3 <= right; x += 4) {
        const v128_t old = wasm_u32x4_extend_low_u16x8(wasm_u16x8_extend_low_u8x16(wasm_v128_load32_zero(base + x)));
        const v128_t alight = wasm_i32x4_gt(old, belowIgnition);
        const v128_t drawing = wasm_v128_or(alight, wasm_i32x4_gt(old, ten));
        const std::uint32_t bits = wasm_i32x4_bitmask(drawing);
        const v128_t mine = wasm_i8x16_swizzle(wasm_v128_load(seeds + k), wasm_v128_load(kGrowthPicks.bytes[bits]));
        const v128_t drawn = drawBelow16(mine, wasm_v128_bitselect(alightRange, kindleRange, alight));
        v128_t v = wasm_i32x4_add(old, wasm_v128_and(alight, shift));
        v = wasm_i32x4_add(v, wasm_v128_and(drawing, drawn));
        // A negative value keeps its low 8 bits: -3 becomes 253.
        v = wasm_v128_and(wasm_i32x4_min(v, cap), lowByte);
        const v128_t halves = wasm_u16x8_narrow_i32x4(v, v);
        wasm_v128_store32_lane(base + x, wasm_u8x16_narrow_i16x8(halves, halves), 0);
        k += __builtin_popcount(bits);
    }
    for (; x <= right; ++x) {
        const int old = base[x];
        const bool alight = old >= rule.ignition;
        if (!alight && old <= 10) continue;
        int v = old + (alight ? rule.alightShift : 0) +
                static_cast<int>(platform::drawBelow(seeds[k++], alight ? rule.alightRange : rule.kindleRange));
        if (v > 200) v = 200;
        base[x] = static_cast<std::uint8_t>(v);
    }
    if (k > 0) seed = seeds[k - 1];
}

void riseHeatWasm(std::uint8_t* canvas, const FireWindowRect& window, unsigned threshold, std::uint32_t draw,
                  std::uint32_t& seed, CanvasChanges& changes) {
    if (!riseWindow(window)) {
        riseHeatLiteral(canvas, window, threshold, draw, seed, changes);
        return;
    }
    const int left = window.left, right = window.right, top = window.top;
    const int rows = window.bottom - window.top;  // the cells of a column that rise
    const int width = right - left + 1;
    std::uint8_t* const columns = FireColumns.columns;
    // take in: column c, row top + r at c * kColumnStride + r; the copy
    // lives on from pass to pass, and only what was noted since the pass
    // before is taken in again
    std::uint8_t* const corner = canvas + top * 320 + left;
    if (rows + 1 >= 16 && width >= 16 && copyKept(canvas, window, changes)) {
        takeInNoted(corner, top, left, columns, rows + 1, width, changes);
        if (changes.check) checkKeptCopy(corner, columns, rows + 1, width, changes);
    } else {
        moveWindow<false>(corner, 320, columns, rows + 1, width);
    }
    const v128_t limit = wasm_u8x16_splat(static_cast<std::uint8_t>(threshold));
    Draws draws;
    startDraws(draws, seed);
    int used = 0;
    const int bands = (rows + 15) / 16;
    // the rows of the last band
    const v128_t lastRows = firstBytes(rows - 16 * (bands - 1));
    for (int c = 0; c < width; ++c) {
        if (draws.made < used + rows + 16) makeDraws(draws, used + 4 * rows + 16, draw);
        const int own = c == 0 ? 0 : (c == width - 1 ? 2 : 1);
        for (int b = 0; b < bands - 1; ++b) used = riseBand<false>(columns, c, c - own, own, b, lastRows, limit, used);
        used = riseBand<true>(columns, c, c - own, own, bands - 1, lastRows, limit, used);
    }
    // put back the rows the rise wrote, top .. bottom - 1
    moveWindow<true>(corner, 320, columns, rows, width);
    seed = platform::jumpSeed(seed, 2u * static_cast<std::uint64_t>(used));
    // The copy now holds the window as the canvas does (the bottom row as
    // taken in, which the rise never writes): it is kept for a pass on the
    // same canvas and window, the notes start again from this pass, and the
    // rows put back are to be shown.
    changes.first.fill(320);
    changes.last.fill(-1);
    for (int y = top; y < window.bottom; ++y) noteShownRow(y, left, right, changes);
    FireColumns.canvas = canvas;
    FireColumns.window = window;
    FireColumns.pass = FireColumns.pass == 0xFFFFFFFFu ? 1 : FireColumns.pass + 1;
    changes.copyPass = FireColumns.pass;
}

}  // namespace vesk

#endif  // __wasm_simd128__
