// The host's own PNG decoding: row filters undone for every pixel size, and
// image data inflated in pieces only where the stream allows it.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "../../standin/app/png_inflate.h"
#include "cli_support.h"

namespace {

unsigned Random(unsigned& seed) {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
}

int PaethOf(int left, int up, int upLeft) {
    int p = left + up - upLeft;
    int toLeft = std::abs(p - left), toUp = std::abs(p - up), toUpLeft = std::abs(p - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft) return left;
    return toUp <= toUpLeft ? up : upLeft;
}

// Row y filtered with filter (y + shift) % 5 (or `onlyFilter`), each byte as
// PNG defines it, one byte at a time: the reference the decoder is held to.
Bytes FilteredRows(const Bytes& raw, size_t rowBytes, size_t pixelBytes, int height, int onlyFilter, int shift = 0) {
    Bytes out;
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = raw.data() + y * rowBytes;
        const unsigned char* above = y > 0 ? row - rowBytes : nullptr;
        int type = onlyFilter >= 0 ? onlyFilter : (y + shift) % 5;
        out.push_back(static_cast<unsigned char>(type));
        for (size_t i = 0; i < rowBytes; ++i) {
            int left = i >= pixelBytes ? row[i - pixelBytes] : 0;
            int up = above ? above[i] : 0;
            int upLeft = above && i >= pixelBytes ? above[i - pixelBytes] : 0;
            int predicted[] = {0, left, up, (left + up) / 2, PaethOf(left, up, upLeft), 0};
            out.push_back(static_cast<unsigned char>(row[i] - predicted[std::min(type, 5)]));
        }
    }
    return out;
}

// Every colour layout at 8 and 16 bits (pixels of 1 to 8 bytes), each row
// under another filter and so above a row of another filter, the first row
// (which has only zeros above) under each filter in turn. Half the rows take
// their samples from a few values, so that Paeth's ties happen.
TEST(PngDecode, EveryFilterIsUndoneForEveryPixelSize) {
    struct Layout {
        PngColor color;
        int bits;
    } layouts[] = {{PNG_GREY, 8},  {PNG_GREY, 16},  {PNG_GREY_ALPHA, 8}, {PNG_GREY_ALPHA, 16},
                   {PNG_RGB, 8},   {PNG_RGB, 16},   {PNG_RGBA, 8},       {PNG_RGBA, 16}};
    const int width = 9, height = 20;
    std::string folder = FreshFolder();
    unsigned seed = 99;
    for (const Layout& layout : layouts) {
        int channels = PngChannels(layout.color), sampleBytes = layout.bits / 8;
        size_t pixelBytes = static_cast<size_t>(channels) * sampleBytes, rowBytes = pixelBytes * width;
        Bytes raw(rowBytes * height);
        for (size_t i = 0; i < raw.size(); ++i) {
            const unsigned char few[] = {0, 1, 127, 128, 254, 255};
            raw[i] = (i / rowBytes) % 2 ? few[Random(seed) % 6] : static_cast<unsigned char>(Random(seed));
        }
        for (int shift = 0; shift < 5; ++shift) {
            std::string path = folder + "filters.png";
            PutFile(path, PngWithRows(width, height, layout.color, layout.bits,
                                      FilteredRows(raw, rowBytes, pixelBytes, height, -1, shift)));
            RgbaImage image = ReadBack(path);
            ASSERT_EQ(image.pixels.size(), static_cast<size_t>(width) * height);
            auto sample = [&](int x, int y, int channel) {
                const unsigned char* at = raw.data() + y * rowBytes + x * pixelBytes + channel * sampleBytes;
                return layout.bits == 16 ? at[0] << 8 | at[1] : at[0] * 257;
            };
            int differences = 0;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    bool grey = channels < 3, alpha = channels % 2 == 0;
                    BMM_Color_64 expected = {WORD(sample(x, y, 0)), WORD(sample(x, y, grey ? 0 : 1)),
                                             WORD(sample(x, y, grey ? 0 : 2)),
                                             WORD(alpha ? sample(x, y, channels - 1) : 65535)};
                    const BMM_Color_64& got = image.pixels[y * width + x];
                    if (!SamePixel(got, expected) && ++differences <= 5)
                        ADD_FAILURE() << channels << " channels of " << layout.bits << " bits, filter " << (y + shift) % 5
                                      << ", at (" << x << ", " << y << "): " << PixelText(got) << ", expected "
                                      << PixelText(expected);
                }
            }
        }
    }
}

