#include "png_check.h"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <vector>

#include "png_inflate.h"

namespace {

const size_t SIGNATURE_BYTES = 8;
const size_t CHUNK_FRAME_BYTES = 12;  // length, type, CRC
const unsigned long MAX_CHUNK_LENGTH = 0x7FFFFFFF;
const size_t INFLATE_WINDOW = 1 << 16;
// Kept rows are inflated this much at a time, and told as they come.
const size_t KEPT_STEP = 1 << 20;
// Deflate makes at most about 1032 bytes of every byte it is given.
const size_t DEFLATE_MAX_RATIO = 1032;

bool Letters(const unsigned char* type) {
    for (int i = 0; i < 4; ++i)
        if (!((type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z'))) return false;
    return true;
}

// Bit 5 of the first letter clear: a decoder must understand the chunk.
bool Critical(const unsigned char* type) { return (type[0] & 0x20) == 0; }

bool Known(const std::string& type) { return type == "IHDR" || type == "PLTE" || type == "IDAT" || type == "IEND"; }

std::string At(size_t offset) { return " at byte " + std::to_string(offset); }

// The chunk at `at`: whole, named in letters, and its CRC right.
bool CheckChunk(const Bytes& file, size_t at, std::string& name, unsigned long& length, std::string& problem) {
    if (file.size() - at < CHUNK_FRAME_BYTES) {
        problem = "the file is cut short" + At(at) + " (in a chunk's header)";
        return false;
    }
    length = ReadBigEndian32(file.data() + at);
    const unsigned char* type = file.data() + at + 4;
    if (!Letters(type)) {
        problem = "corrupt PNG (a chunk" + At(at) + " has no readable name)";
        return false;
    }
    name.assign(reinterpret_cast<const char*>(type), 4);
    if (length > MAX_CHUNK_LENGTH) {
        problem = "corrupt PNG (the " + name + " chunk" + At(at) + " claims " + std::to_string(length) + " bytes)";
        return false;
    }
    if (file.size() - at - CHUNK_FRAME_BYTES < length) {
        problem = "the file is cut short" + At(file.size()) + " (in its " + name + " chunk)";
        return false;
    }
    if (crc32(crc32(0L, Z_NULL, 0), type, static_cast<uInt>(length + 4)) != ReadBigEndian32(type + 4 + length)) {
        problem = "corrupt PNG (the " + name + " chunk" + At(at) + " fails its checksum)";
        return false;
    }
    return true;
}

// How far past what its rows take the image data is still inflated, to
// tell how much it holds; beyond, it stops there. A stream of a 1 GiB file
// can make a thousand times its size, and would take an hour.
const unsigned long long COUNTED_SURPLUS = 1 << 20;

// Inflates the image data to its end, into `kept` while it has room and
// discarding the rest: zlib checks the stream and its Adler-32 on the way.
// The bytes made are counted in 64 bits: zlib's own count wraps at 4 GiB.
class ImageData {
public:
    ImageData(Bytes* kept, const std::function<void(unsigned char*, size_t)>* madeSoFar, unsigned long long limit)
        : kept(kept), madeSoFar(madeSoFar && *madeSoFar ? madeSoFar : nullptr), limit(limit) {
        ready = inflateInit(&stream) == Z_OK;
    }
    ~ImageData() {
        if (ready) inflateEnd(&stream);
    }
    ImageData(const ImageData&) = delete;
    ImageData& operator=(const ImageData&) = delete;

    // False once the stream is damaged (data after its end is damage too)
    // or has made more than the limit.
    bool Feed(const unsigned char* data, size_t size) {
        if (!ready || damaged || Beyond()) return false;
        stream.next_in = const_cast<Bytef*>(data);
        stream.avail_in = static_cast<uInt>(size);
        while (stream.avail_in > 0) {
            if (ended) return !(damaged = true);
            if (Beyond()) return false;
            bool keeping = kept && made < kept->size();
            stream.next_out = keeping ? kept->data() + made : window;
            stream.avail_out = keeping ? static_cast<uInt>(std::min<size_t>(kept->size() - made, KEPT_STEP))
                                       : static_cast<uInt>(sizeof window);
            uInt room = stream.avail_out;
            int status = inflate(&stream, Z_NO_FLUSH);
            made += room - stream.avail_out;
            if (keeping && madeSoFar) (*madeSoFar)(kept->data(), static_cast<size_t>(std::min<unsigned long long>(made, kept->size())));
            if (status == Z_STREAM_END)
                ended = true;
            else if (status != Z_OK && !(status == Z_BUF_ERROR && stream.avail_out == 0))
                return !(damaged = true);
        }
        return true;
    }
    bool Ended() const { return ended; }
    bool Ready() const { return ready; }
    bool Beyond() const { return limit && made > limit; }
    unsigned long long Made() const { return made; }

private:
    Bytes* kept;
    const std::function<void(unsigned char*, size_t)>* madeSoFar;
    const unsigned long long limit;  // 0: none
    unsigned long long made = 0;
    z_stream stream = {};
    unsigned char window[INFLATE_WINDOW];
    bool ready = false;
    bool ended = false;
    bool damaged = false;
};

}  // namespace

bool PlausibleImageData(size_t expectedBytes, size_t fileBytes) { return expectedBytes / DEFLATE_MAX_RATIO <= fileBytes; }

bool CheckPngHeaderChunk(const Bytes& file, std::string& problem) {
    std::string name;
    unsigned long length = 0;
    return file.size() > SIGNATURE_BYTES && CheckChunk(file, SIGNATURE_BYTES, name, length, problem);
}

bool CheckPngStructure(const Bytes& file, std::string& problem, PngImageData* keep) {
    // A stream that cannot make the rows is told by their count, without
    // first taking memory for them.
    if (keep && PlausibleImageData(keep->expectedBytes, file.size())) {
        try {
            keep->rows.resize(keep->expectedBytes);
        } catch (const std::bad_alloc&) {
            problem = "not enough memory for its image data (" + std::to_string(keep->expectedBytes >> 20) + " MB)";
            return false;
        }
    }
    std::vector<StreamSpan> imageData;
    bool seenEnd = false, seenPalette = false, seenTransparency = false;
    std::string previous;
    size_t at = SIGNATURE_BYTES;
    while (at < file.size() && !seenEnd) {
        std::string name;
        unsigned long length = 0;
        if (!CheckChunk(file, at, name, length, problem)) return false;
        const unsigned char* type = file.data() + at + 4;
        if (Critical(type) && !Known(name)) {
            problem = "unsupported PNG (it needs a chunk named " + name + " that this host does not know)";
            return false;
        }
        // Where the critical chunks and tRNS, which changes the pixels too,
        // may stand; readers differ on anything else.
        const bool dataSeen = !imageData.empty();
        const char* misplaced = nullptr;
        if (name == "IHDR" && at != SIGNATURE_BYTES) misplaced = "a second IHDR chunk";
        if (name == "PLTE" && (seenPalette || dataSeen)) misplaced = seenPalette ? "a second PLTE chunk" : "a PLTE chunk after its image data";
        if (name == "tRNS" && (seenTransparency || dataSeen))
            misplaced = seenTransparency ? "a second tRNS chunk" : "a tRNS chunk after its image data";
        if (name == "IDAT" && dataSeen && previous != "IDAT") misplaced = "image data split by another chunk";
        if (misplaced) {
            problem = std::string("corrupt PNG (") + misplaced + ")";
            return false;
        }
        if (name == "PLTE" && (length == 0 || length % 3 != 0 || length > 3 * 256)) {
            problem = "corrupt PNG (its palette chunk holds " + std::to_string(length) +
                      " bytes; a palette is 1 to 256 entries of 3 bytes)";
            return false;
        }
        seenPalette = seenPalette || name == "PLTE";
        seenTransparency = seenTransparency || name == "tRNS";
        previous = name;
        if (name == "IDAT") imageData.push_back(StreamSpan{type + 4, length});
        if (keep && name == "tRNS") keep->transparency = true;
        if (keep && name == "PLTE") keep->paletteEntries = static_cast<int>(length / 3);
        seenEnd = name == "IEND";
        at += CHUNK_FRAME_BYTES + length;
    }
    bool seenData = !imageData.empty();
    if (seenData && seenEnd && keep && !keep->rows.empty() && InflateInPieces(imageData, keep->rows, &keep->piecesApart))
        return true;

    ImageData image(keep ? &keep->rows : nullptr, keep ? &keep->madeSoFar : nullptr,
                    keep ? keep->expectedBytes + COUNTED_SURPLUS : 0);
    if (!image.Ready()) {
        problem = "not enough memory to check the image data";
        return false;
    }
    for (const StreamSpan& span : imageData) {
        if (image.Feed(span.data, span.size)) continue;
        problem = image.Beyond() ? "corrupt PNG (its image data holds at least " + std::to_string(image.Made()) +
                                       " bytes, its rows take " + std::to_string(keep->expectedBytes) + ")"
                                 : "corrupt PNG (its image data is damaged)";
        return false;
    }
    if (!seenData) {
        problem = seenEnd ? "corrupt PNG (it holds no image data)" : "the file is cut short (it holds no image data)";
        return false;
    }
    if (!image.Ended()) {
        problem = seenEnd ? "corrupt PNG (its image data stops before its end)"
                          : "the file is cut short" + At(file.size()) + " (in its image data)";
        return false;
    }
    if (!seenEnd) {
        problem = "the file is cut short" + At(file.size()) + " (it has no end chunk)";
        return false;
    }
    if (keep && image.Made() != keep->expectedBytes) {
        problem = "corrupt PNG (its image data holds " + std::to_string(image.Made()) + " bytes, its rows take " +
                  std::to_string(keep->expectedBytes) + ")";
        return false;
    }
    return true;
}
