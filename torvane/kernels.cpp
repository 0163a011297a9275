// torvane's vector kernels, one source compiled for every Highway target
// this build has, and the table the program calls them through.
#include "torvane/kernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if !defined(DEMOS_SCALAR_ONLY)

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "torvane/kernels.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace torvane {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// No code for Highway's scalar stand-ins: the plain loops are that set.
#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128

// The rows walk in blocks of as many pixels as a vector has bytes, each
// block in two halves of 16-bit lanes; the last block of a row overlaps
// the one before it instead of finishing the row one pixel at a time.
using D16 = hn::ScalableTag<std::int16_t>;
using DU16 = hn::RebindToUnsigned<D16>;
using DHalfBytes = hn::Rebind<std::uint8_t, D16>;     // one byte per 16-bit lane
using DBytes = hn::Repartition<std::uint8_t, D16>;    // a whole vector of bytes
using DSigned = hn::Repartition<std::int8_t, D16>;

// The bytes at p widened to 16-bit lanes.
HWY_INLINE hn::Vec<D16> widen(const std::uint8_t* p) { return hn::PromoteTo(D16(), hn::LoadU(DHalfBytes(), p)); }

// hx = right - left + (lightX + 1 - x) and hy = up - down + (lightY - 199 + y)
// for the half-block at p, and |hx| + |hy|, all wrapping in 16 bits.
HWY_INLINE hn::Vec<D16> sumOfTerms(const std::uint8_t* p, hn::Vec<D16> column, hn::Vec<D16> row) {
    const auto hx = hn::Add(hn::Sub(widen(p + 1), widen(p - 1)), column);
    const auto hy = hn::Add(hn::Sub(widen(p - 320), widen(p + 320)), row);
    return hn::Add(hn::Abs(hx), hn::Abs(hy));
}

// (lightX + 1 - x) for the pixels i = x - 1 of a row, 0..317, with room for
// the lanes of the last half-block.
struct ColumnTerms {
    HWY_ALIGN std::int16_t at[318 + 64];
};

HWY_INLINE void fillColumnTerms(ColumnTerms& t, std::uint16_t columnStart) {
    for (int i = 0; i < 318; ++i) t.at[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(columnStart - i));
}

// Two x86 instructions that Highway has no op for, with the portable ops
// elsewhere. pairDifference: the 16-bit lanes of v each hold a byte a (low)
// and b (high); gives 4 * (a - b), one multiply-add over byte pairs on x86.
// narrowInBlocks: the 16-bit lanes of lo and hi, each within -128..127
// or cut to it, as bytes, within each 128-bit block lo's lanes first: the
// order the byte interleaving of the loads came in.
HWY_INLINE hn::Vec<D16> pairDifference(hn::Vec<DBytes> v) {
#if HWY_TARGET == HWY_AVX3
    return hn::Vec<D16>{_mm512_maddubs_epi16(v.raw, _mm512_set1_epi16(static_cast<short>(0xFC04)))};
#elif HWY_TARGET == HWY_AVX2
    return hn::Vec<D16>{_mm256_maddubs_epi16(v.raw, _mm256_set1_epi16(static_cast<short>(0xFC04)))};
#elif HWY_TARGET == HWY_SSE4
    return hn::Vec<D16>{_mm_maddubs_epi16(v.raw, _mm_set1_epi16(static_cast<short>(0xFC04)))};
#else
    const DU16 du16;
    const auto pair = hn::BitCast(du16, v);
    const auto a = hn::And(pair, hn::Set(du16, 0xFF));
    return hn::BitCast(D16(), hn::ShiftLeft<2>(hn::Sub(a, hn::ShiftRight<8>(pair))));
#endif
}

HWY_INLINE hn::Vec<DSigned> narrowInBlocks(hn::Vec<D16> lo, hn::Vec<D16> hi) {
#if HWY_TARGET == HWY_AVX3
    return hn::Vec<DSigned>{_mm512_packs_epi16(lo.raw, hi.raw)};
#elif HWY_TARGET == HWY_AVX2
    return hn::Vec<DSigned>{_mm256_packs_epi16(lo.raw, hi.raw)};
#elif HWY_TARGET == HWY_SSE4
    return hn::Vec<DSigned>{_mm_packs_epi16(lo.raw, hi.raw)};
#else
    // one block of 128 bits
    const DSigned dSigned;
    const hn::Half<DSigned> dHalf;
    return hn::Combine(dSigned, hn::DemoteTo(dHalf, hi), hn::DemoteTo(dHalf, lo));
#endif
}

