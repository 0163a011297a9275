// The capture tool's outputs when things go wrong: a path that cannot be
// opened, a full device, a file that grows past what the disk allows, two
// outputs naming one file, a program that ends early, and signals. After
// any failure every file is as it was, byte for byte, and nothing is left
// beside it; the user is told in one line.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

using testsupport::slurp;

constexpr int kFrames = 4;
constexpr int kEarlyFrames = 2;  // Esc for frame 2 ends torvane after 2 frames
constexpr std::size_t kDumpFrame = 64000 + 768;
constexpr rlim_t kDiskLimit = 4096;  // bytes a file may grow to on the "full disk"

const char* capturePath() {
    // another build of the tool can be put to the same test
    const char* other = std::getenv("CAPTURE_UNDER_TEST");
    return other && *other ? other : CAPTURE_PATH;
}

using CaptureRun = testsupport::ToolRun;

CaptureRun runCapture(const std::vector<std::string>& args, const std::string& errPath, rlim_t fileLimit = 0) {
    return testsupport::runTool(capturePath(), args, errPath, fileLimit);
}

using testsupport::listDirectory;

void writeFile(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(testsupport::writeFile(path, bytes)) << path;
}

// A directory of the test's own, emptied at the start of each case.
class CaptureOutputsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = testsupport::tempPath("capture_outputs", "dir");
        errPath_ = testsupport::tempPath("capture_outputs", "stderr");
        clear();
    }
    void TearDown() override {
        clear();
        ::rmdir(dir_.c_str());
        std::remove(errPath_.c_str());
    }
    void clear() { testsupport::emptyDirectory(dir_); }
    std::string dir_, errPath_;
};

enum class Output { Dump, Png, Gif, Text };
constexpr Output kOutputs[] = {Output::Dump, Output::Png, Output::Gif, Output::Text};
const char* optionOf(Output o) {
    switch (o) {
        case Output::Dump: return "--dump";
        case Output::Png: return "--png";
        case Output::Gif: return "--gif";
        case Output::Text: return "--text";
    }
    return "";
}
const char* fileOf(Output o) {
    switch (o) {
        case Output::Dump: return "run.dump";
        case Output::Png: return "run.png";
        case Output::Gif: return "run.gif";
        case Output::Text: return "run.txt";
    }
    return "";
}

// What a path is like before the run.
enum class Condition {
    Absent,      // the output is not asked for
    Good,        // a file of the name exists, in a directory that can be written
    Unopenable,  // in a directory that does not exist
    FullDevice,  // /dev/full
};

// Whether a finished output holds what it should: the frames of the run,
// a PNG, a GIF with its trailer, the closing text screen.
void expectComplete(Output o, const std::string& bytes, int frames) {
    switch (o) {
        case Output::Dump:
            EXPECT_EQ(bytes.size(), static_cast<std::size_t>(frames) * kDumpFrame);
            break;
        case Output::Png:
            EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
            EXPECT_NE(bytes.find("IEND"), std::string::npos);
            break;
        case Output::Gif:
            EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
            EXPECT_EQ(bytes.back(), ';');
            break;
        case Output::Text:
            EXPECT_NE(bytes.find("Torvane 10/98"), std::string::npos);
            break;
    }
}

std::string oldBytes(Output o) { return std::string("an earlier file of the user's: ") + fileOf(o) + "\n"; }

