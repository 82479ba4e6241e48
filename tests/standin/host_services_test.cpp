// The stand-in host's colour helper and time settings.
#include <gtest/gtest.h>

#include "host_fixture.h"

namespace {

class HostServices : public StandinHostTest {};

TEST_F(HostServices, RGBtoHSVOnTheByteScale) {
    struct Case {
        int r, g, b;
        int h, s, v;
    } cases[] = {
        {0, 0, 0, 0, 0, 0},         {255, 255, 255, 0, 0, 255}, {128, 128, 128, 0, 0, 128},
        {255, 0, 0, 0, 255, 255},   {0, 255, 0, 85, 255, 255},  {0, 0, 255, 170, 255, 255},
        {255, 255, 0, 42, 255, 255}, {255, 0, 255, 212, 255, 255}, {128, 0, 0, 0, 255, 128},
        {200, 100, 50, 14, 191, 200},
    };
    for (const Case& c : cases) {
        int h = -1, s = -1, v = -1;
        RGBtoHSV(RGB(c.r, c.g, c.b), &h, &s, &v);
        EXPECT_EQ(h, c.h) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(s, c.s) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(v, c.v) << c.r << "," << c.g << "," << c.b;
    }
}

TEST_F(HostServices, RGBtoHSVFillsOnlyWhatIsAskedFor) {
    int v = -1;
    RGBtoHSV(RGB(10, 20, 30), nullptr, nullptr, &v);
    EXPECT_EQ(v, 30);
}

TEST_F(HostServices, TimeSettingsReachTheInterface) {
    EXPECT_EQ(GetTicksPerFrame(), DEFAULT_TICKS_PER_FRAME);
    standin::SetTicksPerFrame(80);
    EXPECT_EQ(GetTicksPerFrame(), 80);
    standin::SetCurrentTime(1234);
    EXPECT_EQ(standin::TheInterface()->CurrentTime(), 1234);
    standin::SetTimeRange({-160, 3200});
    TimeInterval range = standin::TheInterface()->TimeRange();
    EXPECT_EQ(range.start, -160);
    EXPECT_EQ(range.end, 3200);
    EXPECT_FALSE(standin::AnimateMode());
    standin::SetAnimateMode(true);
    EXPECT_TRUE(standin::AnimateMode());
}

}  // namespace
