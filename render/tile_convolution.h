// Exact integer convolution of 0/1 maps with fixed integer kernels, through
// double-precision FFTs over tiles (overlap-save): a tile of W x H pixels
// yields (W - 2n) x (H - 2n) output pixels, and a band's last tile may be
// narrower than the others, as wide as the columns they leave need.
//
// Invariants:
// - Sums are rounded to the nearest integer, which is exact while a rigorous
//   bound on the transforms' rounding error stays below 1/2; Prepare refuses
//   a tile whose bound reaches 1/4.
// - The bound counts SSE2 double operations under round-to-nearest: Prepare
//   and every band set that mode, and no x87 instruction may appear in this
//   code (the no_x87 test).
// - An output is at most the sum of its kernel's magnitudes, which Prepare
//   holds to 2^31 - 1, so the rounded sums fit int32.
// - Each tile side is a power of two from 8 to 4096, larger than 2n + 1;
//   every line the transforms run on is 16-byte aligned.
//
// A kernel's spectrum takes a quarter of the memory when the kernel is even in
// dx and in dy, half when it is only point-symmetric (K(dx, dy) == K(-dx,
// -dy)): both spectra are real.
#pragma once

#include <cstdint>

#include "line_fft.h"
#include "wide_rows.h"

// Receives a band's outputs row segment by row segment, in any order. Every
// segment of every output comes exactly once per band, all-zero ones
// included (a tile where the output's map is empty hands a row of zeros):
// together they cover the band's rows and the frame's columns once.
// Segments in a tile whose output is not wanted there are zeros too.
class ConvolutionSink {
public:
    virtual ~ConvolutionSink() = default;
    // Output `output`'s exact sums on frame line y, columns x0 .. x0 + count - 1.
    // values is valid only during the call.
    virtual void Receive(int output, int y, int x0, int count, const int32_t* values) = 0;
};

struct ConvolutionOutput {
    int map;     // bit of the map byte, 0..7
    int kernel;  // index into the kernels given to Prepare
    // A bit of the map byte, 0..7, that a tile's pixels must carry for the
    // output to be computed there, or -1 for everywhere. The exact sums come
    // to every pixel that carries it: a tile is skipped only when no pixel of
    // its input (the output rows and columns widened by n each way)
    // does, and its segments of the output are zeros.
    int within = -1;
};

class TileConvolution {
public:
    // With WIDEST, the line transforms run in AVX2 vectors where the
    // processor has them, to the same values.
    explicit TileConvolution(GlowVectors vectors = GlowVectors::WIDEST);
    ~TileConvolution();
    TileConvolution(const TileConvolution&) = delete;
    TileConvolution& operator=(const TileConvolution&) = delete;

    // For a width x height frame and kernels of side 2n + 1 (row-major, centre
    // at (n, n)): picks the tile, each side a power of two, that needs the
    // least work within budgetBytes (every byte this object allocates) and
    // keeps the rounding bound below the limit, and transforms the kernels.
    // False on bad arguments, kernel sums that may not fit int32, no fitting
    // tile or short memory; nothing is kept then.
    bool Prepare(int width, int height, int n, const int32_t* const* kernels, int kernelCount,
                 const ConvolutionOutput* outputs, int outputCount, long long budgetBytes);

    int BandRows() const { return bandRows; }  // output rows per band: H - 2n
    int TileColumns() const { return wide.validColumns; }  // output columns per tile: W - 2n
    int TileWidth() const { return wide.line.size; }
    // The last tile of a band may be narrower: the columns the others leave.
    int LastTileWidth() const { return last.line.size; }
    int TileHeight() const { return columnLine.size; }
    long long BytesTaken() const { return arenaBytes; }
    // Tiles whose output was not computed for want of its `within` bit, over
    // all outputs, since Prepare.
    long long SkippedTiles() const { return skippedTiles; }
    bool WideVectors() const { return transforms.WideVectors(); }

    // Rows y0 .. min(height, y0 + BandRows()) - 1 of every output, handed to
    // the sink; segments are at most TileColumns() long. maps holds width x
    // height bytes, map m being bit m. False only on a fault (not prepared,
    // bad arguments), before anything is handed.
    bool ConvolveBand(const uint8_t* maps, int y0, ConvolutionSink& sink);
    // The same into out[j] (BandRows() x width, row-major) for output j.
    bool ConvolveBand(const uint8_t* maps, int y0, int32_t* const* out);

    // The bound on any output's rounding error for the prepared tile.
    void RoundingBound(double* bound) const { *bound = roundingBound; }
    // Prepare refuses bounds at or above this, at most (and by default) 0.25,
    // well below the 1/2 that exact rounding needs.
    void LimitRoundingBound(double limit) { boundLimit = limit < MAX_BOUND_LIMIT ? limit : MAX_BOUND_LIMIT; }

private:
    static constexpr int MAX_OUTPUTS = 64;
    static constexpr double MAX_BOUND_LIMIT = 0.25;

    // A tile width: the transforms along the tile's rows, the columns of its
    // half spectrum (W / 2 + 1) and its valid columns (W - 2n).
    struct RowShape {
        LineShape line;
        int columns = 0;
        int validColumns = 0;
    };

