// The GL state cache against an entry-point table that records every call it
// receives: each state reaches GL once per change, and textures on units
// are bound, refused and forgotten as drivers rely on.
#include "engine/video/opengl_cache_handler.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/video/engine_log_lines.h"
#include "tests/engine/video/gl_state_cache_cases.h"

namespace engine
{
namespace
{

using namespace gl_cache_recording;

} // namespace

// A driver as the cache sees it.
struct CacheTestDriver
{
	video::COpenGLCoreFeature Feature;
	core::dimension2d<u32> Screen{640, 480};
	video::E_DRIVER_TYPE Type = video::EDT_OPENGL3;

	const video::COpenGLCoreFeature &getFeature() const { return Feature; }
	const core::dimension2d<u32> &getScreenSize() const { return Screen; }
	video::E_DRIVER_TYPE getDriverType() const { return Type; }
};

class CacheTestTexture : public video::ITexture
{
public:
	CacheTestTexture(GLuint name, GLenum target, video::E_DRIVER_TYPE driverType = video::EDT_OPENGL3) :
		ITexture("cache test", video::ETT_2D), Name(name), Target(target)
	{
		DriverType = driverType;
	}
	void *lock(video::E_TEXTURE_LOCK_MODE, u32, u32, video::E_TEXTURE_LOCK_FLAGS) override { return nullptr; }
	void unlock() override {}
	void regenerateMipMapLevels() override {}
	GLuint getOpenGLTextureName() const { return Name; }
	GLenum getOpenGLTextureType() const { return Target; }

	GLuint Name;
	GLenum Target;
};

using TestCache = video::COpenGLCoreCacheHandler<CacheTestDriver, CacheTestTexture>;

class OpenGLStateCache : public ::testing::Test
{
protected:
	void SetUp() override
	{
		saved = video::GL;
		video::GL = video::OpenGLProcedures();
		video::GL.glBlendEquation = &countBlendEquation;
		video::GL.glBlendFunc = &countBlendFunc;
		video::GL.glBlendFuncSeparate = &countBlendFuncSeparate;
		video::GL.glEnable = &countEnable;
		video::GL.glDisable = &countDisable;
		video::GL.glColorMask = &countColorMask;
		video::GL.glCullFace = &countCullFace;
		video::GL.glDepthFunc = &countDepthFunc;
		video::GL.glDepthMask = &countDepthMask;
		video::GL.glActiveTexture = &countActiveTexture;
		video::GL.glViewport = &countViewport;
		video::GL.glBindFramebuffer = &countBindFramebuffer;
		video::GL.glUseProgram = &countUseProgram;
		video::GL.glBindTexture = &countBindTexture;
		g_cache_gl_calls.clear();
		driver.Feature.TextureUnitCount = 4;
		driver.Feature.RenderTargetCount = 8;
		driver.Feature.BlendOperations = true;
	}
	void TearDown() override { video::GL = saved; }

	CacheTestDriver driver;
	video::OpenGLProcedures saved;
};

TEST_F(OpenGLStateCache, ConstructionSendsTheStateTheMirrorStartsFrom)
{
	for (bool blendOperations : {true, false}) {
		driver.Feature.BlendOperations = blendOperations;
		g_cache_gl_calls.clear();
		TestCache cache(&driver);
		std::vector<std::string> expected = {expectedGlCall("BlendFunc", {GL_ONE, GL_ZERO}), expectedGlCall("Disable", {GL_BLEND}),
			expectedGlCall("ColorMask", {1, 1, 1, 1}), expectedGlCall("CullFace", {GL_BACK}), expectedGlCall("Disable", {GL_CULL_FACE}),
			expectedGlCall("DepthFunc", {GL_LESS}), expectedGlCall("DepthMask", {1}), expectedGlCall("Disable", {GL_DEPTH_TEST}),
			expectedGlCall("ActiveTexture", {GL_TEXTURE0}), expectedGlCall("Viewport", {0, 0, 640, 480})};
		if (blendOperations)
			expected.insert(expected.begin(), expectedGlCall("BlendEquation", {GL_FUNC_ADD}));
		EXPECT_EQ(g_cache_gl_calls, expected);
	}
}

TEST_F(OpenGLStateCache, EachStateReachesGlOncePerChange)
{
	const auto cases = gl_cache_recording::cacheSequenceCases<TestCache>(640, 480);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.label);
		TestCache cache(&driver);
		g_cache_gl_calls.clear();
		c.steps(cache);
		EXPECT_EQ(g_cache_gl_calls, c.calls);
	}
}

