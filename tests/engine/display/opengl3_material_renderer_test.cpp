// The OpenGL 3 driver's GLSL programs on llvmpipe: the built-in shader
// files of this checkout compile and link into material types 0 to 4 and
// the two 2D programs, shader materials take the numbers after them, the
// uniform table answers by name, and quads drawn through the renderers
// read back in the expected colours.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "engine/device/EngineDevice.h"
#include "engine/io/IFileSystem.h"
#include "engine/video/S3DVertex.h"
#include "engine/video/SMaterial.h"
#include "engine/video/gl_procedures.h"
#include "engine/video/opengl3_driver.h"
#include "engine/video/opengl3_material_renderer.h"
#include "tests/engine/video/engine_log_lines.h"
#include "tests/engine/video/engine_shader_folder.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace engine
{
namespace
{

using video::GL;

constexpr u32 k_renderer_window_width = 64;
constexpr u32 k_renderer_window_height = 48;

SEngineCreationParameters rendererDeviceParameters(IEventReceiver *log, const std::string &shaderFolder)
{
	SEngineCreationParameters p;
	p.DriverType = video::EDT_OPENGL3;
	p.WindowSize.set(k_renderer_window_width, k_renderer_window_height);
	p.EventReceiver = log;
	p.DriverDebug = true;
	p.ShaderPath = shaderFolder;
	return p;
}

bool hasLineStartingWith(const EngineLogLines &log, const std::string &start, ELOG_LEVEL level)
{
	for (size_t i = 0; i < log.Lines.size(); ++i)
		if (log.Lines[i].rfind(start, 0) == 0 && log.Levels[i] == level)
			return true;
	return false;
}

// What a device made over a shader folder did: the driver, or the lines
// saying why there is none.
struct ShaderFolderStart
{
	EngineDevice *Device = nullptr;
	video::COpenGL3DriverBase *Driver = nullptr;
};

ShaderFolderStart startWithShaderFolder(EngineLogLines &log, const std::string &folder)
{
	ShaderFolderStart start;
	start.Device = createDeviceEx(rendererDeviceParameters(&log, folder));
	if (start.Device)
		start.Driver = dynamic_cast<video::COpenGL3DriverBase *>(start.Device->getVideoDriver());
	return start;
}

const char *const k_test_vertex_shader = R"(#version 150
in vec3 inVertexPosition;
in vec4 inVertexColor_raw;
uniform mat4 uWVPMatrix;
uniform float uWeights[3];
out vec4 vColor;
void main()
{
	gl_Position = uWVPMatrix * vec4(inVertexPosition, 1.0);
	vColor = inVertexColor_raw * (uWeights[0] + uWeights[1] + uWeights[2]);
}
)";

const char *const k_test_fragment_shader = R"(#version 150
in vec4 vColor;
uniform sampler2D uSecondTexture;
uniform ivec2 uPair;
out vec4 outColor;
void main()
{
	outColor = vColor * texture(uSecondTexture, vec2(0.5)) + vec4(float(uPair.x + uPair.y));
}
)";

