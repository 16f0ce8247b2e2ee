// Hostile bytes through the TGA decoder (see image_loader_fuzz.h).
#include "engine/video/image_codecs.h"
#include "tests/engine/video/image_loader_fuzz.h"
#include "tests/support/fuzz.h"

VX_FUZZ_TARGET(tga_image)
{
	return vxtest::fuzz_image_loader(engine::video::createImageLoaderTGA(), data, size,
			"fuzz.tga");
}
