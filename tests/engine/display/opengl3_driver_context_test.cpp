// The OpenGL 3 driver on real Mesa contexts: made by the device for a 3.2
// compatibility request under Xvfb and on SDL's offscreen EGL driver, and
// refusing core-profile and too-old contexts. Cases that need another
// environment (a Mesa version override, another SDL video driver) run this
// program again as a child in that environment.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/device/CEngineDeviceSDL.h"
#include "engine/device/EngineDevice.h"
#include "engine/os/logger.h"
#include "engine/video/gl_procedures.h"
#include "engine/video/opengl3_driver.h"
#include "engine/video/opengl3_material_renderer.h"
#include "engine/video/opengl_extension_handler.h"
#include "engine/video/sdl_manager.h"
#include "tests/engine/display/bare_sdl_context.h"
#include "tests/engine/display/gl_call_trace.h"
#include "tests/engine/display/gl3_device_parameters.h"
#include "tests/engine/video/engine_log_lines.h"
#include "tests/engine/video/engine_shader_folder.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"

namespace engine
{
namespace
{

std::string commandOutput(const std::string &command)
{
	std::string text;
	if (FILE *pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
		char buffer[4096];
		size_t got;
		while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
			text.append(buffer, got);
		pclose(pipe);
	}
	return text;
}

// The rest of the line after a heading of glxinfo -B, or "".
std::string glxinfoField(const std::string &text, const std::string &heading)
{
	size_t at = text.find("\n" + heading);
	if (at == std::string::npos)
		return "";
	at += heading.size() + 1;
	return text.substr(at, text.find('\n', at) - at);
}

// Prints every engine log line as "LOG <level> <text>" for the parent.
class PrintingLogReceiver : public IEventReceiver
{
public:
	bool OnEvent(const SEvent &event) override
	{
		if (event.EventType != EET_LOG_TEXT_EVENT)
			return false;
		std::printf("LOG %d %s\n", static_cast<int>(event.LogEvent.Level), event.LogEvent.Text);
		return true;
	}
};

std::string describeDriver(video::IVideoDriver *driver)
{
	auto *gl3 = dynamic_cast<video::COpenGL3DriverBase *>(driver);
	if (!gl3)
		return "driver=none";
	char text[128];
	std::snprintf(text, sizeof text, "driver=%d version=%d.%d profile=%d anisotropic=%d debug=%d",
			static_cast<int>(gl3->getDriverType()), gl3->getVersion().Major, gl3->getVersion().Minor,
			static_cast<int>(gl3->getVersion().Profile), gl3->getCapabilities().AnisotropicFiltering,
			gl3->getCapabilities().DebugOutput);
	return text;
}

// What the child does, by the mode its parent gives it.
void runChildMode(const std::string &mode)
{
	PrintingLogReceiver printer;
	if (mode == "device") {
		EngineDevice *device = createDeviceEx(
				gl3DeviceParameters(&printer, std::getenv("VX_GL3_DRIVER_DEBUG") != nullptr));
		std::printf("RESULT %s\n", device ? describeDriver(device->getVideoDriver()).c_str() : "device=none");
		if (device)
			device->drop();
		return;
	}
	if (mode == "cache") {
		// Redundant and changing states through the driver's cache, for a
		// tracer to count what reaches GL.
		EngineDevice *device = createDeviceEx(gl3DeviceParameters(&printer));
		auto *driver = device ? dynamic_cast<video::COpenGL3DriverBase *>(device->getVideoDriver()) : nullptr;
		if (driver) {
			video::COpenGL3CacheHandler &cache = *driver->getCacheHandler();
			for (int round = 0; round < 3; ++round) {
				cache.setBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
				cache.setBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
				cache.setViewport(0, 0, 32, 32);
				cache.setProgram(0);
				cache.setDepthMask(false);
			}
			std::printf("RESULT done\n");
		}
		if (device)
			device->drop();
		return;
	}
	// "direct21": a context made for a 2.1 request, handed to the driver.
	ILogger *logger = os::Printer::acquireLogger(&printer, ELL_DEBUG);
	{
		BareSdlContext bare("driver test",
				{{SDL_GL_CONTEXT_MAJOR_VERSION, 2}, {SDL_GL_CONTEXT_MINOR_VERSION, 1}});
		if (bare.Manager) {
			video::IVideoDriver *driver =
					video::createOpenGL3Driver(SEngineCreationParameters(), nullptr, bare.Manager);
			std::printf("RESULT %s\n", describeDriver(driver).c_str());
			if (driver)
				driver->drop();
		} else {
			std::printf("RESULT context=none %s\n", bare.Error.c_str());
		}
	}
	logger->drop();
}

struct ChildRun
{
	std::string result;
	std::vector<std::string> log;
	std::string all;
};

ChildRun runChild(const std::string &mode, const std::map<std::string, std::string> &env)
{
	vxtest::ProcessOptions options;
	options.env = env;
	options.env["VX_GL3_DRIVER_CHILD"] = mode;
	options.timeout_s = 120;
	vxtest::ProcessResult ran = vxtest::run_process("/proc/self/exe",
			{"--gtest_filter=OpenGL3DriverChild.*"}, options);
	ChildRun run;
	run.all = ran.out + ran.err;
	size_t at = 0;
	while (at < ran.out.size()) {
		size_t end = ran.out.find('\n', at);
		if (end == std::string::npos)
			end = ran.out.size();
		std::string line = ran.out.substr(at, end - at);
		if (line.rfind("RESULT ", 0) == 0)
			run.result = line.substr(7);
		else if (line.rfind("LOG ", 0) == 0)
			run.log.push_back(line.substr(4));
		at = end + 1;
	}
	return run;
}

bool hasLine(const ChildRun &run, const std::string &line)
{
	for (const std::string &l : run.log)
		if (l == line)
			return true;
	return false;
}

} // namespace

// Runs only as the child of the tests below.
TEST(OpenGL3DriverChild, Run)
{
	const char *mode = std::getenv("VX_GL3_DRIVER_CHILD");
	if (!mode)
		GTEST_SKIP() << "runs as a child of OpenGL3DriverContext";
	runChildMode(mode);
}

class OpenGL3DriverContext : public ::testing::Test
{
protected:
	const vxtest::ScopedEnv m_video_driver{"SDL_VIDEODRIVER", "x11"};
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	}
};

