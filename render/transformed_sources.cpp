#include "transformed_sources.h"

#include <algorithm>
#include <numeric>

#include "fixed_runs.h"
#include "saturating_span.h"

namespace {

// What the transform costs per frame pixel, in kernel cells that the direct
// additions would visit in the same time: about 75 at radius 12, 105 at 16,
// 130 at 20 and 260 at 100 (where the two took the same time on 1920 x 1080
// scattered frames of 10 to 40 % sources), and about nine tenths of that on
// an opaque frame, which needs no alphas.
long long TransformCellsPerPixel(int n, bool translucent) {
    long long cells = std::min(7LL * n - 10, 95 + 17LL * n / 10);
    return translucent ? cells : cells * 9 / 10;
}
// Shares of the budget offered to the convolution, largest first; the rest
// holds the band's outputs.
const int CONVOLUTION_SHARES[] = {80, 60, 40, 25};
// The search for saturated translucent sources reads this many pixels a
// frame pixel before it must have paid for itself.
const long long PROMOTION_TRIAL = 16;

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

// Marks the pixels of a frame alpha below 65535, eight at a time, since most
// frames are opaque almost everywhere; whether there was any.
bool MarkTranslucent(const BMM_Color_64* row, int width, uint8_t translucent, uint8_t* map) {
    const __m128i opaque = _mm_set1_epi16(-1);
    bool found = false;
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i* p = reinterpret_cast<const __m128i*>(row + x);
        __m128i all = _mm_and_si128(_mm_and_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                                    _mm_and_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
        if ((_mm_movemask_epi8(_mm_cmpeq_epi16(all, opaque)) & 0xC0C0) == 0xC0C0) continue;
        found = true;
        for (int i = x; i < x + 8; ++i)
            if (row[i].a != CHANNEL_MAX) map[i] |= translucent;
    }
    for (; x < width; ++x)
        if (row[x].a != CHANNEL_MAX) {
            map[x] |= translucent;
            found = true;
        }
    return found;
}

// What a source of alpha `spread` adds through a kernel cell of `weight`:
// the fixed kernel's cell for 65535.
inline unsigned Spread(WORD spread, WORD fixedCell, float weight) {
    return spread == CHANNEL_MAX ? fixedCell : static_cast<unsigned>(static_cast<int>(spread * static_cast<double>(weight)));
}

// A fixed alpha cell is at most 655 (65535 times a weight below 0.01), so
// 16-bit lanes can sum this many vectors of them without wrapping.
const int SEARCH_CHUNK = 64;
// The search reads eight lanes where a segment ends, so its planes run on.
const int SEARCH_PAD = 8;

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

// What the neighbours in columns from .. to of one line add through one
// kernel row; cells[sx] and weights[sx] are the row's cells that reach the
// source from column sx (the kernels are even in dx, so a row read forward
// is the row the source's offsets name). The saturated neighbours add their
// fixed cells eight at a time, the last eight masked to the segment (both
// rows are padded for the lanes beyond it); partial ones, rare where the
// search runs, are found in the same sweep and added one by one afterwards.
unsigned SegmentSum(const WORD* spread, const WORD* cells, const float* weights, int from, int to) {
    const __m128i one = _mm_set1_epi16(1), saturated = _mm_set1_epi16(-1);
    unsigned sum = 0;
    __m128i partial = _mm_setzero_si128();
    for (int sx = from; sx <= to;) {
        __m128i sums = _mm_setzero_si128();
        for (int k = 0; k < SEARCH_CHUNK && sx <= to; ++k, sx += 8) {
            __m128i alphas = _mm_loadu_si128(reinterpret_cast<const __m128i*>(spread + sx));
            if (to - sx < 7) alphas = _mm_and_si128(alphas, FirstLanes(to - sx + 1));
            __m128i fixed = _mm_and_si128(_mm_cmpeq_epi16(alphas, saturated),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + sx)));
            sums = _mm_add_epi16(sums, fixed);
            // Nonzero for an alpha strictly between 0 and 65535.
            partial = _mm_or_si128(partial, _mm_subs_epu16(_mm_add_epi16(alphas, one), one));
        }
        sum += SumOfWords(sums);
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(partial, _mm_setzero_si128())) != 0xFFFF)
        for (int at = from; at <= to; ++at)
            if (spread[at] != 0 && spread[at] != CHANNEL_MAX) sum += Spread(spread[at], cells[at], weights[at]);
    return sum;
}

}  // namespace

