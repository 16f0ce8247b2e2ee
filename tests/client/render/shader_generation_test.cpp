#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/render/shader_source.h"
#include "tests/client/render/render_fixture.h"
#include "tests/client/render/shader_files.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"

using namespace vxtest;

namespace
{

std::vector<std::string> lines_of(const std::string &text)
{
	std::vector<std::string> lines;
	std::istringstream is(text);
	std::string line;
	while (std::getline(is, line)) {
		// The pieces' tab indentation carries no meaning.
		const size_t first = line.find_first_not_of('\t');
		line = first == std::string::npos ? "" : line.substr(first);
		if (!line.empty())
			lines.push_back(line);
	}
	return lines;
}

struct GeneratedStages
{
	std::string vertex, fragment;
};

GeneratedStages generate_for(ShaderDialect dialect, const ShaderConstants &input,
		const std::string &name = "prelude_probe")
{
	GlobalSettings settings;
	SourceShaderCache sources;
	sources.insert(name, "opengl_vertex.glsl", "VERTEX FILE\n");
	sources.insert(name, "opengl_fragment.glsl", "FRAGMENT FILE\n");
	std::vector<std::unique_ptr<IShaderConstantSetter>> setters;
	const GeneratedShaderTexts t =
			generateShaderTexts(dialect, name, input, video::EMT_SOLID, setters, sources);
	return {t.vertex, t.fragment};
}

const std::vector<std::string> k_gl3_vertex_lines = {
	"#version 150",
	"#define CENTROID_ centroid",
	"#define ATTRIBUTE_(n) attribute",
	"#define LEVEL 3",
	"uniform highp mat4 mWorldView;",
	"uniform highp mat4 mWorldViewProj;",
	"uniform mediump mat4 mTexture;",
	"ATTRIBUTE_(0) highp vec4 inVertexPosition;",
	"ATTRIBUTE_(1) mediump vec3 inVertexNormal;",
	"ATTRIBUTE_(2) lowp vec4 inVertexColor_raw;",
	"ATTRIBUTE_(3) mediump uint inVertexAux;",
	"ATTRIBUTE_(4) mediump vec2 inTexCoord0;",
	"ATTRIBUTE_(5) mediump vec2 inTexCoord1;",
	"ATTRIBUTE_(6) mediump vec4 inVertexTangent;",
	"ATTRIBUTE_(7) mediump vec4 inVertexBinormal;",
	"#define VARYING_ out",
	"#define inVertexColor (inVertexColor_raw.bgra)",
	"#line 0",
	"VERTEX FILE",
};

} // namespace

TEST(ShaderPrelude, OpenGL3VertexAndFragment)
{
	const GeneratedStages s = generate_for(ShaderDialect::GL3, {{"LEVEL", 3}});
	EXPECT_EQ(lines_of(s.vertex), k_gl3_vertex_lines);
	const std::vector<std::string> fragment = {"#version 150", "#define CENTROID_ centroid",
			"#define ATTRIBUTE_(n) attribute", "#define LEVEL 3", "#define VARYING_ in",
			"#define baseTexture texture0", "#line 0", "FRAGMENT FILE"};
	EXPECT_EQ(lines_of(s.fragment), fragment);
	// The aux attribute shares the line feed of the piece after it.
	EXPECT_NE(s.vertex.find("inVertexColor_raw;\n\t\tATTRIBUTE_(3) mediump uint inVertexAux;\n"),
			std::string::npos);
	EXPECT_EQ(s.vertex.rfind("#line 0\nVERTEX FILE\n"), s.vertex.size() - 20);
}

