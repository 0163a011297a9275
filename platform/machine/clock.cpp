// The clock: the time of day from the backend, as BIOS timer ticks.
#include <time.h>

#include <algorithm>

#include "platform/machine/console.h"
#include "platform/machine/state.h"

namespace platform {

std::int64_t machineTimeOfDayNs() {
    const PlatformState& s = pc();
    return s.backend && s.backend->timeOfDayNs ? s.backend->timeOfDayNs() : 0;
}

std::int64_t localTimeOfDayNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // a leap second counts as the second before it
    const std::int64_t seconds = local.tm_hour * 3600LL + local.tm_min * 60LL + std::min(local.tm_sec, 59);
    return seconds * 1000000000LL + now.tv_nsec;
}

std::uint32_t biosTicks() {
    // 1193182 / 65536 ticks per second since midnight
    // floor(ns * 1193182 / (65536 * 10^9)), split to stay in 64 bits
    const std::uint64_t ns = static_cast<std::uint64_t>(std::max<std::int64_t>(0, machineTimeOfDayNs()));
    const std::uint64_t seconds = ns / 1000000000u, fraction = ns % 1000000000u;
    const std::uint64_t a = seconds * 1193182u;  // a day of seconds: about 1.03e11
    const std::uint64_t whole = a / 65536u, part = a % 65536u;
    const auto ticks =
        static_cast<std::uint32_t>(whole + (part * 1000000000u + fraction * 1193182u) / (65536u * 1000000000ull));
    const PlatformState& s = pc();
    return s.tap && s.tap->clockRead ? s.tap->clockRead('t', ticks) : ticks;
}

}  // namespace platform
