// The browser page's backend. The program runs on the page's own thread and
// gives the browser its turn whenever it waits: its sleeps and key waits
// are suspended (ASYNCIFY) and resumed by a timer, and loops that neither
// end frames nor wait yield at least every 16 ms. Keys are queued by the
// page's key handler and taken here. The picture is published as a
// snapshot; the page's animation-frame callback asks for it once per
// display refresh and gets it as colours (the 320x200 picture, or the text
// screen in its cells), which the page scales on the GPU. Screenshots and
// recordings take the snapshot's indices and DAC. The JS side is
// backend.js.
#include <emscripten.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/machine/display.h"
#include "platform/machine/kernels.h"
#include "platform/machine/keys.h"
#include "platform/host/hotkeys.h"
#include "platform/host/messages.h"
#include "platform/host/picture.h"
#include "platform/host/session.h"
#include "platform/host/text_screen.h"
#include "platform/machine/backend.h"
#include "platform/machine/cp437.h"

extern "C" {
// Suspends the program for ms milliseconds (0: one turn of the browser's
// event loop); with wakeOnKey, returns early when a key arrives.
void webSleep(int ms, int wakeOnKey);
// The oldest queued key: its KeyboardEvent.code into code, and in info the
// key's character (0 unless it is exactly one), the modifier bits and
// whether it repeats. 0 when none is queued.
int webTakeKey(char* code, int codeSize, int* info);
// Hands the page the lines firstLine .. firstLine + lines - 1 of a w x h
// RGBA picture (the rest as handed before; no lines: the same picture) to
// scale into the canvas.
void webShowPicture(const std::uint8_t* rgba, int w, int h, int firstLine, int lines);
void webFrameDone(int frames);
void webSetTitle(const char* title);
void webToggleFullscreen();
void webScreenshot(const char* name);
void webRecord(const char* name);
void webFinished(const char* text, int code);
// What stands over the picture: the message's and the recording mark's
// bitmaps (w x h RGBA, 0 wide: none) at their places in the canvas (x, y,
// and the whole-number scale of each bitmap pixel), and the message's text.
void webShowOverlay(const std::uint8_t* text, int tw, int th, int tx, int ty, int tscale, const std::uint8_t* mark,
                    int mw, int mh, int mx, int my, int mscale, const char* words);
}