TEST(ShaderPrelude, DialectsDifferWhereTheyMust)
{
	struct DialectCase
	{
		ShaderDialect dialect;
		const char *first_line;
		bool aux_attribute;
		const char *vertex_varying;
		const char *fragment_varying;
		bool precision;
		bool explicit_locations;
		bool frag_color_redirected;
	};
	const DialectCase cases[] = {
		{ShaderDialect::GL3, "#version 150", true, "#define VARYING_ out", "#define VARYING_ in",
				false, false, false},
		{ShaderDialect::GLES3, "#version 300 es", true, "#define VARYING_ out",
				"#define VARYING_ in", true, true, true},
		{ShaderDialect::GLES2, "#version 100", false, "#define VARYING_ varying",
				"#define VARYING_ varying", true, false, false},
		{ShaderDialect::OtherFully, "#define ATTRIBUTE_(n) attribute", false,
				"#define VARYING_ varying", "#define VARYING_ varying", false, false, false},
	};
	for (const DialectCase &c : cases) {
		SCOPED_TRACE(c.first_line);
		const GeneratedStages s = generate_for(c.dialect, {});
		const auto vertex = lines_of(s.vertex);
		const auto fragment = lines_of(s.fragment);
		auto has = [](const std::vector<std::string> &lines, const std::string &line) {
			return std::find(lines.begin(), lines.end(), line) != lines.end();
		};
		EXPECT_EQ(vertex.front(), c.first_line);
		EXPECT_EQ(has(vertex, "ATTRIBUTE_(3) mediump uint inVertexAux;"), c.aux_attribute);
		EXPECT_TRUE(has(vertex, c.vertex_varying));
		EXPECT_TRUE(has(fragment, c.fragment_varying));
		EXPECT_EQ(has(vertex, "precision highp float;"), c.precision);
		EXPECT_EQ(has(fragment, "precision mediump sampler2D;"), c.precision);
		EXPECT_EQ(has(vertex, "#define ATTRIBUTE_(n) layout(location = n) in"), c.explicit_locations);
		EXPECT_EQ(has(vertex, "#define texture2D texture"), c.explicit_locations);
		EXPECT_EQ(has(fragment, "#define gl_FragColor outFragColor"), c.frag_color_redirected);
		EXPECT_EQ(has(fragment, "layout(location = 0) out vec4 outFragColor;"),
				c.frag_color_redirected);
		EXPECT_TRUE(has(fragment, "#define baseTexture texture0"));
	}
}

TEST(ShaderPrelude, LegacyMapsTheMatricesToBuiltIns)
{
	const GeneratedStages s = generate_for(ShaderDialect::Legacy, {});
	const std::vector<std::string> vertex = {"#version 120", "#define lowp", "#define mediump",
			"#define highp", "#define mWorldView gl_ModelViewMatrix",
			"#define mWorldViewProj gl_ModelViewProjectionMatrix",
			"#define mTexture (gl_TextureMatrix[0])", "#define inVertexPosition gl_Vertex",
			"#define inVertexColor gl_Color", "#define inTexCoord0 gl_MultiTexCoord0",
			"#define inVertexNormal gl_Normal", "#define inVertexTangent gl_MultiTexCoord1",
			"#define inVertexBinormal gl_MultiTexCoord2", "#define VARYING_ varying",
			"#define CENTROID_ centroid", "#line 0", "VERTEX FILE"};
	EXPECT_EQ(lines_of(s.vertex), vertex);
	const std::vector<std::string> fragment = {"#version 120", "#define lowp", "#define mediump",
			"#define highp", "#define VARYING_ varying", "#define CENTROID_ centroid",
			"#define baseTexture texture0", "#line 0", "FRAGMENT FILE"};
	EXPECT_EQ(lines_of(s.fragment), fragment);
}

