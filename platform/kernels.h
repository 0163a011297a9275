// The machine's instruction sets for the demos' hot loops: which kernel set
// a program runs with, chosen once at start from the CPU or forced with the
// environment variable DEMOS_KERNELS=scalar|sse2|avx2.
#pragma once

namespace platform {

enum class KernelSet { scalar, sse2, avx2 };

// "scalar", "sse2", "avx2".
const char* kernelSetName(KernelSet set);

// Whether this build and this CPU can run the set. scalar always can; the
// others only on x86 builds whose CPU has the instructions.
bool kernelSetSupported(KernelSet set);

// The best set the CPU can run.
KernelSet bestKernelSet();

// Program start: reads DEMOS_KERNELS and fixes the set in use. An unknown
// name, or one the CPU cannot run, prints one line on stderr (starting
// with the program's name) and ends the program with exit code 2.
void chooseKernels(const char* programName);

// The set in use; on first use without chooseKernels, chosen as it would.
KernelSet kernelSet();

// Fixes the set in use (tests and benchmarks); it must be supported.
void setKernelSet(KernelSet set);

}  // namespace platform
