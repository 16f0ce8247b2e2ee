// OpenGL 3 textures on llvmpipe: every colour format of the driver's table
// uploaded and read back through GL, sizes chosen under forced limits and
// features, mip levels, cube faces and 2D array layers as GL holds them,
// and the refusals of bad images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/device/EngineDevice.h"
#include "engine/video/color_converter.h"
#include "engine/video/gl_procedures.h"
#include "engine/video/opengl3_driver.h"
#include "engine/video/opengl_core_texture.h"
#include "tests/engine/display/gl3_device_parameters.h"
#include "tests/engine/video/engine_log_lines.h"
#include "tests/engine/video/engine_shader_folder.h"
#include "tests/support/scoped_env.h"

namespace engine
{
namespace
{

using video::GL;

// A driver on the device's context whose limits and features a case may
// force to what llvmpipe does not have.
class ForcedFeatureDriver : public video::COpenGL3Driver
{
public:
	using COpenGL3Driver::COpenGL3Driver;
	void forceMaxTextureSize(u32 size) { Limits.TextureSize = size; }
	void forceTextureStorage(bool available) { Feature.TextureStorage = available; }
	void markUnsupported(video::ECOLOR_FORMAT format) { TextureFormats[format] = video::SOpenGLTextureFormat(); }
};

// An image that claims a size but has no pixels (what a broken decoder or
// caller could hand over).
class EmptyClaimImage : public video::IImage
{
public:
	explicit EmptyClaimImage(const core::dimension2d<u32> &size) : IImage(video::ECF_A8R8G8B8, size) {}
	video::SColor getPixel(u32, u32) const override { return 0; }
	void setPixel(u32, u32, const video::SColor &, bool) override {}
	bool copyToNoScaling(void *, u32, u32, video::ECOLOR_FORMAT, u32) override { return false; }
	void copyToScaling(void *, u32, u32, video::ECOLOR_FORMAT, u32) override {}
	void copyToScaling(IImage *) override {}
	void copyTo(IImage *, const core::vector2d<s32> &) override {}
	void copyTo(IImage *, const core::vector2d<s32> &, const core::rect<s32> &, const core::rect<s32> *) override {}
	void copyToScalingBoxFilter(IImage *, s32, bool) override {}
	void fill(const video::SColor &) override {}
};

std::vector<u8> textureTestImageBytes(const video::IImage *image)
{
	const u8 *data = static_cast<const u8 *>(image->getData());
	return std::vector<u8>(data, data + image->getImageDataSizeInBytes());
}

class OpenGL3Textures : public ::testing::Test
{
protected:
	const vxtest::ScopedEnv m_video_driver{"SDL_VIDEODRIVER", "x11"};
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		const SEngineCreationParameters p = gl3DeviceParameters(&log, true);
		device = createDeviceEx(p);
		ASSERT_NE(device, nullptr) << log.joined();
		ASSERT_NE(device->getVideoDriver(), nullptr) << log.joined();
		// A second driver on the same, current context: it puts GL into
		// the state its own cache mirrors, and the device's stays unused.
		driver = new ForcedFeatureDriver(p, device->getFileSystem(), nullptr);
		ASSERT_TRUE(driver->genericDriverInit(p.WindowSize, false)) << log.joined();
		driver->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, false);
		driver->setTextureCreationFlag(video::ETCF_ALWAYS_32_BIT, false);
		log.Lines.clear();
		log.Levels.clear();
	}
	void TearDown() override
	{
		if (driver)
			driver->drop();
		if (device)
			device->drop();
	}

	video::IImage *makeImage(video::ECOLOR_FORMAT format, u32 width, u32 height, u8 seed = 1)
	{
		video::IImage *image = driver->createImage(format, core::dimension2d<u32>(width, height));
		u8 *bytes = static_cast<u8 *>(image->getData());
		for (size_t i = 0; i < image->getImageDataSizeInBytes(); ++i)
			bytes[i] = static_cast<u8>(i * 7 + seed);
		return image;
	}

	video::COpenGL3Texture *addImageTexture(const char *name, video::IImage *image)
	{
		video::ITexture *texture = driver->addTexture(name, image);
		return static_cast<video::COpenGL3Texture *>(texture);
	}

