// The OpenGL 3 driver's start-up decisions against a context whose answers
// each case chooses: version, profile mask, limits and extension names go
// into the process-wide entry-point table, which the fixture restores.
#include "engine/video/opengl3_driver.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/io/IFileSystem.h"
#include "engine/video/gl_procedures.h"
#include "tests/engine/video/engine_log_lines.h"
#include "tests/engine/video/engine_shader_folder.h"

namespace engine
{
namespace
{

// What the pretend context answers.
struct Gl3ContextAnswers
{
	std::map<GLenum, GLint> integers;
	std::map<GLenum, std::vector<GLfloat>> floats;
	const char *version = "4.6 (Compatibility Profile) pretend";
	const char *renderer = "pretend renderer";
	std::set<GLenum> integersAsked;
	std::vector<GLenum> pendingErrors;
	int errorReads = 0;
	std::vector<GLenum> enabled;
	int debugCallbacksInstalled = 0;
	GLDEBUGPROC debugCallback = nullptr;
};
Gl3ContextAnswers g_gl3_answers;

void APIENTRY gl3AnswerIntegerv(GLenum name, GLint *data)
{
	g_gl3_answers.integersAsked.insert(name);
	auto found = g_gl3_answers.integers.find(name);
	if (found != g_gl3_answers.integers.end())
		*data = found->second;
}
void APIENTRY gl3AnswerFloatv(GLenum name, GLfloat *data)
{
	auto found = g_gl3_answers.floats.find(name);
	if (found == g_gl3_answers.floats.end())
		return;
	for (size_t i = 0; i < found->second.size(); ++i)
		data[i] = found->second[i];
}
const GLubyte *APIENTRY gl3AnswerString(GLenum name)
{
	const char *text = name == GL_VERSION ? g_gl3_answers.version
			: name == GL_RENDERER         ? g_gl3_answers.renderer
										  : nullptr;
	return reinterpret_cast<const GLubyte *>(text);
}
GLenum APIENTRY gl3AnswerError()
{
	++g_gl3_answers.errorReads;
	auto &errors = g_gl3_answers.pendingErrors;
	if (errors.empty())
		return GL_NO_ERROR;
	const GLenum first = errors.front();
	errors.erase(errors.begin());
	return first;
}
void APIENTRY gl3RecordEnable(GLenum capability)
{
	g_gl3_answers.enabled.push_back(capability);
}
// The state cache's first settings, which these cases do not look at.
void APIENTRY gl3IgnoreEnum(GLenum) {}
void APIENTRY gl3IgnoreTwoEnums(GLenum, GLenum) {}
void APIENTRY gl3IgnoreMask(GLboolean, GLboolean, GLboolean, GLboolean) {}
void APIENTRY gl3IgnoreFlag(GLboolean) {}
void APIENTRY gl3IgnoreViewport(GLint, GLint, GLsizei, GLsizei) {}
// The quad index buffer made at start.
void APIENTRY gl3AnswerGenBuffers(GLsizei count, GLuint *names)
{
	for (GLsizei i = 0; i < count; ++i)
		names[i] = static_cast<GLuint>(i + 1);
}
void APIENTRY gl3IgnoreBindBuffer(GLenum, GLuint) {}
void APIENTRY gl3IgnoreBufferData(GLenum, GLsizeiptr, const void *, GLenum) {}
void APIENTRY gl3IgnoreBufferSubData(GLenum, GLintptr, GLsizeiptr, const void *) {}
void APIENTRY gl3IgnoreDeleteBuffers(GLsizei, const GLuint *) {}
// The built-in programs made at start: every stage compiles and links,
// with no uniforms to report.
GLuint APIENTRY gl3AnswerCreateObject()
{
	return 1;
}
GLuint APIENTRY gl3AnswerCreateShader(GLenum)
{
	return 1;
}
void APIENTRY gl3IgnoreShaderSource(GLuint, GLsizei, const GLchar *const *, const GLint *) {}
void APIENTRY gl3IgnoreObject(GLuint) {}
void APIENTRY gl3IgnoreTwoObjects(GLuint, GLuint) {}
void APIENTRY gl3AnswerObjectStatus(GLuint, GLenum name, GLint *value)
{
	*value = name == GL_COMPILE_STATUS || name == GL_LINK_STATUS ? GL_TRUE : 0;
}
void APIENTRY gl3IgnoreBindAttribLocation(GLuint, GLuint, const GLchar *) {}
GLuint APIENTRY gl3AnswerNoUniformBlock(GLuint, const GLchar *)
{
	return GL_INVALID_INDEX;
}
void APIENTRY gl3AnswerNoAttachedShaders(GLuint, GLsizei, GLsizei *count, GLuint *)
{
	*count = 0;
}
// The first material's fixed states, applied at the end of start-up.
void APIENTRY gl3IgnorePolygonMode(GLenum, GLenum) {}
void APIENTRY gl3IgnorePolygonOffset(GLfloat, GLfloat) {}
void APIENTRY gl3IgnoreLineWidth(GLfloat) {}
void APIENTRY gl3RecordDebugCallback(GLDEBUGPROC callback, const void *)
{
	++g_gl3_answers.debugCallbacksInstalled;
	g_gl3_answers.debugCallback = callback;
}

// A context manager whose context never becomes current, or whose library
// knows no entry point at all.
class RefusingContextManager : public video::IContextManager
{
public:
	explicit RefusingContextManager(bool activates) : Activates(activates) {}
	bool initialize(const SEngineCreationParameters &, const video::SExposedVideoData &) override { return true; }
	void terminate() override {}
	bool generateSurface() override { return true; }
	void destroySurface() override {}
	bool generateContext() override { return true; }
	void destroyContext() override {}
	const video::SExposedVideoData &getContext() const override { return Data; }
	bool activateContext(const video::SExposedVideoData &, bool) override { return Activates; }
	void *getProcAddress(const std::string &) override
	{
		++Lookups;
		return nullptr;
	}
	bool swapBuffers() override { return true; }

