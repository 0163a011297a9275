// Whole-program runs on the headless platform with scripted keys.
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/kernel_sets.h"
#include "platform/machine/display.h"
#include "platform/headless/headless.h"
#include "platform/machine/kernels.h"
#include "platform/machine/state.h"
#include "test_support.h"
#include "tests/support/text_screen.h"
#include "vesk/frame.h"
#include "vesk/simulation.h"
#include "vesk/sliders.h"

namespace {

using platform::Keystroke;
using platform::ScheduledKey;

struct FrameRecord {
    platform::Surface320 screen;
    platform::Surface320 canvas;
    platform::Palette dac;
    std::uint8_t frameKey;
    std::uint8_t videoMode;
    std::uint8_t titleOn, smoothOn, animateOn;
    std::int16_t frameCount;
    std::int16_t selectedSlider;
    vesk::SliderArray sliders;
    std::vector<std::string> text;
    int cursorRow, cursorColumn;
};

std::vector<std::string> textRows() {
    std::vector<std::string> rows;
    for (int r = 0; r < platform::kTextRows; ++r) {
        std::string row;
        for (int c = 0; c < platform::kTextColumns; ++c) row += static_cast<char>(platform::pc().text[r][c].character);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        rows.push_back(row);
    }
    return rows;
}

struct ProgramRun {
    int code = -1;
    int framesDone = 0;
    int recordFrom = 1;                                 // earlier frames are not kept
    std::vector<std::unique_ptr<FrameRecord>> frames;  // frames[0] is frame recordFrom
    const FrameRecord& frame(int n) const { return *frames.at(static_cast<std::size_t>(n - recordFrom)); }
};

void recordFrame(int frame, void* user) {
    auto* run = static_cast<ProgramRun*>(user);
    if (frame < run->recordFrom) return;
    auto rec = std::make_unique<FrameRecord>();
    const platform::PlatformState& s = platform::pc();
    rec->screen = s.screen;
    rec->canvas = vesk::fireCanvas();
    rec->dac = s.dac;
    rec->frameKey = vesk::frameKey;
    rec->videoMode = s.videoMode;
    rec->titleOn = vesk::titleOn;
    rec->smoothOn = vesk::smoothOn;
    rec->animateOn = vesk::animateOn;
    rec->frameCount = vesk::frameCount;
    rec->selectedSlider = vesk::selectedSlider;
    rec->sliders = vesk::SliderTable;
    rec->text = textRows();
    rec->cursorRow = s.cursorRow;
    rec->cursorColumn = s.cursorColumn;
    run->frames.push_back(std::move(rec));
}

ProgramRun runProgram(int frames, std::vector<ScheduledKey> keys, std::vector<Keystroke> answers = {},
                      int startMode = platform::kModeText, int recordFrom = 1, int memoryBlocks = -1) {
    ProgramRun run;
    run.recordFrom = recordFrom;
    platform::HeadlessConfig cfg;
    cfg.memoryBlocks = memoryBlocks;
    cfg.frames = frames;
    cfg.keys = std::move(keys);
    cfg.answers = std::move(answers);
    cfg.frameHook = recordFrame;
    cfg.hookUser = &run;
    platform::startHeadless(cfg);
    if (startMode != platform::kModeText) platform::setVideoMode(static_cast<std::uint8_t>(startMode));
    run.code = vesk::programMain();
    run.framesDone = platform::headlessFramesDone();
    return run;
}

Keystroke key(char c) { return Keystroke{static_cast<std::uint8_t>(c), 0}; }
constexpr Keystroke kEsc{27, 1};
constexpr Keystroke kEnter{13, 28};
constexpr Keystroke kSpace{32, 57};
constexpr Keystroke kUp{0, 72};
constexpr Keystroke kDown{0, 80};
constexpr Keystroke kLeft{0, 75};
constexpr Keystroke kRight{0, 77};

// The help text, as the screen shows it.
const std::vector<std::string> kHelpLines = testsupport::goldenLines("vesk_help.txt");

bool isPaletteView(const platform::Surface320& s) {
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            if (s[y * 320 + x] != y) return false;
    return true;
}

TEST(ProgramTest, EndsWithTheHelpTextAndExitCodeZero) {
    const ProgramRun run = runProgram(3, {});
    EXPECT_EQ(run.code, 0);
    // Three frames, then the frame that reads Esc.
    EXPECT_EQ(run.framesDone, 4);
    const std::vector<std::string> rows = textRows();
    for (std::size_t r = 0; r < kHelpLines.size(); ++r) EXPECT_EQ(rows[r], kHelpLines[r]) << r;
    for (std::size_t r = kHelpLines.size(); r < rows.size(); ++r) EXPECT_EQ(rows[r], "") << r;
    // "commands: " keeps its trailing space.
    EXPECT_EQ(platform::pc().text[4][9].character, ' ');
    EXPECT_EQ(platform::pc().cursorRow, 22);
    EXPECT_EQ(platform::pc().cursorColumn, 0);
    EXPECT_EQ(platform::getVideoMode(), platform::kModeText);
    EXPECT_FALSE(vesk::fireCanvasAllocated());
}

TEST(ProgramTest, CanvasThatCannotBeAllocatedEndsWithCode203) {
    testing::internal::CaptureStderr();
    const ProgramRun run = runProgram(5, {}, {}, platform::kModeText, 1, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.code, 203);
    EXPECT_EQ(run.framesDone, 0);
    EXPECT_TRUE(run.frames.empty());
    EXPECT_EQ(err, "vesk: not enough memory for the 64000-byte fire canvas\n");
    // nothing of the program's own on the screen: no help, no prompt
    for (const auto& row : platform::pc().text)
        for (const auto& cell : row) EXPECT_TRUE(cell.character == 0 || cell.character == ' ');

    // The next run in the same process is whole again.
    const ProgramRun again = runProgram(3, {}, {kSpace});
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(again.frames.size(), 3u);
}

TEST(ProgramTest, RestoresTheModeFoundAtStart) {
    const ProgramRun run = runProgram(2, {}, {}, platform::kModeGraphics);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(platform::getVideoMode(), platform::kModeGraphics);
    EXPECT_EQ(textRows()[0], kHelpLines[0]);
}

TEST(ProgramTest, StartPromptAndFirstPicture) {
    const ProgramRun run = runProgram(1, {});
    const FrameRecord& f = run.frame(1);
    for (std::size_t r = 0; r < kHelpLines.size(); ++r) EXPECT_EQ(f.text[r], kHelpLines[r]) << r;
    EXPECT_EQ(f.text[22], "Hit any key to start");
    EXPECT_EQ(platform::pc().text[22][20].character, ' ');
    EXPECT_EQ(f.cursorRow, 22);
    EXPECT_EQ(f.cursorColumn, 21);
    EXPECT_EQ(f.videoMode, platform::kModeGraphics);
    // The fire palette is loaded.
    EXPECT_EQ(f.dac[100].red, 53);
    EXPECT_EQ(f.dac[100].green, 26);
    EXPECT_EQ(f.dac[100].blue, 7);
    EXPECT_EQ(f.frameCount, 1);
    EXPECT_EQ(f.screen, f.canvas);
    // Background 16 around the window, no slider bars yet, and the fixed
    // title below the window: its first glyph at (90, 180) in colour 100.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(f.canvas[y * 320 + x], 16) << x << "," << y;
    const std::uint8_t* v = platform::romFont(3) + 'V' * 8;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            ASSERT_EQ(f.canvas[(180 + 2 * r + 1) * 320 + 90 + 2 * c + 1], (v[r] & (0x80 >> c)) ? 100 : 16);
    EXPECT_EQ(f.canvas[179 * 320 + 100], 16);
    EXPECT_EQ(f.canvas[196 * 320 + 100], 16);
}

TEST(ProgramTest, FirstKeyOfAFrameActsAndTheRestIsLost) {
    const ProgramRun run = runProgram(4, {{2, key('T')}, {2, key('S')}, {2, key('A')}, {3, key('S')}});
    EXPECT_EQ(run.frame(2).frameKey, 'T');
    EXPECT_EQ(run.frame(2).titleOn, 1);
    EXPECT_EQ(run.frame(2).smoothOn, 0);
    EXPECT_EQ(run.frame(2).animateOn, 0);
    EXPECT_EQ(run.frame(3).smoothOn, 1);
    EXPECT_EQ(run.frame(4).frameKey, 1);
    EXPECT_EQ(vesk::titleOn, 1);
    EXPECT_EQ(vesk::animateOn, 0);
}

bool sameRun(const ProgramRun& a, const ProgramRun& b) {
    if (a.frames.size() != b.frames.size()) return false;
    for (std::size_t i = 0; i < a.frames.size(); ++i) {
        if (a.frames[i]->screen != b.frames[i]->screen || a.frames[i]->canvas != b.frames[i]->canvas)
            return false;
    }
    return true;
}

TEST(ProgramTest, LowerCaseActsAsCapitals) {
    // Late enough in the run for the base to be alight, so that C and W show.
    const ProgramRun plain = runProgram(42, {});
    for (char c : std::string("rcwptsa")) {
        const char upper = static_cast<char>(c - 'a' + 'A');
        const ProgramRun lower = runProgram(42, {{40, key(c)}});
        const ProgramRun capital = runProgram(42, {{40, key(upper)}});
        EXPECT_TRUE(sameRun(lower, capital)) << c;
        EXPECT_EQ(lower.frame(40).frameKey, static_cast<std::uint8_t>(upper)) << c;
        EXPECT_EQ(lower.frame(42).titleOn, capital.frame(42).titleOn) << c;
        EXPECT_EQ(lower.frame(42).smoothOn, capital.frame(42).smoothOn) << c;
        EXPECT_EQ(lower.frame(42).animateOn, capital.frame(42).animateOn) << c;
        // And the command did something.
        EXPECT_FALSE(sameRun(lower, plain)) << c;
    }
}

TEST(ProgramTest, SpaceAndRGiveTheSameValues) {
    const ProgramRun r = runProgram(4, {{2, key('R')}});
    const ProgramRun space = runProgram(4, {{2, kSpace}});
    EXPECT_TRUE(sameRun(r, space));
    EXPECT_EQ(r.frame(2).sliders[0].value, space.frame(2).sliders[0].value);
    // The bars appear at the first change.
    EXPECT_NE(r.frame(2).canvas[6 * 320 + 100], 16);
    EXPECT_EQ(r.frame(1).canvas[6 * 320 + 100], 16);
}

TEST(ProgramTest, EscAtTheStartPromptDoesNotEndTheDemo) {
    const ProgramRun run = runProgram(5, {}, {kEsc});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.framesDone, 6);
    EXPECT_EQ(run.frame(1).frameKey, 1);
}

