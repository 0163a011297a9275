// The capture tool's key script and clock arguments.
#include <gtest/gtest.h>

#include "tools/capture_args.h"

namespace {

using platform::ScheduledKey;

// Rows with ok false carry zeros as filler: their fields are skipped, since only the refusal
// matters.
TEST(KeyScriptTest, Names) {
    struct Case {
        const char* text;
        bool ok;
        int frame;
        int character;
        int scan;
    };
    // The text is frame, colon, key. In "3::" the second colon is itself the key; "#200" gives a
    // character code, and 256 is refused because it exceeds a byte.
    const Case cases[] = {
        {"5:Right", true, 5, 0, 77},  {"0:+", true, 0, '+', 0},     {"1:Up", true, 1, 0, 72},
        {"2:Down", true, 2, 0, 80},   {"3:Left", true, 3, 0, 75},   {"4:Enter", true, 4, 13, 28},
        {"4:Esc", true, 4, 27, 1},    {"4:Tab", true, 4, 9, 15},    {"4:Space", true, 4, 32, 57},
        {"4:Backspace", true, 4, 8, 14}, {"3::", true, 3, ':', 0}, {"2:#200", true, 2, 200, 0},
        {"2:#0", true, 2, 0, 0},      {"7:ext:112", true, 7, 0, 112}, {"10:?", true, 10, '?', 0},
        {"x:Up", false, 0, 0, 0},     {"5:Foo", false, 0, 0, 0},    {"5:#256", false, 0, 0, 0},
        {"-1:a", false, 0, 0, 0},     {"5:", false, 0, 0, 0},       {"5", false, 0, 0, 0},
        {"5:ext:", false, 0, 0, 0},   {"5:#x", false, 0, 0, 0},     {"5:ab", false, 0, 0, 0},
        {"5: ", false, 0, 0, 0},      {":a", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ScheduledKey key{};
        // A wrong verdict ends the test here, before fields of a failed parse are compared.
        ASSERT_EQ(tools::parseScheduledKey(c.text, key), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(key.frame, c.frame) << c.text;
        EXPECT_EQ(key.key.character, c.character) << c.text;
        // The scan code is compared only for character 0, as in Right's 0 and 77.
        if (c.character == 0) {
            EXPECT_EQ(key.key.scanCode, c.scan) << c.text;
        }
    }
}

TEST(KeyScriptTest, Clock) {
    std::int64_t ns = 0;
    EXPECT_TRUE(tools::parseClock("23:59:59.99", ns));
    // 23:59:59 is second 86399, so .99 makes 8639999 hundredths of 10000000 ns each.
    EXPECT_EQ(ns, (86399LL * 100 + 99) * 10000000LL);
    EXPECT_TRUE(tools::parseClock("07:05:03", ns));
    EXPECT_EQ(ns, (7LL * 3600 + 5 * 60 + 3) * 1000000000LL);
    // A fraction of one or three digits is refused, as are single-digit fields and hour 24.
    for (const char* bad : {"24:00:00", "1:2:3", "12:60:00", "12:00:60", "12:00:00.5", "12-00-00",
                            "", "12:00:00.100"})
        EXPECT_FALSE(tools::parseClock(bad, ns)) << bad;
}

}  // namespace
