// Writes into vesk's canvas that are not noted must not compile. Each CASE
// is built on its own by unnoted_writes.cmake: case 0, the noted writes
// every part of the program uses, must compile; every other case is a
// write past the notes and must fail, with the message given there.
#include <cstdint>
#include <cstring>

#include "vesk/canvas.h"

void writes() {
#if CASE == 0
    vesk::putCanvasPixel(1, 2, 3);
    vesk::putCanvasBlock(4, 5, 6);
    vesk::drawGlyph2x(16, 16, 'A');
    vesk::writeCanvasRow(7, 10, 20)[0] = 8;
    std::memset(vesk::writeCanvasRow(9, 0, 319).data(), 0, 320);
    vesk::writeWholeCanvas()[100] = 9;
    const vesk::FireCanvasAccess fire = vesk::canvasForFire();
    vesk::noteShownRow(0, 0, 319, fire.changes);
    const std::uint8_t read = vesk::fireCanvas()[5];
    (void)read;
#elif CASE == 1
    // a byte through the read-only view
    vesk::fireCanvas()[5] = 1;
#elif CASE == 2
    // a run of bytes through the read-only view
    std::memset(vesk::fireCanvas().data(), 0, 320);
#elif CASE == 3
    // a pointer into the canvas taken from the view
    std::uint8_t* row = vesk::fireCanvas().data() + 320;
    row[0] = 1;
#elif CASE == 4
    // the canvas's storage, by name
    (*vesk::FireCanvas)[5] = 1;
#elif CASE == 5
    // the notes themselves, wiped
    vesk::canvasChanges.first.fill(320);
#elif CASE == 6
    // a row written and noted by hand
    vesk::noteCanvasRow(5, 0, 319);
#endif
}
