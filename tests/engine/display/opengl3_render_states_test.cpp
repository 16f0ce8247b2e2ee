// Materials turned into GL state by the OpenGL 3 driver on llvmpipe: the
// 3D mode calls a renderer's set-up only when the material changed, every
// fixed state reaches GL as the material asks, samplers follow the layers,
// and 2D drawing takes its depth state from the 2D material alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/device/EngineDevice.h"
#include "engine/video/gl_procedures.h"
#include "engine/video/opengl3_driver.h"
#include "engine/video/opengl3_material_renderer.h"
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

class CountingMaterialRenderer : public video::IMaterialRenderer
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

	int SetUps = 0;
	int Resets = 0;
	int Renders = 0;
	int Unsets = 0;
};

GLint renderStateInteger(GLenum name)
{
	GLint value = 0;
	GL.glGetIntegerv(name, &value);
	return value;
}

GLfloat renderStateFloat(GLenum name)
{
	GLfloat value = 0.f;
	GL.glGetFloatv(name, &value);
	return value;
}

// Red, green, blue, alpha: 1 where written.
std::vector<int> colourWriteMask()
{
	GLboolean mask[4] = {};
	GL.glGetBooleanv(GL_COLOR_WRITEMASK, mask);
	return std::vector<int>(mask, mask + 4);
}

class OpenGL3RenderStates : public ::testing::Test
{
protected:
	const vxtest::ScopedEnv m_video_driver{"SDL_VIDEODRIVER", "x11"};
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		device = createDeviceEx(gl3DeviceParameters(&log, true));
		ASSERT_NE(device, nullptr) << log.joined();
		driver = dynamic_cast<video::COpenGL3DriverBase *>(device->getVideoDriver());
		ASSERT_NE(driver, nullptr) << log.joined();
		log.Lines.clear();
		log.Levels.clear();
	}
	void TearDown() override
	{
		if (device)
			device->drop();
	}

	void apply(const video::SMaterial &material)
	{
		driver->setMaterial(material);
		driver->setRenderStates3DMode();
	}

	EngineLogLines log;
	EngineDevice *device = nullptr;
	video::COpenGL3DriverBase *driver = nullptr;
};

