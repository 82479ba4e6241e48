/*
 * Turns PNG data into the bitmap a filter works on. ReadChannelMap loads a grey map and refuses
 * one whose depth or size does not suit the frame. MakeFrameBitmap copies the frame's pixels, then
 * fills a channel for each map given; it indexes the maps by the frame's width and height without
 * checking them, so they must have passed the size check first.
 */
#include "frame_bitmap.h"

#include <cstring>
#include <new>

namespace {

std::string SizeText(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

}  // namespace

bool ReadChannelMap(const std::string& path, const RgbaImage& frame, bool material, GreyImage& map, std::string& error) {
    if (!ReadGreyPng(path, map, error)) return false;
    // Material ids are stored in one byte each: a 16-bit value such as 300 would be cut to 44.
    if (material && map.bitDepth != 8) {
        error = path + ": the material-effects map must be an 8-bit grey PNG, it has " + std::to_string(map.bitDepth) +
                " bits";
        return false;
    }
    if (map.width != frame.width || map.height != frame.height) {
        error = path + ": the map is " + SizeText(map.width, map.height) + ", the frame is " +
                SizeText(frame.width, frame.height);
        return false;
    }
    return true;
}

std::unique_ptr<standin::MemoryBitmap> MakeFrameBitmap(const RgbaImage& image, const GreyImage* material,
                                                       const GreyImage* object) {
    auto bitmap = std::make_unique<standin::MemoryBitmap>(image.width, image.height);
    // The copy below writes image.pixels.size() elements, so the bitmap must hold exactly that
    // many.
    if (bitmap->Pixels().size() != image.pixels.size()) throw std::bad_alloc();
    std::memcpy(bitmap->Pixels().data(), image.pixels.data(), image.pixels.size() * sizeof(BMM_Color_64));
    if (material) {
        if (!bitmap->AddMaterialChannel()) throw std::bad_alloc();
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                bitmap->MaterialId(x, y) = static_cast<uint8_t>(material->values[static_cast<size_t>(y) * image.width + x]);
    }
    if (object) {
        if (!bitmap->AddObjectChannel()) throw std::bad_alloc();
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                bitmap->ObjectId(x, y) = object->values[static_cast<size_t>(y) * image.width + x];
    }
    return bitmap;
}
