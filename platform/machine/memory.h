// Memory as DOS hands it to a program: the blocks a program takes at
// start-up. A block stays the program's until the program gives it back or
// the platform is reset for the next run of a program (the end of the
// process, in a window).
#pragma once

#include <cstddef>

namespace platform {

// Exit code of a program that cannot get the memory it needs.
inline constexpr int kExitNoMemory = 203;

// Blocks start on a cache line.
inline constexpr std::size_t kMemoryAlignment = 64;

// A block of `bytes` bytes, every one 0; nullptr when none can be had (a
// program holds at most a few blocks at once).
void* allocateMemory(std::size_t bytes);
// Gives a block back (nullptr: nothing happens).
void releaseMemory(void* block);
// Lets only `blocks` more allocations succeed (negative: as many as the
// system gives): how a test or the capture tool makes memory run out.
// resetPlatform lifts the limit.
void limitMemory(int blocks);

}  // namespace platform