class OpenGL3MaterialRenderers : public ::testing::Test
{
protected:
	const vxtest::ScopedEnv m_video_driver{"SDL_VIDEODRIVER", "x11"};
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		ShaderFolderStart start = startWithShaderFolder(log, engineShaderFolder());
		device = start.Device;
		driver = start.Driver;
		ASSERT_NE(driver, nullptr) << log.joined();
	}
	void TearDown() override
	{
		if (device)
			device->drop();
	}

	video::COpenGL3MaterialRenderer *renderer(s32 type)
	{
		return dynamic_cast<video::COpenGL3MaterialRenderer *>(driver->getMaterialRenderer(static_cast<u32>(type)));
	}

	GLint uniformLocation(const video::COpenGL3MaterialRenderer &r, const char *name)
	{
		return GL.glGetUniformLocation(r.getProgram(), name);
	}

	// Four corners of a quad as the engine's vertices, fed to the fixed
	// attribute locations as the drawing code will.
	void drawQuad(const video::S3DVertex (&corners)[4])
	{
		GLuint buffer = 0;
		GL.glGenBuffers(1, &buffer);
		GL.glBindBuffer(GL_ARRAY_BUFFER, buffer);
		GL.glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STREAM_DRAW);
		const GLsizei stride = sizeof(video::S3DVertex);
		GL.glEnableVertexAttribArray(0);
		GL.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void *>(0));
		GL.glEnableVertexAttribArray(2);
		GL.glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void *>(24));
		GL.glEnableVertexAttribArray(4);
		GL.glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void *>(28));
		GL.glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
		for (GLuint location : {0u, 2u, 4u})
			GL.glDisableVertexAttribArray(location);
		GL.glBindBuffer(GL_ARRAY_BUFFER, 0);
		GL.glDeleteBuffers(1, &buffer);
	}

	void drawClipSpaceQuad(video::SColor color)
	{
		// Clockwise: the engine's front faces.
		const video::S3DVertex corners[4] = {
			video::S3DVertex(-1, -1, 0, 0, 0, 1, color, 0, 1),
			video::S3DVertex(-1, 1, 0, 0, 0, 1, color, 0, 0),
			video::S3DVertex(1, 1, 0, 0, 0, 1, color, 1, 0),
			video::S3DVertex(1, -1, 0, 0, 0, 1, color, 1, 1),
		};
		drawQuad(corners);
	}

	void clearTo(f32 red, f32 green, f32 blue)
	{
		// A material may have left depth writes off, which clearing obeys.
		driver->getCacheHandler()->setDepthMask(true);
		GL.glClearColor(red, green, blue, 1.f);
		GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
	}

	// Red, green, blue, alpha of one pixel of the back buffer, rows
	// counted from the bottom as GL does.
	std::vector<int> pixelAt(int x, int y)
	{
		GL.glFinish();
		unsigned char rgba[4] = {};
		GL.glReadBuffer(GL_BACK);
		GL.glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
		return {rgba[0], rgba[1], rgba[2], rgba[3]};
	}

	static void expectColorNear(const std::vector<int> &got, const std::vector<int> &want, const char *what)
	{
		for (size_t channel = 0; channel < 3; ++channel)
			EXPECT_NEAR(got[channel], want[channel], 2) << what << " channel " << channel;
	}

	// Applies a material through its renderer as a 3D draw does.
	void useMaterial(const video::SMaterial &material)
	{
		video::IMaterialRenderer *r = driver->getMaterialRenderer(static_cast<u32>(material.MaterialType));
		ASSERT_NE(r, nullptr);
		r->OnSetMaterial(material, video::SMaterial(), true, driver);
		r->OnRender(driver, video::EVT_STANDARD);
	}

	EngineLogLines log;
	EngineDevice *device = nullptr;
	video::COpenGL3DriverBase *driver = nullptr;
};

