/*
 * Runs the demo from set-up to exit: prepares the shared state, kernels and canvas, shows the help
 * prompt, loops over frames until Esc, then restores the video mode. A frame takes one key, copies
 * the base row into the canvas, lets the heat rise, obeys the key and presents the canvas. Growth,
 * trimming and smoothing change BaseFire after that copy, so their effect reaches the canvas one
 * frame later. The key passes between these steps in the global frameKey.
 */
#include "vesk/frame.h"

#include <cmath>
#include <string_view>

#include "platform/machine/console.h"
#include "platform/machine/display.h"
#include "platform/machine/memory.h"
#include "platform/machine/words.h"
#include "vesk/canvas.h"
#include "vesk/palette.h"
#include "vesk/records.h"
#include "vesk/simulation.h"
#include "vesk/sliders.h"

namespace vesk {

namespace {

constexpr std::string_view kTitle = "Vesk V2.3";

constexpr std::string_view kHelpTitle = "Vesk V2.3,  a hot burning stuff\r\n";
constexpr std::string_view kHelpSystem = "running under DOS real mode\r\n";
// The last line has no line break of its own: writeHelpText ends it, so the toggles follow
// directly. The other parts end in a break and get a blank line after them.
constexpr std::string_view kHelpCommands =
    "commands: \r\n"
    "  C  clear base fire            ?     this help\r\n"
    "  W  give water into fire      + -    change width\r\n"
    "  P  draw palette             cursor  edit values";
constexpr std::string_view kHelpToggles =
    "  A  animate values on/off    space   random values\r\n"
    "  T  text an smooth on/off     ESC    exit demo\r\n";
constexpr std::string_view kHelpValues =
    "values:\r\n"
    "  1: decrease root of flame\r\n"
    "  2: how far flames go up\r\n"
    "  3: more or less fire\r\n"
    "  4: smooth root of flame\r\n"
    "  5: limit of start burning\r\n"
    "  6: burnability (wood..gaz)\r\n"
    "  7: sparks\r\n"
    "  8: new flames\r\n"
    "  9: put water into fire\r\n";
constexpr std::string_view kStartPrompt = "Hit any key to start ";

constexpr std::uint8_t kEsc = 27;
// Must match no command, and must not be 0, which would start a slider edit.
constexpr std::uint8_t kNoKey = 1;

std::uint8_t toggled(std::uint8_t flag) { return flag == 0 ? 1 : 0; }

std::uint8_t upperCased(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

// Rounds to the nearest whole number, halves away from zero.
std::int16_t roundedOffset(double x) { return static_cast<std::int16_t>(std::round(x)); }

// The state is global, so programMain calls this first to start from the same values on every run.
void resetProgramState() {
    savedVideoMode = 0;
    frameKey = 0;
    frameCount = 0;
    titleOn = 0;
    smoothOn = 0;
    animateOn = 0;
    resetCanvasState();
    resetSliderState();
    resetSimulationState();
}

// Takes at most one key per frame.
void readFrameKey() {
    if (platform::keyPressed()) {
        frameKey = upperCased(platform::readKey());
    } else {
        frameKey = kNoKey;
    }
    // A key of 0 goes to the slider editor, which must run before the queue is emptied below.
    if (frameKey == 0) {
        editSliderKey();
    }
    // Drops the keys still waiting, so a held key cannot pile up input for later frames.
    while (platform::keyPressed()) {
        platform::readKey();
    }
}

void runCommand() {
    switch (frameKey) {
        case '+':
            changeWidth(5);
            break;
        case '-':
            changeWidth(-5);
            break;
        case 'R':
        case ' ':
            randomizeSliders();
            break;
        case 'A':
        case 13:
            animateOn = toggled(animateOn);
            break;
        case 'C':
            clearBaseFire();
            break;
        case 'W':
            pourWater();
            break;
        case '?':
            // Replaces frameKey with the key that closes the help. The switch has already chosen
            // its case, so that key runs no command, but Esc still ends the loop after this frame.
            helpAndWait();
            break;
        case 'P':
            drawPaletteView();
            break;
        case 'T':
            titleOn = toggled(titleOn);
            break;
        case 'S':
            smoothOn = toggled(smoothOn);
            break;
        default:
            break;
    }
}

// The title floats over the fire on two slow sine paths, with a
// half-bright copy one pixel to the left and one lower.
void drawFloatingTitle() {
    TextColour = static_cast<std::uint8_t>(slider(10).value * 10);
    // The offsets stay within -55..55 and -45..45, so x runs from 35 to 145 and y from 50 to 140,
    // and the casts to a byte lose nothing.
    const std::int16_t titleDx = roundedOffset(std::sin(frameCount * 0.0281) * 55.0);
    const std::int16_t titleDy = roundedOffset(std::cos(frameCount * 0.0214) * 45.0);
    drawText2x(static_cast<std::uint8_t>(90 + titleDx), static_cast<std::uint8_t>(95 + titleDy), kTitle);
    TextColour = static_cast<std::uint8_t>(TextColour / 2);
    drawText2x(static_cast<std::uint8_t>(89 + titleDx), static_cast<std::uint8_t>(96 + titleDy), kTitle);
}

void present() {
    if (smoothOn) {
        fireKernels.smoothCopy(fireCanvas(), *platform::screenSurface(), FireWindow.top,
                               static_cast<std::int16_t>(FireWindow.bottom + 1));
        // The screen now holds smoothed pixels instead of the canvas's own, so a later showCanvas
        // must not rely on what was shown before.
        forgetShownCanvas();
    } else {
        showCanvas(*platform::screenSurface());
    }
}

}  // namespace

void writeHelpText() {
    platform::clearScreen();
    for (std::string_view part : {kHelpTitle, kHelpSystem, kHelpCommands, kHelpToggles, kHelpValues}) {
        platform::writeText(part);
        platform::writeLine();
    }
}

void helpAndWait() {
    platform::setVideoMode(platform::kModeText);
    platform::clearScreen();
    writeHelpText();
    platform::writeText(kStartPrompt);
    frameKey = platform::readKey();
    platform::setVideoMode(platform::kModeGraphics);
    forgetShownCanvas();
    // Setting a video mode brings back the adapter's default colours, so the fire palette is
    // loaded again after the switch.
    buildFirePalette();
}

void runFireDemo(std::int16_t width, std::int16_t height) {
    setFireWindow(width, height);
    helpAndWait();
    platform::randomize();
    // Colour 16 stays as the border, since resetFire clears only the window: for 260 by 120 that
    // is columns 30..289 and rows 40..159. changeWidth paints the columns it gives up in the same
    // 16.
    writeWholeCanvas().fill(16);
    resetFire();
    // Needed before the first frame, whose steps read FlameParams from feedBaseFire on.
    deriveFlameParams();
    frameCount = 0;
    drawText2x(90, 180, kTitle);

    for (;;) {
        frameCount = platform::add16(frameCount, 1);
        readFrameKey();
        feedBaseFire();
        drawBaseFire();
        riseHeat();
        addSparks();
        runCommand();
        if (animateOn) {
            animateSliders();
        }
        growBaseFire();
        trimBaseFire();
        smoothBaseFire();
        if (titleOn) {
            drawFloatingTitle();
        }
        present();
        platform::frameEnd();
        // Tested last, so the final frame is still presented and an Esc that closed the help
        // screen counts too.
        if (frameKey == kEsc) {
            return;
        }
    }
}

int programMain() {
    resetProgramState();
    selectSimulationKernels(platform::kernelSet());
    // On failure the program leaves before it touches the video mode, so there is nothing to
    // restore.
    if (!allocateFireCanvas()) {
        platform::writeErrorLine("vesk: not enough memory for the 64000-byte fire canvas");
        return platform::kExitNoMemory;
    }
    // Has to come before runFireDemo, whose help screen already changes the mode.
    savedVideoMode = platform::getVideoMode();
    selectFont(1);
    runFireDemo(260, 120);
    platform::setVideoMode(savedVideoMode);
    writeHelpText();
    releaseFireCanvas();
    return 0;
}

}  // namespace vesk
