// The capture tool's key names, key script and clock.
#include "tools/capture_args.h"

#include "platform/machine/keys.h"

namespace tools {

using namespace platform;

namespace {

// Takes plain decimal digits only, so a sign, a space or empty text fails. The limit of 12
// characters keeps the sum below 10^12, so it cannot overflow before the range test. On failure
// value may hold a partial result.
bool parseNumber(std::string_view text, long long limit, long long& value) {
    if (text.empty() || text.size() > 12) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= limit;
}

}  // namespace

// Tries the fixed names first, then #N, ext:N and a single character; key is written only on
// success.
bool parseKeyName(std::string_view name, Keystroke& key) {
    struct Named {
        std::string_view name;
        Keystroke key;
    };
    static constexpr Named kNames[] = {
        {"Enter", kKeyEnter},         {"Esc", kKeyEsc},           {"Tab", kKeyTab},
        {"Space", kKeySpace},         {"Backspace", kKeyBackspace}, {"Up", {0, scan::kUp}},
        {"Down", {0, scan::kDown}},   {"Left", {0, scan::kLeft}},   {"Right", {0, scan::kRight}},
    };
    for (const Named& n : kNames) {
        if (name == n.name) {
            key = n.key;
            return true;
        }
    }
    long long value = 0;
    // A lone "#" is too short for this branch and falls through to the one-character case, giving
    // the '#' key itself.
    if (name.size() > 1 && name[0] == '#') {
        if (!parseNumber(name.substr(1), 255, value)) return false;
        key = Keystroke{static_cast<std::uint8_t>(value), 0};
        return true;
    }
    if (name.size() > 4 && name.substr(0, 4) == "ext:") {
        if (!parseNumber(name.substr(4), 255, value)) return false;
        key = Keystroke{0, static_cast<std::uint8_t>(value)};
        return true;
    }
    // Codes 33 to 126 pass; a blank has to be written as Space.
    if (name.size() == 1 && name[0] > 32 && name[0] < 127) {
        key = Keystroke{static_cast<std::uint8_t>(name[0]), 0};
        return true;
    }
    return false;
}

// Splits at the first colon only, so "120:ext:72" is ext:72 at frame 120 and "5::" is the colon
// key at frame 5.
bool parseScheduledKey(std::string_view text, ScheduledKey& key) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    long long frame = 0;
    if (!parseNumber(text.substr(0, colon), 100000000, frame)) return false;
    Keystroke k{};
    if (!parseKeyName(text.substr(colon + 1), k)) return false;
    key = ScheduledKey{static_cast<int>(frame), k};
    return true;
}

bool parseClock(std::string_view text, std::int64_t& ns) {
    // HH:MM:SS with an optional .hh
    long long h = 0, m = 0, s = 0, hh = 0;
    // Checking the length first keeps the fixed positions below inside the text.
    if (text.size() != 8 && text.size() != 11) return false;
    if (text[2] != ':' || text[5] != ':') return false;
    if (!parseNumber(text.substr(0, 2), 23, h) || !parseNumber(text.substr(3, 2), 59, m) ||
        !parseNumber(text.substr(6, 2), 59, s))
        return false;
    if (text.size() == 11 && (text[8] != '.' || !parseNumber(text.substr(9, 2), 99, hh)))
        return false;
    // "01:02:03.50" is 3723 seconds, then 372350 hundredths, then 3723500000000 ns.
    ns = ((h * 3600 + m * 60 + s) * 100 + hh) * 10000000LL;
    return true;
}

}  // namespace tools
