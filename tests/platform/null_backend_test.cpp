// The null backend, the template of a backend, runs programs as a window
// does: keys in, the window's keys kept from the program, closing as Esc.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/host/options.h"
#include "platform/machine/backend.h"
#include "platform/machine/console.h"
#include "platform/machine/display.h"
#include "platform/null/null.h"
#include "tests/support/small_programs.h"

namespace {

using platform::KeyModifiers;
using platform::NullKeyPress;
using platform::PcKey;

constexpr KeyModifiers kPlain{};
constexpr KeyModifiers kCtrl{false, true, false, false, false};

TEST(NullBackendTest, RunsTheSmallestProgramToItsEsc) {
    const NullKeyPress esc[] = {{3, PcKey::Escape, kPlain, 0}};
    EXPECT_EQ(platform::runNull("test", tests::endAfterEsc, esc, 1, 0, nullptr), 7);
    EXPECT_EQ(platform::nullFramesDone(), 3);
    EXPECT_EQ(platform::getVideoMode(), 0x13);
    // closed after frame 5 as a window is: Esc comes in frame 6
    EXPECT_EQ(platform::runNull("test", tests::endAfterEsc, nullptr, 0, 5, nullptr), 7);
    EXPECT_EQ(platform::nullFramesDone(), 6);
}

// Text mode: the keys a program reads, typed and extended; the window's
// keys never reach it; a wait for a key that will never come ends as a
// closed window's.
std::string gRead;
int readKeysProgram() {
    for (;;) {
        const int c = platform::readKey();
        gRead += std::to_string(c) + " ";
        if (c == 27) break;
        platform::writeText(std::string(1, static_cast<char>(c == 0 ? '0' : c)));
    }
    platform::writeText("speed ");
    platform::writeText(std::to_string(platform::currentSpeed()));
    return 3;
}

TEST(NullBackendTest, KeysGoInAndTheWindowsKeysStayOut) {
    const NullKeyPress presses[] = {
        {0, PcKey::X, kPlain, U'x'},         // text input
        {0, PcKey::F12, kCtrl, 0},           // the window's: double the speed
        {0, PcKey::F5, kCtrl, 0},            // the window's: a screenshot (no window: nothing)
        {0, PcKey::Up, kPlain, 0},           // an extended key: 0, then 72
        {0, PcKey::E, kPlain, U'\u00e9'},  // text in code page 437: 130
    };
    gRead.clear();
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(platform::runNull("test", readKeysProgram, presses, 5, 0, out), 3);
    EXPECT_EQ(gRead, "120 0 72 130 27 ");
    EXPECT_EQ(platform::currentSpeed(), 2 * platform::kPeriodSpeed);
    std::rewind(out);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
    std::fclose(out);
    EXPECT_EQ(std::string(line), "x0H\u00e9speed 140172\n");
}

}  // namespace
