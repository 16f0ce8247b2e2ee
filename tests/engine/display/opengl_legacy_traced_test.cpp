// What the fixed-function driver really sends, counted by apitrace in a
// child process: repeated materials and states send nothing, a thickness
// change only the point size and line width, mode switches their matrices,
// locks upload only when written.
#include "engine/video/opengl_driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "engine/device/EngineDevice.h"
#include "engine/video/gl_procedures.h"
#include "tests/engine/display/gl_call_trace.h"
#include "tests/support/scoped_env.h"

namespace engine
{
namespace
{

using video::GL;

// Every call that changes a state the driver mirrors.
const char *const k_legacy_state_calls[] = {"glEnable(", "glDisable(", "glBlendFunc", "glBlendEquation",
	"glDepthFunc(", "glDepthMask(", "glCullFace(", "glColorMask(", "glPolygonOffset(", "glPolygonMode(",
	"glLineWidth(", "glPointSize(", "glTexEnv", "glBindTexture(", "glTexParameter", "glActiveTexture",
	"glMatrixMode(", "glLoadMatrixf(", "glAlphaFunc(", "glShadeModel(", "glFog"};

long legacyStateCallCount(const std::vector<std::string> &calls)
{
	long total = 0;
	for (const char *call : k_legacy_state_calls)
		total += vxtest::count_calls(calls, call);
	return total;
}

void runTracedLegacyChild()
{
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	SEngineCreationParameters p;
	p.DriverType = video::EDT_OPENGL;
	p.WindowSize.set(64, 48);
	EngineDevice *device = createDeviceEx(p);
	auto *driver = device ? dynamic_cast<video::COpenGLDriver *>(device->getVideoDriver()) : nullptr;
	if (!driver) {
		std::printf("RESULT no driver\n");
		return;
	}
	driver->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, false);
	video::COpenGLCacheHandler *cache = driver->getCacheHandler();
	auto apply = [driver](const video::SMaterial &m) {
		driver->setMaterial(m);
		driver->setRenderStates3DMode();
	};
	video::SMaterial solid;
	apply(solid);
	GL.glClearStencil(1);
	apply(solid);
	GL.glClearStencil(2);
	solid.Thickness = 3.f;
	apply(solid);
	GL.glClearStencil(3);
	driver->setRenderStates2DMode(false, false, false);
	GL.glClearStencil(4);
	apply(solid);
	GL.glClearStencil(5);
	video::IImage *image = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(4, 4));
	video::ITexture *texture = driver->addTexture("locked", image);
	image->drop();
	GL.glClearStencil(6);
	texture->lock(video::ETLM_READ_ONLY);
	texture->unlock();
	GL.glClearStencil(7);
	texture->lock(video::ETLM_READ_WRITE);
	texture->unlock();
	GL.glClearStencil(8);
	for (int i = 0; i < 3; ++i) {
		cache->setBlend(true);
		cache->setDepthFunc(GL_GREATER);
		cache->setAlphaFunc(GL_LESS, 0.3f);
		cache->setMatrixMode(GL_TEXTURE);
	}
	GL.glClearStencil(9);
	cache->setAlphaFunc(GL_LESS, std::numeric_limits<f32>::quiet_NaN());
	cache->setAlphaFunc(GL_LESS, std::numeric_limits<f32>::quiet_NaN());
	cache->setBlendFunc(GL_ONE, GL_ZERO);
	GL.glClearStencil(10);
	cache->setBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
	cache->setClientActiveTexture(GL_TEXTURE1);
	GL.glClearStencil(11);
	cache->setClientState(false, false, false, true);
	GL.glClearStencil(12);
	cache->setClientState(false, false, false, false);