	bool Activates;
	int Lookups = 0;
	video::SExposedVideoData Data;
};

// What the driver's destruction did, in order.
std::vector<std::string> g_gl3_teardown;

class TeardownContextManager : public RefusingContextManager
{
public:
	TeardownContextManager() : RefusingContextManager(true) {}
	void destroyContext() override { g_gl3_teardown.push_back("context destroyed"); }
	void destroySurface() override { g_gl3_teardown.push_back("surface destroyed"); }
	void terminate() override { g_gl3_teardown.push_back("terminated"); }
};

class TeardownTexture : public video::ITexture
{
public:
	TeardownTexture() : ITexture("teardown", video::ETT_2D) {}
	~TeardownTexture() override { g_gl3_teardown.push_back("texture freed"); }
	void *lock(video::E_TEXTURE_LOCK_MODE, u32, u32, video::E_TEXTURE_LOCK_FLAGS) override { return nullptr; }
	void unlock() override {}
	void regenerateMipMapLevels() override {}
};

class TeardownRenderer : public video::IMaterialRenderer
{
public:
	~TeardownRenderer() override { g_gl3_teardown.push_back("renderer freed"); }
};

} // namespace

class OpenGL3DriverStart : public ::testing::Test
{
protected:
	void SetUp() override
	{
		saved = video::GL;
		video::GL = video::OpenGLProcedures();
		video::GL.glGetIntegerv = &gl3AnswerIntegerv;
		video::GL.glGetFloatv = &gl3AnswerFloatv;
		video::GL.glGetString = &gl3AnswerString;
		video::GL.glGetError = &gl3AnswerError;
		video::GL.glEnable = &gl3RecordEnable;
		video::GL.glDebugMessageCallback = &gl3RecordDebugCallback;
		video::GL.glBlendEquation = &gl3IgnoreEnum;
		video::GL.glBlendFunc = &gl3IgnoreTwoEnums;
		video::GL.glDisable = &gl3IgnoreEnum;
		video::GL.glColorMask = &gl3IgnoreMask;
		video::GL.glCullFace = &gl3IgnoreEnum;
		video::GL.glDepthFunc = &gl3IgnoreEnum;
		video::GL.glDepthMask = &gl3IgnoreFlag;
		video::GL.glActiveTexture = &gl3IgnoreEnum;
		video::GL.glViewport = &gl3IgnoreViewport;
		video::GL.glGenBuffers = &gl3AnswerGenBuffers;
		video::GL.glBindBuffer = &gl3IgnoreBindBuffer;
		video::GL.glBufferData = &gl3IgnoreBufferData;
		video::GL.glBufferSubData = &gl3IgnoreBufferSubData;
		video::GL.glDeleteBuffers = &gl3IgnoreDeleteBuffers;
		video::GL.glCreateProgram = &gl3AnswerCreateObject;
		video::GL.glCreateShader = &gl3AnswerCreateShader;
		video::GL.glShaderSource = &gl3IgnoreShaderSource;
		video::GL.glCompileShader = &gl3IgnoreObject;
		video::GL.glGetShaderiv = &gl3AnswerObjectStatus;
		video::GL.glAttachShader = &gl3IgnoreTwoObjects;
		video::GL.glBindAttribLocation = &gl3IgnoreBindAttribLocation;
		video::GL.glLinkProgram = &gl3IgnoreObject;
		video::GL.glGetProgramiv = &gl3AnswerObjectStatus;
		video::GL.glGetUniformBlockIndex = &gl3AnswerNoUniformBlock;
		video::GL.glUseProgram = &gl3IgnoreObject;
		video::GL.glGetAttachedShaders = &gl3AnswerNoAttachedShaders;
		video::GL.glDeleteShader = &gl3IgnoreObject;
		video::GL.glDeleteProgram = &gl3IgnoreObject;
		video::GL.glPolygonMode = &gl3IgnorePolygonMode;
		video::GL.glPolygonOffset = &gl3IgnorePolygonOffset;
		video::GL.glLineWidth = &gl3IgnoreLineWidth;
		g_gl3_answers = Gl3ContextAnswers();
		answer(GL_MAJOR_VERSION, 4);
		answer(GL_MINOR_VERSION, 6);
		answer(GL_CONTEXT_PROFILE_MASK, GL_CONTEXT_COMPATIBILITY_PROFILE_BIT);
		answer(GL_MAX_TEXTURE_MAX_ANISOTROPY, 16);
		answer(GL_MAX_LABEL_LENGTH, 256);
		answer(GL_MAX_COLOR_ATTACHMENTS, 8);
		answer(GL_MAX_DRAW_BUFFERS, 8);
		answer(GL_MAX_TEXTURE_IMAGE_UNITS, 32);
		answer(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, 96);
		answer(GL_MAX_UNIFORM_BLOCK_SIZE, 65536);
		answer(GL_MAX_ELEMENTS_INDICES, 3000);
		answer(GL_MAX_TEXTURE_SIZE, 16384);
		answer(GL_MAX_ARRAY_TEXTURE_LAYERS, 2048);
		g_gl3_answers.floats[GL_MAX_TEXTURE_LOD_BIAS] = {15.f};
		g_gl3_answers.floats[GL_ALIASED_LINE_WIDTH_RANGE] = {1.f, 255.f};
		params.DriverDebug = true;
		params.ShaderPath = engineShaderFolder();
	}
	void TearDown() override
	{
		if (driver)
			driver->drop();
		fileSystem->drop();
		video::GL = saved;
	}
	static void answer(GLenum name, GLint value) { g_gl3_answers.integers[name] = value; }
	void version(GLint major, GLint minor, GLint mask = GL_CONTEXT_COMPATIBILITY_PROFILE_BIT)
	{
		answer(GL_MAJOR_VERSION, major);
		answer(GL_MINOR_VERSION, minor);
		answer(GL_CONTEXT_PROFILE_MASK, mask);
	}
	video::COpenGL3DriverBase *create(video::IContextManager *manager = nullptr)
	{
		video::IVideoDriver *made = video::createOpenGL3Driver(params, fileSystem, manager);
		driver = dynamic_cast<video::COpenGL3DriverBase *>(made);
		EXPECT_EQ(made == nullptr, driver == nullptr);
		return driver;
	}

