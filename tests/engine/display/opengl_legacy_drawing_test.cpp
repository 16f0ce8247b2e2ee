// What the fixed-function driver draws on llvmpipe, read back through its
// own screenshot: exact clear colours top row first (with and without the
// Mesa row flip), rectangles with their corner colours, lines with both end
// pixels, images at exact pixels, vertex lists, render targets, and the
// refusals of bad draws.
#include "engine/video/opengl_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/device/EngineDevice.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/SMesh.h"
#include "engine/video/IContextManager.h"
#include "engine/video/gl_procedures.h"
#include "tests/engine/video/engine_log_lines.h"
#include "tests/support/scoped_env.h"

namespace engine
{
namespace
{

using video::GL;
using video::SColor;

class LegacyDrawingDriver : public video::COpenGLDriver
{
public:
	using COpenGLDriver::COpenGLDriver;
	void forceExtension(const char *name, bool available)
	{
		for (u32 i = 0; i < k_known_extension_count; ++i)
			if (std::strcmp(video::OpenGLFeatureStrings[i], name) == 0)
				Extensions[i] = available;
	}
	void forceColorAttachments(u8 count) { Feature.ColorAttachmentCount = count; }
};

class LegacyDrawing : public ::testing::Test
{
protected:
	const vxtest::ScopedEnv m_video_driver{"SDL_VIDEODRIVER", "x11"};
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		params.DriverType = video::EDT_OPENGL;
		params.WindowSize.set(64, 48);
		params.EventReceiver = &log;
		params.DriverDebug = true;
		device = createDeviceEx(params);
		ASSERT_NE(device, nullptr) << log.joined();
		driver = new LegacyDrawingDriver(params, device->getFileSystem(), device->getContextManager());
		ASSERT_TRUE(driver->genericDriverInit()) << log.joined();
		driver->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, false);
		log.Lines.clear();
	}
	void TearDown() override
	{
		if (shot)
			shot->drop();
		if (driver)
			driver->drop();
		if (device)
			device->drop();
	}
	void begin(SColor clear = SColor(255, 0, 0, 255))
	{
		driver->beginScene(video::ECBF_COLOR | video::ECBF_DEPTH, clear, 1.f, 0, video::SExposedVideoData());
	}
	// Pixel (x, y) of a fresh screenshot, as ARGB.
	void takeShot()
	{
		if (shot)
			shot->drop();
		shot = driver->createScreenShot();
		ASSERT_NE(shot, nullptr) << log.joined();
	}
	u32 pixel(u32 x, u32 y) const
	{
		const u8 *rgb = static_cast<const u8 *>(shot->getData()) + y * shot->getPitch() + x * 3;
		return SColor(255, rgb[0], rgb[1], rgb[2]).color;
	}
	bool logged(const std::string &line) const
	{
		for (const std::string &l : log.Lines)
			if (l == line)
				return true;
		return false;
	}

	EngineLogLines log;
	SEngineCreationParameters params;
	EngineDevice *device = nullptr;
	LegacyDrawingDriver *driver = nullptr;
	video::IImage *shot = nullptr;
};

