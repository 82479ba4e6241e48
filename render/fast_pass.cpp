// The fast glow (see fast_pass.h). Pixels are four 16-bit lanes r, g, b, a;
// a lane set is a 4-bit mask, bit c for lane c. Sums are formed in 32-bit
// lanes and saturated to 16 bits once per addition onto a pixel, which is
// what SSE2's unsigned saturating add does.
#include "fast_pass.h"

#include <emmintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>

namespace {

const unsigned CHANNEL_MAX = 65535;
const int ALL_LANES = 0xF;
const int COLOR_LANES = 0x7;
const int ALPHA_LANE = 0x8;
const int BLOCK_PIXELS = 8;  // pixels per saturation flag
const int BLOCK_SHIFT = 3;
// Constant stretches of a run's glow at least this long are added through
// the line's difference row instead of pixel by pixel.
const int DEFER_MIN_PIXELS = 32;
const int MEMO_MIN_BITS = 8;
const int MEMO_MAX_BITS = 16;
const uint32_t MEMO_EMPTY = 0xFFFFFFFF;
// The packing of 32-bit sums into 16 bits uses signed saturation, so products
// must stay below 32768: weights far below this always do.
const float WEIGHT_LIMIT = 0.5f;

// Working memory of one call, freed by End.
template <typename T>
T* Take(long long count, long long* budget) {
    long long bytes = count * static_cast<long long>(sizeof(T));
    if (count < 0 || bytes > *budget) return nullptr;
    *budget -= bytes;
    return AllocateZeroed<T>(count);
}

int LaneOf(const BMM_Color_64& pixel, int lane) {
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

__m128i LaneMask(int lanes) {
    return _mm_set_epi32(lanes & 8 ? -1 : 0, lanes & 4 ? -1 : 0, lanes & 2 ? -1 : 0, lanes & 1 ? -1 : 0);
}

// Two pixels' 32-bit sums, each saturated to 0..65535: signed packing after a
// shift by 32768, then the shift undone.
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

// The lanes saturated in every pixel of a block.
int BlockLanes(const BMM_Color_64* row, int block, int width) {
    int x = block << BLOCK_SHIFT, end = std::min(width, x + BLOCK_PIXELS);
    __m128i all = _mm_set1_epi16(-1);
    for (; x + 1 < end; x += 2) all = _mm_and_si128(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)));
    if (x < end) {
        __m128i single = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x));
        all = _mm_and_si128(all, _mm_or_si128(single, _mm_slli_si128(_mm_set1_epi32(-1), 8)));
    }
    return SaturatedLanes(all);
}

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

// The same with sum(tx), a 32-bit sum per lane for the pixel tx.
template <class Sum>
inline void SaturateSums(BMM_Color_64* row, uint8_t* flags, int width, int from, int to, int lanes, Sum sum) {
    SaturateSpan(
        row, flags, width, from, to, lanes, [&](int tx) { return SaturatePack(sum(tx), sum(tx + 1)); },
        [&](int tx) { return SaturatePack(sum(tx), _mm_setzero_si128()); });
}

}  // namespace

struct FastLineGlow::Tables {
    ~Tables() {
        Release(prefix);
        Release(differences);
        Release(pendingFrom);
        Release(pendingTo);
        Release(support);
        Release(weightSupport);
        Release(limits);
        Release(products);
        Release(rowWeights);
        Release(flags);
        Release(sourceX);
        Release(sourceValue);
        Release(fixedLanes);
        Release(partialLanes);
        Release(memo);
    }

    int width = 0, height = 0, n = 0, side = 0;
    bool ownColor = false;
    BMM_Color_64* accum = nullptr;
    const float* weights = nullptr;
    const BMM_Color_64* colors = nullptr;

    // Prefix sums along each kernel row |dy| <= rows of the fixed kernels in
    // four 32-bit lanes, for offsets j = -reach - 1 .. reach; the lanes are the
    // colour kernel and 65535 x weight (user colour) or 65535 x weight in all
    // four (own colour). support: the largest |j| of a non-zero cell, -1 for none.
    int reach = 0, rows = 0, rowLength = 0;
    __m128i* prefix = nullptr;
    int* support = nullptr;
    int kernelLanes = 0;  // lanes in which some fixed kernel cell is non-zero
    long long reachingSum = 0;  // the most that fixed kernels can add onto one pixel in one lane

