// The fire's hand-written AVX-512 rise of the heat, for CPUs with AVX-512
// and its byte expands (VBMI2) and bit deposits (BMI2); x86 builds only.
#pragma once

#include <cstdint>

#include "vesk/canvas.h"
#include "vesk/simulation.h"

namespace vesk {

#if defined(__x86_64__) || defined(__i386__)
// Whether this CPU runs riseHeatAvx512.
bool avx512RiseSupported();

void riseHeatAvx512(std::uint8_t* canvas, const FireWindowRect& window, unsigned threshold, std::uint32_t draw,
                    std::uint32_t& seed, CanvasChanges& changes);
#endif

}  // namespace vesk
