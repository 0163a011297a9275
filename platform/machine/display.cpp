// VGA display services on top of a backend: the adapter's state lives in
// the platform record; the backend shows it and keeps the time.
#include "platform/machine/display.h"

#include <algorithm>

#include "platform/machine/rom_fonts.h"
#include "platform/machine/state.h"

namespace platform {

namespace {

PlatformState gPlatform;

std::int64_t retracePeriodAt(std::int64_t t) { return periodAt(t, kRetraceDenominator); }

// Each frame-loop iteration takes at least one period of the speed: when
// no boundary has passed since the last frame ended, sleep to the next.
// A loop that waits for the retrace itself crosses a boundary every
// iteration and is not held up further.
void paceFrame() {
    PlatformState& s = pc();
    if (s.closing || !s.backend || s.speed <= 0 || (s.tap && s.tap->pacesFrames)) {
        s.pacedRate = 0;
        return;
    }
    const std::int64_t rate = s.speed;
    const std::int64_t t = std::max<std::int64_t>(0, s.backend->nowNs() - s.clockOriginNs);
    std::int64_t k = periodAt(t, rate);
    if (s.pacedRate == rate && k <= s.pacedPeriod) {
        s.backend->sleepUntilNs(s.clockOriginNs + periodBoundaryNs(s.pacedPeriod + 1, rate));
        // the speed may change during the sleep: setSpeed then placed the
        // next iteration on the new rate's periods
        if (s.speed != rate) return;
        // the period reached (a clock that stands still has not moved on)
        k = periodAt(std::max<std::int64_t>(0, s.backend->nowNs() - s.clockOriginNs), rate);
    }
    s.pacedRate = rate;
    s.pacedPeriod = k;
}

}  // namespace

// ceil(k * 10^12 / rate) in 64 bits, for k >= 0 and 0 < rate <= 10^8: the
// product is split so that no partial result passes 10^14 * rate.
std::int64_t periodBoundaryNs(std::int64_t k, std::int64_t rate) {
    constexpr std::int64_t kMillion = 1000000;
    const std::int64_t whole = k / rate, part = k % rate;  // k = whole * rate + part
    const std::int64_t a = part * kMillion;                // part * 10^12 = a * 10^6
    const std::int64_t high = a / rate, low = a % rate;    // a = high * rate + low
    const std::int64_t rest = low * kMillion;              // ceil(rest / rate) finishes it
    return whole * kRetraceNumerator + high * kMillion + (rest + rate - 1) / rate;
}

std::int64_t periodAt(std::int64_t t, std::int64_t rate) {
    // an estimate in floating point, then exact steps to the boundary
    std::int64_t k = static_cast<std::int64_t>(static_cast<double>(t) * static_cast<double>(rate) /
                                               static_cast<double>(kRetraceNumerator));
    if (k < 0) k = 0;
    while (periodBoundaryNs(k + 1, rate) <= t) ++k;
    while (k > 0 && periodBoundaryNs(k, rate) > t) --k;
    return k;
}

// ceil(k * 10^12 / 70086)
std::int64_t retraceBoundaryNs(std::int64_t k) { return periodBoundaryNs(k, kRetraceDenominator); }

PlatformState& pc() { return gPlatform; }

void resetPlatform(const BackendOps* backend) {
    PlatformState& s = pc();
    s.backend = nullptr;
    s.tap = nullptr;
    releaseAllMemory();
    s.textAttribute = kDefaultTextAttribute;
    setVideoMode(kModeText);
    s.screen.fill(0);
    s.keyHead = 0;
    s.keyCount = 0;
    s.scanPending = false;
    s.pendingScan = 0;
    s.seed = 0;
    s.closing = false;
    s.closeEscGiven = false;
    s.speed = 0;
    s.pacedRate = 0;
    s.pacedPeriod = 0;
    s.backend = backend;
    s.clockOriginNs = backend ? backend->nowNs() : 0;
}

void setVideoMode(std::uint8_t mode) {
    PlatformState& s = pc();
    s.videoMode = mode;
    s.dac = defaultPalette();
    if (mode == kModeGraphics) {
        s.screen.fill(0);
    } else {
        for (auto& row : s.text)
            for (auto& cell : row) cell = TextCell{0x20, kDefaultTextAttribute};
        s.cursorRow = 0;
        s.cursorColumn = 0;
    }
    if (s.backend && s.backend->modeChanged) s.backend->modeChanged();
}

std::uint8_t getVideoMode() { return pc().videoMode; }

Surface320* screenSurface() { return &pc().screen; }

void setPaletteEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    pc().dac[index] = PaletteEntry{static_cast<std::uint8_t>(red & 63u),
                                   static_cast<std::uint8_t>(green & 63u),
                                   static_cast<std::uint8_t>(blue & 63u)};
}

