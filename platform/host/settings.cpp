// The window's settings file.
#include "platform/host/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

namespace {

// A settings file is a few lines; anything larger is not one.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

// The enumerators before Unknown are indexes into kKeyNames and into the arrays of writeSettings,
// so both lists keep the same order and Unknown stays last. A new key also needs kKeys raised and
// a case in setValue, defaultText, resetSetting and valueText.
enum class Key : std::uint8_t { Window, Fullscreen, Scale, Vsync, CaptureDir, Unknown };
constexpr const char* kKeyNames[] = {"window", "fullscreen", "scale", "vsync", "capture-dir"};
constexpr int kKeys = 5;

// The result is a view into the same text, not a copy. Dropping '\r' lets a file with CRLF line
// ends read like any other.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

Key keyOf(std::string_view name) {
    for (int i = 0; i < kKeys; ++i)
        if (name == kKeyNames[i]) return static_cast<Key>(i);
    return Key::Unknown;
}

// A line's key and value; false for a blank or comment line. `bad` is set
// for a line that is neither a comment nor `key = value`.
bool splitLine(std::string_view line, std::string_view& key, std::string_view& value, bool& bad) {
    bad = false;
    line = trim(line);
    if (line.empty() || line.front() == '#') return false;
    // The first '=' splits the line, so "capture-dir = /a=b" gives the value "/a=b". A '#' counts
    // as a comment only at the start of a line: in "vsync = on # x" the value is "on # x", which
    // setValue refuses.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || trim(line.substr(0, eq)).empty()) {
        bad = true;
        return false;
    }
    key = trim(line.substr(0, eq));
    // The value may be empty here; whether that is allowed is left to setValue. Both results point
    // into the caller's line.
    value = trim(line.substr(eq + 1));
    return true;
}

// Takes digits only, without sign or spaces. The limit of five characters keeps the sum at 99999
// or less, so it cannot overflow before it is compared with `limit`: "00320" gives 320, "000320"
// is refused. `value` may already be changed when the result is false.
bool parseWhole(std::string_view text, int limit, int& value) {
    if (text.empty() || text.size() > 5) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= limit;
}

bool parseOnOff(std::string_view value, bool& out) {
    if (value == "on") out = true;
    else if (value == "off") out = false;
    else return false;
    return true;
}

const char* scaleName(ScaleMode mode) {
    switch (mode) {
        case ScaleMode::Integer: return "integer";
        case ScaleMode::Nearest: return "nearest";
        case ScaleMode::Sharp: break;
    }
    return "sharp";
}

