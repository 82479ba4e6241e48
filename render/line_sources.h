// The sources of the line being glowed and what each of them spreads: the
// value that reached it before its turn.
//
// Invariants:
// - When the line comes, the accumulation image holds what the lines above
//   add to it, but for the transform's fixed sources: what they add through
//   the full kernel joins the image only after the line's sources have taken
//   their values, and reaches those sources through the causal sums
//   (transformed_sources.h).
// - The sources of a line take their turns left to right, so a source's
//   value is its pixel's in the accumulation image plus what the sources left
//   of it spread along the centre row, each truncated as the straightforward
//   splat truncates it.
//
// A source spreads its value at its turn: in each lane a fixed kernel (see
// fixed_runs.h) at 65535, nothing below frame.leastSpreading, and between
// the two its value on its own (see partial_splats.h).
#pragma once

#include "fast_frame.h"
#include "transformed_sources.h"

class LineSources {
public:
    bool Take(MemoryBudget& budget, const FastFrame& frame);

    // Spread values and lanes of the `count` sources of line y, whose
    // columns are in sourceX; `transform` when it spreads the fixed sources'
    // full kernels (and the user colour's red, green and blue), and then
    // sourceX lists the open sources alone.
    void Evaluate(const FastFrame& frame, int y, int count, int kernelLanes, const TransformedSources* transform);

    // Sources whose values took what the sources to their left spread.
    long long Gathered() const { return gathered; }

    int count = 0;
    Buffer<int> sourceX;
    Buffer<BMM_Color_64> sourceValue;
    Buffer<uint8_t> fixedLanes;
    Buffer<uint8_t> partialLanes;

private:
    void EvaluateUserColor(const FastFrame& frame, int y, int kernelLanes, const TransformedSources* transform);
    void EvaluateOwnColor(const FastFrame& frame, int y, int kernelLanes, const TransformedSources* transform);
    void GatherFromLeft(int k, unsigned value[4], int open);

    Buffer<double> rowWeights;  // the centre row to the right, dx = 0 .. reach
    int gatherReach = 0;        // the farthest dx > 0 of positive weight on it
    long long gathered = 0;
};
