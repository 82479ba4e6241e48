// A filter, the stand-in host's state reset around it, and its setup dialog
// run by a script.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../filter/color_forms.h"
#include "../../filter/glow_filter.h"
#include "../../filter/tracks.h"
#include "../../resources/resource_ids.h"
#include "../../standin/core/keyframe_controller.h"
#include "../../standin/core/standin_core.h"
#include "../../standin/core/track_node.h"
#include "../../ui/glow_node_notifier.h"
#include "../../ui/setup_dialog.h"
#include "dialog_script.h"
#include "recording_controls.h"

const char SETUP_TITLE[] = "Zelvane Control";
const char UNDO_NAME[] = "Parameter Change";
const char ACCEPT_CALL[] = "Accept Parameter Change";

inline std::vector<std::string> HoldCalls() {
    std::vector<std::string> calls;
    for (int i = 0; i < standin::HoldCallCount(); ++i) calls.push_back(standin::HoldCall(i));
    return calls;
}

// Packs the control id into the low word and `high` into the high word, where the tests put the
// keep flag of an end message. SendMessage returns after the dialog has handled it, so results can
// be checked on the next line.
inline LRESULT Send(HWND dialog, UINT message, int id, int high = 0) {
    return SendMessageA(dialog, message, MAKEWPARAM(id, high), 0);
}

class SetupDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin::ClearUndo();
        standin::ClearHoldRecord();
        standin::ClearControllerRefusals();
        standin::RefuseNodes(false);
        standin::SetAnimateMode(false);
        standin::SetCurrentTime(0);
        // Built last, after refusals, animate mode and time are reset, so nothing left by an
        // earlier test affects how it is made.
        filter = std::make_unique<GlowFilter>();
    }

    void TearDown() override {
        standin::ClearUndo();
        standin::ClearHoldRecord();
        standin::RefuseNodes(false);
        standin::SetAnimateMode(false);
        standin::SetCurrentTime(0);
    }

    static TimeValue Frame(int frame) { return frame * GetTicksPerFrame(); }

    int Open(DialogScript& script, HWND owner = nullptr) {
        // The script finds the dialog by SETUP_TITLE, so this constant must equal the caption the
        // dialog shows.
        int result = script.Run([&] { return filter->ShowControl(owner); }, SETUP_TITLE);
        EXPECT_GT(script.StepsRun(), 0) << "the setup dialog did not open (result " << result << ")";
        return result;
    }

    standin::TrackNode* Node() { return static_cast<standin::TrackNode*>(filter->Node()); }

    // The tracks as FilterUpdate makes them, before any dialog opens.
    standin::KeyframeController* Track(ClassId id) {
        // Updating first makes this usable before any dialog has opened. The result is null when
        // there is no node or the track is of another kind or absent.
        filter->FilterUpdate();
        ITrackViewNode* node = filter->Node();
        return node ? dynamic_cast<standin::KeyframeController*>(node->NodeTrackController(id)) : nullptr;
    }

    // The track must exist, as the pointer is used unchecked. A scalar track keeps its value in
    // the first component.
    float FloatAt(ClassId id, TimeValue t) { return Track(id)->ValueAt(t).v[0]; }

    FloatColor ColorAt(TimeValue t) {
        standin::KeyframeController::Value v = Track(COLOR_TRACK_ID)->ValueAt(t);
        return FloatColor{v.v[0], v.v[1], v.v[2]};
    }

    static void SetKey(standin::KeyframeController* track, TimeValue t, float value) { track->SetKey(t, &value); }
    static void SetColorKey(standin::KeyframeController* track, TimeValue t, FloatColor value) {
        // Hands over the address of r for the whole colour, so g and b must follow it directly in
        // FloatColor.
        track->SetKey(t, &value.r);
    }

    std::unique_ptr<GlowFilter> filter;
};
