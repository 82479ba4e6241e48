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

// The stream as the spans hold it, read by position.
class SpannedStream {
public:
    explicit SpannedStream(const std::vector<StreamSpan>& spans) : spans(spans) {
        for (const StreamSpan& span : spans) {
            starts.push_back(size);
            size += span.size;
        }
    }
    size_t Size() const { return size; }

    unsigned char At(size_t position) const {
        size_t i = SpanOf(position);
        return spans[i].data[position - starts[i]];
    }

    // The stretches of [begin, end), span by span.
    std::vector<StreamSpan> Stretches(size_t begin, size_t end) const {
        std::vector<StreamSpan> stretches;
        for (size_t i = begin < end ? SpanOf(begin) : spans.size(); i < spans.size() && starts[i] < end; ++i) {
            size_t from = std::max(begin, starts[i]), to = std::min(end, starts[i] + spans[i].size);
            if (to > from) stretches.push_back(StreamSpan{spans[i].data + (from - starts[i]), to - from});
        }
        return stretches;
    }

    // Where pieces may start: just after a flush mark, at least `spacing`
    // bytes apart, from `first` on. A mark split between two spans is
    // passed over: a cut fewer. A mark may also be chance bytes inside
    // compressed data; the piece before it then does not end on a block
    // boundary there and the whole attempt is given up.
    std::vector<size_t> PieceStarts(size_t first, size_t spacing) const {
        std::vector<size_t> found = {first};
        for (size_t i = 0; i < spans.size(); ++i) {
            const unsigned char* begin = spans[i].data;
            const unsigned char* end = begin + spans[i].size;
            for (;;) {
                size_t from = found.back() + spacing;
                if (from >= starts[i] + spans[i].size) break;
                const unsigned char* at = begin + (from > starts[i] ? from - starts[i] : 0);
                const unsigned char* mark = std::search(at, end, FLUSH_MARK, FLUSH_MARK + sizeof FLUSH_MARK);
                if (mark == end) break;
                found.push_back(starts[i] + static_cast<size_t>(mark - begin) + sizeof FLUSH_MARK);
            }
        }
        while (found.size() > 1 && found.back() >= size) found.pop_back();
        return found;
    }

private:
    size_t SpanOf(size_t position) const {
        return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), position) - starts.begin()) - 1;
    }

    const std::vector<StreamSpan>& spans;
    std::vector<size_t> starts;
    size_t size = 0;
};

// zlib's two header bytes: deflate with a window of at most 32 KB, a check
// that holds, no preset dictionary. The pieces are inflated raw, so these
// are all the header checks they get: a header that zlib refuses must be
// refused here too.
bool PlainZlibHeader(const SpannedStream& stream) {
    if (stream.Size() < ZLIB_HEADER_BYTES + ADLER_BYTES) return false;
    unsigned method = stream.At(0), flags = stream.At(1);
    return (method & 0x0F) == Z_DEFLATED && (method >> 4) + 8 <= MAX_WBITS && (method * 256 + flags) % 31 == 0 &&
           (flags & 0x20) == 0;
}

unsigned long StoredAdler(const SpannedStream& stream) {
    unsigned long adler = 0;
    for (size_t i = stream.Size() - ADLER_BYTES; i < stream.Size(); ++i) adler = adler << 8 | stream.At(i);
    return adler;
}

struct Piece {
    std::vector<StreamSpan> in;
    bool last = false;
    size_t expected = 0;  // bytes out it likely makes, to start its buffer with
    size_t limit = 0;     // bytes out at most: the whole stream's
    Bytes out;
    size_t made = 0;
    uLong adler = 1;
    size_t trailing = 0;  // input left after the last piece's final block
    bool ok = false;
};

// Room for more bytes out: the piece's buffer grows by half, up to the limit.
bool MakeRoom(Piece& piece) {
    if (piece.made < piece.out.size()) return true;
    if (piece.made >= piece.limit) return false;
    piece.out.resize(std::min(piece.limit, piece.made + std::max<size_t>(piece.made / 2, 1 << 16)));
    return true;
}