	// What GL holds for one level (of one cube face), in the texture's
	// own pixel format.
	std::vector<u8> glLevelBytes(const video::COpenGL3Texture &texture, u32 level, GLenum target = 0)
	{
		video::SOpenGLTextureFormat format;
		driver->getColorFormatParameters(texture.getColorFormat(), format);
		const u32 width = std::max(texture.getSize().Width >> level, 1u);
		const u32 height = std::max(texture.getSize().Height >> level, 1u);
		std::vector<u8> bytes(size_t(width) * height * video::getBytesPerPixelOfFormat(texture.getColorFormat()));
		driver->getCacheHandler()->getTextureCache().set(0, &texture);
		GL.glGetTexImage(target ? target : texture.getOpenGLTextureType(), static_cast<GLint>(level),
				format.PixelFormat, format.PixelType, bytes.data());
		return bytes;
	}

	core::dimension2d<u32> glLevelSize(const video::COpenGL3Texture &texture, u32 level)
	{
		driver->getCacheHandler()->getTextureCache().set(0, &texture);
		GLint width = 0, height = 0;
		GL.glGetTexLevelParameteriv(GL_TEXTURE_2D, static_cast<GLint>(level), GL_TEXTURE_WIDTH, &width);
		GL.glGetTexLevelParameteriv(GL_TEXTURE_2D, static_cast<GLint>(level), GL_TEXTURE_HEIGHT, &height);
		return core::dimension2d<u32>(static_cast<u32>(width), static_cast<u32>(height));
	}

	bool logged(const std::string &line) const
	{
		return std::find(log.Lines.begin(), log.Lines.end(), line) != log.Lines.end();
	}

	EngineLogLines log;
	EngineDevice *device = nullptr;
	ForcedFeatureDriver *driver = nullptr;
};

// Fills an image with values every format keeps exactly: floats and
// halves that are ordinary numbers, depths GL stores without rounding.
void fillExactly(video::IImage *image)
{
	const size_t bytes = image->getImageDataSizeInBytes();
	u8 *data = static_cast<u8 *>(image->getData());
	switch (image->getColorFormat()) {
	case video::ECF_R16F:
	case video::ECF_G16R16F:
	case video::ECF_A16B16G16R16F:
		for (size_t i = 0; i < bytes / 2; ++i) {
			const u16 half = static_cast<u16>(0x3C00 + (i % 512));
			std::memcpy(data + i * 2, &half, 2);
		}
		break;
	case video::ECF_R32F:
	case video::ECF_G32R32F:
	case video::ECF_A32B32G32R32F:
		for (size_t i = 0; i < bytes / 4; ++i) {
			const f32 value = 0.125f * static_cast<f32>(i % 64);
			std::memcpy(data + i * 4, &value, 4);
		}
		break;
	case video::ECF_D24:
	case video::ECF_D32:
		for (size_t i = 0; i < bytes / 4; ++i) {
			const u32 depth = static_cast<u32>(0x01020300u * (i % 200 + 1)) & 0xFFFFFF00u;
			std::memcpy(data + i * 4, &depth, 4);
		}
		break;
	default:
		for (size_t i = 0; i < bytes; ++i)
			data[i] = static_cast<u8>(i * 13 + 5);
	}
}

// Byte for byte, except 24-bit depth, which GL keeps as a fraction and
// hands back rounded in its lowest bits.
void expectSamePixels(const std::vector<u8> &got, const std::vector<u8> &want, video::ECOLOR_FORMAT format)
{
	ASSERT_EQ(got.size(), want.size());
	if (format != video::ECF_D24) {
		EXPECT_EQ(got, want);
		return;
	}
	for (size_t i = 0; i + 4 <= got.size(); i += 4) {
		u32 a, b;
		std::memcpy(&a, got.data() + i, 4);
		std::memcpy(&b, want.data() + i, 4);
		EXPECT_LE(a > b ? a - b : b - a, 0x400u) << i / 4;
	}
}

