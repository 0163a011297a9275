// Output files that never destroy what was there. A file is written to a
// temporary file beside it (created exclusively, never through a link,
// with the mode a new file gets), flushed to the disk, and only then put in
// place: renamed over the name (commit), or linked to a name that must be
// free (commitNew). A failure, or SIGINT/SIGTERM/SIGHUP with the handlers
// below, removes the temporary file, so an existing file of the name stays
// exactly as it was.
//
// A name that exists and is not a regular file (a device such as /dev/null,
// a pipe) is written in place: there is nothing there to keep.
#pragma once

#include <cstddef>
#include <cstdio>

namespace platform {

inline constexpr std::size_t kOutputPathMax = 1024;

struct OutputFile {
    std::FILE* stream = nullptr;  // write here between open and commit
    int slot = -1;                // its entry among the temporaries in progress
    bool inPlace = false;         // written straight to a device or a pipe
    char path[kOutputPathMax] = {};  // the final name (a link's target when it is a link)
    char temp[kOutputPathMax] = {};  // the temporary file beside it
};

// Opens a temporary file for `path`. A link at `path` is followed: the
// file it names is replaced, the link stays. An existing file that may not
// be written is refused as opening it would be. False with errno in `error`.
bool outputOpen(OutputFile& file, const char* path, int& error);

// Opens a temporary file in directory `dir` ("" or null: the working
// directory) for names chosen later with outputCommitNew.
bool outputOpenIn(OutputFile& file, const char* dir, int& error);

// Flushes the data to the disk and renames the file over its name. On
// failure the temporary file is removed; false with errno in `error`.
bool outputCommit(OutputFile& file, int& error);

// Flushes the data and gives the file the name `path` only if nothing has
// that name, never replacing it. When the name is taken, false with EEXIST
// and the file stays open for another name; on any other failure the
// temporary file is removed.
bool outputCommitNew(OutputFile& file, const char* path, int& error);

// The same for several files at once: each gets its name, or, when any of
// the names is taken, none does (false with EEXIST, the files stay open).
bool outputCommitAllNew(OutputFile* files, const char* const* paths, int count, int& error);

// Flushes the data to the disk without putting the file in place, so that
// several files can be checked before any of them is. On failure the
// temporary file is removed.
bool outputFlush(OutputFile& file, int& error);

// Closes and removes the temporary file (an in-place write stays as it is).
void outputDiscard(OutputFile& file);

// Whether the file is open (between open and commit or discard).
inline bool outputOpened(const OutputFile& file) { return file.stream != nullptr; }

// Whether two output paths name the same file (existing or to be made).
// Devices and pipes never count as the same.
bool sameOutputFile(const char* a, const char* b);

// SIGINT, SIGTERM and SIGHUP, where nobody handles them yet: the
// temporary files in progress are removed and the program ends as the
// signal would have ended it.
void removeTemporariesOnSignals();

// Removes every temporary file in progress (async-signal-safe).
void removeTemporariesNow();

}  // namespace platform
