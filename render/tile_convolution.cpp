// Exact tile convolution by FFT. Layout and order of work:
//
// A real tile is transformed rows first, two rows packed into one complex
// line, and only the half spectrum u = 0 .. T/2 is kept (the rest is its
// conjugate mirror). The half spectrum is stored column-major, so the column
// transforms, the products with the kernel spectra and the inverse column
// transforms all run on contiguous lines (line_fft.*); the kernel spectra
// are kept in the lines' bit-reversed order. Kernels sit centred on the tile's
// origin, so that a point-symmetric kernel's spectrum is real and is kept as
// real values, and an even kernel's, also even in v, as one value per
// frequency pair v, -v. An output's inverse keeps only the valid rows after
// the column pass, and its rows are inverted two at a time as one complex
// line whose real and imaginary parts are the two rows, rounded into a
// scratch row pair and handed to the sink. Outputs of one map share the
// column sweeps as far as the band buffer allows; the last output of a map is
// inverted in the spent spectrum itself.
//
// Doubles never leave a function by value: on 32-bit x86 that would pass them
// on the x87 stack, and the no_x87 test keeps every x87 instruction out of
// this code, whose rounding bound counts SSE2 operations alone.
#include "tile_convolution.h"

#include <emmintrin.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <new>

namespace {

const double UNIT_ROUNDOFF = 0x1p-53;
const double SQRT5_ABOVE = 2.2360679775;  // sqrt(5) rounded up
const int MIN_SIDE = 8;
const int MAX_SIDE = 4096;
const int SPECTRUM_PAD = 4;  // complex values; breaks the power-of-two column stride
const long long MAX_ARENA = 0x7FFFFFFFLL;
const long long INT32_LIMIT = 0x7FFFFFFFLL;
// The arena comes as fresh pages, each first touched at about the cost of
// 10 000 units of TileWork (2.5 µs against line transforms of 0.25 ns a
// point and level here): a larger tile must save more than its pages cost.
const long long FRESH_BYTE_WORK = 2;
// Strided passes fetch the lines this many steps ahead: the hardware
// prefetchers do not follow strides of kilobytes.
const int PREFETCH_AHEAD = 8;


inline int Min(int a, int b) { return a < b ? a : b; }
inline int Max(int a, int b) { return a > b ? a : b; }

// The rounding analysis assumes round-to-nearest, and nearly every product
// raises the inexact exception; a host may have changed the mode or unmasked
// the exceptions.
class NearestRounding {
public:
    NearestRounding() : saved(_mm_getcsr()) { _mm_setcsr((saved & ~0x6000u) | 0x1F80u); }
    ~NearestRounding() { _mm_setcsr(saved); }
    NearestRounding(const NearestRounding&) = delete;
    NearestRounding& operator=(const NearestRounding&) = delete;

private:
    unsigned int saved;
};

// Frequency `at` of a line that packed two real rows, with its mirror
// frequency, gives both rows' values there, doubled.
inline void SplitAt(const __m128d* z, int at, int mirror, __m128d* d) {
    __m128d a = z[at], b = z[mirror];
    __m128d sum = _mm_add_pd(a, b), difference = _mm_sub_pd(a, b);
    d[0] = _mm_move_sd(difference, sum);
    d[1] = NegateHigh(_mm_shuffle_pd(sum, difference, 1));
}

// Frequency u of upper + i * lower, and its mirror, from both rows' values
// at u.
inline void PackAt(__m128d upper, __m128d lower, __m128d* at, __m128d* mirror) {
    __m128d swapped = Swap(lower);
    *at = _mm_add_pd(upper, NegateLow(swapped));
    *mirror = _mm_add_pd(NegateHigh(upper), swapped);
}

// Bit `count` of eight map bytes, one per byte.
inline __m128i MapBits(const uint8_t* p, __m128i count) {
    __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    // A 16-bit shift moves the neighbour's bits only to bit 8 - count and up.
    return _mm_and_si128(_mm_srl_epi16(bytes, count), _mm_set1_epi8(1));
}

// Four (upper, lower) pairs of 16-bit integers as four complex values.
inline void WidenPairs(__m128i pairs, __m128d* z) {
    __m128i low = _mm_unpacklo_epi16(pairs, _mm_setzero_si128());
    __m128i high = _mm_unpackhi_epi16(pairs, _mm_setzero_si128());
    z[0] = _mm_cvtepi32_pd(low);
    z[1] = _mm_cvtepi32_pd(_mm_srli_si128(low, 8));
    z[2] = _mm_cvtepi32_pd(high);
    z[3] = _mm_cvtepi32_pd(_mm_srli_si128(high, 8));
}

long long AlignUp(long long bytes) { return (bytes + 63) & ~63LL; }

// Hands each segment to out[output], a band of rows from firstRow on.
class BandArrays : public ConvolutionSink {
public:
    BandArrays(int32_t* const* bands, int frameWidth, int firstRow)
        : out(bands), width(frameWidth), firstRow(firstRow) {}
    void Receive(int output, int y, int x0, int count, const int32_t* values) override {
        int32_t* row = out[output] + static_cast<long long>(y - firstRow) * width + x0;
        std::memcpy(row, values, sizeof(int32_t) * count);
    }

private:
    int32_t* const* out;
    int width, firstRow;
};

}  // namespace

