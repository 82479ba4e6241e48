// The host program's PNG reading and writing, and its whole-file writes.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "../../standin/app/parallel_tasks.h"
#include "cli_support.h"

namespace {

// Made by an independent encoder, so that the reader is not only checked
// against this host's own writer.
const unsigned char GREY_2X2[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x00, 0x00, 0x00, 0x00, 0x57, 0xDD, 0x52, 0xF8, 0x00, 0x00, 0x00,
    0x0E, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x60, 0x68, 0x60, 0xF8, 0xCF, 0x0E, 0x00, 0x04, 0x0B, 0x01,
    0x87, 0x8C, 0xA3, 0xA7, 0xFD, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
// Two palette entries, red with alpha 128 (tRNS) and opaque blue.
const unsigned char PALETTE_2X1[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x03, 0x00, 0x00, 0x00, 0xC3, 0xFC, 0x8F, 0xB8, 0x00, 0x00, 0x00,
    0x06, 0x50, 0x4C, 0x54, 0x45, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x6C, 0xA1, 0xFD, 0x8E, 0x00, 0x00, 0x00,
    0x01, 0x74, 0x52, 0x4E, 0x53, 0x80, 0xAD, 0x5E, 0x5B, 0x46, 0x00, 0x00, 0x00, 0x0B, 0x49, 0x44, 0x41, 0x54,
    0x78, 0x9C, 0x63, 0x60, 0x60, 0x04, 0x00, 0x00, 0x04, 0x00, 0x02, 0xBF, 0x7A, 0x3F, 0x4A, 0x00, 0x00, 0x00,
    0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
const unsigned char RGB16_1X1[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x10, 0x02, 0x00, 0x00, 0x00, 0xC0, 0xE7, 0x8F, 0x9D, 0x00, 0x00, 0x00,
    0x0F, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x10, 0x32, 0x59, 0x7D, 0x96, 0x81, 0x11, 0x00, 0x06, 0x8B,
    0x01, 0xC0, 0xF6, 0xB5, 0x94, 0xD3, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

template <size_t N>
Bytes BytesOf(const unsigned char (&data)[N]) {
    return Bytes(data, data + N);
}

unsigned ReadBigEndian32(const Bytes& bytes, size_t at) {
    return (unsigned(bytes[at]) << 24) | (unsigned(bytes[at + 1]) << 16) | (unsigned(bytes[at + 2]) << 8) | bytes[at + 3];
}

TEST(PngFile, SixteenBitRgbaComesBackExactly) {
    std::string folder = FreshFolder();
    const int width = 37, height = 5;  // odd sizes, every filter type in play
    std::vector<BMM_Color_64> pixels(width * height);
    unsigned seed = 12345;
    for (BMM_Color_64& p : pixels) {
        seed = seed * 1103515245u + 12345u;
        p = BMM_Color_64{WORD(seed >> 16), WORD(seed), WORD(seed >> 8), WORD(seed >> 3)};
    }
    pixels[0] = BMM_Color_64{0, 0, 0, 0};
    pixels[1] = BMM_Color_64{65535, 65535, 65535, 65535};
    pixels[2] = BMM_Color_64{0x1234, 0xFF00, 0x00FF, 0x8001};
    PutRgba16(folder + "round.png", width, height, pixels);
    RgbaImage back = ReadBack(folder + "round.png");
    ASSERT_EQ(back.width, width);
    ASSERT_EQ(back.height, height);
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_TRUE(SamePixel(back.pixels[i], pixels[i])) << "pixel " << i << ": " << PixelText(back.pixels[i]);
}

// A stop request ends the making of a file part way: Ctrl-C during a long
// write cancels it.
TEST(PngFile, AStopRequestEndsTheEncoding) {
    std::vector<BMM_Color_64> pixels(64 * 200, BMM_Color_64{1, 2, 3, 4});
    std::atomic<int> asked(0);  // bands may ask from several threads
    Bytes file;
    std::string error;
    EXPECT_FALSE(EncodeRgba16Png(64, 200, pixels.data(), file, error, [&] { return ++asked >= 3; }));
    EXPECT_EQ(error, "cancelled");
    EXPECT_GE(asked.load(), 3);
    EXPECT_TRUE(EncodeRgba16Png(64, 200, pixels.data(), file, error, [] { return false; })) << error;
}

// Memory that runs out while a band is compressed, on a thread of its own,
// fails the write with a reason instead of ending the program: a very wide
// frame takes hundreds of megabytes a row.
TEST(PngFile, MemoryRunningOutInABandFailsTheEncoding) {
    const int width = 512, height = 1024;  // several bands
    auto rows = [&](int y, unsigned char* row) {
        if (y == 700) throw std::bad_alloc();
        std::memset(row, y & 0xFF, static_cast<size_t>(width) * 8);
    };
    Bytes file;
    std::string error;
    EXPECT_FALSE(EncodePng(width, height, PNG_RGBA, 16, rows, file, error));
    EXPECT_EQ(error, "not enough memory to compress the PNG data");
}

// A task that throws on one of the helper threads ends the handing out of
// tasks and reaches the caller once every thread is done, instead of
// ending the program.
TEST(ParallelTasks, ATasksExceptionReachesTheCaller) {
    std::atomic<int> done(0);
    auto task = [&](size_t i) {
        if (i == 5) throw std::bad_alloc();
        Sleep(1);
        ++done;
    };
    EXPECT_THROW(RunTasks(200, 4, task), std::bad_alloc);
    EXPECT_LT(done.load(), 100);
    done = 0;
    RunTasks(200, 4, [&](size_t) { ++done; });
    EXPECT_EQ(done.load(), 200);
}

// Ctrl-C while a file is written: the write stops before the rename, the
// target keeps its old content and no temporary file is left.
TEST(WholeFile, AStopRequestLeavesTheTargetAsItWas) {
    std::string folder = FreshFolder();
    PutText(folder + "out.png", "an earlier result");
    Bytes big(10 << 20, 7);  // more than one piece, so it is asked between them
    for (int stopAt : {1, 2, 3, 4}) {  // before each of the three pieces, and before the rename
        int asked = 0;
        std::string error;
        EXPECT_FALSE(WriteWholeFile(folder + "out.png", big, error, [&] { return ++asked >= stopAt; })) << stopAt;
        EXPECT_EQ(error, "cancelled");
        EXPECT_EQ(FileBytes(folder + "out.png"), Bytes({'a', 'n', ' ', 'e', 'a', 'r', 'l', 'i', 'e', 'r', ' ', 'r', 'e',
                                                         's', 'u', 'l', 't'}))
            << stopAt;
        EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"out.png"}) << stopAt;
    }
}

// Bands compressed in parallel join into one valid stream that reads back
// exactly, hardly larger than one stream over the whole frame.
TEST(PngFile, BandsCompressedApartJoinIntoOneFile) {
    const int width = 512, height = 1024;  // 4 MiB of rows: four bands
    std::vector<unsigned> samples(static_cast<size_t>(width) * height * 4);
    unsigned seed = 99;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) {
                seed = seed * 1103515245u + 12345u;
                samples[(static_cast<size_t>(y) * width + x) * 4 + c] = (x * 300 + y * 90 * c + (seed >> 28)) & 0xFFFF;
            }
    auto rows = [&](int y, unsigned char* row) {
        for (int i = 0; i < width * 4; ++i) {
            unsigned value = samples[static_cast<size_t>(y) * width * 4 + i];
            *row++ = static_cast<unsigned char>(value >> 8);
            *row++ = static_cast<unsigned char>(value);
        }
    };
    std::string folder = FreshFolder(), error;
    Bytes single, banded;
    ASSERT_TRUE(EncodePng(width, height, PNG_RGBA, 16, rows, single, error, nullptr, 1)) << error;
    ASSERT_TRUE(EncodePng(width, height, PNG_RGBA, 16, rows, banded, error, nullptr, 8)) << error;
    EXPECT_NE(single, banded) << "the bands made the file of one";
    EXPECT_LE(banded.size(), single.size() + single.size() / 200) << "single " << single.size();
    for (const Bytes* file : {&single, &banded}) {
        PutFile(folder + "bands.png", *file);
        RgbaImage back = ReadBack(folder + "bands.png");
        // The single stream is decoded while it is inflated; the bands are
        // inflated apart, wherever there are processors for it.
        PngReadWitness read = LastPngRead();
        EXPECT_TRUE(read.byHost);
        if (file == &single) {
            EXPECT_EQ(read.piecesApart, 0);
            EXPECT_GE(read.rowsToldEarly, 3) << "4 MiB of rows handed on a megabyte at a time";
        } else if (ProcessorCount() >= 2) {
            EXPECT_EQ(read.piecesApart, 8);
        }
        ASSERT_EQ(back.pixels.size(), static_cast<size_t>(width) * height);
        for (size_t i = 0; i < back.pixels.size(); ++i) {
            const BMM_Color_64& p = back.pixels[i];
            ASSERT_EQ(p.r, samples[i * 4]) << i;
            ASSERT_EQ(p.g, samples[i * 4 + 1]) << i;
            ASSERT_EQ(p.b, samples[i * 4 + 2]) << i;
            ASSERT_EQ(p.a, samples[i * 4 + 3]) << i;
        }
    }
    // A process given one processor (a worker of --jobs) inflates the bands as one stream.
    ShareProcessors(1);
    RgbaImage once = ReadBack(folder + "bands.png");
    ShareProcessors(0);
    EXPECT_EQ(LastPngRead().piecesApart, 0);
    EXPECT_EQ(once.pixels.size(), static_cast<size_t>(width) * height);
}

TEST(PngFile, WrittenFileIsASixteenBitRgbaPngWithValidChunks) {
    std::vector<BMM_Color_64> pixels(6, BMM_Color_64{1, 2, 3, 4});
    Bytes file;
    std::string error;
    ASSERT_TRUE(EncodeRgba16Png(3, 2, pixels.data(), file, error)) << error;
    PngHeader header;
    ASSERT_TRUE(ReadPngHeader(file, header));
    EXPECT_EQ(header.width, 3);
    EXPECT_EQ(header.height, 2);
    EXPECT_EQ(header.bitDepth, 16);
    EXPECT_EQ(header.colorType, PNG_RGBA);
    size_t at = 8;
    std::vector<std::string> types;
    while (at + 12 <= file.size()) {
        unsigned length = ReadBigEndian32(file, at);
        ASSERT_LE(at + 12 + length, file.size());
        uLong crc = crc32(0L, file.data() + at + 4, length + 4);
        EXPECT_EQ(ReadBigEndian32(file, at + 8 + length), static_cast<unsigned>(crc));
        types.push_back(std::string(reinterpret_cast<const char*>(file.data() + at + 4), 4));
        at += 12 + length;
    }
    EXPECT_EQ(at, file.size());
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types.front(), "IHDR");
    EXPECT_EQ(types[1], "IDAT");
    EXPECT_EQ(types.back(), "IEND");
}

