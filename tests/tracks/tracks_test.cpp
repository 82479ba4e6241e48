// The three parameter tracks against the stand-in host: creation and seeding,
// reads and writes at a time, evaluation at the filtered frame, and hosts
// that give no node or refuse a controller.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../filter/color_forms.h"
#include "../../filter/glow_filter.h"
#include "../../filter/tracks.h"
#include "../../standin/core/keyframe_controller.h"
#include "../../standin/core/track_node.h"
#include "standin/host_fixture.h"

namespace {

using standin::KeyframeController;

// These tests run GlowFilter's track calls and check them from two sides: the return value and
// currentControl on the filter, and the reads and writes logged by each KeyframeController.
// FilterUpdate makes the node and its tracks, seeded from the filter's fields; after that
// GetTrackValue and SetTrackValue work at a tick, and EvalTrackAtFrame at the frame in the
// ImageFilterInfo. Refusals have to be set before the call that asks the host for a node or
// controller. Many tests first put a known pointer in currentControl, so that a value left from an
// earlier call cannot pass for a result.
const int TICKS = StandinHostTest::DEFAULT_TICKS_PER_FRAME;

// Compares the stored bits, so a seed that was rounded on its way to the track fails, and 0.0 and
// -0.0 count as different.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class Tracks : public StandinHostTest {
protected:
    standin::TrackNode* Node() { return static_cast<standin::TrackNode*>(filter.Node()); }

    // Null when there is no node, no such track, or a controller of another type, so tests assert
    // on the result before using it.
    KeyframeController* Track(ClassId id) {
        if (!Node()) return nullptr;
        return dynamic_cast<KeyframeController*>(Node()->NodeTrackController(id));
    }

    // Gives an empty list without a node too, so a test that cares about the difference checks
    // Node() itself.
    std::vector<std::string> TrackNames() {
        std::vector<std::string> names;
        if (Node())
            for (const auto& track : Node()->Tracks()) names.push_back(track.name);
        return names;
    }

    // Looks at the first component only, and the track must exist, as the pointer is not checked.
    float FloatAt(ClassId id, TimeValue t) { return Track(id)->ValueAt(t).v[0]; }

    // The filter's run record, as the host hands it over before Render.
    void FilterFrames(int first, int last, int current) {
        // The filter is given the address of this member, which stays valid for the whole test
        // body, unlike that of a local here.
        info = ImageFilterInfo{first, last, current};
        filter.SetFilterInfo(&info);
    }

    GlowFilter filter;
    ImageFilterInfo info = {};
    KeyframeController unrelated{1};  // stands for a controller left by an earlier operation
};

TEST_F(Tracks, FilterUpdateMakesTheThreeTracksInOrder) {
    filter.FilterUpdate();
    ASSERT_NE(Node(), nullptr);
    const auto& tracks = Node()->Tracks();
    ASSERT_EQ(tracks.size(), 3u);
    struct Expected {
        const char* name;
        ClassId id;
        int components;
    } expected[] = {{"Color", {1, 16}, 3}, {"Threshold", {2, 32}, 1}, {"Size", {3, 48}, 1}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tracks[i].name, expected[i].name);
        EXPECT_EQ(tracks[i].id, expected[i].id) << expected[i].name;
        auto* control = dynamic_cast<KeyframeController*>(tracks[i].control);
        ASSERT_NE(control, nullptr) << expected[i].name;
        EXPECT_EQ(control->Components(), expected[i].components) << expected[i].name;
    }
    // Each new track becomes the current control, so after the update it is the one made last,
    // Size.
    EXPECT_EQ(filter.currentControl, tracks[2].control);
}