TileConvolution::TileConvolution(GlowVectors vectors)
    : transforms(vectors == GlowVectors::WIDEST && WideVectorsRun()) {}

TileConvolution::~TileConvolution() { Release(); }

void TileConvolution::Release() {
    delete[] arena;
    arena = nullptr;
    arenaBytes = 0;
    wide = last = RowShape();
    tileShape = &wide;
    columnLine = LineShape();
    wideTiles = bandRows = 0;
    kernelSpectra = spectrum = band = line = column = twiddles = nullptr;
    rowBits = nullptr;
    segments = zeros = nullptr;
    outputList = nullptr;
    skippedTiles = 0;
}

bool TileConvolution::CheckArguments(int n, const int32_t* const* kernels, int kernelCount,
                                     const ConvolutionOutput* outputs, int count) {
    // A frame side this far below INT_MAX keeps the tile arithmetic in range.
    if (width <= 0 || height <= 0 || width > INT_MAX - MAX_SIDE || height > INT_MAX - MAX_SIDE || n < 0 ||
        n > (MAX_SIDE - 2) / 2 || !kernels || !outputs || count <= 0 || count > MAX_OUTPUTS)
        return false;
    int kernelSide = 2 * n + 1;
    for (int j = 0; j < count; ++j) {
        const ConvolutionOutput& o = outputs[j];
        if (o.map < 0 || o.map > 7 || o.within < -1 || o.within > 7 || o.kernel < 0 || o.kernel >= kernelCount ||
            !kernels[o.kernel])
            return false;
        // Each output is at most the sum of its kernel's magnitudes.
        long long sum = 0;
        const int32_t* k = kernels[o.kernel];
        for (int i = 0; i < kernelSide * kernelSide; ++i) sum += k[i] < 0 ? -static_cast<long long>(k[i]) : k[i];
        if (sum > INT32_LIMIT) return false;
    }
    return true;
}

// One spectrum per distinct kernel, the maps in order of first use, and the
// most outputs any map has.
void TileConvolution::AssignSlots(const ConvolutionOutput* given, int count, int* slotKernels) {
    slotCount = mapCount = largestGroup = 0;
    for (int j = 0; j < count; ++j) {
        int slot = 0;
        while (slot < slotCount && slotKernels[slot] != given[j].kernel) ++slot;
        if (slot == slotCount) slotKernels[slotCount++] = given[j].kernel;
        int m = 0;
        while (m < mapCount && mapList[m] != given[j].map) ++m;
        if (m == mapCount) mapList[mapCount++] = given[j].map;
        int group = 0;
        for (int i = 0; i < count; ++i) group += given[i].map == given[j].map;
        largestGroup = Max(largestGroup, group);
    }
    // One band serves when some map has several outputs: more, to share the
    // spectrum's columns among more outputs, buy nothing measurable.
    bandCount = largestGroup > 1 ? 1 : 0;
}

// The most compact spectrum the kernel's symmetry allows.
Spectrum TileConvolution::KindOf(const int32_t* kernel) const {
    const int n = radius, kernelSide = 2 * n + 1;
    bool even = true, point = true;
    for (int dy = -n; dy <= n; ++dy)
        for (int dx = -n; dx <= n; ++dx) {
            const int32_t* row = kernel + (dy + n) * kernelSide + n;
            const int32_t* opposite = kernel + (n - dy) * kernelSide + n;
            even = even && row[dx] == row[-dx] && row[dx] == opposite[dx];
            point = point && row[dx] == opposite[-dx];
        }
    return even ? Spectrum::Even : point ? Spectrum::Real : Spectrum::Complex;
}

// Doubles per kernel spectrum column; an even one keeps positions 0 .. 7 and
// half of each later block (EvenProductStage).
int TileConvolution::ColumnStep(Spectrum kind) const {
    const int h = columnLine.size;
    switch (kind) {
        case Spectrum::Complex: return 2 * h;
        case Spectrum::Real: return h;
        case Spectrum::Even: return h / 2 + 4;
    }
    return 0;
}

// The largest 2-norm among the used kernels, rounded up.
void TileConvolution::KernelNorm(const int32_t* const* kernels, const int* slotKernels, double* norm) const {
    int cells = (2 * radius + 1) * (2 * radius + 1);
    double largest = 0.0;
    for (int slot = 0; slot < slotCount; ++slot) {
        const int32_t* k = kernels[slotKernels[slot]];
        double sum = 0.0;
        for (int i = 0; i < cells; ++i) sum += static_cast<double>(k[i]) * k[i];
        if (sum > largest) largest = sum;
    }
    // Recursive summation errs by less than cells units of 2^-53 relative;
    // the square root and this scaling add a unit each. Both margins are
    // taken twice over.
    largest *= 1.0 + (cells + 2.0) * 0x1p-52;
    _mm_store_sd(norm, _mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(largest)));
    *norm *= 1.0 + 0x1p-51;
}

