// The tile convolution against the sums taken cell by cell: frames from one
// pixel to several tiles, radii 0 to 100, dense, sparse and edge maps,
// kernels of every symmetry, what the sink is handed, and the refusals of
// Prepare.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "../../render/tile_convolution.h"

namespace {

// 256 MiB. It is also the upper end of the search in SmallestBudget, so a problem that does not
// fit in it cannot be measured there.
const long long AMPLE_BUDGET = 256LL << 20;

enum class Pattern { Dense, Sparse, Ones, Zeros, Border };
// Tight stands for the least memory Prepare accepts, found by SmallestBudget; Ample stands for
// AMPLE_BUDGET. The two can lead to different tile sizes for the same problem.
enum class Budget { Tight, Ample };
// Which maps, kernels and output pairs a case gets; Build turns each value into bit numbers and
// kernels.
enum class Outputs { Glow, Single, Shared, Crowded, EvenGlow, Mixed };

// Bit `bit` of every byte set by the pattern; the other bits get noise the
// convolution must ignore.
void Paint(std::vector<uint8_t>& maps, int width, int height, int bit, Pattern pattern, std::mt19937& random) {
    std::uniform_int_distribution<int> percent(0, 99);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bool set = false;
            switch (pattern) {
                case Pattern::Dense: set = percent(random) < 50; break;
                case Pattern::Sparse: set = percent(random) < 2; break;
                case Pattern::Ones: set = true; break;
                case Pattern::Zeros: set = false; break;
                case Pattern::Border: set = x == 0 || y == 0 || x == width - 1 || y == height - 1; break;
            }
            uint8_t& cell = maps[static_cast<size_t>(y) * width + x];
            // Clears the one bit and then sets it again if wanted, leaving the other seven as they
            // were. With bit 3, a cell of 0xFF and set false, the mask gives 0xF7.
            cell = static_cast<uint8_t>((cell & ~(1u << bit)) | (set ? 1u << bit : 0u));
        }
}

// Fills all eight bit maps at once. Bits that are not painted afterwards keep this noise, so a
// convolution that read the wrong bit would give wrong sums.
std::vector<uint8_t> Noise(int width, int height, std::mt19937& random) {
    std::vector<uint8_t> maps(static_cast<size_t>(width) * height);
    for (uint8_t& cell : maps) cell = static_cast<uint8_t>(random());
    return maps;
}

// The kernel is stored row by row with side 2n + 1, so K(dx, dy) lies at (dy + n) * side + dx + n.
// The values are non-negative, and so are the sums made from them.
std::vector<int32_t> RandomKernel(int n, int top, std::mt19937& random) {
    int side = 2 * n + 1;
    std::vector<int32_t> kernel(static_cast<size_t>(side) * side);
    std::uniform_int_distribution<int> value(0, top);
    for (int32_t& cell : kernel) cell = value(random);
    return kernel;
}

// Even in dx and in dy: a random quadrant mirrored both ways.
std::vector<int32_t> EvenKernel(int n, int top, std::mt19937& random) {
    std::vector<int32_t> kernel = RandomKernel(n, top, random);
    int side = 2 * n + 1;
    auto cell = [&](int dx, int dy) -> int32_t& { return kernel[static_cast<size_t>(dy + n) * side + dx + n]; };
    // Mirroring in place works because cells with dx >= 0 and dy >= 0 are assigned to themselves.
    // The source quadrant therefore keeps its values whatever order the others are written in.
    for (int dy = -n; dy <= n; ++dy)
        for (int dx = -n; dx <= n; ++dx) cell(dx, dy) = cell(std::abs(dx), std::abs(dy));
    return kernel;
}

// K(dx, dy) == K(-dx, -dy) only: the first half in reading order mirrored
// through the centre.
std::vector<int32_t> PointKernel(int n, int top, std::mt19937& random) {
    std::vector<int32_t> kernel = RandomKernel(n, top, random);
    // The indices of K(dx, dy) and K(-dx, -dy) add up to side * side - 1, so walking inwards from
    // both ends pairs them. The cell count is odd, and the centre is left as it is.
    for (size_t i = 0, j = kernel.size() - 1; i < j; ++i, --j) kernel[j] = kernel[i];
    return kernel;
}

// The cells after the centre in reading order: dy > 0, or dy == 0 and dx > 0.
std::vector<int32_t> CausalPart(const std::vector<int32_t>& kernel, int n) {
    std::vector<int32_t> causal(kernel.size(), 0);
    int side = 2 * n + 1;
    // The start is one past the centre. For n = 1 the centre is index 4, so indices 5 to 8 are
    // kept: (1, 0), (-1, 1), (0, 1) and (1, 1). The centre itself stays zero.
    for (size_t i = static_cast<size_t>(n) * side + n + 1; i < kernel.size(); ++i) causal[i] = kernel[i];
    return causal;
}

