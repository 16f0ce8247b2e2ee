// The client map: camera flags and cached settings, the draw list of both
// culling strategies over small synthetic maps, and the renderer's merge
// cache, counted through a driver that records what it is asked to draw.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/profiler.h"
#include "client/mesh/block_mesh.h"
#include "client/mesh/client_map.h"
#include "client/mesh/map_camera.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/video/IMaterialRenderer.h"
#include "engine/video/null_driver.h"
#include "tests/client/mesh/client_map_fixture.h"
#include "tests/client/mesh/cube_test_nodes.h"
#include "tests/engine/scene/scene_test_nodes.h"
#include "tests/support/test_gamedef.h"
#include "world/block/mapblock.h"
#include "world/map/mapsector.h"

namespace
{

using vxtest::CubeTestNodes;
using vxtest::ClientMapSettings;
using vxtest::ClientMapCountingDriver;
using vxtest::ClientMapTestHost;
using vxtest::ClientMapTestCamera;
using vxtest::ClientMapGameDef;
using vxtest::ClientMapFixture;
using vxtest::lone_node_mesh;

float profiled(const char *name)
{
	return g_profiler->getValue(name);
}

void rebuild(ClientMap &map)
{
	g_profiler->clear();
	map.updateDrawList();
}

/*
	Camera and settings
*/

TEST(ClientMapCamera, StaleFlagsFollowNodeAndBlockCrossings)
{
	struct FlagCase
	{
		const char *what;
		v3f from, to;
		v3s16 offset_to;
		bool draw_list_stale, order_stale;
	};
	const FlagCase cases[] = {
		{"within a node", {12, 12, 12}, {14, 13, 11}, {0, 0, 0}, false, false},
		{"across a node inside a block", {12, 12, 12}, {22, 12, 12}, {0, 0, 0}, false, true},
		{"across a block boundary", {152, 12, 12}, {162, 12, 12}, {0, 0, 0}, true, true},
		{"offset by a block, same position", {12, 12, 12}, {12, 12, 12}, {16, 0, 0}, true,
				true},
	};
	for (const FlagCase &c : cases) {
		SCOPED_TRACE(c.what);
		ClientMapFixture f;
		f.map->updateCamera(c.from, {0, 0, 1}, 1.0f, {0, 0, 0}, video::SColor(0xFFFFFFFF));
		f.map->updateDrawList();
		f.map->renderMap(nullptr, 16); // clears the order flag
		ASSERT_FALSE(f.map->isDrawListStale());
		ASSERT_FALSE(f.map->isTransparentOrderStale());
		f.map->updateCamera(c.to, {0, 0, 1}, 1.0f, c.offset_to, video::SColor(0xFFFFFFFF));
		EXPECT_EQ(f.map->isDrawListStale(), c.draw_list_stale);
		EXPECT_EQ(f.map->isTransparentOrderStale(), c.order_stale);
	}
}

TEST(ClientMapCamera, OffsetChangeEmptiesTheMergeCache)
{
	ClientMapFixture f;
	ClientMapCountingDriver driver;
	f.meshed({0, 0, 0});
	f.meshed({1, 0, 0});
	f.cameraAtNode({8, 8, -40});
	f.map->updateDrawList();
	f.map->renderMap(&driver, 8);
	ASSERT_EQ(f.map->getMergedBuffers().size(), 1u);
	// Same offset: the cache stays.
	f.cameraAtNode({9, 8, -40});
	EXPECT_EQ(f.map->getMergedBuffers().size(), 1u);
	f.map->updateCamera(v3f(90, 80, -400), {0, 0, 1}, 1.2f, {0, 0, 200},
			video::SColor(0xFFFFFFFF));
	EXPECT_TRUE(f.map->getMergedBuffers().empty());
}

TEST(ClientMapCamera, SettingsAreReadWithTheirClamps)
{
	struct SettingCase
	{
		const char *key, *value;
		bool loops;
		u16 sort_distance;
	};
	const SettingCase cases[] = {
		{"occlusion_culler", "loops", true, 16},
		{"occlusion_culler", "LOOPS", false, 16},
		{"occlusion_culler", "bfs", false, 16},
		{"occlusion_culler", "#!garbage", false, 16},
		{"transparency_sorting_distance", "-5", false, 0},
		{"transparency_sorting_distance", "70000", false, 65535},
		{"transparency_sorting_distance", "40", false, 40},
		// Not a key of the map: nothing changes.
		{"viewing_range", "5", false, 16},
	};
	for (const SettingCase &c : cases) {
		SCOPED_TRACE(std::string(c.key) + "=" + c.value);
		ClientMapFixture f;
		g_settings->set(c.key, c.value);
		EXPECT_EQ(f.map->getCachedSettings().loops_culler, c.loops);
		EXPECT_EQ(f.map->getCachedSettings().sort_distance, c.sort_distance);
	}
	// A map gone no longer hears the settings.
	{
		ClientMapFixture f;
		f.map.reset();
		g_settings->set("occlusion_culler", "loops");
	}
}

TEST(ClientMapCamera, RegistersForSolidAndTransparentPassesOnlyWhenVisible)
{
	ClientMapSettings settings;
	vxtest::TestGameDef game(vxtest::TestGameDef::CLIENT);
	ClientMapTestHost host;
	MapDrawControl control;
	scenetest::RecordingSceneManager smgr;
	ClientMap *map = new ClientMap(&game, &host, &smgr, control, 666);
	EXPECT_EQ(map->getParent(), smgr.getRootSceneNode());
	EXPECT_EQ(map->getName(), std::optional<std::string>("ClientMap"));

	map->OnRegisterSceneNode();
	ASSERT_EQ(smgr.Registered.size(), 2u);
	EXPECT_EQ(smgr.Registered[0].second, scene::RENDER_PASS_SOLID);
	EXPECT_EQ(smgr.Registered[1].second, scene::RENDER_PASS_TRANSPARENT);

	smgr.Registered.clear();
	map->setVisible(false);
	map->OnRegisterSceneNode();
	EXPECT_TRUE(smgr.Registered.empty());
	map->remove();
	map->drop();
}

TEST(ClientMapCamera, SceneManagerDrawsBothPassesThroughTheMap)
{
	ClientMapFixture f;
	ClientMapCountingDriver driver;
	scene::ISceneManager *smgr = scene::createSceneManager(&driver, nullptr);
	ClientMap *map = new ClientMap(&f.game, &f.host, smgr, f.control, 666);
	map->emergeSector(v2s16(0, 0))->createBlankBlock(0)->m_mesh =
			lone_node_mesh(f.nodes.ndef, f.plain);
	map->emergeSector(v2s16(1, 0))->createBlankBlock(0)->m_mesh =
			lone_node_mesh(f.nodes.ndef, f.nodes.water);
	map->updateCamera(v3f(160, 80, 0), {0, 0, 1}, 1.2f, {0, 0, 0}, video::SColor(0xFFFFFFFF));
	map->updateDrawList();
	ASSERT_EQ(map->getDrawList().size(), 2u);
	smgr->drawAll();
	// The solid pass draws the plain cube, the transparent pass the water's
	// sorted ranges.
	EXPECT_FALSE(driver.drawn.empty());
	EXPECT_GE(driver.partial_draws, 1u);
	map->remove();
	map->drop();
	smgr->drop();
}

/*
	Draw list
*/

TEST(ClientMapDrawList, ComparerPutsFarthestFirstWithoutWrapping)
{
	// 200 and 2000 blocks away: 16-bit squares would wrap and put these
	// among the near blocks.
	ClientMap::DrawList list(ClientMap::MapBlockComparer(v3s16(0, 0, 0)));
	const v3s16 positions[] = {{1, 0, 0}, {0, 0, -200}, {2000, 0, 0}, {-2000, 5, 0},
		{200, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
	for (const v3s16 &p : positions)
		list.emplace(p, nullptr);
	ASSERT_EQ(list.size(), std::size(positions));
	std::vector<v3s16> order;
	for (const auto &e : list)
		order.push_back(e.first);
	const std::vector<v3s16> expected = {{-2000, 5, 0}, {2000, 0, 0}, {200, 0, 0},
		{0, 0, -200}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}};
	EXPECT_EQ(order, expected);
}

TEST(ClientMapDrawList, EmptyMapDrawsNothingWithEitherStrategy)
{
	for (const char *culler : {"bfs", "loops"}) {
		SCOPED_TRACE(culler);
		ClientMapFixture f;
		g_settings->set("occlusion_culler", culler);
		f.cameraAtNode({8, 8, 8});
		rebuild(*f.map);
		EXPECT_TRUE(f.map->getDrawList().empty());
		EXPECT_EQ(profiled("MapBlocks drawn [#]"), 0.0f);
		std::vector<v3s16> with_meshes{{1, 2, 3}};
		f.map->getBlocksWithMeshes(with_meshes);
		EXPECT_TRUE(with_meshes.empty());
	}
}

// A 3 x 3 x 3 grid of meshed blocks around the camera block; the centre's
// neighbours have the given solid sides.
struct GridCase
{
	const char *what;
	const char *culler;
	u16 cell_size;
	u8 neighbour_sides;
	bool raytraced;
	u32 drawn;
};

TEST(ClientMapDrawList, SolidSidesStopTheFloodOnlyWhileOcclusionCullingIsOn)
{
	const GridCase cases[] = {
		{"open grid, flood", "bfs", 1, 0x00, false, 125},
		{"open grid, loop", "loops", 1, 0x00, false, 125},
		// The camera's block and its six face neighbours are drawn: the
		// flood reaches edges, corners and the outer shell only through
		// those closed faces.
		{"closed ring, flood", "bfs", 1, 0x3F, false, 7},
		// The loop strategy does not follow sides.
		{"closed ring, loop", "loops", 1, 0x3F, false, 125},
		// Cells of four blocks: occlusion culling is off.
		{"closed ring, cell size 4", "bfs", 4, 0x3F, false, 0},
	};
	for (const GridCase &c : cases) {
		SCOPED_TRACE(c.what);
		ClientMapFixture f(c.cell_size);
		g_settings->set("occlusion_culler", c.culler);
		g_settings->setBool("enable_raytraced_culling", c.raytraced);
		if (c.cell_size == 1) {
			for (s16 z = -2; z <= 2; z++)
				for (s16 y = -2; y <= 2; y++)
					for (s16 x = -2; x <= 2; x++) {
						const bool ring = std::max({std::abs(x), std::abs(y), std::abs(z)}) == 1;
						f.meshed({x, y, z}, ring ? c.neighbour_sides : 0);
					}
			f.cameraAtNode({8, 8, 8});
			rebuild(*f.map);
			EXPECT_EQ(f.map->getDrawList().size(), c.drawn);
			EXPECT_EQ(profiled("MapBlocks drawn [#]"), (float)c.drawn);
			continue;
		}
		// Cell size 4: a closed cell around the camera's and one beyond.
		f.meshed({0, 0, 0}, 0x3F);
		f.meshed({4, 0, 0}, 0x3F);
		f.meshed({8, 0, 0}, 0);
		f.cameraAtNode({8, 8, 8});
		rebuild(*f.map);
		EXPECT_EQ(f.map->getDrawList().size(), 3u);
		EXPECT_EQ(profiled("MapBlocks sides skipped [#]"), 0.0f);
	}
}

TEST(ClientMapDrawList, NoclipInsideASolidNodeTurnsOcclusionCullingOff)
{
	for (bool in_stone : {false, true}) {
		SCOPED_TRACE(in_stone ? "camera inside stone" : "camera inside air");
		ClientMapFixture f;
		g_settings->setBool("enable_raytraced_culling", false);
		f.control.noclip_allowed = true;
		f.meshed({0, 0, 0}, 0x3F);
		f.meshed({1, 0, 0}, 0x00);
		f.meshed({2, 0, 0}, 0x00);
		if (in_stone)
			f.block({0, 0, 0})->setNode(v3s16(8, 8, 8), MapNode(f.nodes.stone));
		f.cameraAtNode({8, 8, 8});
		rebuild(*f.map);
		// The camera's own cell crosses all its open sides; its mask only
		// counts while occlusion culling is on.
		EXPECT_EQ(f.map->getDrawList().size(), in_stone ? 3u : 1u);
	}
}

TEST(ClientMapDrawList, UnlimitedRangeDrawsEveryLoadedBlock)
{
	ClientMapFixture f(1, 20.0f);
	f.meshed({0, 0, 0});
	f.meshed({40, 0, 0});
	f.meshed({-300, 2, 7});
	f.block({5, 5, 5}); // loaded, no mesh
	f.cameraAtNode({8, 8, 8});
	rebuild(*f.map);
	EXPECT_EQ(f.map->getDrawList().size(), 1u);

	f.control.unlimited_range = true;
	// 200 and 2,000 blocks away: the list keeps both, farthest first.
	f.meshed({200, 0, 0});
	f.meshed({1800, -900, 0}); // about 2,012 blocks
	rebuild(*f.map);
	EXPECT_EQ(f.drawn(), (std::vector<v3s16>{{1800, -900, 0}, {-300, 2, 7}, {200, 0, 0},
					     {40, 0, 0}, {0, 0, 0}}));
	EXPECT_EQ(profiled("MapBlocks in range [#]"), 6.0f);
	EXPECT_EQ(profiled("MapBlocks loaded [#]"), 6.0f);
	// Blocks without meshes are held, not drawn.
	EXPECT_EQ(f.map->getHeldBlocks().size(), 1u);
	EXPECT_EQ(f.block({5, 5, 5})->refCount(), 1);
}

TEST(ClientMapDrawList, LoopHoldsTheBlocksOfADrawnCell)
{
	// Two-block cells: the cell's mesh lives in its lowest block, which is
	// drawn; the other blocks in view are held so they stay loaded, each
	// with one reference however often the list is rebuilt.
	ClientMapFixture f(2);
	g_settings->set("occlusion_culler", "loops");
	MapBlock *lowest = f.meshed({0, 0, 0});
	MapBlock *upper = f.block({1, 1, 1});
	f.meshed({2, 0, 0});
	f.cameraAtNode({8, 8, 8});
	rebuild(*f.map);
	EXPECT_EQ(f.drawn(), (std::vector<v3s16>{{2, 0, 0}, {0, 0, 0}}));
	EXPECT_EQ(f.map->getHeldBlocks(), (std::vector<MapBlock *>{upper}));
	EXPECT_EQ(lowest->refCount(), 1);
	EXPECT_EQ(upper->refCount(), 1);
	rebuild(*f.map);
	EXPECT_EQ(upper->refCount(), 1);
}

TEST(ClientMapDrawList, BlocksBehindTheCameraAreFrustumCulled)
{
	struct FrustumCase
	{
		const char *culler;
		v3s16 offset;
	};
	// The offset moves the scene's origin; what is culled stays the same.
	const FrustumCase cases[] = {
		{"bfs", {0, 0, 0}}, {"loops", {0, 0, 0}}, {"bfs", {200, 0, -200}}, {"loops", {0, 200, 0}}};
	for (const FrustumCase &c : cases) {
		SCOPED_TRACE(c.culler);
		ClientMapFixture f;
		g_settings->set("occlusion_culler", c.culler);
		f.meshed({0, 0, 0});
		f.meshed({0, 0, 3});
		f.meshed({0, 0, -3});
		f.meshed({4, 0, 0});
		// Beside the middle node of its block, not in it: from inside a
		// cube every face looks away and its block has nothing to draw.
		ClientMapTestCamera camera(v3f(60, 60, 40), v3f(60, 60, 1000), c.offset);
		f.map->setCamera(&camera);
		f.map->updateCamera(v3f(60, 60, 40), v3f(0, 0, 1), 1.2f, c.offset,
				video::SColor(0xFFFFFFFF));
		rebuild(*f.map);
		EXPECT_EQ(f.drawn(), (std::vector<v3s16>{{0, 0, 3}, {0, 0, 0}}));
		EXPECT_GE(profiled("MapBlocks frustum culled [#]"), 2.0f);

		// The renderer culls again against the same planes (no margin).
		ClientMapCountingDriver driver;
		g_profiler->clear();
		f.map->renderMap(&driver, 8);
		EXPECT_EQ(profiled("renderMap(SOLID): merged buffers [#]"), 2.0f);
		EXPECT_EQ(driver.drawn.size(), 1u);
		f.map->setCamera(nullptr);
	}
}

TEST(ClientMapDrawList, BlocksHiddenBehindAWallAreOcclusionCulled)
{
	for (const char *culler : {"bfs", "loops"}) {
		SCOPED_TRACE(culler);
		ClientMapFixture f;
		g_settings->set("occlusion_culler", culler);
		f.meshed({0, 0, 0});
		MapBlock *wall = f.meshed({1, 0, 0});
		f.fill(wall, MapNode(f.nodes.stone));
		// Walls above and below and beside, so no ray slips round.
		for (s16 y = -1; y <= 1; y++)
			for (s16 z = -1; z <= 1; z++)
				f.fill(f.meshed({1, y, z}), MapNode(f.nodes.stone));
		f.meshed({3, 0, 0});
		f.cameraAtNode({8, 8, 8});
		rebuild(*f.map);
		EXPECT_EQ(f.map->getDrawList().count(v3s16(3, 0, 0)), 0u);
		EXPECT_GE(profiled("MapBlocks occlusion culled [#]"), 1.0f);
		EXPECT_EQ(f.map->getDrawList().count(v3s16(0, 0, 0)), 1u);
	}
}

TEST(ClientMapDrawList, MeshOcclusionBySize)
{
	ClientMapFixture f(2);
	MapBlock *target = f.meshed({2, 0, 0});
	f.meshed({3, 0, 0});
	// Size 1 is the map's own block test.
	for (const v3s16 cam : {v3s16(8, 8, 8), v3s16(40, 8, 8), v3s16(-50, 30, 8)})
		EXPECT_EQ(f.map->isMeshOccluded(target, 1, cam),
				f.map->isBlockOccluded(v3s16(32, 0, 0), cam, false));
	// A camera inside the cell sees it; one outside with only air between
	// sees its facing layer.
	EXPECT_TRUE(f.map->isMeshOccluded(target, 2, v3s16(40, 8, 8)));
	EXPECT_FALSE(f.map->isMeshOccluded(target, 2, v3s16(20, 8, 8)));
	// A stone wall three blocks thick between: every facing block is
	// hidden. (Rays stop a block short of their target, so the wall must
	// lie well before it.)
	for (s16 x = -1; x <= 1; x++)
		for (s16 y = -1; y <= 2; y++)
			for (s16 z = -1; z <= 2; z++)
				f.fill(f.block({x, y, z}), MapNode(f.nodes.stone));
	EXPECT_TRUE(f.map->isMeshOccluded(target, 2, v3s16(-40, 8, 8)));
	EXPECT_TRUE(f.map->isMeshOccluded(target, 1, v3s16(-40, 8, 8)));
}

TEST(ClientMapDrawList, HostileCameraAndRangesStayBounded)
{
	struct HostileCase
	{
		const char *what;
		v3f pos;
		f32 range;
	};
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	const HostileCase cases[] = {
		{"NaN position", {nan, nan, nan}, 200.0f},
		{"near +31000", {310000, 310000, 310000}, 200.0f},
		{"near -31000", {-310000, -310000, -310000}, 200.0f},
		{"range 0", {80, 80, 80}, 0.0f},
		{"range 1e9", {80, 80, 80}, 1e9f},
		{"NaN range", {80, 80, 80}, nan},
	};
	for (const HostileCase &c : cases) {
		SCOPED_TRACE(c.what);
		ClientMapFixture f(1, c.range);
		f.meshed({0, 0, 0});
		f.meshed({1937, 1937, 1937});
		f.meshed({-1937, -1937, -1937});
		f.map->updateCamera(c.pos, {0, 0, 1}, 1.2f, {0, 0, 0}, video::SColor(0xFFFFFFFF));
		rebuild(*f.map);
		EXPECT_LE(f.map->getDrawList().size(), 3u);
		// A flood visits each cell of its box at most once.
		EXPECT_LE(profiled("MapBlocks examined [#]"), 50.0f * 50.0f * 50.0f);
		f.map->touchMapBlocks();
	}
}

TEST(ClientMapDrawList, TouchKeepsBlocksInRangeLoaded)
{
	ClientMapFixture f(1, 40.0f);
	MapBlock *near_block = f.meshed({1, 0, 0});
	MapBlock *bare = f.block({0, 1, 0});
	MapBlock *far_block = f.meshed({9, 0, 0});
	for (MapBlock *b : {near_block, bare, far_block})
		b->addUsageTime(30.0f);
	f.cameraAtNode({8, 8, 8});
	g_profiler->clear();
	f.map->touchMapBlocks();
	EXPECT_EQ(near_block->getUsageTime(), 0.0f);
	EXPECT_EQ(bare->getUsageTime(), 0.0f);
	EXPECT_EQ(far_block->getUsageTime(), 30.0f);
	EXPECT_EQ(profiled("MapBlocks in range [#]"), 2.0f);
	EXPECT_EQ(profiled("MapBlocks loaded [#]"), 3.0f);
	// The loop strategy resets the timers itself: touching does nothing.
	g_settings->set("occlusion_culler", "loops");
	near_block->addUsageTime(5.0f);
	f.map->touchMapBlocks();
	EXPECT_EQ(near_block->getUsageTime(), 5.0f);
}

TEST(ClientMapDrawList, BlocksWithMeshesNearestFirstAtAnyDistance)
{
	ClientMapFixture f;
	f.meshed({2000, 0, 0});
	f.meshed({0, 0, 1});
	f.meshed({200, 0, 0});
	f.block({1, 0, 0}); // no mesh
	f.cameraAtNode({8, 8, 8});
	std::vector<v3s16> out;
	f.map->getBlocksWithMeshes(out);
	EXPECT_EQ(out, (std::vector<v3s16>{{0, 0, 1}, {200, 0, 0}, {2000, 0, 0}}));
}

TEST(ClientMapDrawList, DrawListHoldsOneReferencePerBlock)
{
	ClientMapFixture f;
	MapBlock *b = f.meshed({0, 0, 0});
	f.cameraAtNode({8, 8, 8});
	f.map->updateDrawList();
	EXPECT_EQ(b->refCount(), 1);
	f.map->updateDrawList();
	EXPECT_EQ(b->refCount(), 1);
	f.map.reset();
}

/*
	Merging and rendering
*/

scene::CMeshBuffer<video::S3DVertex> *quad_buffer(u32 vertices, s32 material_type = 0)
{
	auto *buf = new scene::CMeshBuffer<video::S3DVertex>();
	buf->Material.MaterialType = material_type;
	for (u32 i = 0; i < vertices; i++)
		buf->Vertices->Data.push_back(video::S3DVertex(v3f((f32)i, 0, 0), v3f(0, 1, 0),
				video::SColor(0xFFFFFFFF), v2f(0, 0)));
	for (u32 i = 0; i + 2 < vertices; i += 3)
		buf->Indices->Data.insert(buf->Indices->Data.end(), {(u16)i, (u16)(i + 1), (u16)(i + 2)});
	return buf;
}

struct MergeFixture
{
	std::vector<scene::CMeshBuffer<video::S3DVertex> *> owned;
	MeshBufListMaps::MaterialList list;
	MergedBufferCache cache;
	std::vector<DrawDescriptor> order;
	BlockTranslation translate{MeshGrid(1), v3s16(0, 0, 0)};

	void add(v3s16 block, u32 vertices)
	{
		owned.push_back(quad_buffer(vertices));
		list.emplace_back(block, owned.back());
	}
	u32 run(u32 min_vertices = 300)
	{
		order.clear();
		return transformBuffersToDrawOrder(list, order, translate, cache, min_vertices, nullptr);
	}
	~MergeFixture()
	{
		for (auto &e : cache)
			e.second.drop();
		for (auto *b : owned)
			b->drop();
	}
};

TEST(ClientMapMerge, OneSmallBufferIsDrawnInPlace)
{
	MergeFixture m;
	m.add({1, 0, 0}, 100);
	m.add({2, 0, 0}, 400);
	EXPECT_EQ(m.run(), 0u);
	ASSERT_EQ(m.order.size(), 2u);
	EXPECT_TRUE(m.cache.empty());
	// Reverse list order, each with its block translation; the first sets
	// the material.
	EXPECT_EQ(m.order[0].buffer, m.owned[1]);
	EXPECT_EQ(m.order[0].translation, v3f(320, 0, 0));
	EXPECT_FALSE(m.order[0].reuse_material);
	EXPECT_EQ(m.order[1].translation, v3f(160, 0, 0));
	EXPECT_TRUE(m.order[1].reuse_material);
}

TEST(ClientMapMerge, TwoSmallBuffersMergeOnceAndHitNextFrame)
{
	MergeFixture m;
	m.add({0, 0, 0}, 100);
	m.add({1, 0, 0}, 150);
	buffer_transform_stats = BufferTransformStats();
	EXPECT_EQ(m.run(), 2u);
	ASSERT_EQ(m.order.size(), 1u);
	EXPECT_EQ(m.order[0].translation, v3f(0, 0, 0));
	scene::IMeshBuffer *merged = m.order[0].buffer;
	EXPECT_EQ(merged->getVertexCount(), 250u);
	// The second block's vertices carry its translation.
	const auto *v = static_cast<const video::S3DVertex *>(merged->getVertexBuffer()->getData());
	bool shifted_seen = false;
	for (u32 i = 0; i < 250; i++)
		shifted_seen |= v[i].Pos.X >= 160.0f;
	EXPECT_TRUE(shifted_seen);

	EXPECT_EQ(m.run(), 2u);
	ASSERT_EQ(m.order.size(), 1u);
	EXPECT_EQ(m.order[0].buffer, merged);
	EXPECT_EQ(buffer_transform_stats.lookups, 2u);
	EXPECT_EQ(buffer_transform_stats.misses, 1u);
}

TEST(ClientMapMerge, SeventyThousandSmallVerticesSplitIntoTwoBuffers)
{
	MergeFixture m;
	for (int i = 0; i < 250; i++)
		m.add({(s16)i, 0, 0}, 280);
	EXPECT_EQ(m.run(), 250u);
	ASSERT_EQ(m.order.size(), 2u);
	const u32 first = m.order[0].buffer->getVertexCount();
	const u32 second = m.order[1].buffer->getVertexCount();
	EXPECT_LE(first, 65535u);
	EXPECT_GT(first + 280, 65535u);
	EXPECT_EQ(first + second, 70000u);
}

TEST(ClientMapMerge, NegativeMinimumMakesEveryBufferSmall)
{
	MergeFixture m;
	m.add({0, 0, 0}, 5000);
	m.add({1, 0, 0}, 9000);
	EXPECT_EQ(m.run((u32)-1), 2u);
	EXPECT_EQ(m.order.size(), 1u);
	EXPECT_EQ(m.run(0), 0u);
	EXPECT_EQ(m.order.size(), 2u);
}

// Two stone blocks (one small buffer each, same material) and a water
// block (transparent triangles only) in front of the camera.
struct RenderFixture : ClientMapFixture
{
	ClientMapCountingDriver driver;
	RenderFixture()
	{
		meshed({0, 0, 0});
		meshed({1, 0, 0});
		cameraAtNode({8, 8, -40});
		map->updateDrawList();
	}
	void frame()
	{
		driver.reset();
		g_profiler->clear();
		map->renderMap(&driver, 8);
		map->renderMap(&driver, 16);
	}
};

TEST(ClientMapRender, CacheKeepsAStillSceneAndForgetsWhatLeftIt)
{
	RenderFixture r;
	r.frame();
	ASSERT_EQ(r.map->getMergedBuffers().size(), 1u);
	EXPECT_EQ(r.driver.drawn.size(), 1u);
	EXPECT_EQ(r.driver.material_swaps, 1u);
	r.frame();
	EXPECT_EQ(profiled("CM::transformBuffers...: cache hit rate [%]"), 100.0f);

	// A frame without the second block: its set is not used and goes at
	// the end of the next solid pass; bringing it back is a miss.
	MapBlock *second = r.block({1, 0, 0});
	auto kept = std::move(second->m_mesh);
	ASSERT_TRUE(kept);
	r.frame();
	EXPECT_EQ(r.driver.drawn.size(), 1u);
	EXPECT_EQ(profiled("renderMap(SOLID): merged buffers [#]"), 0.0f);

	EXPECT_EQ(r.map->getMergedBuffers().size(), 0u);
	second->m_mesh = std::move(kept);
	r.frame();
	EXPECT_EQ(profiled("CM::transformBuffers...: cache hit rate [%]"), 0.0f);
}

TEST(ClientMapRender, InvalidatingAMeshDropsExactlyItsSets)
{
	RenderFixture r;
	r.meshed({5, 0, 0});
	r.meshed({5, 1, 0});
	r.map->updateDrawList();
	// Stone and a second material in the far pair make two sets.
	for (s16 y : {0, 1}) {
		auto *mesh = static_cast<MapBlockMesh *>(r.block({5, y, 0})->m_mesh.get());
		mesh->getMesh(0)->getMeshBuffer(0)->getMaterial().MaterialType = 3;
	}
	r.frame();
	ASSERT_EQ(r.map->getMergedBuffers().size(), 2u);
	r.map->invalidateMapBlockMesh(
			static_cast<MapBlockMesh *>(r.block({0, 0, 0})->m_mesh.get()));
	EXPECT_EQ(r.map->getMergedBuffers().size(), 1u);
	r.map->invalidateMapBlockMesh(
			static_cast<MapBlockMesh *>(r.block({5, 1, 0})->m_mesh.get()));
	EXPECT_EQ(r.map->getMergedBuffers().size(), 0u);
}

// With the player's camera the solid pass merges views of the meshes
// without their faces turned away (here the cubes' far sides): a set keyed
// by a view must go with its mesh as one keyed by the whole buffer does,
// or the next mesh's view made at a freed view's address would draw the
// old mesh's merged vertices.
TEST(ClientMapRender, InvalidatingAMeshDropsTheSetsOfItsFacingViews)
{
	RenderFixture r;
	ClientMapTestCamera camera(v3f(80, 80, -400), v3f(80, 80, 1000));
	r.map->setCamera(&camera);
	r.frame();
	ASSERT_EQ(r.map->getMergedBuffers().size(), 1u);
	auto *mesh = static_cast<MapBlockMesh *>(r.block({0, 0, 0})->m_mesh.get());
	std::vector<const scene::IMeshBuffer *> views;
	mesh->appendFacingViews(views);
	ASSERT_EQ(views.size(), 1u);
	EXPECT_EQ(r.driver.drawn.size(), 1u);
	r.map->invalidateMapBlockMesh(mesh);
	EXPECT_EQ(r.map->getMergedBuffers().size(), 0u);
	r.map->setCamera(nullptr);
}

TEST(ClientMapRender, TransparentPassSwapsMaterialPerRangeAndNeverMerges)
{
	for (const char *distance : {"0", "16"}) {
		SCOPED_TRACE(distance);
		ClientMapFixture f;
		g_settings->set("transparency_sorting_distance", distance);
		ClientMapCountingDriver driver;
		f.meshed({0, 0, 0}, 0, f.nodes.water);
		f.meshed({1, 0, 0}, 0, f.nodes.water);
		// Both water meshes lie within 16 nodes of the camera.
		f.cameraAtNode({16, 8, 0});
		f.map->updateDrawList();
		g_profiler->clear();
		f.map->renderMap(&driver, 16);
		EXPECT_GE(driver.partial_draws, 2u);
		EXPECT_EQ(driver.material_swaps, driver.partial_draws);
		EXPECT_TRUE(f.map->getMergedBuffers().empty());
		EXPECT_EQ(profiled("CM::Transparent Buffers - Sorted"),
				std::string(distance) == "0" ? 0.0f : 2.0f);
		EXPECT_FALSE(f.map->isTransparentOrderStale());
	}
}

} // namespace
