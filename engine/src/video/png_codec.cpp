// PNG reading and writing through libpng. libpng reports errors by a long
// jump back to the codec; nothing with a destructor may live in a frame
// between the setjmp and a libpng call, so those frames hold plain data and
// release it by hand.
#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string>

#include <png.h>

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

// The error pointer libpng hands to the callbacks: the file's name.
struct PngFileName
{
	const c8 *Name;
};

void png_codec_error(png_structp png, png_const_charp message)
{
	{
		// Destroyed before the jump, which skips destructors.
		const auto *file = static_cast<const PngFileName *>(png_get_error_ptr(png));
		const std::string text = std::string("PNG fatal error for ") + (file ? file->Name : "") +
				": " + (message ? message : "");
		os::Printer::log(text.c_str(), ELL_ERROR);
	}
	png_longjmp(png, 1);
}

void png_codec_warning(png_structp png, png_const_charp message)
{
	const auto *file = static_cast<const PngFileName *>(png_get_error_ptr(png));
	const std::string text = std::string("PNG warning for ") + (file ? file->Name : "") + ": " +
			(message ? message : "");
	os::Printer::log(text.c_str(), ELL_WARNING);
}

void png_codec_read(png_structp png, png_bytep data, png_size_t length)
{
	auto *file = static_cast<io::IReadFile *>(png_get_io_ptr(png));
	if (file->read(data, length) != length)
		png_error(png, "Read Error");
}

void png_codec_write(png_structp png, png_bytep data, png_size_t length)
{
	auto *file = static_cast<io::IWriteFile *>(png_get_io_ptr(png));
	if (file->write(data, length) != length)
		png_error(png, "Write Error");
}

void png_codec_flush(png_structp) {}

class CImageLoaderPng : public IImageLoader
{
public:
	bool isALoadableFileExtension(const core::string<c8> &filename) const override
	{
		return core::isFileExtension(filename, "png") > 0;
	}

	bool isALoadableFileFormat(io::IReadFile *file) const override
	{
		if (!file)
			return false;
		png_byte signature[8];
		if (file->read(signature, 8) != 8)
			return false;
		return png_sig_cmp(signature, 0, 8) == 0;
	}

	IImage *loadImage(io::IReadFile *file) const override;
};

// Everything a failed read must release, outside the frame that jumps.
struct PngReadState
{
	png_structp Png = nullptr;
	png_infop Info = nullptr;
	png_bytep *Rows = nullptr;
	CImage *Image = nullptr;

	void release()
	{
		png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr);
		delete[] Rows;
		Rows = nullptr;
		if (Image)
			Image->drop();
		Image = nullptr;
	}
};

// Returns false after a libpng error (already logged) or a refused size.
bool png_decode(PngReadState &state, io::IReadFile *file, const io::path &name)
{
	png_structp png = state.Png;
	png_infop info = state.Info;
	if (setjmp(png_jmpbuf(png)))
		return false;

	png_set_read_fn(png, file, png_codec_read);
	png_set_sig_bytes(png, 8);
	// Ancillary chunks the decode does not use are skipped unread, and no
	// chunk may make libpng allocate more than this: a hostile length
	// field must not cost gigabytes.
	static const png_byte k_png_ignored_chunks[] = "bKGD\0cHRM\0eXIf\0hIST\0iCCP\0iTXt\0oFFs\0"
			"pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sTER\0tEXt\0tIME\0zTXt";
	png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
	png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, k_png_ignored_chunks,
			sizeof(k_png_ignored_chunks) / 5);
	png_set_chunk_malloc_max(png, 8u << 20);
	png_read_info(png, info);

	png_uint_32 width = 0, height = 0;
	int bit_depth = 0, color_type = 0;
	png_get_IHDR(png, info, &width, &height, &bit_depth, &color_type, nullptr, nullptr, nullptr);
	if (width > MaxDecodedImageSide || height > MaxDecodedImageSide)
		png_error(png, "Unreasonable size");

	if (color_type == PNG_COLOR_TYPE_PALETTE)
		png_set_palette_to_rgb(png);
	if (bit_depth < 8) {
		if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA)
			png_set_expand_gray_1_2_4_to_8(png);
		else
			png_set_packing(png);
	}
	if (png_get_valid(png, info, PNG_INFO_tRNS))
		png_set_tRNS_to_alpha(png);
	if (bit_depth == 16)
		png_set_strip_16(png);
	if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA)
		png_set_gray_to_rgb(png);
	int intent;
	double gamma = 0.45455;
	if (png_get_sRGB(png, info, &intent))
		png_set_gamma(png, 2.2, 0.45455);
	else if (png_get_gAMA(png, info, &gamma))
		png_set_gamma(png, 2.2, gamma);
	else
		png_set_gamma(png, 2.2, 0.45455);

	// Interlaced files are read whole, all passes combined.
	png_set_interlace_handling(png);
	png_read_update_info(png, info);
	png_get_IHDR(png, info, &width, &height, &bit_depth, &color_type, nullptr, nullptr, nullptr);

	ECOLOR_FORMAT format = ECF_R8G8B8;
	if (color_type == PNG_COLOR_TYPE_RGB_ALPHA) {
		png_set_bgr(png);
		format = ECF_A8R8G8B8;
	}
	if (!decodedImageFitsBudget(format, width, height, name))
		return false;
	// The image's rows must be exactly what libpng writes per row.
	if (png_get_rowbytes(png, info) != size_t(width) * getBytesPerPixelOfFormat(format))
		png_error(png, "Unexpected row size after transformations");
	state.Image = createImageChecked(format, core::dimension2d<u32>(width, height));
	if (!state.Image)
		return false;
	state.Rows = new png_bytep[height];
	u8 *data = static_cast<u8 *>(state.Image->getData());
	for (u32 y = 0; y < height; ++y)
		state.Rows[y] = data + size_t(y) * state.Image->getPitch();
	png_read_image(png, state.Rows);
	png_read_end(png, nullptr);
	return true;
}

