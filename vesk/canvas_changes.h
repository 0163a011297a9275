// The log of what has been written into vesk's canvas, which the fire's
// kept copy of its window and the showing of the canvas go by.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/machine/surface.h"

namespace vesk {

// What has been written into the canvas, for each row the first and the
// last column written (first > last: none): since the fire last took the
// canvas in, and since the canvas was last shown (there also pieces of 32
// bytes, for the few bytes written here and there). The fire keeps a copy
// of its window from one frame to the next and takes in again only the
// places noted, and showing the canvas copies only the places noted to a
// screen that holds the canvas as last shown. So every write into the canvas is
// noted, and only this module can write it: everything else reads it
// through fireCanvas() and writes through the operations below, which note
// what they write.
struct CanvasChanges {
    std::array<std::int16_t, 200> first;
    std::array<std::int16_t, 200> last;
    // The fire's pass that the notes count from; 0 for none, when the
    // whole canvas counts as written.
    std::uint32_t copyPass;
    std::array<std::int16_t, 200> shownFirst;
    std::array<std::int16_t, 200> shownLast;
    // The first row noted to be shown and one past the last (top >=
    // bottom: none).
    int shownTop, shownBottom;
    // The surface that holds the canvas as last shown, if any.
    const platform::Surface320* shownOn;
    // Pieces to be shown as well: the 32 bytes of a row from each of these
    // canvas offsets on. A fixed room (the upper rows of the widest window
    // and more); a write that finds it full is noted in its row instead.
    std::array<std::uint32_t, 640> shownPieces;
    int shownPieceCount;
    // When set, every copy that is taken to hold the canvas is compared
    // with it, put right where it differs and counted in staleParts (a
    // write that was not noted).
    bool check;
    std::uint64_t staleParts;
};

// A row's noted run first .. last widened to take in columns x0 .. x1.
inline void widenNote(std::int16_t& first, std::int16_t& last, int x0, int x1) {
    if (x0 < first) first = static_cast<std::int16_t>(x0);
    if (x1 > last) last = static_cast<std::int16_t>(x1);
}
// Columns x0 .. x1 (0 <= x0 <= x1 <= 319) of row y (0..199) are to be
// shown again, though the fire's copy holds them already (the fire wrote
// them).
inline void noteShownRow(int y, int x0, int x1, CanvasChanges& changes) {
    const auto row = static_cast<std::size_t>(y);
    widenNote(changes.shownFirst[row], changes.shownLast[row], x0, x1);
    if (y < changes.shownTop) changes.shownTop = y;
    if (y >= changes.shownBottom) changes.shownBottom = y + 1;
}

// The 32 bytes from canvas offset at on (in one row) are to be shown;
// false when there is no room to note them so.
inline bool noteShownPiece(std::uint32_t at, CanvasChanges& changes) {
    if (changes.shownPieceCount >= static_cast<int>(changes.shownPieces.size())) return false;
    changes.shownPieces[static_cast<std::size_t>(changes.shownPieceCount++)] = at;
    return true;
}

}  // namespace vesk
