// PNG images in memory, for mods (through the Lua API) and anything else
// that needs an image file without a video driver.
#pragma once

#include <string>

#include "base/system/types.h"

// The PNG file of width x height 8-bit RGBA pixels (rows top to bottom, no
// padding). At compression level -1 (zlib's default) or 2 to 9 the
// smallest lossless colour type is chosen: grey when every pixel is opaque
// with R = G = B, RGB when every pixel is opaque, else RGBA; at levels 0
// and 1 the pixels are not examined and RGBA is kept.
// Throws SerializationError, before anything is allocated, for an image
// without pixels or one too large for PNG or for memory, and for a level
// zlib refuses.
std::string encodePNG(const u8 *data, u32 width, u32 height, s32 compression);

// Appends one chunk (type + data) with its length and CRC.
void writeChunk(std::string &png, const std::string &chunk_str);
