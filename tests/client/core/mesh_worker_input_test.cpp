// The mesh workers copy a block's mesh cell with the block around it from
// a real map and judge which faces of the cell are solid.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "client/core/mesh_update_manager.h"
#include "client/mesh/block_mesh.h"
#include "client/mesh/mesh_sources.h"
#include "world/nodes/node_visuals.h"
#include "world/block/mapblock_mesh.h"
#include "tests/client/mesh/texture_source_stub.h"
#include "tests/support/client_fixture.h"
#include "tests/support/test_map.h"
#include "tests/support/wait.h"

namespace
{

TEST(MeshWorkerInput, WorkersCopyTheCellAndItsMarginAndJudgeSolidSides)
{
	struct WorkerCase
	{
		const char *what;
		u16 cell_size;
		v3s16 stone_from, stone_to;
		std::vector<v3s16> missing;
		v3s16 queued;
		v3s16 cell;
		u8 solid_sides;
		size_t held_blocks; // every loaded block of the cell and around it
	};
	const WorkerCase cases[] = {
		{"stone all round", 1, {-1, -1, -1}, {1, 1, 1}, {}, {0, 0, 0}, {0, 0, 0}, 0x3F, 27},
		{"a cell of two blocks a side, queued by its upper block", 2, {-1, -1, -1},
				{2, 2, 2}, {}, {1, 1, 1}, {0, 0, 0}, 0x3F, 64},
		{"the upper corner block never arrived", 2, {-1, -1, -1}, {2, 2, 2},
				{{1, 1, 1}}, {0, 0, 0}, {0, 0, 0}, 0x15, 63},
		{"a negative cell", 2, {-4, -4, -4}, {-1, -1, -1}, {}, {-3, -4, -3}, {-4, -4, -4},
				0x3F, 27},
	};
	for (const WorkerCase &c : cases) {
		vxtest::MapGameDef game;
		vxtest::TestMap map(&game);
		const content_t stone = game.node("test:stone");
		std::vector<MapBlock *> made;
		for (s16 z = c.stone_from.Z; z <= c.stone_to.Z; z++)
		for (s16 y = c.stone_from.Y; y <= c.stone_to.Y; y++)
		for (s16 x = c.stone_from.X; x <= c.stone_to.X; x++) {
			const v3s16 p(x, y, z);
			if (std::find(c.missing.begin(), c.missing.end(), p) == c.missing.end())
				made.push_back(map.makeBlock(p, MapNode(stone)));
		}

		MeshUpdateManager meshes(1);
		MeshInputSettings input;
		input.ndef = game.getNodeDefManager();
		input.grid = MeshGrid(c.cell_size);
		meshes.setMeshInput(input);
		meshes.updateBlock(&map, c.queued, true, false);
		meshes.start();

		MeshUpdateResult r;
		ASSERT_TRUE(vxtest::wait_until([&] { return meshes.getNextResult(r); })) << c.what;
		meshes.stop();
		meshes.wait();
		EXPECT_EQ(r.p, c.cell) << c.what;
		EXPECT_EQ(r.ack_list, std::vector<v3s16>{c.queued}) << c.what;
		EXPECT_EQ(r.solid_sides, c.solid_sides) << c.what;
		EXPECT_EQ(r.map_blocks.size(), c.held_blocks) << c.what;
		for (MapBlock *b : r.map_blocks)
			b->dropRef();
		// Every reference the task took is the result's to give back.
		for (MapBlock *b : made)
			EXPECT_EQ(b->refCount(), 0) << c.what << " " << b->getBlockPos();
	}
}

class WorkerShaderTable : public IShaderSource
{
public:
	ShaderInfo getShaderInfo(u32) override { return ShaderInfo(); }
};

class WorkerTextureSource : public vxtest::TextureSourceStub
{
};

// A block of painted nodes under a block of air; the blocks around never
// arrived, so only the 256 top faces of the painted block show. Without a
// shader source the worker makes no drawable mesh.
struct PaintedCell
{
	PaintedCell(IShaderSource *shaders, ITextureSource *textures)
	{
		ContentFeatures f;
		f.name = "test:painted";
		f.visuals = std::make_unique<NodeVisuals>();
		for (TileSpec &t : f.visuals->tiles)
			t.layers[0].texture_id = 7;
		const content_t painted = game.node(std::move(f));
		map.makeBlock(v3s16(0, 0, 0), MapNode(painted));
		map.makeBlock(v3s16(0, 1, 0), MapNode(CONTENT_AIR));
		MeshInputSettings input;
		input.ndef = game.getNodeDefManager();
		input.grid = MeshGrid(1);
		input.shdrsrc = shaders;
		input.tsrc = textures;
		meshes.setMeshInput(input);
	}
	void request() { meshes.updateBlock(&map, v3s16(0, 0, 0), true, false); }
	// Starts the worker and takes its one result, with the blocks' references
	// given back; false when none came.
	bool build(MeshUpdateResult &r)
	{
		meshes.start();
		const bool got = vxtest::wait_until([&] { return meshes.getNextResult(r); });
		meshes.stop();
		meshes.wait();
		for (MapBlock *b : r.map_blocks)
			b->dropRef();
		r.map_blocks.clear();
		return got;
	}

