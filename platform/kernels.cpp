/*
 * Keeps one process-wide record of the kernel set in use. chooseKernels fills it from a CPU probe
 * or the environment, setKernelSet overwrites it, and kernelSet reads it, running chooseKernels
 * first while nothing has been chosen. The record is plain data without a lock, so the set has to
 * be fixed before other threads ask for it.
 */
#include "platform/kernels.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

struct KernelChoice {
    KernelSet set = KernelSet::scalar;
    // Tells a chosen scalar from the default one, so that kernelSet does not probe again.
    bool chosen = false;
};

KernelChoice gKernels;

constexpr KernelSet kAllSets[] = {KernelSet::scalar, KernelSet::sse2, KernelSet::avx2};

}  // namespace

const char* kernelSetName(KernelSet set) {
    switch (set) {
        case KernelSet::sse2: return "sse2";
        case KernelSet::avx2: return "avx2";
        case KernelSet::scalar: break;
    }
    return "scalar";
}

bool kernelSetSupported(KernelSet set) {
    switch (set) {
        case KernelSet::scalar: return true;
#if defined(__x86_64__) || defined(__i386__)
        case KernelSet::sse2: return __builtin_cpu_supports("sse2");
        case KernelSet::avx2:
            // AVX2 alone is not enough: without popcnt, bestKernelSet goes on to try sse2.
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#else
        default: return false;
#endif
    }
    return false;
}

KernelSet bestKernelSet() {
    if (kernelSetSupported(KernelSet::avx2)) return KernelSet::avx2;
    if (kernelSetSupported(KernelSet::sse2)) return KernelSet::sse2;
    return KernelSet::scalar;
}

void chooseKernels(const char* programName) {
    const char* forced = std::getenv("DEMOS_KERNELS");
    KernelSet set = bestKernelSet();
    if (forced != nullptr) {
        bool known = false;
        for (KernelSet s : kAllSets) {
            // An exact match: AVX2 in capitals or an empty value is unknown and ends the program.
            if (std::strcmp(forced, kernelSetName(s)) == 0) {
                set = s;
                known = true;
            }
        }
        if (!known) {
            std::fprintf(stderr, "%s: DEMOS_KERNELS=%s is not a kernel set (scalar, sse2 or avx2)\n",
                         programName, forced);
            std::exit(2);
        }
        if (!kernelSetSupported(set)) {
            std::fprintf(stderr, "%s: DEMOS_KERNELS=%s: this CPU cannot run the %s kernels\n",
                         programName, forced, forced);
            std::exit(2);
        }
    }
    gKernels.set = set;
    gKernels.chosen = true;
}

KernelSet kernelSet() {
    if (!gKernels.chosen) chooseKernels("demos");
    return gKernels.set;
}

void setKernelSet(KernelSet set) {
    // An unsupported set becomes scalar without a message, where chooseKernels would exit.
    gKernels.set = kernelSetSupported(set) ? set : KernelSet::scalar;
    gKernels.chosen = true;
}

}  // namespace platform
