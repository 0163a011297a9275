// What the window does when its surroundings fail: a display that never
// answers, a window destroyed from outside, a display server that goes
// away, a hang-up. Each is told in one line; a recording is finished (or
// its temporary file removed); the program ends. Internal to platform/.
#pragma once

namespace platform {

struct SdlWindow;

// Around the first contact with the display: a display that has not
// answered within 5 s ends the program with one line and exit code 1.
void watchDisplayStart(const char* programName, const char* display);
void watchDisplayAnswered();

// Once the window is open: X errors and a lost connection are told in one
// line and end the program; SIGHUP ends it as SIGTERM does; SIGINT,
// SIGTERM and SIGHUP that nobody handles remove the temporary files in
// progress.
void guardWindow(SdlWindow& w);

// Whether the window or the display was lost (the run ends with exit
// code 1).
bool windowLost();

}  // namespace platform
