// Finds the source pixels of a line: the channel test first, since it is
// cheaper, then the brightness of the pixel's high bytes.
//
// RGBtoHSV is taken as a function of the colour: its answers are kept. On
// frames of a million pixels or more a table holds every 8-bit colour, so
// each is asked once; on smaller ones a hash keeps one colour a slot, and a
// colour whose slot another took is asked again. Its value lies on the
// 0..255 scale, so a threshold outside that range is answered without
// asking at all.
#pragma once

#include <cstdint>

#include "fast_frame.h"

class SourceFinder {
public:
    bool Take(MemoryBudget& budget, const GlowParameters& parameters, const void* channel, long long pixels);

    // Gives back the memory of the kept answers, for a pass that has found
    // every source already; their bytes.
    long long Release();

    // The columns of line y's sources, left to right, into sourceX; their count.
    int Find(const BMM_Color_64* line, int y, int width, int* sourceX);

private:
    enum Verdict { ASK_HOST, EVERY_PIXEL_BRIGHT, NO_PIXEL_BRIGHT };

    bool Ask(COLORREF color) const;
    bool Bright(COLORREF color);
    int TableBits(COLORREF color);
    int FindInTable(const BMM_Color_64* line, int width, int* sourceX);

    // Where the budget holds it, two bits for every 8-bit colour: known, and
    // bright. Otherwise a hash: the colour in the low 24 bits, its
    // brightness in bit 24.
    Buffer<uint8_t> table;
    Buffer<uint32_t> memo;
    int memoBits = 0;
    Verdict verdict = ASK_HOST;
    GlowParameters parameters = {};
    const void* channel = nullptr;
};