	// Transparent materials differing only in TypeParam, then only in the
	// texture.
	video::IImage *second = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(4, 4));
	video::ITexture *other = driver->addTexture("other", second);
	second->drop();
	video::SMaterial alpha;
	alpha.MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL;
	alpha.TypeParam = 0.25f;
	alpha.setTexture(0, texture);
	apply(alpha);
	GL.glClearStencil(13);
	alpha.TypeParam = 0.5f;
	apply(alpha);
	GL.glClearStencil(14);
	alpha.setTexture(0, other);
	apply(alpha);
	GL.glClearStencil(15);

	// Two quads of one shader material: the program is used once.
	const s32 shader = driver->addHighLevelShaderMaterial("void main() { gl_Position = ftransform(); }",
			"void main() { gl_FragColor = vec4(1.0); }", nullptr);
	video::SMaterial shaded;
	shaded.MaterialType = shader;
	const video::S3DVertex quad[4] = {{-1, -1, 0, 0, 0, 1, video::SColor(0xFFFFFFFF), 0, 0},
		{1, -1, 0, 0, 0, 1, video::SColor(0xFFFFFFFF), 1, 0}, {1, 1, 0, 0, 0, 1, video::SColor(0xFFFFFFFF), 1, 1},
		{-1, 1, 0, 0, 0, 1, video::SColor(0xFFFFFFFF), 0, 1}};
	const u16 indices[6] = {0, 1, 2, 0, 2, 3};
	GL.glClearStencil(16);
	driver->setMaterial(shaded);
	driver->drawVertexPrimitiveList(quad, 4, indices, 2, video::EVT_STANDARD, scene::EPT_TRIANGLES, video::EIT_16BIT);
	driver->setMaterial(shaded);
	driver->drawVertexPrimitiveList(quad, 4, indices, 2, video::EVT_STANDARD, scene::EPT_TRIANGLES, video::EIT_16BIT);
	GL.glClearStencil(17);

	// A frame of 1,000 quads over 10 shader materials, each with its own
	// texture, handed over sorted by material as the solid pass does.
	std::vector<video::SMaterial> frameMaterials(10);
	std::vector<video::ITexture *> frameTextures;
	for (u32 i = 0; i < frameMaterials.size(); ++i) {
		video::IImage *pixels = driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(4, 4));
		pixels->fill(video::SColor(255, i * 20, 0, 0));
		frameTextures.push_back(driver->addTexture(("frame " + std::to_string(i)).c_str(), pixels));
		pixels->drop();
		frameMaterials[i].MaterialType = driver->addHighLevelShaderMaterial(
				"void main() { gl_TexCoord[0] = gl_MultiTexCoord0; gl_Position = ftransform(); }",
				"uniform sampler2D tex; void main() { gl_FragColor = texture2D(tex, gl_TexCoord[0].xy); }",
				nullptr);
		frameMaterials[i].setTexture(0, frameTextures.back());
	}
	GL.glClearStencil(18);
	for (u32 buffer = 0; buffer < 1000; ++buffer) {
		driver->setMaterial(frameMaterials[buffer / 100]);
		driver->drawVertexPrimitiveList(quad, 4, indices, 2, video::EVT_STANDARD, scene::EPT_TRIANGLES,
				video::EIT_16BIT);
	}
	GL.glClearStencil(19);
	device->drop();
	std::printf("RESULT done\n");
}

TEST(OpenGLLegacyTracedChild, Run)
{
	if (!std::getenv("VX_GL_LEGACY_TRACE_CHILD"))
		GTEST_SKIP() << "runs as a child of OpenGLLegacyTraced";
	runTracedLegacyChild();
}