// Every output in every condition with every other, run to its end and
// ended early by the program itself: the exit code, one line telling the
// first failure, and all or nothing of the files written.
TEST_F(CaptureOutputsTest, EveryCombinationOfOutputsAndFailures) {
    const std::string missing = dir_ + "/no such directory/";
    int combinations = 1;
    for (int i = 0; i < 4; ++i) combinations *= 4;
    for (int combination = 0; combination < combinations; ++combination) {
        Condition conditions[4];
        for (int i = 0, c = combination; i < 4; ++i, c /= 4) conditions[i] = static_cast<Condition>(c % 4);
        for (const bool early : {false, true}) {
            clear();
            std::vector<std::string> args = {"torvane", "--frames", std::to_string(kFrames)};
            if (early) args.insert(args.end(), {"--key", std::to_string(kEarlyFrames) + ":Esc"});
            std::string path[4];
            std::string trace = early ? "early end:" : "normal end:";
            bool unopenable = false, anyFailure = false;
            std::set<std::string> failureLines;  // one of them is what is told
            std::string firstUnopenable;
            for (int i = 0; i < 4; ++i) {
                const Output o = kOutputs[i];
                switch (conditions[i]) {
                    case Condition::Absent: continue;
                    case Condition::Good:
                        path[i] = dir_ + "/" + fileOf(o);
                        writeFile(path[i], oldBytes(o));
                        break;
                    case Condition::Unopenable:
                        path[i] = missing + fileOf(o);
                        if (!unopenable)
                            firstUnopenable = "capture: cannot write " + path[i] + ": No such file or directory\n";
                        unopenable = true;
                        break;
                    case Condition::FullDevice:
                        path[i] = "/dev/full";
                        failureLines.insert("capture: cannot write /dev/full: No space left on device\n");
                        anyFailure = true;
                        break;
                }
                args.insert(args.end(), {optionOf(o), path[i]});
                trace += std::string(" ") + optionOf(o) + " " + path[i];
            }
            SCOPED_TRACE(trace);
            const bool wantsPng = conditions[1] != Condition::Absent;
            if (early && wantsPng && conditions[1] != Condition::Unopenable) {
                failureLines.insert("capture: the program ended after " + std::to_string(kEarlyFrames) + " of " +
                                    std::to_string(kFrames) + " frames; no picture for " + path[1] + "\n");
                anyFailure = true;
            }
            const CaptureRun run = runCapture(args, errPath_);
            const bool success = !unopenable && !anyFailure;
            if (unopenable) {
                EXPECT_EQ(run.code, 1);
                EXPECT_EQ(run.err, firstUnopenable);
            } else if (anyFailure) {
                EXPECT_EQ(run.code, 1);
                EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
                EXPECT_EQ(failureLines.count(run.err), 1u) << run.err;
            } else {
                EXPECT_EQ(run.code, 0) << run.err;
                EXPECT_EQ(run.err, "");
            }
            // the directory holds the outputs asked for and nothing else
            std::set<std::string> expected;
            for (int i = 0; i < 4; ++i) {
                if (conditions[i] != Condition::Good) continue;
                expected.insert(fileOf(kOutputs[i]));
                const std::string bytes = slurp(path[i]);
                if (success)
                    expectComplete(kOutputs[i], bytes, early ? kEarlyFrames : kFrames);
                else
                    EXPECT_EQ(bytes, oldBytes(kOutputs[i])) << fileOf(kOutputs[i]) << " was changed";
            }
            EXPECT_EQ(listDirectory(dir_), expected);
            if (::testing::Test::HasFailure()) return;  // one combination's report is enough
        }
    }
}

// A disk that is full for what each output needs: the file that was there
// stays as it was, the user is told, nothing is left beside it. The text
// screen is small, so with it a dump is asked for that cannot be written.
TEST_F(CaptureOutputsTest, AFullDiskLeavesEveryFileAsItWas) {
    for (const Output o : kOutputs) {
        for (const bool early : {false, true}) {
            SCOPED_TRACE(std::string(optionOf(o)) + (early ? ", early end" : ", normal end"));
            clear();
            std::vector<std::string> args = {"torvane", "--frames", std::to_string(kFrames)};
            if (early) args.insert(args.end(), {"--key", std::to_string(kEarlyFrames) + ":Esc"});
            const std::string path = dir_ + "/" + fileOf(o);
            writeFile(path, oldBytes(o));
            args.insert(args.end(), {optionOf(o), path});
            std::set<std::string> expected = {fileOf(o)};
            std::string told = "capture: cannot write " + path + ": File too large\n";
            if (o == Output::Text) {
                const std::string dump = dir_ + "/" + fileOf(Output::Dump);
                args.insert(args.end(), {"--dump", dump});
                told = "capture: cannot write " + dump + ": File too large\n";
            }
            if (o == Output::Png && early)
                told = "capture: the program ended after " + std::to_string(kEarlyFrames) + " of " +
                       std::to_string(kFrames) + " frames; no picture for " + path + "\n";
            const CaptureRun run = runCapture(args, errPath_, kDiskLimit);
            EXPECT_EQ(run.code, 1) << run.err;
            EXPECT_EQ(run.err, told);
            EXPECT_EQ(slurp(path), oldBytes(o));
            EXPECT_EQ(listDirectory(dir_), expected);
        }
    }
}

