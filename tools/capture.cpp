// capture: runs torvane or vesk headless, on a virtual clock with a scripted
// keyboard, and writes what the run showed. Byte for byte the same on every
// run and machine.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/display.h"
#include "platform/headless/headless.h"
#include "platform/host/image_files.h"
#include "platform/machine/kernels.h"
#include "platform/host/options.h"
#include "platform/host/output_file.h"
#include "platform/host/picture.h"
#include "platform/host/text_screen.h"
#include "platform/host/video_file.h"
#include "tools/capture_args.h"
#ifdef CAPTURE_HAS_REPLAY
#include "platform/host/replay.h"
#endif

#ifdef CAPTURE_HAS_TORVANE
#include "torvane/frame.h"
#endif
#ifdef CAPTURE_HAS_VESK
#include "vesk/canvas.h"
#include "vesk/frame.h"
#endif

namespace {

// putNamed replaces "capture" here only at the start, after "usage: ", after "; " or after a line
// break and two spaces. A new command form has to follow one of these, or it will show the fixed
// name.
constexpr const char* kUsage =
    "usage: capture torvane|vesk --frames N [--key F:NAME]... [--answer NAME]... "
    "[--clock HH:MM:SS.hh] [--frame-ms MS] [--dump FILE] [--png FILE] [--gif FILE] [--video FILE] [--aspect] "
    "[--text FILE] [--bench] [--record FILE]; capture [PROGRAM] --replay FILE [--dump FILE] [--png FILE] "
    "[--gif FILE] [--video FILE] [--aspect] [--text FILE]; capture --help tells more";

// The "capture" in "a 70 Hz capture plays slower" is an ordinary word and stays, because what
// stands before it matches none of putNamed's patterns.
constexpr const char* kHelp =
    "capture: runs torvane or vesk headless, on a virtual clock with a scripted keyboard,\n"
    "and writes what the run showed, byte for byte the same on every run and machine.\n"
    "\n"
    "Options:\n"
    "  --frames N          run N frames (iterations of the frame loop, from 1); then Esc\n"
    "  --key F:NAME        put a key into the keyboard buffer for frame F (0: at the start)\n"
    "  --answer NAME       answer the next wait for a key (vesk's prompts); then Space\n"
    "  --clock HH:MM:SS.hh the time of day at the start (default 12:00:00.00)\n"
    "  --frame-ms MS       virtual time a frame takes (default one 70.086 Hz retrace period)\n"
    "  --dump FILE         per frame the 64000 screen bytes and the 768 DAC bytes\n"
    "  --png FILE          the last frame as an indexed PNG with the DAC's palette (320x200,\n"
    "                      or 1600x1200 with --aspect)\n"
    "  --gif FILE          frames 1..N as an animated GIF, exact indices and palettes; each\n"
    "                      frame stands at least 2 cs, so a 70 Hz capture plays slower than\n"
    "                      real time\n"
    "  --video FILE        frames 1..N as a video at the true frame rate, each frame at its\n"
    "                      time on the virtual clock: .mkv lossless (FFV1, 320x200 shown at\n"
    "                      4:3), .mp4 H.264 or .webm VP9 at 1600x1200 (each pixel 5x6)\n"
    "  --aspect            PNG and GIF at 4:3 as 1600x1200 (each pixel 5x6)\n"
    "  --text FILE         the final text screen as UTF-8\n"
    "  --bench             the frames per second of the demo's own work, and its kernel set\n"
    "  --record FILE       write a replay file of the run (as torvane and vesk --record do)\n"
    "  --replay FILE       run a replay file made by torvane or vesk --record: its program,\n"
    "                      keys and clock readings, every frame checked against the recording\n"
    "                      (the first frame that differs ends the run: exit code 1)\n"
    "  --help              this text\n"
    "  --version           the version\n"
    "\n"
    "Key names: one printable character, Enter Esc Tab Space Backspace Up Down Left Right,\n"
    "#N for the byte N, ext:N for an extended key (0, then N; ext:112 is Alt+F9).\n"
    "\n"
    "Examples:\n"
    "  capture torvane --frames 300 --gif torvane.gif\n"
    "  capture torvane --frames 300 --key 50:Enter --key 120:f --key 200:c --png lit.png\n"
    "  capture vesk --frames 300 --key 5:Right --png fire.png\n"
    "  capture vesk --frames 500 --clock 20:15:00.00 --key 10:t --key 11:s --dump fire.dump\n"
    "  capture vesk --frames 2000 --bench\n"
    "  capture --replay run.replay --video run.mp4\n"
    "\n"
    "Outputs are written beside their names and put in place when the run is over and\n"
    "every one of them is complete: after a failure or an interrupt no file has changed.\n"
    "\n"
    "Exit code: the demo's own; 2 for a bad argument or replay file; 1 when an output cannot be\n"
    "written or a replay differs from its recording;\n"
    "3 when the demo did not end after Esc.\n";

// The name the tool was started under (installed, it is pcdemos-capture).
std::string_view toolName() {
#ifdef __GLIBC__
    // glibc keeps the name without its directory; a null or empty one falls through to the fixed
    // name.
    if (program_invocation_short_name && *program_invocation_short_name) return program_invocation_short_name;
#endif
    return "capture";
}

// Writes a text of the usage or the help with the tool's own name where the
// text names the command: at its start, after "usage: " or "; ", and at the
// start of an example.
void putNamed(const char* text, std::FILE* out) {
    const std::string_view name = toolName();
    const std::string_view self = "capture";
    const std::string_view all = text;
    // Everything before done has been written. An occurrence that is not a command leaves done
    // where it is, so the word goes out unchanged with the next stretch of text.
    std::size_t done = 0;
    for (std::size_t at = all.find(self); at != std::string_view::npos; at = all.find(self, at + 1)) {
        const std::string_view before = all.substr(0, at);
        const bool command = at == 0 || before.ends_with("usage: ") || before.ends_with("; ") ||
                             before.ends_with("\n  ");
        if (!command) continue;
        std::fwrite(all.data() + done, 1, at - done, out);
        std::fwrite(name.data(), 1, name.size(), out);
        done = at + self.size();
    }
    // The rest can go out with fputs because text ends in a null byte; with no match at all this
    // writes the whole text.
    std::fputs(text + done, out);
}

// Returns the exit code for a bad argument, so that main can report and leave in one statement.
int usageError(const std::string& what) {
    std::fprintf(stderr, "capture: %s\n", what.c_str());
    putNamed(kUsage, stderr);
    std::fputc('\n', stderr);
    return 2;
}

// What the frame hook keeps: the last frame for --png, every frame for --gif.
struct Pictures {
    // Copies, not pointers: the picture is written after the run, when the live screen may have
    // moved on.
    platform::Surface320 screen{};
    platform::Palette dac{};
    int frames = 0;
    // Stays false when the demo ends before frame N; main then reports that there is no picture
    // instead of writing an empty one.
    bool taken = false;
    bool wantLast = false;
    // Null when no GIF is wanted. The writer belongs to main, which also finishes or abandons it;
    // the same holds for video.
    platform::GifWriter* gif = nullptr;
    bool gifFailed = false;
    platform::FileError gifError;
    platform::VideoWriter* video = nullptr;
    bool videoFailed = false;
    std::string videoError;
    std::int64_t lastNs = 0;      // virtual time of the last frame
    std::int64_t lastFrameNs = 0;  // the time that frame took
};

// Runs as the frame hook, with user pointing to main's Pictures. It cannot return a failure, so it
// stores the error, asks the demo to close and leaves the message to main.
void keepPictures(int frame, void* user) {
    Pictures& p = *static_cast<Pictures*>(user);
    const platform::Surface320& screen = *platform::screenSurface();
    const platform::Palette& dac = platform::currentPalette();
    if (p.wantLast && frame == p.frames) {
        p.screen = screen;
        p.dac = dac;
        p.taken = true;
    }
    const std::int64_t now = platform::headlessNowNs();
    // Frame 1 has no frame before it to measure from. A run of one frame therefore leaves
    // lastFrameNs at 0, and main puts one retrace period in its place.
    if (frame > 1) p.lastFrameNs = now - p.lastNs;
    p.lastNs = now;
    // The GIF gets the virtual time with each frame, while the video got its fixed frame length
    // when it was opened. The failed flag keeps further frames away from a broken writer while the
    // demo is still closing.
    if (p.gif && !p.gifFailed && !platform::gifAddEveryFrame(*p.gif, screen, dac, now, p.gifError)) {
        // the GIF cannot be had: the run has nothing left to give
        p.gifFailed = true;
        platform::requestClose();
    }
    if (p.video && !p.videoFailed && !platform::videoAddFrame(*p.video, screen, dac, p.videoError)) {
        p.videoFailed = true;
        platform::requestClose();
    }
}

// Flushes standard output; on failure returns the reason.
const char* flushStdout() {
    // Cleared first, so that an old error from an unrelated call is not given as the reason.
    errno = 0;
    // ferror also catches a write that failed earlier, when the final flush itself has nothing
    // left to do and succeeds.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return nullptr;
    return std::strerror(errno != 0 ? errno : EIO);
}

// What was printed reached standard output: 0, or one line and 1.
int printed() {
    if (const char* reason = flushStdout()) {
        std::fprintf(stderr, "capture: cannot write standard output: %s\n", reason);
        return 1;
    }
    return 0;
}

// The outputs of a run, in the order they are opened and put in place.
struct Outputs {
    // The three arrays share an index: 0 dump, 1 PNG, 2 GIF, 3 text, 4 video. main uses these
    // numbers directly, so a change of order must be made there too.
    const char* options[5] = {"--dump", "--png", "--gif", "--text", "--video"};
    const char* paths[5] = {};
    // Slots 2 and 4 stay empty during the run, because the GIF and video writers hold their own
    // files until main moves them here.
    platform::OutputFile files[5];
    // Called on failures and also at the end of a good run, so it meets slots that were not opened
    // and files already put in place.
    void discardAll() {
        for (platform::OutputFile& f : files) platform::outputDiscard(f);
    }
};

// MS as a decimal number of milliseconds (up to six decimals) to ns.
bool parseMilliseconds(std::string_view text, std::int64_t& ns) {
    // "14.27" gives whole 14 and fraction 27 with two decimals; four more zeros make the fraction
    // 270000, and the result is 14270000 ns. Keeping to integers avoids any rounding.
    std::int64_t whole = 0, fraction = 0;
    int digits = 0, decimals = 0;
    bool point = false;
    for (char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            // The limit counts digits on both sides of the point. Twelve nines times 1000000 is
            // still just under 10^18, which fits in 64 bits.
            if (++digits > 12) return false;
            if (point) {
                // A seventh decimal would be less than a nanosecond, so it is refused, not
                // rounded.
                if (++decimals > 6) return false;
                fraction = fraction * 10 + (c - '0');
            } else {
                whole = whole * 10 + (c - '0');
            }
        } else {
            return false;
        }
    }
    // Refuses an empty text and a lone point; "5." and ".5" pass.
    if (digits == 0) return false;
    while (decimals++ < 6) fraction *= 10;
    ns = whole * 1000000 + fraction;
    // Zero is refused here, after ns has been set, so the caller must not use ns when the result
    // is false.
    return ns > 0;
}

}  // namespace

