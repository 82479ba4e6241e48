#include "../filter/glow_filter.h"

int GlowFilter::Render(HWND) { return 0; }
int GlowFilter::RenderReference(HWND) { return 0; }
void GlowFilter::SplatOwnColor(int) {}
void GlowFilter::SplatUserColor(int) {}