    int* weightSupport = nullptr;  // per |dy|: the largest |dx| of positive weight, -1 for none
    // Weights the same for dx and -dx that fall off from the centre along
    // lines and columns; then the cells a product reaches shrink line by line.
    bool fallsOff = false;
    int* limits = nullptr;  // per |dy|, for the source being splat on its own
    BMM_Color_64* products = nullptr;  // one line of that source's glow, dx = -reach .. reach
    double* rowWeights = nullptr;  // weights of line dy = 0 to the right, dx = 0 .. reach
    int gatherReach = 0;           // the farthest dx > 0 of positive weight on that line

    // Differences along the lines that long runs will add, as 32-bit lanes:
    // a ring of lines, each width + 1 long, and the pixels each one covers
    // (from > to when none). A line takes what the lines above left in it
    // before its own sources are tested, and the rest once no later line can
    // reach it. Null when left out (see TakeDifferenceRows).
    __m128i* differences = nullptr;
    int* pendingFrom = nullptr;
    int* pendingTo = nullptr;
    int ringLines = 0;

    uint8_t* flags = nullptr;  // per block: lanes saturated in each of its pixels
    int blocksPerRow = 0;

    // The sources of the line being glowed, their spread values and lanes.
    int* sourceX = nullptr;
    BMM_Color_64* sourceValue = nullptr;
    uint8_t* fixedLanes = nullptr;
    uint8_t* partialLanes = nullptr;

    // Brightness by 8-bit colour, answered by RGBtoHSV once per colour: the
    // colour in the low 24 bits, brightness in bit 24.
    uint32_t* memo = nullptr;
    int memoBits = 0;
    float threshold = 0.0f;
    int sourceMode = 0, materialId = 0, objectId = 0;

    const float* WeightRow(int dy) const { return weights + static_cast<size_t>(dy + n) * side + n; }
    const BMM_Color_64* ColorRow(int dy) const { return colors + static_cast<size_t>(dy + n) * side + n; }
    const __m128i* PrefixAt(int dy, int j) const {
        return prefix + static_cast<size_t>(dy < 0 ? -dy : dy) * rowLength + (reach + 1) + j;
    }
    BMM_Color_64* AccumRow(int y) const { return accum + static_cast<size_t>(y) * width; }
    __m128i* DifferenceRow(int y) const { return differences + static_cast<size_t>(y % ringLines) * (width + 1); }
    uint8_t* FlagRow(int y) const { return flags + static_cast<size_t>(y) * blocksPerRow; }
};

