// The platform's short messages over the picture.
#include "platform/host/messages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/machine/display.h"
#include "platform/host/options.h"

namespace platform {

namespace {

const char* baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Paper, then the glyphs of `text` in the 8x8 ROM font.
void drawText(const char* text, std::uint32_t ink, MessageBitmap& out, int firstColumn, int columns) {
    const std::uint8_t* font = romFont(3);
    for (int c = 0; c < columns; ++c) {
        const auto ch = static_cast<std::uint8_t>(text[c]);
        const std::uint8_t* glyph = font + ch * 8;
        for (int row = 0; row < 8; ++row) {
            std::uint32_t* line = out.pixels + (kMessagePad + row) * out.width + kMessagePad + (firstColumn + c) * 8;
            for (int bit = 0; bit < 8; ++bit) line[bit] = (glyph[row] & (0x80 >> bit)) ? ink : kMessagePaper;
        }
    }
}

void startBitmap(int columns, MessageBitmap& out) {
    out.width = columns > 0 ? columns * 8 + 2 * kMessagePad : 0;
    out.height = columns > 0 ? kMessageBitmapHeight : 0;
    std::fill(out.pixels, out.pixels + out.width * out.height, kMessagePaper);
}

}  // namespace

bool messageShown(const Message& m, std::int64_t nowNs) { return m.text[0] != '\0' && nowNs < m.untilNs; }

void showMessage(Message& m, const char* text, std::int64_t nowNs) {
    std::snprintf(m.text, sizeof m.text, "%s", text);
    m.untilNs = nowNs + kMessageNs;
}

void speedMessage(std::int64_t speed, char* out, std::size_t size) {
    char shown[32];
    formatSpeed(speed, shown, sizeof shown);
    std::snprintf(out, size, "speed %s", shown);
}

const char* pauseMessage() { return "paused: Ctrl+F9 steps a frame, any key goes on"; }
const char* resumeMessage() { return "running"; }

void stepMessage(std::int64_t frame, char* out, std::size_t size) {
    std::snprintf(out, size, "frame %lld (Ctrl+F9 the next, any key goes on)", static_cast<long long>(frame));
}

const char* stepAtWaitMessage() { return "waiting for a key: any key goes on"; }

void savedMessage(const char* path, char* out, std::size_t size) {
    std::snprintf(out, size, "saved %s", baseName(path));
}

const char* recordingMessage() { return "recording (the same key stops it)"; }

void recordedMessage(const char* path, char* out, std::size_t size) {
    std::snprintf(out, size, "recorded %s", baseName(path));
}

const char* screenshotFailedMessage() { return "screenshot not saved (see the terminal)"; }
const char* recordFailedMessage() { return "recording failed (see the terminal)"; }

void messageBitmap(const char* text, MessageBitmap& out) {
    const int columns = static_cast<int>(std::min<std::size_t>(std::strlen(text), kMessageMaxChars));
    startBitmap(columns, out);
    drawText(text, kMessageInk, out, 0, columns);
}

void recordingMarkBitmap(MessageBitmap& out) {
    static constexpr char kMark[] = "\x07REC";
    startBitmap(4, out);
    drawText(kMark, kRecordingInk, out, 0, 4);
}

MessagePlace placeMessage(int outputWidth, int outputHeight, const Rect& picture, int bitmapWidth,
                          int bitmapHeight, MessageCorner corner) {
    MessagePlace place;
    if (bitmapWidth <= 0 || bitmapHeight <= 0 || outputWidth <= 0 || outputHeight <= 0) return place;
    int scale = std::max(1, outputHeight / 360);
    while (scale > 1 && bitmapWidth * scale + 4 * scale > outputWidth) --scale;
    const int w = bitmapWidth * scale, h = bitmapHeight * scale;
    if (h > outputHeight) return place;
    const int margin = 2 * scale;
    const int right = picture.x + picture.w;
    const bool left = corner == MessageCorner::TopLeft;
    int x = 0, y = 0;
    if (picture.y >= h + 2 * margin) {
        // the bar above the picture, in line with the picture's edge
        y = (picture.y - h) / 2;
        x = left ? picture.x + margin : right - margin - w;
    } else if ((left ? picture.x : outputWidth - right) >= w + 2 * margin) {
        // the bar beside it, at the top
        y = picture.y + margin;
        x = left ? picture.x - margin - w : right + margin;
    } else {
        // over the picture's corner
        place.overPicture = true;
        y = picture.y + margin;
        x = left ? picture.x + margin : right - margin - w;
    }
    // a message wider than the output is cut at its right edge
    x = std::max(0, std::min(x, outputWidth - w));
    y = std::clamp(y, 0, outputHeight - h);
    place.rect = Rect{x, y, std::min(w, outputWidth - x), h};
    place.scale = scale;
    return place;
}

void drawMessage(const MessageBitmap& bitmap, const MessagePlace& place, const PixelLayout& layout,
                 std::uint32_t* output, int outputPitchPixels, int firstRow, int endRow) {
    if (place.rect.w <= 0 || bitmap.width <= 0) return;
    const int top = std::max(firstRow, place.rect.y);
    const int bottom = std::min(endRow, place.rect.y + place.rect.h);
    const int s = place.scale;
    std::uint32_t row[kMessageBitmapMaxWidth];
    int convertedRow = -1;
    for (int y = top; y < bottom; ++y) {
        const int sourceRow = (y - place.rect.y) / s;
        if (sourceRow != convertedRow) {
            const std::uint32_t* from = bitmap.pixels + sourceRow * bitmap.width;
            for (int x = 0; x < bitmap.width; ++x) {
                const std::uint32_t p = from[x];
                row[x] = (((p >> 16) & 0xFFu) << layout.redShift) | (((p >> 8) & 0xFFu) << layout.greenShift) |
                         ((p & 0xFFu) << layout.blueShift) | layout.opaque;
            }
            convertedRow = sourceRow;
        }
        std::uint32_t* to = output + static_cast<std::ptrdiff_t>(y) * outputPitchPixels + place.rect.x;
        for (int x = 0; x < bitmap.width && x * s < place.rect.w; ++x)
            std::fill(to + x * s, to + std::min(x * s + s, place.rect.w), row[x]);
    }
}

void layOutOverlay(const Overlay& overlay, std::int64_t nowNs, int outputWidth, int outputHeight,
                   const Rect& picture, OverlayLayout& out) {
    out.text.width = out.mark.width = 0;
    out.textPlace = out.markPlace = MessagePlace{};
    if (!overlay.enabled) return;
    if (messageShown(overlay.message, nowNs)) {
        messageBitmap(overlay.message.text, out.text);
        out.textPlace = placeMessage(outputWidth, outputHeight, picture, out.text.width, out.text.height,
                                     MessageCorner::TopLeft);
    }
    if (overlay.recording) {
        recordingMarkBitmap(out.mark);
        out.markPlace = placeMessage(outputWidth, outputHeight, picture, out.mark.width, out.mark.height,
                                     MessageCorner::TopRight);
    }
}

}  // namespace platform
