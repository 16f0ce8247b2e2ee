// The in-memory image and its blitter.
#include "engine/video/image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/os/logger.h"
#include "engine/video/color_converter.h"

namespace engine
{
namespace video
{

const c8 *const ColorFormatNames[ECF_UNKNOWN + 2] = {"A1R5G5B5", "R5G6B5", "R8G8B8",
	"A8R8G8B8", "R16F", "G16R16F", "A16B16G16R16F", "R32F", "G32R32F", "A32B32G32R32F", "R8",
	"R8G8", "R16", "R16G16", "A2R10G10B10", "D16", "D24", "D32", "D24S8", "UNKNOWN", nullptr};

u32 getBytesPerPixelOfFormat(ECOLOR_FORMAT format)
{
	static const u8 k_bytes_per_pixel[ECF_UNKNOWN + 1] = {
		2, 2, 3, 4, 2, 4, 8, 4, 8, 16, 1, 2, 2, 4, 4, 2, 4, 4, 4, 0};
	const u32 index = static_cast<u32>(format);
	return index <= ECF_UNKNOWN ? k_bytes_per_pixel[index] : 0;
}

namespace
{

inline u16 image_load16(const u8 *p)
{
	u16 v;
	std::memcpy(&v, p, 2);
	return v;
}
inline u32 image_load32(const u8 *p)
{
	u32 v;
	std::memcpy(&v, p, 4);
	return v;
}
inline void image_store16(u8 *p, u16 v) { std::memcpy(p, &v, 2); }
inline void image_store32(u8 *p, u32 v) { std::memcpy(p, &v, 4); }

inline u16 image_pack_a1r5g5b5(u32 c)
{
	return static_cast<u16>((c >> 31) << 15 | ((c >> 19) & 0x1F) << 10 | ((c >> 11) & 0x1F) << 5 |
			((c >> 3) & 0x1F));
}
inline u16 image_pack_r5g6b5(u32 c)
{
	return static_cast<u16>(((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F));
}
inline u32 image_unpack_a1r5g5b5(u32 c)
{
	const u32 r = (c >> 10) & 0x1F, g = (c >> 5) & 0x1F, b = c & 0x1F;
	return ((c & 0x8000) ? 0xFF000000u : 0u) | ((r << 3) | (r >> 2)) << 16 |
			((g << 3) | (g >> 2)) << 8 | ((b << 3) | (b >> 2));
}

// s over d by s's alpha on a 0-256 scale, red and blue computed together
// in one word; the result takes s's alpha.
inline u32 image_blend_over(u32 s, u32 d)
{
	const u32 alpha = s >> 24;
	if (alpha == 0)
		return d;
	if (alpha == 255)
		return s;
	const u32 a = alpha + (alpha >> 7);
	u32 rb = ((((s & 0x00FF00FFu) - (d & 0x00FF00FFu)) * a) >> 8) + (d & 0x00FF00FFu);
	u32 g = ((((s & 0x0000FF00u) - (d & 0x0000FF00u)) * a) >> 8) + (d & 0x0000FF00u);
	rb &= 0x00FF00FFu;
	g &= 0x0000FF00u;
	return (s & 0xFF000000u) | rb | g;
}

// One rectangle copy between two pixel buffers.
struct SBlitJob
{
	s32 DstX0, DstY0, DstX1, DstY1;
	s32 SrcX0, SrcY0, SrcX1, SrcY1;
	const u8 *Src;
	u8 *Dst;
	u32 Width, Height;
	u32 SrcBytesPerPixel, DstBytesPerPixel;
	u32 SrcPitch, DstPitch;
};

typedef void (*BlitJobFunction)(const SBlitJob &job);

// Runs rule(src pixel, dst pixel) over every pixel of the job.
template <u32 SB, u32 DB, class Rule>
inline void blit_rows(const SBlitJob &job, Rule rule)
{
	const u8 *srow = job.Src;
	u8 *drow = job.Dst;
	for (u32 y = 0; y < job.Height; ++y, srow += job.SrcPitch, drow += job.DstPitch) {
		const u8 *s = srow;
		u8 *d = drow;
		for (u32 x = 0; x < job.Width; ++x, s += SB, d += DB)
			rule(s, d);
	}
}

void executeBlit_TextureCopy_x_to_x(const SBlitJob &job)
{
	const size_t row = static_cast<size_t>(job.Width) * job.DstBytesPerPixel;
	if (job.SrcPitch == job.DstPitch && job.SrcPitch == row) {
		std::memcpy(job.Dst, job.Src, row * job.Height);
		return;
	}
	const u8 *s = job.Src;
	u8 *d = job.Dst;
	for (u32 y = 0; y < job.Height; ++y, s += job.SrcPitch, d += job.DstPitch)
		std::memcpy(d, s, row);
}

void executeBlit_TextureCopy_32_to_16(const SBlitJob &job)
{
	blit_rows<4, 2>(job, [](const u8 *s, u8 *d) {
		const u32 c = image_load32(s);
		const u32 alpha = c >> 24;
		const u32 a = alpha + (alpha >> 7);
		const u32 r = (((c >> 16) & 0xFF) * a) >> 8;
		const u32 g = (((c >> 8) & 0xFF) * a) >> 8;
		const u32 b = ((c & 0xFF) * a) >> 8;
		image_store16(d, static_cast<u16>((alpha >= 128 ? 0x8000 : 0) | (r >> 3) << 10 |
				(g >> 3) << 5 | b >> 3));
	});
}

void executeBlit_TextureCopy_24_to_16(const SBlitJob &job)
{
	blit_rows<3, 2>(job, [](const u8 *s, u8 *d) {
		image_store16(d, static_cast<u16>(0x8000 | (s[0] >> 3) << 10 | (s[1] >> 3) << 5 | s[2] >> 3));
	});
}

void executeBlit_TextureCopy_16_to_32(const SBlitJob &job)
{
	blit_rows<2, 4>(job, [](const u8 *s, u8 *d) { image_store32(d, image_unpack_a1r5g5b5(image_load16(s))); });
}

void executeBlit_TextureCopy_24_to_32(const SBlitJob &job)
{
	blit_rows<3, 4>(job, [](const u8 *s, u8 *d) {
		image_store32(d, 0xFF000000u | u32(s[0]) << 16 | u32(s[1]) << 8 | s[2]);
	});
}

void executeBlit_TextureCopy_16_to_24(const SBlitJob &job)
{
	blit_rows<2, 3>(job, [](const u8 *s, u8 *d) {
		const u32 c = image_unpack_a1r5g5b5(image_load16(s));
		d[0] = static_cast<u8>(c >> 16);
		d[1] = static_cast<u8>(c >> 8);
		d[2] = static_cast<u8>(c);
	});
}

void executeBlit_TextureCopy_32_to_24(const SBlitJob &job)
{
	blit_rows<4, 3>(job, [](const u8 *s, u8 *d) {
		d[0] = s[2];
		d[1] = s[1];
		d[2] = s[0];
	});
}

enum eBlitter
{
	BLITTER_INVALID = 0,
	BLITTER_TEXTURE = 1,
};

// -1 accepts any format, -2 means the same format on both sides.
struct BlitTableRow
{
	eBlitter Operation;
	s32 DestFormat;
	s32 SourceFormat;
	BlitJobFunction Job;
};

const BlitTableRow blitTable[] = {
	{BLITTER_TEXTURE, -2, -2, executeBlit_TextureCopy_x_to_x},
	{BLITTER_TEXTURE, ECF_A1R5G5B5, ECF_A8R8G8B8, executeBlit_TextureCopy_32_to_16},
	{BLITTER_TEXTURE, ECF_A1R5G5B5, ECF_R8G8B8, executeBlit_TextureCopy_24_to_16},
	{BLITTER_TEXTURE, ECF_A8R8G8B8, ECF_A1R5G5B5, executeBlit_TextureCopy_16_to_32},
	{BLITTER_TEXTURE, ECF_A8R8G8B8, ECF_R8G8B8, executeBlit_TextureCopy_24_to_32},
	{BLITTER_TEXTURE, ECF_R8G8B8, ECF_A1R5G5B5, executeBlit_TextureCopy_16_to_24},
	{BLITTER_TEXTURE, ECF_R8G8B8, ECF_A8R8G8B8, executeBlit_TextureCopy_32_to_24},
	{BLITTER_INVALID, -1, -1, nullptr},
};

BlitJobFunction findBlitJob(eBlitter operation, const IImage *dest, const IImage *source)
{
	const s32 destFormat = dest ? static_cast<s32>(dest->getColorFormat()) : -1;
	const s32 sourceFormat = source ? static_cast<s32>(source->getColorFormat()) : -1;
	if (dest && source && destFormat == sourceFormat)
		return executeBlit_TextureCopy_x_to_x;
	for (const BlitTableRow *row = blitTable; row->Operation != BLITTER_INVALID; ++row) {
		if (row->Operation != operation || row->DestFormat == -2)
			continue;
		if ((row->DestFormat == -1 || row->DestFormat == destFormat) &&
				(row->SourceFormat == -1 || row->SourceFormat == sourceFormat))
			return row->Job;
	}
	return nullptr;
}

// 1 when a job ran. Both images must hold pixels; the rectangles are
// clamped into them, so no byte outside either buffer is touched.
s32 Blit(eBlitter operation, IImage *dest, const core::rect<s32> *destClipping,
		const core::vector2d<s32> &destPos, IImage *source, const core::rect<s32> *sourceClipping)
{
	if (!dest || !source || !dest->getData() || !source->getData())
		return 0;
	const BlitJobFunction job_function = findBlitJob(operation, dest, source);
	if (!job_function)
		return 0;

	const s32 sw = static_cast<s32>(source->getDimension().Width);
	const s32 sh = static_cast<s32>(source->getDimension().Height);
	const s32 dw = static_cast<s32>(dest->getDimension().Width);
	const s32 dh = static_cast<s32>(dest->getDimension().Height);
	if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
		return 0;

	core::rect<s32> src(0, 0, sw, sh);
	if (sourceClipping) {
		src.UpperLeftCorner.X = std::clamp(sourceClipping->UpperLeftCorner.X, 0, sw - 1);
		src.UpperLeftCorner.Y = std::clamp(sourceClipping->UpperLeftCorner.Y, 0, sh - 1);
		src.LowerRightCorner.X = std::clamp(sourceClipping->LowerRightCorner.X, 0, sw);
		src.LowerRightCorner.Y = std::clamp(sourceClipping->LowerRightCorner.Y, 0, sh);
	}
	core::rect<s32> clip(0, 0, dw, dh);
	if (destClipping) {
		clip.UpperLeftCorner.X = std::clamp(destClipping->UpperLeftCorner.X, 0, dw - 1);
		clip.UpperLeftCorner.Y = std::clamp(destClipping->UpperLeftCorner.Y, 0, dh - 1);
		clip.LowerRightCorner.X = std::clamp(destClipping->LowerRightCorner.X, clip.UpperLeftCorner.X, dw);
		clip.LowerRightCorner.Y = std::clamp(destClipping->LowerRightCorner.Y, clip.UpperLeftCorner.Y, dh);
	}

	// In 64 bits: positions near the ends of the s32 range must not wrap.
	const s64 placedRight = s64(destPos.X) + src.getWidth();
	const s64 placedBottom = s64(destPos.Y) + src.getHeight();
	const s64 x0 = std::max<s64>(clip.UpperLeftCorner.X, destPos.X);
	const s64 y0 = std::max<s64>(clip.UpperLeftCorner.Y, destPos.Y);
	const s64 x1 = std::min<s64>(clip.LowerRightCorner.X, placedRight);
	const s64 y1 = std::min<s64>(clip.LowerRightCorner.Y, placedBottom);
	if (x1 - x0 <= 0 || y1 - y0 <= 0)
		return 0;

	SBlitJob job;
	job.DstX0 = static_cast<s32>(x0);
	job.DstY0 = static_cast<s32>(y0);
	job.DstX1 = static_cast<s32>(x1);
	job.DstY1 = static_cast<s32>(y1);
	job.SrcX0 = static_cast<s32>(src.UpperLeftCorner.X + x0 - destPos.X);
	job.SrcY0 = static_cast<s32>(src.UpperLeftCorner.Y + y0 - destPos.Y);
	job.Width = static_cast<u32>(x1 - x0);
	job.Height = static_cast<u32>(y1 - y0);
	job.SrcX1 = job.SrcX0 + static_cast<s32>(job.Width);
	job.SrcY1 = job.SrcY0 + static_cast<s32>(job.Height);
	job.SrcBytesPerPixel = source->getBytesPerPixel();
	job.DstBytesPerPixel = dest->getBytesPerPixel();
	job.SrcPitch = source->getPitch();
	job.DstPitch = dest->getPitch();
	job.Src = static_cast<const u8 *>(source->getData()) + size_t(job.SrcY0) * job.SrcPitch +
			size_t(job.SrcX0) * job.SrcBytesPerPixel;
	job.Dst = static_cast<u8 *>(dest->getData()) + size_t(job.DstY0) * job.DstPitch +
			size_t(job.DstX0) * job.DstBytesPerPixel;
	job_function(job);
	return 1;
}

// Rows a caller hands in with their pitch must fit that pitch.
bool image_target_fits(u32 width, u32 bytesPerPixel, u32 pitch)
{
	return bytesPerPixel != 0 && u64(width) * bytesPerPixel <= pitch;
}

} // namespace

bool CImage::getAllocationSize(ECOLOR_FORMAT format, const core::dimension2d<u32> &size,
		size_t &bytes)
{
	const u64 pixels = u64(size.Width) * size.Height;
	const u64 bpp = getBytesPerPixelOfFormat(format);
	if (bpp != 0 && pixels > (UINT64_MAX - 15) / bpp)
		return false;
	const u64 rounded = (pixels * bpp + 15) & ~u64(15);
	if (rounded > MaxImageBytes || u64(size.Width) * bpp > UINT32_MAX)
		return false;
	bytes = static_cast<size_t>(rounded);
	return true;
}

bool CImage::allocate(const core::dimension2d<u32> &size)
{
	size_t bytes = 0;
	if (!getAllocationSize(Format, size, bytes)) {
		const std::string text = "Image of " + std::to_string(size.Width) + " x " +
				std::to_string(size.Height) + " pixels in format " +
				ColorFormatNames[std::min<u32>(Format, ECF_UNKNOWN)] +
				" exceeds the image memory budget of " + std::to_string(MaxImageBytes >> 20) + " MiB";
		os::Printer::log(text.c_str(), ELL_ERROR);
		Size = core::dimension2d<u32>(0, 0);
		Pitch = 0;
		RefusedSize = true;
		return false;
	}
	Data = new u8[bytes];
	DeleteMemory = true;
	return true;
}

CImage::CImage(ECOLOR_FORMAT format, const core::dimension2d<u32> &size) : IImage(format, size)
{
	allocate(size);
}

CImage::CImage(ECOLOR_FORMAT format, const core::dimension2d<u32> &size, void *data,
		bool ownForeignMemory, bool deleteMemory) :
	IImage(format, size)
{
	if (ownForeignMemory) {
		Data = static_cast<u8 *>(data);
		DeleteMemory = deleteMemory;
		if (reinterpret_cast<uintptr_t>(data) % 4 != 0)
			os::Printer::log("CImage created with foreign memory that's not aligned", ELL_WARNING);
		return;
	}
	if (allocate(size) && data)
		std::memcpy(Data, data, size_t(Size.Width) * Size.Height * BytesPerPixel);
}

CImage *createImageChecked(ECOLOR_FORMAT format, const core::dimension2d<u32> &size)
{
	CImage *image = new CImage(format, size);
	if (image->isRefusedSize()) {
		image->drop();
		return nullptr;
	}
	return image;
}

bool decodedImageFitsBudget(ECOLOR_FORMAT format, u32 width, u32 height, const io::path &fileName)
{
	size_t bytes = 0;
	if (CImage::getAllocationSize(format, core::dimension2d<u32>(width, height), bytes))
		return true;
	const std::string text = "Image of " + std::to_string(width) + " x " + std::to_string(height) +
			" pixels exceeds the image memory budget of " +
			std::to_string(CImage::MaxImageBytes >> 20) + " MiB in file";
	os::Printer::log(text.c_str(), fileName, ELL_ERROR);
	return false;
}

SColor CImage::getPixel(u32 x, u32 y) const
{
	if (x >= Size.Width || y >= Size.Height)
		return SColor(0);
	const u8 *p = Data + size_t(y) * Pitch + size_t(x) * BytesPerPixel;
	switch (Format) {
	case ECF_A1R5G5B5:
		return SColor(image_unpack_a1r5g5b5(image_load16(p)));
	case ECF_R5G6B5: {
		const u32 c = image_load16(p);
		return SColor(0xFF, (c >> 11) << 3, ((c >> 5) & 0x3F) << 2, (c & 0x1F) << 3);
	}
	case ECF_R8G8B8:
		return SColor(0xFF, p[0], p[1], p[2]);
	case ECF_A8R8G8B8:
		return SColor(image_load32(p));
	case ECF_UNKNOWN:
		os::Printer::log("IImage::getPixel unknown format.", ELL_WARNING);
		return SColor(0);
	default:
		return SColor(0);
	}
}

void CImage::setPixel(u32 x, u32 y, const SColor &color, bool blend)
{
	if (x >= Size.Width || y >= Size.Height)
		return;
	u8 *p = Data + size_t(y) * Pitch + size_t(x) * BytesPerPixel;
	switch (Format) {
	case ECF_A1R5G5B5:
		image_store16(p, image_pack_a1r5g5b5(color.color));
		break;
	case ECF_R5G6B5:
		image_store16(p, image_pack_r5g6b5(color.color));
		break;
	case ECF_R8G8B8:
		p[0] = static_cast<u8>(color.getRed());
		p[1] = static_cast<u8>(color.getGreen());
		p[2] = static_cast<u8>(color.getBlue());
		break;
	case ECF_A8R8G8B8:
		image_store32(p, blend ? image_blend_over(color.color, image_load32(p)) : color.color);
		break;
	case ECF_UNKNOWN:
		os::Printer::log("IImage::setPixel unknown format.", ELL_WARNING);
		break;
	default:
		break;
	}
}

bool CImage::copyToNoScaling(void *target, u32 width, u32 height, ECOLOR_FORMAT format, u32 pitch)
{
	if (!target || !width || !height || !Size.Width || !Size.Height)
		return false;
	if (width != Size.Width || height != Size.Height || format != Format)
		return false;
	if (pitch == 0)
		pitch = width * BytesPerPixel;
	if (!image_target_fits(width, BytesPerPixel, pitch))
		return false;
	u8 *t = static_cast<u8 *>(target);
	if (pitch == Pitch) {
		std::memcpy(t, Data, size_t(height) * Pitch);
		return true;
	}
	const size_t row = size_t(width) * BytesPerPixel;
	for (u32 y = 0; y < height; ++y) {
		std::memcpy(t + size_t(y) * pitch, Data + size_t(y) * Pitch, row);
		std::memset(t + size_t(y) * pitch + row, 0, pitch - row);
	}
	return true;
}

void CImage::copyToScaling(void *target, u32 width, u32 height, ECOLOR_FORMAT format, u32 pitch)
{
	if (!target || !width || !height || !Size.Width || !Size.Height)
		return;
	const u32 bpp = getBytesPerPixelOfFormat(format);
	if (pitch == 0)
		pitch = width * bpp;
	if (Format == format && Size.Width == width && Size.Height == height) {
		copyToNoScaling(target, width, height, format, pitch);
		return;
	}
	if (!CColorConverter::canConvertFormat(Format, format) || !image_target_fits(width, bpp, pitch))
		return;

	// Per axis: a whole multiple samples each source pixel equally; any
	// other ratio maps the first and last target pixels onto the first and
	// last source pixels.
	auto axis = [](u32 source, u32 target, f32 &step, f32 &start) {
		if (target % source == 0) {
			step = static_cast<f32>(source) / static_cast<f32>(target);
			start = 0.0f;
		} else {
			step = target >= 2 ? static_cast<f32>(source - 1) / static_cast<f32>(target - 1) : 0.0f;
			start = 0.5f;
		}
	};
	f32 sx_step, sx_start, sy_step, sy_start;
	axis(Size.Width, width, sx_step, sx_start);
	axis(Size.Height, height, sy_step, sy_start);

	// Whole multiples repeat each source pixel exactly ratio times: summed
	// float steps of 1/3 fall short of the next pixel now and then.
	const u32 x_ratio = width % Size.Width == 0 ? width / Size.Width : 0;
	const u32 y_ratio = height % Size.Height == 0 ? height / Size.Height : 0;

	u8 *t = static_cast<u8 *>(target);
	f32 sy = sy_start;
	for (u32 y = 0; y < height; ++y) {
		const u32 row = y_ratio ? y / y_ratio : std::min(static_cast<u32>(sy), Size.Height - 1);
		const u8 *srow = Data + size_t(row) * Pitch;
		u8 *drow = t + size_t(y) * pitch;
		f32 sx = sx_start;
		for (u32 x = 0; x < width; ++x) {
			const u32 col = x_ratio ? x / x_ratio : std::min(static_cast<u32>(sx), Size.Width - 1);
			CColorConverter::convert_viaFormat(srow + size_t(col) * BytesPerPixel, Format, 1,
					drow + size_t(x) * bpp, format);
			sx += sx_step;
		}
		sy += sy_step;
	}
}

void CImage::copyToScaling(IImage *target)
{
	if (!target || !target->getData())
		return;
	const core::dimension2d<u32> &size = target->getDimension();
	if (size == Size) {
		if (!Blit(BLITTER_TEXTURE, target, nullptr, core::vector2d<s32>(0, 0), this, nullptr) &&
				CColorConverter::canConvertFormat(Format, target->getColorFormat()))
			copyToScaling(target->getData(), size.Width, size.Height, target->getColorFormat(),
					target->getPitch());
		return;
	}
	copyToScaling(target->getData(), size.Width, size.Height, target->getColorFormat(), 0);
}

void CImage::copyTo(IImage *target, const core::vector2d<s32> &pos)
{
	if (!Blit(BLITTER_TEXTURE, target, nullptr, pos, this, nullptr) && target &&
			target->getData() && pos.X == 0 && pos.Y == 0 &&
			CColorConverter::canConvertFormat(Format, target->getColorFormat()))
		copyToScaling(target->getData(), target->getDimension().Width,
				target->getDimension().Height, target->getColorFormat(), target->getPitch());
}

void CImage::copyTo(IImage *target, const core::vector2d<s32> &pos,
		const core::rect<s32> &sourceRect, const core::rect<s32> *clipRect)
{
	Blit(BLITTER_TEXTURE, target, clipRect, pos, this, &sourceRect);
}

void CImage::copyToScalingBoxFilter(IImage *target, s32 bias, bool blend)
{
	if (!target)
		return;
	const core::dimension2d<u32> dest = target->getDimension();
	if (!dest.Width || !dest.Height || !Size.Width || !Size.Height)
		return;
	const f32 stepX = static_cast<f32>(Size.Width) / static_cast<f32>(dest.Width);
	const f32 stepY = static_cast<f32>(Size.Height) / static_cast<f32>(dest.Height);
	const s32 fx = static_cast<s32>(std::ceil(stepX));
	const s32 fy = static_cast<s32>(std::ceil(stepY));
	f32 sy = 0.0f;
	for (u32 y = 0; y < dest.Height; ++y) {
		f32 sx = 0.0f;
		for (u32 x = 0; x < dest.Width; ++x) {
			target->setPixel(x, y,
					getPixelBox(static_cast<s32>(std::floor(sx)), static_cast<s32>(std::floor(sy)),
							fx, fy, bias),
					blend);
			sx += stepX;
		}
		sy += stepY;
	}
}

SColor CImage::getPixelBox(s32 x, s32 y, s32 fx, s32 fy, s32 bias) const
{
	// 64-bit sums: a large downscale adds millions of pixels per box.
	s64 sum[4] = {0, 0, 0, 0};
	const s32 maxX = static_cast<s32>(Size.Width) - 1;
	const s32 maxY = static_cast<s32>(Size.Height) - 1;
	for (s32 dx = 0; dx < fx; ++dx) {
		for (s32 dy = 0; dy < fy; ++dy) {
			const SColor c = getPixel(static_cast<u32>(std::min(x + dx, maxX)),
					static_cast<u32>(std::min(y + dy, maxY)));
			sum[0] += c.getAlpha();
			sum[1] += c.getRed();
			sum[2] += c.getGreen();
			sum[3] += c.getBlue();
		}
	}
	s32 shift = 0;
	for (s64 area = s64(fx) * fy; area > 1; area >>= 1)
		++shift;
	auto channel = [&](s64 v) { return static_cast<u32>(std::clamp<s64>((v >> shift) + bias, 0, 255)); };
	return SColor(channel(sum[0]), channel(sum[1]), channel(sum[2]), channel(sum[3]));
}

void CImage::fill(const SColor &color)
{
	if (!Data)
		return;
	const size_t pixels = size_t(Size.Width) * Size.Height;
	switch (Format) {
	case ECF_A1R5G5B5:
	case ECF_R5G6B5: {
		const u16 c = Format == ECF_A1R5G5B5 ? image_pack_a1r5g5b5(color.color) : image_pack_r5g6b5(color.color);
		for (size_t i = 0; i < pixels; ++i)
			image_store16(Data + i * 2, c);
		break;
	}
	case ECF_A8R8G8B8:
		for (size_t i = 0; i < pixels; ++i)
			image_store32(Data + i * 4, color.color);
		break;
	case ECF_R8G8B8: {
		u8 rgb[3];
		CColorConverter::convert_A8R8G8B8toR8G8B8(&color.color, 1, rgb);
		for (size_t i = 0; i < pixels; ++i)
			std::memcpy(Data + i * 3, rgb, 3);
		break;
	}
	default:
		break;
	}
}

} // namespace video
} // namespace engine
