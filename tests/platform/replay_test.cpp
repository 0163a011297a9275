// Replay files: the format read back as written by hand, damaged files and
// files of another program or version refused, and whole runs recorded and
// played again through the capture tool (every frame's checksum the CRC-32
// of its dump, an edited key found at its frame, a run cut short replayed
// to its last whole frame).
#include "platform/host/replay.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

using platform::Replay;
using testsupport::slurp;
using testsupport::tempPath;

const std::string kHeader = "pcdemos-replay 1\nprogram torvane\nversion 1.1.0\n";

// Parses one stream twice. The first text stops at a bad record on its ninth line (three header
// lines, then t, k, k, f, d, x); the second is whole, and its fields are checked one by one.
TEST(ReplayFormat, ReadsWhatTheFormatSays) {
    const std::string text = kHeader +
                             "t 786521\n"
                             "k 3 120 13 28\n"
                             "k 3 121 0 72\n"
                             "f 1 14268 0000abcd\n"
                             "d 4320000\n"
                             "x 0 9 \n";  // a stray space: not a record
    Replay r;
    std::string error;
    // Null for the program and the version accepts whatever the header names, so the failure here
    // comes from the records alone.
    EXPECT_FALSE(platform::parseReplay(text, nullptr, nullptr, r, error));
    EXPECT_EQ(error, "damaged at line 9 (not a record)");

    const std::string good = kHeader +
                             "t 786521\n"
                             "k 3 120 13 28\n"
                             "k 3 121 0 72\n"
                             "f 1 14268 0000abcd\n"
                             "d 4320000\n"
                             "x 0 9\n"
                             "f 2 1 ffffffff\n"
                             "k 0 5 27 1\n"
                             "end 2\n";
    ASSERT_TRUE(platform::parseReplay(good, "torvane", "1.1.0", r, error)) << error;
    EXPECT_EQ(r.program, "torvane");
    EXPECT_EQ(r.version, "1.1.0");
    EXPECT_TRUE(r.complete);
    // ASSERT on the sizes, because the lines below index into the vectors and a shorter result
    // would be read past its end.
    ASSERT_EQ(r.frames, 2);
    // One segment more than there are frames: what follows the last f line, here the k with
    // character 27, goes into a segment of its own that the end line closes.
    ASSERT_EQ(r.segments.size(), 3u);
    EXPECT_EQ(r.segments[0].checksum, 0xabcdu);
    EXPECT_EQ(r.segments[0].timeUs, 14268);
    EXPECT_EQ(r.segments[1].checksum, 0xffffffffu);
    ASSERT_EQ(r.events.size(), 4u);
    EXPECT_EQ(r.events[0].access, 3u);
    EXPECT_EQ(r.events[0].timeUs, 120);
    EXPECT_EQ(r.events[0].key.character, 13);
    EXPECT_EQ(r.events[0].key.scanCode, 28);
    EXPECT_EQ(r.events[1].key.scanCode, 72);
    EXPECT_TRUE(r.events[2].close);
    EXPECT_EQ(r.events[3].key.character, 27);
    // Events lie in one flat list and a segment marks its share as a half-open range: [0, 2) for
    // the two keys before f 1, [2, 3) for the close before f 2, [3, 4) for the last key.
    EXPECT_EQ(r.segments[0].firstEvent, 0u);
    EXPECT_EQ(r.segments[0].endEvent, 2u);
    EXPECT_EQ(r.segments[1].firstEvent, 2u);
    EXPECT_EQ(r.segments[1].endEvent, 3u);
    EXPECT_EQ(r.segments[2].endEvent, 4u);
    ASSERT_EQ(r.readings.size(), 2u);
    EXPECT_EQ(r.readings[0].kind, 't');
    EXPECT_EQ(r.readings[0].value, 786521u);
    EXPECT_EQ(r.readings[1].kind, 'd');
    // Readings are split in the same way: the t belongs to the first segment, so the second starts
    // at index 1, the d.
    EXPECT_EQ(r.segments[1].firstReading, 1u);
}

