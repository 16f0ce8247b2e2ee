// The video driver that draws nothing: the base the drawing drivers build
// on. So far it holds what images need: creating them, decoding files with
// its loaders and writing them with its writers.
#pragma once

#include <vector>

#include "engine/io/IFileSystem.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/image_codecs.h"

namespace engine
{
namespace video
{

class CNullDriver : public IVideoDriver
{
public:
	// Keeps a reference to the file system (may be null: then only the
	// forms taking file objects work).
	CNullDriver(io::IFileSystem *io, const core::dimension2d<u32> &screenSize);
	~CNullDriver() override;

	const core::dimension2d<u32> &getScreenSize() const { return ScreenSize; }

	// A driver that draws nothing has no frame to read back.
	IImage *createScreenShot() override;
	IImage *createImage(ECOLOR_FORMAT format, const core::dimension2d<u32> &size) override;
	IImage *createImageFromData(ECOLOR_FORMAT format, const core::dimension2d<u32> &size,
			void *data, bool ownForeignMemory = false, bool deleteMemory = true) override;
	// Loaders are tried from the last registered to the first: those
	// whose extension fits the name first, then the others, each only
	// when its content test accepts the file.
	IImage *createImageFromFile(const io::path &filename) override;
	IImage *createImageFromFile(io::IReadFile *file) override;
	// Writers whose extension fits the name, the last registered first.
	bool writeImageToFile(IImage *image, const io::path &filename, u32 param = 0) override;
	bool writeImageToFile(IImage *image, io::IWriteFile *file, u32 param = 0) override;

	u32 getImageLoaderCount() const { return static_cast<u32>(SurfaceLoader.size()); }
	IImageLoader *getImageLoader(u32 n) const { return n < SurfaceLoader.size() ? SurfaceLoader[n] : nullptr; }
	u32 getImageWriterCount() const { return static_cast<u32>(SurfaceWriter.size()); }
	IImageWriter *getImageWriter(u32 n) const { return n < SurfaceWriter.size() ? SurfaceWriter[n] : nullptr; }

protected:
	io::IFileSystem *FileSystem;
	core::dimension2d<u32> ScreenSize;
	std::vector<IImageLoader *> SurfaceLoader;
	std::vector<IImageWriter *> SurfaceWriter;
};

} // namespace video
} // namespace engine
