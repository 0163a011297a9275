// PNG and GIF files of the adapter's picture.
#include "platform/image_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <gif_lib.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "platform/display.h"

namespace platform {

namespace {

// Saves the adapter's picture as PNG or GIF. Both PNG writers share writePng, which takes the
// header and the rows from callbacks. A GIF frame's delay stands before its picture, so the writer
// holds one frame back: the next add works out how long the held frame lasted and has writePending
// write it, and gifClose writes the last one. The screenshot and recording functions at the end
// pick a free name, use these writers and report on stderr. An open GIF has to end in gifClose or
// gifAbandon, which release its file and state.
constexpr std::int64_t kNsPerCentisecond = 10000000;
// The shortest delay given to a frame: gifAddEveryFrame and gifClose raise shorter ones to it, and
// gifAddTimedFrame leaves out frames that come sooner.
constexpr std::int64_t kMinDelayCs = 2;

void say(FileError& error, const char* path, const char* reason) {
    std::snprintf(error.message, sizeof error.message, "%s: %s", path, reason);
}

// Only a regular file is removed after a failed write (never a device such
// as /dev/full, nor what a symbolic link points to).
void removeIfRegular(const char* path) {
    struct stat st {};
    if (::lstat(path, &st) == 0 && S_ISREG(st.st_mode)) std::remove(path);
}

std::FILE* openForWriting(const char* path, bool exclusive, FileError& error) {
    std::FILE* file = nullptr;
    if (exclusive) {
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            file = ::fdopen(fd, "wb");
            if (!file) ::close(fd);
        }
    } else {
        file = std::fopen(path, "wb");
    }
    if (!file) say(error, path, std::strerror(errno));
    return file;
}

// Flushes and closes; on any failure removes the file.
bool finishFile(std::FILE* file, const char* path, bool ok, int savedErrno, FileError& error) {
    // After an earlier failure the flush is skipped, so that the first reason, passed in
    // `savedErrno`, is the one told.
    if (ok && (std::fflush(file) != 0 || std::ferror(file))) {
        ok = false;
        savedErrno = errno;
    }
    // fclose runs whatever happened before, since it releases the stream; its own failure counts
    // only when nothing failed earlier.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        say(error, path, std::strerror(savedErrno ? savedErrno : EIO));
        removeIfRegular(path);
    }
    return ok;
}

// ------------------------------------------------------------------- PNG

struct PngSink {
    std::FILE* file;
    int writeErrno;
};

void pngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, sink->file) != length) {
        sink->writeErrno = errno ? errno : EIO;
        // png_error does not return: it calls pngQuiet, which jumps back to the setjmp in
        // writePng. The errno therefore has to be stored first.
        png_error(png, "write failed");
    }
}

void pngFlush(png_structp png) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (std::fflush(sink->file) != 0) {
        sink->writeErrno = errno ? errno : EIO;
        png_error(png, "write failed");
    }
}

// libpng's own messages stay quiet: the caller reports one line.
void pngQuiet(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngNoWarning(png_structp, png_const_charp) {}

// Writes rows from rowAt(y, row) with the header set by setHeader.
template <typename SetHeader, typename RowAt>
bool writePng(const char* path, int height, int rowBytes, SetHeader setHeader, RowAt rowAt,
              FileError& error) {
    std::FILE* file = openForWriting(path, false, error);
    if (!file) return false;
    PngSink sink{file, 0};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngQuiet, pngNoWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Made before setjmp: a longjmp runs no destructors for what it skips, while this vector is
    // still in scope after the jump and is freed normally.
    std::vector<png_byte> row(static_cast<std::size_t>(rowBytes));
    bool ok = png && info;
    if (ok) {
        if (setjmp(png_jmpbuf(png))) {
            ok = false;
        } else {
            png_set_write_fn(png, &sink, pngWrite, pngFlush);
            setHeader(png, info);
            png_write_info(png, info);
            for (int y = 0; y < height; ++y) {
                rowAt(y, row.data());
                png_write_row(png, row.data());
            }
            png_write_end(png, nullptr);
        }
    }
    png_destroy_write_struct(&png, &info);
    return finishFile(file, path, ok, sink.writeErrno ? sink.writeErrno : (ok ? 0 : ENOMEM), error);
}

// ------------------------------------------------------------------- GIF

ColorMapObject* makeColourMap(const Palette& dac) {
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    if (!map) return nullptr;
    for (int i = 0; i < 256; ++i) {
        map->Colors[i].Red = dacTo8Bit(dac[i].red);
        map->Colors[i].Green = dacTo8Bit(dac[i].green);
        map->Colors[i].Blue = dacTo8Bit(dac[i].blue);
    }
    return map;
}

bool samePalette(const Palette& a, const Palette& b) {
    return std::memcmp(a.data(), b.data(), sizeof(Palette)) == 0;
}

}  // namespace

