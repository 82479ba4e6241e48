// The setup dialog's watcher on the filter's track-view node.
#pragma once

#include <windows.h>

#include "../host/core.h"

// Sent by the notifier to the open setup dialog: the node's tracks changed.
const UINT MSG_TRACKS_CHANGED = 1060;

// Owned by the dialog, never by the node it watches.
class GlowNodeNotifier final : public TrackChangeNotify {
public:
    explicit GlowNodeNotifier(HWND dialog) : dialogWindow(dialog) {}

    // Ignores what changed: the dialog reloads everything at its next paint.
    int Notify(ITrackViewNode* node, int trackIndex, unsigned int change) override;

    HWND dialogWindow;
};
