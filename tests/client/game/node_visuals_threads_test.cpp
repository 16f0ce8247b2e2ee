// Node visuals are complete before the mesh workers start and only read
// afterwards: two workers mesh 100 blocks of four kinds of node while the
// main thread reads the same records the way drawing does (animation
// frames, material options, palette colours). Run under ThreadSanitizer
// too, where any write to the records after the pass would show.
#include <gtest/gtest.h>

#include <set>

#include "client/core/mesh_update_manager.h"
#include "client/mesh/block_mesh.h"
#include "client/textures/node_visuals_fill.h"
#include "engine/video/SMaterial.h"
#include "tests/client/mesh/texture_source_stub.h"
#include "tests/client/textures/node_visuals_doubles.h"
#include "tests/support/test_map.h"
#include "tests/support/wait.h"
#include "world/nodes/node_visuals.h"

namespace
{

// What the workers ask of the shader source; holds no state, so only the
// visuals are shared between the threads.
class StatelessWorkerShaders : public IShaderSource
{
public:
	ShaderInfo getShaderInfo(u32 id) override
	{
		ShaderInfo info;
		info.material = (s32)id;
		return info;
	}
};

class QuietVisualsClient : public INodeVisualsClient
{
public:
	scene::IAnimatedMesh *getMesh(const std::string &, bool *) override { return nullptr; }
	scene::IMeshManipulator *getMeshManipulator() override { return nullptr; }
	void showUpdateProgressTexture(void *, float) override {}
};

ContentFeatures threaded_node(const std::string &name, NodeDrawType drawtype,
		const std::string &texture)
{
	ContentFeatures f;
	f.name = name;
	f.drawtype = drawtype;
	f.paramtype = CPT_LIGHT;
	for (TileDef &td : f.tiledef)
		td.name = texture;
	return f;
}

} // namespace

TEST(NodeVisualsThreads, WorkersMeshWhileTheMainThreadReads)
{
	vxtest::MapGameDef game;
	vxtest::TestMap map(&game);
	ContentFeatures stone = threaded_node("threads:stone", NDT_NORMAL, "strip.png");
	stone.tiledef[0].animation.type = TAT_VERTICAL_FRAMES;
	stone.tiledef[0].animation.vertical_frames = {16, 16, 1.0f};
	stone.tiledef_overlay[1].name = "ore.png";
	ContentFeatures leaves = threaded_node("threads:leaves", NDT_ALLFACES_OPTIONAL, "leaf.png");
	leaves.waving = 2;
	ContentFeatures water = threaded_node("threads:water", NDT_LIQUID, "water.png");
	water.liquidtype = LIQUID_SOURCE;
	ContentFeatures glass = threaded_node("threads:glass", NDT_GLASSLIKE, "glass.png");
	glass.paramtype2 = CPT2_COLOR;
	glass.palette_name = "pal.png";
	const content_t kinds[] = {game.node(std::move(stone)), game.node(std::move(leaves)),
			game.node(std::move(water)), game.node(std::move(glass))};

	vxtest::TileTextureTable pass_textures;
	pass_textures.images = {{"strip.png", {16, 64}}, {"ore.png", {16, 16}},
			{"leaf.png", {16, 16}}, {"water.png", {16, 16}}, {"glass.png", {16, 16}},
			{"no_texture.png", {16, 16}}};
	pass_textures.palettes["pal.png"] = Palette(256, video::SColor(0xff336699));
	vxtest::NodeShaderTable pass_shaders;
	QuietVisualsClient client;
	NodeVisualsSources sources;
	sources.tsrc = &pass_textures;
	sources.shdsrc = &pass_shaders;
	sources.driver_array_layers = 16;
	fillNodeVisuals(game.ndef(), &client, sources, TextureSettings(), 65535, nullptr);

	std::vector<v3s16> queued;
	for (s16 z = 0; z < 5; z++)
	for (s16 y = 0; y < 4; y++)
	for (s16 x = 0; x < 5; x++) {
		const v3s16 p(x, y, z);
		map.makeBlock(p, MapNode(kinds[(x + y + z) % 4]));
		queued.push_back(p);
	}

	StatelessWorkerShaders worker_shaders;
	vxtest::TextureSourceStub worker_textures;
	MeshUpdateManager meshes(2);
	MeshInputSettings input;
	input.ndef = game.getNodeDefManager();
	input.grid = MeshGrid(1);
	input.shdrsrc = &worker_shaders;
	input.tsrc = &worker_textures;
	meshes.setMeshInput(input);
	for (const v3s16 &p : queued)
		meshes.updateBlock(&map, p, false, false);
	meshes.start();

	std::set<v3s16> done;
	size_t with_mesh = 0;
	f32 animation_time = 0.0f;
	const NodeDefManager *ndef = game.getNodeDefManager();
	ASSERT_TRUE(vxtest::wait_until([&] {
		// One "frame": every record read the way the drawing code reads it.
		for (content_t c : kinds) {
			const ContentFeatures &f = ndef->get(c);
			for (const TileSpec &tile : f.visuals->tiles) {
				for (const TileLayer &layer : tile.layers) {
					video::SMaterial material;
					layer.applyMaterialOptions(material);
					AnimationInfo(layer).updateTexture(material, animation_time);
				}
			}
			(void)f.visuals->getColor(f, (u8)c);
		}
		animation_time += 0.016f;
		MeshUpdateResult r;
		while (meshes.getNextResult(r)) {
			done.insert(r.p);
			with_mesh += r.mesh != nullptr;
			for (MapBlock *b : r.map_blocks)
				b->dropRef();
			r = MeshUpdateResult();
		}
		return done.size() == queued.size();
	}));
	meshes.stop();
	meshes.wait();
	EXPECT_EQ(with_mesh, queued.size());
	// The animated stone face kept its four frames through it all.
	const TileLayer &animated = ndef->get(kinds[0]).visuals->tiles[0].layers[0];
	ASSERT_NE(animated.frames, nullptr);
	EXPECT_EQ(animated.frames->size(), 4u);
}
