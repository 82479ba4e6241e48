// zelvane-sample DIR: writes the bundled sample, a small synthetic rendered
// frame with its geometry-buffer channels:
//   DIR/sample.png           320 x 200, 16-bit RGBA
//   DIR/sample-material.png  material-effects IDs, 8-bit grey
//   DIR/sample-object.png    object IDs, 16-bit grey
// Two lit spheres over a floor under a night sky with a few stars, a neon
// wave and a laser line. The frame is antialiased by supersampling; each
// pixel's IDs are those of the surface under its centre.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../standin/app/png_file.h"

namespace {

// Draws a flat scene by asking Trace what lies at a point in pixel coordinates, with y growing
// downwards. Render calls it on a grid of points inside each pixel for the mean colour and once
// more at the centre for the IDs, filling three arrays that share one index. main holds the whole
// frame in memory, then writes the files in turn and stops at the first failure, leaving those
// already written. It exits with 0 on success or help, 1 on a failed write and 2 on wrong
// arguments.
const int WIDTH = 320;
const int HEIGHT = 200;
const int SUBSAMPLES = 4;  // per side

struct Rgb {
    double r, g, b;
};

Rgb operator*(Rgb c, double k) { return {c.r * k, c.g * k, c.b * k}; }
Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }

// What one sample sees.
struct Hit {
    Rgb color;
    int material;
    int object;
};

// Material-effects IDs and object IDs of the scene.
enum Material { MATERIAL_PLAIN = 0, MATERIAL_GLOSSY = 1, MATERIAL_NEON = 2, MATERIAL_STAR = 3 };
// Stars share OBJECT_NONE with the sky, so only their material ID tells them apart.
enum Object { OBJECT_NONE = 0, OBJECT_ORANGE_SPHERE = 1, OBJECT_BLUE_SPHERE = 2, OBJECT_WAVE = 3,
              OBJECT_LASER = 4, OBJECT_FLOOR = 5 };

const double FLOOR_TOP = 150.0;

struct Sphere {
    double cx, cy, radius;
    Rgb base;
    int material;
    int object;
};

const Sphere SPHERES[] = {
    {92.0, 104.0, 42.0, {0.92, 0.38, 0.10}, MATERIAL_GLOSSY, OBJECT_ORANGE_SPHERE},
    {218.0, 118.0, 30.0, {0.18, 0.36, 0.90}, MATERIAL_PLAIN, OBJECT_BLUE_SPHERE},
};

struct Star {
    double x, y, radius;
};

const Star STARS[] = {{24, 18, 0.9}, {61, 52, 0.7}, {150, 12, 0.8}, {187, 70, 0.6}, {262, 26, 0.9}, {305, 84, 0.7}};

// Trace calls this only above FLOOR_TOP, which keeps t within 0 to 1 for samples inside the frame.
Rgb Sky(double y) {
    double t = y / FLOOR_TOP;
    return Rgb{0.05, 0.06, 0.16} * (1.0 - t) + Rgb{0.015, 0.015, 0.03} * t;
}

// The floor darkens under each sphere.
Rgb Floor(double x, double y) {
    double t = (y - FLOOR_TOP) / (HEIGHT - FLOOR_TOP);
    Rgb color = Rgb{0.10, 0.09, 0.08} * (1.0 - t) + Rgb{0.20, 0.18, 0.15} * t;
    double shade = 1.0;
    for (const Sphere& s : SPHERES) {
        // The shadow is an ellipse centred 8 rows below the floor's top edge. For the orange
        // sphere it reaches 46.2 pixels sideways and 9.24 up and down.
        double dx = (x - s.cx) / (s.radius * 1.1), dy = (y - (FLOOR_TOP + 8.0)) / (s.radius * 0.22);
        double d = dx * dx + dy * dy;
        // The factor rises from 0.35 at the centre to 1 at the rim, so the shadow fades out
        // without an edge; d = 0.5 gives 0.675. Taking the minimum keeps overlapping shadows from
        // darkening twice.
        if (d < 1.0) shade = std::min(shade, 0.35 + 0.65 * d);
    }
    return color * shade;
}

// Lambert shading with a white Phong highlight, light from the upper left.
bool ShadeSphere(const Sphere& s, double x, double y, Rgb& color) {
    double nx = (x - s.cx) / s.radius, ny = (y - s.cy) / s.radius;
    double d = nx * nx + ny * ny;
    if (d >= 1.0) return false;
    // The normal has unit length, which fixes its z; the early return above keeps the root's
    // argument positive.
    double nz = std::sqrt(1.0 - d);
    const double lx = -0.48, ly = -0.58, lz = 0.66;
    double diffuse = std::max(0.0, nx * lx + ny * ly + nz * lz);
    // Reflection of the light about the normal, against a viewer on +z.
    double rz = 2.0 * (nx * lx + ny * ly + nz * lz) * nz - lz;
    // The viewer's direction is (0, 0, 1), so the reflection's z alone is the cosine that Phong
    // needs.
    double specular = std::pow(std::max(0.0, rz), 60.0);
    color = s.base * (0.07 + 0.9 * diffuse) + Rgb{1.0, 1.0, 1.0} * (0.95 * specular);
    return true;
}

double WaveY(double x) { return 38.0 + 11.0 * std::sin(x / 17.0); }

