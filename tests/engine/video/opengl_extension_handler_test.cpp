// The fixed-function driver's view of a context, read from pretend answers:
// version texts, extension strings, the renderer's special case, limits,
// the multitexture and occlusion-query decisions and the feature table.
#include "engine/video/opengl_extension_handler.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/video/IContextManager.h"
#include "tests/engine/video/engine_log_lines.h"

namespace engine
{
namespace
{

struct LegacyContextAnswers
{
	std::map<GLenum, std::string> texts;
	std::map<GLenum, GLint> integers;
	std::vector<GLenum> errors;
	GLint queryCounterBits = 0;
};
LegacyContextAnswers g_legacy_answers;

const GLubyte *GLAPIENTRY legacyAnswerString(GLenum name)
{
	auto found = g_legacy_answers.texts.find(name);
	return found == g_legacy_answers.texts.end() ? nullptr
												 : reinterpret_cast<const GLubyte *>(found->second.c_str());
}
void GLAPIENTRY legacyAnswerIntegerv(GLenum name, GLint *data)
{
	auto found = g_legacy_answers.integers.find(name);
	if (found != g_legacy_answers.integers.end())
		*data = found->second;
}
void GLAPIENTRY legacyAnswerFloatv(GLenum, GLfloat *) {}
GLenum GLAPIENTRY legacyAnswerError()
{
	if (g_legacy_answers.errors.empty())
		return GL_NO_ERROR;
	GLenum first = g_legacy_answers.errors.front();
	g_legacy_answers.errors.erase(g_legacy_answers.errors.begin());
	return first;
}
void GLAPIENTRY legacyAnswerQueryiv(GLenum, GLenum name, GLint *data)
{
	if (name == GL_QUERY_COUNTER_BITS_ARB)
		*data = g_legacy_answers.queryCounterBits;
}
void GLAPIENTRY legacyUnitEntry(GLenum) {}

} // namespace

using video::COpenGLExtensionHandler;

// Entry points by name; a name left out is unknown to the pretend library.
class LegacyEntryPointManager : public video::IContextManager
{
public:
	LegacyEntryPointManager()
	{
		Known["glActiveTextureARB"] = reinterpret_cast<void *>(&legacyUnitEntry);
		Known["glClientActiveTextureARB"] = reinterpret_cast<void *>(&legacyUnitEntry);
		Known["glGetQueryivARB"] = reinterpret_cast<void *>(&legacyAnswerQueryiv);
	}
	bool initialize(const SEngineCreationParameters &, const video::SExposedVideoData &) override { return true; }
	void terminate() override {}
	bool generateSurface() override { return true; }
	void destroySurface() override {}
	bool generateContext() override { return true; }
	void destroyContext() override {}
	const video::SExposedVideoData &getContext() const override { return Data; }
	bool activateContext(const video::SExposedVideoData &, bool) override { return true; }
	void *getProcAddress(const std::string &name) override
	{
		++Lookups;
		auto found = Known.find(name);
		return found == Known.end() ? nullptr : found->second;
	}
	bool swapBuffers() override { return true; }

	std::map<std::string, void *> Known;
	int Lookups = 0;
	video::SExposedVideoData Data;
};

namespace
{

video::SLegacyGLQueries pretendQueries()
{
	video::SLegacyGLQueries queries;
	queries.getString = &legacyAnswerString;
	queries.getIntegerv = &legacyAnswerIntegerv;
	queries.getFloatv = &legacyAnswerFloatv;
	queries.getError = &legacyAnswerError;
	return queries;
}

} // namespace

class LegacyExtensionHandler : public ::testing::Test
{
protected:
	void SetUp() override
	{
		g_legacy_answers = LegacyContextAnswers();
		g_legacy_answers.texts[GL_VERSION] = "2.1 Mesa pretend";
		g_legacy_answers.texts[GL_SHADING_LANGUAGE_VERSION] = "1.20";
		g_legacy_answers.texts[GL_RENDERER] = "pretend";
		g_legacy_answers.texts[GL_EXTENSIONS] = "GL_ARB_multitexture";
		g_legacy_answers.integers[GL_MAX_TEXTURE_UNITS] = 8;
		g_legacy_answers.integers[GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS] = 32;
	}
	COpenGLExtensionHandler &read(const std::string &extensions)
	{
		g_legacy_answers.texts[GL_EXTENSIONS] = extensions;
		handler = COpenGLExtensionHandler();
		handler.initExtensions(&manager, true, pretendQueries());
		return handler;
	}