	vxtest::MapGameDef game;
	vxtest::TestMap map{&game};
	MeshUpdateManager meshes{1};
};

TEST(MeshWorkerInput, BlockMeshesOnlyOnceAShaderSourceExists)
{
	WorkerShaderTable shaders;
	WorkerTextureSource textures;
	for (bool with_shaders : {false, true}) {
		SCOPED_TRACE(with_shaders);
		PaintedCell cell(with_shaders ? &shaders : nullptr, with_shaders ? &textures : nullptr);
		cell.request();
		MeshUpdateResult r;
		ASSERT_TRUE(cell.build(r));
		if (!with_shaders) {
			EXPECT_EQ(r.mesh, nullptr);
			EXPECT_TRUE(r.mesh_empty);
			continue;
		}
		auto *mesh = dynamic_cast<MapBlockMesh *>(r.mesh.get());
		ASSERT_NE(mesh, nullptr);
		EXPECT_FALSE(r.mesh_empty);
		ASSERT_EQ(mesh->getMesh(0)->getMeshBufferCount(), 1u);
		EXPECT_EQ(mesh->getMesh(0)->getMeshBuffer(0)->getVertexCount(), 256u * 4u);
	}
}

// A cell is built with the crack the client set when the cell was last
// asked for: the cracked node's faces go to buffers of their own, which
// show the crack image.
TEST(MeshWorkerInput, CellsCarryTheCrackOfTheirLatestRequest)
{
	struct CrackCase
	{
		const char *what;
		// Each request: the crack set just before it.
		std::vector<std::pair<int, v3s16>> requests;
		bool cracked;
	};
	const v3s16 top_node(3, 15, 7);
	const CrackCase cases[] = {
		{"no crack", {{-1, top_node}}, false},
		{"a crack on a node of the block", {{2, top_node}}, true},
		{"a crack in another block", {{2, top_node + v3s16(0, 16, 0)}}, false},
		{"a crack set while the cell waits", {{-1, top_node}, {0, top_node}}, true},
		{"a crack gone while the cell waits", {{3, top_node}, {-1, top_node}}, false},
	};
	WorkerShaderTable shaders;
	WorkerTextureSource textures;
	for (const CrackCase &c : cases) {
		SCOPED_TRACE(c.what);
		PaintedCell cell(&shaders, &textures);
		// The worker starts after the last request: every request merges
		// into the one queued cell.
		for (const auto &[level, pos] : c.requests) {
			cell.meshes.setCrack(level, pos);
			cell.request();
		}
		EXPECT_EQ(cell.meshes.queuedTasks(), 1u) << "the requests were not merged";
		MeshUpdateResult r;
		ASSERT_TRUE(cell.build(r));
		auto *mesh = dynamic_cast<MapBlockMesh *>(r.mesh.get());
		ASSERT_NE(mesh, nullptr);
		EXPECT_EQ(mesh->getCrackMaterials().empty(), !c.cracked);
	}
}

// With the minimap on, each loaded block of a cell comes with its column
// summary, with or without a drawable mesh; blocks never received get none.
TEST(MeshWorkerInput, CellsCarryMinimapSummaries)
{
	WorkerShaderTable shaders;
	WorkerTextureSource textures;
	for (bool with_shaders : {false, true}) {
		SCOPED_TRACE(with_shaders);
		vxtest::MapGameDef game;
		vxtest::TestMap map(&game);
		const content_t stone = game.node("test:stone");
		// A cell of two blocks a side: stone at (0, 0, 0), air above it,
		// the other six never arrived.
		map.makeBlock(v3s16(0, 0, 0), MapNode(stone));
		map.makeBlock(v3s16(0, 1, 0), MapNode(CONTENT_AIR));

		MeshUpdateManager meshes(1);
		MeshInputSettings input;
		input.ndef = game.getNodeDefManager();
		input.grid = MeshGrid(2);
		input.minimap = true;
		if (with_shaders) {
			input.shdrsrc = &shaders;
			input.tsrc = &textures;
		}
		meshes.setMeshInput(input);
		meshes.updateBlock(&map, v3s16(0, 0, 0), true, false);
		meshes.start();
		MeshUpdateResult r;
		ASSERT_TRUE(vxtest::wait_until([&] { return meshes.getNextResult(r); }));
		meshes.stop();
		meshes.wait();
		for (MapBlock *b : r.map_blocks)
			b->dropRef();

		ASSERT_EQ(r.minimap_blocks.size(), 8u);
		for (size_t i = 0; i < 8; i++) {
			// Slot (z * 2 + y) * 2 + x: 0 is the stone, 2 the air above.
			SCOPED_TRACE(i);
			if (i != 0 && i != 2) {
				EXPECT_EQ(r.minimap_blocks[i], nullptr);
				continue;
			}
			ASSERT_NE(r.minimap_blocks[i], nullptr);
			const MinimapColumn &col = r.minimap_blocks[i]->columns[5 * 16 + 9];
			EXPECT_EQ(col.top_node.getContent(), i == 0 ? stone : CONTENT_AIR);
			EXPECT_EQ(col.height, i == 0 ? 15 : 0);
			EXPECT_EQ(col.air_count, i == 0 ? 0 : 16);
		}
	}
}

} // namespace

// The game hands its shader source to the client, which gives it to the
// mesh workers; a client without one makes no drawable meshes.
TEST(MeshWorkerInput, ClientPassesTheGamesShaderSource)
{
	WorkerShaderTable shaders;
	for (bool with_shaders : {false, true}) {
		SCOPED_TRACE(with_shaders);
		vxtest::ClientFixture f;
		ClientParts parts;
		if (with_shaders)
			parts.shader_source = &shaders;
		auto client = f.makeClient(std::move(parts));
		EXPECT_EQ(client->getMeshUpdateManager().getMeshInput().shdrsrc,
				with_shaders ? &shaders : nullptr);
	}
}
