// What the image codecs of this folder share: the size limits of decoded
// images, checked before a buffer is allocated.
#pragma once

#include <string>

#include "engine/io/path.h"
#include "engine/os/logger.h"
#include "engine/video/image.h"

namespace engine
{
namespace video
{

// The longest side a decoder accepts.
constexpr u32 k_codec_max_side = 23000;

// Whether an image of that size fits the image memory budget; when it does
// not, one error line names the file.
inline bool codecImageFitsBudget(ECOLOR_FORMAT format, u32 width, u32 height, const io::path &name)
{
	size_t bytes = 0;
	if (CImage::getAllocationSize(format, core::dimension2d<u32>(width, height), bytes))
		return true;
	const std::string text = "Image of " + std::to_string(width) + " x " + std::to_string(height) +
			" pixels exceeds the image memory budget of " +
			std::to_string(CImage::MaxImageBytes >> 20) + " MiB in file";
	os::Printer::log(text.c_str(), name, ELL_ERROR);
	return false;
}

} // namespace video
} // namespace engine