IImage *CImageLoaderPng::loadImage(io::IReadFile *file) const
{
	if (!file)
		return nullptr;
	const io::path &name = file->getFileName();
	png_byte signature[8];
	if (file->read(signature, 8) != 8) {
		os::Printer::log("LOAD PNG: can't read file (filesize < 8)", name, ELL_ERROR);
		return nullptr;
	}
	if (png_sig_cmp(signature, 0, 8) != 0) {
		os::Printer::log("LOAD PNG: not really a png (wrong signature)", name, ELL_ERROR);
		return nullptr;
	}
	PngFileName error_name{name.c_str()};
	PngReadState state;
	state.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error_name, png_codec_error,
			png_codec_warning);
	if (!state.Png) {
		os::Printer::log("LOAD PNG: Internal PNG create read struct failure", name, ELL_ERROR);
		return nullptr;
	}
	state.Info = png_create_info_struct(state.Png);
	if (!state.Info) {
		os::Printer::log("LOAD PNG: Internal PNG create info struct failure", name, ELL_ERROR);
		state.release();
		return nullptr;
	}
	if (!png_decode(state, file, name)) {
		state.release();
		return nullptr;
	}
	CImage *image = state.Image;
	state.Image = nullptr;
	state.release();
	return image;
}

class CImageWriterPNG : public IImageWriter
{
public:
	bool isAWriteableFileExtension(const core::string<c8> &filename) const override
	{
		return core::isFileExtension(filename, "png") > 0;
	}

	bool writeImage(io::IWriteFile *file, IImage *image, u32 param) const override;
};

struct PngWriteState
{
	png_structp Png = nullptr;
	png_infop Info = nullptr;
	u8 *Pixels = nullptr;
	png_bytep *Rows = nullptr;

	void release()
	{
		png_destroy_write_struct(&Png, Info ? &Info : nullptr);
		delete[] Pixels;
		delete[] Rows;
		Pixels = nullptr;
		Rows = nullptr;
	}
};

bool png_encode(PngWriteState &state, io::IWriteFile *file, IImage *image, u32 line_bytes)
{
	png_structp png = state.Png;
	if (setjmp(png_jmpbuf(png)))
		return false;
	png_set_write_fn(png, file, png_codec_write, png_codec_flush);
	const ECOLOR_FORMAT format = image->getColorFormat();
	const bool with_alpha = format == ECF_A1R5G5B5 || format == ECF_A8R8G8B8;
	const u32 width = image->getDimension().Width, height = image->getDimension().Height;
	png_set_IHDR(png, state.Info, width, height, 8,
			with_alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
			PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);

	state.Pixels = new u8[size_t(line_bytes) * height];
	state.Rows = new png_bytep[height];
	// Row by row: the image's pitch need not be the packed row length.
	const u8 *src = static_cast<const u8 *>(image->getData());
	for (u32 y = 0; y < height; ++y) {
		u8 *row = state.Pixels + size_t(y) * line_bytes;
		const u8 *srow = src + size_t(y) * image->getPitch();
		const s32 n = static_cast<s32>(width);
		switch (format) {
		case ECF_A1R5G5B5:
			CColorConverter::convert_A1R5G5B5toA8R8G8B8(srow, n, row);
			break;
		case ECF_R5G6B5:
			CColorConverter::convert_R5G6B5toR8G8B8(srow, n, row);
			break;
		default:
			std::memcpy(row, srow, line_bytes);
			break;
		}
		state.Rows[y] = row;
	}
	png_set_rows(png, state.Info, state.Rows);
	png_write_png(png, state.Info, with_alpha ? PNG_TRANSFORM_BGR : PNG_TRANSFORM_IDENTITY, nullptr);
	return true;
}

bool CImageWriterPNG::writeImage(io::IWriteFile *file, IImage *image, u32 param) const
{
	if (!file || !image)
		return false;
	const io::path &name = file->getFileName();
	const ECOLOR_FORMAT format = image->getColorFormat();
	u32 pixel_bytes;
	switch (format) {
	case ECF_A1R5G5B5:
	case ECF_A8R8G8B8:
		pixel_bytes = 4;
		break;
	case ECF_R5G6B5:
	case ECF_R8G8B8:
		pixel_bytes = 3;
		break;
	default:
		os::Printer::log("CImageWriterPNG does not support image format",
				ColorFormatNames[std::min<u32>(format, ECF_UNKNOWN)], ELL_WARNING);
		return false;
	}
	if (!image->getData() || image->getDimension().Width == 0 || image->getDimension().Height == 0) {
		os::Printer::log("PNGWriter: image has no pixels", name, ELL_ERROR);
		return false;
	}
	PngFileName error_name{name.c_str()};
	PngWriteState state;
	state.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error_name, png_codec_error,
			png_codec_warning);
	if (!state.Png) {
		os::Printer::log("PNGWriter: Internal PNG create write struct failure", name, ELL_ERROR);
		return false;
	}
	state.Info = png_create_info_struct(state.Png);
	if (!state.Info) {
		os::Printer::log("PNGWriter: Internal PNG create info struct failure", name, ELL_ERROR);
		state.release();
		return false;
	}
	const bool written = png_encode(state, file, image, image->getDimension().Width * pixel_bytes);
	state.release();
	return written;
}

} // namespace

IImageLoader *createImageLoaderPNG()
{
	return new CImageLoaderPng();
}

IImageWriter *createImageWriterPNG()
{
	return new CImageWriterPNG();
}

} // namespace video
} // namespace engine