namespace {

using Tables = FastLineGlow::Tables;

// What the straightforward pass relies on and the fast one needs besides:
// weights that are not negative, small enough for the 16-bit packing, and
// kernels that read the same for dy and -dy, so one table row serves both.
bool KernelsSuit(const GlowFilter& filter, int n) {
    int side = filter.kernelSide;
    for (int dy = -n; dy <= n; ++dy)
        for (int dx = -n; dx <= n; ++dx) {
            size_t k = static_cast<size_t>(dy + n) * side + (dx + n);
            size_t mirror = static_cast<size_t>(n - dy) * side + (dx + n);
            float w = filter.weightKernel[k];
            if (!(w >= 0.0f && w < WEIGHT_LIMIT) || w != filter.weightKernel[mirror]) return false;
            const BMM_Color_64 &c = filter.colorKernel[k], &m = filter.colorKernel[mirror];
            if (c.r != m.r || c.g != m.g || c.b != m.b) return false;
        }
    return true;
}

// The fixed kernel lanes of one cell.
void FixedCell(const Tables& t, int dy, int dx, int lanes[4]) {
    int full = static_cast<int>(CHANNEL_MAX * static_cast<double>(t.WeightRow(dy)[dx]));
    const BMM_Color_64& c = t.ColorRow(dy)[dx];
    lanes[0] = t.ownColor ? full : c.r;
    lanes[1] = t.ownColor ? full : c.g;
    lanes[2] = t.ownColor ? full : c.b;
    lanes[3] = full;
}

void BuildPrefixRows(Tables& t) {
    for (int dy = 0; dy < t.rows; ++dy) {
        __m128i* row = t.prefix + static_cast<size_t>(dy) * t.rowLength;
        int running[4] = {0, 0, 0, 0};
        _mm_storeu_si128(row, _mm_setzero_si128());
        t.support[dy] = -1;
        for (int j = -t.reach; j <= t.reach; ++j) {
            int cell[4];
            FixedCell(t, dy, j, cell);
            for (int lane = 0; lane < 4; ++lane) {
                running[lane] += cell[lane];
                if (!cell[lane]) continue;
                t.kernelLanes |= 1 << lane;
                t.support[dy] = std::max(t.support[dy], j < 0 ? -j : j);
            }
            _mm_storeu_si128(row + (j + t.reach + 1), _mm_loadu_si128(reinterpret_cast<const __m128i*>(running)));
        }
        int widest = *std::max_element(running, running + 4);
        t.reachingSum += static_cast<long long>(widest) * (dy == 0 ? 1 : 2);
    }
}

void BuildWeightRows(Tables& t) {
    for (int dy = 0; dy < t.rows; ++dy) {
        t.weightSupport[dy] = -1;
        const float* w = t.WeightRow(dy);
        for (int dx = -t.reach; dx <= t.reach; ++dx)
            if (w[dx] > 0.0f) t.weightSupport[dy] = std::max(t.weightSupport[dy], dx < 0 ? -dx : dx);
    }
    t.fallsOff = true;
    for (int dy = 0; dy < t.rows; ++dy) {
        const float* w = t.WeightRow(dy);
        const float* above = dy > 0 ? t.WeightRow(dy - 1) : nullptr;
        for (int dx = 0; dx <= t.reach; ++dx) {
            bool centre = dy == 0 && dx == 0, besideCentre = (dy == 0 && dx == 1) || (dy == 1 && dx == 0);
            if (w[dx] != w[-dx]) t.fallsOff = false;
            if (dx > 0 && !besideCentre && w[dx] > w[dx - 1]) t.fallsOff = false;
            if (above && !besideCentre && !centre && w[dx] > above[dx]) t.fallsOff = false;
        }
    }
    const float* centre = t.WeightRow(0);
    for (int dx = 0; dx <= t.reach; ++dx) {
        t.rowWeights[dx] = static_cast<double>(centre[dx]);
        if (dx > 0 && centre[dx] > 0.0f) t.gatherReach = dx;
    }
}

// The whole memory of the fast pass stays within what the straightforward
// pass takes for the same call.
long long PassMemory(const GlowFilter& filter) {
    long long pixels = static_cast<long long>(filter.imageWidth) * filter.imageHeight;
    long long cells = static_cast<long long>(filter.kernelSide) * filter.kernelSide;
    return 8 * pixels + 12 * cells + 8 * static_cast<long long>(filter.imageWidth);
}

void Describe(Tables& t, const GlowFilter& filter, int n) {
    t.width = filter.imageWidth;
    t.height = filter.imageHeight;
    t.n = n;
    t.side = filter.kernelSide;
    t.ownColor = filter.colorSource == COLOR_FROM_MATERIAL;
    t.accum = filter.accumImage;
    t.weights = filter.weightKernel;
    t.colors = filter.colorKernel;
    t.reach = std::min(n, t.width);
    t.rows = std::min(n, t.height - 1) + 1;
    t.rowLength = 2 * t.reach + 2;
    t.blocksPerRow = (t.width + BLOCK_PIXELS - 1) / BLOCK_PIXELS;
    t.ringLines = std::min(2 * n + 1, t.height);
    long long pixels = static_cast<long long>(t.width) * t.height;
    t.memoBits = MEMO_MIN_BITS;
    while (t.memoBits < MEMO_MAX_BITS && (1LL << (t.memoBits + 2)) < pixels) ++t.memoBits;
    t.threshold = filter.threshold;
    t.sourceMode = filter.sourceMode;
    t.materialId = filter.materialId;
    t.objectId = filter.objectId;
}

bool TakeTables(Tables& t, long long* budget) {
    return (t.prefix = Take<__m128i>(static_cast<long long>(t.rows) * t.rowLength, budget)) &&
           (t.support = Take<int>(t.rows, budget)) && (t.weightSupport = Take<int>(t.rows, budget)) &&
           (t.limits = Take<int>(t.rows, budget)) && (t.products = Take<BMM_Color_64>(2 * t.reach + 2, budget)) &&
           (t.rowWeights = Take<double>(t.reach + 1, budget)) &&
           (t.flags = Take<uint8_t>(static_cast<long long>(t.blocksPerRow) * t.height, budget)) &&
           (t.sourceX = Take<int>(t.width, budget)) && (t.sourceValue = Take<BMM_Color_64>(t.width, budget)) &&
           (t.fixedLanes = Take<uint8_t>(t.width, budget)) && (t.partialLanes = Take<uint8_t>(t.width, budget)) &&
           (t.memo = Take<uint32_t>(1LL << t.memoBits, budget));
}

// The difference rows are left out when their 32-bit sums could wrap or the
// memory is not there; long runs then add their stretches pixel by pixel.
void TakeDifferenceRows(Tables& t, long long* budget) {
    if (t.reachingSum > INT_MAX) return;
    long long cells = static_cast<long long>(t.ringLines) * (t.width + 1);
    if (cells * static_cast<long long>(sizeof(__m128i)) + 8LL * t.ringLines > *budget) return;
    t.differences = Take<__m128i>(cells, budget);
    t.pendingFrom = Take<int>(t.ringLines, budget);
    t.pendingTo = Take<int>(t.ringLines, budget);
    if (!t.differences || !t.pendingFrom || !t.pendingTo) {
        Release(t.differences);
        Release(t.pendingFrom);
        Release(t.pendingTo);
        return;
    }
    std::fill(t.pendingFrom, t.pendingFrom + t.ringLines, INT_MAX);
    std::fill(t.pendingTo, t.pendingTo + t.ringLines, INT_MIN);
}

Tables* BuildTables(const GlowFilter& filter, int n) {
    long long budget = PassMemory(filter) - static_cast<long long>(sizeof(Tables));
    Tables* t = new (std::nothrow) Tables;
    if (!t) return nullptr;
    Describe(*t, filter, n);
    if (!TakeTables(*t, &budget)) {
        delete t;
        return nullptr;
    }
    BuildPrefixRows(*t);
    BuildWeightRows(*t);
    TakeDifferenceRows(*t, &budget);
    std::fill(t->memo, t->memo + (size_t(1) << t->memoBits), MEMO_EMPTY);
    return t;
}

bool Bright(Tables& t, COLORREF color) {
    uint32_t slot = (color * 2654435761u) >> (32 - t.memoBits);
    uint32_t entry = t.memo[slot];
    if (entry != MEMO_EMPTY && (entry & 0xFFFFFF) == color) return (entry >> 24) != 0;
    int hue, saturation, value;
    RGBtoHSV(color, &hue, &saturation, &value);
    bool bright = IsBright(value, t.threshold);
    t.memo[slot] = color | (bright ? 1u << 24 : 0u);
    return bright;
}

// Tells the brightness of the pixels it is shown, left to right, and keeps
// the bright ones as the line's sources. Neighbours often share a colour.
class SourceCollector {
public:
    SourceCollector(Tables& t, const BMM_Color_64* line) : t(t), line(line) {}
    void Test(int x) {
        COLORREF color = HighBytes(line[x]);
        if (color != lastColor) {
            lastColor = color;
            lastBright = Bright(t, color);
        }
        if (lastBright) t.sourceX[count++] = x;
    }
    int Count() const { return count; }

private:
    Tables& t;
    const BMM_Color_64* line;
    COLORREF lastColor = MEMO_EMPTY;
    bool lastBright = false;
    int count = 0;
};

// The pixels of a channel line that carry `id`, 16 bytes or 8 values at a time.
void TestMatching(SourceCollector& sources, const unsigned char* ids, int width, int id) {
    if (id < 0 || id > 255) return;
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(id));
    int x = 0;
    for (; x + 16 <= width; x += 16)
        for (int bits = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ids + x)),
                                                         wanted));
             bits; bits &= bits - 1)
            sources.Test(x + __builtin_ctz(bits));
    for (; x < width; ++x)
        if (ids[x] == id) sources.Test(x);
}

