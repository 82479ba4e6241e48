#include "fast_glow.h"

#include <cmath>

#include "reference_glow.h"

struct FastLineGlow::Parts {
    explicit Parts(const RenderPass& pass, int n) : frame(pass, n) {}

    FastFrame frame;
    SourceFinder finder;
    SaturationFlags flags;
    FixedRuns runs;
    PartialSplats partial;
    LineSources sources;
};

FastLineGlow::FastLineGlow() = default;
FastLineGlow::~FastLineGlow() = default;

// The budget is what the straightforward pass takes for the same call, so
// the fast one takes at most as much again.
bool FastLineGlow::TakeParts(const RenderPass& pass, int n) {
    MemoryBudget budget(pass.BytesTaken() - static_cast<long long>(sizeof(Parts)));
    parts.reset(new (std::nothrow) Parts(pass, n));
    if (!parts) return false;
    Parts& p = *parts;
    long long pixels = static_cast<long long>(p.frame.width) * p.frame.height;
    bool taken = p.finder.Take(budget, pass.parameters, pass.channel, pixels) &&
                 p.flags.Take(budget, p.frame.width, p.frame.height) && p.runs.Take(budget, p.frame) &&
                 p.partial.Take(budget, p.frame) && p.sources.Take(budget, p.frame);
    if (!taken) {
        parts.reset();
        return false;
    }
    p.runs.TakeDifferenceRows(budget, p.frame);
    return true;
}

void FastLineGlow::Begin(RenderPass& pass, int n) {
    End();
    witness = {};
    noGlow = n < 2 || pass.imageWidth <= 0 || pass.imageHeight <= 0 || std::isnan(pass.parameters.threshold);
    witness.noGlow = noGlow;
    if (!noGlow) TakeParts(pass, n);
}

// The fixed runs first, grouped by their lanes, then the partial splats.
void FastLineGlow::SpreadLine(int y) {
    const Parts& p = *parts;
    const LineSources& s = p.sources;
    for (int k = 0; k < s.count;) {
        int lanes = s.fixedLanes[k], last = k;
        while (last + 1 < s.count && s.sourceX[last + 1] == s.sourceX[last] + 1 && s.fixedLanes[last + 1] == lanes)
            ++last;
        if (lanes) {
            p.runs.AddRun(p.frame, p.flags, y, s.sourceX[k], s.sourceX[last], lanes);
            ++(last > k ? witness.runs : witness.singles);
        }
        k = last + 1;
    }
    for (int k = 0; k < s.count; ++k)
        if (s.partialLanes[k]) {
            p.partial.Splat(p.frame, p.flags, y, s.sourceX[k], s.sourceValue[k], s.partialLanes[k]);
            ++witness.partialSplats;
        }
}

void FastLineGlow::GlowLine(RenderPass& pass, const BMM_Color_64* line, int n) {
    if (noGlow) return;
    if (!parts) {
        ReferenceLineGlow().GlowLine(pass, line, n);
        ++witness.fallbackLines;
        return;
    }
    Parts& p = *parts;
    int y = pass.curY;
    p.runs.Settle(p.frame, p.flags, y);
    int count = p.finder.Find(line, y, p.frame.width, p.sources.Columns());
    if (count) {
        p.sources.Evaluate(p.frame, y, count, p.runs.KernelLanes());
        SpreadLine(y);
    }
    p.runs.SettleFinished(p.frame, p.flags, y);
}

void FastLineGlow::End() {
    if (parts) witness.deferredLines = parts->runs.SettledLines();
    parts.reset();
}
