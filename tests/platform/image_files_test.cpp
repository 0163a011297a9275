// The PNG and GIF writers, read back with libpng and giflib.
#include "platform/host/image_files.h"
#include "platform/machine/backend.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/gif_reader.h"

#include "platform/machine/display.h"

namespace {

using platform::FileError;
using platform::Palette;
using platform::Surface320;

std::string tempPath(const std::string& name) { return testsupport::tempPath("image_files_test", name); }

// A fixed seed gives the same screen on each run. Random bytes use the whole index range and
// hardly repeat, so a shifted or lost pixel shows up in the comparison.
Surface320 randomScreen(unsigned seed) {
    std::mt19937 rng(seed);
    Surface320 s{};
    for (auto& b : s) b = static_cast<std::uint8_t>(rng());
    return s;
}

Palette randomPalette(unsigned seed) {
    std::mt19937 rng(seed);
    Palette p{};
    // Components stay within 0..63, the DAC's range, which eightBit relies on. The braces evaluate
    // from left to right, so red, green and blue take their random numbers in a fixed order.
    for (auto& e : p)
        e = platform::PaletteEntry{static_cast<std::uint8_t>(rng() % 64), static_cast<std::uint8_t>(rng() % 64),
                                   static_cast<std::uint8_t>(rng() % 64)};
    return p;
}

// The GIF read back; every file these tests write must decode.
std::vector<testsupport::GifFrame> readGif(const std::string& path, int& loopBlocks) {
    testsupport::GifContents gif = testsupport::readGif(path);
    // EXPECT is used because ASSERT returns without a value and so compiles in void functions
    // only. After a failed read the caller still gets whatever frames there are, and its own size
    // check stops the test.
    EXPECT_TRUE(gif.read) << path;
    loopBlocks = gif.applicationBlocks;
    return gif.frames;
}

// Gives red, green, blue triples in one flat list of 768 bytes, the layout in which the GIF and
// PNG readers return their palettes. The formula is written out here so that the writers are
// checked against an independent result. Input must be six-bit: a component of 64 would give 259
// and wrap to 3 in the cast.
std::vector<std::uint8_t> eightBit(const Palette& p) {
    std::vector<std::uint8_t> out;
    for (const auto& e : p) {
        // the DAC's six bits widened as (v * 255 + 31) / 63
        out.push_back(static_cast<std::uint8_t>((e.red * 255 + 31) / 63));
        out.push_back(static_cast<std::uint8_t>((e.green * 255 + 31) / 63));
        out.push_back(static_cast<std::uint8_t>((e.blue * 255 + 31) / 63));
    }
    return out;
}

// One centisecond, the unit of GIF delays; the writer takes its frame times in nanoseconds.
constexpr std::int64_t kCs = 10000000;  // ns

TEST(GifWriterTest, EveryFrameKeepsIndicesPalettesAndCarriesDelays) {
    const std::string path = tempPath("every.gif");
    const Surface320 a = randomScreen(1), b = randomScreen(2), c = randomScreen(3);
    const Palette p1 = randomPalette(10), p2 = randomPalette(11);
    platform::GifWriter gif;
    FileError error;
    ASSERT_TRUE(platform::gifOpen(gif, path.c_str(), false, error)) << error.message;
    // frames at 0, 1.4 and 9.9 cs: the first gets the minimum 2, the second
    // the remainder to 9 (9 - 2), and the last the delay given at the end
    ASSERT_TRUE(platform::gifAddEveryFrame(gif, a, p1, 0, error));
    // A frame's delay is known when the next one arrives. This call settles the first: 1.4 cs is
    // cut to 1 and raised to the minimum of 2. The next call brings the total to 9 whole cs, so
    // the second frame gets the 7 that are left, and the early excess does not add up.
    ASSERT_TRUE(platform::gifAddEveryFrame(gif, b, p2, 14 * kCs / 10, error));
    ASSERT_TRUE(platform::gifAddEveryFrame(gif, c, p1, 99 * kCs / 10, error));
    ASSERT_TRUE(platform::gifClose(gif, 5, error)) << error.message;
    int loops = 0;
    const auto frames = readGif(path, loops);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(loops, 1);
    const Surface320* screens[] = {&a, &b, &c};
    // The third frame goes back to the first palette, so a palette carried over from the frame
    // before would be noticed.
    const Palette* palettes[] = {&p1, &p2, &p1};
    const int delays[] = {2, 7, 5};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].width, 320);
        EXPECT_EQ(frames[i].height, 200);
        EXPECT_EQ(frames[i].indices, std::vector<std::uint8_t>(screens[i]->begin(), screens[i]->end()));
        EXPECT_EQ(frames[i].rgb, eightBit(*palettes[i]));
        EXPECT_EQ(frames[i].delayCs, delays[i]);
    }
    std::remove(path.c_str());
}