// Works in stages: read the arguments, check them against each other, open the outputs, run the
// demo, finish the outputs, then put them in place. Bad arguments return 2 before any output is
// opened. Later failures discard the temporary files, so the stages must keep this order.
int main(int argc, char** argv) {
    platform::chooseKernels("capture");
    if (argc < 2) return usageError("no program named");
    // --help and --version anywhere: the help as asked, nothing run
    for (int i = 1; i < argc; ++i) {
        // This scan comes before any other check, so help is given even when the rest of the line
        // is wrong. In "--png --help" the second word is the file name and is skipped.
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            putNamed(kHelp, stdout);
            std::fputc('\n', stdout);
            putNamed(kUsage, stdout);
            std::fputc('\n', stdout);
            return printed();
        }
        if (arg == "--version") {
            const std::string_view name = toolName();
            // A string_view need not end in a null byte, so its length is passed along, as the int
            // that printf expects.
            std::printf("%.*s %s\n", static_cast<int>(name.size()), name.data(), platform::programVersion());
            return printed();
        }
        // a value that merely looks like an option is a value
        if (arg == "--key" || arg == "--answer" || arg == "--clock" || arg == "--frame-ms" || arg == "--dump" ||
            arg == "--png" || arg == "--gif" || arg == "--text" || arg == "--frames" || arg == "--replay" ||
            arg == "--record" || arg == "--video")
            ++i;
    }
    // the program may be left to a replay file
    const bool named = std::string_view(argv[1]).substr(0, 2) != "--";
    const char* replayPath = nullptr;
    // The replay file is looked for ahead of the full parse because it may supply the program's
    // name. The loop stops one short of the end, so path + 1 exists; a trailing --replay is not
    // picked up here.
    for (int i = named ? 2 : 1; i + 1 < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--replay") {
            replayPath = argv[i + 1];
            break;
        }
        // Steps over the value of any other option, so that a value spelled "--replay" is not
        // taken for the option. Only the two flags have no value; a new flag must be added here.
        if (arg != "--aspect" && arg != "--bench") ++i;
    }
