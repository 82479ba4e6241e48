// The line transforms against the DFT summed term by term in long double,
// and the AVX2 stages against the SSE2 ones, value for value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../../render/line_fft.h"
#include "../../render/wide_rows.h"

namespace {

const long double PI = 3.14159265358979323846264338327950288L;
const int LARGEST_LINE = 4096;

struct Value {
    double re, im;
};

// Complex values on 16-byte boundaries, as the transforms take them (this
// 32-bit runtime's allocator promises only 8).
class Values {
public:
    explicit Values(int count) : count(count), storage(2 * count + 2) {}
    Values(const Values& other) : Values(other.count) { std::copy(other.Doubles(), other.Doubles() + 2 * count, Doubles()); }
    Values& operator=(const Values&) = delete;

    int size() const { return count; }
    double* Doubles() { return storage.data() + Offset(); }
    const double* Doubles() const { return storage.data() + Offset(); }
    Value& operator[](int i) { return reinterpret_cast<Value*>(Doubles())[i]; }
    const Value& operator[](int i) const { return reinterpret_cast<const Value*>(Doubles())[i]; }

private:
    int Offset() const { return (reinterpret_cast<uintptr_t>(storage.data()) & 15) ? 1 : 0; }

    int count;
    std::vector<double> storage;
};

// One line length with its own reversal and twiddle tables.
struct Line {
    Line(int size, bool wide) : transforms(wide), reversal(size), twiddles(TwiddleCount(size)) {
        shape.Use(size);
        shape.reversal = reversal.data();
        shape.BuildReversal();
        transforms.BuildTwiddles(twiddles.Doubles(), twiddles.size());
    }

    LineShape shape;
    LineTransforms transforms;
    std::vector<int> reversal;
    Values twiddles;
};

// Complex values in [-1, 1), as the transforms take them.
Values RandomLine(int size, std::mt19937& random) {
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    Values line(size);
    for (int i = 0; i < size; ++i) line[i] = {value(random), value(random)};
    return line;
}

// X[k] = sum of x[j] e^(-2 pi i j k / N).
void Dft(const Values& x, std::vector<long double>* re, std::vector<long double>* im) {
    const int n = static_cast<int>(x.size());
    std::vector<long double> c(n), s(n);
    for (int j = 0; j < n; ++j) {
        c[j] = std::cos(2.0L * PI * j / n);
        s[j] = -std::sin(2.0L * PI * j / n);
    }
    re->assign(n, 0.0L);
    im->assign(n, 0.0L);
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j) {
            const int r = static_cast<int>((static_cast<long long>(j) * k) % n);
            (*re)[k] += x[j].re * c[r] - x[j].im * s[r];
            (*im)[k] += x[j].re * s[r] + x[j].im * c[r];
        }
}

// The paths this processor runs: SSE2, and AVX2 where it has it.
std::vector<bool> VectorPaths() { return WideVectorsRun() ? std::vector<bool>{false, true} : std::vector<bool>{false}; }

// A few units of 2^-53 a level keep the relative error far below what the
// tile convolution's bound allows.
long double AllowedError(int size) { return 8.0L * std::log2(static_cast<long double>(size)) * 0x1p-53L; }

// How far a computed line is from the expected values: the 2-norm of the
// differences relative to that of the values, and where the largest lies.
struct Difference {
    long double relative = 0.0L;
    int worst = 0;
};

template <typename Got>
Difference Compare(int size, Got got, const std::vector<long double>& re, const std::vector<long double>& im) {
    Difference d;
    long double error = 0.0L, norm = 0.0L, largest = -1.0L;
    for (int k = 0; k < size; ++k) {
        const Value z = got(k);
        const long double dr = z.re - re[k], di = z.im - im[k];
        error += dr * dr + di * di;
        norm += re[k] * re[k] + im[k] * im[k];
        if (dr * dr + di * di > largest) {
            largest = dr * dr + di * di;
            d.worst = k;
        }
    }
    d.relative = std::sqrt(error / norm);
    return d;
}

// Every line length from 8 to LARGEST_LINE on every vector path this
// processor runs, each with random values: check(line, values, name).
template <typename Check>
void ForEveryLine(unsigned seed, Check check) {
    std::mt19937 random(seed);
    for (bool wide : VectorPaths())
        for (int size = 8; size <= LARGEST_LINE; size *= 2) {
            Line line(size, wide);
            check(line, RandomLine(size, random), std::string(wide ? "AVX2, " : "SSE2, ") + std::to_string(size) + " points");
        }
}