TEST(GifWriterTest, AspectFramesAreFiveBySixPixels) {
    const std::string path = tempPath("aspect.gif");
    const Surface320 a = randomScreen(4);
    const Palette p = randomPalette(12);
    platform::GifWriter gif;
    FileError error;
    ASSERT_TRUE(platform::gifOpen(gif, path.c_str(), true, error));
    ASSERT_TRUE(platform::gifAddEveryFrame(gif, a, p, 0, error));
    ASSERT_TRUE(platform::gifClose(gif, 2, error));
    int loops = 0;
    const auto frames = readGif(path, loops);
    ASSERT_EQ(frames.size(), 1u);
    // These sizes are asserted because the loop below indexes the pixels by them.
    ASSERT_EQ(frames[0].width, 1600);
    ASSERT_EQ(frames[0].height, 1200);
    // The steps 7 and 3 share no factor with the block size of 6 by 5, so the samples fall on each
    // position inside a block. The last sample, x = 1599 and y = 1197, belongs to source column
    // 319 and row 199.
    for (int y = 0; y < 1200; y += 7)
        for (int x = 0; x < 1600; x += 3)
            ASSERT_EQ(frames[0].indices[static_cast<std::size_t>(y * 1600 + x)], a[static_cast<std::size_t>((y / 6) * 320 + x / 5)]);
    std::remove(path.c_str());
}

// A long recording at 70.086 frames a second: frames less than 2 cs after the
// last kept one are left out evenly, and the delays add up to the time.
TEST(GifWriterTest, TimedFramesPlayInRealTimeOverALongRecording) {
    const std::string path = tempPath("timed.gif");
    platform::GifWriter gif;
    FileError error;
    ASSERT_TRUE(platform::gifOpen(gif, path.c_str(), false, error));
    const Palette p = randomPalette(13);
    Surface320 s{};
    // The clock does not start at zero, so the delays have to come from differences between frame
    // times.
    const std::int64_t start = 123456789;  // any clock
    const int frameCount = 70 * 30;        // half a minute
    std::int64_t lastNs = start;
    for (int k = 0; k < frameCount; ++k) {
        // The frame number goes into the first two pixels, low byte first, so that the kept frames
        // can be recognised when read back. One byte would not do for 2100 frames.
        s[0] = static_cast<std::uint8_t>(k);
        s[1] = static_cast<std::uint8_t>(k >> 8);
        lastNs = start + platform::retraceBoundaryNs(k);
        ASSERT_TRUE(platform::gifAddTimedFrame(gif, s, p, lastNs, error));
    }
    // The last picture stands for one more retrace period, so the recording ends one period after
    // its last frame time.
    const std::int64_t endNs = lastNs + platform::retraceBoundaryNs(1);
    // The last frame offered may have been left out, so the closing delay is counted from
    // pendingCs, the time in cs of the frame still waiting to be written. It has to be read before
    // gifClose ends the recording.
    ASSERT_TRUE(platform::gifClose(gif, endNs / kCs - gif.pendingCs, error));
    int loops = 0;
    const auto frames = readGif(path, loops);
    // A loose lower bound: about 2996 cs at 2 or 3 cs a frame makes roughly 1000 to 1500 frames.
    ASSERT_GT(frames.size(), 500u);
    long long total = 0;
    int previous = -1;
    for (const auto& f : frames) {
        EXPECT_GE(f.delayCs, 2);
        EXPECT_LE(f.delayCs, 3);  // 70 Hz: each kept frame stands 2 or 3 cs
        total += f.delayCs;
        // frames are kept in order, none twice
        const int k = f.indices[0] | (f.indices[1] << 8);
        EXPECT_GT(k, previous);
        previous = k;
    }
    // the elapsed time of the recording, within one frame
    const double elapsedCs = static_cast<double>(endNs - start) / kCs;
    // The tolerance is one retrace period: 100 / 70.086 is just under 1.43 cs. Delays rounded one
    // by one without carrying the remainder would drift far beyond it over 2100 frames.
    EXPECT_NEAR(static_cast<double>(total), elapsedCs, 1.43);
    std::remove(path.c_str());
}