#ifdef CAPTURE_HAS_REPLAY
    static platform::Replay replay;
    if (replayPath) {
        std::string error;
        // Passes null when no program was named; the name then comes from the recording.
        if (!platform::readReplay(replayPath, named ? argv[1] : nullptr, platform::programVersion(), replay,
                                  error)) {
            std::fprintf(stderr, "capture: %s: %s\n", replayPath, error.c_str());
            return 2;
        }
    }
    // A view, not a copy: replay has to stay as it is for as long as program is used.
    const std::string_view program = named ? std::string_view(argv[1]) : std::string_view(replay.program);
#else
    if (replayPath) {
        std::fputs("capture: --replay is not available in this build\n", stderr);
        return 2;
    }
    const std::string_view program = argv[1];
#endif
    // Without a name and without a replay, program holds nothing usable, so this check must come
    // before the lookup below.
    if (!named && !replayPath) return usageError("no program named");
    // Stays null for a demo that is not built in, which is then reported as unknown just like a
    // misspelt name.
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
    const char* gifPath = nullptr;
    const char* textPath = nullptr;
    const char* recordPath = nullptr;
    const char* videoPath = nullptr;
    bool aspect = false;
    const char* framesText = nullptr;
    const char* frameMsText = nullptr;
    bool bench = false;
    bool haveFrames = false;
    std::vector<std::string_view> keyTexts;
    // Options other than --key and --answer count once.
    std::string_view given[16];
    // Twelve different options can be stored, and a repeat returns before it is added, so the 16
    // places are enough. More than four new single options would need a larger array.
    int givenCount = 0;
    for (int i = named ? 2 : 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        const bool hasValue = i + 1 < argc;
        const char* value = hasValue ? argv[i + 1] : nullptr;
        auto missing = [&] { return usageError("option " + std::string(option) + " needs a value"); };
        // Names are checked before values, so a misspelt last option is called unknown, not short
        // of a value. A new option must be listed here as well as in the branches below and in the
        // help scan above.
        if (option != "--frames" && option != "--key" && option != "--answer" &&
            option != "--clock" && option != "--frame-ms" && option != "--dump" &&
            option != "--png" && option != "--gif" && option != "--aspect" && option != "--text" &&
            option != "--bench" && option != "--replay" && option != "--record" &&
            option != "--video")
            return usageError("unknown argument '" + std::string(option) + "'");
        if (replayPath && (option == "--frames" || option == "--key" || option == "--answer" ||
                           option == "--clock" || option == "--frame-ms"))
            return usageError("option " + std::string(option) + " does not go with --replay, which gives "
                              "the frames, the keys and the clock");
        // --key and --answer may be repeated, as each one adds an entry to its list.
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
        if (option == "--aspect") {
            aspect = true;
            continue;
        }
        if (!hasValue) return missing();
        // The next argument is taken as the value whatever it looks like, even if it begins with
        // dashes.
        ++i;
        const std::string_view text = value;
        if (option == "--frames") {
            char* end = nullptr;
            // strtol by itself accepts leading spaces and a sign, hence the test that the first
            // character is a digit; the test of *end refuses "30x". A number too large for long
            // comes back as its maximum and fails the upper limit.
            const long n = std::strtol(value, &end, 10);
            if (text.empty() || *end != '\0' || text[0] < '0' || text[0] > '9' || n < 1 ||
                n > 100000000)
                return usageError("bad frame count '" + std::string(text) + "' (1 or more)");
            config.frames = static_cast<int>(n);
            framesText = value;
            haveFrames = true;
        } else if (option == "--key") {
            platform::ScheduledKey key{};
            if (!tools::parseScheduledKey(text, key))
                return usageError("bad key '" + std::string(text) + "' (F:NAME, NAME a character, "
                                  "Enter Esc Tab Space Backspace Up Down Left Right, #N or ext:N)");
            config.keys.push_back(key);
            // Kept in step with config.keys, so that a key refused later can be quoted as it was
            // typed.
            keyTexts.push_back(text);
        } else if (option == "--answer") {
            platform::Keystroke key{};
            if (!tools::parseKeyName(text, key))
                return usageError("bad answer key '" + std::string(text) + "'");
            config.answers.push_back(key);
        } else if (option == "--clock") {
            if (!tools::parseClock(text, config.clockNs))
                return usageError("bad clock '" + std::string(text) + "' (HH:MM:SS.hh)");
        } else if (option == "--frame-ms") {
            if (!parseMilliseconds(text, config.frameNs))
                return usageError("bad frame time '" + std::string(text) + "' (milliseconds > 0)");
            frameMsText = value;
        } else if (option == "--replay") {
            // read above
        } else if (option == "--record") {
            recordPath = value;
        } else if (option == "--video") {
            videoPath = value;
        } else if (option == "--dump") {
            dumpPath = value;
        } else if (option == "--png") {
            pngPath = value;
        } else if (option == "--gif") {
            gifPath = value;
        } else {
            // Only --text can get here, since unknown names were refused above. A new option
            // without its own branch would have its value taken as the text path.
            textPath = value;
        }
    }
