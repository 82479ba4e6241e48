#include "png_file.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "parallel_tasks.h"
#include "png_check.h"
#include "png_rows.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
// The frame limit, not a side, bounds what is decoded: a line of 80 million
// pixels is a frame too.
#define STBI_MAX_DIMENSIONS (1 << 27)
// stb's internal checks must never end the program with a dialog.
#define STBI_ASSERT(x) ((void)0)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace {

const unsigned char SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The signature and the whole IHDR chunk.
const size_t PNG_HEADER_BYTES = 33;
const size_t IDAT_CHUNK_SIZE = 1 << 18;
// PNG's own limit on a side, and one that keeps every row size in 32 bits.
const int MAX_SIDE = 0x7FFFFFFF;
const size_t MAX_ROW_BYTES = 1u << 30;

void AppendBigEndian32(Bytes& out, unsigned int value) {
    out.push_back(static_cast<unsigned char>(value >> 24));
    out.push_back(static_cast<unsigned char>(value >> 16));
    out.push_back(static_cast<unsigned char>(value >> 8));
    out.push_back(static_cast<unsigned char>(value));
}

std::string Describe(const PngHeader& header) {
    const char* kind = "unknown colour type";
    switch (header.colorType) {
        case PNG_GREY: kind = "grey"; break;
        case PNG_RGB: kind = "RGB"; break;
        case PNG_PALETTE: kind = "palette"; break;
        case PNG_GREY_ALPHA: kind = "grey with alpha"; break;
        case PNG_RGBA: kind = "RGBA"; break;
    }
    return std::to_string(header.bitDepth) + "-bit " + kind;
}

// The header, checked against what PNG allows.
bool ReadableHeader(const std::string& path, const Bytes& file, PngHeader& header, std::string& error) {
    if (!ReadPngHeader(file, header)) {
        // The signature alone says PNG: what follows it is then damage.
        bool hasSignature = file.size() >= sizeof SIGNATURE && std::memcmp(file.data(), SIGNATURE, sizeof SIGNATURE) == 0;
        if (!hasSignature)
            error = path + ": not a PNG file";
        else if (file.size() < PNG_HEADER_BYTES)
            error = path + ": the file is cut short at byte " + std::to_string(file.size()) + " (in its header chunk)";
        else
            error = path + ": corrupt PNG (its first chunk is not the header chunk IHDR)";
        return false;
    }
    std::string problem;
    if (!CheckPngHeaderChunk(file, problem)) {
        error = path + ": " + problem;
        return false;
    }
    // Past a header chunk of another length, its fields would be read from what follows it.
    if (ReadBigEndian32(file.data() + 8) != 13) {
        error = path + ": corrupt PNG (its header chunk holds " + std::to_string(ReadBigEndian32(file.data() + 8)) +
                " bytes, PNG's holds 13)";
        return false;
    }
    if (file[26] != 0 || file[27] != 0 || file[28] > 1) {
        error = path + ": corrupt PNG (its header chunk is not one PNG has: compression " + std::to_string(file[26]) +
                ", filter " + std::to_string(file[27]) + ", interlace " + std::to_string(file[28]) + ")";
        return false;
    }
    if (header.width <= 0 || header.height <= 0) {
        // As the file states it: a side beyond PNG's limit has no int.
        error = path + ": corrupt PNG (its size is " + std::to_string(ReadBigEndian32(file.data() + 16)) + " x " +
                std::to_string(ReadBigEndian32(file.data() + 20)) + ")";
        return false;
    }
    int type = header.colorType;
    if (type != PNG_GREY && type != PNG_RGB && type != PNG_PALETTE && type != PNG_GREY_ALPHA && type != PNG_RGBA) {
        error = path + ": corrupt PNG (colour type " + std::to_string(header.colorType) + ")";
        return false;
    }
    int depth = header.bitDepth;
    bool allowed = depth == 8 || (depth == 16 && type != PNG_PALETTE) ||
                   ((depth == 1 || depth == 2 || depth == 4) && (type == PNG_GREY || type == PNG_PALETTE));
    if (!allowed) {
        error = path + ": corrupt PNG (" + Describe(header) + " is not a form PNG has)";
        return false;
    }
    return true;
}

// The file's chunks and image data checked (and the data kept in `keep`
// when given).
bool CheckedContents(const std::string& path, const Bytes& file, PngImageData* keep, std::string& error) {
    std::string problem;
    if (!CheckPngStructure(file, problem, keep)) {
        error = path + ": " + problem;
        return false;
    }
    return true;
}