void TestMatching(SourceCollector& sources, const unsigned short* ids, int width, int id) {
    if (id < 0 || id > 65535) return;
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(id));
    int x = 0;
    for (; x + 8 <= width; x += 8)
        for (int bits = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ids + x)),
                                                          wanted)) & 0x5555;
             bits; bits &= bits - 1)
            sources.Test(x + __builtin_ctz(bits) / 2);
    for (; x < width; ++x)
        if (ids[x] == id) sources.Test(x);
}

// The columns of the line's sources, left to right: the channel test first,
// since it is cheaper, then the brightness of the high bytes.
int FindLineSources(Tables& t, const BMM_Color_64* line, const void* channel, int y) {
    size_t start = static_cast<size_t>(y) * t.width;
    SourceCollector sources(t, line);
    switch (t.sourceMode) {
    case SOURCE_MATERIAL_CHANNEL:
        TestMatching(sources, static_cast<const unsigned char*>(channel) + start, t.width, t.materialId);
        break;
    case SOURCE_OBJECT_CHANNEL:
        TestMatching(sources, static_cast<const unsigned short*>(channel) + start, t.width, t.objectId);
        break;
    default:
        for (int x = 0; x < t.width; ++x) sources.Test(x);
    }
    return sources.Count();
}

// Adds to value[] what the sources left of source k on its line spread to it,
// in the open lanes, stopping once a lane saturates.
void GatherFromLeft(const Tables& t, int k, unsigned value[4], int open) {
    int x = t.sourceX[k];
    unsigned sum[4] = {0, 0, 0, 0};
    for (int left = k - 1; left >= 0 && open; --left) {
        int dx = x - t.sourceX[left];
        if (dx > t.gatherReach) break;
        double w = t.rowWeights[dx];
        for (int lane = 0; lane < 4; ++lane) {
            if (!(open & (1 << lane))) continue;
            int spread = LaneOf(t.sourceValue[left], lane);
            if (!spread) continue;
            sum[lane] += static_cast<unsigned>(static_cast<int>(spread * w));
            if (value[lane] + sum[lane] >= CHANNEL_MAX) open &= ~(1 << lane);
        }
    }
    for (int lane = 0; lane < 4; ++lane) value[lane] = std::min(CHANNEL_MAX, value[lane] + sum[lane]);
}

