// The fast pass against the straightforward one on many generated frames:
// every source mode and colour source, thresholds and sizes at and beyond
// their edges, tiny and odd frames, IDs that match and miss, extreme alphas
// and colours, saturation, sources on every edge, and each failure the host
// can cause. Both must give the same answer, frame, messages, bitmap calls
// and evaluated settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "render/render_fixture.h"

namespace {

using namespace render_test;

const float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();

class Random {
public:
    explicit Random(uint32_t seed) : state(seed * 2654435761u + 0x9E3779B9u) { Next(); }
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
    int Between(int low, int high) { return low + Below(high - low + 1); }
    bool OneIn(int n) { return Below(n) == 0; }
    template <typename T>
    T Pick(const std::vector<T>& choices) {
        return choices[Below(static_cast<int>(choices.size()))];
    }

private:
    uint32_t state;
};

// A channel value that likes the extremes and the edge of saturation.
WORD Channel(Random& random) {
    switch (random.Below(6)) {
    case 0:
        return 0;
    case 1:
        return FULL;
    case 2:
        return static_cast<WORD>(random.Between(64000, 65535));
    default:
        return static_cast<WORD>(random.Below(65536));
    }
}

WORD Alpha(Random& random) {
    switch (random.Below(4)) {
    case 0:
        return 0;
    case 1:
    case 2:
        return FULL;
    default:
        return static_cast<WORD>(random.Below(65536));
    }
}

BMM_Color_64 Pixel(Random& random) { return {Channel(random), Channel(random), Channel(random), Alpha(random)}; }

BMM_Color_64 Dark(Random& random) {
    WORD v = static_cast<WORD>(random.Below(9000));
    return {v, static_cast<WORD>(v / 2), static_cast<WORD>(random.Below(3000)), Alpha(random)};
}

// Frames of a few kinds: noise, bright blobs on a dark ground, a flat field
// with specks, and runs of random length along the lines.
Frame MakeFrame(Random& random, int width, int height) {
    Frame frame(width, height);
    int kind = random.Below(4);
    BMM_Color_64 flat = Pixel(random);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) frame.At(x, y) = kind == 0 ? Pixel(random) : kind == 2 ? flat : Dark(random);
    if (kind == 1) {
        for (int blob = random.Between(1, 6); blob > 0; --blob) {
            int cx = random.Below(width), cy = random.Below(height), r = random.Between(0, 1 + std::max(width, height) / 4);
            BMM_Color_64 bright = Pixel(random);
            bright.r = static_cast<WORD>(std::max<int>(bright.r, 50000));
            for (int y = std::max(0, cy - r); y <= std::min(height - 1, cy + r); ++y)
                for (int x = std::max(0, cx - r); x <= std::min(width - 1, cx + r); ++x)
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) frame.At(x, y) = bright;
        }
    }
    if (kind == 2)
        for (int speck = random.Below(1 + width * height / 8); speck > 0; --speck)
            frame.At(random.Below(width), random.Below(height)) = Pixel(random);
    if (kind == 3)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width;) {
                int length = random.Between(1, 40);
                BMM_Color_64 p = random.OneIn(2) ? Pixel(random) : Dark(random);
                for (; length > 0 && x < width; --length, ++x) frame.At(x, y) = p;
            }
    // Sources on the edges and in the corners.
    for (int edge = random.Below(6); edge > 0; --edge) {
        int x = random.Below(width), y = random.Below(height);
        switch (random.Below(4)) {
        case 0:
            x = 0;
            break;
        case 1:
            x = width - 1;
            break;
        case 2:
            y = 0;
            break;
        default:
            y = height - 1;
        }
        frame.At(x, y) = Pixel(random);
    }
    frame.AddMaterialChannel();
    frame.AddObjectChannel();
    const std::vector<int> materials = {0, 1, 2, 3, 255};
    const std::vector<int> objects = {0, 1, 2, 700, 65535};
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
        frame.material[i] = static_cast<uint8_t>(random.OneIn(3) ? 1 : random.Pick(materials));
        frame.object[i] = static_cast<uint16_t>(random.OneIn(3) ? 1 : random.Pick(objects));
    }
    return frame;
}

