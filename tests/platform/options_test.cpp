// The windowed programs' command line, the speed ladder of Ctrl+F11 and
// Ctrl+F12, and how a speed is shown.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/options.h"

namespace {

using platform::CommandLine;
using platform::ScaleMode;
using platform::WindowOptions;

// What one call of the parser leaves behind, with the error copied out of its local buffer so that
// it outlives the call.
struct Parsed {
    CommandLine result;
    WindowOptions options;
    std::string error;
};

// Runs the parser as main would, with a program name in front as argument 0. The list is taken by
// value, so the insertion does not change the caller's case.
Parsed parse(std::vector<const char*> args) {
    args.insert(args.begin(), "demo");
    Parsed p{};
    char error[256];
    // The buffer starts with a text of its own, so a test that expects an empty error proves that
    // a good parse clears it.
    std::snprintf(error, sizeof error, "untouched");
    p.result = platform::parseCommandLine(static_cast<int>(args.size()), args.data(), p.options, error,
                                          sizeof error);
    p.error = error;
    return p;
}

// Joins the arguments for the failure trace, each after a space, so an empty argument shows as a
// trailing or double space.
std::string describe(const std::vector<const char*>& args) {
    std::string s;
    for (const char* a : args) s += std::string(" ") + a;
    return s;
}

TEST(CommandLineTest, Defaults) {
    const Parsed p = parse({});
    EXPECT_EQ(p.result, CommandLine::Run);
    EXPECT_EQ(p.error, "");
    EXPECT_FALSE(p.options.fullscreen);
    // A size of 0 by 0 means that no --window was given.
    EXPECT_EQ(p.options.width, 0);
    EXPECT_EQ(p.options.height, 0);
    EXPECT_EQ(p.options.scale, ScaleMode::Sharp);
    EXPECT_EQ(p.options.speed, 70086);  // 70.086 per second
    EXPECT_TRUE(p.options.vsync);
    EXPECT_FALSE(p.options.stats);
}

TEST(CommandLineTest, GoodCommandLines) {
    struct Case {
        std::vector<const char*> args;
        bool fullscreen;
        int width, height;
        ScaleMode scale;
        std::int64_t speed;
        bool vsync, stats;
    };
    constexpr ScaleMode kSharp = ScaleMode::Sharp;
    // Values may follow as the next argument or after an equals sign, and the options may come in
    // any order. Speeds are stored in thousandths per second, so 35 becomes 35000, and 0 stands
    // for max. The limits themselves are accepted: 320x240 and 16384x16384 for the window, 1 and
    // 100000 for the speed.
    const Case cases[] = {
        {{"--fullscreen"}, true, 0, 0, kSharp, 70086, true, false},
        {{"--stats"}, false, 0, 0, kSharp, 70086, true, true},
        {{"--window", "1280x960"}, false, 1280, 960, kSharp, 70086, true, false},
        {{"--window=800x600"}, false, 800, 600, kSharp, 70086, true, false},
        {{"--window", "320x240"}, false, 320, 240, kSharp, 70086, true, false},  // the smallest
        {{"--window", "16384x16384"}, false, 16384, 16384, kSharp, 70086, true, false},
        {{"--scale", "sharp"}, false, 0, 0, kSharp, 70086, true, false},
        {{"--scale", "integer"}, false, 0, 0, ScaleMode::Integer, 70086, true, false},
        {{"--scale=nearest"}, false, 0, 0, ScaleMode::Nearest, 70086, true, false},
        {{"--speed", "max"}, false, 0, 0, kSharp, 0, true, false},
        {{"--speed=max"}, false, 0, 0, kSharp, 0, true, false},
        {{"--speed", "1"}, false, 0, 0, kSharp, 1000, true, false},
        {{"--speed", "70"}, false, 0, 0, kSharp, 70000, true, false},
        {{"--speed=1000"}, false, 0, 0, kSharp, 1000000, true, false},
        {{"--speed", "100000"}, false, 0, 0, kSharp, 100000000, true, false},
        {{"--vsync", "off"}, false, 0, 0, kSharp, 70086, false, false},
        {{"--vsync=on"}, false, 0, 0, kSharp, 70086, true, false},
        {{"--vsync", "off", "--vsync", "on"}, false, 0, 0, kSharp, 70086, true, false},  // the last counts
        {{"--speed", "5", "--speed", "max"}, false, 0, 0, kSharp, 0, true, false},
        {{"--fullscreen", "--window", "1024x768", "--scale", "integer", "--speed", "35", "--vsync", "off",
          "--stats"},
         true, 1024, 768, ScaleMode::Integer, 35000, false, true},
        {{"--stats", "--scale=nearest", "--window=640x480", "--speed=max", "--fullscreen"},
         true, 640, 480, ScaleMode::Nearest, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.args));
        const Parsed p = parse(c.args);
        // A refused line ends the whole test here, not just this case, and prints the parser's own
        // message.
        ASSERT_EQ(p.result, CommandLine::Run) << p.error;
        EXPECT_EQ(p.error, "");
        EXPECT_EQ(p.options.fullscreen, c.fullscreen);
        EXPECT_EQ(p.options.width, c.width);
        EXPECT_EQ(p.options.height, c.height);
        EXPECT_EQ(p.options.scale, c.scale);
        EXPECT_EQ(p.options.speed, c.speed);
        EXPECT_EQ(p.options.vsync, c.vsync);
        EXPECT_EQ(p.options.stats, c.stats);
    }
}