    struct Output {
        int map;
        int within;
        Spectrum kind;
        int columnStep;      // doubles from one spectrum column to the next
        double* spectra[2];  // the kernel's, for the wide tiles and the last
    };

    // An output's valid rows after the column inverse: columns `stride`
    // complex values apart.
    struct SweepRows {
        const double* from;
        int stride;
        int output;
    };

    void Release();
    bool CheckArguments(int n, const int32_t* const* kernels, int kernelCount, const ConvolutionOutput* outputs,
                        int outputCount);
    void AssignSlots(const ConvolutionOutput* given, int count, int* slotKernels);
    Spectrum KindOf(const int32_t* kernel) const;
    int ColumnStep(Spectrum kind) const;
    void KernelNorm(const int32_t* const* kernels, const int* slotKernels, double* norm) const;
    void UseShape(int tileWidth, int lastWidth, int tileHeight);
    bool LastOwnShape() const;
    bool LastFits() const;
    long long TileCost(const RowShape& shape) const;
    long long LayOut(unsigned char* base);
    long long TileWork() const;
    void BoundFor(double kernelNorm, double* bound) const;
    bool ChooseShape(double kernelNorm, long long budgetBytes);
    double* TransformKernels(const int32_t* const* kernels, const int* slotKernels, double* at,
                             double** slotSpectra);
    void ListOutputs(const ConvolutionOutput* given, const int* slotKernels, double* const* wideSpectra,
                     double* const* lastSpectra);

    void SplitLines(const double* first, const double* second, double* dest, int stride, int row) const;
    void TransformColumns(double* dest, int stride) const;
    void TransformKernel(const int32_t* kernel);
    bool LoadKernelLine(const int32_t* kernel, int row, double* into) const;
    const int32_t* KernelRow(const int32_t* kernel, int tileRow) const;
    void StoreKernel(Spectrum kind, double* dest) const;
    void StoreEvenColumn(const double* from, double* to) const;

    void ConvolveTile(const uint8_t* maps, int x0, int y0, int rows, int cols, ConvolutionSink& sink);
    // The tile columns begin .. end - 1 that lie in the frame, for the tile
    // at x0: tile column c reads frame column x0 - n + c.
    void InputColumns(int x0, int* begin, int* end) const;
    void ScanRows(const uint8_t* maps, int x0, int y0);
    void TransformRows(const uint8_t* maps, int map, int x0, int y0);
    bool LoadMapLines(const uint8_t* maps, int map, int x0, int y0, int row, double* into);
    void LoadMapLine(const uint8_t* upper, const uint8_t* lower, int map, int shift, int begin, int end,
                     double* into) const;
    void InvertGroup(const int* group, int count, int x0, int y0, int rows, int cols, ConvolutionSink& sink);
    const double* KernelColumn(const Output& o, int u) const;
    // The band that holds output g of a sweep.
    double* BandOf(int g) const { return band + 2LL * g * wide.columns * bandStride; }
    void InverseColumns(const int* group, int count, bool transform, bool inSpectrum, int rows);
    void InverseRows(const SweepRows* outputs, int count, int x0, int y0, int rows, int cols, ConvolutionSink& sink);
    void PackRows(const double* from, int stride, int row);
    void HandRows(const double* from, int output, int x0, int y, int count, int cols, ConvolutionSink& sink) const;
    void StoreRows(const double* from, int count, int cols) const;
    void HandZeros(int output, int x0, int y0, int rows, int cols, ConvolutionSink& sink) const;

    int width = 0, height = 0, radius = 0;
    // A band holds wideTiles tiles of the wide shape, then one of the last
    // shape for the columns they leave; tileShape is the tile's at hand.
    RowShape wide, last;
    const RowShape* tileShape = &wide;
    int wideTiles = 0;
    LineShape columnLine;
    int bandRows = 0;  // valid rows of a tile: H - 2n
    int spectrumStride = 0, bandStride = 0;
    int slotCount = 0, outputCount = 0;
    Spectrum slotKinds[MAX_OUTPUTS] = {};  // per distinct kernel
    int largestGroup = 0;                  // outputs of one map
    int bandCount = 0;                     // bands besides the spectrum, for the outputs of one map
    int mapList[8] = {};
    int mapCount = 0;
    int twiddleCount = 0;

    unsigned char* arena = nullptr;
    long long arenaBytes = 0;
    double* kernelSpectra = nullptr;  // per slot: columns of ColumnStep doubles, bit-reversed in v
    double* spectrum = nullptr;       // the map's: columns x spectrumStride; a kernel's while preparing
    double* band = nullptr;           // per band: the valid rows after the column inverse, columns x bandStride
    double* line = nullptr;           // a line transform
    double* column = nullptr;         // another: a column, or the second of two row lines
    double* twiddles = nullptr;       // the line transforms' table (LineTransforms::BuildTwiddles)
    uint8_t* rowBits = nullptr;       // union of the map bits on each tile row
    int32_t* segments = nullptr;      // two rounded rows for the sink: TileColumns() each
    int32_t* zeros = nullptr;         // TileColumns() zeros, for the tiles where a map is empty
    Output* outputList = nullptr;

    long long skippedTiles = 0;
    LineTransforms transforms;
    double roundingBound = 0.0;
    double boundLimit = MAX_BOUND_LIMIT;
};