TEST_F(OpenGL3MaterialRenderers, BuiltInProgramsLinkUnderTheirNumbers)
{
	struct BuiltInCase
	{
		s32 type;
		const char *name;
		bool transparent;
	};
	const BuiltInCase cases[] = {{0, "solid", false}, {1, "trans_alpha", true}, {2, "trans_alpha_ref", false},
		{3, "trans_vertex_alpha", true}, {4, "onetexture_blend", true}};
	ASSERT_EQ(driver->getMaterialRendererCount(), 5u);
	for (const BuiltInCase &c : cases) {
		video::COpenGL3MaterialRenderer *r = renderer(c.type);
		ASSERT_NE(r, nullptr) << c.name;
		EXPECT_STREQ(driver->getMaterialRendererName(static_cast<u32>(c.type)), c.name);
		EXPECT_EQ(r->isTransparent(), c.transparent) << c.name;
		EXPECT_EQ(r->getRenderCapability(), 0);
		GLint linked = GL_FALSE;
		GL.glGetProgramiv(r->getProgram(), GL_LINK_STATUS, &linked);
		EXPECT_EQ(linked, GL_TRUE) << c.name;
		// The attribute locations the vertex layouts feed.
		EXPECT_EQ(GL.glGetAttribLocation(r->getProgram(), "inVertexPosition"), 0) << c.name;
		EXPECT_EQ(GL.glGetAttribLocation(r->getProgram(), "inVertexColor_raw"), 2) << c.name;
		EXPECT_EQ(GL.glGetAttribLocation(r->getProgram(), "inTexCoord0"), 4) << c.name;
		EXPECT_NE(r->getShaderConstantSetCallBack(), nullptr) << c.name;
		EXPECT_GE(r->getPixelShaderConstantID("uWVPMatrix"), 0) << c.name;
	}
	for (bool withTexture : {true, false}) {
		video::COpenGL3Renderer2D *r2 = driver->getRenderer2D(withTexture);
		ASSERT_NE(r2, nullptr);
		EXPECT_TRUE(r2->isUsable());
		EXPECT_GE(r2->getPixelShaderConstantID("uProjection"), 0);
		EXPECT_EQ(r2->getPixelShaderConstantID("uTextureUsage") >= 0, withTexture);
	}
	EXPECT_FALSE(hasLineStartingWith(log, "GLSL", ELL_ERROR)) << log.joined();
	EXPECT_TRUE(hasLineStartingWith(log, "Loaded ", ELL_INFORMATION)) << log.joined();
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(OpenGL3MaterialRenderers, ShaderMaterialsNumberFromFiveAndAnswerUniformsByName)
{
	const s32 first = driver->addHighLevelShaderMaterial(k_test_vertex_shader, k_test_fragment_shader, nullptr,
			"first test material");
	const s32 second = driver->addHighLevelShaderMaterial(k_test_vertex_shader, k_test_fragment_shader, nullptr,
			"second test material", scene::EPT_TRIANGLES, scene::EPT_TRIANGLE_STRIP, 0, nullptr,
			video::EMT_TRANSPARENT_ALPHA_CHANNEL);
	EXPECT_EQ(first, 5) << log.joined();
	EXPECT_EQ(second, 6) << log.joined();
	EXPECT_FALSE(renderer(first)->isTransparent());
	EXPECT_TRUE(renderer(second)->isTransparent());

	video::COpenGL3MaterialRenderer &r = *renderer(first);
	driver->getCacheHandler()->setProgram(r.getProgram());
	// An array is found by its bare name only; its location is element 0's.
	const s32 weights = r.getPixelShaderConstantID("uWeights");
	ASSERT_GE(weights, 0);
	EXPECT_EQ(r.getPixelShaderConstantID("uWeights[0]"), -1);
	EXPECT_EQ(r.getUniformInfo()[weights].location, uniformLocation(r, "uWeights[0]"));
	const f32 three[3] = {0.25f, 0.5f, 0.125f};
	EXPECT_TRUE(r.setPixelShaderConstant(weights, three, 3));
	GLfloat readBack = 0.f;
	GL.glGetUniformfv(r.getProgram(), uniformLocation(r, "uWeights[2]"), &readBack);
	EXPECT_EQ(readBack, 0.125f);
	// More elements than the array has: refused before GL sees them.
	const f32 four[4] = {1.f, 1.f, 1.f, 1.f};
	EXPECT_FALSE(r.setPixelShaderConstant(weights, four, 4));
	GL.glGetUniformfv(r.getProgram(), uniformLocation(r, "uWeights[0]"), &readBack);
	EXPECT_EQ(readBack, 0.25f);

	// A sampler set through a float selects that texture unit.
	const s32 sampler = r.getVertexShaderConstantID("uSecondTexture");
	ASSERT_GE(sampler, 0);
	const f32 unitOne = 1.f;
	EXPECT_TRUE(r.setVertexShaderConstant(sampler, &unitOne, 1));
	GLint unit = -1;
	GL.glGetUniformiv(r.getProgram(), uniformLocation(r, "uSecondTexture"), &unit);
	EXPECT_EQ(unit, 1);
	EXPECT_FALSE(r.setPixelShaderConstant(sampler, static_cast<const f32 *>(nullptr), 1));

	const s32 pair = r.getPixelShaderConstantID("uPair");
	ASSERT_GE(pair, 0);
	const s32 ints[2] = {3, -4};
	EXPECT_TRUE(r.setPixelShaderConstant(pair, ints, 2));
	GLint pairBack[2] = {};
	GL.glGetUniformiv(r.getProgram(), uniformLocation(r, "uPair"), pairBack);
	EXPECT_EQ(pairBack[1], -4);
	// A float vector on an integer uniform, and the other refusals.
	EXPECT_FALSE(r.setPixelShaderConstant(pair, three, 2));
	EXPECT_EQ(r.getPixelShaderConstantID("uMissing"), -1);
	EXPECT_FALSE(r.setPixelShaderConstant(-1, three, 1));
	EXPECT_FALSE(r.setPixelShaderConstant(static_cast<s32>(r.getUniformInfo().size()), three, 1));
	const u32 unsignedValue = 1;
	log.Lines.clear();
	log.Levels.clear();
	EXPECT_FALSE(r.setPixelShaderConstant(pair, &unsignedValue, 1));
	EXPECT_EQ(log.Lines, std::vector<std::string>{"Unsigned int support is unimplemented"});
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();

	// The driver itself is not the services object of a program.
	log.Lines.clear();
	EXPECT_EQ(driver->getVertexShaderConstantID("uWeights"), -1);
	EXPECT_FALSE(driver->setPixelShaderConstant(0, three, 1));
	EXPECT_EQ(log.Lines,
			(std::vector<std::string>{
				"Error: Please call services->getPixelShaderConstantID(), not VideoDriver->getPixelShaderConstantID().",
				"Error: Please call services->setPixelShaderConstant(), not VideoDriver->setPixelShaderConstant()."}));
}

TEST_F(OpenGL3MaterialRenderers, CompileAndLinkFailuresLogGlsLogAndKeepTheNumbering)
{
	struct FailureCase
	{
		const char *what;
		const char *vertex;
		const char *fragment;
		const char *firstLine;
	};
	const FailureCase cases[] = {
		{"vertex syntax", "#version 150\nvoid main() { gl_Position = vec4(1.0) }\n", k_test_fragment_shader,
			"GLSL shader failed to compile"},
		{"fragment type", k_test_vertex_shader, "#version 150\nout vec4 c;\nvoid main() { c = 1; }\n",
			"GLSL shader failed to compile"},
		// Each stage compiles alone; the program has no entry point.
		{"no main", k_test_vertex_shader, "#version 150\nin vec4 vColor;\nout vec4 c;\nvoid paint() { c = vColor; }\n",
			"GLSL shader program failed to link"},
	};
	for (const FailureCase &c : cases) {
		log.Lines.clear();
		log.Levels.clear();
		EXPECT_EQ(driver->addHighLevelShaderMaterial(c.vertex, c.fragment, nullptr, c.what), -1) << c.what;
		ASSERT_GE(log.Lines.size(), 2u) << c.what << "\n" << log.joined();
		const auto first = std::find(log.Lines.begin(), log.Lines.end(), c.firstLine);
		ASSERT_NE(first, log.Lines.end()) << c.what << "\n" << log.joined();
		const size_t at = static_cast<size_t>(first - log.Lines.begin());
		EXPECT_EQ(log.Levels[at], ELL_ERROR);
		// GL's own words follow: the info log, unchanged.
		ASSERT_LT(at + 1, log.Lines.size()) << c.what;
		EXPECT_FALSE(log.Lines[at + 1].empty()) << c.what;
		EXPECT_EQ(log.Levels[at + 1], ELL_ERROR) << c.what;
	}
	// Nothing was registered: the next good material still gets 5.
	EXPECT_EQ(driver->getMaterialRendererCount(), 5u);
	EXPECT_EQ(driver->addHighLevelShaderMaterial(k_test_vertex_shader, k_test_fragment_shader, nullptr, "good"), 5);
}

TEST_F(OpenGL3MaterialRenderers, FogAndThicknessUniformsFollowTheMaterialAndDriver)
{
	video::COpenGL3MaterialRenderer &solid = *renderer(video::EMT_SOLID);
	video::SMaterial material;
	material.FogEnable = true;
	material.Thickness = std::numeric_limits<f32>::quiet_NaN();
	struct FogCase
	{
		f32 start, end;
		bool materialFog;
		GLint sent;
	};
	const FogCase cases[] = {{10.f, 100.f, true, 1}, {10.f, 20000.f, true, 0}, {20000.f, 30000.f, true, 0},
		{10.f, 100.f, false, 0}};
	for (const FogCase &c : cases) {
		driver->setFog(video::SColor(255, 255, 0, 0), video::EFT_FOG_LINEAR, c.start, c.end);
		material.FogEnable = c.materialFog;
		useMaterial(material);
		ASSERT_EQ(driver->getCacheHandler()->getProgram(), solid.getProgram());
		GLint fogEnable = -1;
		GL.glGetUniformiv(solid.getProgram(), uniformLocation(solid, "uFogEnable"), &fogEnable);
		EXPECT_EQ(fogEnable, c.sent) << c.start << " " << c.end << " " << c.materialFog;
		if (c.materialFog) {
			GLfloat fogEnd = 0.f;
			GL.glGetUniformfv(solid.getProgram(), uniformLocation(solid, "uFogEnd"), &fogEnd);
			EXPECT_EQ(fogEnd, c.end);
		}
	}
	GLfloat thickness = 0.f;
	GL.glGetUniformfv(solid.getProgram(), uniformLocation(solid, "uThickness"), &thickness);
	EXPECT_EQ(thickness, 1.f);
}

TEST_F(OpenGL3MaterialRenderers, OneTextureBlendSendsOnlyAnAlphaSourceItCanUse)
{
	video::COpenGL3MaterialRenderer &blend = *renderer(video::EMT_ONETEXTURE_BLEND);
	struct BlendTypeCase
	{
		video::BlendFunc func;
		GLint sent;
	};
	using namespace video;
	const BlendTypeCase cases[] = {
		{{EBF_SRC_ALPHA, EBF_ONE_MINUS_SRC_ALPHA, EBF_ONE, EBF_ZERO, EMF_SCALE_1, EAS_TEXTURE}, 2},
		{{EBF_SRC_ALPHA, EBF_ONE_MINUS_SRC_ALPHA, EBF_ONE, EBF_ZERO, EMF_SCALE_1, EAS_VERTEX_COLOR}, 1},
		{{EBF_SRC_ALPHA, EBF_ONE_MINUS_SRC_ALPHA, EBF_ONE, EBF_ZERO, EMF_SCALE_1, 3}, 0},
		// No factor reads alpha: the source is not looked at.
		{{EBF_ONE, EBF_ONE, EBF_ONE, EBF_ZERO, EMF_SCALE_1, EAS_TEXTURE}, 0},
	};
	for (const BlendTypeCase &c : cases) {
		SMaterial material;
		material.MaterialType = EMT_ONETEXTURE_BLEND;
		material.TypeParam = packBlendFunc(c.func);
		useMaterial(material);
		GLint sent = -1;
		GL.glGetUniformiv(blend.getProgram(), uniformLocation(blend, "uBlendType"), &sent);
		EXPECT_EQ(sent, c.sent) << static_cast<int>(c.func.alphaSource);
	}
	// The packed function became GL's blend function, RGB and alpha apart.
	GLint sourceRGB = 0, destinationAlpha = -1;
	GL.glGetIntegerv(GL_BLEND_SRC_RGB, &sourceRGB);
	GL.glGetIntegerv(GL_BLEND_DST_ALPHA, &destinationAlpha);
	EXPECT_EQ(sourceRGB, GL_ONE);
	EXPECT_EQ(destinationAlpha, GL_ZERO);
	EXPECT_EQ(GL.glIsEnabled(GL_BLEND), GL_TRUE);
}

TEST_F(OpenGL3MaterialRenderers, QuadsDrawInTheirMaterialsColours)
{
	clearTo(0.f, 0.f, 1.f);
	video::SMaterial solid;
	useMaterial(solid);
	drawClipSpaceQuad(video::SColor(255, 200, 100, 50));
	expectColorNear(pixelAt(32, 24), {200, 100, 50}, "solid");

	// Half-transparent red over blue.
	clearTo(0.f, 0.f, 1.f);
	video::SMaterial alpha;
	alpha.MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL;
	useMaterial(alpha);
	drawClipSpaceQuad(video::SColor(128, 255, 0, 0));
	expectColorNear(pixelAt(32, 24), {128, 0, 127}, "alpha channel");

	// Below the reference the fragment is dropped; above it is opaque.
	clearTo(0.f, 0.f, 1.f);
	video::SMaterial reference;
	reference.MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF;
	reference.TypeParam = 0.5f;
	GL.glDisable(GL_BLEND);
	driver->getCacheHandler()->invalidateBlend();
	useMaterial(reference);
	drawClipSpaceQuad(video::SColor(100, 0, 255, 0));
	expectColorNear(pixelAt(32, 24), {0, 0, 255}, "alpha reference, below");
	drawClipSpaceQuad(video::SColor(200, 0, 255, 0));
	expectColorNear(pixelAt(32, 24), {0, 255, 0}, "alpha reference, above");

	// A texture sampled through the solid program, tinted by the vertices:
	// a 2 x 2 image, its top row red and green, stretched over the window.
	clearTo(0.f, 0.f, 0.f);
	driver->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, false);
	video::IImage *texels = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(2, 2));
	texels->setPixel(0, 0, video::SColor(255, 255, 0, 0));
	texels->setPixel(1, 0, video::SColor(255, 0, 255, 0));
	texels->setPixel(0, 1, video::SColor(255, 0, 0, 255));
	texels->setPixel(1, 1, video::SColor(255, 255, 255, 255));
	video::ITexture *texture = driver->addTexture("quad texels", texels);
	texels->drop();
	ASSERT_NE(texture, nullptr);
	video::SMaterial textured;
	textured.setTexture(0, texture);
	textured.Layers[0].MagFilter = video::ETMAGF_NEAREST;
	textured.Layers[0].MinFilter = video::ETMINF_NEAREST_MIPMAP_NEAREST;
	driver->setMaterial(textured);
	driver->setRenderStates3DMode();
	drawClipSpaceQuad(video::SColor(255, 255, 255, 128));
	// Texture row 0 is v = 0, the top of the quad; GL counts rows upwards.
	expectColorNear(pixelAt(16, 36), {255, 0, 0}, "texel top left");
	expectColorNear(pixelAt(48, 36), {0, 255, 0}, "texel top right");
	expectColorNear(pixelAt(16, 12), {0, 0, 128}, "texel bottom left, half blue vertices");
	expectColorNear(pixelAt(48, 12), {255, 255, 128}, "texel bottom right");

	// The 2D program maps pixels with (0, 0) at the top left.
	clearTo(0.f, 0.f, 0.f);
	video::COpenGL3Renderer2D &flat = *driver->getRenderer2D(false);
	flat.OnSetMaterial(video::SMaterial(), video::SMaterial(), true, nullptr);
	const video::SColor white(255, 255, 255, 255);
	const video::S3DVertex topLeftQuarter[4] = {
		video::S3DVertex(0, 0, 0, 0, 0, 1, white, 0, 0),
		video::S3DVertex(32, 0, 0, 0, 0, 1, white, 1, 0),
		video::S3DVertex(32, 24, 0, 0, 0, 1, white, 1, 1),
		video::S3DVertex(0, 24, 0, 0, 0, 1, white, 0, 1),
	};
	GL.glDisable(GL_BLEND);
	driver->getCacheHandler()->invalidateBlend();
	drawQuad(topLeftQuarter);
	expectColorNear(pixelAt(8, 40), {255, 255, 255}, "2D, top left");
	expectColorNear(pixelAt(48, 8), {0, 0, 0}, "2D, bottom right");
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

