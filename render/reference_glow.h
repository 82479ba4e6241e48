// The straightforward glow: every source pixel splats the whole kernel, the
// own colour for COLOR_FROM_MATERIAL and the user colour for any other value.
#pragma once

#include "render_pass.h"

class ReferenceLineGlow : public LineGlow {
public:
    void Begin(RenderPass&, int) override {}
    bool GlowLine(RenderPass& pass, const BMM_Color_64* line, int n) override;
    void End() override {}
};
