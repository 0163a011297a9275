// What a backend shows, independent of the window system: a snapshot of
// the adapter (mode, picture, DAC, text screen, cursor), its pixels as
// ARGB (the 320x200 picture through the DAC, or the 80x25 text screen in
// the 8x16 font with 9-pixel cells, blinking text and cursor), and the
// scaling of those pixels into a 4:3 picture of any size.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host/picture_kernels.h"
#include "platform/machine/surface.h"
#include "platform/machine/types.h"

namespace platform {

inline constexpr int kTextPixelWidth = kTextColumns * 9;  // 720
inline constexpr int kTextPixelHeight = kTextRows * 16;   // 400
inline constexpr int kSourceMaxPixels = kTextPixelWidth * kTextPixelHeight;

// What the adapter shows at one moment.
struct Snapshot {
    std::uint8_t mode = 0x03;
    std::uint8_t cursorRow = 0;
    std::uint8_t cursorColumn = 0;
    std::int64_t timeNs = 0;  // when the program handed it over
    Surface320 screen{};
    Palette dac{};
    TextCell text[kTextRows][kTextColumns]{};
};

// Copies what the adapter shows now; in graphics mode only the picture and
// the DAC, in text mode only the text screen and the cursor.
void takeSnapshot(Snapshot& out);

// A 6-bit DAC colour as an opaque ARGB8888 pixel.
std::uint32_t dacToArgb(const PaletteEntry& e);

// A 32-bit pixel with 8 bits a channel: where red, green and blue sit, and
// the bits every pixel carries (alpha, or nothing for an X visual's
// padding). The default is ARGB8888.
struct PixelLayout {
    std::uint8_t redShift = 16;
    std::uint8_t greenShift = 8;
    std::uint8_t blueShift = 0;
    std::uint32_t opaque = 0xFF000000u;
    bool operator==(const PixelLayout&) const = default;
};
inline constexpr PixelLayout kArgbLayout{};
// A 6-bit DAC colour as a pixel of a layout.
std::uint32_t dacToPixel(const PaletteEntry& e, const PixelLayout& layout);
// The 256 DAC colours as pixels of a layout.
void dacPixels(const Palette& dac, const PixelLayout& layout, std::uint32_t out[256]);

// Text blink: the cursor changes every 8 retrace periods, blinking
// characters every 16, as a VGA does; t in ns since the window opened.
struct BlinkPhase {
    bool cursorOn;
    bool charactersOn;
    bool operator==(const BlinkPhase&) const = default;
};
BlinkPhase blinkPhaseAt(std::int64_t t);
// The first time after t at which the phase changes.
std::int64_t nextBlinkChangeNs(std::int64_t t);
// Whether the blink shows on this screen at all: the cursor always does,
// characters only when one of them has the blink bit.
bool hasBlinkingCharacters(const Snapshot& s);

// The snapshot's pixels: 320x200 in graphics mode, 720x400 in text mode
// (9-pixel cells; 640x400 with cellWidth 8, the adapter's 8-dot text).
// Returns the size through width and height.
void rasterize(const Snapshot& s, BlinkPhase blink, std::uint32_t* pixels, int& width, int& height,
               int cellWidth = 9, const PixelLayout& layout = kArgbLayout);
// Only the text rows firstRow..endRow-1 of the text screen's pixels (the
// rest of the pixels as they were), for a backend that redraws what changed.
void rasterizeTextRows(const Snapshot& s, BlinkPhase blink, int cellWidth, std::uint32_t* pixels, int firstRow,
                       int endRow, const PixelLayout& layout = kArgbLayout);

// ---- scaling ----

enum class ScaleMode : std::uint8_t { Sharp, Integer, Nearest };

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

// The 4:3 rectangle centred in an output of the given size.
Rect letterbox(int outputWidth, int outputHeight);
// The text cells for a picture in an output of this size: 8-dot cells when
// the picture is narrower than 720 pixels (640 wide then shows every pixel
// of the text as it is), 9-dot cells otherwise.
int textCellWidthFor(ScaleMode mode, int outputWidth, int outputHeight);

// Where the picture of a source goes in the output: the 4:3 letterbox for
// sharp and nearest; for integer, whole factors per axis, the pair nearest
// to 4:3 that fits, centred (the letterbox when even 1x1 does not fit).
Rect pictureRect(ScaleMode mode, int sourceWidth, int sourceHeight, int outputWidth, int outputHeight);

// One axis of a scale: for every output pixel the source pixel and the
// weight (0..256) of the next one.
struct ScaleAxis {
    std::vector<std::uint16_t> index;
    std::vector<std::uint16_t> weight;
};

// Sharp: each source pixel covers its share of the output exactly, and its
// edges are smoothed over half an output pixel, so strokes stay even and
// crisp at any size (downscaling blends the two nearest pixels). Integer
// and nearest: each output pixel takes the source pixel under its centre.
void buildScaleAxis(ScaleMode mode, int sourceSize, int outputSize, ScaleAxis& axis);

// Scales a source image into an output image of the axes' sizes, in two
// passes: each source row across into a row cache, then the output rows
// down, each a copy of a cached row or a blend of two. Pixels are blended
// byte by byte, so any 32-bit layout with 8-bit channels scales alike.
// The horizontal pass fills the runs of an output row that repeat one
// source pixel with wide stores; runs holds them.
struct ScaleRun {
    std::uint16_t out;     // first output pixel
    std::uint16_t count;   // output pixels (1 for a blend)
    std::uint16_t source;  // source pixel
    std::uint16_t next;    // the one it blends with (itself at the last one)
    std::uint32_t weight;  // of next, 0..255: 0 is a plain run
};
struct Scaler {
    ScaleMode mode = ScaleMode::Sharp;
    int sourceWidth = 0, sourceHeight = 0, outputWidth = 0, outputHeight = 0;
    ScaleAxis x, y;
    std::vector<ScaleRun> runs;  // for the plain loops
    // for the vector sets: each output pixel's source pixel and weight, and
    // a source row in colours with room after it
    PictureKernels kernels{};
    std::vector<std::uint32_t> acrossIndex, acrossWeight, colourRow;
    // each source pixel repeated this many times across, nothing blended
    // (0: not so)
    std::uint32_t repeats = 0;
    std::int32_t repeatFrom[kRepeatLanes * kMostRepeats]{};
    std::uint8_t planes[1024]{};  // the colours' bytes, for kernels that look them up so
    std::vector<std::uint32_t> rowCache;  // sourceHeight rows of outputWidth, and room for a wide store
    std::uint32_t* rows = nullptr;        // else these rows, rowPitch pixels apart
    std::size_t rowPitch = 0;
};
// Rebuilds the tables when a size, the mode or the kernel set in use
// differs.
void prepareScaler(Scaler& s, ScaleMode mode, int sourceWidth, int sourceHeight, int outputWidth,
                   int outputHeight);
// The rows scaled across go to rows (sourceHeight rows, pitch pixels
// apart, at least outputWidth, with room for 8 pixels after the last)
// instead of the scaler's own cache; nullptr for the cache again.
void keepRowsIn(Scaler& s, std::uint32_t* rows, std::size_t pitch);
// The horizontal pass from pixels, or from palette indices and their colours.
void scaleAcross(Scaler& s, const std::uint32_t* source);
// With rows, only the source rows whose entry is not 0 (the others keep
// what the row cache holds).
void scaleAcrossIndexed(Scaler& s, const std::uint8_t* indices, const std::uint32_t* colours,
                        const std::uint8_t* rows = nullptr);
// Whether output row y takes anything from the source rows marked in rows.
bool outputRowUses(const Scaler& s, int y, const std::uint8_t* rows);
// The vertical pass for output rows first..end-1; output points at row 0.
void scaleDown(const Scaler& s, int firstRow, int endRow, std::uint32_t* output, int outputPitchPixels);
// Output row y alone, to out.
void scaleRowTo(const Scaler& s, int y, std::uint32_t* out);
// Both passes, the whole picture.
void scaleImage(Scaler& s, const std::uint32_t* source, std::uint32_t* output, int outputPitchPixels);

}  // namespace platform