// The decoder gives no reason when it cannot have the memory for a large
// frame; that is told as such, with the frame's size.
std::string DecodeFailure(const std::string& path, const PngHeader& header) {
    const char* reason = stbi_failure_reason();
    std::string why = reason ? reason : "";
    std::string size = std::to_string(header.width) + " x " + std::to_string(header.height);
    if (why == "outofmem" || why.empty()) return path + ": not enough memory to read a frame of " + size;
    if (why == "too large") return path + ": too large to read (" + size + ")";
    return path + ": corrupt PNG (" + why + ")";
}

// Rows between two questions whether to stop making a file.
const int STOP_CHECK_ROWS = 32;

// A chunk's length, type and CRC around its data.
const size_t CHUNK_FRAME_BYTES = 12;

void AppendChunk(Bytes& out, const char* type, const unsigned char* data, size_t size) {
    AppendBigEndian32(out, static_cast<unsigned int>(size));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(size + 4));
    AppendBigEndian32(out, static_cast<unsigned int>(crc));
}

int Paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Filters one row in each of the five ways and keeps the one with the
// smallest sum of bytes taken as signed: the usual choice for lossless
// pictures, well worth its cost on smooth gradients.
class RowFilter {
public:
    RowFilter(size_t rowBytes, size_t pixelBytes)
        : rowBytes(rowBytes), pixelBytes(pixelBytes), previous(rowBytes, 0), best(rowBytes + 1), trial(rowBytes + 1) {}

    // The row above the first one filtered, for a band that starts inside a frame.
    void Follow(const unsigned char* above) { previous.assign(above, above + rowBytes); }

    const Bytes& Filter(const unsigned char* row) {
        unsigned long bestCost = ~0ul;
        for (int type = 0; type <= 4; ++type) {
            unsigned long cost = Apply(type, row);
            if (cost < bestCost) {
                bestCost = cost;
                best.swap(trial);
            }
        }
        previous.assign(row, row + rowBytes);
        return best;
    }

private:
    // One loop per filter type: this runs over every byte of the frame five times.
    unsigned long Apply(int type, const unsigned char* row) {
        unsigned char* out = trial.data() + 1;
        const unsigned char* up = previous.data();
        trial[0] = static_cast<unsigned char>(type);
        size_t p = pixelBytes;
        switch (type) {
            case 0:
                for (size_t i = 0; i < rowBytes; ++i) out[i] = row[i];
                break;
            case 1:
                for (size_t i = 0; i < rowBytes; ++i) out[i] = static_cast<unsigned char>(row[i] - (i >= p ? row[i - p] : 0));
                break;
            case 2:
                for (size_t i = 0; i < rowBytes; ++i) out[i] = static_cast<unsigned char>(row[i] - up[i]);
                break;
            case 3:
                for (size_t i = 0; i < rowBytes; ++i)
                    out[i] = static_cast<unsigned char>(row[i] - (((i >= p ? row[i - p] : 0) + up[i]) >> 1));
                break;
            default:
                for (size_t i = 0; i < rowBytes; ++i)
                    out[i] = static_cast<unsigned char>(
                        row[i] - (i >= p ? Paeth(row[i - p], up[i], up[i - p]) : Paeth(0, up[i], 0)));
                break;
        }
        unsigned long cost = 0;
        for (size_t i = 0; i < rowBytes; ++i) cost += out[i] < 128 ? out[i] : 256 - out[i];
        return cost;
    }

    size_t rowBytes;
    size_t pixelBytes;
    Bytes previous;
    Bytes best;
    Bytes trial;
};

// Bytes of filtered rows per band, about: each band starts from an empty
// window, which costs it a few kilobytes of output, so bands smaller than
// this lose more to it than their threads win.
const size_t BAND_BYTES = 1 << 18;

// Rows y0 .. y1 - 1 filtered and compressed on their own: a raw deflate
// stream from an empty window, ended on a byte boundary (a full flush) so the
// next band's stream can follow it, or finished for the last band. The
// bands joined behind one zlib header, with the Adler-32s of their data
// combined, make one valid zlib stream.
struct Band {
    int y0 = 0, y1 = 0;
    bool last = false;
    Bytes compressed;
    uLong adler = 1;
    bool ok = false;
    bool stopped = false;
    bool outOfMemory = false;
};