namespace platform {

namespace {

// modifier bits from the page
constexpr int kModShift = 1, kModCtrl = 2, kModLeftAlt = 4, kModRightAlt = 8, kModNumLock = 16;
// how long the program may run before the browser gets a turn
constexpr std::int64_t kYieldNs = 16000000;
// how long a key wait sleeps between looks (a key wakes it earlier)
constexpr int kKeyWaitMs = 100;

struct WebPage {
    const ProgramInfo* info = nullptr;
    WindowOptions options;
    SpeedLadder ladder;
    bool paused = false;
    // Ctrl+F9 while paused: iterations of the frame loop to run, and whether one runs
    int stepsWanted = 0;
    bool stepping = false;
    int heldFrame = 0;
    bool finished = false;
    std::int64_t startNs = 0;
    std::int64_t lastYieldNs = 0;
    std::int64_t lastFrameEndNs = 0;
    int frames = 0;
    // what the program shows, and what the canvas shows
    Snapshot latest;
    std::uint64_t published = 0;
    std::uint64_t shown = 0;
    // what the page was last handed, and the canvas size it drew it at
    bool shownValid = false;
    Snapshot shownPicture;
    BlinkPhase shownBlink{true, true};
    int shownCellWidth = 0;
    int shownSourceWidth = 0, shownSourceHeight = 0;
    int shownWidth = 0, shownHeight = 0;
    std::vector<std::uint32_t> source;
    // the picture scaled on the CPU (the text screen's screenshots), and its source
    std::vector<std::uint32_t> file;
    std::vector<std::uint32_t> fileSource;
    Scaler scaler;
    // the messages over the picture, what was handed to the page last (its
    // text, whether the mark stood, and their places), and the bitmaps in
    // the canvas's byte order
    Overlay overlay;
    OverlayLayout overlayLayout;
    char shownWords[kMessageMaxChars + 1] = {};
    // a file's name from the page, for its message
    char fileName[256] = {};
    bool shownMark = false;
    MessagePlace shownTextPlace, shownMarkPlace;
    std::uint32_t textRgba[kMessageBitmapMaxWidth * kMessageBitmapHeight];
    std::uint32_t markRgba[kMessageBitmapMaxWidth * kMessageBitmapHeight];
    // the text screen as UTF-8, for the page
    char text[kTextRows * (kTextColumns * 4 + 1) + 64];
};

WebPage gPage;

std::int64_t webNowNs() { return static_cast<std::int64_t>(emscripten_get_now() * 1e6); }

void publish() {
    takeSnapshot(gPage.latest);
    ++gPage.published;
}

void sleepMs(int ms, bool wakeOnKey) {
    webSleep(ms, wakeOnKey ? 1 : 0);
    gPage.lastYieldNs = webNowNs();
}

// ---- keys

struct CodeName {
    std::string_view code;
    PcKey key;
};

PcKey pcKeyOf(std::string_view code) {
    static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (code.size() == 4 && code.substr(0, 3) == "Key" && kLetters.find(code[3]) != std::string_view::npos)
        return static_cast<PcKey>(static_cast<int>(PcKey::A) + (code[3] - 'A'));
    if (code.size() == 6 && code.substr(0, 5) == "Digit" && code[5] >= '0' && code[5] <= '9')
        return code[5] == '0' ? PcKey::Digit0
                              : static_cast<PcKey>(static_cast<int>(PcKey::Digit1) + (code[5] - '1'));
    if (code.size() == 7 && code.substr(0, 6) == "Numpad" && code[6] >= '0' && code[6] <= '9')
        return static_cast<PcKey>(static_cast<int>(PcKey::Keypad0) + (code[6] - '0'));
    if ((code.size() == 2 || code.size() == 3) && code[0] == 'F') {
        int n = 0;
        for (char c : code.substr(1)) {
            if (c < '0' || c > '9') return PcKey::None;
            n = n * 10 + (c - '0');
        }
        return n >= 1 && n <= 12 ? static_cast<PcKey>(static_cast<int>(PcKey::F1) + n - 1) : PcKey::None;
    }
    static constexpr CodeName kNames[] = {
        {"Escape", PcKey::Escape},           {"Minus", PcKey::Minus},
        {"Equal", PcKey::Equals},            {"Backspace", PcKey::Backspace},
        {"Tab", PcKey::Tab},                 {"BracketLeft", PcKey::LeftBracket},
        {"BracketRight", PcKey::RightBracket}, {"Enter", PcKey::Enter},
        {"Semicolon", PcKey::Semicolon},     {"Quote", PcKey::Apostrophe},
        {"Backquote", PcKey::Grave},         {"Backslash", PcKey::Backslash},
        {"Comma", PcKey::Comma},             {"Period", PcKey::Period},
        {"Slash", PcKey::Slash},             {"Space", PcKey::Space},
        {"IntlBackslash", PcKey::NonUsBackslash}, {"ArrowUp", PcKey::Up},
        {"ArrowDown", PcKey::Down},          {"ArrowLeft", PcKey::Left},
        {"ArrowRight", PcKey::Right},        {"Home", PcKey::Home},
        {"End", PcKey::End},                 {"PageUp", PcKey::PageUp},
        {"PageDown", PcKey::PageDown},       {"Insert", PcKey::Insert},
        {"Delete", PcKey::Delete},           {"NumpadDecimal", PcKey::KeypadPeriod},
        {"NumpadEnter", PcKey::KeypadEnter}, {"NumpadAdd", PcKey::KeypadPlus},
        {"NumpadSubtract", PcKey::KeypadMinus}, {"NumpadMultiply", PcKey::KeypadMultiply},
        {"NumpadDivide", PcKey::KeypadDivide}, {"Pause", PcKey::Pause},
    };
    for (const CodeName& n : kNames)
        if (n.code == code) return n.key;
    return PcKey::None;
}

void showOnScreen(const char* text) {
    if (gPage.overlay.enabled) showMessage(gPage.overlay.message, text, webNowNs());
}

void showTitle() {
    WebPage& p = gPage;
    TitleState state;
    state.name = p.info->name;
    state.speed = ladderSpeed(p.ladder);
    state.paused = p.paused;
    state.pausedAtFrame = p.heldFrame;
    char title[160];
    windowTitle(state, title, sizeof title);
    webSetTitle(title);
}

void applySpeed() {
    setSpeed(ladderSpeed(gPage.ladder));
    showTitle();
    char text[64];
    speedMessage(ladderSpeed(gPage.ladder), text, sizeof text);
    showOnScreen(text);
}

void handleKey(std::string_view code, char32_t character, int modBits, bool repeat) {
    WebPage& p = gPage;
    const PcKey key = pcKeyOf(code);
    KeyModifiers mods;
    mods.shift = (modBits & kModShift) != 0;
    mods.ctrl = (modBits & kModCtrl) != 0;
    mods.leftAlt = (modBits & kModLeftAlt) != 0;
    mods.rightAlt = (modBits & kModRightAlt) != 0;
    mods.numLock = (modBits & kModNumLock) != 0;
    switch (windowActionFor(key, mods, p.paused, repeat)) {
        case WindowAction::None:
            break;
        case WindowAction::Ignore:
            return;
        case WindowAction::Fullscreen:
            webToggleFullscreen();
            return;
        case WindowAction::SpeedDown:
            ladderSlower(p.ladder);
            applySpeed();
            return;
        case WindowAction::SpeedUp:
            ladderFaster(p.ladder);
            applySpeed();
            return;
        case WindowAction::Pause:
            p.paused = true;
            showTitle();
            showOnScreen(pauseMessage());
            return;
        case WindowAction::Resume:
            p.paused = false;
            showTitle();
            showOnScreen(resumeMessage());
            return;
        case WindowAction::Step:
            // paused: one iteration of the frame loop (not past a wait for
            // a key); running: a pause at the end of this frame
            if (p.paused) {
                ++p.stepsWanted;
            } else {
                p.paused = true;
                showTitle();
                showOnScreen(pauseMessage());
            }
            return;
        case WindowAction::Screenshot:
            // the page takes the latest picture and downloads it
            publish();
            webScreenshot(p.info->name);
            return;
        case WindowAction::Record:
            publish();
            webRecord(p.info->name);
            return;
    }
    const char letter = character >= 'a' && character <= 'z'   ? static_cast<char>(character)
                        : character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                                               : 0;
    Keystroke stroke{};
    if (keystrokeForKey(key, letter, mods, stroke)) {
        pushKeystroke(stroke);
        return;
    }
    std::uint8_t byte = 0;
    if (character >= 0x20 && character != 0x7F && unicodeToCp437(character, byte))
        pushKeystroke(Keystroke{byte, pcScanCode(key)});
}

void drainKeys() {
    char code[32];
    int info[3];
    while (webTakeKey(code, sizeof code, info))
        handleKey(code, static_cast<char32_t>(info[0]), info[1], info[2] != 0);
}

// Where the program asks: a poll of the keys, a sleep, a wait for a key,
// the end of a frame.
enum class At : std::uint8_t { Poll, Sleep, KeyWait, FrameEnd };

// Takes the page's keys; while paused, holds the program until a key. In
// the frame loop a pause takes hold at the end of a frame, so that a step
// runs exactly one iteration of it; before the loop (an opening help) and
// at a wait for a key at once, and a step does not take the program past
// such a wait.
void followPage(At at) {
    WebPage& p = gPage;
    drainKeys();
    if (!p.paused) {
        p.stepping = false;
        p.stepsWanted = 0;
        p.heldFrame = 0;
        return;
    }
    if (p.frames > 0 && at != At::FrameEnd && at != At::KeyWait) return;
    const bool stepped = p.stepping;
    p.stepping = false;
    // a step asked for where the program waits for a key does not take it on
    const auto noStepHere = [&] {
        if (at == At::FrameEnd || p.stepsWanted == 0) return;
        p.stepsWanted = 0;
        showOnScreen(stepAtWaitMessage());
    };
    noStepHere();
    publish();
    if (p.heldFrame != p.frames) {
        p.heldFrame = p.frames;
        showTitle();
        if (stepped) {
            char text[kMessageMaxChars + 1];
            stepMessage(p.frames, text, sizeof text);
            showOnScreen(text);
        }
    }
    while (p.paused && !(at == At::FrameEnd && p.stepsWanted > 0)) {
        sleepMs(kKeyWaitMs, true);
        drainKeys();
        noStepHere();
    }
    if (p.paused) {
        --p.stepsWanted;
        p.stepping = true;
    }
}

// ---- the program's operations

void webSleepUntilNs(std::int64_t t) {
    publish();
    for (;;) {
        followPage(At::Sleep);
        const std::int64_t now = webNowNs();
        if (now >= t) return;
        const std::int64_t ms = std::min<std::int64_t>((t - now) / 1000000, kYieldNs / 1000000);
        sleepMs(static_cast<int>(ms), false);
    }
}

void webPollKeys() {
    followPage(At::Poll);
    // A loop that polls without ending frames yields here. While frames
    // end, the frame's end yields: a turn of the browser inside a frame
    // would let keys in that the frame then drains unread.
    const std::int64_t now = webNowNs();
    if (now - gPage.lastYieldNs >= kYieldNs && now - gPage.lastFrameEndNs >= kYieldNs) {
        publish();
        sleepMs(0, false);
    }
}

void webWaitForKey() {
    publish();
    for (;;) {
        followPage(At::KeyWait);
        if (keysWaiting() > 0) return;
        sleepMs(kKeyWaitMs, true);
    }
}

void webFrameEnd() {
    WebPage& p = gPage;
    publish();
    webFrameDone(++p.frames);
    followPage(At::FrameEnd);
    // flat out, nothing else yields
    p.lastFrameEndNs = webNowNs();
    if (p.lastFrameEndNs - p.lastYieldNs >= kYieldNs) sleepMs(0, false);
}

void webModeChanged() {}

constexpr BackendOps kWebOps{
    webNowNs, localTimeOfDayNs, webSleepUntilNs, webPollKeys, webWaitForKey, webFrameEnd, webModeChanged,
};

// Pixels in the canvas's byte order: R, G, B, A in memory.
constexpr PixelLayout kRgbaLayout{0, 8, 16, 0xFF000000u};

bool samePicture(const Snapshot& a, const Snapshot& b) {
    if (a.mode != b.mode) return false;
    if (a.mode == kModeGraphics) return a.screen == b.screen && std::memcmp(a.dac.data(), b.dac.data(), sizeof a.dac) == 0;
    return a.cursorRow == b.cursorRow && a.cursorColumn == b.cursorColumn &&
           std::memcmp(a.text, b.text, sizeof a.text) == 0;
}

// The 320x200 picture through the DAC, in the canvas's byte order.
void pictureColours(const Snapshot& s, std::uint32_t* pixels) {
    std::uint32_t table[256];
    dacPixels(s.dac, kRgbaLayout, table);
    const std::uint8_t* in = s.screen.data();
    for (std::size_t i = 0; i < kSurfaceBytes; ++i) pixels[i] = table[in[i]];
}

void writeText() {
    WebPage& p = gPage;
    std::FILE* out = fmemopen(p.text, sizeof p.text - 1, "w");
    if (!out) {
        p.text[0] = '\0';
        return;
    }
    writeTextScreen(out, false, true);
    const long length = std::ftell(out);
    std::fclose(out);
    p.text[std::clamp<long>(length, 0, static_cast<long>(sizeof p.text - 1))] = '\0';
}

}  // namespace

int runWindowed(const ProgramInfo& info, int argc, const char* const* argv, int (*programMain)()) {
    WebPage& p = gPage;
    p.info = &info;
    if (const int code = readCommandLine(info, argc, argv, p.options); code >= 0) {
        if (code != 0) webFinished("", code);
        return code;
    }
    chooseKernels(info.name);
    p.ladder = startLadder(p.options.speed);
    p.overlay.enabled = !p.options.noOsd;
    p.source.assign(kSourceMaxPixels, 0);
    p.startNs = webNowNs();
    p.lastYieldNs = p.startNs;
    resetPlatform(&kWebOps);
    setSpeed(p.options.speed);
    publish();
    showTitle();

    const int code = programMain();

    publish();
    p.finished = true;
    writeText();
    webFinished(p.text, code);
    return code;
}

}  // namespace platform