TEST(ReplayFormat, ACutShortRunReplaysToItsLastWholeFrame) {
    // Breaks off inside a k record, with no newline and no end line. The t 6 before it is a whole
    // line, but no f line follows to close its frame, so it must go too.
    const std::string text = kHeader + "f 1 0 00000001\nt 5\nk 0 3 99 0\nf 2 14268 00000002\nt 6\nk 1 2 1";
    Replay r;
    std::string error;
    ASSERT_TRUE(platform::parseReplay(text, nullptr, nullptr, r, error)) << error;
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.frames, 2);
    EXPECT_EQ(r.segments.size(), 2u);
    EXPECT_EQ(r.events.size(), 1u);    // the keystroke of the unfinished frame is left out
    EXPECT_EQ(r.readings.size(), 1u);  // and so is its clock reading
}

TEST(ReplayFormat, RefusesDamagedFiles) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Mostly values just outside a field's range: 256 for a character, 4294967296 (2^32) for a t
    // reading, 8640000 (24 * 3600 * 100, the hundredths of a second in a day) for a d reading.
    // Others break the spelling: seven hex digits, a leading zero, a carriage return. Access
    // numbers may repeat, as 3 does in the good file above, but not fall from 4 to 3.
    const std::vector<Case> cases = {
        {"", "not a replay file"},
        {"GIF89a\x01\x02", "not a replay file"},
        {"pcdemos-replay 2\nprogram torvane\n", "not a replay file"},
        {"pcdemos-replay 1\nprogram\nversion 1.1.0\n", "damaged at line 2 (expected the program's name)"},
        {"pcdemos-replay 1\nprogram torvane\nversion 1.1.0 x\n", "damaged at line 3 (expected the version)"},
        {kHeader + "f 2 0 00000000\n", "damaged at line 4 (frames out of order)"},
        {kHeader + "f 1 0 0000000\n", "damaged at line 4 (a bad frame)"},
        {kHeader + "f 1 0 0000000G\n", "damaged at line 4 (a bad frame)"},
        {kHeader + "f 1 -1 00000000\n", "damaged at line 4 (a bad frame)"},
        {kHeader + "k 0 0 256 0\n", "damaged at line 4 (a bad keystroke)"},
        {kHeader + "k 0 0 01 0\n", "damaged at line 4 (a bad keystroke)"},
        {kHeader + "k 4 0 1 0\nk 3 0 1 0\n", "damaged at line 5 (accesses out of order)"},
        {kHeader + "x 0\n", "damaged at line 4 (a bad close)"},
        {kHeader + "t 4294967296\n", "damaged at line 4 (a bad clock reading)"},
        {kHeader + "d 8640000\n", "damaged at line 4 (a bad clock reading)"},
        {kHeader + "f 1 0 00000000\nend 2\n", "damaged at line 5 (a bad end)"},
        {kHeader + "end 0\nt 1\n", "damaged at line 5 (after the end line)"},
        {kHeader + "t 1\r\n", "damaged at line 4 (a bad clock reading)"},
        {kHeader + "q 1\n", "damaged at line 4 (not a record)"},
        {kHeader + "f 1 0 00000000\n\nend 1\n", "damaged at line 5 (not a record)"},
    };
    for (const Case& c : cases) {
        // A fresh result and message for each case, so that text left by the one before can't
        // satisfy the comparison.
        Replay r;
        std::string error;
        EXPECT_FALSE(platform::parseReplay(c.text, nullptr, nullptr, r, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(ReplayFormat, RefusesAnotherProgramOrVersion) {
    const std::string text = kHeader + "end 0\n";
    Replay r;
    std::string error;
    // The version given here matches, so the refusal can come from the program's name alone; the
    // next call turns that round.
    EXPECT_FALSE(platform::parseReplay(text, "vesk", "1.1.0", r, error));
    EXPECT_EQ(error, "a replay of torvane, not of vesk");
    EXPECT_FALSE(platform::parseReplay(text, "torvane", "1.2.0", r, error));
    EXPECT_EQ(error, "made by version 1.1.0; this is version 1.2.0");
    EXPECT_TRUE(platform::parseReplay(text, "torvane", "1.1.0", r, error)) << error;
}

TEST(ReplayFormat, FrameChecksumIsTheCrc32OfScreenThenDac) {
    platform::Surface320 screen{};
    platform::Palette dac{};
    // The cast keeps the low byte: i = 37 gives 259, stored as 3. The varied pixels and the three
    // nonzero palette bytes make the sum depend on the order of the two parts.
    for (std::size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<std::uint8_t>(i * 7);
    dac[5] = {1, 2, 3};
    // the CRC-32 of 64000 + 768 bytes worked out in one piece
    std::vector<unsigned char> bytes(screen.begin(), screen.end());
    const auto* d = reinterpret_cast<const unsigned char*>(dac.data());
    bytes.insert(bytes.end(), d, d + 768);
    EXPECT_EQ(platform::frameChecksum(screen, dac), crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
    // and of nothing but zeros, a value known from elsewhere: CRC-32 of 4 zero bytes
    const unsigned char zeros[4] = {};
    // Checks zlib's crc32 itself, since the comparison above uses it as the reference.
    EXPECT_EQ(crc32(0, zeros, 4), 0x2144df1cu);
}

// ------------------------------------------------------- whole runs

using testsupport::ToolRun;

// Runs the capture tool to its end as a process of its own. Its stderr passes through a temporary
// file, which can go at once because the tests read the text from the returned err.
ToolRun capture(const std::vector<std::string>& args) {
    const std::string errPath = tempPath("replay", "stderr.txt");
    ToolRun run = testsupport::runTool(CAPTURE_PATH, args, errPath);
    std::remove(errPath.c_str());
    return run;
}

// A failed ASSERT leaves only this helper: the test is marked as failed, but the caller carries on
// with its next line.
void writeFile(const std::string& path, const std::string& text) {
    ASSERT_TRUE(testsupport::writeFile(path, text)) << path;
}

// The f lines' checksums of a replay file.
std::vector<std::uint32_t> checksums(const std::string& text) {
    std::vector<std::uint32_t> result;
    std::size_t at = 0;
    // Searching with the newline in front matches f at the start of a line only; the header lines
    // ensure that a newline comes before the first one.
    while ((at = text.find("\nf ", at)) != std::string::npos) {
        ++at;
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        // The checksum is the last field, in hex: "f 1 14268 0000abcd" gives 0xabcd.
        result.push_back(static_cast<std::uint32_t>(std::stoul(line.substr(line.rfind(' ') + 1), nullptr, 16)));
    }
    return result;
}

// Runs the real tool on temporary files. Those named through path() are removed after the test,
// also when an ASSERT has cut it short; a name whose file was never written does no harm there.
class ReplayRuns : public ::testing::Test {
protected:
    void TearDown() override {
        for (const std::string& p : made) std::remove(p.c_str());
    }
    // Returns a copy, as a reference into the vector could dangle once a later call makes it grow.
    std::string path(const std::string& name) {
        made.push_back(tempPath("replay", name));
        return made.back();
    }
    // Kept in the order of the calls, which the first test relies on when it picks a file by
    // index.
    std::vector<std::string> made;
};

TEST_F(ReplayRuns, ReplaysExactlyAndChecksEveryFrame) {
    struct Program {
        std::vector<std::string> args;
    };
    const std::vector<Program> programs = {
        {{"torvane", "--frames", "240", "--key", "0:o", "--key", "0:o", "--key", "30:Enter", "--key", "90:f", "--key", "150:c", "--key", "151:+"}},
        {{"vesk", "--frames", "160", "--clock", "20:15:07.31", "--answer", "x", "--key", "20:Right", "--key",
          "21:Right", "--key", "60:t", "--key", "100:?", "--answer", "q", "--key", "130:s"}},
    };
    for (const Program& p : programs) {
        // Four paths per program, the recording first: indices 0 to 3 belong to torvane and 4 to 7
        // to vesk.
        const std::string rec = path(p.args[0] + ".replay"), dump = path(p.args[0] + ".dump"),
                          again = path(p.args[0] + ".again.dump"), text = path(p.args[0] + ".txt");
        std::vector<std::string> args = p.args;
        // Recording and dump come from the same run, so the checksums in one can be held against
        // the pixels in the other.
        args.insert(args.end(), {"--record", rec, "--dump", dump});
        const ToolRun recorded = capture(args);
        ASSERT_EQ(recorded.code, 0) << recorded.err;
        const std::string file = slurp(rec);
        // The first 17 characters of the header are its format line with the newline; rfind from
        // position 0 makes this a test of the prefix. The version is left out of the comparison.
        ASSERT_EQ(file.rfind(kHeader.substr(0, 17) + "program " + p.args[0] + "\n", 0), 0u) << file.substr(0, 80);

        // every frame's checksum is the CRC-32 of its dump
        const std::string frames = slurp(dump);
        const std::vector<std::uint32_t> sums = checksums(file);
        // One frame in the dump: 320 * 200 pixels of one byte, then 256 palette entries of three
        // bytes.
        const std::size_t frameBytes = 64000 + 768;
        // the recording holds the frame after the last one too (the one in which the demo read its Esc)
        const std::size_t n = frames.size() / frameBytes;
        ASSERT_GE(sums.size(), n);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(sums[i], crc32(0, reinterpret_cast<const Bytef*>(frames.data()) + i * frameBytes,
                                     static_cast<uInt>(frameBytes)))
                << "frame " << i + 1;

        const ToolRun replayed = capture({"--replay", rec, "--dump", again, "--text", text});
        ASSERT_EQ(replayed.code, 0) << replayed.err;
        EXPECT_EQ(replayed.err, "");
        // The replay may dump more frames than the recorded run did, so only the common length is
        // compared. EXPECT_TRUE on == keeps a failure from printing megabytes of binary.
        EXPECT_TRUE(slurp(again).substr(0, frames.size()) == frames) << p.args[0];
        EXPECT_NE(slurp(text).find(p.args[0] == "torvane" ? "Torvane" : "Vesk"), std::string::npos);
    }
    // vesk read the time of day once, for its seed: 20:15:07.31 and the time to its start
    const std::string vesk = slurp(made[4]);
    // (20 * 3600 + 15 * 60 + 7) * 100 + 31 = 7290731 hundredths of a second since midnight.
    EXPECT_NE(vesk.find("\nd 7290731\n"), std::string::npos) << vesk.substr(0, 200);
}

TEST_F(ReplayRuns, AnEditedKeyIsFoundAtItsFrame) {
    const std::string rec = path("edit.replay"), edited = path("edited.replay"), out = path("edit.png");
    ASSERT_EQ(capture({"torvane", "--frames", "200", "--key", "120:f", "--record", rec}).code, 0);
    std::string file = slurp(rec);
    // the f arrives in frame 120 (at its first keyboard access): make it a c
    const std::size_t at = file.find("k 0 ");
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = file.find('\n', at);
    // Makes sure that the record found is the f (character 102, scan code 0) before its last six
    // characters are replaced; 99 is c.
    ASSERT_EQ(file.substr(end - 6, 6), " 102 0");
    file.replace(end - 6, 6, " 99 0");
    writeFile(edited, file);
    const ToolRun run = capture({"--replay", edited, "--png", out});
    // The tool exits with 1 when a replay runs but differs, and with 2 when the file or the
    // arguments are refused.
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "capture: " + edited + ": frame 120 differs from the recording\n");
    EXPECT_NE(::access(out.c_str(), F_OK), 0) << "a replay that is not exact shows nothing";

    // a clock reading taken away: the program reads what was not recorded
    std::string noClock = slurp(rec);
    const std::size_t t = noClock.find("\nt ");
    ASSERT_NE(t, std::string::npos);
    // Erases from the t up to and including its newline, leaving no empty line, which would be
    // refused as damage instead of being played.
    noClock.erase(t + 1, noClock.find('\n', t + 1) - t);
    writeFile(edited, noClock);
    const ToolRun clockRun = capture({"--replay", edited});
    EXPECT_EQ(clockRun.code, 1);
    EXPECT_NE(clockRun.err.find(": frame 1 differs from the recording"), std::string::npos) << clockRun.err;
}

TEST_F(ReplayRuns, RefusesOtherProgramsVersionsAndDamage) {
    const std::string rec = path("other.replay"), bad = path("bad.replay");
    ASSERT_EQ(capture({"vesk", "--frames", "5", "--record", rec}).code, 0);
    // A program named beside --replay must be the one in the file; without a name, as below, the
    // file's own is taken.
    ToolRun run = capture({"torvane", "--replay", rec});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, "capture: " + rec + ": a replay of vesk, not of torvane\n");

    std::string file = slurp(rec);
    const std::size_t version = file.find("\nversion ") + 1;
    writeFile(bad, file.substr(0, version) + "version 0.9.0" + file.substr(file.find('\n', version)));
    run = capture({"--replay", bad});
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("made by version 0.9.0; this is version "), std::string::npos) << run.err;
    // A single newline: the refusal is one line, with no further messages after it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);

    // Three characters past the newline is the frame number's digit. Frame 4 now follows frame 2,
    // which the parser refuses as out of order.
    file[file.find("\nf 3 ") + 3] = '4';
    writeFile(bad, file);
    run = capture({"--replay", bad});
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find(": damaged at line "), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);

    run = capture({"--replay", bad + ".missing"});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, "capture: " + bad + ".missing: No such file or directory\n");
    // The recording itself is good here, so the exit code 2 comes from the option beside it.
    for (const char* option : {"--frames", "--key", "--clock"}) {
        run = capture({"--replay", rec, option, "1"});
        EXPECT_EQ(run.code, 2) << option;
        EXPECT_NE(run.err.find("does not go with --replay"), std::string::npos) << run.err;
    }
}

