// Inflating one zlib stream on several processors. A deflate stream can be
// cut wherever a block ends on a byte boundary and nothing after refers
// back across the cut: what a full flush makes, and what this host's own
// writer leaves between the bands it compresses in parallel. Each piece is
// then inflated on its own, from an empty window.
#pragma once

#include <cstddef>
#include <vector>

#include "file_io.h"

// One stretch of the stream as it lies in the file (a PNG splits its image
// data over chunks), so that the stream need not be copied into one piece.
struct StreamSpan {
    const unsigned char* data;
    size_t size;
};

// The zlib stream made of `spans`, in order, inflated into `out`, which
// must come out exactly `out.size()` bytes long, with its Adler-32 right.
// False, with `out` in no defined state, whenever that cannot be had this
// way: a stream without cuts, a piece that reaches back across one, or
// damage. The caller then inflates the stream in one piece, which tells
// damage apart. `pieces`, when given, is told how many pieces it took.
bool InflateInPieces(const std::vector<StreamSpan>& spans, Bytes& out, int* pieces = nullptr);