TEST(ProgramTest, EscAtTheHelpPromptEndsThatFrame) {
    const ProgramRun run = runProgram(8, {{3, key('?')}}, {kSpace, kEsc});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.framesDone, 3);
    EXPECT_EQ(run.frame(3).frameKey, 27);
    EXPECT_EQ(run.frame(3).text[22], "Hit any key to start");
    EXPECT_EQ(run.frame(3).videoMode, platform::kModeGraphics);
}

TEST(ProgramTest, ExtendedKeyAtAPromptActsAsAnOrdinaryKeyNextFrame) {
    // Down at the help prompt: its code 80 is read by the next frame as P.
    const ProgramRun down = runProgram(5, {{2, key('?')}}, {kSpace, kDown});
    EXPECT_EQ(down.frame(2).frameKey, 0);
    EXPECT_FALSE(isPaletteView(down.frame(2).screen));
    EXPECT_EQ(down.frame(3).frameKey, 'P');
    EXPECT_TRUE(isPaletteView(down.frame(3).screen));
    EXPECT_EQ(down.frame(3).selectedSlider, 1);
    EXPECT_EQ(down.framesDone, 6);
    // At the start prompt the same.
    const ProgramRun atStart = runProgram(3, {}, {kDown});
    EXPECT_TRUE(isPaletteView(atStart.frame(1).screen));
    // The other cursor codes do nothing.
    for (Keystroke k : {kUp, kLeft, kRight}) {
        const ProgramRun other = runProgram(5, {{2, key('?')}}, {kSpace, k});
        EXPECT_EQ(other.frame(3).frameKey, k.scanCode);
        EXPECT_FALSE(isPaletteView(other.frame(3).screen));
        EXPECT_EQ(other.frame(3).selectedSlider, 1);
        EXPECT_EQ(other.frame(3).sliders[0].value, 10);
        EXPECT_EQ(other.frame(3).canvas[6 * 320 + 100], 16);  // no bars
    }
}

