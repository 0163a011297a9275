// The window backend's video: the window, the choice of presenter, and
// the software presenter, which scales the picture on the CPU straight
// into the window's own surface.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/host/hotkeys.h"
#include "platform/machine/display.h"
#include "platform/sdl/rows.h"
#include "platform/sdl/window.h"
#include "platform/sdl/window_guard.h"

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
// that. Such a late wake-up is harmless: it is let go, as is an error on
// the shared rows' own connection (a put into a window that is going
// away); any other error goes on to the handler before.
int letLateWakeupsGo(Display* display, XErrorEvent* event) {
    if (event->error_code == BadWindow && event->request_code == X_SendEvent) return 0;
    if (rowsConnection(sdlWindow(), display)) return 0;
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

// Which presenter to use: DEMOS_PRESENTER=gpu or software forces one
// (gpu even on a software rasteriser, for tests; surface is the software
// path with every window row drawn into SDL's window surface, never the
// rows in shared memory); otherwise the GPU where the display server
// offers direct rendering, else software.
enum class PathChoice : std::uint8_t { Auto, Gpu, Software, Surface, Bad };

PathChoice chosenPath() {
    const char* value = std::getenv("DEMOS_PRESENTER");
    if (!hasValue(value) || std::strcmp(value, "auto") == 0) return PathChoice::Auto;
    if (std::strcmp(value, "gpu") == 0) return PathChoice::Gpu;
    if (std::strcmp(value, "software") == 0) return PathChoice::Software;
    if (std::strcmp(value, "surface") == 0) return PathChoice::Surface;
    return PathChoice::Bad;
}

// Whether a GPU is likely to draw for this program, found without making
// an OpenGL context (which costs tens of milliseconds and, on a software
// rasteriser, would be thrown away): an X server offering direct rendering
// (DRI2, DRI3 or NVIDIA's GLX), or a render node for a Wayland compositor.
bool gpuLikely() {
    if (hasValue(std::getenv("LIBGL_ALWAYS_SOFTWARE")) && std::strcmp(std::getenv("LIBGL_ALWAYS_SOFTWARE"), "0") != 0)
        return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "x11") == 0) {
#ifdef DEMOS_HAVE_X11
        Display* display = XOpenDisplay(nullptr);
        if (!display) return false;
        int opcode = 0, event = 0, error = 0;
        bool direct = false;
        for (const char* extension : {"DRI3", "DRI2", "NV-GLX"})
            direct = direct || XQueryExtension(display, extension, &opcode, &event, &error);
        XCloseDisplay(display);
        return direct;
#else
        return false;
#endif
    }
    return access("/dev/dri/renderD128", R_OK | W_OK) == 0;
}

#ifdef DEMOS_HAVE_X11
constexpr bool kHaveX11 = true;
#else
constexpr bool kHaveX11 = false;
#endif

// Whether a connection of our own to the X display gets through (errno
// tells why not); false without X or a display.
bool xDisplayAnswers(const char* display) {
#ifdef DEMOS_HAVE_X11
    if (!hasValue(display)) return false;
    Display* probe = XOpenDisplay(display);
    if (probe) XCloseDisplay(probe);
    return probe != nullptr;
#else
    (void)display;
    return false;
#endif
}

// The layout of a 32-bit surface with 8-bit channels; false for others.
bool layoutOf(const SDL_PixelFormat* format, PixelLayout& layout) {
    if (format->BytesPerPixel != 4 || format->Rloss || format->Gloss || format->Bloss) return false;
    layout.redShift = format->Rshift;
    layout.greenShift = format->Gshift;
    layout.blueShift = format->Bshift;
    layout.opaque = format->Amask;
    return true;
}

// A window surface larger than this is not taken down at the end.
constexpr std::int64_t kLeaveToTheSystemBytes = 256LL << 20;

}  // namespace

bool openVideo(SdlWindow& w) {
    const PathChoice choice = chosenPath();
    if (choice == PathChoice::Bad) {
        std::fprintf(stderr, "%s: bad DEMOS_PRESENTER '%s' (auto, gpu, software or surface)\n", w.info->name,
                     std::getenv("DEMOS_PRESENTER"));
        w.badSetting = true;
        return false;
    }
    w.surfaceOnly = choice == PathChoice::Surface;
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
    // Without a session bus SDL's D-Bus library would try to start one
    // (dbus-launch, for a screensaver and input-method service that is not
    // there) on every start; tell it there is none.
    if (!hasValue(std::getenv("DBUS_SESSION_BUS_ADDRESS"))) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        char bus[512];
        if (!hasValue(runtime) ||
            (std::snprintf(bus, sizeof bus, "%s/bus", runtime) < static_cast<int>(sizeof bus) && access(bus, F_OK) != 0))
            setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    }