#ifdef CAPTURE_HAS_REPLAY
    if (replayPath) {
        // Also protects the clock check below, which divides by the number of frames.
        if (replay.frames == 0) {
            std::fprintf(stderr, "capture: %s: the recording holds no frame\n", replayPath);
            return 2;
        }
        // An incomplete recording is still replayed as far as it goes; this is a notice and does
        // not change the exit code.
        if (!replay.complete)
            std::fprintf(stderr, "capture: %s: the recording was cut short; replaying its %d frames\n", replayPath,
                         replay.frames);
        config.frames = replay.frames;
        // framesText must not stay null, because the message about the clock's limit builds a
        // std::string from it.
        framesText = "";
        haveFrames = true;
    }
#endif
    if (!haveFrames) return usageError("--frames N is required");
#ifdef CAPTURE_NO_IMAGE_FILES
    if (pngPath || gifPath) {
        std::fprintf(stderr, "capture: %s is not available in this build\n", pngPath ? "--png" : "--gif");
        return 2;
    }
#endif
    // Divides the limit instead of multiplying the frames by their length, since that product
    // could overflow 64 bits.
    if (config.frameNs > platform::kMaxRunNs / config.frames)
        return usageError("--frames " + std::string(framesText) + " times --frame-ms " +
                          std::string(frameMsText) + " is more than the virtual clock holds (" +
                          std::to_string(platform::kMaxRunNs / 1000000) + " ms in all)");
    if (bench && (dumpPath || pngPath || gifPath || textPath || videoPath))
        return usageError("--bench times the demo alone; it does not go with --dump, --png, --gif, --text or --video");
    if (recordPath && replayPath) return usageError("--record and --replay do not go together");
    platform::VideoKind videoKind{};
    // Asked before the file's ending is looked at, so that a build without video says so whatever
    // the name is.
    if (videoPath && !platform::videoAvailable()) {
        std::fputs("capture: --video is not available in this build (it was built without FFmpeg's libraries)\n",
                   stderr);
        return 2;
    }
    if (videoPath && !platform::videoKindFor(videoPath, videoKind))
        return usageError("--video " + std::string(videoPath) + ": the name must end in .mkv, .mp4 or .webm");
    // The video writer is not given this flag, so --video alone does not justify it.
    if (aspect && !pngPath && !gifPath) return usageError("--aspect goes with --png or --gif");
    // Checked after the loop because --key may stand before --frames. Keys for frame 0 up to and
    // including the last frame pass.
    for (std::size_t k = 0; k < config.keys.size(); ++k)
        if (config.keys[k].frame > config.frames)
            return usageError("key " + std::string(keyTexts[k]) + " comes after the last frame (" +
                              std::to_string(config.frames) + ")");
    // One centisecond is 10000000 ns, and a GIF stores a delay as a 16-bit count of them: 65535 cs
    // is the 655350 ms in the message.
    if (gifPath && config.frameNs > platform::kGifMaxDelayCs * 10000000)
        return usageError("--frame-ms " + std::string(frameMsText) +
                          " is longer than a GIF frame can stand (655350 ms)");
    Outputs outputs;
    outputs.paths[0] = dumpPath;
    outputs.paths[1] = pngPath;
    outputs.paths[2] = gifPath;
    outputs.paths[3] = textPath;
    outputs.paths[4] = videoPath;
    // Compares each pair once. Two outputs on one name would otherwise both succeed, and the later
    // one would replace the earlier.
    for (int a = 0; a < 5; ++a)
        for (int b = a + 1; b < 5; ++b)
            if (outputs.paths[a] && outputs.paths[b] && platform::sameOutputFile(outputs.paths[a], outputs.paths[b]))
                return usageError(std::string(outputs.options[a]) + " and " + outputs.options[b] +
                                  " name the same file '" + outputs.paths[b] + "'");

    // Every output is opened before the run, so that a bad path is told at
    // once; each is written to a temporary file beside its name.
    platform::removeTemporariesOnSignals();
    platform::OutputFile& dump = outputs.files[0];
    platform::OutputFile& png = outputs.files[1];
    platform::OutputFile& text = outputs.files[3];
    // Abandoned on failure paths whether or not they were opened, so the untouched starting state
    // must be one that the abandon calls accept.
    static platform::GifWriter gif;
    static platform::VideoWriter video;
    for (int i = 0; i < 5; ++i) {
        if (!outputs.paths[i]) continue;
        int number = 0;
        // Plain files report an errno value, the GIF a FileError and the video a string; the
        // branches below pick the one that was filled.
        platform::FileError error;
        // The video's frame length is given as ticks and ticks per second. The default, 359200 /
        // 25175000 s or about 14.27 ms, stays an exact fraction this way; with --frame-ms the
        // ticks are nanoseconds.
        std::string videoError;
        // a frame of the default length is one period of the adapter's
        // retrace: 800 x 449 dots at 25.175 MHz
        const bool opened =
            i == 2   ? platform::gifOpen(gif, gifPath, aspect, error)
            : i == 4 ? platform::videoOpen(video, videoPath, config.frameNs > 0 ? config.frameNs : 800 * 449,
                                           config.frameNs > 0 ? platform::kNsPerSecond : 25175000, videoError)
                     : platform::outputOpen(outputs.files[i], outputs.paths[i], number);
        if (!opened) {
            if (i == 4)
                std::fprintf(stderr, "capture: cannot write %s\n", videoError.c_str());
            else if (i == 2)
                std::fprintf(stderr, "capture: cannot write %s\n", error.message);
            else
                std::fprintf(stderr, "capture: cannot write %s: %s\n", outputs.paths[i], std::strerror(number));
            // Earlier outputs may already be open, so all of them are dropped, not just the one
            // that failed.
            platform::gifAbandon(gif);
            platform::videoAbandon(video);
            outputs.discardAll();
            return 1;
        }
    }