// out(x, y) = sum of map(x - dx, y - dy) * K(dx, dy) over the frame.
long long DirectSum(const std::vector<uint8_t>& maps, int width, int height, int bit, const std::vector<int32_t>& kernel,
                    int n, int x, int y) {
    int side = 2 * n + 1;
    // 64 bits wide, so that a sum too large for the convolution's int32_t would show up as a
    // difference instead of wrapping here as well.
    long long sum = 0;
    // Clamping the window to the frame makes pixels outside it count as zero, the edge rule the
    // convolution is held to.
    for (int sy = std::max(0, y - n); sy <= std::min(height - 1, y + n); ++sy) {
        const uint8_t* row = &maps[static_cast<size_t>(sy) * width];
        // The kernel row for dy = y - sy. As sy goes down the frame, dy falls from n to -n, so the
        // kernel is read backwards in both directions, which makes this a convolution and not a
        // correlation.
        const int32_t* cells = kernel.data() + static_cast<size_t>(y - sy + n) * side;
        for (int sx = std::max(0, x - n); sx <= std::min(width - 1, x + n); ++sx)
            if ((row[sx] >> bit) & 1) sum += cells[n + x - sx];
    }
    return sum;
}

// One convolution to run: a byte per pixel holding eight bit maps, kernels of side 2n + 1, and
// outputs that name a bit and a kernel by index. Tests change its fields directly to make requests
// that Prepare must refuse.
struct Problem {
    int width, height, n;
    std::vector<uint8_t> maps;
    std::vector<std::vector<int32_t>> kernels;
    std::vector<ConvolutionOutput> outputs;

    // The pointers lead into the vectors in kernels, so they hold only until those are changed or
    // moved.
    std::vector<const int32_t*> KernelPointers() const {
        std::vector<const int32_t*> pointers;
        for (const auto& k : kernels) pointers.push_back(k.data());
        return pointers;
    }
    bool Prepare(TileConvolution& convolution, long long budget) const {
        std::vector<const int32_t*> pointers = KernelPointers();
        return convolution.Prepare(width, height, n, pointers.data(), static_cast<int>(pointers.size()),
                                   outputs.data(), static_cast<int>(outputs.size()), budget);
    }
};

// The glow's outputs: map 0 with R, G, B, map 1 with A and its causal part.
void AddGlowOutputs(Problem& p, int top, std::mt19937& random) {
    // The order matters: kernel 3 is A, and kernel 4 is cut from it below. The output list refers
    // to both by index.
    for (int k = 0; k < 4; ++k) p.kernels.push_back(RandomKernel(p.n, top, random));
    p.kernels.push_back(CausalPart(p.kernels[3], p.n));
    p.outputs = {{0, 0}, {0, 1}, {0, 2}, {1, 3}, {1, 4}};
}

// The same with even R, G, B and A, as the renderer passes them.
void AddEvenGlowOutputs(Problem& p, int top, std::mt19937& random) {
    for (int k = 0; k < 4; ++k) p.kernels.push_back(EvenKernel(p.n, top, random));
    // The causal part of an even kernel is not even itself, so this set mixes compactly stored
    // spectra with a general one.
    p.kernels.push_back(CausalPart(p.kernels[3], p.n));
    p.outputs = {{0, 0}, {0, 1}, {0, 2}, {1, 3}, {1, 4}};
}

// The smallest budget Prepare accepts; the problem must fit AMPLE_BUDGET.
long long SmallestBudget(const Problem& p) {
    // Bisection with the invariant that fails is refused and fits is accepted. Neither starting
    // value is tried, and acceptance is taken to be monotonic in the budget. The interval starts
    // at 2^28 and halves each time, so it takes 28 calls of Prepare.
    long long fails = 0, fits = AMPLE_BUDGET;
    while (fits - fails > 1) {
        long long middle = fails + (fits - fails) / 2;
        // A fresh object for each probe keeps the answer from depending on what an earlier Prepare
        // left behind.
        TileConvolution probe;
        (p.Prepare(probe, middle) ? fits : fails) = middle;
    }
    return fits;
}

// Every output of every band, into frames of width x height values.
std::vector<std::vector<int32_t>> ConvolveFrame(TileConvolution& convolution, const Problem& p) {
    size_t count = p.outputs.size();
    // Prepare must have succeeded before this: after a refusal BandRows is 0, and the loop over y0
    // would not advance.
    int rows = convolution.BandRows();
    std::vector<std::vector<int32_t>> frames(count, std::vector<int32_t>(static_cast<size_t>(p.width) * p.height));
    // Sums of non-negative kernels cannot be -1, so a pixel left unwritten in the first band shows
    // up as a difference. Later bands reuse the buffers and start with the values of the band
    // before.
    std::vector<std::vector<int32_t>> bands(count, std::vector<int32_t>(static_cast<size_t>(rows) * p.width, -1));
    std::vector<int32_t*> out;
    for (auto& b : bands) out.push_back(b.data());
    for (int y0 = 0; y0 < p.height; y0 += rows) {
        EXPECT_TRUE(convolution.ConvolveBand(p.maps.data(), y0, out.data())) << "band at row " << y0;
        // The last band may reach past the frame, so only its rows inside the frame are copied.
        int bandHeight = std::min(rows, p.height - y0);
        for (size_t j = 0; j < count; ++j)
            std::copy(bands[j].begin(), bands[j].begin() + static_cast<size_t>(bandHeight) * p.width,
                      frames[j].begin() + static_cast<size_t>(y0) * p.width);
    }
    return frames;
}

// Reports each differing pixel (the first few by name, then a count).
void ExpectDirectSums(const Problem& p, const std::vector<std::vector<int32_t>>& frames) {
    const int NAMED = 12;
    int differences = 0;
    for (size_t j = 0; j < p.outputs.size(); ++j)
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                long long expected =
                    DirectSum(p.maps, p.width, p.height, p.outputs[j].map, p.kernels[p.outputs[j].kernel], p.n, x, y);
                int32_t got = frames[j][static_cast<size_t>(y) * p.width + x];
                if (got == expected) continue;
                // The count goes up for each difference, even after the limit, so the total
                // reported below is complete while the log stays short.
                if (differences++ < NAMED)
                    ADD_FAILURE() << "output " << j << " at (" << x << ", " << y << "): " << got << ", expected "
                                  << expected;
            }
    EXPECT_EQ(differences, 0) << "differing pixels in all";
}

