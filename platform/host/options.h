// The command line of a windowed program, and its speed setting.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/host/picture.h"
#include "platform/machine/backend.h"

namespace platform {

// Speeds are frame-loop iterations per 1000 seconds; 0 runs flat out.
inline constexpr std::int64_t kSpeedMax = 0;
inline constexpr std::int64_t kPeriodSpeed = kRetraceDenominator;  // 70.086 per second
inline constexpr std::int64_t kSlowestSpeed = 1000;                // 1 per second
inline constexpr std::int64_t kFastestSpeed = 100000LL * 1000;     // 100000 per second

struct WindowOptions {
    bool fullscreen = false;
    int width = 0;  // 0: chosen from the desktop
    int height = 0;
    ScaleMode scale = ScaleMode::Sharp;
    std::int64_t speed = kPeriodSpeed;
    bool vsync = true;
    bool stats = false;
    const char* captureDir = nullptr;  // screenshots and recordings; nullptr: the working directory
    const char* recordPath = nullptr;  // --record: the replay file to write
    const char* replayPath = nullptr;  // --replay: the replay file to play
    bool noOsd = false;     // no messages over the picture
    bool noConfig = false;  // neither read nor write the settings file
};

enum class CommandLine : std::uint8_t { Run, Help, Version, Error };

// Parses the arguments after the program name. On Error, error holds one
// line naming the bad option.
CommandLine parseCommandLine(int argc, const char* const* argv, WindowOptions& options, char* error,
                             std::size_t errorSize);

// What a program tells about itself in --help.
struct ProgramInfo {
    const char* name;
    const char* summary;  // one line
    const char* keys;     // the program's own keys, a line each, or nullptr
};

// Reads the command line as a program starts: --help and --version print
// what they say (exit code 0), a bad option prints one line naming it and
// the usage on stderr (exit code 2). Returns that exit code, or -1 when
// the program is to run with the options.
int readCommandLine(const ProgramInfo& info, int argc, const char* const* argv, WindowOptions& options);

void printUsage(std::FILE* out, const ProgramInfo& info);
void printHelp(std::FILE* out, const ProgramInfo& info);
const char* programVersion();

// Ctrl+F12 and Ctrl+F11 double and halve the speed, on a ladder of steps
// from the starting speed (the period speed when starting flat out): past
// the fastest step comes flat out, and below flat out the fastest step; no
// step is slower than the slowest speed.
struct SpeedLadder {
    std::int64_t base = kPeriodSpeed;
    int step = 0;
    bool flatOut = false;
};
SpeedLadder startLadder(std::int64_t speed);
std::int64_t ladderSpeed(const SpeedLadder& ladder);
void ladderFaster(SpeedLadder& ladder);
void ladderSlower(SpeedLadder& ladder);
// "70.086/s", "140/s", "max".
void formatSpeed(std::int64_t speed, char* out, std::size_t size);

}  // namespace platform
