// The window backend's record, shared by its files: backend.cpp (the
// program's thread and the main loop), video.cpp (the window and the
// software presenter), gl.cpp (the GPU presenter) and input.cpp
// (events and keys). Internal to platform/.
#pragma once

#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/host/handover.h"
#include "platform/host/captures.h"
#include "platform/host/messages.h"
#include "platform/host/options.h"
#include "platform/host/picture.h"
#include "platform/host/settings.h"

namespace platform {

// How pictures reach the window: scaled by the GPU from the 320x200 (or
// text screen) colours, or scaled on the CPU straight into the window's
// own surface.
enum class PresentPath : std::uint8_t { Software, Gpu };

// The GPU presenter's OpenGL objects and entry points (gl.cpp).
struct GlPresenter;
// The shared-memory rows of the software presenter on X (rows.cpp).
struct ShmRows;

// Rows of a band of the software present: about 4 million pixels, so that
// a band of the largest window is scaled and shown within a few ms.
inline constexpr std::int64_t kBandPixels = 4 << 20;

struct SdlWindow {
    // ---- the main thread's: SDL, the picture, the keys' translation ----
    const ProgramInfo* info = nullptr;
    WindowOptions options;
    // the settings file: its path ("" with --no-config), what it held, and
    // the options as the user asked for them (the presenter may drop vsync)
    char settingsFile[kSettingsPathMax] = {};
    Settings fileSettings;
    WindowOptions asked;
    int createdWidth = 0, createdHeight = 0;    // the window as it was made
    int windowedWidth = 0, windowedHeight = 0;  // its size before it went full screen
    SDL_Window* window = nullptr;
    PresentPath path = PresentPath::Software;
    GlPresenter* gl = nullptr;
    // the software presenter: the surface last drawn into, its layout, and
    // whether it needs its borders and a whole update
    SDL_Surface* surface = nullptr;
    PixelLayout layout;
    // or, on an X display with shared memory, the rows it puts the window
    // from (tried once), and whether the window shows what they put there
    ShmRows* rows = nullptr;
    bool rowsTried = false;
    bool rowsShown = false;
    bool surfaceOnly = false;  // DEMOS_PRESENTER=surface
    bool wholeWindow = true;
    bool geometryChanged = false;  // a resize or a new surface during a present
    Scaler scaler;
    // the picture the surface holds, so that only rows that changed are
    // drawn again (valid while shownGraphics is set)
    bool shownGraphics = false;
    Surface320 shownScreen{};
    Palette shownDac{};
    std::uint8_t changedRows[kScreenHeight]{};
    std::vector<std::uint32_t> source;     // the snapshot's pixels, up to 720x400
    std::vector<std::uint32_t> converted;  // the scaled picture, for a surface that is not 32-bit
    std::uint32_t colours[256]{};
    std::int64_t startNs = 0;
    std::int64_t refreshNs = 1000000000 / 60;
    std::int64_t lastPresentNs = 0;
    std::int64_t firstPictureNs = 0;  // when the first picture was shown (0: not yet)
    bool fullscreen = false;
    bool presentEveryPicture = false;  // --vsync off
    bool badSetting = false;           // openVideo refused a setting (exit code 2)
    bool exposed = false;              // the window lost part of its picture
    bool redraw = true;  // the window needs a new picture even if nothing else changed
    bool shownValid = false;
    BlinkPhase shownBlink{true, true};
    bool shownHasBlink = false;
    // text input belongs to a key whose keystroke the key event already gave
    bool suppressText = false;
    std::uint8_t lastScanCode = 0;  // of the last key pressed, for its characters
    SpeedLadder ladder;
    Recording recording;
    std::uint32_t wakeEvent = 0;  // SDL user event type that wakes the main loop
    // what stands over the picture, and (software presenter) where it was
    // drawn last, to be cleared when it goes
    Overlay overlay;
    OverlayLayout overlayLayout;
    Rect overlayDrawn[2]{};
    Rect pictureDrawn;  // where the software presenter drew the picture last
    bool overlayOverPicture = false;  // a message stood over the picture at the last present
    bool overlayChanged = false;      // what stands over the picture changed since then
    bool reportMessages = false;   // DEMOS_REPORT_MESSAGES: each message on stderr too
    bool havePicture = false;      // a picture has been taken from the program
    bool shotWhenHeld = false;     // Ctrl+F5 during a pause, before the program stood still
    std::int64_t stepsReported = 0;
    void (*previousXErrorHandler)() = nullptr;  // X errors not ours to let go

