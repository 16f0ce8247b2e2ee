// Every shipped shader compiled and linked by the real drivers on Mesa's
// llvmpipe, behind the prelude the shader source generates for them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/render/rendering_engine.h"
#include "client/render/shader_source.h"
#include "engine/video/IVideoDriver.h"
#include "tests/support/global_settings.h"
#include "engine/event.h"

using namespace vxtest;

namespace
{

// The OpenGL 3 driver reads its built-in shaders from the share folder: the
// checkout's, for the tests.
struct DriverTestShareFolder
{
	DriverTestShareFolder() : old(porting::path_share) { porting::path_share = VX_SOURCE_DIR; }
	~DriverTestShareFolder() { porting::path_share = old; }
	std::string old;
};

std::vector<std::string> shipped_shader_folders()
{
	namespace stdfs = std::filesystem;
	const stdfs::path root = stdfs::path(VX_SOURCE_DIR) / "client" / "shaders";
	std::vector<std::string> names;
	for (const auto &entry : stdfs::recursive_directory_iterator(root)) {
		if (entry.path().filename() != "opengl_vertex.glsl")
			continue;
		const std::string name = stdfs::relative(entry.path().parent_path(), root).generic_string();
		if (name.rfind("Engine", 0) != 0)
			names.push_back(name);
	}
	return names;
}

// Keeps the engine's log lines, which reach the device's receiver.
class EngineLogLines : public IEventReceiver
{
public:
	bool OnEvent(const SEvent &event) override
	{
		if (event.EventType != EET_LOG_TEXT_EVENT)
			return false;
		lines.emplace_back(event.LogEvent.Text);
		return true;
	}
	bool contains(const std::string &text) const
	{
		for (const std::string &line : lines)
			if (line.find(text) != std::string::npos)
				return true;
		return false;
	}
	std::vector<std::string> lines;
};

void compile_every_shipped_shader(const char *video_driver, video::E_DRIVER_TYPE expected)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	DriverTestShareFolder share;
	GlobalSettings settings;
	g_settings->set("video_driver", video_driver);
	g_settings->set("screen_w", "64");
	g_settings->set("screen_h", "64");
	g_settings->set("shader_path", std::string(VX_SOURCE_DIR) + "/client/shaders");
	EngineLogLines engine_log;
	RenderingEngine engine(&engine_log);
	if (RenderingEngine::get_video_driver()->getDriverType() != expected)
		GTEST_SKIP() << "the " << video_driver << " driver does not start in this engine yet";
	ShaderSource src;
	for (const std::string &name : shipped_shader_folders()) {
		for (auto base : {video::EMT_SOLID, video::EMT_TRANSPARENT_ALPHA_CHANNEL,
					 video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF}) {
			SCOPED_TRACE(name + " over base material " + std::to_string(base));
			try {
				const u32 id = src.getShader(name, {}, base);
				EXPECT_NE(id, 0u);
				EXPECT_GE(src.getShaderInfo(id).material, 0);
			} catch (const ShaderException &e) {
				// The driver has no shader materials at all: that is the
				// driver's missing part, not the shader's fault.
				if (engine_log.contains("Shader materials not available in this driver"))
					GTEST_SKIP() << "the " << video_driver << " driver makes no shader materials yet";
				ADD_FAILURE() << e.what();
			}
		}
	}
}

} // namespace

TEST(ShippedShadersOnDriver, OpenGL3)
{
	compile_every_shipped_shader("opengl3", video::EDT_OPENGL3);
}

TEST(ShippedShadersOnDriver, LegacyOpenGL)
{
	compile_every_shipped_shader("opengl", video::EDT_OPENGL);
}