// The user colour's spread value is the source's alpha alone; its red, green
// and blue always spread the colour kernel.
void SpreadUserValues(Tables& t, int y, int count) {
    const BMM_Color_64* row = t.AccumRow(y);
    int lastNonZero = INT_MIN / 2;
    for (int k = 0; k < count; ++k) {
        int x = t.sourceX[k];
        unsigned value[4] = {0, 0, 0, row[x].a};
        if (value[3] < CHANNEL_MAX && x - lastNonZero <= t.gatherReach) GatherFromLeft(t, k, value, ALPHA_LANE);
        WORD alpha = static_cast<WORD>(value[3]);
        t.sourceValue[k].a = alpha;
        if (alpha) lastNonZero = x;
        t.fixedLanes[k] = static_cast<uint8_t>((alpha == CHANNEL_MAX ? ALL_LANES : COLOR_LANES) & t.kernelLanes);
        t.partialLanes[k] = static_cast<uint8_t>(alpha > 0 && alpha < CHANNEL_MAX ? ALPHA_LANE : 0);
    }
}

// Each source's spread values, from what reached it from the lines above
// (already in the accumulation image) and from its left, and which of its
// lanes spread a fixed kernel or must be splat on their own.
void SpreadValues(Tables& t, int y, int count) {
    if (!t.ownColor) return SpreadUserValues(t, y, count);
    const BMM_Color_64* row = t.AccumRow(y);
    int spreadLanes = t.ownColor ? ALL_LANES : ALPHA_LANE;
    int lastNonZero[4] = {INT_MIN / 2, INT_MIN / 2, INT_MIN / 2, INT_MIN / 2};
    for (int k = 0; k < count; ++k) {
        int x = t.sourceX[k];
        const BMM_Color_64& here = row[x];
        unsigned value[4] = {here.r, here.g, here.b, here.a};
        int open = 0;
        for (int lane = 0; lane < 4; ++lane)
            if ((spreadLanes & (1 << lane)) && value[lane] < CHANNEL_MAX && x - lastNonZero[lane] <= t.gatherReach)
                open |= 1 << lane;
        if (open) GatherFromLeft(t, k, value, open);
        t.sourceValue[k] = {static_cast<WORD>(value[0]), static_cast<WORD>(value[1]), static_cast<WORD>(value[2]),
                            static_cast<WORD>(value[3])};
        int fixed = t.ownColor ? 0 : COLOR_LANES, partial = 0;
        for (int lane = 0; lane < 4; ++lane) {
            if (!(spreadLanes & (1 << lane))) continue;
            if (value[lane] == CHANNEL_MAX)
                fixed |= 1 << lane;
            else if (value[lane] > 0)
                partial |= 1 << lane;
            if (value[lane] > 0) lastNonZero[lane] = x;
        }
        t.fixedLanes[k] = static_cast<uint8_t>(fixed & t.kernelLanes);
        t.partialLanes[k] = static_cast<uint8_t>(partial);
    }
}