TEST(ProgramTest, ExtendedKeysDuringTheDemoGoToTheSliders) {
    const ProgramRun run = runProgram(6, {{2, kDown}, {3, kRight}, {4, Keystroke{0, 27}}, {5, Keystroke{0, 80}}});
    EXPECT_EQ(run.framesDone, 7);  // the scan code 27 is no Esc
    EXPECT_EQ(run.frame(2).selectedSlider, 2);
    EXPECT_EQ(run.frame(2).frameKey, 1);
    EXPECT_FALSE(isPaletteView(run.frame(5).screen));
    EXPECT_EQ(run.frame(3).sliders[1].value, 16);
    // Slider 2 at 16 is highlighted: 16 * 119 / 20 + 1 = 96 pixels of colour 100.
    const platform::Surface320& c = run.frame(3).canvas;
    EXPECT_EQ(c[9 * 320 + 100 + 95], 100);
    EXPECT_EQ(c[9 * 320 + 100 + 96], 0);
    EXPECT_EQ(c[6 * 320 + 100 + 59], 50);
    EXPECT_EQ(c[6 * 320 + 100 + 60], 0);
    EXPECT_EQ(run.frame(5).selectedSlider, 3);
}

TEST(ProgramTest, AAndEnterToggleTheSameFlag) {
    const ProgramRun run = runProgram(4, {{2, key('A')}, {3, kEnter}});
    EXPECT_EQ(run.frame(2).animateOn, 1);
    EXPECT_EQ(run.frame(3).animateOn, 0);
    // While it was on one slider moved by one step.
    int moved = 0;
    for (int i = 0; i < 10; ++i) moved += std::abs(run.frame(2).sliders[i].value - vesk::InitialSliderTable[i].value);
    EXPECT_EQ(moved, 1);
}

