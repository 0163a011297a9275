// The machine's instruction sets for the demos' hot loops: which kernel set
// a program runs with, chosen once at start from the CPU or forced with the
// environment variable DEMOS_KERNELS. The vector sets are Highway's
// targets; scalar is the plain loops every build has.
#pragma once

#include <cstdint>

namespace platform {

// Each vector set is the bit of its Highway target (hwy/detect_targets.h),
// so that a demo's table of kernels is indexed by the same value.
enum class KernelSet : std::int64_t {
    scalar = 0,
    sse4 = std::int64_t{1} << 11,    // HWY_SSE4
    avx2 = std::int64_t{1} << 9,     // HWY_AVX2
    avx512 = std::int64_t{1} << 8,   // HWY_AVX3: AVX-512 F, VL, DQ and BW
    neon = std::int64_t{1} << 28,    // HWY_NEON
    wasm = std::int64_t{1} << 59,    // HWY_WASM: wasm SIMD128
};

// Every set any build may have, the best first and scalar last.
inline constexpr KernelSet kAllKernelSets[] = {KernelSet::avx512, KernelSet::avx2, KernelSet::sse4,
                                               KernelSet::neon,   KernelSet::wasm, KernelSet::scalar};

// "scalar", "sse4", "avx2", "avx512", "neon", "wasm".
const char* kernelSetName(KernelSet set);

// Whether this build has code for the set (scalar always).
bool kernelSetBuilt(KernelSet set);

// Whether this build has the set and this CPU can run it.
bool kernelSetSupported(KernelSet set);

// The best set this build has and the CPU can run.
KernelSet bestKernelSet();

// Program start: reads DEMOS_KERNELS (an empty value counts as unset) and
// fixes the set in use. An unknown name, one this build lacks or one the
// CPU cannot run prints one line on stderr (starting with the program's
// name) and ends the program with exit code 2.
void chooseKernels(const char* programName);

// The set in use: the one chooseKernels fixed, else the best one.
KernelSet kernelSet();

// Fixes the set in use (tests and benchmarks); it must be supported.
void setKernelSet(KernelSet set);

}  // namespace platform
