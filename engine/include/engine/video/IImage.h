// An image in memory: a colour format, a size and its pixels. Made by the
// video driver (createImage, createScreenShot) with reference count 1.
#pragma once

#include "engine/IReferenceCounted.h"
#include "engine/core/dimension2d.h"
#include "engine/core/vector2d.h"
#include "engine/video/EColorFormat.h"

namespace engine
{
namespace video
{

class IImage : public IReferenceCounted
{
public:
	IImage(ECOLOR_FORMAT format, const core::dimension2d<u32> &size) :
		Format(format), Size(size)
	{}

	ECOLOR_FORMAT getColorFormat() const { return Format; }
	const core::dimension2d<u32> &getDimension() const { return Size; }

	// Copies this image into target with its top-left corner at pos,
	// unscaled, converting between the two formats.
	virtual void copyTo(IImage *target,
			const core::vector2d<s32> &pos = core::vector2d<s32>(0, 0)) = 0;

protected:
	ECOLOR_FORMAT Format;
	core::dimension2d<u32> Size;
};

} // namespace video
} // namespace engine
