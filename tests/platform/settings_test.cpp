// The window's settings file: where it is, reading it (bad lines and
// unknown keys warned about, each on one line naming the file and the
// line), writing it (the user's other lines kept, a failure leaving the
// old file as it was) and the command line over it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/settings.h"
#include "tests/support/files.h"

namespace {

using platform::ScaleMode;
using platform::Settings;
using testsupport::slurp;

// Runs the platform settings calls against real files and compares results byte for byte or field
// by field. The fixture points XDG_CONFIG_HOME at a fresh directory and asks settingsPath for the
// file's place. Tests then put raw text there or let writeSettings make it, read it back, and
// check both the Settings and the text sent to a Warnings stream. The subdirectory that holds the
// file is not made by the fixture, so a test that places a file itself must make it first.
void put(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // A fatal assertion needs a void function and returns from this helper alone; the calling test
    // carries on.
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// What a call wrote to its warnings stream.
struct Warnings {
    // The struct owns the stream and closes it once, so pass it by reference: a copy would close
    // the same stream again.
    std::FILE* file = std::tmpfile();
    ~Warnings() { std::fclose(file); }
    // Reads from the start on every call and leaves the position at the end, so later warnings are
    // appended and a second call returns the earlier ones too. Each entry keeps its newline; a
    // line over 2047 characters would come back as two entries, which would upset the counts.
    std::vector<std::string> lines() const {
        std::fflush(file);
        std::rewind(file);
        std::vector<std::string> out;
        char line[2048];
        while (std::fgets(line, sizeof line, file)) out.emplace_back(line);
        return out;
    }
};

// A configuration home of its own: XDG_CONFIG_HOME points into a fresh
// temporary directory.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp needs the name to end in XXXXXX and replaces those letters in place, hence a
        // string that can be modified.
        std::string pattern = testsupport::tempPath("settings", "XXXXXX");
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home = pattern;
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        // Kept apart from the saved text because a variable set to nothing and one not set at all
        // are restored differently.
        hadXdg = xdg != nullptr;
        if (xdg) savedXdg = xdg;
        ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        char out[platform::kSettingsPathMax];
        ASSERT_TRUE(platform::settingsPath("demo", out, sizeof out));
        path = out;
        // Only the name is built here. RoundTripThroughANewFile relies on the directory being
        // absent.
        dir = home + "/pcdemos";
    }
    void TearDown() override {
        if (hadXdg) ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
        // Permissions come back first because one test leaves the directory at 0500, where rm
        // could not delete entries. With the semicolon, the status checked below is that of rm
        // alone.
        std::string command = "chmod -R u+rwx '" + home + "' 2>/dev/null; rm -rf '" + home + "'";
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << home;
    }
    // Starts from a default Settings, so a key the file lacks shows its default in the result.
    Settings read(Warnings& warnings) const {
        Settings s;
        platform::readSettings(path.c_str(), "demo", s, warnings.file);
        return s;
    }

    std::string home, dir, path, savedXdg;
    bool hadXdg = false;
};

// The window, fullscreen, scale and vsync values all differ from the defaults, so a setting lost
// on the way shows up in a comparison. The blanks in the directory name check that a value is not
// cut at the first space.
Settings sample() {
    Settings s;
    s.width = 1024;
    s.height = 768;
    s.fullscreen = true;
    s.scale = ScaleMode::Integer;
    s.vsync = false;
    std::snprintf(s.captureDir, sizeof s.captureDir, "/tmp/shots with spaces");
    return s;
}

TEST_F(SettingsFile, PathFromXdgConfigHomeElseHome) {
    EXPECT_EQ(path, home + "/pcdemos/demo.conf");
    char out[platform::kSettingsPathMax];
    ::setenv("XDG_CONFIG_HOME", "relative/dir", 1);  // not absolute: not used
    const char* homeDir = std::getenv("HOME");
    // The fallback can be checked only where HOME is itself an absolute path.
    if (homeDir && homeDir[0] == '/') {
        ASSERT_TRUE(platform::settingsPath("demo", out, sizeof out));
        EXPECT_EQ(std::string(out), std::string(homeDir) + "/.config/pcdemos/demo.conf");
    }
    // Eight bytes cannot hold even "/.config", so the call has to report failure, whatever HOME
    // is.
    EXPECT_FALSE(platform::settingsPath("demo", out, 8)) << "a path that does not fit";
}

