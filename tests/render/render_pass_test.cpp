// What the host sees of a pass: the messages and bitmap calls in order, the
// answer, and the frame it gets back, on success and on every failure.
#include <gtest/gtest.h>

#include <cctype>
#include <limits>
#include <string>
#include <vector>

#include "../../filter/tracks.h"
#include "../../standin/core/keyframe_controller.h"
#include "render/render_fixture.h"

namespace {

using namespace render_test;

const BMM_Color_64 BLACK = {0, 0, 0, 0};
const BMM_Color_64 WHITE = {FULL, FULL, FULL, FULL};
const float INF = std::numeric_limits<float>::infinity();

// The calls and messages of a pass over a frame of width w and height h, step by step.
class Script {
public:
    // Each step appends events and returns the script, so a case reads as a chain in the order the
    // pass must follow.
    Script(int w, int h) : w(w), h(h) {}
    Script& ChannelRequest(DWORD bit) { return Add(Channel(bit)); }
    // The first walk over the frame reads each line once, with no message in between.
    Script& Fill(int lines) {
        for (int y = 0; y < lines; ++y) Add(Read(y, w));
        return *this;
    }
    // The second walk asks before it reads. A stop on line y therefore shows the question for y
    // but no second read of it.
    Script& Lines(int lines) {
        for (int y = 0; y < lines; ++y) Asked(y).Add(Read(y, w));
        return *this;
    }
    // The progress message carries the line and the last line, h - 1, so height 1 sends 0 of 0.
    // The query must arrive with its flag at zero.
    Script& Asked(int line) { return Add(Progress(line, h - 1)).Add(AbortQuery()); }
    Script& Puts(int lines) {
        for (int y = 0; y < lines; ++y) Add(Put(y, w));
        return *this;
    }
    // Write-backs begin only after the last line is read, so a failure before them leaves the
    // frame untouched. For h = 3 this gives 3 reads, 3 times progress, query and read, then 3
    // puts: 15 events.
    Script& Whole() { return Fill(h).Lines(h).Puts(h); }
    std::vector<PassEvent> events;

private:
    Script& Add(PassEvent event) {
        events.push_back(event);
        return *this;
    }
    int w, h;
};

// googletest accepts only letters, digits and underscores in these names, so "one pixel" becomes
// "one_pixel". The cast matters because isalnum is undefined for negative char values.
std::string Identifier(std::string name) {
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

struct SequenceCase {
    const char* name;
    int width, height;
    int sourceMode;
    std::vector<PassEvent> expected;
};

class Sequences : public ::testing::TestWithParam<SequenceCase> {};

// Both channels are present in every case, so the channel modes get past their request and the
// whole sequence can be compared.
TEST_P(Sequences, FollowTheLines) {
    const SequenceCase& c = GetParam();
    Frame frame(c.width, c.height, WHITE);
    frame.AddMaterialChannel();
    frame.AddObjectChannel();
    GlowFilter filter;
    filter.sourceMode = c.sourceMode;
    filter.colorSource = COLOR_FROM_USER;
    PassOutcome outcome = RunPass(filter, frame, &GlowFilter::Render);
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(outcome.events, c.expected);
}

// Width 0 still gives every read and put, each with count 0, while height 0 gives an empty log;
// both still have to answer 1.
INSTANTIATE_TEST_SUITE_P(
    Render, Sequences,
    ::testing::Values(SequenceCase{"frame of three lines", 2, 3, SOURCE_WHOLE_IMAGE, Script(2, 3).Whole().events},
                      SequenceCase{"height 1 sends line 0 of 0", 3, 1, SOURCE_WHOLE_IMAGE, Script(3, 1).Whole().events},
                      SequenceCase{"one pixel", 1, 1, SOURCE_WHOLE_IMAGE, Script(1, 1).Whole().events},
                      SequenceCase{"width 0 still walks the lines", 0, 3, SOURCE_WHOLE_IMAGE,
                                   Script(0, 3).Whole().events},
                      SequenceCase{"height 0 sends nothing", 3, 0, SOURCE_WHOLE_IMAGE, Script(3, 0).Whole().events},
                      SequenceCase{"material mode asks for channel 2 first", 2, 2, SOURCE_MATERIAL_CHANNEL,
                                   Script(2, 2).ChannelRequest(CHANNEL_MATERIAL_EFFECTS).Whole().events},
                      SequenceCase{"object mode asks for channel 4 first", 2, 2, SOURCE_OBJECT_CHANNEL,
                                   Script(2, 2).ChannelRequest(CHANNEL_OBJECT).Whole().events}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return Identifier(info.param.name); });

// A frame of five lines with one white source in the middle: a complete
// pass glows lines 0 to 4.
const int W = 4, H = 5;

Frame SourceFrame() {
    Frame frame(W, H, BLACK);
    frame.At(1, 2) = WHITE;
    return frame;
}

struct FailureCase {
    const char* name;
    int sourceMode;
    float size;
    Faults faults;
    std::vector<PassEvent> expected;
    int glowedLines;  // lines of the complete pass's result that reach the frame
};

// Without a printer of its own, googletest would show a failing case as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(const SequenceCase& c, std::ostream* out) { *out << c.name; }

class Failures : public ::testing::TestWithParam<std::tuple<FailureCase, Pass>> {};

TEST_P(Failures, AnswerZeroAndKeepOnlyTheLinesWrittenBack) {
    const FailureCase& c = std::get<0>(GetParam());
    Frame frame = SourceFrame();
    GlowFilter complete;
    complete.colorSource = COLOR_FROM_USER;
    complete.threshold = 128.0f;
    complete.size = 2.0f;
    // The lines that survive a failure are taken from an undisturbed reference run, so Render is
    // also held to the reference's pixels here.
    std::vector<BMM_Color_64> glowed = RunPass(complete, frame, &GlowFilter::RenderReference).pixels;
    // If the glow changed nothing, kept and lost lines would look the same and the pixel check
    // below would prove nothing.
    ASSERT_FALSE(SameFrames(frame.pixels, glowed, W));

    GlowFilter filter;
    filter.sourceMode = c.sourceMode;
    filter.colorSource = COLOR_FROM_USER;
    filter.threshold = 128.0f;
    filter.size = c.size;
    PassOutcome outcome = RunPass(filter, frame, std::get<1>(GetParam()), c.faults);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.events, c.expected);
    // Compared by bits because one case has a NaN size, which is unequal to itself.
    EXPECT_TRUE(SameBits(outcome.size, c.size));
    std::vector<BMM_Color_64> expected = frame.pixels;
    // For 3 lines of width 4 this replaces pixels 0 to 11; the rest must equal the original frame.
    for (int i = 0; i < c.glowedLines * W; ++i) expected[i] = glowed[i];
    EXPECT_TRUE(SameFrames(expected, outcome.pixels, W));
}

// One fault, the others left out.
Faults Only(int Faults::*fault, int at) {
    // The fields left out keep their default of -1, which matches no line and no read call.
    Faults faults;
    faults.*fault = at;
    return faults;
}

// Every line is read twice, so a fault tied to a line always strikes in the first walk. Failing a
// numbered call is the way to reach the second.
Faults ReadCallFails(int call) { return Only(&Faults::failReadCall, call); }
Faults ReadLineFails(int line) { return Only(&Faults::failReadLine, line); }
Faults PutFails(int line) { return Only(&Faults::failPutLine, line); }
Faults AbortAt(int line) { return Only(&Faults::abortLine, line); }

// The whole frame is read before the size is found impossible, so the log holds H reads and not a
// single progress message.
FailureCase SizeCannotBeMet(const char* name, float size) {
    return {name, SOURCE_WHOLE_IMAGE, size, {}, Script(W, H).Fill(H).events, 0};
}

const std::vector<FailureCase> FAILURE_CASES = {
    {"material channel absent", SOURCE_MATERIAL_CHANNEL, 2.0f, {},
     Script(W, H).ChannelRequest(CHANNEL_MATERIAL_EFFECTS).events, 0},
    {"object channel absent", SOURCE_OBJECT_CHANNEL, 2.0f, {}, Script(W, H).ChannelRequest(CHANNEL_OBJECT).events, 0},
    SizeCannotBeMet("size not a number", std::numeric_limits<float>::quiet_NaN()),
    SizeCannotBeMet("size infinite", INF),
    SizeCannotBeMet("size beyond 32 bits", 3e9f),
    SizeCannotBeMet("kernel side beyond 32 bits", 1.5e9f),
    SizeCannotBeMet("kernel cells beyond memory", 1e9f),
    SizeCannotBeMet("kernels beyond the address space", 20000.0f),
    {"a line cannot be read into the accumulation", SOURCE_WHOLE_IMAGE, 2.0f, ReadLineFails(2),
     Script(W, H).Fill(3).events, 0},
    {"a line cannot be read for the test", SOURCE_WHOLE_IMAGE, 2.0f, ReadCallFails(H + 2),
     Script(W, H).Fill(H).Lines(3).events, 0},
    {"abort on the first line", SOURCE_WHOLE_IMAGE, 2.0f, AbortAt(0), Script(W, H).Fill(H).Asked(0).events, 0},
    {"abort on line 3", SOURCE_WHOLE_IMAGE, 2.0f, AbortAt(3), Script(W, H).Fill(H).Lines(3).Asked(3).events, 0},
    {"abort on the last line", SOURCE_WHOLE_IMAGE, 2.0f, AbortAt(H - 1),
     Script(W, H).Fill(H).Lines(H - 1).Asked(H - 1).events, 0},
    {"first write-back fails", SOURCE_WHOLE_IMAGE, 2.0f, PutFails(0), Script(W, H).Fill(H).Lines(H).Puts(1).events,
     0},
    {"write-back fails on line 3", SOURCE_WHOLE_IMAGE, 2.0f, PutFails(3),
     Script(W, H).Fill(H).Lines(H).Puts(4).events, 3},
    {"last write-back fails", SOURCE_WHOLE_IMAGE, 2.0f, PutFails(H - 1), Script(W, H).Fill(H).Lines(H).Puts(H).events,
     H - 1},
};

INSTANTIATE_TEST_SUITE_P(Render, Failures,
                         ::testing::Combine(::testing::ValuesIn(FAILURE_CASES),
                                            ::testing::Values(&GlowFilter::Render, &GlowFilter::RenderReference)),
                         [](const ::testing::TestParamInfo<std::tuple<FailureCase, Pass>>& info) {
                             // Each case runs with both passes, and the suffix keeps the two names
                             // apart, as googletest requires.
                             return Identifier(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == &GlowFilter::Render ? "_Render" : "_Reference");
                         });

class NegativeSizes : public ::testing::TestWithParam<std::tuple<float, Pass>> {};

// However far below zero, a size adds no glow and the frame comes back whole.
TEST_P(NegativeSizes, AddNoGlowAndCountAsDone) {
    Frame frame = SourceFrame();
    GlowFilter filter;
    filter.colorSource = COLOR_FROM_USER;
    filter.size = std::get<0>(GetParam());
    PassOutcome outcome = RunPass(filter, frame, std::get<1>(GetParam()));
    // Unlike a NaN or a size that is too large, a negative size is no failure: the full sequence
    // runs and every line is written back unchanged.
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(outcome.events, Script(W, H).Whole().events);
    EXPECT_TRUE(SameFrames(frame.pixels, outcome.pixels, W));
}

// The values go past several int limits: at -1.5e9 the kernel side no longer fits, -2147483648 is
// INT_MIN itself, and -3e9 and minus infinity have no int value.
INSTANTIATE_TEST_SUITE_P(Render, NegativeSizes,
                         ::testing::Combine(::testing::Values(-1.0f, -2.5f, -20000.0f, -1e9f, -1.5e9f, -2.1e9f, -2147483648.0f,
                                                                   -3e9f, -INF),
                                            ::testing::Values(&GlowFilter::Render, &GlowFilter::RenderReference)));

// A bitmap too large for any accumulation image: it must never be read.
class HugeBitmap : public Bitmap {
public:
    // Each dimension fits an int, but the 10000000000 pixels do not.
    int BitmapWidth() override { return 100000; }
    int BitmapHeight() override { return 100000; }
    // Answers success, so a pass that did read would carry on and fill the log instead of stopping
    // as if the read had failed.
    int BitmapReadPixels(int, int, int, BMM_Color_64*) override { return 1; }
    int PutPixels(int, int, int, BMM_Color_64*) override { return 1; }
    void* BitmapChannelData(DWORD, DWORD*) override { return nullptr; }
};

// The filter with its three tracks holding values other than its fields.
class KeyedFilter : public ::testing::Test {
protected:
    void SetUp() override {
        filter.colorSource = COLOR_FROM_USER;
        filter.threshold = 128.0f;
        filter.size = 2.0f;
        filter.FilterUpdate();
        // Each key differs from the field set above, so the outcome shows whether the tracks were
        // evaluated: threshold 10 or 128, size 3 or 2.
        const float color[] = {0.5f, 0.25f, 1.0f}, threshold[] = {10.0f}, size[] = {3.0f};
        Track(COLOR_TRACK_ID)->SetKey(0, color);
        Track(THRESHOLD_TRACK_ID)->SetKey(0, threshold);
        Track(SIZE_TRACK_ID)->SetKey(0, size);
        filter.SetFilterInfo(&info);
        // Drops any reads logged during the setup, so TrackReads counts only those of the pass
        // under test.
        for (ClassId id : {COLOR_TRACK_ID, THRESHOLD_TRACK_ID, SIZE_TRACK_ID}) Track(id)->ClearReads();
    }

