// PNG and GIF files of the adapter's picture.
#include "platform/host/image_files.h"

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

#include "platform/machine/display.h"

namespace platform {

namespace {

// Encodes indexed or ARGB pixels as PNG through libpng and as animated GIF through giflib. A GIF
// frame's delay is known only when the next frame arrives, so an added frame waits in the
// GifWriter and is written by the next add or by gifFinish. A writer is therefore opened first,
// then fed frames, then finished, closed or abandoned. The libraries write through callbacks that
// keep the errno of a failed write, from which the message in FileError is made.
constexpr std::int64_t kNsPerCentisecond = 10000000;
constexpr std::int64_t kMinDelayCs = 2;

// A message longer than the buffer is cut, and still ends with a zero.
void say(FileError& error, const char* path, const char* reason) {
    std::snprintf(error.message, sizeof error.message, "%s: %s", path, reason);
}

// An errno of 0 is reported as EIO, so that a failure never reads as success.
void sayErrno(FileError& error, const char* path, int number) { say(error, path, std::strerror(number ? number : EIO)); }

// ------------------------------------------------------------------- PNG

struct PngSink {
    std::FILE* file;
    // Stays 0 when libpng fails for a reason other than a write; writePng then reports ENOMEM.
    int writeErrno;
};

// png_error does not return: pngQuiet jumps from it back to the setjmp in writePng, so the errno
// has to be stored before the call.
void pngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, sink->file) != length) {
        sink->writeErrno = errno ? errno : EIO;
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
// A warning simply returns and libpng carries on; only errors take the jump.
void pngNoWarning(png_structp, png_const_charp) {}

// Writes rows from rowAt(y, row) with the header set by setHeader.
template <typename SetHeader, typename RowAt>
bool writePng(std::FILE* file, const char* name, int height, int rowBytes, SetHeader setHeader, RowAt rowAt,
              FileError& error) {
    PngSink sink{file, 0};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngQuiet, pngNoWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Allocated before setjmp, so that a jump out of the loop skips no destructor and the row is
    // still freed on return. setHeader must likewise hold nothing that needs a destructor, since a
    // libpng error inside it jumps past its end.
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
    // Reached on success, after a jump and when creation failed; libpng accepts the null pointers
    // of the last case.
    png_destroy_write_struct(&png, &info);
    if (!ok) sayErrno(error, name, sink.writeErrno ? sink.writeErrno : ENOMEM);
    return ok;
}

// Writes a whole file through `write` and puts it in place as `path`.
template <typename Write>
bool writeWholeFile(const char* path, Write write, FileError& error) {
    OutputFile file;
    int number = 0;
    if (!outputOpen(file, path, number)) {
        sayErrno(error, path, number);
        return false;
    }
    // write has filled in error itself, so only the temporary file is left to remove.
    if (!write(file.stream)) {
        outputDiscard(file);
        return false;
    }
    if (!outputCommit(file, number)) {
        sayErrno(error, path, number);
        return false;
    }
    return true;
}

// ------------------------------------------------------------------- GIF

ColorMapObject* makeColourMap(const Palette& dac) {
    // The caller owns the map. giflib makes its own copy when it is given one, so writePending
    // frees it straight after use.
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    if (!map) return nullptr;
    for (int i = 0; i < 256; ++i) {
        map->Colors[i].Red = dacTo8Bit(dac[i].red);
        map->Colors[i].Green = dacTo8Bit(dac[i].green);
        map->Colors[i].Blue = dacTo8Bit(dac[i].blue);
    }
    return map;
}

// Compares bytes, so a single changed DAC entry is enough to give a frame its own palette.
bool samePalette(const Palette& a, const Palette& b) {
    return std::memcmp(a.data(), b.data(), sizeof(Palette)) == 0;
}

}  // namespace

// What gifOutput reaches through giflib's UserData. It must stay at one address from EGifOpen to
// EGifCloseFile, so startGif allocates it and gifFinish or gifAbandon deletes it.
struct GifState {
    std::FILE* file = nullptr;
    GifFileType* gif = nullptr;
    int writeErrno = 0;
    // Set by gifFail and not cleared again: writePending then refuses further frames and gifFinish
    // discards the file.
    bool failed = false;
};

namespace {

// The short count returned tells giflib of the failure, and the first errno is kept. writePending
// and gifFinish look at writeErrno as well, so a short write that giflib lets pass still fails the
// GIF.
int gifOutput(GifFileType* gif, const GifByteType* data, int length) {
    auto* state = static_cast<GifState*>(gif->UserData);
    const std::size_t n = std::fwrite(data, 1, static_cast<std::size_t>(length), state->file);
    if (n != static_cast<std::size_t>(length) && !state->writeErrno) state->writeErrno = errno ? errno : EIO;
    return static_cast<int>(n);
}

// Returns false in every case, so that callers can return its result directly. The errno of a
// failed write takes the place of the general reason in what.
bool gifFail(GifWriter& gif, FileError& error, const char* what) {
    GifState* s = gif.state;
    if (!s) {
        say(error, gif.path, what);
        return false;
    }
    s->failed = true;
    if (s->writeErrno)
        say(error, gif.path, std::strerror(s->writeErrno));
    else
        say(error, gif.path, what);
    return false;
}

// Writes the frame that waits with the given delay.
bool writePending(GifWriter& gif, std::int64_t delayCs, FileError& error) {
    // The pending frame stays as it is after the write, which lets writePendingSplit write the
    // same picture several times; replacing or clearing it is left to the callers.
    GifState* s = gif.state;
    if (!s || s->failed) return gifFail(gif, error, "an earlier write failed");
    if (delayCs > kGifMaxDelayCs) {
        char what[160];
        // frames counts those already written, so the refused one is frames + 1. A delay of 70000
        // cs reads as 700.00 s.
        std::snprintf(what, sizeof what, "frame %lld stands %lld.%02lld s, longer than a GIF frame can (655.35 s)",
                      static_cast<long long>(gif.frames + 1), static_cast<long long>(delayCs / 100),
                      static_cast<long long>(delayCs % 100));
        return gifFail(gif, error, what);
    }
    GifFileType* g = s->gif;
    const int scaleX = gif.aspect ? 5 : 1, scaleY = gif.aspect ? 6 : 1;
    const int width = kScreenWidth * scaleX, height = kScreenHeight * scaleY;
    // The header waits for the first frame, because that frame's DAC becomes the global palette.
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
        // The loop extension belongs between the screen descriptor and the first image, so it is
        // written here, once.
        if (EGifPutExtensionLeader(g, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
            EGifPutExtensionBlock(g, 11, kNetscape) != GIF_OK || EGifPutExtensionBlock(g, 3, kLoop) != GIF_OK ||
            EGifPutExtensionTrailer(g) != GIF_OK)
            return gifFail(gif, error, "cannot write the GIF header");
    }
    GraphicsControlBlock control{};
    // Every frame covers the whole picture, so nothing of the one before has to be cleared.
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    // The check above keeps this within the 16 bits that a GIF has for a delay.
    control.DelayTime = static_cast<int>(delayCs);
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_OK)
        return gifFail(gif, error, "cannot write a frame");
    // Compared with the first frame's palette, not the previous frame's: for palettes A, B, A only
    // the second frame carries its own.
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
    // Sized for the 4:3 picture; without aspect only the first 320 entries are used.
    GifPixelType row[kAspectWidth];
    for (int y = 0; y < kScreenHeight; ++y) {
        const std::uint8_t* in = gif.pendingScreen.data() + y * kScreenWidth;
        for (int x = 0; x < width; ++x) row[x] = in[x / scaleX];
        // At 4:3 each source row goes out six times, 200 x 6 = 1200 lines in all.
        for (int r = 0; r < scaleY; ++r)
            if (EGifPutLine(g, row, width) != GIF_OK) return gifFail(gif, error, "cannot write a frame");
    }
    ++gif.frames;
    gif.writtenCs += delayCs;
    if (s->writeErrno) return gifFail(gif, error, "write failed");
    return true;
}

// Real time: a picture that stands longer than one GIF frame can is
// written as several frames, so that the recording keeps its time.
bool writePendingSplit(GifWriter& gif, std::int64_t delayCs, FileError& error) {
    // 70000 cs become 65535 and 4465. For 65536 cs a full first part would leave 1 cs, too short
    // for a frame, so 65533 go out first and 3 remain.
    while (delayCs > kGifMaxDelayCs) {
        // what is left for the last part must itself be a frame of 2 cs or more
        const std::int64_t part = delayCs - kGifMaxDelayCs >= kMinDelayCs ? kGifMaxDelayCs : kGifMaxDelayCs - kMinDelayCs;
        if (!writePending(gif, part, error)) return false;
        delayCs -= part;
        // Keeps pendingCs at the start of the part still to be written.
        gif.pendingCs += part;
    }
    return writePending(gif, delayCs, error);
}

// Overwrites whatever was pending, so the previous frame has to be written before the call. cs is
// the time the frame starts, not its delay.
void holdFrame(GifWriter& gif, const Surface320& screen, const Palette& dac, std::int64_t cs) {
    gif.pendingScreen = screen;
    gif.pendingDac = dac;
    gif.pendingCs = cs;
    gif.pending = true;
}

}  // namespace

// Integer division rounds towards zero, so negative times need a branch of their own to round
// down: 25000000 ns give 2, and -1 ns gives -1, not 0.
std::int64_t gifCentiseconds(std::int64_t ns) { return ns >= 0 ? ns / kNsPerCentisecond : -((-ns + kNsPerCentisecond - 1) / kNsPerCentisecond); }

bool writeIndexedPngTo(std::FILE* out, const char* name, const Surface320& screen, const Palette& dac, bool aspect,
                       FileError& error) {
    const int scaleX = aspect ? 5 : 1, scaleY = aspect ? 6 : 1;
    const int width = kScreenWidth * scaleX, height = kScreenHeight * scaleY;
    return writePng(
        out, name, height, width,
        [&](png_structp png, png_infop info) {
            // Eight bits a pixel with a palette make one byte a pixel, which is why the row size
            // passed above is simply the width.
            png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                         PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                         PNG_FILTER_TYPE_DEFAULT);
            png_color colours[256];
            for (int i = 0; i < 256; ++i)
                colours[i] = png_color{dacTo8Bit(dac[i].red), dacTo8Bit(dac[i].green), dacTo8Bit(dac[i].blue)};
            // libpng copies the palette, so the local array may go once this function returns.
            png_set_PLTE(png, info, colours, 256);
        },
        [&](int y, png_byte* row) {
            // At 4:3 rows 0 to 5 read source row 0 and row 1199 reads row 199; columns are divided
            // by 5 in the same way.
            const std::uint8_t* in = screen.data() + (y / scaleY) * kScreenWidth;
            for (int x = 0; x < width; ++x) row[x] = in[x / scaleX];
        },
        error);
}

bool writeRgbPngTo(std::FILE* out, const char* name, const std::uint32_t* pixels, int width, int height,
                   FileError& error) {
    return writePng(
        out, name, height, width * 3,
        [&](png_structp png, png_infop info) {
            png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                         PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                         PNG_FILTER_TYPE_DEFAULT);
        },
        [&](int y, png_byte* row) {
            // The offset is computed in size_t, so that a large picture does not overflow int
            // here.
            const std::uint32_t* in = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            for (int x = 0; x < width; ++x) {
                // The top byte, alpha, is dropped: 0xFF102030 is written as the bytes 10, 20, 30
                // in hex.
                row[3 * x] = static_cast<png_byte>(in[x] >> 16);
                row[3 * x + 1] = static_cast<png_byte>(in[x] >> 8);
                row[3 * x + 2] = static_cast<png_byte>(in[x]);
            }
        },
        error);
}

bool writeIndexedPng(const char* path, const Surface320& screen, const Palette& dac, bool aspect, FileError& error) {
    return writeWholeFile(
        path, [&](std::FILE* out) { return writeIndexedPngTo(out, path, screen, dac, aspect, error); }, error);
}

bool writeRgbPng(const char* path, const std::uint32_t* pixels, int width, int height, FileError& error) {
    return writeWholeFile(
        path, [&](std::FILE* out) { return writeRgbPngTo(out, path, pixels, width, height, error); }, error);
}

namespace {

void resetGif(GifWriter& gif, const char* name, bool aspect) {
    // A GIF still open in this writer is closed and its temporary file discarded before the fields
    // are used again.
    gifAbandon(gif);
    std::snprintf(gif.path, sizeof gif.path, "%s", name);
    gif.aspect = aspect;
    gif.haveGlobal = false;
    gif.pending = false;
    gif.timed = false;
    gif.frames = 0;
    gif.writtenCs = 0;
}

// giflib on the opened temporary file.
bool startGif(GifWriter& gif, FileError& error) {
    auto* state = new GifState;
    state->file = gif.file.stream;
    int code = 0;
    state->gif = EGifOpen(state, gifOutput, &code);
    if (!state->gif) {
        // The caller has already opened the temporary file, so a failed start has to remove it.
        outputDiscard(gif.file);
        delete state;
        say(error, gif.path, "cannot start a GIF");
        return false;
    }
    // Asks for GIF89a, the version that has the delay and loop extensions; it must be set before
    // the header is written.
    EGifSetGifVersion(state->gif, true);
    // Set only on success: to the other functions a null state means that no GIF is open.
    gif.state = state;
    return true;
}

}  // namespace

