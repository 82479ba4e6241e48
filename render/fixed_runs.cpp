#include "fixed_runs.h"

#include <climits>

#include "wide_rows.h"

namespace {

// Constant stretches of a run's glow at least this long go through the
// line's difference row instead of being added pixel by pixel.
const int DEFER_MIN_PIXELS = 32;

// The fixed kernel lanes of one cell: the colour kernel, and 65535 times the
// weight wherever the spread value itself is spread.
void FixedCell(const FastFrame& frame, int dy, int dx, int cell[4]) {
    int full = frame.FullCell(dy, dx);
    const BMM_Color_64& c = frame.ColorRow(dy)[dx];
    cell[0] = frame.ownColor ? full : c.r;
    cell[1] = frame.ownColor ? full : c.g;
    cell[2] = frame.ownColor ? full : c.b;
    cell[3] = full;
}

void AddKernelRowNarrow(uint16_t* const* targets, int targetCount, const uint16_t* kernel, int h, int width,
                        const int* columns, const uint8_t* lanes, int count);

}  // namespace

bool FixedRuns::Take(MemoryBudget& budget, const FastFrame& frame, bool wideVectors) {
    addKernelRow = wideVectors ? AddKernelRowWide : AddKernelRowNarrow;
    reach = frame.reach;
    rowLength = 2 * reach + 2;
    width = frame.width;
    n = frame.n;
    prefix = budget.Take<LaneSums>(static_cast<long long>(frame.rows) * rowLength);
    cells = budget.Take<BMM_Color_64>(static_cast<long long>(frame.rows) * (2 * reach + 1));
    support = budget.Take<int>(frame.rows);
    if (!prefix || !cells || !support) return false;
    BuildRows(frame);
    return true;
}

void FixedRuns::BuildRows(const FastFrame& frame) {
    for (int dy = 0; dy < frame.rows; ++dy) {
        LaneSums* row = prefix.get() + static_cast<size_t>(dy) * rowLength;
        BMM_Color_64* cellRow = cells.get() + static_cast<size_t>(dy) * (2 * reach + 1) + reach;
        int running[4] = {0, 0, 0, 0};
        row[0] = {};
        support[dy] = -1;
        for (int j = -reach; j <= reach; ++j) {
            int cell[4];
            FixedCell(frame, dy, j, cell);
            cellRow[j] = {static_cast<WORD>(cell[0]), static_cast<WORD>(cell[1]), static_cast<WORD>(cell[2]),
                          static_cast<WORD>(cell[3])};
            for (int lane = 0; lane < 4; ++lane) {
                running[lane] += cell[lane];
                if (!cell[lane]) continue;
                kernelLanes |= 1 << lane;
                support[dy] = std::max(support[dy], j < 0 ? -j : j);
            }
            row[j + reach + 1] = {{running[0], running[1], running[2], running[3]}};
        }
        int widest = *std::max_element(running, running + 4);
        reachingSum += static_cast<long long>(widest) * (dy == 0 ? 1 : 2);
    }
}

// Charged now and taken at the first run that defers: most frames have none
// (at radius 100 the ring is 6 MB of fresh pages).
void FixedRuns::TakeDifferenceRows(MemoryBudget& budget, const FastFrame& frame) {
    if (reachingSum > INT_MAX) return;
    ringLines = std::min(2 * frame.n + 1, frame.height);
    long long rowCells = static_cast<long long>(ringLines) * (width + 1);
    if (budget.Charge(rowCells * static_cast<long long>(sizeof(LaneSums)) + 2LL * sizeof(int) * ringLines))
        ringCells = rowCells;
}

// The ring of difference rows, taken at the first run that defers; whether
// it is there.
bool FixedRuns::TakeRing() {
    if (differences) return true;
    if (!ringCells) return false;
    differences = AllocateZeroed<LaneSums>(ringCells);
    pendingFrom = AllocateZeroed<int>(ringLines);
    pendingTo = AllocateZeroed<int>(ringLines);
    if (!differences || !pendingFrom || !pendingTo) {
        differences.reset();
        ringCells = 0;
        return false;
    }
    std::fill(pendingFrom.get(), pendingFrom.get() + ringLines, INT_MAX);
    std::fill(pendingTo.get(), pendingTo.get() + ringLines, INT_MIN);
    return true;
}

