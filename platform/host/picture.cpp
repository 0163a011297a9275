// The adapter's picture as pixels, and its scaling to the window.
#include "platform/host/picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/machine/display.h"
#include "platform/machine/kernels.h"
#include "platform/machine/rom_fonts.h"
#include "platform/machine/state.h"

namespace platform {

namespace {

// Each glyph is 16 bytes in the font, one per scan line, so this height also serves as the stride
// from one character's glyph to the next.
constexpr int kGlyphHeight = 16;
// The cursor: scan lines 13 and 14 of the 16-line cell.
constexpr int kCursorFirstLine = 13;
constexpr int kCursorLastLine = 14;
// The multiplication comes before the division so that integer arithmetic drops a fraction only
// once, at the end.
constexpr std::int64_t kCursorBlinkNs = 8LL * kRetraceNumerator / kRetraceDenominator;
constexpr std::int64_t kCharacterBlinkNs = 16LL * kRetraceNumerator / kRetraceDenominator;
// Sharp scaling smooths each edge over this part of an output pixel.
constexpr double kEdgeWidth = 0.5;

// cellWidth must be 8 or 9, which both callers see to. pixels points at text row 0 even when
// firstRow is later, so a partial redraw lands where a full one would.
void rasterizeText(const Snapshot& s, BlinkPhase blink, int cellWidth, const PixelLayout& layout,
                   std::uint32_t* pixels, int firstRow = 0, int endRow = kTextRows) {
    // The 16 text colours are converted once per call, so the cell loop only looks them up.
    std::uint32_t colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = dacToPixel(textColours()[i], layout);
    const int pitch = kTextColumns * cellWidth;
    // Rows outside the screen are clipped here, so a caller may pass a range that is too wide or
    // empty.
    for (int row = std::max(0, firstRow); row < std::min(endRow, kTextRows); ++row) {
        for (int column = 0; column < kTextColumns; ++column) {
            const TextCell cell = s.text[row][column];
            // Only three bits choose the background, because bit 7 is the blink flag. Attribute
            // 0x9E gives background 1, foreground 14 and blinking.
            const std::uint32_t background = colours[(cell.attribute >> 4) & 7];
            // A blinking character in its off phase is drawn in its own background colour, which
            // hides the glyph but still repaints the cell.
            const bool hidden = (cell.attribute & 0x80) && !blink.charactersOn;
            const std::uint32_t foreground = hidden ? background : colours[cell.attribute & 15];
            const std::uint8_t* glyph = kFont8x16 + cell.character * kGlyphHeight;
            // line graphics carry their eighth column into the ninth
            const bool lineGraphic = cell.character >= 0xC0 && cell.character <= 0xDF;
            // The row is compared as a screen row, so a partial redraw draws the cursor only when
            // its row is in the range.
            const bool cursorHere = blink.cursorOn && row == s.cursorRow && column == s.cursorColumn;
            // With 9-pixel cells the pitch is 720, so row 2, column 3 starts at 2 * 16 * 720 + 27
            // = 23067.
            std::uint32_t* out = pixels + row * kGlyphHeight * pitch + column * cellWidth;
            for (int line = 0; line < kGlyphHeight; ++line, out += pitch) {
                if (cursorHere && line >= kCursorFirstLine && line <= kCursorLastLine) {
                    // The cursor takes the attribute's foreground and not the variable above, so
                    // it stays visible over a character that is blinked off. It also fills the
                    // ninth column.
                    const std::uint32_t cursor = colours[cell.attribute & 15];
                    for (int x = 0; x < cellWidth; ++x) out[x] = cursor;
                    continue;
                }
                const std::uint8_t bits = glyph[line];
                // The top bit is the leftmost pixel.
                for (int x = 0; x < 8; ++x) out[x] = (bits & (0x80u >> x)) ? foreground : background;
                // The ninth column is background except in line graphics, where it repeats bit 0,
                // the eighth pixel. Without that, horizontal lines would show a gap at every cell.
                if (cellWidth == 9) out[8] = (lineGraphic && (bits & 1u)) ? foreground : background;
            }
        }
    }
}

// The DAC is converted once into a table, and every picture byte then costs one lookup.
void rasterizeGraphics(const Snapshot& s, const PixelLayout& layout, std::uint32_t* pixels) {
    std::uint32_t colours[256];
    dacPixels(s.dac, layout, colours);
    const std::uint8_t* in = s.screen.data();
    for (std::size_t i = 0; i < kSurfaceBytes; ++i) pixels[i] = colours[in[i]];
}

// count copies of c from out on, in stores of four pixels: up to three
// more pixels after the run are written too (the next run or the room at
// the end of the row cache takes them).
using Pixels4 = std::uint32_t __attribute__((vector_size(16)));
// At least four pixels are written even for a count of 1, and a count of 5 writes eight. Callers
// must therefore fill from left to right, so that the next run overwrites the excess. memcpy
// allows any alignment of out.
inline void fillRun(std::uint32_t* out, std::uint32_t c, int count) {
    const Pixels4 four = {c, c, c, c};
    std::memcpy(out, &four, sizeof four);  // most runs at usual sizes: up to four pixels
    for (int k = 4; k < count; k += 4) std::memcpy(out + k, &four, sizeof four);
}

constexpr std::size_t kRunSlack = 8;

// Source row r scaled across: in the row cache, or in the rows the
// scaler was given.
std::uint32_t* cacheRow(Scaler& s, int row) {
    // Rows given through keepRowsIn take precedence over the cache and have their own pitch;
    // cached rows are packed at outputWidth.
    std::uint32_t* rows = s.rows ? s.rows : s.rowCache.data();
    const std::size_t pitch = s.rows ? s.rowPitch : static_cast<std::size_t>(s.outputWidth);
    return rows + static_cast<std::size_t>(row) * pitch;
}
// The cast only shares the address computation; the result is const again, so the vertical pass
// can work on a const Scaler.
const std::uint32_t* cacheRow(const Scaler& s, int row) { return cacheRow(const_cast<Scaler&>(s), row); }

}  // namespace

// The fields of the other mode keep what an earlier call left in them, so readers must check mode
// first. timeNs is not set here.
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

std::uint32_t dacToArgb(const PaletteEntry& e) { return dacToPixel(e, kArgbLayout); }

// Each channel is widened to 32 bits unsigned before the shift, so a layout may place one in the
// top byte without touching a sign bit.
std::uint32_t dacToPixel(const PaletteEntry& e, const PixelLayout& layout) {
    return layout.opaque | static_cast<std::uint32_t>(dacTo8Bit(e.red)) << layout.redShift |
           static_cast<std::uint32_t>(dacTo8Bit(e.green)) << layout.greenShift |
           static_cast<std::uint32_t>(dacTo8Bit(e.blue)) << layout.blueShift;
}

void dacPixels(const Palette& dac, const PixelLayout& layout, std::uint32_t out[256]) {
    for (std::size_t i = 0; i < 256; ++i) out[i] = dacToPixel(dac[i], layout);
}

// Both phases start on at time 0 and are on in even periods. At 2.5 cursor periods the cursor is
// on again (period 2) while blinking characters are off (period 1). A negative time counts as 0.
BlinkPhase blinkPhaseAt(std::int64_t t) {
    if (t < 0) t = 0;
    return BlinkPhase{(t / kCursorBlinkNs) % 2 == 0, (t / kCharacterBlinkNs) % 2 == 0};
}

// The result is strictly later than a t that is not negative: exactly at the start of period 2 it
// gives the start of period 3.
std::int64_t nextBlinkChangeNs(std::int64_t t) {
    if (t < 0) return 0;
    return (t / kCursorBlinkNs + 1) * kCursorBlinkNs;  // every character change is a cursor change too
}

// This looks at the text array whatever the mode is, and in graphics mode that array may hold an
// older text screen.
bool hasBlinkingCharacters(const Snapshot& s) {
    for (const auto& row : s.text)
        for (const TextCell& cell : row)
            if (cell.attribute & 0x80) return true;
    return false;
}

// The pixels are packed with no gap between rows, so the returned width is also the pitch. A
// buffer of kSourceMaxPixels holds either mode. Graphics mode ignores blink and cellWidth.
void rasterize(const Snapshot& s, BlinkPhase blink, std::uint32_t* pixels, int& width, int& height, int cellWidth,
               const PixelLayout& layout) {
    if (s.mode == kModeGraphics) {
        rasterizeGraphics(s, layout, pixels);
        width = kScreenWidth;
        height = kScreenHeight;
    } else {
        // Any width other than 8 becomes 9, the only other cell the text loop can draw.
        cellWidth = cellWidth == 8 ? 8 : 9;
        rasterizeText(s, blink, cellWidth, layout, pixels);
        width = kTextColumns * cellWidth;
        height = kTextPixelHeight;
    }
}

void rasterizeTextRows(const Snapshot& s, BlinkPhase blink, int cellWidth, std::uint32_t* pixels, int firstRow,
                       int endRow, const PixelLayout& layout) {
    rasterizeText(s, blink, cellWidth == 8 ? 8 : 9, layout, pixels, firstRow, endRow);
}

int textCellWidthFor(ScaleMode mode, int outputWidth, int outputHeight) {
    // The integer mode tests the output itself, since its picture may fill more than the
    // letterbox: 800x600 gets 9-dot cells, 640x480 gets 8-dot ones.
    if (mode == ScaleMode::Integer)  // the 9-dot screen once it fits whole
        return outputWidth < kTextPixelWidth || outputHeight < kTextPixelHeight ? 8 : 9;
    // For 960x540 the letterbox is exactly 720 wide, so the cells are 9 dots.
    return letterbox(outputWidth, outputHeight).w < kTextPixelWidth ? 8 : 9;
}

Rect letterbox(int outputWidth, int outputHeight) {
    Rect r{0, 0, std::max(0, outputWidth), std::max(0, outputHeight)};
    // Cross-multiplying compares the shape with 4:3 without fractions. 1920x1080 is too wide (5760
    // > 4320), so the width becomes 4321 / 3 = 1440 and x is 240.
    if (r.w * 3 > r.h * 4) {
        r.w = (r.h * 4 + 1) / 3;
        r.x = (outputWidth - r.w) / 2;
    } else {
        // Adding 2 before dividing by 4 rounds to the nearest height: 1000x1000 gives 3002 / 4 =
        // 750 and y is 125.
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
    // The tallest factor is tried first and the first one with a fitting width wins. For 320x200
    // in 1920x1080, fy is 5 and the ideal width factor 4.17; 4 is nearer than 5, so the picture is
    // 1280x1000 at (320, 40).
    for (int fy = outputHeight / sourceHeight; fy >= 1; --fy) {
        const double ideal = 4.0 * sourceHeight * fy / (3.0 * sourceWidth);
        int fx = 0;
        for (int candidate : {static_cast<int>(std::floor(ideal)), static_cast<int>(std::ceil(ideal))}) {
            // Rejecting a candidate of 0 also keeps the logarithm below defined, as the ideal can
            // be under 1.
            if (candidate < 1 || sourceWidth * candidate > outputWidth) continue;
            // The logarithm measures error as a ratio, so twice too wide counts the same as twice
            // too narrow.
            if (fx == 0 || std::fabs(std::log(candidate / ideal)) < std::fabs(std::log(fx / ideal)))
                fx = candidate;
        }
        if (fx > 0) {
            bestX = fx;
            bestY = fy;
            break;
        }
    }
    Rect r{0, 0, sourceWidth * bestX, sourceHeight * bestY};
    r.x = (outputWidth - r.w) / 2;
    r.y = (outputHeight - r.h) / 2;
    return r;
}

// index and weight are 16 bits wide, which limits the sizes an axis can describe. A source size
// that is not positive leaves the whole axis at zero.
void buildScaleAxis(ScaleMode mode, int sourceSize, int outputSize, ScaleAxis& axis) {
    axis.index.assign(static_cast<std::size_t>(std::max(0, outputSize)), 0);
    axis.weight.assign(static_cast<std::size_t>(std::max(0, outputSize)), 0);
    if (sourceSize <= 0 || outputSize <= 0) return;
    const double ratio = static_cast<double>(sourceSize) / outputSize;  // source pixels per output pixel
    for (int o = 0; o < outputSize; ++o) {
        // Sampling at the middle of the output pixel keeps the scale symmetric: from 320 to 960,
        // output pixel 4 has centre 1.5 and takes source pixel 1.
        const double centre = (o + 0.5) * ratio;  // in source pixels
        int index = std::clamp(static_cast<int>(std::floor(centre)), 0, sourceSize - 1);
        int weight = 0;
        if (mode == ScaleMode::Sharp) {
            if (outputSize >= sourceSize) {
                // the source edge nearest to the centre, in output pixels
                const int edge = static_cast<int>(std::lround(centre));
                // The outer borders of the picture have no pixel on their far side, so nothing is
                // blended there.
                if (edge > 0 && edge < sourceSize) {
                    // The distance from this pixel's centre to the edge is measured in output
                    // pixels, so the smoothing is equally wide at every size.
                    const double offset = (o + 0.5) - edge / ratio;
                    if (std::fabs(offset) < kEdgeWidth / 2) {
                        index = edge - 1;
                        // The weight rises from 0 through 128 on the edge towards 256. Scaling 2
                        // pixels to 5, output pixel 2 sits right on the edge and becomes an even
                        // blend of both.
                        weight = static_cast<int>(std::lround((offset / kEdgeWidth + 0.5) * 256));
                    }
                }
            } else {
                // Measured from source pixel centres, the fraction of p is the share of the next
                // pixel. Scaling 4 to 2, output pixel 0 has p = 0.5 and blends source pixels 0 and
                // 1 equally.
                const double p = centre - 0.5;
                const int i = static_cast<int>(std::floor(p));
                if (i < 0) {
                    index = 0;
                } else if (i >= sourceSize - 1) {
                    // The last source pixel has no neighbour to blend with, so its weight stays 0.
                    index = sourceSize - 1;
                } else {
                    index = i;
                    weight = static_cast<int>(std::lround((p - i) * 256));
                }
            }
            // A full weight becomes the next pixel unblended. Stored weights thus stay within
            // 0..255, and a weight other than 0 guarantees that index + 1 exists, which the
            // vertical pass relies on.
            if (weight >= 256) {
                ++index;
                weight = 0;
            }
        }
        axis.index[static_cast<std::size_t>(o)] = static_cast<std::uint16_t>(index);
        axis.weight[static_cast<std::size_t>(o)] = static_cast<std::uint16_t>(weight);
    }
}

// Call this before either pass. When nothing changed it returns early and the cached rows survive,
// which partial updates need; a rebuild zeroes the cache, so every source row must be scaled
// again.
void prepareScaler(Scaler& s, ScaleMode mode, int sourceWidth, int sourceHeight, int outputWidth,
                   int outputHeight) {
    const KernelSet set = kernelSet();
    // The cache always has its slack once built, so an empty one marks a scaler that was never
    // prepared.
    if (s.mode == mode && s.sourceWidth == sourceWidth && s.sourceHeight == sourceHeight &&
        s.outputWidth == outputWidth && s.outputHeight == outputHeight && !s.rowCache.empty() &&
        s.kernels.set == set && s.kernels.across != nullptr)
        return;
    s.kernels = pictureKernels(set);
    s.mode = mode;
    s.sourceWidth = sourceWidth;
    s.sourceHeight = sourceHeight;
    s.outputWidth = outputWidth;
    s.outputHeight = outputHeight;
    buildScaleAxis(mode, sourceWidth, outputWidth, s.x);
    buildScaleAxis(mode, sourceHeight, outputHeight, s.y);
    // the output row as runs: plain pixels of one source pixel together,
    // each blend on its own
    s.runs.clear();
    for (int o = 0; o < outputWidth; ++o) {
        const auto source = s.x.index[static_cast<std::size_t>(o)];
        const auto weight = s.x.weight[static_cast<std::size_t>(o)];
        // Scaling 2 pixels to 5 in sharp mode gives three runs: two plain pixels of source 0, one
        // blend of weight 128, two plain pixels of source 1.
        if (weight == 0 && !s.runs.empty() && s.runs.back().weight == 0 && s.runs.back().source == source) {
            ++s.runs.back().count;
            continue;
        }
        const auto next = static_cast<std::uint16_t>(std::min(source + 1, sourceWidth - 1));
        s.runs.push_back(ScaleRun{static_cast<std::uint16_t>(o), 1, source, next, weight});
    }
    s.repeats = 0;
    // The factor is capped because repeatFrom has room for kMostRepeats at most.
    if (sourceWidth > 0 && outputWidth % sourceWidth == 0 && outputWidth / sourceWidth <= static_cast<int>(kMostRepeats)) {
        const int k = outputWidth / sourceWidth;
        bool whole = true;
        // The finished axis is checked rather than assumed: every output pixel o must be unblended
        // and come from source pixel o / k.
        for (int o = 0; o < outputWidth && whole; ++o)
            whole = s.x.weight[static_cast<std::size_t>(o)] == 0 && s.x.index[static_cast<std::size_t>(o)] == o / k;
        if (whole) {
            s.repeats = static_cast<std::uint32_t>(k);
            repeatSources(s.repeats, s.repeatFrom);
        }
    }
    // The vector kernels take 32-bit entries, so the 16-bit axis is widened once here.
    s.acrossIndex.assign(s.x.index.begin(), s.x.index.end());
    s.acrossWeight.assign(s.x.weight.begin(), s.x.weight.end());
    s.colourRow.assign(static_cast<std::size_t>(std::max(0, sourceWidth)) + kAcrossSlack, 0);
    s.rowCache.assign(static_cast<std::size_t>(std::max(0, sourceHeight)) *
                              static_cast<std::size_t>(std::max(0, outputWidth)) +
                          kRunSlack,
                      0);
}

// Only the pointer is kept: the caller owns the rows and must keep them alive while the scaler
// uses them. Nothing already scaled is copied over.
void keepRowsIn(Scaler& s, std::uint32_t* rows, std::size_t pitch) {
    s.rows = rows;
    s.rowPitch = pitch;
}

void scaleAcross(Scaler& s, const std::uint32_t* source) {
    if (s.kernels.set != KernelSet::scalar) {
        // the vector sets read past a row's end: each row goes through the
        // colour row, which has room after it
        const std::size_t sw = static_cast<std::size_t>(s.sourceWidth);
        if (s.repeats) {
            for (int r = 0; r < s.sourceHeight; ++r)
                s.kernels.repeat(source + static_cast<std::size_t>(r) * sw, sw, s.repeats, s.repeatFrom, cacheRow(s, r));
            return;
        }
        for (int r = 0; r < s.sourceHeight; ++r) {
            std::memcpy(s.colourRow.data(), source + static_cast<std::size_t>(r) * sw, sw * sizeof(std::uint32_t));
            s.kernels.across(s.colourRow.data(), s.acrossIndex.data(), s.acrossWeight.data(),
                             static_cast<std::size_t>(s.outputWidth), cacheRow(s, r));
        }
        return;
    }
    for (int r = 0; r < s.sourceHeight; ++r) {
        const std::uint32_t* in = source + static_cast<std::size_t>(r) * static_cast<std::size_t>(s.sourceWidth);
        std::uint32_t* out = cacheRow(s, r);
        // Runs go left to right and rows top to bottom, so whatever a wide store spills is
        // overwritten by the next run or row, or falls into the slack.
        for (const ScaleRun& run : s.runs) {
            if (run.weight == 0) fillRun(out + run.out, in[run.source], run.count);
            else out[run.out] = blendPixels(in[run.source], in[run.next], run.weight);
        }
    }
}

void scaleAcrossIndexed(Scaler& s, const std::uint8_t* indices, const std::uint32_t* colours,
                        const std::uint8_t* rows) {
    if (s.kernels.set != KernelSet::scalar) {
        const std::size_t sw = static_cast<std::size_t>(s.sourceWidth);
        // The planes are rebuilt on each call, since the colours may have changed since the last
        // one.
        if (s.kernels.colourByPlanes) colourPlanes(colours, s.planes);
        for (int r = 0; r < s.sourceHeight; ++r) {
            if (rows && !rows[r]) continue;
            // Indices become colours in colourRow first, so the same across and repeat kernels
            // serve both kinds of source.
            s.kernels.colour(indices + static_cast<std::size_t>(r) * sw, s.planes, colours, sw, s.colourRow.data());
            if (s.repeats)
                s.kernels.repeat(s.colourRow.data(), sw, s.repeats, s.repeatFrom, cacheRow(s, r));
            else
                s.kernels.across(s.colourRow.data(), s.acrossIndex.data(), s.acrossWeight.data(),
                                 static_cast<std::size_t>(s.outputWidth), cacheRow(s, r));
        }
        return;
    }
    // row by row; the wide stores of the runs at the end of a row would
    // spill into the next row, which may be one that is kept: those runs
    // are written exactly
    std::size_t wide = s.runs.size();
    while (wide > 0 && s.runs[wide - 1].out + ((s.runs[wide - 1].count + 3) & ~3) > s.outputWidth) --wide;
    for (int r = 0; r < s.sourceHeight; ++r) {
        if (rows && !rows[r]) continue;
        const std::uint8_t* in = indices + static_cast<std::size_t>(r) * static_cast<std::size_t>(s.sourceWidth);
        std::uint32_t* out = cacheRow(s, r);
        // With 10 output pixels, a run of 2 at 8 would store up to 12 and is left to the exact
        // loop, while a run of 3 at 5 ends its store at 9. Earlier runs fit too, as their spill
        // ends before the following run's store does.
        for (std::size_t i = 0; i < wide; ++i) {
            const ScaleRun& run = s.runs[i];
            if (run.weight == 0) fillRun(out + run.out, colours[in[run.source]], run.count);
            else out[run.out] = blendPixels(colours[in[run.source]], colours[in[run.next]], run.weight);
        }
        for (std::size_t i = wide; i < s.runs.size(); ++i) {
            const ScaleRun& run = s.runs[i];
            const std::uint32_t c = run.weight == 0 ? colours[in[run.source]]
                                                    : blendPixels(colours[in[run.source]], colours[in[run.next]], run.weight);
            // A blend has a count of 1, so one loop serves both kinds of run.
            for (int k = 0; k < run.count; ++k) out[run.out + k] = c;
        }
    }
}

// rows must not be null here. The weight is tested first because the last source row has weight 0
// and no entry after it.
bool outputRowUses(const Scaler& s, int y, const std::uint8_t* rows) {
    const std::size_t i = s.y.index[static_cast<std::size_t>(y)];
    return rows[i] || (s.y.weight[static_cast<std::size_t>(y)] != 0 && rows[i + 1]);
}

// The source rows this output row needs must already have been scaled across.
void scaleRowTo(const Scaler& s, int y, std::uint32_t* out) {
    const std::size_t ow = static_cast<std::size_t>(s.outputWidth);
    const std::uint32_t w = s.y.weight[static_cast<std::size_t>(y)];
    const int i = s.y.index[static_cast<std::size_t>(y)];
    if (w == 0) std::memcpy(out, cacheRow(s, i), ow * sizeof(std::uint32_t));
    else s.kernels.blendRow(cacheRow(s, i), cacheRow(s, i + 1), out, ow, w);
}

// The vertical pass. Rows go to the output with plain stores: a window's
// surface is read by the display server straight after, from the caches
// (stores past the caches cost more at every size measured, up to a
// 5760x4320 picture).
void scaleDown(const Scaler& s, int firstRow, int endRow, std::uint32_t* output, int outputPitchPixels) {
    // The range is clipped to the output, so a caller may pass one that reaches beyond it.
    firstRow = std::max(firstRow, 0);
    endRow = std::min(endRow, s.outputHeight);
    for (int y = firstRow; y < endRow; ++y)
        scaleRowTo(s, y, output + static_cast<std::size_t>(y) * static_cast<std::size_t>(outputPitchPixels));
}

// prepareScaler must have run for these sizes; source rows are read as packed, sourceWidth pixels
// apart.
void scaleImage(Scaler& s, const std::uint32_t* source, std::uint32_t* output, int outputPitchPixels) {
    scaleAcross(s, source);
    scaleDown(s, 0, s.outputHeight, output, outputPitchPixels);
}

}  // namespace platform