// Every band the same: wideTiles tiles of tileWidth pixels, then one of
// lastWidth (at most tileWidth) for the columns they leave.
void TileConvolution::UseShape(int tileWidth, int lastWidth, int tileHeight) {
    for (RowShape* shape : {&wide, &last}) {
        shape->line.Use(shape == &wide ? tileWidth : lastWidth);
        shape->columns = shape->line.size / 2 + 1;
        shape->validColumns = shape->line.size - 2 * radius;
    }
    tileShape = &wide;
    wideTiles = (width + wide.validColumns - 1) / wide.validColumns - 1;
    columnLine.Use(tileHeight);
    bandRows = tileHeight - 2 * radius;
    spectrumStride = tileHeight + SPECTRUM_PAD;
    bandStride = ((bandRows + 3) & ~3) + 4;  // whole lines for row quads, off powers of two
    twiddleCount = TwiddleCount(Max(tileWidth, tileHeight));
}

// Whether the last tile is narrower, with kernel spectra and a bit reversal
// of its own.
bool TileConvolution::LastOwnShape() const { return last.line.size != wide.line.size; }

// Whether the columns the wide tiles leave fit the last one.
bool TileConvolution::LastFits() const { return width - wideTiles * wide.validColumns <= last.validColumns; }

// Places every buffer in one block at base (or only counts, with null);
// returns the bytes the block needs. The wide tiles' sizes serve the last.
long long TileConvolution::LayOut(unsigned char* base) {
    const bool lastOwn = LastOwnShape();
    long long complexBytes = 16, spectraDoubles = 0;
    for (int slot = 0; slot < slotCount; ++slot)
        spectraDoubles +=
            static_cast<long long>(wide.columns + (lastOwn ? last.columns : 0)) * ColumnStep(slotKinds[slot]);
    const long long sizes[] = {
        static_cast<long long>(sizeof(double)) * spectraDoubles,
        complexBytes * wide.columns * spectrumStride,
        complexBytes * bandCount * wide.columns * bandStride,
        complexBytes * Max(wide.line.size, columnLine.size),
        complexBytes * Max(wide.line.size, columnLine.size),
        complexBytes * twiddleCount,
        static_cast<long long>(sizeof(int)) * (wide.line.size + (lastOwn ? last.line.size : 0) + columnLine.size),
        static_cast<long long>(columnLine.size),
        static_cast<long long>(sizeof(int32_t)) * 2 * wide.validColumns,
        static_cast<long long>(sizeof(int32_t)) * wide.validColumns,
        static_cast<long long>(sizeof(Output)) * outputCount,
    };
    long long offsets[sizeof(sizes) / sizeof(sizes[0])];
    long long total = 0;
    for (unsigned i = 0; i < sizeof(sizes) / sizeof(sizes[0]); ++i) {
        offsets[i] = total;
        total += AlignUp(sizes[i]);
    }
    if (base) {
        unsigned char* at = reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(base) + 63) & ~uintptr_t(63));
        kernelSpectra = reinterpret_cast<double*>(at + offsets[0]);
        spectrum = reinterpret_cast<double*>(at + offsets[1]);
        band = reinterpret_cast<double*>(at + offsets[2]);
        line = reinterpret_cast<double*>(at + offsets[3]);
        column = reinterpret_cast<double*>(at + offsets[4]);
        twiddles = reinterpret_cast<double*>(at + offsets[5]);
        wide.line.reversal = reinterpret_cast<int*>(at + offsets[6]);
        last.line.reversal = lastOwn ? wide.line.reversal + wide.line.size : wide.line.reversal;
        columnLine.reversal = last.line.reversal + (lastOwn ? last.line.size : wide.line.size);
        rowBits = at + offsets[7];
        segments = reinterpret_cast<int32_t*>(at + offsets[8]);
        zeros = reinterpret_cast<int32_t*>(at + offsets[9]);
        outputList = reinterpret_cast<Output*>(at + offsets[10]);
    }
    return total + 63;
}

// Line transforms over the whole frame, each of L points weighed by
// L * log2(L).
long long TileConvolution::TileWork() const {
    long long bands = (height + bandRows - 1) / bandRows;
    return bands * (wideTiles * TileCost(wide) + TileCost(last));
}

// Per map, the tile's rows (two to a line) and the half spectrum's columns;
// per output, those columns and the valid rows.
long long TileConvolution::TileCost(const RowShape& shape) const {
    int rowsUsed = Min(bandRows, height);
    long long rowWork = static_cast<long long>(shape.line.size) * shape.line.log;
    long long columnWork = static_cast<long long>(columnLine.size) * columnLine.log;
    long long perMap = columnLine.size / 2 * rowWork + shape.columns * columnWork;
    long long perOutput = shape.columns * columnWork + (rowsUsed + 1) / 2 * rowWork;
    return mapCount * perMap + outputCount * perOutput;
}

