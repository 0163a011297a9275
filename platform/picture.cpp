// The adapter's picture as pixels, and its scaling to the window.
#include "platform/picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/display.h"

namespace platform {

namespace {

constexpr int kGlyphHeight = 16;
// The cursor: scan lines 13 and 14 of the 16-line cell.
constexpr int kCursorFirstLine = 13;
constexpr int kCursorLastLine = 14;
// The product is formed in 64 bits before the division, so that less than 1 ns is lost.
constexpr std::int64_t kCursorBlinkNs = 8LL * kRetraceNumerator / kRetraceDenominator;
constexpr std::int64_t kCharacterBlinkNs = 16LL * kRetraceNumerator / kRetraceDenominator;
// Sharp scaling smooths each edge over this part of an output pixel.
constexpr double kEdgeWidth = 0.5;

// Paints the text rows from firstRow up to, not including, endRow, clipped to the screen. pixels
// is the top left of the whole screen, not of firstRow, so a partial redraw lands in its place.
void rasterizeText(const Snapshot& s, BlinkPhase blink, int cellWidth, std::uint32_t* pixels, int firstRow = 0,
                   int endRow = kTextRows) {
    std::uint32_t colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = dacToArgb(textColours()[i]);
    const int pitch = kTextColumns * cellWidth;
    for (int row = std::max(0, firstRow); row < std::min(endRow, kTextRows); ++row) {
        for (int column = 0; column < kTextColumns; ++column) {
            const TextCell cell = s.text[row][column];
            // Bit 7 is the blink flag, so only three bits are left for the background: attribute
            // 0x9E is colour 14 on colour 1, blinking.
            const std::uint32_t background = colours[(cell.attribute >> 4) & 7];
            const bool hidden = (cell.attribute & 0x80) && !blink.charactersOn;
            const std::uint32_t foreground = hidden ? background : colours[cell.attribute & 15];
            const std::uint8_t* glyph = kFont8x16 + cell.character * kGlyphHeight;
            // line graphics carry their eighth column into the ninth
            const bool lineGraphic = cell.character >= 0xC0 && cell.character <= 0xDF;
            const bool cursorHere = blink.cursorOn && row == s.cursorRow && column == s.cursorColumn;
            // With 9-dot cells the pitch is 720, so row 1, column 2 starts at 1 * 16 * 720 + 2 * 9
            // = 11538.
            std::uint32_t* out = pixels + row * kGlyphHeight * pitch + column * cellWidth;
            for (int line = 0; line < kGlyphHeight; ++line, out += pitch) {
                if (cursorHere && line >= kCursorFirstLine && line <= kCursorLastLine) {
                    // Taken from the attribute, not from foreground, so that the cursor keeps its
                    // colour while the character under it is blinked off.
                    const std::uint32_t cursor = colours[cell.attribute & 15];
                    for (int x = 0; x < cellWidth; ++x) out[x] = cursor;
                    continue;
                }
                const std::uint8_t bits = glyph[line];
                for (int x = 0; x < 8; ++x) out[x] = (bits & (0x80u >> x)) ? foreground : background;
                if (cellWidth == 9) out[8] = (lineGraphic && (bits & 1u)) ? foreground : background;
            }
        }
    }
}

// Converts the palette once, so that each of the 64000 pixels costs one lookup. The rows are
// written without gaps, 320 pixels apart.
void rasterizeGraphics(const Snapshot& s, std::uint32_t* pixels) {
    std::uint32_t colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = dacToArgb(s.dac[i]);
    const std::uint8_t* in = s.screen.data();
    for (std::size_t i = 0; i < kSurfaceBytes; ++i) pixels[i] = colours[in[i]];
}

// a * (256 - w) + b * w over 256, per 8-bit channel, rounded; opaque.
inline std::uint32_t blend(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    const std::uint32_t v = 256 - w;
    // Red and blue are computed in one word. A channel reaches at most 255 * 256 + 128 = 65408,
    // which fits its 16 bits, so blue cannot carry into red. The added 0x80 in each channel
    // rounds: 0 and 255 at w = 64 give 64.
    const std::uint32_t rb = (((a & 0xFF00FFu) * v + (b & 0xFF00FFu) * w + 0x800080u) >> 8) & 0xFF00FFu;
    const std::uint32_t g = (((a & 0x00FF00u) * v + (b & 0x00FF00u) * w + 0x008000u) >> 8) & 0x00FF00u;
    return 0xFF000000u | rb | g;
}

}  // namespace

// Copies only what the current mode shows. The other mode's fields in out keep their old contents,
// so a reader has to look at out.mode first.
void takeSnapshot(Snapshot& out) {
    const PlatformState& s = pc();
    out.mode = s.videoMode;
    if (s.videoMode == kModeGraphics) {
        out.screen = s.screen;
        out.dac = s.dac;
    } else {
        std::memcpy(out.text, s.text, sizeof out.text);
        out.cursorRow = static_cast<std::uint8_t>(s.cursorRow);
        out.cursorColumn = static_cast<std::uint8_t>(s.cursorColumn);
    }
}

std::uint32_t dacToArgb(const PaletteEntry& e) {
    return 0xFF000000u | static_cast<std::uint32_t>(dacTo8Bit(e.red)) << 16 |
           static_cast<std::uint32_t>(dacTo8Bit(e.green)) << 8 | dacTo8Bit(e.blue);
}

// Both phases start switched on at t = 0 and change with each full period; a time before 0 counts
// as 0.
BlinkPhase blinkPhaseAt(std::int64_t t) {
    if (t < 0) t = 0;
    return BlinkPhase{(t / kCursorBlinkNs) % 2 == 0, (t / kCharacterBlinkNs) % 2 == 0};
}

// The result is later than t even when t lies exactly on a change, so a caller that sleeps until
// then moves forward.
std::int64_t nextBlinkChangeNs(std::int64_t t) {
    if (t < 0) return 0;
    return (t / kCursorBlinkNs + 1) * kCursorBlinkNs;  // every character change is a cursor change too
}

// Looks at the text cells whatever the mode is; after a graphics snapshot they are left over from
// earlier, so check the mode first.
bool hasBlinkingCharacters(const Snapshot& s) {
    for (const auto& row : s.text)
        for (const TextCell& cell : row)
            if (cell.attribute & 0x80) return true;
    return false;
}

// Writes the rows without gaps and reports the size used. pixels needs room for 320 x 200 in
// graphics and for up to 720 x 400 in text. Graphics ignores blink and cellWidth; in text a
// cellWidth other than 8 means 9.
void rasterize(const Snapshot& s, BlinkPhase blink, std::uint32_t* pixels, int& width, int& height, int cellWidth) {
    if (s.mode == kModeGraphics) {
        rasterizeGraphics(s, pixels);
        width = kScreenWidth;
        height = kScreenHeight;
    } else {
        cellWidth = cellWidth == 8 ? 8 : 9;
        rasterizeText(s, blink, cellWidth, pixels);
        width = kTextColumns * cellWidth;
        height = kTextPixelHeight;
    }
}

// Redraws part of a picture that rasterize made: pass the same pixels and cell width, or the rows
// land elsewhere. The mode is not checked, so s has to be a text snapshot.
void rasterizeTextRows(const Snapshot& s, BlinkPhase blink, int cellWidth, std::uint32_t* pixels, int firstRow,
                       int endRow) {
    rasterizeText(s, blink, cellWidth == 8 ? 8 : 9, pixels, firstRow, endRow);
}

int textCellWidthFor(ScaleMode mode, int outputWidth, int outputHeight) {
    if (mode == ScaleMode::Integer)  // the 9-dot screen once it fits whole
        return outputWidth < kTextPixelWidth || outputHeight < kTextPixelHeight ? 8 : 9;
    // An output of 640x480 has a letterbox 640 wide, less than the 9-dot screen, so the cells get
    // 8 dots.
    return letterbox(outputWidth, outputHeight).w < kTextPixelWidth ? 8 : 9;
}

// The largest 4:3 rectangle in the output, centred, with the derived side rounded to the nearest
// pixel. 1920x1080 is too wide: w = 4321 / 3 = 1440, x = 240. 1280x1024 is too high: h = 3842 / 4
// = 960, y = 32.
Rect letterbox(int outputWidth, int outputHeight) {
    Rect r{0, 0, std::max(0, outputWidth), std::max(0, outputHeight)};
    if (r.w * 3 > r.h * 4) {
        r.w = (r.h * 4 + 1) / 3;
        r.x = (outputWidth - r.w) / 2;
    } else {
        r.h = (r.w * 3 + 2) / 4;
        r.y = (outputHeight - r.h) / 2;
    }
    return r;
}

Rect pictureRect(ScaleMode mode, int sourceWidth, int sourceHeight, int outputWidth, int outputHeight) {
    // a source larger than the output cannot be shown whole at any whole
    // factor: it is scaled down into the letterbox
    if (mode != ScaleMode::Integer || sourceWidth > outputWidth || sourceHeight > outputHeight)
        return letterbox(outputWidth, outputHeight);
    // whole factors: for each height factor the width factor nearest to 4:3
    // (by ratio) that fits; the largest such pair
    int bestX = 1, bestY = 1;
    // For 320x200 in 1920x1080 the first fy is 5 and ideal is 4.17; 4 is nearer than 5 and fits,
    // so the picture is 1280x1000 at (320, 40). When neither width fits, the next smaller fy is
    // tried.
    for (int fy = outputHeight / sourceHeight; fy >= 1; --fy) {
        const double ideal = 4.0 * sourceHeight * fy / (3.0 * sourceWidth);
        int fx = 0;
        for (int candidate : {static_cast<int>(std::floor(ideal)), static_cast<int>(std::ceil(ideal))}) {
            // At fy = 1 a 320x200 source has ideal 0.83, whose floor of 0 is no factor; this
            // passes over it and leaves 1.
            if (candidate < 1 || sourceWidth * candidate > outputWidth) continue;
            if (fx == 0 || std::fabs(std::log(candidate / ideal)) < std::fabs(std::log(fx / ideal)))
                fx = candidate;
        }
        if (fx > 0) {
            bestX = fx;
            bestY = fy;
            break;
        }
    }
    // When no height factor finds a width that fits, the factors are still 1 and 1, which fit
    // because larger sources went to the letterbox above.
    Rect r{0, 0, sourceWidth * bestX, sourceHeight * bestY};
    r.x = (outputWidth - r.w) / 2;
    r.y = (outputHeight - r.h) / 2;
    return r;
}

// Gives for each output pixel a source index and the weight, 0 to 255, of the source pixel after
// it. scaleImage relies on a nonzero weight meaning that index + 1 exists; keep that true in every
// branch.
void buildScaleAxis(ScaleMode mode, int sourceSize, int outputSize, ScaleAxis& axis) {
    axis.index.assign(static_cast<std::size_t>(std::max(0, outputSize)), 0);
    axis.weight.assign(static_cast<std::size_t>(std::max(0, outputSize)), 0);
    if (sourceSize <= 0 || outputSize <= 0) return;
    const double ratio = static_cast<double>(sourceSize) / outputSize;  // source pixels per output pixel
    for (int o = 0; o < outputSize; ++o) {
        const double centre = (o + 0.5) * ratio;  // in source pixels
        // Without blending, the source pixel under the centre is taken: from 320 to 640, output
        // pixel 3 has its centre at 1.75 and takes pixel 1.
        int index = std::clamp(static_cast<int>(std::floor(centre)), 0, sourceSize - 1);
        int weight = 0;
        if (mode == ScaleMode::Sharp) {
            if (outputSize >= sourceSize) {
                // the source edge nearest to the centre, in output pixels
                const int edge = static_cast<int>(std::lround(centre));
                if (edge > 0 && edge < sourceSize) {
                    // From 2 to 3 pixels, output pixel 1 has its centre right on the edge: offset
                    // 0, weight 128, an even mix of both. At whole factors the edges fall between
                    // output pixels, 0.5 from the nearest centre, so nothing is blended.
                    const double offset = (o + 0.5) - edge / ratio;
                    if (std::fabs(offset) < kEdgeWidth / 2) {
                        index = edge - 1;
                        weight = static_cast<int>(std::lround((offset / kEdgeWidth + 0.5) * 256));
                    }
                }
            } else {
                // When shrinking, the two source pixels whose centres enclose the output centre
                // are mixed. From 4 to 3, output pixel 0 has p = 0.17, so index 0 and weight 43.
                const double p = centre - 0.5;
                const int i = static_cast<int>(std::floor(p));
                if (i < 0) {
                    index = 0;
                } else if (i >= sourceSize - 1) {
                    index = sourceSize - 1;
                } else {
                    index = i;
                    weight = static_cast<int>(std::lround((p - i) * 256));
                }
            }
            // Rounding can reach 256, which is wholly the next pixel; it is stored as that pixel
            // with weight 0, so that it is copied and not blended.
            if (weight >= 256) {
                ++index;
                weight = 0;
            }
        }
        axis.index[static_cast<std::size_t>(o)] = static_cast<std::uint16_t>(index);
        axis.weight[static_cast<std::size_t>(o)] = static_cast<std::uint16_t>(weight);
    }
}

// Has to run before scaleImage, which takes all its sizes from s. With unchanged sizes and mode it
// returns at once, so it can be called for every picture.
void prepareScaler(Scaler& s, ScaleMode mode, int sourceWidth, int sourceHeight, int outputWidth,
                   int outputHeight) {
    if (s.mode == mode && s.sourceWidth == sourceWidth && s.sourceHeight == sourceHeight &&
        s.outputWidth == outputWidth && s.outputHeight == outputHeight)
        return;
    s.mode = mode;
    s.sourceWidth = sourceWidth;
    s.sourceHeight = sourceHeight;
    s.outputWidth = outputWidth;
    s.outputHeight = outputHeight;
    buildScaleAxis(mode, sourceWidth, outputWidth, s.x);
    buildScaleAxis(mode, sourceHeight, outputHeight, s.y);
    // Room for every source row at the output's width: the result of scaleImage's first pass.
    s.rowCache.assign(static_cast<std::size_t>(std::max(0, sourceHeight)) *
                          static_cast<std::size_t>(std::max(0, outputWidth)),
                      0);
}

// Scales across first and down second, so that a source row used by several output rows is scaled
// across only once. source has no gaps between its rows; the output pitch counts pixels, not
// bytes, and what lies beyond the output width is left untouched.
void scaleImage(Scaler& s, const std::uint32_t* source, std::uint32_t* output, int outputPitchPixels) {
    const int ow = s.outputWidth;
    const std::uint16_t* xi = s.x.index.data();
    const std::uint16_t* xw = s.x.weight.data();
    // each source row scaled across once
    for (int r = 0; r < s.sourceHeight; ++r) {
        const std::uint32_t* in = source + static_cast<std::size_t>(r) * static_cast<std::size_t>(s.sourceWidth);
        std::uint32_t* out = s.rowCache.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(ow);
        for (int x = 0; x < ow; ++x) {
            const std::uint32_t w = xw[x];
            // The test for 0 is more than a short cut: at weight 0 the index may be the last
            // pixel, and index + 1 would lie past the row.
            out[x] = w == 0 ? in[xi[x]] : blend(in[xi[x]], in[xi[x] + 1], w);
        }
    }
    // then rows taken or blended
    for (int y = 0; y < s.outputHeight; ++y) {
        std::uint32_t* out = output + static_cast<std::size_t>(y) * static_cast<std::size_t>(outputPitchPixels);
        const std::uint32_t w = s.y.weight[static_cast<std::size_t>(y)];
        const std::uint32_t* a =
            s.rowCache.data() + static_cast<std::size_t>(s.y.index[static_cast<std::size_t>(y)]) * static_cast<std::size_t>(ow);
        if (w == 0) {
            std::memcpy(out, a, static_cast<std::size_t>(ow) * sizeof(std::uint32_t));
        } else {
            // The row below exists, as a nonzero weight is not given to the last source row.
            const std::uint32_t* b = a + ow;
            for (int x = 0; x < ow; ++x) out[x] = blend(a[x], b[x], w);
        }
    }
}

}  // namespace platform
