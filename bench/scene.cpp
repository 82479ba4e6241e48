/*
 * Draws synthetic test frames from a size and a seed, so that the same picture can be made again.
 * Each maker sets up one Random and one Canvas, paints shapes over one another from back to front,
 * and has ToFrame turn the result into 16-bit pixels with their ID maps. Until then colours are
 * doubles multiplied by their alpha. The Random is shared by all steps of a frame, so adding,
 * dropping or moving one draw changes everything drawn later.
 */
#include "scene.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace {

// 4 x 4 points for each pixel, so coverage comes in steps of 1/16.
const int SUBSAMPLES = 4;  // per axis, for the coverage of edges

struct Rgb {
    double r, g, b;
};

Rgb operator*(Rgb c, double k) { return {c.r * k, c.g * k, c.b * k}; }
Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }

// A 32-bit xorshift generator: quick and repeatable, for pictures only.
class Random {
public:
    // A state of 0 would give 0 for ever, so seed 0 is taken as 1.
    explicit Random(uint32_t seed) : state(seed ? seed : 1) {}
    uint32_t Next() {
        // From state 1 the three steps give 8193, 8193 and 270369. The shifts must keep this order
        // to give the same frames.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // Next gives 1 to 4294967295, so the fraction lies strictly between 0 and 1.
    double Uniform(double low, double high) { return low + (high - low) * (Next() / 4294967296.0); }
    // Gives 0 to n - 1; n must be above 0.
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }

private:
    uint32_t state;
};

// Premultiplied colour and coverage while the frame is composed.
struct Sample {
    Rgb color;
    double alpha;
};

// The three arrays share one index and must keep the same length. Colours are stored
// premultiplied, and each way of painting keeps that form.
struct Canvas {
    int width, height;
    std::vector<Sample> samples;
    std::vector<uint8_t> material;
    std::vector<uint16_t> object;

    size_t Index(int x, int y) const { return static_cast<size_t>(y) * width + x; }

    // `cover` of an opaque surface of colour `color` over what is there.
    void Over(int x, int y, double cover, Rgb color, uint8_t materialId, uint16_t objectId) {
        // A cover of 0.25 over an opaque pixel mixes the colours 1 to 3 and leaves alpha at 0.25 +
        // 0.75 = 1.
        Sample& s = samples[Index(x, y)];
        s.color = color * cover + s.color * (1.0 - cover);
        s.alpha = cover + s.alpha * (1.0 - cover);
        Label(x, y, cover, materialId, objectId);
    }

    // `cover` of a translucent surface that takes the place of what is behind
    // it, as a matte object does, so its pixels keep partial alpha.
    void Replace(int x, int y, double cover, double opacity, Rgb color, uint8_t materialId, uint16_t objectId) {
        // At full cover and opacity 0.5 an opaque pixel ends with alpha 0.5, where Over would have
        // left it at 1.
        Sample& s = samples[Index(x, y)];
        s.color = color * (opacity * cover) + s.color * (1.0 - cover);
        s.alpha = opacity * cover + s.alpha * (1.0 - cover);
        Label(x, y, cover, materialId, objectId);
    }

    // A premultiplied sample of coverage `alpha` over what is there.
    void OverPremultiplied(int x, int y, double alpha, Rgb premultiplied, uint8_t materialId, uint16_t objectId) {
        Sample& s = samples[Index(x, y)];
        s.color = premultiplied + s.color * (1.0 - alpha);
        s.alpha = alpha + s.alpha * (1.0 - alpha);
        Label(x, y, alpha, materialId, objectId);
    }

    // A pixel has one ID, so a surface takes it over only from half coverage on, 8 of the 16
    // points. Below that its colour is mixed in, but the old IDs stay.
    void Label(int x, int y, double cover, uint8_t materialId, uint16_t objectId) {
        if (cover < 0.5) return;
        material[Index(x, y)] = materialId;
        object[Index(x, y)] = objectId;
    }
};

// Starts fully transparent and black with ID 0, which is what remains wherever nothing is drawn.
Canvas MakeCanvas(int width, int height) {
    size_t pixels = static_cast<size_t>(width) * height;
    return Canvas{width, height, std::vector<Sample>(pixels, Sample{{0, 0, 0}, 0}), std::vector<uint8_t>(pixels, 0),
                  std::vector<uint16_t>(pixels, 0)};
}