TEST(ShaderPrelude, ConstantsSortedAndWrittenWithTheirType)
{
	// A setter that adds out of order and replaces a value.
	class ShuffledSetter : public IShaderConstantSetter
	{
	public:
		void onGenerate(const std::string &, ShaderConstants &c) override
		{
			c["ZETA"] = (s32)-4;
			c["ALPHA"] = 0.25f;
			c["MIDDLE"] = (s32)7;
			c.erase("USE_SKINNING");
		}
	};
	GlobalSettings settings;
	SourceShaderCache sources;
	sources.insert("sorted_probe", "opengl_vertex.glsl", "V\n");
	sources.insert("sorted_probe", "opengl_fragment.glsl", "F\n");
	std::vector<std::unique_ptr<IShaderConstantSetter>> setters;
	setters.push_back(std::make_unique<ShuffledSetter>());
	const ShaderConstants input{{"MIDDLE", (s32)1}, {"ONE_F", 1.0f}, {"ONE_I", (s32)1},
			{"HUNDRED", 100.0f}, {"TINY", 1e-7f}, {"USE_SKINNING", (s32)1}};
	const GeneratedShaderTexts t = generateShaderTexts(ShaderDialect::GL3, "sorted_probe", input,
			video::EMT_TRANSPARENT_ALPHA_CHANNEL, setters, sources);
	std::vector<std::string> defines;
	for (const std::string &line : lines_of(t.vertex))
		if (line.rfind("#define ", 0) == 0 && line.find("_(") == std::string::npos &&
				line.find("CENTROID_") == std::string::npos &&
				line.find("VARYING_") == std::string::npos &&
				line.find("inVertexColor") == std::string::npos)
			defines.push_back(line);
	const std::vector<std::string> expected = {"#define ALPHA 0.250000", "#define HUNDRED 100.000",
			"#define MIDDLE 7", "#define ONE_F 1.00000", "#define ONE_I 1",
			"#define TINY 1.00000e-07", "#define USE_DISCARD 1", "#define ZETA -4"};
	EXPECT_EQ(defines, expected);
	// The request asked for skinning: the setter cannot take the inputs away.
	EXPECT_NE(t.vertex.find("ATTRIBUTE_(8) mediump vec4 inVertexWeights;\n"
							"ATTRIBUTE_(9) mediump uvec4 inVertexJointIDs;\n"),
			std::string::npos);
	EXPECT_EQ(t.display_name,
			"sorted_probe HUNDRED=100 MIDDLE=1 ONE_F=1 ONE_I=1 TINY=1e-07 USE_SKINNING=1");
}

TEST(ShaderPrelude, DisplayNameIsCutBetweenConstants)
{
	struct NameCase
	{
		ShaderConstants constants;
		const char *expected;
	};
	const NameCase cases[] = {
		{{}, "cut_probe"},
		{{{"HALF", 0.5f}, {"ONE", 1.0f}}, "cut_probe HALF=0.5 ONE=1"},
		// 9 + 4 x 13 = 61 characters after the fourth constant: the fifth
		// is replaced by the cut.
		{{{"AAAAAAAAAA", (s32)1}, {"BBBBBBBBBB", (s32)2}, {"CCCCCCCCCC", (s32)3},
				 {"DDDDDDDDDD", (s32)4}, {"EEEEEEEEEE", (s32)5}},
				"cut_probe AAAAAAAAAA=1 BBBBBBBBBB=2 CCCCCCCCCC=3 DDDDDDDDDD=4..."},
		// Exactly 60 is not past the limit.
		{{{"AAAAAAAAAA", (s32)1}, {"BBBBBBBBBB", (s32)2}, {"CCCCCCCCCC", (s32)3},
				 {"DDDDDDDDD", (s32)4}, {"E", (s32)5}},
				"cut_probe AAAAAAAAAA=1 BBBBBBBBBB=2 CCCCCCCCCC=3 DDDDDDDDD=4 E=5"},
	};
	for (const NameCase &c : cases)
		EXPECT_EQ(shaderDisplayName("cut_probe", c.constants), c.expected);
}