TEST_F(OpenGL3DriverContext, DeviceMakesTheDriverWithGlxinfosVersion)
{
	const std::string glxinfo = commandOutput("glxinfo -B");
	const std::string version = glxinfoField(glxinfo, "OpenGL version string: ");
	const std::string renderer = glxinfoField(glxinfo, "OpenGL renderer string: ");
	ASSERT_NE(version, "") << glxinfo;
	int major = 0, minor = 0;
	ASSERT_EQ(std::sscanf(version.c_str(), "%d.%d", &major, &minor), 2);

	EngineLogLines log;
	EngineDevice *device = createDeviceEx(gl3DeviceParameters(&log));
	ASSERT_NE(device, nullptr) << log.joined();
	auto *driver = dynamic_cast<video::COpenGL3DriverBase *>(device->getVideoDriver());
	ASSERT_NE(driver, nullptr) << log.joined();
	EXPECT_EQ(driver->getDriverType(), video::EDT_OPENGL3);
	EXPECT_EQ(driver->getVersion().Major, major);
	EXPECT_EQ(driver->getVersion().Minor, minor);
	EXPECT_EQ(driver->getVersion().Profile, video::OpenGLProfile::Compatibility);
	EXPECT_EQ(std::string(driver->getVendorInfo().c_str()), renderer);
	EXPECT_EQ(std::string(driver->getName()), "OpenGL " + version);
	const auto rendererLine = std::find(log.Lines.begin(), log.Lines.end(), "Using renderer: OpenGL " + version);
	ASSERT_NE(rendererLine, log.Lines.end()) << log.joined();
	EXPECT_EQ(log.Levels[rendererLine - log.Lines.begin()], ELL_INFORMATION);
	EXPECT_EQ(driver->getFeature().TextureUnitCount, 4);
	EXPECT_GT(driver->getMaxJointTransforms(), 0u);
	EXPECT_TRUE(driver->queryFeature(video::EVDF_GLSL_SHADERS));

	// The context is in the state the driver's cache mirrors: the default
	// material's, applied by start-up's switch to 3D drawing.
	ASSERT_NE(driver->getCacheHandler(), nullptr);
	GLint viewport[4] = {};
	video::GL.glGetIntegerv(GL_VIEWPORT, viewport);
	s32 x, y, width, height;
	driver->getCacheHandler()->getViewport(x, y, width, height);
	EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{x, y, width, height}));
	EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, 64, 48}));
	const std::pair<GLenum, GLint> integerStates[] = {{GL_CULL_FACE_MODE, GL_BACK}, {GL_DEPTH_FUNC, GL_LEQUAL},
		{GL_FRONT_FACE, GL_CW}, {GL_PACK_ALIGNMENT, 1}, {GL_UNPACK_ALIGNMENT, 1}, {GL_ACTIVE_TEXTURE, GL_TEXTURE0},
		{GL_BLEND_SRC_RGB, GL_SRC_ALPHA}, {GL_BLEND_DST_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
		{GL_BLEND_EQUATION_RGB, GL_FUNC_ADD}, {GL_CURRENT_PROGRAM, static_cast<GLint>(
			dynamic_cast<video::COpenGL3MaterialRenderer *>(driver->getMaterialRenderer(0))->getProgram())}};
	for (const auto &[name, expected] : integerStates) {
		GLint value = -1;
		video::GL.glGetIntegerv(name, &value);
		EXPECT_EQ(value, expected) << std::hex << name;
	}
	EXPECT_EQ(video::GL.glIsEnabled(GL_BLEND), GL_FALSE);
	for (GLenum capability : {GL_CULL_FACE, GL_DEPTH_TEST})
		EXPECT_EQ(video::GL.glIsEnabled(capability), GL_TRUE) << std::hex << capability;
	GLboolean depthWrites = GL_FALSE;
	video::GL.glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
	EXPECT_EQ(depthWrites, GL_TRUE);
	device->drop();
}

