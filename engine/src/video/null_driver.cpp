// The null driver's image services: creation, the loader and writer lists.
#include "engine/video/null_driver.h"

#include "engine/os/logger.h"
#include "engine/video/image.h"

namespace engine
{
namespace video
{

CNullDriver::CNullDriver(io::IFileSystem *io, const core::dimension2d<u32> &screenSize) :
	FileSystem(io), ScreenSize(screenSize)
{
	if (FileSystem)
		FileSystem->grab();
	// Tried last to first: JPEG, then PNG, then TGA.
	SurfaceLoader.push_back(createImageLoaderTGA());
	SurfaceLoader.push_back(createImageLoaderPNG());
	SurfaceLoader.push_back(createImageLoaderJPG());
	SurfaceWriter.push_back(createImageWriterJPG());
	SurfaceWriter.push_back(createImageWriterPNG());
}

CNullDriver::~CNullDriver()
{
	for (IImageLoader *loader : SurfaceLoader)
		loader->drop();
	for (IImageWriter *writer : SurfaceWriter)
		writer->drop();
	if (FileSystem)
		FileSystem->drop();
}

IImage *CNullDriver::createScreenShot()
{
	return nullptr;
}

IImage *CNullDriver::createImage(ECOLOR_FORMAT format, const core::dimension2d<u32> &size)
{
	return createImageChecked(format, size);
}

IImage *CNullDriver::createImageFromData(ECOLOR_FORMAT format, const core::dimension2d<u32> &size,
		void *data, bool ownForeignMemory, bool deleteMemory)
{
	CImage *image = new CImage(format, size, data, ownForeignMemory, deleteMemory);
	if (image->isRefusedSize()) {
		image->drop();
		return nullptr;
	}
	return image;
}

IImage *CNullDriver::createImageFromFile(const io::path &filename)
{
	if (filename.size() == 0)
		return nullptr;
	io::IReadFile *file = FileSystem ? FileSystem->createAndOpenFile(filename) : nullptr;
	if (!file) {
		os::Printer::log("Could not open image file", filename, ELL_WARNING);
		return nullptr;
	}
	IImage *image = createImageFromFile(file);
	file->drop();
	return image;
}

IImage *CNullDriver::createImageFromFile(io::IReadFile *file)
{
	if (!file)
		return nullptr;
	for (int pass = 0; pass < 2; ++pass) {
		for (size_t i = SurfaceLoader.size(); i-- > 0;) {
			IImageLoader *loader = SurfaceLoader[i];
			if (loader->isALoadableFileExtension(file->getFileName()) != (pass == 0))
				continue;
			file->seek(0);
			if (!loader->isALoadableFileFormat(file))
				continue;
			file->seek(0);
			if (IImage *image = loader->loadImage(file))
				return image;
		}
	}
	return nullptr;
}

bool CNullDriver::writeImageToFile(IImage *image, const io::path &filename, u32 param)
{
	if (!FileSystem) {
		os::Printer::log("Could not create image file", filename, ELL_WARNING);
		return false;
	}
	io::IWriteFile *file = FileSystem->createAndWriteFile(filename);
	if (!file) {
		os::Printer::log("Could not create image file", filename, ELL_WARNING);
		return false;
	}
	const bool written = writeImageToFile(image, file, param);
	file->drop();
	return written;
}

bool CNullDriver::writeImageToFile(IImage *image, io::IWriteFile *file, u32 param)
{
	if (!file)
		return false;
	for (size_t i = SurfaceWriter.size(); i-- > 0;) {
		IImageWriter *writer = SurfaceWriter[i];
		if (writer->isAWriteableFileExtension(file->getFileName()) &&
				writer->writeImage(file, image, param))
			return true;
	}
	return false;
}

} // namespace video
} // namespace engine
