// Output files put in place only when complete, and the window's numbered
// screenshots that never take a name that is there already.
#include "platform/host/output_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "platform/machine/display.h"
#include "platform/host/captures.h"
#include "tests/support/files.h"

namespace {

using testsupport::slurp;

using testsupport::listDirectory;

// ASSERT_TRUE returns from the function it stands in, so a failed write marks the test as failed
// but the calling test carries on.
void writeFile(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(testsupport::writeFile(path, bytes)) << path;
}

// Each test works in dir_, while other_ is a path outside it, for files that must not show up in a
// listing of dir_. Clearing in SetUp as well keeps what an aborted run left behind from counting
// as taken names.
class OutputFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = testsupport::tempPath("output_file_test", "dir");
        other_ = testsupport::tempPath("output_file_test", "elsewhere");
        clear();
    }
    void TearDown() override {
        // rmdir removes only an empty directory, so the files have to go first.
        clear();
        ::rmdir(dir_.c_str());
        std::remove(other_.c_str());
    }
    void clear() { testsupport::emptyDirectory(dir_); }
    std::string dir_, other_;
};

// Until the commit the old file is there as it was; the commit replaces it
// at once; a discard leaves it. Nothing else stays in the directory.
TEST_F(OutputFileTest, AFileIsReplacedOnlyWhenComplete) {
    const std::string path = dir_ + "/out.bin";
    // The discard pass runs first, and each pass writes the old contents again, so both start from
    // the same state.
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit);
        writeFile(path, "old\n");
        platform::OutputFile file;
        int error = 0;
        ASSERT_TRUE(platform::outputOpen(file, path.c_str(), error)) << std::strerror(error);
        std::fputs("new and longer\n", file.stream);
        // Without the flush the new bytes could still sit in the stream's buffer, and the next
        // check would pass even if the stream wrote straight to out.bin.
        std::fflush(file.stream);
        EXPECT_EQ(slurp(path), "old\n");
        EXPECT_EQ(listDirectory(dir_).size(), 2u) << "the temporary file beside it";
        if (commit) {
            ASSERT_TRUE(platform::outputCommit(file, error)) << std::strerror(error);
            EXPECT_EQ(slurp(path), "new and longer\n");
        } else {
            platform::outputDiscard(file);
            EXPECT_EQ(slurp(path), "old\n");
        }
        EXPECT_EQ(listDirectory(dir_), std::set<std::string>{"out.bin"});
    }
}

// A link at the name: the file it names is replaced, the link stays. A
// device is written as it is, and stays a device.
TEST_F(OutputFileTest, LinksAreFollowedAndDevicesWrittenInPlace) {
    writeFile(other_, "old\n");
    const std::string link = dir_ + "/link";
    ASSERT_EQ(::symlink(other_.c_str(), link.c_str()), 0);
    platform::OutputFile file;
    int error = 0;
    ASSERT_TRUE(platform::outputOpen(file, link.c_str(), error));
    std::fputs("new\n", file.stream);
    ASSERT_TRUE(platform::outputCommit(file, error));
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and report the regular file behind it.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(slurp(other_), "new\n");

    // The same OutputFile is opened again after its commit. Putting a new file at this name would
    // turn the device into a regular file, which the S_ISCHR check below would catch.
    ASSERT_TRUE(platform::outputOpen(file, "/dev/null", error));
    EXPECT_TRUE(file.inPlace);
    std::fputs("nothing\n", file.stream);
    ASSERT_TRUE(platform::outputCommit(file, error));
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // Failed opens report an errno value through error: EISDIR for a directory at the name, ENOENT
    // for a parent directory that does not exist.
    EXPECT_FALSE(platform::outputOpen(file, dir_.c_str(), error));
    EXPECT_EQ(error, EISDIR);
    EXPECT_FALSE(platform::outputOpen(file, (dir_ + "/missing/x").c_str(), error));
    EXPECT_EQ(error, ENOENT);
}