// One row of the table below. kernelTop is the largest value a kernel cell may take, and name
// becomes part of the test's name, so it must be unique and made of letters and digits.
struct Case {
    const char* name;
    int width, height, n;
    Pattern map0, map1;
    Outputs outputs;
    Budget budget;
    int kernelTop;
    bool narrowerLastTile = false;  // the band's last tile has kernel spectra of its own
};

// In AllOnesAtMost the whole kernel fits inside the frame around the middle pixels, so their sums
// reach 75 * 75 * 65535 = 368634375. In FrameInsideKernel and the radius 100 cases the kernel is
// wider or taller than the frame, so its window is cut off at the edges. The narrowerLastTile rows
// depend on the tile shape Prepare picks, and a change in that choice can make their check fail.
const Case CASES[] = {
    {"OnePixel", 1, 1, 0, Pattern::Ones, Pattern::Dense, Outputs::Glow, Budget::Ample, 65535},
    {"OneColumn", 1, 57, 2, Pattern::Dense, Pattern::Sparse, Outputs::Glow, Budget::Tight, 65535},
    {"OneRow", 83, 1, 5, Pattern::Dense, Pattern::Ones, Outputs::Glow, Budget::Ample, 65535},
    {"SmallDense", 17, 13, 1, Pattern::Dense, Pattern::Dense, Outputs::Shared, Budget::Ample, 65535},
    {"ManySmallTiles", 64, 48, 5, Pattern::Sparse, Pattern::Dense, Outputs::Glow, Budget::Tight, 65535},
    {"FrameInsideKernel", 50, 40, 37, Pattern::Dense, Pattern::Border, Outputs::Glow, Budget::Tight, 65535},
    {"RaggedTiles", 201, 77, 37, Pattern::Dense, Pattern::Sparse, Outputs::Glow, Budget::Tight, 65535},
    {"AllOnesAtMost", 120, 90, 37, Pattern::Ones, Pattern::Ones, Outputs::Single, Budget::Tight, 65535},
    {"Zeros", 40, 30, 5, Pattern::Zeros, Pattern::Zeros, Outputs::Glow, Budget::Tight, 65535},
    {"OneMapEmpty", 90, 70, 2, Pattern::Zeros, Pattern::Dense, Outputs::Glow, Budget::Tight, 65535},
    {"WideRadius100", 130, 75, 100, Pattern::Dense, Pattern::Sparse, Outputs::Glow, Budget::Tight, 65535},
    {"Border100", 300, 20, 100, Pattern::Border, Pattern::Ones, Outputs::Shared, Budget::Ample, 65535},
    {"LongStrip", 1000, 3, 2, Pattern::Dense, Pattern::Border, Outputs::Glow, Budget::Ample, 65535},
    {"WideStrip", 1500, 9, 20, Pattern::Sparse, Pattern::Dense, Outputs::EvenGlow, Budget::Tight, 65535},
    {"TallStrip", 9, 1500, 20, Pattern::Dense, Pattern::Sparse, Outputs::Mixed, Budget::Ample, 65535},
    {"CrowdedMap", 70, 45, 6, Pattern::Dense, Pattern::Sparse, Outputs::Crowded, Budget::Tight, 65535},
    {"EvenGlowSmall", 1, 1, 1, Pattern::Ones, Pattern::Ones, Outputs::EvenGlow, Budget::Tight, 65535},
    {"EvenGlowTiles", 150, 64, 9, Pattern::Dense, Pattern::Sparse, Outputs::EvenGlow, Budget::Tight, 65535},
    {"EvenGlowAmple", 150, 64, 9, Pattern::Sparse, Pattern::Dense, Outputs::EvenGlow, Budget::Ample, 65535},
    {"EvenGlowRadius100", 100, 45, 100, Pattern::Dense, Pattern::Border, Outputs::EvenGlow, Budget::Tight, 65535},
    {"MixedTight", 90, 70, 17, Pattern::Dense, Pattern::Sparse, Outputs::Mixed, Budget::Tight, 65535},
    {"MixedAmple", 90, 70, 13, Pattern::Ones, Pattern::Dense, Outputs::Mixed, Budget::Ample, 65535},
    {"MixedRadius60", 100, 45, 60, Pattern::Sparse, Pattern::Dense, Outputs::Mixed, Budget::Tight, 65535},
    {"MixedRaggedSmall", 150, 64, 9, Pattern::Dense, Pattern::Sparse, Outputs::Mixed, Budget::Ample, 65535, true},
    {"MixedRaggedRadius20", 280, 200, 20, Pattern::Sparse, Pattern::Dense, Outputs::Mixed, Budget::Ample, 65535,
     true},
    {"MixedRaggedStrip", 1000, 70, 3, Pattern::Dense, Pattern::Sparse, Outputs::Mixed, Budget::Ample, 65535, true},
};