TEST(ShaderPrelude, MissingFilesAndTheGeometryStage)
{
	GlobalSettings settings;
	EngineOverRecordingDriver gl(video::EDT_OPENGL3);
	ShaderFolders folders;
	folders.write("two_stage_probe", k_plain_vertex, k_plain_fragment);
	folders.write("three_stage_probe", k_plain_vertex, k_plain_fragment, "void main() {}\n");
	folders.write("no_fragment_probe", k_plain_vertex, "");
	ShaderSource src;

	ASSERT_NE(src.getShader("two_stage_probe", {}, video::EMT_SOLID), 0u);
	EXPECT_FALSE(gl.driver->programs.back().has_geometry);
	ASSERT_NE(src.getShader("three_stage_probe", {}, video::EMT_SOLID), 0u);
	EXPECT_TRUE(gl.driver->programs.back().has_geometry);
	EXPECT_NE(gl.driver->programs.back().geometry.find("#version 150\n"), std::string::npos);
	EXPECT_NE(gl.driver->programs.back().geometry.find("#line 0\nvoid main() {}\n"),
			std::string::npos);

	const size_t programs = gl.driver->programs.size();
	try {
		src.getShader("no_fragment_probe", {}, video::EMT_SOLID);
		ADD_FAILURE() << "no exception";
	} catch (const ShaderException &e) {
		EXPECT_STREQ(e.what(), "Failed to find \"no_fragment_probe\" shader files.");
	}
	EXPECT_EQ(gl.driver->programs.size(), programs);
	// The miss is remembered: a file made later is not seen.
	folders.write("no_fragment_probe", "", k_plain_fragment);
	EXPECT_EQ(getShaderPath("no_fragment_probe", "opengl_fragment.glsl"), "");
	EXPECT_THROW(src.getShader("no_fragment_probe", {}, video::EMT_SOLID), ShaderException);
	// The hits name the file under shader_path.
	EXPECT_EQ(getShaderPath("two_stage_probe", "opengl_vertex.glsl"),
			folders.dir().file("two_stage_probe/opengl_vertex.glsl"));
}

TEST(ShaderPrelude, ShippedFolderIsTheFallback)
{
	GlobalSettings settings;
	TempDir share;
	fs::CreateAllDirs(share.file("client/shaders/shipped_probe"));
	share.write("client/shaders/shipped_probe/opengl_vertex.glsl", "v");
	const std::string old_share = porting::path_share;
	porting::path_share = share.path();
	ShaderFolders folders; // an empty shader_path
	EXPECT_EQ(getShaderPath("shipped_probe", "opengl_vertex.glsl"),
			share.file("client/shaders/shipped_probe/opengl_vertex.glsl"));
	g_settings->set("shader_path", "");
	EXPECT_EQ(getShaderPath("shipped_probe", "opengl_fragment.glsl"), "");
	porting::path_share = old_share;
}

TEST(ShaderDump, ListingByteForByte)
{
	std::ostringstream os;
	dumpShaderProgram(os, "vertex", "#version 150\n#define A 1\n  #line 0  \nvoid main()\n{}");
	EXPECT_EQ(os.str(),
			"vertex shader program:\n"
			"----------------------------------\n"
			"1: #version 150\n"
			"2: #define A 1\n"
			"0:   #line 0  \n"
			"1: void main()\n"
			"2: {}\n"
			"End of vertex shader program.\n"
			" \n");

	std::ostringstream ends_with_feed;
	dumpShaderProgram(ends_with_feed, "fragment", "x\n");
	EXPECT_EQ(ends_with_feed.str(),
			"fragment shader program:\n"
			"----------------------------------\n"
			"1: x\n"
			"2: \n"
			"End of fragment shader program.\n"
			" \n");
}

// Which prelude a driver gets, through the shader source itself.
TEST(ShaderPrelude, DriverPicksTheDialect)
{
	struct DriverDialectCase
	{
		video::E_DRIVER_TYPE type;
		u32 gl_major;
		const char *first_line;
	};
	const DriverDialectCase cases[] = {
		{video::EDT_OPENGL3, 3, "#version 150"},
		{video::EDT_OPENGL, 2, "#version 120"},
		{video::EDT_OGLES2, 2, "#version 100"},
		{video::EDT_OGLES2, 3, "#version 300 es"},
	};
	for (const DriverDialectCase &c : cases) {
		SCOPED_TRACE(c.first_line);
		GlobalSettings settings;
		EngineOverRecordingDriver gl(c.type, c.gl_major);
		// Paths are remembered for the process: a folder per case.
		const std::string name = "dialect_probe_" + std::to_string(&c - cases);
		ShaderFolders folders;
		folders.write(name, k_plain_vertex, k_plain_fragment);
		ShaderSource src;
		ASSERT_NE(src.getShader(name, {}, video::EMT_SOLID), 0u);
		EXPECT_EQ(lines_of(gl.driver->programs.back().vertex).front(), c.first_line);
		EXPECT_EQ(lines_of(gl.driver->programs.back().fragment).front(), c.first_line);
	}
}
