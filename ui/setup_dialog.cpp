#include "../filter/glow_filter.h"

int GlowFilter::ShowControl(HWND) { return 0; }
int GlowFilter::HandleSetupMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }
