// capture: runs torvane or vesk headless, on a virtual clock with a scripted
// keyboard, and writes what the run showed. Byte for byte the same on every
// run and machine.
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/display.h"
#include "platform/headless.h"
#include "platform/kernels.h"
#include "platform/state.h"

#ifdef CAPTURE_HAS_TORVANE
namespace torvane {
int programMain();
}
#endif
#ifdef CAPTURE_HAS_VESK
namespace vesk {
int programMain();
}
#endif

namespace {

constexpr const char* kUsage =
    "usage: capture torvane|vesk --frames N [--key F:NAME]... [--answer NAME]... "
    "[--clock HH:MM:SS.hh] [--frame-ms MS] [--dump FILE] [--png FILE] [--text FILE] [--bench]";

int usageError(const std::string& what) {
    std::fprintf(stderr, "capture: %s\n%s\n", what.c_str(), kUsage);
    return 2;
}

struct LastFrame {
    platform::Surface320 screen{};
    platform::Palette dac{};
    int frames = 0;
    bool taken = false;
};

void keepLastFrame(int frame, void* user) {
    LastFrame& last = *static_cast<LastFrame*>(user);
    if (frame != last.frames) return;
    last.screen = platform::pc().screen;
    last.dac = platform::pc().dac;
    last.taken = true;
}

// Flushes and closes the file; on failure returns the reason.
const char* closeFile(std::FILE* file) {
    errno = 0;
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    const int flushError = errno;
    errno = 0;
    const bool closed = std::fclose(file) == 0;
    if (flushed && closed) return nullptr;
    const int error = !flushed ? flushError : errno;
    return std::strerror(error != 0 ? error : EIO);
}

// Opens an output file before the run, so that a bad path is told at once.
std::FILE* openOutput(const char* path) {
    std::FILE* file = std::fopen(path, "wb");
    if (!file) std::fprintf(stderr, "capture: cannot write %s: %s\n", path, std::strerror(errno));
    return file;
}

// MS as a decimal number of milliseconds (up to six decimals) to ns.
bool parseMilliseconds(std::string_view text, std::int64_t& ns) {
    std::int64_t whole = 0, fraction = 0;
    int digits = 0, decimals = 0;
    bool point = false;
    for (char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            if (++digits > 12) return false;
            if (point) {
                if (++decimals > 6) return false;
                fraction = fraction * 10 + (c - '0');
            } else {
                whole = whole * 10 + (c - '0');
            }
        } else {
            return false;
        }
    }
    if (digits == 0) return false;
    while (decimals++ < 6) fraction *= 10;
    ns = whole * 1000000 + fraction;
    return ns > 0;
}

// libpng reports through these: the first failure's reason is kept, and
// libpng itself prints nothing.
struct PngSink {
    std::FILE* file;
    int error;                 // errno of a failed write
    const char* message;       // libpng's own complaint otherwise
};

void pngWrite(png_structp png, png_bytep data, png_size_t size) {
    PngSink& sink = *static_cast<PngSink*>(png_get_io_ptr(png));
    errno = 0;
    if (std::fwrite(data, 1, size, sink.file) != size) {
        sink.error = errno != 0 ? errno : EIO;
        png_error(png, "write failed");
    }
}

void pngFlush(png_structp) {}