// The pixels of the first character 'V' of a title at (x, y).
void expectTitleV(const platform::Surface320& s, int x, int y, int colour, const char* what) {
    const std::uint8_t* v = platform::romFont(3) + 'V' * 8;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            if (v[r] & (0x80 >> c)) {
                for (int d = 0; d < 4; ++d)
                    ASSERT_EQ(s[(y + 2 * r + d / 2) * 320 + x + 2 * c + d % 2], colour) << what << " " << r << "," << c;
            }
}

TEST(ProgramTest, FloatingTitleAndItsHalfBrightCopy) {
    const ProgramRun run = runProgram(2, {{1, key('T')}});
    // Frame 1: Sin(0.0281) * 55 = 1.545 -> 2, Cos(0.0214) * 45 = 44.990 -> 45.
    expectTitleV(run.frame(1).screen, 91, 141, 50, "frame 1 copy");
    // A pixel of the first copy that the second does not cover: the top
    // row's first set block, one pixel up and to the right of the copy.
    const std::uint8_t* v = platform::romFont(3) + 'V' * 8;
    int c0 = 0;
    while (!(v[0] & (0x80 >> c0))) ++c0;
    EXPECT_EQ(run.frame(1).screen[140 * 320 + 92 + 2 * c0 + 1], 100);
    // Frame 2: Sin(0.0562) * 55 = 3.090 -> 3, Cos(0.0428) * 45 = 44.959 -> 45.
    expectTitleV(run.frame(2).screen, 92, 141, 50, "frame 2 copy");
    EXPECT_EQ(vesk::TextColour, 50);
}

