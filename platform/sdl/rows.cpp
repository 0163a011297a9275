// The software presenter's way on an X display with shared memory: each
// source row, scaled across, and each blended row goes into shared memory
// once, and the display server puts every window row from the row it
// repeats. A picture scaled up k times in height is written once instead
// of k times, and the rows are not copied on this side at all. The rows
// go over a connection of the presenter's own, which nothing waits on:
// the server's word that it has read them (a completion event) is
// collected at the next present instead of waited for now, so a present
// costs no round trip and no extra wake-up.
#include "platform/sdl/rows.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/machine/display.h"
#include "platform/sdl/window.h"

#if defined(DEMOS_HAVE_XSHM)
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#if defined(DEMOS_HAVE_XCB)
#include <X11/Xlib-xcb.h>
#include <sys/uio.h>
#include <xcb/xcbext.h>
#endif
#endif

namespace platform {

#if defined(DEMOS_HAVE_XSHM)

struct ShmRows {
    Display* display = nullptr;  // the presenter's own connection
    Window window = 0;
    GC gc = nullptr;
    Visual* visual = nullptr;
    int depth = 0;
    PixelLayout layout;
    XShmSegmentInfo segment{};
    XImage* image = nullptr;
    int width = 0, height = 0;  // of the image
    int windowWidth = 0, windowHeight = 0;  // the window the last picture went to
    int completion = 0;  // the type of the server's completion events
    bool unread = false;  // rows put whose completion has not come back yet
#if defined(DEMOS_HAVE_XCB)
    // A band's puts go out as one write of ready-made requests, beside the
    // X library on its connection, instead of a library call each.
    xcb_connection_t* xcb = nullptr;
    std::uint8_t shmOpcode = 0;
    std::vector<std::uint8_t> puts;  // 40 bytes a request
    std::size_t putCount = 0;
#endif
};

namespace {

// Whether the error of an attach came back.
bool gAttachFailed = false;
int noteAttachError(Display*, XErrorEvent*) {
    gAttachFailed = true;
    return 0;
}

// Until the server has read what was put: the completion is usually in
// already, long since sent, and taking it is one read without waiting.
// Nothing but completions comes on this connection.
void settle(ShmRows& r) {
    if (!r.unread) return;
    XEvent event;
    bool done = false;
    for (int n = XEventsQueued(r.display, QueuedAfterReading); n > 0; --n) {
        XNextEvent(r.display, &event);
        done = done || event.type == r.completion;
    }
    if (!done) {
        XSync(r.display, False);
        for (int n = XEventsQueued(r.display, QueuedAlready); n > 0; --n) XNextEvent(r.display, &event);
    }
    r.unread = false;
}

void dropImage(ShmRows& r) {
    if (!r.image) return;
    settle(r);
    XShmDetach(r.display, &r.segment);
    XSync(r.display, False);
    r.image->data = nullptr;
    XDestroyImage(r.image);
    shmdt(r.segment.shmaddr);
    r.image = nullptr;
    r.width = r.height = 0;
}

// An image of width x height in shared memory, attached by the server.
bool makeImage(ShmRows& r, int width, int height) {
    if (r.image && r.width == width && r.height >= height) return true;
    dropImage(r);
    r.segment = XShmSegmentInfo{};
    XImage* image = XShmCreateImage(r.display, r.visual, static_cast<unsigned>(r.depth), ZPixmap, nullptr,
                                    &r.segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!image) return false;
    if (image->bits_per_pixel != 32 || image->bytes_per_line != width * 4) {
        XDestroyImage(image);
        return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height);
    r.segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (r.segment.shmid < 0) {
        XDestroyImage(image);
        return false;
    }
    r.segment.shmaddr = static_cast<char*>(shmat(r.segment.shmid, nullptr, 0));
    if (r.segment.shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(r.segment.shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        return false;
    }
    r.segment.readOnly = False;
    image->data = r.segment.shmaddr;
    // a server elsewhere cannot attach: its error is caught here
    XSync(r.display, False);
    gAttachFailed = false;
    const XErrorHandler previous = XSetErrorHandler(noteAttachError);
    const Status attached = XShmAttach(r.display, &r.segment);
    XSync(r.display, False);
    XSetErrorHandler(previous);
    shmctl(r.segment.shmid, IPC_RMID, nullptr);  // goes when both sides let go of it
    if (!attached || gAttachFailed) {
        image->data = nullptr;
        XDestroyImage(image);
        shmdt(r.segment.shmaddr);
        return false;
    }
    r.image = image;
    r.width = width;
    r.height = height;
    return true;
}

// The channel at mask as a shift, if it is 8 bits wide on a byte boundary.
bool shiftOf(unsigned long mask, std::uint8_t& shift) {
    for (int s = 0; s <= 24; s += 8) {
        if (mask == (0xFFul << s)) {
            shift = static_cast<std::uint8_t>(s);
            return true;
        }
    }
    return false;
}

// The display, the window, its visual and a context, the first time;
// false where the window is not on an X display with shared memory and a
// 32-bit visual of 8-bit channels.
bool openRows(SdlWindow& w) {
    if (w.rowsTried) return w.rows != nullptr;
    w.rowsTried = true;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w.window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    const Window window = info.info.x11.window;
    Display* display = XOpenDisplay(DisplayString(info.info.x11.display));
    if (!display) return false;
    int major = 0, minor = 0;
    Bool pixmaps = False;
    XWindowAttributes attributes;
    if (!XShmQueryVersion(display, &major, &minor, &pixmaps) || !XGetWindowAttributes(display, window, &attributes) ||
        !attributes.visual) {
        XCloseDisplay(display);
        return false;
    }
    const Visual* visual = attributes.visual;
    PixelLayout layout;
    if ((attributes.depth != 24 && attributes.depth != 32) || !shiftOf(visual->red_mask, layout.redShift) ||
        !shiftOf(visual->green_mask, layout.greenShift) || !shiftOf(visual->blue_mask, layout.blueShift)) {
        XCloseDisplay(display);
        return false;
    }
    layout.opaque = 0;
    if (attributes.depth == 32) {
        const unsigned long used = visual->red_mask | visual->green_mask | visual->blue_mask;
        layout.opaque = static_cast<std::uint32_t>(~used & 0xFFFFFFFFul);
    }
    auto* r = new ShmRows;
    r->display = display;
    r->window = window;
    r->visual = attributes.visual;
    r->depth = attributes.depth;
    r->layout = layout;
    r->completion = XShmGetEventBase(display) + ShmCompletion;
#if defined(DEMOS_HAVE_XCB)
    int opcode = 0, firstEvent = 0, firstError = 0;
    r->xcb = XGetXCBConnection(display);
    if (!r->xcb || !XQueryExtension(display, "MIT-SHM", &opcode, &firstEvent, &firstError) || opcode <= 0 ||
        opcode > 255) {
        XCloseDisplay(display);
        delete r;
        return false;
    }
    r->shmOpcode = static_cast<std::uint8_t>(opcode);
#endif
    r->gc = XCreateGC(display, window, 0, nullptr);
    if (!r->gc || !makeImage(*r, 1, 1)) {
        if (r->gc) XFreeGC(display, r->gc);
        XCloseDisplay(display);
        delete r;
        return false;
    }
    w.rows = r;
    return true;
}

// The black around the picture.
void fillBorders(ShmRows& r, int width, int height, const Rect& picture) {
    XSetForeground(r.display, r.gc, 0);
    const int right = picture.x + std::max(0, picture.w), bottom = picture.y + std::max(0, picture.h);
    const XRectangle parts[] = {
        {0, 0, static_cast<unsigned short>(width), static_cast<unsigned short>(std::max(0, picture.y))},
        {0, static_cast<short>(bottom), static_cast<unsigned short>(width),
         static_cast<unsigned short>(std::max(0, height - bottom))},
        {0, static_cast<short>(picture.y), static_cast<unsigned short>(std::max(0, picture.x)),
         static_cast<unsigned short>(std::max(0, bottom - picture.y))},
        {static_cast<short>(right), static_cast<short>(picture.y), static_cast<unsigned short>(std::max(0, width - right)),
         static_cast<unsigned short>(std::max(0, bottom - picture.y))}};
    for (const XRectangle& part : parts)
        if (part.width > 0 && part.height > 0)
            XFillRectangle(r.display, r.window, r.gc, part.x, part.y, part.width, part.height);
}

// The window shows the picture at picture in a window of width x height.
RowsResult shown(SdlWindow& w, ShmRows& r, const Rect& picture, int width, int height) {
    w.pictureDrawn = picture;
    w.rowsShown = true;
    w.wholeWindow = false;
    r.windowWidth = width;
    r.windowHeight = height;
    return RowsResult::Shown;
}

// Image rows from..from+count-1, width pixels of each, to the window at (x, y)
// on; the last put of a picture asks for the completion event.
void putRows(ShmRows& r, int from, int count, int x, int y, int width, bool last) {
#if defined(DEMOS_HAVE_XCB)
    // MIT-SHM's PutImage, as the X library would send it
    std::uint8_t* q = r.puts.data() + 40 * r.putCount++;
    auto card16 = [&](int at, int v) {
        const auto u = static_cast<std::uint16_t>(v);
        std::memcpy(q + at, &u, 2);
    };
    auto card32 = [&](int at, std::uint32_t v) { std::memcpy(q + at, &v, 4); };
    q[0] = r.shmOpcode;
    q[1] = 3;  // PutImage
    card16(2, 10);  // length in 4-byte units
    card32(4, static_cast<std::uint32_t>(r.window));
    card32(8, static_cast<std::uint32_t>(XGContextFromGC(r.gc)));
    card16(12, r.width);
    card16(14, r.height);
    card16(16, 0);
    card16(18, from);
    card16(20, width);
    card16(22, count);
    card16(24, x);
    card16(26, y);
    q[28] = static_cast<std::uint8_t>(r.depth);
    q[29] = ZPixmap;
    q[30] = last ? 1 : 0;
    q[31] = 0;
    card32(32, static_cast<std::uint32_t>(r.segment.shmseg));
    card32(36, 0);
#else
    XShmPutImage(r.display, r.window, r.gc, r.image, 0, from, x, y, static_cast<unsigned>(width),
                 static_cast<unsigned>(count), last ? True : False);
#endif
    r.unread = r.unread || last;
}

#if defined(DEMOS_HAVE_XCB)
// The X library takes the connection back when it next sends.
void giveBack(void*) {}
#endif

// What was put goes to the server now.
void sendPuts(ShmRows& r) {
#if defined(DEMOS_HAVE_XCB)
    if (r.putCount > 0) {
        XFlushGC(r.display, r.gc);
        std::uint64_t sent = 0;
        // the library's own requests go first, then these in one write
        if (xcb_take_socket(r.xcb, giveBack, nullptr, 0, &sent)) {
            iovec part{r.puts.data(), 40 * r.putCount};
            xcb_writev(r.xcb, &part, 1, r.putCount);
        }
        r.putCount = 0;
    }
#endif
    XFlush(r.display);
}

}  // namespace

RowsResult presentRows(SdlWindow& w, const Snapshot& snapshot, BlinkPhase blink) {
    if (!openRows(w)) return RowsResult::NotHere;
    ShmRows& r = *w.rows;
    int width = 0, height = 0;
    SDL_GetWindowSize(w.window, &width, &height);
    // X coordinates are 16-bit: a window beyond them goes the other way
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) {
        settle(r);  // nothing of this way lands over what the surface shows next
        return RowsResult::NotHere;
    }
    const bool graphics = snapshot.mode == kModeGraphics;
    const int cellWidth = textCellWidthFor(w.options.scale, width, height);
    int sourceWidth = graphics ? kScreenWidth : kTextColumns * cellWidth;
    int sourceHeight = graphics ? kScreenHeight : kTextPixelHeight;
    const Rect picture = pictureRect(w.options.scale, sourceWidth, sourceHeight, width, height);
    // messages over the picture or beside it: the window's surface takes them
    OverlayLayout overlay;
    layOutOverlay(w.overlay, steadyNowNs(), width, height, picture, overlay);
    if (overlay.text.width > 0 || overlay.mark.width > 0) {
        if (w.rowsShown) w.wholeWindow = true;
        w.rowsShown = false;
        settle(r);
        return RowsResult::NotHere;
    }
    if (!graphics) rasterize(snapshot, blink, w.source.data(), sourceWidth, sourceHeight, cellWidth, r.layout);
    w.geometryChanged = false;
    w.overlayChanged = false;
    bool whole = w.wholeWindow || !w.rowsShown || width != r.windowWidth || height != r.windowHeight ||
                 !(picture == w.pictureDrawn);
    if (picture.w <= 0 || picture.h <= 0) {
        fillBorders(r, width, height, picture);
        XFlush(r.display);
        return shown(w, r, picture, width, height);
    }
    prepareScaler(w.scaler, w.options.scale, sourceWidth, sourceHeight, picture.w, picture.h);
    // the image: the source rows, then room for the blended rows of a band
    const int bandRows = static_cast<int>(std::max<std::int64_t>(1, kBandPixels / picture.w));
    int blends = 0, mostInABand = 0;
    for (int y = 0; y < picture.h; ++y) {
        if (y % bandRows == 0) blends = 0;
        blends += w.scaler.y.weight[static_cast<std::size_t>(y)] != 0;
        mostInABand = std::max(mostInABand, blends);
    }
    const int imageRows = sourceHeight + mostInABand + 1;  // and a row of room for the wide stores
    if (!r.image || r.width != picture.w || r.height < imageRows) {
        keepRowsIn(w.scaler, nullptr, 0);
        if (!makeImage(r, picture.w, imageRows)) {
            w.rowsShown = false;
            w.wholeWindow = true;
            return RowsResult::NotHere;
        }
        whole = true;
    }
    auto* rows = reinterpret_cast<std::uint32_t*>(r.image->data);
    const std::size_t pitch = static_cast<std::size_t>(picture.w);
    if (w.scaler.rows != rows) {
        keepRowsIn(w.scaler, rows, pitch);
        whole = true;
    }
    // of a picture in the same place with the same colours only the rows
    // that changed are put again
    const std::uint8_t* changed = nullptr;
    if (graphics && !whole && w.shownGraphics &&
        std::memcmp(w.shownDac.data(), snapshot.dac.data(), sizeof w.shownDac) == 0) {
        bool any = false;
        for (int y = 0; y < kScreenHeight; ++y) {
            const std::size_t at = static_cast<std::size_t>(y) * kScreenWidth;
            w.changedRows[y] = std::memcmp(snapshot.screen.data() + at, w.shownScreen.data() + at, kScreenWidth) != 0;
            any = any || w.changedRows[y];
        }
        if (!any) return RowsResult::Shown;
        changed = w.changedRows;
    }
    settle(r);  // the rows are written again from here on
    w.shownGraphics = false;
    w.rowsShown = false;  // until this picture is all there
    if (graphics) {
        dacPixels(snapshot.dac, r.layout, w.colours);
        scaleAcrossIndexed(w.scaler, snapshot.screen.data(), w.colours, changed);
    } else {
        scaleAcross(w.scaler, w.source.data());
    }
    if (whole) fillBorders(r, width, height, picture);
    std::uint32_t* blended = rows + static_cast<std::size_t>(sourceHeight) * pitch;
#if defined(DEMOS_HAVE_XCB)
    // a band puts a run of rows per window row at most
    const std::size_t room = 40 * static_cast<std::size_t>(std::min(picture.h, bandRows));
    if (r.puts.size() < room) r.puts.assign(room, 0);
    r.putCount = 0;
#endif
    for (int y = 0; y < picture.h; y += bandRows) {
        const int end = std::min(picture.h, y + bandRows);
        // the blended rows of the band, each in its slot; then each window
        // row from its row, neighbours that come from neighbours together
        int slots = 0;
        for (int row = y; row < end; ++row) {
            if (changed && !outputRowUses(w.scaler, row, changed)) continue;
            if (w.scaler.y.weight[static_cast<std::size_t>(row)] == 0) continue;
            scaleRowTo(w.scaler, row, blended + static_cast<std::size_t>(slots++) * pitch);
        }
        slots = 0;
        // each run is held until the next one comes, so that the last put
        // of the picture can ask for the completion event
        int runFrom = -1, runImage = 0, runCount = 0;
        int heldFrom = 0, heldImage = 0, heldCount = 0;
        auto send = [&](bool last) {
            if (heldCount > 0) putRows(r, heldImage, heldCount, picture.x, picture.y + heldFrom, picture.w, last);
            heldCount = 0;
        };
        auto put = [&] {
            if (runCount > 0) {
                send(false);
                heldFrom = runFrom;
                heldImage = runImage;
                heldCount = runCount;
            }
            runCount = 0;
        };
        for (int row = y; row < end; ++row) {
            if (changed && !outputRowUses(w.scaler, row, changed)) {
                put();
                continue;
            }
            const int imageRow = w.scaler.y.weight[static_cast<std::size_t>(row)] != 0
                                     ? sourceHeight + slots++
                                     : w.scaler.y.index[static_cast<std::size_t>(row)];
            if (runCount > 0 && imageRow == runImage + runCount && row == runFrom + runCount) {
                ++runCount;
                continue;
            }
            put();
            runFrom = row;
            runImage = imageRow;
            runCount = 1;
        }
        put();
        if (end >= picture.h) {
            // the last band: the server's completion is taken at the next present
            send(true);
            sendPuts(r);
        } else {
            // the server has read this band's rows before the next band's are written
            send(false);
            sendPuts(r);
            XSync(r.display, False);
            // a large window: what the user does counts more than this picture
            handlePendingEvents(w);
            if (w.geometryChanged || w.closeRequested.load(std::memory_order_relaxed)) {
                w.wholeWindow = true;
                return RowsResult::GivenUp;
            }
        }
    }
    if (graphics) {
        keepShownPicture(w, snapshot);
    }
    return shown(w, r, picture, width, height);
}

bool rowsConnection(const SdlWindow& w, const void* display) { return w.rows && w.rows->display == display; }

void closeRows(SdlWindow& w) {
    if (!w.rows) return;
    ShmRows& r = *w.rows;
    keepRowsIn(w.scaler, nullptr, 0);
    dropImage(r);
    if (r.gc) XFreeGC(r.display, r.gc);
    XCloseDisplay(r.display);
    delete w.rows;
    w.rows = nullptr;
}

#else

RowsResult presentRows(SdlWindow&, const Snapshot&, BlinkPhase) { return RowsResult::NotHere; }
void closeRows(SdlWindow&) {}
bool rowsConnection(const SdlWindow&, const void*) { return false; }

#endif

}  // namespace platform