// A deflate stream that is ended on every path, the exceptions of its
// band's buffers included.
struct DeflateStream {
    DeflateStream() {
        started = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~DeflateStream() {
        if (started) deflateEnd(&stream);
    }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    z_stream stream = {};
    bool started;
};

void CompressBandRows(Band& band, size_t rowBytes, size_t pixelBytes, const PngRowSource& rows,
                      const StopRequest& stop) {
    DeflateStream deflating;
    if (!deflating.started) return;
    z_stream& stream = deflating.stream;
    RowFilter filter(rowBytes, pixelBytes);
    Bytes row(rowBytes);
    if (band.y0 > 0) {
        rows(band.y0 - 1, row.data());
        filter.Follow(row.data());
    }
    // Reserved at once for what incompressible rows make, so the output is
    // never copied to grow; trimmed at the end where it came out far smaller.
    band.compressed.reserve(deflateBound(&stream, static_cast<uLong>((band.y1 - band.y0) * (rowBytes + 1))) + 16);
    unsigned char buffer[1 << 16];
    bool ok = true;
    auto run = [&](const unsigned char* data, size_t size, int flush) {
        stream.next_in = const_cast<Bytef*>(data);
        stream.avail_in = static_cast<uInt>(size);
        int result;
        do {
            stream.next_out = buffer;
            stream.avail_out = sizeof buffer;
            result = deflate(&stream, flush);
            if (result == Z_STREAM_ERROR) return false;
            band.compressed.insert(band.compressed.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
        return true;
    };
    for (int y = band.y0; y < band.y1 && ok; ++y) {
        if (stop && (y - band.y0) % STOP_CHECK_ROWS == 0 && stop()) {
            band.stopped = true;
            ok = false;
            break;
        }
        rows(y, row.data());
        const Bytes& filtered = filter.Filter(row.data());
        band.adler = adler32(band.adler, filtered.data(), static_cast<uInt>(filtered.size()));
        ok = run(filtered.data(), filtered.size(), Z_NO_FLUSH);
    }
    band.ok = ok && run(nullptr, 0, band.last ? Z_FINISH : Z_FULL_FLUSH);
    if (band.compressed.capacity() - band.compressed.size() > band.compressed.size() / 8) band.compressed.shrink_to_fit();
}

// A band runs on a thread of its own, so nothing may leave it but its result.
void CompressBand(Band& band, size_t rowBytes, size_t pixelBytes, const PngRowSource& rows, const StopRequest& stop) {
    try {
        CompressBandRows(band, rowBytes, pixelBytes, rows, stop);
    } catch (const std::bad_alloc&) {
        band.ok = false;
        band.outOfMemory = true;
        Bytes().swap(band.compressed);
    }
}

// What the bands compressed at once may hold together: a share of the
// address space, which on wide frames allows fewer threads than processors.
const long long COMPRESSING_BYTES = 1LL << 29;

// A band's buffers: the filter's three rows and the row read, and its
// output, which incompressible rows make about as large as its input.
long long BandBytes(int rows, size_t rowBytes) { return (4LL + rows) * (static_cast<long long>(rowBytes) + 1); }

// The frame cut into bands by its size alone, so that a file comes out the
// same on any machine, and compressed by parallel threads, one for each
// processor the process may take as far as their buffers fit, that take the
// bands in turn: bands of detail take far longer than bands of flat sky, so
// there are several bands a thread. With one band the file is what a single
// stream makes.
bool CompressRows(int height, size_t rowBytes, size_t pixelBytes, const PngRowSource& rows, const StopRequest& stop,
                  int maxBands, std::vector<Band>& bands, uLong* adler, bool* stopped, bool* outOfMemory) {
    long long byBytes = static_cast<long long>(height) * (rowBytes + 1) / BAND_BYTES;
    int count = static_cast<int>(std::max(1LL, std::min<long long>({maxBands > 0 ? maxBands : byBytes, byBytes, height})));
    long long bandBytes = BandBytes((height + count - 1) / count, rowBytes);
    int threads = static_cast<int>(std::max(1LL, std::min<long long>(ProcessorCount(), COMPRESSING_BYTES / bandBytes)));
    bands.assign(count, Band());
    for (int b = 0; b < count; ++b) {
        bands[b].y0 = static_cast<int>(static_cast<long long>(height) * b / count);
        bands[b].y1 = static_cast<int>(static_cast<long long>(height) * (b + 1) / count);
        bands[b].last = b == count - 1;
    }
    RunTasks(bands.size(), threads, [&](size_t b) { CompressBand(bands[b], rowBytes, pixelBytes, rows, stop); });

    *adler = 1;
    for (const Band& band : bands) {
        *stopped = *stopped || band.stopped;
        *outOfMemory = *outOfMemory || band.outOfMemory;
        if (!band.ok) return false;
        *adler = adler32_combine(*adler, band.adler, static_cast<z_off_t>(band.y1 - band.y0) * (rowBytes + 1));
    }
    return true;
}

// The zlib stream (its header, the bands, the Adler-32) cut into IDAT
// chunks as its pieces come, into a file that has room for them all: a
// hard frame's stream is as large as its pixels, and is never held twice.
class ImageDataChunks {
public:
    static size_t FileBytes(size_t streamBytes) {
        return streamBytes + (streamBytes + IDAT_CHUNK_SIZE - 1) / IDAT_CHUNK_SIZE * CHUNK_FRAME_BYTES;
    }
    ImageDataChunks(Bytes& file, size_t streamBytes) : file(file), left(streamBytes) {}

    void Append(const unsigned char* data, size_t size) {
        while (size > 0) {
            if (inChunk == 0) Begin();
            size_t taken = std::min(size, inChunk);
            file.insert(file.end(), data, data + taken);
            crc = crc32(crc, data, static_cast<uInt>(taken));
            data += taken;
            size -= taken;
            inChunk -= taken;
            if (inChunk == 0) AppendBigEndian32(file, static_cast<unsigned int>(crc));
        }
    }

private:
    void Begin() {
        inChunk = std::min(IDAT_CHUNK_SIZE, left);
        left -= inChunk;
        AppendBigEndian32(file, static_cast<unsigned int>(inChunk));
        const unsigned char type[] = {'I', 'D', 'A', 'T'};
        file.insert(file.end(), type, type + 4);
        crc = crc32(0L, type, 4);
    }

    Bytes& file;
    size_t left;          // stream bytes not yet in a chunk
    size_t inChunk = 0;   // bytes the open chunk still takes
    uLong crc = 0;
};

}  // namespace

int PngChannels(PngColor color) {
    switch (color) {
        case PNG_GREY: return 1;
        case PNG_PALETTE: return 1;
        case PNG_GREY_ALPHA: return 2;
        case PNG_RGB: return 3;
        case PNG_RGBA: return 4;
    }
    return 0;
}

bool ReadPngHeader(const Bytes& file, PngHeader& header) {
    // Signature, then the IHDR chunk: length, type, width, height, depth, colour type.
    if (file.size() < PNG_HEADER_BYTES || std::memcmp(file.data(), SIGNATURE, sizeof SIGNATURE) != 0 ||
        std::memcmp(file.data() + 12, "IHDR", 4) != 0)
        return false;
    unsigned int width = ReadBigEndian32(file.data() + 16);
    unsigned int height = ReadBigEndian32(file.data() + 20);
    header.width = width > static_cast<unsigned int>(MAX_SIDE) ? -1 : static_cast<int>(width);
    header.height = height > static_cast<unsigned int>(MAX_SIDE) ? -1 : static_cast<int>(height);
    header.bitDepth = file[24];
    header.colorType = file[25];
    header.interlaced = file[28] != 0;
    return true;
}

namespace {

bool WithinFrameLimit(const std::string& path, const PngHeader& header, std::string& error) {
    if (static_cast<long long>(header.width) * header.height <= MAX_FRAME_PIXELS) return true;
    error = path + ": too large to render (" + std::to_string(header.width) + " x " + std::to_string(header.height) +
            "; this host renders frames of up to " + std::to_string(MAX_FRAME_PIXELS / 1000000) + " million pixels)";
    return false;
}

// This host restores the rows itself where it can, so that the image data
// is inflated once (by the check) and the rows are restored with SIMD;
// stb_image decodes the rest: interlaced files, palettes, colour keys.
bool DecodesItself(const PngHeader& header) {
    return !header.interlaced && (header.bitDepth == 8 || header.bitDepth == 16) && header.colorType != PNG_PALETTE;
}

size_t PixelBytes(const PngHeader& header) {
    return static_cast<size_t>(PngChannels(static_cast<PngColor>(header.colorType))) * (header.bitDepth / 8);
}

// Within the frame limit this stays far inside 32 bits.
size_t FilteredBytes(const PngHeader& header) {
    return static_cast<size_t>(header.height) * (PixelBytes(header) * header.width + 1);
}

bool Unfiltered(const std::string& path, const PngHeader& header, PngImageData& data, std::string& error) {
    if (UnfilterRows(data.rows.data(), PixelBytes(header) * header.width, PixelBytes(header), 0, header.height))
        return true;
    error = path + ": corrupt PNG (a row names a filter that PNG does not have)";
    return false;
}

template <typename T>
bool Allocated(const std::string& path, const PngHeader& header, std::vector<T>& values, std::string& error) {
    try {
        values.resize(static_cast<size_t>(header.width) * header.height);
        return true;
    } catch (const std::bad_alloc&) {
        error = path + ": not enough memory to read a frame of " + std::to_string(header.width) + " x " +
                std::to_string(header.height);
        return false;
    }
}

template <bool SIXTEEN>
WORD Sample(const unsigned char* at) {
    return SIXTEEN ? static_cast<WORD>(at[0] << 8 | at[1]) : static_cast<WORD>(at[0] * 257);
}

// One row of restored samples as the host's pixels: 8-bit samples become
// v * 257, grey fills red, green and blue, a missing alpha is 65535.
template <int CHANNELS, bool SIXTEEN>
void RowToRgba(const unsigned char* row, int width, BMM_Color_64* out) {
    const int step = SIXTEEN ? 2 : 1;
    for (int x = 0; x < width; ++x, row += CHANNELS * step) {
        WORD first = Sample<SIXTEEN>(row);
        bool colour = CHANNELS >= 3;
        out[x].r = first;
        out[x].g = colour ? Sample<SIXTEEN>(row + step) : first;
        out[x].b = colour ? Sample<SIXTEEN>(row + 2 * step) : first;
        out[x].a = CHANNELS % 2 == 0 ? Sample<SIXTEEN>(row + (CHANNELS - 1) * step) : 65535;
    }
}

typedef void (*RowConversion)(const unsigned char* row, int width, BMM_Color_64* out);

template <bool SIXTEEN>
RowConversion RgbaConversion(int colorType) {
    switch (colorType) {
        case PNG_GREY: return RowToRgba<1, SIXTEEN>;
        case PNG_GREY_ALPHA: return RowToRgba<2, SIXTEEN>;
        case PNG_RGB: return RowToRgba<3, SIXTEEN>;
        default: return RowToRgba<4, SIXTEEN>;
    }
}

void RowsToRgba(const PngHeader& header, const unsigned char* rows, BMM_Color_64* pixels, int firstRow, int endRow) {
    RowConversion convert =
        header.bitDepth == 16 ? RgbaConversion<true>(header.colorType) : RgbaConversion<false>(header.colorType);
    size_t stride = PixelBytes(header) * header.width + 1;
    for (int y = firstRow; y < endRow; ++y)
        convert(rows + y * stride + 1, header.width, pixels + static_cast<size_t>(y) * header.width);
}

// The rows restored and made pixels on a thread of their own while the
// check inflates them, when it inflates the stream in one piece: the
// decoding then costs little more than the inflating. Told of rows in
// place by the check; whatever is left is done at Finish.
class RowPipeline {
public:
    RowPipeline(const PngHeader& header, BMM_Color_64* pixels)
        : header(header), pixels(pixels), stride(PixelBytes(header) * header.width + 1) {
        try {
            thread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            // No thread to be had: Finish does it all.
        }
    }
    ~RowPipeline() { Stop(true); }
    RowPipeline(const RowPipeline&) = delete;
    RowPipeline& operator=(const RowPipeline&) = delete;

    void Made(unsigned char* data, size_t bytes) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            rows = data;
            made = bytes;
        }
        more.notify_one();
    }

    // Every row in place at `data`: the rest decoded; false for a row with
    // a filter PNG does not have.
    bool Finish(unsigned char* data) {
        Made(data, static_cast<size_t>(header.height) * stride);
        Stop(false);
        if (!failed && next < header.height) Decode(data, header.height);
        return !failed;
    }

private:
    void Run() {
        for (;;) {
            unsigned char* data;
            int ready;
            {
                std::unique_lock<std::mutex> lock(mutex);
                more.wait(lock, [this] { return stopping || static_cast<int>(made / stride) > next; });
                if (abandoned || (stopping && static_cast<int>(made / stride) <= next)) return;
                data = rows;
                ready = static_cast<int>(made / stride);
            }
            if (!Decode(data, ready) || next == header.height) return;
        }
    }

    bool Decode(unsigned char* data, int ready) {
        if (!UnfilterRows(data, stride - 1, PixelBytes(header), next, ready)) {
            failed = true;
            return false;
        }
        RowsToRgba(header, data, pixels, next, ready);
        next = ready;
        return true;
    }

    // Ends the thread: at once when abandoned, else once it has decoded
    // what it was told of.
    void Stop(bool abandon) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            abandoned = abandoned || abandon;
        }
        more.notify_one();
        if (thread.joinable()) thread.join();
    }

    const PngHeader header;
    BMM_Color_64* const pixels;
    const size_t stride;
    std::mutex mutex;
    std::condition_variable more;
    unsigned char* rows = nullptr;
    size_t made = 0;
    bool stopping = false;
    bool abandoned = false;
    int next = 0;  // rows decoded; only the decoding thread changes it until it is joined
    bool failed = false;
    std::thread thread;
};

