// The platform's short messages over the picture: what to say when the
// speed changes, on pause, resume and a step, when a recording starts or
// stops and when a screenshot is saved, and for how long; a steady mark
// while a recording runs. Drawn in the 8x8 ROM font at a whole-number
// scale, in the letterbox where there is room, else over the picture's
// corner. Independent of any window system: a backend keeps a Message,
// asks for its bitmap and its place, and draws it over what it shows
// (never into the program's picture, a screenshot or a recording).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host/picture.h"

namespace platform {

// How long a message stands.
inline constexpr std::int64_t kMessageNs = 2000000000;
inline constexpr int kMessageMaxChars = 80;

struct Message {
    char text[kMessageMaxChars + 1] = {};
    std::int64_t untilNs = 0;  // shown while now < untilNs
};

// Whether a message stands at `now`.
bool messageShown(const Message& m, std::int64_t nowNs);
// Sets the text (cut to kMessageMaxChars) to stand kMessageNs from now.
void showMessage(Message& m, const char* text, std::int64_t nowNs);

// The texts. The speed as formatSpeed gives it: "speed 140.172/s",
// "speed max".
void speedMessage(std::int64_t speed, char* out, std::size_t size);
// "paused: Ctrl+F9 steps a frame, any key goes on"
const char* pauseMessage();
// "running"
const char* resumeMessage();
// "frame 312 (Ctrl+F9 the next, any key goes on)": the frame-loop
// iterations run so far.
void stepMessage(std::int64_t frame, char* out, std::size_t size);
// "waiting for a key: any key goes on": a program at a wait for a key is
// not stepped past it.
const char* stepAtWaitMessage();
// "saved torvane-0004.png", "recorded torvane-0003.gif": the file's name
// without its directory.
void savedMessage(const char* path, char* out, std::size_t size);
void recordedMessage(const char* path, char* out, std::size_t size);
// "recording (the same key stops it)": a recording gets its name when it
// is complete.
const char* recordingMessage();
// "screenshot not saved (see the terminal)", "recording failed (see the terminal)"
const char* screenshotFailedMessage();
const char* recordFailedMessage();

// ---- drawing ----

// A message or the recording mark at scale 1: the text in the 8x8 ROM font,
// light grey on black with a border of kMessagePad pixels; the mark a red
// dot and "REC". ARGB pixels, rows of `width`.
inline constexpr int kMessagePad = 2;
inline constexpr int kMessageBitmapMaxWidth = kMessageMaxChars * 8 + 2 * kMessagePad;
inline constexpr int kMessageBitmapHeight = 8 + 2 * kMessagePad;
inline constexpr std::uint32_t kMessageInk = 0xFFE0E0E0u;
inline constexpr std::uint32_t kMessagePaper = 0xFF000000u;
inline constexpr std::uint32_t kRecordingInk = 0xFFFF3030u;
struct MessageBitmap {
    int width = 0;  // 0: nothing to draw
    int height = 0;
    std::uint32_t pixels[kMessageBitmapMaxWidth * kMessageBitmapHeight];
};
void messageBitmap(const char* text, MessageBitmap& out);
void recordingMarkBitmap(MessageBitmap& out);

// Where a bitmap of this size goes in an output whose picture lies at
// `picture`, and at which whole-number scale: the scale grows with the
// output's height (1 up to 719 pixels, 2 from 720, 3 from 1080 ...) and
// shrinks until the bitmap fits across. The message stands at the top
// left, the mark at the top right: in the bar above the picture when it
// is high enough, else in the bar beside it when that is wide enough,
// else over the picture's corner.
struct MessagePlace {
    Rect rect;      // in output pixels, cut at the output's right edge; w == 0: nowhere
    int scale = 1;  // output pixels per bitmap pixel, each way
    bool overPicture = false;
};
enum class MessageCorner : std::uint8_t { TopLeft, TopRight };
MessagePlace placeMessage(int outputWidth, int outputHeight, const Rect& picture, int bitmapWidth,
                          int bitmapHeight, MessageCorner corner);

// Draws rows firstRow..endRow-1 (output rows) of a placed bitmap, within
// its rectangle, into a 32-bit output of the given layout; output points
// at output row 0, column 0.
void drawMessage(const MessageBitmap& bitmap, const MessagePlace& place, const PixelLayout& layout,
                 std::uint32_t* output, int outputPitchPixels, int firstRow, int endRow);

// ---- a backend's on-screen state ----

// What the platform shows over the picture now: the message and whether the
// recording mark stands. A backend compares it with what it drew last.
struct Overlay {
    Message message;
    bool recording = false;
    bool enabled = true;  // --no-osd turns it off
};
// The bitmaps and places of what stands at `now` in an output; a bitmap
// of width 0 is not shown.
struct OverlayLayout {
    MessageBitmap text;
    MessagePlace textPlace;
    MessageBitmap mark;
    MessagePlace markPlace;
};
void layOutOverlay(const Overlay& overlay, std::int64_t nowNs, int outputWidth, int outputHeight,
                   const Rect& picture, OverlayLayout& out);

}  // namespace platform
