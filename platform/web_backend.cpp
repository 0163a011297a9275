// The browser page's backend. The program runs on the page's own thread and
// gives the browser its turn whenever it waits: its sleeps and key waits
// are suspended (ASYNCIFY) and resumed by a timer, and loops that neither
// end frames nor wait yield at least every 16 ms. Keys are queued by the
// page's key handler and taken here. The picture is published as a
// snapshot; the page's animation-frame callback asks for it once per
// display refresh and gets it rasterized and scaled to the canvas's device
// pixels. The JS side is web_backend.js.
#include <emscripten.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/display.h"
#include "platform/kernels.h"
#include "platform/keys.h"
#include "platform/picture.h"
#include "platform/session.h"
#include "platform/state.h"

extern "C" {
// Suspends the program for ms milliseconds (0: one turn of the browser's
// event loop); with wakeOnKey, returns early when a key arrives.
void webSleep(int ms, int wakeOnKey);
// The oldest queued key: its KeyboardEvent.code into code, and in info the
// key's character (0 unless it is exactly one), the modifier bits and
// whether it repeats. 0 when none is queued.
int webTakeKey(char* code, int codeSize, int* info);
// Puts w x h RGBA pixels at (x, y) of the canvas, black around them.
void webPutImage(const std::uint8_t* rgba, int x, int y, int w, int h, int outputWidth, int outputHeight);
void webFrameDone(int frames);
void webSetTitle(const char* title);
void webToggleFullscreen();
void webScreenshot(const char* name);
void webFinished(const char* text, int code);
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
    bool finished = false;
    std::int64_t startNs = 0;
    std::int64_t lastYieldNs = 0;
    int frames = 0;
    // what the program shows, and what the canvas shows
    Snapshot latest;
    std::uint64_t published = 0;
    std::uint64_t shown = 0;
    BlinkPhase shownBlink{true, true};
    bool shownHasBlink = false;
    int shownWidth = 0, shownHeight = 0;
    std::vector<std::uint32_t> source;
    std::vector<std::uint32_t> output;
    Scaler scaler;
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

void showTitle() {
    WebPage& p = gPage;
    char title[128];
    const std::int64_t speed = ladderSpeed(p.ladder);
    char shown[32];
    formatSpeed(speed, shown, sizeof shown);
    if (p.paused)
        std::snprintf(title, sizeof title, "%s - paused (any key goes on)", p.info->name);
    else if (speed != kPeriodSpeed)
        std::snprintf(title, sizeof title, "%s - speed %s", p.info->name, shown);
    else
        std::snprintf(title, sizeof title, "%s", p.info->name);
    webSetTitle(title);
}

void applySpeed() {
    setSpeed(ladderSpeed(gPage.ladder));
    showTitle();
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
    if (p.paused) {
        // the next key ends the pause and goes no further
        if (key != PcKey::None && !repeat) {
            p.paused = false;
            showTitle();
        }
        return;
    }
    switch (hotkeyFor(key, mods)) {
        case Hotkey::Fullscreen:
            if (!repeat) webToggleFullscreen();
            return;
        case Hotkey::SpeedDown:
            ladderSlower(p.ladder);
            applySpeed();
            return;
        case Hotkey::SpeedUp:
            ladderFaster(p.ladder);
            applySpeed();
            return;
        case Hotkey::Pause:
            if (!repeat) {
                p.paused = true;
                showTitle();
            }
            return;
        case Hotkey::Screenshot:
            // the canvas as it is, as a PNG download
            if (!repeat) webScreenshot(p.info->name);
            return;
        case Hotkey::Record:
            // recordings are the window's; the page has no files to write
            return;
        case Hotkey::None:
            break;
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

// Takes the page's keys; while paused, holds the program until a key.
void followPage() {
    drainKeys();
    if (!gPage.paused) return;
    publish();
    while (gPage.paused) {
        sleepMs(kKeyWaitMs, true);
        drainKeys();
    }
}

// ---- the program's operations

void webSleepUntilNs(std::int64_t t) {
    publish();
    for (;;) {
        followPage();
        const std::int64_t now = webNowNs();
        if (now >= t) return;
        const std::int64_t ms = std::min<std::int64_t>((t - now) / 1000000, kYieldNs / 1000000);
        sleepMs(static_cast<int>(ms), false);
    }
}

void webPollKeys() {
    followPage();
    if (webNowNs() - gPage.lastYieldNs >= kYieldNs) {
        publish();
        sleepMs(0, false);
    }
}

void webWaitForKey() {
    publish();
    for (;;) {
        followPage();
        if (pc().keyCount > 0) return;
        sleepMs(kKeyWaitMs, true);
    }
}

void webFrameEnd() {
    WebPage& p = gPage;
    publish();
    webFrameDone(++p.frames);
    followPage();
    // flat out, nothing else yields
    if (webNowNs() - p.lastYieldNs >= kYieldNs) sleepMs(0, false);
}

void webModeChanged() {}

constexpr BackendOps kWebOps{
    webNowNs, localTimeOfDayNs, webSleepUntilNs, webPollKeys, webWaitForKey, webFrameEnd, webModeChanged,
};

// ARGB (0xAARRGGBB) to the canvas's byte order R, G, B, A.
void toRgba(std::uint32_t* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t v = pixels[i];
        pixels[i] = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
    }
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

// Called by the page once per animation frame with the canvas's size in
// device pixels: draws the latest picture when it, the blink or the size
// changed. Returns 1 when it drew.
extern "C" EMSCRIPTEN_KEEPALIVE int webPresent(int outputWidth, int outputHeight) {
    using namespace platform;
    WebPage& p = gPage;
    if (p.published == 0 || outputWidth <= 0 || outputHeight <= 0) return 0;
    const Snapshot& s = p.latest;
    const BlinkPhase blink = blinkPhaseAt(webNowNs() - p.startNs);
    const bool text = s.mode != kModeGraphics;
    bool redraw = p.published != p.shown || outputWidth != p.shownWidth || outputHeight != p.shownHeight;
    if (p.published != p.shown) p.shownHasBlink = hasBlinkingCharacters(s);
    if (text && (blink.cursorOn != p.shownBlink.cursorOn ||
                 (p.shownHasBlink && blink.charactersOn != p.shownBlink.charactersOn)))
        redraw = true;
    if (!redraw) return 0;
    int sourceWidth = 0, sourceHeight = 0;
    rasterize(s, blink, p.source.data(), sourceWidth, sourceHeight,
              textCellWidthFor(p.options.scale, outputWidth, outputHeight));
    toRgba(p.source.data(), static_cast<std::size_t>(sourceWidth) * static_cast<std::size_t>(sourceHeight));
    const Rect picture = pictureRect(p.options.scale, sourceWidth, sourceHeight, outputWidth, outputHeight);
    if (picture.w <= 0 || picture.h <= 0) return 0;
    const std::size_t pixels = static_cast<std::size_t>(picture.w) * static_cast<std::size_t>(picture.h);
    if (p.output.size() < pixels) p.output.resize(pixels);
    prepareScaler(p.scaler, p.options.scale, sourceWidth, sourceHeight, picture.w, picture.h);
    scaleImage(p.scaler, p.source.data(), p.output.data(), picture.w);
    webPutImage(reinterpret_cast<const std::uint8_t*>(p.output.data()), picture.x, picture.y, picture.w, picture.h,
                outputWidth, outputHeight);
    p.shown = p.published;
    p.shownBlink = blink;
    p.shownWidth = outputWidth;
    p.shownHeight = outputHeight;
    return 1;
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

extern "C" EMSCRIPTEN_KEEPALIVE int webVideoMode() { return platform::pc().videoMode; }
