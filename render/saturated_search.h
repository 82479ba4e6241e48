// Before the transform's first band: the open sources whose lanes the
// sources before them in the pass saturate. Each such source is 65535 at its
// turn, spreads the full kernel and joins the fixed ones ("promoted"), so
// all it spreads comes from the transform instead of cell by cell.
//
// Invariants:
// - It runs before the first line's glow, so the accumulation image holds
//   the frame's values, each source's start.
// - Lanes only grow under the pass's saturating additions of non-negative
//   values, so a lower bound of a source's value at its turn that reaches
//   65535 means it is 65535 then, whatever the rest of the frame does.
// - What reaches a source from those before it is at least the full
//   kernel's cells of the fixed sources before it, and from each open one
//   that one's own bound times the weight, truncated: truncation does not
//   decrease as the value grows. The bounds are found in the order of the
//   pass, so each open source's bound is known before a later one reads it.
// - A source adds at least its least lane times the weight to every lane, so
//   one bound of the least lane holds for every lane. A source whose least
//   lane is 0 (a pure red one) is saturated by the green and blue sources
//   before it only lane by lane, so where many sources are that uneven each
//   lane is bounded on its own.
#pragma once

#include "source_map.h"

class SaturatedSearch {
public:
    // `full` is the full kernel.
    SaturatedSearch(const FastFrame& frame, SourceMap& map, const FullCells& full)
        : frame(frame), map(map), full(full) {}
    // Marks the open sources found saturated FIXED_SOURCE instead of OPEN;
    // causal is the causal kernel. How many it marked. Everything it takes
    // from the budget is given back.
    long long Promote(MemoryBudget& budget, const int32_t* causal);

private:
    bool ManyUneven() const;
    bool SaturatedAtTurn(const WORD* bounds, int stride, int x, int y, WORD* bound, long long* read) const;
    void OpenSpread(int sy, const WORD* bounds, int stride, const float* weights, int from, int to,
                    unsigned* sums) const;

    const FastFrame& frame;
    SourceMap& map;
    const FullCells& full;
    OpenSources open;
};
