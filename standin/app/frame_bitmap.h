// A frame read from PNG files as the host hands it to a filter: its pixels
// and the geometry-buffer channels a source mode needs.
#pragma once

#include <memory>
#include <string>

#include "../bmm/memory_bitmap.h"
#include "png_file.h"

// A material-effects (8-bit) or object (8- or 16-bit) channel from a grey
// PNG of the frame's size; false with `error` in one line.
bool ReadChannelMap(const std::string& path, const RgbaImage& frame, bool material, GreyImage& map, std::string& error);

// The frame and the channels given (either may be null) as a bitmap; throws
// std::bad_alloc when the bitmap cannot hold them.
std::unique_ptr<standin::MemoryBitmap> MakeFrameBitmap(const RgbaImage& image, const GreyImage* material,
                                                       const GreyImage* object);