bool gifOpen(GifWriter& gif, const char* path, bool aspect, FileError& error) {
    // Has to come before outputOpen, since it discards gif.file, the same object that is then
    // opened.
    resetGif(gif, path, aspect);
    int number = 0;
    if (!outputOpen(gif.file, path, number)) {
        sayErrno(error, path, number);
        return false;
    }
    return startGif(gif, error);
}

bool gifOpenIn(GifWriter& gif, const char* dir, const char* name, bool aspect, FileError& error) {
    resetGif(gif, name, aspect);
    int number = 0;
    if (!outputOpenIn(gif.file, dir, number)) {
        sayErrno(error, dir && *dir ? dir : ".", number);
        return false;
    }
    return startGif(gif, error);
}

bool gifAddEveryFrame(GifWriter& gif, const Surface320& screen, const Palette& dac, std::int64_t tNs, FileError& error) {
    const std::int64_t cs = gifCentiseconds(tNs);
    if (gif.pending) {
        // the waiting frame's start on the GIF's own timeline
        const std::int64_t start = gif.pendingCs;
        // The next start is start + delay, not cs, so a delay raised to 2 is taken off later ones.
        // Frames at 0, 1 and 5 cs get delays of 2 and 3, and the third again starts at 5.
        const std::int64_t delay = std::max(kMinDelayCs, cs - start);
        if (!writePending(gif, delay, error)) return false;
        holdFrame(gif, screen, dac, start + delay);
    } else {
        holdFrame(gif, screen, dac, cs);
    }
    return true;
}

bool gifAddTimedFrame(GifWriter& gif, const Surface320& screen, const Palette& dac, std::int64_t tNs, FileError& error) {
    // Read by gifFinish, so that the last frame's delay is split too.
    gif.timed = true;
    const std::int64_t cs = gifCentiseconds(tNs);
    if (gif.pending) {
        // The waiting picture and its start stay as they are. Of frames at 0, 1 and 3 cs the
        // second is dropped and the first gets a delay of 3.
        if (cs - gif.pendingCs < kMinDelayCs) return true;  // left out
        if (!writePendingSplit(gif, cs - gif.pendingCs, error)) return false;
    }
    holdFrame(gif, screen, dac, cs);
    return true;
}

// The first failure keeps its message: the later steps fill in error only while ok still holds.
// The state is freed on success and failure alike, so a second call reports that nothing is open.
bool gifFinish(GifWriter& gif, std::int64_t lastDelayCs, FileError& error) {
    GifState* s = gif.state;
    if (!s) return gifFail(gif, error, "not open");
    bool ok = !s->failed;
    const std::int64_t delay = std::max(kMinDelayCs, lastDelayCs);
    if (ok && gif.pending) ok = gif.timed ? writePendingSplit(gif, delay, error) : writePending(gif, delay, error);
    else if (!ok) gifFail(gif, error, "an earlier write failed");
    int code = 0;
    // Closing writes the GIF's trailer through gifOutput, so a full disk may show only here, and s
    // must not be deleted before it.
    if (EGifCloseFile(s->gif, &code) != GIF_OK && ok) {
        ok = false;
        say(error, gif.path, s->writeErrno ? std::strerror(s->writeErrno) : "cannot finish the GIF");
    }
    if (ok && s->writeErrno) {
        ok = false;
        sayErrno(error, gif.path, s->writeErrno);
    }
    delete s;
    gif.state = nullptr;
    gif.pending = false;
    if (!ok) outputDiscard(gif.file);
    return ok;
}

bool gifClose(GifWriter& gif, std::int64_t lastDelayCs, FileError& error) {
    // On failure gifFinish has already set the message and discarded the temporary file.
    if (!gifFinish(gif, lastDelayCs, error)) return false;
    int number = 0;
    if (!outputCommit(gif.file, number)) {
        sayErrno(error, gif.path, number);
        return false;
    }
    return true;
}

// Also called by resetGif on a writer that was never opened, so outputDiscard has to accept a file
// that is not open. The close may still write to the stream and therefore comes before the
// discard.
void gifAbandon(GifWriter& gif) {
    GifState* s = gif.state;
    if (s) {
        int code = 0;
        EGifCloseFile(s->gif, &code);
        delete s;
        gif.state = nullptr;
    }
    gif.pending = false;
    outputDiscard(gif.file);
}

}  // namespace platform