// y grows downwards in the picture, so this light comes from the upper left and from the viewer's
// side.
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
        // The offset from the centre in units of the radius gives the x and y of the surface
        // normal.
        double nx = (x - cx) / radius, ny = (y - cy) / radius;
        double rim = nx * nx + ny * ny;
        // Pulls points at the very rim slightly inwards, so that nz stays at about 0.045 or more
        // and the root below never sees a negative number.
        if (rim > 0.998) {
            double k = std::sqrt(0.998 / rim);
            nx *= k;
            ny *= k;
            rim = 0.998;
        }
        double nz = std::sqrt(1.0 - rim);
        double lambert = std::max(0.0, nx * LIGHT[0] + ny * LIGHT[1] + nz * LIGHT[2]);
        // The viewer looks along z, so the z part of the mirrored light is already the cosine that
        // the highlight needs. On the dark side lambert is 0, this is -0.61, and the highlight
        // vanishes.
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
        // The top face leans to the right as it goes back. With a depth of 50 and y0 at 200, a
        // point at y 175 has t 0.5, and the face is shifted by 15 pixels there.
        double t = (y0 - y) / depth;  // 0 at the front edge, 1 at the back
        return t >= 0.0 && t < 1.0 && x >= x0 + t * depth * 0.6 && x < x1 + t * depth * 0.6;
    }
    bool Inside(double x, double y) const { return OnFront(x, y) || OnTop(x, y); }
    Rgb Shade(double x, double y) const {
        if (OnTop(x, y)) return albedo * (0.15 + 0.85 * 0.95) + Rgb{0.25, 0.25, 0.22};
        // Runs from 0 at the upper edge of the front to 1 at the lower, so the factor on the
        // albedo falls from 0.66 to 0.36.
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
        // The nearest point of the line through both ends, held between them, which gives the tube
        // round ends. The ends must differ, or the division is by zero.
        double t = std::clamp(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
        double dx = x - (ax + t * vx), dy = y - (ay + t * vy);
        return std::sqrt(dx * dx + dy * dy);
    }
    bool Inside(double x, double y) const { return Distance(x, y) < halfWidth; }
    Rgb Shade(double x, double y) const { return color * (1.0 - 0.3 * Distance(x, y) / halfWidth); }
};

// An opacity below 1 draws the shape translucent, replacing what is behind.
template <typename Shape>
void Draw(Canvas& canvas, const Shape& shape, double left, double top, double right, double bottom,
          double opacity = 1.0) {
    // Cuts the given box to the canvas, so shapes may hang over the edges. The box must enclose
    // the shape, since nothing outside it is drawn.
    int xs = std::max(0, static_cast<int>(std::floor(left))), xe = std::min(canvas.width - 1, static_cast<int>(right));
    int ys = std::max(0, static_cast<int>(std::floor(top))), ye = std::min(canvas.height - 1, static_cast<int>(bottom));
    for (int y = ys; y <= ye; ++y)
        for (int x = xs; x <= xe; ++x) {
            int covered = 0;
            double sx = 0.0, sy = 0.0;
            for (int j = 0; j < SUBSAMPLES; ++j)
                for (int i = 0; i < SUBSAMPLES; ++i) {
                    // The points lie in the middle of their cells, at 0.125, 0.375, 0.625 and
                    // 0.875 of the pixel.
                    double px = x + (i + 0.5) / SUBSAMPLES, py = y + (j + 0.5) / SUBSAMPLES;
                    if (!shape.Inside(px, py)) continue;
                    ++covered;
                    sx += px;
                    sy += py;
                }
            if (covered == 0) continue;
            double cover = covered / double(SUBSAMPLES * SUBSAMPLES);
            // Shades at the mean of the covered points, as the centre of an edge pixel may lie
            // outside the shape.
            Rgb color = shape.Shade(sx / covered, sy / covered);
            if (opacity < 1.0)
                canvas.Replace(x, y, cover, opacity, color, shape.materialId, shape.objectId);
            else
                canvas.Over(x, y, cover, color, shape.materialId, shape.objectId);
        }
}

// Nothing is drawn above the horizon, so the sky stays transparent unless a shape covers it.
void DrawGround(Canvas& canvas, int horizon, Random& random) {
    for (int y = horizon; y < canvas.height; ++y) {
        double nearness = (y - horizon) / double(std::max(1, canvas.height - horizon));
        for (int x = 0; x < canvas.width; ++x) {
            // One value for all three channels, so the grain changes brightness and adds no
            // coloured noise.
            double grain = random.Uniform(-0.006, 0.006);
            Rgb ground = Rgb{0.045, 0.040, 0.034} * (0.55 + 0.45 * nearness) + Rgb{grain, grain, grain};
            canvas.Over(x, y, 1.0, ground, 0, 0);
        }
    }
}

