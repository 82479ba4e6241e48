#include "scene.h"

#include <algorithm>
#include <cmath>

namespace {

const int SUBSAMPLES = 4;  // per axis, for the coverage of edges

struct Rgb {
    double r, g, b;
};

Rgb operator*(Rgb c, double k) { return {c.r * k, c.g * k, c.b * k}; }
Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }

class Random {
public:
    explicit Random(uint32_t seed) : state(seed ? seed : 1) {}
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    double Uniform(double low, double high) { return low + (high - low) * (Next() / 4294967296.0); }
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }

private:
    uint32_t state;
};

// Premultiplied colour and coverage while the frame is composed.
struct Sample {
    Rgb color;
    double alpha;
};

struct Canvas {
    int width, height;
    std::vector<Sample> samples;
    std::vector<uint8_t> material;
    std::vector<uint16_t> object;

    size_t Index(int x, int y) const { return static_cast<size_t>(y) * width + x; }

    // `cover` of an opaque surface of colour `color` over what is there.
    void Over(int x, int y, double cover, Rgb color, uint8_t materialId, uint16_t objectId) {
        Sample& s = samples[Index(x, y)];
        s.color = color * cover + s.color * (1.0 - cover);
        s.alpha = cover + s.alpha * (1.0 - cover);
        if (cover >= 0.5) {
            material[Index(x, y)] = materialId;
            object[Index(x, y)] = objectId;
        }
    }
};

const double LIGHT[3] = {-0.45, -0.65, 0.61};  // towards the light, unit length

struct Sphere {
    double cx, cy, radius;
    Rgb albedo;
    double shininess, specular;
    uint8_t materialId;
    uint16_t objectId;

    bool Inside(double x, double y) const {
        double dx = x - cx, dy = y - cy;
        return dx * dx + dy * dy < radius * radius;
    }

    // Lambert and Phong under one light, seen straight on.
    Rgb Shade(double x, double y) const {
        double nx = (x - cx) / radius, ny = (y - cy) / radius;
        double rim = nx * nx + ny * ny;
        if (rim > 0.998) {
            double k = std::sqrt(0.998 / rim);
            nx *= k;
            ny *= k;
            rim = 0.998;
        }
        double nz = std::sqrt(1.0 - rim);
        double lambert = std::max(0.0, nx * LIGHT[0] + ny * LIGHT[1] + nz * LIGHT[2]);
        double reflectedZ = 2.0 * lambert * nz - LIGHT[2];
        double highlight = specular * std::pow(std::max(0.0, reflectedZ), shininess);
        return albedo * (0.06 + 0.94 * lambert) + Rgb{highlight, highlight, highlight};
    }
};

// A box seen from the front and a little above: front face and top face.
struct Box {
    double x0, y0, x1, y1, depth;
    Rgb albedo;
    uint8_t materialId;
    uint16_t objectId;

    bool OnFront(double x, double y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    bool OnTop(double x, double y) const {
        double t = (y0 - y) / depth;  // 0 at the front edge, 1 at the back
        return t >= 0.0 && t < 1.0 && x >= x0 + t * depth * 0.6 && x < x1 + t * depth * 0.6;
    }
    bool Inside(double x, double y) const { return OnFront(x, y) || OnTop(x, y); }
    Rgb Shade(double x, double y) const {
        if (OnTop(x, y)) return albedo * (0.15 + 0.85 * 0.95) + Rgb{0.25, 0.25, 0.22};
        double fall = (y - y0) / (y1 - y0);
        return albedo * (0.06 + 0.6 * (1.0 - 0.5 * fall));
    }
};

// A thin glowing tube.
struct Tube {
    double ax, ay, bx, by, halfWidth;
    Rgb color;
    uint8_t materialId;
    uint16_t objectId;

