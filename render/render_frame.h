// A frame's pass with a given line glow, as Render and RenderReference run
// it: the channel fetch, the tracks at the frame, then the pass. 1 only when
// every line was written back; 0 without a frame.
#pragma once

#include "../filter/glow_filter.h"
#include "render_pass.h"

int RenderFrame(GlowFilter& filter, Bitmap* frame, HWND progressWindow, LineGlow& glow);
