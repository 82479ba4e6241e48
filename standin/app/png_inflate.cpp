#include "png_inflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "parallel_tasks.h"

namespace {

const size_t ZLIB_HEADER_BYTES = 2;
const size_t ADLER_BYTES = 4;
// The empty stored block a full flush ends with: LEN 0 and its complement.
const unsigned char FLUSH_MARK[4] = {0x00, 0x00, 0xFF, 0xFF};
// Compressed bytes a piece has at least: below this, handing it to a
// thread costs more than it wins. Pieces are not evened out by their
// compressed size: a band of flat sky compresses to little but inflates to
// as much as any other, so every mark is taken and the processors take the
// pieces in turn.
const size_t MIN_PIECE_BYTES = 1 << 16;
// A piece's bytes out are sought in a buffer grown by doubling from this.
const size_t FIRST_OUT_BYTES = 1 << 20;

// zlib's two header bytes: deflate, a check that holds, no preset dictionary.
bool PlainZlibHeader(const unsigned char* zlib, size_t size) {
    if (size < ZLIB_HEADER_BYTES + ADLER_BYTES) return false;
    unsigned method = zlib[0], flags = zlib[1];
    return (method & 0x0F) == Z_DEFLATED && (method * 256 + flags) % 31 == 0 && (flags & 0x20) == 0;
}

unsigned long BigEndian32(const unsigned char* bytes) {
    return (static_cast<unsigned long>(bytes[0]) << 24) | (static_cast<unsigned long>(bytes[1]) << 16) |
           (static_cast<unsigned long>(bytes[2]) << 8) | bytes[3];
}

// Where pieces may start: just after a flush mark, at least `spacing`
// bytes apart. A mark may also be chance bytes inside compressed data; the
// piece before it then does not end on a block boundary there and the whole
// attempt is given up.
std::vector<size_t> PieceStarts(const unsigned char* deflate, size_t size, size_t spacing) {
    std::vector<size_t> starts = {0};
    const unsigned char* end = deflate + size;
    const unsigned char* from = deflate + spacing;
    while (from < end) {
        const unsigned char* mark = std::search(from, end, FLUSH_MARK, FLUSH_MARK + sizeof FLUSH_MARK);
        if (mark == end) break;
        size_t start = static_cast<size_t>(mark - deflate) + sizeof FLUSH_MARK;
        if (start >= size) break;
        starts.push_back(start);
        from = deflate + start + spacing;
    }
    return starts;
}

struct Piece {
    const unsigned char* in = nullptr;
    size_t inBytes = 0;
    bool last = false;
    size_t limit = 0;  // bytes out at most: the whole stream's
    Bytes out;
    size_t made = 0;
    uLong adler = 1;
    size_t trailing = 0;  // input left after the last piece's final block
    bool ok = false;
};

// A piece inflated from an empty window. One that is not the last must end
// exactly on a block boundary at the end of its bytes (zlib reports 128 in
// `data_type` there, with no bits left over and no final block seen); a
// reference back across its start fails with zlib's "distance too far back".
void InflatePiece(Piece& piece) {
    z_stream stream = {};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return;
    stream.next_in = const_cast<Bytef*>(piece.in);
    stream.avail_in = static_cast<uInt>(piece.inBytes);
    bool ended = false;
    try {
        piece.out.resize(std::min(piece.limit, FIRST_OUT_BYTES));
        for (;;) {
            if (piece.made == piece.out.size()) {
                if (piece.made == piece.limit) break;
                piece.out.resize(std::min(piece.limit, piece.made * 2));
            }
            stream.next_out = piece.out.data() + piece.made;
            stream.avail_out = static_cast<uInt>(piece.out.size() - piece.made);
            int status = inflate(&stream, piece.last ? Z_NO_FLUSH : Z_BLOCK);
            piece.made = piece.out.size() - stream.avail_out;
            if (status == Z_STREAM_END) {
                ended = true;
                break;
            }
            if (status != Z_OK && status != Z_BUF_ERROR) break;
            if (stream.avail_in == 0 && (piece.last || stream.avail_out > 0 || status == Z_BUF_ERROR)) break;
        }
    } catch (const std::bad_alloc&) {
        inflateEnd(&stream);
        return;
    }
    bool onBoundary = stream.avail_in == 0 && stream.data_type == 128;
    piece.trailing = stream.avail_in;
    inflateEnd(&stream);
    piece.ok = piece.last ? ended : !ended && onBoundary;
    if (piece.ok) piece.adler = adler32(1L, piece.out.data(), static_cast<uInt>(piece.made));
}

}  // namespace

bool InflateInPieces(const unsigned char* zlib, size_t size, Bytes& out) {
    int processors = ProcessorCount();
    if (processors < 2 || !PlainZlibHeader(zlib, size)) return false;
    const unsigned char* deflate = zlib + ZLIB_HEADER_BYTES;
    size_t deflateBytes = size - ZLIB_HEADER_BYTES;
    std::vector<size_t> starts = PieceStarts(deflate, deflateBytes, MIN_PIECE_BYTES);
    if (starts.size() < 2) return false;

    std::vector<Piece> pieces(starts.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        size_t end = i + 1 < starts.size() ? starts[i + 1] : deflateBytes;
        pieces[i].in = deflate + starts[i];
        pieces[i].inBytes = end - starts[i];
        pieces[i].last = i + 1 == starts.size();
        pieces[i].limit = out.size();
    }
    RunTasks(pieces.size(), processors, [&](size_t i) { InflatePiece(pieces[i]); });

    size_t total = 0;
    uLong adler = 1;
    for (const Piece& piece : pieces) {
        if (!piece.ok || piece.made > out.size() - total) return false;
        total += piece.made;
        adler = adler32_combine(adler, piece.adler, static_cast<z_off_t>(piece.made));
    }
    const Piece& last = pieces.back();
    if (total != out.size() || last.trailing != ADLER_BYTES || BigEndian32(zlib + size - ADLER_BYTES) != adler)
        return false;
    size_t at = 0;
    for (const Piece& piece : pieces) {
        std::memcpy(out.data() + at, piece.out.data(), piece.made);
        at += piece.made;
    }
    return true;
}
