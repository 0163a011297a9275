// The smallest programs the backends' tests run.
#pragma once

#include "platform/machine/console.h"
#include "platform/machine/display.h"

namespace tests {

// Graphics mode, then frames until an Esc comes in one; returns 7.
inline int endAfterEsc() {
    platform::setVideoMode(0x13);
    for (;;) {
        const bool esc = platform::keyPressed() && platform::readKey() == 27;
        platform::frameEnd();
        if (esc) return 7;
    }
}

}  // namespace tests
