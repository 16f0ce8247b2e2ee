// Node edits on a real client map and the mesh tasks they queue (recorded
// instead of meshed), the dig crack, and the map reads of client-side mods
// under the server's lookup restriction.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "client/core/client.h"
#include "client/core/local_player.h"
#include "tests/support/client_fixture.h"
#include "world/block/mapblock.h"
#include "world/block/nodemetadata.h"
#include "world/common/content_ids.h"
#include "world/map/mapsector.h"

using namespace vxtest;

namespace
{

struct RecordedMeshTask
{
	v3s16 block;
	bool ack, urgent, neighbours;
	bool operator==(const RecordedMeshTask &o) const
	{
		return block == o.block && ack == o.ack && urgent == o.urgent &&
				neighbours == o.neighbours;
	}
};

std::ostream &operator<<(std::ostream &os, const RecordedMeshTask &t)
{
	return os << "(" << t.block.X << "," << t.block.Y << "," << t.block.Z << ") ack "
			  << t.ack << " urgent " << t.urgent << " neighbours " << t.neighbours;
}

// Keeps the requests and builds nothing.
class RecordingMeshUpdateManager : public MeshUpdateManager
{
public:
	RecordingMeshUpdateManager() : MeshUpdateManager(0) {}
	void updateBlock(Map *, v3s16 p, bool ack, bool urgent, bool neighbours) override
	{
		tasks.push_back({p, ack, urgent, neighbours});
	}
	std::vector<RecordedMeshTask> tasks;
};

// A client whose map holds the 3 x 3 x 3 blocks around the origin, all air
// without light.
class NodeEditFixture
{
public:
	NodeEditFixture()
	{
		ClientParts parts;
		parts.make_mesh_update_manager = [this](unsigned) {
			auto m = std::make_unique<RecordingMeshUpdateManager>();
			mesh = m.get();
			return std::unique_ptr<MeshUpdateManager>(std::move(m));
		};
		client = f.makeClient(std::move(parts));
		ClientMap &map = client->getEnv().getClientMap();
		for (s16 x = -1; x <= 1; ++x)
			for (s16 z = -1; z <= 1; ++z)
				for (s16 y = -1; y <= 1; ++y) {
					MapBlock *b = map.emergeSector(v2s16(x, z))->createBlankBlock(y);
					for (s16 i = 0; i < 16; ++i)
						for (s16 j = 0; j < 16; ++j)
							for (s16 k = 0; k < 16; ++k)
								b->setNode(v3s16(i, j, k), MapNode(CONTENT_AIR, 0, 0));
				}
	}

	// Every node of the loaded blocks, to find what an edit changed.
	std::map<v3s16, std::vector<MapNode>> snapshot()
	{
		std::map<v3s16, std::vector<MapNode>> out;
		Map &map = client->getEnv().getMap();
		for (s16 x = -1; x <= 1; ++x)
			for (s16 y = -1; y <= 1; ++y)
				for (s16 z = -1; z <= 1; ++z) {
					MapBlock *b = map.getBlockNoCreateNoEx(v3s16(x, y, z));
					std::vector<MapNode> &nodes = out[v3s16(x, y, z)];
					for (s16 i = 0; i < 16; ++i)
						for (s16 j = 0; j < 16; ++j)
							for (s16 k = 0; k < 16; ++k)
								nodes.push_back(b->getNodeNoCheck(v3s16(i, j, k)));
				}
		return out;
	}

	// The blocks whose nodes differ, in key order, as the edit should
	// queue them.
	std::vector<RecordedMeshTask> changedBlocks(
			const std::map<v3s16, std::vector<MapNode>> &before)
	{
		std::vector<RecordedMeshTask> out;
		const auto after = snapshot();
		for (const auto &entry : before)
			if (entry.second != after.at(entry.first))
				out.push_back({entry.first, false, true, true});
		return out;
	}

	ClientFixture f;
	RecordingMeshUpdateManager *mesh = nullptr;
	std::unique_ptr<Client> client;
};

} // namespace

