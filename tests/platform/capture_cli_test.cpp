// The capture tool as a user runs it: arguments, errors, outputs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct CaptureRun {
    int code;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string tempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/capture_cli_" + std::to_string(getpid()) + "_" + name;
}

CaptureRun capture(const std::string& args) {
    const std::string out = tempPath("stdout"), err = tempPath("stderr");
    const std::string command =
        std::string(CAPTURE_PATH) + " " + args + " >" + out + " 2>" + err + " </dev/null";
    const int status = std::system(command.c_str());
    CaptureRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return run;
}

TEST(CaptureCliTest, BadArgumentsNameTheProblemAndShowUsage) {
    struct Case {
        const char* args;
        const char* named;
    };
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
    };
    for (const Case& c : cases) {
        const CaptureRun run = capture(c.args);
        EXPECT_EQ(run.code, 2) << c.args;
        const std::string first = run.err.substr(0, run.err.find('\n'));
        EXPECT_NE(first.find(c.named), std::string::npos) << c.args << ": " << run.err;
        EXPECT_NE(run.err.find("usage: capture"), std::string::npos) << c.args;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << c.args << ": " << run.err;
    }
}

#ifdef HAVE_TORVANE
TEST(CaptureCliTest, TorvaneRunIsRepeatableByteForByte) {
    const std::string dump1 = tempPath("t1.dump"), dump2 = tempPath("t2.dump");
    const std::string text = tempPath("t.txt"), png = tempPath("t.png");
    const CaptureRun a = capture("torvane --frames 4 --key 2:Tab --key 3:c --dump " + dump1 + " --text " +
                          text + " --png " + png);
    ASSERT_EQ(a.code, 0) << a.err;
    const CaptureRun b = capture("torvane --frames 4 --key 2:Tab --key 3:c --dump " + dump2);
    ASSERT_EQ(b.code, 0) << b.err;
    const std::string d1 = slurp(dump1), d2 = slurp(dump2);
    EXPECT_EQ(d1.size(), 4u * (64000 + 768));
    EXPECT_TRUE(d1 == d2);
    const std::string screen = slurp(text);
    EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 25);
    EXPECT_NE(screen.find("Torvane 10/98"), std::string::npos) << screen;
    EXPECT_EQ(slurp(png).substr(1, 3), "PNG");
    for (const std::string& f : {dump1, dump2, text, png}) std::remove(f.c_str());
}

TEST(CaptureCliTest, BenchPrintsFramesPerSecond) {
    const CaptureRun run = capture("torvane --frames 20 --bench");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("frames per second"), std::string::npos) << run.out;
}
#endif

#ifdef HAVE_VESK
TEST(CaptureCliTest, VeskClockDecidesTheFire) {
    const std::string a = tempPath("v1.dump"), b = tempPath("v2.dump"), c = tempPath("v3.dump");
    const std::string text = tempPath("v.txt");
    ASSERT_EQ(capture("vesk --frames 30 --clock 10:11:12.13 --dump " + a + " --text " + text).code, 0);
    ASSERT_EQ(capture("vesk --frames 30 --clock 10:11:12.13 --dump " + b).code, 0);
    ASSERT_EQ(capture("vesk --frames 30 --clock 10:11:12.14 --dump " + c).code, 0);
    EXPECT_TRUE(slurp(a) == slurp(b));
    EXPECT_FALSE(slurp(a) == slurp(c));
    const std::string screen = slurp(text);
    EXPECT_NE(screen.find("Vesk V2.3,  a hot burning stuff"), std::string::npos) << screen;
    for (const std::string& f : {a, b, c, text}) std::remove(f.c_str());
}
#endif

}  // namespace
