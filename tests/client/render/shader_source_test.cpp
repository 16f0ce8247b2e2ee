#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "client/render/rendering_engine.h"
#include "client/render/shader_source.h"
#include "tests/client/render/render_fixture.h"
#include "tests/client/render/shader_files.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"

using namespace vxtest;

namespace
{

class NoUniforms : public IShaderUniformSetterRC
{
public:
	void onSetUniforms(video::IMaterialRendererServices *) override {}
};

} // namespace

TEST(ShaderSourceCache, RequestsAndIdsWithTheNullDriver)
{
	GlobalSettings settings;
	g_settings->set("video_driver", "null");
	ShaderFolders folders;
	folders.write("cache_rules", k_plain_vertex, k_plain_fragment);
	RenderingEngine engine(nullptr);
	ASSERT_EQ(RenderingEngine::get_video_driver()->getDriverType(), video::EDT_NULL);
	ShaderSource src;

	const ShaderConstants none;
	const ShaderConstants int_one{{"LEVEL", (s32)1}};
	const ShaderConstants float_one{{"LEVEL", 1.0f}};
	auto *setter_a = new NoUniforms();
	auto *setter_b = new NoUniforms();

	const u32 plain = src.getShader("cache_rules", none, video::EMT_SOLID);
	EXPECT_NE(plain, 0u);
	EXPECT_EQ(src.getShader("cache_rules", none, video::EMT_SOLID), plain);
	// The null driver compiles nothing: the material is the base material.
	EXPECT_EQ(src.getShaderInfo(plain).material, video::EMT_SOLID);
	EXPECT_EQ(src.getShaderInfo(plain).name, "cache_rules");

	const u32 ref = src.getShader("cache_rules", none, video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF);
	EXPECT_NE(ref, plain);
	EXPECT_EQ(src.getShaderInfo(ref).material, video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF);

	const u32 with_a = src.getShader("cache_rules", none, video::EMT_SOLID, setter_a);
	const u32 with_b = src.getShader("cache_rules", none, video::EMT_SOLID, setter_b);
	EXPECT_NE(with_a, plain);
	EXPECT_NE(with_a, with_b);
	EXPECT_EQ(src.getShader("cache_rules", none, video::EMT_SOLID, setter_a), with_a);
	EXPECT_EQ(setter_a->getReferenceCount(), 2);

	const u32 as_int = src.getShader("cache_rules", int_one, video::EMT_SOLID);
	const u32 as_float = src.getShader("cache_rules", float_one, video::EMT_SOLID);
	EXPECT_NE(as_int, as_float);
	EXPECT_EQ(src.getShader("cache_rules", ShaderConstants{{"LEVEL", 1.0f}}, video::EMT_SOLID),
			as_float);
	// A NaN constant never equals itself: each request is a new shader.
	const ShaderConstants nan_value{{"LEVEL", std::nanf("")}};
	EXPECT_NE(src.getShader("cache_rules", nan_value, video::EMT_SOLID),
			src.getShader("cache_rules", nan_value, video::EMT_SOLID));

	// Id 0 and ids past the end are the empty record.
	EXPECT_EQ(src.getShaderInfo(0).material, -1);
	EXPECT_EQ(src.getShaderInfo(0).name, "");
	EXPECT_EQ(src.getShaderInfo(99999).material, -1);
	EXPECT_EQ(src.getShaderInfo(99999).name, "");
	EXPECT_FALSE(src.supportsSampler2DArray());

	LogCapture info(LL_INFO);
	EXPECT_EQ(src.getShader("", none, video::EMT_SOLID), 0u);
	EXPECT_TRUE(info.contains("getShaderIdDirect(): name is empty"));

	setter_a->drop();
	setter_b->drop();
}

TEST(ShaderSourceCache, OtherThreadsAreRefused)
{
	GlobalSettings settings;
	g_settings->set("video_driver", "null");
	ShaderFolders folders;
	folders.write("thread_rules", k_plain_vertex, k_plain_fragment);
	RenderingEngine engine(nullptr);
	ShaderSource src;
	const size_t before = src.shaderCount();
	LogCapture errors(LL_ERROR);
	u32 id = 12345;
	std::thread([&] { id = src.getShader("thread_rules", {}, video::EMT_SOLID); }).join();
	EXPECT_EQ(id, 0u);
	EXPECT_EQ(src.shaderCount(), before);
	EXPECT_TRUE(errors.contains(
			"ShaderSource::getShader(): getting from other thread not implemented"));
}

