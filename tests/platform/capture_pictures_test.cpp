// The capture tool's pictures: every frame of --gif against the --dump of
// the same run, decoded with giflib; --png and --aspect; --help.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/gif_reader.h"

namespace {

using testsupport::slurp;

// A frame in the dump is 320x200 colour indices followed by 256 DAC entries of three bytes, 64768
// bytes in all; frame k, counted from 0, starts at k * kFrameBytes.
constexpr std::size_t kScreen = 64000, kDac = 768, kFrameBytes = kScreen + kDac;

std::string tempPath(const std::string& name) { return testsupport::tempPath("capture_pictures", name); }

// Returns the exit code, or -1 if the shell did not exit normally. Standard error joins standard
// output in one file, so out, when given, receives error messages too.
int run(const std::string& args, std::string* out = nullptr) {
    const std::string stdoutPath = tempPath("stdout");
    const std::string command = std::string(CAPTURE_PATH) + " " + args + " >" + stdoutPath + " 2>&1 </dev/null";
    const int status = std::system(command.c_str());
    if (out) *out = slurp(stdoutPath);
    std::remove(stdoutPath.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<testsupport::GifFrame> readGif(const std::string& path) { return testsupport::readGif(path).frames; }

// A 6-bit DAC byte as the 8-bit colour a picture file holds.
std::uint8_t widen(std::uint8_t v) { return static_cast<std::uint8_t>((v * 255 + 31) / 63); }

// The name becomes part of file names and of the test's name, so it may hold only letters, digits
// and underscores and must be unique. A name with "cycling" in it also demands a palette change.
// args leaves out --dump and --gif, which the test adds.
struct CaptureCase {
    const char* name;
    const char* args;
};

class GifAgainstDump : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(GifAgainstDump, EveryFrameHasTheDumpsIndicesAndPalette) {
    const CaptureCase& r = GetParam();
    const std::string dump = tempPath(std::string(r.name) + ".dump"), gif = tempPath(std::string(r.name) + ".gif");
    // One run writes both files, so the comparison does not depend on two runs being alike.
    ASSERT_EQ(run(std::string(r.args) + " --dump " + dump + " --gif " + gif), 0);
    const std::string bytes = slurp(dump);
    const auto frames = readGif(gif);
    // The size must be a whole number of frames, and the GIF must have as many, before the loop
    // may index both by k.
    ASSERT_EQ(bytes.size() % kFrameBytes, 0u);
    ASSERT_EQ(frames.size(), bytes.size() / kFrameBytes);
    bool paletteChanged = false;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE(k + 1);
        const char* frame = bytes.data() + k * kFrameBytes;
        ASSERT_EQ(frames[k].width, 320);
        ASSERT_EQ(frames[k].height, 200);
        ASSERT_EQ(0, std::memcmp(frames[k].indices.data(), frame, kScreen));
        std::vector<std::uint8_t> rgb;
        // widen rounds to the nearest value: 63 gives 255, and 32 gives (8160 + 31) / 63 = 130.
        for (std::size_t i = 0; i < kDac; ++i) rgb.push_back(widen(static_cast<std::uint8_t>(frame[kScreen + i])));
        ASSERT_EQ(frames[k].rgb, rgb);
        // a 70.086 Hz run: every frame stands the 2 cs minimum
        EXPECT_EQ(frames[k].delayCs, 2);
        if (k > 0 && frames[k].rgb != frames[0].rgb) paletteChanged = true;
    }
    const std::string name = r.name;
    // The other runs may keep one palette throughout; without this check a cycling run that stood
    // still would pass unnoticed.
    if (name.find("cycling") != std::string::npos) {
        EXPECT_TRUE(paletteChanged) << "the run was meant to change the DAC";
    }
    std::remove(dump.c_str());
    std::remove(gif.c_str());
}

std::vector<CaptureCase> runs() {
    std::vector<CaptureCase> list;
    list.push_back({"torvane_cycling", "torvane --frames 40"});
    list.push_back({"torvane_frozen_strip", "torvane --frames 30 --key 5:Tab --key 6:c --key 12:Enter"});
    list.push_back({"vesk_fire", "vesk --frames 40 --key 3:Right"});
    // the palette view (every index on screen), then the help and back: the
    // DAC is loaded anew
    list.push_back({"vesk_palette", "vesk --frames 30 --key 4:p --key 10:? --answer Space --answer x"});
    return list;
}

INSTANTIATE_TEST_SUITE_P(Runs, GifAgainstDump, ::testing::ValuesIn(runs()),
                         [](const ::testing::TestParamInfo<CaptureCase>& info) { return std::string(info.param.name); });

// Frame K of a GIF has the pixels of --png of a run to frame K; with
// --aspect both are 1600x1200, each pixel 5x6.
TEST(CapturePictures, GifFrameAgreesWithPngAndAspectScalesBoth) {
    const std::string gif = tempPath("k.gif"), png = tempPath("k.png");
    const std::string gifAspect = tempPath("ka.gif"), pngAspect = tempPath("ka.png");
    ASSERT_EQ(run("torvane --frames 12 --gif " + gif), 0);
    ASSERT_EQ(run("torvane --frames 7 --png " + png), 0);
    ASSERT_EQ(run("torvane --frames 7 --gif " + gifAspect + " --aspect"), 0);
    ASSERT_EQ(run("torvane --frames 7 --png " + pngAspect + " --aspect"), 0);
    // Index 6 is the seventh frame in both GIFs, the last one of the 7-frame runs.
    const auto frames = readGif(gif), big = readGif(gifAspect);
    ASSERT_EQ(frames.size(), 12u);
    ASSERT_EQ(big.size(), 7u);
    ASSERT_EQ(big[6].width, 1600);
    ASSERT_EQ(big[6].height, 1200);
    // The steps are smaller than the 5x6 blocks, so each source pixel is still sampled at least
    // once. Point (9, 10) belongs to column 9 / 5 = 1 and row 10 / 6 = 1, which is index 321 of
    // the small frame.
    for (int y = 0; y < 1200; y += 5)
        for (int x = 0; x < 1600; x += 3)
            ASSERT_EQ(big[6].indices[static_cast<std::size_t>(y * 1600 + x)],
                      frames[6].indices[static_cast<std::size_t>((y / 6) * 320 + x / 5)]);
    // the PNG's header: width and height
    for (const auto& [path, w, h] : {std::tuple{png, 320u, 200u}, std::tuple{pngAspect, 1600u, 1200u}}) {
        // The first 24 bytes are the 8-byte signature, the length and type of the IHDR chunk, then
        // width at 16 and height at 20, both big-endian.
        const std::string head = slurp(path).substr(0, 24);
        ASSERT_EQ(head.substr(1, 3), "PNG");
        // char may be signed: the height 200 is the byte 0xC8, which would turn negative and spoil
        // the sum without the step through unsigned char.
        const auto byte = [&](int i) { return static_cast<unsigned>(static_cast<unsigned char>(head[static_cast<std::size_t>(i)])); };
        // For 1600 the bytes are 0, 0, 6 and 64, and 6 * 256 + 64 gives the width.
        EXPECT_EQ((byte(16) << 24) | (byte(17) << 16) | (byte(18) << 8) | byte(19), w);
        EXPECT_EQ((byte(20) << 24) | (byte(21) << 16) | (byte(22) << 8) | byte(23), h);
    }
    for (const std::string& f : {gif, png, gifAspect, pngAspect}) std::remove(f.c_str());
}

TEST(CapturePictures, HelpListsEveryOptionAndTheKeyNames) {
    std::string out;
    ASSERT_EQ(run("--help", &out), 0);
    for (const char* needle : {"--frames", "--key", "--answer", "--clock", "--frame-ms", "--dump", "--png", "--gif",
                               "--aspect", "--text", "--bench", "--help", "Backspace", "ext:N", "slower than",
                               "Examples", "usage: capture"})
        EXPECT_NE(out.find(needle), std::string::npos) << needle;
}

TEST(CapturePictures, AspectWithoutAPictureIsRefused) {
    std::string out;
    // Code 2 marks a refused command line, as opposed to the 1 for an output that cannot be
    // written.
    EXPECT_EQ(run("vesk --frames 2 --aspect", &out), 2);
    EXPECT_NE(out.find("--aspect"), std::string::npos) << out;
}

TEST(CapturePictures, GifWriteFailuresNameTheFile) {
    std::string out;
    EXPECT_EQ(run("torvane --frames 3 --gif /dev/full", &out), 1);
    EXPECT_NE(out.find("cannot write /dev/full: No space left on device"), std::string::npos) << out;
    // The directory is not created, so here opening the file fails, while /dev/full above opens
    // and fails on writing.
    EXPECT_EQ(run("vesk --frames 3 --gif " + tempPath("missing") + "/x.gif", &out), 1);
    EXPECT_NE(out.find("No such file or directory"), std::string::npos) << out;
}

}  // namespace
