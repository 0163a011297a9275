// The kernel sets seen from outside: DEMOS_KERNELS picks one, a bad name
// ends the program, and every set gives the same pictures byte for byte.
// Also the scripted keyboard's order of delivery.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/kernel_sets.h"
#include "tests/support/files.h"

#include "platform/machine/console.h"
#include "platform/machine/display.h"
#include "platform/headless/headless.h"
#include "platform/machine/kernels.h"

namespace {

using testsupport::slurp;

using platform::KernelSet;

struct CaptureRun {
    int code;
    std::string out;
    std::string err;
};

std::string tempPath(const std::string& name) { return testsupport::tempPath("kernel_runs", name); }

// capture with DEMOS_KERNELS set to kernels (unset when empty)
CaptureRun capture(const std::string& kernels, const std::string& args) {
    const std::string out = tempPath("stdout"), err = tempPath("stderr");
    const std::string env = kernels.empty() ? "env -u DEMOS_KERNELS " : "env DEMOS_KERNELS=" + kernels + " ";
    const std::string command = env + CAPTURE_PATH + " " + args + " >" + out + " 2>" + err + " </dev/null";
    const int status = std::system(command.c_str());
    CaptureRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return run;
}

const std::vector<KernelSet> kSets = testsupport::builtKernelSets();

TEST(KernelRunsTest, UnknownKernelSetEndsWithOneLineAndCode2) {
    std::vector<std::string> names = {"avx3", "SCALAR", "sse2", "avx2 "};
    // a set this build has no code for, or one the CPU cannot run
    for (KernelSet set : platform::kAllKernelSets)
        if (!platform::kernelSetSupported(set)) names.push_back(platform::kernelSetName(set));
    for (const std::string& name : names) {
        const CaptureRun run = capture(std::string("'") + name + "'", "vesk --frames 2");
        EXPECT_EQ(run.code, 2) << name;
        EXPECT_NE(run.err.find("DEMOS_KERNELS"), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
}

TEST(KernelRunsTest, EmptyKernelSetCountsAsUnset) {
    const CaptureRun run = capture("''", "torvane --frames 2 --bench");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find(std::string(platform::kernelSetName(platform::bestKernelSet())) + " kernels"),
              std::string::npos)
        << run.out;
}

TEST(KernelRunsTest, BenchNamesTheKernelSetInUse) {
    for (KernelSet set : kSets) {
        if (!platform::kernelSetSupported(set)) continue;
        const CaptureRun run = capture(platform::kernelSetName(set), "vesk --frames 5 --bench");
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_NE(run.out.find(std::string(platform::kernelSetName(set)) + " kernels"), std::string::npos)
            << run.out;
    }
    const CaptureRun best = capture("", "torvane --frames 3 --bench");
    ASSERT_EQ(best.code, 0) << best.err;
    EXPECT_NE(best.out.find(std::string(platform::kernelSetName(platform::bestKernelSet())) + " kernels"),
              std::string::npos)
        << best.out;
}

// Whole runs with every set the CPU has: the dumps (every frame's picture
// and palette) must be the same bytes.
void expectSameDumps(const std::string& args) {
    std::string reference;
    for (KernelSet set : kSets) {
        if (!platform::kernelSetSupported(set)) continue;
        const std::string dump = tempPath(std::string("k_") + platform::kernelSetName(set) + ".dump");
        const CaptureRun run = capture(platform::kernelSetName(set), args + " --dump " + dump);
        ASSERT_EQ(run.code, 0) << run.err;
        const std::string bytes = slurp(dump);
        std::remove(dump.c_str());
        ASSERT_FALSE(bytes.empty());
        if (reference.empty())
            reference = bytes;
        else
            EXPECT_TRUE(bytes == reference) << platform::kernelSetName(set) << ": " << args;
    }
}

TEST(KernelRunsTest, TorvaneDumpsAreTheSameOnEveryKernelSet) {
    // light size down to 1 and up past 16, a new landscape, the strip on
    std::string keys;
    for (int i = 0; i < 16; ++i) keys += " --key " + std::to_string(2 + i) + ":l";
    keys += " --key 24:Enter --key 26:c --key 28:o --key 29:o";
    for (int i = 0; i < 6; ++i) keys += " --key " + std::to_string(30 + i) + ":p";
    expectSameDumps("torvane --frames 40" + keys);
}

TEST(KernelRunsTest, VeskDumpsAreTheSameOnEveryKernelSet) {
    // a wider and a narrower window, no cooling and the most cooling,
    // smoothing and the title on
    std::string keys = " --key 20:+ --key 21:+ --key 40:Down --key 60:S --key 61:T";
    for (int i = 0; i < 12; ++i) keys += " --key " + std::to_string(70 + i) + ":Right";
    for (int i = 0; i < 20; ++i) keys += " --key " + std::to_string(100 + i) + ":-";
    for (int i = 0; i < 25; ++i) keys += " --key " + std::to_string(125 + i) + ":Left";
    expectSameDumps("vesk --frames 170 --clock 20:15:00.00" + keys);
    // water and a cleared base under a narrower and a wider window, and
    // random values: cold parts of the fire over a base that lights up again
    expectSameDumps("vesk --frames 50 --key 3:+ --key 6:+ --key 10:- --key 12:W --key 20:C --key 30:W");
    expectSameDumps("vesk --frames 40 --clock 07:30:15.42 --key 5:Space");
}

// Scripted keys arrive by frame, in the order given within a frame, however
// the script lists them.
TEST(KernelRunsTest, ScriptedKeysArriveByFrameInGivenOrder) {
    platform::HeadlessConfig config;
    config.frames = 10;
    auto key = [](int frame, char c) { return platform::ScheduledKey{frame, {static_cast<std::uint8_t>(c), 0}}; };
    config.keys = {key(3, 'c'), key(1, 'a'), key(3, 'd'), key(0, 'z'), key(1, 'b'), key(2, 'x')};
    platform::startHeadless(config);
    auto drain = [] {
        std::string got;
        while (platform::keyPressed()) got.push_back(static_cast<char>(platform::readKey()));
        return got;
    };
    EXPECT_EQ(drain(), "zab");  // frame 1 is the next to run
    platform::frameEnd();
    EXPECT_EQ(drain(), "x");
    platform::frameEnd();
    EXPECT_EQ(drain(), "cd");
    platform::frameEnd();
    EXPECT_EQ(drain(), "");
}

}  // namespace
