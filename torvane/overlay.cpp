/*
 * Raises text out of the height field, so that the shading lights the letters like the landscape.
 * buildScrollText fills ScrollText; drawScroller and drawFrameRate hand their text to
 * drawOverlayText, which copies a band of LandscapeMap into ReliefMap and embosses the glyphs
 * there. LandscapeMap is only read here, which is what lets old text be wiped. The maps and
 * FontGlyphs in settings must be set before drawing.
 */
#include "torvane/overlay.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/machine/console.h"
#include "torvane/kernels.h"
#include "torvane/records.h"

namespace torvane {

std::array<char, kScrollTextSize> ScrollText{};

namespace {

// Appends literal text at the terminator of ScrollText.
void appendText(const char* text) {
    const std::size_t used = std::strlen(ScrollText.data());
    const std::size_t add = std::strlen(text);
    if (used + add >= ScrollText.size()) return;  // the fixed texts always fit
    // The extra byte carries the terminator along, so the next append finds the new end.
    std::memcpy(ScrollText.data() + used, text, add + 1);
}

// Appends count copies of the code page 437 character code.
void appendCode(std::uint8_t code, int count = 1) {
    // The zeros beyond count end the piece, so count may be 7 at most; a code of 0 would append
    // nothing.
    char piece[8] = {};
    for (int i = 0; i < count; ++i) piece[i] = static_cast<char>(code);
    appendText(piece);
}

constexpr std::uint8_t kHeart = 3;
constexpr std::uint8_t kBars = 240;
constexpr std::uint8_t kDegree = 248;
constexpr std::uint8_t kLowerHalf = 220;
constexpr std::uint8_t kUpperHalf = 223;
constexpr std::uint8_t kTriangle = 16;
constexpr std::uint8_t kGuillemet = 175;
constexpr std::uint8_t kShade = 177;
constexpr std::uint8_t kSmile = 1;
constexpr std::uint8_t kHouse = 127;
constexpr std::uint8_t kRing = 9;
constexpr std::uint8_t kClub = 5;

}  // namespace

void buildScrollText() {
    // Emptied first, as appendText looks for the terminator to find where to write.
    ScrollText.fill(0);

    appendCode(kHeart);
    appendText(" T o r v a n e ");
    appendCode(kHeart);
    appendText("   an interactive MULTICOLOR 2D BUMP LIGHTNING demo");
    appendText(" written in portable C++20");
    appendText(" ");
    appendCode(kHeart, 3);
    appendText(" The picture is a fractal landscape, which roughness can be changed with the <+> <-> keys ");
    appendCode(kHeart, 3);

    appendText(" The color palette is animated !!! <tab> turn this effect on or off ");
    appendCode(kBars, 3);

    appendText(" You can also change the size of the light source with the keys <p> and <l> ");
    appendCode(kDegree, 3);
    appendText(" <o> and <k> changes the moving radius and <i> and <j> the moving speed ");
    appendCode(kLowerHalf);
    appendCode(kUpperHalf);
    appendCode(kLowerHalf);

    appendText(" The color palette is also animated ");
    appendCode(kTriangle, 3);
    appendText(" <tab> turn this effect on or off ");
    appendCode(kGuillemet, 3);
    appendText(" All this stuff is comming with full source code ");
    appendCode(kShade, 3);
    appendText(" There are more demos on my home page ...");
    appendCode(kSmile, 3);
    appendText(" Take a look at ");
    appendText("torvane.example");
    appendText(" ");
    appendCode(kHouse, 3);

    appendText(" If you want to know how many pictures are drawn per second - no ... about how fast your "
               "compi is - press the <f> key ");
    appendCode(kRing, 3);
    appendText(" Are you interrested in used palette colors ... press the <c> key ");
    appendCode(kClub, 3);
}

// The sum is taken from LandscapeMap, not ReliefMap, so a pixel drawn twice rises only once: 100
// becomes 155 both times. There is no bounds check; callers keep x in 0..319 and y in 0..199.
void embossPixel(std::int16_t x, std::int16_t y) {
    const std::size_t o = static_cast<std::size_t>(y) * 320 + static_cast<std::size_t>(x);
    const std::uint8_t h = (*settings.LandscapeMap)[o];
    (*settings.ReliefMap)[o] = (h <= 200) ? static_cast<std::uint8_t>(h + 55) : std::uint8_t{255};
}

// Clips the 8x16 cell before drawing: at x = -7 only column 7 is left, at x = 319 only column 0.
// Rows 0 and 199 are skipped, so they keep their heights.
void drawGlyph(std::int16_t x, std::int16_t y, std::uint8_t code) {
    if (x < -7 || x > 319) return;
    const int cFirst = (x < 0) ? -x : 0;
    const int cLast = (x + 7 > 319) ? 319 - x : 7;
    const std::uint8_t* rows = settings.FontGlyphs + static_cast<std::size_t>(code) * 16;
    for (int r = 0; r < 16; ++r) {
        const int row = y + r;
        if (row < 1 || row > 198) continue;
        const std::uint8_t bits = rows[r];
        if (bits == 0) continue;
        for (int c = cFirst; c <= cLast; ++c) {
            if ((bits & (0x80u >> c)) != 0) {
                embossPixel(static_cast<std::int16_t>(x + c), static_cast<std::int16_t>(row));
            }
        }
    }
}

namespace {

// The characters drawString draws: indices first..last, none when first > last.
struct StringSpan {
    int first;
    int last;
};

// Narrows the loop to characters near the screen. Either end may take in one just outside, which
// drawGlyph drops: x = 160 with 30 characters gives last = 21, whose left edge is 320. Index n,
// the terminator, is included when the text ends on the screen and is drawn as code 0.
StringSpan stringSpan(std::int16_t x, const char* text) {
    const std::int16_t n = static_cast<std::int16_t>(std::strlen(text));
    const std::int16_t first = (x >= 0) ? std::int16_t{0} : static_cast<std::int16_t>(-x / 8);
    std::int16_t last = n;
    if (wrap16(8 * n + x) > 327) last = static_cast<std::int16_t>((328 - x) / 8);
    return StringSpan{first, last};
}

}  // namespace

void drawString(std::int16_t x, std::int16_t y, const char* text) {
    const StringSpan span = stringSpan(x, text);
    if (span.first > span.last) return;
    for (int i = span.first; i <= span.last; ++i) {
        drawGlyph(wrap16(x + 8 * (i - 1)), y, static_cast<std::uint8_t>(text[i]));
    }
}

// The band copied, then the plain loop of the embossing, a byte at a time.
void embossLiteral(const std::uint8_t* landscape, std::uint8_t* relief, const std::uint8_t* font, std::int16_t x,
                   std::int16_t y, const char* text, int first, int last) {
    const std::size_t band = static_cast<std::size_t>(y) * 320;
    // All 16 rows are copied unclipped, so y must lie in 0..184.
    std::memcpy(relief + band, landscape + band, 16 * 320);
    placeGlyphs(x, y, text, first, last, [&](const GlyphPlace& g) {
        const std::uint8_t* rows = font + static_cast<std::size_t>(g.code) * 16;
        const std::size_t o = static_cast<std::size_t>(g.y + g.firstRow()) * 320 + static_cast<std::size_t>(g.at);
        const std::uint8_t* from = landscape + o;
        std::uint8_t* to = relief + o;
        for (int r = g.firstRow(); r <= g.lastRow(); ++r, from += 320, to += 320) {
            // Byte c of rise is the height added at column c, the lowest byte at the left.
            const std::uint64_t rise = g.rise(rows[r]);
            for (int c = 0; c < 8; ++c) {
                const unsigned add = static_cast<unsigned>((rise >> (8 * c)) & 0xFFu);
                unsigned v = from[c] + add;
                if (v > 255u) v = 255u;
                // For a clipped glyph, a lower sum must not undo a raised pixel already in the
                // relief, so the larger value stays.
                if (g.clipped && to[c] > v) v = to[c];
                to[c] = static_cast<std::uint8_t>(v);
            }
        }
    });
}

// Restores the band, then draws the string as drawString does, with the
// kernel set in use; a string so long that it wraps round the 16-bit
// columns onto itself goes through drawString.
void drawOverlayText(std::int16_t x, std::int16_t y, const char* text) {
    const StringSpan span = stringSpan(x, text);
    // 8192 characters of 8 pixels make 65536, one full turn of 16 bits.
    if (span.last - span.first >= 8192) {
        const std::size_t o = static_cast<std::size_t>(y) * 320;
        std::memcpy(settings.ReliefMap->data() + o, settings.LandscapeMap->data() + o, 16 * 320);
        drawString(x, y, text);
        return;
    }
    // The maps and the font are passed in, as the byte stores could
    // otherwise be taken to change the pointers in the settings.
    Kernels.emboss(settings.LandscapeMap->data(), settings.ReliefMap->data(), settings.FontGlyphs, x, y, text,
                   span.first, span.last);
}

void drawScroller() {
    drawOverlayText(wrap16(320 - settings.scrollPos), kScrollRow, ScrollText.data());
    const int n = static_cast<int>(std::strlen(ScrollText.data()));
    // The 40 extra cells are one screen width (40 * 8 = 320), so the text has gone on the left
    // before it enters again on the right. At most 1023 characters give 8504, which fits 16 bits.
    const std::int16_t period = wrap16((n + 40) * 8);
    const auto sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(settings.scrollPos) +
                                               static_cast<std::uint32_t>(std::int32_t{settings.textSpeed}));
    // The remainder keeps the overshoot, so the speed stays even across the wrap: with a period of
    // 8000, 7999 + 3 goes on at 2.
    settings.scrollPos = sum % period;
}

