// The null driver's texture registry and image files: textures kept in
// name-form order (sorted lazily), loaded on first request, images decoded
// and encoded by the registered loaders and writers.
#include <algorithm>
#include <cstring>

#include "engine/os/logger.h"
#include "engine/video/color_converter.h"
#include "engine/video/image.h"
#include "engine/video/null_driver.h"

namespace engine
{
namespace video
{
namespace
{

constexpr const c8 *k_texture_needs_name =
		"Could not create ITexture, texture needs to have a non-empty name.";

// A name holding a NUL byte names something else at the C library: no
// such texture is opened.
bool textureNameHasNul(const io::path &name)
{
	return std::memchr(name.c_str(), 0, name.size()) != nullptr;
}

} // namespace

void CNullDriver::addTexture(ITexture *texture)
{
	if (!texture)
		return;
	texture->grab();
	SSurface entry;
	entry.Surface = texture;
	Textures.push_back(entry);
}

ITexture *CNullDriver::findTexture(const io::path &filename)
{
	// Searched by the name form alone: no key texture is built for a
	// lookup, the hot path of every media and node texture request.
	const io::path key = io::SNamedPath::PathToName(filename);
	Textures.sort();
	const auto it = std::lower_bound(Textures.begin(), Textures.end(), key,
			[](const SSurface &entry, const io::path &name) {
				return entry.Surface->getName().getInternalName() < name;
			});
	if (it == Textures.end() || key < it->Surface->getName().getInternalName())
		return nullptr;
	return it->Surface;
}

ITexture *CNullDriver::getTexture(const io::path &filename)
{
	if (textureNameHasNul(filename)) {
		os::Printer::log("Could not open file of texture", filename.c_str(), ELL_WARNING);
		return nullptr;
	}
	const io::path absolutePath = FileSystem ? FileSystem->getAbsolutePath(filename) : filename;
	if (absolutePath.size() != 0)
		if (ITexture *texture = findTexture(absolutePath))
			return texture;
	if (ITexture *texture = findTexture(filename))
		return texture;

	io::IReadFile *file = nullptr;
	if (FileSystem) {
		if (absolutePath.size() != 0)
			file = FileSystem->createAndOpenFile(absolutePath);
		if (!file && filename.size() != 0)
			file = FileSystem->createAndOpenFile(filename);
	}
	if (!file) {
		os::Printer::log("Could not open file of texture", filename, ELL_WARNING);
		return nullptr;
	}
	if (ITexture *texture = findTexture(file->getFileName())) {
		file->drop();
		return texture;
	}
	ITexture *texture = loadTextureFromFile(file);
	file->drop();
	if (!texture) {
		os::Printer::log("Could not load texture", filename, ELL_ERROR);
		return nullptr;
	}
	addTexture(texture);
	texture->drop();
	return texture;
}

ITexture *CNullDriver::getTexture(io::IReadFile *file)
{
	if (!file)
		return nullptr;
	if (ITexture *texture = findTexture(file->getFileName()))
		return texture;
	ITexture *texture = loadTextureFromFile(file);
	if (!texture) {
		os::Printer::log("Could not load texture", file->getFileName(), ELL_WARNING);
		return nullptr;
	}
	addTexture(texture);
	texture->drop();
	return texture;
}

ITexture *CNullDriver::loadTextureFromFile(io::IReadFile *file, const io::path &hashName)
{
	IImage *image = createImageFromFile(file);
	if (!image)
		return nullptr;
	core::array<IImage *> images;
	images.push_back(image);
	ITexture *texture = createDeviceDependentTexture(
			hashName.size() != 0 ? hashName : file->getFileName(), ETT_2D, images);
	if (texture)
		os::Printer::log("Loaded texture", file->getFileName(), ELL_DEBUG);
	image->drop();
	return texture;
}

ITexture *CNullDriver::addTexture(const io::path &name, IImage *image)
{
	if (name.size() == 0) {
		os::Printer::log(k_texture_needs_name, ELL_WARNING);
		return nullptr;
	}
	if (!image)
		return nullptr;
	core::array<IImage *> images;
	images.push_back(image);
	ITexture *texture = createDeviceDependentTexture(name, ETT_2D, images);
	if (texture) {
		addTexture(texture);
		texture->drop();
	}
	return texture;
}

ITexture *CNullDriver::addTexture(const core::dimension2d<u32> &size, const io::path &name,
		ECOLOR_FORMAT format)
{
	if (name.size() == 0) {
		os::Printer::log(k_texture_needs_name, ELL_WARNING);
		return nullptr;
	}
	// Zero and oversized images are refused here, with a line.
	IImage *image = createImage(format, size);
	if (!image)
		return nullptr;
	if (image->getData())
		std::memset(image->getData(), 0, image->getImageDataSizeInBytes());
	ITexture *texture = addTexture(name, image);
	image->drop();
	return texture;
}

ITexture *CNullDriver::addArrayTexture(const io::path &name, IImage *const *images, u32 count)
{
	if (name.size() == 0) {
		os::Printer::log(k_texture_needs_name, ELL_WARNING);
		return nullptr;
	}
	if (count == 0 || !images)
		return nullptr;
	core::array<IImage *> list;
	for (u32 i = 0; i < count; ++i)
		list.push_back(images[i]);
	if (!checkImage(list)) {
		os::Printer::log("Could not create texture: its images are missing or differ in size or format", name,
				ELL_ERROR);
		return nullptr;
	}
	ITexture *texture = createDeviceDependentTexture(name, ETT_2D_ARRAY, list);
	if (texture) {
		addTexture(texture);
		texture->drop();
	}
	return texture;
}

ITexture *CNullDriver::addTextureCubemap(const io::path &name, IImage *imagePosX,
		IImage *imageNegX, IImage *imagePosY, IImage *imageNegY, IImage *imagePosZ,
		IImage *imageNegZ)
{
	if (name.size() == 0)
		return nullptr;
	core::array<IImage *> list;
	for (IImage *image : {imagePosX, imageNegX, imagePosY, imageNegY, imagePosZ, imageNegZ})
		list.push_back(image);
	if (!checkImage(list)) {
		os::Printer::log("Could not create texture: its images are missing or differ in size or format", name,
				ELL_ERROR);
		return nullptr;
	}
	ITexture *texture = createDeviceDependentTexture(name, ETT_CUBEMAP, list);
	if (texture) {
		addTexture(texture);
		texture->drop();
	}
	return texture;
}

ITexture *CNullDriver::addTextureCubemap(u32 sideLen, const io::path &name, ECOLOR_FORMAT format)
{
	if (sideLen == 0)
		return nullptr;
	if (name.size() == 0) {
		os::Printer::log(k_texture_needs_name, ELL_WARNING);
		return nullptr;
	}
	core::array<IImage *> list;
	for (u32 i = 0; i < 6; ++i) {
		CImage *image = createImageChecked(format, core::dimension2d<u32>(sideLen, sideLen));
		if (!image)
			break;
		list.push_back(image);
	}
	ITexture *texture = nullptr;
	if (list.size() == 6)
		texture = createDeviceDependentTexture(name, ETT_CUBEMAP, list);
	for (u32 i = 0; i < list.size(); ++i)
		list[i]->drop();
	if (texture) {
		addTexture(texture);
		texture->drop();
	}
	return texture;
}

ITexture *CNullDriver::addRenderTargetTexture(const core::dimension2d<u32> &, const io::path &,
		ECOLOR_FORMAT)
{
	return nullptr;
}

ITexture *CNullDriver::addRenderTargetTextureMs(const core::dimension2d<u32> &, u8,
		const io::path &, ECOLOR_FORMAT)
{
	return nullptr;
}

ITexture *CNullDriver::addRenderTargetTextureCubemap(u32, const io::path &, ECOLOR_FORMAT)
{
	return nullptr;
}

bool CNullDriver::checkImage(const core::array<IImage *> &images) const
{
	if (images.size() == 0 || !images[0])
		return false;
	const ECOLOR_FORMAT format = images[0]->getColorFormat();
	const core::dimension2d<u32> &size = images[0]->getDimension();
	for (u32 i = 1; i < images.size(); ++i)
		if (!images[i] || images[i]->getColorFormat() != format ||
				!(images[i]->getDimension() == size))
			return false;
	return true;
}

ITexture *CNullDriver::createDeviceDependentTexture(const io::path &name, E_TEXTURE_TYPE type,
		const core::array<IImage *> &images)
{
	if ((type != ETT_2D && type != ETT_CUBEMAP) || images.size() == 0 || !images[0])
		return nullptr;
	SDummyTexture *texture = new SDummyTexture(name, type);
	texture->setSize(images[0]->getDimension());
	return texture;
}

void CNullDriver::removeTexture(ITexture *texture)
{
	if (!texture)
		return;
	SSurface key;
	key.Surface = texture;
	const s32 first = Textures.binary_search(key);
	if (first < 0)
		return;
	for (u32 i = static_cast<u32>(first); i < Textures.size() && Textures[i] == key; ++i) {
		if (Textures[i].Surface == texture) {
			texture->drop();
			Textures.erase(i);
			return;
		}
	}
}

void CNullDriver::removeAllTextures()
{
	setMaterial(SMaterial());
	deleteAllTextures();
}

void CNullDriver::deleteAllTextures()
{
	setMaterial(SMaterial());
	for (u32 i = 0; i < RenderTargets.size(); ++i)
		RenderTargets[i]->setTextures(nullptr, 0, nullptr, nullptr, 0);
	for (u32 i = 0; i < Textures.size(); ++i)
		Textures[i].Surface->drop();
	Textures.clear();
	SharedDepthTextures.clear();
}

void CNullDriver::setTextureCreationFlag(E_TEXTURE_CREATION_FLAG flag, bool enabled)
{
	if (enabled && (flag == ETCF_ALWAYS_16_BIT || flag == ETCF_ALWAYS_32_BIT ||
			flag == ETCF_OPTIMIZED_FOR_QUALITY || flag == ETCF_OPTIMIZED_FOR_SPEED)) {
		setTextureCreationFlag(ETCF_ALWAYS_16_BIT, false);
		setTextureCreationFlag(ETCF_ALWAYS_32_BIT, false);
		setTextureCreationFlag(ETCF_OPTIMIZED_FOR_QUALITY, false);
		setTextureCreationFlag(ETCF_OPTIMIZED_FOR_SPEED, false);
	}
	TextureCreationFlags = (TextureCreationFlags & ~static_cast<u32>(flag)) |
			(enabled ? static_cast<u32>(flag) : 0u);
}

IImage *CNullDriver::createImage(ECOLOR_FORMAT format, const core::dimension2d<u32> &size)
{
	// An image without pixels is of no use to any caller and would make
	// textures without pixels.
	if (size.Width == 0 || size.Height == 0) {
		os::Printer::log("Could not create image: width and height must not be 0", ELL_WARNING);
		return nullptr;
	}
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

IImage *CNullDriver::createImage(ITexture *texture, const core::vector2d<s32> &pos,
		const core::dimension2d<u32> &size)
{
	if (!texture)
		return nullptr;
	const core::dimension2d<u32> &textureSize = texture->getSize();
	const ECOLOR_FORMAT format = texture->getColorFormat();
	if (pos.X == 0 && pos.Y == 0 && size == textureSize &&
			texture->getPitch() == textureSize.Width * getBytesPerPixelOfFormat(format)) {
		void *data = texture->lock(ETLM_READ_ONLY, 0, 0, ETLF_FLIP_Y_UP_RTT);
		if (!data)
			return nullptr;
		IImage *image = createImageFromData(format, size, data, false, false);
		texture->unlock();
		return image;
	}

	// The region is limited to the texture: a region reaching past its
	// right or bottom edge would read outside the locked pixels.
	const u64 x = pos.X < 0 ? 0 : static_cast<u64>(pos.X);
	const u64 y = pos.Y < 0 ? 0 : static_cast<u64>(pos.Y);
	if (x >= textureSize.Width || y >= textureSize.Height)
		return nullptr;
	const u32 width = static_cast<u32>(std::min<u64>(size.Width, textureSize.Width - x));
	const u32 height = static_cast<u32>(std::min<u64>(size.Height, textureSize.Height - y));
	if (width == 0 || height == 0)
		return nullptr;

	const u8 *source = static_cast<const u8 *>(texture->lock(ETLM_READ_ONLY, 0, 0, ETLF_FLIP_Y_UP_RTT));
	if (!source)
		return nullptr;
	CImage *image = createImageChecked(format, core::dimension2d<u32>(width, height));
	if (!image) {
		texture->unlock();
		return nullptr;
	}
	const u32 sourcePitch = texture->getPitch();
	source += y * sourcePitch + x * image->getBytesPerPixel();
	u8 *target = static_cast<u8 *>(image->getData());
	for (u32 row = 0; row < height; ++row) {
		CColorConverter::convert_viaFormat(source, format, static_cast<s32>(width), target, format);
		source += sourcePitch;
		target += image->getPitch();
	}
	texture->unlock();
	return image;
}

IImage *CNullDriver::createImageFromFile(const io::path &filename)
{
	if (filename.size() == 0)
		return nullptr;
	io::IReadFile *file = FileSystem ? FileSystem->createAndOpenFile(filename) : nullptr;
	if (!file) {
		os::Printer::log("Could not open file of image", filename, ELL_WARNING);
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
	// Loaders that know the extension first, then the others by content:
	// a PNG named .jpg still loads. The last registered are asked first.
	for (int pass = 0; pass < 2; ++pass) {
		for (u32 i = SurfaceLoader.size(); i-- > 0;) {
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
	io::IWriteFile *file = FileSystem ? FileSystem->createAndWriteFile(filename) : nullptr;
	if (!file) {
		os::Printer::log("Could not create image file", filename, ELL_WARNING);
		return false;
	}
	// The C library holds back what a small image writes until the file is
	// flushed: a full disk shows only then.
	const bool written = writeImageToFile(image, file, param) && file->flush();
	file->drop();
	return written;
}

bool CNullDriver::writeImageToFile(IImage *image, io::IWriteFile *file, u32 param)
{
	if (!file || !image)
		return false;
	for (u32 i = SurfaceWriter.size(); i-- > 0;) {
		IImageWriter *writer = SurfaceWriter[i];
		if (writer->isAWriteableFileExtension(file->getFileName()) &&
				writer->writeImage(file, image, param))
			return true;
	}
	return false;
}

} // namespace video
} // namespace engine
