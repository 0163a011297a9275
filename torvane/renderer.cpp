#include "torvane/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TORVANE_X86 1
#define TORVANE_AVX2 __attribute__((target("avx2")))
#endif

#include "torvane/records.h"

namespace torvane {

RampTops RampTopTable{};
RendererState renderer;

namespace {

// A rounded double (halves to even) into 16 bits with 'base' added there.
std::int16_t roundedPlus(std::int16_t base, double value) {
    // The light's terms stay within |moveRadius| + 9, far inside 32 bits.
    const auto r = static_cast<std::int32_t>(std::nearbyint(value));
    return wrap16(base + r);
}

void prepareShadeTable(std::int16_t lightSize) {
    const int divisor = (lightSize == 0) ? 1 : lightSize;
    if (renderer.shadeValid && renderer.shadeDivisor == divisor) return;
    for (int k = 0; k < kShadeSteps; ++k) {
        const int s = wrap16(k * 4);
        // In int, -32768 / -1 is 32768 (black), not an overflow.
        const int q = s / divisor;
        renderer.shade[static_cast<std::size_t>(k)] =
            (q > 63) ? std::uint16_t{0}
                     : static_cast<std::uint16_t>(0xFF00u | (static_cast<unsigned>(-q) & 0xFFu));
    }
    renderer.shadeDivisor = static_cast<std::int16_t>(divisor);
    renderer.shadeValid = true;
}

}  // namespace

void initRampTops() {
    for (int b = 0; b < 4; ++b) RampTopTable[static_cast<std::size_t>(b)] = static_cast<std::int16_t>((b + 1) * 64 - 1);
}

void moveLight() {
    settings.frameCounter = static_cast<std::int32_t>(static_cast<std::uint32_t>(settings.frameCounter) + 1u);
    const std::int32_t f = settings.frameCounter;
    const double p = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(settings.moveSpeed)) *
                                               static_cast<std::uint32_t>(f));
    const double fd = f;
    const double radius = settings.moveRadius;
    renderer.lightX = roundedPlus(160, radius * std::cos(p / 256) + 7 * std::sin(fd / 7));
    renderer.lightY = roundedPlus(100, radius * std::sin(p / 200) + 9 * std::cos(fd / 8));
}