// Distance to the neon wave, from its slope.
bool OnWave(double x, double y) {
    if (x < 28.0 || x > 292.0) return false;
    double slope = 11.0 / 17.0 * std::cos(x / 17.0);
    // Dividing the vertical gap by this root approximates the perpendicular distance, so steep
    // stretches don't look thinner. At the steepest slope, 0.647, a vertical gap of up to about
    // 0.95 still counts.
    return std::fabs(y - WaveY(x)) / std::sqrt(1.0 + slope * slope) < 0.8;
}

bool OnLaser(double x, double y) {
    const double x0 = 296.0, y0 = 96.0, x1 = 268.0, y1 = 196.0;
    double dx = x1 - x0, dy = y1 - y0;
    // Position of the nearest point along the line, as a fraction from the upper end (0) to the
    // lower (1); outside that range the sample lies past an end.
    double t = ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy);
    if (t < 0.0 || t > 1.0) return false;
    double px = x0 + t * dx - x, py = y0 + t * dy - y;
    return px * px + py * py < 0.75 * 0.75;
}

// The order of the tests is the depth order: the first shape that matches hides the rest, so the
// laser shows over the floor.
Hit Trace(double x, double y) {
    Rgb color;
    for (const Sphere& s : SPHERES)
        if (ShadeSphere(s, x, y, color)) return Hit{color, s.material, s.object};
    if (OnWave(x, y)) return Hit{{0.55, 1.0, 0.98}, MATERIAL_NEON, OBJECT_WAVE};
    if (OnLaser(x, y)) return Hit{{1.0, 0.32, 0.78}, MATERIAL_NEON, OBJECT_LASER};
    if (y >= FLOOR_TOP) return Hit{Floor(x, y), MATERIAL_PLAIN, OBJECT_FLOOR};
    for (const Star& star : STARS) {
        double dx = x - star.x, dy = y - star.y;
        if (dx * dx + dy * dy < star.radius * star.radius) return Hit{{1.0, 1.0, 0.94}, MATERIAL_STAR, OBJECT_NONE};
    }
    return Hit{Sky(y), MATERIAL_PLAIN, OBJECT_NONE};
}

WORD ToChannel(double value) {
    // A highlight can push a channel above 1, and without the clamp it would not fit 16 bits.
    double clamped = std::min(1.0, std::max(0.0, value));
    return static_cast<WORD>(std::lround(clamped * 65535.0));
}

struct Frame {
    std::vector<BMM_Color_64> pixels;
    std::vector<unsigned char> material;
    std::vector<WORD> object;
};

Frame Render() {
    Frame frame;
    frame.pixels.resize(WIDTH * HEIGHT);
    frame.material.resize(WIDTH * HEIGHT);
    frame.object.resize(WIDTH * HEIGHT);
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            Rgb sum = {0, 0, 0};
            for (int sy = 0; sy < SUBSAMPLES; ++sy)
                for (int sx = 0; sx < SUBSAMPLES; ++sx)
                    sum = sum + Trace(x + (sx + 0.5) / SUBSAMPLES, y + (sy + 0.5) / SUBSAMPLES).color;
            Rgb mean = sum * (1.0 / (SUBSAMPLES * SUBSAMPLES));
            // The four offsets per side are 0.125, 0.375, 0.625 and 0.875, so no colour sample
            // falls on the centre. IDs can't be averaged: a blend of 1 and 3 would name an
            // unrelated surface.
            Hit centre = Trace(x + 0.5, y + 0.5);
            size_t i = static_cast<size_t>(y) * WIDTH + x;
            frame.pixels[i] = BMM_Color_64{ToChannel(mean.r), ToChannel(mean.g), ToChannel(mean.b), 65535};
            frame.material[i] = static_cast<unsigned char>(centre.material);
            frame.object[i] = static_cast<WORD>(centre.object);
        }
    return frame;
}

// `value` receives the row-major pixel index and returns the grey level for that pixel.
bool WriteGrey(const std::string& path, int bits, const std::function<unsigned(size_t)>& value) {
    auto rows = [&](int y, unsigned char* row) {
        for (int x = 0; x < WIDTH; ++x) {
            unsigned v = value(static_cast<size_t>(y) * WIDTH + x);
            // PNG stores 16-bit samples high byte first: 0x1234 becomes 0x12, 0x34.
            if (bits == 16) *row++ = static_cast<unsigned char>(v >> 8);
            *row++ = static_cast<unsigned char>(v);
        }
    };
    Bytes file;
    std::string error;
    // A failed encoding skips the write, and `error` is reported for whichever step failed.
    if (!EncodePng(WIDTH, HEIGHT, PNG_GREY, bits, rows, file, error) || !WriteWholeFile(path, file, error)) {
        std::fprintf(stderr, "zelvane-sample: %s\n", error.c_str());
        return false;
    }
    return true;
}

const char USAGE[] = "usage: zelvane-sample DIR: writes sample.png, sample-material.png and sample-object.png there\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (argc != 2) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    std::string folder = argv[1];
    Frame frame = Render();
    std::string error;
    if (!WriteRgba16Png(folder + "/sample.png", WIDTH, HEIGHT, frame.pixels.data(), error)) {
        std::fprintf(stderr, "zelvane-sample: %s\n", error.c_str());
        return 1;
    }
    // WriteGrey prints its own error, so only the exit status is left to set here.
    if (!WriteGrey(folder + "/sample-material.png", 8, [&](size_t i) { return unsigned(frame.material[i]); }) ||
        !WriteGrey(folder + "/sample-object.png", 16, [&](size_t i) { return unsigned(frame.object[i]); }))
        return 1;
    return 0;
}