TEST_F(Tracks, NewTracksAreSeededFromTheFieldsAtTickZero) {
    // Animate mode and a current time at frame 10 would put the key at frame 10 if seeding
    // followed the current time. The writes must still land at tick 0.
    standin::SetAnimateMode(true);
    standin::SetCurrentTime(10 * TICKS);
    filter.threshold = 40.0f;
    filter.size = 7.5f;
    // The channels cover the top of the range, its middle and the smallest step above zero. Alpha
    // has a value of its own but no place in the three-component track.
    filter.color = {65535, 32768, 1, 0x1234};
    filter.FilterUpdate();

    // The expected colour goes through Color16ToFloat, so the bit comparison below tests the
    // hand-over to the track and not the conversion itself.
    FloatColor seed;
    Color16ToFloat(filter.color, &seed);
    struct Case {
        ClassId id;
        std::vector<float> value;
    } cases[] = {
        {COLOR_TRACK_ID, {seed.r, seed.g, seed.b}},
        {THRESHOLD_TRACK_ID, {40.0f}},
        {SIZE_TRACK_ID, {7.5f}},
    };
    for (const Case& c : cases) {
        KeyframeController* track = Track(c.id);
        ASSERT_NE(track, nullptr);
        ASSERT_EQ(track->Writes().size(), 1u);
        const KeyframeController::Write& write = track->Writes()[0];
        EXPECT_EQ(write.time, 0);
        EXPECT_EQ(write.commit, 1);
        EXPECT_EQ(write.method, 1);
        for (size_t i = 0; i < c.value.size(); ++i) EXPECT_TRUE(SameBits(write.value.v[i], c.value[i]));
        EXPECT_TRUE(track->ControlHasKeyAt(0, 0));
        EXPECT_FALSE(track->ControlHasKeyAt(10 * TICKS, 0));
    }
}

TEST_F(Tracks, SecondFilterUpdateFindsTheTracksAndChangesNothing) {
    filter.FilterUpdate();
    // The fields now differ from the tracks, so a second seeding would show as 50 and 99 in place
    // of the 20 and 0 expected below.
    filter.size = 50.0f;
    filter.threshold = 99.0f;
    filter.FilterUpdate();
    EXPECT_EQ(TrackNames(), (std::vector<std::string>{"Color", "Threshold", "Size"}));
    // EnsureTrack clears currentControl and sets it only for a track it makes. Here it found all
    // of them.
    EXPECT_EQ(filter.currentControl, nullptr);
    EXPECT_EQ(FloatAt(SIZE_TRACK_ID, 0), 20.0f);
    EXPECT_EQ(FloatAt(THRESHOLD_TRACK_ID, 0), 0.0f);
    EXPECT_EQ(Track(SIZE_TRACK_ID)->Writes().size(), 1u);
}

TEST_F(Tracks, EnsureTrackOutcomesAndCurrentControl) {
    filter.CreateNode();
    float seed = 3.0f;
    struct Case {
        const char* what;
        ClassId id;
        int kind;
        int result;
        bool currentIsNewTrack;
        size_t tracksAfter;
    } cases[] = {
        {"new float track", {9, 1}, CONTROLLER_FLOAT, 1, true, 1},
        {"existing track", {9, 1}, CONTROLLER_FLOAT, 1, false, 1},
        {"new colour track", {9, 2}, CONTROLLER_COLOR, 1, true, 2},
        {"unknown kind", {9, 3}, 2, 0, false, 2},
        {"negative kind", {9, 4}, -1, 0, false, 2},
    };
    // The cases build on each other: the second asks for the track the first one made, and the
    // counts run 1, 1, 2, 2, 2. Their order matters.
    for (const Case& c : cases) {
        // Starting from a foreign pointer shows that the call itself clears currentControl, also
        // when it fails.
        filter.currentControl = &unrelated;
        EXPECT_EQ(filter.EnsureTrack(c.id, &seed, "Extra", c.kind), c.result) << c.what;
        EXPECT_EQ(Node()->Tracks().size(), c.tracksAfter) << c.what;
        // A result of 1 covers both a found and a made track; only currentControl tells them
        // apart. New tracks are appended, so the one just made is at the back.
        Control* expected = c.currentIsNewTrack ? Node()->Tracks().back().control : nullptr;
        EXPECT_EQ(filter.currentControl, expected) << c.what;
    }
    EXPECT_EQ(Track({9, 1})->Writes().size(), 1u);  // the existing track was not reseeded
}

