// libFuzzer target: the fuzzer's bytes become a key script for one demo,
// which then runs in this process on the headless backend, many times over.
// Besides the sanitizers' own reports it checks that every run ends as the
// program should (exit code 0, text mode, the help on the screen, within a
// frame of its Esc) and that a second run of the same script shows exactly
// the same: no state may survive from one run to the next. For the fire,
// also that every write into the canvas was noted.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/machine/display.h"
#include "platform/headless/headless.h"
#include "platform/machine/state.h"

#if defined(FUZZ_TORVANE)
#include "torvane/frame.h"
namespace demo = torvane;
constexpr std::string_view kHelpTitle = "Torvane 10/98";
// A torvane frame shades the whole screen: a short run costs a lot.
constexpr int kMostFrames = 40;
#elif defined(FUZZ_VESK)
#include "vesk/canvas.h"
#include "vesk/frame.h"
namespace demo = vesk;
constexpr std::string_view kHelpTitle = "Vesk V2.3";
constexpr int kMostFrames = 160;
#else
#error "FUZZ_TORVANE or FUZZ_VESK"
#endif
// (Short runs keep the fuzzer fast; key streams are what it explores.)

namespace {

// The script: 4 bytes of time of day (vesk's fire seed), 1 byte of frame
// time, then pairs (tag, value). Tag mod 4: 0 a key with character value,
// 1 an extended key (0, then value), 2 the next keys come value mod 16 + 1
// frames later, 3 an answer to a wait for a key.
platform::HeadlessConfig scriptFrom(const std::uint8_t* data, std::size_t size) {
    platform::HeadlessConfig config;
    std::uint32_t clock = 0;
    std::size_t at = 0;
    for (; at < 4 && at < size; ++at) clock = clock << 8 | data[at];
    config.clockNs = static_cast<std::int64_t>(clock % (24u * 3600u * 100u)) * 10000000LL;
    int frame = 0;
    const std::uint8_t frameTime = at < size ? data[at++] : 0;
    for (; at + 1 < size; at += 2) {
        const std::uint8_t tag = data[at], value = data[at + 1];
        switch (tag & 3) {
            case 0: config.keys.push_back({frame, {value, 0}}); break;
            case 1: config.keys.push_back({frame, {0, value}}); break;
            case 2:
                if (frame + value % 16 + 1 < kMostFrames) frame += value % 16 + 1;
                break;
            default: config.answers.push_back({value, 0}); break;
        }
    }
    config.frames = frame + 1;
    // 0: one retrace period a frame; 255: the longest frame the clock
    // holds; otherwise milliseconds
    if (frameTime == 255)
        config.frameNs = platform::kMaxRunNs / config.frames;
    else
        config.frameNs = static_cast<std::int64_t>(frameTime) * 1000000;
    return config;
}

struct Outcome {
    int code;
    int framesDone;
    std::uint32_t seed;
    std::uint8_t videoMode;
    platform::Surface320 screen;
    platform::Palette dac;
    platform::TextCell text[platform::kTextRows][platform::kTextColumns];
};

Outcome gFirst, gSecond;

[[noreturn]] void fault(const char* what);

void run(const platform::HeadlessConfig& config, Outcome& outcome) {
    platform::startHeadless(config);
#if defined(FUZZ_VESK)
    // Every write into the canvas must be noted: the fire's kept copy and
    // the screen rely on the notes.
    vesk::checkCanvasNotes(true);
#endif
    outcome.code = platform::runHeadless(demo::programMain);
    if (outcome.code == platform::kHeadlessStuck) fault("the program did not end after Esc");
#if defined(FUZZ_VESK)
    if (vesk::staleCanvasParts() != 0) fault("a write into the canvas was not noted");
#endif
    const platform::PlatformState& s = platform::pc();
    outcome.framesDone = platform::headlessFramesDone();
    outcome.seed = s.seed;
    outcome.videoMode = s.videoMode;
    outcome.screen = s.screen;
    outcome.dac = s.dac;
    std::memcpy(outcome.text, s.text, sizeof outcome.text);
}

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "fuzz_demo: %s\n", what);
    std::abort();
}

bool helpShown(const Outcome& o) {
    for (const auto& row : o.text) {
        char line[platform::kTextColumns];
        for (int c = 0; c < platform::kTextColumns; ++c) line[c] = static_cast<char>(row[c].character);
        if (std::string_view(line, sizeof line).find(kHelpTitle) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const platform::HeadlessConfig config = scriptFrom(data, size);
    run(config, gFirst);
    if (gFirst.code != 0) fault("the program ended with an exit code other than 0");
    if (gFirst.framesDone > config.frames + 1) fault("the program ran on after its Esc");
    if (gFirst.videoMode != platform::kModeText) fault("the program ended in graphics mode");
    if (!helpShown(gFirst)) fault("the program ended without its help on the screen");
    run(config, gSecond);
    if (gSecond.code != gFirst.code || gSecond.framesDone != gFirst.framesDone ||
        gSecond.seed != gFirst.seed || gSecond.screen != gFirst.screen ||
        std::memcmp(gSecond.dac.data(), gFirst.dac.data(), sizeof gFirst.dac) != 0 ||
        std::memcmp(gSecond.text, gFirst.text, sizeof gFirst.text) != 0)
        fault("a second run of the same script showed something else: state survived the run");
    return 0;
}