// top - q where q <= 63, else 0 (dark): one subtraction under the mask of
// a compare on AVX-512.
HWY_INLINE hn::Vec<DSigned> litOrDark(hn::Vec<DSigned> top, hn::Vec<DSigned> q, hn::Vec<DSigned> top6) {
#if HWY_TARGET == HWY_AVX3
    return hn::Vec<DSigned>{_mm512_maskz_sub_epi8(_mm512_cmple_epi8_mask(q.raw, top6.raw), top.raw, q.raw)};
#else
    return hn::IfThenZeroElse(hn::Gt(q, top6), hn::Sub(top, q));
#endif
}

// Keeps a loaded vector in a register: the compiler would otherwise load
// it a second time into each of the two interleaves that use it, where
// the loads, half of them across a cache line, are what the loop waits on.
template <class V>
HWY_INLINE void inRegister(V& v) {
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_SSE4
    asm("" : "+v"(v.raw));
#else
    (void)v;
#endif
}

// Stores the bytes of v where m is set and keeps the others: a masked
// store on AVX-512; elsewhere (where Highway's BlendedStore for bytes goes
// lane by lane) the bytes there blended in, the whole vector being inside
// the map's row.
HWY_INLINE void storeWhere(hn::Vec<DBytes> v, hn::Mask<DBytes> m, std::uint8_t* p) {
    const DBytes dBytes;
#if HWY_TARGET == HWY_AVX3
    hn::BlendedStore(v, m, dBytes, p);
#else
    hn::StoreU(hn::IfThenElse(m, v, hn::LoadU(dBytes, p)), dBytes, p);
#endif
}

// A shift count for all lanes, made anew where it is used: the wasm
// compiler shifts lane by lane when the count comes from a vector kept
// across a loop.
HWY_INLINE int shiftCount(int bits) {
#if HWY_TARGET == HWY_WASM
    asm volatile("" : "+r"(bits));
#endif
    return bits;
}