void loadPalette(const Palette& palette) {
    for (int i = 0; i < 256; ++i)
        setPaletteEntry(static_cast<std::uint8_t>(i), palette[i].red, palette[i].green,
                        palette[i].blue);
}

const Palette& currentPalette() { return pc().dac; }

void waitRetraceEdge() {
    PlatformState& s = pc();
    if (s.closing || !s.backend) return;
    const std::int64_t t = std::max<std::int64_t>(0, s.backend->nowNs() - s.clockOriginNs);
    const std::int64_t next = retraceBoundaryNs(retracePeriodAt(t) + 1);
    s.backend->sleepUntilNs(s.clockOriginNs + next);
}

void waitRetraceActive() {
    PlatformState& s = pc();
    if (s.closing || !s.backend) return;
    const std::int64_t t = std::max<std::int64_t>(0, s.backend->nowNs() - s.clockOriginNs);
    const std::int64_t k = retracePeriodAt(t);
    if (t - retraceBoundaryNs(k) < kRetraceActiveNs) return;
    s.backend->sleepUntilNs(s.clockOriginNs + retraceBoundaryNs(k + 1));
}

const std::uint8_t* romFont(std::uint8_t selector) {
    switch (selector) {
        case 1:
        case 3:
            return kFont8x8;
        case 2:
            return kFont8x14;
        default:
            return kFont8x16;
    }
}

void frameEnd() {
    PlatformState& s = pc();
    s.closeEscGiven = false;
    if (s.tap && s.tap->frameEnded) s.tap->frameEnded();
    if (s.backend && s.backend->frameEnd) s.backend->frameEnd();
    paceFrame();
}

void setSpeed(std::int64_t speed) {
    PlatformState& s = pc();
    if (s.speed == speed) return;
    s.speed = speed;
    // the first iteration at a new speed starts in the period it is in
    if (speed > 0 && s.backend) {
        const std::int64_t t = std::max<std::int64_t>(0, s.backend->nowNs() - s.clockOriginNs);
        s.pacedRate = speed;
        s.pacedPeriod = periodAt(t, speed);
    }
}

std::int64_t currentSpeed() { return pc().speed; }

namespace {

// One colour wheel of 24 hues from blue over magenta, red, yellow, green and
// cyan back to blue, between the levels lo (the weakest component) and hi,
// with three steps between them.
void addHueWheel(Palette& p, int& next, const std::uint8_t (&level)[5]) {
    const std::uint8_t lo = level[0], hi = level[4];
    const std::uint8_t up[4] = {level[0], level[1], level[2], level[3]};
    const std::uint8_t down[4] = {level[4], level[3], level[2], level[1]};
    for (std::uint8_t r : up) p[next++] = {r, lo, hi};
    for (std::uint8_t b : down) p[next++] = {hi, lo, b};
    for (std::uint8_t g : up) p[next++] = {hi, g, lo};
    for (std::uint8_t r : down) p[next++] = {r, hi, lo};
    for (std::uint8_t b : up) p[next++] = {lo, hi, b};
    for (std::uint8_t g : down) p[next++] = {lo, g, hi};
}

// The palette a mode switch loads: the 16 text colours, 16 greys, nine
// colour wheels (strong, pastel and pale at full, medium and low
// brightness), then 8 black entries.
Palette buildDefaultPalette() {
    static constexpr std::uint8_t kGreys[16] = {0,  5,  8,  11, 14, 17, 20, 24,
                                                28, 32, 36, 40, 45, 50, 56, 63};
    static constexpr std::uint8_t kWheels[9][5] = {
        {0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
    };
    Palette p{};
    int next = 0;
    for (int i = 0; i < 16; ++i) p[next++] = textColours()[i];
    for (std::uint8_t g : kGreys) p[next++] = {g, g, g};
    for (const auto& wheel : kWheels) addHueWheel(p, next, wheel);
    while (next < 256) p[next++] = {0, 0, 0};
    return p;
}

}  // namespace

const Palette& defaultPalette() {
    static const Palette palette = buildDefaultPalette();
    return palette;
}

const PaletteEntry* textColours() {
    static constexpr PaletteEntry kColours[16] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
        {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
    };
    return kColours;
}

}  // namespace platform
