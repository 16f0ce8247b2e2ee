// What one frame does with the results other threads and parts hand it:
// finished meshes and their acknowledgements, stopped sounds, the receive
// budget, and the fall-back to the server's inventory.
#include <gtest/gtest.h>

#include "client/core/client.h"
#include "net/protocol/toclient.h"
#include "net/protocol/toserver.h"
#include "tests/support/client_fixture.h"
#include "tests/support/inspectable_sounds.h"
#include "tests/support/log_capture.h"
#include "world/block/mapblock.h"
#include "world/common/sound_spec.h"
#include "world/block/mapblock_mesh.h"
#include "world/items/inventory.h"
#include "world/map/mapsector.h"

using namespace vxtest;

namespace
{

struct StubMesh : IMapBlockMesh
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
	InspectableSounds sounds;
	ClientParts parts;
	parts.sound = &sounds;
	auto client = f.makeClient(std::move(parts));
	client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
	client->setServerVersions(29, 46);
	client->setState(LC_Init);
	// The client's owner and the sound side's, as for a server's sound.
	for (s32 id = 1; id <= 3; id++)
		ASSERT_EQ(sounds.allocateId(2), id);
	client->m_sounds_client_to_server = {{1, 7}, {2, -1}, {3, 9}};
	client->m_sounds_server_to_client = {{7, 1}, {9, 3}};
	client->m_sounds_to_objects = {{1, 100}};
	// 1 and 2 end at once (nothing plays); 42 is no sound of the client's.
	sounds.playSound(1, SoundSpec("a"));
	sounds.playSound(2, SoundSpec("b"));
	sounds.reportRemovedSound(42);
	client->step(2.0f);
	EXPECT_TRUE(f.wire->sentOf(TOSERVER_REMOVED_SOUNDS).empty());
	EXPECT_EQ(sounds.owners(1), 1u);
	client->step(0.4f);
	auto removed = f.wire->sentOf(TOSERVER_REMOVED_SOUNDS);
	ASSERT_EQ(removed.size(), 1u);
	EXPECT_EQ(removed[0].payload, std::string("\0\x01\0\0\0\x07", 6));
	// The client gave up its own owner: both ids are free again.
	EXPECT_EQ(sounds.owners(1), 0u);
	EXPECT_EQ(sounds.owners(2), 0u);
	EXPECT_EQ(sounds.owners(3), 2u);
	EXPECT_EQ(client->m_sounds_client_to_server.size(), 1u);
	EXPECT_EQ(client->m_sounds_server_to_client.count(7), 0u);
	EXPECT_TRUE(client->m_sounds_to_objects.empty());
	client.reset();
	// The sound still playing keeps only the sound side's owner.
	EXPECT_EQ(sounds.owners(3), 1u);
}

// The master gain follows the volume settings every frame, also while
// the client is still joining, and drops while the window has no focus.
TEST(ClientFrameResults, EveryFrameSetsTheListenerGain)
{
	ClientFixture f;
	InspectableSounds sounds;
	bool focused = true;
	ClientParts parts;
	parts.sound = &sounds;
	parts.window_active = [&] { return focused; };
	auto client = f.makeClient(std::move(parts));
	client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
	client->step(0.01f);
	ASSERT_TRUE(sounds.listener_gain.has_value());
	EXPECT_FLOAT_EQ(*sounds.listener_gain, 0.8f);
	focused = false;
	client->step(0.01f);
	EXPECT_FLOAT_EQ(*sounds.listener_gain, 0.8f * 0.3f);
	g_settings->set("mute_sound", "true");
	client->step(0.01f);
	EXPECT_EQ(*sounds.listener_gain, 0.0f);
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