TEST_F(ReplayRuns, ACutShortRecordingReplaysToWhereItEnded) {
    const std::string rec = path("cut.replay"), cut = path("cut-short.replay"), dump = path("cut.dump"),
                      again = path("cut.again.dump");
    ASSERT_EQ(capture({"torvane", "--frames", "100", "--key", "40:Enter", "--record", rec, "--dump", dump}).code, 0);
    const std::string file = slurp(rec);
    // cut in the middle of frame 61's line
    const std::size_t at = file.find("\nf 61 ");
    ASSERT_NE(at, std::string::npos);
    // Five characters keep "\nf 61" and drop the rest of the line, so frame 60 is the last whole
    // one.
    writeFile(cut, file.substr(0, at + 5));
    // A cut recording still counts as a success: exit code 0, with a note on stderr about how many
    // frames are replayed.
    const ToolRun run = capture({"--replay", cut, "--dump", again});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "capture: " + cut + ": the recording was cut short; replaying its 60 frames\n");
    EXPECT_TRUE(slurp(again) == slurp(dump).substr(0, 60 * (64000 + 768)));
    // Pins the length by itself, since the substr above would also match if both dumps were
    // equally short of 60 frames.
    EXPECT_EQ(slurp(again).size(), 60u * (64000 + 768));
}

}  // namespace