    double Distance(double x, double y) const {
        double vx = bx - ax, vy = by - ay;
        double t = std::clamp(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
        double dx = x - (ax + t * vx), dy = y - (ay + t * vy);
        return std::sqrt(dx * dx + dy * dy);
    }
    bool Inside(double x, double y) const { return Distance(x, y) < halfWidth; }
    Rgb Shade(double x, double y) const { return color * (1.0 - 0.3 * Distance(x, y) / halfWidth); }
};

template <typename Shape>
void Draw(Canvas& canvas, const Shape& shape, double left, double top, double right, double bottom) {
    int xs = std::max(0, static_cast<int>(std::floor(left))), xe = std::min(canvas.width - 1, static_cast<int>(right));
    int ys = std::max(0, static_cast<int>(std::floor(top))), ye = std::min(canvas.height - 1, static_cast<int>(bottom));
    for (int y = ys; y <= ye; ++y)
        for (int x = xs; x <= xe; ++x) {
            int covered = 0;
            double sx = 0.0, sy = 0.0;
            for (int j = 0; j < SUBSAMPLES; ++j)
                for (int i = 0; i < SUBSAMPLES; ++i) {
                    double px = x + (i + 0.5) / SUBSAMPLES, py = y + (j + 0.5) / SUBSAMPLES;
                    if (!shape.Inside(px, py)) continue;
                    ++covered;
                    sx += px;
                    sy += py;
                }
            if (covered == 0) continue;
            double cover = covered / double(SUBSAMPLES * SUBSAMPLES);
            canvas.Over(x, y, cover, shape.Shade(sx / covered, sy / covered), shape.materialId, shape.objectId);
        }
}

void DrawGround(Canvas& canvas, int horizon, Random& random) {
    for (int y = horizon; y < canvas.height; ++y) {
        double nearness = (y - horizon) / double(std::max(1, canvas.height - horizon));
        for (int x = 0; x < canvas.width; ++x) {
            double grain = random.Uniform(-0.006, 0.006);
            Rgb ground = Rgb{0.045, 0.040, 0.034} * (0.55 + 0.45 * nearness) + Rgb{grain, grain, grain};
            canvas.Over(x, y, 1.0, ground, 0, 0);
        }
    }
}

const Rgb PALETTE[] = {{0.85, 0.25, 0.18}, {0.2, 0.45, 0.85}, {0.9, 0.75, 0.3}, {0.3, 0.75, 0.35},
                       {0.8, 0.8, 0.82},   {0.6, 0.3, 0.75}, {0.95, 0.5, 0.15}, {0.35, 0.35, 0.4}};

WORD ToChannel(double v) {
    v = std::clamp(v, 0.0, 1.0);
    return static_cast<WORD>(std::lround(v * 65535.0));
}

}  // namespace

RenderedFrame MakeRenderedFrame(int width, int height, uint32_t seed) {
    Random random(seed);
    Canvas canvas{width, height, std::vector<Sample>(static_cast<size_t>(width) * height, Sample{{0, 0, 0}, 0}),
                  std::vector<uint8_t>(static_cast<size_t>(width) * height, 0),
                  std::vector<uint16_t>(static_cast<size_t>(width) * height, 0)};
    int horizon = static_cast<int>(height * 0.46);
    DrawGround(canvas, horizon, random);

    double unit = height / 1080.0;
    const int SPHERES = 26, BOXES = 5, TUBES = 6, DOTS = 40;
    std::vector<Sphere> spheres;
    for (int i = 0; i < SPHERES; ++i) {
        double radius = random.Uniform(35, 150) * unit;
        int shade = random.Below(8);
        bool glossy = random.Below(3) > 0;
        spheres.push_back({random.Uniform(-0.05, 1.05) * width, random.Uniform(0.28, 0.95) * height, radius,
                           PALETTE[shade], glossy ? random.Uniform(6, 40) : 3.0, glossy ? 0.9 : 0.25,
                           static_cast<uint8_t>(glossy ? 1 + shade % 3 : 4), static_cast<uint16_t>(1 + i % 9)});
    }
    std::sort(spheres.begin(), spheres.end(), [](const Sphere& a, const Sphere& b) { return a.cy < b.cy; });
    for (int i = 0; i < BOXES; ++i) {
        double w = random.Uniform(120, 320) * unit, h = random.Uniform(90, 220) * unit;
        double x0 = random.Uniform(0.0, 1.0) * width - w / 2, y1 = random.Uniform(0.6, 1.0) * height;
        Box box{x0, y1 - h, x0 + w, y1, random.Uniform(30, 80) * unit, PALETTE[random.Below(8)], 5,
                static_cast<uint16_t>(20 + i)};
        Draw(canvas, box, box.x0, box.y0 - box.depth, box.x1 + box.depth, box.y1);
    }
    for (const Sphere& s : spheres)
        Draw(canvas, s, s.cx - s.radius, s.cy - s.radius, s.cx + s.radius, s.cy + s.radius);
    for (int i = 0; i < TUBES; ++i) {
        double ax = random.Uniform(0, width), ay = random.Uniform(0.1, 0.9) * height;
        double length = random.Uniform(150, 600) * unit, angle = random.Uniform(-0.6, 0.6);
        Tube tube{ax, ay, ax + length * std::cos(angle), ay + length * std::sin(angle), 1.6 * unit + 0.6,
                  Rgb{1.0, random.Uniform(0.6, 1.0), random.Uniform(0.3, 0.9)}, 6, 30};
        Draw(canvas, tube, std::min(tube.ax, tube.bx) - 3, std::min(tube.ay, tube.by) - 3,
             std::max(tube.ax, tube.bx) + 3, std::max(tube.ay, tube.by) + 3);
    }
    for (int i = 0; i < DOTS; ++i) {
        Sphere dot{random.Uniform(0, width), random.Uniform(0.05, 0.95) * height, random.Uniform(0.8, 2.2) * unit + 0.3,
                   Rgb{1.0, 1.0, 0.95}, 1.0, 0.0, 7, 31};
        Draw(canvas, dot, dot.cx - dot.radius, dot.cy - dot.radius, dot.cx + dot.radius, dot.cy + dot.radius);
    }

    RenderedFrame frame;
    frame.width = width;
    frame.height = height;
    frame.pixels.resize(canvas.samples.size());
    for (size_t i = 0; i < canvas.samples.size(); ++i) {
        const Sample& s = canvas.samples[i];
        frame.pixels[i] = {ToChannel(s.color.r), ToChannel(s.color.g), ToChannel(s.color.b), ToChannel(s.alpha)};
    }
    frame.material = std::move(canvas.material);
    frame.object = std::move(canvas.object);
    return frame;
}
