// The stand-in host's track-view node: named tracks found by ClassId, and the
// watchers told about every change of one of them.
#pragma once

#include <string>
#include <vector>

#include "../../host/core.h"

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
    std::vector<Track> tracks;
    std::vector<TrackChangeNotify*> watchers;
};

}  // namespace standin
