#include "line_sources.h"

#include <climits>

#include "saturating_span.h"

bool LineSources::Take(MemoryBudget& budget, const FastFrame& frame) {
    sourceX = budget.Take<int>(frame.width);
    sourceValue = budget.Take<BMM_Color_64>(frame.width);
    fixedLanes = budget.Take<uint8_t>(frame.width);
    partialLanes = budget.Take<uint8_t>(frame.width);
    rowWeights = budget.Take<double>(frame.reach + 1);
    if (!sourceX || !sourceValue || !fixedLanes || !partialLanes || !rowWeights)
        return false;
    const float* centre = frame.WeightRow(0);
    for (int dx = 0; dx <= frame.reach; ++dx) {
        rowWeights[dx] = static_cast<double>(centre[dx]);
        if (dx > 0 && centre[dx] > 0.0f) gatherReach = dx;
    }
    return true;
}

// Adds to value[] what the sources left of source k spread to it, in the
// open lanes, until each of them saturates; four lanes per vector, the
// products formed in double precision and truncated, as the straightforward
// splat forms them.
void LineSources::GatherFromLeft(int k, unsigned value[4], int open) {
    ++gathered;
    const int x = sourceX[k];
    const __m128i zero = _mm_setzero_si128();
    const __m128i openLanes = LaneMask(open);
    const __m128i start = _mm_loadu_si128(reinterpret_cast<const __m128i*>(value));
    const __m128i belowMax = _mm_set1_epi32(CHANNEL_MAX - 1);
    __m128i sums = zero;
    for (int left = k - 1; left >= 0; --left) {
        const int dx = x - sourceX[left];
        if (dx > gatherReach) break;
        const __m128d weight = _mm_set1_pd(rowWeights[dx]);
        const __m128i lanes =
            _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&sourceValue[left])), zero);
        const __m128i products =
            _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(lanes), weight)),
                               _mm_cvttpd_epi32(_mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(lanes, 8)), weight)));
        sums = _mm_add_epi32(sums, _mm_and_si128(products, openLanes));
        const __m128i saturated = _mm_cmpgt_epi32(_mm_add_epi32(start, sums), belowMax);
        if (_mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(saturated, openLanes))) == open) break;
    }
    unsigned sum[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sum), sums);
    for (int lane = 0; lane < 4; ++lane) value[lane] = std::min(CHANNEL_MAX, value[lane] + sum[lane]);
}

// The user colour's spread value is the source's alpha alone; its red, green
// and blue always spread the colour kernel. With the transform, that kernel
// comes from it, and the sources here are the open ones alone. A value below
// frame.leastSpreading adds 0 at every distance, so the sources after it
// need not gather from it.
void LineSources::EvaluateUserColor(const FastFrame& frame, int y, int kernelLanes,
                                    const TransformedSources* transform) {
    const BMM_Color_64* row = frame.AccumRow(y);
    const int colourLanes = transform ? 0 : COLOR_LANES;
    const unsigned least = frame.leastSpreading;
    int lastSpreading = INT_MIN / 2;
    for (int k = 0; k < count; ++k) {
        int x = sourceX[k];
        unsigned value[4] = {0, 0, 0, std::min<unsigned>(CHANNEL_MAX, row[x].a + (transform ? transform->CausalSum(frame, y, x) : 0u))};
        if (value[3] < CHANNEL_MAX && x - lastSpreading <= gatherReach) GatherFromLeft(k, value, ALPHA_LANE);
        WORD alpha = static_cast<WORD>(value[3]);
        sourceValue[k].a = alpha;
        const bool spreads = alpha >= least;
        if (spreads) lastSpreading = x;
        fixedLanes[k] = static_cast<uint8_t>((alpha == CHANNEL_MAX ? colourLanes | ALPHA_LANE : colourLanes) & kernelLanes);
        partialLanes[k] = static_cast<uint8_t>(spreads && alpha < CHANNEL_MAX ? ALPHA_LANE : 0);
    }
}

// With the transform, the open sources' lanes that the full kernel adds to
// take the causal sum.
void LineSources::EvaluateOwnColor(const FastFrame& frame, int y, int kernelLanes,
                                   const TransformedSources* transform) {
    const BMM_Color_64* row = frame.AccumRow(y);
    const int fullLanes = transform ? transform->FullLanes() : 0;
    const unsigned least = frame.leastSpreading;
    int lastSpreading[4] = {INT_MIN / 2, INT_MIN / 2, INT_MIN / 2, INT_MIN / 2};
    for (int k = 0; k < count; ++k) {
        int x = sourceX[k];
        const BMM_Color_64& here = row[x];
        const unsigned before = transform ? transform->CausalSum(frame, y, x) : 0u;
        unsigned value[4];
        int open = 0;
        for (int lane = 0; lane < 4; ++lane) {
            value[lane] = std::min<unsigned>(CHANNEL_MAX, LaneOf(here, lane) + (fullLanes >> lane & 1 ? before : 0));
            if (value[lane] < CHANNEL_MAX && x - lastSpreading[lane] <= gatherReach) open |= 1 << lane;
        }
        if (open) GatherFromLeft(k, value, open);
        sourceValue[k] = {static_cast<WORD>(value[0]), static_cast<WORD>(value[1]), static_cast<WORD>(value[2]),
                          static_cast<WORD>(value[3])};
        int fixed = 0, partial = 0;
        for (int lane = 0; lane < 4; ++lane) {
            if (value[lane] < least) continue;
            lastSpreading[lane] = x;
            (value[lane] == CHANNEL_MAX ? fixed : partial) |= 1 << lane;
        }
        fixedLanes[k] = static_cast<uint8_t>(fixed & kernelLanes);
        partialLanes[k] = static_cast<uint8_t>(partial);
    }
}

void LineSources::Evaluate(const FastFrame& frame, int y, int sources, int kernelLanes,
                           const TransformedSources* transform) {
    count = sources;
    if (frame.ownColor)
        EvaluateOwnColor(frame, y, kernelLanes, transform);
    else
        EvaluateUserColor(frame, y, kernelLanes, transform);
}
