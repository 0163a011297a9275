// The messages over the picture: their texts, their bitmaps in the 8x8
// ROM font, where they stand and how they are drawn at a whole scale.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/messages.h"
#include "platform/host/options.h"
#include "platform/machine/state.h"
#include "platform/machine/rom_fonts.h"

namespace {

using platform::MessageBitmap;
using platform::MessageCorner;
using platform::MessagePlace;
using platform::Rect;

std::string speedText(std::int64_t speed) {
    char text[64];
    platform::speedMessage(speed, text, sizeof text);
    return text;
}

TEST(MessageTexts, AsTheUserReadsThem) {
    // Speeds are held in thousandths per second: 70086 reads as 70.086, and 140000 drops its zero
    // fraction and reads as 140.
    EXPECT_EQ(speedText(platform::kPeriodSpeed), "speed 70.086/s");
    EXPECT_EQ(speedText(platform::kPeriodSpeed * 2), "speed 140.172/s");
    EXPECT_EQ(speedText(140000), "speed 140/s");
    EXPECT_EQ(speedText(platform::kSpeedMax), "speed max");
    char text[96];
    // Only the name after the last slash is shown, so the length of the directory path does not
    // matter.
    platform::savedMessage("/home/me/shots/torvane-0004.png", text, sizeof text);
    EXPECT_STREQ(text, "saved torvane-0004.png");
    platform::recordedMessage("./torvane-0003.gif", text, sizeof text);
    EXPECT_STREQ(text, "recorded torvane-0003.gif");
    platform::stepMessage(312, text, sizeof text);
    // A find result of 0 means the text starts with the frame number; the rest of the message is
    // left open.
    EXPECT_EQ(std::string(text).find("frame 312"), 0u) << text;
    EXPECT_STREQ(platform::pauseMessage(), "paused: Ctrl+F9 steps a frame, any key goes on");
}

TEST(MessageTexts, StandForTwoSeconds) {
    platform::Message m;
    EXPECT_FALSE(platform::messageShown(m, 0));
    platform::showMessage(m, "running", 1000);
    EXPECT_TRUE(platform::messageShown(m, 1000));
    // Times are in nanoseconds and the end is exclusive: shown at 1000, the message still stands
    // 1999999999 later and is gone at exactly 2000000000.
    EXPECT_TRUE(platform::messageShown(m, 1000 + 1999999999));
    EXPECT_FALSE(platform::messageShown(m, 1000 + 2000000000));
    // The 200 characters are cut to kMessageMaxChars, and the text must still end in a null for
    // std::string to measure it.
    platform::showMessage(m, std::string(200, 'x').c_str(), 0);
    EXPECT_EQ(std::string(m.text).size(), static_cast<std::size_t>(platform::kMessageMaxChars));
}

// Each character's 8x8 glyph, bit 7 leftmost, inside a black border.
TEST(MessageBitmaps, TheRomFontsGlyphsOnBlack) {
    static MessageBitmap bitmap;
    const std::string text = "Ab 9:";
    platform::messageBitmap(text.c_str(), bitmap);
    // Five characters of 8 pixels plus a border on both sides. The sizes are asserted first
    // because the loops below index the pixels with them.
    ASSERT_EQ(bitmap.width, 5 * 8 + 2 * platform::kMessagePad);
    ASSERT_EQ(bitmap.height, 8 + 2 * platform::kMessagePad);
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            // Position inside the text without its border; it is negative in the left and top
            // border, where no glyph may be looked up.
            const int gx = x - platform::kMessagePad, gy = y - platform::kMessagePad;
            bool ink = false;
            if (gx >= 0 && gy >= 0 && gx < 5 * 8 && gy < 8) {
                const auto c = static_cast<std::uint8_t>(text[static_cast<std::size_t>(gx / 8)]);
                // The font holds 8 bytes per character, one per row. For gx = 10 the character is
                // 10 / 8 = 1, the 'b', and the column is 10 % 8 = 2, which is bit 5.
                ink = (platform::kFont8x8[c * 8 + gy] >> (7 - gx % 8)) & 1;
            }
            ASSERT_EQ(bitmap.pixels[y * bitmap.width + x], ink ? platform::kMessageInk : platform::kMessagePaper)
                << "at " << x << "," << y;
        }
    }
    // The bitmap still holds the last text, so an empty string has to reset the width to 0, the
    // sign that there is nothing to draw.
    platform::messageBitmap("", bitmap);
    EXPECT_EQ(bitmap.width, 0);
    platform::recordingMarkBitmap(bitmap);
    EXPECT_EQ(bitmap.width, 4 * 8 + 2 * platform::kMessagePad);
}