TEST_F(OpenGL3DriverContext, DriverDebugReportsGlErrorsWithoutStopping)
{
	EngineLogLines log;
	EngineDevice *device = createDeviceEx(gl3DeviceParameters(&log, true));
	ASSERT_NE(device, nullptr) << log.joined();
	auto *driver = dynamic_cast<video::COpenGL3DriverBase *>(device->getVideoDriver());
	ASSERT_NE(driver, nullptr) << log.joined();
	// llvmpipe offers GL_KHR_debug: the callback is installed.
	EXPECT_TRUE(driver->getCapabilities().DebugOutput);
	log.Lines.clear();
	log.Levels.clear();
	video::GL.glEnable(0x7fff);
	const int line = __LINE__ - 1;
	EXPECT_TRUE(driver->testGLError(__FILE__, line));
	EXPECT_NE(std::find(log.Lines.begin(), log.Lines.end(),
				  "GL_INVALID_ENUM opengl3_driver_context_test.cpp:" + std::to_string(line)),
			log.Lines.end())
			<< log.joined();
	// GL's own report of the same call came through the debug output.
	bool debugLine = false;
	for (size_t i = 0; i < log.Lines.size(); ++i)
		debugLine |= log.Lines[i].rfind("GL: ", 0) == 0 && log.Levels[i] == ELL_ERROR;
	EXPECT_TRUE(debugLine) << log.joined();
	// Not fatal: the driver carries on and the error is gone.
	EXPECT_FALSE(driver->testGLError(__FILE__, __LINE__));
	EXPECT_TRUE(device->run());
	device->drop();
}

struct DriverShutdownProbe
{
	EngineDevice *Device = nullptr;
	SDL_GLContext Context = nullptr;
	std::vector<std::string> Steps;
	// At the step where the driver went: was it gone, with its context
	// still current?
	bool DriverGone = false;
	bool ContextCurrent = false;
	GLenum ErrorAfterRelease = GL_INVALID_ENUM;
};
DriverShutdownProbe g_driver_shutdown_probe;