using platform::gPage;

namespace platform {
namespace {

void toRgba(const MessageBitmap& b, std::uint32_t* out) {
    for (int i = 0; i < b.width * b.height; ++i) {
        const std::uint32_t argb = b.pixels[i];
        out[i] = ((argb >> 16) & 0xFFu) << kRgbaLayout.redShift | ((argb >> 8) & 0xFFu) << kRgbaLayout.greenShift |
                 (argb & 0xFFu) << kRgbaLayout.blueShift | kRgbaLayout.opaque;
    }
}

bool samePlace(const MessagePlace& a, const MessagePlace& b) {
    return a.rect.x == b.rect.x && a.rect.y == b.rect.y && a.rect.w == b.rect.w && a.rect.h == b.rect.h &&
           a.scale == b.scale;
}

// Lays out what stands over the picture now in an output of this size and,
// when it differs from what the page was handed last, hands it over.
// Returns whether it did.
bool layOutOverlayForPage(int outputWidth, int outputHeight) {
    WebPage& p = gPage;
    OverlayLayout& l = p.overlayLayout;
    layOutOverlay(p.overlay, webNowNs(), outputWidth, outputHeight, letterbox(outputWidth, outputHeight), l);
    const char* words = l.text.width > 0 && l.textPlace.rect.w > 0 ? p.overlay.message.text : "";
    const bool mark = l.mark.width > 0 && l.markPlace.rect.w > 0;
    if (std::strcmp(words, p.shownWords) == 0 && mark == p.shownMark && samePlace(l.textPlace, p.shownTextPlace) &&
        samePlace(l.markPlace, p.shownMarkPlace))
        return false;
    std::snprintf(p.shownWords, sizeof p.shownWords, "%s", words);
    p.shownMark = mark;
    p.shownTextPlace = l.textPlace;
    p.shownMarkPlace = l.markPlace;
    const int tw = words[0] ? l.text.width : 0, mw = mark ? l.mark.width : 0;
    if (tw > 0) toRgba(l.text, p.textRgba);
    if (mw > 0) toRgba(l.mark, p.markRgba);
    webShowOverlay(reinterpret_cast<const std::uint8_t*>(p.textRgba), tw, l.text.height, l.textPlace.rect.x,
                   l.textPlace.rect.y, l.textPlace.scale, reinterpret_cast<const std::uint8_t*>(p.markRgba), mw,
                   l.mark.height, l.markPlace.rect.x, l.markPlace.rect.y, l.markPlace.scale, words);
    return true;
}

}  // namespace
}  // namespace platform

