// Pictures as files: PNG (indexed with the DAC's palette, or RGB) and
// animated GIF (indices as they are, a palette of its own for every frame
// whose DAC differs from the first frame's). Used by the window's
// screenshots and recordings (captures.h) and by the capture tool. Every write is
// checked: a failure gives false and a message naming the file and the
// reason. Files are written beside their name and put in place only when
// complete (output_file.h): a failure leaves no half-written file behind
// and an existing file as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/host/output_file.h"
#include "platform/machine/surface.h"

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
// The same into an open stream (`name` for the message); the caller puts
// the file in place.
bool writeIndexedPngTo(std::FILE* out, const char* name, const Surface320& screen, const Palette& dac, bool aspect,
                       FileError& error);
bool writeRgbPngTo(std::FILE* out, const char* name, const std::uint32_t* pixels, int width, int height,
                   FileError& error);

// The longest a GIF frame can stand: 65535 cs.
inline constexpr std::int64_t kGifMaxDelayCs = 65535;

struct GifState;  // giflib's handle and the file

struct GifWriter {
    OutputFile file;  // the temporary file being written
    GifState* state = nullptr;
    bool aspect = false;
    bool haveGlobal = false;
    Palette global{};
    // the frame waiting for its delay
    bool pending = false;
    bool timed = false;  // fed real-time frames: long delays are split
    Surface320 pendingScreen{};
    Palette pendingDac{};
    std::int64_t pendingCs = 0;  // its time, in whole centiseconds
    std::int64_t frames = 0;     // frames written
    std::int64_t writtenCs = 0;  // sum of the delays written
    char path[512] = {};
};

// Opens a GIF of the 320x200 picture (1600x1200 when aspect is set) that
// loops for ever, to be put in place as `path` when it is closed.
bool gifOpen(GifWriter& gif, const char* path, bool aspect, FileError& error);
// The same in directory `dir`, for a name chosen when it is finished
// (gifFinish, then outputCommitNew on gif.file); `name` for messages.
bool gifOpenIn(GifWriter& gif, const char* dir, const char* name, bool aspect, FileError& error);

// Adds a frame shown from time tNs on (ns on any clock, never going back).
// Every frame is kept; a frame's delay is the time to the next frame in
// whole centiseconds, at least 2 (browsers slow shorter ones down), the
// remainder carried on.
bool gifAddEveryFrame(GifWriter& gif, const Surface320& screen, const Palette& dac, std::int64_t tNs, FileError& error);
// A delay longer than a GIF frame can stand is refused (false, with a
// message saying so).
bool gifAddEveryFrame(GifWriter& gif, const Surface320& screen, const Palette& dac, std::int64_t tNs, FileError& error);
// Real time: a frame that comes less than 2 cs after the one before it is
// left out, so that the recording plays at the speed it was made at and
// loses no time (frames are dropped evenly, delays carry the remainder).
// A picture that stands longer than a GIF frame can is written as several
// frames.
bool gifAddTimedFrame(GifWriter& gif, const Surface320& screen, const Palette& dac, std::int64_t tNs, FileError& error);

// Writes the frame still waiting (shown for lastDelayCs, at least 2) and
// the end of the GIF; the file stays a temporary one in gif.file, for the
// caller to put in place (outputCommit or outputCommitNew) or discard.
// On failure the temporary file is removed.
bool gifFinish(GifWriter& gif, std::int64_t lastDelayCs, FileError& error);
// gifFinish, then the file is put in place under the name given to gifOpen.
bool gifClose(GifWriter& gif, std::int64_t lastDelayCs, FileError& error);
// Closes without checking (after an earlier failure); removes the file.
void gifAbandon(GifWriter& gif);

// A time of the GIF's clock (ns) in whole centiseconds, rounded down.
std::int64_t gifCentiseconds(std::int64_t ns);

}  // namespace platform