// "~/x" with HOME; false when it does not fit.
bool expandHome(std::string_view value, char* out, std::size_t size) {
    std::string text(value);
    // Only the user's own home is expanded; "~name/x" stays as written. With HOME=/home/u,
    // "~/shots" becomes "/home/u/shots", because substr(1) keeps the slash. Without HOME the '~'
    // stays in the text.
    if (value.substr(0, 2) == "~/" || value == "~") {
        const char* home = std::getenv("HOME");
        if (home && *home) text = std::string(home) + std::string(value.substr(1));
    }
    // The terminating zero needs a byte too, so a text of exactly `size` bytes is refused. `out`
    // is untouched in that case.
    if (text.size() >= size) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// Sets one setting from its value; false (the setting left as it was)
// when the value is bad, with what is allowed in `allowed`.
bool setValue(Key key, std::string_view value, Settings& s, const char*& allowed) {
    switch (key) {
        case Key::Window: {
            allowed = "WxH from 320x240 to 16384x16384, or auto";
            // A size of 0 by 0 stands for auto; valueText turns a width of 0 back into that word.
            if (value == "auto") {
                s.width = s.height = 0;
                return true;
            }
            // Both numbers go into locals first, so a bad height cannot leave a new width behind.
            // "640x480" splits at index 3 into 640 and 480; "640x480x2" fails because its second
            // part holds an 'x'. parseWhole checks just the upper limit, the lower ones are tested
            // here.
            const std::size_t x = value.find('x');
            int w = 0, h = 0;
            if (x == std::string_view::npos || !parseWhole(value.substr(0, x), 16384, w) ||
                !parseWhole(value.substr(x + 1), 16384, h) || w < 320 || h < 240)
                return false;
            s.width = w;
            s.height = h;
            return true;
        }
        case Key::Fullscreen:
            allowed = "on or off";
            return parseOnOff(value, s.fullscreen);
        case Key::Vsync:
            allowed = "on or off";
            return parseOnOff(value, s.vsync);
        case Key::Scale:
            allowed = "sharp, integer or nearest";
            if (value == "sharp") s.scale = ScaleMode::Sharp;
            else if (value == "integer") s.scale = ScaleMode::Integer;
            else if (value == "nearest") s.scale = ScaleMode::Nearest;
            else return false;
            return true;
        case Key::CaptureDir:
            allowed = "a directory that fits in 1023 bytes";
            return expandHome(value, s.captureDir, sizeof s.captureDir);
        case Key::Unknown:
            break;
    }
    return false;
}

// What a setting goes back to when its line is bad.
std::string defaultText(Key key) {
    // A default-constructed Settings supplies the values, so the on/off and scale texts follow a
    // change of the defaults. The window and directory texts are fixed wording and have to be kept
    // in step by hand.
    const Settings d;
    switch (key) {
        case Key::Window: return "a window size from the desktop";
        case Key::Fullscreen: return d.fullscreen ? "on" : "off";
        case Key::Vsync: return d.vsync ? "on" : "off";
        case Key::Scale: return scaleName(d.scale);
        case Key::CaptureDir: return "the working directory";
        case Key::Unknown: break;
    }
    return "";
}

// Matters when a key occurs twice: after "scale = nearest", a later bad "scale = foo" leaves the
// default, not nearest, which is what the warning in readSettings announces.
void resetSetting(Key key, Settings& s) {
    const Settings d;
    switch (key) {
        case Key::Window: s.width = d.width; s.height = d.height; break;
        case Key::Fullscreen: s.fullscreen = d.fullscreen; break;
        case Key::Vsync: s.vsync = d.vsync; break;
        case Key::Scale: s.scale = d.scale; break;
        case Key::CaptureDir: std::memcpy(s.captureDir, d.captureDir, sizeof s.captureDir); break;
        case Key::Unknown: break;
    }
}

// Gives the form that setValue reads back, since writeSettings puts it into the file. sameSetting
// compares these texts too, so two values with the same text count as equal.
std::string valueText(Key key, const Settings& s) {
    switch (key) {
        case Key::Window: return s.width > 0 ? std::to_string(s.width) + "x" + std::to_string(s.height) : "auto";
        case Key::Fullscreen: return s.fullscreen ? "on" : "off";
        case Key::Vsync: return s.vsync ? "on" : "off";
        case Key::Scale: return scaleName(s.scale);
        case Key::CaptureDir: return s.captureDir;
        case Key::Unknown: break;
    }
    return "";
}

// Comparing as text ignores what has no meaning: the heights of two auto windows, or bytes after
// the terminator in captureDir.
bool sameSetting(Key key, const Settings& a, const Settings& b) { return valueText(key, a) == valueText(key, b); }

// The whole file as text; false with errno set (ENOENT: there is none),
// or EFBIG / EINVAL for a file too large or not a regular file.
bool readWhole(const char* path, std::string& text) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the fstat below then
    // turns such a file away.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // close may change errno, and the callers choose their message by it, so it is saved
        // around the call.
        const int e = errno;
        ::close(fd);
        errno = e;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    text.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            ::close(fd);
            errno = e;
            return false;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        // Tested after each block, so the text never grows more than one buffer past the limit. A
        // file of exactly 64 KiB is accepted.
        if (text.size() > kMaxFileBytes) {
            ::close(fd);
            errno = EFBIG;
            return false;
        }
    }
    ::close(fd);
    return true;
}

// The views point into `text`, which must outlive them. A final newline adds no empty line:
// "a\nb\n" and "a\nb" both give two lines, while "a\n\nb" gives three.
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Makes the directory of a settings file (and the one above it) if missing.
void makeDirectories(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos || slash == 0) return;
    const std::string dir = file.substr(0, slash);
    const std::size_t up = dir.rfind('/');
    // Results are ignored on purpose: an existing directory fails with EEXIST, and a real failure
    // shows when the temporary file cannot be opened in writeSettings. For
    // "/home/u/.config/pcdemos/x.conf" this makes .config, then pcdemos; nothing higher is
    // created.
    if (up != std::string::npos && up > 0) ::mkdir(dir.substr(0, up).c_str(), 0700);
    ::mkdir(dir.c_str(), 0700);
}

// A write may take fewer bytes than asked, so the loop goes on from `done`. On failure errno is
// still that of the failed write.
bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool Settings::operator==(const Settings& other) const {
    for (int i = 0; i < kKeys; ++i)
        if (!sameSetting(static_cast<Key>(i), *this, other)) return false;
    return true;
}

