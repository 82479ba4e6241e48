// The source map: at the radii where the transform may serve (fast_glow.cpp),
// every pixel of the frame is tested once, up front, into a byte of marks,
// and the map answers every later source test. Beside it, what the transform, the search for saturated sources and
// the gathered causal sums read of it: the open sources line by line and the
// full kernel in 16 bits.
//
// Invariants:
// - The map is made before any glow is added, while the accumulation image
//   still holds the frame, and the frame does not change until the
//   write-back: the marks hold for the whole pass.
// - A full kernel's cell is at most 655 (65535 times a weight below 0.01),
//   so 16-bit lanes can sum SUM_CHUNK vectors of cells without wrapping.
// - The kernels are even in dx, so a kernel row read forward from a pixel
//   is the row the sources' offsets name.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "fast_frame.h"
#include "source_finder.h"

// Per pixel: SOURCE, and FIXED_SOURCE for a source fixed from the start or
// promoted, OPEN for the others (the only ones that read the causal sums);
// any pixel below 65535 in a lane the full kernel adds to, UNSATURATED.
const int UNSATURATED_BIT = 2, OPEN_BIT = 3;
const uint8_t SOURCE = 1, FIXED_SOURCE = 2, UNSATURATED = 1 << UNSATURATED_BIT, OPEN = 1 << OPEN_BIT;

// Ones in the lanes outside `lanes`: or-ed onto a pixel, they read 65535.
inline uint64_t LanesLeftOut(int lanes) {
    uint64_t out = 0;
    for (int lane = 0; lane < 4; ++lane)
        if (!(lanes & (1 << lane))) out |= uint64_t{CHANNEL_MAX} << (16 * lane);
    return out;
}

// The sums read eight map bytes and cells where a segment ends, so the map
// and the full kernel run on this far.
const int MAP_PAD = 8;

class SourceMap {
public:
    // Every pixel of the frame tested, its sources marked fixed or open:
    // open where a lane the full kernel adds to is below 65535. The full
    // kernel adds to the alpha for the user colour and to every lane for the
    // own, each only where some source spreads anything in it. `columns`
    // holds a line's sources as the finder gives them.
    bool Take(MemoryBudget& budget, const FastFrame& frame, SourceFinder& finder, int* columns);
    bool Taken() const { return marks != nullptr; }

    int Width() const { return width; }
    const uint8_t* Marks() const { return marks.get(); }
    const uint8_t* Line(int y) const { return marks.get() + static_cast<size_t>(y) * width; }
    uint8_t* Line(int y) { return marks.get() + static_cast<size_t>(y) * width; }
    // Line y's sources whose marks under `kinds` read SOURCE alone, left to
    // right, into `columns`; their count. SOURCE | FIXED_SOURCE lists the
    // open ones, SOURCE every one.
    int List(int y, uint8_t kinds, int* columns) const;

    int FullLanes() const { return fullLanes; }
    bool AnyUnsaturated() const { return unsaturated; }
    long long SourceCount() const { return sourceCount; }
    // Open when the map was made; the search for saturated sources fixes
    // some of them later.
    long long OpenCount() const { return openSources; }
    long long WholeSourceLines() const { return wholeSourceLines; }
    // The kernel cells the direct additions would visit for every source,
    // and for the fixed ones alone.
    long long DirectCells() const { return directCells; }
    long long FixedSourceCells() const;

private:
    void MarkForLanes(const FastFrame& frame, int lanes);

    Buffer<uint8_t> marks;
    int width = 0, height = 0, radius = 0;
    int fullLanes = 0;
    bool unsaturated = false;  // whether any pixel is UNSATURATED
    long long sourceCount = 0, openSources = 0, wholeSourceLines = 0;
    long long directCells = 0;
};