TEST_F(Tracks, EnsureTrackWhenTheHostGivesNoController) {
    filter.CreateNode();
    float seed = 3.0f;
    // Requests count from 0, so this refuses the one EnsureTrack makes below. The node exists
    // already, which leaves the controller as the only cause of failure.
    standin::RefuseControllerRequest(0);
    filter.currentControl = &unrelated;
    EXPECT_EQ(filter.EnsureTrack({9, 1}, &seed, "Extra", CONTROLLER_FLOAT), 0);
    EXPECT_EQ(filter.currentControl, nullptr);
    EXPECT_TRUE(Node()->Tracks().empty());
}

TEST_F(Tracks, NegativeTimesStandForTheCurrentTime) {
    filter.FilterUpdate();
    standin::SetCurrentTime(7 * TICKS);
    // The range begins at frame 1 and ends at frame 30, so the cases at ticks 0 and 5 and at frame
    // 40 lie outside it. Their times must pass through unclamped.
    standin::SetTimeRange({TICKS, 30 * TICKS});
    struct Case {
        TimeValue asked;
        TimeValue used;
    } cases[] = {{-1, 7 * TICKS}, {-12345, 7 * TICKS}, {0, 0}, {5, 5}, {40 * TICKS, 40 * TICKS}};
    KeyframeController* size = Track(SIZE_TRACK_ID);
    for (const Case& c : cases) {
        // Both logs are emptied for each case, so the single entry found later belongs to this
        // case.
        size->ClearReads();
        size->ClearWrites();
        float value = -1.0f;
        filter.currentControl = nullptr;
        EXPECT_EQ(filter.GetTrackValue(SIZE_TRACK_ID, &value, c.asked), 1) << c.asked;
        EXPECT_EQ(filter.currentControl, size);
        EXPECT_EQ(value, 20.0f);
        ASSERT_EQ(size->Reads().size(), 1u);
        EXPECT_EQ(size->Reads()[0].time, c.used) << c.asked;
        // The interval handed to the controller is the host's time range, whatever time was asked
        // for.
        EXPECT_EQ(size->Reads()[0].interval.start, TICKS);
        EXPECT_EQ(size->Reads()[0].interval.end, 30 * TICKS);
        EXPECT_EQ(size->Reads()[0].method, 1);

        filter.currentControl = nullptr;
        // Writes back the 20 that was just read, so the next case still reads 20.
        EXPECT_EQ(filter.SetTrackValue(SIZE_TRACK_ID, &value, c.asked), 1) << c.asked;
        EXPECT_EQ(filter.currentControl, size);
        ASSERT_EQ(size->Writes().size(), 1u);
        EXPECT_EQ(size->Writes()[0].time, c.used) << c.asked;
        EXPECT_EQ(size->Writes()[0].commit, 1);
        EXPECT_EQ(size->Writes()[0].method, 1);
    }
}

TEST_F(Tracks, EvalTrackAtFrameReadsAtTheFilteredFrame) {
    filter.FilterUpdate();
    // Changed after the tracks were made, so the frame must be scaled by the host's rate at the
    // time of the call: frame 3 becomes 3 * 80 = 240, and frames 1 to 7 become 80 to 560.
    standin::SetTicksPerFrame(80);
    // The current time, 800, is none of the expected times. Frame -1 must therefore give -80 and
    // not fall back to it.
    standin::SetCurrentTime(10 * 80);
    struct Case {
        int first, last, current;
        TimeValue time;
        TimeInterval interval;
    } cases[] = {
        {1, 7, 3, 240, {80, 560}},
        {0, 0, 0, 0, {0, 0}},
        {-4, 2, -1, -80, {-320, 160}},  // no current-time rule here
    };
    KeyframeController* threshold = Track(THRESHOLD_TRACK_ID);
    for (const Case& c : cases) {
        FilterFrames(c.first, c.last, c.current);
        threshold->ClearReads();
        filter.currentControl = nullptr;
        float value = -1.0f;
        EXPECT_EQ(filter.EvalTrackAtFrame(THRESHOLD_TRACK_ID, &value), 1);
        EXPECT_EQ(filter.currentControl, threshold);
        EXPECT_EQ(value, 0.0f);
        ASSERT_EQ(threshold->Reads().size(), 1u);
        EXPECT_EQ(threshold->Reads()[0].time, c.time) << c.current;
        EXPECT_EQ(threshold->Reads()[0].interval.start, c.interval.start) << c.current;
        EXPECT_EQ(threshold->Reads()[0].interval.end, c.interval.end) << c.current;
        EXPECT_EQ(threshold->Reads()[0].method, 1);
    }
}