	EngineLogLines log;
	LegacyEntryPointManager manager;
	COpenGLExtensionHandler handler;
};

TEST(LegacyVersionText, DigitsBeforeAndAfterThePoint)
{
	const std::pair<const char *, u16> cases[] = {
		{"4.6.0 NVIDIA 535.54", 406}, {"2.1 Mesa 22.3.6", 201}, {"1.5", 105}, {"3.0", 300},
		{"4", 400}, {" 3.3 leading space", 303}, {"OpenGL ES 3.2", 0}, {"", 0}, {nullptr, 0},
		{"-1.0", 0}, {"1e300", 0}, {"99999", 0}, {"4.65", 407}};
	for (const auto &[text, expected] : cases)
		EXPECT_EQ(COpenGLExtensionHandler::versionFromText(text), expected) << (text ? text : "(null)");
}

TEST_F(LegacyExtensionHandler, ExtensionStringsSetExactlyTheKnownNames)
{
	struct ExtensionStringCase
	{
		const char *text;
		std::vector<const char *> set;
		std::vector<const char *> unset;
	};
	const ExtensionStringCase cases[] = {
		{"GL_ARB_multitexture GL_KHR_debug", {"GL_ARB_multitexture", "GL_KHR_debug"}, {}},
		{"GL_KHR_debug GL_KHR_debug GL_unknown_name ", {"GL_KHR_debug"}, {"GL_ARB_multitexture"}},
		{"  GL_EXT_bgra  GL_NVX_gpu_memory_info", {"GL_EXT_bgra", "GL_NVX_gpu_memory_info"}, {}},
		{"gl_khr_debug GL_KHR_debu GL_KHR_debugX", {}, {"GL_KHR_debug"}},
		{"", {}, {"GL_3DFX_multisample"}},
	};
	for (const ExtensionStringCase &c : cases) {
		SCOPED_TRACE(c.text);
		read(c.text);
		for (const char *name : c.set)
			EXPECT_TRUE(handler.hasKnownExtension(name)) << name;
		for (const char *name : c.unset)
			EXPECT_FALSE(handler.hasKnownExtension(name)) << name;
		EXPECT_FALSE(handler.hasKnownExtension("GL_unknown_name"));
	}
}

TEST_F(LegacyExtensionHandler, HugeAndMissingStrings)
{
	// A mebibyte of garbage with one real name at its very end.
	std::string huge(1 << 20, 'x');
	for (size_t i = 0; i < huge.size(); i += 7)
		huge[i] = i % 3 ? ' ' : '\x7f';
	huge += " GL_ARB_texture_compression";
	read(huge);
	EXPECT_TRUE(handler.TextureCompression);

	g_legacy_answers.texts.clear();
	handler = COpenGLExtensionHandler();
	handler.initExtensions(&manager, false, pretendQueries());
	EXPECT_EQ(handler.getOpenGLVersion(), 0);
	EXPECT_EQ(handler.getShadingLanguageVersion(), 0);
	EXPECT_FALSE(handler.isOldRadeonX());
	EXPECT_FALSE(handler.hasKnownExtension("GL_ARB_multitexture"));
	EXPECT_NE(log.joined().find("OpenGL driver version is older than 2.0."), std::string::npos);

	// Without any query function nothing is read and nothing crashes.
	handler = COpenGLExtensionHandler();
	handler.initExtensions(nullptr, false, video::SLegacyGLQueries());
	EXPECT_EQ(handler.getOpenGLVersion(), 0);
	EXPECT_EQ(handler.getFeature().TextureUnitCount, 1);
}

TEST_F(LegacyExtensionHandler, OldRadeonRendererLosesMipMapGeneration)
{
	const std::pair<const char *, bool> renderers[] = {
		{"ATI RADEON X1600 OpenGL Engine", true}, {"ATI MOBILITY RADEON X700", true},
		{"ATI Radeon X1600", false}, {"ati radeon x1600", false}, {"ATI RADEON", false},
		{"AMD RADEON X", false}};
	for (const auto &[renderer, old] : renderers) {
		SCOPED_TRACE(renderer);
		g_legacy_answers.texts[GL_RENDERER] = renderer;
		read("GL_SGIS_generate_mipmap");
		EXPECT_EQ(handler.isOldRadeonX(), old);
		EXPECT_EQ(handler.queryFeature(video::EVDF_AUTOMATIC_MIP_MAPS), !old);
	}
}

TEST_F(LegacyExtensionHandler, TextureUnitsCappedOrSingleWithoutMultitexture)
{
	read("GL_ARB_multitexture");
	EXPECT_EQ(handler.getFeature().TextureUnitCount, 4);
	EXPECT_TRUE(handler.queryFeature(video::EVDF_SEVERAL_TEXTURE_UNITS));

	g_legacy_answers.integers[GL_MAX_TEXTURE_UNITS] = 2;
	g_legacy_answers.integers[GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS] = 3;
	read("GL_ARB_multitexture");
	EXPECT_EQ(handler.getFeature().TextureUnitCount, 3);

	manager.Known.erase("glClientActiveTextureARB");
	log.Lines.clear();
	log.Levels.clear();
	read("GL_ARB_multitexture");
	EXPECT_EQ(handler.getFeature().TextureUnitCount, 1);
	EXPECT_FALSE(handler.queryFeature(video::EVDF_SEVERAL_TEXTURE_UNITS));
	ASSERT_EQ(log.Lines.size(), 2u) << log.joined();
	EXPECT_EQ(log.Lines[1], "Failed to load OpenGL's multitexture extension, proceeding without.");
	EXPECT_EQ(log.Levels[1], ELL_WARNING);
	// Every entry point was asked for, each by its one name.
	EXPECT_EQ(manager.Lookups, 3 * 163);
}

TEST_F(LegacyExtensionHandler, OcclusionQueriesNeedCounterBits)
{
	const std::pair<GLint, bool> bits[] = {{0, false}, {32, true}};
	for (const auto &[counterBits, supported] : bits) {
		g_legacy_answers.queryCounterBits = counterBits;
		read("GL_ARB_occlusion_query");
		EXPECT_EQ(handler.hasOcclusionQuerySupport(), supported) << counterBits;
		EXPECT_EQ(handler.queryFeature(video::EVDF_OCCLUSION_QUERIES), supported) << counterBits;
	}
	manager.Known.erase("glGetQueryivARB");
	read("GL_ARB_occlusion_query");
	EXPECT_FALSE(handler.hasOcclusionQuerySupport());
	// The NV form answers through the integer query.
	g_legacy_answers.integers[GL_PIXEL_COUNTER_BITS_NV] = 24;
	read("GL_NV_occlusion_query");
	EXPECT_TRUE(handler.hasOcclusionQuerySupport());
	EXPECT_FALSE(handler.queryFeature(video::EVDF_OCCLUSION_QUERIES));
}

TEST_F(LegacyExtensionHandler, FeaturesByVersion)
{
	struct VersionFeatureCase
	{
		const char *version;
		u32 feature;
		bool answer;
	};
	const VersionFeatureCase cases[] = {
		{"3.0 Mesa", video::EVDF_FLOAT_COLOR_BUFFERS, true},
		{"2.1 Mesa", video::EVDF_FLOAT_COLOR_BUFFERS, false},
		{"3.1 Mesa", video::EVDF_MULTISAMPLE_TEXTURES, false},
		{"3.2 Mesa", video::EVDF_MULTISAMPLE_TEXTURES, true},
		{"4.6 Mesa", video::EVDF_ARRAY_TEXTURES_2D, false},
		{"2.0 Mesa", video::EVDF_GLSL_SHADERS, true},
		{"1.5 Mesa", video::EVDF_GLSL_SHADERS, false},
		{"1.4 Mesa", video::EVDF_SEPARATE_BLEND_FUNCTIONS, true},
		{"1.2 Mesa", video::EVDF_CUBE_MAP_TEXTURES, false},
		{"1.3 Mesa", video::EVDF_CUBE_MAP_TEXTURES, true},
		{"4.6 Mesa", 42, false},
	};
	for (const VersionFeatureCase &c : cases) {
		g_legacy_answers.texts[GL_VERSION] = c.version;
		read("GL_ARB_multitexture");
		EXPECT_EQ(handler.queryFeature(static_cast<video::E_VIDEO_DRIVER_FEATURE>(c.feature)), c.answer)
				<< c.version << " feature " << c.feature;
	}
	// Shading-language texts carry two digits after the point; the first
	// one counts, as for the OpenGL version.
	g_legacy_answers.texts[GL_VERSION] = "2.1";
	read("GL_ARB_multitexture");
	EXPECT_EQ(handler.getShadingLanguageVersion(), 102);
	g_legacy_answers.texts[GL_SHADING_LANGUAGE_VERSION] = "4.60";
	read("GL_ARB_multitexture");
	EXPECT_EQ(handler.getShadingLanguageVersion(), 406);
	// A context that does not know the shading-language query.
	g_legacy_answers.errors = {GL_INVALID_OPERATION, GL_INVALID_ENUM};
	read("GL_ARB_multitexture");
	EXPECT_EQ(handler.getShadingLanguageVersion(), 100);
}

TEST_F(LegacyExtensionHandler, DumpListsEveryKnownName)
{
	read("GL_KHR_debug");
	log.Lines.clear();
	log.Levels.clear();
	handler.dump(ELL_DEBUG);
	ASSERT_EQ(log.Lines.size(), 479u);
	EXPECT_EQ(log.Lines.front(), "GL_3DFX_multisample:  false");
	EXPECT_EQ(log.Lines.back(), "GL_NVX_gpu_memory_info:  false");
	int trueLines = 0;
	for (size_t i = 0; i < log.Lines.size(); ++i) {
		EXPECT_EQ(log.Levels[i], ELL_DEBUG);
		trueLines += log.Lines[i].size() > 5 && log.Lines[i].compare(log.Lines[i].size() - 5, 5, " true") == 0;
	}
	EXPECT_EQ(trueLines, 1);
}

} // namespace engine
