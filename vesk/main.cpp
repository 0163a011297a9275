/*
 * Hands vesk's entry point and its help details to the platform's windowed host, whose result
 * becomes the exit code.
 */
#include "platform/host/session.h"
#include "vesk/frame.h"

namespace {

// The key list is plain text, separate from runCommand's switch and the help strings in frame.cpp,
// so a changed key must be edited in each place.
constexpr platform::ProgramInfo kInfo{
    "vesk",
    "a fire simulated in a window of the screen",
    "  cursor up / down    select a slider (1 ... 10)\n"
    "  cursor left / right change the selected slider\n"
    "  space, R            all sliders at random\n"
    "  A, Enter            sliders wander on/off\n"
    "  + / -               wider / narrower fire window\n"
    "  W                   pour water into the fire\n"
    "  C                   clear the fire's base\n"
    "  P                   show the palette\n"
    "  T                   floating title on/off\n"
    "  S                   smoothed picture on/off\n"
    "  ?                   help (any key returns)\n"
    "  Esc                 quit\n",
};

}  // namespace

int main(int argc, char** argv) { return platform::runWindowed(kInfo, argc, argv, vesk::programMain); }
