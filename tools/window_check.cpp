// A small program to check the window by eye and from the window tests: a
// help screen in text mode (colours, line graphics, blinking text, the
// cursor), then a 320x200 picture with a moving bar and a cycling palette
// until Esc, then the closing text with every byte the keyboard gave.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/machine/console.h"
#include "platform/machine/display.h"
#include "platform/host/session.h"
#include "platform/machine/backend.h"

namespace window_check {

struct CheckState {
    std::uint8_t keys[96];
    int keyCount;
    std::uint32_t frames;
    bool still;  // WINDOW_CHECK_STILL=1: the picture of frame 0 throughout
};

CheckState check;

void writeColoured(std::uint8_t colour, const char* text) {
    platform::setTextColor(colour);
    platform::writeText(text);
}

void helpScreen() {
    using namespace platform;
    clearScreen();
    writeColoured(14, "window_check");
    writeColoured(7, " - a look at the window: text mode, then the 320x200 picture.");
    writeLine();
    writeLine();
    // a frame of line graphics: the ninth column joins horizontal lines
    writeColoured(11, "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB");
    writeLine();
    writeColoured(11, "\xBA");
    writeColoured(15, " 16 text colours:   ");
    writeColoured(11, "\xBA");
    writeLine();
    writeColoured(11, "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC");
    writeLine();
    for (int c = 0; c < 16; ++c) {
        setTextColor(static_cast<std::uint8_t>(c));
        writeText("\xDB\xDB\xDB\xDB");
    }
    writeLine();
    for (int c = 0; c < 16; ++c) {
        setTextColor(static_cast<std::uint8_t>(c));
        writeText("\xB0\xB1\xB2\xDB");
    }
    writeLine();
    writeLine();
    writeColoured(7, "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4 a line of 0xC4 runs unbroken ");
    writeText("\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4");
    writeLine();
    writeColoured(10, "Code page 437: \x80\x81\x82 \xE0\xE1\xE2\xE3 \x01\x02\x03\x04\x05\x06 \xF8\xFB\xFD");
    writeLine();
    // blinking text: attribute bit 7
    setTextAttribute(0x8C);
    writeText("This line blinks.");
    setTextAttribute(0x07);
    writeLine();
    writeLine();
    writeColoured(13, "Keys in the picture: anything (recorded), Alt+Enter fullscreen, Esc ends.");
    writeLine();
    writeLine();
    writeColoured(14, "Press a key to see the picture: ");
}

void drawPicture(std::uint32_t frame) {
    using namespace platform;
    Surface320& s = *screenSurface();
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            std::uint8_t v;
            if (y < 160)
                v = static_cast<std::uint8_t>(((x / 20) + (y / 20) * 16) & 0xFF);
            else
                v = static_cast<std::uint8_t>(x * 256 / kScreenWidth);
            s[static_cast<std::size_t>(y * kScreenWidth + x)] = v;
        }
    }
    // a white frame and a bar moving across
    for (int x = 0; x < kScreenWidth; ++x) {
        s[static_cast<std::size_t>(x)] = 255;
        s[static_cast<std::size_t>((kScreenHeight - 1) * kScreenWidth + x)] = 255;
    }
    for (int y = 0; y < kScreenHeight; ++y) {
        s[static_cast<std::size_t>(y * kScreenWidth)] = 255;
        s[static_cast<std::size_t>(y * kScreenWidth + kScreenWidth - 1)] = 255;
    }
    const int bar = static_cast<int>(frame % 300);
    for (int y = 165; y < 195; ++y)
        for (int x = bar; x < bar + 20; ++x) s[static_cast<std::size_t>(y * kScreenWidth + x)] = 255;
}

void cyclePalette(std::uint32_t frame) {
    // a colour wheel drifting by one step every frame; 255 stays white
    for (int i = 0; i < 255; ++i) {
        const int h = (i + static_cast<int>(frame / 2)) % 192;
        const int part = h / 64, t = h % 64;
        std::uint8_t r = 0, g = 0, b = 0;
        if (part == 0) { r = static_cast<std::uint8_t>(63 - t); g = static_cast<std::uint8_t>(t); }
        if (part == 1) { g = static_cast<std::uint8_t>(63 - t); b = static_cast<std::uint8_t>(t); }
        if (part == 2) { b = static_cast<std::uint8_t>(63 - t); r = static_cast<std::uint8_t>(t); }
        platform::setPaletteEntry(static_cast<std::uint8_t>(i), r, g, b);
    }
    platform::setPaletteEntry(255, 63, 63, 63);
}

void record(std::uint8_t key) {
    if (check.keyCount < static_cast<int>(sizeof check.keys)) check.keys[check.keyCount++] = key;
}

int run() {
    using namespace platform;
    helpScreen();
    const std::uint8_t first = readKey();
    if (first == 0) readKey();
    setVideoMode(kModeGraphics);
    bool done = false;
    while (!done) {
        while (keyPressed()) {
            const std::uint8_t key = readKey();
            record(key);
            if (key == 0) {
                record(readKey());
            } else if (key == 27) {
                done = true;
            }
        }
        cyclePalette(check.still ? 0 : check.frames);
        drawPicture(check.still ? 0 : check.frames);
        ++check.frames;
        frameEnd();
    }
    setVideoMode(kModeText);
    writeColoured(10, "window_check: the window showed text and a 320x200 picture.");
    writeLine();
    writeColoured(7, "keys read:");
    for (int i = 0; i < check.keyCount; ++i) {
        char number[8];
        std::snprintf(number, sizeof number, " %u", check.keys[i]);
        writeText(number);
    }
    writeLine();
    return 0;
}

}  // namespace window_check

namespace {

// WINDOW_CHECK_LEAK=1 loses a block on purpose: the sanitizer build must
// still report the program's own leaks among the system libraries' ones.
void* volatile lostBlock = nullptr;

void loseABlockOnPurpose() {
    const char* wanted = std::getenv("WINDOW_CHECK_LEAK");
    if (!wanted || std::strcmp(wanted, "1") != 0) return;
    lostBlock = std::malloc(4321);
    lostBlock = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    static constexpr platform::ProgramInfo kInfo{"window_check", "a look at the window backend", nullptr};
    loseABlockOnPurpose();
    const char* still = std::getenv("WINDOW_CHECK_STILL");
    window_check::check.still = still && std::strcmp(still, "1") == 0;
    return platform::runWindowed(kInfo, argc, argv, window_check::run);
}
