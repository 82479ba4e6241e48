/*
 * Runs line transforms as separate stages, two complex values a vector. A stage of span q splits
 * blocks of 4q values into four of q, so forward stages go from large q to small: 16 values fit q
 * = 4 and then the last stage, while 32 fit q = 8, the eighth stage and then pairs. The inverse
 * mirrors these in opposite order and begins on bit-reversed input, so spectra are multiplied
 * without reordering. No stage divides, so a forward and inverse pass together scale by the number
 * of values.
 */
#include "wide_fft.h"

#include <immintrin.h>

namespace {

const double SQRT_HALF = 0.70710678118654752440;

[[gnu::target("avx2")]] inline __m256d Swap(__m256d a) { return _mm256_permute_pd(a, 5); }
// Xor with -0.0 flips just the sign bit. _mm256_set_pd lists the highest element first, so the
// flips land on elements 0 and 2, the real parts.
[[gnu::target("avx2")]] inline __m256d NegateLow(__m256d a) {
    return _mm256_xor_pd(a, _mm256_set_pd(0.0, -0.0, 0.0, -0.0));
}
[[gnu::target("avx2")]] inline __m256d NegateHigh(__m256d a) {
    return _mm256_xor_pd(a, _mm256_set_pd(-0.0, 0.0, -0.0, 0.0));
}
// -i(re + i im) is im - i re, so a swap and a sign flip replace a multiplication: (3, 4) becomes
// (4, -3).
[[gnu::target("avx2")]] inline __m256d TimesMinusI(__m256d a) { return NegateHigh(Swap(a)); }
[[gnu::target("avx2")]] inline __m256d TimesI(__m256d a) { return NegateLow(Swap(a)); }

// With cc = (c, c) and ss = (-s, s) this gives (re c - im s, im c + re s), the product with c +
// is.
[[gnu::target("avx2")]] inline __m256d Twiddle(__m256d a, __m256d cc, __m256d ss) {
    return _mm256_add_pd(_mm256_mul_pd(a, cc), _mm256_mul_pd(Swap(a), ss));
}
// Subtracting instead of adding negates s, so the inverse can read the same twiddle table as the
// forward stages.
[[gnu::target("avx2")]] inline __m256d TwiddleConj(__m256d a, __m256d cc, __m256d ss) {
    return _mm256_sub_pd(_mm256_mul_pd(a, cc), _mm256_mul_pd(Swap(a), ss));
}

[[gnu::target("avx2")]] inline __m256d Load(const double* p) { return _mm256_loadu_pd(p); }
[[gnu::target("avx2")]] inline void Store(double* p, __m256d v) { _mm256_storeu_pd(p, v); }

// The high complex value of `twiddled` beside the low one of `kept`.
[[gnu::target("avx2")]] inline __m256d HighFrom(__m256d kept, __m256d twiddled) {
    return _mm256_blend_pd(kept, twiddled, 0xC);
}
// (x0, x1) to (x0 + x1, x0 - x1).
[[gnu::target("avx2")]] inline __m256d Pair(__m256d v) {
    __m256d swapped = _mm256_permute2f128_pd(v, v, 1);
    // The subtraction is swapped - v because only its high half is kept, and there it holds x0 -
    // x1.
    return HighFrom(_mm256_add_pd(v, swapped), _mm256_sub_pd(swapped, v));
}

// Times e^(-i pi/4) and its cube, and their conjugates.
[[gnu::target("avx2")]] inline __m256d TimesEighthRoot(__m256d a) {
    return _mm256_mul_pd(_mm256_add_pd(a, NegateHigh(Swap(a))), _mm256_set1_pd(SQRT_HALF));
}
// -ia - a is (-1 - i)a, and scaling by the root of one half brings the factor to length 1: a = 1
// gives about (-0.707, -0.707).
[[gnu::target("avx2")]] inline __m256d TimesEighthRootCubed(__m256d a) {
    return _mm256_mul_pd(_mm256_sub_pd(NegateHigh(Swap(a)), a), _mm256_set1_pd(SQRT_HALF));
}
[[gnu::target("avx2")]] inline __m256d TimesEighthRootConj(__m256d a) {
    return _mm256_mul_pd(_mm256_add_pd(a, NegateLow(Swap(a))), _mm256_set1_pd(SQRT_HALF));
}
[[gnu::target("avx2")]] inline __m256d TimesEighthRootCubedConj(__m256d a) {
    return _mm256_mul_pd(_mm256_sub_pd(NegateLow(Swap(a)), a), _mm256_set1_pd(SQRT_HALF));
}

// The radix-4 butterfly's sums and differences on two butterflies at once.
[[gnu::target("avx2")]] inline void ForwardSums(__m256d* a, __m256d* b, __m256d* c, __m256d* d) {
    // The results come out in the order 0, 2, 1, 3: inputs 1, 2, 3, 4 give 10, -2, -2 + 2i, -2 -
    // 2i. That is why b later takes w^2 and c takes w.
    __m256d t0 = _mm256_add_pd(*a, *c), t2 = _mm256_sub_pd(*a, *c);
    __m256d t1 = _mm256_add_pd(*b, *d), t3 = TimesMinusI(_mm256_sub_pd(*b, *d));
    *a = _mm256_add_pd(t0, t1);
    *b = _mm256_sub_pd(t0, t1);
    *c = _mm256_add_pd(t2, t3);
    *d = _mm256_sub_pd(t2, t3);
}
[[gnu::target("avx2")]] inline void InverseSums(__m256d* a, __m256d* b, __m256d* c, __m256d* d) {
    // Fed with 10, -2, -2 + 2i, -2 - 2i, this returns 4, 8, 12, 16: the forward inputs times 4.
    __m256d a0 = _mm256_add_pd(*a, *b), a1 = _mm256_sub_pd(*a, *b);
    __m256d a2 = _mm256_add_pd(*c, *d), a3 = TimesI(_mm256_sub_pd(*c, *d));
    *a = _mm256_add_pd(a0, a2);
    *b = _mm256_add_pd(a1, a3);
    *c = _mm256_sub_pd(a0, a2);
    *d = _mm256_sub_pd(a1, a3);
}

// The inverse's span-1 level on two pairs (x0, x1), (x2, x3): PairStage's
// with PAIRS, else InverseFirstStage's.
template <bool PAIRS>
[[gnu::target("avx2")]] inline void FirstInverseLevel(__m256d low, __m256d high, double* x) {
    __m256d a = Pair(low), b = Pair(high);
    if (PAIRS) {
        Store(x, a);
        Store(x + 4, b);
        return;
    }
    // b is (x2 + x3, x2 - x3) here, and only the difference needs the factor i before the last
    // sums.
    b = HighFrom(b, TimesI(b));
    Store(x, _mm256_add_pd(a, b));
    Store(x + 4, _mm256_sub_pd(a, b));
}

// Four real kernel values k[0 .. 3] as (k0, k0, k1, k1) and (k2, k2, k3,
// k3), or with REVERSED as (k3, k3, k2, k2) and (k1, k1, k0, k0).
template <bool REVERSED>
[[gnu::target("avx2")]] inline void Broadcasts(const double* k, __m256d* first, __m256d* second) {
    // Each real value is doubled so that it scales both the re and the im of its complex value.
    __m256d all = Load(k);
    *first = _mm256_permute4x64_pd(all, REVERSED ? 0xAF : 0x50);
    *second = _mm256_permute4x64_pd(all, REVERSED ? 0x05 : 0xFA);
}

// The products go straight into the first inverse level, which saves a pass of storing and
// reloading them.
template <bool PAIRS, bool REVERSED>
[[gnu::target("avx2")]] inline void RealProductQuad(const double* a, const double* k, double* x) {
    __m256d first, second;
    Broadcasts<REVERSED>(k, &first, &second);
    FirstInverseLevel<PAIRS>(_mm256_mul_pd(Load(a), first), _mm256_mul_pd(Load(a + 4), second), x);
}

// There is no tail loop, so size must be a multiple of 4. Four complex values are 8 doubles but
// four kernel values only 4, hence the doubled offsets.
template <bool PAIRS>
[[gnu::target("avx2")]] void RealProducts(const double* a, const double* k, double* x, int size) {
    for (int i = 0; i < size; i += 4) RealProductQuad<PAIRS, false>(a + 2 * i, k + i, x + 2 * i);
}

// Uses the mirror symmetry of an even spectrum in bit-reversed order: within [block, 2 block)
// value n equals value 3 block - 1 - n, so 8 pairs with 15 and 11 with 12. The kernel column
// therefore holds size / 2 + 4 values, 12 for a size of 16. The first 8 are stored whole, so size
// must be at least 8.
template <bool PAIRS>
[[gnu::target("avx2")]] void EvenProducts(const double* a, const double* k, double* x, int size) {
    RealProductQuad<PAIRS, false>(a, k, x);
    RealProductQuad<PAIRS, false>(a + 8, k + 4, x + 8);
    for (int block = 8; block < size; block *= 2) {
        const int half = block / 2;
        // Earlier blocks used up half + 4 kernel values: block 8 reads k[8 .. 11], block 16 reads
        // k[12 .. 19].
        const double* kept = k + half + 4;
        for (int j = 0; j < half; j += 4)
            RealProductQuad<PAIRS, false>(a + 2 * (block + j), kept + j, x + 2 * (block + j));
        // The upper half walks the same kernel values backwards, by quads and within each quad:
        // for block 8, values 12 to 15 take k[11], k[10], k[9], k[8].
        const double* mirrored = a + 2 * (block + half);
        for (int j = 0; j < half; j += 4)
            RealProductQuad<PAIRS, true>(mirrored + 2 * j, kept + half - 4 - j, x + 2 * (block + half + j));
    }
}

}  // namespace