// A picture that stands longer than a GIF frame can (655.35 s): in real
// time it becomes several frames that keep the time; frame by frame it is
// refused with a message, never cut.
TEST(GifWriterTest, DelaysLongerThanAFrameCanHoldAreSplitOrRefused) {
    const std::string path = tempPath("long.gif");
    const Surface320 a = randomScreen(7), b = randomScreen(8);
    const Palette p = randomPalette(16);
    platform::GifWriter gif;
    FileError error;
    ASSERT_TRUE(platform::gifOpen(gif, path.c_str(), false, error));
    // a stands 1000.00 s (two frames: 655.35 s and 344.65 s), b 2 cs
    ASSERT_TRUE(platform::gifAddTimedFrame(gif, a, p, 0, error));
    // GIF stores a delay in 16 bits, so 65535 cs is the most one frame can hold. The 100000 cs are
    // written as 65535 and 34465, both with picture a.
    ASSERT_TRUE(platform::gifAddTimedFrame(gif, b, p, 100000 * kCs, error)) << error.message;
    // at the end b stands 700.00 s more: 655.35 s and 44.65 s
    ASSERT_TRUE(platform::gifClose(gif, 70000, error)) << error.message;
    int loops = 0;
    const auto frames = readGif(path, loops);
    ASSERT_EQ(frames.size(), 4u);
    const int delays[] = {65535, 100000 - 65535, 65535, 70000 - 65535};
    // A split repeats the same picture, so playback shows no change at the joint.
    const Surface320* shown[] = {&a, &a, &b, &b};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].delayCs, delays[i]);
        EXPECT_EQ(frames[i].indices, std::vector<std::uint8_t>(shown[i]->begin(), shown[i]->end()));
    }

    // The same path is opened again on purpose: the finished GIF from above is there to be damaged
    // if the writer touches it too early.
    ASSERT_TRUE(platform::gifOpen(gif, path.c_str(), false, error));
    ASSERT_TRUE(platform::gifAddEveryFrame(gif, a, p, 0, error));
    // 65536 cs is one more than fits. The call that adds b fails, but the message names frame 1,
    // counted from one, because it is a's delay that is too long.
    EXPECT_FALSE(platform::gifAddEveryFrame(gif, b, p, 65536 * kCs, error));
    EXPECT_EQ(std::string(error.message),
              path + ": frame 1 stands 655.36 s, longer than a GIF frame can (655.35 s)");
    platform::gifAbandon(gif);
    int loopsAgain = 0;
    EXPECT_EQ(readGif(path, loopsAgain).size(), 4u) << "the finished GIF is as it was";
    std::remove(path.c_str());
}

// Returns false when the file cannot be opened or libpng reports an error; the output arguments
// may then be partly filled. No transformations are requested, so samples arrive as stored and an
// indexed PNG gives palette indices, not colours.
bool readPng(const std::string& path, int& width, int& height, int& colourType, std::vector<std::uint8_t>& pixels,
             std::vector<std::uint8_t>& palette) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handlers given, libpng reports a failure by jumping back here, where setjmp
    // then returns nonzero. Both the read structures and the file are released on that path, just
    // as at the normal end.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    width = static_cast<int>(png_get_image_width(png, info));
    height = static_cast<int>(png_get_image_height(png, info));
    colourType = png_get_color_type(png, info);
    // The row size comes from libpng because it depends on the format: 320 bytes for 320 eight-bit
    // indices, but 21 for 7 RGB pixels.
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    pixels.assign(rowBytes * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) png_read_row(png, pixels.data() + rowBytes * static_cast<std::size_t>(y), nullptr);
    png_colorp colours = nullptr;
    int count = 0;
    palette.clear();
    // An RGB file without a palette chunk leaves the palette empty. The colours belong to the info
    // structure, so they are copied before it is destroyed.
    if (png_get_PLTE(png, info, &colours, &count))
        for (int i = 0; i < count; ++i) palette.insert(palette.end(), {colours[i].red, colours[i].green, colours[i].blue});
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

