// The window backend: one SDL2 window that shows the adapter's picture (the
// 320x200 screen through the DAC, or the 80x25 text screen in the 8x16 font
// with 9-pixel cells), the real clock, and the keyboard with BIOS semantics.
//
// Presenting: the picture is scaled up by whole factors with nearest
// neighbour into an intermediate texture, which is then drawn with linear
// filtering into a 4:3 rectangle letterboxed in the window. A present happens
// at most once per display refresh, from frameEnd, retrace waits and waits
// for a key; the programs' own loops are never held up by it.
#include <SDL.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/display.h"
#include "platform/session.h"
#include "platform/state.h"

namespace platform {

namespace {

constexpr int kDefaultWidth = 960;
constexpr int kDefaultHeight = 720;
constexpr int kTextWidth = kTextColumns * 9;  // 720
constexpr int kTextHeight = kTextRows * 16;   // 400
constexpr int kGlyphHeight = 16;
constexpr std::int64_t kPumpIntervalNs = 500000;       // events at most every 0.5 ms
constexpr std::int64_t kSpinNs = 1000000;              // sleep all but the last 1 ms
constexpr std::int64_t kDefaultRefreshNs = 1000000000 / 60;
// A loop that polls the keyboard but neither ends frames nor waits (a busy
// wait for a key) still gets its picture shown, ten times a second.
constexpr std::int64_t kPollPresentNs = 100000000;
// Text blink: the cursor changes every 8 retrace periods, blinking
// characters every 16, as a VGA does.
constexpr std::int64_t kCursorBlinkNs = 8LL * kRetraceNumerator / kRetraceDenominator;
// Twice the cursor's period, give or take a nanosecond of rounding, so a wait that wakes at every
// cursor change also catches the changes of blinking characters.
constexpr std::int64_t kCharacterBlinkNs = 16LL * kRetraceNumerator / kRetraceDenominator;
// The cursor: scan lines 13 and 14 of the 16-line cell.
constexpr int kCursorFirstLine = 13;
constexpr int kCursorLastLine = 14;

struct UnicodeToCp437 {
    char32_t code;
    std::uint8_t byte;
};

// An intermediate render target: the source scaled up by whole factors.
struct ScaledTarget {
    // Null until scaledTarget first needs it, and null again with a size of 0 by 0 when creation
    // fails.
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
};

// The state shared by the clock, picture, keyboard and event code below. The times in it are
// readings of windowNowNs. openWindow fills it in, and releaseWindow destroys and clears the SDL
// handles.
struct WindowState {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* graphicsSource = nullptr;  // 320x200
    SDL_Texture* textSource = nullptr;      // 720x400
    ScaledTarget graphicsScaled;
    ScaledTarget textScaled;
    bool targetsSupported = false;
    // The length of one display refresh, worked out by updateRefreshRate. It is the smallest
    // spacing between presents.
    std::int64_t refreshNs = kDefaultRefreshNs;
    // presentIfDue does nothing before this time, and the two waiting functions use it to decide
    // when to wake.
    std::int64_t nextPresentNs = 0;
    // Lets windowPollKeys tell whether frame ends or waits are already keeping the picture fresh.
    std::int64_t lastPresentNs = 0;
    std::int64_t lastPumpNs = 0;
    // Blink phases are counted from here, so phase 0, with everything visible, begins when the
    // window opens.
    std::int64_t startNs = 0;
    bool fullscreen = false;
    bool redraw = true;  // the window needs a new picture even if nothing else changed
    // text input belongs to a key whose keystroke the key event already gave
    bool suppressText = false;
    std::uint8_t lastScanCode = 0;  // of the last key pressed, for its characters
    std::array<UnicodeToCp437, 255> cp437{};  // sorted by code; bytes 1..255
};

WindowState gWindow;

// ------------------------------------------------------------------ clock

std::int64_t windowNowNs() {
    // The steady clock never jumps when the system time is set, so deadlines and differences
    // between two readings stay valid.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t windowTimeOfDayNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // tm_sec can be 60 in a leap second. Holding it at 59 keeps the result below 24 hours:
    // 23:59:60 counts as second 86399.
    const std::int64_t seconds = local.tm_hour * 3600LL + local.tm_min * 60LL + std::min(local.tm_sec, 59);
    return seconds * 1000000000LL + now.tv_nsec;
}

void sleepNs(std::int64_t ns) {
    // tv_nsec must stay below one second, so the time is split: 1500000000 ns becomes 1 s and
    // 500000000 ns.
    timespec t{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    // When a signal interrupts the sleep, nanosleep writes the time left back into t, so the next
    // round sleeps just the remainder.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// -------------------------------------------------------------- picture

// A 6-bit DAC colour as an opaque ARGB8888 pixel.
std::uint32_t toArgb(const PaletteEntry& e) {
    // Alpha goes in the top byte and blue in the lowest, as SDL_PIXELFORMAT_ARGB8888 lays out a
    // 32-bit pixel. The casts come before the shifts so that these are done on unsigned values.
    return 0xFF000000u | static_cast<std::uint32_t>(dacTo8Bit(e.red)) << 16 |
           static_cast<std::uint32_t>(dacTo8Bit(e.green)) << 8 | dacTo8Bit(e.blue);
}

// Draws every cell of the text screen from scratch, so neither the blink nor the cursor needs to
// remember what was there before. Rows are pitchPixels apart, which may be more than the picture's
// width.
void fillTextSource(std::uint32_t* pixels, int pitchPixels, std::int64_t now) {
    const PlatformState& s = pc();
    std::uint32_t text[16];
    for (int i = 0; i < 16; ++i) text[i] = toArgb(textColours()[i]);
    const std::int64_t elapsed = now - gWindow.startNs;
    // Even phases are the visible ones, for the characters and for the cursor.
    const bool charactersOn = (elapsed / kCharacterBlinkNs) % 2 == 0;
    const bool cursorOn = (elapsed / kCursorBlinkNs) % 2 == 0;
    for (int row = 0; row < kTextRows; ++row) {
        for (int column = 0; column < kTextColumns; ++column) {
            const TextCell cell = s.text[row][column];
            // Bits 4 to 6 of the attribute pick the background, bits 0 to 3 the foreground, and
            // bit 7 makes the character blink. Attribute 0x9E is thus colour 14 on colour 1,
            // blinking.
            const std::uint32_t background = text[(cell.attribute >> 4) & 7];
            const bool hidden = (cell.attribute & 0x80) && !charactersOn;
            // A blinking character is hidden by painting it in its own background colour, so the
            // cell itself stays filled.
            const std::uint32_t foreground = hidden ? background : text[cell.attribute & 15];
            const std::uint8_t* glyph = kFont8x16 + cell.character * kGlyphHeight;
            // These are the box-drawing characters that reach the right edge of their cell. Their
            // eighth column is repeated in the ninth, without which horizontal lines would show a
            // gap between cells.
            const bool lineGraphic = cell.character >= 0xC0 && cell.character <= 0xDF;
            const bool cursorHere = cursorOn && row == s.cursorRow && column == s.cursorColumn;
            // The cell's top left pixel. With a pitch of 720, row 2 and column 3 start at 2 * 16 *
            // 720 + 27 = 23067.
            std::uint32_t* out = pixels + row * kGlyphHeight * pitchPixels + column * 9;
            for (int line = 0; line < kGlyphHeight; ++line, out += pitchPixels) {
                if (cursorHere && line >= kCursorFirstLine && line <= kCursorLastLine) {
                    // The cursor takes the attribute's foreground colour directly, not the one
                    // chosen above, so it stays visible over a blinking character in its hidden
                    // phase.
                    const std::uint32_t cursor = text[cell.attribute & 15];
                    for (int x = 0; x < 9; ++x) out[x] = cursor;
                    continue;
                }
                const std::uint8_t bits = glyph[line];
                // The highest bit of a font byte is the leftmost pixel.
                for (int x = 0; x < 8; ++x) out[x] = (bits & (0x80u >> x)) ? foreground : background;
                out[8] = (lineGraphic && (bits & 1u)) ? foreground : background;
            }
        }
    }
}

void fillGraphicsSource(std::uint32_t* pixels, int pitchPixels) {
    const PlatformState& s = pc();
    std::uint32_t colours[256];
    // The palette is converted once per picture, which leaves one table lookup per pixel. As it is
    // read anew each time, a change to the DAC alone shows up at the next present.
    for (int i = 0; i < 256; ++i) colours[i] = toArgb(s.dac[i]);
    const std::uint8_t* in = s.screen.data();
    for (int y = 0; y < kScreenHeight; ++y, in += kScreenWidth, pixels += pitchPixels)
        for (int x = 0; x < kScreenWidth; ++x) pixels[x] = colours[in[x]];
}

// Creates or resizes the intermediate texture; only when the window's size
// or the scale factors change.
SDL_Texture* scaledTarget(ScaledTarget& target, int width, int height) {
    // The common case: an unchanged size keeps the texture, so most presents allocate nothing.
    if (target.texture && target.width == width && target.height == height) return target.texture;
    if (target.texture) SDL_DestroyTexture(target.texture);
    // Target access is what allows SDL_SetRenderTarget to draw into the texture. A failure leaves
    // it null, and the next call tries again.
    target.texture = SDL_CreateTexture(gWindow.renderer, SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_TARGET, width, height);
    target.width = target.texture ? width : 0;
    target.height = target.texture ? height : 0;
    // This filter applies when the texture is drawn into the window. The step into the texture
    // uses the nearest-neighbour mode set on the source textures, so pixel edges are softened only
    // by the last, fractional part of the scaling.
    if (target.texture) SDL_SetTextureScaleMode(target.texture, SDL_ScaleModeLinear);
    return target.texture;
}

// Draws one whole picture at once, without asking whether it is due. Other code goes through
// presentIfDue, which keeps the spacing between presents.
void present(std::int64_t now) {
    WindowState& w = gWindow;
    const bool graphics = pc().videoMode == kModeGraphics;
    SDL_Texture* source = graphics ? w.graphicsSource : w.textSource;
    const int sourceWidth = graphics ? kScreenWidth : kTextWidth;
    const int sourceHeight = graphics ? kScreenHeight : kTextHeight;

    void* locked = nullptr;
    int pitch = 0;
    // A locked texture does not promise to hold its old pixels, so the fill functions write all of
    // them. The pitch comes back in bytes and is divided by 4 to count pixels. If the lock fails,
    // the texture is drawn as it stands.
    if (SDL_LockTexture(source, nullptr, &locked, &pitch) == 0) {
        if (graphics)
            fillGraphicsSource(static_cast<std::uint32_t*>(locked), pitch / 4);
        else
            fillTextSource(static_cast<std::uint32_t*>(locked), pitch / 4, now);
        SDL_UnlockTexture(source);
    }

    // the 4:3 picture, letterboxed in the drawable (pixels, not points)
    int outputWidth = 0, outputHeight = 0;
    SDL_GetRendererOutputSize(w.renderer, &outputWidth, &outputHeight);
    SDL_Rect picture{0, 0, outputWidth, outputHeight};
    // Compares the shapes by cross-multiplying, without fractions. For 1920x1080, 5760 is more
    // than 4320, so the height decides: the picture is 1440 wide and starts at x = 240.
    if (outputWidth * 3 > outputHeight * 4) {
        picture.w = (outputHeight * 4 + 1) / 3;
        picture.x = (outputWidth - picture.w) / 2;
    } else {
        // Here the width decides, and bars go above and below. For 800x1000 the picture is 600
        // high and starts at y = 200.
        picture.h = (outputWidth * 3 + 2) / 4;
        picture.y = (outputHeight - picture.h) / 2;
    }

    SDL_Texture* shown = source;
    // An empty picture, as a window without any area gives, needs no intermediate texture.
    if (w.targetsSupported && picture.w > 0 && picture.h > 0) {
        // The factors are rounded down and are independent of each other. A 1440x1080 picture of
        // the 320x200 screen gets 4 and 5, hence a 1280x1000 texture that is stretched the rest of
        // the way. A picture smaller than its source still gets a factor of 1.
        const int fx = std::max(1, picture.w / sourceWidth);
        const int fy = std::max(1, picture.h / sourceHeight);
        SDL_Texture* scaled =
            scaledTarget(graphics ? w.graphicsScaled : w.textScaled, sourceWidth * fx, sourceHeight * fy);
        // If the texture cannot be made or drawn into, shown stays the source, which is then
        // scaled straight into the window.
        if (scaled && SDL_SetRenderTarget(w.renderer, scaled) == 0) {
            SDL_RenderCopy(w.renderer, source, nullptr, nullptr);
            // Drawing must go back to the window before the clear below, or the bars and the final
            // copy would land in the texture.
            SDL_SetRenderTarget(w.renderer, nullptr);
            shown = scaled;
        }
    }
    SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
    // This paints the letterbox bars, and it is needed every time because the back buffer's
    // contents are undefined after a present.
    SDL_RenderClear(w.renderer);
    SDL_RenderCopy(w.renderer, shown, nullptr, &picture);
    SDL_RenderPresent(w.renderer);
    w.redraw = false;
    w.lastPresentNs = now;
}

// Presents when a display refresh has passed since the last present.
void presentIfDue(std::int64_t now) {
    WindowState& w = gWindow;
    // Returning here leaves redraw set, so a picture asked for too early stays wanted until a
    // later call.
    if (now < w.nextPresentNs) return;
    present(now);
    // Stepping from the planned time, not from now, keeps an even rhythm when a call comes a
    // little late. At 60 Hz, a present due at 100 ms but made at 103 ms is followed by one at
    // about 116.7 ms.
    w.nextPresentNs += w.refreshNs;
    // After a delay of a refresh or more, the schedule starts again from now, so missed presents
    // are not made up in a burst. Due at 100 ms but made at 120 ms, the next is at about 136.7 ms.
    if (w.nextPresentNs <= now) w.nextPresentNs = now + w.refreshNs;
}

void updateRefreshRate() {
    WindowState& w = gWindow;
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(w.window);
    // SDL gives a negative index on failure and a rate of 0 when it does not know it. Both cases
    // keep the default, and the test for 0 also guards the division.
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        w.refreshNs = 1000000000LL / mode.refresh_rate;
    else
        w.refreshNs = kDefaultRefreshNs;
}

// ------------------------------------------------------------- keyboard

std::uint8_t letterScanCode(int letter) {  // 'a'..'z'
    static constexpr std::uint8_t kLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                  49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    // The index is not checked here, so callers make sure that the letter is a lower-case one
    // first.
    return kLetters[letter - 'a'];
}

// The PC scan code of a physical key (0 if it has none worth giving).
std::uint8_t pcScanCode(SDL_Scancode code) {
    // SDL numbers its scancodes by position on a US keyboard, with A to Z in a row. The result
    // therefore depends on where the key is, not on what the user's layout prints there.
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return letterScanCode('a' + (code - SDL_SCANCODE_A));
    // SDL puts 0 after 9, as the digit row does, so 1 gives 2 and 0 gives 11.
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_0) return static_cast<std::uint8_t>(2 + (code - SDL_SCANCODE_1));
    switch (code) {
        case SDL_SCANCODE_ESCAPE: return 1;
        case SDL_SCANCODE_MINUS: return 12;
        case SDL_SCANCODE_EQUALS: return 13;
        case SDL_SCANCODE_BACKSPACE: return 14;
        case SDL_SCANCODE_TAB: return 15;
        case SDL_SCANCODE_LEFTBRACKET: return 26;
        case SDL_SCANCODE_RIGHTBRACKET: return 27;
        case SDL_SCANCODE_RETURN: return 28;
        case SDL_SCANCODE_KP_ENTER: return 28;
        case SDL_SCANCODE_SEMICOLON: return 39;
        case SDL_SCANCODE_APOSTROPHE: return 40;
        case SDL_SCANCODE_GRAVE: return 41;
        case SDL_SCANCODE_BACKSLASH: return 43;
        case SDL_SCANCODE_NONUSHASH: return 43;
        case SDL_SCANCODE_COMMA: return 51;
        case SDL_SCANCODE_PERIOD: return 52;
        case SDL_SCANCODE_SLASH: return 53;
        case SDL_SCANCODE_KP_DIVIDE: return 53;
        case SDL_SCANCODE_KP_MULTIPLY: return 55;
        case SDL_SCANCODE_SPACE: return 57;
        case SDL_SCANCODE_KP_7: return 71;
        case SDL_SCANCODE_KP_8: return 72;
        case SDL_SCANCODE_KP_9: return 73;
        case SDL_SCANCODE_KP_MINUS: return 74;
        case SDL_SCANCODE_KP_4: return 75;
        case SDL_SCANCODE_KP_5: return 76;
        case SDL_SCANCODE_KP_6: return 77;
        case SDL_SCANCODE_KP_PLUS: return 78;
        case SDL_SCANCODE_KP_1: return 79;
        case SDL_SCANCODE_KP_2: return 80;
        case SDL_SCANCODE_KP_3: return 81;
        case SDL_SCANCODE_KP_0: return 82;
        case SDL_SCANCODE_KP_PERIOD: return 83;
        case SDL_SCANCODE_NONUSBACKSLASH: return 86;
        // A character typed with such a key still reaches the program through text input, with
        // scan code 0.
        default: return 0;
    }
}

// Keys without a character: plain, Shift, Ctrl, Alt scan codes.
struct ExtendedKey {
    // The four numbers below go into the scan code half of a Keystroke whose character is 0, which
    // is how a program tells these keys from characters.
    SDL_Keycode key;
    std::uint8_t plain, shift, ctrl, alt;
};

constexpr ExtendedKey kExtendedKeys[] = {
    {SDLK_UP, 72, 72, 141, 152},       {SDLK_DOWN, 80, 80, 145, 160},
    {SDLK_LEFT, 75, 75, 115, 155},     {SDLK_RIGHT, 77, 77, 116, 157},
    {SDLK_HOME, 71, 71, 119, 151},     {SDLK_END, 79, 79, 117, 159},
    {SDLK_PAGEUP, 73, 73, 132, 153},   {SDLK_PAGEDOWN, 81, 81, 118, 161},
    {SDLK_INSERT, 82, 82, 146, 162},   {SDLK_DELETE, 83, 83, 147, 163},
    {SDLK_F1, 59, 84, 94, 104},        {SDLK_F2, 60, 85, 95, 105},
    {SDLK_F3, 61, 86, 96, 106},        {SDLK_F4, 62, 87, 97, 107},
    {SDLK_F5, 63, 88, 98, 108},        {SDLK_F6, 64, 89, 99, 109},
    {SDLK_F7, 65, 90, 100, 110},       {SDLK_F8, 66, 91, 101, 111},
    {SDLK_F9, 67, 92, 102, 112},       {SDLK_F10, 68, 93, 103, 113},
    {SDLK_F11, 133, 135, 137, 139},    {SDLK_F12, 134, 136, 138, 140},
};

// The keypad's cursor keys when Num Lock is off.
constexpr struct {
    // Keypad 5 has no entry, as it has no cursor key to stand for.
    SDL_Keycode keypad;
    SDL_Keycode key;
} kKeypadCursor[] = {
    {SDLK_KP_8, SDLK_UP},     {SDLK_KP_2, SDLK_DOWN},     {SDLK_KP_4, SDLK_LEFT},
    {SDLK_KP_6, SDLK_RIGHT},  {SDLK_KP_7, SDLK_HOME},     {SDLK_KP_1, SDLK_END},
    {SDLK_KP_9, SDLK_PAGEUP}, {SDLK_KP_3, SDLK_PAGEDOWN}, {SDLK_KP_0, SDLK_INSERT},
    {SDLK_KP_PERIOD, SDLK_DELETE},
};

// Alt with a key of the main block: 0 and the key's scan code, the digit
// row giving 120..131.
bool altKeystroke(SDL_Keycode sym, SDL_Scancode code, Keystroke& out) {
    // Letters go by the layout's key symbol, while the digits and punctuation below go by
    // position. Where the layout puts A in the place of a US Q, Alt with that key gives 30, the
    // code of A, and not 16.
    if (sym >= 'a' && sym <= 'z') {
        out = Keystroke{0, letterScanCode(static_cast<int>(sym))};
        return true;
    }
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_0) {
        // Alt+1 gives 120 and Alt+0 gives 129. Minus and equals carry on with 130 and 131.
        out = Keystroke{0, static_cast<std::uint8_t>(120 + (code - SDL_SCANCODE_1))};
        return true;
    }
    switch (code) {
        case SDL_SCANCODE_MINUS: out = Keystroke{0, 130}; return true;
        case SDL_SCANCODE_EQUALS: out = Keystroke{0, 131}; return true;
        case SDL_SCANCODE_LEFTBRACKET:
        case SDL_SCANCODE_RIGHTBRACKET:
        case SDL_SCANCODE_SEMICOLON:
        case SDL_SCANCODE_APOSTROPHE:
        case SDL_SCANCODE_GRAVE:
        case SDL_SCANCODE_BACKSLASH:
        case SDL_SCANCODE_COMMA:
        case SDL_SCANCODE_PERIOD:
        case SDL_SCANCODE_SLASH:
            out = Keystroke{0, pcScanCode(code)};
            return true;
        default: return false;
    }
}

// Ctrl with a key of the main block: the control code.
bool ctrlKeystroke(SDL_Keycode sym, SDL_Scancode code, Keystroke& out) {
    if (sym >= 'a' && sym <= 'z') {
        // The control code is the letter's place in the alphabet: Ctrl+C gives character 3 with
        // scan code 46.
        out = Keystroke{static_cast<std::uint8_t>(sym - 'a' + 1), letterScanCode(static_cast<int>(sym))};
        return true;
    }
    switch (code) {
        // The control code here is 0, so the scan code is what identifies the key.
        case SDL_SCANCODE_2: out = Keystroke{0, 3}; return true;
        case SDL_SCANCODE_6: out = Keystroke{30, 7}; return true;
        case SDL_SCANCODE_MINUS: out = Keystroke{31, 12}; return true;
        case SDL_SCANCODE_LEFTBRACKET: out = Keystroke{27, 26}; return true;
        case SDL_SCANCODE_BACKSLASH: out = Keystroke{28, 43}; return true;
        case SDL_SCANCODE_RIGHTBRACKET: out = Keystroke{29, 27}; return true;
        default: return false;
    }
}

// The keystroke a key event gives by itself; false when the key's
// character (if any) is left to text input.
bool keyEventKeystroke(const SDL_Keysym& keysym, Keystroke& out) {
    const Uint16 mod = keysym.mod;
    const bool shift = (mod & KMOD_SHIFT) != 0;
    const bool ctrl = (mod & KMOD_CTRL) != 0;
    // Right Alt is AltGr on many layouts: with character keys it is left
    // to text input; with keys that have no character it counts as Alt.
    const bool leftAlt = (mod & KMOD_LALT) != 0;
    const bool anyAlt = (mod & KMOD_ALT) != 0;
    SDL_Keycode sym = keysym.sym;
    const SDL_Scancode code = keysym.scancode;

    // This comes before the table search, so that with Num Lock off the keypad's 8 is found there
    // as the up arrow, with all its modifier variants. With Num Lock on, the digit is left to text
    // input.
    if (!(mod & KMOD_NUM)) {
        for (const auto& k : kKeypadCursor)
            if (sym == k.keypad) sym = k.key;
    }
    for (const ExtendedKey& k : kExtendedKeys) {
        if (sym == k.key) {
            // With several modifiers held, Alt wins over Ctrl and Ctrl over Shift: Ctrl+Shift+F1
            // gives 94.
            out = Keystroke{0, anyAlt ? k.alt : ctrl ? k.ctrl : shift ? k.shift : k.plain};
            return true;
        }
    }
    switch (sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            out = leftAlt ? Keystroke{0, 28} : Keystroke{static_cast<std::uint8_t>(ctrl ? 10 : 13), 28};
            return true;
        case SDLK_TAB:
            out = leftAlt ? Keystroke{0, 165} : ctrl ? Keystroke{0, 148} : shift ? Keystroke{0, 15} : Keystroke{9, 15};
            return true;
        case SDLK_ESCAPE:
            out = leftAlt ? Keystroke{0, 1} : Keystroke{27, 1};
            return true;
        case SDLK_BACKSPACE:
            out = leftAlt ? Keystroke{0, 14} : Keystroke{static_cast<std::uint8_t>(ctrl ? 127 : 8), 14};
            return true;
        case SDLK_SPACE:
            // Space also arrives as text input. Answering it here makes handleKeyDown suppress
            // that text, so one press does not give two spaces.
            out = Keystroke{32, 57};
            return true;
        default:
            break;
    }
    // Ctrl together with Alt matches neither of these lines, since some systems report AltGr that
    // way, and the character it types has to come through text input.
    if (leftAlt && !ctrl) return altKeystroke(sym, code, out);
    if (ctrl && !anyAlt) return ctrlKeystroke(sym, code, out);
    return false;
}

void toggleFullscreen() {
    WindowState& w = gWindow;
    w.fullscreen = !w.fullscreen;
    // The desktop kind of full screen keeps the display's resolution. The picture is fitted to the
    // new size at the next present.
    SDL_SetWindowFullscreen(w.window, w.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    w.redraw = true;
}

void handleKeyDown(const SDL_KeyboardEvent& event) {
    WindowState& w = gWindow;
    const SDL_Keysym& keysym = event.keysym;
    // Text input events do not say which key they came from, so the code is kept here for
    // handleTextInput.
    w.lastScanCode = pcScanCode(keysym.scancode);
    // Tested before the key is translated, so the program never sees Alt+Enter. Repeats from
    // holding the keys are swallowed too, but do not switch back and forth.
    if ((keysym.sym == SDLK_RETURN || keysym.sym == SDLK_KP_ENTER) && (keysym.mod & KMOD_ALT)) {
        if (!event.repeat) toggleFullscreen();
        w.suppressText = true;
        return;
    }
    Keystroke key{};
    // Set anew at each key press. True means that the keystroke is complete and the text following
    // it is dropped; false lets that text through.
    w.suppressText = keyEventKeystroke(keysym, key);
    if (w.suppressText) pushKeystroke(key);
}

// Decodes UTF-8; false on a malformed sequence.
bool nextCodePoint(const char*& p, char32_t& c) {
    // Moves p past the first byte even if that byte turns out to be bad. The caller makes sure
    // that p is not at the end of the string.
    const auto b = static_cast<unsigned char>(*p++);
    int more = 0;
    if (b < 0x80) {
        c = b;
    } else if ((b & 0xE0) == 0xC0) {
        c = b & 0x1F;
        more = 1;
    } else if ((b & 0xF0) == 0xE0) {
        c = b & 0x0F;
        more = 2;
    } else if ((b & 0xF8) == 0xF0) {
        c = b & 0x07;
        more = 3;
    } else {
        return false;
    }
    // Each further byte adds six bits: C3 A9 starts with 3 and becomes (3 << 6) | 0x29 = 0xE9.
    for (; more > 0; --more) {
        const auto n = static_cast<unsigned char>(*p);
        // The terminating zero fails this test as well, so a sequence cut short does not lead to
        // reading past the end of the string.
        if ((n & 0xC0) != 0x80) return false;
        c = (c << 6) | (n & 0x3F);
        ++p;
    }
    return true;
}

bool toCp437(char32_t c, std::uint8_t& byte) {
    const auto& table = gWindow.cp437;
    // The binary search relies on the order made by buildCp437Lookup. It stops at the first of
    // several equal codes, which is the one with the lowest byte.
    const auto it = std::lower_bound(table.begin(), table.end(), c,
                                     [](const UnicodeToCp437& e, char32_t v) { return e.code < v; });
    // A character that the code page lacks is reported as missing, and handleTextInput then drops
    // it.
    if (it == table.end() || it->code != c) return false;
    byte = it->byte;
    return true;
}

void handleTextInput(const char* text) {
    WindowState& w = gWindow;
    if (w.suppressText) return;
    while (*text) {
        char32_t c = 0;
        // A malformed sequence ends the event's text, but the characters before it have already
        // been pushed.
        if (!nextCodePoint(text, c)) return;
        std::uint8_t byte = 0;
        // Control characters and DEL are left out because keyEventKeystroke produces them. One
        // event may hold several characters, and they all carry the same scan code.
        if (c >= 0x20 && c != 0x7F && toCp437(c, byte)) pushKeystroke(Keystroke{byte, w.lastScanCode});
    }
}

// --------------------------------------------------------------- events

void handleEvents(std::int64_t now) {
    WindowState& w = gWindow;
    w.lastPumpNs = now;
    // SDL_PeepEvents takes what is in the queue but gathers nothing new, so input is collected
    // once here and the loop then empties the queue.
    SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        switch (event.type) {
            case SDL_QUIT:
                requestClose();
                break;
            case SDL_KEYDOWN:
                // After closing has been set, key events are still taken off the queue but no
                // longer become keystrokes.
                if (!pc().closing) handleKeyDown(event.key);
                break;
            case SDL_TEXTINPUT:
                if (!pc().closing) handleTextInput(event.text.text);
                break;
            case SDL_WINDOWEVENT:
                switch (event.window.event) {
                    case SDL_WINDOWEVENT_CLOSE:
                        requestClose();
                        break;
                    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
                    case SDL_WINDOWEVENT_MOVED:
                        // A move may bring the window onto a display with another refresh rate.
                        updateRefreshRate();
                        w.redraw = true;
                        break;
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                    case SDL_WINDOWEVENT_RESIZED:
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_SHOWN:
                    case SDL_WINDOWEVENT_RESTORED:
                        w.redraw = true;
                        break;
                    default:
                        break;
                }
                break;
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:
                w.redraw = true;
                break;
            default:
                break;
        }
    }
}

void pumpIfDue(std::int64_t now) {
    if (now - gWindow.lastPumpNs >= kPumpIntervalNs) handleEvents(now);
}

// ------------------------------------------------------------ backend ops

void windowFrameEnd() {
    const std::int64_t now = windowNowNs();
    // Events come before the picture, so a resize that has just arrived is already taken into
    // account by the present.
    pumpIfDue(now);
    presentIfDue(now);
}

void windowPollKeys() {
    const std::int64_t now = windowNowNs();
    pumpIfDue(now);
    // Two limits apply: a tenth of a second since the last present, and the refresh schedule
    // within presentIfDue. A program that ends frames regularly never reaches the first one.
    if (now - gWindow.lastPresentNs >= kPollPresentNs) presentIfDue(now);
}

// Waits until the clock of windowNowNs reaches t, handling events and presenting meanwhile. A time
// already past still gets one round of both.
void windowSleepUntilNs(std::int64_t t) {
    WindowState& w = gWindow;
    for (;;) {
        std::int64_t now = windowNowNs();
        pumpIfDue(now);
        // Closing ends the wait early, so callers cannot count on t having been reached.
        if (pc().closing) return;
        presentIfDue(now);
        // Events and the present may have taken a good part of the time, so the clock is read
        // again before working out the sleep.
        now = windowNowNs();
        if (now >= t) return;
        const std::int64_t wake = std::min(t, w.nextPresentNs);
        // A sleep may overrun, so it stops 1 ms short and the loop polls the clock from there.
        // With t 10 ms away and a present due in 4 ms, it sleeps 3 ms, presents on time and goes
        // on waiting for t.
        if (wake - now > kSpinNs) sleepNs(wake - now - kSpinNs);
        else if (wake > now && wake == t) SDL_Delay(0);
    }
}

void windowWaitForKey() {
    WindowState& w = gWindow;
    // the picture changed before the wait began; afterwards only the blink does
    w.redraw = true;
    // No real phase is negative, so the first round in text mode counts as a change.
    std::int64_t shownPhase = -1;
    while (pc().keyCount == 0 && !pc().closing) {
        std::int64_t now = windowNowNs();
        // Called directly and not through pumpIfDue, whose interval could leave the event that
        // ended the sleep unread for another round.
        handleEvents(now);
        if (pc().keyCount > 0 || pc().closing) break;
        const std::int64_t phase = (now - w.startNs) / kCursorBlinkNs;
        // The graphics screen has no blink, so there a new picture is drawn only when redraw asks
        // for one.
        const bool changed = w.redraw || (pc().videoMode != kModeGraphics && phase != shownPhase);
        // The time is tested here as well because presentIfDue does not say whether it drew.
        // Recording the phase without a present would lose that blink.
        if (changed && now >= w.nextPresentNs) {
            presentIfDue(now);
            shownPhase = phase;
        }
        // sleep until an event arrives, the next blink, or the next present
        now = windowNowNs();
        std::int64_t wake = w.startNs + (phase + 1) * kCursorBlinkNs;
        // After a change the next present time counts instead of the blink. If the picture was
        // just drawn, the round at that time finds nothing changed and goes back to waiting for
        // the blink.
        if (changed) wake = std::max(now, w.nextPresentNs);
        // Rounds up, so that 0.2 ms left becomes a wait of 1 ms and not a run of waits of 0. A
        // time already past gives 0, and no single wait is longer than 100 ms.
        const std::int64_t ms = std::clamp<std::int64_t>((wake - now + 999999) / 1000000, 0, 100);
        // With a null event SDL leaves what arrived in the queue, where handleEvents finds it in
        // the next round.
        SDL_WaitEventTimeout(nullptr, static_cast<int>(ms));
    }
}

void windowModeChanged() { gWindow.redraw = true; }

constexpr BackendOps kWindowOps{
    windowNowNs, windowTimeOfDayNs, windowSleepUntilNs, windowPollKeys,
    windowWaitForKey, windowFrameEnd, windowModeChanged,
};

void buildCp437Lookup() {
    auto& table = gWindow.cp437;
    // Byte 0 is left out, since a keystroke with character 0 means a key without a character. Byte
    // b therefore starts out at index b - 1.
    for (int b = 1; b < 256; ++b)
        table[b - 1] = UnicodeToCp437{cp437ToUnicode(static_cast<std::uint8_t>(b)), static_cast<std::uint8_t>(b)};
    // for a code point with two bytes, the lower byte comes first
    std::stable_sort(table.begin(), table.end(),
                     [](const UnicodeToCp437& a, const UnicodeToCp437& b) { return a.code < b.code; });
}

// Textures go before the renderer they belong to, and the renderer before its window. Every handle
// is tested first and cleared afterwards, so this also works when openWindow got only part of the
// way, and when it is called twice.
void releaseWindow() {
    WindowState& w = gWindow;
    for (ScaledTarget* t : {&w.graphicsScaled, &w.textScaled}) {
        if (t->texture) SDL_DestroyTexture(t->texture);
        *t = ScaledTarget{};
    }
    if (w.graphicsSource) SDL_DestroyTexture(w.graphicsSource);
    if (w.textSource) SDL_DestroyTexture(w.textSource);
    if (w.renderer) SDL_DestroyRenderer(w.renderer);
    if (w.window) SDL_DestroyWindow(w.window);
    w.graphicsSource = w.textSource = nullptr;
    w.renderer = nullptr;
    w.window = nullptr;
}

bool hasValue(const char* variable) { return variable && *variable; }

// Prints the message, undoes whatever openWindow had set up, and returns false so that the caller
// can return its result directly.
bool fail(const char* programName, const char* what) {
    std::fprintf(stderr, "%s: cannot open a window: %s (set DISPLAY, run under xvfb-run, or use the capture tool)\n",
                 programName, what);
    releaseWindow();
    SDL_Quit();
    return false;
}

}  // namespace

// Returns false, after a message on stderr, if any part cannot be created. The state is reset and
// resetPlatform is called only once the window, renderer and textures exist, so a failed start
// leaves the platform state alone.
bool openWindow(const char* programName) {
    WindowState& w = gWindow;
    buildCp437Lookup();
    // A present that waited for the display would hold up the program's loop. The spacing is kept
    // by presentIfDue instead, and the hint has to be set before the renderer is created.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    // Unless the user chose a video driver, try only the display servers
    // the environment names: SDL's other drivers show nothing, and some
    // print their own complaints on stderr when they fail.
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (!chosen || !*chosen) {
        const bool x11 = hasValue(std::getenv("DISPLAY"));
        const bool wayland = hasValue(std::getenv("WAYLAND_DISPLAY"));
        if (!x11 && !wayland) return fail(programName, "no display");
        // If both servers are named, neither hint is set and the choice is left to SDL.
        if (!wayland) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        if (!x11) SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        char what[320];
        const char* display = std::getenv("DISPLAY");
        // The limit of 64 characters keeps a long DISPLAY from crowding SDL's own explanation out
        // of the buffer.
        if ((!chosen || !*chosen) && hasValue(display))
            std::snprintf(what, sizeof what, "no display at %.64s (%s)", display, SDL_GetError());
        else
            std::snprintf(what, sizeof what, "SDL could not start its video system: %s", SDL_GetError());
        return fail(programName, what);
    }
    // Without a display SDL falls back to drivers that show nothing; accept
    // them only when the user asked for them.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || ((std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
                    !(chosen && SDL_strcasecmp(chosen, driver) == 0)))
        return fail(programName, "no display");

    w.window = SDL_CreateWindow(programName, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kDefaultWidth,
                                kDefaultHeight, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    char what[256];
    if (!w.window) {
        std::snprintf(what, sizeof what, "SDL could not create it: %s", SDL_GetError());
        return fail(programName, what);
    }
    // First a renderer that can draw into textures, then whatever SDL offers, then its software
    // renderer. Without texture targets the picture still appears, scaled in a single step.
    w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_TARGETTEXTURE);
    if (!w.renderer) w.renderer = SDL_CreateRenderer(w.window, -1, 0);
    if (!w.renderer) w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
    if (!w.renderer) {
        std::snprintf(what, sizeof what, "SDL could not create a renderer: %s", SDL_GetError());
        return fail(programName, what);
    }
    // Streaming access, because present locks the texture and rewrites its pixels each time. Both
    // sources are made now, so a change of video mode needs no new textures.
    w.graphicsSource = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                         kScreenWidth, kScreenHeight);
    w.textSource = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                     kTextWidth, kTextHeight);
    if (!w.graphicsSource || !w.textSource) {
        std::snprintf(what, sizeof what, "SDL could not create a texture: %s", SDL_GetError());
        return fail(programName, what);
    }
    SDL_SetTextureScaleMode(w.graphicsSource, SDL_ScaleModeNearest);
    SDL_SetTextureScaleMode(w.textSource, SDL_ScaleModeNearest);
    w.targetsSupported = SDL_RenderTargetSupported(w.renderer) == SDL_TRUE;
    updateRefreshRate();

    w.fullscreen = false;
    w.redraw = true;
    w.suppressText = false;
    w.lastScanCode = 0;
    w.startNs = windowNowNs();
    // Makes the first present due at once.
    w.nextPresentNs = w.startNs;
    w.lastPresentNs = w.startNs;
    // Set back by one interval so that the first call to pumpIfDue handles events without delay.
    w.lastPumpNs = w.startNs - kPumpIntervalNs;
    resetPlatform(&kWindowOps);
    // SDL sends the text events that handleTextInput lives on only while text input is started.
    SDL_StartTextInput();
    return true;
}

void closeWindow() {
    releaseWindow();
    SDL_Quit();
    // Comes after the window is gone and needs nothing from SDL. The second argument says whether
    // stdout is a terminal or, for example, a file or a pipe.
    printTextScreen(stdout, isatty(fileno(stdout)) != 0);
}

}  // namespace platform
