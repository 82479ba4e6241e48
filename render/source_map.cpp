#include "source_map.h"

#include <algorithm>
#include <cstring>

#include "fixed_runs.h"

namespace {

// The kernel cells the direct additions visit, which stop at the frame's
// edges: on a strip narrower than the kernel a source visits a few of its
// columns only.
struct DirectCellCount {
    int width, height, n;

    // The frame lines a kernel on line y reaches.
    long long Rows(int y) const { return std::min<long long>(height - 1, y + n) - std::max(0, y - n) + 1; }
    long long Columns(int x) const { return std::min<long long>(width - 1, x + n) - std::max(0, x - n) + 1; }

    // A run on a line whose kernels reach `rows` lines: a short run adds a
    // whole kernel per source, a longer one the difference of two prefix
    // sums along its outline.
    long long Run(int first, int last, long long rows) const {
        if (last - first < SHORT_RUN) {
            long long columns = 0;
            for (int x = first; x <= last; ++x) columns += Columns(x);
            return rows * columns;
        }
        return rows * (std::min(2LL * n + 1, static_cast<long long>(width)) + (last - first + 1));
    }

    // The sources of line y, at `columns`.
    long long Line(const int* columns, int count, int y) const {
        const long long rows = Rows(y);
        long long cells = 0;
        for (int k = 0; k < count;) {
            int last = k;
            while (last + 1 < count && columns[last + 1] == columns[last] + 1) ++last;
            cells += Run(columns[k], columns[last], rows);
            k = last + 1;
        }
        return cells;
    }
};

// A pixel's lanes as one word, lane c in bits 16c .. 16c + 15.
inline uint64_t PixelBits(const BMM_Color_64& pixel) {
    uint64_t bits;
    std::memcpy(&bits, &pixel, sizeof bits);
    return bits;
}

// Whether the pixel is below 65535 in a lane the full kernel adds to, those
// outside it read as 65535 through `leftOut`.
inline bool Unsaturated(const BMM_Color_64& pixel, uint64_t leftOut) {
    return (PixelBits(pixel) | leftOut) != ~uint64_t{0};
}

// Marks the pixels below 65535 in one of `lanes` UNSATURATED, eight at a
// time, since most frames are opaque almost everywhere; whether there was any.
bool MarkUnsaturated(const BMM_Color_64* row, int width, int lanes, uint8_t* line) {
    // Without a lane to add to, no pixel is unsaturated: nothing to read.
    if (lanes == 0) return false;
    const __m128i saturated = _mm_set1_epi16(-1);
    const uint64_t leftOut = LanesLeftOut(lanes);
    int tested = 0;  // the bytes of those lanes, of two pixels
    for (int lane = 0; lane < 4; ++lane)
        if (lanes & (1 << lane)) tested |= 0x0303 << (2 * lane);
    bool found = false;
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i* p = reinterpret_cast<const __m128i*>(row + x);
        __m128i all = _mm_and_si128(_mm_and_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                                    _mm_and_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
        if ((_mm_movemask_epi8(_mm_cmpeq_epi16(all, saturated)) & tested) == tested) continue;
        found = true;
        for (int i = x; i < x + 8; ++i)
            if (Unsaturated(row[i], leftOut)) line[i] |= UNSATURATED;
    }
    for (; x < width; ++x)
        if (Unsaturated(row[x], leftOut)) {
            line[x] |= UNSATURATED;
            found = true;
        }
    return found;
}

// Of `wanted`, the lanes in which a source of the line spreads anything.
int SpreadingLanes(const BMM_Color_64* row, const int* columns, int count, int wanted, unsigned leastSpreading) {
    int lanes = 0;
    for (int k = 0; k < count && lanes != wanted; ++k)
        for (int lane = 0; lane < 4; ++lane)
            if ((wanted & (1 << lane)) && static_cast<unsigned>(LaneOf(row[columns[k]], lane)) >= leastSpreading)
                lanes |= 1 << lane;
    return lanes;
}

// An unsaturated source is open, the others are fixed; without a branch,
// since noise makes it unpredictable. 1 for an open source.
inline int MarkSource(uint8_t* mark) {
    static_assert(FIXED_SOURCE << 2 == OPEN, "an open source's mark is the fixed one's, two bits up");
    const int unsaturatedHere = (*mark >> UNSATURATED_BIT) & 1;
    *mark = static_cast<uint8_t>(*mark | SOURCE | (FIXED_SOURCE << (2 * unsaturatedHere)));
    return unsaturatedHere;
}

// The sources of a line; the count of open ones.
int MarkSources(uint8_t* line, const int* columns, int count) {
    int open = 0;
    for (int k = 0; k < count; ++k) open += MarkSource(line + columns[k]);
    return open;
}

// Marks sources fixed or open, 16 pixels at a time: with EVERY_PIXEL every
// pixel of the line is a source and is marked so, otherwise the pixels
// already marked SOURCE are. The count of open ones.
template <bool EVERY_PIXEL>
int MarkSourcesOfLine(uint8_t* line, int width) {
    const __m128i unsaturated = _mm_set1_epi8(UNSATURATED), source = _mm_set1_epi8(SOURCE),
                  fixed = _mm_set1_epi8(FIXED_SOURCE), open = _mm_set1_epi8(OPEN), every = _mm_set1_epi8(-1);
    int opens = 0, x = 0;
    for (; x + 16 <= width; x += 16) {
        __m128i* at = reinterpret_cast<__m128i*>(line + x);
        const __m128i marks = _mm_loadu_si128(at);
        const __m128i isSource = EVERY_PIXEL ? every : _mm_cmpeq_epi8(_mm_and_si128(marks, source), source);
        const __m128i isOpen =
            _mm_and_si128(isSource, _mm_cmpeq_epi8(_mm_and_si128(marks, unsaturated), unsaturated));
        const __m128i isFixed = _mm_andnot_si128(isOpen, isSource);
        const __m128i kind = _mm_or_si128(_mm_and_si128(isOpen, open), _mm_and_si128(isFixed, fixed));
        _mm_storeu_si128(at, _mm_or_si128(marks, _mm_or_si128(_mm_and_si128(isSource, source), kind)));
        opens += __builtin_popcount(_mm_movemask_epi8(isOpen));
    }
    for (; x < width; ++x)
        if (EVERY_PIXEL || (line[x] & SOURCE)) opens += MarkSource(line + x);
    return opens;
}

// A line of sources only.
int MarkEverySource(uint8_t* line, int width) { return MarkSourcesOfLine<true>(line, width); }

// A line whose sources are marked SOURCE already.
int MarkMarkedSources(uint8_t* line, int width) { return MarkSourcesOfLine<false>(line, width); }

}  // namespace

