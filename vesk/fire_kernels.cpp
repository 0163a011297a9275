// vesk's vector loops in Highway, one source compiled for every target this
// build has: the growth of the base fire and the smoothed copy of the
// canvas; and the choice of the fire's table of loops at start.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/machine/console.h"
#include "vesk/canvas.h"
#include "vesk/fire_avx2.h"
#include "vesk/fire_avx512.h"
#include "vesk/fire_wasm.h"
#include "vesk/simulation.h"

#if !defined(DEMOS_SCALAR_ONLY)

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "vesk/fire_kernels.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace vesk {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// No code for Highway's scalar stand-ins: the plain loops are that set.
#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128

// For each mask of eight drawing cells, the rank of each lane: the number
// of drawing cells in the lanes below it.
struct GrowthRanks {
    std::uint8_t rank[256][8];
};
constexpr GrowthRanks growthRanks() {
    GrowthRanks r{};
    for (int mask = 0; mask < 256; ++mask)
        for (int lane = 0; lane < 8; ++lane) {
            int before = 0;
            for (int i = 0; i < lane; ++i) before += (mask >> i) & 1;
            r.rank[mask][lane] = static_cast<std::uint8_t>(before);
        }
    return r;
}
constexpr GrowthRanks kGrowthRanks = growthRanks();

// Jumps of 1 .. 64 steps: the first seeds of the growth's four runs.
struct SeedJumps {
    alignas(64) std::uint32_t multiplier[64];
    alignas(64) std::uint32_t increment[64];
};
constexpr SeedJumps seedJumps() {
    SeedJumps j{};
    for (int i = 0; i < 64; ++i) {
        const platform::RandomJump step = platform::randomJump(static_cast<std::uint64_t>(i + 1));
        j.multiplier[i] = step.multiplier;
        j.increment[i] = step.increment;
    }
    return j;
}
constexpr SeedJumps kSeedJumps = seedJumps();