// Called by the page once per animation frame with the canvas's size in
// device pixels: hands the page the latest picture's colours when it, the
// blink or the text cells for the size changed. Returns 1 when it did.
extern "C" EMSCRIPTEN_KEEPALIVE int webPresent(int outputWidth, int outputHeight) {
    using namespace platform;
    WebPage& p = gPage;
    if (p.published == 0 || outputWidth <= 0 || outputHeight <= 0) return 0;
    const Snapshot& s = p.latest;
    const Snapshot& old = p.shownPicture;
    const BlinkPhase blink = blinkPhaseAt(webNowNs() - p.startNs);
    const bool text = s.mode != kModeGraphics;
    const int cellWidth = textCellWidthFor(ScaleMode::Sharp, outputWidth, outputHeight);
    const bool resized = outputWidth != p.shownWidth || outputHeight != p.shownHeight;
    // the text rows [first, end) whose pixels change; a picture published
    // again unchanged (the program waits) is not drawn again
    int first = 0, end = 0;
    if (!p.shownValid || s.mode != old.mode || (text && cellWidth != p.shownCellWidth)) {
        end = kTextRows;
    } else if (p.published != p.shown || blink != p.shownBlink) {
        if (!text) {
            if (!samePicture(s, old)) end = kTextRows;
        } else {
            first = kTextRows;
            const auto mark = [&](int row) {
                row = std::clamp(row, 0, kTextRows - 1);
                first = std::min(first, row);
                end = std::max(end, row + 1);
            };
            for (int row = 0; row < kTextRows; ++row)
                if (std::memcmp(s.text[row], old.text[row], sizeof s.text[row]) != 0) mark(row);
            if (blink.cursorOn != p.shownBlink.cursorOn || s.cursorRow != old.cursorRow ||
                s.cursorColumn != old.cursorColumn) {
                mark(old.cursorRow);
                mark(s.cursorRow);
            }
            if (blink.charactersOn != p.shownBlink.charactersOn)
                for (int row = 0; row < kTextRows; ++row)
                    for (const TextCell& cell : s.text[row])
                        if (cell.attribute & 0x80) {
                            mark(row);
                            break;
                        }
        }
    }
    p.shown = p.published;
    const bool overlayChanged = layOutOverlayForPage(outputWidth, outputHeight);
    if (end <= first && !resized && !overlayChanged) return 0;
    int width = p.shownSourceWidth, height = p.shownSourceHeight, firstLine = 0, lines = 0;
    if (end > first) {
        if (!text) {
            pictureColours(s, p.source.data());
            width = kScreenWidth;
            height = lines = kScreenHeight;
        } else {
            width = kTextColumns * cellWidth;
            height = kTextPixelHeight;
            firstLine = first * kTextPixelHeight / kTextRows;
            lines = (end - first) * kTextPixelHeight / kTextRows;
            rasterizeTextRows(s, blink, cellWidth, p.source.data(), first, end, kRgbaLayout);
        }
    }
    webShowPicture(reinterpret_cast<const std::uint8_t*>(
                       p.source.data() + static_cast<std::size_t>(firstLine) * static_cast<std::size_t>(width)),
                   width, height, firstLine, lines);
    p.shownPicture = s;
    p.shownValid = true;
    p.shownBlink = blink;
    p.shownCellWidth = cellWidth;
    p.shownSourceWidth = width;
    p.shownSourceHeight = height;
    p.shownWidth = outputWidth;
    p.shownHeight = outputHeight;
    return 1;
}

