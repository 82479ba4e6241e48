// The stand-in host's keyframe controllers: values between and outside keys,
// the constant of a track without keys, the animate-mode rule of a set, key
// lookup and the logs tests read.
#include <gtest/gtest.h>

#include <vector>

#include "../../standin/core/keyframe_controller.h"
#include "host_fixture.h"

namespace {

using standin::KeyframeController;

class Controllers : public StandinHostTest {};

// Reads the first component only, which is the whole value of a one-component controller.
float Scalar(KeyframeController& control, TimeValue t) { return control.ValueAt(t).v[0]; }

std::vector<TimeValue> KeyTimes(const KeyframeController& control) {
    std::vector<TimeValue> times;
    for (const auto& key : control.Keys()) times.push_back(key.time);
    return times;
}

// The later key is set first, so the lookup works only if SetKey sorts. At 25 the value is a
// quarter of the way from 10 to 20, or 12.5; before the first key and after the last it stays at
// that key's value.
TEST_F(Controllers, ValuesBetweenKeysAreLinearAndHeldOutsideThem) {
    KeyframeController control(1);
    const float early = 10.0f, late = 20.0f;
    control.SetKey(100, &late);  // keys stay sorted whatever the order of setting
    control.SetKey(0, &early);
    struct Case {
        TimeValue t;
        float value;
    } cases[] = {{-500, 10.0f}, {0, 10.0f}, {25, 12.5f}, {50, 15.0f}, {99, 19.9f}, {100, 20.0f}, {9000, 20.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(Scalar(control, c.t), c.value) << c.t;
    EXPECT_EQ(KeyTimes(control), (std::vector<TimeValue>{0, 100}));
}

// The keys are 4000000000 apart, more than a signed 32-bit difference can hold. The time asked for
// lies three quarters of the way along, which gives 3.
TEST_F(Controllers, InterpolatesKeysFarApartWithoutOverflow) {
    KeyframeController control(1);
    const float low = 0.0f, high = 4.0f;
    control.SetKey(-2000000000, &low);
    control.SetKey(2000000000, &high);
    EXPECT_FLOAT_EQ(Scalar(control, 1000000000), 3.0f);
}

// Time 40 is a quarter of 160, so a component rising from 0 gives 0.25, one falling from 1 gives
// 0.75 and one with equal ends does not move.
TEST_F(Controllers, ColourComponentsInterpolateSeparately) {
    KeyframeController control(3);
    const float first[] = {0.0f, 1.0f, 0.5f}, second[] = {1.0f, 0.0f, 0.5f};
    control.SetKey(0, first);
    control.SetKey(160, second);
    float value[3] = {};
    TimeInterval valid = {0, 1000};
    EXPECT_EQ(control.ControlGetValue(40, value, valid, 1), 1);
    EXPECT_FLOAT_EQ(value[0], 0.25f);
    EXPECT_FLOAT_EQ(value[1], 0.75f);
    EXPECT_FLOAT_EQ(value[2], 0.5f);
}

// A fresh track reads 0. With animate mode off, a set at 800 makes no key but replaces the
// constant, so the new value also holds at times before 800.
TEST_F(Controllers, ATrackWithoutKeysHoldsOneValueForever) {
    KeyframeController control(1);
    float value = -1.0f;
    TimeInterval valid = {5, 10};
    EXPECT_EQ(control.ControlGetValue(7, &value, valid, 1), 1);
    EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(valid.start, 5);  // a constant narrows nothing
    EXPECT_EQ(valid.end, 10);

    float set = 42.0f;
    EXPECT_EQ(control.ControlSetValue(800, &set, 1, 1), 1);
    EXPECT_TRUE(control.Keys().empty());
    for (TimeValue t : {-1000, 0, 800, 100000}) EXPECT_EQ(Scalar(control, t), 42.0f) << t;
}

// Once a track has a key, a read narrows the interval to the time asked for, even after the last
// key, where the value no longer changes.
TEST_F(Controllers, AReadBetweenKeysIsValidOnlyAtThatInstant) {
    KeyframeController control(1);
    const float one = 1.0f;
    control.SetKey(0, &one);
    float value = 0.0f;
    TimeInterval valid = {0, 1000};
    control.ControlGetValue(300, &value, valid, 1);
    EXPECT_EQ(valid.start, 300);
    EXPECT_EQ(valid.end, 300);
}

// Animate on: a set keys the time. Off: it changes the key at the time if there
// is one, else moves the whole keyed animation by the difference.
TEST_F(Controllers, SetsFollowTheAnimateMode) {
    // With animate off and no key at 50, the track reads 15 there, so setting 30 shifts both keys
    // by 15, to 25 and 35. At 500 it reads 20, so setting 0 shifts them by -20, to -10 and 0. At a
    // key only that key changes.
    struct Case {
        const char* what;
        bool animate;
        TimeValue t;
        float value;
        std::vector<TimeValue> keyTimes;
        std::vector<float> keyValues;
    } cases[] = {
        {"animate, new key", true, 50, 30.0f, {0, 50, 100}, {10.0f, 30.0f, 20.0f}},
        {"animate, same key", true, 100, 30.0f, {0, 100}, {10.0f, 30.0f}},
        {"animate, before all keys", true, -10, 5.0f, {-10, 0, 100}, {5.0f, 10.0f, 20.0f}},
        {"off, at a key", false, 0, 12.0f, {0, 100}, {12.0f, 20.0f}},
        {"off, between keys", false, 50, 30.0f, {0, 100}, {25.0f, 35.0f}},
        {"off, after all keys", false, 500, 0.0f, {0, 100}, {-10.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        KeyframeController control(1);
        const float early = 10.0f, late = 20.0f;
        control.SetKey(0, &early);
        control.SetKey(100, &late);
        standin::SetAnimateMode(c.animate);
        float value = c.value;
        EXPECT_EQ(control.ControlSetValue(c.t, &value, 1, 1), 1) << c.what;
        EXPECT_EQ(KeyTimes(control), c.keyTimes) << c.what;
        // Bounded by both lists, so that a wrong number of keys is reported by the check above and
        // does not lead to a read past the end.
        for (size_t i = 0; i < c.keyTimes.size() && i < control.Keys().size(); ++i)
            EXPECT_FLOAT_EQ(control.Keys()[i].value.v[0], c.keyValues[i]) << c.what;
    }
}

// The first key made at a time other than 0 brings a second one at 0 with the old constant.
// Without it the track would read 3 everywhere; with it the value rises from 1 to 3 and is 2
// halfway.
TEST_F(Controllers, AnimateModeKeysATrackThatHadNoneFromItsValueAtZero) {
    KeyframeController control(1);
    float before = 1.0f, value = 3.0f;
    control.ControlSetValue(0, &before, 1, 1);  // animate off: the constant
    standin::SetAnimateMode(true);
    control.ControlSetValue(320, &value, 1, 1);
    EXPECT_EQ(KeyTimes(control), (std::vector<TimeValue>{0, 320}));
    EXPECT_EQ(Scalar(control, 0), 1.0f);
    EXPECT_EQ(Scalar(control, 160), 2.0f);
    EXPECT_EQ(Scalar(control, 320), 3.0f);

    KeyframeController atZero(1);
    atZero.ControlSetValue(0, &value, 1, 1);
    EXPECT_EQ(KeyTimes(atZero), (std::vector<TimeValue>{0})) << "a first key at 0 is the only one";
}

TEST_F(Controllers, HasKeyAtOnlyAtTheExactTime) {
    KeyframeController control(1);
    const float one = 1.0f;
    control.SetKey(160, &one);
    struct Case {
        TimeValue t;
        int hasKey;
    } cases[] = {{159, 0}, {160, 1}, {161, 0}, {0, 0}, {-160, 0}};
    // Compared as yes or no, because the host may use any nonzero answer for a key that is there.
    for (const Case& c : cases) EXPECT_EQ(control.ControlHasKeyAt(c.t, 0) != 0, c.hasKey != 0) << c.t;
}

// The log keeps the arguments as they were passed. The read with a null buffer is listed too, and
// so is the write with a commit of 0.
TEST_F(Controllers, LogsEveryReadAndWriteAsTheCallerMadeIt) {
    KeyframeController control(1);
    float read = 0.0f, written = 2.0f;
    TimeInterval valid = {10, 20};
    control.ControlGetValue(15, &read, valid, 1);
    control.ControlGetValue(-3, nullptr, valid, 0);
    control.ControlSetValue(40, &written, 0, 1);
    ASSERT_EQ(control.Reads().size(), 2u);
    EXPECT_EQ(control.Reads()[0].time, 15);
    EXPECT_EQ(control.Reads()[0].interval.start, 10);
    EXPECT_EQ(control.Reads()[0].interval.end, 20);
    EXPECT_EQ(control.Reads()[0].method, 1);
    EXPECT_EQ(control.Reads()[1].time, -3);
    EXPECT_EQ(control.Reads()[1].method, 0);
    ASSERT_EQ(control.Writes().size(), 1u);
    EXPECT_EQ(control.Writes()[0].time, 40);
    EXPECT_EQ(control.Writes()[0].value.v[0], 2.0f);
    EXPECT_EQ(control.Writes()[0].commit, 0);
    EXPECT_EQ(control.Writes()[0].method, 1);
    control.ClearReads();
    control.ClearWrites();
    EXPECT_TRUE(control.Reads().empty());
    EXPECT_TRUE(control.Writes().empty());
}

// Both calls answer 0, and the refused write, unlike a refused read, leaves no trace in the log.
TEST_F(Controllers, NullBuffersAreRefused) {
    KeyframeController control(1);
    TimeInterval valid = {0, 0};
    EXPECT_EQ(control.ControlGetValue(0, nullptr, valid, 1), 0);
    EXPECT_EQ(control.ControlSetValue(0, nullptr, 1, 1), 0);
    EXPECT_TRUE(control.Writes().empty());
}

// Counts outside the range are moved to the nearer end, so -1 and 0 become 1 and 7 becomes 3.
TEST_F(Controllers, ComponentCountIsKeptWithinOneToThree) {
    struct Case {
        int asked, kept;
    } cases[] = {{-1, 1}, {0, 1}, {1, 1}, {3, 3}, {7, 3}};
    for (const Case& c : cases) EXPECT_EQ(KeyframeController(c.asked).Components(), c.kept) << c.asked;
}

// The buffers are longer than needed on purpose: the second and third floats must keep their
// values, as a caller with a single float has no room for more.
TEST_F(Controllers, AFloatControllerReadsAndWritesOneFloatOnly) {
    KeyframeController control(1);
    float buffer[3] = {1.0f, 2.0f, 3.0f};
    control.ControlSetValue(0, buffer, 1, 1);
    float out[3] = {-1.0f, -2.0f, -3.0f};
    TimeInterval valid = {0, 0};
    control.ControlGetValue(0, out, valid, 1);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], -2.0f);
    EXPECT_EQ(out[2], -3.0f);
}

// The number given is how many requests to let through first, so 1 and 3 refuse the second and the
// fourth.
TEST_F(Controllers, RefusalsCountFromTheNextRequest) {
    standin::RefuseControllerRequest(1);
    standin::RefuseControllerRequest(3);
    standin::RefuseControllerRequest(-2);  // ignored
    std::vector<bool> made;
    for (int i = 0; i < 5; ++i) {
        // Float and colour requests alternate and share one count. Counted apart, a refusal of 1
        // would hit the second request of each kind, and the pattern would differ. Deleting a
        // refused, null controller does nothing.
        Control* control = i % 2 ? NewDefaultColorController() : NewDefaultFloatController();
        made.push_back(control != nullptr);
        delete control;
    }
    EXPECT_EQ(made, (std::vector<bool>{true, false, true, false, true}));

    // A refusal of 0 would hit the very next request, so a controller made after the clearing
    // shows that it was dropped.
    standin::RefuseControllerRequest(0);
    standin::ClearControllerRefusals();
    Control* control = NewDefaultFloatController();
    EXPECT_NE(control, nullptr);
    delete control;
}

// The caller owns what these functions return and deletes it. The null checks come first because
// the result of the cast is dereferenced at once.
TEST_F(Controllers, DefaultControllersHoldAColourOrOneFloat) {
    Control* colour = NewDefaultColorController();
    Control* single = NewDefaultFloatController();
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(dynamic_cast<KeyframeController*>(colour)->Components(), 3);
    EXPECT_EQ(dynamic_cast<KeyframeController*>(single)->Components(), 1);
    delete colour;
    delete single;
}

}  // namespace
