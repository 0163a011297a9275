// Palette indices to colours 64 at a time: each of a colour's four bytes
// is looked up in its 256-byte plane, held in four vector registers, by
// two two-register byte permutes (the low and the high 128 entries) and a
// blend on the index's top bit; the four byte vectors are then woven into
// pixels. Some twenty vector instructions for 64 pixels, where plain
// loads take one load and one store a pixel.
#include "platform/host/picture_bytes.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

// GCC 12's AVX-512 intrinsics hand an undefined vector to the unused merge
// source of their masked builtins, which its flow analysis takes for an
// uninitialised read once they are inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace platform {

bool colourByBytesSupported() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
}

#define DEMOS_BYTE_LOOKUPS __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi")))

DEMOS_BYTE_LOOKUPS void colourByBytes(const std::uint8_t* in, const std::uint8_t* planes,
                                      const std::uint32_t* colours, std::size_t n, std::uint32_t* out) {
    __m512i table[4][4];
    for (int k = 0; k < 4; ++k)
        for (int q = 0; q < 4; ++q) table[k][q] = _mm512_loadu_si512(planes + 256 * k + 64 * q);
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i index = _mm512_loadu_si512(in + i);
        const __mmask64 high = _mm512_movepi8_mask(index);
        __m512i byte[4];
        for (int k = 0; k < 4; ++k) {
            const __m512i low = _mm512_permutex2var_epi8(table[k][0], index, table[k][1]);
            const __m512i upper = _mm512_permutex2var_epi8(table[k][2], index, table[k][3]);
            byte[k] = _mm512_mask_blend_epi8(high, low, upper);
        }
        // bytes 0 and 1, 2 and 3 side by side, then the pairs: within each
        // 128-bit block, pixels 0-3, 4-7, 8-11 and 12-15 of its 16
        const __m512i a = _mm512_unpacklo_epi8(byte[0], byte[1]), b = _mm512_unpackhi_epi8(byte[0], byte[1]);
        const __m512i c = _mm512_unpacklo_epi8(byte[2], byte[3]), d = _mm512_unpackhi_epi8(byte[2], byte[3]);
        const __m512i p0 = _mm512_unpacklo_epi16(a, c), p1 = _mm512_unpackhi_epi16(a, c);
        const __m512i p2 = _mm512_unpacklo_epi16(b, d), p3 = _mm512_unpackhi_epi16(b, d);
        // the 4x4 blocks of 128 bits transposed: block j of each p into output j
        const __m512i t0 = _mm512_shuffle_i32x4(p0, p1, 0x44), t1 = _mm512_shuffle_i32x4(p2, p3, 0x44);
        const __m512i t2 = _mm512_shuffle_i32x4(p0, p1, 0xEE), t3 = _mm512_shuffle_i32x4(p2, p3, 0xEE);
        _mm512_storeu_si512(out + i, _mm512_shuffle_i32x4(t0, t1, 0x88));
        _mm512_storeu_si512(out + i + 16, _mm512_shuffle_i32x4(t0, t1, 0xDD));
        _mm512_storeu_si512(out + i + 32, _mm512_shuffle_i32x4(t2, t3, 0x88));
        _mm512_storeu_si512(out + i + 48, _mm512_shuffle_i32x4(t2, t3, 0xDD));
    }
    for (; i < n; ++i) out[i] = colours[in[i]];
}

}  // namespace platform

#else

namespace platform {

bool colourByBytesSupported() { return false; }

void colourByBytes(const std::uint8_t* in, const std::uint8_t*, const std::uint32_t* colours, std::size_t n,
                   std::uint32_t* out) {
    for (std::size_t i = 0; i < n; ++i) out[i] = colours[in[i]];
}

}  // namespace platform

#endif
