// Finds the source pixels of a line: the channel test first, since it is
// cheaper, then the brightness of the pixel's high bytes.
//
// RGBtoHSV is taken as a function of the colour: it is asked once per
// distinct 8-bit colour of the frame and its answer kept.
#pragma once

#include <cstdint>

#include "fast_frame.h"

class SourceFinder {
public:
    bool Take(MemoryBudget& budget, const GlowParameters& parameters, const void* channel, long long pixels);

    // The columns of line y's sources, left to right, into sourceX; their count.
    int Find(const BMM_Color_64* line, int y, int width, int* sourceX);

private:
    bool Bright(COLORREF color);

    // The colour in the low 24 bits, its brightness in bit 24.
    Buffer<uint32_t> memo;
    int memoBits = 0;
    GlowParameters parameters = {};
    const void* channel = nullptr;
};
