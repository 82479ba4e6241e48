// The three parameter tracks under the filter's track-view node. The tracks
// hold the values; the only state kept here is currentControl.
#include "tracks.h"

#include "color_forms.h"
#include "glow_filter.h"

namespace {

const char COLOR_TRACK_NAME[] = "Color";
const char THRESHOLD_TRACK_NAME[] = "Threshold";
const char SIZE_TRACK_NAME[] = "Size";

// Controller flags: absolute values, and a set that is final.
const int ABSOLUTE_VALUE = 1;
const int COMMIT_SET = 1;

Control* NewControllerOfKind(int kind) {
    switch (kind) {
    case CONTROLLER_COLOR:
        return NewDefaultColorController();
    case CONTROLLER_FLOAT:
        return NewDefaultFloatController();
    default:
        return nullptr;
    }
}

// Finds the track's controller for a read or a write. Without a node the
// filter's currentControl stays as it was; otherwise it becomes the
// controller found, or null.
bool LookUpTrack(GlowFilter& filter, ClassId id) {
    ITrackViewNode* node = filter.Node();
    if (!node) return false;
    filter.currentControl = node->NodeTrackController(id);
    return filter.currentControl != nullptr;
}

// Frame times ticks per frame as the host's signed 32-bit product, wrapping
// instead of overflowing.
TimeValue FrameToTicks(int frame, int ticksPerFrame) {
    return static_cast<TimeValue>(static_cast<unsigned int>(frame) * static_cast<unsigned int>(ticksPerFrame));
}

}  // namespace

void GlowFilter::FilterUpdate() {
    if (!CreateNode()) return;
    FloatColor colorSeed;
    Color16ToFloat(color, &colorSeed);
    EnsureTrack(COLOR_TRACK_ID, &colorSeed, COLOR_TRACK_NAME, CONTROLLER_COLOR);
    EnsureTrack(THRESHOLD_TRACK_ID, &threshold, THRESHOLD_TRACK_NAME, CONTROLLER_FLOAT);
    EnsureTrack(SIZE_TRACK_ID, &size, SIZE_TRACK_NAME, CONTROLLER_FLOAT);
}

// An existing track keeps its value and keys; a new one is seeded at tick 0,
// whatever the host's current time.
int GlowFilter::EnsureTrack(ClassId id, void* seed, const char* name, int kind) {
    currentControl = nullptr;
    ITrackViewNode* node = Node();
    if (!node) return 0;
    if (node->NodeFindTrack(id) != -1) return 1;
    currentControl = NewControllerOfKind(kind);
    if (!currentControl) return 0;
    currentControl->ControlSetValue(0, seed, COMMIT_SET, ABSOLUTE_VALUE);
    Node()->NodeAddTrack(currentControl, name, id, -1);
    return 1;
}

int GlowFilter::GetTrackValue(ClassId id, void* value, TimeValue t) {
    if (!LookUpTrack(*this, id)) return 0;
    Interface* host = Max();
    if (!host) return 0;
    TimeInterval valid = host->TimeRange();
    if (t < 0) t = host->CurrentTime();
    currentControl->ControlGetValue(t, value, valid, ABSOLUTE_VALUE);
    return 1;
}

int GlowFilter::SetTrackValue(ClassId id, void* value, TimeValue t) {
    if (!LookUpTrack(*this, id)) return 0;
    if (t < 0) {
        Interface* host = Max();
        if (!host) return 0;
        t = host->CurrentTime();
    }
    currentControl->ControlSetValue(t, value, COMMIT_SET, ABSOLUTE_VALUE);
    return 1;
}

// Reads at the frame being filtered; the host's current time plays no part.
int GlowFilter::EvalTrackAtFrame(ClassId id, void* value) {
    if (!LookUpTrack(*this, id)) return 0;
    if (!filterInfo) return 0;
    int ticksPerFrame = GetTicksPerFrame();
    TimeInterval valid = {FrameToTicks(filterInfo->firstFrame, ticksPerFrame),
                          FrameToTicks(filterInfo->lastFrame, ticksPerFrame)};
    TimeValue t = FrameToTicks(filterInfo->currentFrame, ticksPerFrame);
    currentControl->ControlGetValue(t, value, valid, ABSOLUTE_VALUE);
    return 1;
}