// The grey samples as stored; an alpha channel is skipped.
void RowsToGrey(const PngHeader& header, const unsigned char* rows, uint16_t* values) {
    size_t pixelBytes = PixelBytes(header), stride = pixelBytes * header.width + 1;
    bool sixteen = header.bitDepth == 16;
    for (int y = 0; y < header.height; ++y) {
        const unsigned char* row = rows + y * stride + 1;
        uint16_t* out = values + static_cast<size_t>(y) * header.width;
        for (int x = 0; x < header.width; ++x, row += pixelBytes)
            out[x] = sixteen ? static_cast<uint16_t>(row[0] << 8 | row[1]) : row[0];
    }
}

// Adam7's seven passes, each its first column and row and the steps between
// its pixels; a file without interlacing is one pass over the whole image.
struct PngPass {
    int x0, y0, dx, dy;
};
const PngPass ADAM7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
const PngPass WHOLE_IMAGE[] = {{0, 0, 1, 1}};

// visit(width, height) for each pass that holds a pixel, in the file's order.
template <typename Visit>
void ForEachPass(const PngHeader& header, Visit visit) {
    const PngPass* passes = header.interlaced ? ADAM7 : WHOLE_IMAGE;
    const int count = header.interlaced ? 7 : 1;
    for (int i = 0; i < count; ++i) {
        int width = (header.width - passes[i].x0 + passes[i].dx - 1) / passes[i].dx;
        int height = (header.height - passes[i].y0 + passes[i].dy - 1) / passes[i].dy;
        if (width > 0 && height > 0) visit(width, height);
    }
}

