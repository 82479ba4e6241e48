/*
 * Rereads whole blocks of a line and ANDs their pixels, so a lane's flag is set only where each
 * pixel holds 65535.
 */
#include "saturating_span.h"

namespace {

// The lanes saturated in every pixel of a block.
int BlockLanes(const BMM_Color_64* row, int block, int width) {
    int x = block << BLOCK_SHIFT, end = std::min(width, x + BLOCK_PIXELS);
    __m128i all = _mm_set1_epi16(-1);
    for (; x + 1 < end; x += 2) all = _mm_and_si128(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)));
    if (x < end) {
        __m128i single = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x));
        // With width 13, block 1 ends on pixel 12 alone; ones in the upper half keep the zeros
        // loaded there from clearing its lanes.
        all = _mm_and_si128(all, _mm_or_si128(single, _mm_slli_si128(_mm_set1_epi32(-1), 8)));
    }
    return SaturatedLanes(all);
}

}  // namespace

void SaturationFlags::Relearn(const BMM_Color_64* row, int y, int width, int from, int to) {
    uint8_t* line = Row(y);
    for (int block = from >> BLOCK_SHIFT; block <= to >> BLOCK_SHIFT; ++block)
        line[block] = static_cast<uint8_t>(BlockLanes(row, block, width));
}