// A frame whose sums all lie in 0..32767 with D >= 2 and lightSize > 0:
// q = 4s / D is 0..8191, and the signed narrowing keeps 0..63 and turns
// the rest into 64..127, which one compare marks as dark. A row is shaded
// in whole vectors from its column 0, so that every load but the left and
// right neighbours' and every store fall on the map's own vector
// boundaries (a row of 320 is a whole number of vectors on every target);
// the stores of the first and the last vector leave the border columns 0
// and 319 as they are. The bytes of a block are widened by interleaving
// the neighbours within each 128-bit block, so that the 16-bit lanes of
// the low half hold pixels 0..7 of each block and those of the high half
// pixels 8..15; the column terms come from a table in that order, made
// once per frame. Power: D = 2^l, so that q = 4s >> l.
template <bool Power>
void shadePlainRows(const std::uint8_t* heights, std::uint8_t* target, const ShadePlan& plan) {
    const D16 d16;
    const DU16 du16;
    const DBytes dBytes;
    const DSigned dSigned;
    const int lanes = static_cast<int>(hn::Lanes(d16));
    const int bytes = 2 * lanes;
    const int count = 320 / bytes;
    // 4 * (lightX + 1 - x) for the pixels of each block's two halves
    constexpr int kMaxLanes = HWY_MAX_BYTES / 2;
    HWY_ALIGN std::int16_t offsets[2][kMaxLanes];
    for (int h = 0; h < 2; ++h)
        for (int j = 0; j < lanes; ++j) offsets[h][j] = static_cast<std::int16_t>(16 * (j / 8) + 8 * h + j % 8);
    HWY_ALIGN std::int16_t columns[320 / 16][2][kMaxLanes];
    for (int b = 0; b < count; ++b) {
        const auto first = hn::Set(d16, static_cast<std::int16_t>(static_cast<std::uint16_t>(plan.columnStart + 1 - b * bytes)));
        for (int h = 0; h < 2; ++h)
            hn::Store(hn::ShiftLeft<2>(hn::Sub(first, hn::Load(d16, offsets[h]))), d16, columns[b][h]);
    }
    const auto multiplier = hn::Set(du16, plan.multiplier);
    const int shift = Power ? plan.powerShift : plan.shift;
    const auto top6 = hn::Set(dSigned, 0x3F);
    const auto index = hn::Iota(dBytes, 0);
    const auto notFirst = hn::Ne(index, hn::Zero(dBytes));
    const auto notLast = hn::Ne(index, hn::Set(dBytes, static_cast<std::uint8_t>(bytes - 1)));
    std::uint16_t rowTerm = plan.rowStart;
    const std::uint8_t* rowStart = heights + 320;
    std::uint8_t* out = target + 320;
    for (int y = 1; y <= 198; ++y, rowStart += 320, out += 320) {
        const auto row = hn::Set(d16, static_cast<std::int16_t>(static_cast<std::uint16_t>(rowTerm * 4)));
        // The shaded bytes of the block at column b * bytes.
        const auto block = [&](int b) HWY_ATTR {
            const std::uint8_t* p = rowStart + b * bytes;
            auto l = hn::LoadU(dBytes, p - 1), r = hn::LoadU(dBytes, p + 1);
            auto u = hn::LoadU(dBytes, p - 320), d = hn::LoadU(dBytes, p + 320);
            inRegister(l);
            inRegister(r);
            inRegister(u);
            inRegister(d);
            hn::Vec<D16> q[2];
            for (int h = 0; h < 2; ++h) {
                const auto dx = pairDifference(h == 0 ? hn::InterleaveLower(dBytes, r, l) : hn::InterleaveUpper(dBytes, r, l));
                const auto dy = pairDifference(h == 0 ? hn::InterleaveLower(dBytes, u, d) : hn::InterleaveUpper(dBytes, u, d));
                const auto s = hn::Add(hn::Abs(hn::Add(dx, hn::Load(d16, columns[b][h]))), hn::Abs(hn::Add(dy, row)));
                if constexpr (Power)
                    q[h] = hn::ShiftRightSame(s, shiftCount(shift));
                else
                    q[h] = hn::BitCast(d16, hn::ShiftRightSame(hn::MulHigh(hn::BitCast(du16, s), multiplier), shiftCount(shift)));
            }
            const auto qs = narrowInBlocks(q[0], q[1]);
            const auto c = hn::BitCast(dSigned, hn::LoadU(dBytes, p));
            return hn::BitCast(dBytes, litOrDark(hn::Or(c, top6), qs, top6));
        };
        storeWhere(block(0), notFirst, out);
        for (int b = 1; b < count - 1; ++b) hn::StoreU(block(b), dBytes, out + b * bytes);
        storeWhere(block(count - 1), notLast, out + (count - 1) * bytes);
        rowTerm = static_cast<std::uint16_t>(rowTerm + 1);
    }
}

// Any frame: s wraps, and the sign of q is put back. The ramp top is the
// height with its low six bits set.
void shadeAnyRows(const std::uint8_t* heights, std::uint8_t* target, const ShadePlan& plan) {
    const D16 d16;
    const DU16 du16;
    const DHalfBytes dHalfBytes;
    const int half = static_cast<int>(hn::Lanes(d16));
    ColumnTerms columns;
    fillColumnTerms(columns, plan.columnStart);
    const auto multiplier = hn::Set(du16, plan.multiplier);
    const auto passThrough = hn::Set(du16, plan.passThrough);
    const auto negative = hn::Set(d16, static_cast<std::int16_t>(plan.negative));
    const auto low6 = hn::Set(d16, 0x3F);
    const auto lowByte = hn::Set(d16, 0xFF);
    const auto zero = hn::Zero(du16);
    std::uint16_t rowTerm = plan.rowStart;
    const std::uint8_t* centre = heights + 321;
    std::uint8_t* out = target + 321;
    for (int y = 1; y <= 198; ++y, centre += 320, out += 320) {
        const auto row = hn::Set(d16, static_cast<std::int16_t>(rowTerm));
        for (int i = 0;; i += half) {
            if (i > 318 - half) i = 318 - half;
            const auto s = hn::ShiftLeft<2>(sumOfTerms(centre + i, hn::LoadU(d16, columns.at + i), row));
            const auto a = hn::BitCast(du16, hn::Abs(s));
            const auto q = hn::Or(hn::ShiftRightSame(hn::MulHigh(a, multiplier), shiftCount(plan.shift)), hn::And(a, passThrough));
            const auto neg = hn::Xor(hn::ShiftRight<15>(s), negative);
            const auto keep = hn::Or(hn::VecFromMask(d16, hn::RebindMask(d16, hn::Eq(hn::ShiftRight<6>(q), zero))), neg);
            const auto signedQ = hn::Sub(hn::Xor(hn::BitCast(d16, q), neg), neg);
            const auto top = hn::Or(widen(centre + i), low6);
            const auto lit = hn::And(hn::And(hn::Sub(top, signedQ), lowByte), keep);
            hn::StoreU(hn::DemoteTo(dHalfBytes, lit), dHalfBytes, out + i);
            if (i == 318 - half) break;
        }
        rowTerm = static_cast<std::uint16_t>(rowTerm + 1);
    }
}