// `sum` onto every pixel [from, to] of line y, later.
void Defer(const Tables& t, int y, int from, int to, __m128i sum) {
    __m128i* d = t.DifferenceRow(y);
    _mm_storeu_si128(d + from, _mm_add_epi32(_mm_loadu_si128(d + from), sum));
    _mm_storeu_si128(d + to + 1, _mm_sub_epi32(_mm_loadu_si128(d + to + 1), sum));
    int slot = y % t.ringLines;
    t.pendingFrom[slot] = std::min(t.pendingFrom[slot], from);
    t.pendingTo[slot] = std::max(t.pendingTo[slot], to);
}

// Adds what line y's difference row holds onto it and empties the row. The
// running sum is zero outside the pixels the row covers.
void Settle(const Tables& t, int y) {
    int slot = y % t.ringLines;
    int from = t.pendingFrom[slot], to = t.pendingTo[slot];
    if (from > to) return;
    t.pendingFrom[slot] = INT_MAX;
    t.pendingTo[slot] = INT_MIN;
    __m128i* d = t.DifferenceRow(y);
    BMM_Color_64* row = t.AccumRow(y);
    const __m128i zero = _mm_setzero_si128();
    __m128i running = zero;
    int x = from;
    for (; x < to; x += 2) {
        __m128i first = running = _mm_add_epi32(running, _mm_loadu_si128(d + x));
        __m128i second = running = _mm_add_epi32(running, _mm_loadu_si128(d + x + 1));
        _mm_storeu_si128(d + x, zero);
        _mm_storeu_si128(d + x + 1, zero);
        __m128i* target = reinterpret_cast<__m128i*>(row + x);
        _mm_storeu_si128(target, _mm_adds_epu16(_mm_loadu_si128(target), SaturatePack(first, second)));
    }
    if (x == to) {
        running = _mm_add_epi32(running, _mm_loadu_si128(d + x));
        _mm_storeu_si128(d + x, zero);
        __m128i* target = reinterpret_cast<__m128i*>(row + x);
        _mm_storel_epi64(target, _mm_adds_epu16(_mm_loadl_epi64(target), SaturatePack(running, zero)));
    }
    _mm_storeu_si128(d + to + 1, zero);
    uint8_t* flags = t.FlagRow(y);
    for (int block = from >> BLOCK_SHIFT; block <= to >> BLOCK_SHIFT; ++block)
        flags[block] = static_cast<uint8_t>(BlockLanes(row, block, t.width));
}

// The fixed kernels of the sources x0 .. x1 of line y in `lanes`: on each
// target line, the sum over the run of one kernel row is a difference of two
// prefix sums, P(tx - x0) - P(tx - x1 - 1), where P is 0 left of the row's
// support and the row's total right of it.
void AddRun(const Tables& t, int y, int x0, int x1, int lanes) {
    const __m128i mask = LaneMask(lanes);
    int dyFirst = std::max(-(t.rows - 1), -y), dyLast = std::min(t.rows - 1, t.height - 1 - y);
    for (int dy = dyFirst; dy <= dyLast; ++dy) {
        int h = t.support[dy < 0 ? -dy : dy];
        if (h < 0) continue;
        int ty = y + dy;
        BMM_Color_64* row = t.AccumRow(ty);
        uint8_t* flags = t.FlagRow(ty);
        const __m128i* p = t.PrefixAt(dy, 0);  // P(j) at p[j]
        const __m128i total = _mm_and_si128(_mm_loadu_si128(t.PrefixAt(dy, h)), mask);
        int from = std::max(0, x0 - h), to = std::min(t.width - 1, x1 + h);
        int startLiveTo = x0 + h;       // P(tx - x0) below the total up to here
        int endLiveFrom = x1 + 1 - h;   // P(tx - x1 - 1) above 0 from here
        int firstCut = std::max(from, std::min(startLiveTo + 1, endLiveFrom));
        int secondCut = std::min(to + 1, std::max(startLiveTo + 1, endLiveFrom));
        auto startOnly = [&](int tx) { return _mm_and_si128(_mm_loadu_si128(p + (tx - x0)), mask); };
        auto endOnly = [&](int tx) {
            return _mm_sub_epi32(total, _mm_and_si128(_mm_loadu_si128(p + (tx - x1 - 1)), mask));
        };
        SaturateSums(row, flags, t.width, from, std::min(to, firstCut - 1), lanes, startOnly);
        if (startLiveTo < endLiveFrom && t.differences && secondCut - firstCut >= DEFER_MIN_PIXELS)
            Defer(t, ty, firstCut, secondCut - 1, total);
        else if (startLiveTo < endLiveFrom)
            SaturateSums(row, flags, t.width, firstCut, secondCut - 1, lanes, [&](int) { return total; });
        else
            SaturateSums(row, flags, t.width, firstCut, secondCut - 1, lanes, [&](int tx) {
                return _mm_and_si128(
                    _mm_sub_epi32(_mm_loadu_si128(p + (tx - x0)), _mm_loadu_si128(p + (tx - x1 - 1))), mask);
            });
        SaturateSums(row, flags, t.width, std::max(from, secondCut), to, lanes, endOnly);
    }
}