const Rgb PALETTE[] = {{0.85, 0.25, 0.18}, {0.2, 0.45, 0.85}, {0.9, 0.75, 0.3}, {0.3, 0.75, 0.35},
                       {0.8, 0.8, 0.82},   {0.6, 0.3, 0.75}, {0.95, 0.5, 0.15}, {0.35, 0.35, 0.4}};

// Highlights and rim light can exceed 1, so the value is limited before it is scaled; 0.5 becomes
// 32768.
WORD ToChannel(double v) {
    v = std::clamp(v, 0.0, 1.0);
    return static_cast<WORD>(std::lround(v * 65535.0));
}

// Colours stay premultiplied in the frame. The ID maps are moved out, so the canvas must not be
// used afterwards.
RenderedFrame ToFrame(Canvas& canvas) {
    RenderedFrame frame;
    frame.width = canvas.width;
    frame.height = canvas.height;
    frame.pixels.resize(canvas.samples.size());
    for (size_t i = 0; i < canvas.samples.size(); ++i) {
        const Sample& s = canvas.samples[i];
        frame.pixels[i] = {ToChannel(s.color.r), ToChannel(s.color.g), ToChannel(s.color.b), ToChannel(s.alpha)};
    }
    frame.material = std::move(canvas.material);
    frame.object = std::move(canvas.object);
    return frame;
}

// Refuses negative sizes before they are cast to size_t and turn into huge ones. A size of 0 is
// allowed and gives an empty frame.
void CheckSize(int width, int height) {
    if (width < 0 || height < 0)
        throw std::invalid_argument("a frame needs a width and height of at least 0, not " + std::to_string(width) +
                                    " x " + std::to_string(height));
}

// Spread over the 16-bit range, never 0 (the background's).
uint16_t ObjectId(int first, int step, int index) {
    // Multiplied as long long so that a large index cannot overflow an int. For first 300 and step
    // 211, index 0 gives 300 and index 1 gives 511; the remainder keeps the result within 1 to
    // 65535.
    return static_cast<uint16_t>(1 + (first - 1 + static_cast<long long>(step) * index) % 65535);
}

struct Range {
    double low, high;
};

// Shapes scale with the frame height, and stay a few pixels wide on small frames.
Range Sizes(int height, double low, double high, double least) {
    // For a height of 64, a range of 30 to 150 with a least of 2 becomes about 3.8 to 10.9 pixels.
    double unit = height / 1080.0;
    return {low * unit + least, high * unit + least};
}

// Enough shapes of radius uniform in `radius` to cover the frame `cover`
// times over on average, so small frames look like large ones.
int ShapesToCover(int width, int height, Range radius, double cover) {
    // The mean of r * r for a radius spread evenly over the range, which must not be empty. For
    // radii of 32 to 152 it is 9664, so covering 1920 x 1080 1.6 times takes 109 shapes.
    double meanSquare = (std::pow(radius.high, 3) - std::pow(radius.low, 3)) / (3.0 * (radius.high - radius.low));
    double count = cover * width * height / (3.14159265358979 * meanSquare);
    return std::max(3, static_cast<int>(std::lround(count)));
}

// Draw takes the IDs from here, not from the sphere inside, where they are 0. The Random is
// borrowed and must outlive the disc.
struct SpeckledDisc {
    Sphere sphere;
    Random* grain;  // drawn from once per covered pixel, as Draw shades each once
    uint8_t materialId;
    uint16_t objectId;

    bool Inside(double x, double y) const { return sphere.Inside(x, y); }
    // Mostly dull grains and a few bright ones; the light only tilts the odds.
    Rgb Shade(double x, double y) const {
        // More than half of the colour does not depend on the light, so bright grains also occur
        // on the dark side.
        Rgb lit = sphere.albedo * 0.55 + sphere.Shade(x, y) * 0.45;
        // The fourth power makes bright grains rare: a draw of 0.5 gives only 0.34, while 0.9
        // gives 0.76.
        double speckle = 0.3 + 0.7 * std::pow(grain->Uniform(0.0, 1.0), 4.0);
        return Rgb{lit.r * (speckle + grain->Uniform(-0.04, 0.04)), lit.g * (speckle + grain->Uniform(-0.04, 0.04)),
                   lit.b * (speckle + grain->Uniform(-0.04, 0.04))};
    }
};

