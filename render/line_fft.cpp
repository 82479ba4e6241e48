// Doubles never leave a function by value: on 32-bit x86 that would pass them
// on the x87 stack, and the no_x87 test keeps every x87 instruction out of
// this code, whose rounding bound counts SSE2 operations alone.
#include "line_fft.h"

#include "wide_fft.h"

namespace {

const double SQRT_HALF = 0.70710678118654752440;

// Taylor coefficients of cos(t*pi/4) and sin(t*pi/4) / t in powers of t^2;
// the first left out is below 1e-20 for t in [0, 1].
const double COS_TERMS[] = {
    1.0,
    -3.084251375340424568385778e-1,
    1.585434424381550085228521e-2,
    -3.259918869273900136414318e-4,
    3.590860448591510079069204e-6,
    -2.461136950494199754009084e-8,
    1.150115912797405152263251e-10,
    -3.898073171259675440118340e-13,
    1.001886461636272027925081e-15,
    -2.019653396886682038088924e-18,
};
const double SIN_TERMS[] = {
    7.853981633974483096156608e-1,
    -8.074551218828078170696957e-2,
    2.490394570192720160015798e-3,
    -3.657620418217725078660519e-5,
    3.133616890378121520950408e-7,
    -1.757247673443401045145771e-9,
    6.948453273886629408905341e-12,
    -2.041026339664144052880318e-14,
    4.628704628834682973557622e-17,
    -8.348589834811672739380400e-20,
};
const int TERM_COUNT = sizeof(COS_TERMS) / sizeof(COS_TERMS[0]);

// cos and sin of t*pi/4 for t in [0, 1] with t*t exact (t has few bits).
// Horner's rule leaves each within about 1.5 units of 2^-53.
void OctantRoot(double t, double* c, double* s) {
    double u = t * t;
    double pc = COS_TERMS[TERM_COUNT - 1], ps = SIN_TERMS[TERM_COUNT - 1];
    for (int k = TERM_COUNT - 2; k >= 0; --k) {
        pc = pc * u + COS_TERMS[k];
        ps = ps * u + SIN_TERMS[k];
    }
    *c = pc;
    *s = ps * t;
}

inline __m128d TimesMinusI(__m128d a) { return NegateHigh(Swap(a)); }
inline __m128d TimesI(__m128d a) { return NegateLow(Swap(a)); }

// a * w with w given as (c, c) and (-s, s): the textbook product, whose
// relative error is below sqrt(5) units of 2^-53.
inline __m128d Twiddle(__m128d a, __m128d cc, __m128d ss) {
    return _mm_add_pd(_mm_mul_pd(a, cc), _mm_mul_pd(Swap(a), ss));
}
inline __m128d TwiddleConj(__m128d a, __m128d cc, __m128d ss) {
    return _mm_sub_pd(_mm_mul_pd(a, cc), _mm_mul_pd(Swap(a), ss));
}
// Times e^(-i pi/4) and its cube, and their conjugates: a sum or
// difference of the parts, scaled by sqrt(1/2). Three roundings a part stay
// within what the bound allows a tabled twiddle and its product.
inline __m128d TimesEighthRoot(__m128d a) {
    return _mm_mul_pd(_mm_add_pd(a, NegateHigh(Swap(a))), _mm_set1_pd(SQRT_HALF));
}
inline __m128d TimesEighthRootCubed(__m128d a) {
    return _mm_mul_pd(_mm_sub_pd(NegateHigh(Swap(a)), a), _mm_set1_pd(SQRT_HALF));
}
inline __m128d TimesEighthRootConj(__m128d a) {
    return _mm_mul_pd(_mm_add_pd(a, NegateLow(Swap(a))), _mm_set1_pd(SQRT_HALF));
}
inline __m128d TimesEighthRootCubedConj(__m128d a) {
    return _mm_mul_pd(_mm_sub_pd(NegateLow(Swap(a)), a), _mm_set1_pd(SQRT_HALF));
}


// The butterfly's sums and differences, in place; the last three outputs
// still want the twiddles w^2, w and w^3.
inline void ForwardSums(__m128d* a, __m128d* b, __m128d* c, __m128d* d) {
    __m128d t0 = _mm_add_pd(*a, *c), t2 = _mm_sub_pd(*a, *c);
    __m128d t1 = _mm_add_pd(*b, *d), t3 = TimesMinusI(_mm_sub_pd(*b, *d));
    *a = _mm_add_pd(t0, t1);
    *b = _mm_sub_pd(t0, t1);
    *c = _mm_add_pd(t2, t3);
    *d = _mm_sub_pd(t2, t3);
}

// Twiddle e of butterfly j (e = 0 .. 5: w, w^2 and w^3, each as (c, c)
// then (-s, s)). Butterflies j and j + 1 (j even) sit side by side, as the
// wide stages load them.
inline int TwiddleAt(int j, int e) { return 12 * (j >> 1) + 2 * e + (j & 1); }
// Butterfly j's twiddles: twiddle e at [2 * e].
inline const __m128d* TwiddlesOf(const __m128d* tw, int j) { return tw + TwiddleAt(j, 0); }

// Two decimation-in-frequency radix-2 levels (spans 2q and q) merged; the
// outputs stay in the radix-2 (bit-reversed) order.
void ForwardStage(__m128d* x, int size, int q, const __m128d* tw) {
    for (int start = 0; start < size; start += 4 * q) {
        __m128d* p = x + start;
        ForwardSums(p, p + q, p + 2 * q, p + 3 * q);  // j = 0: the twiddles are 1
        for (int j = 1; j < q; ++j) {
            const __m128d* w = TwiddlesOf(tw, j);
            __m128d a = p[j], b = p[j + q], c = p[j + 2 * q], d = p[j + 3 * q];
            ForwardSums(&a, &b, &c, &d);
            p[j] = a;
            p[j + q] = Twiddle(b, w[4], w[6]);
            p[j + 2 * q] = Twiddle(c, w[0], w[2]);
            p[j + 3 * q] = Twiddle(d, w[8], w[10]);
        }
    }
}

// ForwardStage for q = 2, whose twiddles are -i and eighth roots.
void ForwardEighthStage(__m128d* x, int size) {
    for (int start = 0; start < size; start += 8) {
        __m128d* p = x + start;
        ForwardSums(p, p + 2, p + 4, p + 6);
        __m128d a = p[1], b = p[3], c = p[5], d = p[7];
        ForwardSums(&a, &b, &c, &d);
        p[1] = a;
        p[3] = TimesMinusI(b);
        p[5] = TimesEighthRoot(c);
        p[7] = TimesEighthRootCubed(d);
    }
}

// ForwardStage for q = 1, without twiddles.
void ForwardLastStage(__m128d* x, int size) {
    for (int start = 0; start < size; start += 4) {
        __m128d* p = x + start;
        ForwardSums(p, p + 1, p + 2, p + 3);
    }
}

// Undoes ForwardSums, scaled by 4, once the twiddles are undone.
inline void InverseSums(__m128d* a, __m128d* b, __m128d* c, __m128d* d) {
    __m128d a0 = _mm_add_pd(*a, *b), a1 = _mm_sub_pd(*a, *b);
    __m128d a2 = _mm_add_pd(*c, *d), a3 = TimesI(_mm_sub_pd(*c, *d));
    *a = _mm_add_pd(a0, a2);
    *b = _mm_add_pd(a1, a3);
    *c = _mm_sub_pd(a0, a2);
    *d = _mm_sub_pd(a1, a3);
}

// Exactly undoes ForwardStage's levels, scaled by 4.
void InverseStage(__m128d* x, int size, int q, const __m128d* tw) {
    for (int start = 0; start < size; start += 4 * q) {
        __m128d* p = x + start;
        InverseSums(p, p + q, p + 2 * q, p + 3 * q);
        for (int j = 1; j < q; ++j) {
            const __m128d* w = TwiddlesOf(tw, j);
            __m128d a = p[j];
            __m128d b = TwiddleConj(p[j + q], w[4], w[6]);
            __m128d c = TwiddleConj(p[j + 2 * q], w[0], w[2]);
            __m128d d = TwiddleConj(p[j + 3 * q], w[8], w[10]);
            InverseSums(&a, &b, &c, &d);
            p[j] = a;
            p[j + q] = b;
            p[j + 2 * q] = c;
            p[j + 3 * q] = d;
        }
    }
}

void InverseEighthStage(__m128d* x, int size) {
    for (int start = 0; start < size; start += 8) {
        __m128d* p = x + start;
        InverseSums(p, p + 2, p + 4, p + 6);
        __m128d a = p[1], b = TimesI(p[3]), c = TimesEighthRootConj(p[5]), d = TimesEighthRootCubedConj(p[7]);
        InverseSums(&a, &b, &c, &d);
        p[1] = a;
        p[3] = b;
        p[5] = c;
        p[7] = d;
    }
}

void InverseFirstStage(__m128d* x, int size) {
    for (int start = 0; start < size; start += 4) {
        __m128d* p = x + start;
        InverseSums(p, p + 1, p + 2, p + 3);
    }
}

// The products a[i] * b and a[i + 1] * b' for a kernel pair b, b' kept as
// (real parts) and (imaginary parts): the kernel needs no shuffling.
inline void PairProducts(__m128d a0, __m128d a1, __m128d bRe, __m128d bIm, __m128d* p0, __m128d* p1) {
    __m128d re = _mm_unpacklo_pd(a0, a1), im = _mm_unpackhi_pd(a0, a1);
    __m128d productRe = _mm_sub_pd(_mm_mul_pd(re, bRe), _mm_mul_pd(im, bIm));
    __m128d productIm = _mm_add_pd(_mm_mul_pd(re, bIm), _mm_mul_pd(im, bRe));
    *p0 = _mm_unpacklo_pd(productRe, productIm);
    *p1 = _mm_unpackhi_pd(productRe, productIm);
}

// InverseFirstStage on the products of a and the paired kernel b, into x.
void ProductFirstStage(const __m128d* a, const __m128d* b, __m128d* x, int size) {
    for (int start = 0; start < size; start += 4) {
        __m128d p[4];
        PairProducts(a[start], a[start + 1], b[start], b[start + 1], p, p + 1);
        PairProducts(a[start + 2], a[start + 3], b[start + 2], b[start + 3], p + 2, p + 3);
        InverseSums(p, p + 1, p + 2, p + 3);
        for (int k = 0; k < 4; ++k) x[start + k] = p[k];
    }
}

// The lone level of an odd power of two: span 1, no twiddles.
void PairStage(__m128d* x, int size) {
    for (int i = 0; i < size; i += 2) {
        __m128d a = x[i], b = x[i + 1];
        x[i] = _mm_add_pd(a, b);
        x[i + 1] = _mm_sub_pd(a, b);
    }
}

// PairStage on the products of a and the paired kernel b, into x.
void ProductPairStage(const __m128d* a, const __m128d* b, __m128d* x, int size) {
    for (int i = 0; i < size; i += 2) {
        __m128d p, q;
        PairProducts(a[i], a[i + 1], b[i], b[i + 1], &p, &q);
        x[i] = _mm_add_pd(p, q);
        x[i + 1] = _mm_sub_pd(p, q);
    }
}

// Four real kernel values from k as (k, k) lanes: k[0] .. k[3], or with
// REVERSED k[3] .. k[0].
template <bool REVERSED>
inline void Broadcasts(const double* k, __m128d* b) {
    __m128d low = _mm_load_pd(k), high = _mm_load_pd(k + 2);
    if (REVERSED) {
        b[0] = _mm_unpackhi_pd(high, high);
        b[1] = _mm_unpacklo_pd(high, high);
        b[2] = _mm_unpackhi_pd(low, low);
        b[3] = _mm_unpacklo_pd(low, low);
    } else {
        b[0] = _mm_unpacklo_pd(low, low);
        b[1] = _mm_unpackhi_pd(low, low);
        b[2] = _mm_unpacklo_pd(high, high);
        b[3] = _mm_unpackhi_pd(high, high);
    }
}

// The products of a[0 .. 3] and four real kernel values at k, through the
// inverse's first level: PairStage's with PAIRS, else InverseFirstStage's.
template <bool PAIRS, bool REVERSED>
inline void RealProductQuad(const __m128d* a, const double* k, __m128d* x) {
    __m128d b[4];
    Broadcasts<REVERSED>(k, b);
    __m128d p0 = _mm_mul_pd(a[0], b[0]), p1 = _mm_mul_pd(a[1], b[1]);
    __m128d p2 = _mm_mul_pd(a[2], b[2]), p3 = _mm_mul_pd(a[3], b[3]);
    if (PAIRS) {
        x[0] = _mm_add_pd(p0, p1);
        x[1] = _mm_sub_pd(p0, p1);
        x[2] = _mm_add_pd(p2, p3);
        x[3] = _mm_sub_pd(p2, p3);
        return;
    }
    InverseSums(&p0, &p1, &p2, &p3);
    x[0] = p0;
    x[1] = p1;
    x[2] = p2;
    x[3] = p3;
}

// The inverse's first level on the products of a and a real kernel column k.
template <bool PAIRS>
void RealProductStage(const __m128d* a, const double* k, __m128d* x, int size) {
    for (int i = 0; i < size; i += 4) RealProductQuad<PAIRS, false>(a + i, k + i, x + i);
}

// The same for a folded column. In bit-reversed order, positions B + j and
// 2B - 1 - j of each block B .. 2B - 1 (B a power of two) hold frequencies v
// and -v: the column keeps positions 0 .. 7, then each later block's first
// half, whose mirror image is the block's second half.
template <bool PAIRS>
void EvenProductStage(const __m128d* a, const double* k, __m128d* x, int size) {
    RealProductQuad<PAIRS, false>(a, k, x);
    RealProductQuad<PAIRS, false>(a + 4, k + 4, x + 4);
    for (int block = 8; block < size; block *= 2) {
        const int half = block / 2;
        const double* kept = k + half + 4;
        for (int j = 0; j < half; j += 4) RealProductQuad<PAIRS, false>(a + block + j, kept + j, x + block + j);
        const __m128d* mirrored = a + block + half;
        for (int j = 0; j < half; j += 4)
            RealProductQuad<PAIRS, true>(mirrored + j, kept + half - 4 - j, x + block + half + j);
    }
}

// Where the twiddles of the stages of span q (a power of two from 4) start
// in a table that holds every span from 4 up, 6 q complex values each.
int TwiddleOffset(int q) { return 6 * (q - 4); }

}  // namespace