// The draws from random happen in a fixed order: noise, map 0, map 1, kernels. Reordering them
// changes the data of every case that follows the changed step.
Problem Build(const Case& c, std::mt19937& random) {
    Problem p{c.width, c.height, c.n, Noise(c.width, c.height, random), {}, {}};
    switch (c.outputs) {
        case Outputs::Glow:
            Paint(p.maps, c.width, c.height, 0, c.map0, random);
            Paint(p.maps, c.width, c.height, 1, c.map1, random);
            AddGlowOutputs(p, c.kernelTop, random);
            break;
        case Outputs::Single: {
            Paint(p.maps, c.width, c.height, 3, c.map0, random);
            // Every cell at the maximum, together with a map of ones, gives the largest sums the
            // radius and kernelTop allow.
            std::vector<int32_t> top(static_cast<size_t>(2 * c.n + 1) * (2 * c.n + 1), c.kernelTop);
            p.kernels = {top};
            p.outputs = {{3, 0}};
            break;
        }
        case Outputs::Shared:
            // A kernel used by two maps, listed out of map order.
            Paint(p.maps, c.width, c.height, 7, c.map0, random);
            Paint(p.maps, c.width, c.height, 2, c.map1, random);
            p.kernels = {RandomKernel(c.n, c.kernelTop, random), RandomKernel(c.n, c.kernelTop, random)};
            // Results must come back in the order of this list, not sorted by map: outputs 0 and 2
            // read bit 7, and output 1 reads bit 2.
            p.outputs = {{7, 1}, {2, 1}, {7, 0}};
            break;
        case Outputs::EvenGlow:
            Paint(p.maps, c.width, c.height, 0, c.map0, random);
            Paint(p.maps, c.width, c.height, 1, c.map1, random);
            AddEvenGlowOutputs(p, c.kernelTop, random);
            break;
        case Outputs::Mixed:
            // Every kind of spectrum on each map.
            Paint(p.maps, c.width, c.height, 5, c.map0, random);
            Paint(p.maps, c.width, c.height, 1, c.map1, random);
            // Kernel 0 is even, 1 point-symmetric and 2 general; the causal part added next
            // becomes 3. A braced list is evaluated from left to right, so the random draws have a
            // defined order.
            p.kernels = {EvenKernel(c.n, c.kernelTop, random), PointKernel(c.n, c.kernelTop, random),
                         RandomKernel(c.n, c.kernelTop, random)};
            p.kernels.push_back(CausalPart(p.kernels[0], c.n));
            // The kinds are interleaved on purpose of order: each map asks for all four kernels,
            // in a different sequence for bit 5 than for bit 1.
            p.outputs = {{5, 3}, {1, 0}, {5, 1}, {1, 2}, {5, 0}, {1, 1}, {5, 2}, {1, 3}};
            break;
        case Outputs::Crowded:
            // More outputs on one map than a sweep over its spectrum serves.
            Paint(p.maps, c.width, c.height, 4, c.map0, random);
            Paint(p.maps, c.width, c.height, 6, c.map1, random);
            for (int k = 0; k < 4; ++k) p.kernels.push_back(RandomKernel(c.n, c.kernelTop, random));
            // Bit 4 has five outputs and bit 6 has one. The pair {4, 0} appears twice, and both
            // copies must be filled.
            p.outputs = {{4, 0}, {6, 3}, {4, 1}, {4, 2}, {4, 3}, {4, 0}};
            break;
    }
    return p;
}

// Every case with the AVX2 stages where the processor has them, and with
// SSE2 alone.
class TileConvolutionCase : public testing::TestWithParam<std::tuple<Case, GlowVectors>> {};

// Prepares the case under its budget, checks the sizes the convolution reports, and compares every
// pixel of every output with the direct sum.
TEST_P(TileConvolutionCase, MatchesDirectSums) {
    const Case& c = std::get<0>(GetParam());
    const GlowVectors vectors = std::get<1>(GetParam());
    // Seeding from the dimensions makes a case repeatable on its own and gives its two vector
    // settings the same data. OnePixel, for example, gets 7919 + 31 + 0 = 7950.
    std::mt19937 random(static_cast<unsigned>(c.width * 7919 + c.height * 31 + c.n));
    Problem p = Build(c, random);
    long long budget = c.budget == Budget::Tight ? SmallestBudget(p) : AMPLE_BUDGET;
    TileConvolution convolution(vectors);
    // WIDEST is a request: on a processor without AVX2 the convolution must report the narrow
    // path, and the case then runs SSE2 under both settings.
    EXPECT_EQ(convolution.WideVectors(), vectors == GlowVectors::WIDEST && WideVectorsRun());
    ASSERT_TRUE(p.Prepare(convolution, budget));
    EXPECT_LE(convolution.BytesTaken(), budget);
    // An output pixel needs n input pixels on each side, so a tile yields its size less 2n. A
    // 64-row tile at radius 20 gives bands of 24 rows.
    EXPECT_EQ(convolution.BandRows(), convolution.TileHeight() - 2 * c.n);
    EXPECT_EQ(convolution.TileColumns(), convolution.TileWidth() - 2 * c.n);
    // Checks that the case still produces the uneven tiling it is in the table for; the flag
    // itself has no influence on the tiles.
    if (c.narrowerLastTile) {
        EXPECT_LT(convolution.LastTileWidth(), convolution.TileWidth());
    }
    ExpectDirectSums(p, ConvolveFrame(convolution, p));
}

