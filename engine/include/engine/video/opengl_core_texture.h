// A texture in GL memory, shared by both OpenGL drivers over their own
// driver class: made from images (2D, cube map, 2D array) or empty as a
// render target (2D, multisampled 2D, cube map). Sizes and formats are
// chosen from the driver's limits, features and creation flags; lock and
// unlock give the CPU a copy of one level.
//
// The driver class offers getDriverType(), getTextureCreationFlag(),
// getColorFormatParameters(), queryFeature(), getContextLimits(),
// getFeature(), getVersion(), getCapabilities(), getDebugLabelMaxLength(),
// createImage(), testGLError() and getCacheHandler() (whose texture cache
// holds textures of this class).
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/os/logger.h"
#include "engine/video/IImage.h"
#include "engine/video/ITexture.h"
#include "engine/video/color_converter.h"
#include "engine/video/gl_procedures.h"
#include "engine/video/material_enums.h"

namespace engine
{
namespace video
{

// How the driver turns the pixels of a format into what GL takes.
using ColorConverterFunction = void (*)(const void *source, s32 pixelCount, void *target);

template <class TOpenGLDriver>
class COpenGLCoreTexture : public ITexture
{
public:
	// Sampler parameters last sent for this texture; the render states
	// send only what differs.
	struct SStatesCache
	{
		u8 WrapU = ETC_REPEAT;
		u8 WrapV = ETC_REPEAT;
		u8 WrapW = ETC_REPEAT;
		s8 LODBias = 0;
		u8 AnisotropicFilter = 0;
		u8 MinFilter = 0;
		u8 MagFilter = 0;
		bool MipMapStatus = false;
		bool IsCached = false;
	};

	// Layers above this many bytes are sent to a 2D array in parts.
	static constexpr size_t k_array_staging_bytes = 16u * 1024u * 1024u;
	// The largest copy of one image made for an upload: an 8192 square of
	// 32-bit pixels.
	static constexpr u64 k_max_copy_bytes = 256ull * 1024u * 1024u;