// Two outputs that name one file, however they are spelt: refused before
// anything is written.
TEST_F(CaptureOutputsTest, TwoOutputsNamingOneFileAreRefused) {
    const std::string file = dir_ + "/same";
    const std::string link = dir_ + "/link";
    struct Spelling {
        std::string first, second;
        bool exists;
    };
    const Spelling spellings[] = {
        {file, file, true},
        {file, file, false},
        {file, dir_ + "/../" + dir_.substr(dir_.rfind('/') + 1) + "/./same", false},
        {file, link, true},  // a link to it
    };
    for (int a = 0; a < 4; ++a) {
        for (int b = a + 1; b < 4; ++b) {
            for (const Spelling& s : spellings) {
                for (const bool early : {false, true}) {
                    clear();
                    if (s.exists) writeFile(file, "mine\n");
                    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
                    const std::vector<std::string> args = {
                        "torvane", "--frames", std::to_string(kFrames), "--key", (early ? "2:Esc" : "1:Enter"),
                        optionOf(kOutputs[a]), s.first, optionOf(kOutputs[b]), s.second};
                    SCOPED_TRACE(s.first + " " + s.second);
                    const CaptureRun run = runCapture(args, errPath_);
                    EXPECT_EQ(run.code, 2);
                    const std::string first = run.err.substr(0, run.err.find('\n'));
                    EXPECT_EQ(first, std::string("capture: ") + optionOf(kOutputs[a]) + " and " +
                                         optionOf(kOutputs[b]) + " name the same file '" + s.second + "'");
                    EXPECT_NE(run.err.find("usage: capture"), std::string::npos);
                    if (s.exists) {
                        EXPECT_EQ(slurp(file), "mine\n");
                    }
                    const std::set<std::string> left =
                        s.exists ? std::set<std::string>{"same", "link"} : std::set<std::string>{"link"};
                    EXPECT_EQ(listDirectory(dir_), left);
                }
            }
        }
    }
}

// SIGINT, SIGTERM and SIGHUP in the middle of a long run: the program ends
// as the signal would end it, and the files are as they were.
TEST_F(CaptureOutputsTest, SignalsDuringARunLeaveTheFilesAsTheyWere) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        clear();
        std::vector<std::string> args = {"torvane", "--frames", "100000000"};
        std::set<std::string> expected;
        for (const Output o : {Output::Dump, Output::Gif, Output::Png, Output::Text}) {
            const std::string path = dir_ + "/" + fileOf(o);
            writeFile(path, oldBytes(o));
            args.insert(args.end(), {optionOf(o), path});
            expected.insert(fileOf(o));
        }
        std::vector<char*> argv;
        std::string program = capturePath();
        argv.push_back(program.data());
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
        // once the dump has grown past its first frames, the run is well under way
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool running = false;
        while (!running && std::chrono::steady_clock::now() < deadline) {
            for (const std::string& name : listDirectory(dir_)) {
                struct stat st {};
                if (!expected.count(name) && ::stat((dir_ + "/" + name).c_str(), &st) == 0 &&
                    static_cast<std::size_t>(st.st_size) > 4 * kDumpFrame)
                    running = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(running) << "no temporary file grew";
        ::kill(pid, sig);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        for (const Output o : {Output::Dump, Output::Gif, Output::Png, Output::Text})
            EXPECT_EQ(slurp(dir_ + "/" + fileOf(o)), oldBytes(o)) << fileOf(o);
        EXPECT_EQ(listDirectory(dir_), expected);
    }
}

// A new file gets the mode any new file gets; a file replaced keeps its own.
TEST_F(CaptureOutputsTest, FilesGetTheModesTheyWouldHave) {
    const std::string fresh = dir_ + "/fresh.txt", kept = dir_ + "/kept.txt";
    writeFile(kept, "mine\n");
    ASSERT_EQ(::chmod(kept.c_str(), 0600), 0);
    const mode_t previous = ::umask(022);
    const CaptureRun run = runCapture({"torvane", "--frames", "2", "--text", fresh, "--dump", kept}, errPath_);
    ::umask(previous);
    ASSERT_EQ(run.code, 0) << run.err;
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), 2 * kDumpFrame);
}

// A directory that may not be written, and a file in it that may not be
// written: told at once, the file as it was. (Root may write anywhere: the
// case cannot be made then.)
TEST_F(CaptureOutputsTest, AReadOnlyDirectoryIsToldAtOnce) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
    const std::string file = dir_ + "/run.dump";
    writeFile(file, oldBytes(Output::Dump));
    ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
    const CaptureRun run = runCapture({"torvane", "--frames", "2", "--dump", file}, errPath_);
    ::chmod(dir_.c_str(), 0755);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "capture: cannot write " + file + ": Permission denied\n");
    EXPECT_EQ(slurp(file), oldBytes(Output::Dump));
    EXPECT_EQ(listDirectory(dir_), std::set<std::string>{"run.dump"});
}

}  // namespace