TEST_F(SettingsFile, MissingFileGivesDefaultsSilently) {
    Warnings warnings;
    EXPECT_EQ(read(warnings), Settings{});
    EXPECT_TRUE(warnings.lines().empty());
}

TEST_F(SettingsFile, RoundTripThroughANewFile) {
    Warnings warnings;
    const Settings before;
    const Settings after = sample();
    // The directory does not exist yet, so this call must make it as well as the file.
    ASSERT_TRUE(platform::writeSettings(path.c_str(), "demo", before, after, warnings.file));
    const std::string text = slurp(path);
    // Each expected text includes its newline, so extra characters after a value fail the search;
    // the order of the lines is left open.
    for (const char* line : {"window = 1024x768\n", "fullscreen = on\n", "scale = integer\n", "vsync = off\n",
                             "capture-dir = /tmp/shots with spaces\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in:\n" << text;
    EXPECT_EQ(read(warnings), after);
    EXPECT_TRUE(warnings.lines().empty());
    // and back to the defaults: "auto" for the window
    ASSERT_TRUE(platform::writeSettings(path.c_str(), "demo", after, before, warnings.file));
    EXPECT_NE(slurp(path).find("window = auto\n"), std::string::npos);
    EXPECT_EQ(read(warnings), before);
    EXPECT_TRUE(warnings.lines().empty());
    // no temporary file is left beside it
    std::string listing;
    {
        // The -A option lists hidden names but not . and .., so a leftover temporary file starting
        // with a dot would show too.
        std::FILE* ls = ::popen(("ls -A '" + dir + "'").c_str(), "r");
        char name[256];
        while (std::fgets(name, sizeof name, ls)) listing += name;
        ::pclose(ls);
    }
    EXPECT_EQ(listing, "demo.conf\n");
}

TEST_F(SettingsFile, WritingChangesOnlyTheChangedSettingsAndKeepsTheRest) {
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    // Covers what an edit must leave alone: trailing blanks, an unknown key, an indented comment,
    // a malformed line and a repeated key.
    const std::string original =
        "# my settings\n"
        "\n"
        "scale = nearest   \n"
        "colour = green\n"
        "window = 800x600\n"
        "   # indented comment\n"
        "this line is wrong\n"
        "window=640x480\n";
    put(path, original);
    ::chmod(path.c_str(), 0640);
    Warnings warnings;
    const Settings before = read(warnings);
    EXPECT_EQ(before.width, 640) << "the last line of a key counts";
    EXPECT_EQ(before.scale, ScaleMode::Nearest);
    Settings after = before;
    after.width = 1000;
    after.height = 700;
    after.fullscreen = true;
    ASSERT_TRUE(platform::writeSettings(path.c_str(), "demo", before, after, warnings.file));
    // Of the two window lines only the last, the one that counts when reading, is replaced, and in
    // its place: 640x480 becomes 1000x700 while 800x600 stays. Fullscreen had no line, so it is
    // added at the end.
    EXPECT_EQ(slurp(path),
              "# my settings\n"
              "\n"
              "scale = nearest   \n"
              "colour = green\n"
              "window = 800x600\n"
              "   # indented comment\n"
              "this line is wrong\n"
              "window = 1000x700\n"
              "fullscreen = on\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file keeps its permissions";
}

TEST_F(SettingsFile, BadLinesWarnOnceEachAndGiveTheDefault) {
    struct Case {
        const char* line;
        const char* warning;  // part of the one warning line
    };
    // The value 100x100 is well formed yet refused, so size is checked as well as form. "Window"
    // shows that keys are case-sensitive.
    const Case cases[] = {
        {"window = 100x100", "bad window '100x100'"},
        {"window = 800", "bad window '800'"},
        {"window = 99999x600", "bad window"},
        {"fullscreen = yes", "bad fullscreen 'yes' (on or off); using off"},
        {"scale = huge", "bad scale 'huge' (sharp, integer or nearest); using sharp"},
        {"vsync = 1", "bad vsync '1' (on or off); using on"},
        {"just words", "not a 'key = value' line"},
        {"= value", "not a 'key = value' line"},
        {"colour = green", "unknown setting 'colour'"},
        {"Window = 800x600", "unknown setting 'Window'"},
    };
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    for (const Case& c : cases) {
        // a good value first: the bad line puts the default back
        put(path, "# settings\nwindow = 800x600\nfullscreen = on\nscale = integer\nvsync = off\n" +
                      std::string(c.line) + "\n");
        Warnings warnings;
        const Settings s = read(warnings);
        const std::vector<std::string> lines = warnings.lines();
        ASSERT_EQ(lines.size(), 1u) << c.line;
        EXPECT_NE(lines[0].find("demo: " + path + ":6: "), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.warning), std::string::npos) << lines[0];
        // The text before the first blank picks the setting expected to fall back: "window = 800"
        // gives "window". For "just words", "= value" and the unknown keys it matches no setting,
        // so all the earlier good values must survive.
        const std::string key = std::string(c.line).substr(0, std::string(c.line).find(' '));
        EXPECT_EQ(s.width, key == "window" ? 0 : 800) << c.line;
        EXPECT_EQ(s.fullscreen, key != "fullscreen") << c.line;
        EXPECT_EQ(s.scale, key == "scale" ? ScaleMode::Sharp : ScaleMode::Integer) << c.line;
        // The file says off and the default is on, so vsync is true only when its own line was the
        // bad one.
        EXPECT_EQ(s.vsync, key == "vsync") << c.line;
    }
}

TEST_F(SettingsFile, ValuesAsWritten) {
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    // Mixes a missing blank around the equals sign, a CR LF ending, leading blanks, a trailing tab
    // and a leading ~ that stands for HOME; none of them may warn.
    put(path, "window=320x240\r\n  scale =integer\t\ncapture-dir = ~/pictures\nfullscreen = off\n");
    Warnings warnings;
    const Settings s = read(warnings);
    EXPECT_TRUE(warnings.lines().empty());
    EXPECT_EQ(s.width, 320);
    EXPECT_EQ(s.height, 240);
    EXPECT_EQ(s.scale, ScaleMode::Integer);
    const char* homeDir = std::getenv("HOME");
    if (homeDir && *homeDir) {
        EXPECT_EQ(std::string(s.captureDir), std::string(homeDir) + "/pictures");
    }
}

TEST_F(SettingsFile, AFileThatCannotBeReadWarnsOnce) {
    // a directory where the file should be, and a file far too large
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    Warnings warnings;
    EXPECT_EQ(read(warnings), Settings{});
    std::vector<std::string> lines = warnings.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("demo: cannot read the settings in " + path), std::string::npos) << lines[0];
    // The directory has to go before put can create a plain file under the same name.
    ASSERT_EQ(::rmdir(path.c_str()), 0);
    // One long comment line, harmless if parsed, so only its size, 100000 bytes against 65536, can
    // cause the warning.
    put(path, std::string(100000, '#'));
    Warnings more;
    EXPECT_EQ(read(more), Settings{});
    lines = more.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("larger than 64 KiB"), std::string::npos) << lines[0];
}