	// One image for ETT_2D, six for ETT_CUBEMAP (+X, -X, +Y, -Y, +Z, -Z),
	// one per layer for ETT_2D_ARRAY; all of the first one's size and format.
	COpenGLCoreTexture(const io::path &name, const std::vector<IImage *> &sourceImages, E_TEXTURE_TYPE type,
			TOpenGLDriver *driver) :
		ITexture(name, type),
		Driver(driver), TextureType(TextureTypeEngineToGL(type))
	{
		DriverType = Driver->getDriverType();
		HasMipMaps = Driver->getTextureCreationFlag(ETCF_CREATE_MIP_MAPS);
		KeepImage = Driver->getTextureCreationFlag(ETCF_ALLOW_MEMORY_COPY);
		if (name.size() > 0)
			os::Printer::log("COpenGLCoreTexture: name", name, ELL_DEBUG);
		if (!checkSourceImages(sourceImages))
			return;
		getImageValues(sourceImages[0]);
		if (!InternalFormat || Size.Width == 0 || Size.Height == 0)
			return;

		char text[256];
		std::snprintf(text, sizeof text,
				"COpenGLCoreTexture: Type = %d Size = %dx%d (%dx%d) ColorFormat = %s (%s)%s -> %#06x %#06x %#06x%s",
				static_cast<int>(Type), Size.Width, Size.Height, SourceSize.Width, SourceSize.Height,
				ColorFormatNames[ColorFormat], ColorFormatNames[SourceColorFormat], HasMipMaps ? " +Mip" : "",
				InternalFormat, PixelFormat, PixelType, Converter ? " (c)" : "");
		os::Printer::log(text, ELL_DEBUG);

		const bool copies = KeepImage || !(Size == SourceSize) || ColorFormat != SourceColorFormat;
		// A fitted or converted copy is made in memory before the upload: an
		// image claiming a size far past the GPU's limit would otherwise
		// take a copy of a gigabyte or more, only to be scaled down.
		if (copies && static_cast<u64>(Pitch) * Size.Height > k_max_copy_bytes) {
			logSize("Invalid size of image for texture", SourceSize);
			return;
		}
		std::vector<IImage *> uploads;
		for (IImage *source : sourceImages) {
			if (!copies) {
				uploads.push_back(source);
				continue;
			}
			IImage *copy = Driver->createImage(ColorFormat, Size);
			if (!copy) {
				releaseImages();
				return;
			}
			// Same size: the colour converter, exact per pixel; otherwise
			// the image's own scaling copy.
			if (source->getDimension() == Size &&
					CColorConverter::canConvertFormat(SourceColorFormat, ColorFormat))
				CColorConverter::convert_viaFormat(source->getData(), SourceColorFormat,
						static_cast<s32>(Size.Width * Size.Height), copy->getData(), ColorFormat);
			else if (source->getDimension() == Size)
				source->copyTo(copy);
			else
				source->copyToScaling(copy);
			Images.push_back(copy);
			uploads.push_back(copy);
		}

		GL.glGenTextures(1, &TextureName);
		Driver->testGLError(__FILE__, __LINE__);
		if (!TextureName) {
			os::Printer::log("COpenGLCoreTexture: texture not created", ELL_ERROR);
			releaseImages();
			return;
		}
		const auto *previous = bindOnUnitZero();
		GL.glTexParameteri(TextureType, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
		GL.glTexParameteri(TextureType, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
		initTexture(static_cast<u32>(uploads.size()));
		if (Type == ETT_2D_ARRAY) {
			upload2DArrayTexture(static_cast<u32>(uploads.size()), uploads);
		} else {
			for (u32 i = 0; i < uploads.size(); ++i)
				uploadTexture(i, 0, uploads[i]->getData());
		}
		if (HasMipMaps)
			regenerateMipMapLevels();
		if (!KeepImage)
			releaseImages();
		label(name);
		restoreUnitZero(previous);
	}

	// An empty render-target texture; msaa is the sample count of ETT_2D_MS.
	COpenGLCoreTexture(const io::path &name, const core::dimension2d<u32> &size, E_TEXTURE_TYPE type,
			ECOLOR_FORMAT format, TOpenGLDriver *driver, u8 msaa = 0) :
		ITexture(name, type),
		Driver(driver), TextureType(TextureTypeEngineToGL(type)), MSAA(msaa)
	{
		DriverType = Driver->getDriverType();
		HasMipMaps = Driver->getTextureCreationFlag(ETCF_CREATE_MIP_MAPS_RTT);
		IsRenderTarget = true;
		if (name.size() > 0)
			os::Printer::log("COpenGLCoreTexture: name", name, ELL_DEBUG);
		SourceColorFormat = format;
		if (format == ECF_UNKNOWN) {
			const bool noAlpha = Driver->getTextureCreationFlag(ETCF_NO_ALPHA_CHANNEL);
			if (Driver->getTextureCreationFlag(ETCF_ALWAYS_16_BIT) ||
					Driver->getTextureCreationFlag(ETCF_OPTIMIZED_FOR_SPEED))
				format = noAlpha ? ECF_R5G6B5 : ECF_A1R5G5B5;
			else
				format = noAlpha ? ECF_R8G8B8 : ECF_A8R8G8B8;
		}
		ColorFormat = format;
		SourceSize = Size = size;
		const u32 limit = Driver->getContextLimits().TextureSize;
		if (size.Width == 0 || size.Height == 0 || (limit && (size.Width > limit || size.Height > limit))) {
			logSize("Invalid size for render target", size);
			return;
		}
		Pitch = Size.Width * getBytesPerPixelOfFormat(ColorFormat);
		if (!readFormat()) {
			os::Printer::log("COpenGLCoreTexture: Color format is not supported", ColorFormatNames[ColorFormat],
					ELL_ERROR);
			return;
		}
		if (InternalFormat == GL_BGRA && Driver->getVersion().Major >= 3) {
			InternalFormat = GL_RGBA8;
			PixelFormat = GL_RGBA;
		}
		char text[256];
		std::snprintf(text, sizeof text,
				"COpenGLCoreTexture: RTT Type = %d Size = %dx%d (S:%d) ColorFormat = %s%s -> %#06x %#06x %#06x%s",
				static_cast<int>(Type), Size.Width, Size.Height, static_cast<int>(MSAA),
				ColorFormatNames[ColorFormat], HasMipMaps ? " +Mip" : "", InternalFormat, PixelFormat, PixelType,
				Converter ? " (c)" : "");
		os::Printer::log(text, ELL_DEBUG);

		GL.glGenTextures(1, &TextureName);
		Driver->testGLError(__FILE__, __LINE__);
		if (!TextureName) {
			os::Printer::log("COpenGLCoreTexture: texture not created", ELL_ERROR);
			return;
		}
		const auto *previous = bindOnUnitZero();
		if (Type != ETT_2D_MS) {
			GL.glTexParameteri(TextureType, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
			GL.glTexParameteri(TextureType, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
			GL.glTexParameteri(TextureType, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
			GL.glTexParameteri(TextureType, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
			GL.glTexParameteri(TextureType, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
			StatesCache.WrapU = StatesCache.WrapV = StatesCache.WrapW = ETC_CLAMP_TO_EDGE;
		}
		initTexture(0);
		label(name);
		restoreUnitZero(previous);
	}

	~COpenGLCoreTexture() override
	{
		if (TextureName)
			GL.glDeleteTextures(1, &TextureName);
		if (LockImage)
			LockImage->drop();
		releaseImages();
	}

	void *lock(E_TEXTURE_LOCK_MODE mode = ETLM_READ_WRITE, u32 mipmapLevel = 0, u32 layer = 0,
			E_TEXTURE_LOCK_FLAGS lockFlags = ETLF_FLIP_Y_UP_RTT) override
	{
		if (LockImage)
			return LockImage->getData();
		if (!TextureName)
			return nullptr;
		LockReadOnly |= mode == ETLM_READ_ONLY;
		LockLayer = layer;
		LockLevel = static_cast<u8>(std::min<u32>(mipmapLevel, 255));
		if (mipmapLevel == 0 && KeepImage && layer < Images.size()) {
			LockImage = Images[layer];
			LockImage->grab();
			return LockImage->getData();
		}
		const core::dimension2d<u32> levelSize = sizeOfLevel(mipmapLevel);
		// A level past the last has no pixels to hand out.
		if (levelSize.Width == 0 || mipmapLevel >= levelCount())
			return nullptr;
		LockImage = Driver->createImage(ColorFormat, levelSize);
		if (!LockImage)
			return nullptr;
		if (mode != ETLM_WRITE_ONLY) {
			if (Type == ETT_2D_ARRAY) {
				os::Printer::log("lock: read or read/write unimplemented for ETT_2D_ARRAY", ELL_WARNING);
				LockImage->drop();
				LockImage = nullptr;
				return nullptr;
			}
			const auto *previous = bindOnUnitZero();
			const GLenum target = Type == ETT_CUBEMAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + std::min<u32>(layer, 5)
													  : TextureType;
			GL.glGetTexImage(target, static_cast<GLint>(mipmapLevel), PixelFormat, PixelType, LockImage->getData());
			Driver->testGLError(__FILE__, __LINE__);
			if (IsRenderTarget && (lockFlags & ETLF_FLIP_Y_UP_RTT))
				flipImageY(LockImage);
			restoreUnitZero(previous);
		}
		return LockImage->getData();
	}

	void unlock() override
	{
		if (!LockImage)
			return;
		if (!LockReadOnly) {
			const auto *previous = bindOnUnitZero();
			uploadTexture(LockLayer, LockLevel, LockImage->getData());
			restoreUnitZero(previous);
		}
		LockImage->drop();
		LockReadOnly = false;
		LockImage = nullptr;
		LockLayer = 0;
	}

	void regenerateMipMapLevels() override
	{
		if (!HasMipMaps || !TextureName || (Size.Width <= 1 && Size.Height <= 1))
			return;
		const auto *previous = bindOnUnitZero();
		// Not in the core profile's headers: a compatibility-profile hint.
		constexpr GLenum k_generate_mipmap_hint = 0x8192;
		if (Driver->getTextureCreationFlag(ETCF_OPTIMIZED_FOR_SPEED))
			GL.glHint(k_generate_mipmap_hint, GL_FASTEST);
		else if (Driver->getTextureCreationFlag(ETCF_OPTIMIZED_FOR_QUALITY))
			GL.glHint(k_generate_mipmap_hint, GL_NICEST);
		else
			GL.glHint(k_generate_mipmap_hint, GL_DONT_CARE);
		GL.glGenerateMipmap(TextureType);
		Driver->testGLError(__FILE__, __LINE__);
		restoreUnitZero(previous);
	}

	GLenum getOpenGLTextureType() const { return TextureType; }
	GLuint getOpenGLTextureName() const { return TextureName; }
	SStatesCache &getStatesCache() const { return StatesCache; }
	u8 getMSAA() const { return MSAA; }
	// Levels GL holds for the texture: 1 without mip maps.
	u32 levelCount() const
	{
		u32 levels = 1;
		if (HasMipMaps)
			for (u32 side = std::max(Size.Width, Size.Height); side > 1; side /= 2)
				++levels;
		return levels;
	}
	// Sub-image updates a 2D array's upload needed (for the staging limit).
	u32 getArrayUploadCount() const { return ArrayUploads; }

	static GLenum TextureTypeEngineToGL(E_TEXTURE_TYPE type)
	{
		switch (type) {
		case ETT_2D: return GL_TEXTURE_2D;
		case ETT_2D_MS: return GL_TEXTURE_2D_MULTISAMPLE;
		case ETT_CUBEMAP: return GL_TEXTURE_CUBE_MAP;
		case ETT_2D_ARRAY: return GL_TEXTURE_2D_ARRAY;
		default:
			os::Printer::log("COpenGLCoreTexture: unknown texture type",
					core::string<c8>(static_cast<unsigned>(type)), ELL_WARNING);
			return GL_TEXTURE_2D;
		}
	}

protected:
	// Every face or layer of the first image's size and format, none
	// missing, and as many as the type takes.
	bool checkSourceImages(const std::vector<IImage *> &images)
	{
		if (images.empty() || !images[0]) {
			logSize("Invalid size of image for texture", core::dimension2d<u32>(0, 0));
			return false;
		}
		const size_t wanted = Type == ETT_CUBEMAP ? 6 : Type == ETT_2D_ARRAY ? images.size() : 1;
		bool matching = images.size() == wanted && Type != ETT_2D_MS;
		for (IImage *image : images)
			matching = matching && image && image->getColorFormat() == images[0]->getColorFormat() &&
					image->getDimension() == images[0]->getDimension();
		if (!matching)
			os::Printer::log("COpenGLCoreTexture: images of differing size or format, or the wrong count",
					NamedPath.getPath(), ELL_ERROR);
		return matching;
	}

	void getImageValues(const IImage *image)
	{
		SourceColorFormat = image->getColorFormat();
		ColorFormat = getBestColorFormat(SourceColorFormat);
		if (!readFormat()) {
			os::Printer::log("getImageValues: Color format is not supported",
					SourceColorFormat < ECF_UNKNOWN ? ColorFormatNames[ColorFormat] : "UNKNOWN", ELL_ERROR);
			InternalFormat = 0;
			return;
		}
		SourceSize = Size = image->getDimension();
		if (Size.Width == 0 || Size.Height == 0) {
			logSize("Invalid size of image for texture", Size);
			return;
		}
		const u32 limit = Driver->getContextLimits().TextureSize;
		const f32 ratio = static_cast<f32>(Size.Width) / static_cast<f32>(Size.Height);
		if (limit) {
			if (ratio >= 1.f && Size.Width > limit) {
				Size.Width = limit;
				Size.Height = std::max<u32>(1, static_cast<u32>(static_cast<f32>(limit) / ratio));
			} else if (Size.Height > limit) {
				Size.Height = limit;
				Size.Width = std::max<u32>(1, static_cast<u32>(ratio * static_cast<f32>(limit)));
			}
		}
		if (!Driver->queryFeature(EVDF_TEXTURE_NPOT)) {
			Size.Width = nextPowerOfTwo(Size.Width);
			Size.Height = nextPowerOfTwo(Size.Height);
		}
		if (!Driver->queryFeature(EVDF_TEXTURE_NSQUARE) || Type == ETT_CUBEMAP)
			Size.Width = Size.Height = std::max(Size.Width, Size.Height);
		if (limit) {
			Size.Width = std::min(Size.Width, limit);
			Size.Height = std::min(Size.Height, limit);
		}
		Pitch = Size.Width * getBytesPerPixelOfFormat(ColorFormat);
	}

	ECOLOR_FORMAT getBestColorFormat(ECOLOR_FORMAT format) const
	{
		ECOLOR_FORMAT best = format;
		switch (format) {
		case ECF_A1R5G5B5:
		case ECF_R5G6B5:
			if (Driver->getTextureCreationFlag(ETCF_ALWAYS_32_BIT))
				best = ECF_A8R8G8B8;
			break;
		case ECF_R8G8B8:
		case ECF_A8R8G8B8:
			best = Driver->getTextureCreationFlag(ETCF_ALWAYS_16_BIT) ||
							Driver->getTextureCreationFlag(ETCF_OPTIMIZED_FOR_SPEED)
					? ECF_A1R5G5B5
					: ECF_A8R8G8B8;
			break;
		default:
			break;
		}
		if (Driver->getTextureCreationFlag(ETCF_NO_ALPHA_CHANNEL)) {
			if (best == ECF_A8R8G8B8)
				best = ECF_R8G8B8;
			else if (best == ECF_A1R5G5B5)
				best = ECF_R5G6B5;
		}
		return best;
	}

	void initTexture(u32 layers)
	{
		const GLsizei levels = static_cast<GLsizei>(levelCount());
		const GLsizei width = static_cast<GLsizei>(Size.Width);
		const GLsizei height = static_cast<GLsizei>(Size.Height);
		// Immutable storage takes sized formats only: the table's GL_RGB
		// (R5G6B5) would leave the texture without storage.
		const bool unsized = InternalFormat == GL_RGB || InternalFormat == GL_RGBA || InternalFormat == GL_BGRA;
		const bool immutable = Driver->getFeature().TextureStorage && !unsized;
		switch (Type) {
		case ETT_2D:
			if (immutable)
				GL.glTexStorage2D(GL_TEXTURE_2D, levels, InternalFormat, width, height);
			else
				GL.glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(InternalFormat), width, height, 0, PixelFormat,
						PixelType, nullptr);
			break;
		case ETT_2D_MS: {
			GLint maxSamples = 0;
			GL.glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
			MSAA = static_cast<u8>(std::clamp<GLint>(std::min<GLint>(MSAA, maxSamples), 0, 255));
			GL.glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, MSAA, InternalFormat, width, height, GL_TRUE);
			break;
		}
		case ETT_CUBEMAP:
			if (immutable) {
				GL.glTexStorage2D(GL_TEXTURE_CUBE_MAP, levels, InternalFormat, width, height);
			} else {
				for (GLenum face = 0; face < 6; ++face)
					GL.glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, static_cast<GLint>(InternalFormat),
							width, height, 0, PixelFormat, PixelType, nullptr);
			}
			break;
		case ETT_2D_ARRAY:
			if (immutable)
				GL.glTexStorage3D(GL_TEXTURE_2D_ARRAY, levels, InternalFormat, width, height,
						static_cast<GLsizei>(layers));
			else
				GL.glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, static_cast<GLint>(InternalFormat), width, height,
						static_cast<GLsizei>(layers), 0, PixelFormat, PixelType, nullptr);
			break;
		}
		Driver->testGLError(__FILE__, __LINE__);
	}

	void uploadTexture(u32 layer, u32 level, const void *data)
	{
		if (!data)
			return;
		const core::dimension2d<u32> levelSize = sizeOfLevel(level);
		IImage *converted = nullptr;
		if (Converter) {
			converted = Driver->createImage(ColorFormat, levelSize);
			if (!converted)
				return;
			Converter(data, static_cast<s32>(levelSize.Width * levelSize.Height), converted->getData());
			data = converted->getData();
		}
		const GLsizei width = static_cast<GLsizei>(levelSize.Width);
		const GLsizei height = static_cast<GLsizei>(levelSize.Height);
		switch (Type) {
		case ETT_2D:
		case ETT_CUBEMAP: {
			const GLenum target = Type == ETT_CUBEMAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + std::min<u32>(layer, 5)
													  : TextureType;
			GL.glTexSubImage2D(target, static_cast<GLint>(level), 0, 0, width, height, PixelFormat, PixelType, data);
			break;
		}
		case ETT_2D_ARRAY:
			GL.glTexSubImage3D(TextureType, static_cast<GLint>(level), 0, 0, static_cast<GLint>(layer), width, height,
					1, PixelFormat, PixelType, data);
			break;
		default:
			break;
		}
		Driver->testGLError(__FILE__, __LINE__);
		if (converted)
			converted->drop();
	}

	void upload2DArrayTexture(u32 layers, const std::vector<IImage *> &images)
	{
		const size_t layerBytes = size_t(Size.Width) * Size.Height * getBytesPerPixelOfFormat(ColorFormat);
		std::vector<u8> staging;
		staging.reserve(std::min(layerBytes * layers, k_array_staging_bytes));
		IImage *converted = Converter ? Driver->createImage(ColorFormat, Size) : nullptr;
		u32 firstUnsent = 0;
		auto flush = [&](u32 upTo) {
			if (upTo == firstUnsent)
				return;
			GL.glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, static_cast<GLint>(firstUnsent),
					static_cast<GLsizei>(Size.Width), static_cast<GLsizei>(Size.Height),
					static_cast<GLsizei>(upTo - firstUnsent), PixelFormat, PixelType, staging.data());
			++ArrayUploads;
			firstUnsent = upTo;
			staging.clear();
			Driver->testGLError(__FILE__, __LINE__);
		};
		for (u32 layer = 0; layer < layers; ++layer) {
			const u8 *pixels = static_cast<const u8 *>(images[layer]->getData());
			if (converted) {
				Converter(pixels, static_cast<s32>(Size.Width * Size.Height), converted->getData());
				pixels = static_cast<const u8 *>(converted->getData());
			}
			staging.insert(staging.end(), pixels, pixels + layerBytes);
			if (staging.size() > k_array_staging_bytes - 1)
				flush(layer + 1);
		}
		flush(layers);
		if (converted)
			converted->drop();
	}

	static void flipImageY(IImage *image)
	{
		const u32 pitch = image->getPitch();
		const u32 height = image->getDimension().Height;
		u8 *rows = static_cast<u8 *>(image->getData());
		std::vector<u8> row(pitch);
		for (u32 i = 0; i < height / 2; ++i) {
			u8 *top = rows + size_t(i) * pitch;
			u8 *bottom = rows + size_t(height - 1 - i) * pitch;
			std::memcpy(row.data(), top, pitch);
			std::memcpy(top, bottom, pitch);
			std::memcpy(bottom, row.data(), pitch);
		}
	}

	core::dimension2d<u32> sizeOfLevel(u32 level) const
	{
		if (level >= 32)
			return core::dimension2d<u32>(0, 0);
		return core::dimension2d<u32>(std::max(Size.Width >> level, 1u), std::max(Size.Height >> level, 1u));
	}

	static u32 nextPowerOfTwo(u32 side)
	{
		u32 power = 1;
		while (power < side && power < 0x80000000u)
			power <<= 1;
		return power;
	}

	bool readFormat()
	{
		typename TOpenGLDriver::TextureFormat parameters;
		if (!Driver->getColorFormatParameters(ColorFormat, parameters))
			return false;
		InternalFormat = parameters.InternalFormat;
		PixelFormat = parameters.PixelFormat;
		PixelType = parameters.PixelType;
		Converter = parameters.Converter;
		return true;
	}

	void logSize(const char *text, const core::dimension2d<u32> &size) const
	{
		char hint[32];
		std::snprintf(hint, sizeof hint, "%dx%d", size.Width, size.Height);
		os::Printer::log(text, hint, ELL_ERROR);
	}

	void label(const io::path &name) const
	{
		if (name.size() == 0 || !Driver->getCapabilities().DebugOutput || !GL.glObjectLabel)
			return;
		const size_t limit = Driver->getDebugLabelMaxLength() > 0 ? Driver->getDebugLabelMaxLength() - 1 : 0;
		const size_t length = std::min<size_t>({name.size(), 82, limit});
		GL.glObjectLabel(GL_TEXTURE, TextureName, static_cast<GLsizei>(length), name.c_str());
	}

	// Binds this texture on unit 0 and answers what was there, for
	// restoreUnitZero.
	const ITexture *bindOnUnitZero()
	{
		auto &cache = Driver->getCacheHandler()->getTextureCache();
		const ITexture *previous = cache.get(0);
		if (previous)
			previous->grab();
		cache.set(0, this);
		return previous;
	}
	void restoreUnitZero(const ITexture *previous)
	{
		Driver->getCacheHandler()->getTextureCache().set(0, previous);
		if (previous)
			previous->drop();
	}

	void releaseImages()
	{
		for (IImage *image : Images)
			image->drop();
		Images.clear();
	}

	TOpenGLDriver *Driver;
	GLenum TextureType;
	GLuint TextureName = 0;
	GLenum InternalFormat = GL_RGBA;
	GLenum PixelFormat = GL_RGBA;
	GLenum PixelType = GL_UNSIGNED_BYTE;
	u8 MSAA = 0;
	ColorConverterFunction Converter = nullptr;
	bool LockReadOnly = false;
	IImage *LockImage = nullptr;
	u32 LockLayer = 0;
	bool KeepImage = false;
	std::vector<IImage *> Images;
	u8 LockLevel = 0;
	mutable SStatesCache StatesCache;
	u32 ArrayUploads = 0;
};

} // namespace video
} // namespace engine