void shade(const std::uint8_t* heights, std::uint8_t* target, std::int16_t lightX, std::int16_t lightY,
           std::int16_t lightSize) {
    const ShadePlan plan = planShade(lightX, lightY, lightSize);
    if (plan.plain && plan.powerShift >= 0)
        shadePlainRows<true>(heights, target, plan);
    else if (plan.plain)
        shadePlainRows<false>(heights, target, plan);
    else
        shadeAnyRows(heights, target, plan);
}

#if HWY_TARGET == HWY_AVX3
// The band a row at a time. The glyphs on the picture are one run of
// consecutive characters, or two where the columns wrap round the 16 bits
// (fewer than 8192 glyphs never share a column), taken eight at a time:
// one gather fetches the eight glyphs' rows 0..7, another rows 8..15,
// each glyph in a 64-bit lane; a byte
// shuffle spreads a glyph row's byte over the glyph's eight pixels, a
// test against the pixels' bits gives the 64 pixels' mask and a masked
// move their rise. The rises of a row go into a row of their own at the
// run's first column; every band row is then the pristine row plus its
// rises, saturated, the rows outside 1..198 the pristine row alone.
void emboss(const std::uint8_t* landscape, std::uint8_t* relief, const std::uint8_t* font, std::int16_t x,
            std::int16_t y, const char* text, int first, int last) {
    // Columns -64..383 at byte 0..447: a run's groups of eight glyphs
    // start at column -7 or later and end before 319 + 8 + 56.
    HWY_ALIGN std::uint8_t rise[16][448];
    const __m512i zero = _mm512_setzero_si512();
    for (int r = 0; r < 16; ++r)
        for (int k = 1; k <= 5; ++k) _mm512_store_si512(rise[r] + 64 * k, zero);
    // byte 8h + c of a 128-bit block: glyph h's row byte (h = 0, 1 of the
    // two in the block) and the bit of pixel c
    const __m512i blockHalf = _mm512_set_epi64(0x0808080808080808LL, 0, 0x0808080808080808LL, 0,
                                               0x0808080808080808LL, 0, 0x0808080808080808LL, 0);
    const __m512i pixelBits = _mm512_set1_epi64(static_cast<long long>(0x0102040810204080ULL));
    const __m512i fiftyFive = _mm512_set1_epi8(55);
    // text[runFirst .. runLast], the first at column runLeft
    const auto addRun = [&](int runFirst, int runLast, int runLeft) HWY_ATTR {
        for (int g0 = runFirst; g0 <= runLast; g0 += 8) {
            const int count = runLast - g0 + 1 < 8 ? runLast - g0 + 1 : 8;
            const auto lanes = static_cast<__mmask8>((1u << count) - 1u);
            // the codes, zero-extended, times 16: the glyphs' offsets in the font
            const __m128i codes = _mm_maskz_loadu_epi8(static_cast<__mmask16>(lanes), text + g0);
            const __m512i offsets = _mm512_slli_epi64(_mm512_cvtepu8_epi64(codes), 4);
            const __m512i rows[2] = {_mm512_mask_i64gather_epi64(zero, lanes, offsets, font, 1),
                                     _mm512_mask_i64gather_epi64(zero, lanes, offsets, font + 8, 1)};
            // the glyphs' columns only: another run may follow them
            const __mmask64 columns = count == 8 ? ~__mmask64{0} : (__mmask64{1} << (8 * count)) - 1;
            std::uint8_t* at = rise[0] + 64 + runLeft + 8 * (g0 - runFirst);
            for (int r = 0; r < 16; ++r, at += 448) {
                const __m512i pick = _mm512_add_epi8(blockHalf, _mm512_set1_epi8(static_cast<char>(r & 7)));
                const __m512i bytes = _mm512_shuffle_epi8(rows[r >> 3], pick);
                const __mmask64 set = _mm512_test_epi8_mask(bytes, pixelBits);
                _mm512_mask_storeu_epi8(at, columns, _mm512_maskz_mov_epi8(set, fiftyFive));
            }
        }
    };
    // The runs of characters whose left column lies in -7..319: one, or
    // two where the columns wrap round the 16 bits into the picture again.
    int runFirst = -1, runLeft = 0;
    for (int i = first; i <= last; ++i) {
        const std::int16_t left = platform::wrap16(x + 8 * (i - 1));
        const bool on = left >= -7 && left <= 319;
        if (on && runFirst < 0) {
            runFirst = i;
            runLeft = left;
        } else if (!on && runFirst >= 0) {
            addRun(runFirst, i - 1, runLeft);
            runFirst = -1;
        }
    }
    if (runFirst >= 0) addRun(runFirst, last, runLeft);
    for (int r = 0; r < 16; ++r) {
        const int row = y + r;
        const std::uint8_t* from = landscape + static_cast<std::size_t>(row) * 320;
        std::uint8_t* to = relief + static_cast<std::size_t>(row) * 320;
        const bool onPicture = row >= 1 && row <= 198;
        for (int k = 0; k < 5; ++k) {
            __m512i v = _mm512_loadu_si512(from + 64 * k);
            if (onPicture) v = _mm512_adds_epu8(v, _mm512_load_si512(rise[r] + 64 + 64 * k));
            _mm512_storeu_si512(to + 64 * k, v);
        }
    }
}
#else
// Eight bytes a glyph row: the pristine heights plus the rise, saturated,
// and where the glyph is clipped the higher of that and what is there.
void emboss(const std::uint8_t* landscape, std::uint8_t* relief, const std::uint8_t* font, std::int16_t x,
            std::int16_t y, const char* text, int first, int last) {
    const std::size_t band = static_cast<std::size_t>(y) * 320;
    std::memcpy(relief + band, landscape + band, 16 * 320);
    placeGlyphs(x, y, text, first, last, [&](const GlyphPlace& g) HWY_ATTR {
        const hn::FixedTag<std::uint8_t, 8> d8;
        const hn::FixedTag<std::uint64_t, 1> d64;
        const std::uint8_t* rows = font + static_cast<std::size_t>(g.code) * 16;
        const int rFirst = g.firstRow(), rLast = g.lastRow();
        const std::size_t o = static_cast<std::size_t>(g.y + rFirst) * 320 + static_cast<std::size_t>(g.at);
        const std::uint8_t* from = landscape + o;
        std::uint8_t* to = relief + o;
        if (!g.clipped && g.allRows) {
            for (int r = 0; r < 16; ++r, from += 320, to += 320) {
                const auto rise = hn::BitCast(d8, hn::Set(d64, kRowRise[rows[r]]));
                hn::StoreU(hn::SaturatedAdd(hn::LoadU(d8, from), rise), d8, to);
            }
            return;
        }
        for (int r = rFirst; r <= rLast; ++r, from += 320, to += 320) {
            const auto rise = hn::BitCast(d8, hn::Set(d64, g.rise(rows[r])));
            auto v = hn::SaturatedAdd(hn::LoadU(d8, from), rise);
            if (g.clipped) v = hn::Max(v, hn::LoadU(d8, to));
            hn::StoreU(v, d8, to);
        }
    });
}