// The growth as many cells a step as a vector has 32-bit lanes. A cell's
// draw takes the seed of its rank among the cells that draw: the seeds are
// made ahead in order, and each step picks its cells' seeds from the next
// ones by their ranks within the step, the number of drawing cells in the
// lanes below (a count of the bits of the step's mask below the lane).
void growBase(std::uint8_t* base, int left, int right, const GrowthRule& rule, std::uint32_t& seed) {
    const hn::ScalableTag<std::uint32_t> d32;
    const hn::RebindToSigned<decltype(d32)> di32;
    const hn::Rebind<std::uint8_t, decltype(d32)> d8;
    const hn::Repartition<std::uint64_t, decltype(d32)> d64;
    const int lanes = static_cast<int>(hn::Lanes(d32));
    const int width = right - left + 1;
    if (width < lanes || lanes > 16) {
        growBaseLiteral(base, left, right, rule, seed);
        return;
    }
    // seeds[i]: the seed i + 1 steps on, in four runs of as many lanes,
    // each jumping four vectors' worth of steps on its own so that they do
    // not wait for each other; a step reads at most a vector past the last
    // draw.
    HWY_ALIGN std::uint32_t seeds[320 + 5 * 16];
    {
        const std::uint32_t* multiplier = kSeedJumps.multiplier;
        const std::uint32_t* increment = kSeedJumps.increment;
        const platform::RandomJump ahead = platform::randomJump(static_cast<std::uint64_t>(4 * lanes));
        const auto aheadMultiplier = hn::Set(d32, ahead.multiplier);
        const auto aheadIncrement = hn::Set(d32, ahead.increment);
        const auto start = hn::Set(d32, seed);
        auto s0 = start * hn::Load(d32, multiplier) + hn::Load(d32, increment);
        auto s1 = start * hn::Load(d32, multiplier + lanes) + hn::Load(d32, increment + lanes);
        auto s2 = start * hn::Load(d32, multiplier + 2 * lanes) + hn::Load(d32, increment + 2 * lanes);
        auto s3 = start * hn::Load(d32, multiplier + 3 * lanes) + hn::Load(d32, increment + 3 * lanes);
        for (int i = 0; i < width + lanes; i += 4 * lanes) {
            hn::Store(s0, d32, seeds + i);
            hn::Store(s1, d32, seeds + i + lanes);
            hn::Store(s2, d32, seeds + i + 2 * lanes);
            hn::Store(s3, d32, seeds + i + 3 * lanes);
            s0 = s0 * aheadMultiplier + aheadIncrement;
            s1 = s1 * aheadMultiplier + aheadIncrement;
            s2 = s2 * aheadMultiplier + aheadIncrement;
            s3 = s3 * aheadMultiplier + aheadIncrement;
        }
    }
    const auto laneIndex = hn::Iota(di32, 0);
    const auto belowIgnition = hn::Set(di32, rule.ignition - 1);
    const auto ten = hn::Set(di32, 10);
    const auto cap = hn::Set(di32, 200);
    const auto lowByte = hn::Set(di32, 0xFF);
    const auto shift = hn::Set(di32, rule.alightShift);
    const auto alightRange = hn::Set(d32, rule.alightRange);
    const auto kindleRange = hn::Set(d32, rule.kindleRange);
    const auto lowHalves = hn::Set(d64, 0xFFFFFFFFull);
    int k = 0;
    int x = left;
    // The last step may overlap the one before: its cells already grown
    // are left out (they neither draw again nor change).
    for (;;) {
        const bool last = x + lanes > right + 1;
        const int at = last ? right - lanes + 1 : x;
        const int skip = at < x ? x - at : 0;  // cells of the step already done
        const auto old = hn::BitCast(di32, hn::PromoteTo(d32, hn::LoadU(d8, base + at)));
        const auto fresh = hn::Gt(laneIndex, hn::Set(di32, skip - 1));
        const auto alight = hn::And(hn::Gt(old, belowIgnition), fresh);
        const auto drawing = hn::And(hn::Or(alight, hn::Gt(old, ten)), fresh);
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
        const unsigned bits = static_cast<unsigned>(hn::RebindMask(d32, drawing).raw);
#else
        std::uint8_t maskBytes[8] = {};
        hn::StoreMaskBits(d32, hn::RebindMask(d32, drawing), maskBytes);
        const unsigned bits = maskBytes[0] | (lanes > 8 ? unsigned{maskBytes[1]} << 8 : 0u);
#endif
        // the ranks of eight lanes at a time, looked up by their bits
        hn::Vec<decltype(d32)> rank;
        if constexpr (hn::MaxLanes(d32) <= 8) {
            rank = hn::PromoteTo(d32, hn::LoadU(d8, kGrowthRanks.rank[bits]));
        } else {
            const hn::Half<decltype(d32)> dHalf;
            const hn::Rebind<std::uint8_t, decltype(dHalf)> dHalfBytes;
            const auto low = hn::PromoteTo(dHalf, hn::LoadU(dHalfBytes, kGrowthRanks.rank[bits & 0xFFu]));
            const auto high = hn::Add(hn::PromoteTo(dHalf, hn::LoadU(dHalfBytes, kGrowthRanks.rank[bits >> 8])),
                                      hn::Set(dHalf, static_cast<std::uint32_t>(hwy::PopCount(bits & 0xFFu))));
            rank = hn::Combine(d32, high, low);
        }
        const auto mine = hn::TableLookupLanes(hn::LoadU(d32, seeds + k), hn::IndicesFromVec(d32, rank));
        const auto range = hn::IfThenElse(hn::RebindMask(d32, alight), alightRange, kindleRange);
        // the high 32 bits of seed * range, in each lane
        const auto even = hn::ShiftRight<32>(hn::MulEven(mine, range));
        const auto odd = hn::And(hn::MulEven(hn::BitCast(d32, hn::ShiftRight<32>(hn::BitCast(d64, mine))),
                                             hn::BitCast(d32, hn::ShiftRight<32>(hn::BitCast(d64, range)))),
                                 hn::Not(lowHalves));
        const auto drawn = hn::BitCast(di32, hn::Or(even, odd));
        auto v = hn::Add(old, hn::IfThenElseZero(alight, shift));
        v = hn::Add(v, hn::IfThenElseZero(drawing, drawn));
        // A negative value keeps its low 8 bits: -3 becomes 253.
        v = hn::And(hn::IfThenElse(fresh, hn::Min(v, cap), old), lowByte);
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
        // (the low bytes of the lanes, which hold 0..255: one narrowing)
        hn::StoreU(hn::Vec128<std::uint8_t, 16>{_mm512_cvtepi32_epi8(v.raw)}, d8, base + at);
#else
        hn::StoreU(hn::DemoteTo(d8, v), d8, base + at);
#endif
        k += static_cast<int>(hwy::PopCount(bits));
        if (last || x + lanes == right + 1) break;
        x += lanes;
    }
    if (k > 0) seed = seeds[k - 1];
}

