// Shader materials of the fixed-function driver, compiled by Mesa's GLSL
// compiler on llvmpipe: their uniform tables, the program switches counted
// at the process-wide entry point, failures with GL's own log, and the
// colour a shader writes read back from the frame.
#include "engine/video/opengl_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "engine/device/EngineDevice.h"
#include "engine/video/gl_procedures.h"
#include "engine/video/opengl_glsl_material_renderer.h"
#include "tests/engine/video/engine_log_lines.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace engine
{
namespace
{

using video::GL;

const char *const k_glsl_test_vertex = "void main() { gl_Position = ftransform(); }\n";
const char *const k_glsl_test_plain_pixel = "void main() { gl_FragColor = vec4(0.2, 0.6, 0.8, 1.0); }\n";
const char *const k_glsl_test_uniform_pixel =
		"uniform sampler2D picture;\n"
		"uniform mat4 tint;\n"
		"uniform ivec2 steps;\n"
		"void main() { gl_FragColor = tint * texture2D(picture, vec2(steps) * 0.1); }\n";

// glUseProgram calls reaching the process-wide table.
int g_glsl_test_program_uses = 0;
PFNGLUSEPROGRAMPROC g_glsl_test_real_use_program = nullptr;
void APIENTRY glslTestCountedUseProgram(GLuint program)
{
	++g_glsl_test_program_uses;
	g_glsl_test_real_use_program(program);
}

class LegacyGlslMaterials : public ::testing::Test
{
protected:
	const vxtest::ScopedEnv m_video_driver{"SDL_VIDEODRIVER", "x11"};
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		SEngineCreationParameters p;
		p.DriverType = video::EDT_OPENGL;
		p.WindowSize.set(64, 48);
		p.EventReceiver = &log;
		p.DriverDebug = true;
		device = createDeviceEx(p);
		ASSERT_NE(device, nullptr) << log.joined();
		driver = dynamic_cast<video::COpenGLDriver *>(device->getVideoDriver());
		ASSERT_NE(driver, nullptr);
		log.Lines.clear();
	}
	void TearDown() override
	{
		if (g_glsl_test_real_use_program) {
			GL.glUseProgram = g_glsl_test_real_use_program;
			g_glsl_test_real_use_program = nullptr;
		}
		if (device)
			device->drop();
	}
	video::COpenGLSLMaterialRenderer *rendererOf(s32 type) const
	{
		return type < 0 ? nullptr
						: dynamic_cast<video::COpenGLSLMaterialRenderer *>(driver->getMaterialRenderer(static_cast<u32>(type)));
	}
	bool logged(const std::string &prefix) const
	{
		for (const std::string &line : log.Lines)
			if (line.rfind(prefix, 0) == 0)
				return true;
		return false;
	}
	void apply(const video::SMaterial &material)
	{
		driver->setMaterial(material);
		driver->setRenderStates3DMode();
	}

	EngineLogLines log;
	EngineDevice *device = nullptr;
	video::COpenGLDriver *driver = nullptr;
};

TEST_F(LegacyGlslMaterials, ProgramWithoutUniformsHasAnEmptyTable)
{
	const s32 type = driver->addHighLevelShaderMaterial(k_glsl_test_vertex, k_glsl_test_plain_pixel, nullptr);
	ASSERT_EQ(type, 5) << log.joined();
	video::COpenGLSLMaterialRenderer *renderer = rendererOf(type);
	ASSERT_NE(renderer, nullptr);
	// Built-in state the program reads is listed with no location of its own.
	for (const auto &uniform : renderer->getUniforms())
		EXPECT_EQ(uniform.name.rfind("gl_", 0), 0u) << uniform.name;
	EXPECT_EQ(renderer->getPixelShaderConstantID("picture"), -1);
	EXPECT_EQ(renderer->getVertexShaderConstantID(nullptr), -1);
	const f32 value = 1.f;
	EXPECT_FALSE(renderer->setPixelShaderConstant(0 + static_cast<s32>(renderer->getUniforms().size()), &value, 1));
	EXPECT_FALSE(renderer->setPixelShaderConstant(-1, &value, 1));
	EXPECT_FALSE(renderer->isTransparent());
}

TEST_F(LegacyGlslMaterials, UniformsAreSetByTypeAndRefusedWhenTheyDoNotFit)
{
	const s32 type = driver->addHighLevelShaderMaterial(k_glsl_test_vertex, k_glsl_test_uniform_pixel, nullptr);
	video::COpenGLSLMaterialRenderer *renderer = rendererOf(type);
	ASSERT_NE(renderer, nullptr) << log.joined();
	video::SMaterial material;
	material.MaterialType = type;
	apply(material);
	const GLuint program = renderer->getProgram();
	const s32 picture = renderer->getPixelShaderConstantID("picture");
	const s32 tint = renderer->getPixelShaderConstantID("tint");
	const s32 steps = renderer->getPixelShaderConstantID("steps");
	ASSERT_GE(picture, 0);
	ASSERT_GE(tint, 0);
	ASSERT_GE(steps, 0);
	auto locationOf = [&](s32 id) { return renderer->getUniforms()[static_cast<size_t>(id)].location; };

	// A sampler through the float form: the unit, truncated.
	const f32 unit = 1.7f;
	EXPECT_TRUE(renderer->setPixelShaderConstant(picture, &unit, 1));
	GLint readUnit = -1;
	GL.glGetUniformiv(program, locationOf(picture), &readUnit);
	EXPECT_EQ(readUnit, 1);

	f32 matrix[16] = {};
	for (int i = 0; i < 16; ++i)
		matrix[i] = static_cast<f32>(i) * 0.5f;
	EXPECT_TRUE(renderer->setVertexShaderConstant(tint, matrix, 16));
	GLfloat readMatrix[16] = {};
	GL.glGetUniformfv(program, locationOf(tint), readMatrix);
	EXPECT_FLOAT_EQ(readMatrix[15], 7.5f);
	// Fifteen values are no 4 x 4 matrix: refused, said with the name.
	matrix[15] = 99.f;
	EXPECT_FALSE(renderer->setPixelShaderConstant(tint, matrix, 15));
	EXPECT_TRUE(logged("GLSL (> 2.x): value count does not fit the uniform's type: tint")) << log.joined();
	GL.glGetUniformfv(program, locationOf(tint), readMatrix);
	EXPECT_FLOAT_EQ(readMatrix[15], 7.5f);

	const s32 pair[2] = {3, -4};
	EXPECT_TRUE(renderer->setPixelShaderConstant(steps, pair, 2));
	GLint readPair[2] = {};
	GL.glGetUniformiv(program, locationOf(steps), readPair);
	EXPECT_EQ(readPair[0], 3);
	EXPECT_EQ(readPair[1], -4);
	// The float form does not set integers, the unsigned form not signed ones.
	EXPECT_FALSE(renderer->setPixelShaderConstant(steps, matrix, 2));
	const u32 unsignedPair[2] = {1, 2};
	EXPECT_FALSE(renderer->setPixelShaderConstant(steps, unsignedPair, 2));
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();

	// A built-in uniform has no location: nothing is set.
	for (size_t i = 0; i < renderer->getUniforms().size(); ++i)
		if (renderer->getUniforms()[i].location < 0)
			EXPECT_FALSE(renderer->setPixelShaderConstant(static_cast<s32>(i), matrix, 16));
}

TEST_F(LegacyGlslMaterials, BaseTypesChooseBlendingAndTheProgramIsUsedOnlyOnChange)
{
	const s32 reference = driver->addHighLevelShaderMaterial(k_glsl_test_vertex, k_glsl_test_plain_pixel, nullptr,
			"ref", scene::EPT_TRIANGLES, scene::EPT_TRIANGLE_STRIP, 0, nullptr,
			video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF);
	const s32 alpha = driver->addHighLevelShaderMaterial(k_glsl_test_vertex, k_glsl_test_plain_pixel, nullptr,
			"alpha", scene::EPT_TRIANGLES, scene::EPT_TRIANGLE_STRIP, 0, nullptr,
			video::EMT_TRANSPARENT_ALPHA_CHANNEL);
	ASSERT_GE(reference, 0) << log.joined();
	ASSERT_GE(alpha, 0) << log.joined();
	EXPECT_FALSE(rendererOf(reference)->isTransparent());
	EXPECT_TRUE(rendererOf(alpha)->isTransparent());

	g_glsl_test_real_use_program = GL.glUseProgram;
	GL.glUseProgram = &glslTestCountedUseProgram;
	g_glsl_test_program_uses = 0;
	video::SMaterial material;
	material.MaterialType = reference;
	driver->getCacheHandler()->setAlphaTest(true);
	apply(material);
	EXPECT_EQ(g_glsl_test_program_uses, 1);
	EXPECT_FALSE(GL.glIsEnabled(GL_ALPHA_TEST));
	EXPECT_FALSE(GL.glIsEnabled(GL_BLEND));
	// A second material of the same type, differing only in thickness:
	// no reset, so the fixed-function states are switched off now.
	material.Thickness = 3.f;
	apply(material);
	EXPECT_EQ(g_glsl_test_program_uses, 1);
	EXPECT_EQ(driver->getFixedPipelineState(), video::EOFPS_DISABLE);
	// A reset sends it again.
	material.Thickness = 4.f;
	rendererOf(reference)->OnSetMaterial(material, material, true, driver);
	EXPECT_EQ(g_glsl_test_program_uses, 2);

	material.MaterialType = alpha;
	apply(material);
	EXPECT_TRUE(GL.glIsEnabled(GL_BLEND));
	GLint source = 0;
	GL.glGetIntegerv(GL_BLEND_SRC_RGB, &source);
	EXPECT_EQ(source, GL_SRC_ALPHA);
	// Back to a fixed-function type: program 0, blending off.
	apply(video::SMaterial());
	GLint current = -1;
	GL.glGetIntegerv(GL_CURRENT_PROGRAM, &current);
	EXPECT_EQ(current, 0);
	EXPECT_FALSE(GL.glIsEnabled(GL_BLEND));
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
}

TEST_F(LegacyGlslMaterials, BrokenStagesAreRefusedWithGlsLogAndTheNumberingStays)
{
	struct BrokenStageCase
	{
		const char *what;
		const char *vertex;
		const char *pixel;
		const char *line;
	};
	const BrokenStageCase cases[] = {
		{"vertex", "void main() { gl_Position = undefined_thing; }", k_glsl_test_plain_pixel,
			"GLSL (> 2.x) shader failed to compile: shaderType: 35633"},
		{"pixel", k_glsl_test_vertex, "void main() { gl_FragColor = 1.0 +; }",
			"GLSL (> 2.x) shader failed to compile: shaderType: 35632"},
		{"not GLSL", k_glsl_test_vertex, "this is not a shader", "GLSL (> 2.x) shader failed to compile"},
		{"empty", "", k_glsl_test_plain_pixel, "GLSL (> 2.x) shader"},
		{"unlinkable", "void helper(); void main() { helper(); gl_Position = vec4(0.0); }", k_glsl_test_plain_pixel,
			"GLSL (> 2.x) shader program failed to link"},
	};
	const u32 before = driver->getMaterialRendererCount();
	for (const BrokenStageCase &c : cases) {
		log.Lines.clear();
		EXPECT_EQ(driver->addHighLevelShaderMaterial(c.vertex, c.pixel, nullptr), -1) << c.what;
		EXPECT_TRUE(logged(c.line)) << c.what << "\n" << log.joined();
		// GL's own words follow the line.
		EXPECT_GE(log.Lines.size(), 2u) << c.what << "\n" << log.joined();
		EXPECT_EQ(driver->getMaterialRendererCount(), before) << c.what;
	}
	EXPECT_EQ(driver->addHighLevelShaderMaterial(k_glsl_test_vertex, k_glsl_test_plain_pixel, nullptr),
			static_cast<s32>(before));
	EXPECT_EQ(driver->addHighLevelShaderMaterial(nullptr, nullptr, nullptr), -1);
}

TEST_F(LegacyGlslMaterials, GeometryShaderWithoutTheExtensionIsLeftOutAndSaid)
{
	const char *geometry = "#version 150\nlayout(triangles) in; layout(triangle_strip, max_vertices = 3) out;\n"
						   "void main() { for (int i = 0; i < 3; ++i) { gl_Position = gl_in[i].gl_Position; EmitVertex(); } }\n";
	const s32 type = driver->addHighLevelShaderMaterial(k_glsl_test_vertex, k_glsl_test_plain_pixel, geometry,
			"geometry", scene::EPT_TRIANGLES, scene::EPT_TRIANGLE_STRIP, 3);
	if (driver->queryFeature(video::EVDF_GEOMETRY_SHADERS)) {
		EXPECT_GE(type, 0) << log.joined();
		return;
	}
	EXPECT_GE(type, 0) << log.joined();
	EXPECT_TRUE(logged("GLSL (> 2.x): geometry shader ignored")) << log.joined();
}

TEST_F(LegacyGlslMaterials, QuadDrawnWithAShaderMaterialHasTheShadersColour)
{
	const s32 type = driver->addHighLevelShaderMaterial(k_glsl_test_vertex, k_glsl_test_plain_pixel, nullptr);
	ASSERT_GE(type, 0) << log.joined();
	driver->beginScene(video::ECBF_COLOR | video::ECBF_DEPTH, video::SColor(255, 0, 0, 0), 1.f, 0,
			video::SExposedVideoData());
	video::SMaterial material;
	material.MaterialType = type;
	material.BackfaceCulling = false;
	apply(material);
	// The quad in clip space: identity transforms.
	const GLfloat corners[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
	driver->getCacheHandler()->setClientState(true, false, false, false);
	driver->GL11.glVertexPointer(3, GL_FLOAT, 0, corners);
	driver->GL11.glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
	driver->getCacheHandler()->setClientState(false, false, false, false);
	u8 pixel[4] = {};
	driver->GL11.glReadPixels(32, 24, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
	EXPECT_NEAR(pixel[0], 51, 2);
	EXPECT_NEAR(pixel[1], 153, 2);
	EXPECT_NEAR(pixel[2], 204, 2);
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__)) << log.joined();
	driver->endScene();
}

// A context without GLSL (switched off before start) builds no program.
class LegacyGlslSwitchedOffDriver : public video::COpenGLDriver
{
public:
	using COpenGLDriver::COpenGLDriver;
};

TEST_F(LegacyGlslMaterials, WithoutGlslNothingIsBuiltOrRegistered)
{
	SEngineCreationParameters p;
	p.WindowSize.set(64, 48);
	p.EventReceiver = &log;
	auto *withoutGlsl = new LegacyGlslSwitchedOffDriver(p, device->getFileSystem(), device->getContextManager());
	withoutGlsl->disableFeature(video::EVDF_GLSL_SHADERS);
	ASSERT_TRUE(withoutGlsl->genericDriverInit());
	const u32 before = withoutGlsl->getMaterialRendererCount();
	EXPECT_EQ(withoutGlsl->addHighLevelShaderMaterial(k_glsl_test_vertex, k_glsl_test_plain_pixel, nullptr), -1);
	EXPECT_EQ(withoutGlsl->getMaterialRendererCount(), before);
	withoutGlsl->drop();
}

TEST_F(LegacyGlslMaterials, ShaderFilesAreReadThroughTheEngineFileSystem)
{
	vxtest::TempDir folder;
	const std::string vertexPath = folder.path() + "/legacy.vert";
	const std::string pixelPath = folder.path() + "/legacy.frag";
	for (const auto &[path, text] : {std::pair{vertexPath, k_glsl_test_vertex}, std::pair{pixelPath, k_glsl_test_plain_pixel}}) {
		FILE *file = std::fopen(path.c_str(), "wb");
		ASSERT_NE(file, nullptr);
		std::fputs(text, file);
		std::fclose(file);
	}
	const s32 type = driver->addHighLevelShaderMaterialFromFiles(vertexPath.c_str(), pixelPath.c_str(), "");
	EXPECT_GE(type, 5) << log.joined();
	EXPECT_NE(rendererOf(type), nullptr);
	// Missing files are said and count as absent: with neither stage
	// there is no material.
	EXPECT_EQ(driver->addHighLevelShaderMaterialFromFiles((folder.path() + "/missing.vert").c_str(),
					  (folder.path() + "/missing.frag").c_str(), ""),
			-1);
	EXPECT_TRUE(logged("Could not open vertex shader program file")) << log.joined();
}

} // namespace
} // namespace engine
