// The fast glow: the same bits as ReferenceLineGlow for every input, at a
// fraction of the cost.
//
// Why it may work line by line and in bulk: every addition is a saturating
// add of a non-negative value, so the order of additions onto a pixel does
// not matter, only which values reach it. A source's user-colour red, green
// and blue are fixed kernels; a source whose spread value (its accumulated
// alpha for the user colour, each accumulated channel for the own colour) is
// 0 or 65535 also spreads a fixed kernel, and runs of neighbouring sources
// with the same fixed kernels are added from prefix sums of the kernel rows.
// Only a source whose spread value lies in between is splat on its own. The
// value a source spreads is what reached it from the lines above and the
// sources to its left on its line, which is known once the lines above are
// done and the line is walked left to right.
#pragma once

#include "render_pass.h"

class FastLineGlow : public LineGlow {
public:
    FastLineGlow() = default;
    ~FastLineGlow() override;
    FastLineGlow(const FastLineGlow&) = delete;
    FastLineGlow& operator=(const FastLineGlow&) = delete;

    void Begin(GlowFilter& filter, int n) override;
    void GlowLine(GlowFilter& filter, const BMM_Color_64* line, const void* channel, int n) override;
    void End() override;

    struct Tables;

private:
    Tables* tables = nullptr;  // null with glow to add: the straightforward splats do it
    bool noGlow = false;       // nothing can change: no radius, no pixels or no possible source
    ReferenceLineGlow straightforward;
};