// `sum` onto every pixel [from, to] of line y, when the line settles.
void FixedRuns::Defer(int y, int from, int to, __m128i sum) {
    LaneSums* d = DifferenceRow(y);
    StoreSums(d + from, _mm_add_epi32(LoadSums(d + from), sum));
    StoreSums(d + to + 1, _mm_sub_epi32(LoadSums(d + to + 1), sum));
    int slot = y % ringLines;
    pendingFrom[slot] = std::min(pendingFrom[slot], from);
    pendingTo[slot] = std::max(pendingTo[slot], to);
}

// The running sum is zero outside the pixels the row covers.
void FixedRuns::Settle(const FastFrame& frame, SaturationFlags& flags, int y) {
    if (!differences) return;
    int slot = y % ringLines;
    int from = pendingFrom[slot], to = pendingTo[slot];
    if (from > to) return;
    pendingFrom[slot] = INT_MAX;
    pendingTo[slot] = INT_MIN;
    ++settledLines;
    LaneSums* d = DifferenceRow(y);
    BMM_Color_64* row = frame.AccumRow(y);
    const __m128i zero = _mm_setzero_si128();
    __m128i running = zero;
    int x = from;
    for (; x < to; x += 2) {
        __m128i first = running = _mm_add_epi32(running, LoadSums(d + x));
        __m128i second = running = _mm_add_epi32(running, LoadSums(d + x + 1));
        d[x] = d[x + 1] = {};
        __m128i* target = reinterpret_cast<__m128i*>(row + x);
        _mm_storeu_si128(target, _mm_adds_epu16(_mm_loadu_si128(target), SaturatePack(first, second)));
    }
    if (x == to) {
        running = _mm_add_epi32(running, LoadSums(d + x));
        d[x] = {};
        __m128i* target = reinterpret_cast<__m128i*>(row + x);
        _mm_storel_epi64(target, _mm_adds_epu16(_mm_loadl_epi64(target), SaturatePack(running, zero)));
    }
    d[to + 1] = {};
    flags.Relearn(row, y, frame.width, from, to);
}

void FixedRuns::SettleFinished(const FastFrame& frame, SaturationFlags& flags, int y) {
    if (!differences) return;
    if (y >= n) Settle(frame, flags, y - n);
    if (y == frame.height - 1)
        for (int done = std::max(0, y - n + 1); done <= y; ++done) Settle(frame, flags, done);
}

namespace {

// Adds one kernel row, masked to `mask`, onto the same pixels [tx, to] of each
// of `count` target lines (one, or the two at dy and -dy, which share the row).
template <int COUNT>
inline void AddKernelRow(uint16_t* const* lines, const uint16_t* kernel, __m128i mask, int tx, int to) {
    // A copy the stores cannot alias, so the pointers stay in registers.
    uint16_t* targets[COUNT];
    for (int i = 0; i < COUNT; ++i) targets[i] = lines[i];
    for (; tx < to; tx += 2) {
        __m128i addend = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kernel + 4 * tx)), mask);
        for (int i = 0; i < COUNT; ++i) {
            __m128i* target = reinterpret_cast<__m128i*>(targets[i] + 4 * tx);
            _mm_storeu_si128(target, _mm_adds_epu16(_mm_loadu_si128(target), addend));
        }
    }
    if (tx == to) {
        __m128i addend = _mm_and_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kernel + 4 * tx)), mask);
        for (int i = 0; i < COUNT; ++i) {
            __m128i* target = reinterpret_cast<__m128i*>(targets[i] + 4 * tx);
            _mm_storel_epi64(target, _mm_adds_epu16(_mm_loadl_epi64(target), addend));
        }
    }
}

template <int COUNT>
void AddRowForSources(uint16_t* const* targets, const uint16_t* kernel, int h, int width, const int* columns,
                      const uint8_t* lanes, int count) {
    __m128i masks[16];
    for (int set = 0; set < 16; ++set) masks[set] = PairLaneMask(set);
    for (int k = 0; k < count; ++k) {
        const int x = columns[k];
        int from = std::max(0, x - h), to = std::min(width - 1, x + h);
        AddKernelRow<COUNT>(targets, kernel - 4 * x, masks[lanes[k]], from, to);
    }
}