// The stages of one vector width on complex values as pairs of doubles:
// radix-4 of span q (q > 2, with the table's twiddles), of spans 2 and 1,
// the lone radix-2 level, and the inverse's first level on the products with
// a real or a folded kernel column (PairStage's with `pairs`).
struct LineStages {
    void (*forward)(double* x, int size, int q, const double* tw);
    void (*forwardEighth)(double* x, int size);
    void (*forwardLast)(double* x, int size);
    void (*pair)(double* x, int size);
    void (*inverse)(double* x, int size, int q, const double* tw);
    void (*inverseEighth)(double* x, int size);
    void (*inverseFirst)(double* x, int size);
    void (*realProduct)(const double* a, const double* k, double* x, int size, bool pairs);
    void (*evenProduct)(const double* a, const double* k, double* x, int size, bool pairs);
};

namespace {

const LineStages SSE2_STAGES = {
    [](double* x, int size, int q, const double* tw) { ForwardStage(AsComplex(x), size, q, AsComplex(tw)); },
    [](double* x, int size) { ForwardEighthStage(AsComplex(x), size); },
    [](double* x, int size) { ForwardLastStage(AsComplex(x), size); },
    [](double* x, int size) { PairStage(AsComplex(x), size); },
    [](double* x, int size, int q, const double* tw) { InverseStage(AsComplex(x), size, q, AsComplex(tw)); },
    [](double* x, int size) { InverseEighthStage(AsComplex(x), size); },
    [](double* x, int size) { InverseFirstStage(AsComplex(x), size); },
    [](const double* a, const double* k, double* x, int size, bool pairs) {
        pairs ? RealProductStage<true>(AsComplex(a), k, AsComplex(x), size)
              : RealProductStage<false>(AsComplex(a), k, AsComplex(x), size);
    },
    [](const double* a, const double* k, double* x, int size, bool pairs) {
        pairs ? EvenProductStage<true>(AsComplex(a), k, AsComplex(x), size)
              : EvenProductStage<false>(AsComplex(a), k, AsComplex(x), size);
    },
};

const LineStages AVX2_STAGES = {
    ForwardStageWide,      ForwardEighthStageWide, ForwardLastStageWide,
    PairStageWide,         InverseStageWide,       InverseEighthStageWide,
    InverseFirstStageWide, RealProductStageWide,   EvenProductStageWide,
};

}  // namespace

