// What one frame does with the results other threads and parts hand it:
// finished meshes and their acknowledgements, stopped sounds, the receive
// budget, and the fall-back to the server's inventory.
#include <gtest/gtest.h>

#include "client/core/client.h"
#include "client/core/client_services.h"
#include "net/protocol/toclient.h"
#include "net/protocol/toserver.h"
#include "tests/support/client_fixture.h"
#include "tests/support/log_capture.h"
#include "world/block/mapblock.h"
#include "world/block/mapblock_mesh.h"
#include "world/items/inventory.h"
#include "world/map/mapsector.h"

using namespace vxtest;

namespace
{

struct StubMesh : MapBlockMesh
{
};

MeshUpdateResult result(v3s16 p, bool with_mesh, bool empty, std::vector<v3s16> acks = {})
{
	MeshUpdateResult r;
	r.p = p;
	if (with_mesh)
		r.mesh = std::make_unique<StubMesh>();
	r.mesh_empty = empty;
	r.solid_sides = 0x3f;
	r.ack_list = std::move(acks);
	return r;
}

class StoppingSounds : public NullSoundManager
{
public:
	std::vector<int> takeRemovedSounds() override { return std::exchange(stopped, {}); }
	void freeId(int id, unsigned int num_owners) override { freed.push_back(id); }
	std::vector<int> stopped;
	std::vector<int> freed;
};

} // namespace

TEST(ClientFrameResults, MeshesAreInstalledOrDroppedAndAcknowledged)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Init);
	Map &map = client->getEnv().getMap();
	MapBlock *with_old_mesh = client->getEnv().getClientMap().emergeSector({1, 1})->createBlankBlock(1);
	with_old_mesh->m_mesh = std::make_unique<StubMesh>();

	auto &meshes = client->getMeshUpdateManager();
	// A drawable mesh for a block not loaded: the block is made for it.
	meshes.putResult(result({0, 0, 0}, true, false, {{0, 0, 0}}));
	// An empty mesh replaces the old one with nothing.
	meshes.putResult(result({1, 1, 1}, true, true));
	// No mesh and no block: nothing changes, the acknowledgement still goes.
	meshes.putResult(result({5, 5, 5}, false, true, {{5, 5, 5}}));
	client->step(0.01f);

	MapBlock *made = map.getBlockNoCreateNoEx({0, 0, 0});
	ASSERT_NE(made, nullptr);
	EXPECT_NE(made->m_mesh, nullptr);
	EXPECT_EQ(made->m_solid_sides, 0x3f);
	EXPECT_EQ(with_old_mesh->m_mesh, nullptr);
	EXPECT_EQ(map.getBlockNoCreateNoEx({5, 5, 5}), nullptr);
	auto got = f.wire->sentOf(TOSERVER_GOTBLOCKS);
	ASSERT_EQ(got.size(), 1u);
	EXPECT_EQ(got[0].payload, std::string("\x02\0\0\0\0\0\0\0\x05\0\x05\0\x05", 13));
	EXPECT_EQ(got[0].channel, 2);
	EXPECT_TRUE(got[0].reliable);
}

TEST(ClientFrameResults, AcknowledgementsLeaveIn255s)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Init);
	for (s16 i = 0; i < 300; i++)
		client->getMeshUpdateManager().putResult(result({i, 0, 0}, false, true, {{i, 0, 0}}));
	client->step(0.01f);
	auto got = f.wire->sentOf(TOSERVER_GOTBLOCKS);
	ASSERT_EQ(got.size(), 2u);
	EXPECT_EQ((u8)got[0].payload[0], 255);
	EXPECT_EQ((u8)got[1].payload[0], 45);
	// In the order the results came.
	EXPECT_EQ(got[1].payload.substr(1, 6), std::string("\x00\xff\0\0\0\0", 6));
}

TEST(ClientFrameResults, StoppedSoundsAreReportedByTheirServerIds)
{
	ClientFixture f;
	StoppingSounds sounds;
	ClientParts parts;
	parts.sound = &sounds;
	auto client = f.makeClient(std::move(parts));
	client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
	client->setServerVersions(29, 46);
	client->setState(LC_Init);
	client->m_sounds_client_to_server = {{1, 7}, {2, -1}, {3, 9}};
	client->m_sounds_server_to_client = {{7, 1}, {9, 3}};
	client->m_sounds_to_objects = {{1, 100}};
	sounds.stopped = {1, 2, 42};
	client->step(2.0f);
	EXPECT_TRUE(f.wire->sentOf(TOSERVER_REMOVED_SOUNDS).empty());
	client->step(0.4f);
	auto removed = f.wire->sentOf(TOSERVER_REMOVED_SOUNDS);
	ASSERT_EQ(removed.size(), 1u);
	EXPECT_EQ(removed[0].payload, std::string("\0\x01\0\0\0\x07", 6));
	EXPECT_EQ(sounds.freed, (std::vector<int>{1, 2}));
	EXPECT_EQ(client->m_sounds_client_to_server.size(), 1u);
	EXPECT_EQ(client->m_sounds_server_to_client.count(7), 0u);
	EXPECT_TRUE(client->m_sounds_to_objects.empty());
	client.reset();
	// The sound still playing is given back when the client goes.
	EXPECT_EQ(sounds.freed, (std::vector<int>{1, 2, 3}));
}

// Messages are taken until the budget is spent: 100 ms while joining.
TEST(ClientFrameResults, ReceivingStopsAtTheBudget)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Init);
	for (int i = 0; i < 500; i++)
		f.wire->deliver(TOCLIENT_TIME_OF_DAY, "");
	f.table.on_message = [&](Client &, NetworkPacket *) { f.clock_ms += 1; };
	LogCapture info(LL_INFO);
	client->step(0.01f);
	EXPECT_EQ(f.table.seen.size(), 100u);
	bool logged = false;
	for (const std::string &l : info.lines())
		logged |= l == "Client::ReceiveAll(): Packet processing budget exceeded, took 100ms";
	EXPECT_TRUE(logged);
	client->setState(LC_Ready);
	f.table.seen.clear();
	client->step(0.01f);
	EXPECT_EQ(f.table.seen.size(), 10u);
}

TEST(ClientFrameResults, InventoryFallsBackToTheServersEveryTenSeconds)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Init);
	client->m_inventory_from_server = std::make_unique<Inventory>(f.game.idef());
	client->m_inventory_from_server->addList("from_server", 1);
	LocalPlayer *player = client->getEnv().getLocalPlayer();
	for (int i = 0; i < 3; i++)
		client->step(2.5f);
	EXPECT_EQ(player->inventory.getList("from_server"), nullptr);
	client->m_inhibit_inventory_revert = true;
	client->step(2.5f);
	EXPECT_EQ(player->inventory.getList("from_server"), nullptr);
	client->m_inhibit_inventory_revert = false;
	client->step(2.5f);
	EXPECT_NE(player->inventory.getList("from_server"), nullptr);
	EXPECT_TRUE(client->m_update_wielded_item);
}
