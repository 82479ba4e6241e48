#include "partial_splats.h"

bool PartialSplats::Take(MemoryBudget& budget, const FastFrame& frame) {
    weightSupport = budget.Take<int>(frame.rows);
    limits = budget.Take<int>(frame.rows);
    products = budget.Take<BMM_Color_64>(2 * frame.reach + 2);
    if (!weightSupport || !limits || !products) return false;
    for (int dy = 0; dy < frame.rows; ++dy) {
        weightSupport[dy] = -1;
        const float* w = frame.WeightRow(dy);
        for (int dx = 0; dx <= frame.reach; ++dx)
            if (w[dx] > 0.0f) weightSupport[dy] = dx;
    }
    return true;
}

// Per line |dy|, the half-width of the cells where `spread` times the weight
// reaches 1; false when no cell is reached.
bool PartialSplats::SpreadLimits(const FastFrame& frame, double spread) {
    const float* w = frame.WeightRow(0);
    int h = weightSupport[0];
    while (h >= 1 && spread * w[h] < 1.0) --h;
    limits[0] = h >= 1 ? h : -1;
    bool reached = h >= 1;
    h = std::max(h, 0);
    for (int dy = 1; dy < frame.rows; ++dy) {
        w = frame.WeightRow(dy);
        h = std::min(h, weightSupport[dy]);
        while (h >= 0 && spread * w[h] < 1.0) --h;
        limits[dy] = h;
        reached = reached || h >= 0;
    }
    return reached;
}

namespace {

// Lines of products at least this many pixels either side of the source
// skip the blocks already saturated. Shorter ones add straight: testing and
// learning the flags of their few blocks costs more than the additions it
// saves (a fifth of the frames where partial splats at size 20 dominate).
const int FLAGGED_MIN_HALF_WIDTH = 32;

// Adds a line of products, line[dx] for |dx| <= h, onto the lines y + ady and
// y - ady around column x.
void AddProductLine(const FastFrame& frame, SaturationFlags& flags, int y, int x, int ady, int h,
                    const BMM_Color_64* line, int lanes) {
    int from = std::max(0, x - h), to = std::min(frame.width - 1, x + h);
    const BMM_Color_64* centre = line - x;  // the product for tx at centre[tx]
    const bool flagged = h >= FLAGGED_MIN_HALF_WIDTH;
    for (int ty : {y + ady, y - ady}) {
        if (ty >= 0 && ty < frame.height) {
            if (flagged)
                SaturateSpan(
                    frame.AccumRow(ty), flags.Row(ty), frame.width, from, to, lanes,
                    [&](int tx) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(centre + tx)); },
                    [&](int tx) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(centre + tx)); });
            else
                AddSpan(frame.AccumRow(ty), from, to, centre);
        }
        if (ady == 0) break;
    }
}

}  // namespace

// Several lanes: each line of products is formed once, for dx >= 0, four
// lanes per two product instructions, and serves the four quarters of the
// glow.
void PartialSplats::SplatLanes(const FastFrame& frame, SaturationFlags& flags, int y, int x,
                               const BMM_Color_64& value, int lanes) {
    const __m128d redGreen = _mm_set_pd(lanes & 2 ? value.g : 0, lanes & 1 ? value.r : 0);
    const __m128d blueAlpha = _mm_set_pd(lanes & 8 ? value.a : 0, lanes & 4 ? value.b : 0);
    for (int ady = 0, adyLast = frame.LastAdy(y); ady <= adyLast; ++ady) {
        int h = limits[ady];
        if (h < 0) continue;
        const float* w = frame.WeightRow(ady);
        BMM_Color_64* line = products.get() + h;  // the products for dx at line[dx]
        for (int dx = 0; dx <= h; ++dx) {
            __m128d weight = _mm_cvtps_pd(_mm_load_ss(w + dx));
            weight = _mm_unpacklo_pd(weight, weight);
            __m128i four = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_mul_pd(redGreen, weight)),
                                              _mm_cvttpd_epi32(_mm_mul_pd(blueAlpha, weight)));
            __m128i packed = _mm_packs_epi32(four, four);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(line + dx), packed);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(line - dx), packed);
        }
        AddProductLine(frame, flags, y, x, ady, h, line, lanes);
    }
}

