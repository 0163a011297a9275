// Video files of a run at its true frame rate, through FFmpeg's libraries:
// every frame at its exact time on the virtual clock, the stream's time
// base the frame's own duration as an exact fraction of a second.
//
//   .mkv   FFV1, lossless: 320x200 in RGB, every pixel exactly the colour of
//          its index in the frame's DAC, shown at 4:3 (pixels 5:6)
//   .mp4   H.264, 1600x1200 (each pixel 5x6), for sharing
//   .webm  VP9, 1600x1200 the same
//
// The file is written to a temporary file beside its name (OutputFile) and
// put in place by the caller with outputCommit once complete.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/output_file.h"
#include "platform/machine/surface.h"

namespace platform {

// Whether this build can write videos (FFmpeg's libraries were there).
bool videoAvailable();

enum class VideoKind : std::uint8_t { Lossless, H264, Vp9 };

// The kind of video a file name asks for by its extension (.mkv, .mp4,
// .webm); false for any other.
bool videoKindFor(const char* path, VideoKind& kind);

struct VideoState;  // FFmpeg's contexts

struct VideoWriter {
    OutputFile file;
    VideoState* state = nullptr;
    std::int64_t frames = 0;
};

// A frame lasts frameNum / frameDen seconds. On failure false with one line
// naming the file in `error`; nothing is left behind.
bool videoOpen(VideoWriter& video, const char* path, std::int64_t frameNum, std::int64_t frameDen,
               std::string& error);
// The next frame, shown for one frame's duration.
bool videoAddFrame(VideoWriter& video, const Surface320& screen, const Palette& dac, std::string& error);
// Flushes the encoder and writes the file's end; the file stays open for
// outputCommit (video.file).
bool videoFinish(VideoWriter& video, std::string& error);
// Frees everything and removes the temporary file (after videoFinish and
// a commit only the contexts are freed).
void videoAbandon(VideoWriter& video);

}  // namespace platform
