// The client's side of the map drawing: the map it makes draws the meshes
// its workers deliver, and a mesh it replaces takes its merged buffers
// with it.
#include <gtest/gtest.h>

#include "client/core/client.h"
#include "client/mesh/block_mesh.h"
#include "engine/video/null_driver.h"
#include "tests/client/mesh/cube_test_nodes.h"
#include "tests/support/client_fixture.h"
#include "world/block/mapblock.h"

using namespace vxtest;

namespace
{

// A real block mesh: one plain node in an air cell.
MeshUpdateResult delivered_mesh(const NodeDefManager &ndef, content_t c, v3s16 p)
{
	auto data = lit_air_cell(ndef, 15, {{v3s16(8, 8, 8), MapNode(c)}});
	MeshUpdateResult r;
	r.p = p;
	r.mesh = std::make_unique<MapBlockMesh>(nullptr, nullptr, data.get());
	r.mesh_empty = false;
	r.solid_sides = 0;
	return r;
}

} // namespace

TEST(ClientMapWiring, DeliveredMeshesAreDrawnAndReplacedOnesLeaveTheCache)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Init);
	CubeTestNodes nodes;
	ClientMap &map = client->getEnv().getClientMap();
	const u16 cell = client->getMeshGrid().cell_size;
	const v3s16 second(cell, 0, 0);

	auto &meshes = client->getMeshUpdateManager();
	meshes.putResult(delivered_mesh(nodes.ndef, nodes.stone, {0, 0, 0}));
	meshes.putResult(delivered_mesh(nodes.ndef, nodes.stone, second));
	client->step(0.01f);

	map.updateCamera(v3f(80, 80, -100), v3f(0, 0, 1), 1.2f, v3s16(0, 0, 0),
			video::SColor(0xFFFFFFFF));
	map.updateDrawList();
	EXPECT_EQ(map.getDrawList().size(), 2u);

	video::IVideoDriver *driver =
			video::createNullDriver(nullptr, core::dimension2d<u32>(320, 240));
	map.renderMap(driver, 8);
	ASSERT_FALSE(map.getMergedBuffers().empty());

	// The second block's mesh is rebuilt: every set that used its old
	// buffers is gone before the old mesh is.
	meshes.putResult(delivered_mesh(nodes.ndef, nodes.stone, second));
	client->step(0.01f);
	EXPECT_TRUE(map.getMergedBuffers().empty());
	map.renderMap(driver, 8);
	EXPECT_FALSE(map.getMergedBuffers().empty());
	driver->drop();
}

// A block at the map's edge is legal; the mesh of its cell may start beyond
// the edge, where no block is made to hold it: the frame goes on.
TEST(ClientMapWiring, AMeshCellBeyondTheMapEdgeMakesNoBlock)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Init);
	CubeTestNodes nodes;
	const v3s16 beyond(-1938, -1938, -1938);
	client->getMeshUpdateManager().putResult(delivered_mesh(nodes.ndef, nodes.stone, beyond));
	EXPECT_NO_THROW(client->step(0.01f));
	EXPECT_EQ(client->getEnv().getMap().getBlockNoCreateNoEx(beyond), nullptr);
}
