#include "../filter/glow_filter.h"

int GlowFilter::OpenAbout(HWND) { return 0; }