// Also counts the kernel cells the direct additions would visit (RunCells).
bool TransformedSources::MapSources(MemoryBudget& budget, const FastFrame& frame, SourceFinder& finder,
                                    int* columns) {
    maps = budget.Take<uint8_t>(static_cast<long long>(frame.width) * frame.height);
    if (!maps) return false;
    const long long side = frame.side;
    directCells = 0;
    translucent = false;
    translucentSources = sourceCount = 0;
    for (int y = 0; y < frame.height; ++y) {
        const BMM_Color_64* row = frame.AccumRow(y);
        uint8_t* map = maps.get() + static_cast<size_t>(y) * frame.width;
        if (!frame.ownColor) translucent |= MarkTranslucent(row, frame.width, TRANSLUCENT, map);
        int count = finder.Find(row, y, frame.width, columns);
        for (int k = 0, runStart = 0; k < count; ++k) {
            int x = columns[k];
            bool opaque = row[x].a == CHANNEL_MAX;
            map[x] |= static_cast<uint8_t>(opaque ? SOURCE | FIXED_SOURCE : SOURCE);
            translucentSources += !opaque;
            ++sourceCount;
            if (k + 1 < count && columns[k + 1] == x + 1) continue;
            directCells += RunCells(k + 1 - runStart, side);
            runStart = k + 1;
        }
    }
    return true;
}

bool TransformedSources::Pays(const FastFrame& frame) const {
    return directCells >
           static_cast<long long>(frame.width) * frame.height * TransformCellsPerPixel(frame.n, translucent);
}

bool TransformedSources::Prepare(MemoryBudget& budget, const FastFrame& frame, GlowVectors vectors) {
    const long long cells = static_cast<long long>(frame.side) * frame.side;
    Buffer<int32_t> kernels[OUTPUTS];
    for (Buffer<int32_t>& kernel : kernels)
        if (!(kernel = budget.Take<int32_t>(cells))) return false;
    for (int dy = -frame.n; dy <= frame.n; ++dy)
        for (int dx = -frame.n; dx <= frame.n; ++dx) {
            size_t k = static_cast<size_t>(dy + frame.n) * frame.side + (dx + frame.n);
            const BMM_Color_64& c = frame.ColorRow(dy)[dx];
            int32_t full = static_cast<int32_t>(CHANNEL_MAX * static_cast<double>(frame.WeightRow(dy)[dx]));
            kernels[RED][k] = c.r;
            kernels[GREEN][k] = c.g;
            kernels[BLUE][k] = c.b;
            kernels[ALPHA][k] = full;
            kernels[CAUSAL_ALPHA][k] = dy > 0 || (dy == 0 && dx > 0) ? full : 0;
        }
    const int32_t* kernelList[OUTPUTS];
    // Kernels alike share one spectrum: a white glow has one for all four.
    int alike[OUTPUTS];
    for (int k = 0; k < OUTPUTS; ++k) {
        alike[k] = k;
        for (int earlier = 0; earlier < k && alike[k] == k; ++earlier)
            if (kernels[earlier] && std::equal(kernels[k].get(), kernels[k].get() + cells, kernels[earlier].get()))
                alike[k] = earlier;
        if (alike[k] != k) {
            kernels[k].reset();
            budget.Refund(cells * 4);
        }
    }
    ConvolutionOutput wanted[OUTPUTS];
    for (int k = 0; k < OUTPUTS; ++k) {
        kernelList[k] = kernels[alike[k]].get();
        wanted[k] = k < ALPHA ? ConvolutionOutput{0, alike[k]} : ConvolutionOutput{1, alike[k], TRANSLUCENT_BIT};
    }
    width = frame.width;
    convolution.reset(new (std::nothrow) TileConvolution(vectors));
    if (!convolution) return false;
    const long long room = budget.Left();
    for (int share : CONVOLUTION_SHARES) {
        if (!convolution->Prepare(frame.width, frame.height, frame.n, kernelList, OUTPUTS, wanted, OUTPUTS,
                                  room / 100 * share))
            continue;
        long long outputBytes = 2 * 2LL * convolution->BandRows() * frame.width;
        if (budget.Charge(convolution->BytesTaken())) {
            if (outputBytes <= budget.Left()) {
                bandRows = convolution->BandRows();
                break;
            }
            budget.Refund(convolution->BytesTaken());
        }
    }
    if (!bandRows) return false;
    if (translucentSources) PromoteSaturated(budget, frame, kernelList[ALPHA], kernelList[CAUSAL_ALPHA]);
    for (Buffer<int32_t>& kernel : kernels)
        if (kernel) {
            kernel.reset();
            budget.Refund(cells * 4);
        }
    for (Buffer<WORD>& band : alpha)
        if (!(band = budget.Take<WORD>(static_cast<long long>(bandRows) * frame.width))) return false;
    return true;
}