void recordDriverShutdownStep(const char *step)
{
	DriverShutdownProbe &probe = g_driver_shutdown_probe;
	probe.Steps.push_back(step);
	if (probe.Steps.back() != "video released")
		return;
	probe.DriverGone = probe.Device->getVideoDriver() == nullptr;
	probe.ContextCurrent = probe.Context && SDL_GL_GetCurrentContext() == probe.Context;
	if (probe.ContextCurrent)
		probe.ErrorAfterRelease = video::GL.glGetError();
}

// The driver frees its GL objects in its destructor (the cache's bound
// textures first of all), so it has to go while the device's context is
// still current, and the context only after it; also when the caller
// left no context current before the drop.
TEST_F(OpenGL3DriverContext, DriverGoesBeforeTheContext)
{
	for (bool contextReleasedFirst : {false, true}) {
		EngineLogLines log;
		EngineDevice *device = createDeviceEx(gl3DeviceParameters(&log));
		ASSERT_NE(device, nullptr) << log.joined();
		ASSERT_NE(device->getVideoDriver(), nullptr) << log.joined();
		DriverShutdownProbe &probe = g_driver_shutdown_probe;
		probe = DriverShutdownProbe{};
		probe.Device = device;
		probe.Context = SDL_GL_GetCurrentContext();
		ASSERT_NE(probe.Context, nullptr);
		if (contextReleasedFirst)
			SDL_GL_MakeCurrent(static_cast<CEngineDeviceSDL *>(device)->getWindow(), nullptr);
		CEngineDeviceSDL::ShutdownStepObserver = recordDriverShutdownStep;
		device->drop();
		CEngineDeviceSDL::ShutdownStepObserver = nullptr;
		EXPECT_EQ(probe.Steps, (std::vector<std::string>{"video released", "GL context deleted",
										"cursors released", "SDL quit"}))
				<< contextReleasedFirst;
		EXPECT_TRUE(probe.DriverGone) << contextReleasedFirst;
		EXPECT_TRUE(probe.ContextCurrent) << contextReleasedFirst;
		EXPECT_EQ(probe.ErrorAfterRelease, static_cast<GLenum>(GL_NO_ERROR)) << contextReleasedFirst;
		EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr) << contextReleasedFirst;
	}
}

// What GL holds for a buffer: its storage size and its bytes.
std::vector<u8> glBufferBytes(const video::OGLBufferObject &buffer)
{
	video::GL.glBindBuffer(buffer.Target, buffer.Id);
	GLint size = 0;
	video::GL.glGetBufferParameteriv(buffer.Target, GL_BUFFER_SIZE, &size);
	std::vector<u8> bytes(static_cast<size_t>(size));
	if (size > 0)
		video::GL.glGetBufferSubData(buffer.Target, 0, size, bytes.data());
	video::GL.glBindBuffer(buffer.Target, 0);
	return bytes;
}

