// zelvane-montage OUT COLUMNS LABEL FILE [LABEL FILE ...]: puts PNG frames
// side by side in COLUMNS columns, each under its label, on a dark ground,
// and writes OUT as an 8-bit RGB PNG. Frames are taken as premultiplied
// colour over that ground.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../standin/app/png_file.h"

namespace {

// Builds a grid of labelled frames in memory and writes it out in one go. main reads all input
// images first, because the largest width and height among them set the size of every cell and so
// of the canvas. DrawText and DrawFrame then put pixels on the Canvas, which holds one packed RGB
// value per pixel, and a row callback unpacks these for the PNG encoder. A failure is reported
// through Fail before the output file is written, or while it is being written.
const int GAP = 6;
// The text starts one pixel down and is 7 high, which leaves 5 empty rows between a label and its
// frame.
const int LABEL_HEIGHT = 13;
const int GLYPH_WIDTH = 5;
const int GLYPH_HEIGHT = 7;
// Red is in bits 16 to 23, then green, then blue. OverGround and the row callback in main shift by
// this same layout.
const unsigned GROUND = 0x1A1A1E;   // RGB
const unsigned INK = 0xD8D8D8;

// A 5 x 7 font: one byte per row, bit 4 is the leftmost column.
struct Glyph {
    char c;
    unsigned char rows[GLYPH_HEIGHT];
};

const Glyph FONT[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}}, {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}}, {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}}, {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
    {'=', {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}}, {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
    {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}}, {'@', {0x0E, 0x11, 0x17, 0x15, 0x17, 0x10, 0x0E}},
};

// Lower-case letters are looked up as capitals. The cast to unsigned char is needed because
// toupper is undefined for negative values other than EOF, which a plain char above 127 may be.
const Glyph* FindGlyph(char c) {
    char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const Glyph& glyph : FONT)
        if (glyph.c == upper) return &glyph;
    return nullptr;  // a space, or a character the font lacks
}

struct Canvas {
    int width;
    int height;
    std::vector<unsigned> rgb;

    // One factor is widened first, so the product is computed in size_t and not in int.
    Canvas(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h, GROUND) {}
    // Pixels outside the canvas are dropped, so a label that runs past the right edge is simply
    // cut there.
    void Set(int x, int y, unsigned color) {
        if (x >= 0 && y >= 0 && x < width && y < height) rgb[static_cast<size_t>(y) * width + x] = color;
    }
};

void DrawText(Canvas& canvas, int x, int y, const std::string& text) {
    for (char c : text) {
        // The mask 0x10 moves right with the column: column 0 tests 0x10 and column 4 tests 0x01.
        if (const Glyph* glyph = FindGlyph(c))
            for (int row = 0; row < GLYPH_HEIGHT; ++row)
                for (int column = 0; column < GLYPH_WIDTH; ++column)
                    if (glyph->rows[row] & (0x10 >> column)) canvas.Set(x + column, y + row, INK);
        // The pen moves on for characters without a glyph too, which is how a space becomes a gap.
        // Ten characters take 60 pixels.
        x += GLYPH_WIDTH + 1;
    }
}

// Premultiplied 16-bit colour over the ground, to 8 bits.
unsigned OverGround(const BMM_Color_64& pixel) {
    unsigned out = 0;
    const WORD channels[3] = {pixel.r, pixel.g, pixel.b};
    for (int i = 0; i < 3; ++i) {
        // Multiplying by 257 spreads 8 bits over the full 16-bit range: 255 becomes 65535, and the
        // ground's red 0x1A, 26, becomes 6682.
        unsigned ground = ((GROUND >> (16 - 8 * i)) & 0xFF) * 257u;
        unsigned long long value = channels[i] + static_cast<unsigned long long>(ground) * (65535u - pixel.a) / 65535u;
        // The clamp matters when a channel is larger than its alpha allows; otherwise the byte
        // could pass 255 and spill into the next channel. Adding 32767 rounds to nearest. A fully
        // transparent black pixel gives 6682 and comes back as 26, exactly the ground.
        unsigned byte = static_cast<unsigned>((std::min<unsigned long long>(value, 65535u) * 255u + 32767u) / 65535u);
        out |= byte << (16 - 8 * i);
    }
    return out;
}

