// The host's bitmap library: pixels, geometry-buffer channels and the
// bitmap manager.
#pragma once

#include <windows.h>

#ifdef ZELVANE_BUILDING_BMM
#define BMM_API __declspec(dllexport)
#else
#define BMM_API __declspec(dllimport)
#endif

// The host's pixel: 16 bits per channel, 0 to 65535.
struct BMM_Color_64 {
    WORD r;
    WORD g;
    WORD b;
    WORD a;
};

// Geometry-buffer channel bits.
const DWORD CHANNEL_MATERIAL_EFFECTS = 2;  // one byte per pixel
const DWORD CHANNEL_OBJECT = 4;            // one 16-bit value per pixel

class Bitmap {
public:
    virtual int BitmapWidth() = 0;
    virtual int BitmapHeight() = 0;
    // Both answer 1 when the whole run of `count` pixels was copied.
    virtual int BitmapReadPixels(int x, int y, int count, BMM_Color_64* line) = 0;
    virtual int PutPixels(int x, int y, int count, BMM_Color_64* line) = 0;
    // Row-major channel data, or null when the bitmap lacks the channel.
    // The host may write the channel's element type into `type`.
    virtual void* BitmapChannelData(DWORD channel, DWORD* type) = 0;
};

class BitmapManager {
public:
    virtual HWND AppWnd() = 0;
};

extern BMM_API BitmapManager* TheManager;