    // ---- shared between the two threads ----
    PictureHandover handover;
    KeyQueue keys;
    std::mutex waitLock;
    std::condition_variable wake;  // the program's thread waits on it
    std::atomic<bool> closeRequested{false};
    std::atomic<bool> paused{false};
    // while paused: the program stands still at the end of a frame (1) or
    // at a wait for a key (2), after this many frames; steps asked for, and
    // steps done
    std::atomic<int> holding{0};
    std::atomic<std::int64_t> heldFrame{0};
    std::atomic<int> stepsWanted{0};
    std::atomic<std::int64_t> stepsDone{0};
    std::atomic<bool> programDone{false};
    std::atomic<bool> wakePending{false};
    std::atomic<bool> wantPicture{false};  // the main thread waits for the next picture
    std::atomic<std::int64_t> speed{kPeriodSpeed};
    std::atomic<std::int64_t> presents{0};

    // ---- the program thread's ----
    int (*programMain)() = nullptr;
    int programCode = 0;
    std::int64_t lastPublishNs = 0;
    std::int64_t frames = 0;
    std::int64_t firstFrameNs = 0;
    std::int64_t lastFrameNs = 0;
    std::int64_t presentsAtFirstFrame = 0;
    std::int64_t presentsAtLastFrame = 0;
    bool inFrameLoop = false;  // a frame ended since the last wait for a key
    bool stepping = false;     // running one iteration of a pause's step
    bool atFrameBoundary = false;  // a frame ended and the keys were not polled since
};

SdlWindow& sdlWindow();

std::int64_t steadyNowNs();

// video.cpp
// Opens the window and chooses how to present; on failure prints one line
// on stderr.
bool openVideo(SdlWindow& w);
void closeVideo(SdlWindow& w);
// Shows the window once its presenter is ready.
void showWindow(SdlWindow& w);
// Draws a snapshot with the given blink phase and presents it. A present
// of a very large window goes in bands and handles the events that come
// in between; it is given up (false) when one of them changes the window.
bool presentSnapshot(SdlWindow& w, const Snapshot& snapshot, BlinkPhase blink);
// Puts the window's retained picture back after an expose; false when
// there is none and a present is needed.
bool refreshWindow(SdlWindow& w);
void toggleFullscreen(SdlWindow& w);
void updateRefreshRate(SdlWindow& w);
void updateTitle(SdlWindow& w);

// gl.cpp: the GPU presenter. openGl makes the context on a window
// created for OpenGL and refuses a software rasteriser unless forced
// (then prints nothing and returns false).
bool openGl(SdlWindow& w, bool forced);
void closeGl(SdlWindow& w);
void presentGl(SdlWindow& w, const Snapshot& snapshot, BlinkPhase blink);

// input.cpp
void handleEvent(SdlWindow& w, const SDL_Event& event);
// Handles the events that are waiting, without waiting for more.
void handlePendingEvents(SdlWindow& w);
// Ctrl+F5: saves the picture shown, and says so over it.
void screenshotNow(SdlWindow& w);

// backend.cpp: wakes the program's thread from its waits.
void wakeProgram(SdlWindow& w);
// Takes the program's latest picture, if there is a new one, as the one
// to show (and to record).
void takePicture(SdlWindow& w);
// Puts a message over the picture (and on stderr with DEMOS_REPORT_MESSAGES).
void showOnScreen(SdlWindow& w, const char* text);

// A graphics picture just drawn whole or in part, kept for the next
// present's comparison. Its pixels are kept only where its colours are
// the last picture's: where the colours move with every picture (torvane's
// cycling ramps) each is drawn whole anyway, and the first picture after
// they stop is drawn whole once more.
void keepShownPicture(SdlWindow& w, const Snapshot& snapshot);

}  // namespace platform
