// PNG and GIF files in a build without libpng and giflib (the browser
// build): every writer fails with one line saying so, and writes nothing.
#include <cerrno>
#include <cstdio>

#include "platform/host/image_files.h"

namespace platform {

namespace {

// Each PNG and GIF writer hands its file name to one helper, which fills in the message and
// returns false, so callers take their ordinary failure path. No file is opened, and opening or
// abandoning a GIF leaves its state null, the mark of a writer with nothing open.
bool unavailable(const char* path, const char* kind, FileError& error) {
    std::snprintf(error.message, sizeof error.message, "%s: %s files are not available in this build",
                  path ? path : "", kind);
    return false;
}

}  // namespace

bool writeIndexedPng(const char* path, const Surface320&, const Palette&, bool, FileError& error) {
    return unavailable(path, "PNG", error);
}

bool writeRgbPng(const char* path, const std::uint32_t*, int, int, FileError& error) {
    return unavailable(path, "PNG", error);
}

// The stream is left untouched; closing or discarding it stays with the caller.
bool writeIndexedPngTo(std::FILE*, const char* name, const Surface320&, const Palette&, bool, FileError& error) {
    return unavailable(name, "PNG", error);
}

bool writeRgbPngTo(std::FILE*, const char* name, const std::uint32_t*, int, int, FileError& error) {
    return unavailable(name, "PNG", error);
}

bool gifOpen(GifWriter& gif, const char* path, bool, FileError& error) {
    // Nothing is allocated here, so there is no state for a later call to release.
    gif.state = nullptr;
    return unavailable(path, "GIF", error);
}

bool gifOpenIn(GifWriter& gif, const char*, const char* name, bool, FileError& error) {
    gif.state = nullptr;
    return unavailable(name, "GIF", error);
}

// The name comes from gif.path, which the open functions here leave as it was.
bool gifFinish(GifWriter& gif, std::int64_t, FileError& error) { return unavailable(gif.path, "GIF", error); }

bool gifAddEveryFrame(GifWriter& gif, const Surface320&, const Palette&, std::int64_t, FileError& error) {
    return unavailable(gif.path, "GIF", error);
}

bool gifAddTimedFrame(GifWriter& gif, const Surface320&, const Palette&, std::int64_t, FileError& error) {
    return unavailable(gif.path, "GIF", error);
}

bool gifClose(GifWriter& gif, std::int64_t, FileError& error) { return unavailable(gif.path, "GIF", error); }

// There is nothing to free: GifState is only declared here and none is created.
void gifAbandon(GifWriter& gif) { gif.state = nullptr; }

}  // namespace platform
