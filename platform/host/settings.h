// The window's settings that stay from one run to the next, one file per
// program: $XDG_CONFIG_HOME/pcdemos/NAME.conf (else ~/.config/pcdemos/),
// lines of `key = value` and `#` comments:
//
//     window = 1440x1080        # WxH, or auto (from the desktop)
//     fullscreen = off          # on or off
//     scale = sharp             # sharp, integer or nearest
//     vsync = on                # on or off
//     capture-dir = ~/Pictures  # a directory; empty: the working directory
//
// A file that cannot be read, or a bad line, gives one warning line naming
// the file (and the line) and the default for what it would have set;
// nothing in it ends a program. Writing keeps the file's other lines as
// they are and changes only the settings that changed, through a
// temporary file in the same directory renamed over the old one.
#pragma once

#include <cstddef>
#include <cstdio>

#include "platform/host/options.h"

namespace platform {

inline constexpr std::size_t kSettingsPathMax = 1024;

struct Settings {
    int width = 0;  // 0: from the desktop
    int height = 0;
    bool fullscreen = false;
    ScaleMode scale = ScaleMode::Sharp;
    bool vsync = true;
    char captureDir[kSettingsPathMax] = {};  // empty: the working directory
    bool operator==(const Settings&) const;
};

// The file of a program: from XDG_CONFIG_HOME when it is an absolute
// path, else from HOME; false when there is neither (or it does not fit).
bool settingsPath(const char* program, char* out, std::size_t size);

// Reads a settings file into `out` (which keeps its values for the
// settings the file does not set well). A file that does not exist is no
// fault and says nothing. Warnings go to `warnings`, one line each,
// starting with "PROGRAM: ".
void readSettings(const char* path, const char* program, Settings& out, std::FILE* warnings);

// Writes `after` into the file: the settings that differ from `before`
// replace their lines (or are added); a new file gets every setting. The
// directories of the file are made when missing. False, with one warning
// line, when it cannot be written; an existing file is then left as it was.
bool writeSettings(const char* path, const char* program, const Settings& before, const Settings& after,
                   std::FILE* warnings);

// The settings as options (before the command line is read over them),
// and the options as settings (the capture directory as an absolute path
// where it can be found).
void applySettings(const Settings& settings, WindowOptions& options);
void settingsFromOptions(const WindowOptions& options, Settings& out);

// Reads the command line over the settings file: --help, --version and a
// bad option as readCommandLine does (its exit code returned); otherwise
// -1, with the file's settings in `file` (unless --no-config) and the
// options of the run (the file's, with the command line's over them).
// `path` gets the file's path, or "" when there is none to use.
int readSettingsAndCommandLine(const ProgramInfo& info, int argc, const char* const* argv, Settings& file,
                               char* path, std::size_t pathSize, WindowOptions& options);

}  // namespace platform