// Offsets firstRow * 320 .. lastRow * 320 (kept inside the surfaces): each
// byte the average of itself and the next byte of the source, rounded
// down: a & b plus half of a ^ b. The last block of the run overlaps the
// one before, unless the source is the destination.
void copySmoothed(const platform::Surface320& source, platform::Surface320& destination, std::int16_t firstRow,
                  std::int16_t lastRow) {
    const hn::ScalableTag<std::uint8_t> d8;
    const long lanes = static_cast<long>(hn::Lanes(d8));
    long start = static_cast<long>(firstRow) * 320;
    long end = static_cast<long>(lastRow) * 320;
    if (start > end) return;
    if (start < 0) start = 0;
    if (end > static_cast<long>(platform::kSurfaceBytes) - 2) end = static_cast<long>(platform::kSurfaceBytes) - 2;
    const std::uint8_t* s = source.data();
    std::uint8_t* d = destination.data();
    const bool apart = s != d;
    long o = start;
    for (; o + lanes - 1 <= end; o += lanes) {
        const auto a = hn::LoadU(d8, s + o), b = hn::LoadU(d8, s + o + 1);
        hn::StoreU(hn::Add(hn::And(a, b), hn::ShiftRight<1>(hn::Xor(a, b))), d8, d + o);
    }
    if (o <= end && apart && end - start + 1 >= lanes) {
        o = end - lanes + 1;
        const auto a = hn::LoadU(d8, s + o), b = hn::LoadU(d8, s + o + 1);
        hn::StoreU(hn::Add(hn::And(a, b), hn::ShiftRight<1>(hn::Xor(a, b))), d8, d + o);
        return;
    }
    for (; o <= end; ++o) d[o] = static_cast<std::uint8_t>((s[o] + s[o + 1]) >> 1);
}

// The trim with the draws side by side: the seeds from jumps of 1, 2, ..
// steps, then u and r in lanes of doubles, with the same operations in the
// same order as one at a time (u = seed / 2^32 exactly: the seed as a
// signed number plus 2^31, times 2^-32).
// (Targets without doubles in lanes, SIMD128 among them, trim one at a
// time.)
void trimBase(std::uint8_t* base, int left, int right, int width, std::uint32_t& seed) {
#if !HWY_HAVE_FLOAT64
    trimBaseLiteral(base, left, right, width, seed);
#else
    const hn::ScalableTag<std::uint32_t> d32;
    const hn::ScalableTag<double> df;
    const hn::Rebind<std::int32_t, decltype(df)> di;
    const int lanes32 = static_cast<int>(hn::Lanes(d32)), lanesF = static_cast<int>(hn::Lanes(df));
    const int count = width / 8;
    if (count <= 0 || count > 64) {
        trimBaseLiteral(base, left, right, width, seed);
        return;
    }
    HWY_ALIGN std::uint32_t seeds[64 + 16];
    const auto start = hn::Set(d32, seed);
    for (int i = 0; i < count; i += lanes32)
        hn::Store(hn::Add(hn::Mul(start, hn::Load(d32, kSeedJumps.multiplier + i)), hn::Load(d32, kSeedJumps.increment + i)),
                  d32, seeds + i);
    HWY_ALIGN std::int32_t r[64 + 16];
    const auto topBit = hn::Set(di, static_cast<std::int32_t>(0x80000000u));
    const auto half = hn::Set(df, 2147483648.0);
    const auto scale = hn::Set(df, 1.0 / 4294967296.0);
    const auto w = hn::Set(df, static_cast<double>(width));
    const auto eighth = hn::Set(df, 0.125);  // dividing by 8 exactly
    for (int i = 0; i < count; i += lanesF) {
        const auto signedSeed = hn::Xor(hn::BitCast(di, hn::LoadU(hn::Rebind<std::uint32_t, decltype(df)>(), seeds + i)), topBit);
        const auto u = hn::Mul(hn::Add(hn::PromoteTo(df, signedSeed), half), scale);
        hn::StoreU(hn::DemoteTo(di, hn::Mul(hn::Mul(hn::Mul(w, u), u), eighth)), di, r + i);
    }
    for (int i = 0; i < count; ++i) {
        base[left + r[i]] = 0;
        base[right - r[i]] = 0;
    }
    seed = seeds[count - 1];
#endif
}

#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL

// The smoothing of the base in 16 segments at once, one to a lane (on
// AVX-512, see smoothBase below): the cells' averages follow each other in a
// chain, each waiting on the one before, so the chain is cut into segments
// run side by side. Segment j starts 8n cells (its warm-up) before its own
// first cell from a guess, the old cells taken as smoothed there (segment 0
// starts where the true ones lie): an error in the smoothed cells passes on
// to the next ones divided by about d = 2n + 1, so by its own first cell a
// segment has most often come to the cells the segment before it gives
// there. Where it has not (on any of the
// n cells before its first one) its cells are worked out again one by one
// until n in a row agree with it, from where on it is right.
//
// The old cells go into the lanes by 16x16 byte transposes within each
// 128-bit block of 16 vectors (a row's byte k into byte k's vector), the
// smoothed ones come back by the same.