TEST_F(OpenGL3Textures, EveryTableFormatReadsBackAsUploaded)
{
	for (u32 f = 0; f < video::ECF_UNKNOWN; ++f) {
		const auto format = static_cast<video::ECOLOR_FORMAT>(f);
		if (!driver->queryTextureFormat(format))
			continue;
		SCOPED_TRACE(video::ColorFormatNames[f]);
		video::IImage *image = driver->createImage(format, core::dimension2d<u32>(7, 5));
		ASSERT_NE(image, nullptr);
		fillExactly(image);
		video::COpenGL3Texture *texture = addImageTexture(video::ColorFormatNames[f], image);
		ASSERT_NE(texture, nullptr);
		ASSERT_NE(texture->getOpenGLTextureName(), 0u) << log.joined();
		// Three-byte colour is always stored with alpha; the rest as given.
		const video::ECOLOR_FORMAT stored = format == video::ECF_R8G8B8 ? video::ECF_A8R8G8B8 : format;
		EXPECT_EQ(texture->getColorFormat(), stored);
		EXPECT_EQ(texture->getSize(), core::dimension2d<u32>(7, 5));
		std::vector<u8> expected = textureTestImageBytes(image);
		if (stored != format) {
			expected.assign(size_t(7) * 5 * video::getBytesPerPixelOfFormat(stored), 0);
			video::CColorConverter::convert_viaFormat(image->getData(), format, 35, expected.data(), stored);
		}
		const std::vector<u8> held = glLevelBytes(*texture, 0);
		expectSamePixels(held, expected, format);
		// lock reads the same pixels through GL.
		const u8 *locked = static_cast<const u8 *>(texture->lock(video::ETLM_READ_ONLY));
		ASSERT_NE(locked, nullptr);
		expectSamePixels(std::vector<u8>(locked, locked + held.size()), expected, format);
		texture->unlock();
		image->drop();
	}
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(OpenGL3Textures, FormatsConvertedByTheCreationFlagsMatchTheConverter)
{
	struct ConversionCase
	{
		video::E_TEXTURE_CREATION_FLAG flag;
		video::ECOLOR_FORMAT source, texture;
	};
	const ConversionCase cases[] = {
		{video::ETCF_ALWAYS_32_BIT, video::ECF_R8G8B8, video::ECF_A8R8G8B8},
		{video::ETCF_ALWAYS_32_BIT, video::ECF_R5G6B5, video::ECF_A8R8G8B8},
		{video::ETCF_ALWAYS_16_BIT, video::ECF_A8R8G8B8, video::ECF_A1R5G5B5},
		{video::ETCF_NO_ALPHA_CHANNEL, video::ECF_A8R8G8B8, video::ECF_R8G8B8},
	};
	for (const ConversionCase &c : cases) {
		SCOPED_TRACE(std::string(video::ColorFormatNames[c.source]) + " -> " + video::ColorFormatNames[c.texture]);
		driver->setTextureCreationFlag(c.flag, true);
		video::IImage *image = makeImage(c.source, 6, 3);
		video::COpenGL3Texture *texture = addImageTexture("converted", image);
		ASSERT_NE(texture, nullptr);
		EXPECT_EQ(texture->getOriginalColorFormat(), c.source);
		EXPECT_EQ(texture->getColorFormat(), c.texture);
		std::vector<u8> expected(size_t(6) * 3 * video::getBytesPerPixelOfFormat(c.texture));
		video::CColorConverter::convert_viaFormat(image->getData(), c.source, 18, expected.data(), c.texture);
		EXPECT_EQ(glLevelBytes(*texture, 0), expected);
		driver->removeTexture(texture);
		image->drop();
		driver->setTextureCreationFlag(c.flag, false);
	}
	// No alpha channel: GL keeps none either.
	driver->setTextureCreationFlag(video::ETCF_NO_ALPHA_CHANNEL, true);
	video::IImage *image = makeImage(video::ECF_A8R8G8B8, 4, 4);
	video::COpenGL3Texture *texture = addImageTexture("opaque", image);
	ASSERT_NE(texture, nullptr);
	driver->getCacheHandler()->getTextureCache().set(0, texture);
	GLint internalFormat = 0;
	GL.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
	EXPECT_EQ(internalFormat, GL_RGB8);
	image->drop();
}

TEST_F(OpenGL3Textures, SizesFollowTheForcedFeaturesAndLimit)
{
	struct SizeCase
	{
		u32 width, height;
		bool powerOfTwo, square;
		u32 limit;
		u32 wantWidth, wantHeight;
	};
	const SizeCase cases[] = {
		{300, 100, true, true, 0, 300, 100},
		{300, 100, false, true, 0, 512, 128},
		{300, 100, false, false, 0, 512, 512},
		{100, 300, true, false, 0, 300, 300},
		{8192, 2048, true, true, 4096, 4096, 1024},
		{2048, 8192, true, true, 4096, 1024, 4096},
	};
	const u32 realLimit = driver->getContextLimits().TextureSize;
	for (const SizeCase &c : cases) {
		SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
		driver->disableFeature(video::EVDF_TEXTURE_NPOT, !c.powerOfTwo);
		driver->disableFeature(video::EVDF_TEXTURE_NSQUARE, !c.square);
		driver->forceMaxTextureSize(c.limit ? c.limit : realLimit);
		video::IImage *image = makeImage(video::ECF_A8R8G8B8, c.width, c.height);
		video::COpenGL3Texture *texture = addImageTexture("sized", image);
		ASSERT_NE(texture, nullptr);
		EXPECT_EQ(texture->getOriginalSize(), core::dimension2d<u32>(c.width, c.height));
		EXPECT_EQ(texture->getSize(), core::dimension2d<u32>(c.wantWidth, c.wantHeight));
		EXPECT_EQ(glLevelSize(*texture, 0), core::dimension2d<u32>(c.wantWidth, c.wantHeight));
		EXPECT_EQ(texture->getPitch(), c.wantWidth * 4);
		driver->removeTexture(texture);
		image->drop();
	}
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(OpenGL3Textures, MipLevelsFromGlAndFromLockedLevels)
{
	for (bool immutable : {true, false}) {
		SCOPED_TRACE(immutable ? "immutable storage" : "level images");
		driver->forceTextureStorage(immutable);
		driver->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, true);
		video::IImage *image = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(16, 8));
		image->fill(video::SColor(255, 10, 20, 30));
		video::COpenGL3Texture *texture = addImageTexture("mipped", image);
		ASSERT_NE(texture, nullptr);
		EXPECT_TRUE(texture->hasMipMaps());
		EXPECT_EQ(texture->levelCount(), 5u);
		const core::dimension2d<u32> sizes[] = {{16, 8}, {8, 4}, {4, 2}, {2, 1}, {1, 1}};
		for (u32 level = 0; level < 5; ++level)
			EXPECT_EQ(glLevelSize(*texture, level), sizes[level]) << level;
		// GL's levels of a single colour are that colour.
		const std::vector<u8> level2 = glLevelBytes(*texture, 2);
		ASSERT_EQ(level2.size(), 4u * 2 * 4);
		EXPECT_EQ(std::vector<u8>(level2.begin(), level2.begin() + 4), (std::vector<u8>{30, 20, 10, 255}));

		// A level written through lock reaches GL and nothing else does.
		auto *pixels = static_cast<u32 *>(texture->lock(video::ETLM_WRITE_ONLY, 1));
		ASSERT_NE(pixels, nullptr);
		for (u32 i = 0; i < 8 * 4; ++i)
			pixels[i] = 0xFF405060u + i;
		texture->unlock();
		const std::vector<u8> level1 = glLevelBytes(*texture, 1);
		ASSERT_EQ(level1.size(), 8u * 4 * 4);
		for (u32 i = 0; i < 8 * 4; ++i) {
			u32 got;
			std::memcpy(&got, level1.data() + i * 4, 4);
			EXPECT_EQ(got, 0xFF405060u + i) << i;
		}
		EXPECT_EQ(glLevelBytes(*texture, 0), textureTestImageBytes(image));
		// A read lock of that level gives what GL holds.
		const auto *read = static_cast<const u32 *>(texture->lock(video::ETLM_READ_ONLY, 1));
		ASSERT_NE(read, nullptr);
		EXPECT_EQ(read[31], 0xFF405060u + 31);
		texture->unlock();
		// Past the last level there is nothing to lock.
		EXPECT_EQ(texture->lock(video::ETLM_READ_ONLY, 5), nullptr);
		driver->removeTexture(texture);
		image->drop();
	}
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(OpenGL3Textures, CubeFacesAndArrayLayersReadBack)
{
	std::vector<video::IImage *> faces;
	for (u8 face = 0; face < 6; ++face)
		faces.push_back(makeImage(video::ECF_A8R8G8B8, 8, 8, face));
	auto *cube = static_cast<video::COpenGL3Texture *>(
			driver->addTextureCubemap("sky", faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]));
	ASSERT_NE(cube, nullptr);
	ASSERT_NE(cube->getOpenGLTextureName(), 0u);
	EXPECT_EQ(cube->getOpenGLTextureType(), static_cast<GLenum>(GL_TEXTURE_CUBE_MAP));
	for (u32 face = 0; face < 6; ++face) {
		EXPECT_EQ(glLevelBytes(*cube, 0, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), textureTestImageBytes(faces[face])) << face;
		const void *locked = cube->lock(video::ETLM_READ_ONLY, 0, face);
		ASSERT_NE(locked, nullptr);
		EXPECT_EQ(std::memcmp(locked, faces[face]->getData(), 8 * 8 * 4), 0) << face;
		cube->unlock();
	}
	// Unequal faces are refused by name.
	video::IImage *wide = makeImage(video::ECF_A8R8G8B8, 16, 8);
	EXPECT_EQ(driver->addTextureCubemap("uneven sky", faces[0], faces[1], wide, faces[3], faces[4], faces[5]), nullptr);
	EXPECT_TRUE(logged("Could not create texture: its images are missing or differ in size or format: uneven sky"))
			<< log.joined();

	// Six layers of 4 MiB: the staging buffer is sent when it passes
	// 16 MiB (after four layers) and with the rest at the end.
	std::vector<video::IImage *> layers;
	for (u8 layer = 0; layer < 6; ++layer)
		layers.push_back(makeImage(video::ECF_A8R8G8B8, 1024, 1024, static_cast<u8>(layer * 3 + 1)));
	auto *array = static_cast<video::COpenGL3Texture *>(driver->addArrayTexture("layers", layers.data(), 6));
	ASSERT_NE(array, nullptr);
	EXPECT_EQ(array->getArrayUploadCount(), 2u);
	std::vector<u8> all(size_t(6) * 1024 * 1024 * 4);
	driver->getCacheHandler()->getTextureCache().set(0, array);
	GL.glGetTexImage(GL_TEXTURE_2D_ARRAY, 0, GL_BGRA, GL_UNSIGNED_BYTE, all.data());
	for (size_t layer = 0; layer < 6; ++layer) {
		const std::vector<u8> want = textureTestImageBytes(layers[layer]);
		EXPECT_TRUE(std::equal(want.begin(), want.end(), all.begin() + layer * want.size())) << layer;
	}
	// Reading a layer back through lock is not offered.
	EXPECT_EQ(array->lock(video::ETLM_READ_ONLY, 0, 1), nullptr);
	EXPECT_TRUE(logged("lock: read or read/write unimplemented for ETT_2D_ARRAY"));

	video::IImage *rgb = makeImage(video::ECF_R8G8B8, 1024, 1024);
	video::IImage *mixed[] = {layers[0], rgb};
	EXPECT_EQ(driver->addArrayTexture("mixed layers", mixed, 2), nullptr);
	EXPECT_TRUE(logged("Could not create texture: its images are missing or differ in size or format: mixed layers"));
	for (video::IImage *image : faces)
		image->drop();
	for (video::IImage *image : layers)
		image->drop();
	wide->drop();
	rgb->drop();
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(OpenGL3Textures, BadImagesAndFormatsLeaveNoGlTexture)
{
	// Sizes with a zero side: logged, no GL texture, no GL call made with
	// the zero size (which would be a GL error under DriverDebug).
	for (const core::dimension2d<u32> size : {core::dimension2d<u32>(0, 16), core::dimension2d<u32>(16, 0)}) {
		EmptyClaimImage *image = new EmptyClaimImage(size);
		video::COpenGL3Texture *texture = addImageTexture("zero", image);
		ASSERT_NE(texture, nullptr);
		EXPECT_EQ(texture->getOpenGLTextureName(), 0u);
		EXPECT_EQ(texture->lock(), nullptr);
		image->drop();
	}
	EXPECT_TRUE(logged("Invalid size of image for texture: 0x16")) << log.joined();
	EXPECT_TRUE(logged("Invalid size of image for texture: 16x0")) << log.joined();

	// Far past the GPU's limit: fitting it would take a copy of a gigabyte
	// before the upload; refused with its size before any copy is made (the
	// image holds no pixels, so a copy made anyway would read nothing).
	// Just under the bound, a converted copy is still made.
	{
		const u32 realLimit = driver->getContextLimits().TextureSize;
		driver->forceMaxTextureSize(16384);
		EmptyClaimImage *huge = new EmptyClaimImage(core::dimension2d<u32>(23000, 23000));
		video::COpenGL3Texture *texture = addImageTexture("huge", huge);
		ASSERT_NE(texture, nullptr);
		EXPECT_EQ(texture->getOpenGLTextureName(), 0u);
		EXPECT_TRUE(logged("Invalid size of image for texture: 23000x23000")) << log.joined();
		huge->drop();
		video::IImage *rgb = makeImage(video::ECF_R8G8B8, 4096, 4096);
		texture = addImageTexture("large rgb", rgb);
		ASSERT_NE(texture, nullptr);
		EXPECT_NE(texture->getOpenGLTextureName(), 0u) << "a 64 MiB copy is within the bound";
		rgb->drop();
		driver->forceMaxTextureSize(realLimit);
	}

	driver->markUnsupported(video::ECF_R16);
	video::IImage *image = makeImage(video::ECF_R16, 4, 4);
	video::COpenGL3Texture *texture = addImageTexture("unsupported", image);
	ASSERT_NE(texture, nullptr);
	EXPECT_EQ(texture->getOpenGLTextureName(), 0u);
	EXPECT_TRUE(logged("getImageValues: Color format is not supported: R16")) << log.joined();
	image->drop();

	// Render targets: a zero or oversized side is refused.
	EXPECT_EQ(driver->addRenderTargetTexture(core::dimension2d<u32>(0, 16), "rt zero"), nullptr);
	EXPECT_TRUE(logged("Invalid size for render target: 0x16"));
	const u32 tooWide = driver->getContextLimits().TextureSize + 1;
	EXPECT_EQ(driver->addRenderTargetTexture(core::dimension2d<u32>(tooWide, 16), "rt wide"), nullptr);
	EXPECT_TRUE(logged("Invalid size for render target: " + std::to_string(tooWide) + "x16"));
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(OpenGL3Textures, RenderTargetTexturesAndTheUnitCache)
{
	auto *target = static_cast<video::COpenGL3Texture *>(driver->addRenderTargetTexture(core::dimension2d<u32>(32, 16)));
	ASSERT_NE(target, nullptr);
	EXPECT_TRUE(target->isRenderTarget());
	EXPECT_EQ(target->getColorFormat(), video::ECF_A8R8G8B8);
	EXPECT_EQ(glLevelSize(*target, 0), core::dimension2d<u32>(32, 16));
	EXPECT_EQ(target->getStatesCache().WrapU, video::ETC_CLAMP_TO_EDGE);
	auto *multisampled = static_cast<video::COpenGL3Texture *>(
			driver->addRenderTargetTextureMs(core::dimension2d<u32>(32, 16), 4, "ms"));
	ASSERT_NE(multisampled, nullptr);
	EXPECT_EQ(multisampled->getOpenGLTextureType(), static_cast<GLenum>(GL_TEXTURE_2D_MULTISAMPLE));
	EXPECT_GE(multisampled->getMSAA(), 1);
	auto *cube = static_cast<video::COpenGL3Texture *>(driver->addRenderTargetTextureCubemap(16, "cube rt"));
	ASSERT_NE(cube, nullptr);
	EXPECT_EQ(cube->getOpenGLTextureType(), static_cast<GLenum>(GL_TEXTURE_CUBE_MAP));

	// A texture deleted while bound leaves the unit cache: the next
	// texture, which GL may give the same name, is bound for real.
	auto &units = driver->getCacheHandler()->getTextureCache();
	ASSERT_TRUE(units.set(0, target));
	const GLuint oldName = target->getOpenGLTextureName();
	driver->removeTexture(target);
	EXPECT_EQ(units.get(0), nullptr);
	video::IImage *image = makeImage(video::ECF_A8R8G8B8, 4, 4);
	video::COpenGL3Texture *next = addImageTexture("next", image);
	ASSERT_NE(next, nullptr);
	GL.glBindTexture(GL_TEXTURE_2D, 0);
	ASSERT_TRUE(units.set(0, next));
	GLint bound = 0;
	GL.glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
	EXPECT_EQ(static_cast<GLuint>(bound), next->getOpenGLTextureName()) << "old name " << oldName;
	image->drop();
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

} // namespace
} // namespace engine
