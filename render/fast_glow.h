// The fast glow: the same bits as the straightforward one for every input.
// render/README.md tells how its parts fit together.
#pragma once

#include "fixed_runs.h"
#include "line_sources.h"
#include "partial_splats.h"
#include "render_pass.h"
#include "source_finder.h"
#include "transformed_sources.h"

// How a pass was served, counted as it works; the straightforward glow
// counts nothing, so the tests can tell which method glowed a frame.
struct FastGlowWitness {
    long long runs = 0;           // runs of more than SHORT_RUN sources added from prefix sums
    long long singles = 0;        // lone sources adding their fixed kernel rows
    long long partialSplats = 0;  // sources splat on their own
    long long splatsWithFixedLanes = 0;  // of those, the ones whose splat added their fixed lanes too
    long long evaluatedSources = 0;  // sources that took their values line by line; with the transform, the open ones
    long long deferredLines = 0;  // settlements of a line's difference row
    long long transformBands = 0; // bands whose fixed kernels came from the tile convolution
    int transformTileWidth = 0;   // the sides of its tiles
    int transformTileHeight = 0;
    long long skippedTileOutputs = 0;  // outputs those bands left out: tiles without unsaturated pixels or open sources
    long long promotedSources = 0; // sources saturated at their turn that joined the transform
    long long gatheredCausalSums = 0;  // open sources whose causal sums were read from the map
    long long fullFromSourceBands = 0;  // bands whose full-kernel sums came from the source map, corrected
    long long wholeSourceLines = 0;  // lines of sources only, marked in the source map 16 pixels at a time
    long long fallbackLines = 0;  // lines glowed by the straightforward splats
    long long saturatedLines = 0;  // lines left as they were: 65535 already wherever the own colour adds
    long long gatheredFromLeft = 0;  // sources whose values took what the sources left of them spread
    bool wideVectors = false;     // lone sources and the transform's lines in AVX2 vectors
};

class FastLineGlow : public LineGlow {
public:
    explicit FastLineGlow(GlowVectors vectors = GlowVectors::WIDEST);
    ~FastLineGlow() override;
    void Begin(RenderPass& pass, int n) override;
    bool GlowLine(RenderPass& pass, const BMM_Color_64* line, int n) override;
    void End() override;

    const FastGlowWitness& Witness() const { return witness; }

private:
    struct Parts;
    bool TakeParts(const RenderPass& pass, int n);
    void SpreadLine(int y);

    std::unique_ptr<Parts> parts;  // null with glow to add: the straightforward splats do it
    const bool wideVectors;
    bool noGlow = false;
    FastGlowWitness witness;
};