const double ROOT_ERROR = 0x1p-50;

void UnitRoot(int index, int count, double* re, double* im) {
    int quarter = count / 4, eighth = count / 8;
    int k = index & (count - 1);
    int quadrant = k / quarter, r = k % quarter;
    double c, s;  // of the angle within the quadrant
    if (r <= eighth)
        OctantRoot(r / static_cast<double>(eighth), &c, &s);
    else
        OctantRoot((quarter - r) / static_cast<double>(eighth), &s, &c);
    // The angle is quadrant * pi/2 further on; the root turns the other way.
    switch (quadrant) {
        case 0: *re = c; *im = -s; break;
        case 1: *re = -s; *im = -c; break;
        case 2: *re = -c; *im = s; break;
        default: *re = s; *im = c; break;
    }
}

// Radix-4 stages cover the levels from the top; an odd count leaves the
// last, twiddle-free level to PairStage.
void LineShape::Use(int lineSize) {
    size = lineSize;
    log = 0;
    while ((1 << log) < size) ++log;
    stageCount = 0;
    for (int q = size / 4; q >= 1; q /= 4) stageQuarter[stageCount++] = q;
    reversal = nullptr;
}

void LineShape::BuildReversal() {
    for (int u = 0; u < size; ++u) {
        int r = 0;
        for (int b = 0; b < log; ++b) r |= ((u >> b) & 1) << (log - 1 - b);
        reversal[u] = r;
    }
}

