// An image in memory: a colour format, a size and its pixels, rows packed
// one after another. Made by the video driver (createImage,
// createImageFromData, createImageFromFile, createScreenShot) and by the
// image decoders with reference count 1.
#pragma once

#include <cstddef>

#include "engine/IReferenceCounted.h"
#include "engine/core/dimension2d.h"
#include "engine/core/rect.h"
#include "engine/core/vector2d.h"
#include "engine/video/EColorFormat.h"
#include "engine/video/SColor.h"

namespace engine
{
namespace video
{

// The names of the colour formats in enumeration order, then a null entry;
// for log lines.
extern const c8 *const ColorFormatNames[ECF_UNKNOWN + 2];

// Bytes per pixel of a format; 0 for UNKNOWN and for any number above it.
u32 getBytesPerPixelOfFormat(ECOLOR_FORMAT format);

class IImage : public virtual IReferenceCounted
{
public:
	// Frees the pixel data when the image owns it.
	~IImage() override
	{
		if (DeleteMemory)
			delete[] Data;
	}

	ECOLOR_FORMAT getColorFormat() const { return Format; }
	const core::dimension2d<u32> &getDimension() const { return Size; }
	void *getData() const { return Data; }
	u32 getBytesPerPixel() const { return BytesPerPixel; }
	u32 getPitch() const { return Pitch; }
	size_t getImageDataSizeInBytes() const { return static_cast<size_t>(Pitch) * Size.Height; }

	// 0 outside the image and for formats without pixel access.
	virtual SColor getPixel(u32 x, u32 y) const = 0;
	// Outside the image nothing happens; blend matters for A8R8G8B8 only.
	virtual void setPixel(u32 x, u32 y, const SColor &color, bool blend = false) = 0;

	// A plain copy into memory of the same size and format; pitch 0 means
	// packed rows, and a longer pitch gets each row's rest zeroed.
	virtual bool copyToNoScaling(void *target, u32 width, u32 height,
			ECOLOR_FORMAT format = ECF_A8R8G8B8, u32 pitch = 0) = 0;
	// Nearest-neighbour scaling into memory of the working formats.
	virtual void copyToScaling(void *target, u32 width, u32 height,
			ECOLOR_FORMAT format = ECF_A8R8G8B8, u32 pitch = 0) = 0;
	virtual void copyToScaling(IImage *target) = 0;
	// Copies this image into target with its top-left corner at pos,
	// unscaled; at (0, 0) formats without a copy job are converted (and
	// scaled to the target's size).
	virtual void copyTo(IImage *target,
			const core::vector2d<s32> &pos = core::vector2d<s32>(0, 0)) = 0;
	// Copies sourceRect of this image to pos in target, within clipRect
	// when it is given.
	virtual void copyTo(IImage *target, const core::vector2d<s32> &pos,
			const core::rect<s32> &sourceRect, const core::rect<s32> *clipRect = nullptr) = 0;
	// Scales into target by averaging boxes of pixels; bias is added to
	// every channel.
	virtual void copyToScalingBoxFilter(IImage *target, s32 bias = 0, bool blend = false) = 0;
	virtual void fill(const SColor &color) = 0;

protected:
	// An image that describes its pixels; the subclass provides them.
	IImage(ECOLOR_FORMAT format, const core::dimension2d<u32> &size) :
		Format(format), Size(size), BytesPerPixel(getBytesPerPixelOfFormat(format)),
		Pitch(BytesPerPixel * size.Width)
	{}

	ECOLOR_FORMAT Format;
	core::dimension2d<u32> Size;
	u8 *Data = nullptr;
	u32 BytesPerPixel;
	u32 Pitch;
	bool DeleteMemory = false;
};

} // namespace video
} // namespace engine
