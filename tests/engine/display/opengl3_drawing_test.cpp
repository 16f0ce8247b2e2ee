// What the OpenGL 3 driver draws on llvmpipe, read back through its own
// screenshot: rectangles and images on exact pixels, batches, 3D lists and
// mesh buffers of each layout and primitive type, hardware buffers that
// follow their mesh buffer, clearing, the view port, render targets and
// blits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "engine/device/EngineDevice.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/CVertexBuffer.h"
#include "engine/video/IImage.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/gl_procedures.h"
#include "engine/video/opengl3_driver.h"
#include "engine/video/opengl_core_render_target.h"
#include "engine/video/opengl_core_texture.h"
#include "tests/engine/display/gl_call_trace.h"
#include "tests/engine/video/engine_log_lines.h"
#include "tests/support/process.h"
#include "tests/engine/video/engine_shader_folder.h"
#include "tests/support/scoped_env.h"

namespace engine
{
namespace
{

using video::GL;
using video::SColor;

constexpr u32 k_draw_frame_side = 64;
const SColor k_draw_background(255, 0, 0, 64);

bool colorsNear(SColor a, SColor b, int tolerance)
{
	return std::abs(int(a.getRed()) - int(b.getRed())) <= tolerance &&
			std::abs(int(a.getGreen()) - int(b.getGreen())) <= tolerance &&
			std::abs(int(a.getBlue()) - int(b.getBlue())) <= tolerance;
}

std::string describeColor(SColor c)
{
	return "(" + std::to_string(c.getAlpha()) + "," + std::to_string(c.getRed()) + "," +
			std::to_string(c.getGreen()) + "," + std::to_string(c.getBlue()) + ")";
}

class OpenGL3Drawing : public ::testing::Test
{
protected:
	const vxtest::ScopedEnv m_video_driver{"SDL_VIDEODRIVER", "x11"};
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		SEngineCreationParameters p;
		p.DriverType = video::EDT_OPENGL3;
		p.ShaderPath = engineShaderFolder();
		p.WindowSize.set(k_draw_frame_side, k_draw_frame_side);
		p.EventReceiver = &log;
		p.DriverDebug = true;
		p.Stencilbuffer = true;
		device = createDeviceEx(p);
		ASSERT_NE(device, nullptr) << log.joined();
		driver = dynamic_cast<video::COpenGL3DriverBase *>(device->getVideoDriver());
		ASSERT_NE(driver, nullptr) << log.joined();
		ASSERT_EQ(driver->getScreenSize(), core::dimension2d<u32>(k_draw_frame_side, k_draw_frame_side));
		driver->beginScene(video::ECBF_ALL, k_draw_background, 1.f, 0, video::SExposedVideoData());
		log.Lines.clear();
	}
	void TearDown() override
	{
		if (image)
			image->drop();
		if (device)
			device->drop();
	}

	// The current target as the driver reads it back.
	video::IImage *shoot()
	{
		if (image)
			image->drop();
		image = driver->createScreenShot();
		return image;
	}
	SColor at(u32 x, u32 y) const { return image->getPixel(x, y); }

	// A texture whose texel (x, y) is (x * 16, y * 16, 200).
	video::ITexture *gradientTexture(u32 side = 16, u8 alpha = 255)
	{
		video::IImage *source = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(side, side));
		for (u32 y = 0; y < side; ++y)
			for (u32 x = 0; x < side; ++x)
				source->setPixel(x, y, SColor(alpha, (x * 16) & 0xff, (y * 16) & 0xff, 200));
		video::ITexture *texture = driver->addTexture("gradient", source);
		source->drop();
		return texture;
	}

	EngineLogLines log;
	EngineDevice *device = nullptr;
	video::COpenGL3DriverBase *driver = nullptr;
	video::IImage *image = nullptr;
};

