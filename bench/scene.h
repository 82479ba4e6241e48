// Frames that look rendered, made the same way on every run: lit spheres and
// boxes with contiguous highlights, a few bright tubes and specular dots, an
// opaque dark ground, and a transparent sky behind, with antialiased edges of
// partial alpha and the material-effects and object ID maps of the objects.
#pragma once

#include <cstdint>
#include <vector>

#include "../host/bmm.h"

struct RenderedFrame {
    int width = 0;
    int height = 0;
    std::vector<BMM_Color_64> pixels;
    std::vector<uint8_t> material;  // material-effects ID per pixel
    std::vector<uint16_t> object;   // object ID per pixel
};

RenderedFrame MakeRenderedFrame(int width, int height, uint32_t seed);