// The bytes of a row `width` pixels wide, samples packed as the file packs them.
size_t PassRowBytes(const PngHeader& header, int width) {
    return (static_cast<size_t>(width) * PngChannels(static_cast<PngColor>(header.colorType)) * header.bitDepth + 7) / 8;
}

// What the rows of every pass take, filter bytes included.
size_t PassFilteredBytes(const PngHeader& header) {
    size_t bytes = 0;
    ForEachPass(header, [&](int width, int height) { bytes += height * (PassRowBytes(header, width) + 1); });
    return bytes;
}

// The highest palette index in the restored rows; -1 when a row names a
// filter that PNG does not have.
int HighestPaletteIndex(const PngHeader& header, Bytes& rows) {
    const int depth = header.bitDepth, mask = (1 << depth) - 1;
    int highest = 0;
    unsigned char* pass = rows.data();
    bool restored = true;
    ForEachPass(header, [&](int width, int height) {
        const size_t rowBytes = PassRowBytes(header, width);
        restored = restored && UnfilterRows(pass, rowBytes, 1, 0, height);
        for (int y = 0; y < height && restored; ++y) {
            const unsigned char* row = pass + y * (rowBytes + 1) + 1;
            for (int x = 0; x < width; ++x) {
                int bit = x * depth;
                highest = std::max(highest, (row[bit / 8] >> (8 - depth - bit % 8)) & mask);
            }
        }
        pass += height * (rowBytes + 1);
    });
    return restored ? highest : -1;
}

