#include "transformed_sources.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "fixed_runs.h"
#include "saturated_search.h"
#include "saturating_span.h"

namespace {

// What the transform costs per frame pixel, in kernel cells that the direct
// additions would visit in the same time: about 75 at radius 12, 105 at 16,
// 130 at 20 and 260 at 100 (where the two took the same time on 1920 x 1080
// scattered frames of 10 to 40 % sources), and about nine tenths of that
// with fewer outputs: on an opaque frame, which needs no full-kernel sums,
// and for the own colour, which needs only those.
long long TransformCellsPerPixel(int n, bool allOutputs) {
    long long cells = std::min(7LL * n - 10, 95 + 17LL * n / 10);
    return allOutputs ? cells : cells * 9 / 10;
}
// Shares of the budget offered to the convolution, largest first; the rest
// holds the band's outputs.
const int CONVOLUTION_SHARES[] = {90, 80, 60, 40, 25};
// A cell of a causal sum gathered from the map costs about two fifths of a
// kernel cell added directly (sparkles at radius 100). The causal sums are
// gathered while that comes to less than their output in the convolution:
// one of the seven line transforms of a user-colour tile, one of the own
// colour's three.
const long long GATHERED_CELL_FIFTHS = 2;

// Two 32-bit sums at `sums`, saturated to 16 bits, in lane `lane` of two pixels.
inline __m128i TwoInLane(const int32_t* sums, __m128i shift) {
    __m128i packed = SaturatePack(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sums)), _mm_setzero_si128());
    __m128i wide = _mm_unpacklo_epi32(_mm_unpacklo_epi16(packed, _mm_setzero_si128()), _mm_setzero_si128());
    return _mm_sll_epi64(wide, shift);
}

// Adds the sums onto one lane of `count` pixels, saturating.
void AddToLane(BMM_Color_64* pixels, const int32_t* sums, int count, int lane) {
    const __m128i shift = _mm_cvtsi32_si128(16 * lane);
    int x = 0;
    for (; x + 2 <= count; x += 2) {
        __m128i* target = reinterpret_cast<__m128i*>(pixels + x);
        _mm_storeu_si128(target, _mm_adds_epu16(_mm_loadu_si128(target), TwoInLane(sums + x, shift)));
    }
    if (x < count) {
        int32_t last[2] = {sums[x], 0};
        __m128i* target = reinterpret_cast<__m128i*>(pixels + x);
        _mm_storel_epi64(target, _mm_adds_epu16(_mm_loadl_epi64(target), TwoInLane(last, shift)));
    }
}

// Sums saturated to 16 bits; beyond 65535 they change nothing.
void Saturate(WORD* into, const int32_t* sums, int count) {
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m128i* from = reinterpret_cast<const __m128i*>(sums + x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(into + x), SaturatePack(_mm_loadu_si128(from), _mm_loadu_si128(from + 1)));
    }
    for (; x < count; ++x) into[x] = static_cast<WORD>(std::min<int32_t>(sums[x], CHANNEL_MAX));
}

// The kernel cells the direct additions visit for a run of `length` sources
// on a line: a short run adds a whole kernel per source, a longer one the
// difference of two prefix sums along its outline.
long long RunCells(int length, long long side) {
    return length <= SHORT_RUN ? length * side * side : side * side + length * side;
}

// The kernel cells the direct additions visit for the sources of one line,
// at `columns`.
long long LineCells(const int* columns, int count, long long side) {
    long long cells = 0;
    for (int k = 0; k < count;) {
        int last = k;
        while (last + 1 < count && columns[last + 1] == columns[last] + 1) ++last;
        cells += RunCells(last - k + 1, side);
        k = last + 1;
    }
    return cells;
}

// A pixel's lanes as one word, lane c in bits 16c .. 16c + 15.
inline uint64_t PixelBits(const BMM_Color_64& pixel) {
    uint64_t bits;
    std::memcpy(&bits, &pixel, sizeof bits);
    return bits;
}

// Ones in the lanes outside `lanes`: or-ed onto a pixel, they read 65535.
uint64_t LanesLeftOut(int lanes) {
    uint64_t out = 0;
    for (int lane = 0; lane < 4; ++lane)
        if (!(lanes & (1 << lane))) out |= uint64_t{CHANNEL_MAX} << (16 * lane);
    return out;
}