TEST_F(SettingsFile, AnUnwritableDirectoryWarnsAndLeavesTheFileAsItWas) {
    Warnings warnings;
    // the configuration home is a file: nothing can be made in it
    ASSERT_EQ(::rmdir(home.c_str()), 0);
    put(home, "not a directory\n");
    EXPECT_FALSE(platform::writeSettings(path.c_str(), "demo", Settings{}, sample(), warnings.file));
    std::vector<std::string> lines = warnings.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("demo: cannot write the settings to " + path), std::string::npos) << lines[0];
    EXPECT_EQ(slurp(home), "not a directory\n");
    // Makes the home a directory again, which the second half of the test needs.
    ASSERT_EQ(::unlink(home.c_str()), 0);
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);

    // a directory without write permission (root may write anyway)
    if (::geteuid() == 0) return;
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    put(path, "scale = nearest\n");
    // Mode 0500 allows reading and entering but not adding or renaming entries. The file itself is
    // still writable by its owner, so the expected failure means that new contents must go through
    // a new entry in the directory, not over the old file.
    ASSERT_EQ(::chmod(dir.c_str(), 0500), 0);
    Warnings again;
    Settings before;
    before.scale = ScaleMode::Nearest;
    EXPECT_FALSE(platform::writeSettings(path.c_str(), "demo", before, sample(), again.file));
    lines = again.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Permission denied"), std::string::npos) << lines[0];
    EXPECT_EQ(slurp(path), "scale = nearest\n");
}

