// Palette indices to colours by byte lookups in vector registers, for
// x86 CPUs with AVX-512 byte permutes (VBMI). Internal to the presenter's
// kernels (picture_kernels.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Whether this CPU runs colourByBytes (false on other architectures).
bool colourByBytesSupported();
// out[i] = colours[in[i]] for i < n, from the colours' byte planes (see
// colourPlanes); colours itself is read only for the last few pixels.
void colourByBytes(const std::uint8_t* in, const std::uint8_t* planes, const std::uint32_t* colours, std::size_t n,
                   std::uint32_t* out);

}  // namespace platform