int TwiddleCount(int size) { return TwiddleOffset(size / 2); }

// A stage's twiddles depend on its span q alone (the roots e^(-2 pi i j /
// 4q)), so the row and the column transforms share one table.
void LineTransforms::BuildTwiddles(double* table, int count) {
    for (int q = 4; TwiddleOffset(2 * q) <= count; q *= 2) {
        __m128d* tw = AsComplex(table) + TwiddleOffset(q);
        for (int j = 0; j < q; ++j)
            for (int power = 1; power <= 3; ++power) {
                double re, im;
                UnitRoot(power * j, 4 * q, &re, &im);
                tw[TwiddleAt(j, 2 * (power - 1))] = _mm_set1_pd(re);
                tw[TwiddleAt(j, 2 * (power - 1) + 1)] = _mm_set_pd(im, -im);
            }
    }
    twiddles = table;
}

const double* LineTransforms::StageTwiddles(int q) const { return twiddles + 2 * TwiddleOffset(q); }

LineTransforms::LineTransforms(bool wideVectors) : stages(wideVectors ? &AVX2_STAGES : &SSE2_STAGES) {}

bool LineTransforms::WideVectors() const { return stages == &AVX2_STAGES; }

void LineTransforms::Forward(const LineShape& shape, double* data) const {
    const int size = shape.size;
    for (int s = 0; s < shape.stageCount; ++s) {
        int q = shape.stageQuarter[s];
        if (q == 1)
            stages->forwardLast(data, size);
        else if (q == 2)
            stages->forwardEighth(data, size);
        else
            stages->forward(data, size, q, StageTwiddles(q));
    }
    if (shape.log & 1) stages->pair(data, size);
}

