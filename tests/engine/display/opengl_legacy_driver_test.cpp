// The fixed-function OpenGL driver on a llvmpipe compatibility context: its
// start-up, transforms, view port, fog and format table read back from GL,
// textures and render targets from the shared templates, its state cache and
// the render states materials turn into.
#include "engine/video/opengl_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "engine/device/EngineDevice.h"
#include "engine/video/IContextManager.h"
#include "engine/video/gl_procedures.h"
#include "engine/video/null_driver.h"
#include "tests/engine/video/engine_log_lines.h"
#include "tests/engine/video/gl_state_cache_cases.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"

namespace engine
{
namespace
{

using video::GL;
using video::IImage;
using video::ITexture;
using video::IVideoDriver;

SEngineCreationParameters legacyDeviceParameters(IEventReceiver *receiver)
{
	SEngineCreationParameters p;
	p.DriverType = video::EDT_OPENGL;
	p.WindowSize.set(64, 48);
	p.EventReceiver = receiver;
	p.DriverDebug = true;
	return p;
}

// A driver started on the device's context whose version, extensions and
// limits a case may force to what llvmpipe does not have.
class ForcedLegacyDriver : public video::COpenGLDriver
{
public:
	using COpenGLDriver::COpenGLDriver;
	void forceVersion(u16 version) { Version = version; }
	void forceExtension(const char *name, bool available)
	{
		for (u32 i = 0; i < k_known_extension_count; ++i)
			if (std::strcmp(video::OpenGLFeatureStrings[i], name) == 0)
				Extensions[i] = available;
	}
	void forceColorAttachments(u8 count) { Feature.ColorAttachmentCount = count; }
};

class LegacyCountingRenderer : public video::IMaterialRenderer
{
public:
	void OnSetMaterial(const video::SMaterial &, const video::SMaterial &, bool reset,
			video::IMaterialRendererServices *) override
	{
		++SetUps;
		Resets += reset;
	}
	bool OnRender(video::IMaterialRendererServices *, video::E_VERTEX_TYPE) override
	{
		++Renders;
		return true;
	}
	void OnUnsetMaterial() override { ++Unsets; }
	int SetUps = 0, Resets = 0, Renders = 0, Unsets = 0;
};

// An image that claims a size but holds no pixels.
class LegacyEmptyClaimImage : public video::IImage
{
public:
	explicit LegacyEmptyClaimImage(const core::dimension2d<u32> &size) : IImage(video::ECF_A8R8G8B8, size) {}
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

GLint legacyInteger(GLenum name)
{
	GLint value = 0;
	GL.glGetIntegerv(name, &value);
	return value;
}

GLfloat legacyFloat(GLenum name)
{
	GLfloat value = 0.f;
	GL.glGetFloatv(name, &value);
	return value;
}

bool hasLogLine(const EngineLogLines &log, const std::string &line)
{
	for (const std::string &l : log.Lines)
		if (l == line)
			return true;
	return false;
}

class LegacyDriver : public ::testing::Test
{
protected:
	const vxtest::ScopedEnv m_video_driver{"SDL_VIDEODRIVER", "x11"};
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		params = legacyDeviceParameters(&log);
		device = createDeviceEx(params);
		ASSERT_NE(device, nullptr) << log.joined();
		ASSERT_NE(device->getVideoDriver(), nullptr) << log.joined();
		startedLog = log.Lines;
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

	// A second driver on the device's current context; it leaves the
	// context to the device. Forcing happens before or after its start.
	ForcedLegacyDriver *startForced(bool start = true)
	{
		driver = new ForcedLegacyDriver(params, device->getFileSystem(), device->getContextManager());
		if (start)
			EXPECT_TRUE(driver->genericDriverInit()) << log.joined();
		driver->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, false);
		driver->setTextureCreationFlag(video::ETCF_ALWAYS_32_BIT, false);
		return driver;
	}

