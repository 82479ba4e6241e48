// The three parameter tracks under the filter's track-view node.
#include "glow_filter.h"

void GlowFilter::FilterUpdate() {}
int GlowFilter::EnsureTrack(ClassId, void*, const char*, int) { return 0; }
int GlowFilter::GetTrackValue(ClassId, void*, TimeValue) { return 0; }
int GlowFilter::SetTrackValue(ClassId, void*, TimeValue) { return 0; }
int GlowFilter::EvalTrackAtFrame(ClassId, void*) { return 0; }
