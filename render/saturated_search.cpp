#include "saturated_search.h"

#include <numeric>

namespace {

// The search reads this many pixels a frame pixel before it must have paid
// for itself.
const long long PROMOTION_TRIAL = 16;

// The pixel's lane, or 65535 for a lane outside `lanes`.
inline WORD LaneWithin(const BMM_Color_64& pixel, int lanes, int lane) {
    return static_cast<WORD>(lanes & (1 << lane) ? LaneOf(pixel, lane) : CHANNEL_MAX);
}

// The least lane of `lanes`: what a lower bound of the source's value starts from.
inline WORD LeastLane(const BMM_Color_64& pixel, int lanes) {
    WORD least = CHANNEL_MAX;
    for (int lane = 0; lane < 4; ++lane) least = std::min(least, LaneWithin(pixel, lanes, lane));
    return least;
}

}  // namespace

// Only worth it where sources as dense as the frame's would saturate a pixel
// even if each spread the full kernel; and the search gives up once it has
// read PROMOTION_TRIAL pixels a frame pixel and the direct additions it saved
// (a kernel of cells per promoted source) fall short of what it read. With
// the own colour each lane is bounded on its own where many sources are
// uneven and the budget holds four bounds an open source.
long long SaturatedSearch::Promote(MemoryBudget& budget, const int32_t* causal) {
    const long long pixels = static_cast<long long>(frame.width) * frame.height;
    const long long cells = static_cast<long long>(frame.side) * frame.side;
    const long long causalSum = std::accumulate(causal, causal + cells, 0LL);
    if (map.SourceCount() * causalSum < pixels * CHANNEL_MAX) return 0;
    const long long openCount = map.OpenCount();
    const long long before = budget.Left();
    Buffer<WORD> bounds;
    int stride = 1;
    if (open.Take(budget, frame, map, openCount)) {
        if (frame.ownColor && ManyUneven()) bounds = budget.Take<WORD>(openCount * (stride = 4));
        if (!bounds) bounds = budget.Take<WORD>(openCount * (stride = 1));
    }
    long long promoted = 0;
    if (bounds) {
        long long read = 0;
        for (int y = 0; y < frame.height && (read < pixels * PROMOTION_TRIAL || promoted * cells >= read); ++y) {
            uint8_t* line = map.Line(y);
            for (int k = open.First(y); k < open.First(y + 1); ++k) {
                const int x = open.Columns()[k];
                WORD* bound = bounds.get() + static_cast<size_t>(k) * stride;
                if (!SaturatedAtTurn(bounds.get(), stride, x, y, bound, &read)) continue;
                line[x] = static_cast<uint8_t>((line[x] | FIXED_SOURCE) & ~OPEN);
                ++promoted;
            }
        }
    }
    bounds.reset();
    open.Release(budget);
    budget.Refund(before - budget.Left());
    return promoted;
}

// Whether a quarter of the open sources or more have a lane of the full
// kernel below an eighth of their largest: bounding each lane on its own
// costs more, and pays only for such sources.
bool SaturatedSearch::ManyUneven() const {
    const int fullLanes = map.FullLanes();
    long long uneven = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int k = open.First(y); k < open.First(y + 1); ++k) {
            const BMM_Color_64& pixel = frame.AccumRow(y)[open.Columns()[k]];
            int largest = 0;
            for (int lane = 0; lane < 4; ++lane)
                if (fullLanes & (1 << lane)) largest = std::max(largest, LaneOf(pixel, lane));
            uneven += LeastLane(pixel, fullLanes) < largest / 8;
        }
    return uneven * 4 >= map.OpenCount();
}

// Whether the open source (x, y) is 65535 at its turn. The value the
// sources before it in the pass give it at least, up to 65535, goes into
// bound[0 .. stride - 1]: with a stride of 4 each
// lane the full kernel adds to (the others count as 65535), with 1 the least
// of them. From the frame's value and what those sources spread, stopping
// once every bound saturates: the fixed sources spread the full kernel, the
// open ones the bounds found for them before (`bounds`, in the order of the
// open list). The middle half of each kernel row, nearest lines first, comes
// before the outer parts: the cells there weigh the most. Adds the pixels it
// read to *read; true when every bound reached 65535.
bool SaturatedSearch::SaturatedAtTurn(const WORD* bounds, int stride, int x, int y, WORD* bound,
                                      long long* read) const {
    const int fullLanes = map.FullLanes();
    const BMM_Color_64& pixel = frame.AccumRow(y)[x];
    unsigned sums[4];
    if (stride == 1)
        sums[0] = LeastLane(pixel, fullLanes);
    else
        for (int lane = 0; lane < 4; ++lane) sums[lane] = LaneWithin(pixel, fullLanes, lane);
    auto saturated = [&] {
        for (int i = 0; i < stride; ++i)
            if (sums[i] < CHANNEL_MAX) return false;
        return true;
    };
    const int lastDy = std::min(frame.n, y);
    for (int part = 0; part < 2; ++part)
        for (int dy = 0; dy <= lastDy && !saturated(); ++dy) {
            const int h = full.Reach(dy), middle = h / 2;
            const uint8_t* line = map.Line(y - dy);
            const WORD* cells = full.Toward(frame, dy, x);
            const float* weights = frame.WeightRow(dy) - x;
            int left, end;
            CausalColumns(frame, h, dy, x, &left, &end);
            const int right = end - 1;
            const int innerLeft = std::max(left, x - middle), innerRight = std::min(right, x + middle);
            auto add = [&](int from, int to) {
                if (from > to) return;
                *read += to - from + 1;
                uint8_t seen = 0;
                const unsigned fixed = FixedCellSum(line, cells, from, to + 1, FIXED_SOURCE, &seen);
                for (int i = 0; i < stride; ++i) sums[i] += fixed;
                if (seen & OPEN) OpenSpread(y - dy, bounds, stride, weights, from, to, sums);
            };
            if (part == 0) {
                add(innerLeft, innerRight);
            } else {
                add(left, innerLeft - 1);
                add(innerRight + 1, right);
            }
        }
    for (int i = 0; i < stride; ++i) bound[i] = static_cast<WORD>(std::min(sums[i], CHANNEL_MAX));
    return saturated();
}

// Adds to sums[0 .. stride - 1] what the open sources in columns from .. to
// of line sy spread by their bounds, weights[sx] being the cell that reaches
// the pixel from column sx: as the straightforward splat forms it, truncated.
void SaturatedSearch::OpenSpread(int sy, const WORD* bounds, int stride, const float* weights, int from, int to,
                                 unsigned* sums) const {
    const uint8_t* line = map.Line(sy);
    const int* const columns = open.Columns();
    const int* const end = columns + open.First(sy + 1);
    for (const int* at = std::lower_bound(columns + open.First(sy), end, from); at != end && *at <= to; ++at) {
        if (!(line[*at] & OPEN)) continue;  // promoted: it counts among the fixed ones
        const double weight = static_cast<double>(weights[*at]);
        const WORD* bound = bounds + (at - columns) * stride;
        for (int i = 0; i < stride; ++i) sums[i] += static_cast<unsigned>(static_cast<int>(bound[i] * weight));
    }
}
