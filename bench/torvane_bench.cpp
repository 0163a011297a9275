// Per-frame work of torvane (picture, palette, scroll text) and the
// landscape generation, beside a plain 64000-byte copy for scale.
#include <benchmark/benchmark.h>

#include <cstring>

#include "platform/machine/display.h"
#include "platform/headless/headless.h"
#include "platform/machine/kernels.h"
#include "torvane/frame.h"
#include "torvane/kernels.h"
#include "torvane/landscape.h"
#include "torvane/overlay.h"
#include "torvane/palette.h"
#include "torvane/renderer.h"

namespace {

using platform::Surface320;

// On a cache line, as the program's own maps are (allocateMemory).
alignas(64) Surface320 gLandscape;
alignas(64) Surface320 gRelief;

// The program's state as it is in its frame loop: a fresh landscape, the
// scroll text built, the font and the screen in place.
void setUpProgram() {
    platform::startHeadless(platform::HeadlessConfig{});
    platform::setVideoMode(platform::kModeGraphics);
    torvane::settings = torvane::BumpSettings{};
    torvane::renderer = torvane::RendererState{};
    torvane::settings.LandscapeMap = &gLandscape;
    torvane::settings.ReliefMap = &gRelief;
    torvane::settings.Screen = platform::screenSurface();
    torvane::settings.FontGlyphs = platform::romFont(6);
    torvane::buildScrollText();
    torvane::initRampTops();
    torvane::newLandscape(0);
    torvane::selectKernels(platform::kernelSet());
}

void BM_RenderBumpLight(benchmark::State& state) {
    setUpProgram();
    for (auto _ : state) {
        torvane::renderBumpLight(*torvane::settings.ReliefMap, *torvane::settings.Screen);
        benchmark::DoNotOptimize(torvane::settings.Screen->data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RenderBumpLight);

// The shading alone, at a light size of the argument: 16 (the start value)
// takes the shift, 17 the multiply, -16 the path that keeps the signs.
void BM_ShadeRelief(benchmark::State& state) {
    setUpProgram();
    const auto size = static_cast<std::int16_t>(state.range(0));
    for (auto _ : state) {
        torvane::shadeRelief(*torvane::settings.ReliefMap, *torvane::settings.Screen, 222, 112, size);
        benchmark::DoNotOptimize(torvane::settings.Screen->data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ShadeRelief)->Arg(16)->Arg(17)->Arg(-16);

// The frame-rate readout alone.
void BM_DrawFrameRate(benchmark::State& state) {
    setUpProgram();
    torvane::settings.frameCounter = 1000;
    for (auto _ : state) {
        torvane::drawFrameRate();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawFrameRate);

void BM_UpdateRampPalette(benchmark::State& state) {
    setUpProgram();
    for (auto _ : state) {
        torvane::updateRampPalette();
        ++torvane::settings.frameCounter;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UpdateRampPalette);

void BM_DrawScroller(benchmark::State& state) {
    setUpProgram();
    for (auto _ : state) {
        torvane::drawScroller();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawScroller);

// One whole frame of the loop with colour cycling and the readout on.
void BM_WholeFrame(benchmark::State& state) {
    setUpProgram();
    torvane::settings.framesPerSecond = 1;
    for (auto _ : state) {
        torvane::updateRampPalette();
        torvane::renderBumpLight(*torvane::settings.ReliefMap, *torvane::settings.Screen);
        torvane::drawScroller();
        torvane::drawFrameRate();
        benchmark::ClobberMemory();
    }
    state.SetLabel(platform::kernelSetName(platform::kernelSet()));
}
BENCHMARK(BM_WholeFrame);

void BM_NewLandscape(benchmark::State& state) {
    setUpProgram();
    for (auto _ : state) {
        torvane::newLandscape(0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_NewLandscape);

void BM_Memcpy64000(benchmark::State& state) {
    static Surface320 from, to;
    from.fill(1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(from.data());
        std::memcpy(to.data(), from.data(), sizeof(to));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy64000);

}  // namespace

// The kernel set as the programs choose it: the best one, or DEMOS_KERNELS.
int main(int argc, char** argv) {
    platform::chooseKernels("torvane_bench");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