// The 16 vectors of a transpose, row j loaded into the one at kRowSlot[j]
// so that the rows come out in order.
constexpr int kRowSlot[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

template <class D, class V>
HWY_INLINE void interleaveHalves(D d, V* v) {
    V t[16];
    for (int i = 0; i < 8; ++i) {
        t[2 * i] = hn::InterleaveLower(d, v[i], v[i + 8]);
        t[2 * i + 1] = hn::InterleaveUpper(d, v[i], v[i + 8]);
    }
    for (int i = 0; i < 16; ++i) v[i] = t[i];
}

// Within each 128-bit block, byte j of v[r] becomes byte r of v[j] (the
// rows given at kRowSlot).
template <class D, class V>
HWY_INLINE void transposeBlocks(D d8, V* v) {
    const hn::Repartition<std::uint16_t, D> d16;
    const hn::Repartition<std::uint32_t, D> d32;
    const hn::Repartition<std::uint64_t, D> d64;
    interleaveHalves(d8, v);
    hn::Vec<decltype(d16)> w16[16];
    for (int i = 0; i < 16; ++i) w16[i] = hn::BitCast(d16, v[i]);
    interleaveHalves(d16, w16);
    hn::Vec<decltype(d32)> w32[16];
    for (int i = 0; i < 16; ++i) w32[i] = hn::BitCast(d32, w16[i]);
    interleaveHalves(d32, w32);
    hn::Vec<decltype(d64)> w64[16];
    for (int i = 0; i < 16; ++i) w64[i] = hn::BitCast(d64, w32[i]);
    interleaveHalves(d64, w64);
    for (int i = 0; i < 16; ++i) v[i] = hn::BitCast(d8, w64[i]);
}

// Where step e of the 16 segments lies in a transposed run of steps: the
// transposes take as many steps as a vector has bytes at a time (a chunk),
// step 16q + r of a chunk in block q of its vector r.
template <int Lanes8>
struct SegmentSteps {
    std::uint16_t at[128];
};
template <int Lanes8>
constexpr SegmentSteps<Lanes8> segmentSteps() {
    SegmentSteps<Lanes8> o{};
    for (int e = 0; e < 128; ++e)
        o.at[e] = static_cast<std::uint16_t>((e / Lanes8) * 16 * Lanes8 + (e % 16) * Lanes8 + (e % Lanes8 / 16) * 16);
    return o;
}

// (a value kept from being folded into the sums around it, which would put
// more steps between one sum and the next)
template <class V>
HWY_INLINE void keepApart(V& v) {
    asm("" : "+v"(v.raw));
}

template <int N>
void smoothSegments(std::uint8_t* base, int first, int last) {
    const hn::ScalableTag<std::uint8_t> d8;
    const hn::ScalableTag<std::int32_t> d32;
    const hn::Rebind<std::uint8_t, decltype(d32)> d8in32;
    const hn::Rebind<std::uint32_t, decltype(d8in32)> du32;
    const hn::FixedTag<std::uint8_t, 16> d16;
    constexpr int kBytes = static_cast<int>(hn::MaxLanes(d8));
    constexpr int kLanes = static_cast<int>(hn::MaxLanes(d32));
    constexpr int kVectors = 16 / kLanes;  // the vectors of a step's 16 segments
    constexpr int kWarm = 8 * N;
    constexpr std::int32_t kDivisor = 2 * N + 1;
    // sums below 19 * 255 divided by a multiply and a shift: exact
    constexpr std::int32_t kReciprocal = ((1 << 20) + kDivisor - 1) / kDivisor;
    static constexpr SegmentSteps<kBytes> kSteps = segmentSteps<kBytes>();
    const std::uint16_t* const offset = kSteps.at;
    const int m = last - first + 1;
    // (the segments need at least N cells of their own; the base has 320)
    if (first < N || last > 319 - N || m - kWarm < 16 * N) {
        smoothBaseLiteral(base, N, first, last);
        return;
    }
    const int length = (m - kWarm + 15) / 16;  // each segment's own cells
    const int steps = kWarm + length;
    // the old cells from first - N + e, step e, of each segment: the N
    // before its start, then the cells of its steps and the N + 1 the last
    // sum reads
    const int chunks = (steps + 2 * N + kBytes - 1) / kBytes;
    HWY_ALIGN std::uint8_t old[320 + 192];
    std::memcpy(old, base, 320);
    const int readTo = first - N + 15 * length + chunks * kBytes;
    if (readTo > 320) std::memset(old + 320, 0, static_cast<std::size_t>(readTo - 320));
    HWY_ALIGN std::uint8_t cells[16 * 128];
    HWY_ALIGN std::uint8_t smoothed[16 * 128];
    for (int c = 0; c < chunks; ++c) {
        hn::Vec<decltype(d8)> v[16];
        for (int j = 0; j < 16; ++j) v[kRowSlot[j]] = hn::LoadU(d8, old + first - N + j * length + c * kBytes);
        transposeBlocks(d8, v);
        for (int r = 0; r < 16; ++r) hn::Store(v[r], d8, cells + c * 16 * kBytes + r * kBytes);
    }
    // the N cells before each start count as smoothed
    for (int e = 0; e < N; ++e) std::memcpy(smoothed + offset[e], cells + offset[e], 16);
    const auto step = [&](const std::uint8_t* p, int g) {
        return hn::BitCast(d32, hn::PromoteTo(du32, hn::LoadU(d8in32, p + g * kLanes)));
    };
    const auto reciprocal = hn::Set(d32, kReciprocal);
    hn::Vec<decltype(d32)> sum[kVectors];
    for (int g = 0; g < kVectors; ++g) {
        sum[g] = hn::Zero(d32);
        for (int e = 0; e <= 2 * N; ++e) sum[g] = hn::Add(sum[g], step(cells + offset[e], g));
    }
    for (int i = 0; i < steps; ++i) {
        const std::uint8_t* const leaving = smoothed + offset[i];
        const std::uint8_t* const smoothing = cells + offset[i + N];
        const std::uint8_t* const entering = cells + offset[i + 2 * N + 1];
        std::uint8_t* const out = smoothed + offset[i + N];
        for (int g = 0; g < kVectors; ++g) {
            const auto average = hn::ShiftRight<20>(hn::Mul(sum[g], reciprocal));
            hn::StoreU(hn::DemoteTo(d8in32, average), d8in32, out + g * kLanes);
            const auto change = hn::Sub(hn::Sub(step(entering, g), step(smoothing, g)), step(leaving, g));
            auto next = hn::Add(sum[g], change);
            keepApart(next);
            sum[g] = hn::Add(next, average);
        }
    }
    // Segment j's guess held out: its first n own cells' n cells before
    // against what segment j - 1 gave there (lane j - 1, step length on).
    // Segments that start past the last cell do not count.
    auto differ = hn::FirstN(d16, 0);
    for (int k = 0; k < N; ++k) {
        const auto mine = hn::LoadU(d16, smoothed + offset[kWarm + k]);
        const auto given = hn::ShiftLeftLanes<1>(d16, hn::LoadU(d16, smoothed + offset[length + kWarm + k]));
        differ = hn::Or(differ, hn::Ne(mine, given));
    }
    const int segments = std::min(16, (last - first - kWarm) / length + 1);
    const auto counted = hn::And(hn::Gt(hn::Iota(d16, 0), hn::Zero(d16)),
                                 hn::Lt(hn::Iota(d16, 0), hn::Set(d16, static_cast<std::uint8_t>(segments))));
    const bool agree = hn::AllFalse(d16, hn::And(differ, counted));
    // The smoothed cells into a copy of the base from first - N on, segment
    // 15 first: each segment up to its last step, over the cells the next
    // one only warmed up on.
    HWY_ALIGN std::uint8_t result[320 + 192];
    HWY_ALIGN std::uint8_t rows[16][128];
    for (int c = 0; c < chunks; ++c) {
        hn::Vec<decltype(d8)> v[16];
        for (int r = 0; r < 16; ++r) v[kRowSlot[r]] = hn::Load(d8, smoothed + c * 16 * kBytes + r * kBytes);
        transposeBlocks(d8, v);
        const auto written = hn::FirstN(d8, static_cast<std::size_t>(std::max(0, N + steps - c * kBytes)));
        for (int j = 15; j >= 0; --j) hn::BlendedStore(v[j], written, d8, result + j * length + c * kBytes);
        if (!agree)
            for (int j = 0; j < 16; ++j) hn::Store(v[j], d8, rows[j] + c * kBytes);
    }
    std::memcpy(base + first, result + N, static_cast<std::size_t>(m));
    if (agree) return;
    for (int j = 1; j < segments; ++j) {
        const int own = first + j * length + kWarm;  // the segment's first own cell
        bool same = true;
        for (int k = 0; k < N; ++k) same &= rows[j][kWarm + k] == base[own - N + k];
        if (same) continue;
        int inARow = 0;
        for (int x = own; x < own + length && x <= last && inARow < N; ++x) {
            int s = 0;
            for (int k = 0; k <= N; ++k) s += old[x + k];
            for (int k = 1; k <= N; ++k) s += base[x - k];
            const auto average = static_cast<std::uint8_t>(s / kDivisor);
            inARow = average == base[x] ? inARow + 1 : 0;
            base[x] = average;
        }
    }
}

#endif  // AVX-512

// The segments where they pay: radius 1 to 6 (a wider one needs a longer
// warm-up than the chain it saves), on AVX-512, whose masked stores write
// the segments back; elsewhere such stores are a load, a blend and a store,
// each waiting on the one before it over the same bytes, and the plain
// loop is quicker.
void smoothBase(std::uint8_t* base, int n, int first, int last) {
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    switch (n) {
        case 1: smoothSegments<1>(base, first, last); break;
        case 2: smoothSegments<2>(base, first, last); break;
        case 3: smoothSegments<3>(base, first, last); break;
        case 4: smoothSegments<4>(base, first, last); break;
        case 5: smoothSegments<5>(base, first, last); break;
        case 6: smoothSegments<6>(base, first, last); break;
        default: smoothBaseLiteral(base, n, first, last); break;
    }
#else
    smoothBaseLiteral(base, n, first, last);
#endif
}

// The rise with the window's columns in lanes, 16 rows a band (the width
// of the vectors of the targets it runs on: SSE4, NEON, SIMD128). The
// seeds of a pass are one fixed sequence: live cell number p (counted in
// loop order) takes seed 2p + 1 for its loss and seed 2p + 2 for its drift,
// so the draws are made ahead, in lanes, into a stream of loss bytes (the
// low 8 bits are all that count) and one of drifts (0, 1, 2; random(3) is
// the number of the bounds 2^32 / 3 and 2^33 / 3, rounded up, that the
// seed reaches). The pass takes the window into a column-major copy,
// moves its heat up band by band and column by column, and puts it back.

// Jumps of 1, 3, 5, .. 127 steps: the seeds of the first 64 losses.
struct DrawJumps {
    alignas(64) std::uint32_t multiplier[64];
    alignas(64) std::uint32_t increment[64];
};
constexpr DrawJumps drawJumps() {
    DrawJumps j{};
    for (int i = 0; i < 64; ++i) {
        const platform::RandomJump step = platform::randomJump(static_cast<std::uint64_t>(2 * i + 1));
        j.multiplier[i] = step.multiplier;
        j.increment[i] = step.increment;
    }
    return j;
}
constexpr DrawJumps kDrawJumps = drawJumps();

using DRows = hn::FixedTag<std::uint8_t, 16>;

// The loss and drift seeds of the next pairs, four runs of as many lanes.
struct DrawStream {
    std::uint32_t seeds[4][16];
    int made;
};

void startDraws(DrawStream& stream, std::uint32_t seed) {
    const hn::ScalableTag<std::uint32_t> d32;
    const int lanes = static_cast<int>(hn::Lanes(d32));
    const auto start = hn::Set(d32, seed);
    for (int v = 0; v < 4; ++v)
        hn::StoreU(start * hn::Load(d32, kDrawJumps.multiplier + v * lanes) + hn::Load(d32, kDrawJumps.increment + v * lanes),
                   d32, stream.seeds[v]);
    stream.made = 0;
}

// Draws for pairs made .. at least upTo.
void makeDraws(DrawStream& stream, int upTo, std::uint32_t n) {
    const hn::ScalableTag<std::uint32_t> d32;
    const hn::RebindToSigned<decltype(d32)> di32;
    const hn::Rebind<std::uint8_t, decltype(d32)> d8;
    const hn::Repartition<std::uint64_t, decltype(d32)> d64;
    const int lanes = static_cast<int>(hn::Lanes(d32));
    const platform::RandomJump step = platform::randomJump(1);
    const platform::RandomJump ahead = platform::randomJump(static_cast<std::uint64_t>(8 * lanes));
    const auto multiplier = hn::Set(d32, step.multiplier), increment = hn::Set(d32, step.increment);
    const auto aheadMultiplier = hn::Set(d32, ahead.multiplier), aheadIncrement = hn::Set(d32, ahead.increment);
    const auto range = hn::Set(d32, n);
    const auto rangeOdd = hn::BitCast(d32, hn::ShiftRight<32>(hn::BitCast(d64, range)));
    const auto lowHalves = hn::Set(d64, 0xFFFFFFFFull);
    const auto lowByte = hn::Set(d32, 0xFF);
    const auto bound1 = hn::Set(d32, 0x55555555u), bound2 = hn::Set(d32, 0xAAAAAAAAu);
    const auto one = hn::Set(d32, 1);
    while (stream.made < upTo) {
        for (int v = 0; v < 4; ++v) {
            const auto s = hn::LoadU(d32, stream.seeds[v]);
            const auto even = hn::ShiftRight<32>(hn::MulEven(s, range));
            const auto odd = hn::And(hn::MulEven(hn::BitCast(d32, hn::ShiftRight<32>(hn::BitCast(d64, s))), rangeOdd),
                                     hn::Not(lowHalves));
            const auto loss = hn::And(hn::BitCast(d32, hn::Or(even, odd)), lowByte);
            const auto t = s * multiplier + increment;
            const auto drift = hn::Add(hn::IfThenElseZero(hn::Gt(t, bound1), one), hn::IfThenElseZero(hn::Gt(t, bound2), one));
            const int at = stream.made + v * lanes;
            hn::StoreU(hn::DemoteTo(d8, hn::BitCast(di32, loss)), d8, FireColumns.loss + at);
            hn::StoreU(hn::DemoteTo(d8, hn::BitCast(di32, drift)), d8,
                       reinterpret_cast<std::uint8_t*>(FireColumns.drift) + at);
            hn::StoreU(s * aheadMultiplier + aheadIncrement, d32, stream.seeds[v]);
        }
        stream.made += 4 * lanes;
    }
}

// Whether the rise takes the window: at least 3 columns (the edge columns'
// heat stays inside), 2 to 128 rows, all on the canvas.
bool riseWindow(const FireWindowRect& w) {
    const int width = w.right - w.left + 1;
    const int height = w.bottom - w.top + 1;
    return windowOnCanvas(w) && width >= 3 && height >= 2 && height <= kColumnStride;
}

// One band of 16 rows of column c of the copy (first: the column its
// drift 0 lands in; own: c - first): target rows 16b .. 16b + 15 from
// source rows one below, those of them in valid. Returns the draws used.
HWY_INLINE int riseBand(std::uint8_t* columns, int c, int first, int own, int band, hn::Mask<DRows> valid,
                        hn::Vec<DRows> threshold, int used) {
    const DRows d;
    std::uint8_t* const here = columns + c * kColumnStride + 16 * band;
    // the rows one below, from the two blocks as they were stored (a load
    // across two stores would wait for both)
    const auto own0 = hn::LoadU(d, here);
    const auto heat = hn::CombineShiftRightBytes<1>(d, hn::LoadU(d, here + 16), own0);
    const auto live = hn::And(hn::Eq(hn::Max(heat, threshold), heat), valid);
    const auto dead = hn::AndNot(live, valid);
    if (hn::AllFalse(d, live)) {
        hn::StoreU(hn::IfThenZeroElse(dead, own0), d, here);
        return used;
    }
    // each live cell's draw: the number of live cells before it
    const auto one = hn::Set(d, 1);
    auto rank = hn::IfThenElseZero(live, one);
    rank = hn::Add(rank, hn::ShiftLeftBytes<1>(rank));
    rank = hn::Add(rank, hn::ShiftLeftBytes<2>(rank));
    rank = hn::Add(rank, hn::ShiftLeftBytes<4>(rank));
    rank = hn::Add(rank, hn::ShiftLeftBytes<8>(rank));
    const auto index = hn::IfThenElse(live, hn::Sub(rank, one), hn::Set(d, 0x80));
    const auto loss = hn::TableLookupBytesOr0(hn::LoadU(d, FireColumns.loss + used), index);
    const auto drift = hn::TableLookupBytesOr0(
        hn::LoadU(d, reinterpret_cast<const std::uint8_t*>(FireColumns.drift) + used), index);
    used += static_cast<int>(hn::CountTrue(d, live));
    const auto risen = hn::Sub(heat, loss);
    for (int j = 0; j < 3; ++j) {
        std::uint8_t* const target = columns + (first + j) * kColumnStride + 16 * band;
        auto value = hn::IfThenElse(hn::And(live, hn::Eq(drift, hn::Set(d, static_cast<std::uint8_t>(j)))), risen,
                                    hn::LoadU(d, target));
        // a dead cell leaves 0 above it
        if (j == own) value = hn::IfThenZeroElse(dead, value);
        hn::StoreU(value, d, target);
    }
    return used;
}

// A 16x16 block of bytes transposed: dst[j * dstStride + i] = src[i *
// srcStride + j]. Four rounds of interleaving row i with row i + 8 each
// turn the bits of a byte's row and column number by one place, so that
// after four the row's bits and the column's have changed places.
HWY_INLINE void transpose16(const std::uint8_t* src, int srcStride, std::uint8_t* dst, int dstStride) {
    const DRows d;
    hn::Vec<DRows> a[16], b[16];
    for (int i = 0; i < 16; ++i) a[i] = hn::LoadU(d, src + i * srcStride);
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 8; ++i) {
            b[2 * i] = hn::InterleaveLower(d, a[i], a[i + 8]);
            b[2 * i + 1] = hn::InterleaveUpper(d, a[i], a[i + 8]);
        }
        for (int i = 0; i < 16; ++i) a[i] = b[i];
    }
    for (int i = 0; i < 16; ++i) hn::StoreU(a[i], d, dst + i * dstStride);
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