// A file stb_image decodes gets the checks of every other file, the size of
// its image data included, in image data the check keeps until the decoder
// takes over. The decoder reads an index beyond the palette from memory it
// never set, so a palette file's indices are checked there too.
bool CheckedForDecoder(const std::string& path, const Bytes& file, const PngHeader& header, std::string& error) {
    PngImageData data;
    data.expectedBytes = PassFilteredBytes(header);
    if (!CheckedContents(path, file, &data, error)) return false;
    if (header.colorType != PNG_PALETTE) return true;
    int highest = HighestPaletteIndex(header, data.rows);
    if (highest < 0) {
        error = path + ": corrupt PNG (a row names a filter that PNG does not have)";
        return false;
    }
    const int entries = data.paletteEntries;
    if (highest < entries) return true;
    error = path + ": corrupt PNG (a pixel names palette entry " + std::to_string(highest) + ", the palette has " +
            std::to_string(entries) + ")";
    return false;
}

// stb's pixels, freed on every path.
struct StbFree {
    void operator()(void* pixels) const { stbi_image_free(pixels); }
};
using StbPixels = std::unique_ptr<void, StbFree>;

bool DecodeRgbaWithStb(const std::string& path, const Bytes& file, const PngHeader& header, RgbaImage& image,
                       std::string& error) {
    // A file that was read is under 1 GiB, so its size fits stb's int.
    int width = 0, height = 0, channels = 0;
    StbPixels data(stbi_load_16_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 4));
    if (!data) {
        error = DecodeFailure(path, header);
        return false;
    }
    image.width = width;
    image.height = height;
    if (!Allocated(path, header, image.pixels, error)) return false;
    std::memcpy(image.pixels.data(), data.get(), image.pixels.size() * sizeof(BMM_Color_64));
    return true;
}

