// Every shader folder shipped in client/shaders, behind the generated
// prelude of each dialect, through a reference compiler nobody here wrote
// (glslangValidator). A new shader is checked by dropping its folder in.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/render/shader_source.h"
#include "tests/support/global_settings.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace vxtest;

namespace
{

// Folder names below client/shaders that hold a vertex program; the
// driver's own built-in shaders (Engine) have no prelude.
std::vector<std::string> shipped_shader_names()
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
	std::sort(names.begin(), names.end());
	return names;
}

struct ShaderDialectCase
{
	ShaderDialect dialect;
	const char *label;
};

const ShaderDialectCase k_reference_dialects[] = {
	{ShaderDialect::Legacy, "#version 120"},
	{ShaderDialect::GL3, "#version 150"},
	{ShaderDialect::GLES3, "#version 300 es"},
	{ShaderDialect::GLES2, "#version 100"},
};

// Settings that switch on every branch the main constant setter has.
const std::vector<std::pair<const char *, const char *>> k_all_switches_on = {
	{"tone_mapping", "true"}, {"enable_dynamic_shadows", "true"}, {"shadow_map_color", "true"},
	{"enable_water_reflections", "true"}, {"enable_translucent_foliage", "true"},
	{"enable_bloom", "true"}, {"enable_bloom_debug", "true"}, {"enable_auto_exposure", "true"},
	{"antialiasing", "ssaa"}, {"enable_volumetric_lighting", "true"},
};

} // namespace

TEST(ShippedShaders, ReferenceCompilerAcceptsEveryDialect)
{
	const std::vector<std::string> names = shipped_shader_names();
	ASSERT_FALSE(names.empty());
	TempDir out;
	// What each written file is, for the failure message.
	std::vector<std::string> files, descriptions, texts;
	for (bool all_on : {false, true}) {
		GlobalSettings settings;
		if (all_on)
			for (const auto &[name, value] : k_all_switches_on)
				g_settings->set(name, value);
		g_settings->set("shader_path", std::string(VX_SOURCE_DIR) + "/client/shaders");
		std::vector<std::unique_ptr<IShaderConstantSetter>> setters;
		setters.push_back(std::make_unique<MainShaderConstantSetter>());
		for (const std::string &name : names) {
			SourceShaderCache sources;
			for (const ShaderDialectCase &d : k_reference_dialects) {
				for (auto base : {video::EMT_SOLID, video::EMT_TRANSPARENT_ALPHA_CHANNEL,
							 video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF}) {
					const GeneratedShaderTexts t =
							generateShaderTexts(d.dialect, name, {}, base, setters, sources);
					std::vector<std::pair<std::string, std::string>> stages = {
							{"vert", t.vertex}, {"frag", t.fragment}};
					if (!t.geometry.empty())
						stages.emplace_back("geom", t.geometry);
					for (const auto &[stage, text] : stages) {
						std::string file_name = name + "." + std::to_string(files.size()) + "." + stage;
						std::replace(file_name.begin(), file_name.end(), '/', '_');
						out.write(file_name, text);
						files.push_back(out.file(file_name));
						descriptions.push_back(name + " " + stage + " as " + d.label +
								" over base material " + std::to_string(base) +
								(all_on ? " with every switch on" : ""));
						texts.push_back(text);
					}
				}
			}
		}
	}
	// One run for all files: the compiler's start costs more than a shader.
	const ProcessResult r = run_process("glslangValidator", files);
	ASSERT_TRUE(r.exited) << "glslangValidator did not run (package glslang-tools)";
	if (r.exit_status != 0) {
		// Name each refused file with what it was made from.
		for (size_t i = 0; i < files.size(); ++i) {
			const size_t at = r.out.find(files[i] + "\n");
			if (at == std::string::npos)
				continue;
			const size_t next = r.out.find("\n" + out.path(), at + files[i].size());
			const std::string report = r.out.substr(at, next == std::string::npos ? std::string::npos : next - at);
			if (report.find("ERROR") != std::string::npos)
				ADD_FAILURE() << descriptions[i] << ":\n" << report << "\n" << texts[i];
		}
		FAIL() << "glslangValidator refused a shader:\n" << r.out << r.err;
	}
}

// The consumers ask for these by name: each must be shipped.
TEST(ShippedShaders, NamedShadersAreShipped)
{
	const std::vector<std::string> names = shipped_shader_names();
	for (const char *wanted : {"test_shader", "cloud_shader", "minimap_shader", "selection_shader",
			     "extract_bloom", "volumetric_light", "bloom_downsample", "bloom_upsample",
			     "update_exposure", "fxaa", "second_stage", "fs_model_shader", "shadow/pass1",
			     "shadow/pass1_trans", "shadow/pass2"})
		EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;
}

// Shaders that skin on the GPU (the model preview, objects and their shadow
// casters) are asked for with the skinning constants only where the driver
// has joint slots (the dialects with uniform blocks): that form is checked
// too.
TEST(ShippedShaders, SkinnedFormsCompile)
{
	GlobalSettings settings;
	g_settings->set("shader_path", std::string(VX_SOURCE_DIR) + "/client/shaders");
	std::vector<std::unique_ptr<IShaderConstantSetter>> setters;
	setters.push_back(std::make_unique<MainShaderConstantSetter>());
	const ShaderConstants skinned = {{"USE_SKINNING", (s32)1}, {"MAX_JOINTS", (s32)1024}};
	TempDir out;
	std::vector<std::string> files;
	SourceShaderCache sources;
	for (const char *name : {"fs_model_shader", "object_shader", "shadow/pass1"}) {
		for (ShaderDialect dialect : {ShaderDialect::GL3, ShaderDialect::GLES3}) {
			const GeneratedShaderTexts t = generateShaderTexts(dialect, name, skinned,
					video::EMT_TRANSPARENT_ALPHA_CHANNEL, setters, sources);
			ASSERT_NE(t.vertex.find("#define USE_SKINNING"), std::string::npos);
			const std::string base = "skinned." + std::to_string(files.size());
			out.write(base + ".vert", t.vertex);
			out.write(base + ".frag", t.fragment);
			files.push_back(out.file(base + ".vert"));
			files.push_back(out.file(base + ".frag"));
		}
	}
	const ProcessResult r = run_process("glslangValidator", files);
	ASSERT_TRUE(r.exited) << "glslangValidator did not run (package glslang-tools)";
	EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
}
