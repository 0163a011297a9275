// The ROM font tables (generated data, see ROM_DATA.md): glyph c at
// c * height, one byte per row, bit 7 leftmost.
#pragma once

#include <cstdint>

namespace platform {

extern const std::uint8_t kFont8x8[256 * 8];
extern const std::uint8_t kFont8x14[256 * 14];
extern const std::uint8_t kFont8x16[256 * 16];

}  // namespace platform
