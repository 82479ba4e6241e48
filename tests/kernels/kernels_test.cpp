// The weight and colour kernels: worked values, the invariants for every
// radius the dialog allows, and the radius that writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <vector>

#include "../../render/render_pass.h"

namespace {

const BMM_Color_64 WHITE = {65535, 65535, 65535, 0};
// The builders must never write the fourth value of a colour cell.
const WORD UNTOUCHED = 0xABCD;

// Kernels of radius n, taken and built the way a render pass does.
class Kernels {
public:
    // Checks use EXPECT because ASSERT returns from its function and cannot be used in a
    // constructor. The kernels are copied out at the end, so tests read the vectors and not the
    // pass.
    Kernels(int radius, BMM_Color_64 glowColor) : n(radius), pass(nullptr, nullptr, nullptr, ParametersFor(radius)) {
        int taken;
        EXPECT_TRUE(pass.TakeKernels(&taken));
        EXPECT_EQ(taken, n);
        int side = 2 * n + 1;
        EXPECT_EQ(pass.kernelSide, side);
        // Marks every fourth value before building, so that a builder that writes one shows up as
        // a changed mark.
        for (int k = 0; k < side * side; ++k) pass.colorKernel[k].a = UNTOUCHED;
        pass.BuildWeightKernel(n);
        pass.BuildColorKernel(glowColor, n);
        weights.assign(pass.weightKernel.get(), pass.weightKernel.get() + side * side);
        colors.assign(pass.colorKernel.get(), pass.colorKernel.get() + side * side);
    }

    float Weight(int dx, int dy) const { return weights[Index(dx, dy)]; }
    BMM_Color_64 Color(int dx, int dy) const { return colors[Index(dx, dy)]; }

