// The fixed kernels of every source at once, through the tile convolution,
// at radii where source-by-source work costs more.
//
// Invariants:
// - Lanes only grow under saturating additions of non-negative values, so a
//   lane at 65535 when the pass starts is 65535 at its source's turn, and
//   what a fixed kernel adds does not depend on the order of the pass.
// - The convolution's sums are exact (tile_convolution.h), so the transform
//   adds, to the bit, what the direct additions would.
// - What reaches a source before its turn through the full kernel is the
//   causal part of the sums; the rest reaches it after its turn.
//
// A lane whose value is 65535 at the source's turn spreads the fixed kernel
// 65535 x weight ("full"). The user colour's red, green and blue are fixed
// kernels for every source, and so is the alpha of a source whose frame
// alpha is 65535; with the own colour, every lane of a source whose frame
// pixel is 65535 in all four (lanes only grow, so they are 65535 at its turn
// too). A lane below frame.leastSpreading in every source takes nothing from
// any, so the full kernel leaves it out, and a source 65535 in the others is
// fixed. None of that depends on the order of the pass, so the convolution of
// the source map with each kernel gives all they add at once: the user
// colour's red, green and blue go into the accumulation image when their band
// is transformed. The full kernel's lanes are read by the later sources, so
// what the fixed sources add through it comes to a line only after the line's
// own sources have taken their values, and what it added to each of them
// before its turn comes from the causal kernel, the cells below the centre
// and right of it on its line.
//
// A source whose lanes the sources before it saturate is 65535 at its turn
// as well: before the first band such sources are found, in the order of the
// pass, and join the fixed ones ("promoted", saturated_search.h).
//
// Only the open sources read the causal sums. Where few are left, each one's
// sum is gathered from the map (the full kernel's cells of the fixed sources
// before it) instead of transformed over every tile that holds one. The
// fixed sources' map then serves the full kernel's sums alone, and those
// come from the source map instead (whose transform red, green and blue need
// anyway, and which holds the fixed sources and the open ones), less the
// open sources' full kernels, taken from each line's sums: one transform of
// the map per tile fewer, and none at all where red, green or blue has the full
// kernel itself (a colour channel of 65535).
//
// Where every pixel is already 65535 in the lanes the full kernel adds to,
// those outputs are not needed: such a pixel stays 65535 whatever is added,
// and no source there is partial. So they are computed only in tiles that
// hold an unsaturated pixel; most rendered frames are opaque, and the user
// colour's transform then does four of its seven transforms.
#pragma once

#include <memory>

#include "fast_frame.h"
#include "source_finder.h"
#include "source_map.h"
#include "tile_convolution.h"

class TransformedSources : private ConvolutionSink {
public:
    // Before any glow is added, while the accumulation image holds the
    // frame: the source map of the whole frame, when the budget holds it
    // (source_map.h); it then answers every source test, and the finder's
    // answers are given back. Then the transform, when it pays and the
    // budget holds it: true only then.
    bool Take(MemoryBudget& budget, const FastFrame& frame, SourceFinder& finder, int* columns, GlowVectors vectors);
    bool Mapped() const { return map.Taken(); }
    // The lanes the full kernel adds to: the alpha for the user colour, every
    // lane for the own, each only where some source spreads anything in it.
    int FullLanes() const { return map.FullLanes(); }
    // Whether the mapped frame held a pixel below 65535 in a lane the full
    // kernel adds to.
    bool AnyUnsaturated() const { return map.AnyUnsaturated(); }

    // Before line y's sources take their values: its band transformed. False
    // only when the convolution is called wrongly, which Take rules out.
    bool BeginLine(const FastFrame& frame, int y);
    // The line's sources from the map that spread anything outside the
    // transform, into `columns`; their count. With the transform those are
    // the open ones: a fixed source's glow all comes from it, and it counts
    // as 0 for the sources right of it, whose causal sums hold its full
    // kernel.
    int Sources(int y, int* columns) const;
    // What the fixed sources added through the full kernel to the open
    // source (x, y) before its turn, saturated to 65535 (more would change
    // nothing): to the alpha of the user colour, to every lane of the own
    // colour. From the band, or gathered from the map where few sources are
    // open.
    unsigned CausalSum(const FastFrame& frame, int y, int x) const {
        if (!map.AnyUnsaturated()) return 0;
        return gathersCausalSums ? GatheredCausalSum(frame, y, x) : Band(CAUSAL, y)[x];
    }
    // After line y's sources: what the fixed sources add to it through the
    // full kernel.
    void FinishLine(const FastFrame& frame, int y) const;