TEST(MessagePlaces, LetterboxWhereThereIsRoomElseThePicturesCorner) {
    // Sizes before scaling: 380x12 for the long message and 60x12 for the short one. Scale 2 makes
    // them 760x24 and 120x24, scale 3 makes them 1140x36 and 180x36.
    const int longWidth = 47 * 8 + 4, shortWidth = 7 * 8 + 4, height = 12;
    struct Case {
        const char* what;
        int outputWidth, outputHeight;
        Rect picture;
        int width;
        MessageCorner corner;
        Rect expected;
        int scale;
        bool overPicture;
    };
    // The margin is twice the scale, and a message in a bar above is centred in its height: (40 -
    // 24) / 2 = 8, and (532 - 12) / 2 = 260 in the narrow window. In a side bar it stands one
    // margin from the picture: 240 - 6 - 180 = 54. The long message at scale 3 needs 1140 pixels,
    // more than the 240 of the bar, so it goes into the picture at 240 + 6. In the narrow window
    // scale 2 would need 760 of 500 pixels, which leaves scale 1.
    const Case cases[] = {
        // 960x800: bars of 40 above and below, room for 24 + 2 * 4
        {"bar above", 960, 800, {0, 40, 960, 720}, longWidth, MessageCorner::TopLeft, {4, 8, 760, 24}, 2, false},
        {"bar above, right", 960, 800, {0, 40, 960, 720}, shortWidth, MessageCorner::TopRight,
         {960 - 4 - 120, 8, 120, 24}, 2, false},
        // full screen on 1280x1024: bars of 32, just enough
        {"full screen", 1280, 1024, {0, 32, 1280, 960}, longWidth, MessageCorner::TopLeft, {4, 4, 760, 24}, 2,
         false},
        // a 4:3 window: no letterbox
        {"no bars", 960, 720, {0, 0, 960, 720}, longWidth, MessageCorner::TopLeft, {4, 4, 760, 24}, 2, true},
        // 1920x1080: side bars of 240 at scale 3 take a short message only
        {"side bar", 1920, 1080, {240, 0, 1440, 1080}, shortWidth, MessageCorner::TopLeft,
         {240 - 6 - 180, 6, 180, 36}, 3, false},
        {"side bar, right", 1920, 1080, {240, 0, 1440, 1080}, shortWidth, MessageCorner::TopRight,
         {1680 + 6, 6, 180, 36}, 3, false},
        {"too wide for the side bar", 1920, 1080, {240, 0, 1440, 1080}, longWidth, MessageCorner::TopLeft,
         {246, 6, 1140, 36}, 3, true},
        // the smallest window: scale 1, a long message cut at the edge
        {"small", 320, 240, {0, 0, 320, 240}, 80 * 8 + 4, MessageCorner::TopLeft, {0, 2, 320, 12}, 1, true},
        // a narrow window: the scale shrinks until the message fits across
        {"narrow", 500, 1440, {0, 532, 500, 375}, longWidth, MessageCorner::TopLeft, {2, 260, 380, 12}, 1, false},
    };
    for (const Case& c : cases) {
        const MessagePlace place =
            platform::placeMessage(c.outputWidth, c.outputHeight, c.picture, c.width, height, c.corner);
        EXPECT_EQ(place.scale, c.scale) << c.what;
        EXPECT_EQ(place.overPicture, c.overPicture) << c.what;
        EXPECT_EQ(place.rect, c.expected) << c.what << ": " << place.rect.x << "," << place.rect.y << " "
                                          << place.rect.w << "x" << place.rect.h;
    }
}

