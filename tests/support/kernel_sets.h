// The kernel sets this build has, for tests run on each of them.
#pragma once

#include <vector>

#include "platform/machine/kernels.h"

namespace testsupport {

inline std::vector<platform::KernelSet> builtKernelSets() {
    std::vector<platform::KernelSet> sets;
    for (platform::KernelSet set : platform::kAllKernelSets)
        if (platform::kernelSetBuilt(set)) sets.push_back(set);
    return sets;
}

}  // namespace testsupport
