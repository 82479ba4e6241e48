// What the decoder does not check: a PNG file's chunk structure, every
// chunk's CRC and the image data's zlib stream with its Adler-32. A damaged
// file must be refused, not rendered.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "file_io.h"

// A 4-byte number of a PNG file: chunk lengths, CRCs and the header's
// sizes are big-endian.
inline uint32_t ReadBigEndian32(const unsigned char* bytes) {
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

// The first chunk alone (the header, whose size a reader goes by before the
// rest is checked): whole and its CRC right.
bool CheckPngHeaderChunk(const Bytes& file, std::string& problem);

// The image data a check inflates, kept for decoding so that it is inflated
// once: the filter byte and samples of every row.
struct PngImageData {
    size_t expectedBytes = 0;  // what the header's rows take; the stream must make exactly this
    Bytes rows;
    bool transparency = false;  // a tRNS chunk is present
    int paletteEntries = 0;     // of the PLTE chunk, 0 without one
    int piecesApart = 0;        // pieces inflated on their own; 0 when inflated in one
    // Told, from the checking thread, how many bytes at the start of `rows`
    // are in place, as the stream is inflated in one piece; a reader may
    // decode them meanwhile. Not told when the pieces are inflated apart.
    std::function<void(unsigned char* rows, size_t made)> madeSoFar;
};

// Whether a file of `fileBytes` could hold image data that inflates to
// `expectedBytes` at all (deflate makes at most about 1032 bytes of one);
// a check of an implausible one takes no memory for the rows.
bool PlausibleImageData(size_t expectedBytes, size_t fileBytes);

// True for a file whose chunks are whole, whose checksums hold, that knows
// no critical chunk this host does not, and whose image data inflates to the
// end of its zlib stream (to exactly `keep->expectedBytes`, kept in
// `keep->rows`, when `keep` is given). Otherwise `problem` says in plain
// words what is wrong, to follow "path: ".
bool CheckPngStructure(const Bytes& file, std::string& problem, PngImageData* keep = nullptr);
