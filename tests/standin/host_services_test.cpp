// The stand-in host's colour helper, time settings and bitmap.
#include <gtest/gtest.h>

#include "../../standin/bmm/memory_bitmap.h"
#include "host_fixture.h"

namespace {

class HostServices : public StandinHostTest {};

// Hue, saturation and value all run from 0 to 255, and fractions are cut. For 200, 100, 50 the
// value is the largest component, 200; the saturation is 255 x 150 / 200 = 191.25, giving 191; the
// hue is 20 degrees of 360, or 14.17, giving 14. Greys have no hue or saturation and give 0 for
// both.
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
        // Starting at -1, outside the scale, makes an output left unwritten show up as a failure.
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

// The first check also depends on TearDown having put back the tick rate after earlier tests.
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

// 65536 x 65537 pixels wrap to 65536 in a 32-bit count: a bitmap that size
// would pass every line's bounds check and hold one line. An exception from
// the library would end the process instead of reaching the test.
TEST(MemoryBitmap, SizesWhosePixelsCannotBeHadLeaveItEmpty) {
    // 46341 squared is just above the largest 32-bit signed number. 30000 squared fits, but at
    // eight bytes a pixel it needs 7.2 billion bytes.
    struct Case {
        int width, height;
    } cases[] = {{65536, 65537}, {46341, 46341}, {30000, 30000}};
    for (const Case& c : cases) {
        standin::MemoryBitmap bitmap(c.width, c.height);
        EXPECT_EQ(bitmap.Width(), 0) << c.width << " x " << c.height;
        EXPECT_EQ(bitmap.Height(), 0) << c.width << " x " << c.height;
        EXPECT_TRUE(bitmap.Pixels().empty()) << c.width << " x " << c.height;
        BMM_Color_64 pixel = {};
        EXPECT_EQ(bitmap.PutPixels(0, 0, 1, &pixel), 0) << c.width << " x " << c.height;
    }
}

// A run must lie wholly inside the frame: from x = 1 three pixels would end at 4 in a width of 3,
// so nothing is done. An empty run at x = 3, just past the end, is accepted.
TEST(MemoryBitmap, LinesAreReadAndPutInsideTheFrameOnly) {
    standin::MemoryBitmap bitmap(3, 2);
    BMM_Color_64 line[3] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    struct Case {
        int x, y, count, answer;
    } cases[] = {{0, 1, 3, 1}, {2, 1, 1, 1}, {3, 1, 0, 1}, {1, 1, 3, 0}, {0, 2, 1, 0}, {-1, 0, 1, 0}, {0, 0, -1, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(bitmap.PutPixels(c.x, c.y, c.count, line), c.answer) << c.x << "," << c.y << " " << c.count;
        EXPECT_EQ(bitmap.BitmapReadPixels(c.x, c.y, c.count, line), c.answer) << c.x << "," << c.y << " " << c.count;
    }
    // The second case put the line's first pixel over the last one of row 1, which turns its red
    // from 9 into 1. Row 0 keeps 0, since the calls aimed at it were refused.
    EXPECT_EQ(bitmap.Pixel(2, 1).r, 1);
    EXPECT_EQ(bitmap.Pixel(0, 0).r, 0);
}

}  // namespace
