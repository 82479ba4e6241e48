// The benchmark's generated frames as the render tests' frames, with both
// geometry-buffer channels.
#pragma once

#include "../../bench/scene.h"
#include "render/render_fixture.h"

inline render_test::Frame FrameOf(const RenderedFrame& rendered) {
    render_test::Frame frame(rendered.width, rendered.height);
    frame.pixels = rendered.pixels;
    frame.AddMaterialChannel();
    frame.AddObjectChannel();
    frame.material = rendered.material;
    frame.object = rendered.object;
    return frame;
}
