// The capture tool as a user runs it: arguments, errors, outputs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/files.h"
#include "tests/support/text_screen.h"

namespace {

using testsupport::slurp;

// The limit test on frame time picks its keys by comparing with this name, so a change here also
// changes what that test types.
constexpr const char* PROGRAM = "torvane";

// Holds what one run left behind. code is the exit status, or -1 when the shell did not exit
// normally; out is read from the temporary file, so output sent elsewhere with stdoutTo does not
// appear in it.
struct CaptureRun {
    int code;
    std::string out;
    std::string err;
};

std::string tempPath(const std::string& name) { return testsupport::tempPath("capture_cli", name); }

// Runs the tool; standard output goes to stdoutTo when given.
CaptureRun capture(const std::string& args, const std::string& stdoutTo = "") {
    const std::string out = tempPath("stdout"), err = tempPath("stderr");
    // The shell splits args at blanks, so one string can carry a whole command line; paths put
    // into it are not quoted and must hold no blanks or shell characters. With /dev/null as input,
    // a read from standard input meets end of file instead of waiting for a terminal.
    const std::string command = std::string(CAPTURE_PATH) + " " + args + " >" +
                                (stdoutTo.empty() ? out : stdoutTo) + " 2>" + err + " </dev/null";
    // system() returns only after the shell has ended, so both files are complete when they are
    // read below.
    const int status = std::system(command.c_str());
    // Exit statuses lie between 0 and 255, so -1 cannot match a code that a test expects.
    CaptureRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return run;
}

TEST(CaptureCliTest, BadArgumentsNameTheProblemAndShowUsage) {
    struct Case {
        const char* args;
        // Text that the first error line must contain. Where the value is quoted, as in '0', the
        // quotes belong to the match, so a stray 0 elsewhere in the line does not satisfy it.
        const char* named;
    };
    // Several rows sit just past a limit: key 4:a is one frame beyond a run of 3, and 655351 ms is
    // 65535.1 hundredths of a second, where the 16-bit delay field of a GIF ends at 65535.
    const Case cases[] = {
        {"", "no program"},
        {"doom --frames 3", "doom"},
        {"vesk", "--frames"},
        {"vesk --frames 0", "'0'"},
        {"vesk --frames abc", "'abc'"},
        {"vesk --frames 3 --key 5:Foo", "5:Foo"},
        {"vesk --frames 3 --key Up", "Up"},
        {"vesk --frames 3 --answer Hello", "Hello"},
        {"vesk --frames 3 --clock 25:00:00", "25:00:00"},
        {"vesk --frames 3 --frame-ms -1", "-1"},
        {"vesk --frames 3 --frame-ms 0", "'0'"},
        {"vesk --frames 3 --colour", "--colour"},
        {"vesk --frames 3 --png", "--png"},
        // options that count once
        {"vesk --frames 3 --frames 4", "--frames given more than once"},
        {"vesk --frames 3 --png a.png --png b.png", "--png given more than once"},
        {"vesk --frames 3 --dump a --dump b", "--dump given more than once"},
        {"vesk --frames 3 --text a --text b", "--text given more than once"},
        {"vesk --frames 3 --clock 10:00:00 --clock 11:00:00", "--clock given more than once"},
        {"vesk --frames 3 --frame-ms 5 --frame-ms 5", "--frame-ms given more than once"},
        {"vesk --frames 3 --bench --bench", "--bench given more than once"},
        // a benchmark measures the demo alone
        {"vesk --frames 3 --bench --png a.png", "--bench"},
        {"vesk --frames 3 --dump a --bench", "--bench"},
        {"vesk --frames 3 --bench --text a", "--bench"},
        // a key the run never reaches
        {"vesk --frames 3 --key 4:a", "key 4:a comes after the last frame (3)"},
        {"vesk --frames 3 --key 1:a --key 9:Esc", "key 9:Esc"},
        // a frame longer than a GIF frame can stand (655.35 s)
        {"vesk --frames 2 --frame-ms 655351 --gif a.gif", "--frame-ms 655351"},
    };
    // The checks are EXPECTs, so a failing row does not hide the rows after it; c.args in the
    // message tells which one failed.
    for (const Case& c : cases) {
        const CaptureRun run = capture(c.args);
        EXPECT_EQ(run.code, 2) << c.args;
        // Only the first line is searched, because the usage text after it may mention the same
        // option and would make the check pass by accident. Without a newline, find gives npos and
        // the whole text is taken.
        const std::string first = run.err.substr(0, run.err.find('\n'));
        EXPECT_NE(first.find(c.named), std::string::npos) << c.args << ": " << run.err;
        EXPECT_NE(run.err.find("usage: capture"), std::string::npos) << c.args;
        // Two newlines mean one line for the problem and one for the usage, with nothing further.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << c.args << ": " << run.err;
    }
}

// --help and --version wherever they stand, as for the demos; nothing is run.
TEST(CaptureCliTest, HelpAndVersionAnywhere) {
    // "doom" alone is an error with code 2 in the test above; with --help it must give 0, so the
    // request for help wins over the check of the program's name.
    for (const char* args : {"--help", "torvane --help", "vesk --frames 3 --help", "doom --help"}) {
        const CaptureRun run = capture(args);
        EXPECT_EQ(run.code, 0) << args;
        EXPECT_NE(run.out.find("usage: capture"), std::string::npos) << args;
        EXPECT_EQ(run.err, "") << args;
    }
    const CaptureRun version = capture("--version");
    EXPECT_EQ(version.code, 0);
    // rfind with position 0 can match only at the very start, which makes this a test of the
    // prefix.
    EXPECT_EQ(version.out.rfind("capture ", 0), 0u) << version.out;
    EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1) << version.out;
    for (const char* args : {"--help", "--version"}) {
        // /dev/full opens normally and fails on writing with ENOSPC. Buffered text may meet that
        // error only when it is flushed, so the exit code has to take the flush into account.
        const CaptureRun full = capture(args, "/dev/full");
        EXPECT_EQ(full.code, 1) << args;
        EXPECT_EQ(full.err, "capture: cannot write standard output: No space left on device\n") << args;
    }
}

