// JPEG reading and writing through libjpeg (API version 62). libjpeg's own
// exit handler ends the process; both directions install one that logs and
// jumps back to the codec, which then releases everything by hand (no
// object with a destructor lives across the jump).
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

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

struct JpegErrorManager
{
	jpeg_error_mgr Pub;
	std::jmp_buf Jump;
	const c8 *FileName;
	const c8 *FatalPrefix;
	// One line per file: libjpeg may warn once per damaged block.
	bool Logged;
	// The data ended before the image did (libjpeg then pads with grey).
	bool EndedEarly;
};

void jpeg_codec_log(j_common_ptr cinfo)
{
	auto *err = reinterpret_cast<JpegErrorManager *>(cinfo->err);
	if (err->Logged)
		return;
	err->Logged = true;
	char message[JMSG_LENGTH_MAX];
	(*cinfo->err->format_message)(cinfo, message);
	const std::string text = std::string(err->FatalPrefix) + err->FileName;
	os::Printer::log(text.c_str(), message, ELL_ERROR);
}

void jpeg_codec_exit(j_common_ptr cinfo)
{
	jpeg_codec_log(cinfo);
	std::longjmp(reinterpret_cast<JpegErrorManager *>(cinfo->err)->Jump, 1);
}

void jpeg_codec_emit(j_common_ptr cinfo, int level)
{
	// Only warnings (level -1) are worth a line; trace messages are not.
	if (level >= 0)
		return;
	auto *err = reinterpret_cast<JpegErrorManager *>(cinfo->err);
	cinfo->err->num_warnings++;
	jpeg_codec_log(cinfo);
	// The data ended: the rest would be grey padding, and decoding it for
	// a file that claims a large size costs time for nothing.
	if (cinfo->err->msg_code == JWRN_JPEG_EOF) {
		err->EndedEarly = true;
		std::longjmp(err->Jump, 1);
	}
}

void jpeg_codec_install_errors(JpegErrorManager &err, const c8 *name, const c8 *prefix)
{
	jpeg_std_error(&err.Pub);
	err.Pub.error_exit = jpeg_codec_exit;
	err.Pub.output_message = jpeg_codec_log;
	err.Pub.emit_message = jpeg_codec_emit;
	err.FileName = name;
	err.FatalPrefix = prefix;
	err.Logged = false;
	err.EndedEarly = false;
}

class CImageLoaderJPG : public IImageLoader
{
public:
	bool isALoadableFileExtension(const core::string<c8> &filename) const override
	{
		return core::isFileExtension(filename, "jpg", "jpeg") > 0;
	}

	bool isALoadableFileFormat(io::IReadFile *file) const override
	{
		if (!file || !file->seek(0))
			return false;
		u8 start[3];
		if (file->read(start, 3) != 3)
			return false;
		return start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF;
	}

	IImage *loadImage(io::IReadFile *file) const override;
};

struct JpegReadState
{
	jpeg_decompress_struct Info;
	JpegErrorManager Err;
	bool Created = false;
	u8 *Input = nullptr;
	u8 *Output = nullptr;
	JSAMPROW *Rows = nullptr;

	void release()
	{
		if (Created)
			jpeg_destroy_decompress(&Info);
		Created = false;
		delete[] Input;
		delete[] Output;
		delete[] Rows;
		Input = Output = nullptr;
		Rows = nullptr;
	}
};

