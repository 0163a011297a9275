// The window's screenshots and recordings.
#include "platform/host/captures.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/machine/display.h"

namespace platform {

namespace {

// Saves the displayed picture as PNG stills or as a GIF recording, and reports failures and saved
// names on stderr. Both kinds are first written to files opened in the target directory without a
// final name; commitNumbered then gives them the first free number, so an unfinished picture never
// takes one. A recording lives in one Recording: startRecording opens the GIF and sets active,
// recordSnapshot adds pictures while active holds, and stopRecording completes the GIF and names
// it.
void say(FileError& error, const char* path, const char* reason) {
    std::snprintf(error.message, sizeof error.message, "%s: %s", path, reason);
}

// A number of 0 is reported as EIO, because strerror(0) would describe success inside an error
// message.
void sayErrno(FileError& error, const char* path, int number) { say(error, path, std::strerror(number ? number : EIO)); }

}  // namespace

// Commits the files under the first count suffixes; suffixes beyond count must only be unused.
// With dir "shots", name "pic" and n = 7, a ".png" suffix gives shots/pic-0007.png. On success
// chosen receives the first name only; on failure error holds an errno value, EEXIST when all 9999
// numbers are taken.
bool commitNumbered(OutputFile* files, int count, const char* const* suffixes, int suffixCount, const char* dir,
                    const char* name, char* chosen, std::size_t chosenSize, int& error) {
    constexpr int kMost = 4;
    auto discardAll = [&] {
        for (int i = 0; i < count; ++i) outputDiscard(files[i]);
    };
    if (count < 1 || suffixCount < count || suffixCount > kMost) {
        discardAll();
        error = EINVAL;
        return false;
    }
    // An empty dir gets no slash, since that would move a relative name to the root directory.
    const char* separator = (dir && *dir && dir[std::strlen(dir) - 1] != '/') ? "/" : "";
    char names[kMost][kOutputPathMax];
    const char* paths[kMost];
    for (int n = 1; n <= 9999; ++n) {
        bool free = true;
        for (int i = 0; i < suffixCount; ++i) {
            const int length = std::snprintf(names[i], sizeof names[i], "%s%s%s-%04d%s", dir ? dir : "", separator,
                                             name, n, suffixes[i]);
            // snprintf returns the length the full name needs, so a result at or above the buffer
            // size means the name was cut short.
            if (length < 0 || static_cast<std::size_t>(length) >= sizeof names[i]) {
                discardAll();
                error = ENAMETOOLONG;
                return false;
            }
            paths[i] = names[i];
            struct stat st {};
            // Only names that get no file are looked up here; for the others the commit itself
            // reports EEXIST. lstat also counts a dangling symbolic link as taken.
            if (i >= count && ::lstat(names[i], &st) == 0) free = false;
        }
        if (!free) continue;
        if (outputCommitAllNew(files, paths, count, error)) {
            std::snprintf(chosen, chosenSize, "%s", names[0]);
            return true;
        }
        // EEXIST moves on to the next number with the same files; another error would not be cured
        // by a new name.
        if (error != EEXIST) return false;
    }
    discardAll();
    error = EEXIST;
    return false;
}

// The first failing step clears ok, which skips the later ones and leaves its reason in error for
// the one message at the end.
bool saveScreenshot(const Snapshot& snapshot, BlinkPhase blink, const char* dir, const char* name,
                    char* savedPath, std::size_t savedSize) {
    if (savedPath && savedSize > 0) savedPath[0] = '\0';
    const char* where = dir && *dir ? dir : ".";
    FileError error;
    OutputFile files[2];
    const bool graphics = snapshot.mode == kModeGraphics;
    const int count = graphics ? 2 : 1;
    int number = 0;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        ok = outputOpenIn(files[i], dir, number);
        if (!ok) sayErrno(error, where, number);
    }
    if (ok && graphics) {
        ok = writeIndexedPngTo(files[0].stream, where, snapshot.screen, snapshot.dac, true, error) &&
             writeIndexedPngTo(files[1].stream, where, snapshot.screen, snapshot.dac, false, error);
    } else if (ok) {
        static constexpr int kWidth = 1440, kHeight = 1080;
        std::vector<std::uint32_t> source(kSourceMaxPixels), picture(static_cast<std::size_t>(kWidth) * kHeight);
        int width = 0, height = 0;
        rasterize(snapshot, blink, source.data(), width, height);
        Scaler scaler;
        prepareScaler(scaler, ScaleMode::Sharp, width, height, kWidth, kHeight);
        scaleImage(scaler, source.data(), picture.data(), kWidth);
        ok = writeRgbPngTo(files[0].stream, where, picture.data(), kWidth, kHeight, error);
    }
    char path[kOutputPathMax];
    static const char* const kSuffixes[] = {".png", "-raw.png"};
    // a number is taken only when both names of it are free, in text mode too
    if (ok && !commitNumbered(files, count, kSuffixes, 2, dir, name, path, sizeof path, number)) {
        ok = false;
        if (number == EEXIST)
            say(error, where, "no free screenshot number (9999 are taken)");
        else
            sayErrno(error, where, number);
    }
    // Reached on success and failure alike, so outputDiscard must accept files already committed
    // and, in text mode, a second one never opened.
    for (OutputFile& f : files) outputDiscard(f);
    if (!ok) {
        std::fprintf(stderr, "%s: cannot save a screenshot: %s\n", name, error.message);
        return false;
    }
    if (savedPath && savedSize > 0) std::snprintf(savedPath, savedSize, "%s", path);
    // Dropping the four characters of ".png" yields the second name: pic-0001.png is printed again
    // as pic-0001-raw.png.
    if (graphics)
        std::fprintf(stderr, "%s: saved %s and %.*s-raw.png\n", name, path, static_cast<int>(std::strlen(path) - 4),
                     path);
    else
        std::fprintf(stderr, "%s: saved %s\n", name, path);
    return true;
}