// A relative XDG_CONFIG_HOME is passed over in favour of HOME. An absolute one that makes the path
// too long fails outright, without trying HOME.
bool settingsPath(const char* program, char* out, std::size_t size) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    int n = -1;
    if (xdg && xdg[0] == '/') n = std::snprintf(out, size, "%s/pcdemos/%s.conf", xdg, program);
    else if (home && home[0] == '/') n = std::snprintf(out, size, "%s/.config/pcdemos/%s.conf", home, program);
    // snprintf returns the length it wanted, so n >= size means a cut-off path. The starting value
    // -1 brings the case of no usable directory to the same exit, with an empty `out`.
    if (n < 0 || static_cast<std::size_t>(n) >= size) {
        if (size > 0) out[0] = '\0';
        return false;
    }
    return true;
}

// Changes just the settings named in the file, so the caller fills `out` with defaults first. When
// a key is repeated, the last line decides.
void readSettings(const char* path, const char* program, Settings& out, std::FILE* warnings) {
    std::string text;
    if (!readWhole(path, text)) {
        // Having no file is normal and stays silent; other failures are reported, and `out` is
        // left as it came in.
        if (errno != ENOENT && errno != ENOTDIR && warnings)
            std::fprintf(warnings, "%s: cannot read the settings in %s: %s; the defaults are used\n", program, path,
                         errno == EFBIG ? "larger than 64 KiB" : errno == EINVAL ? "not a regular file"
                                                                                : std::strerror(errno));
        return;
    }
    int number = 0;
    for (std::string_view line : linesOf(text)) {
        // Blank and comment lines count too, so the number in a warning matches an editor's.
        ++number;
        std::string_view key, value;
        bool bad = false;
        if (!splitLine(line, key, value, bad)) {
            if (bad && warnings)
                std::fprintf(warnings, "%s: %s:%d: not a 'key = value' line; ignored\n", program, path, number);
            continue;
        }
        const Key k = keyOf(key);
        if (k == Key::Unknown) {
            if (warnings)
                std::fprintf(warnings, "%s: %s:%d: unknown setting '%.*s' (window, fullscreen, scale, vsync, "
                             "capture-dir); ignored\n",
                             program, path, number, static_cast<int>(std::min<std::size_t>(key.size(), 64)),
                             key.data());
            continue;
        }
        const char* allowed = "";
        if (!setValue(k, value, out, allowed)) {
            resetSetting(k, out);
            if (warnings)
                std::fprintf(warnings, "%s: %s:%d: bad %s '%.*s' (%s); using %s\n", program, path, number,
                             kKeyNames[static_cast<int>(k)], static_cast<int>(std::min<std::size_t>(value.size(), 64)),
                             value.data(), allowed, defaultText(k).c_str());
        }
    }
}

bool writeSettings(const char* path, const char* program, const Settings& before, const Settings& after,
                   std::FILE* warnings) {
    std::string target = path;
    // a file kept elsewhere and linked here is written where it is
    struct stat st {};
    // The rename at the end would replace a symbolic link by a plain file, so the link is resolved
    // first. A link to a missing file fails in realpath and nothing is written.
    if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (!::realpath(path, resolved)) {
            if (warnings)
                std::fprintf(warnings, "%s: cannot write the settings to %s: %s\n", program, path,
                             std::strerror(errno));
            return false;
        }
        target = resolved;
    }
    // the file as it is now (it may have been edited meanwhile), with the
    // lines of the changed settings replaced
    std::string old;
    const bool exists = readWhole(target.c_str(), old);
    if (!exists && errno != ENOENT) {
        if (warnings)
            std::fprintf(warnings, "%s: cannot write the settings to %s: %s\n", program, target.c_str(),
                         errno == EFBIG ? "larger than 64 KiB" : errno == EINVAL ? "not a regular file"
                                                                                : std::strerror(errno));
        return false;
    }
    std::vector<std::string_view> lines = exists ? linesOf(old) : std::vector<std::string_view>{};
    bool changed[kKeys];
    int lastLine[kKeys];
    for (int i = 0; i < kKeys; ++i) {
        // Only settings that differ between `before` and `after` are written, so a line edited by
        // hand during the run survives if the program did not change that setting. With no file
        // yet, all are written.
        changed[i] = !exists || !sameSetting(static_cast<Key>(i), before, after);
        lastLine[i] = -1;
    }
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::string_view key, value;
        bool bad = false;
        if (splitLine(lines[n], key, value, bad) && keyOf(key) != Key::Unknown)
            lastLine[static_cast<int>(keyOf(key))] = static_cast<int>(n);
    }
    std::vector<std::string> replaced(lines.begin(), lines.end());
    std::string text;
    if (!exists)
        text = "# " + std::string(program) +
               "'s window settings, written when it ends; 'key = value' lines, '#' comments\n";
    for (int i = 0; i < kKeys; ++i) {
        if (changed[i] && lastLine[i] >= 0)
            replaced[static_cast<std::size_t>(lastLine[i])] =
                std::string(kKeyNames[i]) + " = " + valueText(static_cast<Key>(i), after);
    }
    for (const std::string& line : replaced) text += line + "\n";
    for (int i = 0; i < kKeys; ++i) {
        // A changed setting that has no line yet is added at the end; the others were replaced in
        // place, which keeps comments and order.
        if (changed[i] && lastLine[i] < 0)
            text += std::string(kKeyNames[i]) + " = " + valueText(static_cast<Key>(i), after) + "\n";
    }

    makeDirectories(target);
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // The temporary file is in the target's own directory because rename works only within one
        // filesystem. For "/c/x.conf" and process 42 the first name is "/c/.x.conf.42.0".
        temporary = dir + "/." + base + "." + std::to_string(::getpid()) + "." + std::to_string(attempt);
        // O_EXCL refuses a name that already exists, such as one left by an earlier run, and the
        // next attempt number is tried. Any other error ends the loop, since another name would
        // not help.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        if (warnings)
            std::fprintf(warnings, "%s: cannot write the settings to %s: %s\n", program, target.c_str(),
                         std::strerror(errno));
        return false;
    }
    struct stat current {};
    bool ok = writeAll(fd, text);
    // The new file takes the place of the old one, so it has to be given the old permissions; a
    // first file keeps 0666 less the umask.
    if (ok && exists && ::stat(target.c_str(), &current) == 0) ok = ::fchmod(fd, current.st_mode & 07777) == 0;
    // The data must reach the disk before the rename, or a crash could leave the settings' name on
    // an incomplete file.
    if (ok) ok = ::fsync(fd) == 0;
    int savedErrno = errno;
    // The file is closed in every case, but an error from close counts only if nothing failed
    // earlier, so the message names the first cause.
    if (::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        if (warnings)
            std::fprintf(warnings, "%s: cannot write the settings to %s: %s\n", program, target.c_str(),
                         std::strerror(savedErrno));
    }
    return ok;
}

