// One render pass over a frame: the accumulation image, the kernels, the
// frame size and the position of the pass, and the frame steps around the
// line loop (fill, progress and abort messages, reads, write-back, release).
// A pass is handed the evaluated parameters and a LineGlow that spreads the
// glow of one line; the straightforward and the fast glow differ only there.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>

#include "../filter/glow_settings.h"
#include "../host/flt.h"
#include "glow_parameters.h"

// The top of a 16-bit channel, where every addition saturates.
const unsigned CHANNEL_MAX = 65535;

// Larger buffers cannot be addressed by this process.
const long long MAX_BUFFER_BYTES = PTRDIFF_MAX;

struct FreeBuffer {
    void operator()(void* buffer) const { std::free(buffer); }
};

// Every buffer holds plain values.
template <typename T>
using Buffer = std::unique_ptr<T[], FreeBuffer>;

// Zero-filled storage for `count` elements, or null when that many cannot be
// had. An empty buffer still gets a valid pointer. calloc hands out a large
// block as fresh pages that are zero already: each page is first touched
// where the buffer is first written (fresh pages cost about 2.4 µs each
// here), and pages never written are never taken.
template <typename T>
Buffer<T> AllocateZeroed(long long count) {
    static_assert(std::is_trivially_default_constructible<T>::value && std::is_trivially_destructible<T>::value,
                  "buffers hold plain values");
    if (count < 0 || count > MAX_BUFFER_BYTES / static_cast<long long>(sizeof(T))) return nullptr;
    return Buffer<T>(static_cast<T*>(std::calloc(count > 0 ? static_cast<size_t>(count) : 1, sizeof(T))));
}

class RenderPass;

// Spreads the glow of the source pixels of one frame line.
class LineGlow {
public:
    virtual ~LineGlow() = default;
    // Once the kernels are built for radius n, before the first line.
    virtual void Begin(RenderPass& pass, int n) = 0;
    // `line` is frame line pass.curY as read for the source test. False when
    // the line's glow could not be spread: the pass then fails.
    virtual bool GlowLine(RenderPass& pass, const BMM_Color_64* line, int n) = 0;
    // Releases what Begin took; called on every path after Begin.
    virtual void End() = 0;
};

class RenderPass {
public:
    // `channel` is the geometry-buffer data the source mode needs, or null.
    RenderPass(Bitmap* frame, HWND progressWindow, const void* channel, const GlowParameters& parameters);
    RenderPass(const RenderPass&) = delete;
    RenderPass& operator=(const RenderPass&) = delete;

    // The whole pass; true when every line was written back. Every buffer is
    // released before it returns.
    bool Run(LineGlow& glow);

    // Kernel storage for the radius n of the size (truncated toward zero):
    // kernelSide and two zero-filled kernels. False when the size has no
    // such radius or the storage cannot be had.
    bool TakeKernels(int* n);
    void BuildWeightKernel(int n);
    void BuildColorKernel(BMM_Color_64 glowColor, int n);

    // Spread the glow of the pixel (curX, curY) over accumImage.
    void SplatOwnColor(int n);
    void SplatUserColor(int n);

    BMM_Color_64* AccumLine(int y) const { return accumImage.get() + static_cast<size_t>(y) * imageWidth; }
    // What the straightforward pass takes for this call: the accumulation
    // image, the kernels and the line buffer.
    long long BytesTaken() const { return bytesTaken; }

    const GlowParameters parameters;
    const void* const channel;

    Buffer<BMM_Color_64> accumImage;
    Buffer<float> weightKernel;
    Buffer<BMM_Color_64> colorKernel;  // the user colour times the weight, in r, g and b
    int kernelSide = 0;
    int imageWidth = 0;
    int imageHeight = 0;
    int curX = 0;
    int curY = 0;

private:
    template <typename T>
    Buffer<T> Take(long long count);
    bool GlowFrame(LineGlow& glow);
    bool FillAccumulation();
    bool HostAborts(int* abortFlag);
    bool GlowLines(LineGlow& glow, int n, BMM_Color_64* line);
    bool WriteBack();
    void Release();

    Bitmap* const frame;
    const HWND progressWindow;
    Buffer<BMM_Color_64> lineBuffer;
    long long bytesTaken = 0;
};

// The source test of one pixel. A threshold that is not a number makes no
// pixel bright.
inline bool IsBright(int value, float threshold) { return value >= threshold; }

// Whether the pixel at `index` carries the ID the source mode asks for; any
// mode but the two channel modes takes every pixel.
inline bool MatchesChannel(const GlowParameters& p, const void* channel, size_t index) {
    switch (p.sourceMode) {
    case SOURCE_MATERIAL_CHANNEL:
        return static_cast<const unsigned char*>(channel)[index] == p.materialId;
    case SOURCE_OBJECT_CHANNEL:
        return static_cast<const unsigned short*>(channel)[index] == p.objectId;
    default:
        return true;
    }
}

// The 8-bit colour of a pixel for the brightness test: the high byte of each
// channel, as Color16ToColorRef forms it; alpha plays no part.
inline COLORREF HighBytes(const BMM_Color_64& pixel) {
    return static_cast<COLORREF>((pixel.r >> 8) | ((pixel.g >> 8) << 8) | ((pixel.b >> 8) << 16));
}

// Whether the own colour is spread (colour source Material) rather than the
// user colour.
inline bool SpreadsOwnColor(const GlowParameters& p) { return p.colorSource == COLOR_FROM_MATERIAL; }