// Percival's bound for FFT convolution, ||x|| ||y|| ((1+e)^3k (1+e sqrt5)^(3k+1)
// (1+b)^3k - 1) with k levels per transform, e the unit roundoff and b the
// twiddle error; three more (1+e) cover the additions that split packed
// forward lines and pack inverse ones, and one the average that folds an
// even kernel's spectrum (dropping a real spectrum's imaginary parts and
// averaging v with -v are projections, which only shrink the error). The
// product minus one is at most L + L^2 for the sum L of the exponents times
// their terms (L <= 1).
// ||x|| is at most that of a tile of ones, sqrt(W H), and a 2-D transform
// has the levels of its row and its column transforms. Computed for the
// wide tiles: their bound covers the narrower last one's.
void TileConvolution::BoundFor(double kernelNorm, double* bound) const {
    const int tileWidth = wide.line.size, tileHeight = columnLine.size;
    double k = wide.line.log + columnLine.log;
    double sum = (3.0 * k + 4.0) * UNIT_ROUNDOFF + (3.0 * k + 1.0) * SQRT5_ABOVE * UNIT_ROUNDOFF +
                 3.0 * k * ROOT_ERROR;
    double growth = sum + sum * sum;
    double ones;
    _mm_store_sd(&ones, _mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(static_cast<double>(tileWidth) * tileHeight)));
    // A small margin covers the rounding of this very computation, the
    // square root's included.
    *bound = ones * kernelNorm * growth * (1.0 + 0x1p-40);
}

// The tile of least work among those that fit the budget and the bound.
bool TileConvolution::ChooseShape(double kernelNorm, long long budgetBytes) {
    int bestWidth = 0, bestLast = 0, bestHeight = 0;
    long long bestWork = 0;
    double bestBound = 0.0;
    int smallest = MIN_SIDE;
    while (smallest < 2 * radius + 2) smallest *= 2;
    for (int h = smallest; h <= MAX_SIDE; h *= 2)
        for (int w = smallest; w <= MAX_SIDE; w *= 2)
            for (int lastWidth = smallest; lastWidth <= w; lastWidth *= 2) {
                UseShape(w, lastWidth, h);
                if (!LastFits()) continue;
                long long bytes = LayOut(nullptr);
                double bound;
                BoundFor(kernelNorm, &bound);
                if (bytes > budgetBytes || bytes > MAX_ARENA || !(bound < boundLimit)) continue;
                long long work = TileWork() + bytes * FRESH_BYTE_WORK;
                if (!bestWidth || work < bestWork) {
                    bestWidth = w;
                    bestLast = lastWidth;
                    bestHeight = h;
                    bestWork = work;
                    bestBound = bound;
                }
            }
    if (!bestWidth) return false;
    UseShape(bestWidth, bestLast, bestHeight);
    roundingBound = bestBound;
    return true;
}

// The transformed lines held rows row, row + 1 (first) and row + 2, row + 3
// (second) in their real and imaginary parts; a null line stands for zero
// rows. Their half spectra go to dest's columns at those rows, doubled (the
// halving is left to the kernel scale).
void TileConvolution::SplitLines(const double* first, const double* second, double* dest, int stride,
                                 int row) const {
    // Locals: stores through __m128d may alias the members.
    const int* rev = tileShape->line.reversal;
    const int mask = tileShape->line.size - 1, count = tileShape->columns;
    const __m128d* a = AsComplex(first);
    const __m128d* b = AsComplex(second);
    __m128d* d = AsComplex(dest) + row;
    __m128d zero = _mm_setzero_pd();
    for (int u = 0; u < count; ++u, d += stride) {
        _mm_prefetch(reinterpret_cast<const char*>(d + PREFETCH_AHEAD * stride), _MM_HINT_T0);
        int at = rev[u], mirror = rev[(mask + 1 - u) & mask];
        if (a)
            SplitAt(a, at, mirror, d);
        else
            d[0] = d[1] = zero;
        if (b)
            SplitAt(b, at, mirror, d + 2);
        else
            d[2] = d[3] = zero;
    }
}

void TileConvolution::TransformColumns(double* dest, int stride) const {
    for (int u = 0; u < tileShape->columns; ++u) transforms.Forward(columnLine, dest + 2 * u * stride);
}

// The kernel sits centred on the tile's origin, wrapped around: cell (dy + n,
// dx + n) at row dy and column dx modulo the tile's sides, which keeps a
// symmetric kernel's spectrum real. Its transform is left in the spectrum
// buffer.
void TileConvolution::TransformKernel(const int32_t* kernel) {
    for (int row = 0; row < columnLine.size; row += 4) {
        bool first = LoadKernelLine(kernel, row, line);
        bool second = LoadKernelLine(kernel, row + 2, column);
        SplitLines(first ? line : nullptr, second ? column : nullptr, spectrum, spectrumStride, row);
    }
    TransformColumns(spectrum, spectrumStride);
}

