// The fast glow on the kinds of frame a user renders (scattered sparkles and
// noise, contiguous highlights, every pixel a source, a transparent
// background with partial-alpha rims, the own colour), at many sizes, each
// against the straightforward glow, with the witness of the method that
// served it: the straightforward glow cannot stand in for the fast one here.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>
#include <sstream>
#include <tuple>

#include "scene_frames.h"
#include "../../standin/core/standin_core.h"
#include "render/render_fixture.h"
#include "../../render/wide_rows.h"

namespace {

using namespace render_test;

enum Kind {
    SCATTERED_FRAME, RENDERED_FRAME, TRANSPARENT_FRAME, STRIPED_FRAME, OPAQUE_FRAME, WHITE_FRAME, FAINT_WHITE_FRAME,
    COLUMNS_FRAME
};
enum Method {
    SINGLES, RUNS, DEFERRED, PARTIAL, WITH_FIXED_LANES, TRANSFORM, SKIPPED_OUTPUTS, PROMOTED, GATHERED, FULL_FROM_SOURCES,
    WHOLE_LINES, SATURATED
};

const BMM_Color_64 WARM = {65535, 47000, 22000, 65535};

struct Case {
    Kind kind;
    int width, height;
    int sourceMode, colorSource;
    float threshold, size;
    Method served;  // the method the case must exercise
    BMM_Color_64 color = WARM;
};

const char* KIND_NAMES[] = {"scattered",        "rendered", "transparent",        "striped",
                            "opaque scattered", "white",    "white of alpha 100", "white columns five wide"};
const char* METHOD_NAMES[] = {"singles",         "runs",
                              "deferred lines",  "partial splats",
                              "partial splats adding the fixed lanes too",
                              "transform bands", "tile outputs left out",
                              "sources saturated at their turn joining the transform",
                              "causal sums gathered from the map",
                              "full-kernel sums from the source map",
                              "lines of sources only marked 16 at a time",
                              "a frame saturated already"};

void PrintTo(const Case& c, std::ostream* out) {
    *out << KIND_NAMES[c.kind] << " " << c.width << " x " << c.height << ", mode " << c.sourceMode
         << ", colour source " << c.colorSource << ", threshold " << c.threshold << ", size " << c.size << ", by "
         << METHOD_NAMES[c.served];
}

// A transparent background crossed by lines whose every pixel is a bright
// source, one in three of them opaque.
Frame Striped(Frame frame) {
    for (int y = 3; y < frame.height; y += 11)
        for (int x = 0; x < frame.width; ++x)
            frame.At(x, y) = {65535, 65535, 65535, static_cast<WORD>(x % 3 == 0 ? 65535 : 0)};
    return frame;
}

// The scattered frame as a render over a background leaves it: every alpha 65535.
Frame Opaque(Frame frame) {
    for (BMM_Color_64& pixel : frame.pixels) pixel.a = 65535;
    return frame;
}

// Every pixel white, over the scattered frame's channels.
Frame White(Frame frame, WORD alpha = 65535) {
    for (BMM_Color_64& pixel : frame.pixels) pixel = {65535, 65535, 65535, alpha};
    return frame;
}

// White columns five pixels wide with black ones between: every line holds
// runs of five sources.
Frame Columns(Frame frame) {
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            frame.At(x, y) = x % 6 < 5 ? BMM_Color_64{65535, 65535, 65535, 65535} : BMM_Color_64{0, 0, 0, 65535};
    return frame;
}

Frame MakeFrame(const Case& c) {
    const uint32_t seed = 7 + c.width * 31 + c.height;
    switch (c.kind) {
    case SCATTERED_FRAME:
        return FrameOf(MakeScatteredFrame(c.width, c.height, seed));
    case TRANSPARENT_FRAME:
        return FrameOf(MakeTransparentFrame(c.width, c.height, seed));
    case STRIPED_FRAME:
        return Striped(FrameOf(MakeTransparentFrame(c.width, c.height, seed)));
    case OPAQUE_FRAME:
        return Opaque(FrameOf(MakeScatteredFrame(c.width, c.height, seed)));
    case WHITE_FRAME:
        return White(FrameOf(MakeScatteredFrame(c.width, c.height, seed)));
    case FAINT_WHITE_FRAME:
        return White(FrameOf(MakeScatteredFrame(c.width, c.height, seed)), 100);
    case COLUMNS_FRAME:
        return Columns(FrameOf(MakeScatteredFrame(c.width, c.height, seed)));
    default:
        return FrameOf(MakeRenderedFrame(c.width, c.height, seed));
    }
}

long long Served(const FastGlowWitness& w, Method method) {
    switch (method) {
    case SINGLES:
        return w.singles;
    case RUNS:
        return w.runs;
    case DEFERRED:
        return w.deferredLines;
    case WITH_FIXED_LANES:
        return w.splatsWithFixedLanes;
    case TRANSFORM:
        return w.transformBands;
    case SKIPPED_OUTPUTS:
        return w.skippedTileOutputs;
    case PROMOTED:
        return w.promotedSources;
    case GATHERED:
        return w.gatheredCausalSums;
    case FULL_FROM_SOURCES:
        return w.fullFromSourceBands;
    case WHOLE_LINES:
        return w.wholeSourceLines;
    case SATURATED:
        return w.saturatedLines;
    default:
        return w.partialSplats;
    }
}

// The ID with the most pixels, other than the background's 0.
int BusiestId(const Frame& frame, int sourceMode) {
    if (!frame.hasMaterial || !frame.hasObject) return 0;
    std::vector<int> counts(65536, 0);
    for (size_t i = 0; i < frame.pixels.size(); ++i)
        ++counts[sourceMode == SOURCE_MATERIAL_CHANNEL ? frame.material[i] : frame.object[i]];
    counts[0] = 0;
    return static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

void Configure(GlowFilter& filter, const Case& c, const Frame& frame) {
    filter.sourceMode = c.sourceMode;
    filter.colorSource = c.colorSource;
    filter.materialId = BusiestId(frame, SOURCE_MATERIAL_CHANNEL);
    filter.objectId = BusiestId(frame, SOURCE_OBJECT_CHANNEL);
    filter.threshold = c.threshold;
    filter.size = c.size;
    filter.color = c.color;
}

// Every case runs with the widest vectors the processor has and with SSE2
// alone, the fast glow of a processor without AVX2.
class FrameKinds : public ::testing::TestWithParam<std::tuple<Case, GlowVectors>> {};

// The case's frame through the straightforward pass and the witnessed fast one.
struct BothPasses {
    Frame frame;
    PassOutcome expected, actual;
    FastGlowWitness witness;
};

// The case's settings on `frame`, whose kind and sides it does not read.
BothPasses RunBothOn(Frame frame, const Case& c, GlowVectors vectors = GlowVectors::WIDEST) {
    BothPasses both{std::move(frame), {}, {}, {}};
    GlowFilter reference, fast;
    Configure(reference, c, both.frame);
    Configure(fast, c, both.frame);
    both.expected = RunPass(reference, both.frame, &GlowFilter::RenderReference);
    both.actual = RunWitnessedPass(fast, both.frame, &both.witness, {}, vectors);
    return both;
}

BothPasses RunBoth(const Case& c, GlowVectors vectors = GlowVectors::WIDEST) {
    return RunBothOn(MakeFrame(c), c, vectors);
}

TEST_P(FrameKinds, GiveTheReferenceBitsByTheirOwnMethod) {
    const Case& c = std::get<0>(GetParam());
    const GlowVectors vectors = std::get<1>(GetParam());
    const BothPasses both = RunBoth(c, vectors);
    const Frame& frame = both.frame;
    const PassOutcome &expected = both.expected, &actual = both.actual;
    const FastGlowWitness& witness = both.witness;
    ASSERT_EQ(expected.result, 1);
    EXPECT_EQ(actual.result, 1);
    EXPECT_TRUE(SameFrames(expected.pixels, actual.pixels, frame.width));
    EXPECT_EQ(actual.events, expected.events);
    EXPECT_EQ(witness.fallbackLines, 0) << "the straightforward splats glowed the frame";
    EXPECT_GT(Served(witness, c.served), 0) << METHOD_NAMES[c.served] << " served nothing";
    EXPECT_EQ(witness.wideVectors, vectors == GlowVectors::WIDEST && WideVectorsRun());
}

const int USER = COLOR_FROM_USER, OWN = COLOR_FROM_MATERIAL;
const int WHOLE = SOURCE_WHOLE_IMAGE, MATERIAL = SOURCE_MATERIAL_CHANNEL, OBJECT = SOURCE_OBJECT_CHANNEL;

INSTANTIATE_TEST_SUITE_P(
    FastRender, FrameKinds,
    ::testing::Combine(::testing::Values(
        // Scattered sources alone, and runs of contiguous highlights, at every radius.
        Case{SCATTERED_FRAME, 160, 90, WHOLE, USER, 104.0f, 2.0f, SINGLES},
        Case{RENDERED_FRAME, 320, 180, WHOLE, USER, 155.0f, 3.0f, RUNS},
        Case{SCATTERED_FRAME, 160, 90, WHOLE, USER, 104.0f, 20.0f, SINGLES},
        Case{RENDERED_FRAME, 320, 180, WHOLE, USER, 155.0f, 37.0f, RUNS},
        Case{SCATTERED_FRAME, 160, 90, WHOLE, USER, 104.0f, 40.0f, SINGLES},
        Case{SCATTERED_FRAME, 240, 150, WHOLE, USER, 104.0f, 100.0f, SINGLES},
        // Runs of five add their kernel rows source by source: the prefix sums cost more.
        Case{COLUMNS_FRAME, 160, 90, WHOLE, USER, 104.0f, 11.0f, SINGLES},
        // Frames smaller than the kernel, and one line or one column.
        Case{SCATTERED_FRAME, 30, 20, WHOLE, USER, 90.0f, 40.0f, SINGLES},
        Case{SCATTERED_FRAME, 1, 200, WHOLE, USER, 60.0f, 20.0f, SINGLES},
        Case{SCATTERED_FRAME, 300, 1, WHOLE, USER, 60.0f, 20.0f, SINGLES},
        Case{SCATTERED_FRAME, 1, 64, WHOLE, OWN, 0.0f, 5.0f, PARTIAL},
        // A strip lower than the kernel: each source reaches eight of its lines, and adding
        // those costs less than transforming tiles that are mostly beyond the frame.
        Case{OPAQUE_FRAME, 20000, 8, WHOLE, USER, 104.0f, 40.0f, SINGLES},
        // Every pixel a source: long runs whose middles go through the difference rows.
        Case{SCATTERED_FRAME, 400, 120, WHOLE, USER, 0.0f, 20.0f, DEFERRED},
        Case{SCATTERED_FRAME, 400, 200, WHOLE, USER, 0.0f, 37.0f, DEFERRED},
        Case{RENDERED_FRAME, 320, 180, WHOLE, USER, 0.0f, 20.0f, PARTIAL},
        // Contiguous highlights.
        Case{RENDERED_FRAME, 320, 180, WHOLE, USER, 155.0f, 20.0f, RUNS},
        // Transparent background, partial-alpha rims as sources.
        Case{TRANSPARENT_FRAME, 200, 120, WHOLE, USER, 67.0f, 20.0f, WITH_FIXED_LANES},
        Case{TRANSPARENT_FRAME, 200, 120, WHOLE, USER, 0.0f, 3.0f, PARTIAL},
        Case{TRANSPARENT_FRAME, 200, 120, WHOLE, OWN, 67.0f, 20.0f, PARTIAL},
        // The own colour, and the channel modes.
        Case{SCATTERED_FRAME, 160, 90, MATERIAL, OWN, 104.0f, 20.0f, WITH_FIXED_LANES},
        Case{SCATTERED_FRAME, 160, 90, OBJECT, USER, 40.0f, 20.0f, SINGLES},
        Case{SCATTERED_FRAME, 160, 90, WHOLE, OWN, 104.0f, 100.0f, PARTIAL},
        Case{RENDERED_FRAME, 320, 180, WHOLE, OWN, 155.0f, 20.0f, RUNS},
        // A million pixels or more: the colours go through a table of every 8-bit colour.
        Case{SCATTERED_FRAME, 1030, 1100, WHOLE, USER, 104.0f, 2.0f, SINGLES},
        // Large radii through the transform, partial alphas and channel modes included. With
        // few open sources the full kernel's sums come from the source map, from red's own
        // sums where red is 65535; otherwise tiles where every alpha is 65535 leave them out.
        Case{SCATTERED_FRAME, 960, 540, WHOLE, USER, 104.0f, 40.0f, FULL_FROM_SOURCES},
        Case{SCATTERED_FRAME, 960, 540, WHOLE, USER, 104.0f, 40.0f, SKIPPED_OUTPUTS, {60000, 47000, 22000, 65535}},
        // Dense noise pays for the transform from radius 12: its runs of two and three add a
        // whole kernel per source.
        Case{SCATTERED_FRAME, 320, 180, WHOLE, USER, 100.0f, 12.0f, TRANSFORM},
        // Few open sources there: their causal sums are read from the map.
        Case{SCATTERED_FRAME, 960, 540, MATERIAL, USER, 104.0f, 60.0f, GATHERED},
        // Partial-alpha rims that the sources before them saturate join the transform.
        Case{TRANSPARENT_FRAME, 480, 270, WHOLE, USER, 30.0f, 40.0f, PROMOTED},
        Case{SCATTERED_FRAME, 960, 540, WHOLE, USER, 170.0f, 100.0f, TRANSFORM},
        // Lines of sources only, some of partial alpha, are marked sixteen at a time.
        Case{STRIPED_FRAME, 480, 270, WHOLE, USER, 30.0f, 40.0f, WHOLE_LINES},
        // The own colour: sources that the sources before them saturate in every lane join
        // the transform; the others add what reached them, the causal sums included, here
        // too many to gather: they come from the transform.
        Case{SCATTERED_FRAME, 480, 270, WHOLE, OWN, 104.0f, 40.0f, PROMOTED},
        Case{TRANSPARENT_FRAME, 480, 270, WHOLE, OWN, 30.0f, 40.0f, PROMOTED},
        // A frame white in every lane already: the own colour adds nothing to it; nor where
        // the alpha is too faint to spread and the colour lanes are white.
        Case{WHITE_FRAME, 160, 90, MATERIAL, OWN, 104.0f, 20.0f, SATURATED},
        Case{FAINT_WHITE_FRAME, 160, 90, MATERIAL, OWN, 104.0f, 20.0f, SATURATED}),
                       ::testing::Values(GlowVectors::WIDEST, GlowVectors::SSE2_ONLY)));

// On an opaque frame every source is fixed from the start: the transform
// spreads all their glow, and none of them is visited on its own.
TEST(TransformedFrame, VisitsNoFixedSourceOnItsOwn) {
    const BothPasses both = RunBoth(Case{OPAQUE_FRAME, 480, 270, WHOLE, USER, 104.0f, 40.0f, TRANSFORM});
    EXPECT_TRUE(SameFrames(both.expected.pixels, both.actual.pixels, both.frame.width));
    EXPECT_GT(both.witness.transformBands, 0);
    EXPECT_EQ(both.witness.evaluatedSources, 0);
}

// A lane below what spreads anything in every source takes nothing from the
// glow: the transform leaves it out, a source 65535 in the other lanes is
// fixed, and a lane that faint in a source is not splat.
struct QuietLanes {
    const char* name;
    BMM_Color_64 sparkle, background;  // one pixel in ten a sparkle, or every pixel with threshold 0
    int colorSource;
    float threshold, size;
    bool transformed;  // then every source is fixed; otherwise the lines take their values
};

void PrintTo(const QuietLanes& q, std::ostream* out) { *out << q.name; }

// About one pixel in ten a sparkle, each of one of `count` colours, over the background.
Frame Sparkles(int width, int height, const BMM_Color_64* sparkles, int count, BMM_Color_64 background,
               uint32_t seed) {
    Frame frame(width, height);
    uint32_t state = seed;
    for (BMM_Color_64& pixel : frame.pixels) {
        state = state * 1664525u + 1013904223u;
        pixel = (state >> 24) < 26 ? sparkles[(state >> 8) % count] : background;
    }
    return frame;
}

class QuietLanesTest : public ::testing::TestWithParam<QuietLanes> {};

TEST_P(QuietLanesTest, TakeNothingFromTheGlow) {
    const QuietLanes& q = GetParam();
    const Case c{SCATTERED_FRAME, 0, 0, WHOLE, q.colorSource, q.threshold, q.size, TRANSFORM};
    const BothPasses both = RunBothOn(Sparkles(480, 270, &q.sparkle, 1, q.background, 12345), c);
    const FastGlowWitness& witness = both.witness;
    ASSERT_EQ(both.expected.result, 1);
    EXPECT_EQ(both.actual.result, 1);
    EXPECT_TRUE(SameFrames(both.expected.pixels, both.actual.pixels, both.frame.width));
    EXPECT_EQ(witness.partialSplats, 0);
    if (q.transformed) {
        EXPECT_GT(witness.transformBands, 0);
        EXPECT_EQ(witness.evaluatedSources, 0) << "a source was open";
    } else {
        EXPECT_GT(witness.evaluatedSources, 0);
    }
}

const BMM_Color_64 CLEAR = {0, 0, 0, 0}, BLACK = {0, 0, 0, 65535};

// At radius 40 a lane spreads from 101, at radius 3 from 108.
INSTANTIATE_TEST_SUITE_P(
    FastRender, QuietLanesTest,
    ::testing::Values(
        QuietLanes{"white sparkles of alpha 100 over a clear background, own colour", {65535, 65535, 65535, 100}, CLEAR,
                   OWN, 104.0f, 40.0f, true},
        QuietLanes{"white sparkles of alpha 100, user colour", {65535, 65535, 65535, 100}, CLEAR, USER, 104.0f, 40.0f,
                   true},
        QuietLanes{"red sparkles on black, own colour", {65535, 0, 0, 65535}, BLACK, OWN, 104.0f, 40.0f, true},
        QuietLanes{"red sparkles of faint green on a clear background, own colour", {65535, 100, 0, 65535}, CLEAR,
                   OWN, 104.0f, 40.0f, true},
        QuietLanes{"every pixel a source of alpha 107, user colour", {65535, 65535, 65535, 107},
                   {30000, 9000, 100, 107}, USER, 0.0f, 3.0f, false},
        QuietLanes{"every pixel a source of grey 107, own colour", {107, 107, 107, 65535}, {0, 50, 107, 65535}, OWN,
                   0.0f, 3.0f, false}));

// Sparkles each pure red, green or blue: every source's least lane is 0, but
// the sources before it saturate each of its lanes on its own, so it is found
// saturated at its turn and joins the transform.
TEST(TransformedFrame, FindsSourcesSaturatedLaneByLane) {
    const BMM_Color_64 PRIMARIES[] = {{65535, 0, 0, 65535}, {0, 65535, 0, 65535}, {0, 0, 65535, 65535}};
    const Frame frame = Sparkles(960, 540, PRIMARIES, 3, BMM_Color_64{0, 0, 0, 65535}, 777);
    const BothPasses both = RunBothOn(frame, Case{SCATTERED_FRAME, 0, 0, WHOLE, OWN, 104.0f, 60.0f, PROMOTED});
    EXPECT_TRUE(SameFrames(both.expected.pixels, both.actual.pixels, frame.width));
    EXPECT_GT(both.witness.transformBands, 0);
    EXPECT_GT(both.witness.promotedSources, both.witness.evaluatedSources) << "most sources stayed open";
}

// Red sparkles on black, some of them dim: green and blue spread nowhere, so
// the marks are made again for red and alpha alone, and there a dim sparkle
// is open.
TEST(TransformedFrame, MarksSourcesAgainForTheLanesThatSpread) {
    const BMM_Color_64 REDS[] = {{65535, 0, 0, 65535}, {40000, 0, 0, 65535}};
    // 487 wide: the last pixels of a line are marked one by one.
    const Frame frame = Sparkles(487, 270, REDS, 2, BMM_Color_64{0, 0, 0, 65535}, 4321);
    const BothPasses both = RunBothOn(frame, Case{SCATTERED_FRAME, 0, 0, WHOLE, OWN, 104.0f, 40.0f, TRANSFORM});
    EXPECT_TRUE(SameFrames(both.expected.pixels, both.actual.pixels, frame.width));
    EXPECT_GT(both.witness.transformBands, 0);
    EXPECT_GT(both.witness.evaluatedSources + both.witness.promotedSources, 0) << "no source was open";
}

// A host that stops the pass or fails a bitmap call in the middle of a
// transformed frame sees what it sees from the straightforward pass.
struct TransformFault {
    const char* name;
    Faults faults;
};

void PrintTo(const TransformFault& f, std::ostream* out) { *out << f.name; }

Faults AbortAt(int line) {
    Faults f;
    f.abortLine = line;
    return f;
}
Faults PutFailsAt(int line) {
    Faults f;
    f.failPutLine = line;
    return f;
}
Faults ReadFailsAt(int call) {
    Faults f;
    f.failReadCall = call;
    return f;
}

class TransformFaults : public ::testing::TestWithParam<TransformFault> {};

TEST_P(TransformFaults, LeaveWhatTheReferenceLeaves) {
    const Case c{SCATTERED_FRAME, 960, 540, WHOLE, USER, 104.0f, 40.0f, TRANSFORM};
    Frame frame = MakeFrame(c);
    GlowFilter reference, fast;
    Configure(reference, c, frame);
    Configure(fast, c, frame);
    PassOutcome expected = RunPass(reference, frame, &GlowFilter::RenderReference, GetParam().faults);
    FastGlowWitness witness;
    PassOutcome actual = RunWitnessedPass(fast, frame, &witness, GetParam().faults);
    EXPECT_EQ(actual.result, expected.result);
    EXPECT_TRUE(SameFrames(expected.pixels, actual.pixels, frame.width));
    EXPECT_EQ(actual.events, expected.events);
    EXPECT_GT(witness.transformBands, 0);
    // Translucent discs: their sources take what the opaque ones added before their turn.
    EXPECT_GT(witness.partialSplats, 0);
}

INSTANTIATE_TEST_SUITE_P(FastRender, TransformFaults,
                         ::testing::Values(TransformFault{"abort in the second band", AbortAt(300)},
                                           TransformFault{"write-back fails", PutFailsAt(200)},
                                           TransformFault{"read fails testing a line", ReadFailsAt(540 + 250)}));

// Render itself takes the fast path: it asks the host's RGBtoHSV once per
// distinct colour, where the straightforward pass asks for every pixel, and
// not at all where the threshold lies outside the value's 0..255 scale.
struct ColourQuestions {
    float threshold;
    long long atMost;
};

class FastPathQuestions : public ::testing::TestWithParam<ColourQuestions> {};

TEST_P(FastPathQuestions, RenderAsksForEachColourOnce) {
    const BMM_Color_64 COLOURS[] = {{0, 0, 0, 65535}, {60000, 2000, 0, 65535}, {1000, 50000, 30000, 0}, WARM};
    Frame frame(160, 90);
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) frame.At(x, y) = COLOURS[(x / 7 + y / 3) % 4];
    GlowFilter filter;
    Configure(filter, Case{SCATTERED_FRAME, 160, 90, WHOLE, USER, GetParam().threshold, 20.0f, SINGLES}, frame);
    long long before = standin::RgbToHsvCallCount();
    PassOutcome outcome = RunPass(filter, frame, &GlowFilter::Render);
    ASSERT_EQ(outcome.result, 1);
    EXPECT_LE(standin::RgbToHsvCallCount() - before, GetParam().atMost);
}

INSTANTIATE_TEST_SUITE_P(FastPath, FastPathQuestions,
                         ::testing::Values(ColourQuestions{100.0f, 4}, ColourQuestions{255.0f, 4},
                                           ColourQuestions{0.0f, 0}, ColourQuestions{-3.0f, 0},
                                           ColourQuestions{255.5f, 0},
                                           ColourQuestions{std::numeric_limits<float>::quiet_NaN(), 0}));

}  // namespace