TEST_F(SettingsFile, ALinkedFileIsWrittenWhereItIs) {
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    // Lies outside the settings directory, so the link and its target have different parents.
    const std::string elsewhere = home + "/kept.conf";
    put(elsewhere, "scale = nearest\n");
    ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0);
    Warnings warnings;
    Settings before = read(warnings);
    Settings after = before;
    after.vsync = false;
    ASSERT_TRUE(platform::writeSettings(path.c_str(), "demo", before, after, warnings.file));
    struct stat st {};
    // lstat describes the link itself; stat would follow it and report a plain file either way.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    EXPECT_EQ(slurp(elsewhere), "scale = nearest\nvsync = off\n");
}

// The command line over the file: what it gives wins, the rest comes from
// the file; --no-config reads nothing.
TEST_F(SettingsFile, TheCommandLineWins) {
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    put(path, "window = 800x600\nscale = integer\ncapture-dir = /srv/shots\nvsync = off\nfullscreen = on\n");
    const platform::ProgramInfo info{"demo", "a test program", nullptr};
    struct Case {
        std::vector<const char*> args;
        int width;
        ScaleMode scale;
        const char* captureDir;
        bool vsync;
        bool fullscreen;
        // Whether the settings file should be read; it decides the expected path and the expected
        // file.width below.
        bool readFile;
    };
    // Both forms, "--scale=nearest" and "--vsync on", are covered. The last case shows that other
    // options still apply when --no-config leaves the rest at the defaults.
    const Case cases[] = {
        {{}, 800, ScaleMode::Integer, "/srv/shots", false, true, true},
        {{"--window", "640x480"}, 640, ScaleMode::Integer, "/srv/shots", false, true, true},
        {{"--scale=nearest", "--vsync", "on"}, 800, ScaleMode::Nearest, "/srv/shots", true, true, true},
        {{"--capture-dir", "/tmp"}, 800, ScaleMode::Integer, "/tmp", false, true, true},
        {{"--no-config"}, 0, ScaleMode::Sharp, nullptr, true, false, false},
        {{"--no-config", "--fullscreen"}, 0, ScaleMode::Sharp, nullptr, true, true, false},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"demo"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Settings file;
        char where[platform::kSettingsPathMax];
        platform::WindowOptions options;
        ASSERT_EQ(platform::readSettingsAndCommandLine(info, static_cast<int>(argv.size()), argv.data(), file,
                                                       where, sizeof where, options),
                  -1);
        EXPECT_EQ(options.width, c.width);
        EXPECT_EQ(options.scale, c.scale);
        EXPECT_EQ(options.vsync, c.vsync);
        EXPECT_EQ(options.fullscreen, c.fullscreen);
        if (c.captureDir) {
            ASSERT_NE(options.captureDir, nullptr);
            EXPECT_STREQ(options.captureDir, c.captureDir);
        } else {
            EXPECT_EQ(options.captureDir, nullptr);
        }
        EXPECT_EQ(std::string(where), c.readFile ? path : "");
        // The file's own values stay separate from the merged options: with --window 640x480,
        // options.width is 640 while file.width remains 800.
        EXPECT_EQ(file.width, c.readFile ? 800 : 0);
    }
}

TEST(SettingsFromOptions, ARelativeCaptureDirectoryBecomesAbsolute) {
    platform::WindowOptions options;
    options.captureDir = "shots";
    Settings s;
    platform::settingsFromOptions(options, s);
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(s.captureDir), std::string(cwd) + "/shots");
    // An absolute path is kept as text, with its ".." unresolved. Reusing s also checks that the
    // earlier value is replaced.
    options.captureDir = "/already/absolute/../kept";
    platform::settingsFromOptions(options, s);
    EXPECT_STREQ(s.captureDir, "/already/absolute/../kept");
}

}  // namespace