// The per-buffer forms reach GL's per-buffer state on llvmpipe, which has
// eight draw buffers.
TEST_F(OpenGL3MaterialRenderers, DrawBuffersTakeTheirOwnBlending)
{
	// Queries the engine never makes: taken from SDL for this check.
	const auto getIntegeri = reinterpret_cast<PFNGLGETINTEGERI_VPROC>(SDL_GL_GetProcAddress("glGetIntegeri_v"));
	const auto getBooleani = reinterpret_cast<PFNGLGETBOOLEANI_VPROC>(SDL_GL_GetProcAddress("glGetBooleani_v"));
	ASSERT_TRUE(getIntegeri && getBooleani);
	video::COpenGL3CacheHandler &cache = *driver->getCacheHandler();
	ASSERT_GE(driver->getFeature().RenderTargetCount, 2);
	cache.setBlend(false);
	ASSERT_TRUE(cache.setBlendIndexed(1, true));
	ASSERT_TRUE(cache.setBlendFuncSeparateIndexed(1, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO));
	ASSERT_TRUE(cache.setColorMaskIndexed(1, video::ECP_RED | video::ECP_ALPHA));
	EXPECT_EQ(GL.glIsEnabledi(GL_BLEND, 0), GL_FALSE);
	EXPECT_EQ(GL.glIsEnabledi(GL_BLEND, 1), GL_TRUE);
	GLint sourceRGB = 0;
	getIntegeri(GL_BLEND_SRC_RGB, 1, &sourceRGB);
	EXPECT_EQ(sourceRGB, GL_SRC_ALPHA);
	GLboolean mask[4] = {};
	getBooleani(GL_COLOR_WRITEMASK, 1, mask);
	EXPECT_EQ(std::vector<int>(mask, mask + 4), (std::vector<int>{GL_TRUE, GL_FALSE, GL_FALSE, GL_TRUE}));
	// The setter for all buffers brings buffer 1 back in line.
	cache.setBlend(false);
	cache.setColorMask(video::ECP_ALL);
	EXPECT_EQ(GL.glIsEnabledi(GL_BLEND, 1), GL_FALSE);
	getBooleani(GL_COLOR_WRITEMASK, 1, mask);
	EXPECT_EQ(std::vector<int>(mask, mask + 4), (std::vector<int>{GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE}));
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

class OpenGL3BuiltInShaderFolder : public ::testing::Test
{
protected:
	const vxtest::ScopedEnv m_video_driver{"SDL_VIDEODRIVER", "x11"};
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	}

	// A copy of the checkout's shader folder with one file replaced
	// (removed when content is null).
	std::string folderWith(const std::string &name, const char *content)
	{
		for (const auto &entry : std::filesystem::directory_iterator(engineShaderFolder()))
			std::filesystem::copy_file(entry.path(), folder.file(entry.path().filename().string()),
					std::filesystem::copy_options::overwrite_existing);
		if (content)
			folder.write(name, content);
		else
			std::filesystem::remove(folder.file(name));
		return folder.path() + "/";
	}

	vxtest::TempDir folder;
};