INSTANTIATE_TEST_SUITE_P(Frames, TileConvolutionCase,
                         testing::Combine(testing::ValuesIn(CASES),
                                          testing::Values(GlowVectors::WIDEST, GlowVectors::SSE2_ONLY)),
                         [](const testing::TestParamInfo<std::tuple<Case, GlowVectors>>& info) {
                             // GoogleTest needs unique names here, and each case runs twice, so
                             // the vector setting is appended: OnePixelWidest and
                             // OnePixelSse2Only.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == GlowVectors::WIDEST ? "Widest" : "Sse2Only");
                         });

// The maps are plain noise in all eight bits, so bits 0 and 1 are about half set unless a test
// paints them again. The seed depends on n alone, which makes the problems repeatable.
Problem GlowProblem(int width, int height, int n, int top, bool even = false) {
    std::mt19937 random(12345u + n);
    Problem p{width, height, n, Noise(width, height, random), {}, {}};
    (even ? AddEvenGlowOutputs : AddGlowOutputs)(p, top, random);
    return p;
}

// Gathers what a sink is handed into whole frames, counting the hands each
// (output, y, x) gets; a segment outside the current band is a failure.
class FrameSink : public ConvolutionSink {
public:
    // The sizes are read from p and not from the members, because frames and hands are declared
    // before width and height and are therefore initialised first.
    FrameSink(const Problem& p, int rows, int columns)
        : frames(p.outputs.size(), std::vector<int32_t>(static_cast<size_t>(p.width) * p.height)),
          hands(p.outputs.size(), std::vector<int>(static_cast<size_t>(p.width) * p.height)),
          width(p.width), height(p.height), bandRows(rows), tileColumns(columns) {}
    // Must be called before each ConvolveBand; otherwise Receive judges the rows of the new band
    // by the old band's range and reports them as failures.
    void StartBand(int y0) { first = y0; }
    void Receive(int output, int y, int x0, int count, const int32_t* values) override {
        // Checked before anything is stored, because ADD_FAILURE does not stop the test and a bad
        // segment would write outside the frames. As first is not negative, y < first also rejects
        // negative rows.
        if (output < 0 || output >= static_cast<int>(frames.size()) || y < first ||
            y >= std::min(height, first + bandRows) || x0 < 0 || count < 1 || count > tileColumns || x0 + count > width) {
            ADD_FAILURE() << "output " << output << " at (" << x0 << ", " << y << "), " << count
                          << " long, in the band from row " << first;
            return;
        }
        for (int i = 0; i < count; ++i) {
            size_t at = static_cast<size_t>(y) * width + x0 + i;
            frames[output][at] = values[i];
            // A frame alone would not show a segment delivered twice with the same values, or a
            // zero that was never delivered; the count shows both.
            ++hands[output][at];
        }
    }

    std::vector<std::vector<int32_t>> frames;
    std::vector<std::vector<int>> hands;

private:
    int width, height, bandRows, tileColumns, first = 0;
};

// Zeros included: map 1 is empty over whole tiles on the right.
TEST(TileConvolution, HandsTheSinkEverySumOnce) {
    Problem p = GlowProblem(150, 61, 6, 65535, true);
    std::mt19937 random(3);
    Paint(p.maps, p.width, p.height, 0, Pattern::Sparse, random);
    Paint(p.maps, p.width, p.height, 1, Pattern::Dense, random);
    // Clears bit 1 from column 75 on. Tiles whose input lies wholly there have nothing to sum for
    // map 1, yet the sink must still be handed their zeros.
    for (int y = 0; y < p.height; ++y)
        for (int x = p.width / 2; x < p.width; ++x) p.maps[static_cast<size_t>(y) * p.width + x] &= ~2u;
    TileConvolution convolution;
    ASSERT_TRUE(p.Prepare(convolution, SmallestBudget(p)));
    // 150 / 4 is 37, so a band has at most 36 rows and the 61 rows of the frame need at least two
    // bands.
    ASSERT_LT(convolution.BandRows(), p.width / 4);
    FrameSink sink(p, convolution.BandRows(), convolution.TileColumns());
    for (int y0 = 0; y0 < p.height; y0 += convolution.BandRows()) {
        sink.StartBand(y0);
        EXPECT_TRUE(convolution.ConvolveBand(p.maps.data(), y0, sink)) << "band at row " << y0;
    }
    int wrong = 0;
    for (size_t j = 0; j < p.outputs.size(); ++j)
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                int hands = sink.hands[j][static_cast<size_t>(y) * p.width + x];
                // The order of the two conditions matters: wrong goes up only for a bad pixel, and
                // keeps counting after the twelve that are named.
                if (hands != 1 && wrong++ < 12)
                    ADD_FAILURE() << "output " << j << " at (" << x << ", " << y << ") handed " << hands << " times";
            }
    EXPECT_EQ(wrong, 0) << "sums not handed exactly once in all";
    ExpectDirectSums(p, sink.frames);
}

// Whether bit `bit` is set anywhere in the input of the tile that (x, y)
// falls in: its band's and its column's output widened by n each way.
bool TileHolds(const Problem& p, int rows, int columns, int bit, int x, int y) {
    // Integer division finds the tile's first output pixel. With 52 columns and n = 6, x = 130
    // gives x0 = 104, and the tile reads columns 98 to 161.
    int x0 = x / columns * columns, y0 = y / rows * rows;
    int tileWidth = columns + 2 * p.n, tileHeight = rows + 2 * p.n;
    // The part of the tile's input beyond the frame holds no pixels, so the scan is clamped
    // instead of reading outside maps.
    for (int sy = std::max(0, y0 - p.n); sy < std::min(p.height, y0 - p.n + tileHeight); ++sy)
        for (int sx = std::max(0, x0 - p.n); sx < std::min(p.width, x0 - p.n + tileWidth); ++sx)
            if ((p.maps[static_cast<size_t>(sy) * p.width + sx] >> bit) & 1) return true;
    return false;
}