// Numbered names: a number is taken only when every name of it is free; a
// name that exists, as a file or as a link, is never written through.
TEST_F(OutputFileTest, NumberedNamesAreTakenOnlyWhenAllAreFree) {
    writeFile(other_, "somebody else's\n");
    // Numbers 1 to 4 are each blocked by just one name, in a different way: a raw file, a raw link
    // to an existing file, a picture file, and a dangling link. A check that follows links would
    // take the last for free, and creating through it would make its target. The first free number
    // is therefore 5.
    writeFile(dir_ + "/demo-0001-raw.png", "mine 1\n");
    ASSERT_EQ(::symlink(other_.c_str(), (dir_ + "/demo-0002-raw.png").c_str()), 0);
    writeFile(dir_ + "/demo-0003.png", "mine 3\n");
    ASSERT_EQ(::symlink("/nonexistent/dangling", (dir_ + "/demo-0004.png").c_str()), 0);
    // Listed before the temporary files are opened, so the later comparison also notices one that
    // stays behind.
    const std::set<std::string> before = listDirectory(dir_);
    platform::OutputFile files[2];
    int error = 0;
    for (platform::OutputFile& f : files) {
        ASSERT_TRUE(platform::outputOpenIn(f, dir_.c_str(), error));
        // Files and suffixes pair up by index, so the differing contents show which file ended up
        // under which name.
        std::fputs(&f == &files[0] ? "picture\n" : "raw\n", f.stream);
    }
    static const char* const kSuffixes[] = {".png", "-raw.png"};
    char chosen[platform::kOutputPathMax];
    ASSERT_TRUE(platform::commitNumbered(files, 2, kSuffixes, 2, dir_.c_str(), "demo", chosen, sizeof chosen, error))
        << std::strerror(error);
    EXPECT_EQ(std::string(chosen), dir_ + "/demo-0005.png");
    EXPECT_EQ(slurp(dir_ + "/demo-0005.png"), "picture\n");
    EXPECT_EQ(slurp(dir_ + "/demo-0005-raw.png"), "raw\n");
    EXPECT_EQ(slurp(dir_ + "/demo-0001-raw.png"), "mine 1\n");
    EXPECT_EQ(slurp(dir_ + "/demo-0003.png"), "mine 3\n");
    EXPECT_EQ(slurp(other_), "somebody else's\n");
    std::set<std::string> after = before;
    after.insert({"demo-0005.png", "demo-0005-raw.png"});
    EXPECT_EQ(listDirectory(dir_), after) << "no other file made, no temporary file left";

    // one file (a text screen's picture): its number's other name must be free too
    writeFile(dir_ + "/demo-0006-raw.png", "mine 6\n");
    ASSERT_TRUE(platform::outputOpenIn(files[0], dir_.c_str(), error));
    std::fputs("text\n", files[0].stream);
    // One file but still both suffixes: the second is only checked, not written. Number 5 was
    // taken above and 6 is blocked by its raw name, so the file gets 7.
    ASSERT_TRUE(platform::commitNumbered(files, 1, kSuffixes, 2, dir_.c_str(), "demo", chosen, sizeof chosen, error));
    EXPECT_EQ(std::string(chosen), dir_ + "/demo-0007.png");
    EXPECT_EQ(slurp(dir_ + "/demo-0006-raw.png"), "mine 6\n");
    EXPECT_FALSE(listDirectory(dir_).count("demo-0006.png"));
}

platform::Snapshot graphicsSnapshot() {
    platform::Snapshot s{};
    s.mode = platform::kModeGraphics;
    // The fixed seed gives the same noise on every run. Noise hardly compresses, which the
    // small-disk test below needs to make the pictures large. The higher bits are used because the
    // low bits of such a generator repeat quickly.
    unsigned seed = 12345;
    for (auto& b : s.screen) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    // All three levels stay within the DAC's 0..63; entry 100, for example, is red 36, green 25,
    // blue 27.
    for (int i = 0; i < 256; ++i)
        s.dac[static_cast<std::size_t>(i)] = platform::PaletteEntry{static_cast<std::uint8_t>(i & 63),
                                                                   static_cast<std::uint8_t>((i >> 2) & 63),
                                                                   static_cast<std::uint8_t>(63 - (i & 63))};
    return s;
}