void LineTransforms::Inverse(const LineShape& shape, double* data) const {
    if (shape.log & 1)
        stages->pair(data, shape.size);
    else
        stages->inverseFirst(data, shape.size);
    InverseLaterStages(shape, data);
}

void LineTransforms::InverseOfProduct(const LineShape& shape, const double* a, Spectrum kind, const double* k,
                                      double* out) const {
    const int size = shape.size;
    const bool pairs = shape.log & 1;
    switch (kind) {
        case Spectrum::Complex:
            if (pairs)
                ProductPairStage(AsComplex(a), AsComplex(k), AsComplex(out), size);
            else
                ProductFirstStage(AsComplex(a), AsComplex(k), AsComplex(out), size);
            break;
        case Spectrum::Real:
            stages->realProduct(a, k, out, size, pairs);
            break;
        case Spectrum::Even:
            stages->evenProduct(a, k, out, size, pairs);
            break;
    }
    InverseLaterStages(shape, out);
}

// The inverse's radix-4 stages after the first, widest butterflies last.
void LineTransforms::InverseLaterStages(const LineShape& shape, double* data) const {
    const int size = shape.size;
    for (int s = shape.stageCount - 1; s >= 0; --s) {
        int q = shape.stageQuarter[s];
        if (q == 2)
            stages->inverseEighth(data, size);
        else if (q > 2)
            stages->inverse(data, size, q, StageTwiddles(q));
    }
}