// Covers the whole frame with an opaque ground, so transparency in a scattered frame comes from
// its translucent discs alone. The two grains together reach down to 0 in blue, not below it.
void DrawNoisyGround(Canvas& canvas, Random& random) {
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x) {
            double grain = random.Uniform(-0.03, 0.03);
            Rgb ground = Rgb{0.05, 0.045, 0.04} + Rgb{grain, grain, grain} +
                         Rgb{random.Uniform(-0.01, 0.01), random.Uniform(-0.01, 0.01), random.Uniform(-0.01, 0.01)};
            canvas.Over(x, y, 1.0, ground, 0, 0);
        }
}

Range DiscRadius(int height) { return Sizes(height, 30, 150, 2.0); }

SpeckledDisc MakeSpeckledDisc(int width, int height, int index, Random& random) {
    // Alike in brightness, so the bright grains spread over every disc.
    Rgb hue = PALETTE[random.Below(8)];
    // Scales the hue so that its strongest channel lands between 0.8 and 0.95.
    Rgb albedo = hue * (random.Uniform(0.8, 0.95) / std::max({hue.r, hue.g, hue.b}));
    // Centres may lie up to 5% outside the frame, so some discs are cut by its edges. The draws in
    // braces happen from left to right, which fixes their order.
    Sphere sphere{random.Uniform(-0.05, 1.05) * width, random.Uniform(-0.05, 1.05) * height,
                  random.Uniform(DiscRadius(height).low, DiscRadius(height).high), albedo, 2.0, 0.08, 0, 0};
    return {sphere, &random, static_cast<uint8_t>(1 + random.Below(6)), ObjectId(300, 211, index)};
}

// Single bright pixels, white to warm, over whatever is there.
void DrawSparkles(Canvas& canvas, Random& random) {
    // One for every 250 pixels, 8294 in a 1920 x 1080 frame; a pixel may be hit twice.
    size_t count = canvas.samples.size() / 250;
    for (size_t i = 0; i < count; ++i) {
        Sample& s = canvas.samples[canvas.Index(random.Below(canvas.width), random.Below(canvas.height))];
        Rgb sparkle{random.Uniform(0.9, 1.0), random.Uniform(0.82, 1.0), random.Uniform(0.7, 0.95)};
        // Multiplied by the alpha already there to stay premultiplied. Alpha and IDs are left
        // alone, so a sparkle belongs to the surface under it.
        s.color = sparkle * s.alpha;
    }
}

const double RIM_LIGHT[2] = {0.6, -0.8};  // towards the rim light in the picture, unit length

// A rounded box (a disc when both half extents are 0) with a soft rim.
struct SoftShape {
    // The half extents are those of the inner box; the corner radius is added around it on all
    // sides.
    double cx, cy, halfWidth, halfHeight, corner;
    double rimWidth;  // pixels over which alpha ramps from 0 to 1
    Rgb albedo, rimColor;
    uint8_t materialId;
    uint16_t objectId;

    // Negative inside.
    double Distance(double x, double y) const {
        // With half extents 20 and 10 and a corner of 5, a point 23 right of and 14 below the
        // centre has qx 3 and qy 4. That is 5 away from the inner box, so the result is 0 and the
        // point lies on the outline.
        double qx = std::abs(x - cx) - halfWidth, qy = std::abs(y - cy) - halfHeight;
        double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
        return outside + std::min(std::max(qx, qy), 0.0) - corner;
    }
    // Bounds the shape in both axes, with one pixel to spare.
    double Reach() const { return std::max(halfWidth, halfHeight) + corner + 1.0; }

    // How much the outline at (x, y) faces the rim light.
    double Facing(double x, double y) const {
        const double h = 0.5;
        // Differences of the distance on either side give the direction straight out of the shape.
        // At the centre of a disc they cancel out, which the test for 0 below catches before the
        // division.
        double gx = Distance(x + h, y) - Distance(x - h, y), gy = Distance(x, y + h) - Distance(x, y - h);
        double length = std::hypot(gx, gy);
        if (length == 0.0) return 0.0;
        return std::max(0.0, (gx * RIM_LIGHT[0] + gy * RIM_LIGHT[1]) / length);
    }
};