bool DecodeGreyWithStb(const std::string& path, const Bytes& file, const PngHeader& header, GreyImage& image,
                       std::string& error) {
    int width = 0, height = 0, channels = 0;
    int size = static_cast<int>(file.size());
    StbPixels data(header.bitDepth == 16
                       ? static_cast<void*>(stbi_load_16_from_memory(file.data(), size, &width, &height, &channels, 1))
                       : static_cast<void*>(stbi_load_from_memory(file.data(), size, &width, &height, &channels, 1)));
    if (!data) {
        error = DecodeFailure(path, header);
        return false;
    }
    image.width = width;
    image.height = height;
    image.bitDepth = header.bitDepth;
    size_t count = static_cast<size_t>(width) * height;
    if (!Allocated(path, header, image.values, error)) return false;
    if (header.bitDepth == 16)
        std::memcpy(image.values.data(), data.get(), count * sizeof(uint16_t));
    else
        std::copy(static_cast<const unsigned char*>(data.get()), static_cast<const unsigned char*>(data.get()) + count,
                  image.values.begin());
    return true;
}

}  // namespace

bool ReadPngHeaderOf(const std::string& path, PngHeader& header) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    Bytes start(PNG_HEADER_BYTES);
    DWORD got = 0;
    bool read = ReadFile(file, start.data(), static_cast<DWORD>(start.size()), &got, nullptr) && got == start.size();
    CloseHandle(file);
    return read && ReadPngHeader(start, header);
}

namespace {

thread_local PngReadWitness lastRead;

}  // namespace

PngReadWitness LastPngRead() { return lastRead; }

// Checksums can hold over rows that do not decode (one short, a filter PNG
// does not have): only reading the frame tells.
bool IsCompletePng(const std::string& path) {
    RgbaImage image;
    std::string error;
    return ReadRgbaPng(path, image, error);
}

bool ReadRgbaPng(const std::string& path, RgbaImage& image, std::string& error) {
    lastRead = PngReadWitness();
    Bytes file;
    PngHeader header;
    if (!ReadWholeFile(path, file, error) || !ReadableHeader(path, file, header, error) ||
        !WithinFrameLimit(path, header, error))
        return false;
    if (!DecodesItself(header))
        return CheckedForDecoder(path, file, header, error) && DecodeRgbaWithStb(path, file, header, image, error);
    PngImageData data;
    data.expectedBytes = FilteredBytes(header);
    // Image data that cannot make the rows is told as such by the check,
    // before any memory is taken for the pixels.
    if (!PlausibleImageData(data.expectedBytes, file.size())) {
        if (CheckedContents(path, file, &data, error))
            error = path + ": corrupt PNG (its image data is too short for its rows)";
        return false;
    }
    if (!Allocated(path, header, image.pixels, error)) return false;
    auto pipeline = std::make_unique<RowPipeline>(header, image.pixels.data());
    data.madeSoFar = [&](unsigned char* rows, size_t made) {
        pipeline->Made(rows, made);
        if (made < data.expectedBytes) ++lastRead.rowsToldEarly;
    };
    if (!CheckedContents(path, file, &data, error)) return false;
    lastRead.piecesApart = data.piecesApart;
    if (data.transparency) {
        pipeline.reset();
        return DecodeRgbaWithStb(path, file, header, image, error);
    }
    Bytes().swap(file);
    if (!pipeline->Finish(data.rows.data())) {
        error = path + ": corrupt PNG (a row names a filter that PNG does not have)";
        return false;
    }
    image.width = header.width;
    image.height = header.height;
    lastRead.byHost = true;
    return true;
}