	EngineLogLines log;
	std::vector<std::string> startedLog;
	SEngineCreationParameters params;
	EngineDevice *device = nullptr;
	ForcedLegacyDriver *driver = nullptr;
};

TEST_F(LegacyDriver, DeviceMakesItForDriverTypeOneWithBuiltInRenderersAndIdentityTransforms)
{
	auto *legacy = dynamic_cast<video::COpenGLDriver *>(device->getVideoDriver());
	ASSERT_NE(legacy, nullptr);
	EXPECT_EQ(legacy->getDriverType(), video::EDT_OPENGL);
	EXPECT_EQ(std::string(legacy->getName()).rfind("OpenGL ", 0), 0u);
	EXPECT_EQ(std::string(legacy->getName()).find(' ', 7), std::string::npos) << legacy->getName();
	ASSERT_EQ(legacy->getMaterialRendererCount(), 5u);
	const char *const names[] = {"solid", "trans_alpha", "trans_alpha_ref", "trans_vertex_alpha", "onetexture_blend"};
	for (u32 i = 0; i < 5; ++i)
		EXPECT_STREQ(legacy->getMaterialRendererName(i), names[i]) << i;
	EXPECT_FALSE(legacy->getMaterialRenderer(2)->isTransparent());
	EXPECT_TRUE(legacy->getMaterialRenderer(1)->isTransparent());
	for (u32 state = 0; state < video::ETS_COUNT; ++state)
		EXPECT_TRUE(legacy->getTransform(static_cast<video::E_TRANSFORMATION_STATE>(state)) == core::IdentityMatrix) << state;
	// (u, v) -> (u, 1 - v).
	const core::matrix4 &flip = legacy->getTextureFlipMatrix();
	const f32 u = 0.25f, v = 0.25f;
	EXPECT_FLOAT_EQ(flip[0] * u + flip[4] * v + flip[8], 0.25f);
	EXPECT_FLOAT_EQ(flip[1] * u + flip[5] * v + flip[9], 0.75f);
	bool glslLine = false;
	for (const std::string &line : startedLog)
		glslLine = glslLine || line.rfind("GLSL version", 0) == 0;
	EXPECT_TRUE(glslLine);
	EXPECT_FALSE(legacy->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST(LegacyDriverName, CutBeforeTheFirstBlankAfterTheVersion)
{
	const std::pair<const char *, const char *> cases[] = {
		{"2.1 Mesa 23.1", "OpenGL 2.1"},
		{"4.6", "OpenGL 4.6"},
		{"4.5 (Compatibility Profile) Mesa 22.3.6", "OpenGL 4.5"},
		{nullptr, "OpenGL "},
	};
	for (const auto &[version, name] : cases)
		EXPECT_EQ(video::COpenGLDriver::driverNameFromVersion(version), name) << (version ? version : "null");
}

TEST_F(LegacyDriver, GlslOffIsSaidAndDepthFormatsFollowTheDepthBits)
{
	ForcedLegacyDriver *d = startForced(false);
	d->disableFeature(video::EVDF_GLSL_SHADERS);
	ASSERT_TRUE(d->genericDriverInit());
	EXPECT_TRUE(hasLogLine(log, "GLSL not available.")) << log.joined();
	const std::pair<u8, GLenum> depths[] = {{16, GL_DEPTH_COMPONENT16}, {24, GL_DEPTH_COMPONENT24},
		{32, GL_DEPTH_COMPONENT32}, {0, GL_DEPTH_COMPONENT}};
	for (const auto &[bits, format] : depths) {
		SEngineCreationParameters p = params;
		p.ZBufferBits = bits;
		auto *unstarted = new video::COpenGLDriver(p, nullptr, nullptr);
		EXPECT_EQ(unstarted->getZBufferBits(), format) << int(bits);
		unstarted->drop();
	}
}

TEST_F(LegacyDriver, ViewPortIsClampedToTheTargetAndAnEmptyOneLeavesGl)
{
	ForcedLegacyDriver *d = startForced();
	struct ViewPortCase
	{
		core::rect<s32> asked;
		core::rect<s32> stored;
		GLint gl[4];
	};
	const ViewPortCase cases[] = {
		{{-10, -10, 5000, 5000}, {0, 0, 64, 48}, {0, 0, 64, 48}},
		{{8, 4, 40, 20}, {8, 4, 40, 20}, {8, 28, 32, 16}},
		// Empty: GL keeps the previous view port.
		{{10, 10, 10, 30}, {10, 10, 10, 30}, {8, 28, 32, 16}},
	};
	for (const ViewPortCase &c : cases) {
		d->setViewPort(c.asked);
		EXPECT_EQ(d->getViewPort(), c.stored);
		GLint gl[4] = {};
		GL.glGetIntegerv(GL_VIEWPORT, gl);
		for (int i = 0; i < 4; ++i)
			EXPECT_EQ(gl[i], c.gl[i]) << i;
	}
}

TEST_F(LegacyDriver, FogModesAndColourReachGl)
{
	ForcedLegacyDriver *d = startForced();
	d->setFog(video::SColor(0x80FF0000), video::EFT_FOG_LINEAR, 5.f, 50.f, 0.2f);
	EXPECT_EQ(legacyInteger(GL_FOG_MODE), GL_LINEAR);
	EXPECT_FLOAT_EQ(legacyFloat(GL_FOG_START), 5.f);
	EXPECT_FLOAT_EQ(legacyFloat(GL_FOG_END), 50.f);
	GLfloat colour[4] = {};
	GL.glGetFloatv(GL_FOG_COLOR, colour);
	EXPECT_FLOAT_EQ(colour[0], 1.f);
	EXPECT_FLOAT_EQ(colour[1], 0.f);
	EXPECT_FLOAT_EQ(colour[2], 0.f);
	EXPECT_NEAR(colour[3], 0.502f, 0.001f);
	d->setFog(video::SColor(0), video::EFT_FOG_EXP, 5.f, 50.f, 0.25f);
	EXPECT_EQ(legacyInteger(GL_FOG_MODE), GL_EXP);
	EXPECT_FLOAT_EQ(legacyFloat(GL_FOG_DENSITY), 0.25f);
	d->setFog(video::SColor(0), video::EFT_FOG_EXP2, 5.f, 50.f, 0.5f);
	EXPECT_EQ(legacyInteger(GL_FOG_MODE), GL_EXP2);
}

TEST_F(LegacyDriver, ColourFormatTableFollowsVersionAndExtensions)
{
	ForcedLegacyDriver *d = startForced();
	video::SOpenGLTextureFormat f;
	EXPECT_FALSE(d->getColorFormatParameters(video::ECF_D24, f));
	EXPECT_EQ(f.InternalFormat, u32(GL_RGBA));
	EXPECT_FALSE(d->queryTextureFormat(video::ECF_A2R10G10B10));
	ASSERT_TRUE(d->getColorFormatParameters(video::ECF_A8R8G8B8, f));
	EXPECT_EQ(f.PixelType, u32(GL_UNSIGNED_INT_8_8_8_8_REV));
	EXPECT_TRUE(d->queryTextureFormat(video::ECF_D24S8));
	d->forceVersion(101);
	ASSERT_TRUE(d->getColorFormatParameters(video::ECF_A8R8G8B8, f));
	EXPECT_EQ(f.InternalFormat, u32(GL_RGBA));
	EXPECT_EQ(f.PixelFormat, u32(GL_BGRA));
	EXPECT_EQ(f.PixelType, u32(GL_UNSIGNED_BYTE));
	EXPECT_TRUE(d->queryTextureFormat(video::ECF_R16F));
	d->forceExtension("GL_ARB_texture_rg", false);
	EXPECT_FALSE(d->queryTextureFormat(video::ECF_R16F));
	EXPECT_TRUE(d->queryTextureFormat(video::ECF_A16B16G16R16F));
	EXPECT_EQ(video::COpenGLDriver::primitiveTypeToGL(scene::EPT_POINT_SPRITES), GLenum(GL_POINT_SPRITE));
	EXPECT_EQ(video::COpenGLDriver::primitiveTypeToGL(static_cast<scene::E_PRIMITIVE_TYPE>(9)), GLenum(GL_TRIANGLES));
}

TEST_F(LegacyDriver, TextureSizesAndFormatsFollowFlagsLimitsAndFeatures)
{
	ForcedLegacyDriver *d = startForced();
	struct TextureSizeCase
	{
		const char *what;
		video::ECOLOR_FORMAT source;
		core::dimension2d<u32> size;
		video::E_TEXTURE_CREATION_FLAG flag; // set for this case; 0: none
		u32 limit;
		bool npot, nonSquare;
		core::dimension2d<u32> expectedSize;
		video::ECOLOR_FORMAT expectedFormat;
	};
	using namespace video;
	const TextureSizeCase cases[] = {
		{"24-bit stored with alpha", ECF_R8G8B8, {16, 16}, E_TEXTURE_CREATION_FLAG(0), 0, true, true, {16, 16}, ECF_A8R8G8B8},
		{"without alpha", ECF_R8G8B8, {16, 16}, ETCF_NO_ALPHA_CHANNEL, 0, true, true, {16, 16}, ECF_R8G8B8},
		{"16-bit", ECF_R8G8B8, {16, 16}, ETCF_ALWAYS_16_BIT, 0, true, true, {16, 16}, ECF_A1R5G5B5},
		{"fitted to the limit", ECF_A8R8G8B8, {3000, 1000}, E_TEXTURE_CREATION_FLAG(0), 2048, true, true, {2048, 682}, ECF_A8R8G8B8},
		{"then a power of two", ECF_A8R8G8B8, {3000, 1000}, E_TEXTURE_CREATION_FLAG(0), 2048, false, true, {2048, 1024}, ECF_A8R8G8B8},
		{"square without non-square", ECF_A8R8G8B8, {256, 64}, E_TEXTURE_CREATION_FLAG(0), 0, true, false, {256, 256}, ECF_A8R8G8B8},
	};
	const u32 realLimit = d->MaxTextureSize;
	for (const TextureSizeCase &c : cases) {
		for (E_TEXTURE_CREATION_FLAG flag : {ETCF_NO_ALPHA_CHANNEL, ETCF_ALWAYS_16_BIT})
			d->setTextureCreationFlag(flag, flag == c.flag);
		d->MaxTextureSize = c.limit ? c.limit : realLimit;
		d->disableFeature(EVDF_TEXTURE_NPOT, !c.npot);
		d->disableFeature(EVDF_TEXTURE_NSQUARE, !c.nonSquare);
		IImage *image = d->createImage(c.source, c.size);
		ASSERT_NE(image, nullptr) << c.what;
		std::memset(image->getData(), 0x5a, image->getImageDataSizeInBytes());
		auto *texture = new COpenGLTexture(c.what, {image}, ETT_2D, d);
		EXPECT_EQ(texture->getSize(), c.expectedSize) << c.what;
		EXPECT_EQ(texture->getColorFormat(), c.expectedFormat) << c.what;
		EXPECT_NE(texture->getOpenGLTextureName(), 0u) << c.what;
		texture->drop();
		image->drop();
	}
	EXPECT_FALSE(d->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(LegacyDriver, ZeroSizedImagesAndTargetsAreSaidWithTheirSize)
{
	ForcedLegacyDriver *d = startForced();
	LegacyEmptyClaimImage empty(core::dimension2d<u32>(0, 64));
	auto *texture = new video::COpenGLTexture("zero", {&empty}, video::ETT_2D, d);
	EXPECT_EQ(texture->getSize(), core::dimension2d<u32>(0, 64));
	EXPECT_EQ(texture->getOpenGLTextureName(), 0u);
	texture->drop();
	auto *target = new video::COpenGLTexture("zero rt", core::dimension2d<u32>(0, 64), video::ETT_2D,
			video::ECF_UNKNOWN, d);
	EXPECT_EQ(target->getOpenGLTextureName(), 0u);
	target->drop();
	auto *huge = new video::COpenGLTexture("huge rt", core::dimension2d<u32>(d->MaxTextureSize + 1, 4),
			video::ETT_2D, video::ECF_UNKNOWN, d);
	EXPECT_EQ(huge->getOpenGLTextureName(), 0u);
	huge->drop();
	EXPECT_TRUE(hasLogLine(log, "Invalid size of image for texture: 0x64")) << log.joined();
	EXPECT_TRUE(hasLogLine(log, "Invalid size for render target: 0x64")) << log.joined();
	EXPECT_EQ(d->addRenderTargetTexture(core::dimension2d<u32>(0, 64)), nullptr);
}

TEST_F(LegacyDriver, UnsupportedFormatsNullSlotsAndFacesOutOfRangeAreHandled)
{
	ForcedLegacyDriver *d = startForced();
	using namespace video;
	IImage *packed = d->createImage(ECF_A2R10G10B10, core::dimension2d<u32>(4, 4));
	ASSERT_NE(packed, nullptr);
	auto *texture = new COpenGLTexture("packed", {packed}, ETT_2D, d);
	EXPECT_EQ(texture->getOpenGLTextureName(), 0u);
	texture->drop();
	packed->drop();
	bool said = false;
	for (const std::string &line : log.Lines)
		said = said || line.rfind("getImageValues: Color format is not supported", 0) == 0;
	EXPECT_TRUE(said) << log.joined();
	EXPECT_EQ(d->addRenderTargetTexture(core::dimension2d<u32>(8, 8), "packed rt", ECF_A2R10G10B10), nullptr);

	// A null slot stays empty; a face number past the six uses the last.
	ITexture *cube = d->addRenderTargetTextureCubemap(8, "cube");
	ASSERT_NE(cube, nullptr);
	ITexture *slots[2] = {nullptr, cube};
	const E_CUBE_SURFACE faces[2] = {ECS_POSX, static_cast<E_CUBE_SURFACE>(9)};
	auto *target = static_cast<COpenGLRenderTarget *>(d->addRenderTarget());
	target->setTextures(slots, 2, nullptr, faces, 2);
	d->getCacheHandler()->setFBO(target->getBufferID());
	target->update();
	GLint face = 0;
	GL.glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1,
			GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE, &face);
	EXPECT_EQ(face, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z);
	EXPECT_EQ(target->getTexture()[0], nullptr);
	d->getCacheHandler()->setFBO(0);
	EXPECT_FALSE(d->testGLError(__FILE__, __LINE__)) << log.joined();
}

// Bytes each format round-trips exactly: floats and halves of small
// values, every bit pattern elsewhere.
void fillRoundTripPattern(video::IImage *image)
{
	u8 *bytes = static_cast<u8 *>(image->getData());
	const u32 size = image->getImageDataSizeInBytes();
	switch (image->getColorFormat()) {
	case video::ECF_R32F:
	case video::ECF_G32R32F:
	case video::ECF_A32B32G32R32F:
		for (u32 i = 0; i + 4 <= size; i += 4) {
			const f32 value = 0.25f * static_cast<f32>(i / 4) - 3.f;
			std::memcpy(bytes + i, &value, 4);
		}
		break;
	case video::ECF_R16F:
	case video::ECF_G16R16F:
	case video::ECF_A16B16G16R16F:
		for (u32 i = 0; i + 2 <= size; i += 2) {
			const u16 half = static_cast<u16>(0x3800 + (i / 2) * 3);
			std::memcpy(bytes + i, &half, 2);
		}
		break;
	default:
		for (u32 i = 0; i < size; ++i)
			bytes[i] = static_cast<u8>(i * 37 + 11);
	}
}

TEST_F(LegacyDriver, EveryColourFormatRoundTripsThroughLockByteForByte)
{
	ForcedLegacyDriver *d = startForced();
	u32 checked = 0;
	for (u32 f = 0; f < video::ECF_D16; ++f) {
		const auto format = static_cast<video::ECOLOR_FORMAT>(f);
		if (!d->queryTextureFormat(format))
			continue;
		d->setTextureCreationFlag(video::ETCF_NO_ALPHA_CHANNEL, format == video::ECF_R8G8B8);
		IImage *image = d->createImage(format, core::dimension2d<u32>(5, 3));
		ASSERT_NE(image, nullptr) << video::ColorFormatNames[f];
		fillRoundTripPattern(image);
		auto *texture = new video::COpenGLTexture("round trip", {image}, video::ETT_2D, d);
		ASSERT_EQ(texture->getColorFormat(), format) << video::ColorFormatNames[f];
		const void *read = texture->lock(video::ETLM_READ_ONLY);
		ASSERT_NE(read, nullptr) << video::ColorFormatNames[f];
		EXPECT_EQ(std::memcmp(read, image->getData(), image->getImageDataSizeInBytes()), 0)
				<< video::ColorFormatNames[f];
		texture->unlock();
		texture->drop();
		image->drop();
		++checked;
	}
	EXPECT_GE(checked, 10u);
	EXPECT_FALSE(d->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(LegacyDriver, LocksOfLevelsArraysAndKeptImages)
{
	ForcedLegacyDriver *d = startForced();
	d->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, true);
	IImage *image = d->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(8, 8));
	image->fill(video::SColor(255, 10, 200, 30));
	auto *mipped = new video::COpenGLTexture("mipped", {image}, video::ETT_2D, d);
	const auto *level3 = static_cast<const u32 *>(mipped->lock(video::ETLM_READ_ONLY, 3));
	ASSERT_NE(level3, nullptr);
	EXPECT_EQ(video::SColor(*level3).color, video::SColor(255, 10, 200, 30).color);
	mipped->unlock();
	// Past the last level there are no pixels to hand out.
	EXPECT_EQ(mipped->lock(video::ETLM_READ_ONLY, 5), nullptr);
	mipped->drop();
	d->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, false);

	auto *array = new video::COpenGLTexture("array", {image, image}, video::ETT_2D_ARRAY, d);
	ASSERT_NE(array->getOpenGLTextureName(), 0u);
	EXPECT_EQ(array->lock(video::ETLM_READ_WRITE), nullptr);
	EXPECT_TRUE(hasLogLine(log, "lock: read or read/write unimplemented for ETT_2D_ARRAY")) << log.joined();
	void *written = array->lock(video::ETLM_WRITE_ONLY, 0, 1);
	ASSERT_NE(written, nullptr);
	std::memset(written, 0x77, 8 * 8 * 4);
	array->unlock();
	EXPECT_FALSE(d->testGLError(__FILE__, __LINE__)) << log.joined();
	array->drop();

	// A kept copy answers level 0 without reading GL: GL's copy is changed
	// behind the texture's back and the lock still shows the image.
	d->setTextureCreationFlag(video::ETCF_ALLOW_MEMORY_COPY, true);
	auto *kept = new video::COpenGLTexture("kept", {image}, video::ETT_2D, d);
	d->getCacheHandler()->getTextureCache().set(0, kept);
	const std::vector<u8> other(8 * 8 * 4, 0x11);
	GL.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 8, 8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, other.data());
	const void *fromCopy = kept->lock(video::ETLM_READ_ONLY);
	ASSERT_NE(fromCopy, nullptr);
	EXPECT_EQ(std::memcmp(fromCopy, image->getData(), 8 * 8 * 4), 0);
	kept->unlock();
	d->getCacheHandler()->getTextureCache().set(0, nullptr);
	kept->drop();
	image->drop();
}

TEST_F(LegacyDriver, RenderTargetAttachmentsAreCompleteAndFollowTheirTextures)
{
	ForcedLegacyDriver *d = startForced();
	using namespace video;
	const core::dimension2d<u32> size(16, 16);
	ITexture *colour[3] = {d->addRenderTargetTexture(size, "c0"), d->addRenderTargetTexture(size, "c1"),
		d->addRenderTargetTexture(size, "c2")};
	ITexture *depthStencil = d->addRenderTargetTexture(size, "ds", ECF_D24S8);
	ITexture *depthOnly = d->addRenderTargetTexture(size, "d", ECF_D32);
	ITexture *multisampled = d->addRenderTargetTextureMs(size, 4, "ms");
	for (ITexture *t : {colour[0], colour[1], colour[2], depthStencil, depthOnly, multisampled})
		ASSERT_NE(t, nullptr) << log.joined();
	EXPECT_EQ(static_cast<COpenGLTexture *>(multisampled)->getMSAA(), 4);

	auto attachedName = [](GLenum point) {
		GLint name = 0;
		GL.glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
		return static_cast<GLuint>(name);
	};
	auto nameOf = [](ITexture *t) { return static_cast<COpenGLTexture *>(t)->getOpenGLTextureName(); };

	auto *target = static_cast<COpenGLRenderTarget *>(d->addRenderTarget());
	ASSERT_NE(target->getBufferID(), 0u);
	target->setTextures(colour, 2, depthStencil);
	d->getCacheHandler()->setFBO(target->getBufferID());
	target->update();
	EXPECT_EQ(GL.glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
	EXPECT_EQ(attachedName(GL_DEPTH_ATTACHMENT), nameOf(depthStencil));
	EXPECT_EQ(attachedName(GL_STENCIL_ATTACHMENT), nameOf(depthStencil));
	// The same set again asks for nothing.
	target->setTextures(colour, 2, depthStencil);
	EXPECT_FALSE(target->isTextureUpdateRequested());
	EXPECT_FALSE(target->isDepthStencilUpdateRequested());
	// A depth-only texture detaches the stencil point.
	target->setTextures(colour, 2, depthOnly);
	target->update();
	EXPECT_EQ(attachedName(GL_DEPTH_ATTACHMENT), nameOf(depthOnly));
	EXPECT_EQ(attachedName(GL_STENCIL_ATTACHMENT), 0u);
	EXPECT_EQ(GL.glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));

	// A texture of another driver leaves its slot empty, said at update.
	IVideoDriver *nullDriver = video::createNullDriver(nullptr, size);
	IImage *pixels = nullDriver->createImage(ECF_A8R8G8B8, size);
	ITexture *foreign = nullDriver->addTexture("foreign", pixels);
	ASSERT_NE(foreign, nullptr);
	ITexture *withForeign[2] = {foreign, colour[1]};
	target->setTextures(withForeign, 2, depthOnly);
	target->update();
	EXPECT_TRUE(hasLogLine(log, "Error: Could not set render target.")) << log.joined();
	EXPECT_EQ(attachedName(GL_COLOR_ATTACHMENT0), 0u);

	// A 2D array cannot be drawn into as a whole: refused up front.
	IImage *layer = d->createImage(ECF_A8R8G8B8, size);
	ITexture *array = new COpenGLTexture("array", {layer, layer}, ETT_2D_ARRAY, d);
	ITexture *withArray[1] = {array};
	target->setTextures(withArray, 1, nullptr);
	EXPECT_TRUE(hasLogLine(log, "Ignoring 2D array texture as a render target colour texture.")) << log.joined();
	EXPECT_NO_THROW(target->update());

	ITexture *ms[1] = {multisampled};
	target->setTextures(ms, 1, nullptr);
	target->update();
	EXPECT_EQ(GL.glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
	d->getCacheHandler()->setFBO(0);
	array->drop();
	layer->drop();
	pixels->drop();
	nullDriver->drop();

	// Three colour textures where two attachment points exist.
	ForcedLegacyDriver *limited = driver;
	limited->forceColorAttachments(2);
	auto *small = static_cast<COpenGLRenderTarget *>(limited->addRenderTarget());
	log.Lines.clear();
	small->setTextures(colour, 3, nullptr);
	EXPECT_TRUE(hasLogLine(log, "This GPU supports up to 2 textures per render target.")) << log.joined();
	EXPECT_EQ(small->getTexture().size(), 2u);
	EXPECT_FALSE(d->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(LegacyDriver, TextureUnitsRefuseUnitFourAndForgetRemovedTexturesEverywhere)
{
	ForcedLegacyDriver *d = startForced();
	IImage *image = d->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(4, 4));
	video::ITexture *texture = d->addTexture("bound twice", image);
	image->drop();
	ASSERT_NE(texture, nullptr);
	auto &units = d->getCacheHandler()->getTextureCache();
	EXPECT_FALSE(units.set(4, texture));
	const s32 before = texture->getReferenceCount();
	ASSERT_TRUE(units.set(0, texture));
	ASSERT_TRUE(units.set(2, texture));
	EXPECT_EQ(texture->getReferenceCount(), before + 2);
	// A fixed-function unit samples only the targets switched on.
	d->getCacheHandler()->setActiveTexture(GL_TEXTURE2);
	EXPECT_TRUE(GL.glIsEnabled(GL_TEXTURE_2D));
	texture->grab();
	units.remove(texture);
	EXPECT_EQ(texture->getReferenceCount(), before + 1);
	EXPECT_EQ(units.get(0), nullptr);
	EXPECT_EQ(units.get(2), nullptr);
	texture->drop();
}

TEST_F(LegacyDriver, FixedFunctionCacheSendsOnlyChanges)
{
	ForcedLegacyDriver *d = startForced();
	video::COpenGLCacheHandler *cache = d->getCacheHandler();
	cache->setAlphaFunc(GL_GREATER, 0.25f);
	EXPECT_EQ(legacyInteger(GL_ALPHA_TEST_FUNC), GL_GREATER);
	EXPECT_FLOAT_EQ(legacyFloat(GL_ALPHA_TEST_REF), 0.25f);
	cache->setAlphaTest(true);
	EXPECT_TRUE(GL.glIsEnabled(GL_ALPHA_TEST));
	cache->setMatrixMode(GL_TEXTURE);
	EXPECT_EQ(legacyInteger(GL_MATRIX_MODE), GL_TEXTURE);
	// The client-active unit moves back to 0 before the coordinates array
	// changes.
	cache->setClientActiveTexture(GL_TEXTURE1);
	cache->setClientState(true, false, true, true);
	EXPECT_EQ(cache->getClientActiveTexture(), GLenum(GL_TEXTURE0));
	EXPECT_EQ(legacyInteger(GL_CLIENT_ACTIVE_TEXTURE), GL_TEXTURE0);
	EXPECT_TRUE(GL.glIsEnabled(GL_VERTEX_ARRAY));
	EXPECT_FALSE(GL.glIsEnabled(GL_NORMAL_ARRAY));
	EXPECT_TRUE(GL.glIsEnabled(GL_COLOR_ARRAY));
	EXPECT_TRUE(GL.glIsEnabled(GL_TEXTURE_COORD_ARRAY));
	cache->setClientState(false, false, false, false);
	EXPECT_FALSE(GL.glIsEnabled(GL_TEXTURE_COORD_ARRAY));
	EXPECT_FALSE(d->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(LegacyDriver, RenderModesCallTheRenderersOnlyOnChange)
{
	ForcedLegacyDriver *d = startForced();
	auto *counting = new LegacyCountingRenderer();
	const s32 type = d->addMaterialRenderer(counting, "counting");
	counting->drop();
	ASSERT_EQ(type, 5);
	video::SMaterial material;
	material.MaterialType = type;
	auto apply = [d](const video::SMaterial &m) {
		d->setMaterial(m);
		d->setRenderStates3DMode();
	};
	apply(material);
	apply(material);
	EXPECT_EQ(counting->SetUps, 1);
	EXPECT_EQ(counting->Renders, 2);
	d->setRenderStates2DMode(false, false, false);
	EXPECT_EQ(counting->Unsets, 1);
	apply(material);
	EXPECT_EQ(counting->SetUps, 2);
	EXPECT_EQ(counting->Resets, 2);
	// A type past the table: said, the previous one unset, nothing else.
	video::SMaterial unknown;
	unknown.MaterialType = 17;
	apply(unknown);
	EXPECT_TRUE(hasLogLine(log, "Attempt to render with invalid material")) << log.joined();
	EXPECT_EQ(counting->Unsets, 2);
	EXPECT_EQ(counting->SetUps, 2);
	EXPECT_EQ(counting->Renders, 3);
	EXPECT_EQ(d->getCurrentMaterial().MaterialType, 17);
	EXPECT_FALSE(d->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(LegacyDriver, MaterialStatesReachGl)
{
	ForcedLegacyDriver *d = startForced();
	using namespace video;
	auto apply = [d](const SMaterial &m) {
		d->setMaterial(m);
		d->setRenderStates3DMode();
	};
	SMaterial m;
	m.DepthFunc = ECFN_DISABLED;
	apply(m);
	EXPECT_FALSE(GL.glIsEnabled(GL_DEPTH_TEST));
	m.DepthFunc = ECFN_GREATEREQUAL;
	apply(m);
	EXPECT_TRUE(GL.glIsEnabled(GL_DEPTH_TEST));
	EXPECT_EQ(legacyInteger(GL_DEPTH_FUNC), GL_GEQUAL);

	SMaterial transparent;
	transparent.MaterialType = EMT_TRANSPARENT_ALPHA_CHANNEL;
	apply(transparent);
	EXPECT_EQ(legacyInteger(GL_DEPTH_WRITEMASK), GL_FALSE);
	d->setAllowZWriteOnTransparent(true);
	transparent.Thickness = 2.f;
	apply(transparent);
	EXPECT_EQ(legacyInteger(GL_DEPTH_WRITEMASK), GL_TRUE);
	d->setAllowZWriteOnTransparent(false);

	SMaterial blended;
	blended.BlendOperation = EBO_ADD;
	blended.BlendFactor = packBlendFunc({EBF_SRC_ALPHA, EBF_ONE_MINUS_SRC_ALPHA, EBF_SRC_ALPHA, EBF_ONE_MINUS_SRC_ALPHA});
	EXPECT_TRUE(d->needsTransparentRenderPass(blended));
	apply(blended);
	EXPECT_TRUE(GL.glIsEnabled(GL_BLEND));
	EXPECT_EQ(legacyInteger(GL_BLEND_EQUATION_RGB), GL_FUNC_ADD);
	EXPECT_EQ(legacyInteger(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
	blended.BlendOperation = EBO_NONE;
	EXPECT_FALSE(d->needsTransparentRenderPass(blended));
	apply(blended);
	EXPECT_FALSE(GL.glIsEnabled(GL_BLEND));

	// Neither alpha min/max extension: blending on, the equation kept.
	d->forceExtension("GL_SGIX_blend_alpha_minmax", false);
	d->forceExtension("GL_EXT_blend_minmax", false);
	SMaterial minAlpha;
	minAlpha.BlendOperation = EBO_SUBTRACT;
	apply(minAlpha);
	minAlpha.BlendOperation = EBO_MIN_ALPHA;
	apply(minAlpha);
	EXPECT_TRUE(GL.glIsEnabled(GL_BLEND));
	EXPECT_EQ(legacyInteger(GL_BLEND_EQUATION_RGB), GL_FUNC_SUBTRACT);

	SMaterial culled;
	culled.BackfaceCulling = culled.FrontfaceCulling = true;
	apply(culled);
	EXPECT_TRUE(GL.glIsEnabled(GL_CULL_FACE));
	EXPECT_EQ(legacyInteger(GL_CULL_FACE_MODE), GL_FRONT_AND_BACK);
	culled.BackfaceCulling = culled.FrontfaceCulling = false;
	apply(culled);
	EXPECT_FALSE(GL.glIsEnabled(GL_CULL_FACE));

	// A NaN thickness reaches GL as the narrowest size, never as NaN.
	SMaterial thick;
	thick.Thickness = std::numeric_limits<f32>::quiet_NaN();
	apply(thick);
	EXPECT_FLOAT_EQ(legacyFloat(GL_POINT_SIZE), d->AliasedPointSizeRange[0]);
	EXPECT_FALSE(d->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(LegacyDriver, SamplerStatesClampAndFallBack)
{
	ForcedLegacyDriver *d = startForced();
	using namespace video;
	IImage *image = d->createImage(ECF_A8R8G8B8, core::dimension2d<u32>(4, 4));
	ITexture *texture = d->addTexture("sampled", image);
	image->drop();
	d->MaxTextureLodBias = 4.f;
	d->MaxAnisotropy = 8;
	auto sampled = [&](s8 lodBias, u8 anisotropy) {
		SMaterial m;
		m.setTexture(0, texture);
		m.Layers[0].LodBias = lodBias;
		m.Layers[0].Anisotropy = anisotropy;
		d->setMaterial(m);
		d->setRenderStates3DMode();
		d->getCacheHandler()->setActiveTexture(GL_TEXTURE0);
		GLfloat bias = 0.f, maxAnisotropy = 0.f;
		GL.glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, &bias);
		GL.glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy);
		return std::make_pair(bias, maxAnisotropy);
	};
	const struct
	{
		s8 lodBias;
		u8 anisotropy;
		f32 bias, maxAnisotropy;
	} cases[] = {{8, 1, 1.f, 1.f}, {-100, 16, -4.f, 8.f}, {0, 4, 0.f, 4.f}};
	for (const auto &c : cases) {
		const auto [bias, maxAnisotropy] = sampled(c.lodBias, c.anisotropy);
		EXPECT_FLOAT_EQ(bias, c.bias) << int(c.lodBias);
		EXPECT_FLOAT_EQ(maxAnisotropy, c.maxAnisotropy) << int(c.anisotropy);
	}
	d->forceExtension("GL_ARB_texture_mirrored_repeat", false);
	d->forceExtension("GL_IBM_texture_mirrored_repeat", false);
	d->forceVersion(103);
	EXPECT_EQ(d->getTextureWrapMode(ETC_MIRROR), GL_REPEAT);
	d->forceVersion(104);
	EXPECT_EQ(d->getTextureWrapMode(ETC_MIRROR), GL_MIRRORED_REPEAT);
	d->forceVersion(101);
	EXPECT_EQ(d->getTextureWrapMode(ETC_CLAMP_TO_EDGE), d->hasKnownExtension("GL_SGIS_texture_edge_clamp") ? GL_CLAMP_TO_EDGE : GL_CLAMP);
	EXPECT_EQ(d->getTextureWrapMode(200), GL_REPEAT);
}

// In a child process under forced Mesa versions: whether the OpenGL 3
// driver takes the context, then the fixed-function driver's name and its
// GLSL line.
void runLegacyFallbackChild()
{
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	EngineLogLines log;
	SEngineCreationParameters p = legacyDeviceParameters(&log);
	p.DriverType = video::EDT_OPENGL3;
	EngineDevice *gl3 = createDeviceEx(p);
	std::printf("RESULT gl3=%s", gl3 ? "made" : "refused");
	if (gl3)
		gl3->drop();
	p.DriverType = video::EDT_OPENGL;
	log.Lines.clear();
	EngineDevice *legacy = createDeviceEx(p);
	std::printf(" legacy=%s\n", legacy && legacy->getVideoDriver() ? legacy->getVideoDriver()->getName() : "none");
	for (size_t i = 0; i < log.Lines.size(); ++i)
		if (log.Lines[i].rfind("GLSL", 0) == 0)
			std::printf("LOG %s\n", log.Lines[i].c_str());
	if (legacy)
		legacy->drop();
}

TEST(OpenGLLegacyFallbackChild, Run)
{
	if (!std::getenv("VX_GL_LEGACY_FALLBACK_CHILD"))
		GTEST_SKIP() << "runs as a child of OpenGLLegacyFallback";
	runLegacyFallbackChild();
}

TEST(OpenGLLegacyFallback, TakesTheContextsTheOpenGL3DriverRefuses)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	struct FallbackCase
	{
		const char *glVersion;
		const char *glslVersion;
		const char *result;
		const char *glslLine;
	};
	const FallbackCase cases[] = {
		{"3.1", "130", "gl3=refused legacy=OpenGL 3.1", "GLSL version: 1.30"},
		{"2.1", "120", "gl3=refused legacy=OpenGL 2.1", "GLSL version: 1.20"},
	};
	for (const FallbackCase &c : cases) {
		vxtest::ProcessOptions options;
		options.env["VX_GL_LEGACY_FALLBACK_CHILD"] = "1";
		options.env["MESA_GL_VERSION_OVERRIDE"] = c.glVersion;
		options.env["MESA_GLSL_VERSION_OVERRIDE"] = c.glslVersion;
		options.env["LIBGL_ALWAYS_SOFTWARE"] = "1";
		options.timeout_s = 120;
		const vxtest::ProcessResult ran =
				vxtest::run_process("/proc/self/exe", {"--gtest_filter=OpenGLLegacyFallbackChild.*"}, options);
		EXPECT_NE(ran.out.find(std::string("RESULT ") + c.result + "\n"), std::string::npos)
				<< c.glVersion << "\n" << ran.out << ran.err;
		EXPECT_NE(ran.out.find(std::string("LOG ") + c.glslLine + "\n"), std::string::npos)
				<< c.glVersion << "\n" << ran.out;
	}
}

// The core cache's own table, run against the fixed-function cache over
// the recording stand-ins: what it inherits behaves the same.
TEST_F(LegacyDriver, CacheSendsTheCoreCachesSequences)
{
	ForcedLegacyDriver *d = startForced();
	struct RestoreTable
	{
		video::OpenGLProcedures Saved = video::GL;
		~RestoreTable() { video::GL = Saved; }
	} restore;
	gl_cache_recording::installCacheRecorders(video::GL);
	const auto cases = gl_cache_recording::cacheSequenceCases<video::COpenGLCacheHandler>(64, 48);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.label);
		video::COpenGLCacheHandler cache(d);
		gl_cache_recording::g_cache_gl_calls.clear();
		c.steps(cache);
		EXPECT_EQ(gl_cache_recording::g_cache_gl_calls, c.calls);
	}
}

} // namespace
} // namespace engine