double Smoothstep(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// The body is dim and shaded top to bottom; the rim light is strongest near
// the outline and gone just inside the ramp, where alpha has reached 1.
void DrawSoftShape(Canvas& canvas, const SoftShape& shape, Random& random) {
    // Takes one sample for each pixel, as the soft ramp already smooths the edge.
    double reach = shape.Reach();
    int xs = std::max(0, static_cast<int>(std::floor(shape.cx - reach)));
    int xe = std::min(canvas.width - 1, static_cast<int>(shape.cx + reach));
    int ys = std::max(0, static_cast<int>(std::floor(shape.cy - reach)));
    int ye = std::min(canvas.height - 1, static_cast<int>(shape.cy + reach));
    for (int y = ys; y <= ye; ++y)
        for (int x = xs; x <= xe; ++x) {
            double px = x + 0.5, py = y + 0.5;
            double depth = -shape.Distance(px, py);
            if (depth <= 0.0) continue;
            double alpha = Smoothstep(depth / shape.rimWidth);
            // Leaves out pixels that are barely there, before any random numbers are drawn for
            // them.
            if (alpha < 1e-4) continue;
            double fall = std::clamp((py - (shape.cy - reach)) / (2.0 * reach), 0.0, 1.0);
            Rgb body = shape.albedo * (0.25 - 0.12 * fall + random.Uniform(-0.02, 0.02));
            // The light fades to 0 at 1.2 times the rim width; where alpha reaches 1, about a
            // sixth of it is left.
            double rim = (0.3 + 0.7 * shape.Facing(px, py)) * std::max(0.0, 1.0 - depth / (1.2 * shape.rimWidth));
            // The power of 0.3 lets the light rise much faster than alpha, so rims are bright
            // while still see-through: at alpha 0.1 the factor is already 0.5.
            Rgb light = shape.rimColor * (2.0 * rim * std::pow(alpha, 0.3) * random.Uniform(0.92, 1.0));
            // The light is added without being multiplied by alpha, so the colour may exceed it;
            // ToChannel limits it to 1.
            canvas.OverPremultiplied(x, y, alpha, body * alpha + light, shape.materialId, shape.objectId);
        }
}

Range SoftShapeSize(int height) { return Sizes(height, 50, 200, 3.0); }

SoftShape MakeSoftShape(int height, double cx, double cy, int index, Random& random) {
    double unit = height / 1080.0;
    double size = random.Uniform(SoftShapeSize(height).low, SoftShapeSize(height).high);
    // One shape in three is a box. The others have half extents of 0, and their corner radius is
    // the whole size.
    bool box = random.Below(3) == 0;
    double halfWidth = box ? size * random.Uniform(0.3, 0.9) : 0.0;
    double halfHeight = box ? size * random.Uniform(0.3, 0.9) : 0.0;
    double corner = box ? size * random.Uniform(0.1, 0.3) : size;
    // Kept at 1.5 pixels or more, so that small frames still have a ramp.
    double rimWidth = std::max(1.5, random.Uniform(3.0, 8.0) * unit);
    Rgb rimColor{1.0, random.Uniform(0.85, 1.0), random.Uniform(0.7, 0.95)};
    return {cx, cy, halfWidth, halfHeight, corner, rimWidth, PALETTE[random.Below(8)], rimColor,
            static_cast<uint8_t>(1 + random.Below(6)), ObjectId(500, 131, index)};
}

}  // namespace

