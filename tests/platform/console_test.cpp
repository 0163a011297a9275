#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/machine/console.h"
#include "platform/machine/display.h"
#include "platform/headless/headless.h"
#include "platform/host/session.h"
#include "platform/machine/state.h"
#include "platform/host/text_screen.h"

namespace {

using platform::pc;

std::string row(int r) {
    std::string text;
    for (const auto& cell : pc().text[r]) text += static_cast<char>(cell.character);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override { platform::startHeadless({}); }
};

TEST_F(ConsoleTest, LineEndsAndCursor) {
    platform::clearScreen();
    platform::writeText("ab\r\ncd");
    platform::writeLine();
    platform::writeText("e\rf");
    EXPECT_EQ(row(0), "ab");
    EXPECT_EQ(row(1), "cd");
    EXPECT_EQ(row(2), "f");
    EXPECT_EQ(pc().cursorRow, 2);
    EXPECT_EQ(pc().cursorColumn, 1);
    // a bare line feed keeps the column
    platform::writeText("\nx");
    EXPECT_EQ(row(3), " x");
}

TEST_F(ConsoleTest, ColoursKeepTheBackground) {
    EXPECT_EQ(pc().textAttribute, 0x07);
    platform::clearScreen();
    platform::setTextColor(13);
    platform::writeText("A");
    platform::setTextColor(0x1E);  // only the low four bits count
    platform::writeText("B");
    EXPECT_EQ(pc().text[0][0].attribute, 0x0D);
    EXPECT_EQ(pc().text[0][1].attribute, 0x0E);
    // clearing uses the current colours
    platform::clearScreen();
    EXPECT_EQ(pc().text[24][79].attribute, 0x0E);
    EXPECT_EQ(pc().text[24][79].character, ' ');
}

TEST_F(ConsoleTest, WrapsAtColumn80AndScrollsAtTheBottom) {
    platform::clearScreen();
    platform::writeText(std::string(81, 'w'));
    EXPECT_EQ(row(0), std::string(80, 'w'));
    EXPECT_EQ(row(1), "w");
    platform::clearScreen();
    for (int i = 0; i < 26; ++i) {
        platform::writeText(std::to_string(i));
        platform::writeLine();
    }
    // lines 0 and 1 scrolled off; the cursor stays on the bottom line
    EXPECT_EQ(row(0), "2");
    EXPECT_EQ(row(23), "25");
    EXPECT_EQ(row(24), "");
    EXPECT_EQ(pc().cursorRow, 24);
}

TEST_F(ConsoleTest, BackspaceAndBellDoNotPrint) {
    platform::clearScreen();
    platform::writeText("ab\bc\a");
    EXPECT_EQ(row(0), "ac");
    // other control codes are glyphs
    platform::writeText("\x03");
    EXPECT_EQ(pc().text[0][2].character, 3);
}

TEST_F(ConsoleTest, TextScreenAsUtf8) {
    platform::clearScreen();
    platform::writeText("\x03 caf\x82 \xDB");
    platform::writeLine();
    platform::writeLine();
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    platform::writeTextScreen(out, false, true);
    std::fclose(out);
    EXPECT_EQ(std::string(buffer, size), "\u2665 caf\u00e9 \u2588\n");
    std::free(buffer);
    out = open_memstream(&buffer, &size);
    platform::writeTextScreen(out, false, false);
    std::fclose(out);
    EXPECT_EQ(std::string(buffer, size), "\u2665 caf\u00e9 \u2588\n" + std::string(24, '\n'));
    std::free(buffer);
}

// A full disk must not pass for a written screen: the failure shows up at
// the flush, after every fwrite has gone into the buffer.
TEST_F(ConsoleTest, TextScreenToAFullDeviceFails) {
    platform::clearScreen();
    platform::writeText("help");
    for (const bool ansi : {false, true}) {
        std::FILE* full = std::fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        int error = -1;
        EXPECT_FALSE(platform::writeTextScreen(full, ansi, true, &error)) << ansi;
        EXPECT_EQ(error, ENOSPC) << ansi;
        std::fclose(full);
    }
    // and a good stream reports success with no error
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    int error = -1;
    EXPECT_TRUE(platform::writeTextScreen(out, true, true, &error));
    EXPECT_EQ(error, 0);
    std::fclose(out);
    std::free(buffer);
}

// The closing screen of a windowed demo goes to standard output; when that
// is a full disk the user is told on stderr, in one line.
TEST(ConsoleDeathTest, PrintedScreenToAFullStandardOutputIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto printToFullStdout = [](const char* programName) {
        platform::startHeadless({});
        platform::writeText("closing help");
        const int full = open("/dev/full", O_WRONLY);
        if (full < 0 || dup2(full, 1) < 0) std::_Exit(9);
        std::_Exit(platform::printTextScreen(stdout, false, programName) ? 0 : 1);
    };
    EXPECT_EXIT(printToFullStdout("vesk"), testing::ExitedWithCode(1),
                "^vesk: cannot write the text screen to standard output: No space left on device\n$");
    EXPECT_EXIT(printToFullStdout(nullptr), testing::ExitedWithCode(1),
                "^cannot write the text screen to standard output: No space left on device\n$");
}

}  // namespace
