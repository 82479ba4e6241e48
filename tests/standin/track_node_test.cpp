// The stand-in host's track-view node: tracks found by ClassId, and the
// watchers told about every change of one of them.
#include <gtest/gtest.h>

#include <vector>

#include "../../standin/core/keyframe_controller.h"
#include "../../standin/core/track_node.h"
#include "host_fixture.h"

namespace {

using standin::KeyframeController;
using standin::TrackNode;

// These tests drive one TrackNode and check what it holds, what becomes of the controllers handed
// to it, and who hears of a change. A change begins at a KeyframeController, reaches the node that
// holds it, and goes on to the node's watchers as a node pointer and a track index, which
// RecordingWatcher stores in call order. ForeignControl stands in where the node must work through
// the plain Control interface. Tracks are added before the watcher is registered, so the recorded
// indices come from value and key changes alone.
class RecordingWatcher : public TrackChangeNotify {
public:
    int Notify(ITrackViewNode* node, int trackIndex, unsigned int) override {
        nodes.push_back(node);
        indices.push_back(trackIndex);
        // Recorded first, then unwatched, so the call that makes the watcher leave is counted too.
        // This changes the node's watcher list while the node is still telling it.
        if (unwatchWhenTold) node->NodeUnwatch(this);
        return 1;
    }
    std::vector<ITrackViewNode*> nodes;
    std::vector<int> indices;
    bool unwatchWhenTold = false;
};

// A controller of some other origin: the node must keep it without assuming
// it is one of its own. It tells when it is deleted.
class ForeignControl : public Control {
public:
    explicit ForeignControl(bool* deleted = nullptr) : deleted(deleted) {}
    ~ForeignControl() override {
        if (deleted) *deleted = true;
    }
    int ControlGetValue(TimeValue, void*, TimeInterval&, int) override { return 1; }
    int ControlSetValue(TimeValue, void*, int, int) override { return 1; }
    int ControlHasKeyAt(TimeValue, DWORD) override { return 0; }

private:
    bool* deleted;
};

class Nodes : public StandinHostTest {
protected:
    // Hands a new one-component controller to the node. The returned pointer is only borrowed,
    // since the node owns the controller from here on. Position -1 appends and 0 inserts at the
    // front.
    KeyframeController* AddTrack(ClassId id, const char* name, int position = -1) {
        auto* control = new KeyframeController(1);
        EXPECT_EQ(node.NodeAddTrack(control, name, id, position), 1);
        return control;
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const auto& track : node.Tracks()) names.push_back(track.name);
        return names;
    }
    TrackNode node;
};

TEST_F(Nodes, TracksAreFoundByTheirIdentity) {
    KeyframeController* a = AddTrack({1, 16}, "A");
    KeyframeController* b = AddTrack({2, 32}, "B");
    KeyframeController* c = AddTrack({3, 48}, "C", 0);  // inserted first
    EXPECT_EQ(Names(), (std::vector<std::string>{"C", "A", "B"}));
    // Inserting C at the front moves A from index 0 to 1 and B to 2. The last two ids mix the
    // halves of A and B, or swap those of A, so both halves must match in order.
    struct Case {
        ClassId id;
        int index;
        Control* control;
    } cases[] = {{{1, 16}, 1, a}, {{2, 32}, 2, b}, {{3, 48}, 0, c}, {{1, 32}, -1, nullptr}, {{16, 1}, -1, nullptr}};
    for (const Case& k : cases) {
        EXPECT_EQ(node.NodeFindTrack(k.id), k.index) << k.id.first << "," << k.id.second;
        EXPECT_EQ(node.NodeTrackController(k.id), k.control) << k.id.first << "," << k.id.second;
    }
}

TEST_F(Nodes, NoControllerNoTrack) {
    EXPECT_EQ(node.NodeAddTrack(nullptr, "None", {1, 1}, -1), 0);
    EXPECT_TRUE(node.Tracks().empty());
}

TEST_F(Nodes, KeepsAForeignController) {
    EXPECT_EQ(node.NodeAddTrack(new ForeignControl, "Foreign", {5, 5}, -1), 1);
    EXPECT_NE(node.NodeTrackController({5, 5}), nullptr);
}