double elapsedSeconds() {
    // The difference stays right when the tick counter wraps past zero: 3 less 0xFFFFFFFE is 5.
    const auto ticks = static_cast<std::int32_t>(platform::biosTicks() - startTick);
    return ticks * platform::kSecondsPerTick;
}

char* formatRate(std::int32_t rate, char* buffer) {
    char digits[12];
    int count = 0;
    // Work on the magnitude in 64 bits so that the lowest value has one too.
    std::int64_t v = rate;
    const bool negative = v < 0;
    if (negative) v = -v;
    // Runs at least once so that 0 gives one digit. Digits come out lowest first, 205 as 5, 0, 2,
    // and are then copied in reverse.
    do {
        digits[count++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    char* p = buffer;
    if (negative) *p++ = '-';
    while (count > 0) *p++ = digits[--count];
    *p = '\0';
    return buffer;
}

void drawFrameRate() {
    const double seconds = elapsedSeconds();
    char text[12] = {};
    // With no tick passed since the last new landscape the rate has no
    // value; the band is then cleared and shows nothing.
    if (seconds != 0.0) {
        // This is the mean since the last new landscape, not the momentary rate: 100 frames in 3
        // seconds show 33.
        double rate = std::trunc(settings.frameCounter / seconds);
        constexpr double lowest = std::numeric_limits<std::int32_t>::min();
        constexpr double highest = std::numeric_limits<std::int32_t>::max();
        // Converting a double outside the 32-bit range is undefined, so the rate is clamped first.
        if (rate < lowest) rate = lowest;
        if (rate > highest) rate = highest;
        formatRate(static_cast<std::int32_t>(rate), text);
    }
    drawOverlayText(160, kRateRow, text);
}

}  // namespace torvane
