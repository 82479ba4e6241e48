// Render and RenderReference: what a frame's pass needs from the filter (the
// geometry-buffer channel and the tracks at the frame), then the pass itself.
// Render takes the fast glow, which gives the same bits as the straightforward
// one; RenderReference, which no host reaches, keeps the straightforward one
// for the tests and the benchmark.
#include "../filter/color_forms.h"
#include "../filter/glow_filter.h"
#include "../filter/tracks.h"
#include "fast_glow.h"
#include "reference_glow.h"
#include "render_frame.h"
#include "render_pass.h"

namespace {

// The channel the source mode needs, or null when the bitmap lacks it.
// Modes without a channel need nothing and always succeed.
bool FetchChannel(int sourceMode, Bitmap* frame, const void** channel) {
    DWORD scratch = 0;  // the host may write the element type here; unused
    *channel = nullptr;
    switch (sourceMode) {
    case SOURCE_MATERIAL_CHANNEL:
        *channel = frame->BitmapChannelData(CHANNEL_MATERIAL_EFFECTS, &scratch);
        return *channel != nullptr;
    case SOURCE_OBJECT_CHANNEL:
        *channel = frame->BitmapChannelData(CHANNEL_OBJECT, &scratch);
        return *channel != nullptr;
    default:
        return true;
    }
}

// Color, Threshold and Size at the frame; a track that cannot be read leaves
// its field as it was.
void EvaluateTracks(GlowFilter& filter) {
    FloatColor glowColor = {};
    if (filter.EvalTrackAtFrame(COLOR_TRACK_ID, &glowColor)) FloatToColor16(glowColor, &filter.color);
    filter.EvalTrackAtFrame(THRESHOLD_TRACK_ID, &filter.threshold);
    filter.EvalTrackAtFrame(SIZE_TRACK_ID, &filter.size);
}

GlowParameters ParametersOf(const GlowFilter& filter) {
    return {filter.sourceMode, filter.materialId, filter.objectId, filter.colorSource,
            filter.threshold,  filter.size,       filter.color};
}

}  // namespace

int RenderFrame(GlowFilter& filter, Bitmap* frame, HWND progressWindow, LineGlow& glow) {
    if (!frame) return 0;
    const void* channel;
    if (!FetchChannel(filter.sourceMode, frame, &channel)) return 0;
    EvaluateTracks(filter);
    RenderPass pass(frame, progressWindow, channel, ParametersOf(filter));
    return pass.Run(glow) ? 1 : 0;
}

int GlowFilter::Render(HWND progressWindow) {
    FastLineGlow glow;
    return RenderFrame(*this, sourceBitmap, progressWindow, glow);
}

int GlowFilter::RenderReference(HWND progressWindow) {
    ReferenceLineGlow glow;
    return RenderFrame(*this, sourceBitmap, progressWindow, glow);
}
