// Pictures as files: PNG (indexed with the DAC's palette, or RGB) and
// animated GIF (indices as they are, a palette of its own for every frame
// whose DAC differs from the first frame's). Used by the window's
// screenshot and recording keys and by the capture tool. Every write is
// checked: a failure gives false and a message naming the file and the
// reason, and leaves no half-written file behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/picture.h"
#include "platform/surface.h"

namespace platform {

inline constexpr int kAspectWidth = 1600;   // the 320x200 picture at 4:3,
inline constexpr int kAspectHeight = 1200;  // each pixel 5x6

struct FileError {
    char message[768] = {};
};

// The 320x200 picture with the DAC's colours as an indexed PNG; at 4:3
// (1600x1200) when aspect is set.
bool writeIndexedPng(const char* path, const Surface320& screen, const Palette& dac, bool aspect, FileError& error);
// ARGB pixels (rows of `width`) as an RGB PNG.
bool writeRgbPng(const char* path, const std::uint32_t* pixels, int width, int height, FileError& error);

struct GifState;  // giflib's handle and the file

struct GifWriter {
    GifState* state = nullptr;
    bool aspect = false;
    bool haveGlobal = false;
    Palette global{};
    // the frame waiting for its delay
    bool pending = false;
    Surface320 pendingScreen{};
    Palette pendingDac{};
    std::int64_t pendingCs = 0;  // its time, in whole centiseconds
    std::int64_t frames = 0;     // frames written
    std::int64_t writtenCs = 0;  // sum of the delays written
    char path[512] = {};
};

// Opens a GIF of the 320x200 picture (1600x1200 when aspect is set) that
// loops for ever. Creates the file only if it does not exist when
// exclusive is set.
bool gifOpen(GifWriter& gif, const char* path, bool aspect, bool exclusive, FileError& error);

// Adds a frame shown from time tNs on (ns on any clock, never going back).
// Every frame is kept; a frame's delay is the time to the next frame in
// whole centiseconds, at least 2 (browsers slow shorter ones down), the
// remainder carried on.
bool gifAddEveryFrame(GifWriter& gif, const Surface320& screen, const Palette& dac, std::int64_t tNs, FileError& error);
// Real time: a frame that comes less than 2 cs after the one before it is
// left out, so that the recording plays at the speed it was made at and
// loses no time (frames are dropped evenly, delays carry the remainder).
bool gifAddTimedFrame(GifWriter& gif, const Surface320& screen, const Palette& dac, std::int64_t tNs, FileError& error);

// Writes the frame still waiting (shown for lastDelayCs, at least 2) and
// closes the file. On failure the file is removed.
bool gifClose(GifWriter& gif, std::int64_t lastDelayCs, FileError& error);
// Closes without checking (after an earlier failure); removes the file.
void gifAbandon(GifWriter& gif);

// "DIR/NAME-NNNN.EXT" with the first NNNN from 0001 for which the file
// does not exist. False when none is free or the name does not fit.
bool nextFreeName(const char* dir, const char* name, const char* extension, char* out, std::size_t size);

// ---- the window's keys ----

// Saves what the snapshot shows as DIR/NAME-NNNN.png, at 4:3 as a person
// sees it (graphics 1600x1200, each pixel 5x6; the text screen 1440x1080,
// sharp), and in graphics mode DIR/NAME-NNNN-raw.png beside it, the
// 320x200 picture with the DAC's palette. One line on stderr names the
// files, or the failure.
bool saveScreenshot(const Snapshot& snapshot, BlinkPhase blink, const char* dir, const char* name);

struct Recording {
    GifWriter gif;
    bool active = false;
    std::int64_t startNs = 0;
    std::int64_t lastNs = 0;
};

// Starts DIR/NAME-NNNN.gif; one line on stderr on failure.
bool startRecording(Recording& r, const char* dir, const char* name, std::int64_t nowNs);
// Adds the snapshot shown from tNs on (graphics mode only; while the text
// screen shows, the recording holds its last picture).
void recordSnapshot(Recording& r, const Snapshot& snapshot, std::int64_t tNs, const char* name);
// Finishes the file; one line on stderr names it, or the failure.
void stopRecording(Recording& r, std::int64_t nowNs, const char* name);

}  // namespace platform
