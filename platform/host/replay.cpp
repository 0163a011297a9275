// Replay files: the recorder and the player sit between the program and
// its backend (the platform's input tap) and see exactly what the program
// reads: the keys that reach its keyboard buffer, counted by the keyboard
// accesses of each frame, the window's close, and every clock reading.
#include "platform/host/replay.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "platform/machine/console.h"
#include "platform/machine/keys.h"
#include "platform/host/options.h"
#include "platform/machine/state.h"

namespace platform {

// One CRC-32 runs over the pixels and then on over the palette's raw bytes, so a frame that
// differs only in its colours also gets another sum. The recorder writes this value and the player
// compares it, so a change to the order or to the layout of either type makes existing recordings
// differ at their first frame.
std::uint32_t frameChecksum(const Surface320& screen, const Palette& dac) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, screen.data(), static_cast<uInt>(screen.size()));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(dac.data()), static_cast<uInt>(sizeof(Palette)));
    return static_cast<std::uint32_t>(crc);
}

// ------------------------------------------------------------- reading

namespace {

// One line split into words at single spaces.
struct Words {
    // Views into the line that was split; they hold only as long as the text behind it. The
    // longest record has five words, so a line of six still splits and is then refused by its
    // count.
    std::string_view word[6];
    int count = 0;
};

// Strict on purpose: an empty word fails, which rules out an empty line and leading, doubled or
// trailing spaces. The loop runs while at <= size so that a trailing space is seen: for "a " the
// second round starts at 2, finds an empty word and returns false.
bool splitWords(std::string_view line, Words& words) {
    words.count = 0;
    std::size_t at = 0;
    while (at <= line.size()) {
        const std::size_t space = line.find(' ', at);
        const std::size_t end = space == std::string_view::npos ? line.size() : space;
        if (end == at || words.count == 6) return false;
        words.word[words.count++] = line.substr(at, end - at);
        if (space == std::string_view::npos) break;
        at = space + 1;
    }
    return words.count > 0;
}

// Takes digits only, with no sign and no leading zero ("0" passes, "007" does not). Nineteen
// digits at most keep the sum below 10^19, which fits 64 bits, so the limit can be tested after
// the loop without overflow.
bool decimal(std::string_view text, std::uint64_t limit, std::uint64_t& value) {
    if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value <= limit;
}

// Exactly eight lowercase digits, the form that %08x gives in recorderFrameEnded.
bool hex32(std::string_view text, std::uint32_t& value) {
    if (text.size() != 8) return false;
    value = 0;
    for (char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else return false;
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return true;
}

// No space is allowed in a name, so the header lines always split into two words.
bool nameLike(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '+' ||
              c == '~'))
            return false;
    return true;
}

constexpr std::uint64_t kMostMicroseconds = 1000000000000000ULL;  // about 31 years
constexpr std::uint64_t kMostFrames = 100000000;
// 24 * 60 * 60 * 100; a d reading may therefore be at most 8639999.
constexpr std::uint64_t kHundredthsPerDay = 8640000;

}  // namespace