// A piece inflated from an empty window. One that is not the last must end
// exactly on a block boundary at the end of its bytes (zlib reports 128 in
// `data_type` there, with no bits left over and no final block seen); a
// reference back across its start fails with zlib's "distance too far back".
void InflatePiece(Piece& piece) {
    z_stream stream = {};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return;
    bool ended = false, failed = false;
    auto step = [&] {
        stream.next_out = piece.out.data() + piece.made;
        stream.avail_out = static_cast<uInt>(piece.out.size() - piece.made);
        int status = inflate(&stream, piece.last ? Z_NO_FLUSH : Z_BLOCK);
        piece.made = piece.out.size() - stream.avail_out;
        ended = status == Z_STREAM_END;
        failed = status != Z_OK && status != Z_BUF_ERROR && !ended;
    };
    try {
        piece.out.resize(std::min(piece.limit, piece.expected));
        for (size_t i = 0; i < piece.in.size() && !ended && !failed; ++i) {
            stream.next_in = const_cast<Bytef*>(piece.in[i].data);
            stream.avail_in = static_cast<uInt>(piece.in[i].size);
            while (stream.avail_in > 0 && !ended && !failed) {
                if (!MakeRoom(piece)) failed = true;
                else step();
            }
            if (ended) {
                piece.trailing = stream.avail_in;
                for (size_t later = i + 1; later < piece.in.size(); ++later) piece.trailing += piece.in[later].size;
            }
        }
        // Output still held back for want of room.
        while (!ended && !failed && stream.avail_out == 0 && MakeRoom(piece)) step();
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    bool onBoundary = stream.avail_in == 0 && stream.data_type == 128;
    inflateEnd(&stream);
    piece.ok = !failed && (piece.last ? ended : !ended && onBoundary);
    if (piece.ok) piece.adler = adler32(1L, piece.out.data(), static_cast<uInt>(piece.made));
}

}  // namespace

bool InflateInPieces(const std::vector<StreamSpan>& spans, Bytes& out, int* inflatedPieces) {
    int processors = ProcessorCount();
    SpannedStream stream(spans);
    if (processors < 2 || !PlainZlibHeader(stream)) return false;
    std::vector<size_t> starts = stream.PieceStarts(ZLIB_HEADER_BYTES, MIN_PIECE_BYTES);
    if (starts.size() < 2) return false;

    // A piece's bytes out are guessed from its share of the bytes in, with
    // room to spare, so that no piece takes far more memory than it needs.
    size_t deflateBytes = stream.Size() - ZLIB_HEADER_BYTES;
    std::vector<Piece> pieces(starts.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        size_t end = i + 1 < starts.size() ? starts[i + 1] : stream.Size();
        Piece& piece = pieces[i];
        piece.in = stream.Stretches(starts[i], end);
        piece.last = i + 1 == starts.size();
        piece.limit = out.size();
        double share = static_cast<double>(end - starts[i]) / static_cast<double>(deflateBytes);
        piece.expected = static_cast<size_t>(share * static_cast<double>(out.size()) * 1.25) + (1 << 16);
    }
    RunTasks(pieces.size(), processors, [&](size_t i) { InflatePiece(pieces[i]); });

    size_t total = 0;
    uLong adler = 1;
    for (const Piece& piece : pieces) {
        if (!piece.ok || piece.made > out.size() - total) return false;
        total += piece.made;
        adler = adler32_combine(adler, piece.adler, static_cast<z_off_t>(piece.made));
    }
    if (total != out.size() || pieces.back().trailing != ADLER_BYTES || StoredAdler(stream) != adler) return false;
    size_t at = 0;
    for (Piece& piece : pieces) {
        std::memcpy(out.data() + at, piece.out.data(), piece.made);
        at += piece.made;
        Bytes().swap(piece.out);
    }
    if (inflatedPieces) *inflatedPieces = static_cast<int>(pieces.size());
    return true;
}
