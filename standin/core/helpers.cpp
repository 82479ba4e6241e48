// Small helpers of the host: colour space and window placement.
#include <algorithm>

#include "../../host/core.h"
#include "standin_core.h"

namespace {
long long rgbToHsvCalls = 0;
}

long long standin::RgbToHsvCallCount() { return rgbToHsvCalls; }

void RGBtoHSV(COLORREF color, int* h, int* s, int* v) {
    ++rgbToHsvCalls;
    int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    int high = std::max({r, g, b});
    int low = std::min({r, g, b});
    int delta = high - low;
    double hue = 0.0;  // degrees
    if (delta > 0) {
        // Red wins ties, so yellow (255, 255, 0) lands here and gets 60 degrees; with more blue
        // than green the quotient is negative, and 360 brings it back into the circle.
        if (high == r)
            hue = 60.0 * (g - b) / delta + (g < b ? 360.0 : 0.0);
        else if (high == g)
            hue = 60.0 * (b - r) / delta + 120.0;
        else
            hue = 60.0 * (r - g) / delta + 240.0;
    }
    // Degrees scale to 0 through 254 with the fraction cut off: pure blue, at 240, gives 170.
    if (h) *h = static_cast<int>(hue * 255.0 / 360.0);
    if (s) *s = high == 0 ? 0 : delta * 255 / high;
    if (v) *v = high;
}

void CenterWindow(HWND window, HWND over) {
    RECT outer = {};
    // A minimized window's rectangle lies off the screen, so the work area stands in for it.
    if (!over || !IsWindow(over) || IsIconic(over) || !GetWindowRect(over, &outer))
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &outer, 0);
    RECT inner;
    if (!GetWindowRect(window, &inner)) return;
    int width = inner.right - inner.left;
    int height = inner.bottom - inner.top;
    // A window wider than the area gets a negative offset and overhangs both sides equally.
    int x = outer.left + ((outer.right - outer.left) - width) / 2;
    int y = outer.top + ((outer.bottom - outer.top) - height) / 2;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
