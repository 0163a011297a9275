// Pictures as files: PNG (indexed with the DAC's palette, or RGB) and
// animated GIF (indices as they are, a palette of its own for every frame
// whose DAC differs from the first frame's). Used by the window's
// screenshot and recording keys and by the capture tool. Every write is
// checked: a failure gives false and a message naming the file and the
// reason. Files are written beside their name and put in place only when
// complete (output_file.h): a failure leaves no half-written file behind
// and an existing file as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/host/output_file.h"
#include "platform/host/picture.h"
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

// Puts finished temporary files in place as "DIR/NAME-NNNN" + suffixes[i]
// (i < count) with the first NNNN from 0001 for which none of the names of
// all `suffixCount` suffixes is taken (the ones past `count` are names of
// that number which must be free too); never replaces a file (nor follows
// a link). `chosen` gets the first name. On failure the temporary files
// are removed and false is returned with errno in `error` (EEXIST: no free
// number).
bool commitNumbered(OutputFile* files, int count, const char* const* suffixes, int suffixCount, const char* dir,
                    const char* name, char* chosen, std::size_t chosenSize, int& error);

// ---- the window's keys ----

// Saves what the snapshot shows as DIR/NAME-NNNN.png, at 4:3 as a person
// sees it (graphics 1600x1200, each pixel 5x6; the text screen 1440x1080,
// sharp), and in graphics mode DIR/NAME-NNNN-raw.png beside it, the
// 320x200 picture with the DAC's palette. One line on stderr names the
// files, or the failure. The path of the PNG goes into savedPath when given
// ("" on failure).
bool saveScreenshot(const Snapshot& snapshot, BlinkPhase blink, const char* dir, const char* name,
                    char* savedPath = nullptr, std::size_t savedSize = 0);

struct Recording {
    GifWriter gif;
    bool active = false;
    char dir[kOutputPathMax] = {};  // where it goes when finished
    std::int64_t startNs = 0;
    std::int64_t lastNs = 0;
};

// Starts a recording in DIR, named DIR/NAME-NNNN.gif when it is finished;
// one line on stderr on failure.
bool startRecording(Recording& r, const char* dir, const char* name, std::int64_t nowNs);
// Adds the snapshot shown from tNs on (graphics mode only; while the text
// screen shows, the recording holds its last picture).
void recordSnapshot(Recording& r, const Snapshot& snapshot, std::int64_t tNs, const char* name);
// Finishes the file; one line on stderr names it, or the failure. Its
// path goes into savedPath when given ("" when none was kept).
void stopRecording(Recording& r, std::int64_t nowNs, const char* name, char* savedPath = nullptr,
                   std::size_t savedSize = 0);

}  // namespace platform