// Bit 2 only in two small patches: the output that asks for it is exact in
// the tiles around them and zero, left uncomputed, everywhere else.
TEST(TileConvolution, ComputesAnOutputOnlyInTilesHoldingItsBit) {
    Problem p = GlowProblem(300, 140, 6, 65535, true);
    std::mt19937 random(8);
    Paint(p.maps, p.width, p.height, 0, Pattern::Dense, random);
    Paint(p.maps, p.width, p.height, 1, Pattern::Dense, random);
    // Removes the noise from bit 2 first, so that the two pixels set next (value 4 is bit 2) are
    // the only ones in that map.
    Paint(p.maps, p.width, p.height, 2, Pattern::Zeros, random);
    p.maps[static_cast<size_t>(5) * p.width + 7] |= 4;
    p.maps[static_cast<size_t>(100) * p.width + 250] |= 4;
    // The third field, within, names the bit a tile must hold for the output to be computed there.
    // The first output leaves it out, and the check below treats a negative value as no condition.
    p.outputs = {{0, 0}, {1, 3, 2}, {1, 4, 2}};
    TileConvolution convolution;
    ASSERT_TRUE(p.Prepare(convolution, SmallestBudget(p)));
    const int rows = convolution.BandRows(), columns = convolution.TileColumns();
    // Fewer than 75 columns a tile means at least five tiles across, which leaves tiles far from
    // both patches to skip.
    ASSERT_LT(columns, p.width / 4);
    std::vector<std::vector<int32_t>> frames = ConvolveFrame(convolution, p);
    int wrong = 0, skipped = 0;
    for (size_t j = 0; j < p.outputs.size(); ++j)
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                bool computed = p.outputs[j].within < 0 || TileHolds(p, rows, columns, p.outputs[j].within, x, y);
                skipped += !computed;
                // A skipped tile must be written as zeros, not left alone: the band buffers start
                // at -1 and later hold sums from the band before.
                long long expected =
                    computed ? DirectSum(p.maps, p.width, p.height, p.outputs[j].map, p.kernels[p.outputs[j].kernel],
                                         p.n, x, y)
                             : 0;
                int32_t got = frames[j][static_cast<size_t>(y) * p.width + x];
                if (got != expected && wrong++ < 12)
                    ADD_FAILURE() << "output " << j << " at (" << x << ", " << y << "): " << got << ", expected "
                                  << expected << (computed ? "" : " (its tile has no pixel of bit 2)");
            }
    EXPECT_EQ(wrong, 0) << "differing pixels in all";
    // Without a skipped pixel the test would have compared ordinary sums and shown nothing about
    // skipping.
    ASSERT_GT(skipped, 0);
    // Both quotients are rounded up. With 52 by 52 outputs, for instance, that is 6 * 3 = 18
    // tiles. The patches then reach the input of 3 of them, so two outputs skipped in the other 15
    // count as 30, between the limits 18 and 36.
    int tiles = ((p.width + columns - 1) / columns) * ((p.height + rows - 1) / rows);
    EXPECT_GT(convolution.SkippedTiles(), tiles);  // both alpha outputs, in most tiles
    EXPECT_LT(convolution.SkippedTiles(), 2 * tiles);
}

// A strip's tiles are long along it and as short across as the kernel
// allows (64 for radius 20); where the frame's width leaves a narrow rest
// after the wide tiles, a band's last tile is narrower.
TEST(TileConvolution, ShapesTheTilesToTheFrame) {
    struct Shape {
        int width, height;
    };
    // A row strip, a column strip and a square. The first two are each other's transpose, so the
    // long side of their tiles must come out equal.
    const Shape shapes[] = {{4000, 9}, {9, 4000}, {300, 300}};
    int widths[3], lastWidths[3], heights[3];
    for (int i = 0; i < 3; ++i) {
        Problem p = GlowProblem(shapes[i].width, shapes[i].height, 20, 65535, true);
        TileConvolution convolution;
        ASSERT_TRUE(p.Prepare(convolution, AMPLE_BUDGET));
        widths[i] = convolution.TileWidth();
        lastWidths[i] = convolution.LastTileWidth();
        heights[i] = convolution.TileHeight();
    }
    // Radius 20 uses 40 rows of a tile for its margins. A 32-row tile would have no output left,
    // while 64 rows leave 24, enough for all 9 rows of the strip in one band.
    EXPECT_EQ(heights[0], 64);
    EXPECT_GT(widths[0], 64);
    EXPECT_EQ(widths[1], 64);
    EXPECT_EQ(heights[1], widths[0]);
    EXPECT_LT(lastWidths[2], widths[2]);
}