TEST_F(LegacyDrawing, ScreenshotsAreTopRowFirstWithAndWithoutMesasRowFlip)
{
	for (bool mesaFlip : {true, false}) {
		driver->forceExtension("GL_MESA_pack_invert", mesaFlip);
		begin(SColor(255, 10, 20, 30));
		driver->draw2DRectangle(SColor(255, 255, 0, 0), core::rect<s32>(0, 0, 64, 8));
		takeShot();
		EXPECT_EQ(shot->getColorFormat(), video::ECF_R8G8B8);
		EXPECT_EQ(shot->getDimension(), core::dimension2d<u32>(64, 48));
		EXPECT_EQ(pixel(5, 0), SColor(255, 255, 0, 0).color) << mesaFlip;
		EXPECT_EQ(pixel(5, 7), SColor(255, 255, 0, 0).color) << mesaFlip;
		EXPECT_EQ(pixel(5, 8), SColor(255, 10, 20, 30).color) << mesaFlip;
		EXPECT_EQ(pixel(63, 47), SColor(255, 10, 20, 30).color) << mesaFlip;
		driver->endScene();
	}
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(LegacyDrawing, RectanglesLinesAndImagesLandOnExactPixels)
{
	begin(SColor(255, 0, 0, 0));
	// Corners: upper left red, upper right green, lower left blue, lower
	// right white; the pixel nearest each corner takes its colour.
	driver->draw2DRectangle(core::rect<s32>(0, 0, 16, 16), SColor(255, 255, 0, 0), SColor(255, 0, 255, 0),
			SColor(255, 0, 0, 255), SColor(255, 255, 255, 255));
	driver->draw2DLine(core::vector2d<s32>(20, 30), core::vector2d<s32>(40, 30), SColor(255, 0, 255, 0));
	video::IImage *image = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(4, 4));
	image->fill(SColor(255, 200, 100, 50));
	video::ITexture *texture = driver->addTexture("image", image);
	image->drop();
	driver->draw2DImage(texture, core::vector2d<s32>(50, 40), core::rect<s32>(0, 0, 4, 4));
	// Inverted source rectangle: nothing.
	driver->draw2DImage(texture, core::vector2d<s32>(50, 2), core::rect<s32>(4, 0, 0, 4));
	// Clipped away: nothing.
	const core::rect<s32> clip(0, 0, 10, 10);
	driver->draw2DImage(texture, core::vector2d<s32>(50, 20), core::rect<s32>(0, 0, 4, 4), &clip);
	takeShot();
	const u32 red = pixel(0, 0), green = pixel(15, 0), blue = pixel(0, 15), white = pixel(15, 15);
	EXPECT_GT(SColor(red).getRed(), 200u);
	EXPECT_GT(SColor(green).getGreen(), 200u);
	EXPECT_GT(SColor(blue).getBlue(), 200u);
	EXPECT_GT(SColor(white).getRed(), 200u);
	EXPECT_GT(SColor(white).getBlue(), 200u);
	EXPECT_EQ(pixel(20, 30), SColor(255, 0, 255, 0).color);
	EXPECT_EQ(pixel(40, 30), SColor(255, 0, 255, 0).color);
	EXPECT_EQ(pixel(41, 30), SColor(255, 0, 0, 0).color);
	EXPECT_EQ(pixel(50, 40), SColor(255, 200, 100, 50).color);
	EXPECT_EQ(pixel(53, 43), SColor(255, 200, 100, 50).color);
	EXPECT_EQ(pixel(54, 44), SColor(255, 0, 0, 0).color);
	EXPECT_EQ(pixel(49, 40), SColor(255, 0, 0, 0).color);
	EXPECT_EQ(pixel(51, 3), SColor(255, 0, 0, 0).color);
	EXPECT_EQ(pixel(51, 21), SColor(255, 0, 0, 0).color);
	driver->endScene();
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(LegacyDrawing, VertexListsDrawAndBadOnesAreRefused)
{
	begin(SColor(255, 0, 0, 0));
	video::SMaterial material;
	material.BackfaceCulling = false;
	driver->setMaterial(material);
	const SColor yellow(255, 255, 255, 0);
	const video::S3DVertex corners[4] = {{-1, -1, 0, 0, 0, 1, yellow, 0, 0}, {1, -1, 0, 0, 0, 1, yellow, 1, 0},
		{1, 1, 0, 0, 0, 1, yellow, 1, 1}, {-1, 1, 0, 0, 0, 1, yellow, 0, 1}};
	const u16 leftHalf[3] = {0, 2, 3};
	const u16 pastTheEnd[3] = {0, 2, 9};
	driver->drawVertexPrimitiveList(corners, 4, pastTheEnd, 1, video::EVT_STANDARD, scene::EPT_TRIANGLES,
			video::EIT_16BIT);
	EXPECT_TRUE(logged("Refused a draw whose indices lie past its vertices")) << log.joined();
	driver->drawVertexPrimitiveList(corners, 4, leftHalf, 0, video::EVT_STANDARD, scene::EPT_TRIANGLES,
			video::EIT_16BIT);
	driver->drawVertexPrimitiveList(corners, 0, leftHalf, 1, video::EVT_STANDARD, scene::EPT_TRIANGLES,
			video::EIT_16BIT);
	driver->drawVertexPrimitiveList(corners, 4, leftHalf, 1, video::EVT_STANDARD,
			static_cast<scene::E_PRIMITIVE_TYPE>(9), video::EIT_16BIT);
	takeShot();
	EXPECT_EQ(pixel(10, 10), SColor(255, 0, 0, 0).color);
	driver->drawVertexPrimitiveList(corners, 4, leftHalf, 1, video::EVT_STANDARD, scene::EPT_TRIANGLES,
			video::EIT_16BIT);
	// More points than vertices: only the vertices are read.
	driver->drawVertexPrimitiveList(corners, 4, leftHalf, 1000, video::EVT_STANDARD, scene::EPT_POINTS,
			video::EIT_16BIT);
	takeShot();
	// The upper-left half of the window (y down) is covered.
	EXPECT_EQ(pixel(5, 5), yellow.color);
	EXPECT_EQ(pixel(58, 42), SColor(255, 0, 0, 0).color);
	driver->endScene();
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

// One point of 16 pixels in the window's middle over a texture whose left
// texel is red and right texel blue: a sprite spreads the texture across
// the point, a plain point takes its one vertex's coordinate everywhere.
TEST_F(LegacyDrawing, PointSpritesSpreadTheTextureAndPlainPointsDoNot)
{
	if (!driver->queryFeature(video::EVDF_TEXTURE_NPOT))
		GTEST_SKIP() << "the driver has no textures of 2 x 1";
	video::IImage *image = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(2, 1));
	const SColor red(255, 255, 0, 0), blue(255, 0, 0, 255), black(255, 0, 0, 0);
	image->setPixel(0, 0, red);
	image->setPixel(1, 0, blue);
	video::ITexture *texture = driver->addTexture("two texels", image);
	image->drop();
	ASSERT_NE(texture, nullptr) << log.joined();
	const video::S3DVertex centre(0, 0, 0, 0, 0, 1, SColor(255, 255, 255, 255), 0.1f, 0.5f);
	const u16 index = 0;
	struct SpriteCase
	{
		const char *what;
		scene::E_PRIMITIVE_TYPE type;
		u32 right; // the point's right part
	};
	const SpriteCase cases[] = {
		{"point sprite", scene::EPT_POINT_SPRITES, blue.color},
		{"plain point", scene::EPT_POINTS, red.color},
		// And a sprite after a plain point: the sprite state went with it.
		{"point sprite again", scene::EPT_POINT_SPRITES, blue.color},
		{"plain point again", scene::EPT_POINTS, red.color},
	};
	for (const SpriteCase &c : cases) {
		begin(black);
		video::SMaterial material;
		material.Thickness = 16.f;
		material.BackfaceCulling = false;
		material.setTexture(0, texture);
		material.Layers[0].MinFilter = video::ETMINF_NEAREST_MIPMAP_NEAREST;
		material.Layers[0].MagFilter = video::ETMAGF_NEAREST;
		driver->setMaterial(material);
		driver->drawVertexPrimitiveList(&centre, 1, &index, 1, video::EVT_STANDARD, c.type, video::EIT_16BIT);
		takeShot();
		// The point covers x 24..39 and y 16..31 (y down).
		EXPECT_EQ(pixel(26, 24), red.color) << c.what;
		EXPECT_EQ(pixel(37, 24), c.right) << c.what;
		EXPECT_EQ(pixel(20, 24), black.color) << c.what;
		EXPECT_EQ(pixel(32, 12), black.color) << c.what;
		driver->endScene();
	}
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(LegacyDrawing, RenderTargetsAndClearsKeepTheirPromises)
{
	video::ITexture *colour = driver->addRenderTargetTexture(core::dimension2d<u32>(16, 16), "target");
	ASSERT_NE(colour, nullptr);
	video::IRenderTarget *target = driver->addRenderTarget();
	video::ITexture *colours[1] = {colour};
	target->setTextures(colours, 1, nullptr);
	begin();
	ASSERT_TRUE(driver->setRenderTargetEx(target, video::ECBF_COLOR, SColor(255, 0, 255, 0)));
	EXPECT_EQ(driver->getCurrentRenderTargetSize(), core::dimension2d<u32>(16, 16));
	takeShot();
	EXPECT_EQ(shot->getDimension(), core::dimension2d<u32>(16, 16));
	EXPECT_EQ(pixel(3, 3), SColor(255, 0, 255, 0).color);
	ASSERT_TRUE(driver->setRenderTargetEx(nullptr, 0));
	EXPECT_EQ(driver->getCurrentRenderTargetSize(), core::dimension2d<u32>(64, 48));

	// A target of another driver changes nothing.
	video::IVideoDriver *other = video::createNullDriver(nullptr, core::dimension2d<u32>(8, 8));
	struct ForeignTarget : video::IRenderTarget
	{
		ForeignTarget() { DriverType = video::EDT_OPENGL3; }
		void setTextures(video::ITexture *const *, u32, video::ITexture *, const video::E_CUBE_SURFACE *,
				u32) override
		{
		}
	};
	auto *foreign = new ForeignTarget();
	EXPECT_FALSE(driver->setRenderTargetEx(foreign, video::ECBF_COLOR));
	EXPECT_TRUE(logged("Fatal Error: Tried to set a render target not owned by this driver.")) << log.joined();
	foreign->drop();
	other->drop();

	// Clearing nothing clears nothing; masks stay as the material left them.
	driver->getCacheHandler()->setColorMask(video::ECP_RED);
	driver->getCacheHandler()->setDepthMask(false);
	driver->clearBuffers(0);
	driver->clearBuffers(video::ECBF_ALL, SColor(255, 1, 2, 3));
	EXPECT_EQ(driver->getCacheHandler()->getColorMask(), video::ECP_RED);
	GLboolean depthWrites = GL_TRUE;
	GL.glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
	EXPECT_EQ(depthWrites, GL_FALSE);
	driver->getCacheHandler()->setColorMask(video::ECP_ALL);
	driver->getCacheHandler()->setDepthMask(true);

	// Without frame buffers, back to the window with no target before:
	// nothing to copy into, no crash.
	driver->forceColorAttachments(0);
	EXPECT_TRUE(driver->setRenderTargetEx(nullptr, video::ECBF_COLOR));
	driver->endScene();
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

int g_legacy_error_reads = 0;
GLenum(GLAPIENTRY *g_legacy_real_get_error)() = nullptr;
GLenum GLAPIENTRY legacyCountedGetError()
{
	++g_legacy_error_reads;
	return g_legacy_real_get_error();
}

TEST_F(LegacyDrawing, ErrorsAreReadOnlyWhileDebuggingAndNamed)
{
	video::SOpenGL11Procedures &gl11 = video::replaceableOpenGL11Procedures();
	g_legacy_real_get_error = gl11.glGetError;
	gl11.glGetError = &legacyCountedGetError;
	struct RestoreGetError
	{
		video::SOpenGL11Procedures &Table;
		~RestoreGetError() { Table.glGetError = g_legacy_real_get_error; }
	} restore{gl11};
	SEngineCreationParameters quiet = params;
	quiet.DriverDebug = false;
	auto *silent = new LegacyDrawingDriver(quiet, device->getFileSystem(), device->getContextManager());
	ASSERT_TRUE(silent->genericDriverInit());
	g_legacy_error_reads = 0;
	silent->GL11.glEnable(0xFFFF);
	EXPECT_FALSE(silent->testGLError(__FILE__, __LINE__));
	EXPECT_EQ(g_legacy_error_reads, 0);
	silent->drop();
	// The same provoked error, read and named while debugging.
	driver->GL11.glEnable(0xFFFF);
	log.Lines.clear();
	EXPECT_TRUE(driver->testGLError(__FILE__, __LINE__));
	EXPECT_GT(g_legacy_error_reads, 0);
	ASSERT_FALSE(log.Lines.empty());
	EXPECT_EQ(log.Lines[0].rfind("GL_INVALID_ENUM opengl_legacy_drawing_test.cpp:", 0), 0u) << log.Lines[0];
}

// One full-window quad per material type over a blue background, the
// expected pixel worked out from the type's blending arithmetic.
class LegacyMaterialTypes : public LegacyDrawing
{
protected:
	u32 drawnOver(video::E_MATERIAL_TYPE type, SColor texel, SColor vertexColour, f32 typeParam = 0.f)
	{
		video::IImage *image = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(1, 1));
		image->fill(texel);
		const std::string name = "texel " + std::to_string(++textureCount);
		video::ITexture *texture = driver->addTexture(name.c_str(), image);
		image->drop();
		begin(SColor(255, 0, 0, 255));
		video::SMaterial material;
		material.MaterialType = type;
		material.TypeParam = typeParam;
		material.BackfaceCulling = false;
		material.setTexture(0, texture);
		driver->setMaterial(material);
		const video::S3DVertex corners[4] = {{-1, -1, 0, 0, 0, 1, vertexColour, 0, 0},
			{1, -1, 0, 0, 0, 1, vertexColour, 1, 0}, {1, 1, 0, 0, 0, 1, vertexColour, 1, 1},
			{-1, 1, 0, 0, 0, 1, vertexColour, 0, 1}};
		const u16 indices[6] = {0, 1, 2, 0, 2, 3};
		driver->drawVertexPrimitiveList(corners, 4, indices, 2, video::EVT_STANDARD, scene::EPT_TRIANGLES,
				video::EIT_16BIT);
		takeShot();
		driver->endScene();
		return pixel(10, 10);
	}
	static u32 blend(SColor source, f32 alpha, SColor background)
	{
		auto channel = [alpha](u32 s, u32 d) {
			return static_cast<u32>(std::lround(s * alpha + d * (1.f - alpha)));
		};
		return SColor(255, channel(source.getRed(), background.getRed()),
				channel(source.getGreen(), background.getGreen()), channel(source.getBlue(), background.getBlue()))
				.color;
	}
	int textureCount = 0;
};

void expectNearColour(u32 actual, u32 expected, const char *what)
{
	const SColor a(actual), e(expected);
	EXPECT_NEAR(a.getRed(), e.getRed(), 2) << what;
	EXPECT_NEAR(a.getGreen(), e.getGreen(), 2) << what;
	EXPECT_NEAR(a.getBlue(), e.getBlue(), 2) << what;
}

TEST_F(LegacyMaterialTypes, EachTypeBlendsAsItsArithmeticSays)
{
	using namespace video;
	const SColor background(255, 0, 0, 255);
	const SColor white(255, 255, 255, 255);
	expectNearColour(drawnOver(EMT_SOLID, SColor(255, 200, 100, 50), white), SColor(255, 200, 100, 50).color,
			"solid");
	// Texture alpha alone: the vertex's 64 is not read.
	expectNearColour(drawnOver(EMT_TRANSPARENT_ALPHA_CHANNEL, SColor(128, 200, 100, 50), SColor(64, 255, 255, 255)),
			blend(SColor(255, 200, 100, 50), 128 / 255.f, background), "alpha channel");
	// TypeParam 0 discards alpha 0 only.
	expectNearColour(drawnOver(EMT_TRANSPARENT_ALPHA_CHANNEL, SColor(0, 200, 100, 50), white), background.color,
			"alpha channel, alpha 0");
	expectNearColour(drawnOver(EMT_TRANSPARENT_ALPHA_CHANNEL, SColor(1, 200, 100, 50), white),
			blend(SColor(255, 200, 100, 50), 1 / 255.f, background), "alpha channel, alpha 1");
	// Texture times vertex alpha against 0.5, whatever TypeParam holds; no
	// blending when it passes.
	expectNearColour(drawnOver(EMT_TRANSPARENT_ALPHA_CHANNEL_REF, SColor(200, 200, 100, 50), white, 0.9f),
			SColor(255, 200, 100, 50).color, "alpha ref passes");
	expectNearColour(drawnOver(EMT_TRANSPARENT_ALPHA_CHANNEL_REF, SColor(200, 200, 100, 50), SColor(128, 255, 255, 255)),
			background.color, "alpha ref, vertex alpha halves it");
	EXPECT_FALSE(driver->getMaterialRenderer(EMT_TRANSPARENT_ALPHA_CHANNEL_REF)->isTransparent());
	// Vertex alpha.
	expectNearColour(drawnOver(EMT_TRANSPARENT_VERTEX_ALPHA, SColor(255, 200, 100, 50), SColor(128, 255, 255, 255)),
			blend(SColor(255, 200, 100, 50), 128 / 255.f, background), "vertex alpha");
	// Additive with the colour scaled by 4.
	const f32 additive = packBlendFunc({EBF_ONE, EBF_ONE, EBF_ONE, EBF_ONE, EMF_SCALE_4, EAS_TEXTURE});
	expectNearColour(drawnOver(EMT_ONETEXTURE_BLEND, SColor(255, 40, 20, 10), white, additive),
			SColor(255, 160, 80, 255).color, "one texture blend");
	// Not among the driver's own functions: looked up for the test.
	using GetTexEnvfv = void(GLAPIENTRY *)(GLenum, GLenum, GLfloat *);
	auto getTexEnvfv = reinterpret_cast<GetTexEnvfv>(device->getContextManager()->getProcAddress("glGetTexEnvfv"));
	ASSERT_NE(getTexEnvfv, nullptr);
	GLfloat scale = 0.f;
	driver->getCacheHandler()->setActiveTexture(GL_TEXTURE0);
	getTexEnvfv(GL_TEXTURE_ENV, GL_RGB_SCALE, &scale);
	EXPECT_FLOAT_EQ(scale, 4.f);
	drawnOver(EMT_SOLID, SColor(255, 1, 1, 1), white);
	driver->getCacheHandler()->setActiveTexture(GL_TEXTURE0);
	getTexEnvfv(GL_TEXTURE_ENV, GL_RGB_SCALE, &scale);
	EXPECT_FLOAT_EQ(scale, 1.f);
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(LegacyMaterialTypes, LayersPastTheFirstDrawWithEmptyUnits)
{
	using namespace video;
	video::IImage *image = driver->createImage(ECF_A8R8G8B8, core::dimension2d<u32>(1, 1));
	image->fill(SColor(255, 0, 0, 0));
	ITexture *black = driver->addTexture("black layer", image);
	image->drop();
	SMaterial material;
	material.setTexture(1, black);
	material.setTexture(2, black);
	driver->setMaterial(material);
	driver->setRenderStates3DMode();
	for (u32 unit = 1; unit < 4; ++unit)
		EXPECT_EQ(driver->getCacheHandler()->getTextureCache().get(unit), nullptr) << unit;
	GL.glGetError();
}

TEST_F(LegacyDrawing, OcclusionQueriesCountVisibleAndHiddenSamples)
{
	if (!driver->queryFeature(video::EVDF_OCCLUSION_QUERIES))
		GTEST_SKIP() << "the context has no occlusion queries";
	const SColor white(255, 255, 255, 255);
	// The left half of the window, behind z = 0.
	const video::S3DVertex far[4] = {{-1, -1, 0.5f, 0, 0, 1, white, 0, 0}, {0, -1, 0.5f, 0, 0, 1, white, 1, 0},
		{0, 1, 0.5f, 0, 0, 1, white, 1, 1}, {-1, 1, 0.5f, 0, 0, 1, white, 0, 1}};
	const u16 indices[6] = {0, 1, 2, 0, 2, 3};
	auto *buffer = new scene::CMeshBuffer<video::S3DVertex>();
	buffer->append(far, 4, indices, 6);
	buffer->getMaterial().BackfaceCulling = false;
	auto *mesh = new scene::SMesh();
	mesh->addMeshBuffer(buffer);
	buffer->drop();
	mesh->recalculateBoundingBox();
	scene::IMeshSceneNode *node = device->getSceneManager()->addMeshSceneNode(mesh);
	scene::IMeshSceneNode *unqueried = device->getSceneManager()->addMeshSceneNode(mesh);
	mesh->drop();
	driver->addOcclusionQuery(node, mesh);
	EXPECT_EQ(driver->getOcclusionQueryResult(unqueried), 0xFFFFFFFFu);

	begin();
	driver->runOcclusionQuery(node, true);
	driver->updateOcclusionQuery(node, true);
	// Half of 64 x 48.
	EXPECT_EQ(driver->getOcclusionQueryResult(node), 32u * 48u);

	// A nearer quad over the whole window hides it.
	const video::S3DVertex near[4] = {{-1, -1, -0.5f, 0, 0, 1, white, 0, 0}, {1, -1, -0.5f, 0, 0, 1, white, 1, 0},
		{1, 1, -0.5f, 0, 0, 1, white, 1, 1}, {-1, 1, -0.5f, 0, 0, 1, white, 0, 1}};
	video::SMaterial occluder;
	occluder.BackfaceCulling = false;
	driver->setMaterial(occluder);
	driver->drawVertexPrimitiveList(near, 4, indices, 2, video::EVT_STANDARD, scene::EPT_TRIANGLES, video::EIT_16BIT);
	driver->runOcclusionQuery(node, false);
	driver->updateOcclusionQuery(node, false);
	driver->updateOcclusionQuery(node, true);
	EXPECT_EQ(driver->getOcclusionQueryResult(node), 0u);
	driver->endScene();
	driver->removeOcclusionQuery(node);
	EXPECT_EQ(driver->getOcclusionQueryResult(node), 0xFFFFFFFFu);
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(LegacyDrawing, WithoutFrameBuffersTargetsFitTheWindowAndAreCopiedFromIt)
{
	SEngineCreationParameters wide = params;
	wide.WindowSize.set(800, 600);
	auto *sized = new LegacyDrawingDriver(wide, device->getFileSystem(), device->getContextManager());
	ASSERT_TRUE(sized->genericDriverInit());
	sized->forceColorAttachments(0);
	struct TargetSizeCase
	{
		core::dimension2d<u32> asked, made;
	};
	const TargetSizeCase cases[] = {
		{{1024, 1024}, {512, 512}}, {{1000, 1000}, {800, 600}}, {{256, 128}, {256, 128}}, {{2048, 64}, {512, 64}}};
	for (const TargetSizeCase &c : cases) {
		video::ITexture *texture = sized->addRenderTargetTexture(c.asked, "fitted");
		ASSERT_NE(texture, nullptr);
		EXPECT_EQ(texture->getSize(), c.made) << c.asked.Width << "x" << c.asked.Height;
		sized->removeTexture(texture);
	}
	sized->forceColorAttachments(8);
	video::ITexture *full = sized->addRenderTargetTexture(core::dimension2d<u32>(1024, 1024), "full");
	EXPECT_EQ(full->getSize(), core::dimension2d<u32>(1024, 1024));
	sized->drop();

	// The copy path: drawn on the window, copied into the texture when the
	// window becomes the target again.
	driver->forceColorAttachments(0);
	video::ITexture *colour = driver->addRenderTargetTexture(core::dimension2d<u32>(16, 16), "copied");
	ASSERT_NE(colour, nullptr);
	video::IRenderTarget *target = driver->addRenderTarget();
	video::ITexture *colours[1] = {colour};
	target->setTextures(colours, 1, nullptr);
	begin();
	ASSERT_TRUE(driver->setRenderTargetEx(target, 0, SColor(255, 0, 255, 0)));
	ASSERT_TRUE(driver->setRenderTargetEx(nullptr, 0));
	const u32 *texels = static_cast<const u32 *>(colour->lock(video::ETLM_READ_ONLY));
	ASSERT_NE(texels, nullptr);
	EXPECT_EQ(texels[0], SColor(255, 0, 255, 0).color);
	EXPECT_EQ(texels[16 * 16 - 1], SColor(255, 0, 255, 0).color);
	colour->unlock();
	driver->endScene();
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(LegacyDrawing, BufferObjectsDrawAsClientMemoryAndUploadOnlyWhenMarked)
{
	const SColor cyan(255, 0, 255, 255);
	const video::S3DVertex corners[4] = {{-1, -1, 0, 0, 0, 1, cyan, 0, 0}, {1, -1, 0, 0, 0, 1, cyan, 1, 0},
		{1, 1, 0, 0, 0, 1, cyan, 1, 1}, {-1, 1, 0, 0, 0, 1, cyan, 0, 1}};
	const u16 leftHalf[3] = {0, 2, 3};
	auto *buffer = new scene::CMeshBuffer<video::S3DVertex>();
	buffer->append(corners, 4, leftHalf, 3);
	buffer->getMaterial().BackfaceCulling = false;
	auto drawn = [&](bool mapped) {
		driver->setMinHardwareBufferVertexCount(0);
		const scene::E_HARDWARE_MAPPING hint = mapped ? scene::EHM_STATIC : scene::EHM_NEVER;
		buffer->getVertexBuffer()->setHardwareMappingHint(hint);
		buffer->getIndexBuffer()->setHardwareMappingHint(hint);
		begin(SColor(255, 0, 0, 0));
		driver->setMaterial(buffer->getMaterial());
		driver->drawMeshBuffer(buffer);
		takeShot();
		std::vector<u8> pixels(static_cast<const u8 *>(shot->getData()),
				static_cast<const u8 *>(shot->getData()) + shot->getImageDataSizeInBytes());
		return pixels;
	};
	const std::vector<u8> fromMemory = drawn(false);
	EXPECT_EQ(driver->getFrameStats().HWBuffersUploaded, 0u);
	const std::vector<u8> fromBufferObjects = drawn(true);
	EXPECT_EQ(driver->getFrameStats().HWBuffersUploaded, 2u);
	EXPECT_EQ(fromMemory, fromBufferObjects);
	EXPECT_EQ(pixel(5, 5), cyan.color);
	EXPECT_EQ(driver->getHardwareBufferLinkCount(), 2u);

	// Unchanged: nothing sent again. Changed but not marked: still the
	// old colour. Marked: uploaded and drawn anew.
	driver->drawMeshBuffer(buffer);
	EXPECT_EQ(driver->getFrameStats().HWBuffersUploaded, 2u);
	auto *vertices = static_cast<video::S3DVertex *>(buffer->getVertexBuffer()->getData());
	for (int i = 0; i < 4; ++i)
		vertices[i].Color = SColor(255, 255, 0, 255);
	driver->drawMeshBuffer(buffer);
	takeShot();
	EXPECT_EQ(pixel(5, 5), cyan.color);
	EXPECT_EQ(driver->getFrameStats().HWBuffersUploaded, 2u);
	buffer->getVertexBuffer()->setDirty();
	driver->drawMeshBuffer(buffer);
	takeShot();
	EXPECT_EQ(pixel(5, 5), SColor(255, 255, 0, 255).color);
	EXPECT_EQ(driver->getFrameStats().HWBuffersUploaded, 3u);
	driver->endScene();
	driver->removeAllHardwareBuffers();
	buffer->drop();
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(LegacyDrawing, BatchesFullTargetImagesAndFourColourImages)
{
	video::IImage *image = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(4, 2));
	// Top row red, bottom row blue.
	for (u32 x = 0; x < 4; ++x) {
		image->setPixel(x, 0, SColor(255, 255, 0, 0));
		image->setPixel(x, 1, SColor(255, 0, 0, 255));
	}
	video::ITexture *texture = driver->addTexture("rows", image);
	image->drop();
	begin(SColor(255, 0, 0, 0));
	core::array<core::vector2d<s32>> positions;
	core::array<core::rect<s32>> sources;
	positions.push_back({0, 0});
	positions.push_back({10, 0});
	positions.push_back({-2, 20}); // partly clipped by the target
	positions.push_back({30, 30}); // one position too many: not drawn
	sources.push_back({0, 0, 4, 2});
	sources.push_back({0, 1, 4, 2});
	sources.push_back({0, 0, 4, 2});
	driver->draw2DImageBatch(texture, positions, sources);
	takeShot();
	EXPECT_EQ(pixel(0, 0), SColor(255, 255, 0, 0).color);
	EXPECT_EQ(pixel(3, 1), SColor(255, 0, 0, 255).color);
	EXPECT_EQ(pixel(10, 0), SColor(255, 0, 0, 255).color);
	EXPECT_EQ(pixel(10, 1), SColor(255, 0, 0, 0).color);
	EXPECT_EQ(pixel(0, 20), SColor(255, 255, 0, 0).color);
	EXPECT_EQ(pixel(1, 21), SColor(255, 0, 0, 255).color);
	EXPECT_EQ(pixel(2, 20), SColor(255, 0, 0, 0).color);
	EXPECT_EQ(pixel(30, 30), SColor(255, 0, 0, 0).color);

	// The whole texture over the whole target: an image's first row on
	// top; flipped, the other way round.
	driver->draw2DImage(texture, 0, false);
	takeShot();
	EXPECT_EQ(pixel(10, 2), SColor(255, 255, 0, 0).color);
	EXPECT_EQ(pixel(10, 45), SColor(255, 0, 0, 255).color);
	driver->draw2DImage(texture, 0, true);
	takeShot();
	EXPECT_EQ(pixel(10, 2), SColor(255, 0, 0, 255).color);
	EXPECT_EQ(pixel(10, 45), SColor(255, 255, 0, 0).color);

	// Colours given upper left, lower left, lower right, upper right.
	begin(SColor(255, 0, 0, 0));
	video::IImage *whiteImage = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(1, 1));
	whiteImage->fill(SColor(255, 255, 255, 255));
	video::ITexture *white = driver->addTexture("white", whiteImage);
	whiteImage->drop();
	const SColor corners[4] = {SColor(255, 255, 0, 0), SColor(255, 0, 255, 0), SColor(255, 0, 0, 255),
		SColor(255, 255, 255, 0)};
	driver->draw2DImage(white, core::rect<s32>(0, 0, 32, 32), core::rect<s32>(0, 0, 1, 1), nullptr, corners);
	takeShot();
	EXPECT_GT(SColor(pixel(0, 0)).getRed(), 230u);
	EXPECT_GT(SColor(pixel(0, 31)).getGreen(), 230u);
	EXPECT_GT(SColor(pixel(31, 31)).getBlue(), 230u);
	EXPECT_GT(SColor(pixel(31, 0)).getGreen(), 230u);
	EXPECT_GT(SColor(pixel(31, 0)).getRed(), 230u);
	driver->endScene();
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(LegacyDrawing, EveryPrimitiveTypeAndVertexTypeDraws)
{
	const SColor lime(255, 0, 255, 0);
	// A square filling the window's middle, in clip space.
	const core::vector3d<f32> square[4] = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
	video::S3DVertex standard[4];
	video::S3DVertex2TCoords twoCoords[4];
	video::S3DVertexTangents tangents[4];
	for (int i = 0; i < 4; ++i) {
		standard[i] = video::S3DVertex(square[i], {0, 0, 1}, lime, {0, 0});
		twoCoords[i].Pos = square[i];
		twoCoords[i].Color = lime;
		tangents[i].Pos = square[i];
		tangents[i].Color = lime;
	}
	struct PrimitiveCase
	{
		const char *what;
		scene::E_PRIMITIVE_TYPE type;
		std::vector<u16> indices;
		u32 primitives;
		// Window pixels (y down) that must be lime.
		std::vector<std::pair<u32, u32>> covered;
	};
	const PrimitiveCase cases[] = {
		{"triangles", scene::EPT_TRIANGLES, {0, 1, 2, 0, 2, 3}, 2, {{32, 24}, {20, 16}}},
		{"strip", scene::EPT_TRIANGLE_STRIP, {0, 1, 3, 2}, 2, {{32, 24}, {20, 16}}},
		{"fan", scene::EPT_TRIANGLE_FAN, {0, 1, 2, 3}, 2, {{32, 24}, {20, 16}}},
		{"lines", scene::EPT_LINES, {0, 1, 2, 3}, 2, {{32, 36}, {32, 12}}},
		{"line strip", scene::EPT_LINE_STRIP, {0, 1, 2}, 2, {{32, 36}, {48, 24}}},
		{"line loop", scene::EPT_LINE_LOOP, {0, 1, 2, 3}, 4, {{16, 24}, {47, 24}}},
	};
	for (const PrimitiveCase &c : cases) {
		for (video::E_VERTEX_TYPE vertexType : {video::EVT_STANDARD, video::EVT_2TCOORDS, video::EVT_TANGENTS}) {
			begin(SColor(255, 0, 0, 0));
			video::SMaterial material;
			material.BackfaceCulling = false;
			driver->setMaterial(material);
			const void *vertices = vertexType == video::EVT_STANDARD ? static_cast<const void *>(standard)
					: vertexType == video::EVT_2TCOORDS            ? static_cast<const void *>(twoCoords)
																	: static_cast<const void *>(tangents);
			driver->drawVertexPrimitiveList(vertices, 4, c.indices.data(), c.primitives, vertexType, c.type,
					video::EIT_16BIT);
			takeShot();
			// Edges lie on pixel borders: a line may take either side.
			for (const auto &[x, y] : c.covered) {
				bool found = false;
				for (u32 dy = 0; dy < 3; ++dy)
					for (u32 dx = 0; dx < 3; ++dx)
						found = found || pixel(x + dx - 1, y + dy - 1) == lime.color;
				EXPECT_TRUE(found) << c.what << " vertex type " << vertexType << " at " << x << "," << y;
			}
			EXPECT_EQ(pixel(2, 2), SColor(255, 0, 0, 0).color) << c.what;
			driver->endScene();
		}
	}
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(LegacyDrawing, ScreenshotOfAWindowWithoutPixelsIsRefused)
{
	SEngineCreationParameters empty = params;
	empty.WindowSize.set(0, 0);
	auto *minimised = new LegacyDrawingDriver(empty, device->getFileSystem(), device->getContextManager());
	ASSERT_TRUE(minimised->genericDriverInit());
	log.Lines.clear();
	EXPECT_EQ(minimised->createScreenShot(), nullptr);
	EXPECT_TRUE(logged("createScreenShot failed")) << log.joined();
	// Drawing in 2D on it stays harmless.
	minimised->draw2DRectangle(SColor(255, 1, 2, 3), core::rect<s32>(0, 0, 4, 4));
	minimised->drop();
}

TEST_F(LegacyDrawing, TextureDrawnIntoShowsUprightOnTheWindow)
{
	video::ITexture *colour = driver->addRenderTargetTexture(core::dimension2d<u32>(16, 16), "upright");
	ASSERT_NE(colour, nullptr);
	video::IRenderTarget *target = driver->addRenderTarget();
	video::ITexture *colours[1] = {colour};
	target->setTextures(colours, 1, nullptr);
	begin();
	ASSERT_TRUE(driver->setRenderTargetEx(target, video::ECBF_COLOR, SColor(255, 0, 0, 255)));
	// The target's top quarter red.
	driver->draw2DRectangle(SColor(255, 255, 0, 0), core::rect<s32>(0, 0, 16, 4));
	ASSERT_TRUE(driver->setRenderTargetEx(nullptr, video::ECBF_COLOR, SColor(255, 0, 0, 0)));
	// Its rows run bottom up: the texture matrix of a texture drawn into
	// turns them, so it shows upright unflipped.
	driver->draw2DImage(colour, 0, false);
	takeShot();
	EXPECT_EQ(pixel(30, 2), SColor(255, 255, 0, 0).color);
	EXPECT_EQ(pixel(30, 40), SColor(255, 0, 0, 255).color);
	driver->endScene();
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(LegacyDrawing, BadTwoDimensionalDrawsDrawNothing)
{
	video::IVideoDriver *other = video::createNullDriver(nullptr, core::dimension2d<u32>(8, 8));
	video::IImage *pixels = other->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(4, 4));
	pixels->fill(SColor(255, 255, 255, 255));
	video::ITexture *foreign = other->addTexture("foreign", pixels);
	video::ITexture *own = driver->addTexture("own", pixels);
	pixels->drop();
	begin(SColor(255, 0, 0, 0));
	const core::rect<s32> whole(0, 0, 64, 48);
	const core::rect<s32> inverted(40, 40, 10, 10);
	driver->draw2DImage(nullptr, core::vector2d<s32>(0, 0), core::rect<s32>(0, 0, 4, 4));
	driver->draw2DImage(nullptr, whole, core::rect<s32>(0, 0, 4, 4));
	driver->draw2DImage(foreign, core::vector2d<s32>(0, 0), core::rect<s32>(0, 0, 4, 4));
	EXPECT_TRUE(logged("Fatal Error: Tried to set a texture not owned by this driver.")) << log.joined();
	driver->draw2DImage(own, whole, core::rect<s32>(0, 0, 4, 4), &inverted);
	driver->draw2DImage(own, core::vector2d<s32>(0, 0), core::rect<s32>(0, 0, 4, 4), &inverted);
	driver->draw2DRectangle(SColor(255, 255, 255, 255), whole, &inverted);
	driver->draw2DRectangle(core::rect<s32>(30, 30, 20, 20), SColor(0xFFFFFFFF), SColor(0xFFFFFFFF),
			SColor(0xFFFFFFFF), SColor(0xFFFFFFFF));
	driver->draw2DImageBatch(nullptr, core::array<core::vector2d<s32>>(), core::array<core::rect<s32>>());
	takeShot();
	for (u32 y = 0; y < 48; y += 7)
		for (u32 x = 0; x < 64; x += 7)
			ASSERT_EQ(pixel(x, y), SColor(255, 0, 0, 0).color) << x << "," << y;
	driver->endScene();
	other->drop();
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

} // namespace
} // namespace engine