// Per line |dy|, the half-width of the cells where `spread` times the weight
// reaches 1; beyond it every product truncates to 0. False when no cell is
// reached. With weights that fall off, one walk inward finds them all.
bool SpreadLimits(const Tables& t, double spread) {
    if (!t.fallsOff) {
        std::copy(t.weightSupport, t.weightSupport + t.rows, t.limits);
        return true;
    }
    const float* w = t.WeightRow(0);
    int h = t.weightSupport[0];
    while (h >= 1 && spread * w[h] < 1.0) --h;
    t.limits[0] = h >= 1 ? h : -1;
    bool reached = h >= 1;
    h = std::max(h, 0);
    for (int dy = 1; dy < t.rows; ++dy) {
        w = t.WeightRow(dy);
        h = std::min(h, t.weightSupport[dy]);
        while (h >= 0 && spread * w[h] < 1.0) --h;
        t.limits[dy] = h;
        reached = reached || h >= 0;
    }
    return reached;
}

// One source's glow in the lanes whose spread value lies strictly between 0
// and 65535: each of them times the weight, in double precision, truncated.
void SplatLanes(const Tables& t, int y, int x, const BMM_Color_64& value, int lanes) {
    const __m128d redGreen = _mm_set_pd(lanes & 2 ? value.g : 0, lanes & 1 ? value.r : 0);
    const __m128d blueAlpha = _mm_set_pd(lanes & 8 ? value.a : 0, lanes & 4 ? value.b : 0);
    int dyFirst = std::max(-(t.rows - 1), -y), dyLast = std::min(t.rows - 1, t.height - 1 - y);
    for (int dy = dyFirst; dy <= dyLast; ++dy) {
        int h = t.limits[dy < 0 ? -dy : dy];
        if (h < 0) continue;
        const float* w = t.WeightRow(dy);
        int from = std::max(0, x - h), to = std::min(t.width - 1, x + h);
        SaturateSums(t.AccumRow(y + dy), t.FlagRow(y + dy), t.width, from, to, lanes, [&](int tx) {
            __m128d weight = _mm_cvtps_pd(_mm_load_ss(w + (tx - x)));
            weight = _mm_unpacklo_pd(weight, weight);
            return _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_mul_pd(redGreen, weight)),
                                      _mm_cvttpd_epi32(_mm_mul_pd(blueAlpha, weight)));
        });
    }
}

