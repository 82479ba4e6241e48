// Exact pixels of small frames through both passes: the worked glows, the
// brightness test on the high bytes, the source modes and IDs, the colour
// source, the weight and the alpha each splat takes, saturation and the sizes
// that add no glow; and the straightforward pass's question for every pixel.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../../standin/core/standin_core.h"
#include "render/render_fixture.h"

namespace {

using namespace render_test;

const BMM_Color_64 BLACK = {0, 0, 0, 0};
const BMM_Color_64 WHITE = {FULL, FULL, FULL, FULL};
// The high byte of 40000 is 156, so this grey passes the usual threshold of 150 while leaving room
// for a glow to be added before a channel saturates.
const BMM_Color_64 GREY_SOURCE = {40000, 40000, 40000, FULL};
// Ordered comparisons with this value are false, so a pass that asks whether a brightness reaches
// the threshold finds no source, even in a white frame.
const float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();

// One pixel written over the fill. An id of 0 or more also replaces the channel's value at that
// place, provided the frame has a channel.
struct Placed {
    int x, y;
    BMM_Color_64 pixel;
    int id;  // material byte or object value there; -1 keeps the fill
};

// Base settings which the helpers below copy and vary. The last two numbers are the material ID
// and the object ID, in that order. At size 2 a white source with full alpha adds 466 to each
// channel of its direct neighbour.
const Settings USER_WHITE = {SOURCE_WHOLE_IMAGE, COLOR_FROM_USER, 150.0f, 2.0f, WHITE, 0, 0};

// One frame, its settings and the result that both passes must give. The lists run row by row, so
// each holds width times height values unless all four are empty.
struct PixelCase {
    const char* name;
    int width, height;
    BMM_Color_64 fill;
    int fillId;  // -1: no channel; otherwise the channel of the mode, filled with this ID
    std::vector<Placed> placed;
    Settings settings;
    // Expected channels, row by row; an empty list means the frame comes back unchanged.
    std::vector<int> r, g, b, a;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PixelCase. Without it a failure would show the parameter as raw bytes.
void PrintTo(const PixelCase& c, std::ostream* out) { *out << c.name; }

// Turns the case's sentence into a legal test name and adds the pass. "size -0.5 adds no glow"
// becomes "size__0_5_adds_no_glow_Render". Two sentences that differ only in punctuation would
// give the same name, and GoogleTest rejects duplicates. The cast matters because isalnum is
// undefined for negative char values.
std::string CaseName(const ::testing::TestParamInfo<std::tuple<PixelCase, Pass>>& info) {
    std::string name = std::get<0>(info.param).name;
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return name + (std::get<1>(info.param) == &GlowFilter::Render ? "_Render" : "_Reference");
}

// Adds the one channel that the mode reads, filled with fillId, and then lays the placed pixels
// over the fill. Modes other than the object mode get a material channel if fillId is 0 or more.
Frame MakeFrame(const PixelCase& c) {
    Frame frame(c.width, c.height, c.fill);
    bool object = c.settings.sourceMode == SOURCE_OBJECT_CHANNEL;
    if (c.fillId >= 0) {
        if (object)
            frame.AddObjectChannel(static_cast<uint16_t>(c.fillId));
        else
            frame.AddMaterialChannel(static_cast<uint8_t>(c.fillId));
    }
    // This comes after the channel is added, since single IDs are written into it by index. A
    // later entry for the same pixel would replace an earlier one.
    for (const Placed& p : c.placed) {
        frame.At(p.x, p.y) = p.pixel;
        if (p.id < 0 || c.fillId < 0) continue;
        // Row-major position: in a frame 4 wide, x = 2 and y = 1 give 6. The cast widens the
        // product before it is formed.
        size_t index = static_cast<size_t>(p.y) * c.width + p.x;
        if (object)
            frame.object[index] = static_cast<uint16_t>(p.id);
        else
            frame.material[index] = static_cast<uint8_t>(p.id);
    }
    return frame;
}

std::vector<int> Channel(const std::vector<BMM_Color_64>& pixels, WORD BMM_Color_64::*channel) {
    std::vector<int> values;
    for (const BMM_Color_64& p : pixels) values.push_back(p.*channel);
    return values;
}

class PixelCases : public ::testing::TestWithParam<std::tuple<PixelCase, Pass>> {};

// Runs once per pair of case and pass, so the fast and the straightforward pass are held to the
// same numbers rather than compared with each other.
TEST_P(PixelCases, GiveTheExactFrame) {
    const PixelCase& c = std::get<0>(GetParam());
    Frame frame = MakeFrame(c);
    GlowFilter filter;
    Configure(filter, c.settings);
    PassOutcome outcome = RunPass(filter, frame, std::get<1>(GetParam()));
    EXPECT_EQ(outcome.result, 1);
    // The red list alone decides: when it is empty the other three are not looked at. The
    // comparison relies on frame.pixels still holding the input after RunPass.
    if (c.r.empty()) {
        EXPECT_TRUE(SameFrames(frame.pixels, outcome.pixels, c.width));
        return;
    }
    EXPECT_EQ(Channel(outcome.pixels, &BMM_Color_64::r), c.r);
    EXPECT_EQ(Channel(outcome.pixels, &BMM_Color_64::g), c.g);
    EXPECT_EQ(Channel(outcome.pixels, &BMM_Color_64::b), c.b);
    EXPECT_EQ(Channel(outcome.pixels, &BMM_Color_64::a), c.a);
}

// Takes the settings by value, as do the two helpers after it, so calls can be nested and
// USER_WHITE itself stays as it is.
Settings With(Settings s, int sourceMode, int colorSource) {
    s.sourceMode = sourceMode;
    s.colorSource = colorSource;
    return s;
}

Settings Sized(Settings s, float size) {
    s.size = size;
    return s;
}

Settings Thresholded(Settings s, float threshold) {
    s.threshold = threshold;
    return s;
}

// Two grey sources side by side on black, as in the worked example: the own
// colour spreads the left source's glow on through the right one.
PixelCase AdjacentSources(const char* name, Settings settings, int fillId, std::vector<int> rgb) {
    // One list serves red, green and blue because the sources and the user colour are both grey.
    // Both sources have full alpha, so the outer pixels gain 466 in alpha and the inner two stay
    // saturated, whichever colour source is used.
    return {name, 4, 1, BLACK, fillId, {{1, 0, GREY_SOURCE, -1}, {2, 0, GREY_SOURCE, -1}}, settings,
            rgb, rgb, rgb, {466, FULL, FULL, 466}};
}

// Sources are taken from left to right and read the frame as it has become. The left one adds
// 40000 x 466 / 65535, cut to 284, on both sides, which makes the right one 40284. That one then
// spreads 286, giving 40286 on its left.
const std::vector<int> OWN_SPREAD = {284, 40286, 40284, 286};
// The user colour does not depend on what a source has gathered, so both sources add the same 466
// and neither adds anything to itself.
const std::vector<int> USER_SPREAD = {466, 40466, 40466, 466};

// Has to stay below the constants it uses, as globals in one file are initialised in order of
// definition. The ID cases with 256 + 3 and 65536 + 5 would match the fill if the setting were cut
// to the channel's width. In the brightness case 0x95FF has the high byte 149 and fails 150, while
// 0x9600 has 150 and passes. In the saturation cases 65300 + 466 stops at 65535, where a wrapped
// sum would be 230.
const std::vector<PixelCase> PIXEL_CASES = {
    {"threshold 0 makes every black pixel a source", 3, 1, BLACK, -1, {},
     Thresholded(USER_WHITE, 0.0f), {466, 932, 466}, {466, 932, 466}, {466, 932, 466}, {0, 0, 0}},
    AdjacentSources("material mode with the own colour", With(USER_WHITE, SOURCE_MATERIAL_CHANNEL, COLOR_FROM_MATERIAL),
                    0, OWN_SPREAD),
    AdjacentSources("whole image with a white user colour", USER_WHITE, -1, USER_SPREAD),
    AdjacentSources("whole image with the own colour", With(USER_WHITE, SOURCE_WHOLE_IMAGE, COLOR_FROM_MATERIAL), -1,
                    OWN_SPREAD),
    AdjacentSources("material mode with the user colour", With(USER_WHITE, SOURCE_MATERIAL_CHANNEL, COLOR_FROM_USER), 0,
                    USER_SPREAD),
    AdjacentSources("object mode with the own colour", With(USER_WHITE, SOURCE_OBJECT_CHANNEL, COLOR_FROM_MATERIAL), 0,
                    OWN_SPREAD),
    AdjacentSources("any other colour source is the user colour", With(USER_WHITE, SOURCE_WHOLE_IMAGE, 7), -1,
                    USER_SPREAD),
    AdjacentSources("mode 7 behaves as whole image", With(USER_WHITE, 7, COLOR_FROM_USER), -1, USER_SPREAD),
    AdjacentSources("mode 1004 behaves as whole image", With(USER_WHITE, COLOR_FROM_MATERIAL, COLOR_FROM_MATERIAL), -1,
                    OWN_SPREAD),
    {"top-left corner keeps only the in-frame quarter", 3, 3, BLACK, -1, {{0, 0, WHITE, -1}},
     {SOURCE_WHOLE_IMAGE, COLOR_FROM_USER, 128.0f, 3.0f, {FULL, 0, 0, FULL}, 0, 0},
     {FULL, 611, 222, 611, 500, 113, 222, 113, 0},
     {FULL, 0, 0, 0, 0, 0, 0, 0, 0},
     {FULL, 0, 0, 0, 0, 0, 0, 0, 0},
     {FULL, 611, 222, 611, 500, 113, 222, 113, 0}},
    {"channels saturate and never wrap", 3, 1, BLACK, 0,
     {{0, 0, {65300, 10, FULL, 65200}, 0}, {1, 0, WHITE, 7}, {2, 0, {0, FULL, 65400, 0}, 0}},
     {SOURCE_OBJECT_CHANNEL, COLOR_FROM_USER, 0.0f, 2.0f, WHITE, 0, 7},
     {FULL, FULL, 466}, {476, FULL, FULL}, {FULL, FULL, FULL}, {FULL, FULL, 466}},
    {"own colour saturates too", 3, 1, {65400, 100, 0, 65500}, 0, {{1, 0, WHITE, 7}},
     {SOURCE_OBJECT_CHANNEL, COLOR_FROM_MATERIAL, 0.0f, 2.0f, WHITE, 0, 7},
     {FULL, FULL, FULL}, {566, FULL, 566}, {466, FULL, 466}, {FULL, FULL, FULL}},
    {"brightness comes from the high bytes, not from alpha", 3, 1, BLACK, -1,
     {{0, 0, {0x95FF, 0, 0, FULL}, -1}, {2, 0, {0x9600, 0, 0, 0}, -1}}, USER_WHITE,
     {0x95FF, 466, 0x9600}, {0, 466, 0}, {0, 466, 0}, {FULL, 0, 0}},
    {"threshold 255 takes only the brightest", 5, 1, BLACK, -1,
     {{1, 0, {0xFE00, 0, 0, FULL}, -1}, {3, 0, {0, 0, 0xFF00, FULL}, -1}}, Thresholded(USER_WHITE, 255.0f),
     {0, 0xFE00, 466, 0, 466}, {0, 0, 466, 0, 466}, {0, 0, 466, 0xFF00, 466}, {0, FULL, 466, FULL, 466}},
    {"a threshold that is not a number makes no source", 3, 1, WHITE, -1, {}, Thresholded(USER_WHITE, NOT_A_NUMBER), {}, {}, {}, {}},
    {"a material ID above 255 matches no byte", 4, 1, BLACK, 3, {{1, 0, GREY_SOURCE, -1}, {2, 0, GREY_SOURCE, -1}},
     {SOURCE_MATERIAL_CHANNEL, COLOR_FROM_USER, 150.0f, 2.0f, WHITE, 256 + 3, 0}, {}, {}, {}, {}},
    {"the material byte decides", 4, 1, BLACK, 3, {{1, 0, GREY_SOURCE, 4}, {2, 0, GREY_SOURCE, -1}},
     {SOURCE_MATERIAL_CHANNEL, COLOR_FROM_USER, 150.0f, 2.0f, WHITE, 3, 0},
     {0, 40466, 40000, 466}, {0, 40466, 40000, 466}, {0, 40466, 40000, 466}, {0, FULL, FULL, 466}},
    {"an object ID above 65535 matches no value", 4, 1, BLACK, 5, {{1, 0, GREY_SOURCE, -1}, {2, 0, GREY_SOURCE, -1}},
     {SOURCE_OBJECT_CHANNEL, COLOR_FROM_USER, 150.0f, 2.0f, WHITE, 0, 65536 + 5}, {}, {}, {}, {}},
    {"the object value decides", 4, 1, BLACK, 5, {{1, 0, GREY_SOURCE, 9}, {2, 0, GREY_SOURCE, -1}},
     {SOURCE_OBJECT_CHANNEL, COLOR_FROM_USER, 150.0f, 2.0f, WHITE, 0, 5},
     {0, 40466, 40000, 466}, {0, 40466, 40000, 466}, {0, 40466, 40000, 466}, {0, FULL, FULL, 466}},
    {"size 1 adds no glow", 3, 3, WHITE, -1, {{1, 1, BLACK, -1}}, Sized(Thresholded(USER_WHITE, 0.0f), 1.0f), {}, {}, {}, {}},
    {"size 1.99 adds no glow", 3, 3, BLACK, -1, {}, Sized(Thresholded(USER_WHITE, 0.0f), 1.99f), {}, {}, {}, {}},
    {"size 0 adds no glow", 3, 3, BLACK, -1, {}, Sized(Thresholded(USER_WHITE, 0.0f), 0.0f), {}, {}, {}, {}},
    {"size -1 adds no glow", 3, 3, BLACK, -1, {}, Sized(Thresholded(USER_WHITE, 0.0f), -1.0f), {}, {}, {}, {}},
    {"size -0.5 adds no glow", 3, 3, BLACK, -1, {}, Sized(Thresholded(USER_WHITE, 0.0f), -0.5f), {}, {}, {}, {}},
    {"size -7 adds no glow with the own colour", 3, 3, WHITE, -1, {},
     Sized(With(Thresholded(USER_WHITE, 0.0f), SOURCE_WHOLE_IMAGE, COLOR_FROM_MATERIAL), -7.0f), {}, {}, {}, {}},
    // 48360 times the single-precision weight next to the centre truncates to
    // 450; times the double it would be 451.
    {"the own colour spreads through the single-precision weight", 3, 1, BLACK, -1,
     {{1, 0, {48360, 48360, 48360, 48360}, -1}},
     Sized(With(Thresholded(USER_WHITE, 0.0f), SOURCE_WHOLE_IMAGE, COLOR_FROM_MATERIAL), 3.0f),
     {451, 48364, 450}, {451, 48364, 450}, {451, 48364, 450}, {451, 48364, 450}},
    // The middle source's alpha is the 466 the left one gave it, not the
    // frame's 0: it passes 3 on to the right.
    {"the user colour spreads the accumulated alpha", 3, 1, BLACK, -1, {{0, 0, {0, 0, 0, FULL}, -1}},
     Thresholded(USER_WHITE, 0.0f), {466, 932, 466}, {466, 932, 466}, {466, 932, 466}, {FULL, 466, 3}},
    {"a size fraction is truncated", 5, 1, BLACK, -1, {{2, 0, WHITE, -1}}, Sized(USER_WHITE, 2.99f),
     {0, 466, FULL, 466, 0}, {0, 466, FULL, 466, 0}, {0, 466, FULL, 466, 0}, {0, 466, FULL, 466, 0}},
};

// Combine pairs each case with each pass, so a new row in the table is tested against both without
// further code.
INSTANTIATE_TEST_SUITE_P(Render, PixelCases,
                         ::testing::Combine(::testing::ValuesIn(PIXEL_CASES),
                                            ::testing::Values(&GlowFilter::Render, &GlowFilter::RenderReference)),
                         CaseName);

// The straightforward pass asks the host for the value of every pixel, before
// the channel test: whatever the threshold, and where no ID matches.
struct ValueQuestions {
    const char* name;
    int sourceMode;
    float threshold;
};

// The frame has 5 x 3 pixels, so 15 questions are expected, with no pixel skipped and none asked
// about twice.
TEST(RenderReference, AsksTheValueOfEveryPixel) {
    // The grey has brightness 156, which passes 150. In the material case the channel holds 9
    // while the settings ask for 0, so no pixel can be a source and yet the value is still asked
    // for.
    const ValueQuestions CASES[] = {{"whole image", SOURCE_WHOLE_IMAGE, 150.0f},
                                    {"every pixel bright", SOURCE_WHOLE_IMAGE, 0.0f},
                                    {"no material ID matches", SOURCE_MATERIAL_CHANNEL, 150.0f},
                                    {"a threshold that is not a number", SOURCE_WHOLE_IMAGE, NOT_A_NUMBER}};
    for (const ValueQuestions& c : CASES) {
        Frame frame(5, 3, GREY_SOURCE);
        frame.AddMaterialChannel(9);
        GlowFilter filter;
        Configure(filter, Thresholded(With(USER_WHITE, c.sourceMode, COLOR_FROM_USER), c.threshold));
        // The counter runs on across cases and tests, so only the difference counts. It is read
        // after Configure, which keeps questions asked during the setup out of the sum.
        const long long before = standin::RgbToHsvCallCount();
        ASSERT_EQ(RunPass(filter, frame, &GlowFilter::RenderReference).result, 1) << c.name;
        EXPECT_EQ(standin::RgbToHsvCallCount() - before, 15) << c.name;
    }
}

}  // namespace
