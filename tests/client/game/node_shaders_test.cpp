// The game's shader source behind the node visuals pass: tiles get real
// generated shaders (with the array-texture switch when they sample an
// array), and a shader that cannot be made leaves tiles plain with one
// error line.
#include <gtest/gtest.h>

#include "client/game/node_shaders.h"
#include "client/textures/node_visuals_fill.h"
#include "tests/client/render/render_fixture.h"
#include "tests/client/render/shader_files.h"
#include "tests/client/textures/node_visuals_doubles.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"
#include "world/nodes/node_visuals.h"
#include "world/nodes/nodedef.h"

using namespace vxtest;

namespace
{

class NoMeshesClient : public INodeVisualsClient
{
public:
	scene::IAnimatedMesh *getMesh(const std::string &, bool *) override { return nullptr; }
	scene::IMeshManipulator *getMeshManipulator() override { return nullptr; }
	void showUpdateProgressTexture(void *, float) override {}
};

} // namespace

TEST(GameNodeShaders, TilesTakeGeneratedShadersWithTheArraySwitch)
{
	GlobalSettings settings;
	EngineOverRecordingDriver gpu(video::EDT_OPENGL3);
	ShaderFolders folders;
	folders.write(k_nodes_shader_name, k_plain_vertex, k_plain_fragment);
	ShaderSource shaders;
	GameNodeShaders node_shaders(shaders);
	ASSERT_TRUE(node_shaders.supportsSampler2DArray());

	const u32 single = node_shaders.getNodeShader(k_nodes_shader_name, TILE_MATERIAL_BASIC,
			NDT_NORMAL, false);
	const u32 array = node_shaders.getNodeShader(k_nodes_shader_name, TILE_MATERIAL_BASIC,
			NDT_NORMAL, true);
	ASSERT_NE(single, 0u);
	ASSERT_NE(array, 0u);
	EXPECT_NE(single, array);
	// The draw type makes no shader of its own.
	EXPECT_EQ(node_shaders.getNodeShader(k_nodes_shader_name, TILE_MATERIAL_BASIC,
			NDT_ALLFACES, true), array);
	ASSERT_EQ(gpu.driver->programs.size(), 2u);
	EXPECT_EQ(gpu.driver->programs[0].fragment.find("USE_ARRAY_TEXTURE"), std::string::npos);
	EXPECT_NE(gpu.driver->programs[1].fragment.find("#define USE_ARRAY_TEXTURE 1"),
			std::string::npos);
	EXPECT_NE(gpu.driver->programs[1].fragment.find("#define MATERIAL_TYPE 0"),
			std::string::npos);
	EXPECT_EQ(node_shaders.getShaderInfo(array).material, 101);

	// The whole pass through the adapter: a cube's tiles carry an opaque
	// node shader made for them.
	NodeDefManager ndef;
	ContentFeatures cube;
	cube.name = "probe:cube";
	cube.drawtype = NDT_NORMAL;
	for (TileDef &td : cube.tiledef)
		td.name = "probe_cube.png";
	ndef.set("probe:cube", std::move(cube));
	TileTextureTable textures;
	textures.images["probe_cube.png"] = core::dimension2d<u32>(16, 16);
	NoMeshesClient client;
	NodeVisualsSources sources;
	sources.tsrc = &textures;
	sources.shdsrc = &node_shaders;
	TextureSettings tsettings;
	fillNodeVisuals(&ndef, &client, sources, tsettings, 0, nullptr);
	const TileLayer &layer = ndef.get("probe:cube").visuals->tiles[0].layers[0];
	EXPECT_EQ(layer.material_type, TILE_MATERIAL_OPAQUE);
	ASSERT_NE(layer.shader_id, 0u);
	EXPECT_EQ(node_shaders.getShaderInfo(layer.shader_id).name, k_nodes_shader_name);
	ASSERT_EQ(gpu.driver->programs.size(), 3u);
	EXPECT_NE(gpu.driver->programs[2].fragment.find("#define MATERIAL_TYPE 6"),
			std::string::npos);
}

TEST(GameNodeShaders, MissingShaderLeavesTilesPlainWithOneLine)
{
	GlobalSettings settings;
	EngineOverRecordingDriver gpu(video::EDT_OPENGL3);
	ShaderFolders folders;
	ShaderSource shaders;
	GameNodeShaders node_shaders(shaders);
	LogCapture log(LL_ERROR);
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(node_shaders.getNodeShader("absent_node_shader", TILE_MATERIAL_ALPHA,
				NDT_GLASSLIKE, i == 1), 0u);
	}
	EXPECT_EQ(log.count("shader \"absent_node_shader\" cannot be made"), 1u);
	EXPECT_TRUE(gpu.driver->programs.empty());
}