namespace {

// The plain loop: one table lookup for q and one for the ramp per pixel.
void shadeScalar(const Surface320& heights, Surface320& target, std::int16_t lightX,
                 std::int16_t lightY, std::int16_t lightSize) {
    prepareShadeTable(lightSize);
    const std::uint16_t* shade = renderer.shade.data();

    // Ramp top per height band: the band is the height's top two bits.
    std::uint8_t tops[4];
    for (int b = 0; b < 4; ++b) tops[b] = static_cast<std::uint8_t>(RampTopTable[static_cast<std::size_t>(b)]);

    // Running offsets: the pixel and its four neighbours, and the target;
    // each moves on by a row of 320 bytes per row.
    const std::uint8_t* centre = heights.data() + 321;
    const std::uint8_t* left = centre - 1;
    const std::uint8_t* right = centre + 1;
    const std::uint8_t* up = centre - 320;
    const std::uint8_t* down = centre + 320;
    std::uint8_t* out = target.data() + 321;

    // The light terms as counters in 16 bits: (lightX + 1 - x) from lightX
    // down by one per column, (lightY - 199 + y) from lightY - 198 up by one
    // per row. All sums wrap in 16 bits, as unsigned, so that the loop over
    // a row works on 16-bit lanes.
    const auto columnStart = static_cast<std::uint16_t>(lightX);
    auto rowTerm = static_cast<std::uint16_t>(lightY - 198);
    std::uint16_t sums[318];
    for (int y = 1; y <= 198; ++y) {
        // First the shading sum of every pixel of the row ...
        std::uint16_t columnTerm = columnStart;
        for (int i = 0; i < 318; ++i) {
            const auto hx = static_cast<std::uint16_t>(right[i] - left[i] + columnTerm);
            const auto hy = static_cast<std::uint16_t>(up[i] - down[i] + rowTerm);
            // |v| of a 16-bit value, 32768 for -32768.
            const auto ax = static_cast<std::uint16_t>((hx & 0x8000u) ? 0u - hx : hx);
            const auto ay = static_cast<std::uint16_t>((hy & 0x8000u) ? 0u - hy : hy);
            // s = 4 * (|hx| + |hy|) in 16 bits depends on the sum mod 16384 only.
            sums[i] = static_cast<std::uint16_t>((ax + ay) & (kShadeSteps - 1));
            columnTerm = static_cast<std::uint16_t>(columnTerm - 1);
        }
        // ... then its colour: one table lookup for q, one for the ramp.
        for (int i = 0; i < 318; ++i) {
            const unsigned e = shade[sums[i]];
            out[i] = static_cast<std::uint8_t>((tops[centre[i] >> 6] + e) & (e >> 8));
        }
        centre += 320; left += 320; right += 320; up += 320; down += 320; out += 320;
        rowTerm = static_cast<std::uint16_t>(rowTerm + 1);
    }
}

// What the vector loops need for one frame. The quotient q = s / lightSize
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

[[maybe_unused]] ShadePlan planShade(std::int16_t lightX, std::int16_t lightY, std::int16_t lightSize) {
    ShadePlan plan{};
    const int size = (lightSize == 0) ? 1 : lightSize;
    const int d = size < 0 ? -size : size;
    plan.columnStart = static_cast<std::uint16_t>(lightX);
    plan.rowStart = static_cast<std::uint16_t>(lightY - 198);
    plan.negative = size < 0 ? 0xFFFF : 0;
    plan.powerShift = -1;
    if (d == 1) {
        plan.multiplier = 0;
        plan.shift = 0;
        plan.passThrough = 0xFFFF;
    } else {
        int l = 0;
        while ((1 << l) < d) ++l;
        plan.multiplier = static_cast<std::uint16_t>(((1LL << (15 + l)) + d - 1) / d);
        plan.shift = l - 1;
        plan.passThrough = 0;
        plan.powerShift = ((1 << l) == d) ? l : -1;
    }
    // |hx| <= 255 + |x term|, |hy| <= 255 + |y term|, over the whole frame.
    const int x0 = lightX, x1 = lightX - 317;
    const int y0 = lightY - 198, y1 = lightY - 1;
    const int xTerm = std::max(std::abs(x0), std::abs(x1));
    const int yTerm = std::max(std::abs(y0), std::abs(y1));
    plan.plain = size >= 2 && 4 * (510 + xTerm + yTerm) <= 32767;
    return plan;
}

#ifdef TORVANE_X86

// The vector loops walk each row in blocks and let the last block of a row
// overlap the one before it instead of finishing the row one pixel at a time.

// SSE2: 16 pixels a block in two halves of eight 16-bit lanes.
template <bool Plain>
void shadeRowsSse2(const std::uint8_t* heights, std::uint8_t* target, const ShadePlan& plan) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lanes = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i columnLo = _mm_sub_epi16(_mm_set1_epi16(static_cast<short>(plan.columnStart)), lanes);
    const __m128i columnHi = _mm_sub_epi16(columnLo, _mm_set1_epi16(8));
    const __m128i multiplier = _mm_set1_epi16(static_cast<short>(plan.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(plan.shift);
    const __m128i passThrough = _mm_set1_epi16(static_cast<short>(plan.passThrough));
    const __m128i negative = _mm_set1_epi16(static_cast<short>(plan.negative));
    const __m128i low6 = _mm_set1_epi16(0x3F);
    const __m128i lowByte = _mm_set1_epi16(0xFF);
    const __m128i top6 = _mm_set1_epi8(0x3F);
    auto abs16 = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    std::uint16_t rowTerm = plan.rowStart;
    for (int y = 1; y <= 198; ++y) {
        const std::uint8_t* centre = heights + y * 320 + 1;
        std::uint8_t* out = target + y * 320 + 1;
        const __m128i row = _mm_set1_epi16(static_cast<short>(rowTerm));
        for (int i = 0;; i += 16) {
            if (i > 318 - 16) i = 318 - 16;
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(centre + i));
            const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(centre + i - 1));
            const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(centre + i + 1));
            const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(centre + i - 320));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(centre + i + 320));
            const __m128i columnShift = _mm_set1_epi16(static_cast<short>(i));
            __m128i half[2];
            for (int h = 0; h < 2; ++h) {
                auto widen = [&](__m128i v) { return h == 0 ? _mm_unpacklo_epi8(v, zero) : _mm_unpackhi_epi8(v, zero); };
                const __m128i column = _mm_sub_epi16(h == 0 ? columnLo : columnHi, columnShift);
                const __m128i hx = _mm_add_epi16(_mm_sub_epi16(widen(r), widen(l)), column);
                const __m128i hy = _mm_add_epi16(_mm_sub_epi16(widen(u), widen(d)), row);
                const __m128i s = _mm_slli_epi16(_mm_add_epi16(abs16(hx), abs16(hy)), 2);
                if constexpr (Plain) {
                    half[h] = _mm_srl_epi16(_mm_mulhi_epu16(s, multiplier), shift);
                } else {
                    const __m128i a = abs16(s);
                    const __m128i q = _mm_or_si128(_mm_srl_epi16(_mm_mulhi_epu16(a, multiplier), shift),
                                                   _mm_and_si128(a, passThrough));
                    const __m128i neg = _mm_xor_si128(_mm_srai_epi16(s, 15), negative);
                    const __m128i keep = _mm_or_si128(_mm_cmpeq_epi16(_mm_srli_epi16(q, 6), zero), neg);
                    const __m128i signedQ = _mm_sub_epi16(_mm_xor_si128(q, neg), neg);
                    const __m128i top = _mm_or_si128(widen(c), low6);
                    half[h] = _mm_and_si128(_mm_and_si128(_mm_sub_epi16(top, signedQ), lowByte), keep);
                }
            }
            __m128i result;
            if constexpr (Plain) {
                const __m128i q = _mm_packus_epi16(half[0], half[1]);
                const __m128i lit = _mm_cmpeq_epi8(_mm_min_epu8(q, top6), q);
                result = _mm_and_si128(_mm_sub_epi8(_mm_or_si128(c, top6), q), lit);
            } else {
                result = _mm_packus_epi16(half[0], half[1]);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), result);
            if (i == 318 - 16) break;
        }
        rowTerm = static_cast<std::uint16_t>(rowTerm + 1);
    }
}