TEST_F(OpenGL3Drawing, RectanglesCoverTheirPixelsUpToTheExclusiveLowerRightEdge)
{
	const SColor red(255, 255, 0, 0);
	const core::rect<s32> square(8, 8, 24, 24);
	const core::rect<s32> clip(0, 0, 16, 16);
	struct RectangleCase
	{
		const char *what;
		core::rect<s32> rect;
		const core::rect<s32> *clip;
		std::vector<core::vector2d<s32>> inside, outside;
	};
	const core::rect<s32> farClip(40, 40, 50, 50);
	const RectangleCase cases[] = {
		{"plain", square, nullptr, {{8, 8}, {23, 23}, {8, 23}}, {{24, 24}, {7, 8}, {8, 7}, {23, 24}}},
		{"clipped", square, &clip, {{8, 8}, {15, 15}}, {{16, 16}, {16, 8}, {20, 20}}},
		{"inverted", core::rect<s32>(24, 24, 8, 8), nullptr, {}, {{8, 8}, {16, 16}, {23, 23}}},
		{"clipped away", square, &farClip, {}, {{8, 8}, {16, 16}, {23, 23}}},
	};
	for (const RectangleCase &c : cases) {
		SCOPED_TRACE(c.what);
		driver->clearBuffers(video::ECBF_COLOR, k_draw_background);
		driver->draw2DRectangle(red, c.rect, c.clip);
		ASSERT_NE(shoot(), nullptr);
		for (const auto &p : c.inside)
			EXPECT_TRUE(colorsNear(at(p.X, p.Y), red, 1)) << p.X << "," << p.Y << " " << describeColor(at(p.X, p.Y));
		for (const auto &p : c.outside)
			EXPECT_TRUE(colorsNear(at(p.X, p.Y), k_draw_background, 1))
					<< p.X << "," << p.Y << " " << describeColor(at(p.X, p.Y));
	}
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(OpenGL3Drawing, FourColourRectangleKeepsEachColourAtItsCorner)
{
	const SColor leftUp(255, 255, 0, 0), rightUp(255, 0, 255, 0), leftDown(255, 0, 0, 255),
			rightDown(255, 255, 255, 255);
	driver->draw2DRectangle(core::rect<s32>(0, 0, 64, 64), leftUp, rightUp, leftDown, rightDown);
	ASSERT_NE(shoot(), nullptr);
	// Pixel centres sit half a pixel in: the corner pixel is within 8 of
	// the corner colour.
	EXPECT_TRUE(colorsNear(at(0, 0), leftUp, 8)) << describeColor(at(0, 0));
	EXPECT_TRUE(colorsNear(at(63, 0), rightUp, 8)) << describeColor(at(63, 0));
	EXPECT_TRUE(colorsNear(at(0, 63), leftDown, 8)) << describeColor(at(0, 63));
	EXPECT_TRUE(colorsNear(at(63, 63), rightDown, 8)) << describeColor(at(63, 63));
}

TEST_F(OpenGL3Drawing, UnscaledImageLandsOnExactPixels)
{
	video::ITexture *texture = gradientTexture();
	ASSERT_NE(texture, nullptr) << log.joined();
	driver->draw2DImage(texture, core::vector2d<s32>(5, 7), core::rect<s32>(0, 0, 16, 16));
	ASSERT_NE(shoot(), nullptr);
	for (u32 y = 0; y < 16; ++y)
		for (u32 x = 0; x < 16; ++x)
			ASSERT_TRUE(colorsNear(at(5 + x, 7 + y), SColor(255, x * 16, y * 16, 200), 1))
					<< x << "," << y << " " << describeColor(at(5 + x, 7 + y));
	EXPECT_TRUE(colorsNear(at(4, 7), k_draw_background, 1));
	EXPECT_TRUE(colorsNear(at(21, 7), k_draw_background, 1));
	EXPECT_TRUE(colorsNear(at(5, 23), k_draw_background, 1));
}

TEST_F(OpenGL3Drawing, ScaledImageStopsAtItsClipRectangle)
{
	video::ITexture *texture = gradientTexture();
	const core::rect<s32> clip(0, 0, 20, 20);
	const SColor colors[4] = {SColor(0xffffffff), SColor(0xffffffff), SColor(0xffffffff), SColor(0xffffffff)};
	driver->draw2DImage(texture, core::rect<s32>(0, 0, 32, 32), core::rect<s32>(0, 0, 16, 16), &clip, colors);
	ASSERT_NE(shoot(), nullptr);
	// Scaled twice: screen (18, 2) samples texel (9, 1).
	EXPECT_TRUE(colorsNear(at(18, 2), SColor(255, 9 * 16, 1 * 16, 200), 12)) << describeColor(at(18, 2));
	EXPECT_TRUE(colorsNear(at(19, 19), SColor(255, 9 * 16, 9 * 16, 200), 12)) << describeColor(at(19, 19));
	EXPECT_TRUE(colorsNear(at(20, 10), k_draw_background, 1)) << describeColor(at(20, 10));
	EXPECT_TRUE(colorsNear(at(10, 25), k_draw_background, 1)) << describeColor(at(10, 25));
	// An inverted clip rectangle draws nothing.
	driver->clearBuffers(video::ECBF_COLOR, k_draw_background);
	const core::rect<s32> inverted(20, 20, 0, 0);
	driver->draw2DImage(texture, core::rect<s32>(0, 0, 32, 32), core::rect<s32>(0, 0, 16, 16), &inverted, colors);
	ASSERT_NE(shoot(), nullptr);
	EXPECT_TRUE(colorsNear(at(10, 10), k_draw_background, 1));
}

TEST_F(OpenGL3Drawing, ImageAlphaComesFromTheTextureOrTheColour)
{
	video::ITexture *opaque = gradientTexture();
	video::ITexture *seeThrough = gradientTexture(16, 0);
	ASSERT_NE(seeThrough, nullptr);
	struct AlphaCase
	{
		const char *what;
		video::ITexture *texture;
		SColor color;
		bool alphaChannel;
		SColor expected; // at texel (0, 0): (0, 0, 200)
	};
	const AlphaCase cases[] = {
		{"opaque", opaque, SColor(0xffffffff), false, SColor(255, 0, 0, 200)},
		{"texture alpha used", seeThrough, SColor(0xffffffff), true, k_draw_background},
		{"texture alpha ignored", seeThrough, SColor(0xffffffff), false, SColor(255, 0, 0, 200)},
		// Half of (0, 0, 200) over (0, 0, 64).
		{"colour alpha", opaque, SColor(128, 255, 255, 255), false, SColor(255, 0, 0, 132)},
	};
	for (const AlphaCase &c : cases) {
		SCOPED_TRACE(c.what);
		driver->clearBuffers(video::ECBF_COLOR, k_draw_background);
		driver->draw2DImage(c.texture, core::vector2d<s32>(0, 0), core::rect<s32>(0, 0, 16, 16), nullptr, c.color,
				c.alphaChannel);
		ASSERT_NE(shoot(), nullptr);
		EXPECT_TRUE(colorsNear(at(0, 0), c.expected, 2)) << describeColor(at(0, 0));
	}
}

TEST_F(OpenGL3Drawing, FullFrameImageFollowsItsFlipArgument)
{
	// Top half red, bottom half blue.
	video::IImage *halves = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(4, 4));
	for (u32 y = 0; y < 4; ++y)
		for (u32 x = 0; x < 4; ++x)
			halves->setPixel(x, y, y < 2 ? SColor(255, 255, 0, 0) : SColor(255, 0, 0, 255));
	video::ITexture *texture = driver->addTexture("halves", halves);
	halves->drop();
	for (bool flip : {false, true}) {
		SCOPED_TRACE(flip);
		driver->clearBuffers(video::ECBF_COLOR, k_draw_background);
		driver->draw2DImage(texture, 0, flip);
		ASSERT_NE(shoot(), nullptr);
		const SColor top = flip ? SColor(255, 0, 0, 255) : SColor(255, 255, 0, 0);
		const SColor bottom = flip ? SColor(255, 255, 0, 0) : SColor(255, 0, 0, 255);
		EXPECT_TRUE(colorsNear(at(2, 2), top, 1)) << describeColor(at(2, 2));
		EXPECT_TRUE(colorsNear(at(61, 61), bottom, 1)) << describeColor(at(61, 61));
	}
}

