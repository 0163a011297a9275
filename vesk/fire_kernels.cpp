// vesk's vector loops in Highway, one source compiled for every target this
// build has: the growth of the base fire and the smoothed copy of the
// canvas; and the choice of the fire's table of loops at start.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/console.h"
#include "vesk/canvas.h"
#include "vesk/fire_avx2.h"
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
        std::uint8_t maskBytes[8] = {};
        hn::StoreMaskBits(d32, hn::RebindMask(d32, drawing), maskBytes);
        const unsigned bits = maskBytes[0] | (lanes > 8 ? unsigned{maskBytes[1]} << 8 : 0u);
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
        hn::StoreU(hn::DemoteTo(d8, v), d8, base + at);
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

#endif  // HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128

}  // namespace HWY_NAMESPACE
}  // namespace vesk
HWY_AFTER_NAMESPACE();

#endif  // !DEMOS_SCALAR_ONLY

#if defined(DEMOS_SCALAR_ONLY) || HWY_ONCE

#if !defined(DEMOS_SCALAR_ONLY)
#include "platform/kernel_table.h"
#endif

namespace vesk {

void selectSimulationKernels(platform::KernelSet set) {
    fireKernels = SimulationKernels{platform::KernelSet::scalar, &riseHeatLiteral, &growBaseLiteral, &copySmoothed};
#if !defined(DEMOS_SCALAR_ONLY)
    if (set == platform::KernelSet::scalar || !platform::kernelSetSupported(set)) return;
    const GrowBaseKernel grow = DEMOS_KERNEL_FOR(set, growBase);
    const SmoothCopyKernel smooth = DEMOS_KERNEL_FOR(set, copySmoothed);
    if (grow == nullptr || smooth == nullptr) return;
    fireKernels = SimulationKernels{set, &riseHeatLiteral, grow, smooth};
#if defined(__x86_64__) || defined(__i386__)
    // The rise is hand-written AVX2 (fire_avx2.cpp) for AVX2 and AVX-512
    // CPUs; SSE4 keeps the plain one: with draws made ahead in 128-bit
    // lanes the rise came out slower than the plain one on every fire
    // measured.
    if (set == platform::KernelSet::avx2 || set == platform::KernelSet::avx512)
        fireKernels.riseHeat = &riseHeatAvx2;
#endif
#else
    (void)set;
#endif
}

}  // namespace vesk

#endif