// Draw buffers set one by one: each once per change, none past the last
// buffer, and a later setter for all buffers reaches GL although buffer 0
// already holds its value.
TEST_F(OpenGLStateCache, DrawBuffersSetOneByOne)
{
	video::GL.glBlendEquationi = &countBlendEquationi;
	video::GL.glBlendFunci = &countBlendFunci;
	video::GL.glBlendFuncSeparatei = &countBlendFuncSeparatei;
	video::GL.glEnablei = &countEnablei;
	video::GL.glDisablei = &countDisablei;
	video::GL.glColorMaski = &countColorMaski;
	const CacheSequenceCase<TestCache> cases[] = {
		{"each buffer once per change",
			[](TestCache &c) {
				for (int round = 0; round < 2; ++round) {
					EXPECT_TRUE(c.setBlendIndexed(1, true));
					EXPECT_TRUE(c.setBlendEquationIndexed(1, GL_MAX));
					EXPECT_TRUE(c.setBlendFuncSeparateIndexed(1, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE));
					EXPECT_TRUE(c.setColorMaskIndexed(2, video::ECP_RED));
				}
				EXPECT_TRUE(c.setBlendFuncSeparateIndexed(3, GL_ONE, GL_ONE, GL_ONE, GL_ONE));
				EXPECT_TRUE(c.getBlend(1));
				EXPECT_FALSE(c.getBlend(0));
				EXPECT_EQ(c.getColorMask(2), video::ECP_RED);
			},
			{expectedGlCall("Enablei", {GL_BLEND, 1}), expectedGlCall("BlendEquationi", {1, GL_MAX}),
				expectedGlCall("BlendFuncSeparatei", {1, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE}),
				expectedGlCall("ColorMaski", {2, 1, 0, 0, 0}), expectedGlCall("BlendFunci", {3, GL_ONE, GL_ONE})}},
		{"past the last draw buffer nothing is sent",
			[](TestCache &c) {
				EXPECT_FALSE(c.setBlendIndexed(8, true));
				EXPECT_FALSE(c.setColorMaskIndexed(8, 0));
				EXPECT_FALSE(c.setBlendEquationIndexed(100, GL_MIN));
				EXPECT_FALSE(c.setBlendFuncSeparateIndexed(8, GL_ONE, GL_ONE, GL_ONE, GL_ONE));
			},
			{}},
		{"all buffers again after one differed",
			[](TestCache &c) {
				c.setBlendIndexed(1, true);
				c.setColorMaskIndexed(1, 0);
				c.setBlendEquationIndexed(1, GL_MIN);
				c.setBlendFuncSeparateIndexed(1, GL_ONE, GL_ONE, GL_ONE, GL_ONE);
				g_cache_gl_calls.clear();
				c.setBlend(false);
				c.setColorMask(video::ECP_ALL);
				c.setBlendEquation(GL_FUNC_ADD);
				c.setBlendFunc(GL_ONE, GL_ZERO);
				// Alike again: redundant sets are skipped as before.
				c.setBlend(false);
				c.setColorMask(video::ECP_ALL);
				c.setBlendEquation(GL_FUNC_ADD);
				c.setBlendFunc(GL_ONE, GL_ZERO);
				EXPECT_FALSE(c.getBlend(1));
			},
			{expectedGlCall("Disable", {GL_BLEND}), expectedGlCall("ColorMask", {1, 1, 1, 1}),
				expectedGlCall("BlendEquation", {GL_FUNC_ADD}), expectedGlCall("BlendFunc", {GL_ONE, GL_ZERO})}},
	};
	for (const CacheSequenceCase<TestCache> &c : cases) {
		SCOPED_TRACE(c.label);
		TestCache cache(&driver);
		g_cache_gl_calls.clear();
		c.steps(cache);
		EXPECT_EQ(g_cache_gl_calls, c.calls);
	}
	// A context without the per-buffer calls: refused, nothing sent.
	video::GL.glEnablei = nullptr;
	video::GL.glColorMaski = nullptr;
	TestCache cache(&driver);
	g_cache_gl_calls.clear();
	EXPECT_FALSE(cache.setBlendIndexed(0, true));
	EXPECT_FALSE(cache.setColorMaskIndexed(0, 0));
	EXPECT_TRUE(g_cache_gl_calls.empty());
}

