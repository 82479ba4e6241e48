// The glow colour's three forms and the exact rules between them. No
// conversion reads or writes an alpha channel.
#pragma once

#include "../host/bmm.h"
#include "../host/core.h"

void Color16ToFloat(BMM_Color_64 source, FloatColor* destination);
void FloatToColor16(FloatColor source, BMM_Color_64* destination);
void ColorRefToColor16(COLORREF source, BMM_Color_64* destination);
void Color16ToColorRef(BMM_Color_64 source, COLORREF* destination);
