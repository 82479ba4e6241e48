// What the decoder does not check: a PNG file's chunk structure, every
// chunk's CRC and the image data's zlib stream with its Adler-32. A damaged
// file must be refused, not rendered.
#pragma once

#include <string>

#include "file_io.h"

// The first chunk alone (the header, whose size a reader goes by before the
// rest is checked): whole and its CRC right.
bool CheckPngHeaderChunk(const Bytes& file, std::string& problem);

// The image data a check inflates, kept for decoding so that it is inflated
// once: the filter byte and samples of every row.
struct PngImageData {
    size_t expectedBytes = 0;  // what the header's rows take; the stream must make exactly this
    Bytes rows;
    bool transparency = false;  // a tRNS chunk is present
};

// True for a file whose chunks are whole, whose checksums hold, that knows
// no critical chunk this host does not, and whose image data inflates to the
// end of its zlib stream (to exactly `keep->expectedBytes`, kept in
// `keep->rows`, when `keep` is given). Otherwise `problem` says in plain
// words what is wrong, to follow "path: ".
bool CheckPngStructure(const Bytes& file, std::string& problem, PngImageData* keep = nullptr);