TEST_F(Tracks, AKeySetAtOneFrameShowsInReadsAtOthers) {
    standin::SetAnimateMode(true);
    filter.FilterUpdate();  // Size 20 and white, keyed at tick 0
    float size = 50.0f;
    EXPECT_EQ(filter.SetTrackValue(SIZE_TRACK_ID, &size, 10 * TICKS), 1);
    FloatColor black = {0.0f, 0.0f, 0.0f};
    // The colour is written with time -1 next, so the current time has to be moved to frame 10
    // before that. Size was given its time directly.
    standin::SetCurrentTime(10 * TICKS);
    EXPECT_EQ(filter.SetTrackValue(COLOR_TRACK_ID, &black, -1), 1);

    FilterFrames(0, 10, 5);
    EXPECT_EQ(filter.EvalTrackAtFrame(SIZE_TRACK_ID, &filter.size), 1);
    // Frame 5 is halfway between the keys at frames 0 and 10: (20 + 50) / 2 = 35. Each colour
    // component goes from 1 to 0 and gives 0.5.
    EXPECT_EQ(filter.size, 35.0f);
    FloatColor half = {};
    EXPECT_EQ(filter.EvalTrackAtFrame(COLOR_TRACK_ID, &half), 1);
    EXPECT_EQ(half.r, 0.5f);
    EXPECT_EQ(half.b, 0.5f);

    float atStart = 0.0f;
    // The key at frame 10 was added beside the first one, so tick 0 still reads the seed.
    EXPECT_EQ(filter.GetTrackValue(SIZE_TRACK_ID, &atStart, 0), 1);
    EXPECT_EQ(atStart, 20.0f);
}

TEST_F(Tracks, WithoutANodeNothingIsMadeReadOrWritten) {
    standin::RefuseNodes(true);
    filter.threshold = 40.0f;
    filter.size = 12.0f;
    filter.color = {1, 2, 3, 4};
    filter.FilterUpdate();
    EXPECT_EQ(filter.Node(), nullptr);

    FilterFrames(0, 10, 5);
    filter.currentControl = &unrelated;
    // Values that no track would supply here, so a failed read that wrote to its output would be
    // noticed.
    FloatColor colorValue = {7.0f, 8.0f, 9.0f};
    EXPECT_EQ(filter.EvalTrackAtFrame(COLOR_TRACK_ID, &colorValue), 0);
    EXPECT_EQ(filter.EvalTrackAtFrame(THRESHOLD_TRACK_ID, &filter.threshold), 0);
    EXPECT_EQ(filter.EvalTrackAtFrame(SIZE_TRACK_ID, &filter.size), 0);
    EXPECT_EQ(filter.GetTrackValue(SIZE_TRACK_ID, &filter.size, -1), 0);
    EXPECT_EQ(filter.SetTrackValue(SIZE_TRACK_ID, &filter.size, -1), 0);
    EXPECT_EQ(filter.currentControl, &unrelated) << "reads and writes without a node leave it";
    EXPECT_EQ(filter.EnsureTrack(SIZE_TRACK_ID, &filter.size, "Size", CONTROLLER_FLOAT), 0);
    EXPECT_EQ(filter.currentControl, nullptr);  // EnsureTrack always clears it first

    filter.currentControl = &unrelated;
    EXPECT_EQ(filter.GetTrackValue(COLOR_TRACK_ID, &colorValue, 0), 0);
    EXPECT_EQ(filter.currentControl, &unrelated);
    EXPECT_EQ(colorValue.r, 7.0f);
    EXPECT_EQ(colorValue.g, 8.0f);
    EXPECT_EQ(colorValue.b, 9.0f);
    EXPECT_EQ(filter.threshold, 40.0f);
    EXPECT_EQ(filter.size, 12.0f);
    EXPECT_EQ(filter.color.r, 1);
    // A failed call must not fall back on the controller that currentControl happens to point to.
    EXPECT_TRUE(unrelated.Reads().empty());

    // The failure is not remembered: once the host gives nodes again, the next update makes the
    // node and all three tracks.
    standin::RefuseNodes(false);
    filter.FilterUpdate();
    EXPECT_EQ(TrackNames(), (std::vector<std::string>{"Color", "Threshold", "Size"}));
}

