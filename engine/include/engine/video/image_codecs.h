// Image decoders and encoders behind two small interfaces; the video driver
// keeps a list of each and picks one by file name and content.
#pragma once

#include "engine/IReferenceCounted.h"
#include "engine/core/string.h"
#include "engine/io/IReadFile.h"
#include "engine/io/IWriteFile.h"
#include "engine/video/IImage.h"

namespace engine
{
namespace video
{

class IImageLoader : public virtual IReferenceCounted
{
public:
	// By the name's extension only.
	virtual bool isALoadableFileExtension(const core::string<c8> &filename) const = 0;
	// By the content at the file's current position (the driver rewinds).
	virtual bool isALoadableFileFormat(io::IReadFile *file) const = 0;
	// A new image with reference count 1, or null with one log line.
	virtual IImage *loadImage(io::IReadFile *file) const = 0;
};

class IImageWriter : public IReferenceCounted
{
public:
	virtual bool isAWriteableFileExtension(const core::string<c8> &filename) const = 0;
	// param is the JPEG quality (0 means 75); false with one log line on
	// any failure.
	virtual bool writeImage(io::IWriteFile *file, IImage *image, u32 param = 0) const = 0;
};

// Each returns a new codec with reference count 1.
IImageLoader *createImageLoaderTGA();
IImageLoader *createImageLoaderPNG();
IImageLoader *createImageLoaderJPG();
IImageWriter *createImageWriterPNG();
IImageWriter *createImageWriterJPG();

} // namespace video
} // namespace engine
