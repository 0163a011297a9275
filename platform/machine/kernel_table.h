// For a file of vector kernels compiled once per Highway target
// (hwy/foreach_target.h): the function of a kernel set, looked up once
// when a program fills its table of kernels.
#pragma once

#include "platform/machine/kernels.h"

// FN as this file compiled it for the set's Highway target, or nullptr
// when it has no code for that target. Use after hwy/highway.h, where
// HWY_ONCE holds.
#define DEMOS_KERNEL_FOR(set, FN)                                  \
    ((set) == ::platform::KernelSet::avx512 ? HWY_CHOOSE_AVX3(FN)  \
     : (set) == ::platform::KernelSet::avx2 ? HWY_CHOOSE_AVX2(FN)  \
     : (set) == ::platform::KernelSet::sse4 ? HWY_CHOOSE_SSE4(FN)  \
     : (set) == ::platform::KernelSet::neon ? HWY_CHOOSE_NEON(FN)  \
     : (set) == ::platform::KernelSet::wasm ? HWY_CHOOSE_WASM(FN)  \
                                            : nullptr)