TEST(CommandLineTest, BadCommandLinesNameTheOptionOrValue) {
    struct Case {
        std::vector<const char*> args;
        const char* named;  // must appear in the message
    };
    // Several cases lie one step past a limit: 100001, 319x240, 320x239 and 16385x480. A speed of
    // 0 is refused although 0 is the stored form of max, which must be asked for by name. Values
    // are matched by case, so MAX, Sharp and 640X480 fail, and options without a value refuse one
    // after an equals sign. The quotes in '0' and '1' ask for the value itself, as a bare digit
    // could also match some other number in the message.
    const Case cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"-x"}, "-x"},
        {{"--fullscreen", "--colour"}, "--colour"},
        {{"--speed"}, "--speed"},  // missing values
        {{"--window"}, "--window"},
        {{"--scale"}, "--scale"},
        {{"--vsync"}, "--vsync"},
        {{"--stats", "--vsync"}, "--vsync"},
        {{"--speed", "0"}, "'0'"},
        {{"--speed", "100001"}, "100001"},
        {{"--speed", "abc"}, "abc"},
        {{"--speed", "-5"}, "-5"},
        {{"--speed", "1.5"}, "1.5"},
        {{"--speed", ""}, "speed"},
        {{"--speed=MAX"}, "MAX"},
        {{"--speed", "99999999999"}, "99999999999"},
        {{"--window", "319x240"}, "319x240"},
        {{"--window", "320x239"}, "320x239"},
        {{"--window", "100"}, "100"},
        {{"--window", "axb"}, "axb"},
        {{"--window", "640x"}, "640x"},
        {{"--window", "x480"}, "x480"},
        {{"--window", "640X480"}, "640X480"},
        {{"--window", "640x480x2"}, "640x480x2"},
        {{"--window", "16385x480"}, "16385x480"},
        {{"--window=-640x480"}, "-640x480"},
        {{"--scale", "foo"}, "foo"},
        {{"--scale", "Sharp"}, "Sharp"},
        {{"--vsync", "maybe"}, "maybe"},
        {{"--vsync", "1"}, "'1'"},
        {{"stray"}, "stray"},
        {{"--stats", "extra"}, "extra"},
        {{"--stats=1"}, "--stats"},
        {{"--fullscreen=yes"}, "--fullscreen"},
        {{"--help=me"}, "--help"},
        {{"--version=2"}, "--version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.args));
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.result, CommandLine::Error);
        EXPECT_NE(p.error.find(c.named), std::string::npos) << p.error;
        EXPECT_EQ(p.error.find('\n'), std::string::npos) << "one line: " << p.error;
    }
}

TEST(CommandLineTest, ErrorTextFitsTheBufferItIsGiven) {
    const char* args[] = {"demo", "--scale", "a-rather-long-scale-name-that-does-not-fit"};
    WindowOptions options;
    char error[16];
    // Fills all 15 characters before the terminator, so leftovers of the old text cannot pass for
    // the new message.
    std::snprintf(error, sizeof error, "xxxxxxxxxxxxxxx");
    EXPECT_EQ(platform::parseCommandLine(3, args, options, error, sizeof error), CommandLine::Error);
    EXPECT_LT(std::string(error).size(), sizeof error);
    // The fixed part takes 10 of the 15 characters that fit; how the long name is cut after that
    // is left open.
    EXPECT_EQ(std::string(error).substr(0, 10), "bad scale ");
}