// Element k of a line of complex values is at x + 2 * k, so in doubles a
// butterfly's four values lie `span` = 2q apart: butterfly j of a block at p
// reads p + 2j, + span, + 2 span and + 3 span, two butterflies a vector.
[[gnu::target("avx2")]]
void ForwardStageWide(double* x, int size, int q, const double* tw) {
    const int span = 2 * q;
    for (double* p = x; p < x + 2 * size; p += 4 * span)
        for (int j = 0; j < q; j += 2) {
            // Two butterflies share 24 doubles of twiddles, so j = 2 starts at tw + 24. The table
            // restarts with every block.
            const double* w = tw + 12 * j;
            double* at = p + 2 * j;
            __m256d a = Load(at), b = Load(at + span), c = Load(at + 2 * span), d = Load(at + 3 * span);
            ForwardSums(&a, &b, &c, &d);
            Store(at, a);
            Store(at + span, Twiddle(b, Load(w + 8), Load(w + 12)));
            Store(at + 2 * span, Twiddle(c, Load(w), Load(w + 4)));
            Store(at + 3 * span, Twiddle(d, Load(w + 16), Load(w + 20)));
        }
}

[[gnu::target("avx2")]]
void InverseStageWide(double* x, int size, int q, const double* tw) {
    const int span = 2 * q;
    for (double* p = x; p < x + 2 * size; p += 4 * span)
        for (int j = 0; j < q; j += 2) {
            const double* w = tw + 12 * j;
            double* at = p + 2 * j;
            __m256d a = Load(at);
            // The twiddles come off before the sums, the reverse of the forward stage, which
            // applies them after.
            __m256d b = TwiddleConj(Load(at + span), Load(w + 8), Load(w + 12));
            __m256d c = TwiddleConj(Load(at + 2 * span), Load(w), Load(w + 4));
            __m256d d = TwiddleConj(Load(at + 3 * span), Load(w + 16), Load(w + 20));
            InverseSums(&a, &b, &c, &d);
            Store(at, a);
            Store(at + span, b);
            Store(at + 2 * span, c);
            Store(at + 3 * span, d);
        }
}

