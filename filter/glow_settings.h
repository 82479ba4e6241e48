// The persisted settings block and the named values its fields hold.
#pragma once

#include "../host/bmm.h"

const int SOURCE_WHOLE_IMAGE = 1001;
const int SOURCE_MATERIAL_CHANNEL = 1002;
const int SOURCE_OBJECT_CHANNEL = 1003;
const int COLOR_FROM_MATERIAL = 1004;
const int COLOR_FROM_USER = 1005;
const int SETTINGS_VERSION = 100;

// 36 bytes, little-endian, no padding; GlowFilter holds the same nine fields
// in this order, so the block is their memory image.
struct GlowSettings {
    int version;
    int sourceMode;
    int objectId;
    int materialId;
    float threshold;
    float size;
    BMM_Color_64 color;
    int colorSource;
};

static_assert(sizeof(GlowSettings) == 36, "the settings block is 36 bytes");
