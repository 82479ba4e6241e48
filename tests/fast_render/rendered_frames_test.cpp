// The fast pass against the straightforward one on smaller versions of the
// benchmark's frames: highlights, long runs, the alpha growing across the
// transparent sky, antialiased edges and ID maps, as in a real render.
#include <gtest/gtest.h>

#include <sstream>

#include "scene_frames.h"
#include "render/render_fixture.h"

namespace {

using namespace render_test;

// The single id is used for both the material and the object filter, so sourceMode decides which
// ID channel it is matched against.
struct Scenario {
    int sourceMode, colorSource, id;
    float threshold, size;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter in failure
// messages; without it a failing scenario would show up as raw bytes.
void PrintTo(const Scenario& s, std::ostream* out) {
    *out << "mode " << s.sourceMode << ", colour source " << s.colorSource << ", ID " << s.id << ", threshold "
         << s.threshold << ", size " << s.size;
}

class RenderedFrames : public ::testing::TestWithParam<Scenario> {};

// Two filters get identical settings and the same generated frame, one running the reference pass
// and the other the fast one. Pixels and recorded events must both agree.
TEST_P(RenderedFrames, GiveTheSameAsTheReference) {
    const Scenario& s = GetParam();
    Frame frame = FrameOf(MakeRenderedFrame(320, 180, 20240611));
    GlowFilter reference, fast;
    for (GlowFilter* filter : {&reference, &fast}) {
        filter->sourceMode = s.sourceMode;
        filter->colorSource = s.colorSource;
        filter->materialId = filter->objectId = s.id;
        filter->threshold = s.threshold;
        filter->size = s.size;
        filter->color = {65535, 47000, 22000, 65535};
    }
    PassOutcome expected = RunPass(reference, frame, &GlowFilter::RenderReference);
    PassOutcome actual = RunPass(fast, frame, &GlowFilter::Render);
    // Fatal, because the comparisons below mean nothing if the reference pass itself did not
    // succeed.
    ASSERT_EQ(expected.result, 1);
    EXPECT_EQ(actual.result, 1);
    // Guards against an empty comparison: if the settings selected no pixels, both passes would
    // leave the frame alone and agree trivially. It relies on frame still holding the input pixels
    // after both runs.
    EXPECT_FALSE(SameFrames(frame.pixels, expected.pixels, frame.width)) << "the scenario adds no glow";
    EXPECT_TRUE(SameFrames(expected.pixels, actual.pixels, frame.width));
    EXPECT_EQ(actual.events, expected.events);
}

INSTANTIATE_TEST_SUITE_P(FastRender, RenderedFrames,
                         ::testing::Values(Scenario{SOURCE_WHOLE_IMAGE, COLOR_FROM_USER, 0, 155.0f, 20.0f},
                                           Scenario{SOURCE_WHOLE_IMAGE, COLOR_FROM_USER, 0, 0.0f, 20.0f},
                                           Scenario{SOURCE_WHOLE_IMAGE, COLOR_FROM_USER, 0, 155.0f, 60.0f},
                                           Scenario{SOURCE_WHOLE_IMAGE, COLOR_FROM_MATERIAL, 0, 155.0f, 20.0f},
                                           Scenario{SOURCE_WHOLE_IMAGE, COLOR_FROM_MATERIAL, 0, 0.0f, 8.0f},
                                           Scenario{SOURCE_MATERIAL_CHANNEL, COLOR_FROM_MATERIAL, 1, 14.0f, 20.0f},
                                           Scenario{SOURCE_OBJECT_CHANNEL, COLOR_FROM_USER, 5, 60.0f, 20.0f}));

}  // namespace
