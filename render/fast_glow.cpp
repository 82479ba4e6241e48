#include "fast_glow.h"

#include <cmath>
#include <new>

#include "reference_glow.h"
#include "wide_rows.h"

namespace {

// Below this radius adding the kernel rows directly beats the transform on
// every frame but dense noise (at radius 8 the transform wins only on
// frames of about 40 % sources, and by a sixth).
const int TRANSFORM_MIN_RADIUS = 12;

}  // namespace

struct FastLineGlow::Parts {
    explicit Parts(const RenderPass& pass, int n) : frame(pass, n) {}

    FastFrame frame;
    SourceFinder finder;
    SaturationFlags flags;
    FixedRuns runs;
    PartialSplats partial;
    LineSources sources;
    TransformedSources transform;
    // A line's lone sources with their fixed lanes, gathered to be added
    // together.
    Buffer<int> singleX;
    Buffer<uint8_t> singleLanes;
    bool transformed = false;
    bool saturated = false;  // nothing the own colour adds changes a pixel
};

FastLineGlow::FastLineGlow(GlowVectors vectors)
    : wideVectors(vectors == GlowVectors::WIDEST && WideVectorsRun()) {}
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
                 p.flags.Take(budget, p.frame.width, p.frame.height) && p.runs.Take(budget, p.frame, wideVectors) &&
                 p.partial.Take(budget, p.frame) && p.sources.Take(budget, p.frame) &&
                 (p.singleX = budget.Take<int>(p.frame.width)) && (p.singleLanes = budget.Take<uint8_t>(p.frame.width));
    if (!taken) {
        parts.reset();
        return false;
    }
    p.transformed =
        p.frame.n >= TRANSFORM_MIN_RADIUS &&
        p.transform.Take(budget, p.frame, p.finder, p.sources.sourceX.get(),
                         wideVectors ? GlowVectors::WIDEST : GlowVectors::SSE2_ONLY);
    p.runs.TakeDifferenceRows(budget, p.frame);
    // Every addition saturates, so where every pixel is 65535 already in each
    // lane some source spreads anything in, the own colour's glow changes
    // nothing.
    p.saturated = p.frame.ownColor && p.transform.Mapped() && !p.transform.AnyUnsaturated();
    return true;
}

void FastLineGlow::Begin(RenderPass& pass, int n) {
    End();
    witness = {};
    witness.wideVectors = wideVectors;
    noGlow = n < 2 || pass.imageWidth <= 0 || pass.imageHeight <= 0 || std::isnan(pass.parameters.threshold);
    if (!noGlow) TakeParts(pass, n);
}

// The fixed runs, grouped by their lanes, and the lone sources together; a
// source with partial lanes outside a run adds its fixed lanes in its own
// splat, one visit of its cells instead of two. The line's sources all have
// their values before any of them spreads, so the order of the additions
// changes nothing.
void FastLineGlow::SpreadLine(int y) {
    Parts& p = *parts;
    LineSources& s = p.sources;
    int singles = 0;
    for (int k = 0; k < s.count;) {
        int lanes = s.fixedLanes[k], last = k;
        while (last + 1 < s.count && s.sourceX[last + 1] == s.sourceX[last] + 1 && s.fixedLanes[last + 1] == lanes)
            ++last;
        const bool run = lanes && last - k >= SHORT_RUN;
        if (run) {
            p.runs.AddRun(p.frame, p.flags, y, s.sourceX[k], s.sourceX[last], lanes);
            ++witness.runs;
        }
        const int fixed = run ? 0 : lanes;
        for (int j = k; j <= last; ++j) {
            if (s.partialLanes[j]) {
                p.partial.Splat(p.frame, p.flags, y, s.sourceX[j], s.sourceValue[j], s.partialLanes[j], fixed);
                ++witness.partialSplats;
                witness.splatsWithFixedLanes += fixed != 0;
            } else if (fixed) {
                p.singleX[singles] = s.sourceX[j];
                p.singleLanes[singles++] = static_cast<uint8_t>(fixed);
            }
        }
        k = last + 1;
    }
    p.runs.AddSingles(p.frame, y, p.singleX.get(), p.singleLanes.get(), singles);
    witness.singles += singles;
}

bool FastLineGlow::GlowLine(RenderPass& pass, const BMM_Color_64* line, int n) {
    if (noGlow) return true;
    if (!parts) {
        ++witness.fallbackLines;
        return ReferenceLineGlow().GlowLine(pass, line, n);
    }
    Parts& p = *parts;
    if (p.saturated) {
        ++witness.saturatedLines;
        return true;
    }
    int y = pass.curY;
    int* columns = p.sources.sourceX.get();
    p.runs.Settle(p.frame, p.flags, y);
    if (p.transformed && !p.transform.BeginLine(p.frame, y)) return false;
    int count = p.transform.Mapped() ? p.transform.Sources(y, columns)
                                     : p.finder.Find(line, y, p.frame.width, columns);
    witness.evaluatedSources += count;
    if (count) {
        p.sources.Evaluate(p.frame, y, count, p.runs.KernelLanes(), p.transformed ? &p.transform : nullptr);
        SpreadLine(y);
    }
    if (p.transformed) p.transform.FinishLine(p.frame, y);
    p.runs.SettleFinished(p.frame, p.flags, y);
    return true;
}

void FastLineGlow::End() {
    if (parts) {
        witness.deferredLines = parts->runs.SettledLines();
        witness.transformBands = parts->transform.Bands();
        witness.transformTileWidth = parts->transform.TileWidth();
        witness.transformTileHeight = parts->transform.TileHeight();
        witness.skippedTileOutputs = parts->transform.SkippedTileOutputs();
        witness.promotedSources = parts->transform.Promoted();
        witness.gatheredCausalSums = parts->transform.GatheredCausalSums();
        witness.fullFromSourceBands = parts->transform.BandsFullFromSources();
        witness.wholeSourceLines = parts->transform.WholeSourceLines();
        witness.gatheredFromLeft = parts->sources.Gathered();
    }
    parts.reset();
}
