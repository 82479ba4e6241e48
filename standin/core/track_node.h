// The stand-in host's track-view node: named tracks found by ClassId, and the
// watchers told about every change of one of them.
#pragma once

#include <string>
#include <vector>

#include "../../host/core.h"
#include "keyframe_controller.h"

namespace standin {

class CORE_API TrackNode final : public ITrackViewNode {
public:
    struct Track {
        Control* control;
        std::string name;
        ClassId id;
    };

    TrackNode() = default;
    ~TrackNode();
    TrackNode(const TrackNode&) = delete;
    TrackNode& operator=(const TrackNode&) = delete;

    int NodeFindTrack(ClassId id) override;
    int NodeAddTrack(Control* control, const char* name, ClassId id, int position) override;
    Control* NodeTrackController(ClassId id) override;
    void NodeWatch(TrackChangeNotify* watcher) override;
    void NodeUnwatch(TrackChangeNotify* watcher) override;

    const std::vector<Track>& Tracks() const { return tracks; }
    int WatcherCount() const { return static_cast<int>(watchers.size()); }
    bool IsWatchedBy(const TrackChangeNotify* watcher) const;

    // Called by a controller of this node after each change.
    void TrackChanged(const Control* control);

private:
    bool HoldsController(const Control* control) const;

    std::vector<Track> tracks;
    std::vector<TrackChangeNotify*> watchers;
};

// A track of a stand-in node whose controller keeps keys, with that controller.
struct KeyframeTrack {
    const TrackNode::Track* track;
    KeyframeController* controller;
};

// Those tracks of `node`, in the node's order; none for another kind of node.
inline std::vector<KeyframeTrack> KeyframeTracks(ITrackViewNode* node) {
    std::vector<KeyframeTrack> found;
    if (auto* trackNode = dynamic_cast<TrackNode*>(node))
        for (const TrackNode::Track& track : trackNode->Tracks())
            if (auto* controller = dynamic_cast<KeyframeController*>(track.control)) found.push_back({&track, controller});
    return found;
}

}  // namespace standin
