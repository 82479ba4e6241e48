// The stages of the tile convolution's line transforms, two complex values
// per 256-bit vector, on processors with AVX2 (asked through WideVectorsRun
// first); the inverse's first level on the products with a real or a folded
// kernel spectrum too. They do the very operations of
// the SSE2 stages in the same order, without fused multiply-adds, so their
// results are the same values and the rounding bound stands (a twiddle of 1
// that the SSE2 stages leave out may turn a zero's sign, nothing else).
//
// Complex values are (re, im) pairs of doubles. A stage of span q (a
// multiple of 2) takes its twiddles for butterflies j and j + 1 (j even) as
// six 256-bit values from tw + 12 * j: w, w^2 and w^3, each as (c, c) and
// (-s, s) for j in the low half and j + 1 in the high half.
#pragma once

// Two decimation-in-frequency radix-2 levels (spans 2q and q) over `size`
// complex values at x; the outputs stay in the radix-2 (bit-reversed) order.
void ForwardStageWide(double* x, int size, int q, const double* tw);
// Exactly undoes ForwardStageWide's levels, scaled by 4.
void InverseStageWide(double* x, int size, int q, const double* tw);

// The stages of spans 2 and 1, and the lone level of an odd power of two.
void ForwardEighthStageWide(double* x, int size);
void ForwardLastStageWide(double* x, int size);
void PairStageWide(double* x, int size);
void InverseEighthStageWide(double* x, int size);
void InverseFirstStageWide(double* x, int size);

// The inverse's first level (PairStage's with `pairs`, else
// InverseFirstStage's) on the products of the column a with a real kernel
// column k, or a folded one, into x.
void RealProductStageWide(const double* a, const double* k, double* x, int size, bool pairs);
void EvenProductStageWide(const double* a, const double* k, double* x, int size, bool pairs);
