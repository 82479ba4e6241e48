// The stand-in host's undo hold: named entries, Cancel, nesting, undo and
// redo, controllers that go away while the hold still knows them, and the
// watchers told when what Undo and Redo can do may have changed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../../standin/core/keyframe_controller.h"
#include "host_fixture.h"

namespace {

using standin::KeyframeController;

// The controllers are members, so they are still alive when TearDown clears the undo entries that
// refer to them.
class Holds : public StandinHostTest {
protected:
    // Writes at time 0. With animate mode off this changes the constant of a track without keys;
    // with it on, it makes a key at 0.
    static void Set(KeyframeController& control, float value) { control.ControlSetValue(0, &value, 1, 1); }
    static float Value(KeyframeController& control) { return control.ValueAt(0).v[0]; }

    // Copies the host's record of hold calls in order, with the name after an Accept, so that a
    // test can compare the whole sequence at once.
    std::vector<std::string> Calls() {
        std::vector<std::string> calls;
        for (int i = 0; i < standin::HoldCallCount(); ++i) calls.push_back(standin::HoldCall(i));
        return calls;
    }

    KeyframeController a{1};
    KeyframeController b{1};
};

// Both sets of the first controller fall into one entry: Undo goes back to 0, not to the 1 in
// between, and Redo goes straight to 2.
TEST_F(Holds, BeginAndAcceptMakeOneNamedEntry) {
    theHold.Begin();
    EXPECT_TRUE(standin::HoldIsOpen());
    Set(a, 1.0f);
    Set(a, 2.0f);
    Set(b, 3.0f);
    theHold.Accept("Parameter Change");
    EXPECT_FALSE(standin::HoldIsOpen());
    ASSERT_EQ(standin::UndoEntryCount(), 1);
    EXPECT_STREQ(standin::UndoEntryName(0), "Parameter Change");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Begin", "Accept Parameter Change"}));

    ASSERT_TRUE(standin::Undo());
    EXPECT_EQ(Value(a), 0.0f);
    EXPECT_EQ(Value(b), 0.0f);
    EXPECT_EQ(standin::RedoEntryCount(), 1);
    ASSERT_TRUE(standin::Redo());
    EXPECT_EQ(Value(a), 2.0f);
    EXPECT_EQ(Value(b), 3.0f);
    EXPECT_FALSE(standin::Redo());
}

// The 5 set before Begin is what Cancel must bring back. Animate mode is switched on midway so
// that the second controller gains a key instead of a new constant, and its key list has to be
// empty again.
TEST_F(Holds, CancelRestoresAndMakesNoEntry) {
    Set(a, 5.0f);
    theHold.Begin();
    Set(a, 6.0f);
    standin::SetAnimateMode(true);
    Set(b, 7.0f);  // a key, which Cancel takes away again
    theHold.Cancel();
    EXPECT_EQ(Value(a), 5.0f);
    EXPECT_TRUE(b.Keys().empty());
    EXPECT_EQ(standin::UndoEntryCount(), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Begin", "Cancel"}));
}

TEST_F(Holds, ChangesOutsideAHoldOrNoChangesMakeNoEntry) {
    Set(a, 1.0f);
    theHold.Begin();
    theHold.Accept("Parameter Change");
    EXPECT_EQ(standin::UndoEntryCount(), 0);
    // A value entered again as it was (the field's text typed anew) changes nothing.
    theHold.Begin();
    Set(a, 1.0f);
    theHold.Accept("Parameter Change");
    EXPECT_EQ(standin::UndoEntryCount(), 0);
    EXPECT_FALSE(standin::Undo());
    // But a zero of the other sign is another value.
    Set(a, 0.0f);
    theHold.Begin();
    // 0.0f == -0.0f is true, so an entry here shows that the host tells the two values apart more
    // finely than == does.
    Set(a, -0.0f);
    theHold.Accept("Parameter Change");
    EXPECT_EQ(standin::UndoEntryCount(), 1);
}

// The inner Cancel goes back to the values at the inner Begin, so the first controller returns to
// 1 and not to 0. The outer hold stays open and its own change still becomes an entry.
TEST_F(Holds, AnInnerCancelRestoresOnlyItsOwnChanges) {
    theHold.Begin();
    Set(a, 1.0f);
    theHold.Begin();
    Set(a, 2.0f);
    Set(b, 3.0f);
    theHold.Cancel();
    EXPECT_TRUE(standin::HoldIsOpen());
    EXPECT_EQ(Value(a), 1.0f);
    EXPECT_EQ(Value(b), 0.0f);
    theHold.Accept("Parameter Change");
    ASSERT_EQ(standin::UndoEntryCount(), 1);
    ASSERT_TRUE(standin::Undo());
    EXPECT_EQ(Value(a), 0.0f);
}

// An Accept inside another hold passes its changes outwards: the count stays 0 until the outermost
// Accept, and one Undo then reverts both controllers.
TEST_F(Holds, NestedAcceptsMakeOneEntryNamedByTheOutermost) {
    theHold.Begin();
    Set(a, 1.0f);
    theHold.Begin();
    Set(b, 2.0f);
    theHold.Accept("Inner");
    EXPECT_EQ(standin::UndoEntryCount(), 0);
    theHold.Accept("Parameter Change");
    ASSERT_EQ(standin::UndoEntryCount(), 1);
    EXPECT_STREQ(standin::UndoEntryName(0), "Parameter Change");
    ASSERT_TRUE(standin::Undo());
    EXPECT_EQ(Value(a), 0.0f);
    EXPECT_EQ(Value(b), 0.0f);
}

TEST_F(Holds, AnOuterCancelRestoresWhatAnInnerAcceptKept) {
    theHold.Begin();
    theHold.Begin();
    Set(a, 4.0f);
    theHold.Accept("Parameter Change");
    theHold.Cancel();
    EXPECT_EQ(Value(a), 0.0f);
    EXPECT_EQ(standin::UndoEntryCount(), 0);
}

// The entry made first is there all along, but Undo refuses while a hold is open. An empty hold
// that is cancelled leaves that entry in place.
TEST_F(Holds, UndoWaitsForTheHoldToClose) {
    theHold.Begin();
    Set(a, 1.0f);
    theHold.Accept("Parameter Change");
    theHold.Begin();
    EXPECT_FALSE(standin::Undo());
    theHold.Cancel();
    EXPECT_TRUE(standin::Undo());
}

// Undo moves the entry over to the redo side. The next Accept discards it there, which leaves the
// new entry as the only one.
TEST_F(Holds, ANewEntryDropsTheRedos) {
    theHold.Begin();
    Set(a, 1.0f);
    theHold.Accept("Parameter Change");
    ASSERT_TRUE(standin::Undo());
    theHold.Begin();
    Set(a, 2.0f);
    theHold.Accept("Parameter Change");
    EXPECT_EQ(standin::RedoEntryCount(), 0);
    EXPECT_EQ(standin::UndoEntryCount(), 1);
}

TEST_F(Holds, SuccessiveEntriesUndoInTurn) {
    for (float value : {1.0f, 2.0f, 3.0f}) {
        theHold.Begin();
        Set(a, value);
        theHold.Accept("Parameter Change");
    }
    EXPECT_EQ(standin::UndoEntryCount(), 3);
    for (float expected : {2.0f, 1.0f, 0.0f}) {
        ASSERT_TRUE(standin::Undo());
        EXPECT_EQ(Value(a), expected);
    }
    for (float expected : {1.0f, 2.0f, 3.0f}) {
        ASSERT_TRUE(standin::Redo());
        EXPECT_EQ(Value(a), expected);
    }
}

// A controller deleted inside an open hold must not shift what a later Cancel
// restores for the others.
TEST_F(Holds, ADeletedControllerLeavesTheOthersIntact) {
    // Allocated by hand because it has to go away between Begin and Cancel. Its change belongs to
    // the outer hold and the change of the other controller to the inner one. If the inner hold
    // marked its start by position in a common list, the deletion would move that change in front
    // of the mark, and Cancel would leave the value at 2.
    auto* doomed = new KeyframeController(1);
    theHold.Begin();
    Set(*doomed, 1.0f);
    theHold.Begin();
    Set(a, 2.0f);
    delete doomed;
    theHold.Cancel();
    EXPECT_EQ(Value(a), 0.0f);
    theHold.Accept("Parameter Change");
    // Nothing is left to record: one change went with its controller and the other was cancelled.
    EXPECT_EQ(standin::UndoEntryCount(), 0);
}

// Clearing drops the open hold without restoring, so the value stays 1, and the Accept that
// follows finds no hold to turn into an entry.
TEST_F(Holds, ClearUndoClosesTheHold) {
    theHold.Begin();
    Set(a, 1.0f);
    standin::ClearUndo();
    EXPECT_FALSE(standin::HoldIsOpen());
    theHold.Accept("Parameter Change");
    EXPECT_EQ(standin::UndoEntryCount(), 0);
    EXPECT_EQ(Value(a), 1.0f);
}

// What Undo and Redo could do each time a watcher was told.
typedef std::vector<std::pair<bool, bool>> Abilities;

// Reads the abilities during the call, so the expected pairs also require the host to have updated
// its state before it tells its watchers.
void RecordAbilities(void* record) noexcept {
    static_cast<Abilities*>(record)->emplace_back(standin::CanUndo(), standin::CanRedo());
}

// The steps build on each other, so their order matters. Begin reports that nothing can be undone
// although an entry exists, as an open hold blocks Undo, and Cancel makes it available again. An
// Undo that fails tells nobody.
TEST_F(Holds, WatchersAreToldAtEveryCallThatMayChangeWhatUndoCanDo) {
    Abilities told;
    standin::WatchUndo(RecordAbilities, &told);
    // If the second registration counted, the Begin step would record two pairs and fail.
    standin::WatchUndo(RecordAbilities, &told);  // once is enough
    struct Step {
        const char* what;
        std::function<void()> act;
        Abilities told;
    } steps[] = {
        {"a change outside a hold", [&] { Set(a, 1.0f); }, {}},
        {"Begin", [] { theHold.Begin(); }, {{false, false}}},
        {"a change in the hold", [&] { Set(a, 2.0f); }, {}},
        {"Accept", [] { theHold.Accept("Parameter Change"); }, {{true, false}}},
        {"Undo", [] { standin::Undo(); }, {{false, true}}},
        {"Undo with nothing to undo", [] { standin::Undo(); }, {}},
        {"Redo", [] { standin::Redo(); }, {{true, false}}},
        {"Begin again", [] { theHold.Begin(); }, {{false, false}}},
        {"Undo while the hold is open", [] { standin::Undo(); }, {}},
        {"Cancel", [] { theHold.Cancel(); }, {{true, false}}},
        {"ClearUndo", [] { standin::ClearUndo(); }, {{false, false}}},
    };
    for (const Step& step : steps) {
        told.clear();
        step.act();
        EXPECT_EQ(told, step.told) << step.what;
    }
    // The record is a local, and TearDown calls ClearUndo, which tells the watchers, so the watch
    // must end before the test does. The loop uses EXPECT so that this line is reached after a
    // failure.
    standin::UnwatchUndo(RecordAbilities, &told);
    told.clear();
    theHold.Begin();
    theHold.Cancel();
    EXPECT_TRUE(told.empty()) << "an unwatched watcher hears nothing";
}

// A watch is identified by the function together with its context, so both must be the ones it was
// registered with.
void UnwatchSelf(void* record) noexcept {
    RecordAbilities(record);
    standin::UnwatchUndo(UnwatchSelf, record);
}

// Watches for the scope of a test, so that a watcher the test leaves behind
// (its check failed) is not told of the fixture's ClearUndo after its
// record is gone.
class ScopedUndoWatch {
public:
    ScopedUndoWatch(standin::UndoWatcher watcher, void* context) : watcher(watcher), context(context) {
        standin::WatchUndo(watcher, context);
    }
    ~ScopedUndoWatch() { standin::UnwatchUndo(watcher, context); }
    // A copy's destructor would end the watch while the original still counted on it.
    ScopedUndoWatch(const ScopedUndoWatch&) = delete;
    ScopedUndoWatch& operator=(const ScopedUndoWatch&) = delete;

private:
    standin::UndoWatcher watcher;
    void* context;
};

// The leaving watcher is registered first and removes itself during Begin. A host that then
// skipped its neighbour would tell the staying one once instead of twice. The destructor unwatches
// the leaving pair a second time, so UnwatchUndo must accept a pair that is already gone. The
// records are declared before the watches and so outlive them.
TEST_F(Holds, AWatcherMayUnwatchWhileBeingTold) {
    Abilities leaving, staying;
    ScopedUndoWatch leavingWatch(UnwatchSelf, &leaving), stayingWatch(RecordAbilities, &staying);
    theHold.Begin();
    theHold.Cancel();
    EXPECT_EQ(leaving.size(), 1u);
    EXPECT_EQ(staying.size(), 2u);
}

}  // namespace
