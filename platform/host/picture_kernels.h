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

// out[i] = colours[in[i]] for i < n. planes holds the colours' four
// bytes apart, for the kernels that look them up byte by byte (see
// colourPlanes); the others read colours.
using ColourKernel = void (*)(const std::uint8_t* in, const std::uint8_t* planes, const std::uint32_t* colours,
                              std::size_t n, std::uint32_t* out);
// out[o] = row[o / factor] for o < width * factor, factor 1..kMostRepeats;
// reads only row[0..width - 1], writes only those outputs. from[i] is
// i / factor for i < kRepeatLanes * factor (repeatSources).
using RepeatKernel = void (*)(const std::uint32_t* row, std::size_t width, std::uint32_t factor,
                              const std::int32_t* from, std::uint32_t* out);
inline constexpr std::uint32_t kMostRepeats = 16;
inline constexpr std::size_t kRepeatLanes = 16;  // the most lanes a RepeatKernel's vectors take

struct PictureKernels {
    KernelSet set;
    AcrossKernel across;
    BlendRowKernel blendRow;
    ColourKernel colour;
    RepeatKernel repeat;
    bool colourByPlanes;  // colour reads planes, not colours
};

// The from table of a RepeatKernel.
inline void repeatSources(std::uint32_t factor, std::int32_t from[kRepeatLanes * kMostRepeats]) {
    for (std::uint32_t i = 0; i < kRepeatLanes * factor; ++i) from[i] = static_cast<std::int32_t>(i / factor);
}

// planes[256 * k + c] = byte k (from the lowest) of colours[c].
void colourPlanes(const std::uint32_t colours[256], std::uint8_t planes[1024]);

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
