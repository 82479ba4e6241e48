/*
 * Keeps an image as one row-after-row array of 16-bit pixels, with two optional id channels of the
 * same length, and copies runs of pixels in and out. Reads, writes and channel requests are
 * recorded in `calls` before their arguments are checked, so refused ones appear there too.
 */
#include "memory_bitmap.h"

#include <cstring>

#include "../core/no_throw.h"

namespace standin {

// Nothing thrown here can reach the caller, whose runtime is not this
// library's: a size whose pixels cannot be had leaves the bitmap 0 x 0.
MemoryBitmap::MemoryBitmap(int w, int h) {
    w = w < 0 ? 0 : w;
    h = h < 0 ? 0 : h;
    unsigned long long count = static_cast<unsigned long long>(w) * static_cast<unsigned long long>(h);
    // The product is taken in 64 bits, and this test comes before the cast to size_t, which is
    // narrower in a 32-bit build.
    if (count > pixels.max_size()) return;
    DoOrSkip([&] {
        // The size is set after the resize, so a throw leaves both fields at 0.
        pixels.resize(static_cast<size_t>(count));
        width = w;
        height = h;
    });
}

bool MemoryBitmap::RunInside(int x, int y, int count) const {
    // Comparing with width - x avoids the overflow x + count could have. With width 10 and x 8, a
    // count of 2 fits and 3 does not.
    return x >= 0 && y >= 0 && y < height && count >= 0 && count <= width - x;
}

int MemoryBitmap::BitmapReadPixels(int x, int y, int count, BMM_Color_64* line) {
    return AnswerOrFail(0, [&]() -> int {
        calls.push_back(Call{Call::READ, x, y, count});
        if (y == failReadLine || !line || !RunInside(x, y, count)) return 0;
        std::memcpy(line, pixels.data() + Index(x, y), sizeof(BMM_Color_64) * count);
        return 1;
    });
}

int MemoryBitmap::PutPixels(int x, int y, int count, BMM_Color_64* line) {
    return AnswerOrFail(0, [&]() -> int {
        calls.push_back(Call{Call::PUT, x, y, count});
        if (y == failPutLine || !line || !RunInside(x, y, count)) return 0;
        std::memcpy(pixels.data() + Index(x, y), line, sizeof(BMM_Color_64) * count);
        return 1;
    });
}

void* MemoryBitmap::BitmapChannelData(DWORD channel, DWORD* type) {
    return AnswerOrFail(static_cast<void*>(nullptr), [&]() -> void* {
        calls.push_back(Call{Call::CHANNEL, static_cast<int>(channel), 0, 0});
        // `type` may be null, and receives the bits per id only when the channel exists. The
        // pointer returned is into the bitmap's own storage.
        if (channel == CHANNEL_MATERIAL_EFFECTS && hasMaterial) {
            if (type) *type = 8;
            return material.data();
        }
        if (channel == CHANNEL_OBJECT && hasObject) {
            if (type) *type = 16;
            return object.data();
        }
        return nullptr;
    });
}

namespace {

// A channel of `count` zeros; false when its memory cannot be had.
template <typename T>
bool ZeroFilled(std::vector<T>& channel, size_t count) {
    return AnswerOrFail(false, [&] {
        channel.assign(count, 0);
        return true;
    });
}

}  // namespace

// Adding a channel again sets its ids back to zero.
bool MemoryBitmap::AddMaterialChannel() { return hasMaterial = ZeroFilled(material, pixels.size()); }

bool MemoryBitmap::AddObjectChannel() { return hasObject = ZeroFilled(object, pixels.size()); }

}  // namespace standin