// The decoded pixels in state.Output (width x components x height) or
// false after a logged failure.
bool jpeg_decode(JpegReadState &state, size_t input_size, const io::path &name)
{
	jpeg_decompress_struct &info = state.Info;
	if (setjmp(state.Err.Jump))
		return false;
	jpeg_create_decompress(&info);
	state.Created = true;
	// Progressive files keep every coefficient of the image in memory:
	// beyond this libjpeg fails instead of allocating on.
	info.mem->max_memory_to_use = static_cast<long>(2 * CImage::MaxImageBytes);
	jpeg_mem_src(&info, state.Input, static_cast<unsigned long>(input_size));
	jpeg_read_header(&info, TRUE);

	// CMYK files are mostly stored as YCCK (Adobe's transform), which
	// libjpeg turns into CMYK but not into RGB.
	if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
		info.out_color_space = JCS_CMYK;
		info.out_color_components = 4;
	} else {
		info.out_color_space = JCS_RGB;
		info.out_color_components = 3;
	}
	info.output_gamma = 2.2;
	info.do_fancy_upsampling = FALSE;

	if (info.image_width > MaxDecodedImageSide || info.image_height > MaxDecodedImageSide) {
		os::Printer::log("Image dimensions too large in file", name, ELL_ERROR);
		return false;
	}
	if (!decodedImageFitsBudget(ECF_R8G8B8, info.image_width, info.image_height, name))
		return false;

	jpeg_start_decompress(&info);
	const u32 width = info.output_width, height = info.output_height;
	const u32 components = static_cast<u32>(info.output_components);
	if (components != 3 && components != 4) {
		os::Printer::log("JPEG output has an unexpected number of colour components", name, ELL_ERROR);
		return false;
	}
	const size_t row_bytes = size_t(width) * components;
	state.Output = new u8[row_bytes * height];
	state.Rows = new JSAMPROW[height];
	for (u32 y = 0; y < height; ++y)
		state.Rows[y] = state.Output + y * row_bytes;
	while (info.output_scanline < info.output_height) {
		if (jpeg_read_scanlines(&info, &state.Rows[info.output_scanline],
				info.output_height - info.output_scanline) == 0)
			break;
	}
	jpeg_finish_decompress(&info);
	// A file cut short decodes into grey padding: refuse it (the warning
	// that said so is the one line logged).
	return !state.Err.EndedEarly && info.output_scanline == info.output_height;
}

IImage *CImageLoaderJPG::loadImage(io::IReadFile *file) const
{
	if (!file)
		return nullptr;
	const io::path &name = file->getFileName();
	const long size = file->getSize();
	JpegReadState state;
	jpeg_codec_install_errors(state.Err, name.c_str(), "JPEG FATAL ERROR in ");
	state.Info.err = &state.Err.Pub;
	if (size <= 0 || !file->seek(0)) {
		os::Printer::log("JPEG file is empty or cannot be read", name, ELL_ERROR);
		return nullptr;
	}
	// Decoded from memory: a file larger than any image it could hold is
	// refused before it is read.
	if (static_cast<unsigned long>(size) > CImage::MaxImageBytes) {
		os::Printer::log("JPEG file is larger than the image memory budget", name, ELL_ERROR);
		return nullptr;
	}
	state.Input = new u8[static_cast<size_t>(size)];
	if (file->read(state.Input, static_cast<size_t>(size)) != static_cast<size_t>(size)) {
		os::Printer::log("JPEG file could not be read whole", name, ELL_ERROR);
		state.release();
		return nullptr;
	}
	if (!jpeg_decode(state, static_cast<size_t>(size), name)) {
		state.release();
		return nullptr;
	}
	const u32 width = state.Info.output_width, height = state.Info.output_height;
	const bool cmyk = state.Info.out_color_space == JCS_CMYK;
	CImage *image = nullptr;
	if (!cmyk) {
		image = new CImage(ECF_R8G8B8, core::dimension2d<u32>(width, height), state.Output, true, true);
		state.Output = nullptr;
	} else {
		image = createImageChecked(ECF_R8G8B8, core::dimension2d<u32>(width, height));
		if (image) {
			u8 *d = static_cast<u8 *>(image->getData());
			const u8 *s = state.Output;
			for (size_t i = 0, n = size_t(width) * height; i < n; ++i, s += 4, d += 3) {
				// Adobe's CMYK is stored inverted: each of the first three
				// bytes is already its RGB channel before the black.
				const f32 k = s[3] / 255.0f;
				d[0] = static_cast<u8>(s[0] * k);
				d[1] = static_cast<u8>(s[1] * k);
				d[2] = static_cast<u8>(s[2] * k);
			}
		}
	}
	state.release();
	return image;
}

// Output through the write file in blocks of 4096 bytes.
constexpr size_t k_jpeg_out_block = 4096;

struct JpegDestination
{
	jpeg_destination_mgr Pub;
	io::IWriteFile *File;
	JOCTET Buffer[k_jpeg_out_block];
};

void jpeg_dest_init(j_compress_ptr cinfo)
{
	auto *dest = reinterpret_cast<JpegDestination *>(cinfo->dest);
	dest->Pub.next_output_byte = dest->Buffer;
	dest->Pub.free_in_buffer = k_jpeg_out_block;
}

boolean jpeg_dest_empty(j_compress_ptr cinfo)
{
	auto *dest = reinterpret_cast<JpegDestination *>(cinfo->dest);
	if (dest->File->write(dest->Buffer, k_jpeg_out_block) != k_jpeg_out_block)
		ERREXIT(cinfo, JERR_FILE_WRITE);
	dest->Pub.next_output_byte = dest->Buffer;
	dest->Pub.free_in_buffer = k_jpeg_out_block;
	return TRUE;
}