struct GifState {
    std::FILE* file = nullptr;
    GifFileType* gif = nullptr;
    int writeErrno = 0;
    bool failed = false;
};

namespace {

// A returned count below `length` tells giflib that the write failed; the first errno is kept in
// the state for gifFail.
int gifOutput(GifFileType* gif, const GifByteType* data, int length) {
    auto* state = static_cast<GifState*>(gif->UserData);
    const std::size_t n = std::fwrite(data, 1, static_cast<std::size_t>(length), state->file);
    if (n != static_cast<std::size_t>(length) && !state->writeErrno) state->writeErrno = errno ? errno : EIO;
    return static_cast<int>(n);
}

// Marks the GIF as broken, which makes writePending refuse later frames. A kept errno takes the
// place of `what`, so later reports still name the first cause.
bool gifFail(GifWriter& gif, FileError& error, const char* what) {
    GifState* s = gif.state;
    s->failed = true;
    if (s->writeErrno)
        say(error, gif.path, std::strerror(s->writeErrno));
    else
        say(error, gif.path, what);
    return false;
}

// Writes the frame that waits with the given delay.
bool writePending(GifWriter& gif, std::int64_t delayCs, FileError& error) {
    GifState* s = gif.state;
    if (!s || s->failed) return gifFail(gif, error, "an earlier write failed");
    GifFileType* g = s->gif;
    const int scaleX = gif.aspect ? 5 : 1, scaleY = gif.aspect ? 6 : 1;
    const int width = kScreenWidth * scaleX, height = kScreenHeight * scaleY;
    // The header waits for the first frame, because that frame's palette becomes the global one;
    // later frames with the same palette then need none of their own.
    if (!gif.haveGlobal) {
        gif.global = gif.pendingDac;
        gif.haveGlobal = true;
        ColorMapObject* map = makeColourMap(gif.global);
        const bool ok = map && EGifPutScreenDesc(g, width, height, 8, 0, map) == GIF_OK;
        GifFreeMapObject(map);
        if (!ok) return gifFail(gif, error, "cannot write the GIF header");
        // loop for ever
        static const GifByteType kNetscape[] = "NETSCAPE2.0";
        static const GifByteType kLoop[] = {1, 0, 0};
        // The 11 bytes are the text without its closing null. In {1, 0, 0} the last two bytes are
        // the loop count, where 0 means endless.
        if (EGifPutExtensionLeader(g, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
            EGifPutExtensionBlock(g, 11, kNetscape) != GIF_OK || EGifPutExtensionBlock(g, 3, kLoop) != GIF_OK ||
            EGifPutExtensionTrailer(g) != GIF_OK)
            return gifFail(gif, error, "cannot write the GIF header");
    }
    GraphicsControlBlock control{};
    // Each frame covers the whole picture, so the one before can stay until it is painted over.
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    // The delay field in the file has 16 bits; 65535 is about 655 s.
    control.DelayTime = static_cast<int>(std::min<std::int64_t>(delayCs, 65535));
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_OK)
        return gifFail(gif, error, "cannot write a frame");
    ColorMapObject* local = samePalette(gif.pendingDac, gif.global) ? nullptr : makeColourMap(gif.pendingDac);
    // giflib forgets the frame before's own palette, without freeing it,
    // when this frame has none: free it here.
    if (local == nullptr && g->Image.ColorMap != nullptr) {
        GifFreeMapObject(g->Image.ColorMap);
        g->Image.ColorMap = nullptr;
    }
    const bool described = EGifPutImageDesc(g, 0, 0, width, height, false, local) == GIF_OK;
    GifFreeMapObject(local);
    if (!described) return gifFail(gif, error, "cannot write a frame");
    GifPixelType row[kAspectWidth];
    for (int y = 0; y < kScreenHeight; ++y) {
        const std::uint8_t* in = gif.pendingScreen.data() + y * kScreenWidth;
        // With `aspect` a pixel becomes a 5x6 block: columns 0 to 4 take in[0], and the finished
        // row goes out six times.
        for (int x = 0; x < width; ++x) row[x] = in[x / scaleX];
        for (int r = 0; r < scaleY; ++r)
            if (EGifPutLine(g, row, width) != GIF_OK) return gifFail(gif, error, "cannot write a frame");
    }
    ++gif.frames;
    gif.writtenCs += delayCs;
    // Catches a failed write that giflib's own calls answered with GIF_OK.
    if (s->writeErrno) return gifFail(gif, error, "write failed");
    return true;
}

void holdFrame(GifWriter& gif, const Surface320& screen, const Palette& dac, std::int64_t cs) {
    gif.pendingScreen = screen;
    gif.pendingDac = dac;
    gif.pendingCs = cs;
    gif.pending = true;
}

// Rounds down below zero too, where plain division would round towards zero: 16666667 ns is 1, and
// -1 ns is -(10000000 / 10000000) = -1, not 0.
std::int64_t centiseconds(std::int64_t ns) { return ns >= 0 ? ns / kNsPerCentisecond : -((-ns + kNsPerCentisecond - 1) / kNsPerCentisecond); }

}  // namespace