TEST_F(Tracks, ARefusedControllerLeavesOnlyThatTrackMissing) {
    // Counted from 0 in the order of creation: Color is request 0, Threshold 1 and Size 2.
    standin::RefuseControllerRequest(1);  // the Threshold track's
    filter.threshold = 40.0f;
    filter.FilterUpdate();
    EXPECT_EQ(TrackNames(), (std::vector<std::string>{"Color", "Size"}));
    EXPECT_EQ(filter.currentControl, Track(SIZE_TRACK_ID));

    FilterFrames(0, 10, 5);
    float threshold = 5.0f;
    // Lambdas without captures convert to plain function pointers, so one loop can put all three
    // operations through the same checks.
    struct Operation {
        const char* name;
        int (*run)(GlowFilter&, ClassId, float*);
    } operations[] = {
        {"get", [](GlowFilter& f, ClassId id, float* v) { return f.GetTrackValue(id, v, -1); }},
        {"set", [](GlowFilter& f, ClassId id, float* v) { return f.SetTrackValue(id, v, -1); }},
        {"eval", [](GlowFilter& f, ClassId id, float* v) { return f.EvalTrackAtFrame(id, v); }},
    };
    for (const Operation& operation : operations) {
        filter.currentControl = &unrelated;
        EXPECT_EQ(operation.run(filter, THRESHOLD_TRACK_ID, &threshold), 0) << operation.name;
        // With a node but no such track, currentControl becomes null. Without a node, the same
        // calls leave it as it was.
        EXPECT_EQ(filter.currentControl, nullptr) << operation.name;
        EXPECT_EQ(threshold, 5.0f) << operation.name;

        float size = 20.0f;
        EXPECT_EQ(operation.run(filter, SIZE_TRACK_ID, &size), 1) << operation.name;
        EXPECT_EQ(filter.currentControl, Track(SIZE_TRACK_ID)) << operation.name;
        FloatColor colorValue = {1.0f, 1.0f, 1.0f};
        // Passes the first of the colour's three floats; the operation reads or writes all three
        // from there. The set case writes white over white and so changes nothing.
        EXPECT_EQ(operation.run(filter, COLOR_TRACK_ID, &colorValue.r), 1) << operation.name;
        EXPECT_EQ(filter.currentControl, Track(COLOR_TRACK_ID)) << operation.name;
    }
    EXPECT_EQ(filter.threshold, 40.0f);

    // A later update makes the missing track, seeded from the field then.
    filter.threshold = 41.0f;
    filter.FilterUpdate();
    // Threshold now comes last, because tracks stand in the order they were made and not in a
    // fixed one.
    EXPECT_EQ(TrackNames(), (std::vector<std::string>{"Color", "Size", "Threshold"}));
    EXPECT_EQ(FloatAt(THRESHOLD_TRACK_ID, 0), 41.0f);
    EXPECT_EQ(filter.currentControl, nullptr);  // Size, looked at last, was there already
}

}  // namespace