// Reads three header lines, then records. Events and readings go into two flat lists, and each f
// line closes a segment that holds index ranges into them. A file cut short still returns true,
// with complete left false; on false, replay may be partly filled. A null program or version
// accepts whatever the file names.
bool parseReplay(const std::string& text, const char* program, const char* version, Replay& replay,
                 std::string& error) {
    replay = Replay{};
    std::string_view all = text;
    std::size_t at = 0;
    int number = 0;
    // the lines of the file; the last one may lack its line end only when
    // the run was cut short in the middle of writing it
    auto nextLine = [&](std::string_view& line, bool& ended) {
        if (at >= all.size()) return false;
        const std::size_t nl = all.find('\n', at);
        ended = nl != std::string_view::npos;
        const std::size_t end = ended ? nl : all.size();
        line = all.substr(at, end - at);
        at = ended ? nl + 1 : all.size();
        ++number;
        return true;
    };
    // number counts the lines handed out by nextLine, so the message names the line just read.
    auto damaged = [&](const char* what) {
        error = "damaged at line " + std::to_string(number) + " (" + what + ")";
        return false;
    };
    std::string_view line;
    bool ended = false;
    if (!nextLine(line, ended) || line != kReplayMagic || !ended) {
        error = "not a replay file";
        return false;
    }
    Words w;
    if (!nextLine(line, ended) || !ended || !splitWords(line, w) || w.count != 2 || w.word[0] != "program" ||
        !nameLike(w.word[1]))
        return damaged("expected the program's name");
    replay.program = std::string(w.word[1]);
    if (!nextLine(line, ended) || !ended || !splitWords(line, w) || w.count != 2 || w.word[0] != "version" ||
        !nameLike(w.word[1]))
        return damaged("expected the version");
    replay.version = std::string(w.word[1]);
    if (program && replay.program != program) {
        error = "a replay of " + replay.program + ", not of " + program;
        return false;
    }
    if (version && replay.version != version) {
        error = "made by version " + replay.version + "; this is version " + version;
        return false;
    }

    // The segment being filled. Its ranges are half-open: two events in the first frame give 0 to
    // 2, and the next frame then starts at 2.
    ReplaySegment segment;
    std::uint32_t lastAccess = 0;
    while (nextLine(line, ended)) {
        if (!ended) break;  // a line cut off: the run ended while it was written
        if (replay.complete) return damaged("after the end line");
        if (!splitWords(line, w)) return damaged("not a record");
        const std::string_view kind = w.word[0];
        std::uint64_t a = 0, b = 0, c = 0, d = 0;
        if (kind == "k" || kind == "x") {
            const bool key = kind == "k";
            // A k record has access, time, character and scan code; an x record stops after the
            // time, which leaves c and d at 0.
            if (w.count != (key ? 5 : 3) || !decimal(w.word[1], 0xFFFFFFFFu, a) ||
                !decimal(w.word[2], kMostMicroseconds, b) ||
                (key && (!decimal(w.word[3], 255, c) || !decimal(w.word[4], 255, d))))
                return damaged(key ? "a bad keystroke" : "a bad close");
            // Access numbers start again at 0 in each frame, so the order is checked only once
            // this segment holds an event. Equal numbers are allowed: several keys may arrive
            // before the same access.
            if (segment.endEvent > segment.firstEvent && a < lastAccess) return damaged("accesses out of order");
            lastAccess = static_cast<std::uint32_t>(a);
            ReplayEvent event;
            event.access = lastAccess;
            event.timeUs = static_cast<std::int64_t>(b);
            event.close = !key;
            event.key = Keystroke{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(d)};
            replay.events.push_back(event);
            segment.endEvent = replay.events.size();
        } else if (kind == "t" || kind == "d") {
            const bool ticks = kind == "t";
            if (w.count != 2 || !decimal(w.word[1], ticks ? 0xFFFFFFFFu : kHundredthsPerDay - 1, a))
                return damaged("a bad clock reading");
            // Both kinds share one list, because the player checks the order in which the program
            // asked for them as well as their values.
            replay.readings.push_back(ReplayReading{ticks ? 't' : 'd', static_cast<std::uint32_t>(a)});
            segment.endReading = replay.readings.size();
        } else if (kind == "f") {
            std::uint32_t crc = 0;
            if (w.count != 4 || !decimal(w.word[1], kMostFrames, a) || !decimal(w.word[2], kMostMicroseconds, b) ||
                !hex32(w.word[3], crc))
                return damaged("a bad frame");
            // Frames are numbered from 1 without gaps: after 4 frames only "f 5" is accepted.
            if (a != static_cast<std::uint64_t>(replay.frames) + 1) return damaged("frames out of order");
            segment.timeUs = static_cast<std::int64_t>(b);
            segment.checksum = crc;
            replay.segments.push_back(segment);
            ++replay.frames;
            segment = ReplaySegment{};
            segment.firstEvent = segment.endEvent = replay.events.size();
            segment.firstReading = segment.endReading = replay.readings.size();
        } else if (kind == "end") {
            if (w.count != 2 || !decimal(w.word[1], kMostFrames, a) ||
                a != static_cast<std::uint64_t>(replay.frames))
                return damaged("a bad end");
            // What came after the last frame gets a segment of its own, without a time or
            // checksum. A complete replay thus has one segment more than it has frames, and
            // playerFrameEnded relies on that.
            replay.segments.push_back(segment);
            replay.complete = true;
        } else {
            return damaged("not a record");
        }
    }
    if (!replay.complete) {
        // cut short: what came after the last frame is left out
        replay.events.resize(replay.segments.empty() ? 0 : replay.segments.back().endEvent);
        replay.readings.resize(replay.segments.empty() ? 0 : replay.segments.back().endReading);
    }
    return true;
}