// The alpha the sources before the translucent source (x, y) in the pass
// give it at least, their own at least in search.atLeast, up to 65535: its
// frame alpha and what they spread, stopping once it saturates. The middle
// half of each kernel row, nearest lines first, comes before the outer
// parts: the cells there weigh the most. Adds the pixels it read to *read.
WORD TransformedSources::AlphaAtLeast(const FastFrame& frame, const SaturationSearch& search, int x, int y,
                                      long long* read) const {
    unsigned sum = frame.AccumRow(y)[x].a;
    const int lastDy = std::min(frame.n, y);
    for (int part = 0; part < 2; ++part)
        for (int dy = 0; dy <= lastDy && sum < CHANNEL_MAX; ++dy) {
            const int h = search.rowReach[dy], middle = h / 2;
            const WORD* spread = search.atLeast.get() + static_cast<size_t>(y - dy) * frame.width;
            const WORD* cells = search.fixedCells.get() + static_cast<size_t>(dy + frame.n) * frame.side + frame.n - x;
            const float* weights = frame.WeightRow(dy) - x;
            // The row's columns: left of the source only on its own line.
            const int left = std::max(0, x - h), right = dy == 0 ? x - 1 : std::min(frame.width - 1, x + h);
            const int innerLeft = std::max(left, x - middle), innerRight = std::min(right, x + middle);
            auto add = [&](int from, int to) {
                if (from > to) return;
                *read += to - from + 1;
                sum += SegmentSum(spread, cells, weights, from, to);
            };
            if (part == 0) {
                add(innerLeft, innerRight);
            } else {
                add(left, innerLeft - 1);
                add(innerRight + 1, right);
            }
        }
    return static_cast<WORD>(std::min(sum, CHANNEL_MAX));
}

