#include "transformed_sources.h"

#include <algorithm>
#include <new>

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

// Two 32-bit sums at `sums`, saturated to 16 bits, in one lane of two
// pixels: `shift` is 16 bits times the lane.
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

// Sums clamped to 0 .. 65535: beyond 65535 they change nothing.
void Saturate(WORD* into, const int32_t* sums, int count) {
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m128i* from = reinterpret_cast<const __m128i*>(sums + x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(into + x), SaturatePack(_mm_loadu_si128(from), _mm_loadu_si128(from + 1)));
    }
    for (; x < count; ++x)
        into[x] = static_cast<WORD>(std::min<int32_t>(std::max<int32_t>(sums[x], 0), CHANNEL_MAX));
}

// Adds the sums onto the alpha lane of `count` pixels, eight at a time,
// saturating.
void AddToAlpha(BMM_Color_64* row, const WORD* added, int count) {
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(added + x));
        const __m128i low = _mm_unpacklo_epi16(zero, eight), high = _mm_unpackhi_epi16(zero, eight);
        const __m128i alphas[4] = {_mm_unpacklo_epi32(zero, low), _mm_unpackhi_epi32(zero, low),
                                   _mm_unpacklo_epi32(zero, high), _mm_unpackhi_epi32(zero, high)};
        __m128i* target = reinterpret_cast<__m128i*>(row + x);
        for (int i = 0; i < 4; ++i)
            _mm_storeu_si128(target + i, _mm_adds_epu16(_mm_loadu_si128(target + i), alphas[i]));
    }
    for (; x < count; ++x) row[x].a = static_cast<WORD>(std::min(CHANNEL_MAX, unsigned(row[x].a) + added[x]));
}

// Adds the sums onto each of `lanes` of `count` pixels, two at a time,
// saturating.
void AddToFullLanes(BMM_Color_64* row, const WORD* added, int count, int lanes) {
    const __m128i laneMask = _mm_set1_epi64x(static_cast<long long>(~LanesLeftOut(lanes)));
    int x = 0;
    for (; x + 2 <= count; x += 2) {
        __m128i two = _mm_set_epi16(0, 0, 0, 0, 0, 0, static_cast<short>(added[x + 1]), static_cast<short>(added[x]));
        two = _mm_unpacklo_epi16(two, two);
        __m128i sums = _mm_and_si128(_mm_unpacklo_epi32(two, two), laneMask);
        __m128i* target = reinterpret_cast<__m128i*>(row + x);
        _mm_storeu_si128(target, _mm_adds_epu16(_mm_loadu_si128(target), sums));
    }
    for (; x < count; ++x) {
        WORD* pixel = Lanes(row + x);
        for (int lane = 0; lane < 4; ++lane)
            if (lanes & (1 << lane))
                pixel[lane] = static_cast<WORD>(std::min(CHANNEL_MAX, unsigned(pixel[lane]) + added[x]));
    }
}

}  // namespace

// Whether the direct additions, visiting `directCells`, would cost more.
bool TransformedSources::Pays(const FastFrame& frame, long long directCells) const {
    return directCells > static_cast<long long>(frame.width) * frame.height *
                             TransformCellsPerPixel(frame.n, map.AnyUnsaturated() && !frame.ownColor);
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
    const int endOutput = map.AnyUnsaturated() ? OUTPUTS : FULL;
    if (endOutput <= firstOutput) return false;
    Buffer<int32_t> kernels[OUTPUTS];
    if (!TakeKernels(budget, frame, endOutput, kernels)) return false;
    const bool keptFullCells = map.AnyUnsaturated() && fullCells.Take(budget, frame, kernels[FULL].get());
    if (map.OpenCount() && keptFullCells)
        promoted = SaturatedSearch(frame, map, fullCells).Promote(budget, kernels[CAUSAL].get());
    if (frame.ownColor && !Pays(frame, map.FixedSourceCells())) return false;
    // The causal sums are wanted only at the open sources: where few are
    // left, they are gathered from the map instead of transformed.
    gathersCausalSums = keptFullCells && GathersCausalSums(frame);
    if (!gathersCausalSums) fullCells.Release(budget);
    const int convolved = gathersCausalSums ? CAUSAL : endOutput;
    // Then the fixed sources' map serves only the full kernel's sums; where
    // few sources are open, those come from the source map less the open
    // sources' own glow, and that map's transform is spared.
    fullFromSources = convolved == CAUSAL && !frame.ownColor && CorrectionPays(frame) &&
                      openList.Take(budget, frame, map, OpenLeft());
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
    return 2LL * rows * map.Width() * std::max(0, convolved - FULL);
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
        int from, end;
        CausalColumns(frame, fullCells.Reach(dy), dy, x, &from, &end);
        sum += FixedCellSum(map.Line(y - dy), fullCells.Toward(frame, dy, x), from, end, FIXED_SOURCE);
    }
    return std::min(sum, CHANNEL_MAX);
}

bool TransformedSources::Take(MemoryBudget& budget, const FastFrame& frame, SourceFinder& finder, int* columns,
                              GlowVectors vectors) {
    if (!map.Take(budget, frame, finder, columns)) return false;
    // The map answers every source test from here on.
    budget.Refund(finder.Release());
    // With the own colour every source counts here as if it were fixed; the
    // fixed ones alone count again after the search.
    if (!Pays(frame, map.DirectCells())) return false;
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
    fullFromSources = gathersCausalSums = false;
    promoted = 0;  // the map's marks no longer matter
}

void TransformedSources::Receive(int output, int y, int x0, int count, const int32_t* values) {
    const int kind = outputKinds[output];
    if (kind < FULL) AddToLane(bandFrame->AccumRow(y) + x0, values, count, kind);
    if (kind == FULL || kind == fullAlias)
        ReceiveFull(y, x0, count, values);
    else if (kind == CAUSAL)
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
    // Never below 0: the sums hold every open source's full kernel, and a
    // tile's are left out only where no pixel within the radius is
    // unsaturated, so where no open source reaches.
    Saturate(into, sums, count);
}

// Red, green and blue go into the accumulation image at once: nothing reads
// them before the write-back.
bool TransformedSources::BeginLine(const FastFrame& frame, int y) {
    if (y < bandEnd) return true;
    bandFrame = &frame;
    bandFirst = y;
    bandEnd = std::min(frame.height, y + bandRows);
    ++bands;
    return convolution->ConvolveBand(map.Marks(), y, *this);
}

// Without the transform the fixed marks mean nothing, and every source is
// listed.
int TransformedSources::Sources(int y, int* columns) const {
    return map.List(y, convolution ? SOURCE | FIXED_SOURCE : SOURCE, columns);
}

void TransformedSources::FinishLine(const FastFrame& frame, int y) const {
    if (!map.AnyUnsaturated()) return;
    if (frame.ownColor)
        AddToFullLanes(frame.AccumRow(y), Band(FULL, y), frame.width, map.FullLanes());
    else
        AddToAlpha(frame.AccumRow(y), Band(FULL, y), frame.width);
}