void riseHeat(std::uint8_t* canvas, const FireWindowRect& window, unsigned threshold, std::uint32_t draw,
              std::uint32_t& seed, CanvasChanges& changes) {
    if (!riseWindow(window)) {
        riseHeatLiteral(canvas, window, threshold, draw, seed, changes);
        return;
    }
    noteRisenInPlace(window, changes);
    const int left = window.left, right = window.right, top = window.top;
    const int rows = window.bottom - window.top;  // the cells of a column that rise
    const int width = right - left + 1;
    std::uint8_t* const columns = FireColumns.columns;
    // take in: column c, row top + r at c * kColumnStride + r
    std::uint8_t* const corner = canvas + top * 320 + left;
    moveWindow<false>(corner, 320, columns, rows + 1, width);
    const auto limit = hn::Set(DRows(), static_cast<std::uint8_t>(threshold));
    DrawStream stream;
    startDraws(stream, seed);
    int used = 0;
    const int bands = (rows + 15) / 16;
    // every row of a band but in the last one, which holds what is left
    const DRows d;
    const auto allRows = hn::FirstN(d, 16);
    const auto lastRows = hn::FirstN(d, static_cast<std::size_t>(rows - 16 * (bands - 1)));
    for (int c = 0; c < width; ++c) {
        if (stream.made < used + rows + 16) makeDraws(stream, used + 4 * rows + 16, draw);
        const int own = c == 0 ? 0 : (c == width - 1 ? 2 : 1);
        for (int b = 0; b < bands; ++b)
            used = riseBand(columns, c, c - own, own, b, b == bands - 1 ? lastRows : allRows, limit, used);
    }
    // put back the rows the rise wrote, top .. bottom - 1
    moveWindow<true>(corner, 320, columns, rows, width);
    seed = platform::jumpSeed(seed, 2u * static_cast<std::uint64_t>(used));
}

