// The software presenter on an X display with shared memory: the rows of
// the picture put into the window from each distinct row once
// (rows.cpp). Internal to the window backend.
#pragma once

#include "platform/host/picture.h"

namespace platform {

struct SdlWindow;

enum class RowsResult : std::uint8_t {
    Shown,    // the picture is in the window
    GivenUp,  // the window changed during the present
    NotHere,  // this way cannot show it (no X display with shared memory,
              // a message to draw, an odd visual): use the window's surface
};

RowsResult presentRows(SdlWindow& w, const Snapshot& snapshot, BlinkPhase blink);
void closeRows(SdlWindow& w);
// Whether display is the connection the rows go over (its errors, from a
// window going away under a put, are let go).
bool rowsConnection(const SdlWindow& w, const void* display);

}  // namespace platform
