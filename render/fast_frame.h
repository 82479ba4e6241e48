// What every part of the fast glow reads of the pass (the frame, the kernels
// and the radius), and the memory budget they all take from. A FastFrame is
// made only for a frame of at least one pixel and a radius of at least 2,
// with the kernels built; it is a view, and the accumulation image it points
// to is the fast glow's to write.
#pragma once

#include <algorithm>
#include <cstdint>

#include "render_pass.h"

// Pixels are four 16-bit lanes r, g, b, a; a lane set is a 4-bit mask, bit c
// for lane c.
const int COLOR_LANES = 0x7;
const int ALPHA_LANE = 0x8;

inline int LaneOf(const BMM_Color_64& pixel, int lane) {
    switch (lane) {
    case 0:
        return pixel.r;
    case 1:
        return pixel.g;
    case 2:
        return pixel.b;
    default:
        return pixel.a;
    }
}

// A line of pixels as its 16-bit lanes, four a pixel.
inline uint16_t* Lanes(BMM_Color_64* pixels) { return reinterpret_cast<uint16_t*>(pixels); }
inline const uint16_t* Lanes(const BMM_Color_64* pixels) { return reinterpret_cast<const uint16_t*>(pixels); }

// The least lane value whose product with `weight` truncates to more than 0.
inline unsigned LeastSpreading(float weight) {
    for (unsigned value = 1; value <= CHANNEL_MAX; ++value)
        if (static_cast<int>(value * static_cast<double>(weight)) > 0) return value;
    return CHANNEL_MAX + 1;
}

struct FastFrame {
    explicit FastFrame(const RenderPass& pass, int radius)
        : width(pass.imageWidth),
          height(pass.imageHeight),
          n(radius),
          side(pass.kernelSide),
          reach(std::min(radius, pass.imageWidth)),
          rows(std::min(radius, pass.imageHeight - 1) + 1),
          ownColor(SpreadsOwnColor(pass.parameters)),
          color(pass.parameters.color),
          accum(pass.accumImage.get()),
          weights(pass.weightKernel.get()),
          colors(pass.colorKernel.get()),
          leastSpreading(LeastSpreading(WeightRow(0)[1])) {}

    // Kernel row dy from its centre: cell dx at [dx], -n <= dx <= n.
    const float* WeightRow(int dy) const { return weights + static_cast<size_t>(dy + n) * side + n; }
    const BMM_Color_64* ColorRow(int dy) const { return colors + static_cast<size_t>(dy + n) * side + n; }
    // The full kernel's cell: what a lane of 65535 spreads there, as the
    // straightforward splats form it. The direct additions and the transform
    // both take it from here, so their sums agree to the bit.
    int FullCell(int dy, int dx) const { return static_cast<int>(CHANNEL_MAX * static_cast<double>(WeightRow(dy)[dx])); }
    BMM_Color_64* AccumRow(int y) const { return accum + static_cast<size_t>(y) * width; }
    // The kernel rows dy that reach line y from a source line in the frame.
    int FirstRowDy(int y) const { return std::max(-(rows - 1), -y); }
    int LastRowDy(int y) const { return std::min(rows - 1, height - 1 - y); }
    // The farthest line either side of line y that a kernel row reaches in
    // the frame.
    int LastAdy(int y) const { return std::min(rows - 1, std::max(y, height - 1 - y)); }

    const int width, height, n, side;
    const int reach;  // the farthest column offset a kernel row needs: n, or the width if less
    const int rows;   // kernel rows |dy| < rows can join two lines of the frame
    const bool ownColor;
    const BMM_Color_64 color;  // the user colour
    BMM_Color_64* const accum;
    const float* const weights;
    const BMM_Color_64* const colors;
    // The least lane value that adds anything anywhere: the weights fall off
    // from the centre, so the four neighbours' are the largest. A lane below
    // it in every source takes nothing from the glow (nothing adds to it, so
    // it stays below at every source's turn).
    const unsigned leastSpreading;
};

// The fast glow takes at most as much memory again as the straightforward
// pass takes for the same call; each table is charged here.
class MemoryBudget {
public:
    explicit MemoryBudget(long long bytes) : left(bytes) {}

    template <typename T>
    Buffer<T> Take(long long count) {
        if (count < 0 || count > left / static_cast<long long>(sizeof(T))) return nullptr;
        Buffer<T> buffer = AllocateZeroed<T>(count);
        if (buffer) left -= count * static_cast<long long>(sizeof(T));
        return buffer;
    }
    long long Left() const { return left; }
    // Memory another part allocated itself.
    bool Charge(long long bytes) {
        if (bytes > left) return false;
        left -= bytes;
        return true;
    }
    void Refund(long long bytes) { left += bytes; }

private:
    long long left;
};