TEST_F(OpenGLStateCache, TexturesOnUnits)
{
	auto *first = new CacheTestTexture(11, GL_TEXTURE_2D);
	auto *cube = new CacheTestTexture(12, GL_TEXTURE_CUBE_MAP);
	{
		TestCache cache(&driver);
		auto &units = cache.getTextureCache();
		g_cache_gl_calls.clear();

		// Units past the material's four, or past the driver's count, are
		// refused without a call.
		EXPECT_FALSE(units.set(4, first));
		driver.Feature.TextureUnitCount = 2;
		TestCache narrow(&driver);
		g_cache_gl_calls.clear();
		EXPECT_FALSE(narrow.getTextureCache().set(2, first));
		EXPECT_TRUE(g_cache_gl_calls.empty());

		EXPECT_TRUE(units.set(1, first));
		EXPECT_TRUE(units.set(1, first));
		EXPECT_EQ(first->getReferenceCount(), 2);
		// Another target on the same unit unbinds the old one first.
		EXPECT_TRUE(units.set(1, cube));
		EXPECT_EQ(first->getReferenceCount(), 1);
		EXPECT_EQ(g_cache_gl_calls, (std::vector<std::string>{expectedGlCall("ActiveTexture", {GL_TEXTURE1}),
						    expectedGlCall("BindTexture", {GL_TEXTURE_2D, 11}), expectedGlCall("BindTexture", {GL_TEXTURE_2D, 0}),
						    expectedGlCall("BindTexture", {GL_TEXTURE_CUBE_MAP, 12})}));

		// A deleted texture is forgotten without a call, so a new texture
		// that gets the same GL name is bound again.
		g_cache_gl_calls.clear();
		units.remove(cube);
		EXPECT_EQ(cube->getReferenceCount(), 1);
		EXPECT_TRUE(g_cache_gl_calls.empty());
		auto *reused = new CacheTestTexture(12, GL_TEXTURE_CUBE_MAP);
		EXPECT_TRUE(units.set(1, reused));
		EXPECT_EQ(g_cache_gl_calls, (std::vector<std::string>{expectedGlCall("BindTexture", {GL_TEXTURE_CUBE_MAP, 12})}));

		// A null texture unbinds and releases.
		g_cache_gl_calls.clear();
		EXPECT_TRUE(units.set(1, nullptr));
		EXPECT_EQ(g_cache_gl_calls, (std::vector<std::string>{expectedGlCall("BindTexture", {GL_TEXTURE_CUBE_MAP, 0})}));
		EXPECT_EQ(reused->getReferenceCount(), 1);

		// Held until the cache ends.
		EXPECT_TRUE(units.set(0, reused));
		EXPECT_EQ(reused->getReferenceCount(), 2);
		reused->drop();
	}
	first->drop();
	cube->drop();
}

TEST_F(OpenGLStateCache, TextureOfAnotherDriverRefused)
{
	EngineLogLines log;
	auto *own = new CacheTestTexture(5, GL_TEXTURE_2D);
	auto *foreign = new CacheTestTexture(6, GL_TEXTURE_2D, video::EDT_OPENGL);
	{
		TestCache cache(&driver);
		ASSERT_TRUE(cache.getTextureCache().set(0, own));
		g_cache_gl_calls.clear();
		EXPECT_FALSE(cache.getTextureCache().set(0, foreign));
		EXPECT_EQ(foreign->getReferenceCount(), 1);
		EXPECT_EQ(own->getReferenceCount(), 1);
		EXPECT_EQ(cache.getTextureCache().get(0), nullptr);
		EXPECT_EQ(g_cache_gl_calls, (std::vector<std::string>{expectedGlCall("BindTexture", {GL_TEXTURE_2D, 0})}));
		EXPECT_EQ(log.Lines, (std::vector<std::string>{"Fatal Error: Tried to set a texture not owned by this driver.",
						     "Texture type: 1", "Driver (or cache handler) type: 4"}));
	}
	own->drop();
	foreign->drop();
}

} // namespace engine