// Whether the pixel is below 65535 in a lane the full kernel adds to, those
// outside it read as 65535 through `leftOut`.
inline bool Unsaturated(const BMM_Color_64& pixel, uint64_t leftOut) {
    return (PixelBits(pixel) | leftOut) != ~uint64_t{0};
}

// Marks the unsaturated pixels, eight at a time, since most frames are
// opaque almost everywhere; whether there was any.
bool MarkUnsaturated(const BMM_Color_64* row, int width, int lanes, uint8_t mark, uint8_t* map) {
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
            if (Unsaturated(row[i], leftOut)) map[i] |= mark;
    }
    for (; x < width; ++x)
        if (Unsaturated(row[x], leftOut)) {
            map[x] |= mark;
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

}  // namespace

// An unsaturated source is open, the others are fixed; without a branch,
// since noise makes it unpredictable. 1 for an open source.
inline int TransformedSources::MarkSource(uint8_t* mark) {
    static_assert(FIXED_SOURCE << 2 == OPEN, "an open source's mark is the fixed one's, two bits up");
    const int unsaturatedHere = (*mark >> UNSATURATED_BIT) & 1;
    *mark = static_cast<uint8_t>(*mark | SOURCE | (FIXED_SOURCE << (2 * unsaturatedHere)));
    return unsaturatedHere;
}

// The sources of a line; the count of open ones.
int TransformedSources::MarkSources(uint8_t* map, const int* columns, int count) {
    int open = 0;
    for (int k = 0; k < count; ++k) open += MarkSource(map + columns[k]);
    return open;
}

// The same for a line of sources only, 16 pixels at a time.
int TransformedSources::MarkEverySource(uint8_t* map, int width) {
    const __m128i unsaturated = _mm_set1_epi8(UNSATURATED), source = _mm_set1_epi8(SOURCE),
                  fixed = _mm_set1_epi8(FIXED_SOURCE), open = _mm_set1_epi8(OPEN);
    int opens = 0, x = 0;
    for (; x + 16 <= width; x += 16) {
        __m128i* at = reinterpret_cast<__m128i*>(map + x);
        const __m128i marks = _mm_loadu_si128(at);
        const __m128i isOpen = _mm_cmpeq_epi8(_mm_and_si128(marks, unsaturated), unsaturated);
        const __m128i kind = _mm_or_si128(_mm_and_si128(isOpen, open), _mm_andnot_si128(isOpen, fixed));
        _mm_storeu_si128(at, _mm_or_si128(marks, _mm_or_si128(source, kind)));
        opens += __builtin_popcount(_mm_movemask_epi8(isOpen));
    }
    for (; x < width; ++x) opens += MarkSource(map + x);
    return opens;
}

// Also counts the kernel cells the direct additions would visit (RunCells).
// The full kernel adds to the lanes some source spreads anything in: the
// marks are made again for fewer lanes in the rare frame that has a lane
// below frame.leastSpreading in every source.
bool TransformedSources::MapSources(MemoryBudget& budget, const FastFrame& frame, SourceFinder& finder,
                                    int* columns) {
    maps = budget.Take<uint8_t>(static_cast<long long>(frame.width) * frame.height + MAP_PAD);
    if (!maps) return false;
    const long long side = frame.side;
    fullLanes = frame.ownColor ? COLOR_LANES | ALPHA_LANE : ALPHA_LANE;
    int spreading = 0;
    directCells = 0;
    unsaturated = false;
    openSources = sourceCount = wholeSourceLines = 0;
    for (int y = 0; y < frame.height; ++y) {
        const BMM_Color_64* row = frame.AccumRow(y);
        uint8_t* map = maps.get() + static_cast<size_t>(y) * frame.width;
        unsaturated |= MarkUnsaturated(row, frame.width, fullLanes, UNSATURATED, map);
        const int count = finder.Find(row, y, frame.width, columns);
        if (spreading != fullLanes)
            spreading |= SpreadingLanes(row, columns, count, fullLanes & ~spreading, frame.leastSpreading);
        sourceCount += count;
        const bool whole = count == frame.width;
        openSources += whole ? MarkEverySource(map, frame.width) : MarkSources(map, columns, count);
        wholeSourceLines += whole;
        directCells += LineCells(columns, count, side);
    }
    if (spreading != fullLanes) MarkForLanes(frame, spreading);
    return true;
}