void shadeSse2(const Surface320& heights, Surface320& target, std::int16_t lightX,
               std::int16_t lightY, std::int16_t lightSize) {
    const ShadePlan plan = planShade(lightX, lightY, lightSize);
    if (plan.plain)
        shadeRowsSse2<true>(heights.data(), target.data(), plan);
    else
        shadeRowsSse2<false>(heights.data(), target.data(), plan);
}

// The centre bytes of the 32 pixels at p and the differences of their
// neighbours, right - left and up - down, each times the weight (one
// multiply-add over interleaved bytes), in the two halves of 16-bit lanes.
struct NeighboursAvx2 {
    __m256i centre, dxLo, dxHi, dyLo, dyHi;
};

TORVANE_AVX2 __attribute__((always_inline)) inline NeighboursAvx2 neighboursAvx2(const std::uint8_t* p,
                                                                              __m256i weights) {
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
    const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 320));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 320));
    return NeighboursAvx2{_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                          _mm256_maddubs_epi16(_mm256_unpacklo_epi8(r, l), weights),
                          _mm256_maddubs_epi16(_mm256_unpackhi_epi8(r, l), weights),
                          _mm256_maddubs_epi16(_mm256_unpacklo_epi8(u, d), weights),
                          _mm256_maddubs_epi16(_mm256_unpackhi_epi8(u, d), weights)};
}

