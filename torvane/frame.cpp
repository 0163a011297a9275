/*
 * Runs the demo from start to exit: help in text mode, then graphics frames until Esc, then text
 * mode and the help again. The global settings record ties the parts together: keys change it, and
 * each frame reads it to choose what to draw. programMain resets that record, selects the kernels
 * and obtains both maps before mainLoop starts, because the loop uses the relief and the screen
 * without checking them.
 */
#include "torvane/frame.h"

#include <cstring>
#include <string_view>

#include "platform/machine/console.h"
#include "platform/machine/display.h"
#include "platform/machine/memory.h"
#include "torvane/kernels.h"
#include "torvane/landscape.h"
#include "torvane/overlay.h"
#include "torvane/palette.h"
#include "torvane/renderer.h"

namespace torvane {

namespace {

void toggle(Toggle& t) { t = (t == 0) ? 1 : 0; }

// Replaces the whole relief with the landscape's heights, wiping whatever was drawn into it. Both
// maps must already be allocated.
void copyLandscapeOverRelief() {
    std::memcpy(settings.ReliefMap->data(), settings.LandscapeMap->data(), platform::kSurfaceBytes);
}

// The pointer carries no length, so count has to match the array it points to.
struct HelpGroup {
    std::uint8_t colour;
    const std::string_view* lines;
    int count;
};

constexpr std::string_view kTitleLines[] = {
    "           Torvane 10/98",
};
constexpr std::string_view kAboutLines[] = {
    "  multi color bump lightning demo",
    " with fractal landscape generator",
    "        and color animation",
};
constexpr std::string_view kCreditLines[] = {
    "   written in portable C++20",
    "          by the torvane team",
};
constexpr std::string_view kKeyLines[] = {
    "   return  new landscape",
    "    + / -  roughness",
    "    l / p  light size",
    "    k / o  move radius",
    "    i / j  move speed",
    "    1...9  text speed",
    "      c    color palette on/off",
    "      f    framesPerSecond on/off",
    "      s    picture syncro on/off",
    "     tab   color cycling on/off",
    "     esc   quit",
};

// Adding or removing a line in an array above means changing its count here as well.
constexpr HelpGroup kHelpGroups[] = {
    {13, kTitleLines, 1},
    {11, kAboutLines, 3},
    {14, kCreditLines, 2},
    {10, kKeyLines, 11},
};

// Every program-wide record of torvane back to its start values.
void resetProgramState() {
    // Replaces the entire record, surface pointers included, so this has to run before the maps
    // are allocated.
    settings = BumpSettings{};
    startTick = 0;
    ScrollText.fill(0);
    RampTopTable.fill(0);
    renderer = RendererState{};
    landscape.lowest = 1;
    landscape.highest = 255;
    landscape.roughness = 0.0;
}

}  // namespace

// Waits for at least one retrace, since the test comes last. A count of 0 wraps to 65535 and so
// allows up to 65536 retraces. The key that ends the wait is left unread.
void waitRetracesOrKey(std::uint16_t count) {
    do {
        platform::waitRetraceEdge();
        count = static_cast<std::uint16_t>(count - 1);
    } while (!platform::keyPressed() && count != 0);
}

void showHelp() {
    platform::clearScreen();
    for (const HelpGroup& group : kHelpGroups) {
        platform::setTextColor(group.colour);
        for (int i = 0; i < group.count; ++i) {
            // Each line starts with its own line break, so after the writeLine that closes a group
            // the next one is set off by a blank line.
            platform::writeText("\r\n");
            platform::writeText(group.lines[i]);
        }
        platform::writeLine();
    }
    waitRetracesOrKey(150);
}

void actOnKey(std::uint8_t key) {
    switch (key) {
        case kKeyEnter: newLandscape(0); break;
        case '+': newLandscape(2); break;
        case '-': newLandscape(-2); break;
        case 'c':
            toggle(settings.paletteStrip);
            // Copies only when the strip is switched off, to clear it from the relief; switching
            // it on leaves the relief alone here.
            if (settings.paletteStrip == 0) copyLandscapeOverRelief();
            break;
        case 'f':
            toggle(settings.framesPerSecond);
            if (settings.framesPerSecond == 0) copyLandscapeOverRelief();
            break;
        case 's': toggle(settings.retraceSync); break;
        case kKeyTab: toggle(settings.colorCycling); break;
        case 'p':
            // The size wraps past 32767 to negative values and climbs back;
            // it steps over 0, which would leave the shading without a divisor.
            settings.lightSize = wrap16(settings.lightSize + 1);
            if (settings.lightSize == 0) settings.lightSize = 1;
            break;
        case 'l':
            // Stops at 1, so this key cannot reach 0 either. A size that has wrapped to negative
            // is left unchanged; only 'p' moves it.
            if (settings.lightSize > 1) settings.lightSize = wrap16(settings.lightSize - 1);
            break;
        // Radius moves by two and speed by one; neither has a stop, so both can go through 0 to
        // negative values.
        case 'o': settings.moveRadius = wrap16(settings.moveRadius + 2); break;
        case 'k': settings.moveRadius = wrap16(settings.moveRadius - 2); break;
        case 'i': settings.moveSpeed = wrap16(settings.moveSpeed + 1); break;
        case 'j': settings.moveSpeed = wrap16(settings.moveSpeed - 1); break;
        default:
            // '7' gives speed 7; '0' is not accepted, so no key sets the speed to 0.
            if (key >= '1' && key <= '9') settings.textSpeed = static_cast<std::int16_t>(key - '0');
            break;
    }
}

void mainLoop() {
    newLandscape(0);
    for (;;) {
        // Keys that arrived since the last frame collapse to the last byte.
        if (platform::keyPressed()) {
            do {
                settings.lastKey = platform::readKey();
            } while (platform::keyPressed());
            // Runs only when a new key came in, so the remembered lastKey does not repeat its
            // action every frame.
            actOnKey(settings.lastKey);
        }
        if (settings.colorCycling != 0) updateRampPalette();
        renderBumpLight(*settings.ReliefMap, *settings.Screen);
        drawScroller();
        if (settings.framesPerSecond != 0) drawFrameRate();
        if (settings.retraceSync != 0) platform::waitRetraceEdge();
        platform::frameEnd();
        // Tested after frameEnd, so the frame in which Esc is read is still finished.
        if (settings.lastKey == kKeyEsc) return;
    }
}

int programMain() {
    resetProgramState();
    selectKernels(platform::kernelSet());

    buildScrollText();
    initRampTops();
    showHelp();
    platform::setVideoMode(platform::kModeGraphics);
    settings.Screen = platform::screenSurface();
    settings.FontGlyphs = platform::romFont(6);
    settings.LandscapeMap = allocateSurface();
    // A failed allocation of either map ends the program with kExitNoMemory before any frame is
    // drawn.
    if (settings.LandscapeMap == nullptr) {
        platform::writeErrorLine("torvane: not enough memory for the landscape map");
        return platform::kExitNoMemory;
    }
    settings.ReliefMap = allocateSurface();
    if (settings.ReliefMap == nullptr) {
        platform::writeErrorLine("torvane: not enough memory for the relief map");
        return platform::kExitNoMemory;
    }
    // Sets the ramp once up front, because mainLoop updates it only while colour cycling is on.
    updateRampPalette();

    mainLoop();

    platform::setVideoMode(platform::kModeText);
    showHelp();
    return 0;
}

}  // namespace torvane
