// Fixed kernels spread by whole runs of sources.
//
// A source spreads a fixed kernel in a lane when what it adds there does not
// depend on the pass: the user colour's red, green and blue always, and any
// lane whose spread value is 0 or 65535 (65535 times the weight, truncated).
// Since additions of non-negative values saturate to the same result in any
// order, neighbouring sources with the same fixed lanes are added as one run:
// on each target line, the sum over the run of one kernel row is the
// difference of two prefix sums of that row, P(tx - x0) - P(tx - x1 - 1), so
// the cost follows the run's outline, not its area. A single source adds the
// kernel row itself. The kernels are even in dy, so rows dy and -dy are one
// row, kept once and added to both lines.
//
// The constant middle of a long run's glow on a target line goes into that
// line's difference row as two entries and is added once per line. The rows
// form a ring of 2n + 1 lines: a line's runs reach the n lines on either side,
// a line takes what the lines above left for it before its own sources are
// tested (settle), and once the line n below it is done no later line can
// reach it, so its slot is free again. The 32-bit running sums cannot wrap:
// all the fixed kernels of the lines that reach one pixel add at most
// `reachingSum`, and the rows are left out when that exceeds INT_MAX.
#pragma once

#include <emmintrin.h>

#include "saturating_span.h"

// Runs this short add their kernel rows source by source: the prefix
// differences cost more than the straight additions until then (white
// stripes 4 and 5 sources wide took 329 and 270 ms at radius 11 from prefix
// sums, 222 and 229 ms added straight; runs of 8 take the same either way,
// and added straight from 10 they take longer).
const int SHORT_RUN = 6;

class FixedRuns {
public:
    // `wideVectors`: lone sources add their rows in AVX2 vectors.
    bool Take(MemoryBudget& budget, const FastFrame& frame, bool wideVectors);
    // The difference rows, when the budget still holds them; optional, and
    // taken only once a run needs them.
    void TakeDifferenceRows(MemoryBudget& budget, const FastFrame& frame);

    // Lanes in which some fixed kernel cell is non-zero.
    int KernelLanes() const { return kernelLanes; }
    // Settlements of a line's difference row so far.
    long long SettledLines() const { return settledLines; }

    // The fixed kernels of lone sources of line y, each in its own lanes.
    void AddSingles(const FastFrame& frame, int y, const int* columns, const uint8_t* lanes, int count) const;
    // The fixed kernels of the sources x0 .. x1 (x0 < x1) of line y in `lanes`.
    void AddRun(const FastFrame& frame, SaturationFlags& flags, int y, int x0, int x1, int lanes);

    // Adds what line y's difference row holds onto it, before its sources
    // are tested; after line y, settles the lines no later line can reach.
    void Settle(const FastFrame& frame, SaturationFlags& flags, int y);
    void SettleFinished(const FastFrame& frame, SaturationFlags& flags, int y);

private:
    const LaneSums* PrefixAt(int dy, int j) const {
        return prefix.get() + static_cast<size_t>(dy < 0 ? -dy : dy) * rowLength + (reach + 1) + j;
    }
    const BMM_Color_64* CellsAt(int dy) const {
        return cells.get() + static_cast<size_t>(dy < 0 ? -dy : dy) * (2 * reach + 1) + reach;
    }
    LaneSums* DifferenceRow(int y) const { return differences.get() + static_cast<size_t>(y % ringLines) * (width + 1); }
    void BuildRows(const FastFrame& frame);
    bool TakeRing();
    void Defer(int y, int from, int to, __m128i sum);

    void (*addKernelRow)(uint16_t* const* targets, int targetCount, const uint16_t* kernel, int h, int width,
                         const int* columns, const uint8_t* lanes, int count) = nullptr;
    int reach = 0, rowLength = 0, width = 0, n = 0;
    // Per kernel row |dy|: prefix sums of the fixed cells in four 32-bit lanes
    // for j = -reach - 1 .. reach, the cells themselves in 16-bit lanes, and
    // the largest |j| of a non-zero cell (-1 for none).
    Buffer<LaneSums> prefix;
    Buffer<BMM_Color_64> cells;
    Buffer<int> support;
    int kernelLanes = 0;
    long long reachingSum = 0;

    // Difference rows: 32-bit lanes, each width + 1 long, and the pixels each
    // one covers (from > to when none). Null when left out or not yet needed;
    // ringCells is 0 when left out.
    Buffer<LaneSums> differences;
    Buffer<int> pendingFrom;
    Buffer<int> pendingTo;
    int ringLines = 0;
    long long ringCells = 0;
    long long settledLines = 0;
};
