/*
 * Gives the shared settings and start tick their storage and start values.
 */
#include "torvane/records.h"

namespace torvane {

BumpSettings settings;
std::uint32_t startTick = 0;

}  // namespace torvane
