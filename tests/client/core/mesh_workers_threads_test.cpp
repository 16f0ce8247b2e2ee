// Four mesh workers copying cells while the main thread receives blocks
// again over the ones they copy, edits nodes, regenerates and clears: built
// under ThreadSanitizer too, where a worker reading a block that is being
// rewritten in place is reported. Every block reference taken comes back.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "client/core/client.h"
#include "net/protocol/toclient.h"
#include "tests/support/client_fixture.h"
#include "tests/support/wait.h"
#include "world/block/mapblock.h"
#include "world/common/content_ids.h"
#include "world/map/map.h"

using namespace vxtest;

namespace
{

// One block filled with c in the network form, position first and the
// closing byte included.
std::string rewrite_blockdata_packet(vxtest::TestGameDef &game, v3s16 p, content_t c)
{
	MapBlock b(p, &game);
	fill(b, MapNode(c));
	std::ostringstream os(std::ios::binary);
	for (s16 v : {p.X, p.Y, p.Z}) {
		os.put((char)((u16)v >> 8));
		os.put((char)((u16)v & 0xff));
	}
	b.serialize(os, 29, false, -1);
	b.serializeNetworkSpecific(os);
	return os.str();
}

void rewrite_deliver(Client &client, u16 cmd, const std::string &payload)
{
	std::string raw = {(char)(cmd >> 8), (char)cmd};
	raw += payload;
	NetworkPacket pkt;
	pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), PEER_ID_SERVER);
	client.ProcessData(&pkt);
}

} // namespace

TEST(MeshWorkersThreads, BlocksRewrittenWhileWorkersCopyThem)
{
	ClientFixture f;
	const content_t stone = f.game.node("test:stone");
	ClientParts parts;
	parts.command_table = toClientCommandTable;
	parts.mesh_workers = 4;
	auto client = f.makeClient(std::move(parts));
	client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
	client->setServerVersions(29, 46);
	MeshUpdateManager &meshes = client->getMeshUpdateManager();
	ASSERT_EQ(meshes.workerCount(), 4u);

	std::vector<v3s16> patch;
	for (s16 x = -1; x <= 1; x++)
		for (s16 y = -1; y <= 1; y++)
			for (s16 z = -1; z <= 1; z++)
				patch.push_back(v3s16(x, y, z));
	std::vector<std::string> stone_packets, air_packets;
	for (v3s16 p : patch) {
		stone_packets.push_back(rewrite_blockdata_packet(f.game, p, stone));
		air_packets.push_back(rewrite_blockdata_packet(f.game, p, CONTENT_AIR));
	}
	for (const std::string &pkt : stone_packets)
		rewrite_deliver(*client, TOCLIENT_BLOCKDATA, pkt);

	Map &map = client->getEnv().getMap();
	std::vector<MapBlock *> blocks;
	for (v3s16 p : patch) {
		blocks.push_back(map.getBlockNoCreateNoEx(p));
		ASSERT_NE(blocks.back(), nullptr);
	}

	size_t results = 0;
	auto drain = [&] {
		MeshUpdateResult r;
		while (meshes.getNextResult(r)) {
			results++;
			for (MapBlock *b : r.map_blocks)
				b->dropRef();
		}
	};

	meshes.start();
	for (int round = 0; round < 24; round++) {
		// The same blocks again, alternately stone and air: each read goes
		// into the block object the workers hold.
		const std::vector<std::string> &packets = round % 2 ? air_packets : stone_packets;
		for (const std::string &pkt : packets)
			rewrite_deliver(*client, TOCLIENT_BLOCKDATA, pkt);
		// Single nodes (with their light) on cell edges, added and removed.
		const v3s16 edge(15, (s16)(round % 16), 0);
		std::string add;
		for (s16 v : {edge.X, edge.Y, edge.Z}) {
			add.push_back((char)((u16)v >> 8));
			add.push_back((char)((u16)v & 0xff));
		}
		std::string remove = add;
		add += std::string({(char)(stone >> 8), (char)(stone & 0xff), 0, 0, 1});
		rewrite_deliver(*client, TOCLIENT_ADDNODE, add);
		rewrite_deliver(*client, TOCLIENT_REMOVENODE, remove);
		if (round % 5 == 0)
			meshes.forceRegenerate(&map, patch);
		if (round % 7 == 0)
			meshes.clearAllQueues(false);
		drain();
	}
	EXPECT_GT(results, 0u);

	// Everything still queued is finished, then the workers end.
	ASSERT_TRUE(wait_until([&] {
		drain();
		return meshes.queuedTasks() == 0;
	}));
	meshes.stop();
	meshes.wait();
	EXPECT_FALSE(meshes.isRunning());
	drain();
	meshes.clearAllQueues(true);
	for (MapBlock *b : blocks)
		EXPECT_EQ(b->refCount(), 0) << b->getBlockPos();
}
