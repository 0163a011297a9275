// 16-bit words as the programs' arithmetic has them: sums and products cut
// to 16 bits, offsets into a 320x200 surface formed in 16 bits.
#pragma once

#include <cstdint>

namespace platform {

// The low 16 bits of v as a signed 16-bit value.
constexpr std::int16_t wrap16(int v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

// a + b in 16 bits.
constexpr std::int16_t add16(std::int16_t a, int b) { return wrap16(static_cast<std::uint16_t>(a) + static_cast<std::uint16_t>(b)); }

// |v| in 16 bits: -32768 stays -32768.
constexpr std::int16_t abs16(std::int16_t v) { return wrap16(v < 0 ? -v : v); }

// The byte offset y * 320 + x of a surface, formed in 16 bits (mod 65536).
constexpr std::uint16_t offset16(std::int16_t x, std::int16_t y) {
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(y) * 320u + static_cast<std::uint16_t>(x));
}

}  // namespace platform