TEST(PngWriterTest, IndexedPngHoldsTheIndicesAndTheDacPalette) {
    const Surface320 s = randomScreen(5);
    const Palette p = randomPalette(14);
    for (bool aspect : {false, true}) {
        SCOPED_TRACE(aspect);
        const std::string path = tempPath(aspect ? "aspect.png" : "raw.png");
        FileError error;
        ASSERT_TRUE(platform::writeIndexedPng(path.c_str(), s, p, aspect, error)) << error.message;
        int w = 0, h = 0, type = 0;
        std::vector<std::uint8_t> pixels, palette;
        ASSERT_TRUE(readPng(path, w, h, type, pixels, palette));
        EXPECT_EQ(type, PNG_COLOR_TYPE_PALETTE);
        EXPECT_EQ(w, aspect ? 1600 : 320);
        EXPECT_EQ(h, aspect ? 1200 : 200);
        EXPECT_EQ(palette, eightBit(p));
        // One screen pixel becomes a block 5 wide and 6 high with the aspect correction, which
        // turns 320 by 200 into 1600 by 1200, a 4:3 picture. Dividing by these factors leads back
        // to the source pixel.
        const int sx = aspect ? 5 : 1, sy = aspect ? 6 : 1;
        for (int y = 0; y < h; y += 3)
            for (int x = 0; x < w; x += 2)
                ASSERT_EQ(pixels[static_cast<std::size_t>(y * w + x)], s[static_cast<std::size_t>((y / sy) * 320 + x / sx)]);
        std::remove(path.c_str());
    }
}

TEST(PngWriterTest, RgbPngHoldsThePixels) {
    const std::string path = tempPath("rgb.png");
    std::vector<std::uint32_t> argb(7 * 5);
    // Each pixel adds 3 to red, 5 to green and 7 to blue, so swapped channels would show. The
    // largest value is 34 * 7 = 238, so no channel carries into its neighbour.
    for (std::size_t i = 0; i < argb.size(); ++i) argb[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x030507u);
    FileError error;
    ASSERT_TRUE(platform::writeRgbPng(path.c_str(), argb.data(), 7, 5, error));
    int w = 0, h = 0, type = 0;
    std::vector<std::uint8_t> pixels, palette;
    ASSERT_TRUE(readPng(path, w, h, type, pixels, palette));
    ASSERT_EQ(w, 7);
    ASSERT_EQ(h, 5);
    EXPECT_EQ(type, PNG_COLOR_TYPE_RGB);
    for (std::size_t i = 0; i < argb.size(); ++i) {
        // The file holds red, green, blue in that order without the alpha byte: pixel 1,
        // 0xFF030507, must read back as 3, 5, 7.
        EXPECT_EQ(pixels[3 * i], (argb[i] >> 16) & 0xFF);
        EXPECT_EQ(pixels[3 * i + 1], (argb[i] >> 8) & 0xFF);
        EXPECT_EQ(pixels[3 * i + 2], argb[i] & 0xFF);
    }
    std::remove(path.c_str());
}

// Every failure names the file and the reason, and leaves no regular file behind.
TEST(ImageFilesTest, WriteFailuresNameTheFileAndTheReason) {
    const std::string dir = tempPath("dir");
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    struct Case {
        std::string path;
        const char* reason;
    };
    // The cases fail at different points: /dev/full opens normally and refuses the data when it is
    // written, whereas a missing directory or a directory in place of the file already stops the
    // open.
    const Case cases[] = {
        {"/dev/full", "No space left on device"},
        {tempPath("missing") + "/x.png", "No such file or directory"},
        {dir, "Is a directory"},
    };
    const Surface320 s = randomScreen(6);
    const Palette p = randomPalette(15);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FileError error;
        EXPECT_FALSE(platform::writeIndexedPng(c.path.c_str(), s, p, false, error));
        EXPECT_NE(std::string(error.message).find(c.path), std::string::npos) << error.message;
        EXPECT_NE(std::string(error.message).find(c.reason), std::string::npos) << error.message;
        FileError gifError;
        platform::GifWriter gif;
        // The GIF steps run until one fails, since buffering decides where a full device is
        // noticed. The test asks that the sequence as a whole fails and that the reason is kept,
        // not which call reports it.
        bool ok = platform::gifOpen(gif, c.path.c_str(), false, gifError);
        if (ok) ok = platform::gifAddEveryFrame(gif, s, p, 0, gifError);
        if (ok) ok = platform::gifClose(gif, 2, gifError);
        EXPECT_FALSE(ok);
        EXPECT_NE(std::string(gifError.message).find(c.reason), std::string::npos) << gifError.message;
    }
    struct stat st {};
    // Cleaning up after a failed write must not remove a path that is not a regular file; with
    // enough rights that would delete the device node itself.
    EXPECT_EQ(::stat("/dev/full", &st), 0) << "the device is still there";
    ::rmdir(dir.c_str());
}

}  // namespace