// The marks for the full kernel's lanes narrowed to `lanes`: fewer pixels
// are unsaturated, and more sources fixed.
void TransformedSources::MarkForLanes(const FastFrame& frame, int lanes) {
    fullLanes = lanes;
    unsaturated = false;
    openSources = 0;
    for (int y = 0; y < frame.height; ++y) {
        uint8_t* map = maps.get() + static_cast<size_t>(y) * frame.width;
        for (int x = 0; x < frame.width; ++x) map[x] &= SOURCE;
        unsaturated |= MarkUnsaturated(frame.AccumRow(y), frame.width, lanes, UNSATURATED, map);
        for (int x = 0; x < frame.width; ++x)
            if (map[x] & SOURCE) openSources += MarkSource(map + x);
    }
}

bool TransformedSources::Pays(const FastFrame& frame) const {
    return directCells > static_cast<long long>(frame.width) * frame.height *
                             TransformCellsPerPixel(frame.n, unsaturated && !frame.ownColor);
}

// The cells the direct additions would visit for the fixed sources alone:
// with the own colour, all the transform saves.
long long TransformedSources::FixedSourceCells(const FastFrame& frame) const {
    const long long side = frame.side;
    long long cells = 0;
    for (int y = 0; y < frame.height; ++y) {
        const uint8_t* map = maps.get() + static_cast<size_t>(y) * frame.width;
        for (int x = 0; x < frame.width;) {
            int run = 0;
            while (x + run < frame.width && (map[x + run] & FIXED_SOURCE)) ++run;
            if (run) cells += RunCells(run, side);
            x += run + 1;
        }
    }
    return cells;
}

// The kernels of the outputs firstOutput .. endOutput - 1.
bool TransformedSources::TakeKernels(MemoryBudget& budget, const FastFrame& frame, int endOutput,
                                     Buffer<int32_t>* kernels) const {
    const long long cells = static_cast<long long>(frame.side) * frame.side;
    for (int k = firstOutput; k < endOutput; ++k)
        if (!(kernels[k] = budget.Take<int32_t>(cells))) return false;
    const bool full = endOutput > FULL;
    for (int dy = -frame.n; dy <= frame.n; ++dy)
        for (int dx = -frame.n; dx <= frame.n; ++dx) {
            size_t k = static_cast<size_t>(dy + frame.n) * frame.side + (dx + frame.n);
            if (full) {
                int32_t cell = frame.FullCell(dy, dx);
                kernels[FULL][k] = cell;
                kernels[CAUSAL][k] = dy > 0 || (dy == 0 && dx > 0) ? cell : 0;
            }
            if (frame.ownColor) continue;
            const BMM_Color_64& c = frame.ColorRow(dy)[dx];
            kernels[RED][k] = c.r;
            kernels[GREEN][k] = c.g;
            kernels[BLUE][k] = c.b;
        }
    return true;
}

// Kernels alike share one spectrum: a white glow has one for all four.
// alike[k] is the first output whose kernel equals output k's; the copies
// are given back.
void TransformedSources::MergeAlikeKernels(MemoryBudget& budget, const FastFrame& frame, int endOutput,
                                           Buffer<int32_t>* kernels, int* alike) const {
    const long long cells = static_cast<long long>(frame.side) * frame.side;
    for (int k = firstOutput; k < endOutput; ++k) {
        alike[k] = k;
        for (int earlier = firstOutput; earlier < k && alike[k] == k; ++earlier)
            if (kernels[earlier] && std::equal(kernels[k].get(), kernels[k].get() + cells, kernels[earlier].get()))
                alike[k] = earlier;
        if (alike[k] != k) {
            kernels[k].reset();
            budget.Refund(cells * static_cast<long long>(sizeof(int32_t)));
        }
    }
}

