// Saturating additions onto a span of one accumulation line, two pixels per
// SSE2 instruction, and the saturation flags that let them skip blocks.
//
// Invariants:
// - Every value added is non-negative and every sum saturates at 65535, so a
//   lane that reached 65535 stays there for the rest of the pass: a flag that
//   says a block is saturated in a lane never goes stale, and additions in
//   that lane may skip the block.
// - Sums are formed in 32-bit lanes and packed to 16 bits with signed
//   saturation after a shift by 32768, so every sum from 0 to 2^31 - 1
//   packs to itself or to 65535.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "fast_frame.h"

const int BLOCK_PIXELS = 8;  // pixels per saturation flag
const int BLOCK_SHIFT = 3;

// Four 32-bit lane sums of one pixel, as tables hold them.
struct LaneSums {
    int32_t lane[4];
};

inline __m128i LoadSums(const LaneSums* sums) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums)); }
inline void StoreSums(LaneSums* sums, __m128i value) { _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), value); }

inline __m128i LaneMask(int lanes) {
    return _mm_set_epi32(lanes & 8 ? -1 : 0, lanes & 4 ? -1 : 0, lanes & 2 ? -1 : 0, lanes & 1 ? -1 : 0);
}

// The same mask for two pixels of 16-bit lanes.
inline __m128i PairLaneMask(int lanes) {
    __m128i one = _mm_set_epi16(0, 0, 0, 0, lanes & 8 ? -1 : 0, lanes & 4 ? -1 : 0, lanes & 2 ? -1 : 0,
                                lanes & 1 ? -1 : 0);
    return _mm_unpacklo_epi64(one, one);
}

// Two pixels' 32-bit sums, each saturated to 0..65535.
inline __m128i SaturatePack(__m128i first, __m128i second) {
    const __m128i bias = _mm_set1_epi32(32768);
    __m128i packed = _mm_packs_epi32(_mm_sub_epi32(first, bias), _mm_sub_epi32(second, bias));
    return _mm_xor_si128(packed, _mm_set1_epi16(static_cast<short>(0x8000)));
}

// The lanes in which both pixels of an AND-ed pair are 65535.
inline int SaturatedLanes(__m128i pair) {
    __m128i folded = _mm_and_si128(pair, _mm_srli_si128(pair, 8));
    int bits = _mm_movemask_epi8(_mm_cmpeq_epi16(folded, _mm_set1_epi16(-1))) & 0xFF;
    return (bits & 1) | ((bits >> 1) & 2) | ((bits >> 2) & 4) | ((bits >> 3) & 8);
}

// Per block of eight pixels of every line: the lanes saturated in each of
// its pixels.
class SaturationFlags {
public:
    bool Take(MemoryBudget& budget, int width, int height) {
        blocksPerRow = (width + BLOCK_PIXELS - 1) / BLOCK_PIXELS;
        flags = budget.Take<uint8_t>(static_cast<long long>(blocksPerRow) * height);
        return flags != nullptr;
    }
    uint8_t* Row(int y) { return flags.get() + static_cast<size_t>(y) * blocksPerRow; }

    // Learns the flags of every block that holds a pixel of [from, to].
    void Relearn(const BMM_Color_64* row, int y, int width, int from, int to);

private:
    Buffer<uint8_t> flags;
    int blocksPerRow = 0;
};

// Adds onto the pixels [from, to] of a line, skipping blocks already
// saturated in all of `lanes`: pair(tx) gives eight 16-bit addends for the
// pixels tx and tx + 1, single(tx) four for the pixel tx in its low half. A
// block the span covers whole learns from the sums which lanes saturated.
template <class Pair, class Single>
inline void SaturateSpan(BMM_Color_64* row, uint8_t* flags, int width, int from, int to, int lanes, Pair pair,
                         Single single) {
    int tx = from;
    while (tx <= to) {
        int block = tx >> BLOCK_SHIFT;
        int blockFirst = block << BLOCK_SHIFT;
        int blockLast = std::min(to, blockFirst + BLOCK_PIXELS - 1);
        if ((flags[block] & lanes) != lanes) {
            bool whole = tx == blockFirst && (blockLast == blockFirst + BLOCK_PIXELS - 1 || blockLast == width - 1);
            __m128i all = _mm_set1_epi16(-1);
            for (; tx < blockLast; tx += 2) {
                __m128i* target = reinterpret_cast<__m128i*>(row + tx);
                __m128i sum = _mm_adds_epu16(_mm_loadu_si128(target), pair(tx));
                _mm_storeu_si128(target, sum);
                all = _mm_and_si128(all, sum);
            }
            if (tx == blockLast) {
                __m128i* target = reinterpret_cast<__m128i*>(row + tx);
                __m128i sum = _mm_adds_epu16(_mm_loadl_epi64(target), single(tx));
                _mm_storel_epi64(target, sum);
                all = _mm_and_si128(all, _mm_or_si128(sum, _mm_slli_si128(_mm_set1_epi32(-1), 8)));
            }
            if (whole) flags[block] = static_cast<uint8_t>(SaturatedLanes(all));
        }
        tx = blockLast + 1;
    }
}

// Adds addends[tx] onto the pixels [from, to] of a line without the flags,
// which stay true since lanes only grow.
inline void AddSpan(BMM_Color_64* row, int from, int to, const BMM_Color_64* addends) {
    int tx = from;
    for (; tx < to; tx += 2) {
        __m128i* target = reinterpret_cast<__m128i*>(row + tx);
        __m128i addend = _mm_loadu_si128(reinterpret_cast<const __m128i*>(addends + tx));
        _mm_storeu_si128(target, _mm_adds_epu16(_mm_loadu_si128(target), addend));
    }
    if (tx == to) {
        __m128i* target = reinterpret_cast<__m128i*>(row + tx);
        __m128i addend = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(addends + tx));
        _mm_storel_epi64(target, _mm_adds_epu16(_mm_loadl_epi64(target), addend));
    }
}

// The same as SaturateSpan with sum(tx), a 32-bit sum per lane for the pixel tx.
template <class Sum>
inline void SaturateSums(BMM_Color_64* row, uint8_t* flags, int width, int from, int to, int lanes, Sum sum) {
    SaturateSpan(
        row, flags, width, from, to, lanes, [&](int tx) { return SaturatePack(sum(tx), sum(tx + 1)); },
        [&](int tx) { return SaturatePack(sum(tx), _mm_setzero_si128()); });
}