TEST(LineTransforms, ForwardIsTheDftInBitReversedOrder) {
    ForEveryLine(3, [](Line& line, const Values& x, const std::string& name) {
        std::vector<long double> re, im;
        Dft(x, &re, &im);
        Values y = x;
        line.transforms.Forward(line.shape, y.Doubles());
        Difference d = Compare(x.size(), [&](int k) { return y[line.reversal[k]]; }, re, im);
        EXPECT_LT(d.relative, AllowedError(x.size())) << name << ", largest difference at frequency " << d.worst;
    });
}

TEST(LineTransforms, InverseUndoesForwardScaledByTheSize) {
    ForEveryLine(5, [](Line& line, const Values& x, const std::string& name) {
        const int size = x.size();
        std::vector<long double> re(size), im(size);
        for (int j = 0; j < size; ++j) {
            re[j] = static_cast<long double>(x[j].re) * size;
            im[j] = static_cast<long double>(x[j].im) * size;
        }
        Values y = x;
        line.transforms.Forward(line.shape, y.Doubles());
        line.transforms.Inverse(line.shape, y.Doubles());
        Difference d = Compare(size, [&](int j) { return y[j]; }, re, im);
        EXPECT_LT(d.relative, 2 * AllowedError(size)) << name << ", largest difference at value " << d.worst;
    });
}

// The first value where the two lines differ (a zero's sign aside), or -1.
int FirstDifference(const Values& a, const Values& b) {
    for (int i = 0; i < a.size(); ++i)
        if (!(a[i].re == b[i].re && a[i].im == b[i].im)) return i;
    return -1;
}

// Doubles a kernel spectrum column of the kind holds for a line of `size`.
int ColumnDoubles(Spectrum kind, int size) {
    switch (kind) {
        case Spectrum::Complex: return 2 * size;
        case Spectrum::Real: return size;
        case Spectrum::Even: return size / 2 + 4;
    }
    return 0;
}

TEST(LineTransforms, WideStagesGiveTheNarrowOnesValues) {
    if (!WideVectorsRun()) GTEST_SKIP() << "no AVX2 here";
    std::mt19937 random(7);
    for (int size = 8; size <= LARGEST_LINE; size *= 2) {
        Line narrow(size, false), wide(size, true);
        const Values x = RandomLine(size, random);
        for (bool inverse : {false, true}) {
            Values a = x, b = x;
            const LineTransforms* t[2] = {&narrow.transforms, &wide.transforms};
            double* data[2] = {a.Doubles(), b.Doubles()};
            for (int path = 0; path < 2; ++path)
                inverse ? t[path]->Inverse(narrow.shape, data[path]) : t[path]->Forward(narrow.shape, data[path]);
            EXPECT_EQ(FirstDifference(a, b), -1) << (inverse ? "inverse" : "forward") << ", " << size << " points";
        }
        for (Spectrum kind : {Spectrum::Complex, Spectrum::Real, Spectrum::Even}) {
            Values k = RandomLine((ColumnDoubles(kind, size) + 1) / 2, random);
            Values a(size), b(size);
            const double* column = k.Doubles();
            narrow.transforms.InverseOfProduct(narrow.shape, x.Doubles(), kind, column, a.Doubles());
            wide.transforms.InverseOfProduct(wide.shape, x.Doubles(), kind, column, b.Doubles());
            EXPECT_EQ(FirstDifference(a, b), -1)
                << "product with spectrum kind " << static_cast<int>(kind) << ", " << size << " points";
        }
    }
}

TEST(UnitRoot, StaysWellWithinTheErrorTheBoundAssumes) {
    long double worst = 0.0L;
    for (int count = 8; count <= LARGEST_LINE; count *= 2)
        for (int k = 0; k < count; ++k) {
            double re, im;
            UnitRoot(k, count, &re, &im);
            long double angle = 2.0L * PI * k / count;
            long double dr = re - std::cos(angle), di = im + std::sin(angle);
            worst = std::max(worst, std::sqrt(dr * dr + di * di));
        }
    EXPECT_LT(worst, static_cast<long double>(ROOT_ERROR) / 4) << "worst " << static_cast<double>(worst);
}

}  // namespace
