// The engine layer's drawing interface, as far as code outside the engine
// layer uses it so far: reading back the frame and writing images to files.
#pragma once

#include "engine/IReferenceCounted.h"
#include "engine/core/dimension2d.h"
#include "engine/io/path.h"
#include "engine/io/IReadFile.h"
#include "engine/io/IWriteFile.h"
#include "engine/video/EColorFormat.h"

namespace engine
{
namespace video
{

class IImage;

class IVideoDriver : public IReferenceCounted
{
public:
	// The frame buffer of the current render target, top row first, as a
	// new image owned by the caller; null when the driver cannot read it.
	virtual IImage *createScreenShot() = 0;

	// A new image of that format and size owned by the caller, or null.
	virtual IImage *createImage(ECOLOR_FORMAT format,
			const core::dimension2d<u32> &size) = 0;

	// An image over data: with ownForeignMemory the image uses data itself
	// (freed with array delete when deleteMemory is set), otherwise a copy.
	// Null when the size is refused.
	virtual IImage *createImageFromData(ECOLOR_FORMAT format,
			const core::dimension2d<u32> &size, void *data,
			bool ownForeignMemory = false, bool deleteMemory = true) = 0;

	// Decodes the file with the first image loader that takes it; null
	// when none does. The caller owns the image.
	virtual IImage *createImageFromFile(const io::path &filename) = 0;
	virtual IImage *createImageFromFile(io::IReadFile *file) = 0;

	// Creates the file and offers it to the image writers that take the
	// name's extension, the latest registered first, until one writes it.
	// param is the JPEG quality (0 meaning 75); the PNG writer ignores it.
	virtual bool writeImageToFile(IImage *image, const io::path &filename,
			u32 param = 0) = 0;
	virtual bool writeImageToFile(IImage *image, io::IWriteFile *file, u32 param = 0) = 0;
};

} // namespace video
} // namespace engine