// Stores indices, one byte a pixel, with the DAC as the PNG's palette, so two indices of the same
// colour stay apart in the file. With `aspect` each pixel is repeated as a 5x6 block.
bool writeIndexedPng(const char* path, const Surface320& screen, const Palette& dac, bool aspect, FileError& error) {
    const int scaleX = aspect ? 5 : 1, scaleY = aspect ? 6 : 1;
    const int width = kScreenWidth * scaleX, height = kScreenHeight * scaleY;
    return writePng(
        path, height, width,
        [&](png_structp png, png_infop info) {
            png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                         PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                         PNG_FILTER_TYPE_DEFAULT);
            png_color colours[256];
            for (int i = 0; i < 256; ++i)
                colours[i] = png_color{dacTo8Bit(dac[i].red), dacTo8Bit(dac[i].green), dacTo8Bit(dac[i].blue)};
            png_set_PLTE(png, info, colours, 256);
        },
        [&](int y, png_byte* row) {
            const std::uint8_t* in = screen.data() + (y / scaleY) * kScreenWidth;
            for (int x = 0; x < width; ++x) row[x] = in[x / scaleX];
        },
        error);
}

bool writeRgbPng(const char* path, const std::uint32_t* pixels, int width, int height, FileError& error) {
    return writePng(
        path, height, width * 3,
        [&](png_structp png, png_infop info) {
            png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                         PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                         PNG_FILTER_TYPE_DEFAULT);
        },
        [&](int y, png_byte* row) {
            const std::uint32_t* in = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            for (int x = 0; x < width; ++x) {
                // 0xFF8000 becomes the bytes FF, 80, 00; the casts drop the bits above each
                // colour.
                row[3 * x] = static_cast<png_byte>(in[x] >> 16);
                row[3 * x + 1] = static_cast<png_byte>(in[x] >> 8);
                row[3 * x + 2] = static_cast<png_byte>(in[x]);
            }
        },
        error);
}

bool gifOpen(GifWriter& gif, const char* path, bool aspect, bool exclusive, FileError& error) {
    // An unfinished GIF in this writer is closed and its file removed before its path is
    // overwritten below.
    gifAbandon(gif);
    std::snprintf(gif.path, sizeof gif.path, "%s", path);
    gif.aspect = aspect;
    gif.haveGlobal = false;
    gif.pending = false;
    gif.frames = 0;
    gif.writtenCs = 0;
    std::FILE* file = openForWriting(path, exclusive, error);
    if (!file) return false;
    auto* state = new GifState;
    state->file = file;
    int code = 0;
    // `state` becomes the UserData that gifOutput reads, so its file has to be set already, and it
    // must live until EGifCloseFile.
    state->gif = EGifOpen(state, gifOutput, &code);
    if (!state->gif) {
        std::fclose(file);
        removeIfRegular(path);
        delete state;
        say(error, path, "cannot start a GIF");
        return false;
    }
    // GIF89a, which the delay and loop extensions need; set before writePending writes the header.
    EGifSetGifVersion(state->gif, true);
    gif.state = state;
    return true;
}