TEST(ProgramTest, TitleColourFollowsSliderTen) {
    std::vector<ScheduledKey> keys = {{1, kUp}};
    for (int f = 2; f <= 11; ++f) keys.push_back({f, kLeft});
    keys.push_back({12, key('T')});
    const ProgramRun run = runProgram(12, keys);
    EXPECT_EQ(run.frame(12).sliders[9].value, 0);
    // Slider 10 at 0: the title draws black into the fire. Frame 12:
    // Sin(0.3372) * 55 = 18.19 -> 18, Cos(0.2568) * 45 = 43.53 -> 44.
    expectTitleV(run.frame(12).canvas, 90 + 18, 95 + 44, 0, "first");
    expectTitleV(run.frame(12).canvas, 89 + 18, 96 + 44, 0, "copy");
}

TEST(ProgramTest, SmoothedPresentationLeavesTheRestOfTheScreen) {
    const ProgramRun run = runProgram(5, {{2, key('S')}, {4, key('?')}});
    const FrameRecord& f2 = run.frame(2);
    for (int o = 40 * 320; o <= 160 * 320; ++o)
        ASSERT_EQ(f2.screen[o], (f2.canvas[o] + f2.canvas[o + 1]) / 2) << o;
    for (int o = 0; o < 40 * 320; ++o) ASSERT_EQ(f2.screen[o], run.frame(1).screen[o]) << o;
    for (int o = 160 * 320 + 1; o < 64000; ++o) ASSERT_EQ(f2.screen[o], run.frame(1).screen[o]) << o;
    // After the help the mode switch has cleared the screen; only the band is repainted.
    for (int f : {4, 5}) {
        const FrameRecord& r = run.frame(f);
        for (int o = 0; o < 40 * 320; ++o) ASSERT_EQ(r.screen[o], 0) << f << " " << o;
        for (int o = 160 * 320 + 1; o < 64000; ++o) ASSERT_EQ(r.screen[o], 0) << f << " " << o;
        EXPECT_EQ(r.dac[109].red, 58);
    }
}

TEST(ProgramTest, PaletteViewStaysOutsideTheWindowAndBurnsInside) {
    const ProgramRun run = runProgram(6, {{2, key('P')}});
    EXPECT_TRUE(isPaletteView(run.frame(2).screen));
    const platform::Surface320& s = run.frame(6).canvas;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const bool inside = x >= 30 && x <= 289 && y >= 40 && y <= 159;
            if (!inside) {
                ASSERT_EQ(s[y * 320 + x], y) << x << "," << y;
            }
        }
    // The fixed title is gone for good.
    EXPECT_EQ(s[181 * 320 + 91], 181);
    EXPECT_FALSE(isPaletteView(s));
}

TEST(ProgramTest, WidthKeysMoveTheWindow) {
    const ProgramRun run = runProgram(4, {{2, key('-')}, {3, key('+')}, {4, key('+')}});
    EXPECT_EQ(run.frame(2).canvas[100 * 320 + 30], 16);
    EXPECT_EQ(vesk::FireWindow.left, 25);
    EXPECT_EQ(vesk::FireWindow.width, 270);
    EXPECT_EQ(run.frame(4).canvas[100 * 320 + 25], 0);
}