    long long Bands() const { return bands; }
    // Sources that joined the fixed ones.
    long long Promoted() const { return promoted; }
    // Bands whose full-kernel sums came from the source map, less the open
    // sources' glow.
    long long BandsFullFromSources() const { return fullFromSources ? bands : 0; }
    // Lines of sources only, marked in the map 16 pixels at a time.
    long long WholeSourceLines() const { return map.WholeSourceLines(); }
    // Open sources whose causal sums are gathered from the map.
    long long GatheredCausalSums() const { return gathersCausalSums ? OpenLeft() : 0; }
    // Outputs of tiles left out: both full-kernel sums where no pixel is
    // unsaturated, the causal one where no open source is left.
    long long SkippedTileOutputs() const { return convolution ? convolution->SkippedTiles() : 0; }
    int TileWidth() const { return convolution ? convolution->TileWidth() : 0; }
    int TileHeight() const { return convolution ? convolution->TileHeight() : 0; }

private:
    // The own colour needs only FULL and CAUSAL.
    enum { RED, GREEN, BLUE, FULL, CAUSAL, OUTPUTS };
    bool Pays(const FastFrame& frame, long long directCells) const;
    bool Prepare(MemoryBudget& budget, const FastFrame& frame, GlowVectors vectors);
    void ReleaseTransform(MemoryBudget& budget);
    bool TakeKernels(MemoryBudget& budget, const FastFrame& frame, int endOutput, Buffer<int32_t>* kernels) const;
    void MergeAlikeKernels(MemoryBudget& budget, const FastFrame& frame, int endOutput, Buffer<int32_t>* kernels,
                           int* alike) const;
    bool TakeConvolution(MemoryBudget& budget, const FastFrame& frame, int endOutput, Buffer<int32_t>* kernels,
                         GlowVectors vectors);
    long long OpenLeft() const { return map.OpenCount() - promoted; }
    bool GathersCausalSums(const FastFrame& frame) const;
    bool CorrectionPays(const FastFrame& frame) const;
    void SubtractOpenKernels(const FastFrame& frame, int y, int x0, int count, int32_t* sums) const;
    long long BandBytes(int rows, int convolved) const;
    void ReceiveFull(int y, int x0, int count, const int32_t* values);
    unsigned GatheredCausalSum(const FastFrame& frame, int y, int x) const;
    WORD* Band(int output, int y) const {
        return bandSums[output - FULL].get() + static_cast<size_t>(y - bandFirst) * map.Width();
    }
    // The band's red, green and blue go straight into the accumulation
    // image; its full and causal sums wait in `bandSums`.
    void Receive(int output, int y, int x0, int count, const int32_t* values) override;

    SourceMap map;
    std::unique_ptr<TileConvolution> convolution;
    int firstOutput = RED;  // FULL for the own colour
    Buffer<WORD> bandSums[2];  // FULL and CAUSAL of the band
    // For the search and the gathered causal sums; kept only when the causal
    // sums are gathered.
    FullCells fullCells;
    bool gathersCausalSums = false;
    // With fullFromSources the sources still open, whose full kernels are
    // taken from the source map's full-kernel sums, and a segment of those
    // sums.
    bool fullFromSources = false;
    OpenSources openList;
    Buffer<int32_t> fullRow;
    // The kind (RED .. CAUSAL) of each output of the convolution, and the
    // colour output whose kernel is the full one and serves it too, or -1.
    int outputKinds[OUTPUTS] = {};
    int fullAlias = -1;
    const FastFrame* bandFrame = nullptr;  // while a band is transformed
    long long promoted = 0;
    int bandRows = 0;
    int bandFirst = 0, bandEnd = 0;  // the lines of the band transformed last
    long long bands = 0;
};