// In the order of the pass, each source's alpha at its turn at least: 65535
// for the fixed ones, and for a translucent one what AlphaAtLeast finds from
// those before it. A translucent source found at 65535 is 65535 at its turn
// and joins the fixed ones. Only worth it where sources as dense as the
// frame's would saturate a pixel even if each spread the fixed kernel; and
// the search gives up once it has read PROMOTION_TRIAL pixels a frame pixel
// and the direct additions it saved (a kernel of cells per promoted source)
// fall short of what it read. fixedAlpha and causalAlpha are the ALPHA and
// CAUSAL_ALPHA kernels.
void TransformedSources::PromoteSaturated(MemoryBudget& budget, const FastFrame& frame, const int32_t* fixedAlpha,
                                          const int32_t* causalAlpha) {
    const long long pixels = static_cast<long long>(frame.width) * frame.height;
    const long long cells = static_cast<long long>(frame.side) * frame.side;
    const long long causalSum = std::accumulate(causalAlpha, causalAlpha + cells, 0LL);
    if (sourceCount * causalSum < pixels * CHANNEL_MAX) return;
    const long long before = budget.Left();
    SaturationSearch search;
    search.atLeast = budget.Take<WORD>(pixels + SEARCH_PAD);
    search.fixedCells = budget.Take<WORD>(cells + SEARCH_PAD);
    search.rowReach = budget.Take<int>(frame.n + 1);
    if (search.atLeast && search.fixedCells && search.rowReach) {
        std::copy(fixedAlpha, fixedAlpha + cells, search.fixedCells.get());
        for (int dy = 0; dy <= frame.n; ++dy) {
            const int32_t* fixed = fixedAlpha + static_cast<size_t>(dy + frame.n) * frame.side + frame.n;
            search.rowReach[dy] = -1;
            for (int dx = 0; dx <= frame.n; ++dx)
                if (fixed[dx]) search.rowReach[dy] = dx;
        }
        long long read = 0;
        for (int y = 0; y < frame.height && (read < pixels * PROMOTION_TRIAL || promoted * cells >= read); ++y) {
            uint8_t* map = maps.get() + static_cast<size_t>(y) * frame.width;
            WORD* atLeast = search.atLeast.get() + static_cast<size_t>(y) * frame.width;
            for (int x = 0; x < frame.width; ++x) {
                if (!(map[x] & SOURCE)) continue;
                if (map[x] & FIXED_SOURCE) {
                    atLeast[x] = CHANNEL_MAX;
                    continue;
                }
                atLeast[x] = AlphaAtLeast(frame, search, x, y, &read);
                if (atLeast[x] < CHANNEL_MAX) continue;
                map[x] |= FIXED_SOURCE;
                ++promoted;
            }
        }
    }
    budget.Refund(before - budget.Left());
}

bool TransformedSources::Take(MemoryBudget& budget, const FastFrame& frame, SourceFinder& finder, int* columns,
                              GlowVectors vectors) {
    if (!MapSources(budget, frame, finder, columns)) return false;
    // The map answers every source test from here on.
    budget.Refund(finder.Release());
    if (frame.ownColor || !Pays(frame)) return false;
    long long before = budget.Left();
    if (Prepare(budget, frame, vectors)) return true;
    convolution.reset();
    for (Buffer<WORD>& band : alpha) band.reset();
    budget.Refund(before - budget.Left());
    return false;
}

// On an opaque frame every alpha stays 65535, so its alphas are left out.
void TransformedSources::Take(int output, int y, int x0, int count, const int32_t* values) {
    if (output < ALPHA)
        AddToLane(bandFrame->AccumRow(y) + x0, values, count, output);
    else if (translucent)
        Saturate(Alpha(output, y) + x0, values, count);
}

// Red, green and blue go into the accumulation image at once: nothing reads
// them before the write-back.
bool TransformedSources::BeginLine(const FastFrame& pass, int y) {
    if (y < bandEnd) return true;
    bandFrame = &pass;
    bandFirst = y;
    bandEnd = std::min(pass.height, y + bandRows);
    ++bands;
    return convolution->ConvolveBand(maps.get(), y, *this);
}

int TransformedSources::Sources(const FastFrame& frame, int y, int* columns) const {
    const uint8_t* map = maps.get() + static_cast<size_t>(y) * frame.width;
    const __m128i none = _mm_setzero_si128(), source = _mm_set1_epi8(SOURCE);
    int count = 0, x = 0;
    for (; x + 16 <= frame.width; x += 16) {
        __m128i bytes = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(map + x)), source);
        for (int bits = ~_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, none)) & 0xFFFF; bits; bits &= bits - 1)
            columns[count++] = x + __builtin_ctz(bits);
    }
    for (; x < frame.width; ++x) {
        columns[count] = x;
        count += map[x] & SOURCE;
    }
    return count;
}

void TransformedSources::FinishLine(const FastFrame& pass, int y) const {
    if (!translucent) return;
    BMM_Color_64* row = pass.AccumRow(y);
    const WORD* added = Alpha(ALPHA, y);
    for (int x = 0; x < pass.width; ++x) row[x].a = static_cast<WORD>(std::min(CHANNEL_MAX, unsigned(row[x].a) + added[x]));
}
