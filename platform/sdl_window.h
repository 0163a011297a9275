// The window backend's record, shared by its files: sdl_backend.cpp (the
// program's thread and the main loop), sdl_video.cpp (window, renderer,
// presenting) and sdl_input.cpp (events and keys). Internal to platform/.
#pragma once

#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/handover.h"
#include "platform/image_files.h"
#include "platform/options.h"
#include "platform/picture.h"

namespace platform {

struct SdlWindow {
    // ---- the main thread's: SDL, the picture, the keys' translation ----
    const ProgramInfo* info = nullptr;
    WindowOptions options;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;  // the scaled picture, at its size in the window
    int textureWidth = 0;
    int textureHeight = 0;
    int maxTextureSize = 0;  // 0: no limit known
    Scaler scaler;
    std::vector<std::uint32_t> source;  // the snapshot's pixels, up to 720x400
    std::int64_t startNs = 0;
    std::int64_t refreshNs = 1000000000 / 60;
    std::int64_t lastPresentNs = 0;
    bool fullscreen = false;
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
    void (*previousXErrorHandler)() = nullptr;  // X errors not ours to let go

    // ---- shared between the two threads ----
    PictureHandover handover;
    KeyQueue keys;
    std::mutex waitLock;
    std::condition_variable wake;  // the program's thread waits on it
    std::atomic<bool> closeRequested{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> programDone{false};
    std::atomic<bool> wakePending{false};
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
};

SdlWindow& sdlWindow();

std::int64_t steadyNowNs();

// sdl_video.cpp
// Opens the window and its renderer; on failure prints one line on stderr.
bool openVideo(SdlWindow& w);
void closeVideo(SdlWindow& w);
// Draws a snapshot with the given blink phase and presents it.
void presentSnapshot(SdlWindow& w, const Snapshot& snapshot, BlinkPhase blink);
void toggleFullscreen(SdlWindow& w);
void updateRefreshRate(SdlWindow& w);
void updateTitle(SdlWindow& w);

// sdl_input.cpp
void handleEvent(SdlWindow& w, const SDL_Event& event);

// sdl_backend.cpp: wakes the program's thread from its waits.
void wakeProgram(SdlWindow& w);

}  // namespace platform