TEST(PngDecode, AFilterPngDoesNotHaveIsRefused) {
    std::string folder = FreshFolder();
    Bytes raw(3 * 4 * 2, 7);
    PutFile(folder + "bad.png", PngWithRows(4, 2, PNG_RGB, 8, FilteredRows(raw, 12, 3, 2, 5)));
    RgbaImage image;
    std::string error;
    EXPECT_FALSE(ReadRgbaPng(folder + "bad.png", image, error));
    EXPECT_NE(error.find("a row names a filter that PNG does not have"), std::string::npos) << error;
}

// Random bytes (which deflate cannot shorten, so each piece is long enough
// to be cut off) in pieces ended by `flush`, deflated with a window of
// 2^windowBits bytes; with `repeat`, each piece starts with the last 8 KB of
// the one before, which deflate refers back to.
Bytes StreamOfPieces(int pieces, int flush, bool repeat, Bytes& data, int windowBits = MAX_WBITS) {
    unsigned seed = 5;
    data.clear();
    z_stream stream = {};
    EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(4 << 20);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    for (int p = 0; p < pieces; ++p) {
        Bytes piece;
        if (repeat && p > 0) piece.assign(data.end() - 8192, data.end());
        while (piece.size() < 150000) piece.push_back(static_cast<unsigned char>(Random(seed)));
        data.insert(data.end(), piece.begin(), piece.end());
        stream.next_in = piece.data();
        stream.avail_in = static_cast<uInt>(piece.size());
        EXPECT_EQ(deflate(&stream, p + 1 == pieces ? Z_FINISH : flush), p + 1 == pieces ? Z_STREAM_END : Z_OK);
    }
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    return out;
}

// Pieces are inflated apart only where nothing refers back across a cut;
// anything else is left to the inflation in one piece.
TEST(PngDecode, AStreamIsInflatedInPiecesOnlyWhereItMayBe) {
    struct Case {
        const char* name;
        int pieces;
        int flush;
        bool repeat;
        long outDifference;  // the size asked for against the data's
        size_t flipAt;       // a byte of the stream to damage, counted from its end; 0 for none
        bool inPieces;
    } cases[] = {
        {"full flushes", 4, Z_FULL_FLUSH, false, 0, 0, true},
        {"full flushes, references kept inside each piece", 4, Z_FULL_FLUSH, true, 0, 0, true},
        {"sync flushes, references back across them", 4, Z_SYNC_FLUSH, true, 0, 0, false},
        {"one piece", 1, Z_NO_FLUSH, false, 0, 0, false},
        {"a byte short of what is asked", 4, Z_FULL_FLUSH, false, 1, 0, false},
        {"a byte more than is asked", 4, Z_FULL_FLUSH, false, -1, 0, false},
        {"a damaged Adler-32", 4, Z_FULL_FLUSH, false, 0, 1, false},
        {"damage in the last piece", 4, Z_FULL_FLUSH, false, 0, 70000, false},
    };
    for (const Case& c : cases) {
        Bytes data;
        Bytes stream = StreamOfPieces(c.pieces, c.flush, c.repeat, data);
        if (c.flipAt) stream[stream.size() - c.flipAt] ^= 0x20;
        // In one span, and split as a PNG splits it over chunks (at odd
        // places, so that some spans end inside a block or a mark).
        std::vector<StreamSpan> whole = {{stream.data(), stream.size()}}, split;
        for (size_t at = 0; at < stream.size(); at += 7001)
            split.push_back({stream.data() + at, std::min<size_t>(7001, stream.size() - at)});
        for (const std::vector<StreamSpan>* spans : {&whole, &split}) {
            Bytes out(static_cast<size_t>(static_cast<long>(data.size()) + c.outDifference));
            bool inPieces = InflateInPieces(*spans, out);
            EXPECT_EQ(inPieces, c.inPieces) << c.name << " in " << spans->size() << " spans";
            if (inPieces) {
                EXPECT_TRUE(out == data) << c.name << " in " << spans->size() << " spans";
            }
        }
    }
}