// The convolution of those outputs, with the largest share of the budget
// that leaves room for the band's sums. The full kernel's sums come from the
// fixed sources' map, or with fullFromSources from the source map, whose
// transform red, green and blue need anyway: then a colour kernel alike the
// full one serves both.
bool TransformedSources::TakeConvolution(MemoryBudget& budget, const FastFrame& frame, int endOutput,
                                         Buffer<int32_t>* kernels, GlowVectors vectors) {
    int alike[OUTPUTS];
    MergeAlikeKernels(budget, frame, endOutput, kernels, alike);
    const int32_t* kernelList[OUTPUTS];
    ConvolutionOutput wanted[OUTPUTS];
    int outputCount = 0;
    fullAlias = -1;
    for (int k = firstOutput; k < endOutput; ++k) {
        if (k == FULL && fullFromSources && alike[k] < FULL) {
            fullAlias = alike[k];
            continue;
        }
        kernelList[outputCount] = kernels[alike[k]].get();
        int kernel = 0;
        while (kernelList[kernel] != kernelList[outputCount]) ++kernel;
        const int map = k < FULL || (k == FULL && fullFromSources) ? 0 : 1;
        wanted[outputCount] = k < FULL ? ConvolutionOutput{map, kernel}
                                       : ConvolutionOutput{map, kernel, k == CAUSAL ? OPEN_BIT : UNSATURATED_BIT};
        outputKinds[outputCount++] = k;
    }
    convolution.reset(new (std::nothrow) TileConvolution(vectors));
    if (!convolution) return false;
    const long long room = budget.Left();
    for (int share : CONVOLUTION_SHARES) {
        if (!convolution->Prepare(frame.width, frame.height, frame.n, kernelList, outputCount, wanted, outputCount,
                                  room / 100 * share))
            continue;
        long long outputBytes = BandBytes(convolution->BandRows(), endOutput);
        if (budget.Charge(convolution->BytesTaken())) {
            if (outputBytes <= budget.Left()) {
                bandRows = convolution->BandRows();
                return true;
            }
            budget.Refund(convolution->BytesTaken());
        }
    }
    return false;
}

// The kernels, the search for saturated sources, then the convolution.
bool TransformedSources::Prepare(MemoryBudget& budget, const FastFrame& frame, GlowVectors vectors) {
    // Without an unsaturated pixel the full-kernel sums would change nothing,
    // and every source is fixed.
    firstOutput = frame.ownColor ? FULL : RED;
    const int endOutput = unsaturated ? OUTPUTS : FULL;
    if (endOutput <= firstOutput) return false;
    Buffer<int32_t> kernels[OUTPUTS];
    if (!TakeKernels(budget, frame, endOutput, kernels)) return false;
    const bool keptFullCells = unsaturated && fullCells.Take(budget, frame, kernels[FULL].get());
    if (openSources && keptFullCells)
        promoted = SaturatedSearch(frame, maps.get(), fullLanes, fullCells)
                       .Promote(budget, sourceCount, openSources, kernels[CAUSAL].get());
    if (frame.ownColor) {
        directCells = FixedSourceCells(frame);
        if (!Pays(frame)) return false;
    }
    // The causal sums are wanted only at the open sources: where few are
    // left, they are gathered from the map instead of transformed.
    int convolved = endOutput;
    if (keptFullCells && GathersCausalSums(frame))
        convolved = CAUSAL;
    else
        fullCells.Release(budget);
    width = frame.width;
    // Then the fixed sources' map serves only the full kernel's sums; where
    // few sources are open, those come from the source map less the open
    // sources' own glow, and that map's transform is spared.
    fullFromSources = convolved == CAUSAL && !frame.ownColor && CorrectionPays(frame) &&
                      openList.Take(budget, frame, maps.get(), OpenLeft());
    if (!TakeConvolution(budget, frame, convolved, kernels, vectors)) return false;
    const long long kernelCells = static_cast<long long>(frame.side) * frame.side;
    for (Buffer<int32_t>& kernel : kernels)
        if (kernel) {
            kernel.reset();
            budget.Refund(kernelCells * static_cast<long long>(sizeof(int32_t)));
        }
    // Without an unsaturated pixel the full-kernel sums are never kept.
    for (int output = FULL; output < convolved; ++output)
        if (!(bandSums[output - FULL] = budget.Take<WORD>(static_cast<long long>(bandRows) * frame.width)))
            return false;
    return !fullFromSources || (fullRow = budget.Take<int32_t>(convolution->TileColumns()));
}

// What the band's sums take besides the convolution: the full and causal
// sums it keeps in 16 bits.
long long TransformedSources::BandBytes(int rows, int convolved) const {
    return 2LL * rows * width * std::max(0, convolved - FULL);
}