// Counts, line by line, the kernel cells the direct additions would visit.
// The marks are made again for fewer lanes in the rare frame that has a
// lane below frame.leastSpreading in every source.
bool SourceMap::Take(MemoryBudget& budget, const FastFrame& frame, SourceFinder& finder, int* columns) {
    marks = budget.Take<uint8_t>(static_cast<long long>(frame.width) * frame.height + MAP_PAD);
    if (!marks) return false;
    width = frame.width;
    height = frame.height;
    radius = frame.n;
    fullLanes = frame.ownColor ? COLOR_LANES | ALPHA_LANE : ALPHA_LANE;
    int spreading = 0;
    directCells = 0;
    unsaturated = false;
    openSources = sourceCount = wholeSourceLines = 0;
    const DirectCellCount cellCount{width, height, radius};
    for (int y = 0; y < frame.height; ++y) {
        const BMM_Color_64* row = frame.AccumRow(y);
        uint8_t* line = Line(y);
        unsaturated |= MarkUnsaturated(row, frame.width, fullLanes, line);
        const int count = finder.Find(row, y, frame.width, columns);
        if (spreading != fullLanes)
            spreading |= SpreadingLanes(row, columns, count, fullLanes & ~spreading, frame.leastSpreading);
        sourceCount += count;
        const bool whole = count == frame.width;
        openSources += whole ? MarkEverySource(line, frame.width) : MarkSources(line, columns, count);
        wholeSourceLines += whole;
        directCells += cellCount.Line(columns, count, y);
    }
    if (spreading != fullLanes) MarkForLanes(frame, spreading);
    return true;
}

