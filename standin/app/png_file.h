// PNG files of the host program: frames read into 16-bit RGBA pixels,
// grey ID maps read as they are stored, and pictures written losslessly.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../../host/bmm.h"
#include "file_io.h"

// PNG colour types.
enum PngColor {
    PNG_GREY = 0,
    PNG_RGB = 2,
    PNG_PALETTE = 3,
    PNG_GREY_ALPHA = 4,
    PNG_RGBA = 6,
};

// What a file's header says.
struct PngHeader {
    int width = 0;
    int height = 0;
    int bitDepth = 0;
    int colorType = 0;
    bool interlaced = false;
};

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<BMM_Color_64> pixels;  // row-major
};

struct GreyImage {
    int width = 0;
    int height = 0;
    int bitDepth = 0;               // 8 or 16
    std::vector<uint16_t> values;   // row-major, as stored
};

// The frame, its accumulation image, the filter's tables and the file being
// written take about 24 bytes a pixel at their peak; in the 4 GB a
// large-address-aware program gets under Wine, 12288 x 6144 renders. A
// larger frame is refused before it is decoded.
const long long MAX_FRAME_PIXELS = 80000000;

// Any PNG of 8 or 16 bits per channel, grey, grey with alpha, RGB, RGBA or a
// palette: 8-bit channels become v * 257, a missing alpha becomes 65535.
// On failure `error` says why in one line, starting with the path.
bool ReadRgbaPng(const std::string& path, RgbaImage& image, std::string& error);

// How the calling thread's last ReadRgbaPng decoded its file, so that tests
// can hold the fast ways to their use.
struct PngReadWitness {
    bool byHost = false;    // by this host's own decoder, not stb_image
    int piecesApart = 0;    // pieces of image data inflated on their own; 0 for one piece
    int rowsToldEarly = 0;  // hand-overs of rows to the decoding thread before the stream ended
};
PngReadWitness LastPngRead();

// A grey PNG (with or without alpha, which is ignored) of 8 or 16 bits.
bool ReadGreyPng(const std::string& path, GreyImage& image, std::string& error);

// True for a file that is a whole PNG: its chunks, checksums and image data
// intact and its rows decoded as a frame is read, so a frame written before
// need not be rendered again.
bool IsCompletePng(const std::string& path);

// Reads the header of PNG bytes; false when they do not start like a PNG.
bool ReadPngHeader(const Bytes& file, PngHeader& header);
// The same from the start of a file, reading no more of it.
bool ReadPngHeaderOf(const std::string& path, PngHeader& header);

int PngChannels(PngColor color);

// Fills one row of big-endian samples (channels * bitDepth / 8 bytes per pixel).
typedef std::function<void(int y, unsigned char* row)> PngRowSource;

// Asked now and then while a file is made; true stops it.
typedef std::function<bool()> StopRequest;

// A whole PNG file of `color` at 8 or 16 bits per sample, its rows
// compressed in bands of about 256 KiB (at most `maxBands` of them; 0 for
// no other limit) by parallel threads, so `rows` may be called from several
// threads at once. The bytes depend on the frame alone, not on the machine. A stop
// request that answers true ends it with `error` "cancelled".
bool EncodePng(int width, int height, PngColor color, int bitDepth, const PngRowSource& rows, Bytes& file,
               std::string& error, const StopRequest& stop = nullptr, int maxBands = 0);

// The host's pixels as a 16-bit RGBA PNG, written through a temporary file.
bool WriteRgba16Png(const std::string& path, int width, int height, const BMM_Color_64* pixels,
                    std::string& error);
bool EncodeRgba16Png(int width, int height, const BMM_Color_64* pixels, Bytes& file, std::string& error,
                     const StopRequest& stop = nullptr);