// The names a screenshot and a finished recording took are handed back
// (for the window's messages); "" when nothing was kept.
TEST_F(OutputFileTest, SavedNamesAreHandedBack) {
    const platform::Snapshot snapshot = graphicsSnapshot();
    writeFile(dir_ + "/demo-0001.png", "mine\n");
    char saved[platform::kOutputPathMax] = "untouched";
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(platform::saveScreenshot(snapshot, platform::BlinkPhase{true, true}, dir_.c_str(), "demo", saved,
                                         sizeof saved));
    EXPECT_EQ(std::string(saved), dir_ + "/demo-0002.png");
    // Filled again so that an empty string below must have been written by the failing call.
    std::snprintf(saved, sizeof saved, "untouched");
    EXPECT_FALSE(platform::saveScreenshot(snapshot, platform::BlinkPhase{true, true}, (dir_ + "/demo-0001.png").c_str(),
                                          "demo", saved, sizeof saved));
    EXPECT_STREQ(saved, "");
    platform::Recording recording;
    ASSERT_TRUE(platform::startRecording(recording, dir_.c_str(), "demo", 0));
    platform::recordSnapshot(recording, snapshot, 0, "demo");
    std::snprintf(saved, sizeof saved, "untouched");
    platform::stopRecording(recording, 100000000, "demo", saved, sizeof saved);
    // The recording gets number 1 although demo-0001.png and demo-0002.png exist, as only .gif
    // names count for it.
    EXPECT_EQ(std::string(saved), dir_ + "/demo-0001.gif");
    platform::Recording empty;
    ASSERT_TRUE(platform::startRecording(empty, dir_.c_str(), "demo", 0));
    // saved still holds the .gif path of the first recording here, so the empty string shows that
    // it was cleared.
    platform::stopRecording(empty, 100000000, "demo", saved, sizeof saved);
    EXPECT_STREQ(saved, "") << "a recording with no picture keeps no file";
    ::testing::internal::GetCapturedStderr();
}

// A directory that is a file, and a screenshot that does not fit: one line
// says why, and no file of it is kept.
TEST_F(OutputFileTest, AScreenshotThatCannotBeSavedLeavesNothing) {
    const platform::Snapshot snapshot = graphicsSnapshot();
    const std::string file = dir_ + "/a file";
    writeFile(file, "mine\n");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(platform::saveScreenshot(snapshot, platform::BlinkPhase{true, true}, file.c_str(), "demo"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "demo: cannot save a screenshot: " + file + ": Not a directory\n");
    EXPECT_EQ(slurp(file), "mine\n");

    // the raw picture no longer fits on a disk that took the 4:3 one
    platform::FileError error;
    const std::string aspect = other_;
    ASSERT_TRUE(platform::writeIndexedPng(aspect.c_str(), snapshot.screen, snapshot.dac, true, error));
    struct stat st {};
    ASSERT_EQ(::stat(aspect.c_str(), &st), 0);
    // The size rounded up to whole 4096-byte pages, plus one page: 10000 bytes would give 12288 +
    // 4096 = 16384. The first picture fits, but the second, 64000 pixels of noise, cannot fit in
    // what is left.
    const long disk = (st.st_size + 4095) / 4096 * 4096 + 4096;
    // The child keeps the new mount and the redirected stderr away from the test process.
    const pid_t pid = fork();
    if (pid == 0) {
        // The order matters: the child first gets its own mount namespace, then makes its mounts
        // private so that the tmpfs does not spread back to the parent. Any step that fails ends
        // with 77, which the parent turns into a skip.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, ("size=" + std::to_string(disk)).c_str()) != 0)
            _exit(77);
        const std::string err = testsupport::tempPath("output_file_test", "stderr");
        std::freopen(err.c_str(), "w", stderr);
        const bool saved = platform::saveScreenshot(snapshot, platform::BlinkPhase{true, true}, dir_.c_str(), "demo");
        // Closing flushes the message to the file before it is read back.
        std::fclose(stderr);
        const std::string told = slurp(err);
        std::remove(err.c_str());
        // The tmpfs hides the file written to dir_ earlier, so an empty listing means that no part
        // of the screenshot stayed. _exit ends the child without running exit handlers or the rest
        // of the test program.
        _exit(!saved && listDirectory(dir_).empty() &&
                      told == "demo: cannot save a screenshot: " + dir_ + ": No space left on device\n"
                  ? 0
                  : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The exit status means something only after a normal exit; a child killed by a signal fails
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no small file system to be had (needs root)";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a file of the screenshot was kept, or the message differs";
}

}  // namespace
