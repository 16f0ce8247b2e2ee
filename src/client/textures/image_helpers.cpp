#include "client/textures/image_helpers.h"

#include "engine/video/image.h"

video::IImage *convertedImage(const video::IImage *image, video::ECOLOR_FORMAT format)
{
	const core::dimension2d<u32> size = image->getDimension();
	video::IImage *copy = video::createImageChecked(format, size);
	if (!copy)
		return nullptr;
	forEachPixelAt(copy, size, [image](u32 x, u32 y, video::SColor &c) { c = image->getPixel(x, y); });
	return copy;
}