    const int n;
    std::vector<float> weights;
    std::vector<BMM_Color_64> colors;

private:
    static GlowParameters ParametersFor(int radius) {
        GlowParameters p = {};
        // The half puts the size between two whole numbers: 2.5 must give radius 2, so the radius
        // is the size with its fraction cut off.
        p.size = static_cast<float>(radius) + 0.5f;
        return p;
    }
    // Cells lie row by row from the corner (-n, -n). For n = 2, cell (1, 0) is (0 + 2) * 5 + (1 +
    // 2) = 13. Offsets beyond n are not checked.
    int Index(int dx, int dy) const { return (dy + n) * (2 * n + 1) + (dx + n); }
    RenderPass pass;
};

// Both lists run from dx = -n to n and need 2n + 1 entries. One list serves red, green and blue,
// so the kernels must be built with a glow colour whose three values are equal.
void ExpectRow(const Kernels& kernels, int dy, const std::vector<float>& weights, const std::vector<int>& white) {
    for (int dx = -kernels.n; dx <= kernels.n; ++dx) {
        int column = dx + kernels.n;
        EXPECT_EQ(kernels.Weight(dx, dy), weights[column]) << "dx " << dx << " dy " << dy;
        BMM_Color_64 cell = kernels.Color(dx, dy);
        EXPECT_EQ(cell.r, white[column]) << "dx " << dx << " dy " << dy;
        EXPECT_EQ(cell.g, white[column]) << "dx " << dx << " dy " << dy;
        EXPECT_EQ(cell.b, white[column]) << "dx " << dx << " dy " << dy;
    }
}

// With radius 1 even the nearest neighbours lie at distance 1, which already counts as outside,
// and the centre is zero as well. Radius 0 has the centre cell only.
TEST(Kernels, RadiusZeroAndOneGiveNoGlow) {
    for (int n : {0, 1}) {
        Kernels kernels(n, WHITE);
        for (float weight : kernels.weights) EXPECT_EQ(weight, 0.0f) << n;
        for (const BMM_Color_64& cell : kernels.colors) {
            EXPECT_EQ(cell.r + cell.g + cell.b, 0) << n;
            EXPECT_EQ(cell.a, UNTOUCHED) << n;
        }
    }
}

// The colour values are the weight times 65535 with the fraction dropped: 65535 x 0.00711914 =
// 466.55 gives 466, and 65535 x 0.0025 = 163.84 gives 163.
TEST(Kernels, RadiusTwo) {
    Kernels kernels(2, WHITE);
    std::vector<float> zero(5, 0.0f);
    std::vector<int> none(5, 0);
    ExpectRow(kernels, -2, zero, none);
    ExpectRow(kernels, -1, {0, 0.00249999994f, 0.00711914059f, 0.00249999994f, 0}, {0, 163, 466, 163, 0});
    ExpectRow(kernels, 0, {0, 0.00711914059f, 0, 0.00711914059f, 0}, {0, 466, 0, 466, 0});
    ExpectRow(kernels, 1, {0, 0.00249999994f, 0.00711914059f, 0.00249999994f, 0}, {0, 163, 466, 163, 0});
    ExpectRow(kernels, 2, zero, none);
}

TEST(Kernels, RadiusThree) {
    Kernels kernels(3, WHITE);
    const float a = 1.17604777e-05f, b = 0.00173897005f, c = 0.00339877792f;
    const float e = 0.00763525954f, f = 0.00932588894f;
    const std::vector<float> rows[] = {
        {0, 0, 0, 0, 0, 0, 0},
        {0, a, b, c, b, a, 0},
        {0, b, e, f, e, b, 0},
        {0, c, f, 0, f, c, 0},
    };
    const std::vector<int> white[] = {
        {0, 0, 0, 0, 0, 0, 0},
        {0, 0, 113, 222, 113, 0, 0},
        {0, 113, 500, 611, 500, 113, 0},
        {0, 222, 611, 0, 611, 222, 0},
    };
    // The tables hold the rows from dy = -3 to 0. Each is also compared with its mirror below the
    // centre, so row 1 serves dy = -2 and dy = 2.
    for (int row = 0; row < 4; ++row) {
        ExpectRow(kernels, row - 3, rows[row], white[row]);
        ExpectRow(kernels, 3 - row, rows[row], white[row]);
    }
}

// Entry distance - 1 belongs to that distance. At 19 the weight is still above zero while the
// colour is 0, and at 20, the radius itself, both are 0.
TEST(Kernels, DefaultRadiusCentreRow) {
    Kernels kernels(20, WHITE);
    const float weights[] = {
        0.00999962538f, 0.00999404024f, 0.00997010246f, 0.00990677811f, 0.00977665186f,
        0.00954837725f, 0.00919024739f, 0.00867491029f, 0.00798500888f, 0.00711914059f,
        0.0060971505f,  0.00496337144f, 0.00378617505f, 0.00265222928f, 0.00165436021f,
        0.000873131561f, 0.000354494638f, 8.94575423e-05f, 7.11023858e-06f, 0.0f,
    };
    const int white[] = {655, 654, 653, 649, 640, 625, 602, 568, 523, 466,
                         399, 325, 248, 173, 108, 57,  23,  5,   0,   0};
    for (int distance = 1; distance <= 20; ++distance) {
        EXPECT_EQ(kernels.Weight(distance, 0), weights[distance - 1]) << distance;
        EXPECT_EQ(kernels.Weight(-distance, 0), weights[distance - 1]) << distance;
        EXPECT_EQ(kernels.Color(distance, 0).r, white[distance - 1]) << distance;
        EXPECT_EQ(kernels.Color(-distance, 0).b, white[distance - 1]) << distance;
    }
    EXPECT_EQ(kernels.Weight(0, 0), 0.0f);

    int nonZero = 0;
    double sum = 0.0;
    for (float weight : kernels.weights) {
        nonZero += weight != 0.0f;
        sum += weight;
    }
    // This is the number of whole-number offsets with dx * dx + dy * dy < 400, less the centre:
    // 1245 - 1.
    EXPECT_EQ(nonZero, 1244);
    EXPECT_NEAR(sum, 4.6575, 0.0001);
}

TEST(Kernels, ColourProductsAreTruncatedFromTheDoubleWeight) {
    struct Case {
        int n, dx, dy;
        BMM_Color_64 glowColor;
        BMM_Color_64 expected;
    } cases[] = {
        // 1000 x 0.0071191406 = 7.12; 1000 x 0.0025 = 2.5.
        {2, 1, 0, {1000, 0, 65535, 0}, {7, 0, 466, 0}},
        {2, 1, 1, {1000, 1, 65535, 0}, {2, 0, 163, 0}},
        // 65534 x w lies just above 469 with the double weight and just below
        // it with the weight rounded to single precision.
        {90, 35, 28, {65534, 65534, 0, 0}, {469, 469, 0, 0}},
    };
    for (const Case& c : cases) {
        Kernels kernels(c.n, c.glowColor);
        BMM_Color_64 cell = kernels.Color(c.dx, c.dy);
        // The fourth value of expected is never compared; the cell's own must still hold the mark.
        EXPECT_EQ(cell.r, c.expected.r) << c.n;
        EXPECT_EQ(cell.g, c.expected.g) << c.n;
        EXPECT_EQ(cell.b, c.expected.b) << c.n;
        EXPECT_EQ(cell.a, UNTOUCHED) << c.n;
    }
}

// The ASSERT checks need a void function and leave it at the first failure, so one bad cell does
// not flood the output.
void ExpectInvariants(const Kernels& kernels) {
    const int n = kernels.n;
    float largest = 0.0f;
    for (int dy = -n; dy <= n; ++dy) {
        for (int dx = -n; dx <= n; ++dx) {
            float weight = kernels.Weight(dx, dy);
            BMM_Color_64 cell = kernels.Color(dx, dy);
            // A cell exactly on the circle counts as outside: for n = 5, offset (3, 4) gives 25 >=
            // 25.
            bool outside = dx * dx + dy * dy >= n * n;
            bool centre = dx == 0 && dy == 0;
            ASSERT_GE(weight, 0.0f);
            ASSERT_LT(weight, 0.01f);
            // Weights stay below 0.01 and 65535 x 0.01 = 655.35, so no truncated product can pass
            // 655.
            ASSERT_LE(std::max({cell.r, cell.g, cell.b}), 655);
            ASSERT_EQ(cell.a, UNTOUCHED);
            if (centre || outside) {
                ASSERT_EQ(weight, 0.0f) << "n " << n << " dx " << dx << " dy " << dy;
                ASSERT_EQ(cell.r + cell.g + cell.b, 0) << "n " << n << " dx " << dx << " dy " << dy;
            }
            // Flipping dx, flipping dy and swapping the two together generate all eight symmetries
            // of the square, and every cell is tested against them.
            for (auto [mx, my] : {std::pair{-dx, dy}, std::pair{dx, -dy}, std::pair{dy, dx}}) {
                ASSERT_EQ(kernels.Weight(mx, my), weight) << "n " << n << " dx " << dx << " dy " << dy;
                ASSERT_EQ(kernels.Color(mx, my).g, cell.g) << "n " << n << " dx " << dx << " dy " << dy;
            }
            largest = std::max(largest, weight);
        }
    }
    // For radius 0 the offset (1, 0) lies outside the one-cell grid, so it must not be looked up
    // there.
    if (n >= 2) {
        ASSERT_EQ(kernels.Weight(1, 0), largest) << n;
    }
    // Away from the centre along a line or a column the weight never grows;
    // the fast glow's partial splats rely on it.
    for (int dy = 0; dy <= n; ++dy)
        for (int dx = 0; dx <= n; ++dx) {
            // Steps from dx = 0 are left out because the centre is zero and its neighbour is not.
            // Those off the centre are still covered: by the swap symmetry, (0, dy) to (1, dy)
            // equals the column step (dy, 0) to (dy, 1).
            if (dx >= 1 && dx < n) {
                ASSERT_LE(kernels.Weight(dx + 1, dy), kernels.Weight(dx, dy)) << n << " " << dx << " " << dy;
            }
            if ((dx >= 1 || dy >= 1) && dy < n) {
                ASSERT_LE(kernels.Weight(dx, dy + 1), kernels.Weight(dx, dy)) << n << " " << dx << " " << dy;
            }
        }
}

TEST(Kernels, InvariantsHoldForEveryRadiusUpToOneHundred) {
    for (int n = 0; n <= 100; ++n) {
        Kernels kernels(n, WHITE);
        ExpectInvariants(kernels);
        // A failed ASSERT leaves only the helper, so without this test the loop would go on
        // through the remaining radii.
        if (HasFatalFailure()) return;
    }
}

TEST(Kernels, NegativeRadiusTakesNoCellsAndWritesNothing) {
    GlowParameters p = {};
    p.size = -1.5f;
    RenderPass pass(nullptr, nullptr, nullptr, p);
    int n;
    ASSERT_TRUE(pass.TakeKernels(&n));
    EXPECT_EQ(n, -1);
    EXPECT_EQ(pass.kernelSide, -1);
    // Marks the cell with a value the builder would not leave by chance, to show that radius -1
    // writes nothing.
    pass.weightKernel[0] = 0.5f;  // the one cell an empty buffer still gets
    pass.BuildWeightKernel(-1);
    pass.BuildColorKernel(WHITE, -1);
    EXPECT_EQ(pass.weightKernel[0], 0.5f);
    EXPECT_EQ(pass.colorKernel[0].r, 0);
}

// Below the range of a radius, a size still has one below zero, and one
// whose negation the splats' loops can form.
TEST(Kernels, SizesFarBelowZeroTakeANegativeRadius) {
    // The first size is exactly INT_MIN, whose negation overflows an int. Since n starts at 0, a
    // call that answers true without setting it fails too.
    for (float size : {-2147483648.0f, -3e9f, -std::numeric_limits<float>::infinity()}) {
        GlowParameters p = {};
        p.size = size;
        RenderPass pass(nullptr, nullptr, nullptr, p);
        int n = 0;
        ASSERT_TRUE(pass.TakeKernels(&n)) << size;
        EXPECT_LT(n, 0) << size;
        EXPECT_GT(n, INT_MIN) << size;
    }
}

TEST(Kernels, SizesWithoutARadiusTakeNothing) {
    // A NaN makes every ordered comparison false, so it can slip past a plain range check. 3e9 is
    // above the largest int, 2147483647.
    for (float size : {std::numeric_limits<float>::quiet_NaN(), 3e9f, std::numeric_limits<float>::infinity()}) {
        GlowParameters p = {};
        p.size = size;
        RenderPass pass(nullptr, nullptr, nullptr, p);
        int n;
        EXPECT_FALSE(pass.TakeKernels(&n)) << size;
        EXPECT_EQ(pass.weightKernel, nullptr) << size;
    }
}

}  // namespace