// Every input layout becomes 16-bit RGBA: 8-bit channels as v * 257, grey
// into r, g and b, a missing alpha as 65535.
TEST(PngFile, EveryLayoutBecomesSixteenBitRgba) {
    struct Case {
        const char* name;
        PngColor color;
        int bits;
        std::vector<unsigned> samples;  // one pixel
        BMM_Color_64 expected;
    } cases[] = {
        {"grey 8", PNG_GREY, 8, {200}, {200 * 257, 200 * 257, 200 * 257, 65535}},
        {"grey 8 black", PNG_GREY, 8, {0}, {0, 0, 0, 65535}},
        {"grey+alpha 8", PNG_GREY_ALPHA, 8, {17, 3}, {17 * 257, 17 * 257, 17 * 257, 3 * 257}},
        {"rgb 8", PNG_RGB, 8, {1, 128, 255}, {257, 128 * 257, 65535, 65535}},
        {"rgba 8", PNG_RGBA, 8, {9, 8, 7, 0}, {9 * 257, 8 * 257, 7 * 257, 0}},
        {"grey 16", PNG_GREY, 16, {0x1234}, {0x1234, 0x1234, 0x1234, 65535}},
        {"grey+alpha 16", PNG_GREY_ALPHA, 16, {0xFFFE, 1}, {0xFFFE, 0xFFFE, 0xFFFE, 1}},
        {"rgb 16", PNG_RGB, 16, {1, 2, 65535}, {1, 2, 65535, 65535}},
        {"rgba 16", PNG_RGBA, 16, {40000, 0, 7, 12345}, {40000, 0, 7, 12345}},
    };
    std::string folder = FreshFolder();
    for (const Case& c : cases) {
        std::string path = folder + "layout.png";
        PutFile(path, PngOf(1, 1, c.color, c.bits, c.samples));
        RgbaImage image = ReadBack(path);
        ASSERT_EQ(image.pixels.size(), 1u) << c.name;
        EXPECT_TRUE(SamePixel(image.pixels[0], c.expected)) << c.name << ": " << PixelText(image.pixels[0]);
    }
}