// Against a general kernel's, a point-symmetric kernel's spectrum takes half
// the bytes and an even one's about a quarter; nothing else changes.
TEST(TileConvolution, KeepsSymmetricSpectraCompactly) {
    // The three makers share one signature, so the loop can swap the kernel's symmetry while
    // frame, radius, outputs and seed stay the same.
    std::vector<int32_t> (*const makers[])(int, int, std::mt19937&) = {RandomKernel, PointKernel, EvenKernel};
    long long bytes[3];
    int widths[3], heights[3];
    for (int kind = 0; kind < 3; ++kind) {
        std::mt19937 random(5);
        // One tile of 64 x 64 covers the frame whatever the spectra take.
        Problem p{24, 24, 20, Noise(24, 24, random), {}, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}};
        // The outputs above already name kernels 0 to 3, so all four must be added before Prepare
        // is called.
        for (int k = 0; k < 4; ++k) p.kernels.push_back(makers[kind](p.n, 65535, random));
        TileConvolution convolution;
        ASSERT_TRUE(p.Prepare(convolution, AMPLE_BUDGET));
        bytes[kind] = convolution.BytesTaken();
        widths[kind] = convolution.TileWidth();
        heights[kind] = convolution.TileHeight();
    }
    // The byte counts can be compared only if the tiles have the same shape, since the size of a
    // spectrum follows from it.
    for (int kind = 1; kind < 3; ++kind) {
        ASSERT_EQ(widths[kind], widths[0]);
        ASSERT_EQ(heights[kind], heights[0]);
    }
    // Per spectrum column of H frequencies: 2H doubles, H real ones, or H / 2
    // folded ones and the 4 more of the first block; the blocks are aligned to
    // 64 bytes.
    const long long columns = 4LL * (widths[0] / 2 + 1), h = heights[0];
    // With 64 by 64 tiles there are 4 * 33 = 132 columns, so the point-symmetric kernels should
    // save 8 * 132 * 64 = 67584 bytes and the even ones 8 * 132 * 92 = 97152.
    EXPECT_NEAR(static_cast<double>(bytes[0] - bytes[1]), 8.0 * columns * h, 64.0);
    EXPECT_NEAR(static_cast<double>(bytes[0] - bytes[2]), 8.0 * columns * (2 * h - h / 2 - 4), 64.0);
}

TEST(TileConvolution, RefusesTooSmallABudgetAndBadBands) {
    Problem p = GlowProblem(200, 100, 20, 65535);
    long long smallest = SmallestBudget(p);
    TileConvolution convolution;
    ASSERT_TRUE(p.Prepare(convolution, smallest));
    // At the smallest accepted budget the reported bytes equal the budget exactly, so BytesTaken
    // must count all that Prepare weighs against it.
    EXPECT_EQ(convolution.BytesTaken(), smallest);
    std::vector<int32_t> band(static_cast<size_t>(convolution.BandRows()) * p.width);
    // All five outputs share one buffer, since only the return values are checked here and not the
    // sums.
    int32_t* out[5] = {band.data(), band.data(), band.data(), band.data(), band.data()};
    // A band may start at any row of the frame, not just at multiples of BandRows. Starting at row
    // 99 of 100 leaves a single row, while 100 and -1 are refused.
    EXPECT_TRUE(convolution.ConvolveBand(p.maps.data(), p.height - 1, out));
    EXPECT_FALSE(convolution.ConvolveBand(p.maps.data(), p.height, out));
    EXPECT_FALSE(convolution.ConvolveBand(p.maps.data(), -1, out));
    EXPECT_FALSE(convolution.ConvolveBand(nullptr, 0, out));

    // A refused Prepare also drops the earlier successful setup: no bytes, no rows, and
    // ConvolveBand fails until a later Prepare succeeds.
    EXPECT_FALSE(p.Prepare(convolution, smallest - 1));
    EXPECT_EQ(convolution.BytesTaken(), 0);
    EXPECT_EQ(convolution.BandRows(), 0);
    EXPECT_FALSE(convolution.ConvolveBand(p.maps.data(), 0, out));

    // Prepared again so that the null output pointer is the one reason left for the refusal.
    ASSERT_TRUE(p.Prepare(convolution, smallest));
    out[4] = nullptr;
    EXPECT_FALSE(convolution.ConvolveBand(p.maps.data(), 0, out));
}

// Percival's bound evaluated through logarithms in extended precision, so
// that the tiny excess over 1 keeps its digits.
long double PercivalBound(int tileWidth, int tileHeight, long double kernelNorm) {
    long double e = std::ldexp(1.0L, -53);
    // The number of transform levels in both directions together: 9 + 9 = 18 for a 512 by 512
    // tile. Rounding keeps a logarithm that lands just below a whole number from losing a level.
    int k = static_cast<int>(std::lround(std::log2(tileWidth) + std::log2(tileHeight)));
    // The logarithm of a product of powers of (1 + error), with exponents 58, 55 and 54 for k =
    // 18. log1p matters because forming 1 + 2^-53 in a double would round back to 1.
    long double exponent = (3 * k + 4) * std::log1p(e) + (3 * k + 1) * std::log1p(e * std::sqrt(5.0L)) +
                           3 * k * std::log1p(static_cast<long double>(ROOT_ERROR));
    // expm1 returns the product less 1 without cancelling the small digits. The square root is the
    // largest 2-norm a map of zeros and ones can have over the tile.
    return std::sqrt(static_cast<long double>(tileWidth) * tileHeight) * kernelNorm * std::expm1(exponent);
}