// Reads the whole file into memory before parsing; error gets either the system's message or the
// parser's.
bool readReplay(const char* path, const char* program, const char* version, Replay& replay, std::string& error) {
    std::FILE* in = std::fopen(path, "rb");
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    std::string text;
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
    // fread returns 0 both at the end and on an error, so only ferror tells them apart. errno is
    // saved before fclose, which may change it.
    const bool bad = std::ferror(in) != 0;
    const int number = errno;
    std::fclose(in);
    if (bad) {
        error = std::strerror(number != 0 ? number : EIO);
        return false;
    }
    return parseReplay(text, program, version, replay, error);
}

// ----------------------------------------------------------- recording

namespace {

// ns is the backend's absolute time; it becomes a time within a frame only when the event is
// written.
struct PendingEvent {
    bool close;
    Keystroke key;
    std::int64_t ns;
};

// State of the one recording. Lines go to file.stream until the file is put in place, and to out
// after that. Once failed is set, nothing more is written.
struct Recorder {
    OutputFile file;
    std::FILE* out = nullptr;  // once in place: a stream of our own on the same file
    bool committed = false;
    bool failed = false;
    bool active = false;
    char program[64] = {};
    char path[kOutputPathMax] = {};
    int frames = 0;
    std::uint32_t accesses = 0;  // begun in this frame
    bool inAccess = false;
    std::uint32_t current = 0;  // the access in progress
    std::int64_t frameStartNs = 0;
    // closes and keys seen between accesses, written at the next one
    PendingEvent pending[32];
    int pendingCount = 0;
};

Recorder gRecorder;

std::FILE* recordStream() { return gRecorder.committed ? gRecorder.out : gRecorder.file.stream; }

// Reports the first failure only; the program itself runs on. A file not yet in place is
// discarded, while one already in place keeps the frames written so far.
void recordFailed(int number) {
    Recorder& r = gRecorder;
    if (r.failed) return;
    r.failed = true;
    std::fprintf(stderr, "%s: cannot write the replay %s: %s; recording stopped\n", r.program, r.path,
                 std::strerror(number != 0 ? number : EIO));
    std::fflush(stderr);
    if (!r.committed) {
        outputDiscard(r.file);
    } else if (r.out) {
        std::fclose(r.out);
        r.out = nullptr;
    }
}

void recordLine(const char* format, ...) {
    Recorder& r = gRecorder;
    if (r.failed) return;
    std::va_list args;
    va_start(args, format);
    // Cleared first so that an old error is not reported; if the call fails without setting errno,
    // recordFailed falls back to EIO.
    errno = 0;
    const int n = std::vfprintf(recordStream(), format, args);
    va_end(args);
    if (n < 0) recordFailed(errno);
}

std::int64_t recordNow() {
    const PlatformState& s = pc();
    return s.backend && s.backend->nowNs ? s.backend->nowNs() : 0;
}

// Whole microseconds, rounded down: 1999 ns gives 1. An event can be older than the frame it is
// written in: a key seen at 5 ms, a frame end at 7 ms, then the next access. It gets 0, as the
// parser takes no minus sign.
long long sinceFrameStartUs(std::int64_t ns) {
    const std::int64_t d = ns - gRecorder.frameStartNs;
    return d > 0 ? static_cast<long long>(d / 1000) : 0;
}

// The field order here must match the k and x branches of parseReplay.
void recordEvent(const PendingEvent& e, std::uint32_t access) {
    if (e.close)
        recordLine("x %u %lld\n", access, sinceFrameStartUs(e.ns));
    else
        recordLine("k %u %lld %u %u\n", access, sinceFrameStartUs(e.ns), e.key.character, e.key.scanCode);
}

// During an access the event belongs to that access. Between accesses its number is not known yet,
// since the frame may end first and restart the count, so it waits in pending until recorderAccess
// writes it.
void noteEvent(const PendingEvent& e) {
    Recorder& r = gRecorder;
    if (r.inAccess) {
        recordEvent(e, r.current);
    } else if (r.pendingCount < static_cast<int>(sizeof r.pending / sizeof r.pending[0])) {
        r.pending[r.pendingCount++] = e;
    } else {
        recordEvent(e, r.accesses);
    }
}

// Each access takes the next number, and the waiting events are written under it. The player
// delivers them just before its access of that number, so the program finds them at the same read
// as in the recording.
void recorderAccess(bool starting, bool) {
    Recorder& r = gRecorder;
    if (!starting) {
        r.inAccess = false;
        return;
    }
    r.inAccess = true;
    r.current = r.accesses++;
    for (int i = 0; i < r.pendingCount; ++i) recordEvent(r.pending[i], r.current);
    r.pendingCount = 0;
}

bool recorderKey(Keystroke key) {
    noteEvent(PendingEvent{false, key, recordNow()});
    return true;
}

void recorderClosed() { noteEvent(PendingEvent{true, Keystroke{}, recordNow()}); }

// The value passes through unchanged; kind is the letter that starts the record, t or d for the
// parser.
std::uint32_t recorderClock(char kind, std::uint32_t value) {
    recordLine("%c %u\n", kind, value);
    return value;
}

// The first frame puts the file in place; from then on it grows frame by
// frame through a stream of our own on the same file, so that a run cut
// short leaves a file that replays to its last whole frame.
void putInPlace() {
    Recorder& r = gRecorder;
    errno = 0;
    // Flushed before the descriptor is duplicated: both descriptors share one file offset, so our
    // stream carries on right behind the text already written.
    if (std::fflush(r.file.stream) != 0) return recordFailed(errno);
    const int fd = ::dup(fileno(r.file.stream));
    if (fd < 0) return recordFailed(errno);
    int number = 0;
    if (!outputCommit(r.file, number)) {
        ::close(fd);
        r.committed = true;  // nothing left to discard
        return recordFailed(number);
    }
    // Set before fdopen, so that a failure there does not make recordFailed discard a file that is
    // already in place. The "wb" below does not truncate, as fdopen leaves the file's contents
    // alone.
    r.committed = true;
    r.out = ::fdopen(fd, "wb");
    if (!r.out) {
        ::close(fd);
        return recordFailed(errno);
    }
}

void recorderFrameEnded() {
    Recorder& r = gRecorder;
    if (r.failed) return;
    const PlatformState& s = pc();
    const std::int64_t now = recordNow();
    ++r.frames;
    // The time is measured from the old frame start, so this line must come before frameStartNs
    // moves on. Access numbers then begin again at 0, as the parser and the player expect.
    recordLine("f %d %lld %08x\n", r.frames, sinceFrameStartUs(now), frameChecksum(s.screen, s.dac));
    r.frameStartNs = now;
    r.accesses = 0;
    if (r.failed) return;
    if (!r.committed) {
        putInPlace();
    } else {
        errno = 0;
        if (std::fflush(r.out) != 0) recordFailed(errno);
    }
}

constexpr InputTap kRecorderTap{recorderAccess, recorderKey, recorderClosed, recorderClock, recorderFrameEnded,
                                false};

}  // namespace