TEST(ClientNodeEdits, NodeMeshTasksQueueTheLowerNeighbours)
{
	struct NeighbourCase
	{
		const char *what;
		v3s16 node;
		bool ack, urgent;
		std::vector<RecordedMeshTask> expected;
	} cases[] = {
		{"lowest X layer only", {16, 5, 31}, true, false,
				{{{1, 0, 1}, true, false, false}, {{0, 0, 1}, false, false, false}}},
		{"origin: all three lower neighbours", {0, 0, 0}, false, true,
				{{{0, 0, 0}, false, true, false}, {{-1, 0, 0}, false, true, false},
						{{0, -1, 0}, false, true, false}, {{0, 0, -1}, false, true, false}}},
		{"highest layer of a negative block: none", {-1, -1, -1}, true, true,
				{{{-1, -1, -1}, true, true, false}}},
		{"lowest layer of a negative block, neighbours not loaded", {-16, -16, -16}, false,
				true, {{{-1, -1, -1}, false, true, false}}},
		{"lowest Y and Z layers", {20, 16, 16}, true, true,
				{{{1, 1, 1}, true, true, false}, {{1, 0, 1}, false, true, false},
						{{1, 1, 0}, false, true, false}}},
	};
	NodeEditFixture fx;
	for (const NeighbourCase &c : cases) {
		SCOPED_TRACE(c.what);
		fx.mesh->tasks.clear();
		fx.client->addUpdateMeshTaskForNode(c.node, c.ack, c.urgent);
		EXPECT_EQ(fx.mesh->tasks, c.expected);
	}
	fx.mesh->tasks.clear();
	fx.client->addUpdateMeshTaskWithEdge(v3s16(1, 0, -1), true, false);
	EXPECT_EQ(fx.mesh->tasks,
			(std::vector<RecordedMeshTask>{{{1, 0, -1}, true, false, true}}));
}

TEST(ClientNodeEdits, CrackTransitions)
{
	NodeEditFixture fx;
	const v3s16 p(3, 3, 3), q(0, 20, 0);
	const RecordedMeshTask at_p{{0, 0, 0}, false, true, false};
	const RecordedMeshTask at_q{{0, 1, 0}, false, true, false};
	const RecordedMeshTask below_q{{-1, 1, 0}, false, true, false};
	const RecordedMeshTask behind_q{{0, 1, -1}, false, true, false};

	fx.client->setCrack(1, p);
	EXPECT_EQ(fx.mesh->tasks, std::vector<RecordedMeshTask>{at_p});
	fx.mesh->tasks.clear();
	fx.client->setCrack(2, p);
	EXPECT_TRUE(fx.mesh->tasks.empty());
	EXPECT_EQ(fx.client->getCrackLevel(), 2);
	// Moved: the old node loses its crack, the new one gets it.
	fx.client->setCrack(0, q);
	EXPECT_EQ(fx.mesh->tasks,
			(std::vector<RecordedMeshTask>{at_p, at_q, below_q, behind_q}));
	fx.mesh->tasks.clear();
	fx.client->setCrack(-1, q);
	EXPECT_EQ(fx.mesh->tasks,
			(std::vector<RecordedMeshTask>{at_q, below_q, behind_q}));
	EXPECT_EQ(fx.client->getCrackLevel(), -1);
	EXPECT_EQ(fx.client->getCrackPos(), q);
	fx.mesh->tasks.clear();
	fx.client->setCrack(-1, p);
	EXPECT_TRUE(fx.mesh->tasks.empty());
}

TEST(ClientNodeEdits, EditsOnTheRealMapQueueEveryChangedBlock)
{
	NodeEditFixture fx;
	ContentFeatures lamp;
	lamp.name = "test:lamp";
	lamp.paramtype = CPT_LIGHT;
	lamp.light_source = 14;
	const content_t lamp_id = fx.f.game.node(std::move(lamp));
	ContentFeatures stone;
	stone.name = "test:stone";
	const content_t stone_id = fx.f.game.node(std::move(stone));

	// A light source on the border between blocks (0,0,0) and (1,0,0).
	auto before = fx.snapshot();
	fx.client->addNode(v3s16(15, 2, 14), MapNode(lamp_id), true);
	std::vector<RecordedMeshTask> expected = fx.changedBlocks(before);
	EXPECT_GT(expected.size(), 2u);
	EXPECT_EQ(fx.mesh->tasks, expected);
	EXPECT_EQ(fx.client->getEnv().getMap().getNode(v3s16(15, 2, 14)).getContent(), lamp_id);

	// Digging sets air and drops the node's metadata.
	Map &map = fx.client->getEnv().getMap();
	fx.client->addNode(v3s16(-5, 4, 4), MapNode(stone_id), true);
	auto *meta = new NodeMetadata(fx.f.game.idef());
	meta->setString("owner", "sam");
	ASSERT_TRUE(map.setNodeMetadata(v3s16(-5, 4, 4), meta));
	fx.mesh->tasks.clear();
	before = fx.snapshot();
	fx.client->removeNode(v3s16(-5, 4, 4));
	EXPECT_EQ(map.getNode(v3s16(-5, 4, 4)).getContent(), CONTENT_AIR);
	EXPECT_EQ(map.getNodeMetadata(v3s16(-5, 4, 4)), nullptr);
	EXPECT_EQ(fx.mesh->tasks, fx.changedBlocks(before));
	EXPECT_FALSE(fx.mesh->tasks.empty());

	// A light source at the edge of the loaded map: its light would reach
	// unloaded blocks. Whatever the map changed is queued, nothing thrown.
	fx.mesh->tasks.clear();
	before = fx.snapshot();
	EXPECT_NO_THROW(fx.client->addNode(v3s16(31, 31, 31), MapNode(lamp_id), true));
	EXPECT_EQ(fx.mesh->tasks, fx.changedBlocks(before));

	// Outside the loaded blocks and outside the map: ignored silently.
	for (const v3s16 p : {v3s16(40, 0, 0), v3s16(-32768, 32767, 0), v3s16(0, -17, 0)}) {
		fx.mesh->tasks.clear();
		EXPECT_NO_THROW(fx.client->addNode(p, MapNode(stone_id), true));
		EXPECT_NO_THROW(fx.client->removeNode(p));
		EXPECT_TRUE(fx.mesh->tasks.empty());
	}
}