TEST_F(OpenGL3DriverContext, QuadIndicesAndJointMatricesReachGl)
{
	EngineLogLines log;
	EngineDevice *device = createDeviceEx(gl3DeviceParameters(&log, true));
	ASSERT_NE(device, nullptr) << log.joined();
	auto *driver = dynamic_cast<video::COpenGL3DriverBase *>(device->getVideoDriver());
	ASSERT_NE(driver, nullptr) << log.joined();

	// 16384 quads of six indices: b, b+1, b+2, b, b+2, b+3.
	const std::vector<u8> quadBytes = glBufferBytes(driver->getQuadIndexBuffer());
	ASSERT_EQ(quadBytes.size(), 16384u * 6 * 2);
	std::vector<u16> indices(quadBytes.size() / 2);
	std::memcpy(indices.data(), quadBytes.data(), quadBytes.size());
	for (size_t quad : {size_t(0), size_t(1), size_t(16383)}) {
		const u16 b = static_cast<u16>(quad * 4);
		EXPECT_EQ(std::vector<u16>(indices.begin() + quad * 6, indices.begin() + quad * 6 + 6),
				(std::vector<u16>{b, u16(b + 1), u16(b + 2), b, u16(b + 2), u16(b + 3)}))
				<< quad;
	}

	// Joint matrices as they lie, bound to uniform binding 0; a shorter
	// list is written into the storage already there.
	core::array<core::matrix4> joints;
	for (int i = 0; i < 3; ++i) {
		core::matrix4 m;
		for (int k = 0; k < 16; ++k)
			m.pointer()[k] = static_cast<f32>(i * 16 + k);
		joints.push_back(m);
	}
	driver->setJointTransforms(joints);
	const video::OGLBufferObject &jointBuffer = driver->getJointTransformsBuffer();
	// Binding a base binds the general target too.
	GLint bound = 0;
	video::GL.glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &bound);
	EXPECT_NE(jointBuffer.Id, 0u);
	EXPECT_EQ(static_cast<u32>(bound), jointBuffer.Id);
	std::vector<u8> jointBytes = glBufferBytes(jointBuffer);
	ASSERT_EQ(jointBytes.size(), 3u * 64);
	EXPECT_EQ(std::memcmp(jointBytes.data(), joints.pointer(), jointBytes.size()), 0);
	const u32 firstId = jointBuffer.Id;
	joints.erase(2);
	joints[0].pointer()[0] = 99.f;
	driver->setJointTransforms(joints);
	EXPECT_EQ(jointBuffer.Id, firstId);
	jointBytes = glBufferBytes(jointBuffer);
	ASSERT_EQ(jointBytes.size(), 3u * 64);
	EXPECT_EQ(std::memcmp(jointBytes.data(), joints.pointer(), 2 * 64), 0);
	for (const std::string &line : log.Lines)
		EXPECT_NE(line.rfind("GL_INVALID", 0), 0u) << line;
	device->drop();
}

struct BufferUploadCase
{
	const char *name;
	size_t size;
	size_t offset;
	bool mustShrink;
	size_t storage;        // GL's storage size afterwards
	std::vector<u8> bytes; // GL's bytes afterwards
	bool refused;
};

// Storage is kept when the data fits (unless shrinking is asked for),
// replaced otherwise; an offset write past the end is refused.
TEST_F(OpenGL3DriverContext, BufferObjectKeepsOrReplacesItsStorage)
{
	EngineLogLines log;
	EngineDevice *device = createDeviceEx(gl3DeviceParameters(&log));
	ASSERT_NE(device, nullptr) << log.joined();
	ASSERT_NE(device->getVideoDriver(), nullptr) << log.joined();
	const u8 source[8] = {10, 11, 12, 13, 14, 15, 16, 17};
	const BufferUploadCase cases[] = {
		{"same size", 4, 0, true, 4, {10, 11, 12, 13}, false},
		{"smaller kept", 2, 0, false, 4, {10, 11, 3, 4}, false},
		{"smaller at an offset", 2, 2, false, 4, {1, 2, 10, 11}, false},
		{"smaller shrunk", 2, 0, true, 2, {10, 11}, false},
		{"larger", 6, 0, false, 6, {10, 11, 12, 13, 14, 15}, false},
		{"past the end", 3, 2, false, 4, {1, 2, 3, 4}, true},
		{"offset beyond the storage", 1, 9, false, 4, {1, 2, 3, 4}, true},
	};
	for (const BufferUploadCase &c : cases) {
		video::OGLBufferObject buffer(GL_ARRAY_BUFFER);
		const u8 first[4] = {1, 2, 3, 4};
		buffer.upload(first, 4, 0, GL_STATIC_DRAW, false);
		ASSERT_NE(buffer.Id, 0u);
		const u32 id = buffer.Id;
		log.Lines.clear();
		buffer.upload(source, c.size, c.offset, GL_STATIC_DRAW, c.mustShrink);
		EXPECT_EQ(buffer.Id, id) << c.name;
		EXPECT_EQ(buffer.Size, c.storage) << c.name;
		EXPECT_EQ(glBufferBytes(buffer), c.bytes) << c.name;
		EXPECT_EQ(log.Lines.size(), c.refused ? 1u : 0u) << c.name << log.joined();
		GLint boundArray = -1;
		video::GL.glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &boundArray);
		EXPECT_EQ(boundArray, 0) << c.name;
		buffer.destroy();
		EXPECT_EQ(video::GL.glIsBuffer(id), GL_FALSE) << c.name;
		EXPECT_EQ(buffer.Size, 0u) << c.name;
	}
	device->drop();
}