// The open sources line by line: Columns()[First(y) .. First(y + 1) - 1].
class OpenSources {
public:
    // Those of `map`, `count` of them; false when the map holds another
    // number.
    bool Take(MemoryBudget& budget, const FastFrame& frame, const SourceMap& map, long long count);
    void Release(MemoryBudget& budget);
    int First(int y) const { return rows[y]; }
    const int* Columns() const { return columns.get(); }

private:
    Buffer<int> rows, columns;
    long long bytes = 0;
};

// The full kernel in 16 bits and, per row dy >= 0, its reach either way.
class FullCells {
public:
    bool Take(MemoryBudget& budget, const FastFrame& frame, const int32_t* full);
    void Release(MemoryBudget& budget);
    bool Kept() const { return cells != nullptr; }
    // The farthest dx of row |dy| whose cell is not 0, or -1.
    int Reach(int dy) const { return reach[dy < 0 ? -dy : dy]; }
    // Row dy's cells as seen from column x: [sx] is the cell that reaches
    // (x, y) from a source in column sx of line y - dy.
    const WORD* Toward(const FastFrame& frame, int dy, int x) const {
        return cells.get() + static_cast<size_t>(dy + frame.n) * frame.side + frame.n - x;
    }

private:
    Buffer<WORD> cells;
    Buffer<int> reach;
    long long bytes = 0;
};

// The columns [*from, *end) of line y - dy, dy >= 0, whose sources reach
// (x, y) before its turn through a kernel row of reach h: left of it only on
// its own line.
inline void CausalColumns(const FastFrame& frame, int h, int dy, int x, int* from, int* end) {
    *from = std::max(0, x - h);
    *end = dy == 0 ? x : std::min(frame.width, x + h + 1);
}

const int SUM_CHUNK = 64;

inline unsigned HorizontalSum(__m128i sums) {
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0x4E));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0xB1));
    return static_cast<unsigned>(_mm_cvtsi128_si32(sums));
}

inline unsigned SumOfWords(__m128i words) {
    const __m128i zero = _mm_setzero_si128();
    return HorizontalSum(_mm_add_epi32(_mm_unpacklo_epi16(words, zero), _mm_unpackhi_epi16(words, zero)));
}

// The first `count` of eight 16-bit lanes, for count 0 .. 8.
inline __m128i FirstLanes(int count) {
    static const int16_t ONES[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(ONES + 8 - count));
}

// The full kernel's cells of the sources marked `fixedMark` in columns from
// .. end - 1 of a map line, eight map bytes at a time, the last eight masked
// to the segment; cells[sx] is the cell that reaches the pixel the sum is
// for from column sx (FullCells::Toward). With `seen`, the marks of the
// segment's bytes are or-ed into it.
inline unsigned FixedCellSum(const uint8_t* map, const WORD* cells, int from, int end, uint8_t fixedMark,
                             uint8_t* seen = nullptr) {
    const __m128i fixedBit = _mm_set1_epi16(fixedMark), zero = _mm_setzero_si128();
    unsigned sum = 0;
    __m128i marks = zero;
    for (int sx = from; sx < end;) {
        __m128i sums = zero;
        for (int k = 0; k < SUM_CHUNK && sx < end; ++k, sx += 8) {
            __m128i bytes = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(map + sx)), zero);
            if (end - sx < 8) bytes = _mm_and_si128(bytes, FirstLanes(end - sx));
            marks = _mm_or_si128(marks, bytes);
            __m128i fixed = _mm_cmpeq_epi16(_mm_and_si128(bytes, fixedBit), fixedBit);
            sums = _mm_add_epi16(sums, _mm_and_si128(fixed, _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + sx))));
        }
        sum += SumOfWords(sums);
    }
    if (seen) {
        marks = _mm_or_si128(marks, _mm_srli_si128(marks, 8));
        marks = _mm_or_si128(marks, _mm_srli_si128(marks, 4));
        marks = _mm_or_si128(marks, _mm_srli_si128(marks, 2));
        *seen |= static_cast<uint8_t>(_mm_cvtsi128_si32(marks));
    }
    return sum;
}