// Opens the file and writes the three header lines; recording begins only with recordStart.
// Streams left from an earlier recording are released first, because the assignment below would
// lose them.
bool recordOpen(const char* path, const char* program, int& error) {
    Recorder& r = gRecorder;
    if (r.committed && r.out) std::fclose(r.out);
    outputDiscard(r.file);
    r = Recorder{};
    std::snprintf(r.program, sizeof r.program, "%s", program);
    std::snprintf(r.path, sizeof r.path, "%s", path);
    if (!outputOpen(r.file, path, error)) return false;
    errno = 0;
    if (std::fprintf(r.file.stream, "%s\nprogram %s\nversion %s\n", kReplayMagic, program, programVersion()) < 0) {
        error = errno != 0 ? errno : EIO;
        outputDiscard(r.file);
        return false;
    }
    return true;
}

void recordStart() {
    Recorder& r = gRecorder;
    r.active = true;
    r.frameStartNs = recordNow();
    // keys already in the buffer arrive before the first access
    const PlatformState& s = pc();
    for (int i = 0; i < s.keyCount; ++i) {
        // The key buffer is a ring, so the index wraps: with a size of 16, head 14 and i = 3 give
        // slot 1. All these keys carry the start time and are written with time 0.
        const PendingEvent e{false, s.keys[(s.keyHead + i) % kKeyBufferSize], r.frameStartNs};
        noteEvent(e);
    }
    pc().tap = &kRecorderTap;
}