RenderedFrame MakeRenderedFrame(int width, int height, uint32_t seed) {
    Random random(seed);
    Canvas canvas = MakeCanvas(width, height);
    int horizon = static_cast<int>(height * 0.46);
    DrawGround(canvas, horizon, random);

    double unit = height / 1080.0;
    // Fixed numbers, unlike in the other two makers.
    const int SPHERES = 26, BOXES = 5, TUBES = 6, DOTS = 40;
    std::vector<Sphere> spheres;
    for (int i = 0; i < SPHERES; ++i) {
        double radius = random.Uniform(35, 150) * unit;
        int shade = random.Below(8);
        bool glossy = random.Below(3) > 0;
        // Glossy spheres get material 1 to 3 and dull ones 4. Object IDs run from 1 to 9 and
        // repeat, so several spheres share one.
        spheres.push_back({random.Uniform(-0.05, 1.05) * width, random.Uniform(0.28, 0.95) * height, radius,
                           PALETTE[shade], glossy ? random.Uniform(6, 40) : 3.0, glossy ? 0.9 : 0.25,
                           static_cast<uint8_t>(glossy ? 1 + shade % 3 : 4), static_cast<uint16_t>(1 + i % 9)});
    }
    // Those lower in the picture are drawn later and cover the ones behind them.
    std::sort(spheres.begin(), spheres.end(), [](const Sphere& a, const Sphere& b) { return a.cy < b.cy; });
    for (int i = 0; i < BOXES; ++i) {
        double w = random.Uniform(120, 320) * unit, h = random.Uniform(90, 220) * unit;
        double x0 = random.Uniform(0.0, 1.0) * width - w / 2, y1 = random.Uniform(0.6, 1.0) * height;
        Box box{x0, y1 - h, x0 + w, y1, random.Uniform(30, 80) * unit, PALETTE[random.Below(8)], 5,
                static_cast<uint16_t>(20 + i)};
        // The box to draw in is widened by the depth upwards and to the right, where the top face
        // reaches beyond the front.
        Draw(canvas, box, box.x0, box.y0 - box.depth, box.x1 + box.depth, box.y1);
    }
    for (const Sphere& s : spheres)
        Draw(canvas, s, s.cx - s.radius, s.cy - s.radius, s.cx + s.radius, s.cy + s.radius);
    for (int i = 0; i < TUBES; ++i) {
        double ax = random.Uniform(0, width), ay = random.Uniform(0.1, 0.9) * height;
        double length = random.Uniform(150, 600) * unit, angle = random.Uniform(-0.6, 0.6);
        Tube tube{ax, ay, ax + length * std::cos(angle), ay + length * std::sin(angle), 1.6 * unit + 0.6,
                  Rgb{1.0, random.Uniform(0.6, 1.0), random.Uniform(0.3, 0.9)}, 6, 30};
        // The margin of 3 pixels makes room for the tube's half width, which is 2.2 at a height of
        // 1080.
        Draw(canvas, tube, std::min(tube.ax, tube.bx) - 3, std::min(tube.ay, tube.by) - 3,
             std::max(tube.ax, tube.bx) + 3, std::max(tube.ay, tube.by) + 3);
    }
    for (int i = 0; i < DOTS; ++i) {
        Sphere dot{random.Uniform(0, width), random.Uniform(0.05, 0.95) * height, random.Uniform(0.8, 2.2) * unit + 0.3,
                   Rgb{1.0, 1.0, 0.95}, 1.0, 0.0, 7, 31};
        Draw(canvas, dot, dot.cx - dot.radius, dot.cy - dot.radius, dot.cx + dot.radius, dot.cy + dot.radius);
    }
    return ToFrame(canvas);
}

RenderedFrame MakeScatteredFrame(int width, int height, uint32_t seed) {
    CheckSize(width, height);
    Random random(seed);
    Canvas canvas = MakeCanvas(width, height);
    // An empty canvas still gets its width and height through ToFrame, but no shapes, of which
    // ShapesToCover would ask for at least 3.
    if (canvas.samples.empty()) return ToFrame(canvas);
    DrawNoisyGround(canvas, random);
    int discs = ShapesToCover(width, height, DiscRadius(height), 1.6);
    for (int i = 0; i < discs; ++i) {
        SpeckledDisc disc = MakeSpeckledDisc(width, height, i, random);
        // One disc in ten is translucent and replaces what is behind it, which leaves partial
        // alpha in the frame.
        double opacity = random.Below(10) == 0 ? random.Uniform(0.3, 0.8) : 1.0;
        const Sphere& s = disc.sphere;
        Draw(canvas, disc, s.cx - s.radius, s.cy - s.radius, s.cx + s.radius, s.cy + s.radius, opacity);
    }
    // Comes last, so that no disc hides a sparkle.
    DrawSparkles(canvas, random);
    return ToFrame(canvas);
}

RenderedFrame MakeTransparentFrame(int width, int height, uint32_t seed) {
    CheckSize(width, height);
    Random random(seed);
    Canvas canvas = MakeCanvas(width, height);
    if (canvas.samples.empty()) return ToFrame(canvas);
    // Covers 0.65 of the area on average, 23 shapes at 1920 x 1080, and there is no ground, so
    // much of the frame stays transparent.
    int shapes = ShapesToCover(width, height, SoftShapeSize(height), 0.65);
    for (int i = 0; i < shapes; ++i) {
        double cx = random.Uniform(0.0, 1.0) * width, cy = random.Uniform(0.05, 0.95) * height;
        DrawSoftShape(canvas, MakeSoftShape(height, cx, cy, i, random), random);
    }
    return ToFrame(canvas);
}
