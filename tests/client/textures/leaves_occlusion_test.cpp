// Leaves whose tiles the alpha clip never cuts hide what lies behind them:
// the client's block culling counts them as a wall, from their textures'
// least alpha through the node visuals to the draw list, while the
// server's light-based view of the same map sees through them.
#include <gtest/gtest.h>

#include <memory>

#include "base/settings/settings.h"
#include "client/textures/node_visuals_fill.h"
#include "tests/client/mesh/client_map_fixture.h"
#include "tests/client/textures/node_visuals_doubles.h"
#include "world/nodes/node_visuals.h"

namespace
{

using vxtest::ClientMapFixture;

struct LeafWallCase
{
	const char *what;
	u8 least_alpha;
	u8 waving;
	bool culled;
};

// Leaves made the way the client makes them on joining a game.
content_t register_leaves(NodeDefManager &ndef, const LeafWallCase &c)
{
	vxtest::TileTextureTable textures;
	vxtest::NodeShaderTable shaders;
	textures.images = {{"leaf.png", {16, 16}}};
	textures.min_alphas["leaf.png"] = c.least_alpha;
	TextureSettings tsettings;
	tsettings.leaves_style = LEAVES_FANCY;

	ContentFeatures f;
	f.name = "test:leaves";
	f.drawtype = NDT_ALLFACES_OPTIONAL;
	f.alpha = ALPHAMODE_CLIP;
	f.waving = c.waving;
	f.light_propagates = true;
	f.sunlight_propagates = true;
	for (auto &tile : f.tiledef)
		tile.name = "leaf.png";
	f.visuals = std::make_unique<NodeVisuals>();
	updateNodeVisualTextures(*f.visuals, f, &textures, &shaders, nullptr, tsettings);
	return ndef.set(f.name, std::move(f));
}

TEST(LeavesOcclusion, OnlyLeavesNothingShowsThroughHideTheBlocksBehind)
{
	const LeafWallCase cases[] = {
			{"dense leaves", 230, 0, true},
			{"leaves the clip cuts holes in", 100, 0, false},
			{"waving leaves", 230, 2, false},
	};
	for (const char *culler : {"bfs", "loops"}) {
		for (const LeafWallCase &c : cases) {
			SCOPED_TRACE(testing::Message() << culler << ", " << c.what);
			ClientMapFixture f;
			g_settings->set("occlusion_culler", culler);
			const content_t leaves = register_leaves(f.nodes.ndef, c);
			f.meshed({0, 0, 0});
			// A wall of leaves a block thick, wide enough that no ray
			// slips round it.
			for (s16 y = -1; y <= 1; y++)
				for (s16 z = -1; z <= 1; z++)
					f.fill(f.meshed({1, y, z}), MapNode(leaves));
			f.meshed({3, 0, 0});
			f.cameraAtNode({8, 8, 8});
			f.map->updateDrawList();
			EXPECT_EQ(f.map->getDrawList().count(v3s16(3, 0, 0)), c.culled ? 0u : 1u);
			EXPECT_EQ(f.map->getDrawList().count(v3s16(0, 0, 0)), 1u);
			// Leaves let light through: the server's block selection,
			// which asks the same map by light, still sends the block.
			EXPECT_FALSE(f.map->isBlockOccluded(v3s16(48, 0, 0), v3s16(8, 8, 8), false));
		}
	}
}

TEST(LeavesOcclusion, NoclipInsideDenseLeavesTurnsOcclusionCullingOff)
{
	// Inside a mass of leaves no face stands between the camera and what
	// lies beyond: nothing may be culled for the leaves around it.
	for (bool noclip : {false, true}) {
		SCOPED_TRACE(noclip ? "noclip" : "no noclip");
		ClientMapFixture f;
		f.control.noclip_allowed = noclip;
		const content_t leaves = register_leaves(f.nodes.ndef, {"dense leaves", 230, 0, true});
		for (s16 x = 0; x <= 1; x++)
			for (s16 y = -1; y <= 1; y++)
				for (s16 z = -1; z <= 1; z++)
					f.fill(f.meshed({x, y, z}), MapNode(leaves));
		f.meshed({3, 0, 0});
		f.cameraAtNode({8, 8, 8});
		f.map->updateDrawList();
		EXPECT_EQ(f.map->getDrawList().count(v3s16(3, 0, 0)), noclip ? 1u : 0u);
	}
}

} // namespace
