/*
 * Checks the demo at two levels. The first group calls actOnKey directly and compares the global
 * settings, the maps and the random seed before and after. The second runs programMain on the
 * headless platform: runProgram schedules keystrokes by frame, recordFrame copies settings,
 * palette and surfaces into a Snapshot, and the tests compare snapshots with fixed figures, with
 * one another or with a picture shaded again by shadedFrom. Frames are counted from 1, so frame n
 * is found at frames[n - 1]. These runs do without the key tests' fixture and take their starting
 * state from startHeadless and programMain.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/machine/console.h"
#include "platform/machine/display.h"
#include "platform/headless/headless.h"
#include "platform/machine/state.h"
#include "torvane/frame.h"
#include "torvane/landscape.h"
#include "torvane/renderer.h"
#include "shading_model.h"
#include "tests/support/text_screen.h"
#include "torvane_fixture.h"

namespace torvane_test {
namespace {

using platform::Keystroke;
using platform::ScheduledKey;
using torvane::settings;

// ---------------------------------------------------------------- key table

class KeyTableTest : public TorvaneTest {
protected:
    // Uses up the first landscape of the generator's sequence, whose corner height is 1, so that
    // the next one made inside a test is the second, with corner 140. The argument is a change of
    // roughness, so 0 leaves it at 5.
    void SetUp() override {
        TorvaneTest::SetUp();
        torvane::newLandscape(0);
    }
};

// The size starts at 16, so one l gives 15. At 1 a further l is refused, which keeps 0 out, while
// p still counts up from there.
TEST_F(KeyTableTest, LightSizeStaysAboveZero) {
    torvane::actOnKey('l');
    EXPECT_EQ(settings.lightSize, 15);
    settings.lightSize = 1;
    torvane::actOnKey('l');
    EXPECT_EQ(settings.lightSize, 1);
    torvane::actOnKey('p');
    EXPECT_EQ(settings.lightSize, 2);

    // p has no upper limit: the size wraps to negative values, where l
    // does nothing, and climbs back past 0 straight to 1.
    settings.lightSize = 32767;
    // 32767 + 1 does not fit in 16 bits and becomes -32768. The l that follows has to leave it
    // alone: a limit that looked just for the value 1 would let it step on to 32767.
    torvane::actOnKey('p');
    EXPECT_EQ(settings.lightSize, -32768);
    torvane::actOnKey('l');
    EXPECT_EQ(settings.lightSize, -32768);
    settings.lightSize = -2;
    torvane::actOnKey('p');
    EXPECT_EQ(settings.lightSize, -1);
    // A plain increment of -1 would give 0, so this step has to skip it and land on 1.
    torvane::actOnKey('p');
    EXPECT_EQ(settings.lightSize, 1);
}

// o and k move the radius by 2, i and j move the speed by 1. Neither field is clamped: 32767 + 2 =
// 32769 reads as -32767 in 16 bits, k leads from there back to 32767, and a radius of 1 goes
// through zero to -1.
TEST_F(KeyTableTest, RadiusAndSpeedWrapInSixteenBits) {
    struct Case {
        std::uint8_t key;
        // A pointer to member lets one loop drive both fields; the case names the field that its
        // key must change.
        std::int16_t torvane::BumpSettings::*field;
        std::int16_t before;
        std::int16_t after;
    };
    const Case cases[] = {
        {'o', &torvane::BumpSettings::moveRadius, 61, 63},
        {'k', &torvane::BumpSettings::moveRadius, 61, 59},
        {'o', &torvane::BumpSettings::moveRadius, 32767, -32767},
        {'k', &torvane::BumpSettings::moveRadius, -32767, 32767},
        {'k', &torvane::BumpSettings::moveRadius, 1, -1},
        {'i', &torvane::BumpSettings::moveSpeed, 11, 12},
        {'j', &torvane::BumpSettings::moveSpeed, 0, -1},
        {'i', &torvane::BumpSettings::moveSpeed, 32767, -32768},
        {'j', &torvane::BumpSettings::moveSpeed, -32768, 32767},
    };
    for (const Case& c : cases) {
        settings.*c.field = c.before;
        torvane::actOnKey(c.key);
        EXPECT_EQ(settings.*c.field, c.after) << c.key << " from " << c.before;
    }
}

TEST_F(KeyTableTest, DigitsSetTheTextSpeed) {
    for (std::uint8_t k = '1'; k <= '9'; ++k) {
        torvane::actOnKey(k);
        EXPECT_EQ(settings.textSpeed, k - '0');
    }
}

// After 0, 1, 0 the field is set to 2. That value tells a test against zero from arithmetic that
// works just for 0 and 1: flipping the lowest bit would give 3 and 1 - value would give -1, where
// 0 is expected.
TEST_F(KeyTableTest, TogglesTurnZeroIntoOneAndAnythingElseIntoZero) {
    struct Case {
        std::uint8_t key;
        torvane::Toggle torvane::BumpSettings::*field;
    };
    for (const Case c : {Case{'s', &torvane::BumpSettings::retraceSync}, Case{9, &torvane::BumpSettings::colorCycling},
                         Case{'c', &torvane::BumpSettings::paletteStrip},
                         Case{'f', &torvane::BumpSettings::framesPerSecond}}) {
        settings.*c.field = 0;
        torvane::actOnKey(c.key);
        EXPECT_EQ(settings.*c.field, 1) << c.key;
        torvane::actOnKey(c.key);
        EXPECT_EQ(settings.*c.field, 0) << c.key;
        settings.*c.field = 2;
        torvane::actOnKey(c.key);
        EXPECT_EQ(settings.*c.field, 0) << c.key;
    }
}

// The 0xEE planted at row 185 plays the part of text embossed on the relief. It has to survive the
// press that switches on; after the press that switches off, the 64000 bytes of the relief equal
// the landscape, so no mark is left.
TEST_F(KeyTableTest, PaletteAndRateKeysCopyTheLandscapeBackOnlyWhenSwitchingOff) {
    for (std::uint8_t key : {std::uint8_t{'c'}, std::uint8_t{'f'}}) {
        testRelief()[at(100, 185)] = 0xEE;
        torvane::actOnKey(key);  // on: nothing copied
        EXPECT_EQ(testRelief()[at(100, 185)], 0xEE) << key;
        torvane::actOnKey(key);  // off: the whole map copied
        EXPECT_EQ(std::memcmp(testRelief().data(), testLandscape().data(), 64000), 0) << key;
    }
}

TEST_F(KeyTableTest, OtherBytesDoNothing) {
    const torvane::BumpSettings before = settings;
    // Making a landscape draws from the generator, so an unchanged seed shows that none of these
    // bytes made one. The settings alone could miss it, because a landscape at the same roughness
    // leaves them equal when the frame counter is already 0.
    const std::uint32_t seed = platform::randomSeed();
    for (int k : std::initializer_list<int>{0, 32, '0', 'P', 'L', 'C', 'F', 'S', 'O', 'K', 'I', 'J', 'H', 27, 72, 80, 255, 10}) {
        torvane::actOnKey(static_cast<std::uint8_t>(k));
    }
    EXPECT_EQ(std::memcmp(&before, &settings, sizeof(before)), 0);
    EXPECT_EQ(platform::randomSeed(), seed);
}

// Enter changes the roughness by 0, + by 2 and - by -2, so it runs 5, 5, 7, 5, 3. The corner
// heights 140 and 79 belong to the second and third landscapes of the sequence, the fixture having
// made the first.
TEST_F(KeyTableTest, NewLandscapeKeys) {
    settings.frameCounter = 40;
    torvane::actOnKey(13);
    EXPECT_EQ(settings.roughness, 5);
    EXPECT_EQ(settings.frameCounter, 0);
    EXPECT_EQ(testLandscape()[at(1, 1)], 140);
    torvane::actOnKey('+');
    EXPECT_EQ(settings.roughness, 7);
    EXPECT_EQ(testLandscape()[at(1, 1)], 79);
    torvane::actOnKey('-');
    torvane::actOnKey('-');
    EXPECT_EQ(settings.roughness, 3);
}

// Keys driven far past the wrap points of their fields: every picture on
// the way is shaded without undefined behaviour and matches a fresh
// shading with the same settings.
TEST_F(KeyTableTest, SettingsDrivenPastTheirWrapPointsStayDefined) {
    struct Drive {
        std::uint8_t key;
        int presses;
    };
    // The press counts exceed a full turn of 16 bits: 70000 steps of 1, or 40000 steps of 2, pass
    // 65536. Settings are not reset between drives, so a later key starts from where the earlier
    // ones left off.
    for (const Drive d : {Drive{'p', 70000}, Drive{'o', 40000}, Drive{'i', 70000}, Drive{'k', 40000},
                          Drive{'j', 70000}}) {
        for (int i = 1; i <= d.presses; ++i) {
            torvane::actOnKey(d.key);
            // Tested after each press, not just at the sampled pictures, since the size could be 0
            // for a single step on its way up from the negative values.
            ASSERT_NE(settings.lightSize, 0);
            // Shading with the slow model is sampled: 70000 presses give 14 pictures (14 * 4999 =
            // 69986) and 40000 give 8.
            if (i % 4999 == 0) {
                // shading writes the inner pixels only, as the literal
                // model does: the frame around them keeps what was there
                testScreen().fill(0xA5);
                torvane::renderBumpLight(testRelief(), testScreen());
                static Surface320 expected;
                expected.fill(0xA5);
                // The light position is read from the renderer after renderBumpLight has run, so
                // the model uses the position that call left there.
                slowShade(testRelief(), expected, torvane::renderer.lightX, torvane::renderer.lightY,
                          settings.lightSize);
                ASSERT_EQ(std::memcmp(testScreen().data(), expected.data(), 64000), 0) << d.key << " " << i;
                // The comparison above would also pass if the model and the renderer both wrote
                // the border, so the border is checked against the fill value by itself.
                for (int x = 0; x < 320; ++x) {
                    ASSERT_EQ(testScreen()[at(x, 0)], 0xA5) << x;
                    ASSERT_EQ(testScreen()[at(x, 199)], 0xA5) << x;
                }
                for (int y = 0; y < 200; ++y) {
                    ASSERT_EQ(testScreen()[at(0, y)], 0xA5) << y;
                    ASSERT_EQ(testScreen()[at(319, y)], 0xA5) << y;
                }
            }
        }
    }
    // Six steps of 2 cross the limit half way: 32763, 32765, 32767, then -32767, -32765 and
    // -32763. Three landscapes are thus made at huge positive roughness and three at huge
    // negative, and the inner heights must stay at 1 or more in both.
    settings.roughness = 32761;
    for (int i = 0; i < 6; ++i) {
        torvane::actOnKey('+');
        for (int y = 1; y <= 198; ++y)
            for (int x = 1; x <= 318; ++x) ASSERT_GE(testLandscape()[at(x, y)], 1);
    }
    EXPECT_EQ(settings.roughness, -32763);
}

// ------------------------------------------------------ whole program runs

struct Snapshot {
    int frame = 0;
    // Copied by value, but its surface pointers still lead to the live buffers, which later frames
    // overwrite. Compare pictures through the vectors below instead.
    torvane::BumpSettings settings{};
    std::int16_t lightX = 0, lightY = 0;
    platform::Palette dac{};
    std::vector<std::uint8_t> screen, relief, landscape;
};

// The code stays -1 until programMain has returned, so a run that did not finish cannot be taken
// for an exit code of 0.
struct ProgramResult {
    int code = -1;
    int framesDone = 0;
    std::vector<Snapshot> frames;
};

// Frame hook of the headless platform. The user pointer must be the std::vector<Snapshot> that
// runProgram passes as hookUser. The relief is captured after the scroller has embossed it for the
// next picture, so within one snapshot it can be ahead of the screen.
void recordFrame(int frame, void* user) {
    auto* frames = static_cast<std::vector<Snapshot>*>(user);
    Snapshot s;
    s.frame = frame;
    s.settings = settings;
    s.lightX = torvane::renderer.lightX;
    s.lightY = torvane::renderer.lightY;
    s.dac = platform::currentPalette();
    s.screen.assign(settings.Screen->begin(), settings.Screen->end());
    s.relief.assign(settings.ReliefMap->begin(), settings.ReliefMap->end());
    s.landscape.assign(settings.LandscapeMap->begin(), settings.LandscapeMap->end());
    frames->push_back(std::move(s));
}

// Runs the whole program once with keys scheduled by frame. The configuration has to be in force
// before programMain starts. The hook holds the address of run.frames, a local, so programMain
// must be over before run is handed back.
ProgramResult runProgram(int frames, std::vector<ScheduledKey> keys, std::int64_t frameNs = 0,
                         int memoryBlocks = -1) {
    ProgramResult run;
    platform::HeadlessConfig cfg;
    cfg.frames = frames;
    cfg.memoryBlocks = memoryBlocks;
    cfg.keys = std::move(keys);
    cfg.frameNs = frameNs;
    cfg.frameHook = recordFrame;
    cfg.hookUser = &run.frames;
    platform::startHeadless(cfg);
    run.code = torvane::programMain();
    run.framesDone = platform::headlessFramesDone();
    return run;
}

// Builds a scheduled keystroke. For an extended key the character is 0 and the scan code carries
// the key, as in key(2, 0, 72) for the up arrow.
ScheduledKey key(int frame, std::uint8_t character, std::uint8_t scan = 0) {
    return ScheduledKey{frame, Keystroke{character, scan}};
}

// Trailing blanks and zero cells are cut, but leading blanks stay, so an expected title must
// include its indentation.
std::string textRow(int row) {
    std::string s;
    for (int c = 0; c < platform::kTextColumns; ++c) s += static_cast<char>(platform::pc().text[row][c].character);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// The picture that shading the given heights with the frame's light gives.
std::vector<std::uint8_t> shadedFrom(const std::vector<std::uint8_t>& heights, const Snapshot& s) {
    auto* in = new Surface320{};
    // Starts zeroed, and that matters: shading leaves the outermost rows and columns alone, so
    // they keep 0 here and are compared with the program's screen as well.
    auto* out = new Surface320{};
    std::memcpy(in->data(), heights.data(), 64000);
    torvane::shadeRelief(*in, *out, s.lightX, s.lightY, s.settings.lightSize);
    // The strip goes over the shaded picture, so it has to be drawn last. It fills columns 32 to
    // 287 of row 198 with the colours 0 to 255.
    if (s.settings.paletteStrip)
        for (int i = 0; i < 256; ++i) (*out)[at(32 + i, 198)] = static_cast<std::uint8_t>(i);
    std::vector<std::uint8_t> v(out->begin(), out->end());
    delete in;
    delete out;
    return v;
}

TEST(ProgramRun, EndsInTextModeWithTheHelpOnScreen) {
    const ProgramResult run = runProgram(3, {});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.framesDone, 4);  // the frame that reads Esc is completed too
    EXPECT_EQ(platform::getVideoMode(), 3);

    EXPECT_EQ(testsupport::screenLines(), testsupport::goldenLines("torvane_help.txt"));
    // each group in its colour: title, description, credits, keys
    const struct {
        // The colours are the low four bits of the text attribute; the mask in the check drops the
        // background bits. In the standard text palette 13 is light magenta, 11 light cyan, 14
        // yellow and 10 light green.
        int firstRow, lastRow, colour;
    } groups[] = {{1, 1, 13}, {3, 5, 11}, {7, 8, 14}, {10, 20, 10}};
    for (const auto& g : groups) {
        for (int row = g.firstRow; row <= g.lastRow; ++row) {
            const std::string line = testsupport::screenLines()[static_cast<std::size_t>(row)];
            const auto first = line.find_first_not_of(' ');
            ASSERT_NE(first, std::string::npos) << "row " << row;
            for (std::size_t col = first; col < line.size(); ++col)
                EXPECT_EQ(platform::pc().text[row][col].attribute & 0x0F, g.colour) << "row " << row << " col " << col;
        }
    }
    EXPECT_EQ(platform::pc().cursorRow, 21);
    EXPECT_EQ(platform::pc().cursorColumn, 0);
}

// The stored last key starts as '+' without having been pressed. Had it been acted on, the
// roughness would be 7 and the corner 140 instead of 5 and 1.
TEST(ProgramRun, NothingIsActedOnBeforeTheFirstKey) {
    const ProgramResult run = runProgram(3, {});
    ASSERT_EQ(run.frames.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const Snapshot& s = run.frames[static_cast<std::size_t>(i)];
        EXPECT_EQ(s.settings.frameCounter, i + 1);
        EXPECT_EQ(s.settings.roughness, 5);
        EXPECT_EQ(s.settings.lastKey, '+');
        EXPECT_EQ(s.landscape[at(1, 1)], 1);  // still the first landscape
    }
    // Light at its start position in frame 1, and the frame-0 palette.
    EXPECT_EQ(run.frames[0].lightX, 222);
    EXPECT_EQ(run.frames[0].lightY, 112);
    const platform::PaletteEntry top0 = run.frames[0].dac[63];
    const platform::PaletteEntry top1 = run.frames[0].dac[127];
    EXPECT_EQ(top0.red, 47);
    EXPECT_EQ(top0.green, 47);
    EXPECT_EQ(top0.blue, 47);
    EXPECT_EQ(top1.red, 38);
    EXPECT_EQ(top1.green, 53);
    EXPECT_EQ(top1.blue, 57);
    // Compares the pointers, not the glyph bytes: the program must use the platform's own font
    // table.
    EXPECT_EQ(run.frames[0].settings.FontGlyphs, platform::romFont(6));
}

// The Esc is waiting before the first frame. That frame is still drawn and counted, which the
// frame counter of 1 shows, and the help is on the text screen afterwards.
TEST(ProgramRun, EscDuringTheOpeningHelpGivesExactlyOneFrame) {
    const ProgramResult run = runProgram(0, {key(0, 27, 1)});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.framesDone, 1);
    ASSERT_EQ(run.frames.size(), 1u);
    EXPECT_EQ(run.frames[0].settings.frameCounter, 1);
    EXPECT_EQ(textRow(1), "           Torvane 10/98");
}

// The size goes from 16 to 17 in frame 1 and stays there in frame 2, although the stored last key
// is still p.
TEST(ProgramRun, KeyPressedDuringTheOpeningHelpActsInTheFirstFrame) {
    const ProgramResult run = runProgram(2, {key(0, 'p')});
    ASSERT_EQ(run.frames.size(), 2u);
    EXPECT_EQ(run.frames[0].settings.lightSize, 17);
    EXPECT_EQ(run.frames[1].settings.lightSize, 17);
}

struct KeyRule {
    const char* name;
    std::vector<ScheduledKey> keys;
    // Counted from 1. The run lasts one frame longer, so the frame looked at is not the last.
    int frame;  // snapshot to check
    std::int16_t lightSize;
    std::uint8_t lastKey;
};

// l once per frame in frames 2..18: 16 presses from 16.
std::vector<ScheduledKey> lPresses() {
    // The loop schedules 17 keys. The press in frame f leaves the size at 17 - f, so frame 16
    // reaches 1, and the presses in frames 17 and 18 push against the limit.
    std::vector<ScheduledKey> keys;
    for (int f = 2; f <= 18; ++f) keys.push_back(key(f, 'l'));
    return keys;
}

class KeyRuleTest : public ::testing::TestWithParam<KeyRule> {};

TEST_P(KeyRuleTest, Applies) {
    const KeyRule& r = GetParam();
    const ProgramResult run = runProgram(r.frame + 1, r.keys);
    ASSERT_GE(run.frames.size(), static_cast<std::size_t>(r.frame));
    const Snapshot& s = run.frames[static_cast<std::size_t>(r.frame - 1)];
    EXPECT_EQ(s.settings.lightSize, r.lightSize);
    EXPECT_EQ(s.settings.lastKey, r.lastKey);
}

// A frame acts on the last byte waiting and drops those before it: three p give 17, not 19, and p
// followed by l gives 15. Extended keys arrive as 0 and then the scan code, so Alt-F9 ends in 112,
// the code of p, while the up arrow ends in 72, the code of H, which does nothing.
INSTANTIATE_TEST_SUITE_P(
    Rules, KeyRuleTest,
    ::testing::Values(KeyRule{"ThreePressesCollapse", {key(2, 'p'), key(2, 'p'), key(2, 'p')}, 2, 17, 'p'},
                      KeyRule{"LastByteWins", {key(2, 'p'), key(2, 'l')}, 2, 15, 'l'},
                      KeyRule{"LastKeyIsNotActedOnAgain", {key(2, 'p')}, 4, 17, 'p'},
                      KeyRule{"AltF9ActsAsP", {key(2, 0, 112)}, 2, 17, 112},
                      KeyRule{"UpArrowIsByte72", {key(2, 0, 72)}, 3, 16, 72},
                      KeyRule{"UpperCaseDoesNothing", {key(2, 'P')}, 3, 16, 'P'},
                      KeyRule{"LStopsAtOne", lPresses(), 18, 1, 'l'}),
    [](const auto& info) { return info.param.name; });

TEST(ProgramRun, NewLandscapeRestartsTheFrameCounterAndHidesTheTextForOnePicture) {
    const ProgramResult run = runProgram(5, {key(3, 13, 28)});
    ASSERT_EQ(run.frames.size(), 5u);
    EXPECT_EQ(run.frames[1].settings.frameCounter, 2);
    const Snapshot& after = run.frames[2];
    EXPECT_EQ(after.settings.frameCounter, 1);
    EXPECT_EQ(after.landscape[at(1, 1)], 140);
    EXPECT_EQ(after.lightX, 222);
    EXPECT_EQ(after.lightY, 112);
    // The first picture after Enter is the pristine landscape, lit; the
    // next one has the scroll text embossed.
    EXPECT_EQ(after.screen, shadedFrom(after.landscape, after));
    // Frame 4 shades the relief as frame 3 left it. This pins the order within a frame: the
    // picture is shaded first and the text embossed afterwards, to be seen one frame later.
    const Snapshot& next = run.frames[3];
    EXPECT_NE(next.screen, shadedFrom(next.landscape, next));
    EXPECT_EQ(next.screen, shadedFrom(after.relief, next));
    // The scroll position went on through the new landscape.
    EXPECT_EQ(next.settings.scrollPos, 100 + 3 * 4);
    // The program's first picture shows no text either.
    EXPECT_EQ(run.frames[0].screen, shadedFrom(run.frames[0].landscape, run.frames[0]));
}

TEST(ProgramRun, SwitchingTheReadoutOffWipesTheEmbossedText) {
    // Frames of 100 ms, so that clock ticks pass between frames.
    const ProgramResult run = runProgram(6, {key(2, 'f'), key(5, 'f')}, 100'000'000);
    ASSERT_EQ(run.frames.size(), 6u);
    // Looks for a single differing pixel in the 16 rows from y0, the height of one line of text;
    // 160 is the readout's band and 180 the scroller's.
    auto bandEmbossed = [](const Snapshot& s, int y0) {
        for (int y = y0; y < y0 + 16; ++y)
            for (int x = 0; x < 320; ++x)
                if (s.relief[at(x, y)] != s.landscape[at(x, y)]) return true;
        return false;
    };
    EXPECT_FALSE(bandEmbossed(run.frames[0], 160));
    EXPECT_TRUE(bandEmbossed(run.frames[1], 160));
    EXPECT_TRUE(bandEmbossed(run.frames[3], 160));
    // Frame 5: f off, the relief was copied over before the picture.
    const Snapshot& off = run.frames[4];
    EXPECT_FALSE(bandEmbossed(off, 160));
    EXPECT_TRUE(bandEmbossed(off, 180));  // the scroller embossed again after the picture
    EXPECT_EQ(off.screen, shadedFrom(off.landscape, off));
}

// The strip is on in frames 2 and 3. In frame 4 the screen equals the bare landscape, so the strip
// and the scroll text embossed by earlier frames are both gone from the picture.
TEST(ProgramRun, PaletteStripKeyShowsTheStripAndWipesTheTextWhenOff) {
    const ProgramResult run = runProgram(5, {key(2, 'c'), key(4, 'c')});
    ASSERT_EQ(run.frames.size(), 5u);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(run.frames[1].screen[at(32 + i, 198)], i);
    const Snapshot& off = run.frames[3];
    EXPECT_EQ(off.settings.paletteStrip, 0);
    EXPECT_EQ(off.screen, shadedFrom(off.landscape, off));
}

// Tab acts before the palette of frame 2 is set, so that frame already repeats the palette of
// frame 1. Enter in frame 4 restarts the counter, but the palette must stay put in the frames
// after it too.
TEST(ProgramRun, TabFreezesThePaletteEvenThroughANewLandscape) {
    const ProgramResult run = runProgram(6, {key(2, 9, 15), key(4, 13, 28)});
    ASSERT_EQ(run.frames.size(), 6u);
    EXPECT_EQ(run.frames[3].settings.frameCounter, 1);
    for (std::size_t i = 1; i < 6; ++i)
        EXPECT_EQ(std::memcmp(run.frames[i].dac.data(), run.frames[0].dac.data(), sizeof(platform::Palette)), 0) << i;
}

// The palette is set before the counter goes up: the snapshots hold counters 1, 2, 1, but the
// pictures use the palettes of 0, 1, 0.
TEST(ProgramRun, ColourCyclingFollowsTheFrameCounter) {
    const ProgramResult run = runProgram(3, {key(3, 13, 28)});
    ASSERT_EQ(run.frames.size(), 3u);
    // Frames 1 and 3 are both drawn with the palette of frame counter 0.
    EXPECT_EQ(std::memcmp(run.frames[2].dac.data(), run.frames[0].dac.data(), sizeof(platform::Palette)), 0);
    EXPECT_NE(std::memcmp(run.frames[1].dac.data(), run.frames[0].dac.data(), sizeof(platform::Palette)), 0);
}

// The default speed is 3, so frame 1 ends at 100 + 3 = 103. The 7 already counts in the frame that
// reads it: 103 + 7 = 110, then 117.
TEST(ProgramRun, DigitKeysSetTheScrollSpeed) {
    const ProgramResult run = runProgram(4, {key(2, '7')});
    ASSERT_EQ(run.frames.size(), 4u);
    EXPECT_EQ(run.frames[0].settings.scrollPos, 103);
    EXPECT_EQ(run.frames[1].settings.scrollPos, 110);
    EXPECT_EQ(run.frames[2].settings.scrollPos, 117);
}

// Enter, + and the readout all take part, and frames of 30 ms move the clock on, so the random
// sequence and the timing must both start afresh in the second run for the pictures to agree.
TEST(ProgramRun, EveryRunShowsTheSameLandscapesAndPictures) {
    const std::vector<ScheduledKey> keys = {key(2, 13, 28), key(3, '+'), key(4, 'o'), key(5, 'f')};
    const ProgramResult a = runProgram(6, keys, 30'000'000);
    const ProgramResult b = runProgram(6, keys, 30'000'000);
    ASSERT_EQ(a.frames.size(), 6u);
    ASSERT_EQ(b.frames.size(), 6u);
    EXPECT_EQ(a.frames[1].landscape[at(1, 1)], 140);
    EXPECT_EQ(a.frames[2].landscape[at(1, 1)], 79);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(a.frames[i].screen, b.frames[i].screen) << i;
        EXPECT_EQ(a.frames[i].landscape, b.frames[i].landscape) << i;
        EXPECT_EQ(std::memcmp(a.frames[i].dac.data(), b.frames[i].dac.data(), sizeof(platform::Palette)), 0) << i;
    }
}

TEST(ProgramRun, RetraceSyncKeyTogglesPacing) {
    const ProgramResult run = runProgram(3, {key(2, 's')});
    ASSERT_EQ(run.frames.size(), 3u);
    EXPECT_EQ(run.frames[0].settings.retraceSync, 0);
    EXPECT_EQ(run.frames[1].settings.retraceSync, 1);
}

// The landscape map is allocated before the relief map, so a limit of 0 or 1 blocks picks which
// one fails. Mode 0x13 is set by then and no frame has been completed.
TEST(ProgramRun, MapThatCannotBeAllocatedEndsWithCode203) {
    // No memory at all (the landscape map fails), and memory for the
    // landscape map alone (the relief map fails).
    for (int blocks : {0, 1}) {
        testing::internal::CaptureStderr();
        const ProgramResult run = runProgram(3, {}, 0, blocks);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(run.code, 203) << blocks;
        EXPECT_EQ(run.framesDone, 0) << blocks;
        EXPECT_EQ(err, blocks == 0 ? "torvane: not enough memory for the landscape map\n"
                                   : "torvane: not enough memory for the relief map\n");
        EXPECT_EQ(platform::getVideoMode(), 0x13) << blocks;  // left as it was
    }

    // The next run in the same process is whole again.
    const ProgramResult again = runProgram(2, {});
    // The new configuration lifts the block limit, so this run shows that the two failed ones left
    // nothing behind that stops the program from starting.
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(again.frames.size(), 2u);
}

}  // namespace
}  // namespace torvane_test
