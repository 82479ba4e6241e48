// Files and processes for the host program's tests: a fresh folder per test,
// PNG files of any layout, and runs of zelvane-host.
#pragma once

#include <windows.h>

#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "../../standin/app/file_io.h"
#include "../../standin/app/png_file.h"
#include "support/run_process.h"

// An empty folder under build/bin named after the running test.
inline std::string FreshFolder() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string root = BinFolder() + "cli-work";
    CreateDirectoryA(root.c_str(), nullptr);
    std::string folder = root + "\\" + test->test_suite_name() + "." + test->name();
    for (char& c : folder)
        if (c == '/') c = '_';
    // Whatever an earlier run left goes first.
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((folder + "\\" + found.cFileName).c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder + "\\";
}

inline std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

inline bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

inline Bytes FileBytes(const std::string& path) {
    Bytes bytes;
    std::string error;
    ReadWholeFile(path, bytes, error);
    return bytes;
}

inline void PutFile(const std::string& path, const Bytes& bytes) {
    std::string error;
    ASSERT_TRUE(WriteWholeFile(path, bytes, error)) << error;
}

inline void PutText(const std::string& path, const std::string& text) { PutFile(path, Bytes(text.begin(), text.end())); }

// A PNG of `color` and `bits` from samples in row order, one per channel.
inline Bytes PngOf(int width, int height, PngColor color, int bits, const std::vector<unsigned>& samples) {
    int channels = PngChannels(color);
    auto rows = [&](int y, unsigned char* row) {
        for (int i = 0; i < width * channels; ++i) {
            unsigned value = samples[static_cast<size_t>(y) * width * channels + i];
            if (bits == 16) *row++ = static_cast<unsigned char>(value >> 8);
            *row++ = static_cast<unsigned char>(value);
        }
    };
    Bytes file;
    std::string error;
    EXPECT_TRUE(EncodePng(width, height, color, bits, rows, file, error)) << error;
    return file;
}

inline void AppendBigEndian32(Bytes& out, unsigned value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

inline void AppendChunk(Bytes& file, const char* type, const Bytes& data) {
    AppendBigEndian32(file, static_cast<unsigned>(data.size()));
    size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    AppendBigEndian32(file, static_cast<unsigned>(crc32(0L, file.data() + start, static_cast<uInt>(data.size() + 4))));
}

// A PNG whose image data is `filtered` as it stands, each row's filter byte
// and samples (for an interlaced one, the rows of Adam7's passes in turn).
inline Bytes PngWithRows(int width, int height, PngColor color, int bits, const Bytes& filtered,
                         bool interlaced = false) {
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes file(signature, signature + 8), header;
    AppendBigEndian32(header, static_cast<unsigned>(width));
    AppendBigEndian32(header, static_cast<unsigned>(height));
    header.insert(header.end(),
                  {static_cast<unsigned char>(bits), static_cast<unsigned char>(color), 0, 0, static_cast<unsigned char>(interlaced)});
    AppendChunk(file, "IHDR", header);
    uLongf size = compressBound(static_cast<uLong>(filtered.size()));
    Bytes compressed(size);
    EXPECT_EQ(compress2(compressed.data(), &size, filtered.data(), static_cast<uLong>(filtered.size()), 9), Z_OK);
    compressed.resize(size);
    AppendChunk(file, "IDAT", compressed);
    AppendChunk(file, "IEND", Bytes());
    return file;
}

// A PNG file's chunks, as offsets of their length fields, and each chunk's
// CRC made right again after a fixture changed what it covers.
inline std::vector<size_t> ChunkOffsets(const Bytes& file) {
    std::vector<size_t> offsets;
    for (size_t at = 8; at + 12 <= file.size();) {
        offsets.push_back(at);
        size_t length = (size_t(file[at]) << 24) | (size_t(file[at + 1]) << 16) | (size_t(file[at + 2]) << 8) | file[at + 3];
        at += 12 + length;
    }
    return offsets;
}

inline void FixChunkCrcs(Bytes& file) {
    for (size_t at : ChunkOffsets(file)) {
        size_t length = (size_t(file[at]) << 24) | (size_t(file[at + 1]) << 16) | (size_t(file[at + 2]) << 8) | file[at + 3];
        uLong crc = crc32(0L, file.data() + at + 4, static_cast<uInt>(length + 4));
        for (int i = 0; i < 4; ++i) file[at + 8 + length + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    }
}

inline void PutRgba16(const std::string& path, int width, int height, const std::vector<BMM_Color_64>& pixels) {
    std::string error;
    ASSERT_TRUE(WriteRgba16Png(path, width, height, pixels.data(), error)) << error;
}

inline RgbaImage ReadBack(const std::string& path) {
    RgbaImage image;
    std::string error;
    EXPECT_TRUE(ReadRgbaPng(path, image, error)) << error;
    return image;
}

inline bool SamePixel(const BMM_Color_64& a, const BMM_Color_64& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

inline std::string PixelText(const BMM_Color_64& p) {
    return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ", " +
           std::to_string(p.a) + ")";
}

// The text without the carriage returns that redraw a progress bar in place.
inline std::string WithoutCarriageReturns(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// zelvane-host render with `arguments` (already quoted where needed), run in build/bin.
inline ProcessResult RunRender(const std::string& arguments) {
    return RunProcess(HostCommand("render " + arguments));
}

inline std::string Quoted(const std::string& path) { return "\"" + path + "\""; }
