// Frame cost of the fire demo: a whole frame through the program's own
// loop, the rise of the heat alone, and a plain 64000-byte copy as a yardstick.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>

#include "platform/console.h"
#include "platform/headless.h"
#include "platform/surface.h"
#include "vesk/frame.h"
#include "vesk/simulation.h"
#include "vesk/sliders.h"

namespace {

constexpr int kFramesPerRun = 1000;

// Whole program runs of 1000 frames each; the counter gives the time per frame.
void BM_WholeFrame(benchmark::State& state) {
    for (auto _ : state) {
        platform::HeadlessConfig cfg;
        cfg.frames = kFramesPerRun;
        platform::startHeadless(cfg);
        benchmark::DoNotOptimize(vesk::programMain());
    }
    // Seconds per frame (the frame that reads Esc included).
    state.counters["time_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * (kFramesPerRun + 1),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A burning fire taken from a running program.
struct Snapshot {
    platform::Surface320 canvas;
    vesk::FireWindowRect window;
    std::array<std::uint8_t, 320> base;
    vesk::FlameParamSet params;
    std::uint32_t seed;
};
Snapshot gSnapshot;
platform::Surface320 gWorkCanvas;

void takeSnapshot(int frame, void*) {
    if (frame == 300) {
        gSnapshot.canvas = *vesk::FireCanvas;
        gSnapshot.window = vesk::FireWindow;
        gSnapshot.base = vesk::BaseFire;
        gSnapshot.params = vesk::FlameParams;
        gSnapshot.seed = platform::randomSeed();
    }
}

void prepareBurningFire() {
    platform::HeadlessConfig cfg;
    cfg.frames = 300;
    cfg.frameHook = takeSnapshot;
    platform::startHeadless(cfg);
    vesk::programMain();
    gWorkCanvas = gSnapshot.canvas;
    vesk::FireCanvas = &gWorkCanvas;
    vesk::FireWindow = gSnapshot.window;
    vesk::BaseFire = gSnapshot.base;
    vesk::FlameParams = gSnapshot.params;
    platform::setRandomSeed(gSnapshot.seed);
}

// The bottom row is fed from the base each time so the fire keeps burning.
void BM_RiseHeat(benchmark::State& state) {
    prepareBurningFire();
    for (auto _ : state) {
        vesk::drawBaseFire();
        vesk::riseHeat();
        benchmark::ClobberMemory();
    }
    int live = 0;
    for (int y = vesk::FireWindow.top + 1; y <= vesk::FireWindow.bottom; ++y)
        for (int x = vesk::FireWindow.left; x <= vesk::FireWindow.right; ++x)
            live += gWorkCanvas[static_cast<std::size_t>(y * 320 + x)] >= vesk::FlameParams.cooling;
    state.counters["live_cells"] = live;
    vesk::FireCanvas = nullptr;
}

void BM_Memcpy64000(benchmark::State& state) {
    static platform::Surface320 source, destination;
    source.fill(7);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), platform::kSurfaceBytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_WholeFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RiseHeat)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy64000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
