// What the window's presenter does on the CPU for one picture: the
// 320x200 picture (or the text screen) turned into colours and scaled into
// a surface of the window's pixel format, beside a memset of the same
// surface's bytes for scale.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/machine/display.h"
#include "platform/host/picture.h"

namespace {

using platform::PixelLayout;
using platform::ScaleMode;
using platform::Scaler;
using platform::Snapshot;

// an X visual's 24-bit colour in 32 bits: no alpha
constexpr PixelLayout kXrgb{16, 8, 0, 0};

struct Surface {
    int width, height;
    std::vector<std::uint32_t> pixels;
    Surface(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 0) {}
};

Snapshot& graphicsSnapshot() {
    static Snapshot s;
    s.mode = platform::kModeGraphics;
    for (std::size_t i = 0; i < s.screen.size(); ++i) s.screen[i] = static_cast<std::uint8_t>((i * 7 + i / 320) & 0xFF);
    for (int i = 0; i < 256; ++i)
        s.dac[static_cast<std::size_t>(i)] = platform::PaletteEntry{static_cast<std::uint8_t>(i & 63),
                                                                    static_cast<std::uint8_t>((i >> 2) & 63),
                                                                    static_cast<std::uint8_t>(63 - (i & 63))};
    return s;
}

Snapshot& textSnapshot() {
    static Snapshot s;
    s.mode = 0x03;
    for (int r = 0; r < platform::kTextRows; ++r)
        for (int c = 0; c < platform::kTextColumns; ++c)
            s.text[r][c] = platform::TextCell{static_cast<std::uint8_t>('A' + (r + c) % 26),
                                              static_cast<std::uint8_t>(0x07 + (c % 8))};
    return s;
}

void BM_MemsetSurface(benchmark::State& state) {
    Surface surface(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        std::memset(surface.pixels.data(), static_cast<int>(state.iterations() & 0xFF), surface.pixels.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(surface.pixels.size() * 4));
}

// The picture in the 4:3 rectangle of a window of the benchmark's size,
// its colours from the DAC as an X visual holds them.
struct GraphicsInWindow {
    int w, h;
    Surface surface;
    Snapshot& s = graphicsSnapshot();
    Scaler scaler;
    platform::Rect r;
    std::uint32_t colours[256]{};
    explicit GraphicsInWindow(const benchmark::State& state)
        : w(static_cast<int>(state.range(0))), h(static_cast<int>(state.range(1))), surface(w, h),
          r(platform::pictureRect(ScaleMode::Sharp, 320, 200, w, h)) {}
    void colour() { platform::dacPixels(s.dac, kXrgb, colours); }
    void prepare() { platform::prepareScaler(scaler, ScaleMode::Sharp, 320, 200, r.w, r.h); }
    void across() { platform::scaleAcrossIndexed(scaler, s.screen.data(), colours); }
    void down() { platform::scaleDown(scaler, 0, r.h, surface.pixels.data() + r.y * w + r.x, w); }
};

// As the software presenter does it: colours from the DAC, across, then down.
void BM_PresentGraphics(benchmark::State& state) {
    GraphicsInWindow g(state);
    for (auto _ : state) {
        g.colour();
        g.prepare();
        g.across();
        g.down();
        benchmark::ClobberMemory();
    }
}

// As the presenter does it on an X display with shared memory: colours,
// across into the source rows, and only the blended rows down (the server
// repeats the plain ones).
void BM_PresentRows(benchmark::State& state) {
    GraphicsInWindow g(state);
    g.prepare();
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(g.r.w) * (200 + static_cast<std::size_t>(g.r.h)) + 8);
    platform::keepRowsIn(g.scaler, rows.data(), static_cast<std::size_t>(g.r.w));
    std::uint32_t* blended = rows.data() + static_cast<std::size_t>(g.r.w) * 200;
    for (auto _ : state) {
        g.colour();
        g.across();
        std::size_t slot = 0;
        for (int y = 0; y < g.r.h; ++y)
            if (g.scaler.y.weight[static_cast<std::size_t>(y)] != 0)
                platform::scaleRowTo(g.scaler, y, blended + slot++ * static_cast<std::size_t>(g.r.w));
        benchmark::ClobberMemory();
    }
}

// The two passes alone.
void BM_AcrossGraphics(benchmark::State& state) {
    GraphicsInWindow g(state);
    g.colour();
    g.prepare();
    for (auto _ : state) {
        g.across();
        benchmark::ClobberMemory();
    }
}

void BM_DownGraphics(benchmark::State& state) {
    GraphicsInWindow g(state);
    g.colour();
    g.prepare();
    g.across();
    for (auto _ : state) {
        g.down();
        benchmark::ClobberMemory();
    }
}

void BM_PresentText(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Surface surface(w, h);
    Snapshot& s = textSnapshot();
    Scaler scaler;
    std::vector<std::uint32_t> source(platform::kSourceMaxPixels);
    for (auto _ : state) {
        int sw = 0, sh = 0;
        platform::rasterize(s, platform::BlinkPhase{true, true}, source.data(), sw, sh,
                            platform::textCellWidthFor(ScaleMode::Sharp, w, h), kXrgb);
        const platform::Rect r = platform::pictureRect(ScaleMode::Sharp, sw, sh, w, h);
        platform::prepareScaler(scaler, ScaleMode::Sharp, sw, sh, r.w, r.h);
        platform::scaleImage(scaler, source.data(), surface.pixels.data() + r.y * w + r.x, w);
        benchmark::ClobberMemory();
    }
}

// A thread that sleeps to a deadline 70 times a second, as the program's
// thread does between frames and the presenter between presents: the CPU
// one wake-up costs this machine, the floor under a window program's
// share of a core.
void BM_TimedWake(benchmark::State& state) {
    std::mutex lock;
    std::condition_variable never;
    auto next = std::chrono::steady_clock::now();
    for (auto _ : state) {
        next += std::chrono::nanoseconds(1000000000 / 70);
        std::unique_lock<std::mutex> held(lock);
        never.wait_until(held, next, [] { return false; });
    }
}
BENCHMARK(BM_TimedWake)->Iterations(140)->Unit(benchmark::kMicrosecond);

void sizes(benchmark::internal::Benchmark* b) {
    b->Args({1440, 1080})->Args({960, 720})->Args({7680, 4320})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_MemsetSurface)->Apply(sizes);
BENCHMARK(BM_PresentGraphics)->Apply(sizes);
BENCHMARK(BM_PresentRows)->Apply(sizes);
BENCHMARK(BM_PresentText)->Apply(sizes);
BENCHMARK(BM_AcrossGraphics)->Apply(sizes);
BENCHMARK(BM_DownGraphics)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