TEST(TileConvolution, BoundsTheRoundingErrorAndRefusesAboveTheLimit) {
    Problem p = GlowProblem(300, 200, 100, 65535);
    long long budget = SmallestBudget(p);
    TileConvolution convolution;
    ASSERT_TRUE(p.Prepare(convolution, budget));
    double bound;
    convolution.RoundingBound(&bound);
    long double norm = 0.0L;
    for (const auto& kernel : p.kernels) {
        long double sum = 0.0L;
        // The conversion comes before the multiplication: 65535 squared is 4294836225, which does
        // not fit in a 32-bit int.
        for (int32_t cell : kernel) sum += static_cast<long double>(cell) * cell;
        // The bound has to cover every output, so the kernel with the largest 2-norm decides it.
        norm = std::max(norm, std::sqrt(sum));
    }
    long double expected = PercivalBound(convolution.TileWidth(), convolution.TileHeight(), norm);
    // The reported bound may be rounded up by as much as a tenth of a percent, but must not fall
    // below the exact expression, or it would no longer be a bound.
    EXPECT_GE(bound, expected);
    EXPECT_LE(bound, expected * 1.001L);
    // The true sums are integers, so an error below 0.5 still rounds to the right one; 0.25 leaves
    // half of that margin.
    EXPECT_LT(bound, 0.25);

    // A limit equal to the bound must refuse, so the bound has to lie strictly below it. The
    // budget is unchanged, which leaves the limit as the only difference between the two calls.
    convolution.LimitRoundingBound(bound);
    EXPECT_FALSE(p.Prepare(convolution, budget));
    convolution.LimitRoundingBound(bound * 1.001);
    EXPECT_TRUE(p.Prepare(convolution, budget));
}

TEST(TileConvolution, RefusesSumsBeyondInt32AndBadOutputs) {
    Problem p = GlowProblem(50, 50, 100, 65535);
    // A 50 by 50 frame could reach only 2500 * 65535 = 163837500, so the refusal must go by the
    // kernel's own total of 2647679535 and not by the frame's size.
    std::fill(p.kernels[2].begin(), p.kernels[2].end(), 65535);  // 201^2 * 65535 > 2^31
    TileConvolution convolution;
    EXPECT_FALSE(p.Prepare(convolution, AMPLE_BUDGET));
    p = GlowProblem(50, 50, 3, 65535);
    EXPECT_TRUE(p.Prepare(convolution, AMPLE_BUDGET));
    // A map is a bit of a byte, so 7 is the last valid number. The successful Prepare just before
    // shows that this change alone causes the refusal.
    p.outputs[1].map = 8;
    EXPECT_FALSE(p.Prepare(convolution, AMPLE_BUDGET));
    // There are five kernels, numbered 0 to 4, so 5 is the first index out of range. Replacing the
    // whole output also removes the bad map number set above.
    p.outputs[1] = {0, 5};
    EXPECT_FALSE(p.Prepare(convolution, AMPLE_BUDGET));
    p.outputs[1] = {0, 1, 8};
    EXPECT_FALSE(p.Prepare(convolution, AMPLE_BUDGET));
    // Radii and frame sides whose tile arithmetic would leave int.
    p = GlowProblem(50, 50, 1, 65535);
    // The kernels still hold 3 by 3 cells, so Prepare has to refuse these radii before it reads
    // any cell. Doubling the last two already exceeds int.
    for (int n : {2048, (1 << 30) + 5, INT_MAX}) {
        p.n = n;
        EXPECT_FALSE(p.Prepare(convolution, AMPLE_BUDGET)) << "radius " << n;
    }
    // Built anew because the loop left p.n at INT_MAX, which would cause a refusal whatever the
    // width.
    p = GlowProblem(50, 50, 1, 65535);
    p.width = INT_MAX;
    EXPECT_FALSE(p.Prepare(convolution, AMPLE_BUDGET));
}

// The renderer's largest case on a full-HD frame of dense maps, in tiles of
// 512 within half the budget it gives (8 bytes a pixel), spot-checked
// against direct sums.
TEST(TileConvolution, ConvolvesAFullHdFrameAtRadius100) {
    const int W = 1920, H = 1080, N = 100;
    Problem p = GlowProblem(W, H, N, 65535, true);
    std::mt19937 random(99);
    Paint(p.maps, W, H, 0, Pattern::Dense, random);
    Paint(p.maps, W, H, 1, Pattern::Dense, random);
    TileConvolution convolution;
    // 4 * 1920 * 1080 is 8294400 bytes. Tiles of 512 leave 512 - 200 = 312 output pixels each way,
    // so the frame takes 7 tiles across and 4 bands.
    ASSERT_TRUE(p.Prepare(convolution, 4LL * W * H));
    EXPECT_EQ(convolution.TileWidth(), 512);
    EXPECT_EQ(convolution.TileHeight(), 512);
    std::vector<std::vector<int32_t>> frames = ConvolveFrame(convolution, p);

    std::uniform_int_distribution<int> column(0, W - 1), row(0, H - 1);
    // Checking every pixel directly would visit about 4.2e11 kernel cells, so 60 positions are
    // compared in all five outputs.
    for (int s = 0; s < 60; ++s) {
        // The first four samples are the corners, where the window is cut off on two sides: s = 2
        // gives x = 0 and y = 1079. The others are random.
        int x = s < 4 ? (s & 1) * (W - 1) : column(random), y = s < 4 ? (s >> 1) * (H - 1) : row(random);
        for (size_t j = 0; j < p.outputs.size(); ++j)
            EXPECT_EQ(frames[j][static_cast<size_t>(y) * W + x],
                      DirectSum(p.maps, W, H, p.outputs[j].map, p.kernels[p.outputs[j].kernel], N, x, y))
                << "output " << j << " at (" << x << ", " << y << ")";
    }
}

}  // namespace