// The pieces are inflated raw, so the header's window code is checked as
// zlib checks it for the whole stream: up to 7, a window of 32 KB.
TEST(PngDecode, AWindowZlibRefusesIsRefusedInPiecesToo) {
    struct Case {
        const char* name;
        int deflateBits;  // the window the stream was deflated with
        int headerCode;   // the header's window code put in its place, or -1
        bool inflates;
    } cases[] = {
        {"a 32 KB window", MAX_WBITS, -1, true},
        {"a 4 KB window", 12, -1, true},
        {"a window code of 8", MAX_WBITS, 8, false},
        {"a window code of 15", MAX_WBITS, 15, false},
    };
    for (const Case& c : cases) {
        Bytes data;
        Bytes stream = StreamOfPieces(4, Z_FULL_FLUSH, false, data, c.deflateBits);
        if (c.headerCode >= 0) {
            // Its check made to hold again, so only the window is off.
            stream[0] = static_cast<unsigned char>(c.headerCode << 4 | Z_DEFLATED);
            int flags = stream[1] & 0xE0;
            stream[1] = static_cast<unsigned char>(flags + 31 - (stream[0] * 256 + flags) % 31);
        }
        uLongf wholeSize = static_cast<uLongf>(data.size());
        Bytes whole(data.size());
        EXPECT_EQ(uncompress(whole.data(), &wholeSize, stream.data(), static_cast<uLong>(stream.size())) == Z_OK,
                  c.inflates)
            << c.name << ": zlib itself";
        Bytes out(data.size());
        EXPECT_EQ(InflateInPieces({{stream.data(), stream.size()}}, out), c.inflates) << c.name;
        if (c.inflates) {
            EXPECT_TRUE(out == data) << c.name;
        }
    }
}

// A file this host wrote in bands is read in pieces; damage inside a later
// band is still told as damage, by the inflation in one piece.
TEST(PngDecode, DamageInABandOfABandedFileIsRefused) {
    const int width = 256, height = 512;  // 1 MiB of rows: four bands
    unsigned seed = 17;
    std::vector<unsigned> samples(static_cast<size_t>(width) * height * 4);
    for (unsigned& s : samples) s = Random(seed) & 0xFFFF;
    std::vector<BMM_Color_64> pixels(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = {WORD(samples[4 * i]), WORD(samples[4 * i + 1]), WORD(samples[4 * i + 2]), WORD(samples[4 * i + 3])};
    Bytes file;
    std::string error;
    auto rows = [&](int y, unsigned char* row) {
        for (int i = 0; i < width * 4; ++i) {
            unsigned value = samples[static_cast<size_t>(y) * width * 4 + i];
            *row++ = static_cast<unsigned char>(value >> 8);
            *row++ = static_cast<unsigned char>(value);
        }
    };
    ASSERT_TRUE(EncodePng(width, height, PNG_RGBA, 16, rows, file, error, nullptr, 4)) << error;
    std::vector<size_t> chunks = ChunkOffsets(file);
    ASSERT_GE(chunks.size(), 4u);

    std::string folder = FreshFolder();
    PutFile(folder + "banded.png", file);
    RgbaImage image = ReadBack(folder + "banded.png");
    ASSERT_EQ(image.pixels.size(), pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) ASSERT_TRUE(SamePixel(image.pixels[i], pixels[i])) << "pixel " << i;

    file[chunks[chunks.size() - 2] - 5000] ^= 0x08;  // inside the last band or the one before
    FixChunkCrcs(file);
    PutFile(folder + "banded.png", file);
    EXPECT_FALSE(ReadRgbaPng(folder + "banded.png", image, error));
    EXPECT_NE(error.find("its image data is damaged"), std::string::npos) << error;
}

}  // namespace