#ifdef CAPTURE_HAS_REPLAY
    // Opened after the other outputs, so a failure here has to discard them too.
    if (recordPath) {
        int number = 0;
        if (!platform::recordOpen(recordPath, std::string(program).c_str(), number)) {
            std::fprintf(stderr, "capture: cannot write %s: %s\n", recordPath, std::strerror(number));
            platform::gifAbandon(gif);
            platform::videoAbandon(video);
            outputs.discardAll();
            return 1;
        }
    }
#else
    if (recordPath) {
        std::fputs("capture: --record is not available in this build\n", stderr);
        return 2;
    }
#endif
    // The headless run writes the dump itself, frame by frame; the frame hook has no part in it.
    config.dump = dumpPath ? dump.stream : nullptr;
    config.timeWork = bench;
    // The hook writes into this object during the run through config.hookUser, and main reads it
    // afterwards.
    static Pictures pictures;
    pictures.frames = config.frames;
    pictures.wantLast = pngPath != nullptr;
    pictures.gif = gifPath ? &gif : nullptr;
    pictures.video = videoPath ? &video : nullptr;
    // Without a picture to keep, no hook is set, so a --bench run has no copying in its frames.
    if (pngPath || gifPath || videoPath) {
        config.frameHook = keepPictures;
        config.hookUser = &pictures;
    }

    platform::startHeadless(config);