// --key and --answer are the options that may be repeated.
TEST(CaptureCliTest, KeysAndAnswersMayRepeat) {
    const CaptureRun run =
        capture(std::string(PROGRAM) + " --frames 3 --key 1:a --key 2:b --answer x --answer y");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
}

// Every output that cannot be written gives exit code 1 and one line naming
// the file and the reason; a full disk is no success.
TEST(CaptureCliTest, OutputFailuresAreReported) {
    const std::string directory = tempPath("dir");
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    // The parent directory is not created, so opening the file fails with ENOENT whatever the
    // option.
    const std::string missing = tempPath("missing") + "/out";
    struct Case {
        std::string option;
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {"--dump", "/dev/full", "No space left on device"},
        {"--png", "/dev/full", "No space left on device"},
        {"--text", "/dev/full", "No space left on device"},
        {"--dump", missing, "No such file or directory"},
        {"--png", missing, "No such file or directory"},
        {"--text", missing, "No such file or directory"},
        {"--dump", directory, "Is a directory"},
        {"--png", directory, "Is a directory"},
        {"--text", directory, "Is a directory"},
    };
    for (const Case& c : cases) {
        const std::string args = std::string(PROGRAM) + " --frames 5 " + c.option + " " + c.path;
        const CaptureRun run = capture(args);
        EXPECT_EQ(run.code, 1) << args;
        // The whole of standard error is compared, so a usage text or a second message would fail
        // here. The reasons are the system's own error texts.
        EXPECT_EQ(run.err, "capture: cannot write " + c.path + ": " + c.reason + "\n") << args;
    }
    // the benchmark's line on standard output counts as well
    const CaptureRun bench = capture(std::string(PROGRAM) + " --frames 5 --bench", "/dev/full");
    EXPECT_EQ(bench.code, 1);
    EXPECT_EQ(bench.err, "capture: cannot write standard output: No space left on device\n");
    rmdir(directory.c_str());
}

// The virtual clock holds 2^62 ns for the whole run: --frames 5 allows
// frames of up to 922337203685.4775808 ms. At the limit the run must stay
// free of overflow with retrace waits and the time of day on top (the
// sanitizer build checks), one millisecond beyond it is refused.
TEST(CaptureCliTest, FrameTimeIsLimitedByWhatTheClockHolds) {
    // A std::string makes the comparison below one of characters; two const char pointers would be
    // compared by address.
    const std::string program = PROGRAM;
    const std::string keys = program == "torvane" ? " --key 1:s --key 2:f" : " --key 1:t";
    const CaptureRun edge = capture(program + " --frames 5 --frame-ms 922337203685" + keys);
    EXPECT_EQ(edge.code, 0) << edge.err;
    EXPECT_EQ(edge.err, "");
    // The first product is 4611686018430000000 ns, just over 2^62 = 4611686018427387904. The
    // second, 8999999999991000000 ns, still fits a signed 64-bit integer, so a check that looked
    // only for overflow would let it through.
    for (const char* args : {" --frames 5 --frame-ms 922337203686", " --frames 9 --frame-ms 999999999999"}) {
        const CaptureRun over = capture(program + args);
        EXPECT_EQ(over.code, 2) << args;
        const std::string first = over.err.substr(0, over.err.find('\n'));
        EXPECT_NE(first.find("--frames"), std::string::npos) << first;
        EXPECT_NE(first.find("--frame-ms"), std::string::npos) << first;
        EXPECT_NE(first.find("more than the virtual clock holds"), std::string::npos) << first;
    }
}