// The kernel's cells on tile row tileRow, or null for a row it misses.
const int32_t* TileConvolution::KernelRow(const int32_t* kernel, int tileRow) const {
    int dy = tileRow <= radius ? tileRow : tileRow - columnLine.size;
    return dy < -radius ? nullptr : kernel + (dy + radius) * (2 * radius + 1);
}

// Tile rows row and row + 1 of the kernel as one transformed line; false,
// with the line untouched, when the kernel misses both.
bool TileConvolution::LoadKernelLine(const int32_t* kernel, int row, double* into) const {
    const int32_t* upper = KernelRow(kernel, row);
    const int32_t* lower = KernelRow(kernel, row + 1);
    if (!upper && !lower) return false;
    __m128d* z = AsComplex(into);
    const int w = tileShape->line.size;
    for (int c = 0; c < w; ++c) z[c] = _mm_setzero_pd();
    for (int dx = -radius; dx <= radius; ++dx) {
        double a = upper ? upper[dx + radius] : 0, b = lower ? lower[dx + radius] : 0;
        z[dx & (w - 1)] = _mm_set_pd(b, a);
    }
    transforms.Forward(tileShape->line, into);
    return true;
}

// The kernel's transform, from the spectrum buffer into dest in its kind's
// layout, scaled to undo the doubling of both halves and the inverse
// transforms' W H. A symmetric kernel's imaginary parts are rounding errors
// and are dropped.
void TileConvolution::StoreKernel(Spectrum kind, double* dest) const {
    const __m128d scale = _mm_set1_pd(1.0 / (4.0 * tileShape->line.size * columnLine.size));
    const int step = ColumnStep(kind);
    for (int u = 0; u < tileShape->columns; ++u) {
        const __m128d* from = AsComplex(spectrum) + static_cast<long long>(u) * spectrumStride;
        double* to = dest + static_cast<long long>(u) * step;
        if (kind == Spectrum::Even) {
            StoreEvenColumn(reinterpret_cast<const double*>(from), to);
            continue;
        }
        for (int i = 0; i < columnLine.size; i += 2) {
            __m128d a = _mm_mul_pd(from[i], scale), b = _mm_mul_pd(from[i + 1], scale);
            if (kind == Spectrum::Real) {
                AsComplex(to)[i / 2] = _mm_unpacklo_pd(a, b);
                continue;
            }
            // Neighbours paired as (real parts), (imaginary parts).
            AsComplex(to)[i] = _mm_unpacklo_pd(a, b);
            AsComplex(to)[i + 1] = _mm_unpackhi_pd(a, b);
        }
    }
}

// A column of complex values whose exact values are real and equal at v and
// -v, folded: each position EvenProductStage reads gets the mean of the two
// real parts, scaled: positions 0 .. 7, then the first half of each later
// block.
void TileConvolution::StoreEvenColumn(const double* from, double* to) const {
    const int h = columnLine.size;
    const int* reversal = columnLine.reversal;
    const double halfScale = 0.5 / (4.0 * tileShape->line.size * h);
    auto fold = [&](int i, double* into) {
        int mirror = reversal[(h - reversal[i]) & (h - 1)];  // the reversal is its own inverse
        *into = (from[2 * i] + from[2 * mirror]) * halfScale;
    };
    for (int i = 0; i < 8; ++i) fold(i, to + i);  // h is at least 8
    for (int block = 8; block < h; block *= 2)
        for (int i = block; i < block + block / 2; ++i) fold(i, to + i - block / 2 + 4);
}

bool TileConvolution::Prepare(int frameWidth, int frameHeight, int n, const int32_t* const* kernels,
                              int kernelCount, const ConvolutionOutput* outputs, int count,
                              long long budgetBytes) {
    Release();
    width = frameWidth;
    height = frameHeight;
    radius = n;
    if (!CheckArguments(n, kernels, kernelCount, outputs, count)) return false;
    NearestRounding rounding;
    int slotKernels[MAX_OUTPUTS];
    outputCount = count;
    AssignSlots(outputs, count, slotKernels);
    for (int slot = 0; slot < slotCount; ++slot) slotKinds[slot] = KindOf(kernels[slotKernels[slot]]);
    double norm;
    KernelNorm(kernels, slotKernels, &norm);

    if (!ChooseShape(norm, budgetBytes)) {
        Release();
        return false;
    }
    long long bytes = LayOut(nullptr);
    arena = new (std::nothrow) unsigned char[static_cast<size_t>(bytes)];
    if (!arena) {
        Release();
        return false;
    }
    arenaBytes = bytes;
    LayOut(arena);
    transforms.BuildTwiddles(twiddles, twiddleCount);
    wide.line.BuildReversal();
    if (LastOwnShape()) last.line.BuildReversal();
    columnLine.BuildReversal();
    for (int c = 0; c < wide.validColumns; ++c) zeros[c] = 0;
    double* wideSpectra[MAX_OUTPUTS];
    double* lastSpectra[MAX_OUTPUTS];
    tileShape = &wide;
    double* after = TransformKernels(kernels, slotKernels, kernelSpectra, wideSpectra);
    tileShape = &last;
    if (LastOwnShape())
        TransformKernels(kernels, slotKernels, after, lastSpectra);
    else
        std::copy(wideSpectra, wideSpectra + slotCount, lastSpectra);
    tileShape = &wide;
    ListOutputs(outputs, slotKernels, wideSpectra, lastSpectra);
    return true;
}