Settings MakeSettings(Random& random, int width, int height) {
    Settings s;
    s.sourceMode = random.Pick(std::vector<int>{SOURCE_WHOLE_IMAGE, SOURCE_WHOLE_IMAGE, SOURCE_MATERIAL_CHANNEL,
                                                SOURCE_OBJECT_CHANNEL, 7});
    s.colorSource = random.Pick(std::vector<int>{COLOR_FROM_MATERIAL, COLOR_FROM_USER, 0});
    s.materialId = random.Pick(std::vector<int>{1, 1, 0, 2, 255, 256, -1});
    s.objectId = random.Pick(std::vector<int>{1, 1, 0, 700, 65535, 65536, -1});
    // Glows beyond the frame on small frames; on larger ones the reference would take long.
    int longest = std::max(width, height);
    const float extent = static_cast<float>(longest <= 40 ? longest : 17);
    s.threshold = random.Pick(std::vector<float>{0.0f, 0.0f, 255.0f, NOT_A_NUMBER, -1.0f, 256.0f, 40.5f,
                                                 static_cast<float>(random.Below(256))});
    s.size = random.Pick(std::vector<float>{-1.0f, 0.0f, 1.0f, 1.5f, 2.0f, 2.9f, 3.0f, 4.0f, 5.0f, 7.5f, 10.0f, 20.0f,
                                            extent - 1.0f, extent + 3.0f});
    auto channel = [&]() { return static_cast<WORD>(random.Pick(std::vector<int>{0, 65535, random.Below(65536)})); };
    s.color = {channel(), channel(), channel(), channel()};
    return s;
}

std::string Describe(const Frame& frame, const Settings& s) {
    std::ostringstream text;
    text << frame.width << " x " << frame.height << ", mode " << s.sourceMode << ", colour source " << s.colorSource
         << ", threshold " << s.threshold << ", size " << s.size << ", colour " << s.color.r << "," << s.color.g
         << "," << s.color.b << ", material " << s.materialId << ", object " << s.objectId;
    return text.str();
}

bool SameColor(const BMM_Color_64& a, const BMM_Color_64& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// Runs both passes on the same frame and settings and compares all a host sees.
void ExpectSamePasses(const Frame& frame, const Settings& settings, const Faults& faults = {}) {
    SCOPED_TRACE(Describe(frame, settings));
    GlowFilter reference, fast;
    Configure(reference, settings);
    Configure(fast, settings);
    PassOutcome expected = RunPass(reference, frame, &GlowFilter::RenderReference, faults);
    PassOutcome actual = RunPass(fast, frame, &GlowFilter::Render, faults);
    EXPECT_EQ(actual.result, expected.result);
    EXPECT_TRUE(SameFrames(expected.pixels, actual.pixels, frame.width));
    EXPECT_EQ(actual.events, expected.events);
    EXPECT_TRUE(SameBits(actual.threshold, expected.threshold));
    EXPECT_TRUE(SameBits(actual.size, expected.size));
    EXPECT_TRUE(SameColor(actual.color, expected.color));
}

const std::vector<std::pair<int, int>> FRAME_SIZES = {
    {1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 5}, {7, 4}, {13, 11}, {17, 33}, {40, 3}, {64, 48}, {97, 61}, {150, 40},
};

class RandomFrames : public ::testing::TestWithParam<int> {};

TEST_P(RandomFrames, GiveTheSameAsTheReference) {
    Random random(static_cast<uint32_t>(GetParam()));
    std::pair<int, int> extent = random.Pick(FRAME_SIZES);
    Frame frame = MakeFrame(random, extent.first, extent.second);
    ExpectSamePasses(frame, MakeSettings(random, extent.first, extent.second));
}

INSTANTIATE_TEST_SUITE_P(FastRender, RandomFrames, ::testing::Range(0, 400));

// Every pixel a source, on frames no larger than the glow: each source sits
// on an edge or reaches all of them.
class EverySource : public ::testing::TestWithParam<std::tuple<std::pair<int, int>, int, float>> {};

TEST_P(EverySource, GivesTheSameAsTheReference) {
    std::pair<int, int> extent = std::get<0>(GetParam());
    Random random(static_cast<uint32_t>(extent.first * 131 + extent.second * 7 + std::get<1>(GetParam())));
    Frame frame = MakeFrame(random, extent.first, extent.second);
    Settings settings = MakeSettings(random, extent.first, extent.second);
    settings.sourceMode = SOURCE_WHOLE_IMAGE;
    settings.colorSource = std::get<1>(GetParam());
    settings.threshold = 0.0f;
    settings.size = std::get<2>(GetParam());
    ExpectSamePasses(frame, settings);
}

INSTANTIATE_TEST_SUITE_P(FastRender, EverySource,
                         ::testing::Combine(::testing::Values(std::make_pair(1, 1), std::make_pair(1, 6),
                                                              std::make_pair(6, 1), std::make_pair(2, 3),
                                                              std::make_pair(5, 5), std::make_pair(9, 4),
                                                              std::make_pair(33, 3)),
                                            ::testing::Values(COLOR_FROM_MATERIAL, COLOR_FROM_USER),
                                            ::testing::Values(2.0f, 3.0f, 6.0f, 40.0f)));

// Long runs of sources over wide lines, so that whole stretches of glow take
// the difference rows, with and without room for them.
class LongRuns : public ::testing::TestWithParam<std::tuple<int, int, float>> {};

TEST_P(LongRuns, GiveTheSameAsTheReference) {
    Random random(static_cast<uint32_t>(std::get<0>(GetParam()) * 977 + std::get<2>(GetParam())));
    int height = std::get<0>(GetParam());
    Frame frame(300, height, {1000, 1000, 1000, 0});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < frame.width; ++x)
            if ((x / 70 + y / 5) % 3 != 0) frame.At(x, y) = {60000, Channel(random), 30000, Alpha(random)};
    Settings settings = MakeSettings(random, frame.width, height);
    settings.sourceMode = SOURCE_WHOLE_IMAGE;
    settings.colorSource = std::get<1>(GetParam());
    settings.threshold = 200.0f;
    settings.size = std::get<2>(GetParam());
    ExpectSamePasses(frame, settings);
}

