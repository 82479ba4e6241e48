// The sources of the line being glowed and what each of them spreads.
//
// A source spreads what reached it before its turn: the glow of the lines
// above, already in the accumulation image when its line comes, and that of
// the sources to its left on its line, summed here from their spread values
// along the kernel's centre row. Each lane then spreads a fixed kernel (see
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
    // The sources alone with their fixed lanes, gathered to be added together.
    Buffer<int> singleX;
    Buffer<uint8_t> singleLanes;

private:
    void EvaluateUserColor(const FastFrame& frame, int y, int kernelLanes, const TransformedSources* transform);
    void EvaluateOwnColor(const FastFrame& frame, int y, int kernelLanes, const TransformedSources* transform);
    void GatherFromLeft(int k, unsigned value[4], int open);

    Buffer<double> rowWeights;  // the centre row to the right, dx = 0 .. reach
    int gatherReach = 0;        // the farthest dx > 0 of positive weight on it
    long long gathered = 0;
};