TEST(ShaderSourceCache, NamesThatLeaveTheShaderFoldersAreRefused)
{
	GlobalSettings settings;
	EngineOverRecordingDriver gl(video::EDT_OPENGL3);
	ShaderFolders folders;
	folders.write("outer/inner", k_plain_vertex, k_plain_fragment);
	ShaderSource src;
	LogCapture errors(LL_ERROR);
	for (const char *name : {"../etc", "nodes/../../x", "/etc/shaders", "\\share", "C:shaders",
				 "c:\\shaders", ".."}) {
		SCOPED_TRACE(name);
		EXPECT_EQ(src.getShader(name, {}, video::EMT_SOLID), 0u);
	}
	EXPECT_TRUE(gl.driver->programs.empty());
	EXPECT_EQ(errors.count("refusing the shader name"), 7u);
	// A folder inside a folder is a valid name.
	EXPECT_NE(src.getShader("outer/inner", {}, video::EMT_SOLID), 0u);

	src.insertSourceShader("../outside", "opengl_vertex.glsl", "void main() {}");
	src.insertSourceShader("served_ok", "../../opengl_vertex.glsl", "void main() {}");
	EXPECT_EQ(errors.count("refusing the shader file"), 2u);
}

TEST(ShaderSourceCache, MaterialTypesPickTheBaseMaterial)
{
	const std::pair<u32, video::E_MATERIAL_TYPE> table[] = {
		{0, video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF}, {1, video::EMT_TRANSPARENT_ALPHA_CHANNEL},
		{2, video::EMT_TRANSPARENT_ALPHA_CHANNEL}, {3, video::EMT_SOLID},
		{4, video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF}, {5, video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF},
		{6, video::EMT_SOLID}, {7, video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF},
		{8, video::EMT_TRANSPARENT_ALPHA_CHANNEL}, {9, video::EMT_SOLID},
		{10, video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF}, {11, video::EMT_TRANSPARENT_ALPHA_CHANNEL},
		{12, video::EMT_SOLID}, {255, video::EMT_SOLID},
	};
	for (const auto &[type, base] : table)
		EXPECT_EQ(baseMaterialOf(type), base) << "material type " << type;

	GlobalSettings settings;
	EngineOverRecordingDriver gl(video::EDT_OPENGL3);
	ShaderFolders folders;
	folders.write("tile_kinds", k_plain_vertex, k_plain_fragment);
	ShaderSource src;
	const u32 id = src.getShader("tile_kinds", (MaterialType)12, 0, ShaderFeatures{});
	ASSERT_NE(id, 0u);
	const RecordedProgram &p = gl.driver->programs.back();
	EXPECT_EQ(p.base_material, video::EMT_SOLID);
	EXPECT_NE(p.vertex.find("#define MATERIAL_TYPE 12\n"), std::string::npos);
	EXPECT_EQ(p.vertex.find("USE_DISCARD"), std::string::npos);

	src.getShader("tile_kinds", TILE_MATERIAL_BASIC, 0, ShaderFeatures{true, false});
	const RecordedProgram &basic = gl.driver->programs.back();
	EXPECT_EQ(basic.base_material, video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF);
	EXPECT_NE(basic.vertex.find("#define USE_ARRAY_TEXTURE 1\n"), std::string::npos);
	EXPECT_NE(basic.vertex.find("#define USE_DISCARD_REF 1\n"), std::string::npos);
}

TEST(ShaderSourceCache, SkinningNeedsJointSlotsInTheDriver)
{
	GlobalSettings settings;
	EngineOverRecordingDriver gl(video::EDT_OPENGL3);
	ShaderFolders folders;
	folders.write("skin_kinds", k_plain_vertex, k_plain_fragment);
	ShaderSource src;
	src.getShader("skin_kinds", TILE_MATERIAL_OPAQUE, 0, ShaderFeatures{false, true});
	EXPECT_EQ(gl.driver->programs.back().vertex.find("USE_SKINNING"), std::string::npos);
	EXPECT_EQ(gl.driver->programs.back().vertex.find("inVertexWeights"), std::string::npos);
	gl.driver->max_joints = 64;
	src.getShader("skin_kinds", TILE_MATERIAL_ALPHA, 0, ShaderFeatures{false, true});
	const std::string &vertex = gl.driver->programs.back().vertex;
	EXPECT_NE(vertex.find("#define MAX_JOINTS 64\n"), std::string::npos);
	EXPECT_NE(vertex.find("#define USE_SKINNING 1\n"), std::string::npos);
	EXPECT_NE(vertex.find("ATTRIBUTE_(9) mediump uvec4 inVertexJointIDs;"), std::string::npos);
}

TEST(ShaderSourceCache, ArraySamplersPerDriver)
{
	struct SamplerCase
	{
		video::E_DRIVER_TYPE type;
		u32 gl_major;
		bool expected;
	};
	const SamplerCase cases[] = {
		{video::EDT_NULL, 0, false},
		{video::EDT_OPENGL3, 3, true},
		{video::EDT_OPENGL, 2, false},
		{video::EDT_OGLES2, 2, false},
		{video::EDT_OGLES2, 3, true},
	};
	for (const SamplerCase &c : cases) {
		SCOPED_TRACE(testing::Message() << "driver " << c.type << ", GL " << c.gl_major);
		GlobalSettings settings;
		EngineOverRecordingDriver gl(c.type, c.gl_major);
		ShaderSource src;
		EXPECT_EQ(src.supportsSampler2DArray(), c.expected);
	}
}

