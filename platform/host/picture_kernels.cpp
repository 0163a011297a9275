// The presenter's vector loops, one source compiled for every Highway
// target this build has, beside the plain loops they must match.
#include "platform/host/picture_kernels.h"

#if !defined(DEMOS_SCALAR_ONLY)

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/host/picture_kernels.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace platform {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128

using D32 = hn::ScalableTag<std::uint32_t>;
using V32 = hn::Vec<D32>;

// blendPixels lane by lane: the even and the odd bytes in 16-bit halves
// of the 32-bit lanes, none of which can carry into the next.
HWY_INLINE V32 blendLanes(V32 a, V32 b, V32 w) {
    const D32 d;
    const V32 low = hn::Set(d, 0x00FF00FFu), round = hn::Set(d, 0x00800080u);
    const V32 v = hn::Sub(hn::Set(d, 256u), w);
    const V32 even = hn::And(
        hn::ShiftRight<8>(hn::Add(hn::Add(hn::Mul(hn::And(a, low), v), hn::Mul(hn::And(b, low), w)), round)), low);
    const V32 odd = hn::And(hn::Add(hn::Add(hn::Mul(hn::And(hn::ShiftRight<8>(a), low), v),
                                            hn::Mul(hn::And(hn::ShiftRight<8>(b), low), w)),
                                    round),
                            hn::Set(d, 0xFF00FF00u));
    return hn::Or(even, odd);
}

// A block of as many output pixels as a vector has lanes takes its pixels
// from the vector of row pixels at the block's first index (and, for the
// blends, the one a pixel further on) by a lookup of lanes; a block that
// spans more source pixels than that (a row scaled down) goes pixel by
// pixel.
void across(const std::uint32_t* row, const std::uint32_t* index, const std::uint32_t* weight, std::size_t width,
            std::uint32_t* out) {
    const D32 d;
    const hn::RebindToSigned<D32> di;
    const std::size_t n = hn::Lanes(d);
    std::size_t o = 0;
    for (; o + n <= width; o += n) {
        const std::uint32_t base = index[o];
        if (index[o + n - 1] - base >= n) {
            for (std::size_t k = o; k < o + n; ++k)
                out[k] = weight[k] == 0 ? row[index[k]] : blendPixels(row[index[k]], row[index[k] + 1], weight[k]);
            continue;
        }
        const auto lanes = hn::IndicesFromVec(d, hn::BitCast(di, hn::Sub(hn::LoadU(d, index + o), hn::Set(d, base))));
        const V32 a = hn::TableLookupLanes(hn::LoadU(d, row + base), lanes);
        const V32 w = hn::LoadU(d, weight + o);
        if (hn::AllTrue(d, hn::Eq(w, hn::Zero(d)))) {
            hn::StoreU(a, d, out + o);
            continue;
        }
        const V32 b = hn::TableLookupLanes(hn::LoadU(d, row + base + 1), lanes);
        hn::StoreU(hn::IfThenElse(hn::Eq(w, hn::Zero(d)), a, blendLanes(a, b, w)), d, out + o);
    }
    for (; o < width; ++o)
        out[o] = weight[o] == 0 ? row[index[o]] : blendPixels(row[index[o]], row[index[o] + 1], weight[o]);
}

// A row of whole repeats: each vector of row pixels gives factor vectors
// of output by lookups of lanes.
void repeat(const std::uint32_t* row, std::size_t width, std::uint32_t factor, const std::int32_t* from,
            std::uint32_t* out) {
    const D32 d;
    const hn::RebindToSigned<D32> di;
    const std::size_t n = hn::Lanes(d);
    std::size_t x = 0;
    if (n <= kRepeatLanes) {
        for (; x + n <= width; x += n) {
            const V32 v = hn::LoadU(d, row + x);
            std::uint32_t* to = out + x * factor;
            for (std::uint32_t m = 0; m < factor; ++m)
                hn::StoreU(hn::TableLookupLanes(v, hn::IndicesFromVec(d, hn::LoadU(di, from + m * n))), d, to + m * n);
        }
    }
    for (std::size_t o = x * factor; o < width * factor; ++o) out[o] = row[o / factor];
}

void blendRow(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t* out, std::size_t pixels,
              std::uint32_t w) {
    const D32 d;
    const std::size_t n = hn::Lanes(d);
    const V32 weight = hn::Set(d, w);
    std::size_t i = 0;
    for (; i + n <= pixels; i += n)
        hn::StoreU(blendLanes(hn::LoadU(d, a + i), hn::LoadU(d, b + i), weight), d, out + i);
    for (; i < pixels; ++i) out[i] = blendPixels(a[i], b[i], w);
}

#endif

}  // namespace HWY_NAMESPACE
}  // namespace platform
HWY_AFTER_NAMESPACE();

#endif

#if defined(DEMOS_SCALAR_ONLY) || HWY_ONCE

#if !defined(DEMOS_SCALAR_ONLY)
#include "platform/host/picture_bytes.h"
#include "platform/machine/kernel_table.h"
#endif

namespace platform {

namespace {

void acrossLiteral(const std::uint32_t* row, const std::uint32_t* index, const std::uint32_t* weight,
                   std::size_t width, std::uint32_t* out) {
    for (std::size_t o = 0; o < width; ++o)
        out[o] = weight[o] == 0 ? row[index[o]] : blendPixels(row[index[o]], row[index[o] + 1], weight[o]);
}

void blendRowLiteral(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t* out, std::size_t pixels,
                     std::uint32_t w) {
    for (std::size_t i = 0; i < pixels; ++i) out[i] = blendPixels(a[i], b[i], w);
}

void colourLiteral(const std::uint8_t* in, const std::uint8_t*, const std::uint32_t* colours, std::size_t n,
                   std::uint32_t* out) {
    for (std::size_t i = 0; i < n; ++i) out[i] = colours[in[i]];
}

void repeatLiteral(const std::uint32_t* row, std::size_t width, std::uint32_t factor, const std::int32_t*,
                   std::uint32_t* out) {
    for (std::size_t o = 0; o < width * factor; ++o) out[o] = row[o / factor];
}

}  // namespace

void colourPlanes(const std::uint32_t colours[256], std::uint8_t planes[1024]) {
    for (std::size_t c = 0; c < 256; ++c)
        for (std::size_t k = 0; k < 4; ++k) planes[256 * k + c] = static_cast<std::uint8_t>(colours[c] >> (8 * k));
}

PictureKernels pictureKernels(KernelSet set) {
    PictureKernels plain{KernelSet::scalar, &acrossLiteral, &blendRowLiteral, &colourLiteral, &repeatLiteral, false};
#if !defined(DEMOS_SCALAR_ONLY)
    if (set == KernelSet::scalar || !kernelSetSupported(set)) return plain;
    const AcrossKernel scale = DEMOS_KERNEL_FOR(set, across);
    const BlendRowKernel blend = DEMOS_KERNEL_FOR(set, blendRow);
    const RepeatKernel repeats = DEMOS_KERNEL_FOR(set, repeat);
    if (scale == nullptr || blend == nullptr || repeats == nullptr) return plain;
    // palette indices to colours: plain loads, or byte lookups where the
    // CPU has them
    if (set == KernelSet::avx512 && colourByBytesSupported())
        return PictureKernels{set, scale, blend, &colourByBytes, repeats, true};
    return PictureKernels{set, scale, blend, &colourLiteral, repeats, false};
#else
    (void)set;
    return plain;
#endif
}

}  // namespace platform

#endif