// A frame smaller than its cell sits at the top left, and the rest of the cell keeps the ground
// colour.
void DrawFrame(Canvas& canvas, int left, int top, const RgbaImage& image) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            canvas.Set(left + x, top + y, OverGround(image.pixels[static_cast<size_t>(y) * image.width + x]));
}

// Returns the exit status 1, so main can report and leave in one statement.
int Fail(const std::string& message) {
    std::fprintf(stderr, "zelvane-montage: %s\n", message.c_str());
    return 1;
}

const char USAGE[] = "usage: zelvane-montage OUT COLUMNS LABEL FILE [LABEL FILE ...]";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
        std::puts(USAGE);
        return 0;
    }
    // A wrong command line ends with status 2, as in the other tools.
    if (argc < 5 || (argc - 3) % 2 != 0) {
        // Arguments after COLUMNS come in pairs: argc 5 is one frame, while argc 6 has a label
        // without a file and ends here.
        Fail(USAGE);
        return 2;
    }
    int columns = std::atoi(argv[2]);
    // atoi gives 0 for text that is not a number, so this check catches that as well.
    if (columns < 1) return Fail("COLUMNS must be 1 or more");
    std::vector<std::string> labels;
    std::vector<RgbaImage> images;
    int cellWidth = 0, cellHeight = 0;
    for (int i = 3; i + 1 < argc; i += 2) {
        RgbaImage image;
        std::string error;
        if (!ReadRgbaPng(argv[i + 1], image, error)) return Fail(error);
        cellWidth = std::max(cellWidth, image.width);
        cellHeight = std::max(cellHeight, image.height);
        labels.push_back(argv[i]);
        // The sizes are taken above, before the move hands the pixels over.
        images.push_back(std::move(image));
    }
    int count = static_cast<int>(images.size());
    // Fewer frames than columns would leave empty cells at the right. There is at least one frame,
    // so columns stays 1 or more and the division below is valid.
    columns = std::min(columns, count);
    // Rounds up: 5 frames in 2 columns give (5 + 1) / 2 = 3 rows.
    int rows = (count + columns - 1) / columns;
    // One gap at the start and one after each cell: two columns of width 100 give 6 + 2 * 106 =
    // 218.
    Canvas canvas(GAP + columns * (cellWidth + GAP), GAP + rows * (LABEL_HEIGHT + cellHeight + GAP));
    for (int i = 0; i < count; ++i) {
        int left = GAP + (i % columns) * (cellWidth + GAP);
        int top = GAP + (i / columns) * (LABEL_HEIGHT + cellHeight + GAP);
        DrawText(canvas, left, top + 1, labels[i]);
        DrawFrame(canvas, left, top + LABEL_HEIGHT, images[i]);
    }
    // Fills one row on request, three bytes per pixel with red first, as PNG_RGB at 8 bits
    // expects.
    auto source = [&](int y, unsigned char* row) {
        for (int x = 0; x < canvas.width; ++x) {
            unsigned color = canvas.rgb[static_cast<size_t>(y) * canvas.width + x];
            *row++ = static_cast<unsigned char>(color >> 16);
            *row++ = static_cast<unsigned char>(color >> 8);
            *row++ = static_cast<unsigned char>(color);
        }
    };
    Bytes file;
    std::string error;
    // The PNG is encoded in memory first, and the || skips the write when that fails, so an
    // encoding error leaves OUT untouched.
    if (!EncodePng(canvas.width, canvas.height, PNG_RGB, 8, source, file, error) ||
        !WriteWholeFile(argv[1], file, error))
        return Fail(error);
    return 0;
}