TEST(ProgramTest, EveryRunStartsFromTheSameState) {
    const ProgramRun first = runProgram(4, {{1, kRight}, {2, key('A')}, {3, key('T')}, {4, key('S')}});
    const ProgramRun second = runProgram(4, {});
    const ProgramRun third = runProgram(4, {});
    EXPECT_TRUE(sameRun(second, third));
    EXPECT_EQ(second.frame(1).sliders[0].value, 10);
    EXPECT_EQ(second.frame(4).titleOn, 0);
    EXPECT_EQ(second.frame(4).smoothOn, 0);
    EXPECT_EQ(second.frame(4).animateOn, 0);
    EXPECT_EQ(second.frame(1).selectedSlider, 1);
    EXPECT_FALSE(sameRun(first, second));
}

TEST(ProgramTest, TheFireBurns) {
    const ProgramRun run = runProgram(300, {}, {}, platform::kModeText, 300);
    const platform::Surface320& s = run.frame(300).screen;
    int hot = 0;
    for (int y = 40; y <= 159; ++y)
        for (int x = 30; x <= 289; ++x) hot += s[y * 320 + x] > 100;
    EXPECT_GT(hot, 500);
}

// Every frame's screen and canvas, as one number each.
struct FrameHashes {
    std::vector<std::uint64_t> screens, canvases;
};

std::uint64_t hashOf(const platform::Surface320& s) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint8_t b : s) h = (h ^ b) * 1099511628211ull;
    return h;
}

void hashFrame(int, void* user) {
    auto* hashes = static_cast<FrameHashes*>(user);
    hashes->screens.push_back(hashOf(platform::pc().screen));
    hashes->canvases.push_back(hashOf(vesk::fireCanvas()));
}

// Whole runs on every kernel set the CPU has, with the keys that write into
// the canvas in every way (the title, smoothing, both widths, water, a
// cleared base, the palette view, the help, random and animated values,
// the sliders): the same screen and canvas in every frame, and with the
// check on, no part of the fire's kept copy or of the screen found stale.
TEST(ProgramTest, EveryKernelSetShowsTheSameFramesWithNothingStale) {
    std::vector<ScheduledKey> keys = {
        {5, key('T')},  {30, key('S')}, {45, key('S')}, {50, key('+')}, {60, key('-')}, {61, key('-')},
        {62, key('-')}, {70, key('W')}, {110, key('P')}, {120, key('?')}, {130, kSpace}, {140, key('A')},
        {150, kDown},  {151, kRight}, {152, kRight}, {170, key('A')}, {175, key('T')},
    };
    // a base kept cold for a while: the fire above it dies down to 0
    for (int f = 80; f < 105; ++f) keys.push_back({f, key('C')});
    FrameHashes reference;
    bool first = true;
    for (platform::KernelSet set : testsupport::builtKernelSets()) {
        if (!platform::kernelSetSupported(set)) continue;
        platform::setKernelSet(set);
        vesk::checkCanvasNotes(true);
        FrameHashes hashes;
        platform::HeadlessConfig cfg;
        cfg.frames = 180;
        cfg.keys = keys;
        cfg.answers = {kSpace, kSpace};
        cfg.frameHook = hashFrame;
        cfg.hookUser = &hashes;
        platform::startHeadless(cfg);
        EXPECT_EQ(vesk::programMain(), 0);
        EXPECT_EQ(vesk::staleCanvasParts(), 0u) << platform::kernelSetName(set);
        vesk::checkCanvasNotes(false);
        ASSERT_EQ(hashes.screens.size(), 180u);
        if (first) {
            reference = hashes;
            first = false;
            continue;
        }
        for (std::size_t f = 0; f < reference.screens.size(); ++f) {
            ASSERT_EQ(hashes.screens[f], reference.screens[f]) << platform::kernelSetName(set) << " frame " << f;
            ASSERT_EQ(hashes.canvases[f], reference.canvases[f]) << platform::kernelSetName(set) << " frame " << f;
        }
    }
    platform::setKernelSet(platform::bestKernelSet());
}

}  // namespace