// Keeps every frame, at the price of starting some late. Frames at 0, 1 and 6 cs start at 0, 2 and
// 6: the second waits for the first one's minimum of 2, and the gap before the third makes up for
// it.
bool gifAddEveryFrame(GifWriter& gif, const Surface320& screen, const Palette& dac, std::int64_t tNs, FileError& error) {
    const std::int64_t cs = centiseconds(tNs);
    if (gif.pending) {
        // the waiting frame's start on the GIF's own timeline
        const std::int64_t start = gif.pendingCs;
        const std::int64_t delay = std::max(kMinDelayCs, cs - start);
        if (!writePending(gif, delay, error)) return false;
        holdFrame(gif, screen, dac, start + delay);
    } else {
        holdFrame(gif, screen, dac, cs);
    }
    return true;
}

// Keeps the times true and drops frames that come too soon. Of frames at 0, 1 and 3 cs the one at
// 1 is dropped, with true returned, and the one at 0 gets a delay of 3.
bool gifAddTimedFrame(GifWriter& gif, const Surface320& screen, const Palette& dac, std::int64_t tNs, FileError& error) {
    const std::int64_t cs = centiseconds(tNs);
    if (gif.pending) {
        if (cs - gif.pendingCs < kMinDelayCs) return true;  // left out
        if (!writePending(gif, cs - gif.pendingCs, error)) return false;
    }
    holdFrame(gif, screen, dac, cs);
    return true;
}

// Frees the state and closes the file on success and failure alike, so the writer can be opened
// again. Without an open GIF it does nothing and returns true.
bool gifClose(GifWriter& gif, std::int64_t lastDelayCs, FileError& error) {
    GifState* s = gif.state;
    if (!s) return true;
    bool ok = !s->failed;
    if (ok && gif.pending) ok = writePending(gif, std::max(kMinDelayCs, lastDelayCs), error);
    else if (!ok) gifFail(gif, error, "an earlier write failed");
    int code = 0;
    // This writes the GIF's trailer through gifOutput, so the state and its file must still be
    // there.
    if (EGifCloseFile(s->gif, &code) != GIF_OK && ok) {
        ok = false;
        say(error, gif.path, s->writeErrno ? std::strerror(s->writeErrno) : "cannot finish the GIF");
    }
    const int savedErrno = s->writeErrno;
    std::FILE* file = s->file;
    delete s;
    gif.state = nullptr;
    gif.pending = false;
    FileError closing;
    const bool closed = finishFile(file, gif.path, ok, savedErrno, closing);
    // finishFile makes a message of its own even after an earlier failure; it is passed on only
    // when it is the first one.
    if (ok && !closed) error = closing;
    return ok && closed;
}

void gifAbandon(GifWriter& gif) {
    GifState* s = gif.state;
    if (!s) return;
    int code = 0;
    EGifCloseFile(s->gif, &code);
    std::fclose(s->file);
    removeIfRegular(gif.path);
    delete s;
    gif.state = nullptr;
    gif.pending = false;
}

bool nextFreeName(const char* dir, const char* name, const char* extension, char* out, std::size_t size) {
    // A directory that ends in a slash gets no second one; a null or empty one gives a name in the
    // working directory.
    const char* separator = (dir && *dir && dir[std::strlen(dir) - 1] != '/') ? "/" : "";
    for (int n = 1; n <= 9999; ++n) {
        const int length = std::snprintf(out, size, "%s%s%s-%04d.%s", dir ? dir : "", separator, name, n, extension);
        if (length < 0 || static_cast<std::size_t>(length) >= size) return false;
        // Only ENOENT counts as free; with another error the file may well exist.
        if (::access(out, F_OK) != 0 && errno == ENOENT) return true;
    }
    return false;
}