// Taking the open sources' full kernels away from the sums costs about as
// much a cell as adding a kernel directly; the fixed sources' map transform
// it spares is one of the seven line transforms of a tile.
bool TransformedSources::CorrectionPays(const FastFrame& frame) const {
    const long long cells = static_cast<long long>(frame.side) * frame.side;
    const long long pixels = static_cast<long long>(frame.width) * frame.height;
    return OpenLeft() * cells * 7 <= pixels * TransformCellsPerPixel(frame.n, true);
}

// Takes the open sources' full kernels away from the sums of line y,
// columns x0 .. x0 + count - 1.
void TransformedSources::SubtractOpenKernels(const FastFrame& frame, int y, int x0, int count, int32_t* sums) const {
    const int end = x0 + count;
    for (int sy = std::max(0, y - frame.n); sy <= std::min(frame.height - 1, y + frame.n); ++sy) {
        const int dy = y - sy, h = fullCells.Reach(dy);
        if (h < 0) continue;
        for (int k = openList.First(sy); k < openList.First(sy + 1); ++k) {
            const int sx = openList.Columns()[k];
            const WORD* cells = fullCells.Toward(frame, dy, sx);  // the cell for column x at cells[x]
            const int stop = std::min(end, sx + h + 1);
            int x = std::max(x0, sx - h);
            for (; x + 8 <= stop; x += 8) {
                __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + x));
                __m128i* at = reinterpret_cast<__m128i*>(sums + (x - x0));
                _mm_storeu_si128(at, _mm_sub_epi32(_mm_loadu_si128(at), _mm_unpacklo_epi16(eight, _mm_setzero_si128())));
                _mm_storeu_si128(at + 1, _mm_sub_epi32(_mm_loadu_si128(at + 1), _mm_unpackhi_epi16(eight, _mm_setzero_si128())));
            }
            for (; x < stop; ++x) sums[x - x0] -= cells[x];
        }
    }
}

bool TransformedSources::GathersCausalSums(const FastFrame& frame) const {
    const long long open = OpenLeft();
    const long long cells = static_cast<long long>(frame.n + 1) * frame.side;
    const long long pixels = static_cast<long long>(frame.width) * frame.height;
    const long long transforms = frame.ownColor ? 3 : 7;
    return open * cells * GATHERED_CELL_FIFTHS * transforms <= pixels * TransformCellsPerPixel(frame.n, !frame.ownColor) * 5;
}

// The full kernel's cells of the fixed sources before (x, y) in the pass:
// on the lines above within the radius, and left of it on its own.
unsigned TransformedSources::GatheredCausalSum(const FastFrame& frame, int y, int x) const {
    unsigned sum = 0;
    const int lastDy = std::min(frame.n, y);
    for (int dy = 0; dy <= lastDy && sum < CHANNEL_MAX; ++dy) {
        const int h = fullCells.Reach(dy);
        const uint8_t* map = maps.get() + static_cast<size_t>(y - dy) * frame.width;
        const WORD* cells = fullCells.Toward(frame, dy, x);
        const int from = std::max(0, x - h), end = dy == 0 ? x : std::min(frame.width, x + h + 1);
        sum += FixedCellSum(map, cells, from, end, FIXED_SOURCE);
    }
    return std::min(sum, CHANNEL_MAX);
}

bool TransformedSources::Take(MemoryBudget& budget, const FastFrame& frame, SourceFinder& finder, int* columns,
                              GlowVectors vectors) {
    if (!MapSources(budget, frame, finder, columns)) return false;
    // The map answers every source test from here on.
    budget.Refund(finder.Release());
    // With the own colour, as if every source were fixed: an upper bound.
    if (!Pays(frame)) return false;
    long long before = budget.Left();
    if (Prepare(budget, frame, vectors)) return true;
    ReleaseTransform(budget);
    budget.Refund(before - budget.Left());
    return false;
}

// Everything Prepare took; the map stays and answers the source tests. The
// caller gives back what the parts released here did not.
void TransformedSources::ReleaseTransform(MemoryBudget& budget) {
    convolution.reset();
    for (Buffer<WORD>& band : bandSums) band.reset();
    fullCells.Release(budget);
    fullRow.reset();
    openList.Release(budget);
    fullFromSources = false;
    promoted = 0;  // the map's marks no longer matter
}

void TransformedSources::Receive(int output, int y, int x0, int count, const int32_t* values) {
    output = outputKinds[output];
    if (output < FULL) AddToLane(bandFrame->AccumRow(y) + x0, values, count, output);
    if (output == FULL || output == fullAlias)
        ReceiveFull(y, x0, count, values);
    else if (output == CAUSAL)
        Saturate(Band(CAUSAL, y) + x0, values, count);
}

