// What the decoder does not check: a PNG file's chunk structure, every
// chunk's CRC and the image data's zlib stream with its Adler-32. A damaged
// file must be refused, not rendered.
#pragma once

#include <string>

#include "file_io.h"

// True for a file whose chunks are whole, whose checksums hold, that knows
// no critical chunk this host does not, and whose image data inflates to the
// end of its zlib stream. Otherwise `problem` says in plain words what is
// wrong, to follow "path: ".
bool CheckPngStructure(const Bytes& file, std::string& problem);