// Drawn at scale 3: every bitmap pixel a 3x3 block of the same pixel, in the
// output's layout; nothing outside the rectangle or the rows asked for.
TEST(MessageDrawing, WholeBlocksInTheOutputsLayout) {
    static MessageBitmap bitmap;
    platform::messageBitmap("Hi", bitmap);
    const platform::PixelLayout bgrx{0, 8, 16, 0};
    const int width = 100, height = 60;
    MessagePlace place;
    place.scale = 3;
    place.rect = Rect{10, 5, bitmap.width * 3, bitmap.height * 3};
    // The fill value marks pixels that drawing has not touched, so a write outside the rectangle
    // shows up.
    std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * height, 0x12345678u);
    // in two bands, as a large window is drawn
    platform::drawMessage(bitmap, place, bgrx, out.data(), width, 0, 20);
    // The second band starts in the middle of the message and must go on with bitmap row (20 - 5)
    // / 3 = 5, not begin again at the top.
    platform::drawMessage(bitmap, place, bgrx, out.data(), width, 20, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inside = x >= 10 && x < 10 + place.rect.w && y >= 5 && y < 5 + place.rect.h;
            std::uint32_t expected = 0x12345678u;
            if (inside) {
                // Whole division turns output pixels into blocks: x = 10, 11 and 12 read bitmap
                // column 0, and x = 13 reads column 1.
                const std::uint32_t argb = bitmap.pixels[(y - 5) / 3 * bitmap.width + (x - 10) / 3];
                // Red moves from bit 16 to bit 0, green stays at bit 8, blue moves up to bit 16
                // and the top byte becomes 0: 0xFF112233 turns into 0x00332211.
                expected = ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
            }
            ASSERT_EQ(out[static_cast<std::size_t>(y) * width + x], expected) << x << "," << y;
        }
    }
    // a cut rectangle stops at its edge
    std::vector<std::uint32_t> narrow(static_cast<std::size_t>(width) * height, 0);
    // Seven pixels at scale 3 are two whole blocks and one column of a third, so column 7 is the
    // first that must keep its 0.
    place.rect = Rect{0, 0, 7, bitmap.height * 3};
    platform::drawMessage(bitmap, place, platform::kArgbLayout, narrow.data(), width, 0, height);
    for (int y = 0; y < place.rect.h; ++y) EXPECT_EQ(narrow[static_cast<std::size_t>(y) * width + 7], 0u);
}

TEST(Overlay, WhatStandsAtATime) {
    static platform::Overlay overlay;
    static platform::OverlayLayout layout;
    const Rect picture{0, 40, 960, 720};
    // With no message and no recording, both widths are 0; that is how a layout says that a part
    // is absent.
    platform::layOutOverlay(overlay, 0, 960, 800, picture, layout);
    EXPECT_EQ(layout.text.width, 0);
    EXPECT_EQ(layout.mark.width, 0);
    platform::showMessage(overlay.message, "speed max", 100);
    overlay.recording = true;
    platform::layOutOverlay(overlay, 200, 960, 800, picture, layout);
    EXPECT_GT(layout.text.width, 0);
    EXPECT_GT(layout.textPlace.rect.w, 0);
    EXPECT_GT(layout.mark.width, 0);
    // The text stands at the left and the mark at the right, and at this size the two must not
    // touch.
    EXPECT_GT(layout.markPlace.rect.x, layout.textPlace.rect.x + layout.textPlace.rect.w);
    // Exactly kMessageNs after the start the text is gone. The layout still holds the earlier
    // text, so its width must be set back to 0.
    platform::layOutOverlay(overlay, 100 + platform::kMessageNs, 960, 800, picture, layout);
    EXPECT_EQ(layout.text.width, 0) << "gone after its time";
    EXPECT_GT(layout.mark.width, 0) << "the mark stands while recording";
    overlay.enabled = false;
    // At time 200 the message would still stand and recording is still on, so only the enabled
    // flag can hide both.
    platform::layOutOverlay(overlay, 200, 960, 800, picture, layout);
    EXPECT_EQ(layout.text.width + layout.mark.width, 0) << "--no-osd";
}

}  // namespace