TEST_F(OpenGL3BuiltInShaderFolder, BrokenOrMissingBuiltInsRefuseTheDriverNamingTheFile)
{
	struct FolderCase
	{
		const char *file;
		const char *content;
		// The line that names what failed.
		std::string reason;
	};
	const std::string folderLine = "OpenGL 3 driver: could not build the built-in shader: ";
	const FolderCase cases[] = {
		{"TransparentAlphaChannel.fsh", "#version 150\nvoid main() { undefined_call(); }\n",
			"GLSL shader failed to compile"},
		{"OneTextureBlend.fsh", nullptr, "Missing fragment shader file: "},
		{"Renderer2D_noTex.fsh", "", "Loaded 0 bytes for fragment shader Renderer2D_noTex.fsh"},
	};
	for (const FolderCase &c : cases) {
		SCOPED_TRACE(c.file);
		EngineLogLines log;
		const std::string shaderFolder = folderWith(c.file, c.content);
		ShaderFolderStart start = startWithShaderFolder(log, shaderFolder);
		EXPECT_EQ(start.Driver, nullptr);
		if (start.Device)
			start.Device->drop();
		bool reason = false, named = false;
		for (const std::string &line : log.Lines) {
			reason |= line.rfind(c.reason, 0) == 0;
			named |= line.rfind(folderLine, 0) == 0 && line.find(shaderFolder + c.file) != std::string::npos;
		}
		EXPECT_TRUE(reason) << log.joined();
		EXPECT_TRUE(named) << log.joined();
		// The shader's own compile error came with GL's log.
		if (c.content && *c.content) {
			EXPECT_TRUE(hasLineStartingWith(log, "GLSL shader failed to compile", ELL_ERROR));
		}
	}
}

TEST_F(OpenGL3BuiltInShaderFolder, MissingFolderRefusesTheDriverNamingTheFolder)
{
	for (const std::string &shaderFolder : {folder.path() + "/absent/", std::string("SHADER_PATH_WAS_NOT_SET")}) {
		EngineLogLines log;
		ShaderFolderStart start = startWithShaderFolder(log, shaderFolder);
		EXPECT_EQ(start.Driver, nullptr);
		if (start.Device)
			start.Device->drop();
		const std::string expected = "OpenGL 3 driver: built-in shader folder missing or unreadable: " +
				(shaderFolder.back() == '/' ? shaderFolder : shaderFolder + "/");
		EXPECT_NE(std::find(log.Lines.begin(), log.Lines.end(), expected), log.Lines.end()) << log.joined();
	}
	// The rendering engine's Windows separators reach the same files.
	EngineLogLines log;
	std::string backslashed = engineShaderFolder();
	std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
	backslashed.replace(0, 1, "/");
	ShaderFolderStart start = startWithShaderFolder(log, backslashed);
	EXPECT_NE(start.Driver, nullptr) << log.joined();
	if (start.Device)
		start.Device->drop();
}

} // namespace
} // namespace engine