// Counted outside the engine: apitrace records what the process sent to GL.
TEST_F(OpenGL3DriverContext, CacheLetsOnlyChangesThroughToGl)
{
	if (!vxtest::have_apitrace())
		GTEST_SKIP() << "apitrace is not installed";
	const std::optional<std::string> dump =
			vxtest::traced_child_calls("VX_GL3_DRIVER_CHILD", "cache", "OpenGL3DriverChild.*", "state_cache");
	ASSERT_TRUE(dump);
	// apitrace adds view port calls of its own at each make-current and
	// marks them "// fake"; only the process's calls count.
	const auto count = [&](const std::string &call) {
		int n = 0;
		std::istringstream lines(*dump);
		for (std::string line; std::getline(lines, line);)
			n += line.find(call) != std::string::npos && line.find("// fake") == std::string::npos;
		return n;
	};
	// The cache's first settings, then one call per change: three rounds of
	// the same states send each once, the equal-pair separate function as
	// the plain one (start-up's switch to 3D drawing already set it), and
	// program 0 once: start-up made each 2D program current for its
	// sampler settings and back to 0, then the solid material's program.
	EXPECT_EQ(count("glBlendFunc("), 2) << *dump;
	EXPECT_EQ(count("glBlendFuncSeparate("), 0);
	EXPECT_EQ(count("glViewport("), 2);
	EXPECT_EQ(count("glUseProgram("), 6);
	EXPECT_EQ(count("glDepthMask("), 2);
}

// The fixed-function driver's handler reads the same context through the
// system library's queries: version and extension flags as glxinfo sees them.
TEST_F(OpenGL3DriverContext, LegacyHandlerReadsTheContextThroughTheSystemLibrary)
{
	const std::string glxinfo = commandOutput("glxinfo");
	const std::string version = glxinfoField(glxinfo, "OpenGL version string: ");
	int major = 0, minor = 0;
	ASSERT_EQ(std::sscanf(version.c_str(), "%d.%d", &major, &minor), 2) << glxinfo;
	// The compatibility context's list follows "OpenGL extensions:".
	const size_t listStart = glxinfo.find("\nOpenGL extensions:\n");
	ASSERT_NE(listStart, std::string::npos);
	const std::string listed = glxinfo.substr(listStart, glxinfo.find("\n\n", listStart + 1) - listStart) + " ";

	BareSdlContext bare("legacy handler",
			{{SDL_GL_CONTEXT_MAJOR_VERSION, 2}, {SDL_GL_CONTEXT_MINOR_VERSION, 1}});
	ASSERT_NE(bare.Manager, nullptr) << bare.Error;
	{
		EngineLogLines log;
		auto handler = std::make_unique<video::COpenGLExtensionHandler>();
		handler->initExtensions(bare.Manager, true);
		EXPECT_EQ(handler->getOpenGLVersion(), major * 100 + minor);
		EXPECT_GE(handler->getShadingLanguageVersion(), 130);
		int compared = 0;
		for (const char *name : video::OpenGLFeatureStrings) {
			const bool inList = listed.find(std::string(" ") + name + ",") != std::string::npos ||
					listed.find(std::string(" ") + name + " ") != std::string::npos ||
					listed.find(std::string(" ") + name + "\n") != std::string::npos;
			EXPECT_EQ(handler->hasKnownExtension(name), inList) << name;
			compared += inList;
		}
		EXPECT_GT(compared, 50);
		EXPECT_NE(handler->glActiveTextureARB, nullptr);
		EXPECT_EQ(handler->getFeature().TextureUnitCount, 4);
		EXPECT_TRUE(handler->hasOcclusionQuerySupport());
		EXPECT_TRUE(handler->queryFeature(video::EVDF_OCCLUSION_QUERIES));
		EXPECT_TRUE(handler->queryFeature(video::EVDF_FRAMEBUFFER_OBJECTS));
	}
}