// Returns true when no recording is active, so a second call does no harm. Events still pending
// are left out, since no access followed them.
bool recordFinish() {
    Recorder& r = gRecorder;
    if (!r.active) return true;
    r.active = false;
    if (pc().tap == &kRecorderTap) pc().tap = nullptr;
    if (r.failed) return false;
    recordLine("end %d\n", r.frames);
    if (r.failed) return false;
    // No frame ever ended, so the file was not put in place yet; it is committed here with the
    // header and what was recorded, ending in "end 0".
    if (!r.committed) {
        int number = 0;
        r.committed = true;
        if (!outputCommit(r.file, number)) {
            r.failed = true;
            std::fprintf(stderr, "%s: cannot write the replay %s: %s\n", r.program, r.path, std::strerror(number));
            return false;
        }
        return true;
    }
    errno = 0;
    int failure = 0;
    if (std::fflush(r.out) != 0 || std::ferror(r.out)) failure = errno != 0 ? errno : EIO;
    // fsync gives EINVAL or EROFS for files that cannot be synchronised, such as a pipe; that does
    // not count as a failed recording. The stream is closed in every case, and the first failure
    // is the one reported.
    if (failure == 0 && ::fsync(fileno(r.out)) != 0 && errno != EINVAL && errno != EROFS) failure = errno;
    if (std::fclose(r.out) != 0 && failure == 0) failure = errno != 0 ? errno : EIO;
    r.out = nullptr;
    if (failure != 0) {
        r.failed = true;
        std::fprintf(stderr, "%s: cannot write the replay %s: %s\n", r.program, r.path, std::strerror(failure));
        return false;
    }
    return true;
}

// A file not yet in place is thrown away. One already in place stays without its end line, which
// parseReplay reads as a run cut short.
void recordAbandon() {
    Recorder& r = gRecorder;
    if (pc().tap == &kRecorderTap) pc().tap = nullptr;
    r.active = false;
    if (!r.committed) outputDiscard(r.file);
}

// -------------------------------------------------------------- playing

