#include "png_check.h"

#include <zlib.h>

#include <cstring>

namespace {

const size_t SIGNATURE_BYTES = 8;
const size_t CHUNK_FRAME_BYTES = 12;  // length, type, CRC
const unsigned long MAX_CHUNK_LENGTH = 0x7FFFFFFF;
const size_t INFLATE_WINDOW = 1 << 16;

unsigned long BigEndian32(const unsigned char* bytes) {
    return (static_cast<unsigned long>(bytes[0]) << 24) | (static_cast<unsigned long>(bytes[1]) << 16) |
           (static_cast<unsigned long>(bytes[2]) << 8) | bytes[3];
}

bool Letters(const unsigned char* type) {
    for (int i = 0; i < 4; ++i)
        if (!((type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z'))) return false;
    return true;
}

// Bit 5 of the first letter clear: a decoder must understand the chunk.
bool Critical(const unsigned char* type) { return (type[0] & 0x20) == 0; }

bool Known(const std::string& type) { return type == "IHDR" || type == "PLTE" || type == "IDAT" || type == "IEND"; }

std::string At(size_t offset) { return " at byte " + std::to_string(offset); }

// Inflates the image data to its end, discarding what comes out: zlib checks
// the stream and its Adler-32 on the way.
class ImageData {
public:
    ImageData() { ready = inflateInit(&stream) == Z_OK; }
    ~ImageData() {
        if (ready) inflateEnd(&stream);
    }
    ImageData(const ImageData&) = delete;
    ImageData& operator=(const ImageData&) = delete;

    // False once the stream is damaged; data after its end is damage too.
    bool Feed(const unsigned char* data, size_t size) {
        if (!ready || damaged) return false;
        stream.next_in = const_cast<Bytef*>(data);
        stream.avail_in = static_cast<uInt>(size);
        while (stream.avail_in > 0) {
            if (ended) return !(damaged = true);
            stream.next_out = window;
            stream.avail_out = sizeof window;
            int status = inflate(&stream, Z_NO_FLUSH);
            if (status == Z_STREAM_END)
                ended = true;
            else if (status != Z_OK && !(status == Z_BUF_ERROR && stream.avail_out == 0))
                return !(damaged = true);
        }
        return true;
    }
    bool Ended() const { return ended; }
    bool Ready() const { return ready; }

private:
    z_stream stream = {};
    unsigned char window[INFLATE_WINDOW];
    bool ready = false;
    bool ended = false;
    bool damaged = false;
};

}  // namespace

bool CheckPngStructure(const Bytes& file, std::string& problem) {
    ImageData image;
    if (!image.Ready()) {
        problem = "not enough memory to check the image data";
        return false;
    }
    bool seenData = false, seenEnd = false;
    size_t at = SIGNATURE_BYTES;
    while (at < file.size() && !seenEnd) {
        if (file.size() - at < CHUNK_FRAME_BYTES) {
            problem = "the file is cut short" + At(at) + " (in a chunk's header)";
            return false;
        }
        unsigned long length = BigEndian32(file.data() + at);
        const unsigned char* type = file.data() + at + 4;
        if (!Letters(type)) {
            problem = "corrupt PNG (a chunk" + At(at) + " has no readable name)";
            return false;
        }
        std::string name(reinterpret_cast<const char*>(type), 4);
        if (length > MAX_CHUNK_LENGTH) {
            problem = "corrupt PNG (the " + name + " chunk" + At(at) + " claims " + std::to_string(length) + " bytes)";
            return false;
        }
        if (file.size() - at - CHUNK_FRAME_BYTES < length) {
            problem = "the file is cut short" + At(file.size()) + " (in its " + name + " chunk)";
            return false;
        }
        const unsigned char* data = type + 4;
        unsigned long stored = BigEndian32(data + length);
        if (crc32(crc32(0L, Z_NULL, 0), type, static_cast<uInt>(length + 4)) != stored) {
            problem = "corrupt PNG (the " + name + " chunk" + At(at) + " fails its checksum)";
            return false;
        }
        if (Critical(type) && !Known(name)) {
            problem = "unsupported PNG (it needs a chunk named " + name + " that this host does not know)";
            return false;
        }
        if (name == "IDAT") {
            seenData = true;
            if (!image.Feed(data, length)) {
                problem = "corrupt PNG (its image data is damaged)";
                return false;
            }
        }
        seenEnd = name == "IEND";
        at += CHUNK_FRAME_BYTES + length;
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
    return true;
}
