// The presenter's hot loops: a row scaled across, two rows blended. The plain loops, and the vector
// ones of a kernel set (one source compiled for every Highway target).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/machine/kernels.h"

namespace platform {

// The pixels a row given to an AcrossKernel must have readable after its
// last one.
inline constexpr std::size_t kAcrossSlack = 72;

// For o < width: out[o] = row[index[o]] where weight[o] is 0, else
// row[index[o]] blended with row[index[o] + 1] by weight[o] (1..255) as
// blendPixels does. index never falls from one pixel to the next.
using AcrossKernel = void (*)(const std::uint32_t* row, const std::uint32_t* index, const std::uint32_t* weight,
                              std::size_t width, std::uint32_t* out);
// out[i] = blendPixels(a[i], b[i], w) for i < pixels.
using BlendRowKernel = void (*)(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t* out,
                                std::size_t pixels, std::uint32_t w);

struct PictureKernels {
    KernelSet set;
    AcrossKernel across;
    BlendRowKernel blendRow;
};

// The set's kernels; the plain loops for scalar and for a set this build
// or this CPU lacks.
PictureKernels pictureKernels(KernelSet set);

// a * (256 - w) + b * w over 256, per byte, rounded (bytes both pixels
// have alike, such as an opaque alpha, stay as they are).
inline std::uint32_t blendPixels(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    const std::uint32_t v = 256 - w;
    const std::uint32_t even = (((a & 0xFF00FFu) * v + (b & 0xFF00FFu) * w + 0x800080u) >> 8) & 0xFF00FFu;
    const std::uint32_t odd = ((((a >> 8) & 0xFF00FFu) * v + ((b >> 8) & 0xFF00FFu) * w + 0x800080u) >> 8) & 0xFF00FFu;
    return even | odd << 8;
}

}  // namespace platform
