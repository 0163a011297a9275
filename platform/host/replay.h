// Replay files: everything from outside that a program read in a run (the
// keys that reached its keyboard buffer, the window's close and every clock
// reading), frame by frame, with a checksum of every frame's screen and
// DAC, so that the run can be played again exactly. The format is a text
// file, described in the README ("Replay files"):
//
//   pcdemos-replay 1
//   program NAME
//   version VERSION
//   k A T C S     a keystroke (character C, scan code S) reached the buffer
//                 at keyboard access A of the frame (0: its first keyPressed
//                 or readKey), T µs after the end of the previous frame
//   x A T         the window was closed at access A, T µs after the previous frame
//   t V           the program read the tick count V (biosTicks)
//   d V           the program read the time of day V, in hundredths since
//                 midnight (randomize)
//   f N T CRC     frame N ended T µs after the previous one (frame 1: after
//                 the start); CRC is the CRC-32 of its 64000 screen bytes and
//                 then its 768 DAC bytes, 8 hexadecimal digits
//   end N         the program ended after N frames
//
// The lines of a frame come before its f line. A file without its end line
// is a run that was cut short: it replays to its last f line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/output_file.h"
#include "platform/machine/surface.h"
#include "platform/machine/types.h"

namespace platform {

inline constexpr const char* kReplayMagic = "pcdemos-replay 1";

struct ReplayEvent {
    std::uint32_t access = 0;  // the keyboard access of its frame it comes at
    std::int64_t timeUs = 0;   // after the end of the previous frame
    bool close = false;        // the window was closed (else a keystroke)
    Keystroke key{};
};

struct ReplayReading {
    char kind = 't';  // 't' ticks, 'd' time of day in hundredths
    std::uint32_t value = 0;
};

// The events and readings of one frame (and of what follows the last one).
struct ReplaySegment {
    std::size_t firstEvent = 0, endEvent = 0;
    std::size_t firstReading = 0, endReading = 0;
    std::int64_t timeUs = 0;   // of the frame's end after the previous one
    std::uint32_t checksum = 0;
};

struct Replay {
    std::string program;
    std::string version;
    // segments[i] is frame i + 1 for i < frames; segments[frames] what came
    // after the last frame (empty when the run was cut short)
    std::vector<ReplaySegment> segments;
    std::vector<ReplayEvent> events;
    std::vector<ReplayReading> readings;
    int frames = 0;
    bool complete = false;  // the file has its end line
};

// The CRC-32 of a frame: its screen bytes, then its DAC bytes.
std::uint32_t frameChecksum(const Surface320& screen, const Palette& dac);

// Reads a replay file. On failure, false with one line (without the file's
// name) in `error`: a file that is not a replay, a damaged one (naming the
// line), one of another program or version (checked when `program` or
// `version` is not null).
bool readReplay(const char* path, const char* program, const char* version, Replay& replay, std::string& error);
// The same from text in memory.
bool parseReplay(const std::string& text, const char* program, const char* version, Replay& replay,
                 std::string& error);

// ---- recording ----

// Opens FILE for a recording of `program` (written beside it, put in place
// at the end of the first frame and from then on written frame by frame).
// False with errno in `error`.
bool recordOpen(const char* path, const char* program, int& error);
// Starts watching the program's input (after resetPlatform).
void recordStart();
// The program has ended: the end line, and the file finished. False when
// any write failed (told in one line on stderr already, prefixed with the
// program's name).
bool recordFinish();
// Removes a recording that never started (its temporary file).
void recordAbandon();

// ---- playing ----

struct PlayerOptions {
    // keys and closes at the recorded times, and frames at the recorded
    // pace, scaled by the platform's speed (the window); false: no waiting
    bool paced = false;
    // keys of the backend are dropped, and Esc ends the replay (the window)
    bool filterKeys = false;
};

// Starts feeding the program from the replay (after resetPlatform); the
// replay must stay alive until the run is over.
void playStart(const Replay& replay, const PlayerOptions& options);
// The first frame that differed from the recording (its checksum, or what
// the program read), 0 when none did.
int playDivergedFrame();
// The frames checked against the recording so far.
int playFramesChecked();
// The player is done (nothing more is fed).
void playStop();

// ---- the window's --record FILE and --replay FILE ----

// Before the window opens: the replay file read (a bad one is one line and
// exit code 2) or the recording opened (one that cannot be written: one
// line, exit code 1). Returns that exit code, or -1 to go on.
int windowReplayOpen(const char* program, const char* recordPath, const char* replayPath);
// With the program's start (after resetPlatform).
void windowReplayStart();
// After the program ended: false when the replay differed from its
// recording or the recording could not be written (told in one line).
bool windowReplayFinish();
// The window could not be opened: nothing is left behind.
void windowReplayAbandon();

}  // namespace platform
