/*
 * Keeps an ordered list of tracks, each owning its controller, and passes controller changes on to
 * registered watchers. Adding a track makes this node the owner of a keyframe controller, which is
 * how later changes get back to TrackChanged. Tracks and watchers live in two separate lists, and
 * watchers are held as plain pointers that the node does not delete.
 */
#include "track_node.h"

#include <algorithm>
#include <new>

#include "keyframe_controller.h"
#include "no_throw.h"
#include "standin_core.h"

namespace standin {

namespace {
bool refuseNodes = false;
}

void RefuseNodes(bool refuse) { refuseNodes = refuse; }

ITrackViewNode* NewTrackNode() { return refuseNodes ? nullptr : new (std::nothrow) TrackNode(); }

// The cast is unchecked, so the node must be a TrackNode; null does nothing.
void DeleteTrackNode(ITrackViewNode* node) { delete static_cast<TrackNode*>(node); }

TrackNode::~TrackNode() {
    for (Track& track : tracks) delete track.control;
}

int TrackNode::NodeFindTrack(ClassId id) {
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == id) return static_cast<int>(i);
    return -1;
}

// The node takes the controller: one it does not keep (its ClassId is
// taken, or memory ran out) is deleted, but for one it holds already.
int TrackNode::NodeAddTrack(Control* control, const char* name, ClassId id, int position) {
    // Deleting a controller already held here would leave its track with a dangling pointer, so
    // this exit comes before the delete below.
    if (!control || HoldsController(control)) return 0;
    int added = AnswerOrFail(0, [&]() -> int {
        if (NodeFindTrack(id) >= 0) return 0;
        Track track{control, name ? name : "", id};
        // With two tracks, position 1 inserts between them, while -1 or 2 appends.
        if (position < 0 || position >= static_cast<int>(tracks.size()))
            tracks.push_back(track);
        else
            tracks.insert(tracks.begin() + position, track);
        // Only this host's own controllers report their changes.
        if (auto* keyframes = dynamic_cast<KeyframeController*>(control)) keyframes->SetOwner(this);
        return 1;
    });
    if (!added) delete control;
    return added;
}

bool TrackNode::HoldsController(const Control* control) const {
    return std::any_of(tracks.begin(), tracks.end(), [control](const Track& track) { return track.control == control; });
}

Control* TrackNode::NodeTrackController(ClassId id) {
    int index = NodeFindTrack(id);
    return index < 0 ? nullptr : tracks[index].control;
}

void TrackNode::NodeWatch(TrackChangeNotify* watcher) {
    DoOrSkip([&] {
        if (watcher && !IsWatchedBy(watcher)) watchers.push_back(watcher);
    });
}

void TrackNode::NodeUnwatch(TrackChangeNotify* watcher) {
    watchers.erase(std::remove(watchers.begin(), watchers.end(), watcher), watchers.end());
}

bool TrackNode::IsWatchedBy(const TrackChangeNotify* watcher) const {
    return std::find(watchers.begin(), watchers.end(), watcher) != watchers.end();
}

void TrackNode::TrackChanged(const Control* control) {
    // Stays -1 when no track holds the controller; watchers are told even then.
    int index = -1;
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].control == control) index = static_cast<int>(i);
    // A watcher may unwatch itself while being told.
    std::vector<TrackChangeNotify*> told = watchers;
    // Checking the live list again skips a watcher that an earlier one removed during this round.
    for (TrackChangeNotify* watcher : told)
        if (IsWatchedBy(watcher)) watcher->Notify(this, index, 0);
}

}  // namespace standin