INSTANTIATE_TEST_SUITE_P(FastRender, LongRuns,
                         ::testing::Combine(::testing::Values(1, 4, 30, 90),
                                            ::testing::Values(COLOR_FROM_MATERIAL, COLOR_FROM_USER),
                                            ::testing::Values(2.0f, 5.0f, 12.0f, 31.0f)));

// The failures a host can cause, at random lines, on random frames.
struct FaultCase {
    const char* name;
    Faults (*make)(Random&, int height);
    int sourceMode;
    float size;  // 0 keeps the random one
};

Faults ReadFailsInFill(Random& random, int height) {
    Faults f;
    f.failReadLine = random.Below(height);
    return f;
}

Faults ReadFailsInTest(Random& random, int height) {
    Faults f;
    f.failReadCall = height + random.Below(height);
    return f;
}

Faults PutFails(Random& random, int height) {
    Faults f;
    f.failPutLine = random.Below(height);
    return f;
}

Faults Aborts(Random& random, int height) {
    Faults f;
    f.abortLine = random.Below(height);
    return f;
}

Faults None(Random&, int) { return {}; }

const std::vector<FaultCase> FAULT_CASES = {
    {"material channel absent", None, SOURCE_MATERIAL_CHANNEL, 0.0f},
    {"object channel absent", None, SOURCE_OBJECT_CHANNEL, 0.0f},
    {"size not a number", None, SOURCE_WHOLE_IMAGE, NOT_A_NUMBER},
    {"size beyond 32 bits", None, SOURCE_WHOLE_IMAGE, 3e9f},
    {"kernels beyond memory", None, SOURCE_WHOLE_IMAGE, 20000.0f},
    {"read fails filling the accumulation", ReadFailsInFill, 0, 0.0f},
    {"read fails testing a line", ReadFailsInTest, 0, 0.0f},
    {"write-back fails", PutFails, 0, 0.0f},
    {"host aborts", Aborts, 0, 0.0f},
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class Faulted : public ::testing::TestWithParam<std::tuple<FaultCase, int>> {};

TEST_P(Faulted, AnswerAndLeaveTheSameAsTheReference) {
    const FaultCase& c = std::get<0>(GetParam());
    Random random(static_cast<uint32_t>(std::get<1>(GetParam()) * 31 + 5));
    std::pair<int, int> extent = random.Pick(FRAME_SIZES);
    Frame frame = MakeFrame(random, extent.first, extent.second);
    Settings settings = MakeSettings(random, extent.first, extent.second);
    settings.size = std::max(settings.size, 2.0f);
    if (c.sourceMode) {
        settings.sourceMode = c.sourceMode;
        frame.hasMaterial = frame.hasObject = false;
    }
    if (c.size != 0.0f) settings.size = c.size;
    Faults faults = c.make(random, extent.second);
    SCOPED_TRACE(c.name);
    ExpectSamePasses(frame, settings, faults);
}

INSTANTIATE_TEST_SUITE_P(FastRender, Faulted,
                         ::testing::Combine(::testing::ValuesIn(FAULT_CASES), ::testing::Range(0, 8)));

// The colour kernel holds the colour times the weight before the weight was
// rounded to float, so a cell can reach 1 there while the colour times the
// float weight stays below 1. Finds such a cell: the radius, the red of the
// colour, and the cell's offset.
struct RoundedAwayCell {
    int n = 0, red = 0, dx = 0, dy = 0;
};

bool FindRoundedAwayCell(RoundedAwayCell* found) {
    for (int n = 2; n <= 100; ++n) {
        GlowParameters p = {};
        p.size = static_cast<float>(n);
        RenderPass pass(nullptr, nullptr, nullptr, p);
        int radius;
        if (!pass.TakeKernels(&radius)) return false;
        pass.BuildWeightKernel(n);
        const int side = 2 * n + 1;
        for (int dy = 0; dy <= n; ++dy)
            for (int dx = 1; dx <= n; ++dx) {
                double w = pass.weightKernel[(dy + n) * side + dx + n];
                if (!(w > 0.0)) continue;
                int red = static_cast<int>(1.0 / w);
                // Only a product this close below 1 can reach it with the double weight.
                if (red > 65535 || red * w >= 1.0 || red * w < 1.0 - 0x1p-22) continue;
                pass.BuildColorKernel({static_cast<WORD>(red), 0, 0, 0}, n);
                if (pass.colorKernel[(dy + n) * side + dx + n].r == 1) {
                    *found = {n, red, dx, dy};
                    return true;
                }
            }
    }
    return false;
}

// A lone source of the least partial alpha: all it spreads is the colour
// kernel, and the one cell the rounding hides must still get its 1.
TEST(PartialSplats, KeepTheColourCellsTheFloatWeightsHide) {
    RoundedAwayCell cell;
    ASSERT_TRUE(FindRoundedAwayCell(&cell));
    const int side = 2 * cell.n + 1;
    Frame frame(side, side, {0, 0, 0, 0});
    frame.At(cell.n, cell.n) = {65535, 65535, 65535, 1};
    Settings settings = {};
    settings.sourceMode = SOURCE_WHOLE_IMAGE;
    settings.colorSource = COLOR_FROM_USER;
    settings.threshold = 255.0f;
    settings.size = static_cast<float>(cell.n);
    settings.color = {static_cast<WORD>(cell.red), 0, 0, 65535};
    SCOPED_TRACE("radius " + std::to_string(cell.n) + ", red " + std::to_string(cell.red));
    ExpectSamePasses(frame, settings);
}

// Every pixel a source of the same alpha, at size 20: an alpha of 100 times
// the largest weight (0.0099996) truncates to 0, so such a source adds
// nothing to those right of it, and they gather nothing from it; from 101 it
// adds 1 next to it.
TEST(LineSources, GatherOnlyFromSourcesThatSpreadOnTheirLine) {
    struct Case {
        WORD alpha;
        bool gathers;
    } cases[] = {{100, false}, {101, true}};
    for (const Case& c : cases) {
        Frame frame(120, 40, {65535, 65535, 65535, c.alpha});
        Settings settings = {SOURCE_WHOLE_IMAGE, COLOR_FROM_USER, 0.0f, 20.0f, {65535, 47000, 22000, 65535}, 0, 0};
        SCOPED_TRACE("alpha " + std::to_string(c.alpha));
        ExpectSamePasses(frame, settings);
        GlowFilter fast;
        Configure(fast, settings);
        FastGlowWitness witness;
        RunWitnessedPass(fast, frame, &witness);
        EXPECT_EQ(witness.gatheredFromLeft > 0, c.gathers) << witness.gatheredFromLeft;
        EXPECT_EQ(witness.fallbackLines, 0);
    }
}

// The helper that reports differences names the pixel and the channel.
TEST(SameFrames, NamesTheFirstDifferences) {
    std::vector<BMM_Color_64> reference(6, BMM_Color_64{1, 2, 3, 4}), fast = reference;
    fast[4].b = 9;
    ::testing::AssertionResult result = SameFrames(reference, fast, 3);
    ASSERT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("(1, 1) b: reference 3, fast 9"), std::string::npos)
        << result.message();
}

}  // namespace