// From the source map, the full kernel's sums include the open sources'
// glow, which is taken away again here.
void TransformedSources::ReceiveFull(int y, int x0, int count, const int32_t* values) {
    WORD* into = Band(FULL, y) + x0;
    if (!fullFromSources) return Saturate(into, values, count);
    int32_t* sums = fullRow.get();
    std::copy(values, values + count, sums);
    SubtractOpenKernels(*bandFrame, y, x0, count, sums);
    Saturate(into, sums, count);  // where the tile's sums were left out, below 0: to 0
}

// Red, green and blue go into the accumulation image at once: nothing reads
// them before the write-back.
bool TransformedSources::BeginLine(const FastFrame& frame, int y) {
    if (y < bandEnd) return true;
    bandFrame = &frame;
    bandFirst = y;
    bandEnd = std::min(frame.height, y + bandRows);
    ++bands;
    return convolution->ConvolveBand(maps.get(), y, *this);
}

// Without the transform the fixed marks mean nothing, and every source is
// listed.
int TransformedSources::Sources(const FastFrame& frame, int y, int* columns) const {
    const uint8_t* map = maps.get() + static_cast<size_t>(y) * frame.width;
    const uint8_t kindMask = convolution ? SOURCE | FIXED_SOURCE : SOURCE;
    const __m128i mask = _mm_set1_epi8(static_cast<char>(kindMask)), listed = _mm_set1_epi8(SOURCE);
    int count = 0, x = 0;
    for (; x + 16 <= frame.width; x += 16) {
        __m128i bytes = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(map + x)), mask);
        for (int bits = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, listed)); bits; bits &= bits - 1)
            columns[count++] = x + __builtin_ctz(bits);
    }
    for (; x < frame.width; ++x) {
        columns[count] = x;
        count += (map[x] & kindMask) == SOURCE;
    }
    return count;
}

void TransformedSources::FinishLine(const FastFrame& frame, int y) const {
    if (!unsaturated) return;
    BMM_Color_64* row = frame.AccumRow(y);
    const WORD* added = Band(FULL, y);
    int x = 0;
    if (!frame.ownColor) {
        // The alpha lane, eight pixels at a time.
        const __m128i zero = _mm_setzero_si128();
        for (; x + 8 <= frame.width; x += 8) {
            const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(added + x));
            const __m128i low = _mm_unpacklo_epi16(zero, eight), high = _mm_unpackhi_epi16(zero, eight);
            const __m128i alphas[4] = {_mm_unpacklo_epi32(zero, low), _mm_unpackhi_epi32(zero, low),
                                       _mm_unpacklo_epi32(zero, high), _mm_unpackhi_epi32(zero, high)};
            __m128i* target = reinterpret_cast<__m128i*>(row + x);
            for (int i = 0; i < 4; ++i)
                _mm_storeu_si128(target + i, _mm_adds_epu16(_mm_loadu_si128(target + i), alphas[i]));
        }
        for (; x < frame.width; ++x)
            row[x].a = static_cast<WORD>(std::min(CHANNEL_MAX, unsigned(row[x].a) + added[x]));
        return;
    }
    // The full kernel's lanes, two pixels at a time.
    const __m128i fullLaneMask = _mm_set1_epi64x(static_cast<long long>(~LanesLeftOut(fullLanes)));
    for (; x + 2 <= frame.width; x += 2) {
        __m128i two = _mm_set_epi16(0, 0, 0, 0, 0, 0, static_cast<short>(added[x + 1]), static_cast<short>(added[x]));
        two = _mm_unpacklo_epi16(two, two);
        __m128i lanes = _mm_and_si128(_mm_unpacklo_epi32(two, two), fullLaneMask);
        __m128i* target = reinterpret_cast<__m128i*>(row + x);
        _mm_storeu_si128(target, _mm_adds_epu16(_mm_loadu_si128(target), lanes));
    }
    for (; x < frame.width; ++x) {
        WORD* lanes = Lanes(row + x);
        for (int lane = 0; lane < 4; ++lane)
            if (fullLanes & (1 << lane))
                lanes[lane] = static_cast<WORD>(std::min(CHANNEL_MAX, unsigned(lanes[lane]) + added[x]));
    }
}
