// Inflating one zlib stream on several processors. A deflate stream can be
// cut wherever a block ends on a byte boundary and nothing after refers
// back across the cut: what a full flush makes, and what this host's own
// writer leaves between the bands it compresses in parallel. Each piece is
// then inflated on its own, from an empty window.
#pragma once

#include <cstddef>

#include "file_io.h"

// The zlib stream `zlib` inflated into `out`, which must come out exactly
// `out.size()` bytes long, with its Adler-32 right. False, with `out` in no
// defined state, whenever that cannot be had this way: a stream without
// cuts, a piece that reaches back across one, or damage. The caller then
// inflates the stream in one piece, which tells damage apart.
bool InflateInPieces(const unsigned char* zlib, size_t size, Bytes& out);