// Every slot's kernel spectrum for the tiles of the row shape at hand, one
// after another from `at`; returns where the last ends.
double* TileConvolution::TransformKernels(const int32_t* const* kernels, const int* slotKernels, double* at,
                                          double** slotSpectra) {
    for (int slot = 0; slot < slotCount; ++slot) {
        slotSpectra[slot] = at;
        TransformKernel(kernels[slotKernels[slot]]);
        StoreKernel(slotKinds[slot], at);
        at += static_cast<long long>(tileShape->columns) * ColumnStep(slotKinds[slot]);
    }
    return at;
}

// Each output's map and kernel spectra.
void TileConvolution::ListOutputs(const ConvolutionOutput* given, const int* slotKernels,
                                  double* const* wideSpectra, double* const* lastSpectra) {
    for (int j = 0; j < outputCount; ++j) {
        int slot = 0;
        while (slotKernels[slot] != given[j].kernel) ++slot;
        outputList[j] = {given[j].map, given[j].within, slotKinds[slot], ColumnStep(slotKinds[slot]),
                         {wideSpectra[slot], lastSpectra[slot]}};
    }
}

bool TileConvolution::ConvolveBand(const uint8_t* maps, int y0, ConvolutionSink& sink) {
    if (!arena || !maps || y0 < 0 || y0 >= height) return false;
    NearestRounding rounding;
    int rows = Min(bandRows, height - y0);
    for (int t = 0; t < wideTiles; ++t)
        ConvolveTile(maps, t * wide.validColumns, y0, rows, wide.validColumns, sink);
    const int x0 = wideTiles * wide.validColumns;
    tileShape = &last;
    ConvolveTile(maps, x0, y0, rows, width - x0, sink);
    tileShape = &wide;
    return true;
}

bool TileConvolution::ConvolveBand(const uint8_t* maps, int y0, int32_t* const* out) {
    if (!arena || !out) return false;
    for (int j = 0; j < outputCount; ++j)
        if (!out[j]) return false;
    BandArrays arrays(out, width, y0);
    return ConvolveBand(maps, y0, arrays);
}

void TileConvolution::ConvolveTile(const uint8_t* maps, int x0, int y0, int rows, int cols, ConvolutionSink& sink) {
    ScanRows(maps, x0, y0);
    unsigned present = 0;
    for (int r = 0; r < columnLine.size; ++r) present |= rowBits[r];
    for (int i = 0; i < mapCount; ++i) {
        int m = mapList[i];
        int group[MAX_OUTPUTS], count = 0;
        const bool mapPresent = (present >> m) & 1;
        for (int j = 0; j < outputCount; ++j) {
            const Output& o = outputList[j];
            if (o.map != m) continue;
            if (mapPresent && (o.within < 0 || ((present >> o.within) & 1))) {
                group[count++] = j;
                continue;
            }
            if (mapPresent) ++skippedTiles;  // wanted nowhere in this tile
            HandZeros(j, x0, y0, rows, cols, sink);
        }
        if (!count) continue;
        TransformRows(maps, m, x0, y0);
        InvertGroup(group, count, x0, y0, rows, cols, sink);
    }
}

// The outputs of one map, as many at a time as there are bands for them:
// each sweep over the spectrum's columns serves all its outputs while a
// column is at hand. The last sweep also keeps an output in the spectrum
// itself, whose columns are spent by then.
void TileConvolution::InvertGroup(const int* group, int count, int x0, int y0, int rows, int cols,
                                  ConvolutionSink& sink) {
    for (int done = 0; done < count;) {
        bool finalSweep = count - done <= bandCount + 1;
        int sweep = finalSweep ? count - done : bandCount;
        InverseColumns(group + done, sweep, done == 0, finalSweep, rows);
        SweepRows rowsOf[MAX_OUTPUTS];
        for (int g = 0; g < sweep; ++g) {
            bool inSpectrum = finalSweep && g == sweep - 1;
            rowsOf[g] = {inSpectrum ? spectrum : BandOf(g),
                         inSpectrum ? spectrumStride : bandStride, group[done + g]};
        }
        InverseRows(rowsOf, sweep, x0, y0, rows, cols, sink);
        done += sweep;
    }
}

void TileConvolution::InputColumns(int x0, int* begin, int* end) const {
    *begin = Max(0, radius - x0);
    *end = Min(tileShape->line.size, width - x0 + radius);
}

