// Frames that look rendered, made the same way on every run from a seed, of
// any size, with the material-effects and object ID maps of their objects.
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

// Lit spheres and boxes with contiguous highlights, a few bright tubes and
// specular dots, an opaque dark ground, and a transparent sky behind, with
// antialiased edges of partial alpha.
RenderedFrame MakeRenderedFrame(int width, int height, uint32_t seed);

// Scattered bright pixels over lit discs: a dark noisy opaque ground, discs
// whose shading carries strong per-pixel noise, so that a threshold picks
// isolated pixels rather than highlights, and single sparkles. Alpha is 65535
// except on a few translucent discs; each disc carries a material-effects ID
// from 1 to 6 and an object ID of its own. A negative width or height throws std::invalid_argument.
RenderedFrame MakeScatteredFrame(int width, int height, uint32_t seed);

// Objects on a transparent black background, with soft rims a few pixels wide
// whose alpha ramps from 0 to 65535 and which are brightest there (rim light),
// so the brightest pixels are mostly of partial alpha. A negative width or
// height throws std::invalid_argument.
RenderedFrame MakeTransparentFrame(int width, int height, uint32_t seed);
