// The fire's rise of the heat and growth of the base written for wasm
// SIMD128 (the browser's SIMD build only).
#pragma once

#include <cstdint>

#include "vesk/canvas.h"
#include "vesk/simulation.h"

namespace vesk {

#if defined(__wasm_simd128__)
void riseHeatWasm(std::uint8_t* canvas, const FireWindowRect& window, unsigned threshold, std::uint32_t draw,
                  std::uint32_t& seed, CanvasChanges& changes);
void growBaseWasm(std::uint8_t* base, int left, int right, const GrowthRule& rule, std::uint32_t& seed);
#endif

}  // namespace vesk