TEST(CommandLineTest, HelpAndVersion) {
    struct Case {
        std::vector<const char*> args;
        CommandLine result;
    };
    // Parsing goes on after --help or --version: a later --help replaces Version, while a later
    // bad option turns the result into Error.
    const Case cases[] = {
        {{"--help"}, CommandLine::Help},
        {{"-h"}, CommandLine::Help},
        {{"--version"}, CommandLine::Version},
        {{"--stats", "--help"}, CommandLine::Help},
        {{"--version", "--speed", "max"}, CommandLine::Version},
        {{"--version", "--help"}, CommandLine::Help},
        {{"--help", "--bogus"}, CommandLine::Error},  // a bad option is still reported
        {{"--help", "--speed", "0"}, CommandLine::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.args));
        EXPECT_EQ(parse(c.args).result, c.result);
    }
}

// Collects what a print function writes by sending it to a temporary file and reading that back.
// If no file can be made the result is empty, and the callers' searches for text then fail.
std::string printed(void (*print)(std::FILE*, const platform::ProgramInfo&), const platform::ProgramInfo& info) {
    std::FILE* f = std::tmpfile();
    if (!f) return {};
    print(f, info);
    std::string text;
    // After printing, the position is at the end of the file, so without the rewind nothing would
    // be read.
    std::rewind(f);
    // The character is kept as an int, since EOF lies outside the byte values and could be
    // mistaken for one if narrowed to char.
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    std::fclose(f);
    return text;
}