bool saveScreenshot(const Snapshot& snapshot, BlinkPhase blink, const char* dir, const char* name) {
    char path[512], raw[560];
    if (!nextFreeName(dir, name, "png", path, sizeof path)) {
        std::fprintf(stderr, "%s: no free screenshot name in %s\n", name, dir && *dir ? dir : ".");
        return false;
    }
    FileError error;
    bool ok = false;
    if (snapshot.mode == kModeGraphics) {
        // Cuts off the four characters of `.png`: `demo-0001.png` gives `demo-0001-raw.png`.
        std::snprintf(raw, sizeof raw, "%.*s-raw.png", static_cast<int>(std::strlen(path) - 4), path);
        ok = writeIndexedPng(path, snapshot.screen, snapshot.dac, true, error) &&
             writeIndexedPng(raw, snapshot.screen, snapshot.dac, false, error);
        if (ok) std::fprintf(stderr, "%s: saved %s and %s\n", name, path, raw);
    } else {
        static constexpr int kWidth = 1440, kHeight = 1080;
        // These snapshots are drawn as RGB pixels in the given blink phase, then scaled to a fixed
        // 1440x1080, whatever size rasterize gave.
        std::vector<std::uint32_t> source(kSourceMaxPixels), picture(static_cast<std::size_t>(kWidth) * kHeight);
        int width = 0, height = 0;
        rasterize(snapshot, blink, source.data(), width, height);
        Scaler scaler;
        prepareScaler(scaler, ScaleMode::Sharp, width, height, kWidth, kHeight);
        scaleImage(scaler, source.data(), picture.data(), kWidth);
        ok = writeRgbPng(path, picture.data(), kWidth, kHeight, error);
        if (ok) std::fprintf(stderr, "%s: saved %s\n", name, path);
    }
    if (!ok) std::fprintf(stderr, "%s: cannot save a screenshot: %s\n", name, error.message);
    return ok;
}

bool startRecording(Recording& r, const char* dir, const char* name, std::int64_t nowNs) {
    char path[512];
    if (!nextFreeName(dir, name, "gif", path, sizeof path)) {
        std::fprintf(stderr, "%s: no free recording name in %s\n", name, dir && *dir ? dir : ".");
        return false;
    }
    FileError error;
    // Exclusive, because nextFreeName only looks: if the name is taken in the meantime, the open
    // fails instead of overwriting that file.
    if (!gifOpen(r.gif, path, false, true, error)) {
        std::fprintf(stderr, "%s: cannot record: %s\n", name, error.message);
        return false;
    }
    r.active = true;
    r.startNs = nowNs;
    r.lastNs = nowNs;
    return true;
}

void recordSnapshot(Recording& r, const Snapshot& snapshot, std::int64_t tNs, const char* name) {
    // Other modes add nothing, so the last graphics picture stays on until the next one or the
    // end.
    if (!r.active || snapshot.mode != kModeGraphics) return;
    FileError error;
    if (!gifAddTimedFrame(r.gif, snapshot.screen, snapshot.dac, tNs, error)) {
        std::fprintf(stderr, "%s: recording stopped: %s\n", name, error.message);
        gifAbandon(r.gif);
        r.active = false;
        return;
    }
    r.lastNs = tNs;
}

void stopRecording(Recording& r, std::int64_t nowNs, const char* name) {
    if (!r.active) return;
    r.active = false;
    // Counted before gifClose, which clears `pending`; the held frame is not yet in `frames`.
    const std::int64_t frames = r.gif.frames + (r.gif.pending ? 1 : 0);
    // The held picture lasts from its start until now; gifClose raises this when it is below the
    // minimum.
    const std::int64_t lastDelay = r.gif.pending ? centiseconds(nowNs) - r.gif.pendingCs : 2;
    FileError error;
    char path[sizeof r.gif.path];
    std::memcpy(path, r.gif.path, sizeof path);
    // Without a frame not even the GIF's header was written, so the file is removed.
    if (frames == 0) {
        gifAbandon(r.gif);
        std::fprintf(stderr, "%s: recording stopped with no picture to keep\n", name);
    } else if (gifClose(r.gif, lastDelay, error)) {
        std::fprintf(stderr, "%s: recorded %s (%lld frames, %.2f s)\n", name, path, static_cast<long long>(frames),
                     static_cast<double>(r.gif.writtenCs) / 100.0);
    } else {
        std::fprintf(stderr, "%s: cannot finish the recording: %s\n", name, error.message);
    }
}

}  // namespace platform
