// A build without FFmpeg's libraries: no videos.
#include "platform/host/video_file.h"

namespace platform {

// Stands in for the video writer: videoOpen fails with the reason and makes no state, so adding
// and finishing answer as they do when no video is open.
struct VideoState {};

bool videoAvailable() { return false; }

bool videoKindFor(const char*, VideoKind&) { return false; }

bool videoOpen(VideoWriter&, const char*, std::int64_t, std::int64_t, std::string& error) {
    error = "--video is not available in this build (no FFmpeg libraries)";
    return false;
}

bool videoAddFrame(VideoWriter&, const Surface320&, const Palette&, std::string& error) {
    error = "no video open";
    return false;
}

bool videoFinish(VideoWriter&, std::string& error) {
    error = "no video open";
    return false;
}

// There are no contexts here, but the writer's file is still discarded.
void videoAbandon(VideoWriter& video) { outputDiscard(video.file); }

}  // namespace platform