TEST(CommandLineTest, HelpTellsEveryOptionAndTheWindowKeys) {
    // The third text holds the program's own keys, which the help must print along with the
    // window's keys.
    const platform::ProgramInfo info{"demo", "a test program", "  q  quits\n"};
    const std::string help = printed(platform::printHelp, info);
    const std::string version = platform::programVersion();
    // An empty version would let the digits-and-dots loop at the end pass without checking a
    // character.
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(help.find("demo " + version), 0u) << help;
    for (const char* word : {"--fullscreen", "--window", "--scale", "sharp", "integer", "nearest", "--speed",
                             "max", "--vsync", "--stats", "--help", "--version", "Alt+Enter", "Ctrl+F11",
                             "Ctrl+F12", "Pause", "q  quits", "a test program", "usage: demo"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
    const std::string usage = printed(platform::printUsage, info);
    EXPECT_EQ(usage.find("usage: demo "), 0u) << usage;
    EXPECT_NE(usage.find("--help"), std::string::npos);
    // NAME VERSION: the version is digits and dots
    for (char c : version) EXPECT_TRUE((c >= '0' && c <= '9') || c == '.') << version;
}

// ---- speed ladder ----

std::vector<std::int64_t> climb(platform::SpeedLadder ladder, void (*step)(platform::SpeedLadder&), int n) {
    // The ladder is a copy, so the caller's start stays where it was. Speeds are noted after each
    // step, which leaves the starting speed out of the list.
    std::vector<std::int64_t> speeds;
    for (int i = 0; i < n; ++i) {
        step(ladder);
        speeds.push_back(platform::ladderSpeed(ladder));
    }
    return speeds;
}

TEST(SpeedLadderTest, FromTheDefaultDoublingReachesMaxAfterTenSteps) {
    const platform::SpeedLadder start = platform::startLadder(platform::kPeriodSpeed);
    EXPECT_EQ(platform::ladderSpeed(start), 70086);
    // 70086 * 2^k for k = 1..10, then flat out, which stays
    const std::vector<std::int64_t> expected = {140172,   280344,   560688,   1121376, 2242752, 4485504,
                                                8971008, 17942016, 35884032, 71768064, 0,       0};
    // The tenth doubling gives 71768064. The next would be 143536128, above the fastest speed of
    // 100000000, so the ladder goes to 0, which means max, and further steps stay there.
    EXPECT_EQ(climb(start, platform::ladderFaster, 12), expected);
}

TEST(SpeedLadderTest, HalvingFromMaxGivesTheTopStep) {
    // Max has no number to halve, so the first step down lands on the highest doubling of the
    // period speed that is within the limit.
    platform::SpeedLadder ladder = platform::startLadder(platform::kSpeedMax);
    EXPECT_EQ(platform::ladderSpeed(ladder), 0);
    platform::ladderSlower(ladder);
    EXPECT_EQ(platform::ladderSpeed(ladder), 71768064);  // 71768.064/s
    platform::ladderSlower(ladder);
    EXPECT_EQ(platform::ladderSpeed(ladder), 35884032);
    // Two steps up from 35884032: first 71768064, then max again.
    platform::ladderFaster(ladder);
    platform::ladderFaster(ladder);
    EXPECT_EQ(platform::ladderSpeed(ladder), 0);
    // down ten steps from the top step is the period speed
    platform::ladderSlower(ladder);
    // Ten halvings undo ten doublings: 71768064 / 1024 = 70086.
    for (int i = 0; i < 10; ++i) platform::ladderSlower(ladder);
    EXPECT_EQ(platform::ladderSpeed(ladder), 70086);
}

TEST(SpeedLadderTest, HalvingStopsAtOnePerSecond) {
    // 70086 / 2^k, truncated, while at least 1000 (1 per second)
    const std::vector<std::int64_t> expected = {35043, 17521, 8760, 4380, 2190, 1095, 1095, 1095};
    // The sixth halving gives 70086 / 64 = 1095 after truncation. The next would be 547, below
    // 1000, so the speed stays at 1095.
    EXPECT_EQ(climb(platform::startLadder(platform::kPeriodSpeed), platform::ladderSlower, 8), expected);
    // and back up from the bottom
    platform::SpeedLadder ladder = platform::startLadder(platform::kPeriodSpeed);
    // Twenty steps down is far more than the six that count, and the extra ones must not be
    // remembered. Six steps up then give exactly 70086, which doubling the truncated 1095 would
    // miss, as 1095 * 64 is only 70080.
    for (int i = 0; i < 20; ++i) platform::ladderSlower(ladder);
    for (int i = 0; i < 6; ++i) platform::ladderFaster(ladder);
    EXPECT_EQ(platform::ladderSpeed(ladder), 70086);
    // from 1 per second nothing is slower
    EXPECT_EQ(climb(platform::startLadder(1000), platform::ladderSlower, 3),
              (std::vector<std::int64_t>{1000, 1000, 1000}));
    // Starts at and around the lower limit: 1999 would halve to 999 and so cannot move, and 3000
    // stops at 1500. From 100000000 there are 16 halvings before the limit holds, so 40 steps go
    // well past the bottom for each start.
    for (std::int64_t speed : {std::int64_t{1000}, std::int64_t{1999}, std::int64_t{3000}, std::int64_t{70086},
                               std::int64_t{100000000}}) {
        platform::SpeedLadder l = platform::startLadder(speed);
        for (int i = 0; i < 40; ++i) {
            platform::ladderSlower(l);
            ASSERT_GE(platform::ladderSpeed(l), 1000) << speed;
        }
    }
}

TEST(SpeedLadderTest, FromAThousandPerSecondUpTo64000ThenMax) {
    const std::vector<std::int64_t> expected = {2000000,  4000000, 8000000, 16000000,
                                                32000000, 64000000, 0,      0};
    // A start other than the period speed doubles from its own value. After 64000000 comes
    // 128000000, which is over the limit, so the ladder goes to max.
    EXPECT_EQ(climb(platform::startLadder(1000000), platform::ladderFaster, 8), expected);
    // from the fastest speed the next step is flat out
    EXPECT_EQ(climb(platform::startLadder(100000000), platform::ladderFaster, 1),
              (std::vector<std::int64_t>{0}));
    // A step down from the fastest speed halves that speed itself and does not fall back on the
    // doublings of 70086.
    EXPECT_EQ(climb(platform::startLadder(100000000), platform::ladderSlower, 2),
              (std::vector<std::int64_t>{50000000, 25000000}));
}

TEST(FormatSpeedTest, Table) {
    struct Case {
        std::int64_t speed;
        const char* text;
    };
    // Trailing zeros of the fraction go, as in 8760 to 8.76, but zeros inside it stay, as in 1001
    // to 1.001. Zeros of the whole part are kept too, so 1000000 reads 1000. A speed under one per
    // second keeps its leading 0: 500 reads 0.5.
    const Case cases[] = {
        {70086, "70.086/s"},    {140172, "140.172/s"}, {1000000, "1000/s"},      {0, "max"},
        {35043, "35.043/s"},    {71768064, "71768.064/s"}, {1000, "1/s"},       {1500, "1.5/s"},
        {8760, "8.76/s"},       {1095, "1.095/s"},     {100000000, "100000/s"}, {50000, "50/s"},
        {500, "0.5/s"},         {1001, "1.001/s"},     {17521, "17.521/s"},
    };
    for (const Case& c : cases) {
        char text[32];
        platform::formatSpeed(c.speed, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.speed;
    }
}

}  // namespace
