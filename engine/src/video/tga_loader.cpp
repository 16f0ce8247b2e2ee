// TGA decoding: uncompressed and run-length data, colour-mapped, grey and
// true-colour pixels, either row order. Every read is checked: a file that
// ends early is refused, never decoded from stale bytes.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/file_extension.h"
#include "engine/os/logger.h"
#include "engine/video/color_converter.h"
#include "engine/video/image.h"
#include "engine/video/image_codecs.h"

namespace engine
{
namespace video
{
namespace
{

struct STGAHeader
{
	u8 IdLength;
	u8 ColorMapType;
	u8 ImageType;
	u16 FirstEntryIndex;
	u16 ColorMapLength;
	u8 ColorMapEntrySize;
	u16 XOrigin;
	u16 YOrigin;
	u16 ImageWidth;
	u16 ImageHeight;
	u8 PixelDepth;
	u8 ImageDescriptor;
};

constexpr u8 k_tga_signature[18] = {'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O', 'N', '-', 'X',
	'F', 'I', 'L', 'E', '.', 0};
// Indices a short colour map does not cover show as this.
constexpr u32 k_tga_missing_entry = 0xFFFF00CDu;

STGAHeader parseTgaHeader(const u8 *b)
{
	auto le16 = [b](int at) { return static_cast<u16>(b[at] | b[at + 1] << 8); };
	return STGAHeader{b[0], b[1], b[2], le16(3), le16(5), b[7], le16(8), le16(10), le16(12),
		le16(14), b[16], b[17]};
}

bool readAll(io::IReadFile *file, void *buffer, size_t bytes)
{
	return bytes == 0 || file->read(buffer, bytes) == bytes;
}

void logTruncated(io::IReadFile *file)
{
	os::Printer::log("TGA file ends early", file->getFileName(), ELL_ERROR);
}

class CImageLoaderTGA : public IImageLoader
{
public:
	bool isALoadableFileExtension(const core::string<c8> &filename) const override
	{
		return core::isFileExtension(filename, "tga") > 0;
	}

	bool isALoadableFileFormat(io::IReadFile *file) const override
	{
		if (!file)
			return false;
		const long size = file->getSize();
		u8 footer[26] = {};
		if (size < 26 || !file->seek(size - 26))
			return false;
		file->read(footer, sizeof(footer));
		return std::memcmp(footer + 8, k_tga_signature, sizeof(k_tga_signature)) == 0;
	}

