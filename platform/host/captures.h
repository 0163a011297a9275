// The window's screenshots and recordings: the files its Ctrl+F5 and
// Ctrl+Alt+F5 keys write, numbered NAME-NNNN beside what is there, never
// over it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host/image_files.h"
#include "platform/host/output_file.h"
#include "platform/host/picture.h"

namespace platform {

// Puts finished temporary files in place as "DIR/NAME-NNNN" + suffixes[i]
// (i < count) with the first NNNN from 0001 for which none of the names of
// all `suffixCount` suffixes is taken (the ones past `count` are names of
// that number which must be free too); never replaces a file (nor follows
// a link). `chosen` gets the first name. On failure the temporary files
// are removed and false is returned with errno in `error` (EEXIST: no free
// number).
bool commitNumbered(OutputFile* files, int count, const char* const* suffixes, int suffixCount, const char* dir,
                    const char* name, char* chosen, std::size_t chosenSize, int& error);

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
