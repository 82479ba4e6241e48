// The fixed kernels of every source at once, through the tile convolution,
// for the user colour at radii where source-by-source work costs more.
//
// The user colour's red, green and blue are fixed kernels for every source,
// and so is the alpha of a source whose frame alpha is 65535 (it can only
// grow, so it is 65535 at its turn too). None of them depends on the order of
// the pass, so the convolution of the source map with each kernel gives all
// they add at once: red, green and blue go into the accumulation image when
// their band is transformed. The alpha of the other sources depends on the
// order: what reached them before their turn. So the fixed sources' alpha is
// added to a line only after its own sources have taken their values, and
// what it added to each of them before its turn comes from the causal kernel,
// the cells below the centre and right of it on its line.
//
// A translucent source that the sources before it saturate has an alpha of
// 65535 at its turn as well: before the first band such sources are found,
// in the order of the pass, and join the fixed ones.
//
// Where every frame alpha is 65535 the alphas are not needed: such a pixel's
// alpha stays 65535 whatever is added, and no source there is partial. So
// the two alpha outputs are computed only in tiles that hold a translucent
// pixel; most rendered frames are opaque, and their transform then does
// four of its seven transforms.
#pragma once

#include <memory>

#include "fast_frame.h"
#include "source_finder.h"
#include "tile_convolution.h"

class TransformedSources : private ConvolutionSink {
public:
    // The source map of the whole frame, tested once (the frame is unchanged
    // until the write-back), when the budget holds it: it then answers every
    // source test, and the finder's answers are given back. Then the
    // transform, when it pays and the budget holds it: true only then.
    bool Take(MemoryBudget& budget, const FastFrame& frame, SourceFinder& finder, int* columns, GlowVectors vectors);
    bool Mapped() const { return maps != nullptr; }

    // Before line y's sources take their values: its band transformed. False
    // only when the convolution is called wrongly, which Take rules out.
    bool BeginLine(const FastFrame& frame, int y);
    // The line's sources from the map, into `columns`; their count.
    int Sources(const FastFrame& frame, int y, int* columns) const;
    // What the fixed sources' alpha added to line y before each pixel's
    // turn, saturated to 65535 (more would change nothing).
    const WORD* CausalAlpha(int y) const { return Alpha(CAUSAL_ALPHA, y); }
    // Whether the source at (x, y) is one of the fixed ones, all of whose
    // lanes the transform spreads.
    bool Fixed(const FastFrame& frame, int y, int x) const {
        return (maps[static_cast<size_t>(y) * frame.width + x] & FIXED_SOURCE) != 0;
    }
    // After line y's sources: the fixed sources' alpha onto it.
    void FinishLine(const FastFrame& frame, int y) const;

    long long Bands() const { return bands; }
    // Translucent sources that joined the fixed ones.
    long long Promoted() const { return promoted; }
    // Tiles that left both alphas out (they skip together: one mark gates them).
    long long OpaqueTiles() const { return convolution ? convolution->SkippedTiles() / 2 : 0; }
    int TileSide() const { return convolution ? convolution->TileSide() : 0; }

private:
    enum { RED, GREEN, BLUE, ALPHA, CAUSAL_ALPHA, OUTPUTS };
    static const int TRANSLUCENT_BIT = 2;
    static const uint8_t SOURCE = 1, FIXED_SOURCE = 2, TRANSLUCENT = 1 << TRANSLUCENT_BIT;

    bool MapSources(MemoryBudget& budget, const FastFrame& frame, SourceFinder& finder, int* columns);
    bool Pays(const FastFrame& frame) const;
    bool Prepare(MemoryBudget& budget, const FastFrame& frame, GlowVectors vectors);
    // What the search for saturated translucent sources reads besides the
    // map: each source's alpha at its turn at least, the fixed alpha kernel
    // in 16 bits and, for its rows dy >= 0, their reach either way.
    struct SaturationSearch {
        Buffer<WORD> atLeast;
        Buffer<WORD> fixedCells;
        Buffer<int> rowReach;
    };
    void PromoteSaturated(MemoryBudget& budget, const FastFrame& frame, const int32_t* fixedAlpha,
                          const int32_t* causalAlpha);
    WORD AlphaAtLeast(const FastFrame& frame, const SaturationSearch& search, int x, int y, long long* read) const;
    WORD* Alpha(int output, int y) const {
        return alpha[output - ALPHA].get() + static_cast<size_t>(y - bandFirst) * width;
    }
    // The band's red, green and blue go straight into the accumulation
    // image; its two alphas wait in `alpha`.
    void Take(int output, int y, int x0, int count, const int32_t* values) override;

    // Per pixel: SOURCE, and FIXED_SOURCE for a frame alpha of 65535 or a
    // promoted source; any pixel of a lower frame alpha, TRANSLUCENT (for the
    // user colour, the only one the transform serves).
    Buffer<uint8_t> maps;
    std::unique_ptr<TileConvolution> convolution;
    Buffer<WORD> alpha[2];  // ALPHA and CAUSAL_ALPHA of the band
    const FastFrame* bandFrame = nullptr;  // while a band is transformed
    long long directCells = 0;  // what the direct additions would visit
    long long sourceCount = 0, translucentSources = 0;
    long long promoted = 0;
    bool translucent = false;   // whether any frame alpha is below 65535
    int width = 0, bandRows = 0;
    int bandFirst = 0, bandEnd = 0;  // the lines of the band transformed last
    long long bands = 0;
};