TEST_F(OpenGL3RenderStates, EqualMaterialsAreSetUpOnceAndRenderedEachDraw)
{
	auto *counting = new CountingMaterialRenderer();
	const s32 type = driver->addMaterialRenderer(counting, "counting");
	counting->drop();
	ASSERT_EQ(type, 5);
	video::SMaterial material;
	material.MaterialType = type;
	apply(material);
	driver->setRenderStates3DMode();
	EXPECT_EQ(counting->SetUps, 1);
	EXPECT_EQ(counting->Renders, 2);
	material.Thickness = 2.f;
	apply(material);
	EXPECT_EQ(counting->SetUps, 2);
	EXPECT_EQ(counting->Renders, 3);
	// A 2D draw between: the next 3D draw resets every state.
	driver->setRenderStates2DMode(false, false, false);
	EXPECT_EQ(counting->Unsets, 1);
	apply(material);
	EXPECT_EQ(counting->SetUps, 3);
	EXPECT_EQ(counting->Resets, 2);
	// Another type unsets this one.
	apply(video::SMaterial());
	EXPECT_EQ(counting->Unsets, 2);
	// A type without a renderer: said, and the states stay.
	video::SMaterial unknown;
	unknown.MaterialType = 99;
	apply(unknown);
	EXPECT_NE(std::find(log.Lines.begin(), log.Lines.end(), "Attempt to render with invalid material"), log.Lines.end());
	EXPECT_EQ(driver->getRenderMode(), video::ERM_3D);
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(OpenGL3RenderStates, FixedStatesReachGlAsTheMaterialAsks)
{
	struct StateCase
	{
		const char *what;
		std::function<void(video::SMaterial &)> change;
		std::function<void()> check;
	};
	using namespace video;
	const StateCase cases[] = {
		{"no depth test", [](SMaterial &m) { m.DepthFunc = ECFN_DISABLED; },
			[] { EXPECT_EQ(GL.glIsEnabled(GL_DEPTH_TEST), GL_FALSE); }},
		{"depth greater", [](SMaterial &m) { m.DepthFunc = ECFN_GREATER; },
			[] {
				EXPECT_EQ(GL.glIsEnabled(GL_DEPTH_TEST), GL_TRUE);
				EXPECT_EQ(renderStateInteger(GL_DEPTH_FUNC), GL_GREATER);
			}},
		{"both faces culled",
			[](SMaterial &m) {
				m.FrontfaceCulling = true;
				m.BackfaceCulling = true;
			},
			[] {
				EXPECT_EQ(GL.glIsEnabled(GL_CULL_FACE), GL_TRUE);
				EXPECT_EQ(renderStateInteger(GL_CULL_FACE_MODE), GL_FRONT_AND_BACK);
			}},
		{"front faces culled",
			[](SMaterial &m) {
				m.FrontfaceCulling = true;
				m.BackfaceCulling = false;
			},
			[] {
				EXPECT_EQ(GL.glIsEnabled(GL_CULL_FACE), GL_TRUE);
				EXPECT_EQ(renderStateInteger(GL_CULL_FACE_MODE), GL_FRONT);
			}},
		{"no culling", [](SMaterial &m) { m.BackfaceCulling = false; },
			[] { EXPECT_EQ(GL.glIsEnabled(GL_CULL_FACE), GL_FALSE); }},
		{"colour mask", [](SMaterial &m) { m.ColorMask = ECP_RED | ECP_ALPHA; },
			[] { EXPECT_EQ(colourWriteMask(), (std::vector<int>{1, 0, 0, 1})); }},
		// With the one above, any two channels swapped show.
		{"another colour mask", [](SMaterial &m) { m.ColorMask = ECP_GREEN | ECP_ALPHA; },
			[] { EXPECT_EQ(colourWriteMask(), (std::vector<int>{0, 1, 0, 1})); }},
		{"reverse subtraction", [](SMaterial &m) { m.BlendOperation = EBO_REVSUBTRACT; },
			[] {
				EXPECT_EQ(GL.glIsEnabled(GL_BLEND), GL_TRUE);
				EXPECT_EQ(renderStateInteger(GL_BLEND_EQUATION_RGB), GL_FUNC_REVERSE_SUBTRACT);
			}},
		{"separate blend factor",
			[](SMaterial &m) {
				m.BlendOperation = EBO_ADD;
				m.BlendFactor = packBlendFunc({EBF_SRC_ALPHA, EBF_ONE_MINUS_SRC_ALPHA, EBF_ONE, EBF_ZERO});
			},
			[] {
				EXPECT_EQ(renderStateInteger(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
				EXPECT_EQ(renderStateInteger(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);
				EXPECT_EQ(renderStateInteger(GL_BLEND_SRC_ALPHA), GL_ONE);
				EXPECT_EQ(renderStateInteger(GL_BLEND_DST_ALPHA), GL_ZERO);
			}},
		{"wireframe", [](SMaterial &m) { m.Wireframe = true; },
			[] {
				GLint modes[2] = {};
				GL.glGetIntegerv(GL_POLYGON_MODE, modes);
				EXPECT_EQ(modes[0], GL_LINE);
			}},
		{"polygon offset",
			[](SMaterial &m) {
				m.DepthBias = 2.f;
				m.SlopeScale = 1.5f;
			},
			[] {
				EXPECT_EQ(GL.glIsEnabled(GL_POLYGON_OFFSET_FILL), GL_TRUE);
				EXPECT_EQ(renderStateFloat(GL_POLYGON_OFFSET_UNITS), 2.f);
				EXPECT_EQ(renderStateFloat(GL_POLYGON_OFFSET_FACTOR), 1.5f);
			}},
		{"line width", [](SMaterial &m) { m.Thickness = 3.f; }, [] { EXPECT_EQ(renderStateFloat(GL_LINE_WIDTH), 3.f); }},
		{"NaN line width", [](SMaterial &m) { m.Thickness = std::numeric_limits<f32>::quiet_NaN(); },
			[] { EXPECT_EQ(renderStateFloat(GL_LINE_WIDTH), 1.f); }},
		{"alpha to coverage", [](SMaterial &m) { m.AntiAliasing = EAAM_ALPHA_TO_COVERAGE; },
			[] { EXPECT_EQ(GL.glIsEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE), GL_TRUE); }},
	};
	for (const StateCase &c : cases) {
		SCOPED_TRACE(c.what);
		apply(SMaterial());
		SMaterial material;
		c.change(material);
		apply(material);
		c.check();
		EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
	}
	// Back to the default material: the offset, polygon mode and coverage
	// are switched off again.
	apply(SMaterial());
	EXPECT_EQ(GL.glIsEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE), GL_FALSE);
	EXPECT_EQ(GL.glIsEnabled(GL_POLYGON_OFFSET_FILL), GL_FALSE);
}

TEST_F(OpenGL3RenderStates, DepthWritesAndTheTransparentPass)
{
	using namespace video;
	SMaterial alphaBlended;
	alphaBlended.BlendOperation = EBO_ADD;
	alphaBlended.BlendFactor = packBlendFunc({EBF_SRC_ALPHA, EBF_ONE_MINUS_SRC_ALPHA});
	SMaterial colourBlended = alphaBlended;
	colourBlended.BlendFactor = packBlendFunc({EBF_ONE, EBF_ONE});
	SMaterial alphaChannel;
	alphaChannel.MaterialType = EMT_TRANSPARENT_ALPHA_CHANNEL;
	SMaterial reference;
	reference.MaterialType = EMT_TRANSPARENT_ALPHA_CHANNEL_REF;
	struct DepthWriteCase
	{
		const char *what;
		SMaterial material;
		bool transparent;
	};
	const DepthWriteCase cases[] = {{"opaque", SMaterial(), false}, {"alpha blend factor", alphaBlended, true},
		{"colour blend factor", colourBlended, false}, {"alpha channel", alphaChannel, true},
		{"alpha reference", reference, false}};
	for (const DepthWriteCase &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(driver->needsTransparentRenderPass(c.material), c.transparent);
		for (bool allowed : {false, true}) {
			driver->setAllowZWriteOnTransparent(allowed);
			// The switch is not part of the material: an equal material
			// would not be looked at again.
			apply(SMaterial());
			apply(c.material);
			EXPECT_EQ(GL.glIsEnabled(GL_DEPTH_TEST), GL_TRUE);
			GLboolean writes = GL_FALSE;
			GL.glGetBooleanv(GL_DEPTH_WRITEMASK, &writes);
			EXPECT_EQ(writes == GL_TRUE, allowed || !c.transparent) << allowed;
		}
		SMaterial forced = c.material;
		forced.DepthWrite = EZW_ON;
		driver->setAllowZWriteOnTransparent(false);
		apply(forced);
		GLboolean writes = GL_FALSE;
		GL.glGetBooleanv(GL_DEPTH_WRITEMASK, &writes);
		EXPECT_EQ(writes, GL_TRUE);
	}
	// The one-texture-blend type takes its function from its parameter,
	// never from the blend factor.
	SMaterial blend;
	blend.MaterialType = EMT_ONETEXTURE_BLEND;
	blend.TypeParam = packBlendFunc({EBF_ONE, EBF_ONE});
	blend.BlendOperation = EBO_ADD;
	blend.BlendFactor = packBlendFunc({EBF_SRC_ALPHA, EBF_ONE_MINUS_SRC_ALPHA});
	apply(blend);
	EXPECT_EQ(renderStateInteger(GL_BLEND_SRC_RGB), GL_ONE);
	EXPECT_EQ(renderStateInteger(GL_BLEND_DST_RGB), GL_ONE);
}

TEST_F(OpenGL3RenderStates, SamplersFollowTheLayers)
{
	using namespace video;
	driver->setTextureCreationFlag(ETCF_CREATE_MIP_MAPS, false);
	IImage *image = driver->createImage(ECF_A8R8G8B8, core::dimension2d<u32>(8, 8));
	image->fill(SColor(255, 1, 2, 3));
	auto *plain = static_cast<COpenGL3Texture *>(driver->addTexture("plain", image));
	driver->setTextureCreationFlag(ETCF_CREATE_MIP_MAPS, true);
	auto *mipped = static_cast<COpenGL3Texture *>(driver->addTexture("mipped", image));
	image->drop();
	ASSERT_TRUE(plain && mipped);

	auto parameter = [](const COpenGL3Texture *texture, GLenum name) {
		GL.glBindTexture(GL_TEXTURE_2D, texture->getOpenGLTextureName());
		GLint value = 0;
		GL.glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
		return value;
	};
	struct SamplerCase
	{
		const char *what;
		COpenGL3Texture *texture;
		u8 minFilter, magFilter, wrapU, wrapV;
		GLint wantMin, wantMag, wantS, wantT;
	};
	const SamplerCase cases[] = {
		{"mirror repeats, clamp to edge", plain, 1, 1, ETC_MIRROR, ETC_CLAMP, GL_LINEAR, GL_LINEAR, GL_REPEAT,
			GL_CLAMP_TO_EDGE},
		{"between levels only, without levels", plain, 2, 0, ETC_CLAMP_TO_BORDER, ETC_REPEAT, GL_NEAREST, GL_NEAREST,
			GL_CLAMP_TO_EDGE, GL_REPEAT},
		{"trilinear with levels", mipped, 3, 1, ETC_REPEAT, ETC_MIRROR_CLAMP, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR,
			GL_REPEAT, GL_REPEAT},
		{"nearest with levels", mipped, 0, 0, ETC_REPEAT, ETC_REPEAT, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST,
			GL_REPEAT, GL_REPEAT},
	};
	for (const SamplerCase &c : cases) {
		SCOPED_TRACE(c.what);
		SMaterial material;
		material.setTexture(0, c.texture);
		material.Layers[0].MinFilter = c.minFilter;
		material.Layers[0].MagFilter = c.magFilter;
		material.Layers[0].WrapU = c.wrapU;
		material.Layers[0].WrapV = c.wrapV;
		material.Layers[0].Anisotropy = 64;
		apply(material);
		EXPECT_EQ(driver->getCacheHandler()->getTextureCache().get(0), c.texture);
		EXPECT_EQ(renderStateInteger(GL_TEXTURE_BINDING_2D), static_cast<GLint>(c.texture->getOpenGLTextureName()));
		EXPECT_EQ(parameter(c.texture, GL_TEXTURE_MIN_FILTER), c.wantMin);
		EXPECT_EQ(parameter(c.texture, GL_TEXTURE_MAG_FILTER), c.wantMag);
		EXPECT_EQ(parameter(c.texture, GL_TEXTURE_WRAP_S), c.wantS);
		EXPECT_EQ(parameter(c.texture, GL_TEXTURE_WRAP_T), c.wantT);
		// Anisotropy is capped at what the context offers.
		EXPECT_EQ(parameter(c.texture, GL_TEXTURE_MAX_ANISOTROPY), driver->getContextLimits().Anisotropy);
		EXPECT_TRUE(c.texture->getStatesCache().IsCached);
	}
	// A material without mip maps samples a mip-mapped texture plainly.
	SMaterial flat;
	flat.setTexture(0, mipped);
	flat.UseMipMaps = false;
	flat.Layers[0].MinFilter = 3;
	apply(flat);
	EXPECT_EQ(parameter(mipped, GL_TEXTURE_MIN_FILTER), GL_LINEAR);

	// A render target's texture matrix maps v to 1 - v.
	ITexture *target = driver->addRenderTargetTexture(core::dimension2d<u32>(8, 8), "flipped");
	ASSERT_NE(target, nullptr);
	SMaterial sampled;
	sampled.setTexture(0, target);
	driver->setMaterial(sampled);
	const core::matrix4 &flip = driver->getTransform(ETS_TEXTURE_0);
	EXPECT_EQ(flip[5], -1.f);
	EXPECT_EQ(flip[9], 1.f);
	EXPECT_EQ(flip[10], 1.f);
	EXPECT_EQ(flip[0], 1.f);
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(OpenGL3RenderStates, TwoDimensionalDrawingTakesTheTwoDimensionalMaterial)
{
	using namespace video;
	// The override 2D material never tests or writes depth.
	SMaterial &override2D = driver->getMaterial2D();
	override2D.DepthFunc = ECFN_LESS;
	override2D.DepthWrite = EZW_ON;
	driver->enableMaterial2D(true);
	driver->chooseMaterial2D();
	EXPECT_EQ(driver->getCurrentMaterial().DepthFunc, ECFN_DISABLED);
	EXPECT_EQ(driver->getCurrentMaterial().DepthWrite, EZW_OFF);
	driver->setRenderStates2DMode(false, false, false);
	EXPECT_EQ(driver->getRenderMode(), ERM_2D);
	EXPECT_EQ(GL.glIsEnabled(GL_DEPTH_TEST), GL_FALSE);
	EXPECT_EQ(GL.glIsEnabled(GL_BLEND), GL_FALSE);
	EXPECT_EQ(static_cast<GLuint>(renderStateInteger(GL_CURRENT_PROGRAM)), driver->getRenderer2D(false)->getProgram());
	// Alpha from the texture: blended, with the textured program.
	driver->setRenderStates2DMode(false, true, true);
	EXPECT_EQ(GL.glIsEnabled(GL_BLEND), GL_TRUE);
	EXPECT_EQ(renderStateInteger(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
	EXPECT_EQ(static_cast<GLuint>(renderStateInteger(GL_CURRENT_PROGRAM)), driver->getRenderer2D(true)->getProgram());
	// Locked: the mode stays whatever is asked.
	driver->setLockRenderStateMode(true);
	apply(SMaterial());
	EXPECT_EQ(driver->getRenderMode(), ERM_2D);
	driver->setLockRenderStateMode(false);
	apply(SMaterial());
	EXPECT_EQ(driver->getRenderMode(), ERM_3D);
	EXPECT_EQ(GL.glIsEnabled(GL_DEPTH_TEST), GL_TRUE);
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

} // namespace
} // namespace engine
