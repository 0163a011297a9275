/*
 * Describes the program to the platform layer and gives it control. main passes the name, the
 * one-line description, the key list and torvane::programMain to runWindowed, whose result becomes
 * the exit status of the process.
 */
#include "platform/host/session.h"
#include "torvane/frame.h"

namespace {

constexpr platform::ProgramInfo kInfo{
    "torvane",
    "a fractal landscape lit by a moving light",
    "  Enter               new landscape\n"
    "  + / -               rougher / smoother, new landscape\n"
    "  p / l               light size up / down\n"
    "  o / k               light path radius up / down\n"
    "  i / j               light speed up / down\n"
    "  1 ... 9             scroll text speed\n"
    "  c                   palette strip on/off\n"
    "  f                   frames per second readout on/off\n"
    "  s                   wait for the retrace every frame on/off\n"
    "  Tab                 colour cycling on/off\n"
    "  Esc                 quit\n",
};

}  // namespace

int main(int argc, char** argv) { return platform::runWindowed(kInfo, argc, argv, torvane::programMain); }