// Pairs of butterflies j = 0 and 1 (span 2): the high one's twiddles are -i
// and eighth roots.
[[gnu::target("avx2")]]
void ForwardEighthStageWide(double* x, int size) {
    for (double* p = x; p < x + 2 * size; p += 16) {
        // The low half of each vector is butterfly 0, whose twiddles are all 1, so HighFrom below
        // leaves it untouched and no table is needed.
        __m256d a = Load(p), b = Load(p + 4), c = Load(p + 8), d = Load(p + 12);
        ForwardSums(&a, &b, &c, &d);
        Store(p, a);
        Store(p + 4, HighFrom(b, TimesMinusI(b)));
        Store(p + 8, HighFrom(c, TimesEighthRoot(c)));
        Store(p + 12, HighFrom(d, TimesEighthRootCubed(d)));
    }
}

[[gnu::target("avx2")]]
void ForwardLastStageWide(double* x, int size) {
    for (double* p = x; p < x + 2 * size; p += 8) {
        __m256d low = Load(p), high = Load(p + 4);
        // With span 1 a single butterfly lies across both vectors, as (x0, x1) and (x2, x3), so
        // its second level is done inside a vector by Pair.
        __m256d difference = _mm256_sub_pd(low, high);
        Store(p, Pair(_mm256_add_pd(low, high)));
        Store(p + 4, Pair(HighFrom(difference, TimesMinusI(difference))));
    }
}

// Applied twice it gives back the input times 2, so the same stage serves both directions.
[[gnu::target("avx2")]]
void PairStageWide(double* x, int size) {
    for (double* p = x; p < x + 2 * size; p += 4) Store(p, Pair(Load(p)));
}

[[gnu::target("avx2")]]
void InverseEighthStageWide(double* x, int size) {
    for (double* p = x; p < x + 2 * size; p += 16) {
        __m256d a = Load(p), b = Load(p + 4), c = Load(p + 8), d = Load(p + 12);
        b = HighFrom(b, TimesI(b));
        c = HighFrom(c, TimesEighthRootConj(c));
        d = HighFrom(d, TimesEighthRootCubedConj(d));
        InverseSums(&a, &b, &c, &d);
        Store(p, a);
        Store(p + 4, b);
        Store(p + 8, c);
        Store(p + 12, d);
    }
}

[[gnu::target("avx2")]]
void InverseFirstStageWide(double* x, int size) {
    // Both vectors are loaded as arguments before anything is stored, so working in place is fine.
    for (double* p = x; p < x + 2 * size; p += 8) FirstInverseLevel<false>(Load(p), Load(p + 4), p);
}

[[gnu::target("avx2")]]
void RealProductStageWide(const double* a, const double* k, double* x, int size, bool pairs) {
    if (pairs)
        RealProducts<true>(a, k, x, size);
    else
        RealProducts<false>(a, k, x, size);
}

[[gnu::target("avx2")]]
void EvenProductStageWide(const double* a, const double* k, double* x, int size, bool pairs) {
    if (pairs)
        EvenProducts<true>(a, k, x, size);
    else
        EvenProducts<false>(a, k, x, size);
}