TEST(CaptureCliTest, TorvaneRunIsRepeatableByteForByte) {
    const std::string dump1 = tempPath("t1.dump"), dump2 = tempPath("t2.dump");
    const std::string text = tempPath("t.txt"), png = tempPath("t.png");
    // The first run writes a text screen and a picture as well, the second only the dump, so equal
    // dumps also show that the other outputs do not disturb the frames.
    const CaptureRun a = capture("torvane --frames 4 --key 2:Tab --key 3:c --dump " + dump1 + " --text " +
                          text + " --png " + png);
    ASSERT_EQ(a.code, 0) << a.err;
    const CaptureRun b = capture("torvane --frames 4 --key 2:Tab --key 3:c --dump " + dump2);
    ASSERT_EQ(b.code, 0) << b.err;
    const std::string d1 = slurp(dump1), d2 = slurp(dump2);
    // Each frame takes 64000 pixel bytes and 768 palette bytes, so four frames make 259072.
    EXPECT_EQ(d1.size(), 4u * (64000 + 768));
    // Comparing inside EXPECT_TRUE keeps a failure from printing both dumps in full.
    EXPECT_TRUE(d1 == d2);
    const std::string screen = slurp(text);
    EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 25);
    EXPECT_NE(screen.find("Torvane 10/98"), std::string::npos) << screen;
    // A PNG file starts with the byte 0x89, so the letters begin at offset 1.
    EXPECT_EQ(slurp(png).substr(1, 3), "PNG");
    for (const std::string& f : {dump1, dump2, text, png}) std::remove(f.c_str());
}

// --text writes the final text screen: each program's help, as typed in
// the golden files.
TEST(CaptureCliTest, TextIsTheClosingHelpScreen) {
    for (const char* program : {"torvane", "vesk"}) {
        const std::string text = tempPath("help.txt");
        ASSERT_EQ(capture(std::string(program) + " --frames 2 --text " + text).code, 0) << program;
        std::vector<std::string> lines;
        std::istringstream in(slurp(text));
        // Blanks at the ends of lines and empty lines at the bottom are cut, so padding of the
        // screen does not count; empty lines between others stay and must match.
        for (std::string line; std::getline(in, line);) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            lines.push_back(line);
        }
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        EXPECT_EQ(lines, testsupport::goldenLines(std::string(program) + "_help.txt")) << program;
        std::remove(text.c_str());
    }
}

TEST(CaptureCliTest, BenchPrintsFramesPerSecond) {
    const CaptureRun run = capture("torvane --frames 20 --bench");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("frames per second"), std::string::npos) << run.out;
    // the frames' work was timed: not 0 ns a frame
    const std::size_t perFrame = run.out.find(" ns per frame");
    ASSERT_NE(perFrame, std::string::npos) << run.out;
    // Searching backwards from the label finds the nearest bracket before it, so earlier brackets
    // in the line do no harm. From "(1500 ns per frame" the text between the two positions is
    // "1500".
    const std::size_t open = run.out.rfind('(', perFrame);
    ASSERT_NE(open, std::string::npos) << run.out;
    EXPECT_GT(std::stod(run.out.substr(open + 1, perFrame - open - 1)), 0.0) << run.out;
}

TEST(CaptureCliTest, VeskClockDecidesTheFire) {
    const std::string a = tempPath("v1.dump"), b = tempPath("v2.dump"), c = tempPath("v3.dump");
    const std::string text = tempPath("v.txt");
    ASSERT_EQ(capture("vesk --frames 30 --clock 10:11:12.13 --dump " + a + " --text " + text).code, 0);
    ASSERT_EQ(capture("vesk --frames 30 --clock 10:11:12.13 --dump " + b).code, 0);
    // One hundredth of a second more than in the two runs before, with all else that shapes the
    // frames equal, must be enough to change the dump.
    ASSERT_EQ(capture("vesk --frames 30 --clock 10:11:12.14 --dump " + c).code, 0);
    EXPECT_TRUE(slurp(a) == slurp(b));
    EXPECT_FALSE(slurp(a) == slurp(c));
    const std::string screen = slurp(text);
    EXPECT_NE(screen.find("Vesk V2.3,  a hot burning stuff"), std::string::npos) << screen;
    for (const std::string& f : {a, b, c, text}) std::remove(f.c_str());
}

}  // namespace