TEST(PngFile, ReadsFilesOfAnotherEncoder) {
    struct Case {
        const char* name;
        Bytes file;
        int width;
        std::vector<BMM_Color_64> expected;
    } cases[] = {
        {"8-bit grey", BytesOf(GREY_2X2), 2,
         {{0, 0, 0, 65535}, {128 * 257, 128 * 257, 128 * 257, 65535}, {65535, 65535, 65535, 65535}, {7 * 257, 7 * 257, 7 * 257, 65535}}},
        {"palette with transparency", BytesOf(PALETTE_2X1), 2, {{65535, 0, 0, 128 * 257}, {0, 0, 65535, 65535}}},
        {"16-bit RGB", BytesOf(RGB16_1X1), 1, {{0x1234, 0xABCD, 0x0001, 65535}}},
    };
    std::string folder = FreshFolder();
    for (const Case& c : cases) {
        PutFile(folder + "other.png", c.file);
        RgbaImage image = ReadBack(folder + "other.png");
        EXPECT_EQ(LastPngRead().byHost, std::string(c.name) != "palette with transparency") << c.name;
        EXPECT_EQ(image.width, c.width) << c.name;
        ASSERT_EQ(image.pixels.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_TRUE(SamePixel(image.pixels[i], c.expected[i])) << c.name << " pixel " << i << ": " << PixelText(image.pixels[i]);
    }
}

TEST(PngFile, GreyMapsKeepTheirStoredValues) {
    std::string folder = FreshFolder();
    struct Case {
        PngColor color;
        int bits;
        std::vector<unsigned> samples;
        std::vector<uint16_t> expected;
    } cases[] = {
        {PNG_GREY, 8, {0, 5, 255}, {0, 5, 255}},
        {PNG_GREY, 16, {0, 300, 65535}, {0, 300, 65535}},
        {PNG_GREY_ALPHA, 8, {3, 0, 4, 255, 5, 9}, {3, 4, 5}},
    };
    for (const Case& c : cases) {
        PutFile(folder + "map.png", PngOf(3, 1, c.color, c.bits, c.samples));
        GreyImage map;
        std::string error;
        ASSERT_TRUE(ReadGreyPng(folder + "map.png", map, error)) << error;
        EXPECT_EQ(map.bitDepth, c.bits);
        EXPECT_EQ(map.values, c.expected);
    }
}

Bytes Truncated(Bytes file, size_t size) {
    file.resize(size);
    return file;
}

Bytes WithDamagedData(Bytes file) {
    // The compressed stream of the first IDAT starts at byte 41.
    for (size_t i = 43; i < 50 && i < file.size(); ++i) file[i] ^= 0x5A;
    return file;
}

// The file with its IHDR chunk after the chunk that followed it.
Bytes WithFirstChunksSwapped(Bytes file) {
    const size_t header = 8, second = header + 25;
    size_t end = second + 12 + ReadBigEndian32(file, second);
    std::rotate(file.begin() + header, file.begin() + second, file.begin() + end);
    return file;
}

// The 2 x 2 grey file claiming another size, its checksums made right.
Bytes ClaimingSize(unsigned width, unsigned height) {
    Bytes file = BytesOf(GREY_2X2);
    for (int i = 0; i < 4; ++i) {
        file[16 + i] = static_cast<unsigned char>(width >> (24 - 8 * i));
        file[20 + i] = static_cast<unsigned char>(height >> (24 - 8 * i));
    }
    FixChunkCrcs(file);
    return file;
}

Bytes HeaderOnly(int bits, int color) {
    Bytes file = BytesOf(GREY_2X2);
    file[24] = static_cast<unsigned char>(bits);
    file[25] = static_cast<unsigned char>(color);
    FixChunkCrcs(file);
    return file;
}

// Damage the decoder itself would not see: checksums, cuts, the zlib
// stream's own check, and a critical chunk this host does not know.
TEST(PngFile, DamagedFilesAreRefusedSayingWhatIsWrong) {
    std::string folder = FreshFolder();
    std::vector<unsigned> samples(3 * 40 * 30);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i * 37) % 251;
    const Bytes good = PngOf(40, 30, PNG_RGB, 8, samples);
    const std::vector<size_t> chunks = ChunkOffsets(good);  // IHDR, IDAT..., IEND
    ASSERT_GE(chunks.size(), 3u);
    const size_t idat = chunks[1], idatData = idat + 8;
    const size_t idatLength = chunks[2] - idat - 12;
    auto changed = [&](size_t at, unsigned char mask, bool fixCrcs) {
        Bytes file = good;
        file[at] ^= mask;
        if (fixCrcs) FixChunkCrcs(file);
        return file;
    };
    Bytes unknown(good.begin(), good.begin() + static_cast<long>(chunks.back()));
    const unsigned char zzzz[] = {0, 0, 0, 1, 'Z', 'Z', 'Z', 'Z', 7, 0, 0, 0, 0};
    unknown.insert(unknown.end(), zzzz, zzzz + sizeof zzzz);
    unknown.insert(unknown.end(), good.begin() + static_cast<long>(chunks.back()), good.end());
    FixChunkCrcs(unknown);
    // A chunk copied in before the chunk at `before`.
    auto withChunkAt = [&](size_t before, size_t from, size_t to) {
        Bytes file(good.begin(), good.begin() + static_cast<long>(before));
        file.insert(file.end(), good.begin() + static_cast<long>(from), good.begin() + static_cast<long>(to));
        file.insert(file.end(), good.begin() + static_cast<long>(before), good.end());
        return file;
    };
    // Chunks of `type` holding `data`, put in before the chunk at `before`.
    auto withNewChunksAt = [&](size_t before, const char* type, const Bytes& data, int count) {
        Bytes file(good.begin(), good.begin() + static_cast<long>(before));
        for (int i = 0; i < count; ++i) AppendChunk(file, type, data);
        file.insert(file.end(), good.begin() + static_cast<long>(before), good.end());
        return file;
    };
    const Bytes key = {0, 1, 0, 2, 0, 3};  // an RGB colour key
    const unsigned char text[] = {0, 0, 0, 1, 't', 'E', 'X', 't', 'a', 0, 0, 0, 0};
    // The image data in two chunks with a tEXt chunk between.
    Bytes halves(good.begin(), good.begin() + static_cast<long>(idatData + idatLength / 2));
    const size_t secondLength = idatLength - idatLength / 2;
    const unsigned char secondHead[] = {static_cast<unsigned char>(secondLength >> 24), static_cast<unsigned char>(secondLength >> 16),
                                        static_cast<unsigned char>(secondLength >> 8), static_cast<unsigned char>(secondLength), 'I', 'D', 'A', 'T'};
    halves.insert(halves.end(), 4, 0);  // the first half's CRC
    halves.insert(halves.end(), text, text + sizeof text);
    halves.insert(halves.end(), secondHead, secondHead + sizeof secondHead);
    halves.insert(halves.end(), good.begin() + static_cast<long>(idatData + idatLength / 2), good.end());
    for (int i = 0; i < 4; ++i) halves[idat + i] = static_cast<unsigned char>((idatLength / 2) >> (24 - 8 * i));
    FixChunkCrcs(halves);
    // A header chunk without its last field, its length saying so.
    Bytes shortHeader(good);
    shortHeader[11] = 12;
    shortHeader.erase(shortHeader.begin() + 28);
    FixChunkCrcs(shortHeader);
    struct Case {
        std::string name;
        Bytes file;
        const char* says;
    };
    std::vector<Case> cases = {
        {"a flipped bit in the image data", changed(idatData + idatLength / 2, 0x10, false), "IDAT chunk at byte"},
        {"a flipped bit in a checksum", changed(idatData + idatLength, 0x01, false), "fails its checksum"},
        {"a flipped bit in the header", changed(16, 0x01, false), "IHDR chunk at byte 8 fails its checksum"},
        {"damaged data with a checksum to match", changed(idatData + idatLength / 2, 0x10, true),
         "its image data is damaged"},
        {"a bad zlib checksum", changed(idatData + idatLength - 1, 0x01, true), "its image data is damaged"},
        {"an unknown critical chunk", unknown, "a chunk named ZZZZ that this host does not know"},
        {"compression method 1", changed(26, 0x01, true), "its header chunk is not one PNG has"},
        {"filter method 1", changed(27, 0x01, true), "its header chunk is not one PNG has"},
        {"a header chunk of 12 bytes", shortHeader, "its header chunk holds 12 bytes, PNG's holds 13"},
        {"a second header chunk", withChunkAt(chunks.back(), 8, 33), "a second IHDR chunk"},
        {"image data split by a text chunk", halves, "image data split by another chunk"},
        // Readers differ on which colour key counts; the pixels would too.
        {"a second colour key", withNewChunksAt(idat, "tRNS", key, 2), "a second tRNS chunk"},
        {"a colour key after the image data", withNewChunksAt(chunks.back(), "tRNS", key, 1),
         "a tRNS chunk after its image data"},
        {"a palette of 47 bytes", withNewChunksAt(idat, "PLTE", Bytes(47, 9), 1),
         "its palette chunk holds 47 bytes; a palette is 1 to 256 entries of 3 bytes"},
    };
    for (size_t at : chunks)
        if (at > 33) cases.push_back({"cut at byte " + std::to_string(at), Truncated(good, at), "the file is cut short"});
    cases.push_back({"cut inside the image data", Truncated(good, idatData + idatLength / 2), "the file is cut short"});
    for (const Case& c : cases) {
        std::string path = folder + "damaged.png";
        PutFile(path, c.file);
        RgbaImage image;
        std::string error;
        EXPECT_FALSE(ReadRgbaPng(path, image, error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.find("memory"), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.name;
    }
}

TEST(PngFile, BadFilesAreRefusedInOneLine) {
    std::string folder = FreshFolder();
    Bytes good = PngOf(4, 4, PNG_RGB, 8, std::vector<unsigned>(48, 100));
    struct Case {
        const char* name;
        Bytes file;  // empty: no file at all
        const char* says;
    } cases[] = {
        {"missing", {}, "no such file"},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, "not a PNG file"},
        {"cut inside the signature", Truncated(good, 5), "not a PNG file"},
        {"cut inside the header chunk", Truncated(good, 20), "the file is cut short at byte 20 (in its header chunk)"},
        {"truncated data", Truncated(good, good.size() - 20), "the file is cut short"},
        {"header chunk not first", WithFirstChunksSwapped(good), "corrupt PNG (its first chunk is not the header chunk IHDR)"},
        {"damaged data", WithDamagedData(good), "corrupt PNG"},
        {"16-bit palette", HeaderOnly(16, 3), "corrupt PNG (16-bit palette is not a form PNG has)"},
        {"4-bit RGB", HeaderOnly(4, 2), "corrupt PNG (4-bit RGB is not a form PNG has)"},
        {"colour type 5", HeaderOnly(8, 5), "corrupt PNG (colour type 5)"},
        {"100 million pixels", ClaimingSize(10000, 10000), "too large to render (10000 x 10000; this host renders"},
        {"no lines", ClaimingSize(4, 0), "corrupt PNG (its size is 4 x 0)"},
        {"a side beyond PNG's limit", ClaimingSize(4, 0xFFFFFFFF), "corrupt PNG (its size is 4 x 4294967295)"},
    };
    for (const Case& c : cases) {
        std::string path = folder + "bad.png";
        DeleteFileA(path.c_str());
        if (!c.file.empty()) PutFile(path, c.file);
        RgbaImage image;
        std::string error;
        EXPECT_FALSE(ReadRgbaPng(path, image, error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.name;
        EXPECT_EQ(error.compare(0, path.size(), path), 0) << c.name << ": " << error;
    }
    RgbaImage image;
    std::string error;
    EXPECT_FALSE(ReadRgbaPng(folder, image, error));
    EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
}

// An 8-bit palette file of the given indices, its palette `entries` long
// (entry i is grey 40 i): an 8-bit grey file made a palette one.
Bytes PaletteFile(int width, int height, const std::vector<unsigned>& indices, int entries) {
    Bytes file = PngOf(width, height, PNG_GREY, 8, indices);
    file[25] = 3;
    Bytes plte = {0, 0, 0, static_cast<unsigned char>(3 * entries), 'P', 'L', 'T', 'E'};
    for (int i = 0; i < entries; ++i) plte.insert(plte.end(), 3, static_cast<unsigned char>(40 * i));
    plte.insert(plte.end(), 4, 0);  // its CRC, made right below
    file.insert(file.begin() + 33, plte.begin(), plte.end());
    FixChunkCrcs(file);
    return file;
}

TEST(PngFile, PaletteIndicesMustNameAnEntry) {
    std::string path = FreshFolder() + "palette.png";
    const std::vector<unsigned> indices = {0, 1, 2, 3, 3, 2};
    PutFile(path, PaletteFile(3, 2, indices, 4));
    RgbaImage image;
    std::string error;
    ASSERT_TRUE(ReadRgbaPng(path, image, error)) << error;
    for (size_t i = 0; i < indices.size(); ++i) EXPECT_EQ(image.pixels[i].r, 40 * indices[i] * 257) << i;
    PutFile(path, PaletteFile(3, 2, indices, 2));
    EXPECT_FALSE(ReadRgbaPng(path, image, error));
    EXPECT_NE(error.find("corrupt PNG (a pixel names palette entry 3, the palette has 2)"), std::string::npos) << error;
}

// The decoder's own limit on a side is below a frame's: a line of more than
// 2^24 pixels, palette or interlaced, must read too.
TEST(PngFile, ALinePastTheDecodersSideLimitReads) {
    std::string path = FreshFolder() + "line.png";
    const int width = (1 << 24) + 3;
    std::vector<unsigned> indices(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) indices[static_cast<size_t>(x)] = x % 4;
    PutFile(path, PaletteFile(width, 1, indices, 4));
    RgbaImage image;
    std::string error;
    ASSERT_TRUE(ReadRgbaPng(path, image, error)) << error;
    EXPECT_EQ(image.width, width);
    for (int x : {0, 1, width - 2, width - 1}) EXPECT_EQ(image.pixels[static_cast<size_t>(x)].r, 40 * (x % 4) * 257) << x;
}

// An 8-bit RGB file interlaced with Adam7, its image data inflating to its
// rows and then `surplus` more bytes (or fewer, when negative).
Bytes InterlacedRgb8(int width, int height, const std::vector<unsigned>& samples, int surplus) {
    const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    Bytes rows;
    for (const auto& pass : passes) {
        if (pass[0] >= width) continue;
        for (int y = pass[1]; y < height; y += pass[3]) {
            rows.push_back(0);
            for (int x = pass[0]; x < width; x += pass[2])
                for (int c = 0; c < 3; ++c) rows.push_back(static_cast<unsigned char>(samples[(y * width + x) * 3 + c]));
        }
    }
    rows.resize(rows.size() + surplus, 0);
    return PngWithRows(width, height, PNG_RGB, 8, rows, true);
}

// An interlaced file reads as the same pixels in rows, after the checks of
// every other file: image data that makes more or fewer bytes than its
// passes take is refused, and what is far too much is not inflated to its end.
TEST(PngFile, InterlacedFilesReadAsTheirRowsAfterTheSameChecks) {
    const int width = 13, height = 9;
    std::vector<unsigned> samples(width * height * 3);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i * 37 + i / 7) & 0xFF;
    std::string folder = FreshFolder();
    PutFile(folder + "rows.png", PngOf(width, height, PNG_RGB, 8, samples));
    RgbaImage rows = ReadBack(folder + "rows.png");
    struct Case {
        const char* name;
        int surplus;
        const char* says;  // null: reads
    } cases[] = {
        {"whole", 0, nullptr},
        {"40 bytes past its rows", 40, "corrupt PNG (its image data holds 410 bytes, its rows take 370)"},
        {"a byte short of its rows", -1, "corrupt PNG (its image data holds 369 bytes, its rows take 370)"},
        // Counted up to a mebibyte past the rows: a stream can make a
        // thousand times its file's size.
        {"megabytes past its rows", 3 << 20, "corrupt PNG (its image data holds at least "},
    };
    for (const Case& c : cases) {
        std::string path = folder + "interlaced.png";
        PutFile(path, InterlacedRgb8(width, height, samples, c.surplus));
        RgbaImage image;
        std::string error;
        bool read = ReadRgbaPng(path, image, error);
        EXPECT_EQ(read, c.says == nullptr) << c.name << ": " << error;
        if (c.says) {
            EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
            continue;
        }
        ASSERT_EQ(image.pixels.size(), rows.pixels.size()) << c.name;
        for (size_t i = 0; i < rows.pixels.size(); ++i)
            ASSERT_TRUE(SamePixel(image.pixels[i], rows.pixels[i])) << c.name << ", pixel " << i;
    }
}

// Grey below 8 bits spans the channel as 8-bit grey does: 1, 3 and 15 are
// white. stb_image reads these files.
TEST(PngFile, GreyBelowEightBitsSpansTheChannel) {
    struct Case {
        int bits;
        Bytes row;  // filter byte, then three samples
        unsigned expected[3];
    } cases[] = {
        {1, {0, 0xA0}, {65535, 0, 65535}},
        {2, {0, 0xE4}, {65535, 43690, 21845}},
        {4, {0, 0xF7, 0x10}, {65535, 30583, 4369}},
    };
    std::string folder = FreshFolder();
    for (const Case& c : cases) {
        PutFile(folder + "low.png", PngWithRows(3, 1, PNG_GREY, c.bits, c.row));
        RgbaImage image = ReadBack(folder + "low.png");
        ASSERT_EQ(image.pixels.size(), 3u) << c.bits << " bits";
        for (int x = 0; x < 3; ++x) {
            const WORD v = static_cast<WORD>(c.expected[x]);
            EXPECT_TRUE(SamePixel(image.pixels[x], {v, v, v, 65535})) << c.bits << " bits, pixel " << x << ": "
                                                                     << PixelText(image.pixels[x]);
        }
    }
}

// A map holds IDs: grey below 8 bits has none of its own.
TEST(PngFile, MapsMustBeGreyOfEightOrSixteenBits) {
    std::string folder = FreshFolder();
    PutFile(folder + "rgb.png", PngOf(1, 1, PNG_RGB, 8, {1, 2, 3}));
    PutFile(folder + "two-bit.png", PngWithRows(3, 1, PNG_GREY, 2, {0, 0xE4}));
    struct Case {
        const char* file;
        const char* says;
    } cases[] = {
        {"rgb.png", "must be a grey PNG, it is 8-bit RGB"},
        {"two-bit.png", "unsupported PNG (2-bit grey; a map holds 8 or 16 bits)"},
    };
    for (const Case& c : cases) {
        GreyImage map;
        std::string error;
        EXPECT_FALSE(ReadGreyPng(folder + c.file, map, error)) << c.file;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

TEST(WholeFile, ReplacesATargetAndLeavesNoTemporaryFile) {
    std::string folder = FreshFolder();
    PutText(folder + "target.txt", "old contents");
    PutText(folder + "target.txt", "new");
    EXPECT_EQ(FileBytes(folder + "target.txt"), (Bytes{'n', 'e', 'w'}));
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"target.txt"});
}

TEST(WholeFile, AMissingFolderIsAnErrorAndWritesNothing) {
    std::string folder = FreshFolder();
    std::string error;
    EXPECT_FALSE(WriteWholeFile(folder + "absent\\file.txt", Bytes{1, 2, 3}, error));
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
    EXPECT_TRUE(FilesIn(folder).empty());
}

// Targets that cannot be written are told as such, before and at the write,
// and leave nothing behind.
TEST(WholeFile, TargetsThatCannotBeWrittenAreToldWhy) {
    std::string folder = FreshFolder();
    CreateDirectoryA((folder + "sub").c_str(), nullptr);
    struct Case {
        std::string path;
        const char* says;
    } cases[] = {
        {folder + "sub", "is a folder, not a file"},
        {"NUL", "is a device, not a file"},
        {folder + "absent\\out.png", "does not exist"},
        {folder + std::string(300, 'x') + ".png", "the path is too long"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(CanWriteTo(c.path, error)) << c.path;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        error.clear();
        EXPECT_FALSE(WriteWholeFile(c.path, Bytes{1, 2, 3}, error)) << c.path;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    EXPECT_TRUE(FilesIn(folder).empty());
}

// Paths around the length the file functions take: written whole, or
// refused in one line, never overrun, and no temporary file left either way.
TEST(WholeFile, LongPathsAreWrittenOrRefusedCleanly) {
    // Folders as deep as the system lets them be made: whole components,
    // then one of the length that still fits.
    std::vector<std::string> folders = {FreshFolder()};
    while (CreateDirectoryA((folders.back() + "d123456789").c_str(), nullptr))
        folders.push_back(folders.back() + "d123456789\\");
    for (size_t length = 9; length > 0; --length)
        if (CreateDirectoryA((folders.back() + std::string(length, 'e')).c_str(), nullptr)) {
            folders.push_back(folders.back() + std::string(length, 'e') + "\\");
            break;
        }
    size_t written = 0, refused = 0;
    for (const std::string& folder : folders) {
        char full[MAX_PATH * 2];
        size_t fullFolder = GetFullPathNameA(folder.c_str(), sizeof full, full, nullptr);
        for (size_t total = fullFolder + 5; total <= 275; total += 3) {
            std::string path = folder + std::string(total - fullFolder - 4, 'n') + ".png", error;
            if (WriteWholeFile(path, Bytes{7}, error)) {
                ++written;
                EXPECT_EQ(FileBytes(path), Bytes{7}) << total;
                DeleteFileA(path.c_str());
            } else {
                ++refused;
                EXPECT_NE(error.find("the path is too long"), std::string::npos) << total << ": " << error;
            }
            EXPECT_TRUE(FilesIn(folder).empty()) << total << " characters left a file";
        }
    }
    EXPECT_GT(written, 0u);
    EXPECT_GT(refused, 0u);
}

// A killed run leaves its temporary file; the next write of the same target
// removes it, and leaves other files alone.
TEST(WholeFile, AKilledRunsTemporaryFileIsRemovedByTheNextWrite) {
    std::string folder = FreshFolder();
    PutText(folder + "out.png.zelvane-4000000-0.tmp", "half a frame");
    PutText(folder + "other.png.zelvane-4000000-0.tmp", "another target's");
    std::string error;
    ASSERT_TRUE(WriteWholeFile(folder + "out.png", Bytes{1}, error)) << error;
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"other.png.zelvane-4000000-0.tmp", "out.png"}));
}

TEST(WholeFile, FolderOfAPath) {
    struct Case {
        const char* path;
        const char* folder;
    } cases[] = {
        {"out.png", "."}, {"a/b/out.png", "a/b"}, {"a\\out.png", "a"}, {"/out.png", "/"},
        {"C:\\out.png", "C:\\"}, {"C:out.png", "C:."}, {"Z:\\tmp\\x\\out.png", "Z:\\tmp\\x"},
    };
    for (const Case& c : cases) EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
}

}  // namespace