// The page lost what it was handed (its GPU context): the next present
// hands over the whole picture.
extern "C" EMSCRIPTEN_KEEPALIVE void webHandOverAgain() { platform::gPage.shownValid = false; }

// What screenshots and recordings take: the latest picture's mode, its
// 64000 indices and its DAC (768 bytes of 6-bit red, green, blue).
extern "C" EMSCRIPTEN_KEEPALIVE int webPictureMode() { return platform::gPage.latest.mode; }
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint8_t* webPictureIndices() { return platform::gPage.latest.screen.data(); }
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint8_t* webPictureDac() {
    return &platform::gPage.latest.dac[0].red;
}

// The latest picture scaled sharp on the CPU, as the window saves the text
// screen (9-dot cells at 1440x1080): width x height RGBA pixels, the text
// in cells cellWidth dots wide.
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint8_t* webScaledPicture(int width, int height, int cellWidth) {
    using namespace platform;
    WebPage& p = gPage;
    if (width <= 0 || height <= 0) return nullptr;
    int sourceWidth = 0, sourceHeight = 0;
    p.fileSource.resize(kSourceMaxPixels);
    rasterize(p.latest, blinkPhaseAt(webNowNs() - p.startNs), p.fileSource.data(), sourceWidth, sourceHeight,
              cellWidth, kRgbaLayout);
    p.file.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    prepareScaler(p.scaler, ScaleMode::Sharp, sourceWidth, sourceHeight, width, height);
    scaleImage(p.scaler, p.fileSource.data(), p.file.data(), width);
    return reinterpret_cast<const std::uint8_t*>(p.file.data());
}