void applySettings(const Settings& settings, WindowOptions& options) {
    options.width = settings.width;
    options.height = settings.height;
    options.fullscreen = settings.fullscreen;
    options.scale = settings.scale;
    options.vsync = settings.vsync;
    // This stores a pointer into `settings`, not a copy: the Settings object must stay alive and
    // in place as long as the options are used. An empty directory becomes null.
    options.captureDir = settings.captureDir[0] ? settings.captureDir : nullptr;
}

void settingsFromOptions(const WindowOptions& options, Settings& out) {
    out.width = options.width;
    out.height = options.height;
    out.fullscreen = options.fullscreen;
    out.scale = options.scale;
    out.vsync = options.vsync;
    // Cleared before the copy, so a directory that is too long ends up empty. As
    // options.captureDir may point into a Settings (see applySettings), `out` must not be that
    // same object.
    out.captureDir[0] = '\0';
    if (options.captureDir && *options.captureDir) {
        // a directory relative to where the program started, from there
        std::string dir = options.captureDir;
        char cwd[PATH_MAX];
        // Started in /tmp, "shots" is stored as "/tmp/shots", so that a later run from elsewhere
        // means the same place. If getcwd fails, the relative name is kept.
        if (dir.front() != '/' && ::getcwd(cwd, sizeof cwd)) dir = std::string(cwd) + "/" + dir;
        if (dir.size() < sizeof out.captureDir) std::memcpy(out.captureDir, dir.c_str(), dir.size() + 1);
    }
}

int readSettingsAndCommandLine(const ProgramInfo& info, int argc, const char* const* argv, Settings& file,
                               char* path, std::size_t pathSize, WindowOptions& options) {
    // The command line is read twice. This first pass, into a scratch object, deals with errors
    // and exits and finds noConfig before the settings file is touched.
    WindowOptions given;
    if (const int code = readCommandLine(info, argc, argv, given); code >= 0) return code;
    file = Settings{};
    // An empty path tells the caller that no settings file is in use, either by noConfig or
    // because settingsPath found no place for one.
    if (pathSize > 0) path[0] = '\0';
    if (!given.noConfig && settingsPath(info.name, path, pathSize)) readSettings(path, info.name, file, stderr);
    // The order gives the precedence: the file's values go in first, then the second parse lays
    // the command line over them. options.captureDir may now point into `file`, so the caller
    // keeps both together.
    applySettings(file, options);
    char error[256];
    parseCommandLine(argc, argv, options, error, sizeof error);  // read once already: it is good
    return -1;
}

}  // namespace platform
