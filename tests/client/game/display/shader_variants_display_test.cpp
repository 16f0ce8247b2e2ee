// Every variant of the shipped shaders that the program can ask for, built
// and linked by the driver itself (Mesa's llvmpipe) on the OpenGL 3 and the
// legacy driver, with the settings' switches off and then on, each driver in
// one window: a variant that does not build fails here at once, instead of
// leaving an object black or a model unseen in a game.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "client/game/game_shader_setters.h"
#include "client/render/rendering_engine.h"
#include "client/render/shader_source.h"
#include "engine/video/IVideoDriver.h"
#include "tests/support/global_settings.h"
#include "tests/support/program_folders.h"

namespace
{

struct VariantRequest
{
	std::string name;
	ShaderConstants constants;
	video::E_MATERIAL_TYPE base;
};

ShaderConstants featureConstants(bool array_texture, bool skinning)
{
	ShaderFeatures features;
	features.array_texture = array_texture;
	features.skinning = skinning;
	ShaderConstants constants;
	features.setConstants(constants);
	return constants;
}

// What the program's requesters ask for: tiles, objects, items and node
// entities by material kind with array textures where the driver samples
// them (objects also skinned), the model preview skinned, the HUD, sky and
// post-processing passes with the plain features, and the shadow passes.
std::vector<VariantRequest> requestableVariants(bool arrays)
{
	std::vector<VariantRequest> out;
	for (const char *name : {"nodes_shader", "object_shader", "inventory_shader"})
		for (u32 kind = TILE_MATERIAL_BASIC; kind <= TILE_MATERIAL_PLAIN_ALPHA; kind++)
			for (bool array : {false, true})
				for (bool skinning : {false, true}) {
					if ((array && !arrays) || (skinning && std::string(name) != "object_shader"))
						continue;
					ShaderConstants constants = featureConstants(array, skinning);
					constants["MATERIAL_TYPE"] = (s32)kind;
					out.push_back({name, constants, baseMaterialOf(kind)});
				}
	out.push_back({"fs_model_shader", featureConstants(false, true), video::EMT_TRANSPARENT_ALPHA_CHANNEL});
	for (const char *name : {"minimap_shader", "selection_shader"})
		out.push_back({name, featureConstants(false, false), video::EMT_TRANSPARENT_ALPHA_CHANNEL});
	for (const char *name : {"cloud_shader", "stars_shader"})
		out.push_back({name, {}, video::EMT_TRANSPARENT_ALPHA_CHANNEL});
	for (const char *name : {"extract_bloom", "volumetric_light", "bloom_downsample", "bloom_upsample",
				 "update_exposure", "fxaa", "second_stage"})
		out.push_back({name, featureConstants(false, false), video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF});
	ShaderConstants skinned;
	if (const u32 joints = RenderingEngine::get_video_driver()->getMaxJointTransforms()) {
		skinned["USE_SKINNING"] = (s32)1;
		skinned["MAX_JOINTS"] = (s32)joints;
	}
	out.push_back({"shadow/pass1", skinned, video::EMT_SOLID});
	out.push_back({"shadow/pass1_trans", {}, video::EMT_SOLID});
	if (arrays)
		for (const char *name : {"shadow/pass1", "shadow/pass1_trans"})
			out.push_back({name, {{"USE_ARRAY_TEXTURE", (s32)1}}, video::EMT_SOLID});
	out.push_back({"shadow/pass2", {}, video::EMT_SOLID});
	return out;
}

// The name and every constant of a request (the program's display name
// cuts long lists short).
std::string describe(const VariantRequest &r)
{
	std::string text = r.name;
	for (const auto &[key, value] : r.constants) {
		text += " " + key + "=";
		std::visit([&](auto v) { text += std::to_string(v); }, value);
	}
	return text + " over base material " + std::to_string(r.base);
}

// Settings that switch on every branch the constant setters have.
const std::pair<const char *, const char *> k_all_switches_on[] = {
	{"tone_mapping", "true"}, {"enable_dynamic_shadows", "true"}, {"shadow_map_color", "true"},
	{"shadow_poisson_filter", "true"}, {"shadow_filters", "2"}, {"enable_water_reflections", "true"},
	{"enable_translucent_foliage", "true"}, {"enable_bloom", "true"}, {"enable_bloom_debug", "true"},
	{"enable_auto_exposure", "true"}, {"antialiasing", "ssaa"}, {"debanding", "true"},
	{"enable_volumetric_lighting", "true"}, {"enable_waving_water", "true"},
	{"enable_waving_leaves", "true"}, {"enable_waving_plants", "true"},
};

class ShaderVariantsDisplay : public ::testing::TestWithParam<const char *>
{
};

TEST_P(ShaderVariantsDisplay, EveryRequestableVariantBuildsAndLinks)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	vxtest::GlobalSettings settings;
	vxtest::ProgramFolders folders;
	g_settings->set("video_driver", GetParam());
	g_settings->set("screen_w", "32");
	g_settings->set("screen_h", "32");
	g_settings->set("shader_path", std::string(VX_SOURCE_DIR) + "/client/shaders");
	RenderingEngine engine(nullptr);
	video::IVideoDriver *driver = RenderingEngine::get_video_driver();
	ASSERT_EQ(RenderingEngine::getVideoDriverInfo(driver->getDriverType()).name, GetParam());

	size_t built = 0;
	for (bool all_on : {false, true}) {
		if (all_on)
			for (const auto &[name, value] : k_all_switches_on)
				g_settings->set(name, value);
		// A source of its own for each round: a source keeps what it made
		// by the request, whatever the settings were.
		ShaderSource shaders;
		shaders.addShaderConstantSetter(std::make_unique<NodeShaderConstantSetter>());
		for (const VariantRequest &r : requestableVariants(shaders.supportsSampler2DArray())) {
			const std::string what = describe(r) +
					(all_on ? " with every switch on" : "") + " on " + GetParam();
			try {
				const u32 id = shaders.getShader(r.name, r.constants, r.base, nullptr);
				EXPECT_GE(shaders.getShaderInfo(id).material, 0) << what;
				built++;
			} catch (const ShaderException &e) {
				ADD_FAILURE() << what << ": " << e.what();
			}
		}
	}
	EXPECT_GT(built, 40u);
}

INSTANTIATE_TEST_SUITE_P(Drivers, ShaderVariantsDisplay, ::testing::Values("opengl3", "opengl"),
		[](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

} // namespace