void pngFailed(png_structp png, png_const_charp message) {
    PngSink* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    if (sink->error == 0 && sink->message == nullptr) sink->message = message;
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// Writes the frame as a PNG and closes the file. On failure returns the
// reason.
const char* writePng(std::FILE* file, const LastFrame& frame) {
    PngSink sink{file, 0, nullptr};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, pngFailed, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        if (sink.error != 0) return std::strerror(sink.error);
        return sink.message ? sink.message : "libpng failed";
    }
    png_set_write_fn(png, &sink, pngWrite, pngFlush);
    png_set_IHDR(png, info, platform::kScreenWidth, platform::kScreenHeight, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_byte row[platform::kScreenWidth * 3];
    for (int y = 0; y < platform::kScreenHeight; ++y) {
        for (int x = 0; x < platform::kScreenWidth; ++x) {
            const platform::PaletteEntry& e = frame.dac[frame.screen[y * 320 + x]];
            row[3 * x] = platform::dacTo8Bit(e.red);
            row[3 * x + 1] = platform::dacTo8Bit(e.green);
            row[3 * x + 2] = platform::dacTo8Bit(e.blue);
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return closeFile(file);
}

}  // namespace

int main(int argc, char** argv) {
    platform::chooseKernels("capture");
    if (argc < 2) return usageError("no program named");
    const std::string_view program = argv[1];
    int (*programMain)() = nullptr;
#ifdef CAPTURE_HAS_TORVANE
    if (program == "torvane") programMain = torvane::programMain;
#endif
#ifdef CAPTURE_HAS_VESK
    if (program == "vesk") programMain = vesk::programMain;
#endif
    if (!programMain) return usageError("unknown program '" + std::string(program) + "'");

    platform::HeadlessConfig config;
    const char* dumpPath = nullptr;
    const char* pngPath = nullptr;
    const char* textPath = nullptr;
    const char* framesText = nullptr;
    const char* frameMsText = nullptr;
    bool bench = false;
    bool haveFrames = false;
    // Options other than --key and --answer count once.
    std::string_view given[16];
    int givenCount = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string_view option = argv[i];
        const bool hasValue = i + 1 < argc;
        const char* value = hasValue ? argv[i + 1] : nullptr;
        auto missing = [&] { return usageError("option " + std::string(option) + " needs a value"); };
        if (option != "--frames" && option != "--key" && option != "--answer" &&
            option != "--clock" && option != "--frame-ms" && option != "--dump" &&
            option != "--png" && option != "--text" && option != "--bench")
            return usageError("unknown argument '" + std::string(option) + "'");
        if (option != "--key" && option != "--answer") {
            for (int g = 0; g < givenCount; ++g)
                if (given[g] == option)
                    return usageError("option " + std::string(option) + " given more than once");
            given[givenCount++] = option;
        }
        if (option == "--bench") {
            bench = true;
            continue;
        }
        if (!hasValue) return missing();
        ++i;
        const std::string_view text = value;
        if (option == "--frames") {
            char* end = nullptr;
            const long n = std::strtol(value, &end, 10);
            if (text.empty() || *end != '\0' || text[0] < '0' || text[0] > '9' || n < 1 ||
                n > 100000000)
                return usageError("bad frame count '" + std::string(text) + "' (1 or more)");
            config.frames = static_cast<int>(n);
            framesText = value;
            haveFrames = true;
        } else if (option == "--key") {
            platform::ScheduledKey key{};
            if (!platform::parseScheduledKey(text, key))
                return usageError("bad key '" + std::string(text) + "' (F:NAME, NAME a character, "
                                  "Enter Esc Tab Space Backspace Up Down Left Right, #N or ext:N)");
            config.keys.push_back(key);
        } else if (option == "--answer") {
            platform::Keystroke key{};
            if (!platform::parseKeyName(text, key))
                return usageError("bad answer key '" + std::string(text) + "'");
            config.answers.push_back(key);
        } else if (option == "--clock") {
            if (!platform::parseClock(text, config.clockNs))
                return usageError("bad clock '" + std::string(text) + "' (HH:MM:SS.hh)");
        } else if (option == "--frame-ms") {
            if (!parseMilliseconds(text, config.frameNs))
                return usageError("bad frame time '" + std::string(text) + "' (milliseconds > 0)");
            frameMsText = value;
        } else if (option == "--dump") {
            dumpPath = value;
        } else if (option == "--png") {
            pngPath = value;
        } else {
            textPath = value;
        }
    }
    if (!haveFrames) return usageError("--frames N is required");
    if (config.frameNs > platform::kMaxRunNs / config.frames)
        return usageError("--frames " + std::string(framesText) + " times --frame-ms " +
                          std::string(frameMsText) + " is more than the virtual clock holds (" +
                          std::to_string(platform::kMaxRunNs / 1000000) + " ms in all)");
    if (bench && (dumpPath || pngPath || textPath))
        return usageError("--bench times the demo alone; it does not go with --dump, --png or --text");

    std::FILE* dump = nullptr;
    std::FILE* png = nullptr;
    std::FILE* text = nullptr;
    auto closeAll = [&] {
        for (std::FILE* f : {dump, png, text})
            if (f) std::fclose(f);
    };
    if ((dumpPath && !(dump = openOutput(dumpPath))) || (pngPath && !(png = openOutput(pngPath))) ||
        (textPath && !(text = openOutput(textPath)))) {
        closeAll();
        return 1;
    }
    config.dump = dump;
    static LastFrame last;
    last.frames = config.frames;
    if (png) {
        config.frameHook = keepLastFrame;
        config.hookUser = &last;
    }

    platform::startHeadless(config);
    const int code = programMain();
    const int framesRun = platform::headlessFramesDone();

    bool ok = true;
    auto failed = [&](const char* path, const char* reason) {
        std::fprintf(stderr, "capture: cannot write %s: %s\n", path, reason);
        ok = false;
    };
    if (dump) {
        const int dumpError = platform::headlessDumpError();
        const char* closing = closeFile(dump);
        if (dumpError != 0)
            failed(dumpPath, std::strerror(dumpError));
        else if (closing)
            failed(dumpPath, closing);
    }
    if (png) {
        if (!last.taken) {
            std::fclose(png);
            std::fprintf(stderr, "capture: the program ended after %d of %d frames; no picture for %s\n",
                         framesRun, config.frames, pngPath);
            ok = false;
        } else if (const char* reason = writePng(png, last)) {
            failed(pngPath, reason);
        }
    }
    if (text) {
        int error = 0;
        const bool written = platform::writeTextScreen(text, false, false, &error);
        const char* closing = closeFile(text);
        if (!written)
            failed(textPath, std::strerror(error));
        else if (closing)
            failed(textPath, closing);
    }
    if (bench) {
        const int frames = framesRun < config.frames ? framesRun : config.frames;
        const double seconds = static_cast<double>(platform::headlessWorkNs()) / 1e9;
        std::printf("%s: %d frames in %.3f s: %.1f frames per second (%.0f ns per frame), %s kernels\n",
                    std::string(program).c_str(), frames, seconds,
                    seconds > 0 ? frames / seconds : 0.0,
                    frames > 0 ? seconds * 1e9 / frames : 0.0,
                    platform::kernelSetName(platform::kernelSet()));
        if (const char* reason = closeFile(stdout)) failed("standard output", reason);
    }
    if (!ok && code == 0) return 1;
    return code;
}