#ifdef DEMOS_HAVE_X11
    // before SDL starts: SDL puts back the handler it found when it closes
    // its X connections, which is when a late error is reported
    w.previousXErrorHandler = reinterpret_cast<void (*)()>(XSetErrorHandler(letLateWakeupsGo));
#endif
    // a display that takes the connection and never answers would hold the start for ever
    const char* named = hasValue(std::getenv("DISPLAY")) ? std::getenv("DISPLAY") : std::getenv("WAYLAND_DISPLAY");
    watchDisplayStart(w.info->name, named);
    // Every key the demos take is a plain one; no text is composed. The X
    // library's input method reads the locale's whole compose table when
    // SDL opens it, a third of the time to the first picture (some 15 ms):
    // it is given an empty one for the start, unless the user names one.
    const bool composeNamed = std::getenv("XCOMPOSEFILE") != nullptr;
    if (!composeNamed) setenv("XCOMPOSEFILE", "/dev/null", 1);
    int started = SDL_Init(SDL_INIT_VIDEO);
    const char* display = std::getenv("DISPLAY");
    // A busy X server can turn down a connection that it takes a moment
    // later: while a connection of our own gets through, SDL tries again.
    for (int again = 0; started != 0 && again < 3 && xDisplayAnswers(display); ++again)
        started = SDL_Init(SDL_INIT_VIDEO);
    if (!composeNamed) unsetenv("XCOMPOSEFILE");
    watchDisplayAnswered();
    if (started != 0) {
        char what[320];
        char why[128] = "";
        // what the X library itself meets (SDL only says the driver failed)
        errno = 0;
        if (xDisplayAnswers(display)) std::snprintf(why, sizeof why, "; a second try connected");
        else if (hasValue(display) && kHaveX11)
            std::snprintf(why, sizeof why, "; %s", errno ? std::strerror(errno) : "the server refused the connection");
        if (!hasValue(chosen) && hasValue(display))
            std::snprintf(what, sizeof what, "no display at %.64s (%s%s)", display, SDL_GetError(), why);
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

    // The presenter is settled before the window exists, so that SDL never
    // has to make the window again for another renderer; the window stays
    // hidden until the presenter is ready.
    const bool tryGpu = choice == PathChoice::Gpu || (choice == PathChoice::Auto && gpuLikely());
    int width = w.options.width, height = w.options.height;
    if (width == 0 || height == 0) defaultWindowSize(width, height);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    if (w.options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (tryGpu) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        flags |= SDL_WINDOW_OPENGL;
    }
    char what[256];
    w.window = SDL_CreateWindow(w.info->name, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (!w.window && tryGpu) {
        flags &= ~static_cast<Uint32>(SDL_WINDOW_OPENGL);
        w.window = SDL_CreateWindow(w.info->name, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    }
    if (!w.window) {
        std::snprintf(what, sizeof what, "SDL could not create it: %s", SDL_GetError());
        return fail(w, what);
    }
    SDL_SetWindowMinimumSize(w.window, 320, 240);
    w.fullscreen = w.options.fullscreen;
    w.createdWidth = w.windowedWidth = width;
    w.createdHeight = w.windowedHeight = height;
    w.path = PresentPath::Software;
    if ((flags & SDL_WINDOW_OPENGL) && openGl(w, choice == PathChoice::Gpu)) w.path = PresentPath::Gpu;
    if (w.path == PresentPath::Software) {
        // The surface is the window's own (shared memory on X11), not a
        // texture of a renderer that SDL would make for it. Without a
        // surface of its own (Wayland) SDL makes one from a renderer.
        if (driver && std::strcmp(driver, "x11") == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        // there is no display refresh to keep step with on the CPU
        w.options.vsync = false;
    }
    w.source.assign(kSourceMaxPixels, 0);
    updateRefreshRate(w);
    updateTitle(w);
    return true;
}

void showWindow(SdlWindow& w) {
    SDL_ShowWindow(w.window);
    SDL_RaiseWindow(w.window);
    w.wholeWindow = true;
    w.redraw = true;
}

void closeVideo(SdlWindow& w) {
    // A very large window's surface is hundreds of megabytes of memory
    // shared with the display server; unmapping it here would keep the
    // program from ending for a noticeable time. The system takes it, and
    // the window, down when the program ends.
    if (w.surface && static_cast<std::int64_t>(w.surface->pitch) * w.surface->h > kLeaveToTheSystemBytes) return;
    closeGl(w);
    closeRows(w);
    if (w.window) SDL_DestroyWindow(w.window);
    w.window = nullptr;
    w.surface = nullptr;
    SDL_Quit();
}

namespace {

// The software presenter: the picture scaled straight into the window's
// surface in its own pixel format; only the picture's rectangle is sent
// to the display, the black borders only when the window changed.
bool presentConverted(SdlWindow& w, SDL_Surface* surface, const Snapshot& snapshot, BlinkPhase blink);

// The black around the picture (the picture itself is drawn over anyway).
void fillBorders(SDL_Surface* surface, const Rect& picture) {
    const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
    const int right = picture.x + std::max(0, picture.w), bottom = picture.y + std::max(0, picture.h);
    const SDL_Rect parts[] = {{0, 0, surface->w, picture.y},
                              {0, bottom, surface->w, surface->h - bottom},
                              {0, picture.y, picture.x, bottom - picture.y},
                              {right, picture.y, surface->w - right, bottom - picture.y}};
    for (const SDL_Rect& part : parts)
        if (part.w > 0 && part.h > 0) SDL_FillRect(surface, &part, black);
}

bool presentSoftware(SdlWindow& w, const Snapshot& snapshot, BlinkPhase blink) {
    if (!w.surfaceOnly) {
        const RowsResult rows = presentRows(w, snapshot, blink);
        if (rows != RowsResult::NotHere) return rows == RowsResult::Shown;
    }
    SDL_Surface* surface = SDL_GetWindowSurface(w.window);
    if (!surface) return false;
    if (!layoutOf(surface->format, w.layout)) return presentConverted(w, surface, snapshot, blink);
    if (surface != w.surface) {
        w.surface = surface;
        w.wholeWindow = true;
    }
    w.geometryChanged = false;
    const bool whole = w.wholeWindow;
    int sourceWidth = 0, sourceHeight = 0;
    const bool graphics = snapshot.mode == kModeGraphics;
    if (graphics) {
        sourceWidth = kScreenWidth;
        sourceHeight = kScreenHeight;
    } else {
        rasterize(snapshot, blink, w.source.data(), sourceWidth, sourceHeight,
                  textCellWidthFor(w.options.scale, surface->w, surface->h), w.layout);
    }
    const Rect picture = pictureRect(w.options.scale, sourceWidth, sourceHeight, surface->w, surface->h);
    if (!whole && !(picture == w.pictureDrawn)) {
        // the picture moved (whole factors differ for the text screen and
        // the 320x200 picture): what it left is black again
        w.wholeWindow = true;
        return presentSoftware(w, snapshot, blink);
    }
    w.pictureDrawn = picture;
    if (whole) fillBorders(surface, picture);
    if (picture.w <= 0 || picture.h <= 0) {
        if (whole) SDL_UpdateWindowSurface(w.window);
        w.wholeWindow = false;
        return true;
    }
    prepareScaler(w.scaler, w.options.scale, sourceWidth, sourceHeight, picture.w, picture.h);
    // The messages laid out for this present. One over the picture (now or
    // at the last present) has the whole picture drawn again under it.
    OverlayLayout& overlay = w.overlayLayout;
    layOutOverlay(w.overlay, steadyNowNs(), surface->w, surface->h, picture, overlay);
    const MessageBitmap* bitmaps[2] = {&overlay.text, &overlay.mark};
    const MessagePlace* places[2] = {&overlay.textPlace, &overlay.markPlace};
    bool overPicture = w.overlayOverPicture;
    w.overlayOverPicture = false;
    for (int i = 0; i < 2; ++i) {
        if (bitmaps[i]->width > 0 && places[i]->overPicture) {
            overPicture = true;
            w.overlayOverPicture = true;
        }
    }
    const bool overlayChanged = w.overlayChanged;
    w.overlayChanged = false;
    // The surface keeps the last picture: of a picture in the same place
    // with the same colours only the rows that changed are drawn again.
    const std::uint8_t* rows = nullptr;
    if (graphics && !whole && !overPicture && w.shownGraphics &&
        std::memcmp(w.shownDac.data(), snapshot.dac.data(), sizeof w.shownDac) == 0) {
        bool any = false;
        for (int r = 0; r < kScreenHeight; ++r) {
            const std::size_t at = static_cast<std::size_t>(r) * kScreenWidth;
            w.changedRows[r] = std::memcmp(snapshot.screen.data() + at, w.shownScreen.data() + at, kScreenWidth) != 0;
            any = any || w.changedRows[r];
        }
        if (!any && !overlayChanged) return true;
        rows = w.changedRows;
    }
    w.shownGraphics = false;  // until this picture is all in the surface
    if (graphics) {
        dacPixels(snapshot.dac, w.layout, w.colours);
        scaleAcrossIndexed(w.scaler, snapshot.screen.data(), w.colours, rows);
    } else {
        scaleAcross(w.scaler, w.source.data());
    }
    const int pitch = surface->pitch / 4;
    auto* pixels = static_cast<std::uint32_t*>(surface->pixels);
    auto* origin = pixels + static_cast<std::ptrdiff_t>(picture.y) * pitch + picture.x;
    // what was drawn before and is not drawn again now goes (to black; the
    // picture covers its own part); what stands in the letterbox is drawn
    // now, what stands over the picture with its band
    SDL_Rect updates[4];
    int updateCount = 0;
    for (int i = 0; i < 2; ++i) {
        const Rect now = bitmaps[i]->width > 0 ? places[i]->rect : Rect{};
        const Rect before = w.overlayDrawn[i];
        if (!whole && before.w > 0 && !(before == now)) {
            SDL_Rect gone{before.x, before.y, before.w, before.h};
            SDL_FillRect(surface, &gone, SDL_MapRGB(surface->format, 0, 0, 0));
            updates[updateCount++] = gone;
        }
        w.overlayDrawn[i] = now;
    }
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    for (int i = 0; i < 2; ++i) {
        const Rect now = w.overlayDrawn[i];
        if (now.w > 0 && !places[i]->overPicture) {
            drawMessage(*bitmaps[i], *places[i], w.layout, pixels, pitch, 0, surface->h);
            if (!whole) updates[updateCount++] = SDL_Rect{now.x, now.y, now.w, now.h};
        }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    const int bandRows = static_cast<int>(std::max<std::int64_t>(1, kBandPixels / picture.w));
    for (int y = 0; y < picture.h; y += bandRows) {
        const int end = std::min(picture.h, y + bandRows);
        // the rows of the band that change, in runs of rows
        int first = end, last = y;
        if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
        for (int from = y; from < end;) {
            if (rows && !outputRowUses(w.scaler, from, rows)) {
                ++from;
                continue;
            }
            int to = from + 1;
            while (to < end && (!rows || outputRowUses(w.scaler, to, rows))) ++to;
            scaleDown(w.scaler, from, to, origin, pitch);
            first = std::min(first, from);
            last = std::max(last, to);
            from = to;
        }
        for (int i = 0; i < 2; ++i)
            if (bitmaps[i]->width > 0 && places[i]->overPicture)
                drawMessage(*bitmaps[i], *places[i], w.layout, pixels, pitch, picture.y + y, picture.y + end);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        if (end == picture.h && whole) {
            SDL_UpdateWindowSurface(w.window);
        } else if (!whole && first < last) {
            const SDL_Rect band{picture.x, picture.y + first, picture.w, last - first};
            SDL_UpdateWindowSurfaceRects(w.window, &band, 1);
        }
        if (end < picture.h) {
            // a large window: what the user does counts more than this picture
            handlePendingEvents(w);
            if (w.geometryChanged || w.closeRequested.load(std::memory_order_relaxed)) return false;
        }
    }
    if (updateCount > 0) SDL_UpdateWindowSurfaceRects(w.window, updates, updateCount);
    if (graphics) {
        keepShownPicture(w, snapshot);
    }
    w.wholeWindow = false;
    return true;
}

// A surface of another kind (16 or 24 bits a pixel): the picture scaled
// as ARGB, then converted into it by SDL.
bool presentConverted(SdlWindow& w, SDL_Surface* surface, const Snapshot& snapshot, BlinkPhase blink) {
    w.surface = surface;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    int sourceWidth = 0, sourceHeight = 0;
    rasterize(snapshot, blink, w.source.data(), sourceWidth, sourceHeight,
              textCellWidthFor(w.options.scale, surface->w, surface->h));
    const Rect picture = pictureRect(w.options.scale, sourceWidth, sourceHeight, surface->w, surface->h);
    if (picture.w > 0 && picture.h > 0) {
        prepareScaler(w.scaler, w.options.scale, sourceWidth, sourceHeight, picture.w, picture.h);
        w.converted.resize(static_cast<std::size_t>(picture.w) * static_cast<std::size_t>(picture.h));
        scaleImage(w.scaler, w.source.data(), w.converted.data(), picture.w);
        if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
        auto* target = static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(picture.y) * surface->pitch +
                       static_cast<std::ptrdiff_t>(picture.x) * surface->format->BytesPerPixel;
        SDL_ConvertPixels(picture.w, picture.h, SDL_PIXELFORMAT_ARGB8888, w.converted.data(), picture.w * 4,
                          surface->format->format, target, surface->pitch);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        // the messages, each bitmap pixel a block of whole output pixels
        OverlayLayout& overlay = w.overlayLayout;
        layOutOverlay(w.overlay, steadyNowNs(), surface->w, surface->h, picture, overlay);
        for (const auto& [bitmap, place] : {std::pair{&overlay.text, &overlay.textPlace},
                                            std::pair{&overlay.mark, &overlay.markPlace}}) {
            if (bitmap->width <= 0 || place->rect.w <= 0) continue;
            SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(
                const_cast<std::uint32_t*>(bitmap->pixels), bitmap->width, bitmap->height, 32, bitmap->width * 4,
                SDL_PIXELFORMAT_ARGB8888);
            if (!from) continue;
            SDL_Rect to{place->rect.x, place->rect.y, bitmap->width * place->scale, place->rect.h};
            SDL_BlitScaled(from, nullptr, surface, &to);
            SDL_FreeSurface(from);
        }
    }
    SDL_UpdateWindowSurface(w.window);
    w.wholeWindow = true;  // every present of this kind draws all of it
    return true;
}

}  // namespace

bool presentSnapshot(SdlWindow& w, const Snapshot& snapshot, BlinkPhase blink) {
    bool shown = true;
    if (w.path == PresentPath::Gpu) presentGl(w, snapshot, blink);
    else shown = presentSoftware(w, snapshot, blink);
    w.redraw = !shown;
    if (shown) w.presents.fetch_add(1, std::memory_order_relaxed);
    return shown;
}

void keepShownPicture(SdlWindow& w, const Snapshot& snapshot) {
    const bool coloursStill = std::memcmp(w.shownDac.data(), snapshot.dac.data(), sizeof w.shownDac) == 0;
    if (coloursStill) w.shownScreen = snapshot.screen;
    w.shownDac = snapshot.dac;
    w.shownGraphics = coloursStill;
}

bool refreshWindow(SdlWindow& w) {
    if (w.path != PresentPath::Software || w.wholeWindow || w.redraw || !w.surface || w.rowsShown) return false;
    if (SDL_GetWindowSurface(w.window) != w.surface) return false;
    SDL_UpdateWindowSurface(w.window);
    return true;
}

void toggleFullscreen(SdlWindow& w) {
    if (!w.fullscreen) SDL_GetWindowSize(w.window, &w.windowedWidth, &w.windowedHeight);
    w.fullscreen = !w.fullscreen;
    SDL_SetWindowFullscreen(w.window, w.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    w.redraw = true;
    w.wholeWindow = true;
    w.geometryChanged = true;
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
    TitleState state;
    state.name = w.info->name;
    state.speed = w.speed.load(std::memory_order_relaxed);
    state.recording = w.recording.active;
    state.paused = w.paused.load(std::memory_order_relaxed);
    char title[160];
    windowTitle(state, title, sizeof title);
    SDL_SetWindowTitle(w.window, title);
}

}  // namespace platform