// The directory is kept in r because the final name is chosen there only when the recording stops.
bool startRecording(Recording& r, const char* dir, const char* name, std::int64_t nowNs) {
    std::snprintf(r.dir, sizeof r.dir, "%s", dir ? dir : "");
    FileError error;
    if (!gifOpenIn(r.gif, dir, dir && *dir ? dir : ".", false, error)) {
        std::fprintf(stderr, "%s: cannot record: %s\n", name, error.message);
        return false;
    }
    r.active = true;
    r.startNs = nowNs;
    r.lastNs = nowNs;
    return true;
}

// Pictures outside graphics mode are skipped without ending the recording; a failed write abandons
// the GIF and ends it.
void recordSnapshot(Recording& r, const Snapshot& snapshot, std::int64_t tNs, const char* name) {
    if (!r.active || snapshot.mode != kModeGraphics) return;
    FileError error;
    if (!gifAddTimedFrame(r.gif, snapshot.screen, snapshot.dac, tNs, error)) {
        std::fprintf(stderr, "%s: recording stopped: %s\n", name, error.message);
        gifAbandon(r.gif);
        r.active = false;
        return;
    }
    r.lastNs = tNs;
}

void stopRecording(Recording& r, std::int64_t nowNs, const char* name, char* savedPath, std::size_t savedSize) {
    if (savedPath && savedSize > 0) savedPath[0] = '\0';
    if (!r.active) return;
    r.active = false;
    // The pending picture is not yet in gif.frames, so a recording of a single picture still
    // counts as 1 and is kept.
    const std::int64_t frames = r.gif.frames + (r.gif.pending ? 1 : 0);
    // The last picture stays up until the stop: with nowNs at 250 centiseconds and pendingCs at
    // 243, its delay is 7.
    const std::int64_t lastDelay = r.gif.pending ? gifCentiseconds(nowNs) - r.gif.pendingCs : 2;
    FileError error;
    if (frames == 0) {
        gifAbandon(r.gif);
        std::fprintf(stderr, "%s: recording stopped with no picture to keep\n", name);
        return;
    }
    if (!gifFinish(r.gif, lastDelay, error)) {
        std::fprintf(stderr, "%s: cannot finish the recording: %s\n", name, error.message);
        return;
    }
    static const char* const kSuffix[] = {".gif"};
    char path[kOutputPathMax];
    int number = 0;
    if (!commitNumbered(&r.gif.file, 1, kSuffix, 1, r.dir, name, path, sizeof path, number)) {
        std::fprintf(stderr, "%s: cannot finish the recording: %s: %s\n", name, r.dir[0] ? r.dir : ".",
                     number == EEXIST ? "no free recording number (9999 are taken)" : std::strerror(number));
        return;
    }
    if (savedPath && savedSize > 0) std::snprintf(savedPath, savedSize, "%s", path);
    std::fprintf(stderr, "%s: recorded %s (%lld frames, %.2f s)\n", name, path, static_cast<long long>(r.gif.frames),
                 static_cast<double>(r.gif.writtenCs) / 100.0);
}

}  // namespace platform