TEST_F(OpenGL3DriverContext, CoreContextRefused)
{
	BareSdlContext bare("core context", {{SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE},
			{SDL_GL_CONTEXT_MAJOR_VERSION, 3}, {SDL_GL_CONTEXT_MINOR_VERSION, 3}});
	ASSERT_NE(bare.Manager, nullptr) << bare.Error;
	{
		EngineLogLines log;
		EXPECT_EQ(video::createOpenGL3Driver(SEngineCreationParameters(), nullptr, bare.Manager), nullptr);
		std::vector<std::pair<std::string, ELOG_LEVEL>> reasons;
		for (size_t i = 0; i < log.Lines.size(); ++i)
			if (log.Lines[i] == "Using COpenGL3Driver" || log.Levels[i] >= ELL_WARNING)
				reasons.emplace_back(log.Lines[i], log.Levels[i]);
		EXPECT_EQ(reasons, (std::vector<std::pair<std::string, ELOG_LEVEL>>{
					{"Using COpenGL3Driver", ELL_INFORMATION},
					{"OpenGL 3 driver requires Compatibility context", ELL_ERROR}}))
				<< log.joined();
	}
	// The refusing driver let go of the manager it was handed.
	EXPECT_EQ(bare.Manager->getReferenceCount(), 1);
}

TEST_F(OpenGL3DriverContext, OtherVersionsAndVideoDrivers)
{
	// A 3.3 compatibility context is taken as it is.
	ChildRun v33 = runChild("device", {{"MESA_GL_VERSION_OVERRIDE", "3.3COMPAT"}});
	EXPECT_EQ(v33.result, "driver=4 version=3.3 profile=1 anisotropic=1 debug=0") << v33.all;

	// Optional extensions taken away: their features are off, the driver
	// still starts.
	ChildRun lean = runChild("device", {{"VX_GL3_DRIVER_DEBUG", "1"},
			{"MESA_EXTENSION_OVERRIDE", "-GL_KHR_debug -GL_ARB_texture_filter_anisotropic -GL_EXT_texture_filter_anisotropic"}});
	EXPECT_EQ(lean.result.substr(lean.result.find(" anisotropic")), " anisotropic=0 debug=0") << lean.all;
	EXPECT_TRUE(hasLine(lean, "1 GL debug extension not available")) << lean.all;

	// SDL's offscreen driver reaches Mesa through EGL, without X.
	ChildRun offscreen = runChild("device", {{"SDL_VIDEODRIVER", "offscreen"}});
	EXPECT_EQ(offscreen.result.rfind("driver=4 ", 0), 0u) << offscreen.all;
	EXPECT_NE(offscreen.result.find(" profile=1"), std::string::npos) << offscreen.all;

	// Through the device a Mesa limited to 3.1 never makes the 3.2
	// context: no device, with the reason, and no crash.
	ChildRun noDevice = runChild("device", {{"MESA_GL_VERSION_OVERRIDE", "3.1"}});
	EXPECT_EQ(noDevice.result, "device=none") << noDevice.all;
	EXPECT_TRUE(hasLine(noDevice, "3 Could not create window and context!")) << noDevice.all;

	// A 2.1 request on a Mesa that goes no higher than 3.1. A 3.1 context
	// has no profile mask to report, so the profile test refuses it first.
	ChildRun v31 = runChild("direct21", {{"MESA_GL_VERSION_OVERRIDE", "3.1"}});
	EXPECT_EQ(v31.result, "driver=none") << v31.all;
	EXPECT_TRUE(hasLine(v31, "1 Using COpenGL3Driver")) << v31.all;
	EXPECT_TRUE(hasLine(v31, "3 Got unrecognized OpenGL profile")) << v31.all;
	EXPECT_TRUE(hasLine(v31, "3 OpenGL 3 driver requires Compatibility context")) << v31.all;
}

} // namespace engine
