#include "base/encoding/png.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <sstream>

#include <zlib.h>

#include "base/encoding/compression.h"
#include "base/system/exceptions.h"

namespace
{

enum PngColorType : u8
{
	PNG_GREY = 0,
	PNG_RGB = 2,
	PNG_RGBA = 6,
};

// The PNG standard's limit on each side.
constexpr u32 PNG_MAX_SIDE = 0x7fffffff;

void put_be32(std::string &s, u32 v)
{
	s += (char)(v >> 24);
	s += (char)(v >> 16);
	s += (char)(v >> 8);
	s += (char)v;
}

PngColorType choose_color_type(const u8 *data, size_t pixels, s32 compression)
{
	// Fast settings skip the scan over the pixels.
	if (compression != -1 && compression <= 1)
		return PNG_RGBA;
	bool grey = true;
	for (size_t i = 0; i < pixels; i++) {
		const u8 *p = data + i * 4;
		if (p[3] != 255)
			return PNG_RGBA;
		grey &= p[0] == p[1] && p[1] == p[2];
	}
	return grey ? PNG_GREY : PNG_RGB;
}

// All rows, top first, each a filter byte 0 and the pixels in the
// chosen type.
std::string raw_rows(const u8 *data, u32 width, u32 height, unsigned bpp)
{
	const size_t row_len = 1 + (size_t)width * bpp;
	std::string raw(row_len * height, '\0');
	u8 *dst = reinterpret_cast<u8 *>(raw.data());
	const u8 *src = data;
	for (u32 y = 0; y < height; y++) {
		*dst++ = 0;
		if (bpp == 4) {
			dst = std::copy(src, src + (size_t)width * 4, dst);
			src += (size_t)width * 4;
			continue;
		}
		for (u32 x = 0; x < width; x++, src += 4) {
			for (unsigned c = 0; c < bpp; c++)
				*dst++ = src[c];
		}
	}
	return raw;
}

} // namespace

void writeChunk(std::string &png, const std::string &chunk_str)
{
	put_be32(png, (u32)(chunk_str.size() - 4));
	png += chunk_str;
	put_be32(png, (u32)crc32(0, reinterpret_cast<const Bytef *>(chunk_str.data()),
			(uInt)chunk_str.size()));
}

std::string encodePNG(const u8 *data, u32 width, u32 height, s32 compression)
{
	// A PNG must have pixels; the standard forbids a side of 0.
	if (width == 0 || height == 0)
		throw SerializationError("encodePNG: image has no pixels");
	if (width > PNG_MAX_SIDE || height > PNG_MAX_SIDE)
		throw SerializationError("encodePNG: image too large for PNG");
	const size_t max = std::numeric_limits<size_t>::max();
	if ((size_t)width > max / 4 / height || (size_t)width * 4 + 1 > max / height)
		throw SerializationError("encodePNG: image too large for memory");

	const PngColorType type = choose_color_type(data, (size_t)width * height,
			compression);
	const unsigned bpp = type == PNG_GREY ? 1 : type == PNG_RGB ? 3 : 4;

	std::string png = "\x89PNG\r\n\x1a\n";

	std::string ihdr = "IHDR";
	put_be32(ihdr, width);
	put_be32(ihdr, height);
	ihdr += (char)8;     // bit depth
	ihdr += (char)type;
	ihdr += (char)0;     // compression method
	ihdr += (char)0;     // filter method
	ihdr += (char)0;     // no interlace
	writeChunk(png, ihdr);

	std::ostringstream idat(std::ios::binary);
	idat << "IDAT";
	compressZlib(raw_rows(data, width, height, bpp), idat, compression);
	writeChunk(png, idat.str());

	png.append("\0\0\0\0IEND\xae\x42\x60\x82", 12);
	return png;
}