TEST_F(OpenGL3Drawing, ImageBatchDrawsOneQuadPerPositionThatHasASource)
{
	video::ITexture *texture = gradientTexture();
	core::array<core::vector2d<s32>> positions;
	for (s32 x : {0, 20, 40})
		positions.push_back(core::vector2d<s32>(x, 30));
	core::array<core::rect<s32>> sources;
	for (s32 i = 0; i < 5; ++i)
		sources.push_back(core::rect<s32>(i * 2, 0, i * 2 + 8, 8));
	driver->draw2DImageBatch(texture, positions, sources);
	ASSERT_NE(shoot(), nullptr);
	for (u32 i = 0; i < 3; ++i) {
		const u32 x = 20 * i;
		EXPECT_TRUE(colorsNear(at(x, 30), SColor(255, i * 2 * 16, 0, 200), 1)) << i << describeColor(at(x, 30));
		EXPECT_TRUE(colorsNear(at(x + 7, 37), SColor(255, (i * 2 + 7) * 16, 7 * 16, 200), 1)) << i;
		EXPECT_TRUE(colorsNear(at(x + 8, 30), k_draw_background, 1)) << i;
	}
	// Nothing where a fourth or fifth quad would go, nor above the row.
	EXPECT_TRUE(colorsNear(at(60, 30), k_draw_background, 1));
	EXPECT_TRUE(colorsNear(at(0, 29), k_draw_background, 1));
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(OpenGL3Drawing, ImagesWithoutTextureOrOfAnotherDriverDrawNothingAndSayNothing)
{
	video::IVideoDriver *other = video::createNullDriver(nullptr, core::dimension2d<u32>(16, 16));
	video::ITexture *foreign = other->addTexture(core::dimension2d<u32>(16, 16), "foreign");
	ASSERT_NE(foreign, nullptr);
	core::array<core::vector2d<s32>> positions;
	positions.push_back(core::vector2d<s32>(0, 0));
	core::array<core::rect<s32>> sources;
	sources.push_back(core::rect<s32>(0, 0, 16, 16));
	const core::rect<s32> whole(0, 0, 16, 16);
	log.Lines.clear();
	for (const video::ITexture *texture : {static_cast<const video::ITexture *>(nullptr),
				 static_cast<const video::ITexture *>(foreign)}) {
		driver->draw2DImage(texture, core::vector2d<s32>(0, 0));
		driver->draw2DImage(texture, core::vector2d<s32>(0, 0), whole);
		driver->draw2DImage(texture, whole, whole);
		driver->draw2DImageBatch(texture, positions, sources);
	}
	ASSERT_NE(shoot(), nullptr);
	EXPECT_TRUE(colorsNear(at(8, 8), k_draw_background, 1)) << describeColor(at(8, 8));
	EXPECT_TRUE(log.Lines.empty()) << log.joined();
	other->drop();
}

TEST_F(OpenGL3Drawing, BatchesBeyondTheQuadIndexBufferDrawEveryQuad)
{
	// 160 x 128 one-pixel quads: 20480, more than one index buffer holds.
	video::ITexture *colour = driver->addRenderTargetTexture(core::dimension2d<u32>(160, 128), "big batch");
	ASSERT_NE(colour, nullptr) << log.joined();
	video::IRenderTarget *target = driver->addRenderTarget();
	target->setTextures(&colour, 1, nullptr);
	ASSERT_TRUE(driver->setRenderTargetEx(target, video::ECBF_COLOR, k_draw_background)) << log.joined();
	video::ITexture *texture = gradientTexture();
	core::array<core::vector2d<s32>> positions;
	core::array<core::rect<s32>> sources;
	for (s32 y = 0; y < 128; ++y)
		for (s32 x = 0; x < 160; ++x) {
			positions.push_back(core::vector2d<s32>(x, y));
			sources.push_back(core::rect<s32>(15, 0, 16, 1));
		}
	driver->draw2DImageBatch(texture, positions, sources);
	ASSERT_NE(shoot(), nullptr);
	ASSERT_EQ(image->getDimension(), core::dimension2d<u32>(160, 128));
	u32 drawn = 0;
	for (u32 y = 0; y < 128; ++y)
		for (u32 x = 0; x < 160; ++x)
			drawn += colorsNear(at(x, y), SColor(255, 240, 0, 200), 1);
	EXPECT_EQ(drawn, 160u * 128u);
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

// A triangle over the middle of the frame in clip space (the transforms
// are identity), white at every corner.
template <class TVertex>
std::vector<TVertex> middleTriangle(SColor color)
{
	std::vector<TVertex> vertices(3);
	const f32 corners[3][2] = {{-0.5f, -0.5f}, {0.f, 0.5f}, {0.5f, -0.5f}};
	for (int i = 0; i < 3; ++i) {
		vertices[i].Pos.set(corners[i][0], corners[i][1], 0.f);
		vertices[i].Color = color;
	}
	return vertices;
}

TEST_F(OpenGL3Drawing, TriangleOfEveryVertexLayoutTakesItsVertexColour)
{
	const SColor green(255, 0, 255, 0);
	const u16 indices[3] = {0, 1, 2};
	driver->setMaterial(video::SMaterial());
	const auto standard = middleTriangle<video::S3DVertex>(green);
	const auto twoCoords = middleTriangle<video::S3DVertex2TCoords>(green);
	const auto tangents = middleTriangle<video::S3DVertexTangents>(green);
	const struct
	{
		video::E_VERTEX_TYPE type;
		const void *vertices;
	} layouts[] = {{video::EVT_STANDARD, standard.data()}, {video::EVT_2TCOORDS, twoCoords.data()},
			{video::EVT_TANGENTS, tangents.data()}};
	for (const auto &layout : layouts) {
		SCOPED_TRACE(layout.type);
		driver->clearBuffers(video::ECBF_COLOR | video::ECBF_DEPTH, k_draw_background);
		driver->drawVertexPrimitiveList(layout.vertices, 3, indices, 1, layout.type, scene::EPT_TRIANGLES,
				video::EIT_16BIT);
		ASSERT_NE(shoot(), nullptr);
		EXPECT_TRUE(colorsNear(at(32, 32), green, 1)) << describeColor(at(32, 32));
		EXPECT_TRUE(colorsNear(at(4, 4), k_draw_background, 1));
		EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
	}
}

TEST_F(OpenGL3Drawing, SamplesQueryCountsWhatPassesTheDepthTestAndDrawsNothing)
{
	const u16 indices[3] = {0, 1, 2};
	// At depth 0.5, half of a 32-pixel square: 512 samples when it passes.
	const auto triangle = middleTriangle<video::S3DVertex>(SColor(255, 0, 255, 0));
	// As a box is tested: no colour and no depth written.
	video::SMaterial material;
	material.ColorMask = video::ECP_NONE;
	material.DepthWrite = video::EZW_OFF;
	const u32 query = driver->createSamplesQuery();
	ASSERT_NE(query, 0u);
	const struct
	{
		f32 cleared_depth;
		bool passes;
	} cases[] = {{1.f, true}, {0.75f, true}, {0.25f, false}, {0.f, false}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.cleared_depth);
		driver->clearBuffers(video::ECBF_COLOR | video::ECBF_DEPTH, k_draw_background, c.cleared_depth);
		driver->setMaterial(material);
		driver->beginSamplesQuery(query);
		driver->drawVertexPrimitiveList(triangle.data(), 3, indices, 1, video::EVT_STANDARD,
				scene::EPT_TRIANGLES, video::EIT_16BIT);
		driver->endSamplesQuery();
		u32 samples = 12345;
		ASSERT_TRUE(driver->samplesQueryResult(query, true, samples));
		if (c.passes) {
			EXPECT_GT(samples, 400u);
			EXPECT_LT(samples, 620u);
		} else {
			EXPECT_EQ(samples, 0u);
		}
		// A later read without waiting finds the count ready and the same.
		u32 again = 0;
		EXPECT_TRUE(driver->samplesQueryResult(query, false, again));
		EXPECT_EQ(again, samples);
		ASSERT_NE(shoot(), nullptr);
		EXPECT_TRUE(colorsNear(at(32, 32), k_draw_background, 0)) << describeColor(at(32, 32));
		GLfloat depth = 0.f;
		GL.glReadPixels(32, 32, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
		EXPECT_NEAR(depth, c.cleared_depth, 1e-3);
	}
	driver->deleteSamplesQuery(query);
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(OpenGL3Drawing, PrimitiveCountsReadTheIndicesTheirTypeNeeds)
{
	// A full-frame quad: as a list of two triangles (6 indices) and as a
	// strip of two (4 indices). A strip reading 6 would take the list's
	// trailing indices and cross the quad.
	video::S3DVertex quad[4];
	const f32 corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
	for (int i = 0; i < 4; ++i) {
		quad[i].Pos.set(corners[i][0], corners[i][1], 0.f);
		quad[i].Color = SColor(255, 255, 255, 0);
	}
	const u16 list[6] = {0, 1, 2, 2, 1, 3};
	const u16 strip[6] = {0, 1, 2, 3, 0, 0};
	const u32 listQuad[6] = {0, 1, 2, 2, 1, 3};
	struct CountCase
	{
		const char *what;
		const void *indices;
		scene::E_PRIMITIVE_TYPE type;
		video::E_INDEX_TYPE indexType;
	};
	const CountCase cases[] = {
		{"triangles", list, scene::EPT_TRIANGLES, video::EIT_16BIT},
		{"strip", strip, scene::EPT_TRIANGLE_STRIP, video::EIT_16BIT},
		{"32-bit triangles", listQuad, scene::EPT_TRIANGLES, video::EIT_32BIT},
	};
	driver->setMaterial(video::SMaterial());
	for (const CountCase &c : cases) {
		SCOPED_TRACE(c.what);
		driver->clearBuffers(video::ECBF_COLOR | video::ECBF_DEPTH, k_draw_background);
		driver->drawVertexPrimitiveList(quad, 4, c.indices, 2, video::EVT_STANDARD, c.type, c.indexType);
		ASSERT_NE(shoot(), nullptr);
		for (u32 y : {0u, 31u, 63u})
			for (u32 x : {0u, 31u, 63u})
				EXPECT_TRUE(colorsNear(at(x, y), SColor(255, 255, 255, 0), 1)) << x << "," << y;
	}
	// Zero counts draw nothing and say nothing.
	driver->clearBuffers(video::ECBF_COLOR, k_draw_background);
	log.Lines.clear();
	driver->drawVertexPrimitiveList(quad, 0, list, 2, video::EVT_STANDARD, scene::EPT_TRIANGLES, video::EIT_16BIT);
	driver->drawVertexPrimitiveList(quad, 4, list, 0, video::EVT_STANDARD, scene::EPT_TRIANGLES, video::EIT_16BIT);
	ASSERT_NE(shoot(), nullptr);
	EXPECT_TRUE(colorsNear(at(31, 31), k_draw_background, 1));
	EXPECT_TRUE(log.Lines.empty()) << log.joined();
}

TEST_F(OpenGL3Drawing, HardwareBufferedMeshShowsChangesAfterItsFirstDraw)
{
	auto *mesh = new scene::CMeshBuffer<video::S3DVertex>();
	auto *vertices = static_cast<scene::CVertexBuffer<video::S3DVertex> *>(mesh->getVertexBuffer());
	vertices->Data = middleTriangle<video::S3DVertex>(SColor(255, 255, 0, 0));
	auto *indices = mesh->getIndexBuffer();
	static_cast<scene::CIndexBuffer<u16> *>(indices)->Data = {0, 1, 2};
	vertices->setHardwareMappingHint(scene::EHM_STATIC);
	indices->setHardwareMappingHint(scene::EHM_STATIC);
	driver->setMinHardwareBufferVertexCount(0);
	driver->setMaterial(mesh->getMaterial());
	driver->drawMeshBuffer(mesh);
	ASSERT_NE(shoot(), nullptr);
	EXPECT_TRUE(colorsNear(at(32, 32), SColor(255, 255, 0, 0), 1)) << describeColor(at(32, 32));
	EXPECT_EQ(driver->getHardwareBufferLinkCount(), 2u);
	EXPECT_EQ(driver->getFrameStats().HWBuffersUploaded, 2u);

	// Drawn again unchanged: nothing uploaded.
	driver->drawMeshBuffer(mesh);
	EXPECT_EQ(driver->getFrameStats().HWBuffersUploaded, 2u);

	for (video::S3DVertex &v : vertices->Data)
		v.Color = SColor(255, 0, 0, 255);
	vertices->setDirty();
	driver->clearBuffers(video::ECBF_COLOR | video::ECBF_DEPTH, k_draw_background);
	driver->drawMeshBuffer(mesh);
	ASSERT_NE(shoot(), nullptr);
	EXPECT_TRUE(colorsNear(at(32, 32), SColor(255, 0, 0, 255), 1)) << describeColor(at(32, 32));
	EXPECT_EQ(driver->getFrameStats().HWBuffersUploaded, 3u);
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
	mesh->drop();
}

TEST_F(OpenGL3Drawing, MeshBufferWithIndicesPastItsVerticesIsRefused)
{
	auto *mesh = new scene::CMeshBuffer<video::S3DVertex>();
	auto *vertices = static_cast<scene::CVertexBuffer<video::S3DVertex> *>(mesh->getVertexBuffer());
	vertices->Data = middleTriangle<video::S3DVertex>(SColor(255, 255, 0, 0));
	auto *indices = static_cast<scene::CIndexBuffer<u16> *>(mesh->getIndexBuffer());
	for (bool hardware : {false, true}) {
		SCOPED_TRACE(hardware ? "in GL memory" : "in client memory");
		const auto hint = hardware ? scene::EHM_STATIC : scene::EHM_NEVER;
		vertices->setHardwareMappingHint(hint);
		indices->setHardwareMappingHint(hint);
		driver->setMinHardwareBufferVertexCount(0);
		// A good draw first, so that a buffer in GL memory has been
		// scanned once: its change must be scanned again.
		indices->Data = {0, 1, 2};
		indices->setDirty();
		driver->drawBuffers(vertices, indices, 1, scene::EPT_TRIANGLES);
		driver->drawBuffers(vertices, indices, 1, scene::EPT_TRIANGLES);
		driver->clearBuffers(video::ECBF_COLOR | video::ECBF_DEPTH, k_draw_background);
		indices->Data = {0, 1, 7};
		indices->setDirty();
		log.Lines.clear();
		driver->drawBuffers(vertices, indices, 1, scene::EPT_TRIANGLES);
		// Two triangles asked of three indices.
		indices->Data = {0, 1, 2};
		indices->setDirty();
		driver->drawBuffers(vertices, indices, 2, scene::EPT_TRIANGLES);
		ASSERT_NE(shoot(), nullptr);
		EXPECT_TRUE(colorsNear(at(32, 32), k_draw_background, 1)) << describeColor(at(32, 32));
		EXPECT_EQ(std::count(log.Lines.begin(), log.Lines.end(),
						"Could not draw mesh buffer: its primitives need indices or vertices it does not have."),
				2)
				<< log.joined();
	}
	mesh->drop();
}

TEST_F(OpenGL3Drawing, SkinnedDrawLeavesTheWeightsAttributeAtZero)
{
	auto *mesh = new scene::CMeshBuffer<video::S3DVertex>();
	auto *vertices = static_cast<scene::CVertexBuffer<video::S3DVertex> *>(mesh->getVertexBuffer());
	vertices->Data = middleTriangle<video::S3DVertex>(SColor(255, 255, 0, 0));
	static_cast<scene::CIndexBuffer<u16> *>(mesh->getIndexBuffer())->Data = {0, 1, 2};
	auto *weights = new scene::WeightBuffer(3);
	weights->addWeight(0, 1, 0.5f);
	weights->setHardwareMappingHint(scene::EHM_STATIC);
	vertices->attachWeightBuffer(weights);
	GL.glVertexAttrib4f(8, 1.f, 2.f, 3.f, 4.f);
	driver->drawMeshBuffer(mesh);
	GLfloat current[4] = {-1.f, -1.f, -1.f, -1.f};
	GL.glGetVertexAttribfv(8, GL_CURRENT_VERTEX_ATTRIB, current);
	EXPECT_EQ(current[0], 0.f);
	EXPECT_EQ(current[1], 0.f);
	EXPECT_EQ(current[2], 0.f);
	EXPECT_EQ(current[3], 0.f);
	GLint enabled = 1;
	GL.glGetVertexAttribiv(9, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
	EXPECT_EQ(enabled, 0);
	ASSERT_NE(shoot(), nullptr);
	EXPECT_TRUE(colorsNear(at(32, 32), SColor(255, 255, 0, 0), 1)) << describeColor(at(32, 32));
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
	mesh->drop();
}

TEST_F(OpenGL3Drawing, ClearFlagsClearOnlyTheirBuffers)
{
	const SColor white(0xffffffff);
	struct ClearCase
	{
		u16 flags;
		bool colour, depth, stencil;
	};
	const ClearCase cases[] = {
		{0, false, false, false},
		{video::ECBF_COLOR, true, false, false},
		{video::ECBF_DEPTH, false, true, false},
		{video::ECBF_STENCIL, false, false, true},
		{video::ECBF_ALL, true, true, true},
	};
	for (const ClearCase &c : cases) {
		SCOPED_TRACE(c.flags);
		driver->clearBuffers(video::ECBF_ALL, k_draw_background, 1.f, 0);
		driver->clearBuffers(c.flags, white, 0.25f, 7);
		ASSERT_NE(shoot(), nullptr);
		EXPECT_TRUE(colorsNear(at(10, 10), c.colour ? white : k_draw_background, 0));
		GLfloat depth = 0.f;
		GL.glReadPixels(10, 10, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
		EXPECT_NEAR(depth, c.depth ? 0.25f : 1.f, 1e-3);
		GLint stencilBits = 0;
		GL.glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL,
				GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencilBits);
		if (stencilBits > 0) {
			GLubyte stencil = 0;
			GL.glReadPixels(10, 10, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil);
			EXPECT_EQ(stencil, c.stencil ? 7 : 0);
		}
	}
	// The colour mask and depth writes of the material survive a clear.
	EXPECT_EQ(driver->getCacheHandler()->getColorMask(), video::ECP_ALL);
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(OpenGL3Drawing, ScreenshotRowsComeOutTopRowFirst)
{
	video::ITexture *colour = driver->addRenderTargetTexture(core::dimension2d<u32>(1, 3), "column");
	ASSERT_NE(colour, nullptr) << log.joined();
	video::IRenderTarget *target = driver->addRenderTarget();
	target->setTextures(&colour, 1, nullptr);
	ASSERT_TRUE(driver->setRenderTargetEx(target, video::ECBF_COLOR, SColor(255, 0, 255, 0))) << log.joined();
	driver->draw2DRectangle(SColor(255, 255, 0, 0), core::rect<s32>(0, 0, 1, 1));
	driver->draw2DRectangle(SColor(255, 0, 0, 255), core::rect<s32>(0, 2, 1, 3));
	ASSERT_NE(shoot(), nullptr);
	ASSERT_EQ(image->getDimension(), core::dimension2d<u32>(1, 3));
	EXPECT_EQ(at(0, 0), SColor(255, 255, 0, 0)) << describeColor(at(0, 0));
	EXPECT_EQ(at(0, 1), SColor(255, 0, 255, 0)) << describeColor(at(0, 1));
	EXPECT_EQ(at(0, 2), SColor(255, 0, 0, 255)) << describeColor(at(0, 2));
}

TEST_F(OpenGL3Drawing, ResizeAndViewPortClampToWhatGlTakes)
{
	auto glViewport = [] {
		std::vector<GLint> v(4);
		GL.glGetIntegerv(GL_VIEWPORT, v.data());
		return v;
	};
	driver->OnResize(core::dimension2d<u32>(32, 16));
	EXPECT_EQ(driver->getScreenSize(), core::dimension2d<u32>(32, 16));
	EXPECT_EQ(glViewport(), (std::vector<GLint>{0, 0, 32, 16}));
	for (const auto &size : {core::dimension2d<u32>(0, 0), core::dimension2d<u32>(65535, 10)}) {
		driver->OnResize(size);
		EXPECT_EQ(driver->getScreenSize(), size);
		EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
	}
	GLint limits[2] = {};
	GL.glGetIntegerv(GL_MAX_VIEWPORT_DIMS, limits);
	EXPECT_EQ(glViewport()[2], std::min<GLint>(65535, limits[0]));

	driver->OnResize(core::dimension2d<u32>(64, 64));
	// Partly inside: clamped, GL view port from the bottom edge.
	driver->setViewPort(core::rect<s32>(-10, 8, 20, 100));
	EXPECT_EQ(driver->getViewPort(), core::rect<s32>(0, 8, 20, 64));
	EXPECT_EQ(glViewport(), (std::vector<GLint>{0, 0, 20, 56}));
	// Wholly outside: stored clamped, GL keeps the last one.
	driver->setViewPort(core::rect<s32>(100, 100, 200, 200));
	EXPECT_EQ(driver->getViewPort(), core::rect<s32>(64, 64, 64, 64));
	EXPECT_EQ(glViewport(), (std::vector<GLint>{0, 0, 20, 56}));
}

TEST_F(OpenGL3Drawing, RenderTargetWithDepthIsDrawnOnScreenUpright)
{
	video::ITexture *colour = driver->addRenderTargetTexture(core::dimension2d<u32>(32, 32), "colour");
	video::ITexture *depth = driver->addRenderTargetTexture(core::dimension2d<u32>(32, 32), "depth", video::ECF_D24S8);
	ASSERT_NE(colour, nullptr) << log.joined();
	ASSERT_NE(depth, nullptr) << log.joined();
	video::IRenderTarget *target = driver->addRenderTarget();
	target->setTextures(&colour, 1, depth);
	ASSERT_TRUE(driver->setRenderTargetEx(target, video::ECBF_ALL, SColor(255, 0, 0, 255))) << log.joined();
	EXPECT_EQ(driver->getCurrentRenderTargetSize(), core::dimension2d<u32>(32, 32));
	driver->draw2DRectangle(SColor(255, 255, 0, 0), core::rect<s32>(0, 0, 32, 8));
	ASSERT_NE(shoot(), nullptr);
	EXPECT_EQ(at(0, 0), SColor(255, 255, 0, 0));
	EXPECT_EQ(at(0, 31), SColor(255, 0, 0, 255));

	ASSERT_TRUE(driver->setRenderTargetEx(nullptr, video::ECBF_COLOR, k_draw_background));
	EXPECT_EQ(driver->getCurrentRenderTargetSize(), core::dimension2d<u32>(64, 64));
	driver->draw2DImage(colour, core::vector2d<s32>(0, 0), core::rect<s32>(0, 0, 32, 32));
	ASSERT_NE(shoot(), nullptr);
	EXPECT_TRUE(colorsNear(at(5, 2), SColor(255, 255, 0, 0), 1)) << describeColor(at(5, 2));
	EXPECT_TRUE(colorsNear(at(5, 29), SColor(255, 0, 0, 255), 1)) << describeColor(at(5, 29));
	EXPECT_TRUE(colorsNear(at(40, 40), k_draw_background, 1));
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(OpenGL3Drawing, BlitCopiesOneTargetIntoAnother)
{
	video::ITexture *first = driver->addRenderTargetTexture(core::dimension2d<u32>(16, 16), "first");
	video::ITexture *second = driver->addRenderTargetTexture(core::dimension2d<u32>(16, 16), "second");
	video::IRenderTarget *from = driver->addRenderTarget();
	video::IRenderTarget *to = driver->addRenderTarget();
	from->setTextures(&first, 1, nullptr);
	to->setTextures(&second, 1, nullptr);
	ASSERT_TRUE(driver->setRenderTargetEx(to, video::ECBF_COLOR, SColor(255, 0, 0, 0)));
	ASSERT_TRUE(driver->setRenderTargetEx(from, video::ECBF_COLOR, SColor(255, 0, 200, 0)));
	driver->draw2DRectangle(SColor(255, 255, 0, 0), core::rect<s32>(0, 0, 16, 4));
	driver->blitRenderTarget(from, to);
	ASSERT_TRUE(driver->setRenderTargetEx(to, 0));
	ASSERT_NE(shoot(), nullptr);
	EXPECT_EQ(at(3, 1), SColor(255, 255, 0, 0)) << describeColor(at(3, 1));
	EXPECT_EQ(at(3, 12), SColor(255, 0, 200, 0)) << describeColor(at(3, 12));
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

GLint attachedName(GLenum point)
{
	GLint type = GL_NONE;
	GL.glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
	if (type == GL_NONE)
		return 0;
	GLint name = 0;
	GL.glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
	return name;
}

GLint glNameOf(video::ITexture *texture)
{
	return static_cast<GLint>(static_cast<video::COpenGL3Texture *>(texture)->getOpenGLTextureName());
}

TEST_F(OpenGL3Drawing, RenderTargetAttachesOnlyWhatChanged)
{
	using CoreTarget = video::COpenGLCoreRenderTarget<video::COpenGL3DriverBase, video::COpenGL3Texture>;
	const core::dimension2d<u32> size(16, 16);
	video::ITexture *first = driver->addRenderTargetTexture(size, "first");
	video::ITexture *second = driver->addRenderTargetTexture(size, "second");
	video::ITexture *packed = driver->addRenderTargetTexture(size, "packed", video::ECF_D24S8);
	video::ITexture *depthOnly = driver->addRenderTargetTexture(core::dimension2d<u32>(8, 4), "depth", video::ECF_D32);
	ASSERT_TRUE(first && second && packed && depthOnly) << log.joined();
	auto *target = dynamic_cast<CoreTarget *>(driver->addRenderTarget());
	ASSERT_NE(target, nullptr);
	video::ITexture *both[2] = {first, second};
	target->setTextures(both, 2, packed);
	ASSERT_TRUE(driver->setRenderTargetEx(target, video::ECBF_ALL)) << log.joined();
	EXPECT_EQ(attachedName(GL_COLOR_ATTACHMENT0), glNameOf(first));
	EXPECT_EQ(attachedName(GL_COLOR_ATTACHMENT1), glNameOf(second));
	EXPECT_EQ(attachedName(GL_DEPTH_ATTACHMENT), glNameOf(packed));
	EXPECT_EQ(attachedName(GL_STENCIL_ATTACHMENT), glNameOf(packed));

	// The same set again asks for nothing.
	target->setTextures(both, 2, packed);
	EXPECT_FALSE(target->isTextureUpdateRequested());
	EXPECT_FALSE(target->isDepthStencilUpdateRequested());

	// One colour texture and a depth-only texture: attachment 1 and the
	// stencil point are detached.
	target->setTextures(&first, 1, depthOnly);
	ASSERT_TRUE(driver->setRenderTargetEx(target, video::ECBF_ALL)) << log.joined();
	EXPECT_EQ(attachedName(GL_COLOR_ATTACHMENT0), glNameOf(first));
	EXPECT_EQ(attachedName(GL_COLOR_ATTACHMENT1), 0);
	EXPECT_EQ(attachedName(GL_DEPTH_ATTACHMENT), glNameOf(depthOnly));
	EXPECT_EQ(attachedName(GL_STENCIL_ATTACHMENT), 0);

	// Depth alone: the target takes its size and draws into no colour.
	target->setTextures(nullptr, 0, depthOnly);
	EXPECT_EQ(target->getSize(), core::dimension2d<u32>(8, 4));
	ASSERT_TRUE(driver->setRenderTargetEx(target, video::ECBF_DEPTH)) << log.joined();
	EXPECT_EQ(driver->getCurrentRenderTargetSize(), core::dimension2d<u32>(8, 4));
	GLint drawBuffer = -1;
	GL.glGetIntegerv(GL_DRAW_BUFFER0, &drawBuffer);
	EXPECT_EQ(drawBuffer, GL_NONE);
	EXPECT_EQ(attachedName(GL_COLOR_ATTACHMENT0), 0);
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

class ForeignRenderTarget : public video::IRenderTarget
{
public:
	ForeignRenderTarget() { DriverType = video::EDT_NULL; }
	void setTextures(video::ITexture *const *, u32, video::ITexture *, const video::E_CUBE_SURFACE *,
			u32) override
	{
	}
};

TEST_F(OpenGL3Drawing, ForeignIncompleteAndUnusableTargetsAreRefused)
{
	video::ITexture *colour = driver->addRenderTargetTexture(core::dimension2d<u32>(16, 16), "kept");
	video::IRenderTarget *kept = driver->addRenderTarget();
	kept->setTextures(&colour, 1, nullptr);
	ASSERT_TRUE(driver->setRenderTargetEx(kept, 0));

	auto *foreign = new ForeignRenderTarget();
	EXPECT_FALSE(driver->setRenderTargetEx(foreign, 0));
	foreign->drop();
	EXPECT_NE(std::find(log.Lines.begin(), log.Lines.end(),
					  "Fatal Error: Tried to set a render target not owned by OpenGL 3 driver."),
			log.Lines.end())
			<< log.joined();
	EXPECT_EQ(driver->getCurrentRenderTarget(), kept);

	// Nothing attached: GL cannot draw into it.
	video::IRenderTarget *empty = driver->addRenderTarget();
	log.Lines.clear();
	EXPECT_FALSE(driver->setRenderTargetEx(empty, 0));
	EXPECT_FALSE(log.Lines.empty());
	EXPECT_EQ(driver->getCurrentRenderTarget(), nullptr);
	EXPECT_EQ(driver->getCurrentRenderTargetSize(), driver->getScreenSize());

	// A colour texture as depth, and a 2D array as colour: both dropped
	// with a warning, the target stays usable with what remains.
	video::IImage *layer = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(4, 4));
	video::IImage *layers[2] = {layer, layer};
	video::ITexture *array = driver->addArrayTexture("layers", layers, 2);
	layer->drop();
	ASSERT_NE(array, nullptr) << log.joined();
	video::ITexture *textures[2] = {colour, array};
	video::IRenderTarget *mixed = driver->addRenderTarget();
	log.Lines.clear();
	mixed->setTextures(textures, 2, colour);
	EXPECT_NE(std::find(log.Lines.begin(), log.Lines.end(),
					  "Ignoring depth/stencil texture without depth color format."),
			log.Lines.end())
			<< log.joined();
	EXPECT_EQ(mixed->getTexture()[1], nullptr);
	EXPECT_EQ(mixed->getDepthStencil(), nullptr);
	EXPECT_TRUE(driver->setRenderTargetEx(mixed, video::ECBF_COLOR)) << log.joined();
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(OpenGL3Drawing, LinesDrawInTwoAndThreeDimensions)
{
	driver->draw2DLine(core::vector2d<s32>(0, 10), core::vector2d<s32>(64, 10), SColor(255, 255, 255, 0));
	video::SMaterial material;
	driver->setMaterial(material);
	// x = 0 in clip space is the column between pixels 31 and 32.
	driver->draw3DLine(core::vector3d<f32>(0.01f, -1.f, 0.f), core::vector3d<f32>(0.01f, 1.f, 0.f),
			SColor(255, 0, 255, 255));
	ASSERT_NE(shoot(), nullptr);
	EXPECT_TRUE(colorsNear(at(20, 10), SColor(255, 255, 255, 0), 1)) << describeColor(at(20, 10));
	EXPECT_TRUE(colorsNear(at(20, 12), k_draw_background, 1));
	EXPECT_TRUE(colorsNear(at(32, 40), SColor(255, 0, 255, 255), 1)) << describeColor(at(32, 40));
	EXPECT_TRUE(colorsNear(at(34, 40), k_draw_background, 1));
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

// The whole frame against a committed reference: ImageMagick counts the
// pixels that differ by more than 1%, as llvmpipe may round edges its own
// way after a Mesa update.
TEST_F(OpenGL3Drawing, SceneMatchesItsReferenceImage)
{
	if (std::system("command -v compare >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "ImageMagick's compare is not installed";
	driver->draw2DRectangle(core::rect<s32>(0, 0, 64, 24), SColor(255, 255, 0, 0), SColor(255, 0, 255, 0),
			SColor(255, 0, 0, 255), SColor(255, 255, 255, 255));
	const auto triangle = middleTriangle<video::S3DVertex>(SColor(255, 250, 200, 20));
	const u16 indices[3] = {0, 1, 2};
	driver->setMaterial(video::SMaterial());
	driver->drawVertexPrimitiveList(triangle.data(), 3, indices, 1, video::EVT_STANDARD, scene::EPT_TRIANGLES,
			video::EIT_16BIT);
	driver->draw2DImage(gradientTexture(), core::vector2d<s32>(44, 44), core::rect<s32>(0, 0, 16, 16), nullptr,
			SColor(192, 255, 255, 255));
	driver->draw2DLine(core::vector2d<s32>(2, 60), core::vector2d<s32>(40, 50), SColor(255, 255, 255, 255));
	ASSERT_NE(shoot(), nullptr);
	const std::string actual = ::testing::TempDir() + "/gl3_scene_" + std::to_string(getpid()) + ".png";
	ASSERT_TRUE(driver->writeImageToFile(image, actual.c_str())) << log.joined();
	const std::string reference = std::string(VX_SOURCE_DIR) + "/tests/engine/display/references/opengl3_scene.png";
	if (std::getenv("VX_WRITE_REFERENCE_IMAGES"))
		std::system(("cp '" + actual + "' '" + reference + "'").c_str());
	vxtest::ProcessResult compared =
			vxtest::run_process("compare", {"-metric", "AE", "-fuzz", "1%", actual, reference, "null:"});
	std::remove(actual.c_str());
	// compare prints the count on standard error.
	EXPECT_EQ(compared.err.substr(0, compared.err.find_first_of(" \n")), "0") << compared.out << compared.err;
}

TEST_F(OpenGL3Drawing, SceneManagerAndGuiDrawThroughTheDriver)
{
	scene::ISceneManager *scene = device->getSceneManager();
	ASSERT_NE(scene, nullptr);
	scene->addCameraSceneNode(nullptr, core::vector3d<f32>(0, 0, 0), core::vector3d<f32>(0, 0, 100));
	scene->addBillboardSceneNode(nullptr, core::dimension2d<f32>(20.f, 20.f), core::vector3d<f32>(0, 0, 50), -1,
			SColor(255, 255, 0, 0), SColor(255, 255, 0, 0));
	scene->drawAll();
	gui::IGUIEnvironment *gui = device->getGUIEnvironment();
	ASSERT_NE(gui, nullptr);
	gui->addButton(core::rect<s32>(2, 40, 30, 60), nullptr, -1, L"OK");
	gui->drawAll();
	ASSERT_NE(shoot(), nullptr);
	EXPECT_TRUE(colorsNear(at(32, 30), SColor(255, 255, 0, 0), 1)) << describeColor(at(32, 30));
	EXPECT_TRUE(colorsNear(at(60, 4), k_draw_background, 1)) << describeColor(at(60, 4));
	// The button's face is drawn by the skin in its own colours.
	u32 buttonPixels = 0;
	for (u32 y = 40; y < 60; ++y)
		for (u32 x = 2; x < 30; ++x)
			buttonPixels += !colorsNear(at(x, y), k_draw_background, 1);
	EXPECT_GT(buttonPixels, 28u * 20u / 2) << describeColor(at(10, 50));
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(OpenGL3Drawing, EachBlendFactorBlendsAsGlDefinesIt)
{
	// Source (a 128, r 200, g 100, b 40) over (a 64, r 20, g 60, b 240) in
	// a target that keeps its alpha.
	video::ITexture *colour = driver->addRenderTargetTexture(core::dimension2d<u32>(8, 8), "blend");
	video::IRenderTarget *target = driver->addRenderTarget();
	target->setTextures(&colour, 1, nullptr);
	const SColor source(128, 200, 100, 40), destination(64, 20, 60, 240);
	// The solid material is opaque: its program writes source alpha 1
	// whatever the vertices carry, so the alpha factors read 1 there.
	const f32 sa = 1.f, da = 64 / 255.f;
	auto factor = [&](video::E_BLEND_FACTOR f, f32 s, f32 d) -> f32 {
		switch (f) {
		case video::EBF_ZERO: return 0.f;
		case video::EBF_ONE: return 1.f;
		case video::EBF_DST_COLOR: return d;
		case video::EBF_ONE_MINUS_DST_COLOR: return 1.f - d;
		case video::EBF_SRC_COLOR: return s;
		case video::EBF_ONE_MINUS_SRC_COLOR: return 1.f - s;
		case video::EBF_SRC_ALPHA: return sa;
		case video::EBF_ONE_MINUS_SRC_ALPHA: return 1.f - sa;
		case video::EBF_DST_ALPHA: return da;
		case video::EBF_ONE_MINUS_DST_ALPHA: return 1.f - da;
		case video::EBF_SRC_ALPHA_SATURATE: return std::min(sa, 1.f - da);
		}
		return -1.f;
	};
	std::vector<video::S3DVertex> quad(4);
	const f32 corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
	for (int i = 0; i < 4; ++i) {
		quad[i].Pos.set(corners[i][0], corners[i][1], 0.f);
		quad[i].Color = source;
	}
	const u16 strip[4] = {0, 1, 2, 3};
	for (int side = 0; side < 2; ++side) {
		for (int f = video::EBF_ZERO; f <= video::EBF_SRC_ALPHA_SATURATE; ++f) {
			const auto chosen = static_cast<video::E_BLEND_FACTOR>(f);
			// The factor under test on one side, ONE on the other (ZERO
			// would hide a wrong mapping on that side when f is ZERO).
			video::BlendFunc blend;
			blend.srcColor = blend.srcAlpha = side == 0 ? chosen : video::EBF_ONE;
			blend.dstColor = blend.dstAlpha = side == 0 ? video::EBF_ZERO : chosen;
			SCOPED_TRACE(std::string(side == 0 ? "source " : "destination ") + std::to_string(f));
			ASSERT_TRUE(driver->setRenderTargetEx(target, video::ECBF_COLOR, destination));
			video::SMaterial material;
			material.BlendOperation = video::EBO_ADD;
			material.BlendFactor = video::packBlendFunc(blend);
			driver->setMaterial(material);
			driver->drawVertexPrimitiveList(quad.data(), 4, strip, 2, video::EVT_STANDARD,
					scene::EPT_TRIANGLE_STRIP, video::EIT_16BIT);
			ASSERT_NE(shoot(), nullptr);
			const SColor got = at(4, 4);
			const u32 sc[3] = {source.getRed(), source.getGreen(), source.getBlue()};
			const u32 dc[3] = {destination.getRed(), destination.getGreen(), destination.getBlue()};
			const u32 gc[3] = {got.getRed(), got.getGreen(), got.getBlue()};
			for (int c = 0; c < 3; ++c) {
				const f32 s = sc[c] / 255.f, d = dc[c] / 255.f;
				const f32 srcFactor = side == 0 ? factor(chosen, s, d) : 1.f;
				const f32 dstFactor = side == 0 ? 0.f : factor(chosen, s, d);
				const f32 expected = std::min(1.f, s * srcFactor + d * dstFactor) * 255.f;
				EXPECT_NEAR(f32(gc[c]), expected, 2.5f) << "channel " << c << " " << describeColor(got);
			}
		}
	}
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

// Traced in a child process: what reaches GL between markers the child
// sends through the entry-point table.
void runTracedDrawingChild()
{
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	EngineLogLines log;
	SEngineCreationParameters p;
	p.DriverType = video::EDT_OPENGL3;
	p.ShaderPath = engineShaderFolder();
	p.WindowSize.set(32, 32);
	p.EventReceiver = &log;
	EngineDevice *device = createDeviceEx(p);
	if (!device) {
		std::printf("RESULT no device\n");
		return;
	}
	auto *driver = dynamic_cast<video::COpenGL3DriverBase *>(device->getVideoDriver());
	const auto triangle = middleTriangle<video::S3DVertex>(SColor(255, 255, 0, 0));
	const u16 indices[3] = {0, 1, 2};
	video::SMaterial material;
	material.BackfaceCulling = false;
	material.Thickness = 3.f;
	auto draw3D = [&] {
		driver->setMaterial(material);
		driver->drawVertexPrimitiveList(triangle.data(), 3, indices, 1, video::EVT_STANDARD, scene::EPT_TRIANGLES,
				video::EIT_16BIT);
	};
	driver->beginScene(video::ECBF_ALL, SColor(255, 0, 0, 0), 1.f, 0, video::SExposedVideoData());
	draw3D();
	GL.glClearStencil(101);
	draw3D();
	GL.glClearStencil(102);
	driver->draw2DRectangle(SColor(255, 0, 255, 0), core::rect<s32>(0, 0, 4, 4));
	GL.glClearStencil(103);
	draw3D();
	GL.glClearStencil(104);
	driver->endScene();
	device->drop();
	std::printf("RESULT done\n");
}

TEST(OpenGL3DrawingTracedChild, Run)
{
	if (!std::getenv("VX_GL3_DRAW_TRACE_CHILD"))
		GTEST_SKIP() << "runs as a child of OpenGL3DrawingTraced";
	runTracedDrawingChild();
}

TEST(OpenGL3DrawingTraced, RepeatedMaterialSendsNoStateAndModeSwitchesSendTheirPrograms)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	if (!vxtest::have_apitrace())
		GTEST_SKIP() << "apitrace is not installed";
	const std::optional<std::string> dump =
			vxtest::traced_child_calls("VX_GL3_DRAW_TRACE_CHILD", "1", "OpenGL3DrawingTracedChild.*", "gl3_drawing");
	ASSERT_TRUE(dump);
	const auto segment = [&](int marker) { return vxtest::calls_after_marker(*dump, marker); };
	const auto count = vxtest::count_calls;
	const char *const stateCalls[] = {"glEnable(", "glDisable(", "glBlendFunc", "glBlendEquation", "glDepthFunc(",
			"glDepthMask(", "glUseProgram(", "glCullFace(", "glColorMask", "glPolygonOffset(", "glPolygonMode(",
			"glLineWidth(", "glBindTexture(", "glTexParameter", "glActiveTexture("};
	const std::vector<std::string> again = segment(101);
	ASSERT_FALSE(again.empty()) << *dump;
	for (const char *call : stateCalls)
		EXPECT_EQ(count(again, call), 0) << call << "\n" << *dump;
	EXPECT_EQ(count(again, "glDrawElements("), 1);

	const std::vector<std::string> to2D = segment(102);
	EXPECT_EQ(count(to2D, "glUseProgram("), 1);
	EXPECT_EQ(count(to2D, "glDrawArrays("), 1);
	const std::vector<std::string> back3D = segment(103);
	EXPECT_EQ(count(back3D, "glUseProgram("), 1);
	// Back in 3D every fixed state of the material is sent again once.
	EXPECT_EQ(count(back3D, "glLineWidth("), 1);
	EXPECT_EQ(count(back3D, "glPolygonMode("), 1);
	EXPECT_EQ(count(back3D, "glDrawElements("), 1);
}

} // namespace
} // namespace engine