    standin::KeyframeController* Track(ClassId id) {
        // Gives null if the track is absent or is another kind of controller; the callers use the
        // result unchecked.
        return dynamic_cast<standin::KeyframeController*>(filter.Node()->NodeTrackController(id));
    }

    size_t TrackReads() {
        size_t reads = 0;
        for (ClassId id : {COLOR_TRACK_ID, THRESHOLD_TRACK_ID, SIZE_TRACK_ID}) reads += Track(id)->Reads().size();
        return reads;
    }

    GlowFilter filter;
    ImageFilterInfo info = {0, 0, 0};
};

// The channel is looked for before the tracks are evaluated, so the filter keeps its own values.
// The red key of 0.5 would have turned FULL into 32767.
TEST_F(KeyedFilter, AbsentChannelEvaluatesNoTrack) {
    filter.sourceMode = SOURCE_OBJECT_CHANNEL;
    Frame frame = SourceFrame();
    PassOutcome outcome = RunPass(filter, frame, &GlowFilter::Render);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(TrackReads(), 0u);
    EXPECT_EQ(outcome.threshold, 128.0f);
    EXPECT_EQ(outcome.size, 2.0f);
    EXPECT_EQ(outcome.color.r, FULL);
}

// Calls the passes directly, since RunPass would set a source. The window is real, so any message
// sent would be logged.
TEST_F(KeyedFilter, NoBitmapAnswersZeroAndDoesNothing) {
    std::vector<PassEvent> events;
    ProgressWindow progress(&events);
    filter.SetSource(nullptr);
    EXPECT_EQ(filter.Render(progress.Handle()), 0);
    EXPECT_EQ(filter.RenderReference(progress.Handle()), 0);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(TrackReads(), 0u);
    EXPECT_EQ(filter.size, 2.0f);
}

// The tracks are evaluated before the frame's size is rejected, so the filter holds the key values
// although the pass fails.
TEST_F(KeyedFilter, FrameTooLargeFailsBeforeAnyReadWithTheTracksEvaluated) {
    HugeBitmap huge;
    PassOutcome outcome = RunPassOn(filter, huge, &GlowFilter::Render);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_TRUE(outcome.events.empty());
    EXPECT_EQ(TrackReads(), 3u);
    EXPECT_EQ(outcome.threshold, 10.0f);
    EXPECT_EQ(outcome.size, 3.0f);
    // Colour keys are scaled by 65535 and cut: 0.5 gives 32767.5 and so 32767, and 0.25 gives
    // 16383.75 and so 16383. The key has only three values, and the fourth stays FULL.
    EXPECT_EQ(outcome.color.r, 32767);
    EXPECT_EQ(outcome.color.g, 16383);
    EXPECT_EQ(outcome.color.b, FULL);
    EXPECT_EQ(outcome.color.a, FULL);
}

}  // namespace
