// Pixel walks shared by the image operations and filters: A8R8G8B8 images
// through their rows, any other format through getPixel / setPixel without
// blending, so that both give the same results.
#pragma once

#include <algorithm>

#include "base/system/types.h"
#include "engine/core/dimension2d.h"
#include "engine/video/IImage.h"

inline u32 *argbRow(video::IImage *image, u32 y)
{
	return reinterpret_cast<u32 *>(static_cast<u8 *>(image->getData()) + size_t(y) * image->getPitch());
}

inline const u32 *argbRow(const video::IImage *image, u32 y)
{
	return reinterpret_cast<const u32 *>(
			static_cast<const u8 *>(image->getData()) + size_t(y) * image->getPitch());
}

// fn(x, y, SColor &) for every pixel of the rectangle from (0, 0) to the
// smaller of size and the image's size; the colour is written back.
template <typename Fn>
void forEachPixelAt(video::IImage *image, core::dimension2d<u32> size, Fn fn)
{
	const core::dimension2d<u32> dim = image->getDimension();
	const u32 w = std::min(size.Width, dim.Width), h = std::min(size.Height, dim.Height);
	if (w == 0 || h == 0)
		return;
	if (image->getColorFormat() == video::ECF_A8R8G8B8 && image->getData()) {
		for (u32 y = 0; y < h; ++y) {
			u32 *row = argbRow(image, y);
			for (u32 x = 0; x < w; ++x) {
				video::SColor c(row[x]);
				fn(x, y, c);
				row[x] = c.color;
			}
		}
		return;
	}
	for (u32 y = 0; y < h; ++y) {
		for (u32 x = 0; x < w; ++x) {
			video::SColor c = image->getPixel(x, y);
			fn(x, y, c);
			image->setPixel(x, y, c, false);
		}
	}
}

template <typename Fn>
void forEachPixel(video::IImage *image, core::dimension2d<u32> size, Fn fn)
{
	forEachPixelAt(image, size, [&fn](u32, u32, video::SColor &c) { fn(c); });
}

// A new image of the format and the same size holding image's pixels, or
// null when no image of that size can be made.
video::IImage *convertedImage(const video::IImage *image, video::ECOLOR_FORMAT format);