// The same for a single lane, two pixels per product: the two truncated
// products, at most 655, go straight into that lane of each pixel. When the
// weights fall off, they are also the same for dx and -dx (and always for dy
// and -dy), so each line of products is formed once, for dx >= 0, and serves
// all four quarters of the glow.
void SplatLane(const Tables& t, int y, int x, int spread, int lane) {
    const __m128d multiplier = _mm_set1_pd(spread);
    const __m128i shift = _mm_cvtsi32_si128(16 * lane);
    auto place = [&](__m128d products) {
        return _mm_sll_epi64(_mm_unpacklo_epi32(_mm_cvttpd_epi32(products), _mm_setzero_si128()), shift);
    };
    auto pairAt = [&](const float* w) {
        __m128 two = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w)));
        return place(_mm_mul_pd(multiplier, _mm_cvtps_pd(two)));
    };
    auto singleAt = [&](const float* w) { return place(_mm_mul_pd(multiplier, _mm_cvtps_pd(_mm_load_ss(w)))); };
    int adyLast = std::min(t.rows - 1, std::max(y, t.height - 1 - y));
    for (int ady = 0; ady <= adyLast; ++ady) {
        int h = t.limits[ady];
        if (h < 0) continue;
        int from = std::max(0, x - h), to = std::min(t.width - 1, x + h);
        const BMM_Color_64* centre = t.products + h;  // the product for dx at centre[dx]
        if (t.fallsOff) {
            const float* w = t.WeightRow(ady);
            BMM_Color_64* line = t.products + h;
            int dx = 0;
            for (; dx < h; dx += 2) {
                __m128i two = pairAt(w + dx);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(line + dx), two);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(line - dx - 1), _mm_shuffle_epi32(two, 0x4E));
            }
            if (dx == h) {
                __m128i one = singleAt(w + dx);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(line + dx), one);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(line - dx), one);
            }
        }
        for (int dy : {ady, -ady}) {
            int ty = y + dy;
            if (ty >= 0 && ty < t.height) {
                BMM_Color_64* row = t.AccumRow(ty);
                uint8_t* flags = t.FlagRow(ty);
                const float* w = t.WeightRow(dy);
                if (t.fallsOff)
                    SaturateSpan(
                        row, flags, t.width, from, to, 1 << lane,
                        [&](int tx) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(centre + (tx - x))); },
                        [&](int tx) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(centre + (tx - x))); });
                else
                    SaturateSpan(
                        row, flags, t.width, from, to, 1 << lane, [&](int tx) { return pairAt(w + (tx - x)); },
                        [&](int tx) { return singleAt(w + (tx - x)); });
            }
            if (ady == 0) break;
        }
    }
}

void SplatPartial(const Tables& t, int y, int x, const BMM_Color_64& value, int lanes) {
    int largest = 0;
    for (int lane = 0; lane < 4; ++lane)
        if (lanes & (1 << lane)) largest = std::max(largest, LaneOf(value, lane));
    if (!SpreadLimits(t, largest)) return;
    for (int lane = 0; lane < 4; ++lane)
        if (lanes == 1 << lane) return SplatLane(t, y, x, largest, lane);
    SplatLanes(t, y, x, value, lanes);
}

void SpreadLine(const Tables& t, int y, int count) {
    for (int k = 0; k < count;) {
        int lanes = t.fixedLanes[k], last = k;
        while (last + 1 < count && t.sourceX[last + 1] == t.sourceX[last] + 1 && t.fixedLanes[last + 1] == lanes)
            ++last;
        if (lanes) AddRun(t, y, t.sourceX[k], t.sourceX[last], lanes);
        k = last + 1;
    }
    for (int k = 0; k < count; ++k)
        if (t.partialLanes[k]) SplatPartial(t, y, t.sourceX[k], t.sourceValue[k], t.partialLanes[k]);
}

// After line y: the line n above it is final, and after the last line all are.
void SettleFinished(const Tables& t, int y) {
    if (y >= t.n) Settle(t, y - t.n);
    if (y == t.height - 1)
        for (int done = std::max(0, y - t.n + 1); done <= y; ++done) Settle(t, done);
}

}  // namespace

FastLineGlow::~FastLineGlow() { End(); }

void FastLineGlow::Begin(GlowFilter& filter, int n) {
    End();
    noGlow = n < 2 || filter.imageWidth <= 0 || filter.imageHeight <= 0 || std::isnan(filter.threshold);
    if (noGlow || !KernelsSuit(filter, n)) return;
    tables = BuildTables(filter, n);
}

void FastLineGlow::GlowLine(GlowFilter& filter, const BMM_Color_64* line, const void* channel, int n) {
    if (noGlow) {
        filter.curX = filter.imageWidth;
        return;
    }
    if (!tables) {
        straightforward.GlowLine(filter, line, channel, n);
        return;
    }
    Tables& t = *tables;
    int y = filter.curY;
    if (t.differences) Settle(t, y);
    int count = FindLineSources(t, line, channel, y);
    if (count) {
        SpreadValues(t, y, count);
        SpreadLine(t, y, count);
        if (t.ownColor) filter.centerColor = t.sourceValue[count - 1];
    }
    if (t.differences) SettleFinished(t, y);
    filter.curX = filter.imageWidth;
}

void FastLineGlow::End() {
    delete tables;
    tables = nullptr;
}