// The text screen now as UTF-8 (after the end: the closing one), and the
// video mode, for the page's tests.
extern "C" EMSCRIPTEN_KEEPALIVE const char* webScreenText() {
    using namespace platform;
    WebPage& p = gPage;
    if (p.finished) return p.text;
    writeText();
    return p.text;
}

extern "C" EMSCRIPTEN_KEEPALIVE int webVideoMode() { return platform::getVideoMode(); }
// For the page's tests: the cells the canvas draws the text screen in at
// this size, and the cursor's row.
extern "C" EMSCRIPTEN_KEEPALIVE int webTextCellWidth(int outputWidth, int outputHeight) {
    return platform::textCellWidthFor(platform::ScaleMode::Sharp, outputWidth, outputHeight);
}
extern "C" EMSCRIPTEN_KEEPALIVE int webCursorRow() { return platform::gPage.latest.cursorRow; }

// What the page did with a screenshot or a recording, for the message over
// the picture; the file's name (when there is one) is in webFileName's
// buffer. 0: the screenshot was saved, 1: it was not; 2: a recording
// started, 3: it was saved, 4: it failed.
extern "C" EMSCRIPTEN_KEEPALIVE char* webFileName() { return platform::gPage.fileName; }
extern "C" EMSCRIPTEN_KEEPALIVE void webFileDone(int what) {
    using namespace platform;
    WebPage& p = gPage;
    p.fileName[sizeof p.fileName - 1] = '\0';
    char text[kMessageMaxChars + 1];
    switch (what) {
        case 0:
            savedMessage(p.fileName, text, sizeof text);
            break;
        case 1:
            std::snprintf(text, sizeof text, "%s", screenshotFailedMessage());
            break;
        case 2:
            std::snprintf(text, sizeof text, "%s", recordingMessage());
            break;
        case 3:
            recordedMessage(p.fileName, text, sizeof text);
            break;
        default:
            std::snprintf(text, sizeof text, "%s", recordFailedMessage());
            break;
    }
    // (a screenshot leaves the recording mark as it is)
    if (what >= 2) p.overlay.recording = what == 2;
    showOnScreen(text);
}
