/*
 * Settles which set of vector loops the program runs. A set counts as usable when two bit masks
 * agree, the targets compiled in and the targets the CPU can run. The result sits in one record
 * shared by the whole program, written at start from the environment or the best usable set, or
 * later by an explicit override. Readers that come before either get the best set worked out on
 * the spot.
 */
#include "platform/machine/kernels.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if !defined(DEMOS_SCALAR_ONLY)
#include "hwy/targets.h"
#endif

namespace platform {

#if !defined(DEMOS_SCALAR_ONLY)
// The header spells these bits as plain numbers so that it needs no Highway include; a Highway
// with other numbers stops the build here.
static_assert(static_cast<std::int64_t>(KernelSet::sse4) == HWY_SSE4);
static_assert(static_cast<std::int64_t>(KernelSet::avx2) == HWY_AVX2);
static_assert(static_cast<std::int64_t>(KernelSet::avx512) == HWY_AVX3);
static_assert(static_cast<std::int64_t>(KernelSet::neon) == HWY_NEON);
static_assert(static_cast<std::int64_t>(KernelSet::wasm) == HWY_WASM);
#endif

namespace {

// The flag tells a deliberate scalar choice from no choice yet, as both leave set at scalar.
struct KernelChoice {
    KernelSet set = KernelSet::scalar;
    bool chosen = false;
};

KernelChoice gKernels;

std::int64_t targetBit(KernelSet set) { return static_cast<std::int64_t>(set); }

// The Highway targets this CPU can run. A build with one target only (the
// browser's) has no detection of its own: the engine that loaded its code
// runs it.
std::int64_t runnableTargets() {
#if defined(DEMOS_SCALAR_ONLY)
    return 0;
#elif defined(HWY_COMPILE_ONLY_STATIC)
    return HWY_STATIC_TARGET;
#else
    // (asked once: the library looks at the CPU again on every call, and
    // in a virtual machine each look traps to the host)
    static const std::int64_t targets = hwy::SupportedTargets();
    return targets;
#endif
}

}  // namespace

const char* kernelSetName(KernelSet set) {
    switch (set) {
        case KernelSet::sse4: return "sse4";
        case KernelSet::avx2: return "avx2";
        case KernelSet::avx512: return "avx512";
        case KernelSet::neon: return "neon";
        case KernelSet::wasm: return "wasm";
        case KernelSet::scalar: break;
    }
    return "scalar";
}

bool kernelSetBuilt(KernelSet set) {
    if (set == KernelSet::scalar) return true;
#if defined(DEMOS_SCALAR_ONLY)
    return false;
#else
    return (HWY_TARGETS & targetBit(set)) != 0;
#endif
}

bool kernelSetSupported(KernelSet set) {
    // Scalar has the value 0, so the mask test below would reject it.
    if (set == KernelSet::scalar) return true;
    return kernelSetBuilt(set) && (runnableTargets() & targetBit(set)) != 0;
}

KernelSet bestKernelSet() {
    // The list runs from best to scalar, so the first hit wins and scalar ends the search at the
    // latest.
    for (KernelSet set : kAllKernelSets)
        if (kernelSetSupported(set)) return set;
    return KernelSet::scalar;
}

void chooseKernels(const char* programName) {
    const char* forced = std::getenv("DEMOS_KERNELS");
    KernelSet set = bestKernelSet();
    if (forced != nullptr && forced[0] != '\0') {
        bool known = false;
        for (KernelSet s : kAllKernelSets) {
            // The match is exact and case-sensitive: "avx2" is found, "AVX2" is unknown.
            if (std::strcmp(forced, kernelSetName(s)) == 0) {
                set = s;
                known = true;
            }
        }
        if (!known) {
            std::string names;
            for (KernelSet s : kAllKernelSets) {
                if (!kernelSetBuilt(s)) continue;
                if (!names.empty()) names += ", ";
                names += kernelSetName(s);
            }
            std::fprintf(stderr, "%s: DEMOS_KERNELS=%s is not a kernel set of this build (%s)\n", programName,
                         forced, names.c_str());
            std::exit(2);
        }
        // Tested before CPU support, which is also false for a set that was not built and would
        // put the blame on the CPU.
        if (!kernelSetBuilt(set)) {
            std::fprintf(stderr, "%s: DEMOS_KERNELS=%s: this build has no %s kernels\n", programName, forced,
                         forced);
            std::exit(2);
        }
        if (!kernelSetSupported(set)) {
            std::fprintf(stderr, "%s: DEMOS_KERNELS=%s: this CPU cannot run the %s kernels\n", programName,
                         forced, forced);
            std::exit(2);
        }
    }
    gKernels.set = set;
    gKernels.chosen = true;
}

KernelSet kernelSet() { return gKernels.chosen ? gKernels.set : bestKernelSet(); }

void setKernelSet(KernelSet set) {
    // An unsupported set turns into scalar, and that still counts as chosen.
    gKernels.set = kernelSetSupported(set) ? set : KernelSet::scalar;
    gKernels.chosen = true;
}

}  // namespace platform
