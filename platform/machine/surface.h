// Shared picture types: the 320x200 byte surface and the 256-entry DAC palette.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr std::size_t kSurfaceBytes = 64000;

// Row-major, byte offset y * 320 + x.
using Surface320 = std::array<std::uint8_t, kSurfaceBytes>;

// One DAC entry; each component 0..63.
struct PaletteEntry {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};
static_assert(sizeof(PaletteEntry) == 3);

// 256 entries in index order: 768 bytes of red, green, blue triples.
using Palette = std::array<PaletteEntry, 256>;
static_assert(sizeof(Palette) == 768);

}  // namespace platform