	IImage *loadImage(io::IReadFile *file) const override;

private:
	// Run-length packets into a cleared buffer; false when the file ends
	// inside the data.
	bool loadCompressedImage(io::IReadFile *file, u8 *data, size_t size, u32 bpp) const;
};

bool CImageLoaderTGA::loadCompressedImage(io::IReadFile *file, u8 *data, size_t size, u32 bpp) const
{
	size_t pos = 0;
	while (pos < size) {
		u8 header = 0;
		if (file->read(&header, 1) != 1)
			return false;
		if (header < 128) {
			const size_t bytes = (size_t(header) + 1) * bpp;
			if (pos + bytes > size) {
				os::Printer::log("Compressed TGA file RAW chunk tries writing beyond buffer",
						file->getFileName(), ELL_WARNING);
				return true;
			}
			if (!readAll(file, data + pos, bytes))
				return false;
			pos += bytes;
		} else {
			const u32 count = header - 127;
			if (pos + bpp > size) {
				os::Printer::log("Compressed TGA file RLE headertries writing beyond buffer",
						file->getFileName(), ELL_WARNING);
				return true;
			}
			if (!readAll(file, data + pos, bpp))
				return false;
			const u8 *pixel = data + pos;
			pos += bpp;
			for (u32 i = 1; i < count; ++i) {
				if (pos + bpp <= size)
					std::memcpy(data + pos, pixel, bpp);
				pos += bpp;
			}
		}
	}
	return true;
}

IImage *CImageLoaderTGA::loadImage(io::IReadFile *file) const
{
	if (!file)
		return nullptr;
	const io::path &name = file->getFileName();
	u8 raw_header[18];
	if (!readAll(file, raw_header, sizeof(raw_header))) {
		logTruncated(file);
		return nullptr;
	}
	const STGAHeader header = parseTgaHeader(raw_header);
	if (header.ImageWidth > MaxDecodedImageSide || header.ImageHeight > MaxDecodedImageSide) {
		os::Printer::log("Image dimensions too large in file", name, ELL_ERROR);
		return nullptr;
	}
	if (header.ImageWidth == 0 || header.ImageHeight == 0) {
		os::Printer::log("TGA image has no pixels (zero width or height)", name, ELL_ERROR);
		return nullptr;
	}
	if (header.PixelDepth == 0 || header.PixelDepth > 32) {
		os::Printer::log("Unsupported TGA format", name, ELL_ERROR);
		return nullptr;
	}

	if (header.IdLength && !file->seek(header.IdLength, true)) {
		logTruncated(file);
		return nullptr;
	}

	// Colour map: read into a buffer of its own, converted into a palette
	// that every 8-bit index can address.
	std::vector<u32> palette;
	if (header.ColorMapType) {
		const u8 entry_bits = header.ColorMapEntrySize;
		if (entry_bits != 15 && entry_bits != 16 && entry_bits != 24 && entry_bits != 32) {
			os::Printer::log("Unsupported TGA colour map entry size", name, ELL_ERROR);
			return nullptr;
		}
		const u32 entry_bytes = (entry_bits + 7) / 8;
		std::vector<u8> map(size_t(header.ColorMapLength) * entry_bytes);
		if (!readAll(file, map.data(), map.size())) {
			logTruncated(file);
			return nullptr;
		}
		palette.assign(std::max<size_t>(256, header.ColorMapLength), k_tga_missing_entry);
		for (u32 i = 0; i < header.ColorMapLength; ++i) {
			const u8 *e = map.data() + size_t(i) * entry_bytes;
			if (entry_bytes == 4) {
				std::memcpy(&palette[i], e, 4);
			} else if (entry_bytes == 3) {
				palette[i] = 0xFF000000u | u32(e[2]) << 16 | u32(e[1]) << 8 | e[0];
			} else {
				u16 word = static_cast<u16>(e[0] | e[1] << 8);
				// 15-bit entries carry no alpha: they are opaque.
				if (entry_bits == 15)
					word |= 0x8000;
				CColorConverter::convert_A1R5G5B5toA8R8G8B8(&word, 1, &palette[i]);
			}
		}
	}

	const u8 type = header.ImageType;
	if (type != 1 && type != 2 && type != 3 && type != 10) {
		os::Printer::log("Unsupported TGA file type", name, ELL_ERROR);
		return nullptr;
	}
	ECOLOR_FORMAT format;
	switch (header.PixelDepth) {
	case 8:
		format = type == 3 ? ECF_R8G8B8 : ECF_A8R8G8B8;
		break;
	case 16:
		format = ECF_A1R5G5B5;
		break;
	case 24:
		format = ECF_R8G8B8;
		break;
	case 32:
		format = ECF_A8R8G8B8;
		break;
	default:
		os::Printer::log("Unsupported TGA format", name, ELL_ERROR);
		return nullptr;
	}
	const u32 width = header.ImageWidth, height = header.ImageHeight;
	if (!decodedImageFitsBudget(format, width, height, name))
		return nullptr;

	const u32 bpp = header.PixelDepth / 8;
	// A file too short for its pixels is refused before their buffer is
	// made: a few header bytes must not cost hundreds of megabytes. Run-
	// length data needs at least one packet of 1 + bpp bytes per 128 pixels.
	const u64 pixel_count = u64(width) * height;
	const u64 least_bytes = type == 10 ? (pixel_count + 127) / 128 * (1 + bpp) : pixel_count * bpp;
	if (file->getSize() - file->getPos() < static_cast<long>(least_bytes)) {
		logTruncated(file);
		return nullptr;
	}
	// Cleared first: pixels a stopped run-length decode never reaches are
	// black, not old heap contents.
	std::vector<u8> pixels(size_t(width) * height * bpp);
	const bool complete = type == 10 ? loadCompressedImage(file, pixels.data(), pixels.size(), bpp)
	                                 : readAll(file, pixels.data(), pixels.size());
	if (!complete) {
		logTruncated(file);
		return nullptr;
	}

	CImage *image = createImageChecked(format, core::dimension2d<u32>(width, height));
	if (!image)
		return nullptr;
	const bool flip = (header.ImageDescriptor & 0x20) == 0;
	const s32 w = static_cast<s32>(width), h = static_cast<s32>(height);
	u8 *out = static_cast<u8 *>(image->getData());
	const u8 *pal = palette.empty() ? nullptr : reinterpret_cast<const u8 *>(palette.data());
	switch (header.PixelDepth) {
	case 8:
		if (type == 3)
			CColorConverter::convert8BitTo24Bit(pixels.data(), out, w, h, nullptr, 0, flip);
		else
			CColorConverter::convert8BitTo32Bit(pixels.data(), out, w, h, pal, 0, flip);
		break;
	case 16:
		CColorConverter::convert16BitTo16Bit(reinterpret_cast<const s16 *>(pixels.data()),
				reinterpret_cast<s16 *>(out), w, h, 0, flip);
		break;
	case 24:
		CColorConverter::convert24BitTo24Bit(pixels.data(), out, w, h, 0, flip, true);
		break;
	default:
		CColorConverter::convert32BitTo32Bit(reinterpret_cast<const s32 *>(pixels.data()),
				reinterpret_cast<s32 *>(out), w, h, 0, flip);
		break;
	}
	return image;
}

} // namespace

IImageLoader *createImageLoaderTGA()
{
	return new CImageLoaderTGA();
}

} // namespace video
} // namespace engine
