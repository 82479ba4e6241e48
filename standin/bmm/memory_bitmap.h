// The stand-in host's bitmap: 16-bit RGBA pixels in memory, with optional
// material-effects (8-bit) and object (16-bit) channels. Tests can make a
// given line fail to read or to write back, and read the calls made.
#pragma once

#include <cstdint>
#include <vector>

#include "../../host/bmm.h"

namespace standin {

class BMM_API MemoryBitmap : public Bitmap {
public:
    struct Call {
        enum Kind { READ, PUT, CHANNEL } kind;
        int x, y, count;  // for CHANNEL: x is the channel bit
        bool operator==(const Call& other) const {
            return kind == other.kind && x == other.x && y == other.y && count == other.count;
        }
    };

    // A bitmap whose pixels cannot be had holds none and is 0 x 0.
    MemoryBitmap(int width, int height);

    int BitmapWidth() override { return width; }
    int BitmapHeight() override { return height; }
    int BitmapReadPixels(int x, int y, int count, BMM_Color_64* line) override;
    int PutPixels(int x, int y, int count, BMM_Color_64* line) override;
    void* BitmapChannelData(DWORD channel, DWORD* type) override;

    BMM_Color_64& Pixel(int x, int y) { return pixels[Index(x, y)]; }
    std::vector<BMM_Color_64>& Pixels() { return pixels; }
    int Width() const { return width; }
    int Height() const { return height; }

    // Adds a zero-filled channel; the accessors give its data. False, and
    // the bitmap without the channel, when its memory cannot be had.
    bool AddMaterialChannel();
    bool AddObjectChannel();
    uint8_t& MaterialId(int x, int y) { return material[Index(x, y)]; }
    uint16_t& ObjectId(int x, int y) { return object[Index(x, y)]; }

    void FailReadAt(int line) { failReadLine = line; }
    void FailPutAt(int line) { failPutLine = line; }
    const std::vector<Call>& Calls() const { return calls; }
    void ClearCalls() { calls.clear(); }

private:
    size_t Index(int x, int y) const { return static_cast<size_t>(y) * width + x; }
    bool RunInside(int x, int y, int count) const;

    int width = 0;
    int height = 0;
    std::vector<BMM_Color_64> pixels;
    bool hasMaterial = false;
    bool hasObject = false;
    std::vector<uint8_t> material;
    std::vector<uint16_t> object;
    int failReadLine = -1;
    int failPutLine = -1;
    std::vector<Call> calls;
};

}  // namespace standin
