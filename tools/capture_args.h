// The capture tool's arguments that name keys and times: its key script
// and its clock.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/headless/headless.h"

namespace tools {

using platform::Keystroke;
using platform::ScheduledKey;

// Key names: one printable character, Enter Esc Tab
// Space Backspace, Up Down Left Right, #N (the byte N), ext:N (0 then N).
bool parseKeyName(std::string_view name, Keystroke& key);
// "F:NAME" with F >= 0.
bool parseScheduledKey(std::string_view text, ScheduledKey& key);
// "HH:MM:SS.hh" (hundredths optional) to nanoseconds since midnight.
bool parseClock(std::string_view text, std::int64_t& ns);

}  // namespace tools