void jpeg_dest_term(j_compress_ptr cinfo)
{
	auto *dest = reinterpret_cast<JpegDestination *>(cinfo->dest);
	const size_t used = k_jpeg_out_block - dest->Pub.free_in_buffer;
	if (used && dest->File->write(dest->Buffer, used) != used)
		ERREXIT(cinfo, JERR_FILE_WRITE);
}

class CImageWriterJPG : public IImageWriter
{
public:
	bool isAWriteableFileExtension(const core::string<c8> &filename) const override
	{
		return core::isFileExtension(filename, "jpg", "jpeg") > 0;
	}

	bool writeImage(io::IWriteFile *file, IImage *image, u32 param) const override;
};

struct JpegWriteState
{
	jpeg_compress_struct Info;
	JpegErrorManager Err;
	JpegDestination Dest;
	bool Created = false;
	u8 *Row = nullptr;

	void release()
	{
		if (Created)
			jpeg_destroy_compress(&Info);
		Created = false;
		delete[] Row;
		Row = nullptr;
	}
};

typedef void (*JpegRowConverter)(const void *, s32, void *);

bool jpeg_encode(JpegWriteState &state, io::IWriteFile *file, IImage *image, u32 quality,
		JpegRowConverter convert)
{
	jpeg_compress_struct &info = state.Info;
	if (setjmp(state.Err.Jump))
		return false;
	jpeg_create_compress(&info);
	state.Created = true;
	state.Dest.File = file;
	state.Dest.Pub.init_destination = jpeg_dest_init;
	state.Dest.Pub.empty_output_buffer = jpeg_dest_empty;
	state.Dest.Pub.term_destination = jpeg_dest_term;
	info.dest = &state.Dest.Pub;

	const u32 width = image->getDimension().Width, height = image->getDimension().Height;
	info.image_width = width;
	info.image_height = height;
	info.input_components = 3;
	info.in_color_space = JCS_RGB;
	jpeg_set_defaults(&info);
	jpeg_set_quality(&info, static_cast<int>(std::min<u32>(quality ? quality : 75, 100)), TRUE);
	jpeg_start_compress(&info, TRUE);

	state.Row = new u8[size_t(width) * 3];
	const u8 *src = static_cast<const u8 *>(image->getData());
	while (info.next_scanline < info.image_height) {
		convert(src + size_t(info.next_scanline) * image->getPitch(), static_cast<s32>(width), state.Row);
		JSAMPROW row = state.Row;
		jpeg_write_scanlines(&info, &row, 1);
	}
	jpeg_finish_compress(&info);
	return true;
}

bool CImageWriterJPG::writeImage(io::IWriteFile *file, IImage *image, u32 param) const
{
	if (!file || !image)
		return false;
	const ECOLOR_FORMAT format = image->getColorFormat();
	JpegRowConverter convert = nullptr;
	switch (format) {
	case ECF_A1R5G5B5:
		convert = CColorConverter::convert_A1R5G5B5toR8G8B8;
		break;
	case ECF_R5G6B5:
		convert = CColorConverter::convert_R5G6B5toR8G8B8;
		break;
	case ECF_R8G8B8:
		convert = CColorConverter::convert_R8G8B8toR8G8B8;
		break;
	case ECF_A8R8G8B8:
		convert = CColorConverter::convert_A8R8G8B8toR8G8B8;
		break;
	default:
		os::Printer::log("writeJPEGFile does not support image format",
				ColorFormatNames[std::min<u32>(format, ECF_UNKNOWN)], ELL_WARNING);
		return false;
	}
	const io::path &name = file->getFileName();
	if (!image->getData() || image->getDimension().Width == 0 || image->getDimension().Height == 0) {
		os::Printer::log("writeJPEGFile: image has no pixels", name, ELL_ERROR);
		return false;
	}
	JpegWriteState state;
	jpeg_codec_install_errors(state.Err, name.c_str(), "JPEG error while writing ");
	state.Info.err = &state.Err.Pub;
	const bool written = jpeg_encode(state, file, image, param, convert);
	state.release();
	return written;
}

} // namespace

IImageLoader *createImageLoaderJPG()
{
	return new CImageLoaderJPG();
}

IImageWriter *createImageWriterJPG()
{
	return new CImageWriterJPG();
}

} // namespace video
} // namespace engine
