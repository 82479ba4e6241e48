// The line transforms of the tile convolution: FFTs of a power of two
// complex values, at least 8, in radix-4 stages of decimation in frequency.
// The forward transform takes natural order and leaves the frequencies in
// bit-reversed order, unscaled; the inverse takes them so and gives natural
// order, scaled by the size. A product with a kernel spectrum is pointwise,
// so no permutation pass is ever needed.
//
// Complex values are (re, im) pairs of doubles. With wide vectors the
// stages run in AVX2 (wide_fft.*), to the same values.
#pragma once

#include <emmintrin.h>

// e^(-2*pi*i*index/count) for a power-of-two count of at least 8, computed
// without libm; its distance from the true root, |w' - w|, is below
// ROOT_ERROR.
void UnitRoot(int index, int count, double* re, double* im);
extern const double ROOT_ERROR;

// Complex values as __m128d (re, im); GCC's vector types may alias double.
inline __m128d* AsComplex(double* p) { return reinterpret_cast<__m128d*>(p); }
inline const __m128d* AsComplex(const double* p) { return reinterpret_cast<const __m128d*>(p); }
// The parts swapped, and one part negated.
inline __m128d Swap(__m128d a) { return _mm_shuffle_pd(a, a, 1); }
inline __m128d NegateLow(__m128d a) { return _mm_xor_pd(a, _mm_set_pd(0.0, -0.0)); }
inline __m128d NegateHigh(__m128d a) { return _mm_xor_pd(a, _mm_set_pd(-0.0, 0.0)); }

// How a kernel's spectrum column is kept: complex values paired as (real
// parts), (imaginary parts); real values; or real values folded, one for
// each frequency pair v, -v (see EvenProductStage).
enum class Spectrum { Complex, Real, Even };

// The transforms of one line length.
struct LineShape {
    int size = 0, log = 0;
    int stageQuarter[8] = {};  // radix-4 stages in forward order: butterfly span q
    int stageCount = 0;
    int* reversal = nullptr;   // bit-reversed position of each frequency: size ints

    // The stages for lineSize points; reversal is left null.
    void Use(int lineSize);
    // Fills the table at reversal.
    void BuildReversal();
};

// Complex values of the twiddle table for lines of up to `size` points.
int TwiddleCount(int size);

// The stages of one vector width (line_fft.cpp).
struct LineStages;

class LineTransforms {
public:
    // With wideVectors the processor must have AVX2 (WideVectorsRun).
    explicit LineTransforms(bool wideVectors);

    // Fills `count` (TwiddleCount) complex values at table, 16-byte aligned,
    // and transforms with them from then on.
    void BuildTwiddles(double* table, int count);

    // Every line (data, a, k, out) 16-byte aligned: the SSE2 stages load
    // whole complex values.
    void Forward(const LineShape& shape, double* data) const;
    void Inverse(const LineShape& shape, double* data) const;
    // The inverse of the pointwise product of a and a kernel spectrum
    // column k of the given kind, into out.
    void InverseOfProduct(const LineShape& shape, const double* a, Spectrum kind, const double* k,
                          double* out) const;

    bool WideVectors() const;

private:
    void InverseLaterStages(const LineShape& shape, double* data) const;
    const double* StageTwiddles(int q) const;

    const LineStages* const stages;
    const double* twiddles = nullptr;  // per span q and butterfly: w, w^2, w^3 as (c, c), (-s, s)
};
