// The window backend's video: the window, its renderer, and the picture
// scaled on the CPU to its exact size in the window, presented in step
// with the display.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sdl_window.h"
#include "platform/window_guard.h"

#ifdef DEMOS_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#endif

namespace platform {

namespace {

#ifdef DEMOS_HAVE_X11
// SDL wakes its event wait by sending the window an event through a second
// X connection; one sent just before the window closes can reach the
// server after it, and Xlib's default handler would end the program for
// that. Such a late wake-up is harmless: it is let go, any other error
// goes on to the handler before.
int letLateWakeupsGo(Display* display, XErrorEvent* event) {
    if (event->error_code == BadWindow && event->request_code == X_SendEvent) return 0;
    const auto previous = reinterpret_cast<XErrorHandler>(sdlWindow().previousXErrorHandler);
    return previous ? previous(display, event) : 0;
}
#endif

bool hasValue(const char* variable) { return variable && *variable; }

bool fail(SdlWindow& w, const char* what) {
    std::fprintf(stderr, "%s: cannot open a window: %s (set DISPLAY, run under xvfb-run, or use the capture tool)\n",
                 w.info->name, what);
    closeVideo(w);
    return false;
}

// The largest of the usual 4:3 sizes that fits in 90% of the desktop's
// usable area; on a small desktop the largest 4:3 size that fits there.
void defaultWindowSize(int& width, int& height) {
    static constexpr int kSizes[][2] = {{1440, 1080}, {1280, 960}, {960, 720}};
    SDL_Rect usable{0, 0, 1280, 1024};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0)
        usable = SDL_Rect{0, 0, 1280, 1024};
    const int roomW = usable.w * 9 / 10, roomH = usable.h * 9 / 10;
    for (const auto& size : kSizes) {
        if (size[0] <= roomW && size[1] <= roomH) {
            width = size[0];
            height = size[1];
            return;
        }
    }
    const Rect fit = letterbox(roomW, roomH);
    width = std::max(320, fit.w);
    height = std::max(240, fit.h);
}

// Whether the renderer draws on the CPU: then there is no display refresh
// to keep step with, and a swap that waits for one only holds up the
// window (Mesa's software rasterisers under a virtual X server show stale
// pictures after a resize).
bool softwareRenderer(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0) return true;
    if (info.flags & SDL_RENDERER_SOFTWARE) return true;
    if (!info.name || std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned int);
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!getString) return false;
    const auto* name = reinterpret_cast<const char*>(getString(0x1F01));  // GL_RENDERER
    return name && (std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") ||
                    std::strstr(name, "Software Rasterizer"));
}

const char* rendererName(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    return SDL_GetRendererInfo(renderer, &info) == 0 && info.name ? info.name : "";
}

bool ensureTexture(SdlWindow& w, int width, int height) {
    if (w.texture && w.textureWidth == width && w.textureHeight == height) return true;
    if (w.texture) SDL_DestroyTexture(w.texture);
    w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    w.textureWidth = w.texture ? width : 0;
    w.textureHeight = w.texture ? height : 0;
    if (w.texture) SDL_SetTextureScaleMode(w.texture, SDL_ScaleModeNearest);
    return w.texture != nullptr;
}

}  // namespace

bool openVideo(SdlWindow& w) {
    // Unless the user chose a video driver, try only the display servers
    // the environment names: SDL's other drivers show nothing, and some
    // print their own complaints on stderr when they fail.
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (!hasValue(chosen)) {
        const bool x11 = hasValue(std::getenv("DISPLAY"));
        const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
        // libwayland finds a display by name only in XDG_RUNTIME_DIR (and
        // complains on stderr without it)
        const bool wayland =
            hasValue(waylandDisplay) && (waylandDisplay[0] == '/' || hasValue(std::getenv("XDG_RUNTIME_DIR")));
        if (!x11 && hasValue(waylandDisplay) && !wayland)
            return fail(w, "no display (WAYLAND_DISPLAY is set, but XDG_RUNTIME_DIR is not)");
        if (!x11 && !wayland) return fail(w, "no display");
        if (!wayland) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        if (!x11) SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
    }
#ifdef DEMOS_HAVE_X11
    // before SDL starts: SDL puts back the handler it found when it closes
    // its X connections, which is when a late error is reported
    w.previousXErrorHandler = reinterpret_cast<void (*)()>(XSetErrorHandler(letLateWakeupsGo));
#endif
    // a display that takes the connection and never answers would hold the start for ever
    const char* named = hasValue(std::getenv("DISPLAY")) ? std::getenv("DISPLAY") : std::getenv("WAYLAND_DISPLAY");
    watchDisplayStart(w.info->name, named);
    const int started = SDL_Init(SDL_INIT_VIDEO);
    watchDisplayAnswered();
    if (started != 0) {
        char what[320];
        const char* display = std::getenv("DISPLAY");
        if (!hasValue(chosen) && hasValue(display))
            std::snprintf(what, sizeof what, "no display at %.64s (%s)", display, SDL_GetError());
        else
            std::snprintf(what, sizeof what, "SDL could not start its video system: %s", SDL_GetError());
        return fail(w, what);
    }
    // Without a display SDL falls back to drivers that show nothing; accept
    // them only when the user asked for them.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || ((std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
                    !(hasValue(chosen) && SDL_strcasecmp(chosen, driver) == 0)))
        return fail(w, "no display");

    int width = w.options.width, height = w.options.height;
    if (width == 0 || height == 0) defaultWindowSize(width, height);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (w.options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    w.window = SDL_CreateWindow(w.info->name, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    char what[256];
    if (!w.window) {
        std::snprintf(what, sizeof what, "SDL could not create it: %s", SDL_GetError());
        return fail(w, what);
    }
    SDL_SetWindowMinimumSize(w.window, 320, 240);
    w.fullscreen = w.options.fullscreen;
    const Uint32 vsync = w.options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
    w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_ACCELERATED | vsync);
    if (!w.renderer) w.renderer = SDL_CreateRenderer(w.window, -1, vsync);
    if (!w.renderer) w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
    if (!w.renderer) {
        std::snprintf(what, sizeof what, "SDL could not create a renderer: %s", SDL_GetError());
        return fail(w, what);
    }
    if (softwareRenderer(w.renderer)) {
        // The picture is scaled on the CPU anyway: SDL's own software
        // renderer then moves it to the window at a fraction of the cost of
        // a software GL pipeline. Presents keep to the refresh rate on a
        // timer.
        SDL_Renderer* plain = nullptr;
        if (std::strncmp(rendererName(w.renderer), "opengl", 6) == 0) {
            SDL_DestroyRenderer(w.renderer);
            SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
            plain = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
            w.renderer = plain ? plain : SDL_CreateRenderer(w.window, -1, 0);
            if (!w.renderer) {
                std::snprintf(what, sizeof what, "SDL could not create a renderer: %s", SDL_GetError());
                return fail(w, what);
            }
        }
        SDL_RenderSetVSync(w.renderer, 0);
        w.options.vsync = false;
    }
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(w.renderer, &info) == 0)
        w.maxTextureSize = std::min(info.max_texture_width, info.max_texture_height);
    w.source.assign(kSourceMaxPixels, 0);
    updateRefreshRate(w);
    updateTitle(w);
    return true;
}