namespace {

// State of the one playback. replay is borrowed and must outlive the playing. stopped starts true,
// so the callbacks leave the recording alone until playStart.
struct Player {
    const Replay* replay = nullptr;
    PlayerOptions options;
    bool stopped = true;
    bool delivering = false;
    bool selfClose = false;
    std::size_t frame = 0;  // the segment being played
    std::uint32_t accesses = 0;
    std::size_t nextEvent = 0;
    std::size_t nextReading = 0;
    int diverged = 0;
    int checked = 0;
    // the recorded time of the segment's start, and where the recorded
    // clock was put on the backend's
    std::int64_t segmentStartUs = 0;
    std::int64_t anchorNs = 0;
    std::int64_t anchorUs = 0;
    std::int64_t anchorSpeed = -1;
};

Player gPlayer;

// selfClose tells playerClosed that the close comes from the player, so a recorded close does not
// stop the playback.
void closeFromPlayer() {
    Player& p = gPlayer;
    p.selfClose = true;
    requestClose();
    p.selfClose = false;
}

void diverge() {
    Player& p = gPlayer;
    // Keeps the first differing frame, counted from 1, so that 0 can mean none.
    if (p.diverged == 0) p.diverged = static_cast<int>(p.frame) + 1;
    p.stopped = true;
    closeFromPlayer();
}

// Waits until the recorded time `us` on the backend's clock, scaled by the
// speed; a player that fell behind (a pause, a slow machine) takes up from
// where it is.
void waitUntilRecorded(std::int64_t us) {
    Player& p = gPlayer;
    const PlatformState& s = pc();
    if (!s.backend) return;
    const std::int64_t now = s.backend->nowNs();
    const std::int64_t speed = s.speed;
    // The first wait, a change of speed and a speed of 0 or less do not sleep; they tie the
    // recorded time to the present. Later targets are reckoned from that point, so a new speed
    // does not rescale time already played.
    if (speed <= 0 || speed != p.anchorSpeed) {
        p.anchorNs = now;
        p.anchorUs = us;
        p.anchorSpeed = speed;
        return;
    }
    // At twice kPeriodSpeed the scale is 0.5: an event 10000 us after the anchor is due 5000000
    // ns, or 5 ms, after it.
    const double scale = static_cast<double>(kPeriodSpeed) / static_cast<double>(speed);
    const std::int64_t target =
        p.anchorNs + static_cast<std::int64_t>(static_cast<double>(us - p.anchorUs) * 1000.0 * scale);
    // More than 100 ms late, the clock is anchored anew instead of rushing through the backlog. A
    // smaller delay is caught up by not sleeping.
    if (now > target + 100000000) {
        p.anchorNs = now;
        p.anchorUs = us;
        return;
    }
    if (target > now && s.backend->sleepUntilNs) s.backend->sleepUntilNs(target);
}

void playerAccess(bool starting, bool blocking) {
    Player& p = gPlayer;
    if (!starting || p.stopped) return;
    const Replay& r = *p.replay;
    const ReplaySegment& segment = r.segments[p.frame];
    // Several events may share one access number. An event whose access never comes stays
    // undelivered, and playerFrameEnded finds it through nextEvent.
    while (!p.stopped && p.nextEvent < segment.endEvent && r.events[p.nextEvent].access == p.accesses) {
        const ReplayEvent& e = r.events[p.nextEvent++];
        if (p.options.paced) {
            waitUntilRecorded(p.segmentStartUs + e.timeUs);
            // A close by the user during the wait sets stopped, and then nothing more may be
            // delivered.
            if (p.stopped) return;
        }
        if (e.close) {
            closeFromPlayer();
        } else {
            // Lets playerKey tell this keystroke from one typed by the user. A key that is not
            // taken would leave the program with other input than recorded, so it counts as a
            // divergence.
            p.delivering = true;
            const bool taken = pushKeystroke(e.key);
            p.delivering = false;
            if (!taken) diverge();
        }
    }
    ++p.accesses;
    const PlatformState& s = pc();
    // a wait for a key that the recording never had
    if (blocking && !p.stopped && !s.closing && s.keyCount == 0 && !s.scanPending) diverge();
}

// With filterKeys on, the user's own keys are held back, so they cannot disturb the recorded
// input; Esc asks for a close instead.
bool playerKey(Keystroke key) {
    Player& p = gPlayer;
    if (p.delivering || !p.options.filterKeys) return true;
    if (key.character == kKeyEsc.character) requestClose();
    return false;
}

// A close that the player did not ask for ends the playback without marking a difference.
void playerClosed() {
    Player& p = gPlayer;
    if (!p.selfClose) p.stopped = true;
}

// The program gets the recorded reading in place of the real one. If none is left in this frame,
// or the next is of the other kind, the run has diverged and the real value is returned.
std::uint32_t playerClock(char kind, std::uint32_t value) {
    Player& p = gPlayer;
    if (p.stopped) return value;
    const Replay& r = *p.replay;
    if (p.nextReading < r.segments[p.frame].endReading && r.readings[p.nextReading].kind == kind)
        return r.readings[p.nextReading++].value;
    diverge();
    return value;
}

void playerFrameEnded() {
    Player& p = gPlayer;
    if (p.stopped) return;
    const Replay& r = *p.replay;
    const ReplaySegment& segment = r.segments[p.frame];
    const PlatformState& s = pc();
    // A frame matches only if it used up its events and readings and shows the same picture. The
    // first test catches a frame beyond the last recorded one, where only the closing segment is
    // left.
    if (p.frame >= static_cast<std::size_t>(r.frames) || p.nextEvent != segment.endEvent ||
        p.nextReading != segment.endReading || frameChecksum(s.screen, s.dac) != segment.checksum) {
        diverge();
        return;
    }
    ++p.checked;
    if (p.options.paced) {
        waitUntilRecorded(p.segmentStartUs + segment.timeUs);
        if (p.stopped) return;
    }
    // Segment times count from their own frame's start, so they are summed: frames of 16000 and
    // 17000 us put the third at 33000.
    p.segmentStartUs += segment.timeUs;
    ++p.frame;
    p.accesses = 0;
    // Reached only by a recording cut short: with 100 frames it has 100 segments, while a complete
    // one has 101 and plays its last segment on.
    if (p.frame >= r.segments.size()) {
        // the recording ends here: the run is over
        p.stopped = true;
        closeFromPlayer();
        return;
    }
    p.nextEvent = r.segments[p.frame].firstEvent;
    p.nextReading = r.segments[p.frame].firstReading;
}

// Not constant like the recorder's tap, because playStart sets pacesFrames to match the options.
InputTap gPlayerTap{playerAccess, playerKey, playerClosed, playerClock, playerFrameEnded, false};

}  // namespace