// Tile row r reads frame row y0 - n + r, columns x0 - n onwards.
void TileConvolution::ScanRows(const uint8_t* maps, int x0, int y0) {
    int begin, end;
    InputColumns(x0, &begin, &end);
    for (int r = 0; r < columnLine.size; ++r) {
        int y = y0 - radius + r;
        if (y < 0 || y >= height) {
            rowBits[r] = 0;
            continue;
        }
        const uint8_t* p = maps + static_cast<long long>(y) * width;
        __m128i bits = _mm_setzero_si128();
        int c = begin + x0 - radius, stop = end + x0 - radius;
        for (; c + 16 <= stop; c += 16) bits = _mm_or_si128(bits, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + c)));
        bits = _mm_or_si128(bits, _mm_srli_si128(bits, 8));
        bits = _mm_or_si128(bits, _mm_srli_si128(bits, 4));
        bits = _mm_or_si128(bits, _mm_srli_si128(bits, 2));
        bits = _mm_or_si128(bits, _mm_srli_si128(bits, 1));
        unsigned found = static_cast<unsigned>(_mm_cvtsi128_si32(bits)) & 0xFF;
        for (; c < stop; ++c) found |= p[c];
        rowBits[r] = static_cast<uint8_t>(found);
    }
}

// The row half of the map's forward transform, into the spectrum buffer,
// four rows at a time.
void TileConvolution::TransformRows(const uint8_t* maps, int map, int x0, int y0) {
    for (int row = 0; row < columnLine.size; row += 4) {
        bool first = LoadMapLines(maps, map, x0, y0, row, line);
        bool second = LoadMapLines(maps, map, x0, y0, row + 2, column);
        SplitLines(first ? line : nullptr, second ? column : nullptr, spectrum, spectrumStride, row);
    }
}

// Tile rows row and row + 1 of the map as one transformed line; false, with
// the line untouched, when both rows are empty.
bool TileConvolution::LoadMapLines(const uint8_t* maps, int map, int x0, int y0, int row, double* into) {
    bool upperSet = (rowBits[row] >> map) & 1, lowerSet = (rowBits[row + 1] >> map) & 1;
    if (!upperSet && !lowerSet) return false;
    int begin, end;
    InputColumns(x0, &begin, &end);
    // Only rows in the frame carry a bit, so only theirs are looked up.
    auto frameRow = [&](int r) { return maps + static_cast<long long>(y0 - radius + r) * width; };
    LoadMapLine(upperSet ? frameRow(row) : nullptr, lowerSet ? frameRow(row + 1) : nullptr, map, x0 - radius, begin,
                end, into);
    transforms.Forward(tileShape->line, into);
    return true;
}

// Bit `map` of the frame rows upper and lower into the line's real and
// imaginary parts; line column c reads frame column c + shift, for c in
// begin .. end - 1, and null rows read as zero.
void TileConvolution::LoadMapLine(const uint8_t* upper, const uint8_t* lower, int map, int shift, int begin,
                                  int end, double* into) const {
    __m128d* z = AsComplex(into);
    const int n = tileShape->line.size;
    __m128d zero = _mm_setzero_pd();
    for (int c = 0; c < begin; ++c) z[c] = zero;
    for (int c = end; c < n; ++c) z[c] = zero;
    __m128i count = _mm_cvtsi32_si128(map), none = _mm_setzero_si128();
    int c = begin;
    for (; c + 8 <= end; c += 8) {
        __m128i a = upper ? MapBits(upper + c + shift, count) : none;
        __m128i b = lower ? MapBits(lower + c + shift, count) : none;
        __m128i pairs = _mm_unpacklo_epi8(a, b);  // upper, lower, upper, ... as bytes
        WidenPairs(_mm_unpacklo_epi8(pairs, none), z + c);
        WidenPairs(_mm_unpackhi_epi8(pairs, none), z + c + 4);
    }
    for (; c < end; ++c) {
        int a = upper ? (upper[c + shift] >> map) & 1 : 0, b = lower ? (lower[c + shift] >> map) & 1 : 0;
        z[c] = _mm_cvtepi32_pd(_mm_set_epi32(0, 0, b, a));
    }
}

// Column u of the output's kernel spectrum for the tile at hand.
const double* TileConvolution::KernelColumn(const Output& o, int u) const {
    return o.spectra[tileShape == &wide ? 0 : 1] + static_cast<long long>(u) * o.columnStep;
}