// The same as AddKernelRowWide, two pixels per SSE2 instruction.
void AddKernelRowNarrow(uint16_t* const* targets, int targetCount, const uint16_t* kernel, int h, int width,
                        const int* columns, const uint8_t* lanes, int count) {
    if (targetCount == 2)
        AddRowForSources<2>(targets, kernel, h, width, columns, lanes, count);
    else
        AddRowForSources<1>(targets, kernel, h, width, columns, lanes, count);
}

}  // namespace

// Straight saturating additions of the kernel rows, kernel row by kernel row,
// so that the row and its two target lines stay in the cache for all the
// line's lone sources. Their spans are short, so testing the saturation
// flags would cost more than it saves; leaving the flags as they are keeps
// them true, since lanes only grow.
void FixedRuns::AddSingles(const FastFrame& frame, int y, const int* columns, const uint8_t* lanes, int count) const {
    // Most lines have none once the transform serves their sources.
    if (count == 0) return;
    for (int ady = 0, lastAdy = frame.LastAdy(y); ady <= lastAdy; ++ady) {
        int h = support[ady];
        if (h < 0) continue;
        bool below = y + ady < frame.height, above = ady > 0 && y - ady >= 0;
        // The second target is only added to with both lines in the frame.
        uint16_t* targets[2] = {Lanes(frame.AccumRow(below ? y + ady : y - ady)),
                                below && above ? Lanes(frame.AccumRow(y - ady)) : nullptr};
        addKernelRow(targets, below && above ? 2 : 1, Lanes(CellsAt(ady)), h, frame.width, columns, lanes, count);
    }
}

// P is 0 left of the row's support and the row's total right of it.
void FixedRuns::AddRun(const FastFrame& frame, SaturationFlags& flags, int y, int x0, int x1, int lanes) {
    const __m128i mask = LaneMask(lanes);
    for (int dy = frame.FirstRowDy(y); dy <= frame.LastRowDy(y); ++dy) {
        int h = support[dy < 0 ? -dy : dy];
        if (h < 0) continue;
        int ty = y + dy;
        BMM_Color_64* row = frame.AccumRow(ty);
        uint8_t* flagRow = flags.Row(ty);
        const LaneSums* p = PrefixAt(dy, 0);  // P(j) at p[j]
        const __m128i total = _mm_and_si128(LoadSums(PrefixAt(dy, h)), mask);
        int from = std::max(0, x0 - h), to = std::min(frame.width - 1, x1 + h);
        int startLiveTo = x0 + h;      // P(tx - x0) below the total up to here
        int endLiveFrom = x1 + 1 - h;  // P(tx - x1 - 1) above 0 from here
        int firstCut = std::max(from, std::min(startLiveTo + 1, endLiveFrom));
        int secondCut = std::min(to + 1, std::max(startLiveTo + 1, endLiveFrom));
        auto startOnly = [&](int tx) { return _mm_and_si128(LoadSums(p + (tx - x0)), mask); };
        auto endOnly = [&](int tx) {
            return _mm_sub_epi32(total, _mm_and_si128(LoadSums(p + (tx - x1 - 1)), mask));
        };
        SaturateSums(row, flagRow, frame.width, from, std::min(to, firstCut - 1), lanes, startOnly);
        if (startLiveTo < endLiveFrom && secondCut - firstCut >= DEFER_MIN_PIXELS && TakeRing())
            Defer(ty, firstCut, secondCut - 1, total);
        else if (startLiveTo < endLiveFrom)
            SaturateSums(row, flagRow, frame.width, firstCut, secondCut - 1, lanes, [&](int) { return total; });
        else
            SaturateSums(row, flagRow, frame.width, firstCut, secondCut - 1, lanes, [&](int tx) {
                return _mm_and_si128(
                    _mm_sub_epi32(LoadSums(p + (tx - x0)), LoadSums(p + (tx - x1 - 1))), mask);
            });
        SaturateSums(row, flagRow, frame.width, std::max(from, secondCut), to, lanes, endOnly);
    }
}
