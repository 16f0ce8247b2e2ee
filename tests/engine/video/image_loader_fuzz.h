// Hostile bytes through one image decoder: whatever it returns must be a
// whole image whose every byte was written (the sum below makes each one
// decide a branch, which Valgrind and MSan check).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/io/read_files.h"
#include "engine/video/image_codecs.h"

namespace vxtest
{

// Takes the loader's reference.
inline int fuzz_image_loader(engine::video::IImageLoader *loader, const uint8_t *data,
		size_t size, const char *file_name)
{
	using namespace engine;
	io::IReadFile *file = io::createMemoryReadFile(data, static_cast<long>(size), file_name, false);
	loader->isALoadableFileFormat(file);
	file->seek(0);
	if (video::IImage *image = loader->loadImage(file)) {
		const u8 *pixels = static_cast<const u8 *>(image->getData());
		u32 sum = 0;
		for (size_t i = 0; i < image->getImageDataSizeInBytes(); ++i)
			sum += pixels[i];
		if (sum == 0xFFFFFFFFu)
			image->setPixel(0, 0, video::SColor(sum));
		image->drop();
	}
	loader->drop();
	file->drop();
	return 0;
}

} // namespace vxtest
