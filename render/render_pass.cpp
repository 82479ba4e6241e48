// The frame steps of a render pass and the two splats of the straightforward
// glow, which visit every kernel cell of a source pixel.
#include "render_pass.h"

#include <algorithm>
#include <climits>

namespace {

// Every addition saturates at the channel's top instead of wrapping.
inline WORD SaturatingAdd(WORD channel, unsigned int addend) {
    unsigned int sum = channel + addend;
    return static_cast<WORD>(sum < CHANNEL_MAX ? sum : CHANNEL_MAX);
}

// A channel times a weight, formed in double precision and truncated. The
// weights lie in [0, 0.01), so the result is at most 655.
inline unsigned int WeightedChannel(WORD channel, float weight) {
    return static_cast<unsigned int>(static_cast<int>(channel * static_cast<double>(weight)));
}

// The radius n (size truncated toward zero) and the kernel side 2n + 1;
// false when the size is not a number or a glow's side does not fit a signed
// 32-bit integer. A radius below zero has no cells to visit, so a size
// however far below zero, minus infinity included, is only recorded, held to
// the range where -n and the side are still integers.
bool GlowRadius(float size, int* radius, int* side) {
    if (!(size < 2147483648.0f)) return false;
    const long long n = size > -2147483648.0f ? static_cast<int>(size) : INT_MIN + 1LL;
    const long long kernelSide = 2 * n + 1;
    if (kernelSide > INT_MAX) return false;
    *radius = static_cast<int>(n);
    *side = static_cast<int>(std::max<long long>(kernelSide, INT_MIN + 1LL));
    return true;
}

}  // namespace

RenderPass::RenderPass(Bitmap* frame, HWND progressWindow, const void* channel, const GlowParameters& parameters)
    : parameters(parameters), channel(channel), frame(frame), progressWindow(progressWindow) {}

template <typename T>
Buffer<T> RenderPass::Take(long long count) {
    Buffer<T> buffer = AllocateZeroed<T>(count);
    if (buffer) bytesTaken += count * static_cast<long long>(sizeof(T));
    return buffer;
}

bool RenderPass::Run(LineGlow& glow) {
    bool done = GlowFrame(glow);
    Release();
    return done;
}

bool RenderPass::TakeKernels(int* radius) {
    int n, side;
    if (!GlowRadius(parameters.size, &n, &side)) return false;
    *radius = n;
    kernelSide = side;
    // A negative radius leaves no cell to visit, so however large its
    // square it needs no kernel storage: such a size adds no glow and is met.
    long long cells = n < 0 ? 0 : static_cast<long long>(side) * side;
    weightKernel = Take<float>(cells);
    if (!weightKernel) return false;
    colorKernel = Take<BMM_Color_64>(cells);
    return colorKernel != nullptr;
}

bool RenderPass::FillAccumulation() {
    for (curY = 0; curY < imageHeight; ++curY)
        if (frame->BitmapReadPixels(0, curY, imageWidth, AccumLine(curY)) != 1) return false;
    return true;
}

// Progress, then the abort query; true when the host asks to stop.
bool RenderPass::HostAborts(int* abortFlag) {
    SendMessageA(progressWindow, MSG_RENDER_PROGRESS, static_cast<WPARAM>(curY), static_cast<LPARAM>(imageHeight - 1));
    SendMessageA(progressWindow, MSG_ABORT_QUERY, 0, reinterpret_cast<LPARAM>(abortFlag));
    return *abortFlag != 0;
}

// Reads each line untouched from the frame, so the source test never sees glow.
bool RenderPass::GlowLines(LineGlow& glow, int n, BMM_Color_64* line) {
    int abortFlag = 0;
    for (curY = 0; curY < imageHeight; ++curY) {
        if (HostAborts(&abortFlag)) return false;
        if (frame->BitmapReadPixels(0, curY, imageWidth, line) != 1) return false;
        if (!glow.GlowLine(*this, line, n)) return false;
    }
    return true;
}

// The first line that cannot be put ends the write-back.
bool RenderPass::WriteBack() {
    for (curY = 0; curY < imageHeight; ++curY)
        if (frame->PutPixels(0, curY, imageWidth, AccumLine(curY)) != 1) return false;
    return true;
}

bool RenderPass::GlowFrame(LineGlow& glow) {
    imageWidth = frame->BitmapWidth();
    imageHeight = frame->BitmapHeight();
    long long pixels = static_cast<long long>(imageWidth) * imageHeight;
    if (imageWidth < 0 || imageHeight < 0) pixels = -1;
    accumImage = Take<BMM_Color_64>(pixels);
    if (!accumImage) return false;
    if (!FillAccumulation()) return false;
    int n;
    if (!TakeKernels(&n)) return false;
    BuildWeightKernel(n);
    BuildColorKernel(parameters.color, n);
    lineBuffer = Take<BMM_Color_64>(imageWidth);
    if (!lineBuffer) return false;
    glow.Begin(*this, n);
    bool done = GlowLines(glow, n, lineBuffer.get()) && WriteBack();
    glow.End();
    return done;
}

// The line buffer, the colour kernel, the weight kernel and the
// accumulation image, in this order.
void RenderPass::Release() {
    lineBuffer.reset();
    colorKernel.reset();
    weightKernel.reset();
    accumImage.reset();
}

namespace {

// Visits the cells of the kernel square around (curX, curY) that fall inside
// the frame, row by row and left to right; the glow beyond an edge is lost.
template <typename AddToCell>
void ForEachCellInFrame(const RenderPass& pass, int n, AddToCell add) {
    for (int dy = -n; dy <= n; ++dy) {
        int ty = pass.curY + dy;
        if (ty < 0 || ty >= pass.imageHeight) continue;
        BMM_Color_64* row = pass.AccumLine(ty);
        for (int dx = -n; dx <= n; ++dx) {
            int tx = pass.curX + dx;
            if (tx < 0 || tx >= pass.imageWidth) continue;
            add((dy + n) * pass.kernelSide + (dx + n), row[tx]);
        }
    }
}

}  // namespace

// Spreads the source pixel's own accumulated colour, alpha included, over the
// cells of positive weight.
void RenderPass::SplatOwnColor(int n) {
    const BMM_Color_64 centerColor = AccumLine(curY)[curX];
    const float* weights = weightKernel.get();
    ForEachCellInFrame(*this, n, [&](int k, BMM_Color_64& target) {
        float weight = weights[k];
        if (!(weight > 0.0f)) return;
        target.r = SaturatingAdd(target.r, WeightedChannel(centerColor.r, weight));
        target.g = SaturatingAdd(target.g, WeightedChannel(centerColor.g, weight));
        target.b = SaturatingAdd(target.b, WeightedChannel(centerColor.b, weight));
        target.a = SaturatingAdd(target.a, WeightedChannel(centerColor.a, weight));
    });
}

// Spreads the glow colour from the colour kernel, with the alpha taken from
// the source pixel's accumulated alpha.
void RenderPass::SplatUserColor(int n) {
    const WORD sourceAlpha = AccumLine(curY)[curX].a;
    const float* weights = weightKernel.get();
    const BMM_Color_64* colors = colorKernel.get();
    ForEachCellInFrame(*this, n, [&](int k, BMM_Color_64& target) {
        const BMM_Color_64& glow = colors[k];
        target.r = SaturatingAdd(target.r, glow.r);
        target.g = SaturatingAdd(target.g, glow.g);
        target.b = SaturatingAdd(target.b, glow.b);
        target.a = SaturatingAdd(target.a, WeightedChannel(sourceAlpha, weights[k]));
    });
}