void closeVideo(SdlWindow& w) {
    if (w.texture) SDL_DestroyTexture(w.texture);
    if (w.renderer) SDL_DestroyRenderer(w.renderer);
    if (w.window) SDL_DestroyWindow(w.window);
    w.texture = nullptr;
    w.renderer = nullptr;
    w.window = nullptr;
    w.textureWidth = w.textureHeight = 0;
    SDL_Quit();
}

void presentSnapshot(SdlWindow& w, const Snapshot& snapshot, BlinkPhase blink) {
    // the picture in the drawable (pixels, not points)
    int outputWidth = 0, outputHeight = 0;
    SDL_GetRendererOutputSize(w.renderer, &outputWidth, &outputHeight);
    int sourceWidth = 0, sourceHeight = 0;
    rasterize(snapshot, blink, w.source.data(), sourceWidth, sourceHeight,
              textCellWidthFor(w.options.scale, outputWidth, outputHeight));
    Rect picture = pictureRect(w.options.scale, sourceWidth, sourceHeight, outputWidth, outputHeight);
    int scaledWidth = picture.w, scaledHeight = picture.h;
    if (w.maxTextureSize > 0) {
        scaledWidth = std::min(scaledWidth, w.maxTextureSize);
        scaledHeight = std::min(scaledHeight, w.maxTextureSize);
    }
    SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
    SDL_RenderClear(w.renderer);
    if (scaledWidth > 0 && scaledHeight > 0 && ensureTexture(w, scaledWidth, scaledHeight)) {
        prepareScaler(w.scaler, w.options.scale, sourceWidth, sourceHeight, scaledWidth, scaledHeight);
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(w.texture, nullptr, &pixels, &pitch) == 0) {
            scaleImage(w.scaler, w.source.data(), static_cast<std::uint32_t*>(pixels), pitch / 4);
            SDL_UnlockTexture(w.texture);
        }
        const SDL_Rect target{picture.x, picture.y, picture.w, picture.h};
        SDL_RenderCopy(w.renderer, w.texture, nullptr, &target);
    }
    SDL_RenderPresent(w.renderer);
    w.presents.fetch_add(1, std::memory_order_relaxed);
    w.redraw = false;
}

void toggleFullscreen(SdlWindow& w) {
    w.fullscreen = !w.fullscreen;
    SDL_SetWindowFullscreen(w.window, w.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    w.redraw = true;
}

void updateRefreshRate(SdlWindow& w) {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(w.window);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        w.refreshNs = 1000000000LL / mode.refresh_rate;
    else
        w.refreshNs = 1000000000LL / 60;
}

void updateTitle(SdlWindow& w) {
    char title[160];
    const std::int64_t speed = w.speed.load(std::memory_order_relaxed);
    char shown[32];
    formatSpeed(speed, shown, sizeof shown);
    int n = std::snprintf(title, sizeof title, "%s", w.info->name);
    auto add = [&](const char* part) {
        if (n >= 0 && static_cast<std::size_t>(n) < sizeof title)
            n += std::snprintf(title + n, sizeof title - static_cast<std::size_t>(n), " - %s", part);
    };
    if (w.recording.active) add("recording");
    if (speed != kPeriodSpeed) {
        char part[48];
        std::snprintf(part, sizeof part, "speed %s", shown);
        add(part);
    }
    if (w.paused.load(std::memory_order_relaxed)) add("paused (any key goes on)");
    SDL_SetWindowTitle(w.window, title);
}

}  // namespace platform
