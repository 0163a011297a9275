// Frame cost of the fire demo: a whole frame through the program's own
// loop, the rise of the heat alone, and a plain 64000-byte copy as a yardstick.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "platform/machine/console.h"
#include "platform/headless/headless.h"
#include "platform/machine/kernels.h"
#include "platform/machine/surface.h"
#include "vesk/canvas.h"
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
    state.SetLabel(platform::kernelSetName(platform::kernelSet()));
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

void takeSnapshot(int frame, void*) {
    if (frame == 300) {
        gSnapshot.canvas = vesk::fireCanvas();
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
    vesk::allocateFireCanvas();
    vesk::writeWholeCanvas() = gSnapshot.canvas;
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
            live += vesk::fireCanvas()[static_cast<std::size_t>(y * 320 + x)] >= vesk::FlameParams.cooling;
    state.counters["live_cells"] = live;
    state.SetLabel(platform::kernelSetName(platform::kernelSet()));
    vesk::releaseFireCanvas();
}

// riseHeat alone on a window where every cell is live: the burning fire's
// window filled with 255. Each pass takes at most cooling - 1 from a cell,
// so the field is filled again after as many passes as keep every cell at
// cooling or above (the refill, a few hundred bytes per pass, is timed too).
void BM_RiseHeatAllLive(benchmark::State& state) {
    prepareBurningFire();
    const int cooling = vesk::FlameParams.cooling > 1 ? vesk::FlameParams.cooling : 1;
    const int passes = cooling > 1 ? std::min(64, (255 - cooling) / (cooling - 1)) : 64;
    auto fill = [] {
        for (int y = vesk::FireWindow.top; y <= vesk::FireWindow.bottom; ++y) {
            const std::span<std::uint8_t> row = vesk::writeCanvasRow(y, vesk::FireWindow.left, vesk::FireWindow.right);
            std::memset(row.data(), 255, row.size());
        }
    };
    int pass = 0;
    for (auto _ : state) {
        if (pass == 0) fill();
        pass = (pass + 1 == passes) ? 0 : pass + 1;
        vesk::riseHeat();
        benchmark::ClobberMemory();
    }
    state.counters["live_cells"] = vesk::FireWindow.width * (vesk::FireWindow.height - 1);
    state.SetLabel(platform::kernelSetName(platform::kernelSet()));
    vesk::releaseFireCanvas();
}

// The second half of a frame on the burning fire's base, the base put back
// each time: the argument's bits pick growth (1), trim (2), smoothing (4).
void BM_BaseFire(benchmark::State& state) {
    prepareBurningFire();
    for (auto _ : state) {
        vesk::BaseFire = gSnapshot.base;
        if (state.range(0) & 1) vesk::growBaseFire();
        if (state.range(0) & 2) vesk::trimBaseFire();
        if (state.range(0) & 4) vesk::smoothBaseFire();
        benchmark::ClobberMemory();
    }
    vesk::releaseFireCanvas();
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
BENCHMARK(BM_RiseHeatAllLive)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaseFire)->Arg(1)->Arg(2)->Arg(4)->Arg(7)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy64000)->Unit(benchmark::kMicrosecond);

// The kernel set as the programs choose it: the best one, or DEMOS_KERNELS.
int main(int argc, char** argv) {
    platform::chooseKernels("vesk_bench");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
