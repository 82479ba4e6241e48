// Sources whose spread value lies from frame.leastSpreading to below 65535
// in some lane, splat one at a time: in those lanes each cell adds the value times the
// weight, formed in double precision and truncated, as the straightforward
// splat does.
//
// The kernels are built from the squared distance alone, falling off from
// the centre: the weights read the same for dx and -dx and for dy and -dy,
// and never grow along a line or a column away from the centre (but for the
// centre cell itself, which is 0). So the cells where a value times the
// weight reaches 1 (beyond them every product truncates to 0) shrink line by
// line, one walk inward finds them all, and a line of products formed once
// for dx >= 0 serves all four quarters of the glow. The source's fixed lanes
// can ride in the same line of products: their cells are the same products
// for 65535 (the own colour) or the colour kernel's (the user colour).
#pragma once

#include "saturating_span.h"

class PartialSplats {
public:
    bool Take(MemoryBudget& budget, const FastFrame& frame);

    // The glow of the source at (x, y) in `lanes`, each spreading its lane of
    // `value`, and its fixed kernels in `fixedLanes`: the own colour's lanes
    // of 65535 in `value`, the user colour's red, green and blue from the
    // colour kernel.
    void Splat(const FastFrame& frame, SaturationFlags& flags, int y, int x, const BMM_Color_64& value,
               int lanes, int fixedLanes);

private:
    bool SpreadLimits(const FastFrame& frame, double spread);
    void SplatLanes(const FastFrame& frame, SaturationFlags& flags, int y, int x, const BMM_Color_64& value,
                    int lanes);
    template <typename Place>
    void SplatInPairs(const FastFrame& frame, SaturationFlags& flags, int y, int x, int spread, int lanes,
                      Place place);
    void SplatLane(const FastFrame& frame, SaturationFlags& flags, int y, int x, int spread, int lane);
    void SplatAlphaWithColor(const FastFrame& frame, SaturationFlags& flags, int y, int x, int alpha,
                             int colorLanes);

    Buffer<int> weightSupport;     // per |dy|: the largest |dx| of positive weight, -1 for none
    Buffer<int> limits;            // per |dy|, for the source being splat
    Buffer<BMM_Color_64> products;  // one line of that source's glow, dx = -reach .. reach
};