// AVX2: 32 pixels a block. The bytes are widened by unpacking within each
// 128-bit half and narrowed again the same way, so the lanes hold pixels
// 0..7 and 16..23 (low) and 8..15 and 24..31 (high). A difference of two
// neighbours comes from one multiply-add over interleaved bytes: weights 1
// and -1 here, 4 and -4 in the plain loop below, which gives 4 * hx at once.
// This loop takes any frame: s wraps, and the sign of q is put back.
TORVANE_AVX2 void shadeRowsAvx2(const std::uint8_t* heights, std::uint8_t* target, const ShadePlan& plan) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lanes = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
    const __m256i columnLo = _mm256_sub_epi16(_mm256_set1_epi16(static_cast<short>(plan.columnStart)), lanes);
    const __m256i columnHi = _mm256_sub_epi16(columnLo, _mm256_set1_epi16(8));
    const __m256i columnStep = _mm256_set1_epi16(32);
    const __m256i weights = _mm256_set1_epi16(static_cast<short>(0xFF01));  // bytes (1, -1)
    const __m256i multiplier = _mm256_set1_epi16(static_cast<short>(plan.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(plan.shift);
    const __m256i passThrough = _mm256_set1_epi16(static_cast<short>(plan.passThrough));
    const __m256i negative = _mm256_set1_epi16(static_cast<short>(plan.negative));
    const __m256i low6 = _mm256_set1_epi16(0x3F);
    const __m256i lowByte = _mm256_set1_epi16(0xFF);
    std::uint16_t rowTerm = plan.rowStart;
    for (int y = 1; y <= 198; ++y) {
        const std::uint8_t* centre = heights + y * 320 + 1;
        std::uint8_t* out = target + y * 320 + 1;
        const __m256i row = _mm256_set1_epi16(static_cast<short>(rowTerm));
        __m256i colLo = columnLo, colHi = columnHi;
        for (int i = 0;; i += 32) {
            if (i > 318 - 32) {
                // the overlapping last block: the column terms step back
                const __m256i back = _mm256_set1_epi16(static_cast<short>(i - (318 - 32)));
                colLo = _mm256_add_epi16(colLo, back);
                colHi = _mm256_add_epi16(colHi, back);
                i = 318 - 32;
            }
            const NeighboursAvx2 n = neighboursAvx2(centre + i, weights);
            const __m256i c = n.centre, dxLo = n.dxLo, dxHi = n.dxHi, dyLo = n.dyLo, dyHi = n.dyHi;
            const __m256i sLo = _mm256_add_epi16(_mm256_abs_epi16(_mm256_add_epi16(dxLo, colLo)),
                                                 _mm256_abs_epi16(_mm256_add_epi16(dyLo, row)));
            const __m256i sHi = _mm256_add_epi16(_mm256_abs_epi16(_mm256_add_epi16(dxHi, colHi)),
                                                 _mm256_abs_epi16(_mm256_add_epi16(dyHi, row)));
            __m256i half[2];
            const __m256i sums[2] = {sLo, sHi};
            for (int h = 0; h < 2; ++h) {
                const __m256i s = _mm256_slli_epi16(sums[h], 2);
                const __m256i a = _mm256_abs_epi16(s);
                const __m256i q = _mm256_or_si256(_mm256_srl_epi16(_mm256_mulhi_epu16(a, multiplier), shift),
                                                  _mm256_and_si256(a, passThrough));
                const __m256i neg = _mm256_xor_si256(_mm256_srai_epi16(s, 15), negative);
                const __m256i keep = _mm256_or_si256(_mm256_cmpeq_epi16(_mm256_srli_epi16(q, 6), zero), neg);
                const __m256i signedQ = _mm256_sub_epi16(_mm256_xor_si256(q, neg), neg);
                const __m256i cw = h == 0 ? _mm256_unpacklo_epi8(c, zero) : _mm256_unpackhi_epi8(c, zero);
                const __m256i top = _mm256_or_si256(cw, low6);
                half[h] = _mm256_and_si256(_mm256_and_si256(_mm256_sub_epi16(top, signedQ), lowByte), keep);
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(half[0], half[1]));
            if (i == 318 - 32) break;
            colLo = _mm256_sub_epi16(colLo, columnStep);
            colHi = _mm256_sub_epi16(colHi, columnStep);
        }
        rowTerm = static_cast<std::uint16_t>(rowTerm + 1);
    }
}

// The plain case with the row's ten blocks written out: the blocks start at
// fixed columns, so their column terms are the same in every row and come
// from a table made once per frame, and every load has a fixed offset from
// the row's start. The first and the last block overlap their neighbours;
// the eight between them start at column 32, 64, ..., 256, where a map on a
// 32-byte boundary gives the centre, upper and lower rows aligned loads.
constexpr int kAvx2Blocks = 10;
constexpr int avx2BlockStart(int b) { return b == kAvx2Blocks - 1 ? 318 - 32 : (b == 0 ? 0 : 32 * b - 1); }

template <bool Power>
TORVANE_AVX2 void shadePlainRowsAvx2(const std::uint8_t* heights, std::uint8_t* target, const ShadePlan& plan) {
    const __m256i lanes = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
    alignas(32) __m256i columns[kAvx2Blocks][2];
    for (int b = 0; b < kAvx2Blocks; ++b) {
        // 4 * (lightX + 1 - x) for the pixels of the block's two halves
        const auto first = static_cast<std::uint16_t>(plan.columnStart - avx2BlockStart(b));
        const __m256i lo = _mm256_sub_epi16(_mm256_set1_epi16(static_cast<short>(first)), lanes);
        columns[b][0] = _mm256_slli_epi16(lo, 2);
        columns[b][1] = _mm256_slli_epi16(_mm256_sub_epi16(lo, _mm256_set1_epi16(8)), 2);
    }
    const __m256i weights = _mm256_set1_epi16(static_cast<short>(0xFC04));  // bytes (4, -4)
    const __m256i multiplier = _mm256_set1_epi16(static_cast<short>(plan.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(Power ? plan.powerShift : plan.shift);
    const __m256i top6 = _mm256_set1_epi8(0x3F);
    std::uint16_t rowTerm = plan.rowStart;
    const std::uint8_t* centre = heights + 321;
    std::uint8_t* out = target + 321;
    for (int y = 1; y <= 198; ++y, centre += 320, out += 320) {
        const __m256i row = _mm256_set1_epi16(static_cast<short>(rowTerm * 4));
#pragma GCC unroll 10
        for (int b = 0; b < kAvx2Blocks; ++b) {
            const int i = avx2BlockStart(b);
            const NeighboursAvx2 n = neighboursAvx2(centre + i, weights);
            const __m256i c = n.centre, dxLo = n.dxLo, dxHi = n.dxHi, dyLo = n.dyLo, dyHi = n.dyHi;
            const __m256i sLo = _mm256_add_epi16(_mm256_abs_epi16(_mm256_add_epi16(dxLo, columns[b][0])),
                                                 _mm256_abs_epi16(_mm256_add_epi16(dyLo, row)));
            const __m256i sHi = _mm256_add_epi16(_mm256_abs_epi16(_mm256_add_epi16(dxHi, columns[b][1])),
                                                 _mm256_abs_epi16(_mm256_add_epi16(dyHi, row)));
            // q is 0..8191 here: the signed pack keeps 0..63 and turns the
            // rest into 64..127, which one compare marks as dark.
            __m256i qLo, qHi;
            if constexpr (Power) {
                qLo = _mm256_srl_epi16(sLo, shift);
                qHi = _mm256_srl_epi16(sHi, shift);
            } else {
                qLo = _mm256_srl_epi16(_mm256_mulhi_epu16(sLo, multiplier), shift);
                qHi = _mm256_srl_epi16(_mm256_mulhi_epu16(sHi, multiplier), shift);
            }
            const __m256i q = _mm256_packs_epi16(qLo, qHi);
            const __m256i dark = _mm256_cmpgt_epi8(q, top6);
            const __m256i result = _mm256_andnot_si256(dark, _mm256_sub_epi8(_mm256_or_si256(c, top6), q));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), result);
        }
        rowTerm = static_cast<std::uint16_t>(rowTerm + 1);
    }
}

void shadeAvx2(const Surface320& heights, Surface320& target, std::int16_t lightX,
               std::int16_t lightY, std::int16_t lightSize) {
    const ShadePlan plan = planShade(lightX, lightY, lightSize);
    if (plan.plain && plan.powerShift >= 0)
        shadePlainRowsAvx2<true>(heights.data(), target.data(), plan);
    else if (plan.plain)
        shadePlainRowsAvx2<false>(heights.data(), target.data(), plan);
    else
        shadeRowsAvx2(heights.data(), target.data(), plan);
}

#endif  // TORVANE_X86

}  // namespace

void selectRendererKernels(platform::KernelSet set) {
    renderer.shadeKernel = shadeScalar;
#ifdef TORVANE_X86
    if (!platform::kernelSetSupported(set)) return;
    if (set == platform::KernelSet::sse4) renderer.shadeKernel = shadeSse2;
    if (set == platform::KernelSet::avx2 || set == platform::KernelSet::avx512) renderer.shadeKernel = shadeAvx2;
#else
    (void)set;
#endif
}

void shadeRelief(const Surface320& heights, Surface320& target, std::int16_t lightX,
                 std::int16_t lightY, std::int16_t lightSize) {
    if (renderer.shadeKernel == nullptr) selectRendererKernels(platform::kernelSet());
    renderer.shadeKernel(heights, target, lightX, lightY, lightSize);
}

void renderBumpLight(const Surface320& heights, Surface320& target) {
    moveLight();
    shadeRelief(heights, target, renderer.lightX, renderer.lightY, settings.lightSize);
    if (settings.paletteStrip != 0) {
        std::uint8_t* strip = target.data() + 198 * 320 + 32;
        for (int i = 0; i < 256; ++i) strip[i] = static_cast<std::uint8_t>(i);
    }
}

}  // namespace torvane