// Keeps a pointer to replay, so the caller must not change or destroy it before playStop. The tap
// is installed before the empty case is handled.
void playStart(const Replay& replay, const PlayerOptions& options) {
    Player& p = gPlayer;
    p = Player{};
    p.replay = &replay;
    p.options = options;
    p.stopped = false;
    gPlayerTap.pacesFrames = options.paced;
    pc().tap = &gPlayerTap;
    if (replay.segments.empty()) {
        // nothing was recorded: the run ends at once
        p.stopped = true;
        closeFromPlayer();
    }
}

int playDivergedFrame() { return gPlayer.diverged; }

int playFramesChecked() { return gPlayer.checked; }

// The counts stay readable after this, until the next playStart.
void playStop() {
    gPlayer.stopped = true;
    if (pc().tap == &gPlayerTap) pc().tap = nullptr;
}

// ------------------------------------------------------------ the window

namespace {

// Owns the replay that the player points into; the three strings are borrowed from the caller.
struct WindowReplay {
    const char* program = nullptr;
    const char* recordPath = nullptr;
    const char* replayPath = nullptr;
    Replay replay;
};

WindowReplay gWindowReplay;

}  // namespace

// Returns -1 to go on, 2 if the replay cannot be used and 1 if the recording cannot be opened. The
// replay is read first, so a bad one is turned down before any recording file is opened.
int windowReplayOpen(const char* program, const char* recordPath, const char* replayPath) {
    WindowReplay& w = gWindowReplay;
    w.program = program;
    w.recordPath = recordPath;
    w.replayPath = replayPath;
    if (replayPath) {
        std::string error;
        if (!readReplay(replayPath, program, programVersion(), w.replay, error)) {
            std::fprintf(stderr, "%s: %s: %s\n", program, replayPath, error.c_str());
            return 2;
        }
    }
    if (recordPath) {
        int error = 0;
        if (!recordOpen(recordPath, program, error)) {
            std::fprintf(stderr, "%s: cannot write the replay %s: %s\n", program, recordPath, std::strerror(error));
            return 1;
        }
    }
    return -1;
}

void windowReplayStart() {
    WindowReplay& w = gWindowReplay;
    if (w.replayPath) playStart(w.replay, PlayerOptions{true, true});
    if (w.recordPath) recordStart();
}

// Both halves run whatever the first one finds, so a playback that differed still lets the
// recording be finished. The result is true only if neither failed.
bool windowReplayFinish() {
    WindowReplay& w = gWindowReplay;
    bool ok = true;
    if (w.replayPath) {
        const int differs = playDivergedFrame();
        playStop();
        if (differs != 0) {
            std::fprintf(stderr, "%s: %s: frame %d differs from the recording\n", w.program, w.replayPath, differs);
            ok = false;
        }
    }
    if (w.recordPath && !recordFinish()) ok = false;
    return ok;
}

void windowReplayAbandon() {
    if (gWindowReplay.recordPath) recordAbandon();
}

}  // namespace platform