// Multiplies each spectrum column by the kernels of the outputs group[0 ..
// count - 1], inverts the products and keeps the tile rows n .. n + rows - 1
// (the valid ones) in the bands' columns, the last output's in the spectrum
// column itself with inSpectrum. With transform set, each spectrum column is
// first transformed in place.
void TileConvolution::InverseColumns(const int* group, int count, bool transform, bool inSpectrum, int rows) {
    const __m128d* valid = AsComplex(column) + radius;
    const int filled = (rows + 3) & ~3;  // zeros after the last row complete a quad
    const int spectrumStep = 2 * spectrumStride;
    double* s = spectrum;
    for (int u = 0; u < tileShape->columns; ++u, s += spectrumStep) {
        if (transform) transforms.Forward(columnLine, s);
        for (int g = 0; g < count; ++g) {
            const Output& o = outputList[group[g]];
            transforms.InverseOfProduct(columnLine, s, o.kind, KernelColumn(o, u), column);
            const bool intoSpectrum = inSpectrum && g == count - 1;
            __m128d* b = intoSpectrum ? AsComplex(s) : AsComplex(BandOf(g)) + u * bandStride;
            int i = 0;
            for (; i < rows; ++i) b[i] = valid[i];
            for (; i < filled; ++i) b[i] = _mm_setzero_pd();
        }
    }
}

// The band rows of a sweep's outputs four at a time (two packed lines,
// inverted, rounded and handed to the sink as frame lines y0 onwards),
// output after output for the same rows: what the sink adds to those lines
// is still in the cache for the next output.
void TileConvolution::InverseRows(const SweepRows* outputs, int count, int x0, int y0, int rows, int cols,
                                  ConvolutionSink& sink) {
    for (int i = 0; i < rows; i += 4) {
        int quad = Min(4, rows - i);
        for (int g = 0; g < count; ++g) {
            const SweepRows& o = outputs[g];
            PackRows(o.from, o.stride, i);
            transforms.Inverse(tileShape->line, line);
            HandRows(line, o.output, x0, y0 + i, Min(2, quad), cols, sink);
            if (quad <= 2) continue;
            transforms.Inverse(tileShape->line, column);
            HandRows(column, o.output, x0, y0 + i + 2, quad - 2, cols, sink);
        }
    }
}

// The count (1 or 2) rows of a line, frame lines y and y + 1, to the sink.
void TileConvolution::HandRows(const double* from, int output, int x0, int y, int count, int cols,
                               ConvolutionSink& sink) const {
    StoreRows(from, count, cols);
    sink.Receive(output, y, x0, cols, segments);
    if (count == 2) sink.Receive(output, y + 1, x0, cols, segments + wide.validColumns);
}

// A line's valid columns, rounded: the real parts to the first segment row,
// the imaginary parts (with count 2) to the second. In range of int32: every
// sum is at most its kernel's magnitudes, at most 2^31 - 1 (CheckArguments),
// and off by less than 1/4.
void TileConvolution::StoreRows(const double* from, int count, int cols) const {
    const __m128d* z = AsComplex(from) + radius;
    int32_t* out = segments;
    int32_t* lower = segments + wide.validColumns;
    int c = 0;
    for (; c + 2 <= cols; c += 2) {
        // Both columns' upper values, then both lower ones.
        __m128i v = _mm_unpacklo_epi32(_mm_cvtpd_epi32(z[c]), _mm_cvtpd_epi32(z[c + 1]));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + c), v);
        if (count == 2) _mm_storel_epi64(reinterpret_cast<__m128i*>(lower + c), _mm_srli_si128(v, 8));
    }
    if (c < cols) {
        __m128i v = _mm_cvtpd_epi32(z[c]);
        out[c] = _mm_cvtsi128_si32(v);
        if (count == 2) lower[c] = _mm_cvtsi128_si32(_mm_srli_si128(v, 4));
    }
}

// The full spectra of band rows row + i * (row + 1) into line and row + 2 +
// i * (row + 3) into column, in bit-reversed order, from their half spectra
// (the band's zeros stand in for rows past its end). At u = 0 and T/2 the
// rows' values are real in exact arithmetic, so only their real parts are
// taken.
void TileConvolution::PackRows(const double* from, int stride, int row) {
    const int* rev = tileShape->line.reversal;
    const int n = tileShape->line.size, half = n / 2;
    const __m128d* p = AsComplex(from) + row;
    __m128d* first = AsComplex(line);
    __m128d* second = AsComplex(column);
    for (int u = 0; u <= half; u += half) {
        const __m128d* h = p + u * stride;
        first[rev[u]] = _mm_unpacklo_pd(h[0], h[1]);
        second[rev[u]] = _mm_unpacklo_pd(h[2], h[3]);
    }
    const __m128d* h = p + stride;
    for (int u = 1; u < half; ++u, h += stride) {
        _mm_prefetch(reinterpret_cast<const char*>(h + PREFETCH_AHEAD * stride), _MM_HINT_T0);
        int at = rev[u], mirror = rev[n - u];
        PackAt(h[0], h[1], first + at, first + mirror);
        PackAt(h[2], h[3], second + at, second + mirror);
    }
}

void TileConvolution::HandZeros(int output, int x0, int y0, int rows, int cols, ConvolutionSink& sink) const {
    for (int i = 0; i < rows; ++i) sink.Receive(output, y0 + i, x0, cols, zeros);
}
