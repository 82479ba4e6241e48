// The animated Color, Threshold and Size reach the pass at the frame being
// rendered, and stay in the filter's fields afterwards.
#include <gtest/gtest.h>

#include <vector>

#include "../../filter/tracks.h"
#include "../../standin/core/keyframe_controller.h"
#include "render/render_fixture.h"
#include "standin/host_fixture.h"

namespace {

using namespace render_test;

// Values keyed at one frame and the line expected there. Colour components are 0 or 1 because the
// test maps 1 to FULL and everything else to 0.
struct KeyedFrame {
    int frame;
    float color[3];
    float threshold;
    float size;
    // Expected along the line: the grey source at x = 3 and what its glow gives.
    std::vector<int> r, g, b, a;
};

const WORD GREY = 50000;  // high byte 195

// The brightness 195 passes 150 and 190 but not 200. Size 2 reaches one pixel to each side, size 3
// reaches two, with 611 and then 222. The source keeps its own 50000, as a glow adds nothing to
// its centre.
const std::vector<KeyedFrame> KEYED = {
    {0, {1.0f, 0.0f, 0.0f}, 150.0f, 2.0f,
     {0, 0, 466, GREY, 466, 0, 0}, {0, 0, 0, GREY, 0, 0, 0}, {0, 0, 0, GREY, 0, 0, 0}, {0, 0, 466, FULL, 466, 0, 0}},
    {10, {0.0f, 0.0f, 1.0f}, 190.0f, 3.0f,
     {0, 0, 0, GREY, 0, 0, 0}, {0, 0, 0, GREY, 0, 0, 0}, {0, 222, 611, GREY, 611, 222, 0}, {0, 222, 611, FULL, 611, 222, 0}},
    {20, {0.0f, 1.0f, 0.0f}, 200.0f, 3.0f,  // above the source's 195: nothing glows
     {0, 0, 0, GREY, 0, 0, 0}, {0, 0, 0, GREY, 0, 0, 0}, {0, 0, 0, GREY, 0, 0, 0}, {0, 0, 0, FULL, 0, 0, 0}},
};

// WithParamInterface is used instead of TestWithParam, which would bring in a second
// ::testing::Test base beside the one from StandinHostTest.
class KeyedTracks : public StandinHostTest, public ::testing::WithParamInterface<Pass> {
protected:
    // Gives null if the track's controller is of another type. The node is dereferenced here, so
    // the test checks it first.
    standin::KeyframeController* Track(ClassId id) {
        return dynamic_cast<standin::KeyframeController*>(filter.Node()->NodeTrackController(id));
    }

    GlowFilter filter;
};

TEST_P(KeyedTracks, EachFrameRendersWithItsOwnValues) {
    filter.colorSource = COLOR_FROM_USER;
    // Starting values unlike any keyed colour, so a pass that kept the old colour would fail. The
    // alpha has no track and must come through all frames as 0x1234.
    filter.color = {1, 2, 3, 0x1234};
    filter.FilterUpdate();
    ASSERT_NE(filter.Node(), nullptr);
    int ticks = GetTicksPerFrame();
    for (const KeyedFrame& k : KEYED) {
        // Keys are set in ticks, while the filter info below counts in frames.
        Track(COLOR_TRACK_ID)->SetKey(k.frame * ticks, k.color);
        Track(THRESHOLD_TRACK_ID)->SetKey(k.frame * ticks, &k.threshold);
        Track(SIZE_TRACK_ID)->SetKey(k.frame * ticks, &k.size);
    }
    Frame frame(7, 1, {0, 0, 0, 0});
    frame.At(3, 0) = {GREY, GREY, GREY, FULL};
    for (const KeyedFrame& k : KEYED) {
        SCOPED_TRACE(k.frame);
        // The third value is the frame to render. The struct lives for one turn of the loop, which
        // is why the filter is given null before the turn ends.
        ImageFilterInfo info = {0, 20, k.frame};
        filter.SetFilterInfo(&info);
        PassOutcome outcome = RunPass(filter, frame, GetParam());
        EXPECT_EQ(outcome.result, 1);
        EXPECT_EQ(outcome.threshold, k.threshold);
        EXPECT_EQ(outcome.size, k.size);
        EXPECT_EQ(outcome.color.r, k.color[0] == 1.0f ? FULL : 0);
        EXPECT_EQ(outcome.color.g, k.color[1] == 1.0f ? FULL : 0);
        EXPECT_EQ(outcome.color.b, k.color[2] == 1.0f ? FULL : 0);
        EXPECT_EQ(outcome.color.a, 0x1234);
        std::vector<int> r, g, b, a;
        for (const BMM_Color_64& p : outcome.pixels) {
            r.push_back(p.r);
            g.push_back(p.g);
            b.push_back(p.b);
            a.push_back(p.a);
        }
        EXPECT_EQ(r, k.r);
        EXPECT_EQ(g, k.g);
        EXPECT_EQ(b, k.b);
        EXPECT_EQ(a, k.a);
        filter.SetFilterInfo(nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Render, KeyedTracks, ::testing::Values(&GlowFilter::Render, &GlowFilter::RenderReference),
                         [](const ::testing::TestParamInfo<Pass>& info) {
                             // The suffix has to differ between the two passes, as GoogleTest
                             // needs unique names.
                             return std::string(info.param == &GlowFilter::Render ? "Render" : "Reference");
                         });

}  // namespace