	EngineLogLines log;
	SEngineCreationParameters params;
	video::COpenGL3DriverBase *driver = nullptr;
	video::OpenGLProcedures saved;
	io::IFileSystem *fileSystem = io::createFileSystem();
};

struct Gl3FeatureCase
{
	const char *label;
	GLint major, minor;
	std::vector<const char *> extensions;
	bool anisotropic, debugOutput, textureStorage;
};

TEST_F(OpenGL3DriverStart, FeaturesFollowVersionThenExtensionNames)
{
	const Gl3FeatureCase cases[] = {
		{"4.6 decides without names", 4, 6, {}, true, true, true},
		{"3.3 with the EXT anisotropy name only", 3, 3, {"GL_EXT_texture_filter_anisotropic"}, true, false, false},
		{"3.3 with the ARB anisotropy name", 3, 3, {"GL_ARB_texture_filter_anisotropic"}, true, false, false},
		{"3.3 without GL_KHR_debug", 3, 3, {"GL_ARB_texture_storage"}, false, false, true},
		{"3.3 with GL_KHR_debug", 3, 3, {"GL_KHR_debug"}, false, true, false},
		{"4.2 storage without its name", 4, 2, {}, false, false, true},
		{"names are exact", 3, 2, {"gl_khr_debug", "GL_ARB_texture_storage_multisample"}, false, false, false},
	};
	for (const Gl3FeatureCase &c : cases) {
		SCOPED_TRACE(c.label);
		version(c.major, c.minor);
		video::GL.extensions.clear();
		for (const char *name : c.extensions)
			video::GL.extensions.insert(name);
		// Texture-image units far above four: materials have four layers.
		answer(GL_MAX_TEXTURE_MAX_ANISOTROPY, 0x110);
		g_gl3_answers.integersAsked.clear();
		ASSERT_NE(create(), nullptr) << log.joined();
		const auto &caps = driver->getCapabilities();
		EXPECT_EQ(caps.AnisotropicFiltering, c.anisotropic);
		EXPECT_EQ(caps.DebugOutput, c.debugOutput);
		EXPECT_EQ(driver->getFeature().TextureStorage, c.textureStorage);
		EXPECT_EQ(driver->getFeature().TextureUnitCount, 4);
		// The maximum anisotropy keeps its low 8 bits, and is only asked
		// for when filtering is there; the label length likewise.
		EXPECT_EQ(driver->getContextLimits().Anisotropy, c.anisotropic ? 0x10 : 1);
		EXPECT_EQ(g_gl3_answers.integersAsked.count(GL_MAX_TEXTURE_MAX_ANISOTROPY), c.anisotropic ? 1u : 0u);
		EXPECT_EQ(driver->getDebugLabelMaxLength(), c.debugOutput ? 256u : 0u);
		driver->drop();
		driver = nullptr;
	}
}

TEST_F(OpenGL3DriverStart, LimitsAndFormatsRead)
{
	ASSERT_NE(create(), nullptr) << log.joined();
	EXPECT_EQ(driver->getDriverType(), video::EDT_OPENGL3);
	EXPECT_NE(driver->getCacheHandler(), nullptr);
	EXPECT_EQ(driver->getVersion().Major, 4);
	EXPECT_EQ(driver->getVersion().Minor, 6);
	EXPECT_EQ(driver->getVersion().Profile, video::OpenGLProfile::Compatibility);
	EXPECT_STREQ(driver->getVendorInfo().c_str(), "pretend renderer");
	EXPECT_STREQ(driver->getName(), "OpenGL 4.6 (Compatibility Profile) pretend");
	const auto &limits = driver->getContextLimits();
	EXPECT_EQ(limits.UniformBlockBytes, 65536);
	EXPECT_EQ(limits.ElementIndices, 3000u);
	EXPECT_EQ(limits.TextureSize, 16384u);
	EXPECT_EQ(limits.ArrayTextureLayers, 2048u);
	EXPECT_EQ(limits.TextureLodBias, 15.f);
	EXPECT_EQ(limits.LineWidthRange[1], 255.f);
	EXPECT_EQ(limits.PointSizeRange[0], 1.f);
	EXPECT_EQ(limits.PointSizeRange[1], 1.f);
	EXPECT_EQ(driver->getFeature().ColorAttachmentCount, 8);
	EXPECT_EQ(driver->getFeature().RenderTargetCount, 8);
	EXPECT_TRUE(driver->getFeature().BlendOperations);
	// The two rows that differ from their neighbours, and the unknown
	// format left empty.
	EXPECT_EQ(driver->getTextureFormat(video::ECF_R5G6B5).InternalFormat, static_cast<u32>(GL_RGB));
	EXPECT_EQ(driver->getTextureFormat(video::ECF_A2R10G10B10).PixelFormat, static_cast<u32>(GL_RGBA));
	EXPECT_EQ(driver->getTextureFormat(video::ECF_D24S8).PixelType, static_cast<u32>(GL_UNSIGNED_INT_24_8));
	EXPECT_EQ(driver->getTextureFormat(video::ECF_UNKNOWN).InternalFormat, 0u);
	// Written to the log at debug level only: one line per format.
	int formatLines = 0;
	for (size_t i = 0; i < log.Lines.size(); ++i)
		if (log.Lines[i].rfind("R5G6B5 -> 0x1907 0x1907 0x8363", 0) == 0 || log.Lines[i].rfind("D24S8 -> ", 0) == 0) {
			++formatLines;
			EXPECT_EQ(log.Levels[i], ELL_DEBUG);
		}
	EXPECT_EQ(formatLines, 2) << log.joined();
}

TEST_F(OpenGL3DriverStart, JointLimitFromUniformBlockSize)
{
	const std::pair<GLint, u32> cases[] = {{65536, 1024}, {16384, 256}, {1 << 30, 1024}, {100, 1}, {0, 0}, {-4096, 0}};
	for (const auto &[blockBytes, joints] : cases) {
		SCOPED_TRACE(blockBytes);
		answer(GL_MAX_UNIFORM_BLOCK_SIZE, blockBytes);
		ASSERT_NE(create(), nullptr);
		EXPECT_EQ(driver->getMaxJointTransforms(), joints);
		driver->drop();
		driver = nullptr;
	}
}

TEST_F(OpenGL3DriverStart, DebugOutputOnlyWhenAskedForAndOffered)
{
	struct DebugOutputCase
	{
		bool driverDebug;
		GLint minor;
		bool installed;
		bool notAvailableLine;
	};
	// 4.6 offers debug output itself; 4.5 without GL_KHR_debug does not.
	const DebugOutputCase cases[] = {{true, 6, true, false}, {false, 6, false, false}, {true, 5, false, true}};
	for (const DebugOutputCase &c : cases) {
		SCOPED_TRACE(testing::Message() << "debug " << c.driverDebug << " minor " << c.minor);
		params.DriverDebug = c.driverDebug;
		version(4, c.minor);
		g_gl3_answers.enabled.clear();
		g_gl3_answers.debugCallbacksInstalled = 0;
		g_gl3_answers.errorReads = 0;
		log.Lines.clear();
		ASSERT_NE(create(), nullptr);
		EXPECT_EQ(driver->getCapabilities().DebugOutput, c.installed);
		EXPECT_EQ(g_gl3_answers.debugCallbacksInstalled, c.installed ? 1 : 0);
		EXPECT_EQ(std::count(g_gl3_answers.enabled.begin(), g_gl3_answers.enabled.end(), GL_DEBUG_OUTPUT), c.installed ? 1 : 0);
		EXPECT_EQ(std::count(log.Lines.begin(), log.Lines.end(), "GL debug extension not available"), c.notAvailableLine ? 1 : 0);
		// Without DriverDebug no error is ever read.
		if (!c.driverDebug)
			EXPECT_EQ(g_gl3_answers.errorReads, 0);
		driver->drop();
		driver = nullptr;
	}
}

TEST_F(OpenGL3DriverStart, DebugMessagesByKindAndSeverity)
{
	struct DebugMessageCase
	{
		GLenum source, type, severity;
		const char *message;
		std::vector<std::string> lines;
		std::vector<ELOG_LEVEL> levels;
	};
	const DebugMessageCase cases[] = {
		{GL_DEBUG_SOURCE_SHADER_COMPILER, GL_DEBUG_TYPE_OTHER, GL_DEBUG_SEVERITY_NOTIFICATION, "compiled", {}, {}},
		{GL_DEBUG_SOURCE_SHADER_COMPILER, GL_DEBUG_TYPE_OTHER, GL_DEBUG_SEVERITY_MEDIUM, "unused variable",
			{"GL: 8248 8251 unused variable"}, {ELL_WARNING}},
		{GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, GL_DEBUG_SEVERITY_HIGH, "bad enum", {"GL: 8246 824c bad enum"}, {ELL_ERROR}},
		{GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_OTHER, GL_DEBUG_SEVERITY_NOTIFICATION, "buffer info",
			{"GL: 8246 8251 buffer info"}, {ELL_INFORMATION}},
	};
	params.DriverDebug = true;
	ASSERT_NE(create(), nullptr);
	ASSERT_NE(g_gl3_answers.debugCallback, nullptr);
	for (const DebugMessageCase &c : cases) {
		log.Lines.clear();
		log.Levels.clear();
		g_gl3_answers.debugCallback(c.source, c.type, 1, c.severity, static_cast<GLsizei>(std::strlen(c.message)), c.message, driver);
		EXPECT_EQ(log.Lines, c.lines) << c.message;
		EXPECT_EQ(log.Levels, c.levels) << c.message;
	}
	// The length given is what is printed; no terminator is needed.
	log.Lines.clear();
	g_gl3_answers.debugCallback(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_OTHER, 1, GL_DEBUG_SEVERITY_HIGH, 3, "abcdef", driver);
	EXPECT_EQ(log.Lines, std::vector<std::string>{"GL: 8246 8251 abc"});
}

TEST_F(OpenGL3DriverStart, GlErrorsNamedWithFileAndLine)
{
	struct GlErrorCase
	{
		bool driverDebug;
		std::vector<GLenum> pending;
		const char *file;
		bool reported;
		std::string line;
	};
	const GlErrorCase cases[] = {
		{true, {GL_INVALID_OPERATION, GL_INVALID_ENUM, GL_OUT_OF_MEMORY}, "/a/b/opengl3_driver.cpp", true,
			"GL_INVALID_OPERATION opengl3_driver.cpp:42 (older errors exist)"},
		{true, {GL_INVALID_FRAMEBUFFER_OPERATION}, "c:\\src\\texture.cpp", true,
			"GL_INVALID_FRAMEBUFFER_OPERATION texture.cpp:42"},
		{true, {0x0599}, "plain.cpp", true, " plain.cpp:42"},
		{true, {}, "plain.cpp", false, ""},
		{false, {GL_INVALID_VALUE}, "plain.cpp", false, ""},
	};
	for (const GlErrorCase &c : cases) {
		SCOPED_TRACE(c.line);
		params.DriverDebug = c.driverDebug;
		ASSERT_NE(create(), nullptr);
		g_gl3_answers.pendingErrors = c.pending;
		log.Lines.clear();
		log.Levels.clear();
		EXPECT_EQ(driver->testGLError(c.file, 42), c.reported);
		if (c.reported) {
			EXPECT_EQ(log.Lines, std::vector<std::string>{c.line});
			EXPECT_EQ(log.Levels, std::vector<ELOG_LEVEL>{ELL_ERROR});
			EXPECT_TRUE(g_gl3_answers.pendingErrors.empty());
		} else {
			EXPECT_TRUE(log.Lines.empty());
			EXPECT_EQ(g_gl3_answers.pendingErrors, c.pending);
		}
		driver->drop();
		driver = nullptr;
	}
}

TEST_F(OpenGL3DriverStart, FormatTableAndLimitsAnswered)
{
	ASSERT_NE(create(), nullptr);
	video::SOpenGLTextureFormat entry;
	EXPECT_TRUE(driver->getColorFormatParameters(video::ECF_A8R8G8B8, entry));
	EXPECT_EQ(entry.InternalFormat, static_cast<u32>(GL_RGBA8));
	EXPECT_EQ(entry.PixelFormat, static_cast<u32>(GL_BGRA));
	EXPECT_FALSE(driver->getColorFormatParameters(video::ECF_UNKNOWN, entry));
	EXPECT_TRUE(driver->queryTextureFormat(video::ECF_D24S8));
	EXPECT_FALSE(driver->queryTextureFormat(video::ECF_UNKNOWN));
	const video::SDriverLimits limits = driver->getLimits();
	EXPECT_EQ(limits.GLVersionMajor, 4u);
	EXPECT_EQ(limits.GLVersionMinor, 6u);
	EXPECT_EQ(limits.MaxPrimitiveCount, 2147483647u);
	EXPECT_EQ(limits.MaxTextureSize, 16384u);
	EXPECT_EQ(limits.MaxArrayTextureLayers, 2048u);
}

struct Gl3RefusalCase
{
	const char *label;
	GLint major, minor, mask;
	std::vector<std::pair<std::string, ELOG_LEVEL>> lines;
};

TEST_F(OpenGL3DriverStart, RefusedContextsGiveNullWithTheReason)
{
	const std::string compat = "OpenGL 3 driver requires Compatibility context";
	const std::string version32 = "OpenGL 3 driver requires OpenGL >= 3.2";
	const std::string unknown = "Got unrecognized OpenGL profile";
	const Gl3RefusalCase cases[] = {
		{"core profile", 4, 5, GL_CONTEXT_CORE_PROFILE_BIT, {{compat, ELL_ERROR}}},
		{"core profile 3.2", 3, 2, GL_CONTEXT_CORE_PROFILE_BIT, {{compat, ELL_ERROR}}},
		{"compatibility 3.1", 3, 1, GL_CONTEXT_COMPATIBILITY_PROFILE_BIT, {{version32, ELL_ERROR}}},
		{"compatibility 2.1", 2, 1, GL_CONTEXT_COMPATIBILITY_PROFILE_BIT, {{version32, ELL_ERROR}}},
		// The profile is judged first: an unknown mask reads as core.
		{"unknown mask bit", 4, 5, 4, {{unknown, ELL_ERROR}, {compat, ELL_ERROR}}},
		{"no mask, as before 3.2", 3, 1, 0, {{unknown, ELL_ERROR}, {compat, ELL_ERROR}}},
	};
	for (const Gl3RefusalCase &c : cases) {
		SCOPED_TRACE(c.label);
		version(c.major, c.minor, c.mask);
		log.Lines.clear();
		log.Levels.clear();
		EXPECT_EQ(create(), nullptr);
		ASSERT_FALSE(log.Lines.empty());
		EXPECT_EQ(log.Lines.front(), "Using COpenGL3Driver");
		EXPECT_EQ(log.Levels.front(), ELL_INFORMATION);
		std::vector<std::pair<std::string, ELOG_LEVEL>> errors;
		for (size_t i = 0; i < log.Lines.size(); ++i)
			if (log.Levels[i] >= ELL_WARNING)
				errors.emplace_back(log.Lines[i], log.Levels[i]);
		EXPECT_EQ(errors, c.lines) << log.joined();
	}
}

TEST_F(OpenGL3DriverStart, MaskWithTheCompatibilityBitIsCompatibility)
{
	// Bits beyond the two known ones do not hide the compatibility bit.
	version(4, 5, 7);
	ASSERT_NE(create(), nullptr) << log.joined();
	EXPECT_EQ(driver->getVersion().Profile, video::OpenGLProfile::Compatibility);
}

TEST_F(OpenGL3DriverStart, MissingStringsAndContextsFailSafely)
{
	// Null version and renderer strings: the integer queries decide.
	g_gl3_answers.version = nullptr;
	g_gl3_answers.renderer = nullptr;
	ASSERT_NE(create(), nullptr) << log.joined();
	EXPECT_STREQ(driver->getVendorInfo().c_str(), "");
	driver->drop();
	driver = nullptr;

	// A context that does not become current: nothing is looked up.
	video::GL = video::OpenGLProcedures();
	auto *inactive = new RefusingContextManager(false);
	EXPECT_EQ(create(inactive), nullptr);
	EXPECT_EQ(inactive->Lookups, 0);
	EXPECT_EQ(inactive->getReferenceCount(), 1);
	inactive->drop();

	// A library that knows no entry point.
	auto *empty = new RefusingContextManager(true);
	log.Lines.clear();
	EXPECT_EQ(create(empty), nullptr);
	EXPECT_GT(empty->Lookups, 700);
	EXPECT_NE(log.joined().find("could not load the OpenGL entry points"), std::string::npos) << log.joined();
	empty->drop();
}

TEST_F(OpenGL3DriverStart, FeatureAnswers)
{
	const std::pair<u32, bool> answers[] = {{0, true}, {5, true}, {9, false}, {18, true}, {26, false},
		{31, false}, {36, true}, {37, false}, {39, true}, {40, true}, {41, true}, {42, false}, {1000, false}};
	for (bool stencil : {false, true}) {
		params.Stencilbuffer = stencil;
		ASSERT_NE(create(), nullptr);
		EXPECT_EQ(driver->queryFeature(video::EVDF_STENCIL_BUFFER), stencil);
		for (const auto &[feature, expected] : answers)
			EXPECT_EQ(driver->queryFeature(static_cast<video::E_VIDEO_DRIVER_FEATURE>(feature)), expected) << feature;
		driver->disableFeature(video::EVDF_FLOAT_COLOR_BUFFERS);
		EXPECT_FALSE(driver->queryFeature(video::EVDF_FLOAT_COLOR_BUFFERS));
		driver->disableFeature(video::EVDF_FLOAT_COLOR_BUFFERS, false);
		EXPECT_TRUE(driver->queryFeature(video::EVDF_FLOAT_COLOR_BUFFERS));
		driver->drop();
		driver = nullptr;
	}
}

TEST(OpenGL3Factories, UnbuiltFlavoursLogAndGiveNull)
{
	EngineLogLines log;
	SEngineCreationParameters params;
	EXPECT_EQ(video::createOGLES2Driver(params, nullptr, nullptr), nullptr);
	EXPECT_EQ(video::createWebGL1Driver(params, nullptr, nullptr), nullptr);
	EXPECT_EQ(log.Lines, (std::vector<std::string>{"No OpenGL ES 2 support compiled in.", "No WebGL 1 support compiled in."}));
}

} // namespace engine

namespace engine
{
// Renderers and textures free GL objects: the driver lets them go before
// it ends the context it was given.
TEST_F(OpenGL3DriverStart, TexturesAndRenderersGoBeforeTheContext)
{
	g_gl3_teardown.clear();
	auto *manager = new TeardownContextManager();
	auto *glDriver = new video::COpenGL3Driver(params, nullptr, manager);
	manager->drop();
	auto *texture = new TeardownTexture();
	glDriver->addTexture(texture);
	texture->drop();
	auto *renderer = new TeardownRenderer();
	EXPECT_GE(glDriver->addMaterialRenderer(renderer, "teardown"), 0);
	renderer->drop();
	EXPECT_TRUE(g_gl3_teardown.empty());
	glDriver->drop();
	EXPECT_EQ(g_gl3_teardown, (std::vector<std::string>{"renderer freed", "texture freed", "context destroyed",
										 "surface destroyed", "terminated"}));
}
} // namespace engine
