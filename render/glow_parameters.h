// The values one frame is glowed with: the filter's settings once its tracks
// are evaluated at that frame, handed to the render pass as plain values.
#pragma once

#include "../host/bmm.h"

struct GlowParameters {
    int sourceMode;
    int materialId;
    int objectId;
    int colorSource;
    float threshold;
    float size;
    BMM_Color_64 color;
};