#endif

#endif  // HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128

}  // namespace HWY_NAMESPACE
}  // namespace torvane
HWY_AFTER_NAMESPACE();

#endif  // !DEMOS_SCALAR_ONLY

#if defined(DEMOS_SCALAR_ONLY) || HWY_ONCE

#if !defined(DEMOS_SCALAR_ONLY)
#include "platform/machine/kernel_table.h"
#endif

namespace torvane {

KernelTable Kernels{platform::KernelSet::scalar, &shadeLiteral, &embossLiteral};

KernelTable kernelTable(platform::KernelSet set) {
    KernelTable table{platform::KernelSet::scalar, &shadeLiteral, &embossLiteral};
#if !defined(DEMOS_SCALAR_ONLY)
    if (set == platform::KernelSet::scalar || !platform::kernelSetSupported(set)) return table;
    const ShadeKernel shade = DEMOS_KERNEL_FOR(set, shade);
    const EmbossKernel emboss = DEMOS_KERNEL_FOR(set, emboss);
    if (shade == nullptr || emboss == nullptr) return table;
    table = KernelTable{set, shade, emboss};
#else
    (void)set;
#endif
    return table;
}

void selectKernels(platform::KernelSet set) { Kernels = kernelTable(set); }

}  // namespace torvane

#endif
