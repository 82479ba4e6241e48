// The render pass: the frame steps around the line loop, and the
// straightforward glow that visits every kernel cell of every source pixel.
// Render takes the fast glow (fast_pass.cpp), which gives the same bits;
// RenderReference, which the host cannot reach, keeps the straightforward one
// for the tests and the benchmark.
#include "render_pass.h"

#include <climits>
#include <cstdint>
#include <new>

#include "../filter/color_forms.h"
#include "../filter/tracks.h"
#include "fast_pass.h"

namespace {

const WORD CHANNEL_MAX = 65535;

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
// false when either does not fit a signed 32-bit integer, NaN included.
bool GlowRadius(float size, int* radius, int* side) {
    if (!(size >= -2147483648.0f && size < 2147483648.0f)) return false;
    long long n = static_cast<int>(size);
    long long kernelSide = 2 * n + 1;
    if (kernelSide < INT_MIN || kernelSide > INT_MAX) return false;
    *radius = static_cast<int>(n);
    *side = static_cast<int>(kernelSide);
    return true;
}

// The channel the source mode needs, or null when the bitmap lacks it.
// Modes without a channel need nothing and always succeed.
bool FetchChannel(const GlowFilter& filter, Bitmap* frame, const void** channel) {
    DWORD scratch = 0;  // the host may write the element type here; unused
    *channel = nullptr;
    switch (filter.sourceMode) {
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

BMM_Color_64* AccumLine(GlowFilter& filter, int y) {
    return filter.accumImage + static_cast<size_t>(y) * filter.imageWidth;
}

bool FillAccumulation(GlowFilter& filter, Bitmap* frame) {
    for (filter.curY = 0; filter.curY < filter.imageHeight; ++filter.curY)
        if (frame->BitmapReadPixels(0, filter.curY, filter.imageWidth, AccumLine(filter, filter.curY)) != 1)
            return false;
    return true;
}

bool AllocateKernels(GlowFilter& filter, int* n) {
    int side;
    if (!GlowRadius(filter.size, n, &side)) return false;
    filter.kernelSide = side;
    // A negative radius leaves no cell to visit, so however large its
    // square it needs no kernel storage: such a size adds no glow and is met.
    long long cells = *n < 0 ? 0 : static_cast<long long>(side) * side;
    filter.weightKernel = AllocateZeroed<float>(cells);
    if (!filter.weightKernel) return false;
    filter.colorKernel = AllocateZeroed<BMM_Color_64>(cells);
    return filter.colorKernel != nullptr;
}

// Progress, then the abort query; true when the host asks to stop.
bool HostAborts(GlowFilter& filter, HWND progressWindow, int* abortFlag) {
    SendMessageA(progressWindow, MSG_RENDER_PROGRESS, static_cast<WPARAM>(filter.curY),
                 static_cast<LPARAM>(filter.imageHeight - 1));
    SendMessageA(progressWindow, MSG_ABORT_QUERY, 0, reinterpret_cast<LPARAM>(abortFlag));
    return *abortFlag != 0;
}

// Reads each line untouched from the frame, so the source test never sees glow.
bool GlowLines(GlowFilter& filter, Bitmap* frame, HWND progressWindow, const void* channel, int n,
               BMM_Color_64* line, LineGlow& glow) {
    int abortFlag = 0;
    for (filter.curY = 0; filter.curY < filter.imageHeight; ++filter.curY) {
        if (HostAborts(filter, progressWindow, &abortFlag)) return false;
        if (frame->BitmapReadPixels(0, filter.curY, filter.imageWidth, line) != 1) return false;
        glow.GlowLine(filter, line, channel, n);
    }
    return true;
}

// The first line that cannot be put ends the write-back.
bool WriteBack(GlowFilter& filter, Bitmap* frame) {
    for (filter.curY = 0; filter.curY < filter.imageHeight; ++filter.curY)
        if (frame->PutPixels(0, filter.curY, filter.imageWidth, AccumLine(filter, filter.curY)) != 1)
            return false;
    return true;
}

// From the accumulation image to the write-back, after the channel and the
// tracks; the caller frees what was taken.
bool GlowFrame(GlowFilter& filter, Bitmap* frame, HWND progressWindow, const void* channel,
               BMM_Color_64** line, LineGlow& glow) {
    filter.imageWidth = frame->BitmapWidth();
    filter.imageHeight = frame->BitmapHeight();
    long long pixels = static_cast<long long>(filter.imageWidth) * filter.imageHeight;
    if (filter.imageWidth < 0 || filter.imageHeight < 0) pixels = -1;
    filter.accumImage = AllocateZeroed<BMM_Color_64>(pixels);
    if (!filter.accumImage) return false;
    if (!FillAccumulation(filter, frame)) return false;
    int n;
    if (!AllocateKernels(filter, &n)) return false;
    filter.BuildWeightKernel(n);
    filter.BuildColorKernel(filter.color, n);
    *line = AllocateZeroed<BMM_Color_64>(filter.imageWidth);
    if (!*line) return false;
    glow.Begin(filter, n);
    bool done = GlowLines(filter, frame, progressWindow, channel, n, *line, glow) && WriteBack(filter, frame);
    glow.End();
    return done;
}

}  // namespace

void ReferenceLineGlow::GlowLine(GlowFilter& filter, const BMM_Color_64* line, const void* channel, int n) {
    size_t lineStart = static_cast<size_t>(filter.curY) * filter.imageWidth;
    for (filter.curX = 0; filter.curX < filter.imageWidth; ++filter.curX) {
        int hue, saturation, value;
        RGBtoHSV(HighBytes(line[filter.curX]), &hue, &saturation, &value);
        if (!IsBright(value, filter.threshold)) continue;
        if (!MatchesChannel(filter, channel, lineStart + filter.curX)) continue;
        if (filter.colorSource == COLOR_FROM_MATERIAL)
            filter.SplatOwnColor(n);
        else
            filter.SplatUserColor(n);
    }
}

int RunGlowPass(GlowFilter& filter, Bitmap* frame, HWND progressWindow, LineGlow& glow) {
    if (!frame) return 0;
    const void* channel;
    if (!FetchChannel(filter, frame, &channel)) return 0;
    EvaluateTracks(filter);
    BMM_Color_64* line = nullptr;
    bool done = GlowFrame(filter, frame, progressWindow, channel, &line, glow);
    Release(line);
    Release(filter.colorKernel);
    Release(filter.weightKernel);
    Release(filter.accumImage);
    return done ? 1 : 0;
}

int GlowFilter::RenderReference(HWND progressWindow) {
    ReferenceLineGlow glow;
    return RunGlowPass(*this, sourceBitmap, progressWindow, glow);
}

int GlowFilter::Render(HWND progressWindow) {
    FastLineGlow glow;
    return RunGlowPass(*this, sourceBitmap, progressWindow, glow);
}

namespace {

// Visits the cells of the kernel square around (curX, curY) that fall inside
// the frame, row by row and left to right; the glow beyond an edge is lost.
template <typename AddToCell>
void ForEachCellInFrame(GlowFilter& filter, int n, AddToCell add) {
    for (int dy = -n; dy <= n; ++dy) {
        int ty = filter.curY + dy;
        if (ty < 0 || ty >= filter.imageHeight) continue;
        for (int dx = -n; dx <= n; ++dx) {
            int tx = filter.curX + dx;
            if (tx < 0 || tx >= filter.imageWidth) continue;
            add((dy + n) * filter.kernelSide + (dx + n), AccumLine(filter, ty)[tx]);
        }
    }
}

}  // namespace

// Spreads the source pixel's own accumulated colour, alpha included, over the
// cells of positive weight.
void GlowFilter::SplatOwnColor(int n) {
    centerColor = AccumLine(*this, curY)[curX];
    ForEachCellInFrame(*this, n, [this](int k, BMM_Color_64& target) {
        float weight = weightKernel[k];
        if (!(weight > 0.0f)) return;
        target.r = SaturatingAdd(target.r, WeightedChannel(centerColor.r, weight));
        target.g = SaturatingAdd(target.g, WeightedChannel(centerColor.g, weight));
        target.b = SaturatingAdd(target.b, WeightedChannel(centerColor.b, weight));
        target.a = SaturatingAdd(target.a, WeightedChannel(centerColor.a, weight));
    });
}

// Spreads the glow colour from the colour kernel, with the alpha taken from
// the source pixel's accumulated alpha.
void GlowFilter::SplatUserColor(int n) {
    WORD sourceAlpha = AccumLine(*this, curY)[curX].a;
    ForEachCellInFrame(*this, n, [this, sourceAlpha](int k, BMM_Color_64& target) {
        const BMM_Color_64& glow = colorKernel[k];
        target.r = SaturatingAdd(target.r, glow.r);
        target.g = SaturatingAdd(target.g, glow.g);
        target.b = SaturatingAdd(target.b, glow.b);
        target.a = SaturatingAdd(target.a, WeightedChannel(sourceAlpha, weightKernel[k]));
    });
}