bool ReadGreyPng(const std::string& path, GreyImage& image, std::string& error) {
    Bytes file;
    PngHeader header;
    if (!ReadWholeFile(path, file, error) || !ReadableHeader(path, file, header, error) ||
        !WithinFrameLimit(path, header, error))
        return false;
    if (header.colorType != PNG_GREY && header.colorType != PNG_GREY_ALPHA) {
        error = path + ": must be a grey PNG, it is " + Describe(header);
        return false;
    }
    // A map's value is its ID as stored; a frame's grey below 8 bits is
    // scaled to the channel's range instead.
    if (header.bitDepth < 8) {
        error = path + ": unsupported PNG (" + Describe(header) + "; a map holds 8 or 16 bits)";
        return false;
    }
    if (!DecodesItself(header))
        return CheckedForDecoder(path, file, header, error) && DecodeGreyWithStb(path, file, header, image, error);
    PngImageData data;
    data.expectedBytes = FilteredBytes(header);
    if (!CheckedContents(path, file, &data, error)) return false;
    Bytes().swap(file);
    if (!Unfiltered(path, header, data, error) || !Allocated(path, header, image.values, error)) return false;
    image.width = header.width;
    image.height = header.height;
    image.bitDepth = header.bitDepth;
    RowsToGrey(header, data.rows.data(), image.values.data());
    return true;
}

bool EncodePng(int width, int height, PngColor color, int bitDepth, const PngRowSource& rows, Bytes& file,
               std::string& error, const StopRequest& stop, int maxBands) {
    int channels = PngChannels(color);
    if (width <= 0 || height <= 0 || channels == 0 || (bitDepth != 8 && bitDepth != 16)) {
        error = "cannot write a " + std::to_string(width) + " x " + std::to_string(height) + " PNG";
        return false;
    }
    size_t pixelBytes = static_cast<size_t>(channels) * (bitDepth / 8);
    if (static_cast<size_t>(width) > MAX_ROW_BYTES / pixelBytes) {
        error = "cannot write a PNG " + std::to_string(width) + " pixels wide";
        return false;
    }
    size_t rowBytes = pixelBytes * width;

    Bytes ihdr;
    AppendBigEndian32(ihdr, static_cast<unsigned int>(width));
    AppendBigEndian32(ihdr, static_cast<unsigned int>(height));
    ihdr.push_back(static_cast<unsigned char>(bitDepth));
    ihdr.push_back(static_cast<unsigned char>(color));
    ihdr.push_back(0);  // deflate
    ihdr.push_back(0);  // adaptive filtering
    ihdr.push_back(0);  // not interlaced

    std::vector<Band> bands;
    uLong adler = 1;
    bool stopped = false, outOfMemory = false;
    if (!CompressRows(height, rowBytes, pixelBytes, rows, stop, maxBands, bands, &adler, &stopped, &outOfMemory)) {
        error = stopped       ? "cancelled"
                : outOfMemory ? "not enough memory to compress the PNG data"
                              : "cannot compress the PNG data";
        return false;
    }

    const unsigned char zlibHeader[] = {0x78, 0x9C};  // deflate, 32K window, default level
    Bytes adlerBytes;
    AppendBigEndian32(adlerBytes, static_cast<unsigned int>(adler));
    size_t streamBytes = sizeof zlibHeader + adlerBytes.size();
    for (const Band& band : bands) streamBytes += band.compressed.size();
    file.clear();
    try {
        file.reserve(sizeof SIGNATURE + CHUNK_FRAME_BYTES + ihdr.size() + ImageDataChunks::FileBytes(streamBytes) +
                     CHUNK_FRAME_BYTES);
    } catch (const std::bad_alloc&) {
        error = "not enough memory to hold the PNG file";
        return false;
    }
    file.assign(SIGNATURE, SIGNATURE + sizeof SIGNATURE);
    AppendChunk(file, "IHDR", ihdr.data(), ihdr.size());
    ImageDataChunks chunks(file, streamBytes);
    chunks.Append(zlibHeader, sizeof zlibHeader);
    for (Band& band : bands) {
        chunks.Append(band.compressed.data(), band.compressed.size());
        Bytes().swap(band.compressed);
    }
    chunks.Append(adlerBytes.data(), adlerBytes.size());
    AppendChunk(file, "IEND", nullptr, 0);
    return true;
}

bool EncodeRgba16Png(int width, int height, const BMM_Color_64* pixels, Bytes& file, std::string& error,
                     const StopRequest& stop) {
    auto rows = [&](int y, unsigned char* row) {
        const BMM_Color_64* line = pixels + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            const WORD channels[4] = {line[x].r, line[x].g, line[x].b, line[x].a};
            for (WORD value : channels) {
                *row++ = static_cast<unsigned char>(value >> 8);
                *row++ = static_cast<unsigned char>(value);
            }
        }
    };
    return EncodePng(width, height, PNG_RGBA, 16, rows, file, error, stop);
}

bool WriteRgba16Png(const std::string& path, int width, int height, const BMM_Color_64* pixels,
                    std::string& error) {
    Bytes file;
    if (!EncodeRgba16Png(width, height, pixels, file, error)) {
        error = path + ": " + error;
        return false;
    }
    return WriteWholeFile(path, file, error);
}
