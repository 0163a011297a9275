// The shading written out literally, for the tests that check a fast
// shading against it.
#pragma once

#include <cstdint>

#include "torvane_fixture.h"

namespace torvane_test {

inline std::int16_t w16(int v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

// The shading written out literally, one pixel at a time, every step in
// its stated width: the reference for the fast loop.
inline void slowShade(const Surface320& in, Surface320& out, std::int16_t lightX, std::int16_t lightY,
                      std::int16_t lightSize) {
    static const int tops[4] = {63, 127, 191, 255};
    for (int y = 1; y <= 198; ++y) {
        for (int x = 1; x <= 318; ++x) {
            const int c = in[at(x, y)];
            const int l = in[at(x - 1, y)];
            const int r = in[at(x + 1, y)];
            const int u = in[at(x, y - 1)];
            const int d = in[at(x, y + 1)];
            const std::int16_t hx = w16(r - l + w16(lightX + 1 - x));
            const std::int16_t hy = w16(u - d + w16(lightY - 199 + y));
            const std::int16_t ahx = w16(hx < 0 ? -hx : hx);
            const std::int16_t ahy = w16(hy < 0 ? -hy : hy);
            const std::int16_t s = w16(4 * w16(ahx + ahy));
            const int q = s / lightSize;
            int v = 0;
            if (q <= 63) v = (((tops[c / 64] - q) % 256) + 256) % 256;
            out[at(x, y)] = static_cast<std::uint8_t>(v);
        }
    }
}

}  // namespace torvane_test