// Lines of products two cells per product instruction, each formed for
// dx >= 0, mirrored, and added around (x, y) in `lanes`. From the spread
// value times the weights of cells dx and dx + 1 (or dx alone at the end of
// a line), place(products, colors, pair) makes those pixels, `colors` being
// the colour kernel's cells there; the line's cells are found once a line.
template <typename Place>
void PartialSplats::SplatInPairs(const FastFrame& frame, SaturationFlags& flags, int y, int x, int spread,
                                 int lanes, Place place) {
    const __m128d multiplier = _mm_set1_pd(spread);
    for (int ady = 0, adyLast = frame.LastAdy(y); ady <= adyLast; ++ady) {
        int h = limits[ady];
        if (h < 0) continue;
        const float* w = frame.WeightRow(ady);
        const BMM_Color_64* colors = frame.ColorRow(ady);
        BMM_Color_64* line = products.get() + h;  // the product for dx at line[dx]
        int dx = 0;
        for (; dx < h; dx += 2) {
            __m128 two = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + dx)));
            __m128i pair = place(_mm_mul_pd(multiplier, _mm_cvtps_pd(two)), colors + dx, true);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line + dx), pair);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line - dx - 1), _mm_shuffle_epi32(pair, 0x4E));
        }
        if (dx == h) {
            __m128i one = place(_mm_mul_pd(multiplier, _mm_cvtps_pd(_mm_load_ss(w + dx))), colors + dx, false);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(line + dx), one);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(line - dx), one);
        }
        AddProductLine(frame, flags, y, x, ady, h, line, lanes);
    }
}

// A single lane: the truncated products, at most 655, go straight into that
// lane of each pixel.
void PartialSplats::SplatLane(const FastFrame& frame, SaturationFlags& flags, int y, int x, int spread,
                              int lane) {
    const __m128i shift = _mm_cvtsi32_si128(16 * lane);
    auto place = [&](__m128d products, const BMM_Color_64*, bool) {
        return _mm_sll_epi64(_mm_unpacklo_epi32(_mm_cvttpd_epi32(products), _mm_setzero_si128()), shift);
    };
    SplatInPairs(frame, flags, y, x, spread, 1 << lane, place);
}

// The user colour with a partial alpha: red, green and blue from the colour
// kernel's cells, the alpha products beside them.
void PartialSplats::SplatAlphaWithColor(const FastFrame& frame, SaturationFlags& flags, int y, int x,
                                        int alpha, int colorLanes) {
    const short r = colorLanes & 1 ? -1 : 0, g = colorLanes & 2 ? -1 : 0, b = colorLanes & 4 ? -1 : 0;
    const __m128i keep = _mm_set_epi16(0, b, g, r, 0, b, g, r);
    auto place = [&](__m128d products, const BMM_Color_64* colors, bool pair) {
        __m128i twoColors = pair ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(colors))
                                 : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(colors));
        __m128i alphas = _mm_slli_epi64(_mm_unpacklo_epi32(_mm_cvttpd_epi32(products), _mm_setzero_si128()), 48);
        return _mm_or_si128(_mm_and_si128(twoColors, keep), alphas);
    };
    SplatInPairs(frame, flags, y, x, alpha, colorLanes | ALPHA_LANE, place);
}

void PartialSplats::Splat(const FastFrame& frame, SaturationFlags& flags, int y, int x,
                          const BMM_Color_64& value, int lanes, int fixedLanes) {
    const bool colorKernel = fixedLanes && !frame.ownColor;
    double largest = 0;
    for (int lane = 0; lane < 4; ++lane)
        if ((lanes | (colorKernel ? 0 : fixedLanes)) & (1 << lane)) largest = std::max<double>(largest, LaneOf(value, lane));
    if (colorKernel) {
        // The colour kernel's cells are the colour times the weight before it
        // was rounded to float: the margin keeps every cell where they reach 1.
        for (int lane = 0; lane < 3; ++lane)
            if (fixedLanes & (1 << lane)) largest = std::max<double>(largest, LaneOf(frame.color, lane));
        largest *= 1.0 + 0x1p-20;
    }
    if (!SpreadLimits(frame, largest)) return;
    if (colorKernel) return SplatAlphaWithColor(frame, flags, y, x, value.a, fixedLanes);
    lanes |= fixedLanes;
    for (int lane = 0; lane < 4; ++lane)
        if (lanes == 1 << lane) return SplatLane(frame, flags, y, x, static_cast<int>(largest), lane);
    SplatLanes(frame, flags, y, x, value, lanes);
}
