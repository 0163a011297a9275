// The command line of a windowed program.
#include "platform/host/options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#ifndef DEMOS_VERSION
#define DEMOS_VERSION "0.0.0"
#endif

namespace platform {

namespace {

bool parseWhole(std::string_view text, long long limit, long long& value) {
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= limit;
}

bool parseSize(std::string_view text, int& width, int& height) {
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) return false;
    long long w = 0, h = 0;
    if (!parseWhole(text.substr(0, x), 16384, w) || !parseWhole(text.substr(x + 1), 16384, h)) return false;
    if (w < 320 || h < 240) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

void say(char* error, std::size_t size, const char* format, std::string_view a, std::string_view b = "") {
    std::snprintf(error, size, format, static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()),
                  b.data());
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv, WindowOptions& options, char* error,
                             std::size_t errorSize) {
    if (errorSize > 0) error[0] = '\0';
    bool help = false, version = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view name = arg, value;
        bool hasValue = false;
        if (const std::size_t eq = arg.find('='); arg.substr(0, 2) == "--" && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        const bool takesValue = name == "--window" || name == "--scale" || name == "--speed" || name == "--vsync" ||
                                name == "--capture-dir" || name == "--record" || name == "--replay";
        if (takesValue && !hasValue) {
            if (i + 1 >= argc) {
                say(error, errorSize, "option %.*s needs a value%.*s", name);
                return CommandLine::Error;
            }
            value = argv[++i];
        } else if (!takesValue && hasValue) {
            say(error, errorSize, "option %.*s takes no value (%.*s)", name, arg);
            return CommandLine::Error;
        }
        if (name == "--help" || name == "-h") {
            help = true;
        } else if (name == "--version") {
            version = true;
        } else if (name == "--fullscreen") {
            options.fullscreen = true;
        } else if (name == "--stats") {
            options.stats = true;
        } else if (name == "--no-osd") {
            options.noOsd = true;
        } else if (name == "--no-config") {
            options.noConfig = true;
        } else if (name == "--window") {
            if (!parseSize(value, options.width, options.height)) {
                say(error, errorSize, "bad window size '%.*s' (WxH, at least 320x240, at most 16384x16384)%.*s",
                    value);
                return CommandLine::Error;
            }
        } else if (name == "--scale") {
            if (value == "sharp") options.scale = ScaleMode::Sharp;
            else if (value == "integer") options.scale = ScaleMode::Integer;
            else if (value == "nearest") options.scale = ScaleMode::Nearest;
            else {
                say(error, errorSize, "bad scale '%.*s' (sharp, integer or nearest)%.*s", value);
                return CommandLine::Error;
            }
        } else if (name == "--speed") {
            long long n = 0;
            if (value == "max") {
                options.speed = kSpeedMax;
            } else if (parseWhole(value, 100000, n) && n >= 1) {
                options.speed = n * 1000;
            } else {
                say(error, errorSize, "bad speed '%.*s' (max, or frames per second from 1 to 100000)%.*s", value);
                return CommandLine::Error;
            }
        } else if (name == "--capture-dir") {
            if (value.empty()) {
                say(error, errorSize, "option --capture-dir needs a directory%.*s", value);
                return CommandLine::Error;
            }
            options.captureDir = value.data();
        } else if (name == "--record" || name == "--replay") {
            if (value.empty()) {
                say(error, errorSize, "option %.*s needs a file%.*s", name);
                return CommandLine::Error;
            }
            (name == "--record" ? options.recordPath : options.replayPath) = value.data();
            if (options.recordPath && options.replayPath) {
                say(error, errorSize, "--record and --replay do not go together%.*s%.*s", "");
                return CommandLine::Error;
            }
        } else if (name == "--vsync") {
            if (value == "on") options.vsync = true;
            else if (value == "off") options.vsync = false;
            else {
                say(error, errorSize, "bad vsync '%.*s' (on or off)%.*s", value);
                return CommandLine::Error;
            }
        } else if (arg.substr(0, 1) == "-") {
            say(error, errorSize, "unknown option %.*s%.*s", name);
            return CommandLine::Error;
        } else {
            say(error, errorSize, "unexpected argument '%.*s'%.*s", arg);
            return CommandLine::Error;
        }
    }
    if (help) return CommandLine::Help;
    if (version) return CommandLine::Version;
    return CommandLine::Run;
}

const char* programVersion() { return DEMOS_VERSION; }

// What was printed on standard output reached it: 0, or one line and 1.
static int printedToStdout(const ProgramInfo& info) {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    std::fprintf(stderr, "%s: cannot write standard output: %s\n", info.name, std::strerror(errno ? errno : EIO));
    return 1;
}

int readCommandLine(const ProgramInfo& info, int argc, const char* const* argv, WindowOptions& options) {
    char error[256];
    switch (parseCommandLine(argc, argv, options, error, sizeof error)) {
        case CommandLine::Help:
            printHelp(stdout, info);
            return printedToStdout(info);
        case CommandLine::Version:
            std::printf("%s %s\n", info.name, programVersion());
            return printedToStdout(info);
        case CommandLine::Error:
            std::fprintf(stderr, "%s: %s\n", info.name, error);
            printUsage(stderr, info);
            return 2;
        case CommandLine::Run:
            break;
    }
    return -1;
}

void printUsage(std::FILE* out, const ProgramInfo& info) {
    std::fprintf(out,
                 "usage: %s [--fullscreen] [--window WxH] [--scale sharp|integer|nearest] [--speed max|N]\n"
                 "       %*s [--vsync on|off] [--stats] [--capture-dir DIR] [--no-osd] [--no-config]\n"
                 "       %*s [--record FILE | --replay FILE]\n"
                 "       %s --help | --version\n",
                 info.name, static_cast<int>(std::strlen(info.name)), "", static_cast<int>(std::strlen(info.name)),
                 "", info.name);
}

void printHelp(std::FILE* out, const ProgramInfo& info) {
    std::fprintf(out, "%s %s: %s\n\n", info.name, programVersion(), info.summary);
    printUsage(out, info);
    std::fputs(
        "\n"
        "Options:\n"
        "  --fullscreen        start in full screen\n"
        "  --window WxH        window size (at least 320x240); by default the largest of\n"
        "                      1440x1080, 1280x960 and 960x720 that fits the desktop\n"
        "  --scale MODE        sharp (default): crisp and smooth at any size, 4:3;\n"
        "                      integer: whole factors only, black borders;\n"
        "                      nearest: each window pixel the picture pixel under it, 4:3\n"
        "  --speed max|N       frame-loop iterations per second: 70.086 by default, as the\n"
        "                      demo's own machine ran it; N from 1 to 100000; max: flat out\n"
        "  --vsync on|off      present in step with the display (default), or on a timer\n"
        "  --stats             at exit print frames/s, presents/s and seconds on stderr\n"
        "  --capture-dir DIR   where Ctrl+F5 and Ctrl+Alt+F5 save (default: here)\n"
        "  --record FILE       write a replay file of the run: the keys, the clock readings\n"
        "                      and a checksum of every frame\n"
        "  --replay FILE       play a replay file at its recorded pace (the window's keys work,\n"
        "                      Esc ends it, other keys are ignored)\n"
        "  --no-osd            no messages over the picture (speed, pause, files saved)\n"
        "  --no-config         neither read nor write the settings file\n"
        "  --help              this text\n"
        "  --version           the version\n"
        "\n"
        "Keys of the window (never passed to the program):\n"
        "  Alt+Enter           full screen on/off\n"
        "  Ctrl+F11, Ctrl+F12  half, double speed (the title shows a speed not the default)\n"
        "  Pause               pause; the next key goes on (and is not passed on)\n"
        "  Ctrl+F9             while paused, run one frame and pause again; else pause\n"
        "                      (Ctrl+F5, Ctrl+Alt+F5 and the keys above keep the pause)\n"
        "  Ctrl+F5             screenshot NAME-NNNN.png at 4:3 (and NAME-NNNN-raw.png)\n"
        "  Ctrl+Alt+F5         start/stop recording NAME-NNNN.gif (also Ctrl+Shift+F5,\n"
        "                      as Linux desktops keep Ctrl+Alt+F-keys for the consoles)\n"
        "  closing the window  ends the program as Esc does\n"
        "\n"
        "Settings: window size, full screen, scale, vsync and capture directory are\n"
        "kept in $XDG_CONFIG_HOME/pcdemos/NAME.conf (else ~/.config/pcdemos/NAME.conf),\n"
        "'key = value' lines (window, fullscreen, scale, vsync, capture-dir) and '#'\n"
        "comments; read at start, written at a clean exit when they changed. Options\n"
        "on the command line win over the file.\n",
        out);
    if (info.keys) std::fprintf(out, "\nKeys of %s:\n%s", info.name, info.keys);
}

SpeedLadder startLadder(std::int64_t speed) {
    SpeedLadder ladder;
    if (speed == kSpeedMax) {
        ladder.base = kPeriodSpeed;
        ladder.flatOut = true;
        while (ladderSpeed(SpeedLadder{ladder.base, ladder.step + 1, false}) <= kFastestSpeed) ++ladder.step;
    } else {
        ladder.base = speed;
    }
    return ladder;
}

std::int64_t ladderSpeed(const SpeedLadder& ladder) {
    if (ladder.flatOut) return kSpeedMax;
    if (ladder.step >= 0) return ladder.base << ladder.step;
    return ladder.base >> -ladder.step;
}

void ladderFaster(SpeedLadder& ladder) {
    if (ladder.flatOut) return;
    if (ladderSpeed(SpeedLadder{ladder.base, ladder.step + 1, false}) > kFastestSpeed)
        ladder.flatOut = true;
    else
        ++ladder.step;
}

void ladderSlower(SpeedLadder& ladder) {
    if (ladder.flatOut) {
        ladder.flatOut = false;
        return;
    }
    if (ladderSpeed(SpeedLadder{ladder.base, ladder.step - 1, false}) >= kSlowestSpeed) --ladder.step;
}

void formatSpeed(std::int64_t speed, char* out, std::size_t size) {
    if (speed == kSpeedMax) {
        std::snprintf(out, size, "max");
    } else if (speed % 1000 == 0) {
        std::snprintf(out, size, "%lld/s", static_cast<long long>(speed / 1000));
    } else {
        char digits[32];
        std::snprintf(digits, sizeof digits, "%lld.%03lld", static_cast<long long>(speed / 1000),
                      static_cast<long long>(speed % 1000));
        std::size_t n = std::strlen(digits);
        while (digits[n - 1] == '0') digits[--n] = '\0';
        std::snprintf(out, size, "%s/s", digits);
    }
}

}  // namespace platform
