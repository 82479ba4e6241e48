// The frame steps of a render pass, shared by the straightforward pass and
// the fast one: channel fetch, track evaluation, the accumulation image, the
// kernels, the line loop with progress and abort, the write-back and the
// release of every buffer. A pass differs only in how it glows one line.
#pragma once

#include <cstdint>
#include <new>

#include "../filter/glow_filter.h"

// Larger buffers cannot be addressed by this process.
const long long MAX_BUFFER_BYTES = PTRDIFF_MAX;

// Zero-filled storage for `count` elements, or null when that many cannot be
// had. An empty buffer still gets a valid pointer.
template <typename T>
T* AllocateZeroed(long long count) {
    if (count < 0 || count > MAX_BUFFER_BYTES / static_cast<long long>(sizeof(T))) return nullptr;
    return new (std::nothrow) T[count > 0 ? static_cast<size_t>(count) : 1]();
}

template <typename T>
void Release(T*& buffer) {
    delete[] buffer;
    buffer = nullptr;
}

// Spreads the glow of the source pixels of one frame line into accumImage.
class LineGlow {
public:
    virtual ~LineGlow() = default;
    // Called once the kernels are built for radius n, before the first line.
    virtual void Begin(GlowFilter& filter, int n) = 0;
    // `line` is frame line filter.curY as read for the source test; `channel`
    // is the geometry-buffer data the source mode needs, or null.
    virtual void GlowLine(GlowFilter& filter, const BMM_Color_64* line, const void* channel, int n) = 0;
    // Releases what Begin took; called on every path after Begin.
    virtual void End() = 0;
};

// The straightforward glow: every source pixel splats the whole kernel, the
// own colour for COLOR_FROM_MATERIAL and the user colour for any other value.
class ReferenceLineGlow : public LineGlow {
public:
    void Begin(GlowFilter&, int) override {}
    void GlowLine(GlowFilter& filter, const BMM_Color_64* line, const void* channel, int n) override;
    void End() override {}
};

// The whole pass over `frame`; 1 when every line was written back.
int RunGlowPass(GlowFilter& filter, Bitmap* frame, HWND progressWindow, LineGlow& glow);

// The source test of one pixel. A threshold that is not a number makes no
// pixel bright.
inline bool IsBright(int value, float threshold) { return value >= threshold; }

// Whether the pixel at `index` carries the ID the source mode asks for; any
// mode but the two channel modes takes every pixel.
inline bool MatchesChannel(const GlowFilter& filter, const void* channel, size_t index) {
    switch (filter.sourceMode) {
    case SOURCE_MATERIAL_CHANNEL:
        return static_cast<const unsigned char*>(channel)[index] == filter.materialId;
    case SOURCE_OBJECT_CHANNEL:
        return static_cast<const unsigned short*>(channel)[index] == filter.objectId;
    default:
        return true;
    }
}

// The 8-bit colour of a pixel for the brightness test: the high byte of each
// channel, as Color16ToColorRef forms it; alpha plays no part.
inline COLORREF HighBytes(const BMM_Color_64& pixel) {
    return static_cast<COLORREF>((pixel.r >> 8) | ((pixel.g >> 8) << 8) | ((pixel.b >> 8) << 16));
}