#ifdef CAPTURE_HAS_REPLAY
    // Player and recorder are started between startHeadless and runHeadless: the second call
    // carries out the whole run, so they must be in place before it.
    if (replayPath) platform::playStart(replay, platform::PlayerOptions{});
    if (recordPath) platform::recordStart();
#endif
#ifdef CAPTURE_HAS_VESK
    // DEMOS_CANVAS_CHECK=1 (the soak): vesk's canvas is checked for writes
    // that were not noted, and one found fails the run.
    const char* canvasCheck = std::getenv("DEMOS_CANVAS_CHECK");
    // Only the exact value 1 turns the check on, and only for vesk; the null test comes first
    // because getenv gives null for a variable that is not set.
    const bool checkCanvas = programMain == vesk::programMain && canvasCheck && std::string_view(canvasCheck) == "1";
    if (checkCanvas) vesk::checkCanvasNotes(true);
#endif
    const int code = platform::runHeadless(programMain);
#ifdef CAPTURE_HAS_REPLAY
    if (recordPath) {
        // A stuck run has no proper end to record. Otherwise recordFinish is called whatever the
        // demo returned, since it stands first in the condition; its failure ends main here only
        // when the demo's own code was 0.
        if (code == platform::kHeadlessStuck)
            platform::recordAbandon();
        else if (!platform::recordFinish() && code == 0) {
            platform::gifAbandon(gif);
            platform::videoAbandon(video);
            outputs.discardAll();
            return 1;
        }
    }