TEST(OpenGLLegacyTraced, OnlyChangesReachGl)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	if (!vxtest::have_apitrace())
		GTEST_SKIP() << "apitrace is not installed";
	const std::optional<std::string> dump =
			vxtest::traced_child_calls("VX_GL_LEGACY_TRACE_CHILD", "1", "OpenGLLegacyTracedChild.*", "gl_legacy");
	ASSERT_TRUE(dump);
	const auto segment = [&](int marker) { return vxtest::calls_after_marker(*dump, marker); };

	// The same material again: only its renderer's draw hook, no state.
	const auto again = segment(1);
	EXPECT_EQ(legacyStateCallCount(again), 0) << *dump;

	// Only the thickness changed: point size and line width, nothing else.
	const auto thicker = segment(2);
	EXPECT_EQ(vxtest::count_calls(thicker, "glPointSize("), 1);
	EXPECT_EQ(vxtest::count_calls(thicker, "glLineWidth("), 1);
	EXPECT_EQ(legacyStateCallCount(thicker), 2) << ::testing::PrintToString(thicker);

	// Into 2D: the pixel projection and the shifted model view.
	const auto to2D = segment(3);
	EXPECT_EQ(vxtest::count_calls(to2D, "glLoadMatrixf("), 1);
	EXPECT_EQ(vxtest::count_calls(to2D, "glLoadIdentity("), 1);
	EXPECT_EQ(vxtest::count_calls(to2D, "glTranslatef("), 1);
	// Back to 3D: both matrices, the texture environment, every state again.
	const auto to3D = segment(4);
	EXPECT_EQ(vxtest::count_calls(to3D, "glLoadMatrixf("), 2);
	EXPECT_EQ(vxtest::count_calls(to3D, "glTexEnvi(target = GL_TEXTURE_ENV, pname = GL_TEXTURE_ENV_MODE, param = GL_MODULATE)"), 1);
	EXPECT_EQ(vxtest::count_calls(to3D, "glPolygonMode("), 1);

	// Read-only locks read and send nothing back; read-write ones do.
	const auto readOnly = segment(6);
	EXPECT_EQ(vxtest::count_calls(readOnly, "glGetTexImage("), 1);
	EXPECT_EQ(vxtest::count_calls(readOnly, "glTexSubImage2D("), 0);
	const auto readWrite = segment(7);
	EXPECT_EQ(vxtest::count_calls(readWrite, "glTexSubImage2D("), 1);

	// Repeated settings reach GL once.
	const auto repeated = segment(8);
	EXPECT_EQ(vxtest::count_calls(repeated, "glEnable(cap = GL_BLEND)"), 1);
	EXPECT_EQ(vxtest::count_calls(repeated, "glDepthFunc("), 1);
	EXPECT_EQ(vxtest::count_calls(repeated, "glAlphaFunc("), 1);
	EXPECT_EQ(vxtest::count_calls(repeated, "glMatrixMode("), 1);
	// A NaN reference is never the cached one.
	EXPECT_EQ(vxtest::count_calls(segment(9), "glAlphaFunc("), 2);
	// Equal colour and alpha factors: the plain call.
	const auto pair = segment(10);
	EXPECT_EQ(vxtest::count_calls(pair, "glBlendFunc("), 1);
	EXPECT_EQ(vxtest::count_calls(pair, "glBlendFuncSeparate"), 0);
	// Unit 0 made client-active before its coordinate array is switched on.
	const auto client = segment(11);
	ASSERT_EQ(client.size(), 2u) << ::testing::PrintToString(client);
	EXPECT_EQ(client[0].rfind("glClientActiveTexture", 0), 0u) << client[0];
	EXPECT_NE(client[0].find("GL_TEXTURE0"), std::string::npos) << client[0];
	EXPECT_EQ(client[1], "glEnableClientState(array = GL_TEXTURE_COORD_ARRAY)");

	// TypeParam alone: the alpha reference and the combiner again.
	const auto typeParam = segment(13);
	EXPECT_EQ(vxtest::count_calls(typeParam, "glAlphaFunc("), 1) << ::testing::PrintToString(typeParam);
	EXPECT_EQ(vxtest::count_calls(typeParam, "glTexEnvi("), 6);
	// The texture alone: its binding, neither of those.
	const auto textureOnly = segment(14);
	EXPECT_EQ(vxtest::count_calls(textureOnly, "glAlphaFunc("), 0) << ::testing::PrintToString(textureOnly);
	EXPECT_EQ(vxtest::count_calls(textureOnly, "glTexEnvi("), 0);
	EXPECT_EQ(vxtest::count_calls(textureOnly, "glBindTexture("), 1);
	// Two quads of one shader material: one program switch, two draws.
	const auto shaded = segment(16);
	EXPECT_EQ(vxtest::count_calls(shaded, "glUseProgram("), 1) << ::testing::PrintToString(shaded);
	EXPECT_EQ(vxtest::count_calls(shaded, "glDrawElements("), 2);

	// The shader-material frame: per material switch the old program is
	// unset and the new one used, its texture bound once; one draw per
	// quad; the whole count is a regression figure.
	const auto frame = segment(18);
	EXPECT_EQ(vxtest::count_calls(frame, "glUseProgram("), 20) << ::testing::PrintToString(frame);
	EXPECT_EQ(vxtest::count_calls(frame, "glBindTexture("), 10);
	EXPECT_EQ(vxtest::count_calls(frame, "glDrawElements("), 1000);
	const double perBuffer = static_cast<double>(frame.size()) / 1000.0;
	RecordProperty("gl_calls_per_frame", static_cast<int>(frame.size()));
	std::printf("shader-material frame: %zu GL calls for 1,000 buffers over 10 materials (%.2f per buffer)\n",
			frame.size(), perBuffer);
	EXPECT_LE(perBuffer, 1.2) << "state calls are sent per buffer, not per material";
}

} // namespace
} // namespace engine
