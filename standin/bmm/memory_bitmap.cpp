#include "memory_bitmap.h"

#include <algorithm>
#include <cstring>

#include "../core/no_throw.h"

namespace standin {

MemoryBitmap::MemoryBitmap(int w, int h)
    : width(std::max(w, 0)), height(std::max(h, 0)), pixels(static_cast<size_t>(width) * height) {}

bool MemoryBitmap::RunInside(int x, int y, int count) const {
    return x >= 0 && y >= 0 && y < height && count >= 0 && count <= width - x;
}

int MemoryBitmap::BitmapReadPixels(int x, int y, int count, BMM_Color_64* line) {
    return AnswerOrFail(0, [&]() -> int {
        calls.push_back(Call{Call::READ, x, y, count});
        if (y == failReadLine || !line || !RunInside(x, y, count)) return 0;
        std::memcpy(line, &pixels[Index(x, y)], sizeof(BMM_Color_64) * count);
        return 1;
    });
}

int MemoryBitmap::PutPixels(int x, int y, int count, BMM_Color_64* line) {
    return AnswerOrFail(0, [&]() -> int {
        calls.push_back(Call{Call::PUT, x, y, count});
        if (y == failPutLine || !line || !RunInside(x, y, count)) return 0;
        std::memcpy(&pixels[Index(x, y)], line, sizeof(BMM_Color_64) * count);
        return 1;
    });
}

void* MemoryBitmap::BitmapChannelData(DWORD channel, DWORD* type) {
    return AnswerOrFail(static_cast<void*>(nullptr), [&]() -> void* {
        calls.push_back(Call{Call::CHANNEL, static_cast<int>(channel), 0, 0});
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

void MemoryBitmap::AddMaterialChannel() {
    hasMaterial = true;
    material.assign(pixels.size(), 0);
}

void MemoryBitmap::AddObjectChannel() {
    hasObject = true;
    object.assign(pixels.size(), 0);
}

}  // namespace standin