#endif  // HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128

}  // namespace HWY_NAMESPACE
}  // namespace vesk
HWY_AFTER_NAMESPACE();

#endif  // !DEMOS_SCALAR_ONLY

#if defined(DEMOS_SCALAR_ONLY) || HWY_ONCE

#if !defined(DEMOS_SCALAR_ONLY)
#include "platform/machine/kernel_table.h"
#endif

namespace vesk {

void selectSimulationKernels(platform::KernelSet set) {
    fireKernels = SimulationKernels{platform::KernelSet::scalar, &riseHeatLiteral, &growBaseLiteral, &trimBaseLiteral,
                                    &smoothBaseLiteral, &copySmoothed};
#if !defined(DEMOS_SCALAR_ONLY)
    if (set == platform::KernelSet::scalar || !platform::kernelSetSupported(set)) return;
    const GrowBaseKernel grow = DEMOS_KERNEL_FOR(set, growBase);
    const TrimBaseKernel trim = DEMOS_KERNEL_FOR(set, trimBase);
    const SmoothBaseKernel smoothBase = DEMOS_KERNEL_FOR(set, smoothBase);
    const SmoothCopyKernel smooth = DEMOS_KERNEL_FOR(set, copySmoothed);
    if (grow == nullptr || trim == nullptr || smoothBase == nullptr || smooth == nullptr) return;
    const RiseHeatKernel rise = DEMOS_KERNEL_FOR(set, riseHeat);
    if (rise == nullptr) return;
    fireKernels = SimulationKernels{set, rise, grow, trim, smoothBase, smooth};
#if defined(__wasm_simd128__)
    // In the browser the rise and the growth are written for SIMD128
    // (fire_wasm.cpp): the portable ones fall back to single bytes there.
    if (set == platform::KernelSet::wasm) {
        fireKernels.riseHeat = &riseHeatWasm;
        fireKernels.growBase = &growBaseWasm;
    }
#endif
#if defined(__x86_64__) || defined(__i386__)
    // On AVX2 and AVX-512 CPUs the rise is hand-written (fire_avx2.cpp,
    // fire_avx512.cpp; the AVX-512 one where the CPU has its byte expands),
    // and keeps its copy of the window from pass to pass.
    if (set == platform::KernelSet::avx2 || set == platform::KernelSet::avx512)
        fireKernels.riseHeat = &riseHeatAvx2;
    if (set == platform::KernelSet::avx512 && avx512RiseSupported()) fireKernels.riseHeat = &riseHeatAvx512;
#endif
#else
    (void)set;
#endif
}

}  // namespace vesk

#endif