// The marks for the full kernel's lanes narrowed to `lanes`: fewer pixels
// are unsaturated, and more sources fixed.
void SourceMap::MarkForLanes(const FastFrame& frame, int lanes) {
    fullLanes = lanes;
    unsaturated = false;
    openSources = 0;
    for (int y = 0; y < frame.height; ++y) {
        uint8_t* line = Line(y);
        for (int x = 0; x < frame.width; ++x) line[x] &= SOURCE;
        unsaturated |= MarkUnsaturated(frame.AccumRow(y), frame.width, lanes, line);
        openSources += MarkMarkedSources(line, frame.width);
    }
}

// Sixteen bytes at a time: most bytes of most lines are no source.
int SourceMap::List(int y, uint8_t kinds, int* columns) const {
    const uint8_t* line = Line(y);
    const __m128i mask = _mm_set1_epi8(static_cast<char>(kinds)), listed = _mm_set1_epi8(SOURCE);
    int count = 0, x = 0;
    for (; x + 16 <= width; x += 16) {
        __m128i bytes = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x)), mask);
        for (int bits = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, listed)); bits; bits &= bits - 1)
            columns[count++] = x + __builtin_ctz(bits);
    }
    for (; x < width; ++x) {
        columns[count] = x;
        count += (line[x] & kinds) == SOURCE;
    }
    return count;
}

// With the own colour, the fixed sources are all the transform saves.
long long SourceMap::FixedSourceCells() const {
    const DirectCellCount cellCount{width, height, radius};
    long long cells = 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* line = Line(y);
        const long long rows = cellCount.Rows(y);
        for (int x = 0; x < width;) {
            int run = 0;
            while (x + run < width && (line[x + run] & FIXED_SOURCE)) ++run;
            if (run) cells += cellCount.Run(x, x + run - 1, rows);
            x += run + 1;
        }
    }
    return cells;
}

// A line's worth more than `count`, so that the last line listed in full
// can show a map that holds more.
bool OpenSources::Take(MemoryBudget& budget, const FastFrame& frame, const SourceMap& map, long long count) {
    const long long before = budget.Left();
    rows = budget.Take<int>(frame.height + 1LL);
    columns = budget.Take<int>(count + frame.width);
    bytes = before - budget.Left();
    if (!rows || !columns) {
        Release(budget);
        return false;
    }
    long long listed = 0;
    for (int y = 0; y < frame.height && listed <= count; ++y) {
        rows[y] = static_cast<int>(listed);
        listed += map.List(y, SOURCE | FIXED_SOURCE, columns.get() + listed);
    }
    if (listed != count) {
        Release(budget);
        return false;
    }
    rows[frame.height] = static_cast<int>(listed);
    return true;
}

void OpenSources::Release(MemoryBudget& budget) {
    rows.reset();
    columns.reset();
    budget.Refund(bytes);
    bytes = 0;
}

bool FullCells::Take(MemoryBudget& budget, const FastFrame& frame, const int32_t* full) {
    const long long count = static_cast<long long>(frame.side) * frame.side;
    const long long before = budget.Left();
    cells = budget.Take<WORD>(count + MAP_PAD);
    reach = budget.Take<int>(frame.n + 1);
    bytes = before - budget.Left();
    if (!cells || !reach) {
        Release(budget);
        return false;
    }
    std::copy(full, full + count, cells.get());
    for (int dy = 0; dy <= frame.n; ++dy) {
        const int32_t* row = full + static_cast<size_t>(dy + frame.n) * frame.side + frame.n;
        reach[dy] = -1;
        for (int dx = 0; dx <= frame.n; ++dx)
            if (row[dx]) reach[dy] = dx;
    }
    return true;
}

void FullCells::Release(MemoryBudget& budget) {
    cells.reset();
    reach.reset();
    budget.Refund(bytes);
    bytes = 0;
}