TEST(ShaderSourceCache, DriverWithoutGlslIsRefused)
{
	GlobalSettings settings;
	EngineOverRecordingDriver gl(video::EDT_OPENGL3);
	gl.driver->glsl = false;
	try {
		ShaderSource src;
		ADD_FAILURE() << "a shader source without GLSL was made";
	} catch (const ShaderException &e) {
		EXPECT_STREQ(e.what(), "GLSL is not supported by the driver");
	}
}

TEST(ShaderSourceCache, OfferedProgramsLoseToFilesOnDisk)
{
	GlobalSettings settings;
	EngineOverRecordingDriver gl(video::EDT_OPENGL3);
	ShaderFolders folders;
	folders.write("offer_on_disk", "// vertex from disk\n", "// fragment from disk\n");
	ShaderSource src;
	src.insertSourceShader("offer_on_disk", "opengl_vertex.glsl", "// vertex from server\n");
	src.insertSourceShader("offer_served", "opengl_vertex.glsl", "// vertex from server\n");
	src.insertSourceShader("offer_served", "opengl_fragment.glsl", "// fragment from server\n");
	ASSERT_NE(src.getShader("offer_on_disk", {}, video::EMT_SOLID), 0u);
	EXPECT_NE(gl.driver->programs.back().vertex.find("from disk"), std::string::npos);
	EXPECT_EQ(gl.driver->programs.back().vertex.find("from server"), std::string::npos);
	ASSERT_NE(src.getShader("offer_served", {}, video::EMT_SOLID), 0u);
	EXPECT_NE(gl.driver->programs.back().fragment.find("// fragment from server\n"),
			std::string::npos);
}

TEST(ShaderSourceCache, CompileFailureThrowsListsAndStoresNothing)
{
	GlobalSettings settings;
	EngineOverRecordingDriver gl(video::EDT_OPENGL3);
	ShaderFolders folders;
	folders.write("refused_prog", "void main() { broken\n", k_plain_fragment);
	ShaderSource src;
	const size_t before = src.shaderCount();
	gl.driver->refuse_programs = true;
	LogCapture warnings(LL_WARNING);
	LogCapture errors(LL_ERROR);
	const ShaderConstants constants{{"LEVEL", 2}};
	try {
		src.getShader("refused_prog", constants, video::EMT_SOLID);
		ADD_FAILURE() << "no exception";
	} catch (const ShaderException &e) {
		EXPECT_EQ(std::string(e.what()),
				"Failed to compile the \"refused_prog LEVEL=2\" shader.\nCheck debug.txt for details.");
	}
	EXPECT_EQ(src.shaderCount(), before);
	EXPECT_TRUE(errors.contains("generateShader(): failed to generate shaders for refused_prog LEVEL=2"));
	EXPECT_TRUE(warnings.contains("vertex shader program:"));
	EXPECT_TRUE(warnings.contains("fragment shader program:"));
	EXPECT_TRUE(warnings.contains("void main() { broken"));
	EXPECT_FALSE(warnings.contains("geometry shader program:"));
	// Nothing half-made stays: the next request tries again.
	gl.driver->refuse_programs = false;
	EXPECT_NE(src.getShader("refused_prog", constants, video::EMT_SOLID), 0u);
	EXPECT_EQ(gl.driver->programs.size(), 2u);
}

TEST(ShaderSourceCache, RebuildKeepsIdsAndRenewsMaterials)
{
	GlobalSettings settings;
	EngineOverRecordingDriver gl(video::EDT_OPENGL3);
	ShaderFolders folders;
	folders.write("rebuilt_a", k_plain_vertex, k_plain_fragment);
	folders.write("rebuilt_b", k_plain_vertex, k_plain_fragment);
	auto *setter = new NoUniforms();
	{
		ShaderSource src;
		const u32 a = src.getShader("rebuilt_a", {}, video::EMT_SOLID);
		const u32 b = src.getShader("rebuilt_b", {}, video::EMT_SOLID, setter);
		const s32 old_a = src.getShaderInfo(a).material;
		const s32 old_b = src.getShaderInfo(b).material;
		g_settings->set("tone_mapping", "true");
		src.rebuildShaders();
		EXPECT_EQ(gl.driver->deleted, (std::vector<s32>{old_a, old_b}));
		EXPECT_EQ(src.getShaderInfo(a).name, "rebuilt_a");
		EXPECT_NE(src.getShaderInfo(a).material, old_a);
		EXPECT_NE(src.getShaderInfo(b).material, old_b);
		// The rebuild sees the changed settings.
		EXPECT_NE(gl.driver->programs.back().vertex.find("#define ENABLE_TONE_MAPPING 1\n"),
				std::string::npos);
		EXPECT_EQ(src.getShader("rebuilt_a", {}, video::EMT_SOLID), a);
		gl.driver->deleted.clear();
	}
	// The source deletes its materials and lets go of the request's setter
	// (the driver's recorded callbacks still hold theirs).
	EXPECT_EQ(gl.driver->deleted.size(), 2u);
	const s32 held_by_callbacks = setter->getReferenceCount() - 1;
	EXPECT_EQ(held_by_callbacks, 2);
	setter->drop();
}