TEST(ClientNodeEdits, ClientModLookupsHonourTheNodeRange)
{
	NodeEditFixture fx;
	LocalPlayer *player = fx.client->getEnv().getLocalPlayer();
	ASSERT_NE(player, nullptr);
	// Node (0, 0, 0): 4.9 world units still round to node 0.
	player->setPosition(v3f(4.9f, -4.9f, 0.0f));
	fx.client->setCSMRestrictions(16, 8);

	struct LookupCase
	{
		const char *what;
		v3s16 pos;
		bool valid;
	} lookups[] = {
		{"at the range", {8, 0, 0}, true},
		{"one beyond", {9, 0, 0}, false},
		{"diagonal within (length 8.66 counts as 8)", {5, 5, 5}, true},
		{"diagonal beyond", {6, 6, 6}, false},
	};
	for (const LookupCase &c : lookups) {
		SCOPED_TRACE(c.what);
		bool valid = !c.valid;
		const MapNode n = fx.client->CSMGetNode(c.pos, &valid);
		EXPECT_EQ(valid, c.valid);
		EXPECT_EQ(n, c.valid ? MapNode(CONTENT_AIR, 0, 0) : MapNode(0, 0, 0));
	}

	EXPECT_EQ(fx.client->CSMClampRadius(v3s16(3, 0, 0), 20), 5);
	EXPECT_EQ(fx.client->CSMClampRadius(v3s16(3, 0, 0), 2), 2);
	EXPECT_EQ(fx.client->CSMClampRadius(v3s16(8, 0, 0), 20), 0);
	EXPECT_EQ(fx.client->CSMClampPos(v3s16(100, -100, 3)), v3s16(8, -8, 3));

	// Far from the origin nothing wraps: for a player at the top of the
	// range the bottom is 65535 nodes away, not one.
	player->setPosition(v3f(327670.0f, 0.0f, 0.0f));
	EXPECT_EQ(fx.client->CSMClampPos(v3s16(-32768, 0, 0)), v3s16(32759, 0, 0));
	EXPECT_EQ(fx.client->CSMClampPos(v3s16(32767, 0, 0)), v3s16(32767, 0, 0));
	EXPECT_EQ(fx.client->CSMClampRadius(v3s16(-32768, 0, 0), 20), 0);
	EXPECT_EQ(fx.client->CSMClampRadius(v3s16(32765, 0, 0), 20), 6);
	bool valid = true;
	fx.client->CSMGetNode(v3s16(-32768, 0, 0), &valid);
	EXPECT_FALSE(valid);

	// Without the restriction every answer is the unrestricted one.
	fx.client->setCSMRestrictions(0, 8);
	player->setPosition(v3f(0.0f, 0.0f, 0.0f));
	EXPECT_EQ(fx.client->CSMClampPos(v3s16(100, -100, 3)), v3s16(100, -100, 3));
	EXPECT_EQ(fx.client->CSMClampRadius(v3s16(3, 0, 0), 20), 20);
	valid = false;
	EXPECT_EQ(fx.client->CSMGetNode(v3s16(15, 15, 15), &valid), MapNode(CONTENT_AIR, 0, 0));
	EXPECT_TRUE(valid);
}