#endif
    // Leaves before any output is finished, so files already under these names keep their
    // contents.
    if (code == platform::kHeadlessStuck) {
        std::fputs("capture: the program did not end after Esc\n", stderr);
        platform::gifAbandon(gif);
        platform::videoAbandon(video);
        outputs.discardAll();
        return 3;
    }
    const int framesRun = platform::headlessFramesDone();
#ifdef CAPTURE_HAS_REPLAY
    if (replayPath) {
        // a replay that cannot be exact shows nothing
        int differs = platform::playDivergedFrame();
        // A run that ended early may agree in every frame it reached. The first unchecked frame
        // then counts as the difference: with 120 of 300 frames checked, frame 121 is reported.
        if (differs == 0 && platform::playFramesChecked() < replay.frames) differs = platform::playFramesChecked() + 1;
        // Comes after both player results have been read.
        platform::playStop();
        if (differs != 0) {
            std::fprintf(stderr, "capture: %s: frame %d differs from the recording\n", replayPath, differs);
            platform::gifAbandon(gif);
            platform::videoAbandon(video);
            outputs.discardAll();
            return 1;
        }
    }
#endif

    // Once false, the later finishing, flushing and committing steps are skipped, while the
    // cleanup below still runs.
    bool ok = true;
    auto failed = [&](const char* path, int number) {
        // A failure without an error number is shown as an I/O error, as strerror(0) would
        // describe a success.
        std::fprintf(stderr, "capture: cannot write %s: %s\n", path, std::strerror(number != 0 ? number : EIO));
        ok = false;
    };
    // An output that failed during the run ended it: that is what is told
    // (the dump is written first in every frame).
    if (dumpPath && platform::headlessDumpError() != 0) failed(dumpPath, platform::headlessDumpError());
    else if (gifPath && pictures.gifFailed) {
        std::fprintf(stderr, "capture: cannot write %s\n", pictures.gifError.message);
        ok = false;
    } else if (videoPath && pictures.videoFailed) {
        std::fprintf(stderr, "capture: cannot write %s\n", pictures.videoError.c_str());
        ok = false;
    }
    if (ok && pngPath) {
        platform::FileError error;
        // Only the PNG depends on frame N itself; the GIF and the video are finished with the
        // frames they were given.
        if (!pictures.taken) {
            std::fprintf(stderr, "capture: the program ended after %d of %d frames; no picture for %s\n",
                         framesRun, config.frames, pngPath);
            ok = false;
        } else if (!platform::writeIndexedPngTo(png.stream, pngPath, pictures.screen, pictures.dac, aspect, error)) {
            std::fprintf(stderr, "capture: cannot write %s\n", error.message);
            ok = false;
        }
    }
    if (ok && gifPath) {
        platform::FileError error;
        // No later frame shows how long the last one stood, so it gets the length of the one
        // measured before it. The writer takes centiseconds: 50000000 ns gives 5.
        const std::int64_t lastNs = pictures.lastFrameNs > 0 ? pictures.lastFrameNs : platform::retraceBoundaryNs(1);
        if (!platform::gifFinish(gif, lastNs / 10000000, error)) {
            std::fprintf(stderr, "capture: cannot write %s\n", error.message);
            ok = false;
        }
    }
    if (ok && videoPath) {
        std::string error;
        if (!platform::videoFinish(video, error)) {
            std::fprintf(stderr, "capture: cannot write %s\n", error.c_str());
            ok = false;
        }
    }
    if (ok && textPath) {
        int error = 0;
        if (!platform::writeTextScreen(text.stream, false, false, &error)) failed(textPath, error);
    }
    // Only when every output is complete and on the disk is any put in place.
    outputs.files[2] = gif.file;
    // Cleared so that the file has one owner; otherwise gifAbandon below would act on a file that
    // the table has already put in place.
    gif.file = platform::OutputFile{};
    outputs.files[4] = video.file;
    video.file = platform::OutputFile{};
    // Flushing is a loop of its own because a full disk often shows only now, while no name has
    // been touched yet.
    for (int i = 0; i < 5 && ok; ++i) {
        int number = 0;
        if (outputs.paths[i] && !platform::outputFlush(outputs.files[i], number)) failed(outputs.paths[i], number);
    }
    for (int i = 0; i < 5 && ok; ++i) {
        int number = 0;
        if (outputs.paths[i] && !platform::outputCommit(outputs.files[i], number)) failed(outputs.paths[i], number);
    }
    // Success and failure share this cleanup; after a success the committed files are no longer
    // temporary.
    platform::gifAbandon(gif);
    platform::videoAbandon(video);
    outputs.discardAll();
    if (bench) {
        // Holds the count to N if the demo ran further frames before it ended.
        const int frames = framesRun < config.frames ? framesRun : config.frames;
        // 2000 frames in 0.5 s would print 4000.0 frames per second and 250000 ns per frame. The
        // tests for zero below keep an empty run from dividing by zero.
        const double seconds = static_cast<double>(platform::headlessWorkNs()) / 1e9;
        std::printf("%s: %d frames in %.3f s: %.1f frames per second (%.0f ns per frame), %s kernels\n",
                    std::string(program).c_str(), frames, seconds,
                    seconds > 0 ? frames / seconds : 0.0,
                    frames > 0 ? seconds * 1e9 / frames : 0.0,
                    platform::kernelSetName(platform::kernelSet()));
        // printf may only have filled a buffer, so a closed pipe or full disk shows at this flush
        // and makes the run fail.
        if (const char* reason = flushStdout()) {
            std::fprintf(stderr, "capture: cannot write standard output: %s\n", reason);
            ok = false;
        }
    }
#ifdef CAPTURE_HAS_VESK
    // Read after the run and after the outputs are in place: a stale part changes the exit code
    // but does not take the files back.
    if (checkCanvas && vesk::staleCanvasParts() != 0) {
        std::fprintf(stderr, "capture: vesk's canvas was written without a note (%llu stale parts found)\n",
                     static_cast<unsigned long long>(vesk::staleCanvasParts()));
        ok = false;
    }
#endif
    // The demo's own code wins when it is not 0; the 1 for a failed output appears only in place
    // of a success.
    if (!ok && code == 0) return 1;
    return code;
}