// The node takes the controller it is given: a second track of a ClassId it
// has is refused and its controller deleted, and a controller it holds
// already is neither added again nor deleted (the node deletes it once).
TEST_F(Nodes, TakesEachControllerOnce) {
    bool firstDeleted = false, secondDeleted = false;
    auto* first = new ForeignControl(&firstDeleted);
    ASSERT_EQ(node.NodeAddTrack(first, "First", {5, 5}, -1), 1);
    EXPECT_EQ(node.NodeAddTrack(new ForeignControl(&secondDeleted), "Second", {5, 5}, -1), 0);
    EXPECT_TRUE(secondDeleted);
    // Id {6, 6} is still free, so this refusal can come only from the controller itself being held
    // already.
    EXPECT_EQ(node.NodeAddTrack(first, "Again", {6, 6}, -1), 0);
    EXPECT_FALSE(firstDeleted);
    EXPECT_EQ(Names(), (std::vector<std::string>{"First"}));
    EXPECT_EQ(node.NodeTrackController({5, 5}), first);
}

TEST_F(Nodes, WatchersAreToldAboutEveryChange) {
    AddTrack({1, 16}, "A");
    // B sits at index 1, so the indices expected below cannot be mistaken for a default of 0.
    KeyframeController* b = AddTrack({2, 32}, "B");
    RecordingWatcher watcher;
    node.NodeWatch(&watcher);
    node.NodeWatch(&watcher);  // once is enough
    EXPECT_EQ(node.WatcherCount(), 1);

    float value = 5.0f;
    b->ControlSetValue(0, &value, 1, 1);
    b->ControlSetValue(0, &value, 1, 1);  // the same value again still counts
    b->SetKey(160, &value);
    standin::SetAnimateMode(true);
    b->ControlSetValue(320, &value, 1, 1);
    // Two sets, one SetKey and one set in animate mode make four calls. Had the second NodeWatch
    // counted, there would be eight entries.
    EXPECT_EQ(watcher.indices, (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(watcher.nodes.front(), &node);

    node.NodeUnwatch(&watcher);
    EXPECT_FALSE(node.IsWatchedBy(&watcher));
    b->SetKey(480, &value);
    EXPECT_EQ(watcher.indices.size(), 4u);
}

TEST_F(Nodes, AWatcherMayUnwatchWhileBeingTold) {
    KeyframeController* a = AddTrack({1, 16}, "A");
    RecordingWatcher leaving, staying;
    // The leaving watcher is registered first, so its removal comes before the node has reached
    // the staying one, which must still be told both times.
    leaving.unwatchWhenTold = true;
    node.NodeWatch(&leaving);
    node.NodeWatch(&staying);
    float value = 1.0f;
    a->ControlSetValue(0, &value, 1, 1);
    a->ControlSetValue(0, &value, 1, 1);
    EXPECT_EQ(leaving.indices.size(), 1u);
    EXPECT_EQ(staying.indices.size(), 2u);
    EXPECT_EQ(node.WatcherCount(), 1);
}

TEST_F(Nodes, UndoAndRedoTellTheWatchers) {
    KeyframeController* a = AddTrack({1, 16}, "A");
    RecordingWatcher watcher;
    node.NodeWatch(&watcher);
    float value = 9.0f;
    theHold.Begin();
    a->ControlSetValue(0, &value, 1, 1);
    theHold.Accept("Parameter Change");
    ASSERT_TRUE(standin::Undo());
    ASSERT_TRUE(standin::Redo());
    // One entry each for the set, the undo and the redo; A is the only track, so its index is 0.
    EXPECT_EQ(watcher.indices, (std::vector<int>{0, 0, 0}));
}

TEST_F(Nodes, RefusedNodesAreNotMade) {
    standin::RefuseNodes(true);
    EXPECT_EQ(standin::NewTrackNode(), nullptr);
    // The refusal stays on until it is switched off, and the node asked for next must be made.
    standin::RefuseNodes(false);
    ITrackViewNode* made = standin::NewTrackNode();
    EXPECT_NE(made, nullptr);
    standin::DeleteTrackNode(made);
}

}  // namespace
