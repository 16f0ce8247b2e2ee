// The server's world-data messages through the client's real dispatcher:
// blocks, single nodes, node metadata, inventories, the time of day and
// the object lists, with the mesh requests they leave recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "base/encoding/compression.h"
#include "client/core/client.h"
#include "client/core/local_player.h"
#include "client/mesh/minimap.h"
#include "net/protocol/toclient.h"
#include "tests/client/core/world_data_fixture.h"
#include "tests/support/client_fixture.h"
#include "tests/support/hex.h"
#include "tests/support/process.h"
#include "tests/support/wait.h"
#include "tests/support/wire_payload.h"
#include "world/block/mapblock.h"
#include "world/block/nodemetadata.h"
#include "world/common/content_ids.h"
#include "world/items/inventory.h"
#include "world/map/mapsector.h"

using namespace vxtest;

namespace
{

struct BlockDataCase
{
	const char *what;
	v3s16 p;
	// Bytes cut from the end of the encoded message.
	size_t cut;
	bool block_there_before;
	const char *error;
	bool stored;
};

} // namespace

TEST(ClientWorldData, BlockDataStoresAcceptedBlocksAndQueuesTheirMesh)
{
	const BlockDataCase cases[] = {
		{"accepted at the limit", {1937, -1937, 0}, 0, false, "", true},
		{"negative block", {-3, -1, -2}, 0, false, "", true},
		{"existing block read in place", {0, 0, 0}, 0, true, "", true},
		{"beyond the limit in X", {1938, 0, 0}, 0, false, "", false},
		{"beyond the limit in Z", {0, 0, -1938}, 0, false, "", false},
		{"closing byte missing", {1, 2, 3}, 1, false, "SerializationError", false},
		{"closing byte missing over a block", {0, 0, 0}, 1, true, "SerializationError", false},
		{"block cut in its nodes", {1, 2, 3}, 12, false, "SerializationError", false},
	};
	for (const BlockDataCase &c : cases) {
		SCOPED_TRACE(c.what);
		WorldDataFixture w;
		MapBlock *before = c.block_there_before ? w.airBlock(c.p) : nullptr;
		std::string payload = WirePayload().v3s16v(c.p).raw(w.stoneBlock(c.p, w.stone)).str();
		payload.resize(payload.size() - c.cut);
		EXPECT_EQ(w.sendCatching(TOCLIENT_BLOCKDATA, payload), c.error);

		MapBlock *after = w.block(c.p);
		if (before) {
			EXPECT_EQ(after, before) << "the block object is kept for its holders";
		}
		if (c.stored) {
			ASSERT_NE(after, nullptr);
			EXPECT_EQ(after->getNodeNoCheck(v3s16(5, 5, 5)).getContent(), w.stone);
			ASSERT_EQ(w.mesh->requests.size(), 1u);
			const WorldDataMeshRequest &r = w.mesh->requests[0];
			EXPECT_EQ(r.block, c.p);
			EXPECT_TRUE(r.ack);
			EXPECT_FALSE(r.urgent);
			EXPECT_TRUE(r.neighbours);
		} else if (before) {
			EXPECT_EQ(after->getNodeNoCheck(v3s16(5, 5, 5)).getContent(), CONTENT_AIR);
			EXPECT_TRUE(w.mesh->requests.empty());
		} else {
			EXPECT_EQ(after, nullptr);
			EXPECT_TRUE(w.mesh->requests.empty());
		}
	}
}

TEST(ClientWorldData, ShortOrUnreadableBlockDataChangesNothing)
{
	WorldDataFixture w;
	// Under 6 bytes: ignored without an error.
	EXPECT_EQ(w.sendCatching(TOCLIENT_BLOCKDATA, std::string(5, '\0')), "");
	// A format this build cannot read, and a broken compressed body.
	std::string newer = w.stoneBlock({0, 0, 0}, w.stone);
	newer[0] = 30;
	EXPECT_NE(w.sendCatching(TOCLIENT_BLOCKDATA, WirePayload().v3s16v({0, 0, 0}).raw(newer).str()), "");
	std::string broken = w.stoneBlock({0, 0, 0}, w.stone);
	for (size_t i = 10; i < broken.size() - 1; i++)
		broken[i] = (char)0xA5;
	EXPECT_NE(w.sendCatching(TOCLIENT_BLOCKDATA, WirePayload().v3s16v({0, 0, 0}).raw(broken).str()), "");
	EXPECT_EQ(w.block({0, 0, 0}), nullptr);
	EXPECT_TRUE(w.mesh->requests.empty());
}

TEST(ClientWorldData, AddNodeKeepsOrDropsMetadataByItsFlag)
{
	struct AddNodeCase
	{
		const char *what;
		int flag; // -1: the byte left out
		const char *error;
		bool node_set, meta_kept;
	} cases[] = {
		{"keep", 1, "", true, true},
		{"drop", 0, "", true, false},
		{"flag missing", -1, "PacketError", false, true},
	};
	for (const AddNodeCase &c : cases) {
		SCOPED_TRACE(c.what);
		WorldDataFixture w;
		w.airBlock({0, 0, 0});
		Map &map = w.client->getEnv().getMap();
		const v3s16 np(3, 4, 5);
		auto *meta = new NodeMetadata(w.f.game.idef());
		meta->setString("owner", "someone");
		ASSERT_TRUE(map.setNodeMetadata(np, meta));

		WirePayload msg;
		msg.v3s16v(np).u16v(w.stone).u8v(0).u8v(0);
		if (c.flag >= 0)
			msg.u8v((u8)c.flag);
		EXPECT_EQ(w.sendCatching(TOCLIENT_ADDNODE, msg.str()), c.error);
		EXPECT_EQ(map.getNode(np).getContent(), c.node_set ? w.stone : CONTENT_AIR);
		EXPECT_EQ(map.getNodeMetadata(np) != nullptr, c.meta_kept);
		EXPECT_EQ(w.mesh->requests.empty(), !c.node_set);
		for (const WorldDataMeshRequest &r : w.mesh->requests)
			EXPECT_TRUE(r.urgent);
	}
}

TEST(ClientWorldData, TimeOfDayWrapsCountsDaysAndNeedsItsSpeed)
{
	struct TimeCase
	{
		const char *what;
		u32 start;
		std::string payload;
		const char *error;
		u32 time, days_added;
	} cases[] = {
		{"wraps", 0, WirePayload().u16v(30000).f32v(72).str(), "", 6000, 0},
		{"earlier time starts a day", 23900, WirePayload().u16v(100).f32v(72).str(), "", 100, 1},
		{"same time", 500, WirePayload().u16v(500).f32v(72).str(), "", 500, 0},
		{"later time", 500, WirePayload().u16v(800).f32v(72).str(), "", 800, 0},
		{"speed missing", 500, WirePayload().u16v(100).str(), "PacketError", 500, 0},
		{"one byte ignored", 500, "\x01", "", 500, 0},
	};
	for (const TimeCase &c : cases) {
		SCOPED_TRACE(c.what);
		WorldDataFixture w;
		ClientEnvironment &env = w.client->getEnv();
		env.setTimeOfDay(c.start);
		const u32 days = env.getDayCount();
		EXPECT_EQ(w.sendCatching(TOCLIENT_TIME_OF_DAY, c.payload), c.error);
		EXPECT_EQ(env.getTimeOfDay(), c.time);
		EXPECT_EQ(env.getDayCount(), days + c.days_added);
		if (!*c.error && c.payload.size() >= 6) {
			EXPECT_EQ(env.getTimeOfDaySpeed(), 72.0f);
		}
	}
}

namespace
{

const char k_world_data_inventory_text[] =
		"List main 2\nWidth 0\nItem test:stone 5\nEmpty\nEndInventoryList\nEndInventory\n";

}

TEST(ClientWorldData, InventoryLayoutFollowsTheProtocol)
{
	struct InventoryCase
	{
		const char *what;
		u16 proto;
		std::string payload;
		const char *error;
		bool updated, skip_animation;
	} cases[] = {
		{"whole payload before 52", 51, k_world_data_inventory_text, "", true, false},
		{"long string and flag 1", 52, WirePayload().str32(k_world_data_inventory_text).u8v(1).str(),
				"", true, true},
		{"long string and flag 0", 52, WirePayload().str32(k_world_data_inventory_text).u8v(0).str(),
				"", true, false},
		{"flag missing", 52, WirePayload().str32(k_world_data_inventory_text).str(), "PacketError",
				false, false},
		{"string cut", 52, WirePayload().u32v(500).raw("List").str(), "PacketError", false, false},
	};
	for (const InventoryCase &c : cases) {
		SCOPED_TRACE(c.what);
		WorldDataFixture w(c.proto);
		EXPECT_EQ(w.sendCatching(TOCLIENT_INVENTORY, c.payload), c.error);
		const InventoryList *main =
				w.client->getEnv().getLocalPlayer()->inventory.getList("main");
		const bool updated = main && main->getSize() == 2 &&
				main->getItem(0).name == "test:stone" && main->getItem(0).count == 5;
		EXPECT_EQ(updated, c.updated);
		EXPECT_EQ(w.client->consumeSkipNextWieldAnimation(), c.skip_animation);
		EXPECT_FALSE(w.client->consumeSkipNextWieldAnimation()) << "consumed once";
	}
}

TEST(ClientWorldData, DetachedInventoriesComeAndGo)
{
	WorldDataFixture w;
	InventoryLocation loc;
	loc.setDetached("chest");
	// Removing what never came is only logged.
	EXPECT_EQ(w.sendCatching(TOCLIENT_DETACHED_INVENTORY,
				  WirePayload().str16("chest").u8v(0).str()), "");
	EXPECT_EQ(w.client->getInventory(loc), nullptr);

	EXPECT_EQ(w.sendCatching(TOCLIENT_DETACHED_INVENTORY,
				  WirePayload().str16("chest").u8v(1).u16v(0).raw(k_world_data_inventory_text).str()),
			"");
	Inventory *inv = w.client->getInventory(loc);
	ASSERT_NE(inv, nullptr);
	EXPECT_EQ(inv->getList("main")->getItem(0).count, 5);

	// The unused count field is required.
	EXPECT_EQ(w.sendCatching(TOCLIENT_DETACHED_INVENTORY,
				  WirePayload().str16("chest").u8v(1).u8v(0).str()), "PacketError");
	ASSERT_NE(w.client->getInventory(loc), nullptr);

	EXPECT_EQ(w.sendCatching(TOCLIENT_DETACHED_INVENTORY,
				  WirePayload().str16("chest").u8v(0).str()), "");
	EXPECT_EQ(w.client->getInventory(loc), nullptr);
}

namespace
{

// A metadata list with absolute positions, each entry holding one pair.
std::string world_data_meta_list(const std::vector<v3s16> &positions)
{
	WirePayload b;
	b.u8v(2).u16v((u16)positions.size());
	for (v3s16 p : positions) {
		b.v3s16v(p);
		b.u32v(1).str16("infotext").str32("hello").u8v(0);
		b.raw("EndInventory\n");
	}
	return b.str();
}

std::string world_data_zlib(const std::string &s)
{
	std::ostringstream os(std::ios::binary);
	compressZlib(s, os);
	return os.str();
}

} // namespace

TEST(ClientWorldData, NodeMetadataReachesLoadedBlocksOnly)
{
	WorldDataFixture w;
	w.airBlock({0, 0, 0});
	w.airBlock({-1, -1, -1});
	Map &map = w.client->getEnv().getMap();
	const std::string list = world_data_meta_list({{1, 2, 3}, {40, 0, 0}, {-1, -1, -16}});
	EXPECT_EQ(w.sendCatching(TOCLIENT_NODEMETA_CHANGED,
				  WirePayload().str32(world_data_zlib(list)).str()), "");
	ASSERT_NE(map.getNodeMetadata({1, 2, 3}), nullptr);
	std::string place;
	EXPECT_EQ(map.getNodeMetadata({1, 2, 3})->getString("infotext", &place), "hello");
	EXPECT_NE(map.getNodeMetadata({-1, -1, -16}), nullptr);
	EXPECT_TRUE(w.mesh->requests.empty());

	// Empty: ignored. Not a zlib stream: refused before anything is
	// applied (inflating too far is the limits' test).
	EXPECT_EQ(w.sendCatching(TOCLIENT_NODEMETA_CHANGED, ""), "");
	EXPECT_EQ(w.sendCatching(TOCLIENT_NODEMETA_CHANGED, WirePayload().str32("not zlib").str()),
			"SerializationError");
}

TEST(ClientWorldData, ObjectListsAndMessagesReadEntryByEntry)
{
	struct ObjectCase
	{
		const char *what;
		u16 cmd;
		std::string payload;
		const char *error;
		bool received_flag;
	} cases[] = {
		{"both lists empty", TOCLIENT_ACTIVE_OBJECT_REMOVE_ADD, WirePayload().u16v(0).u16v(0).str(),
				"", true},
		{"remove count past the payload", TOCLIENT_ACTIVE_OBJECT_REMOVE_ADD,
				WirePayload().u16v(65535).u16v(7).str(), "PacketError", false},
		{"unknown type dropped", TOCLIENT_ACTIVE_OBJECT_REMOVE_ADD,
				WirePayload().u16v(0).u16v(1).u16v(5).u8v(200).str32("init").str(), "", true},
		{"init data cut", TOCLIENT_ACTIVE_OBJECT_REMOVE_ADD,
				WirePayload().u16v(0).u16v(1).u16v(5).u8v(200).u32v(1000).str(), "PacketError",
				false},
		{"no messages", TOCLIENT_ACTIVE_OBJECT_MESSAGES, "", "", false},
		{"two messages and a stray byte", TOCLIENT_ACTIVE_OBJECT_MESSAGES,
				WirePayload().u16v(1).str16("a").u16v(2).str16("b").u8v(9).str(),
				"SerializationError", false},
		{"message cut", TOCLIENT_ACTIVE_OBJECT_MESSAGES,
				WirePayload().u16v(1).u16v(40).raw("ab").str(), "PacketError", false},
	};
	for (const ObjectCase &c : cases) {
		SCOPED_TRACE(c.what);
		WorldDataFixture w;
		EXPECT_EQ(w.sendCatching(c.cmd, c.payload), c.error);
		EXPECT_EQ(w.client->activeObjectsReceived(), c.received_flag);
	}
}

// Real workers: every block of a patch is meshed and acknowledged, in the
// order the blocks arrived when one worker builds them.
TEST(ClientWorldData, ReceivedBlocksAreMeshedAndAcknowledgedInOrder)
{
	ClientFixture f;
	const content_t stone = f.game.node("test:stone");
	ClientParts parts;
	parts.command_table = toClientCommandTable;
	parts.mesh_workers = 1;
	auto client = f.makeClient(std::move(parts));
	client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
	client->setServerVersions(29, 46);

	std::vector<v3s16> sent;
	for (s16 x = -1; x <= 1; x++)
		for (s16 y = -1; y <= 1; y++)
			for (s16 z = -1; z <= 1; z++) {
				const v3s16 p(x, y, z);
				MapBlock b(p, &f.game);
				fill(b, MapNode(stone));
				std::ostringstream os(std::ios::binary);
				b.serialize(os, 29, false, -1);
				b.serializeNetworkSpecific(os);
				std::string raw = {(char)(TOCLIENT_BLOCKDATA >> 8), (char)TOCLIENT_BLOCKDATA};
				raw += WirePayload().v3s16v(p).raw(os.str()).str();
				NetworkPacket pkt;
				pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), PEER_ID_SERVER);
				client->ProcessData(&pkt);
				sent.push_back(p);
			}

	MeshUpdateManager &meshes = client->getMeshUpdateManager();
	meshes.start();
	std::vector<v3s16> acked;
	std::set<v3s16> cells;
	ASSERT_TRUE(vxtest::wait_until([&] {
		MeshUpdateResult r;
		while (meshes.getNextResult(r)) {
			acked.insert(acked.end(), r.ack_list.begin(), r.ack_list.end());
			cells.insert(r.p);
			for (MapBlock *b : r.map_blocks)
				b->dropRef();
		}
		return acked.size() >= sent.size() && meshes.queuedTasks() == 0;
	}));
	meshes.stop();
	meshes.wait();
	// Blocks of one mesh cell are acknowledged together, cells in the
	// order their first block came.
	const MeshGrid &grid = meshes.getMeshInput().grid;
	std::vector<v3s16> cell_order;
	for (v3s16 p : sent)
		if (std::find(cell_order.begin(), cell_order.end(), grid.getMeshPos(p)) ==
				cell_order.end())
			cell_order.push_back(grid.getMeshPos(p));
	std::vector<v3s16> expected;
	for (v3s16 c : cell_order)
		for (v3s16 p : sent)
			if (grid.getMeshPos(p) == c)
				expected.push_back(p);
	EXPECT_EQ(acked, expected);
	EXPECT_EQ(cells, std::set<v3s16>(cell_order.begin(), cell_order.end()));
}

// A node changed on a block's edge while a patch of received blocks waits
// for its meshes: every cell the change touches is rebuilt and delivered
// before any of the waiting normal results.
TEST(ClientWorldData, AddNodeOnACellEdgeIsMeshedBeforeWaitingBlocks)
{
	ClientFixture f;
	const content_t stone = f.game.node("test:stone");
	ClientParts parts;
	parts.command_table = toClientCommandTable;
	parts.mesh_workers = 1;
	auto client = f.makeClient(std::move(parts));
	client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
	client->setServerVersions(29, 46);
	auto deliver = [&](u16 cmd, const std::string &payload) {
		std::string raw = {(char)(cmd >> 8), (char)cmd};
		raw += payload;
		NetworkPacket pkt;
		pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), PEER_ID_SERVER);
		client->ProcessData(&pkt);
	};

	std::set<v3s16> patch;
	for (s16 x = -1; x <= 2; x++)
		for (s16 y = -1; y <= 1; y++)
			for (s16 z = -1; z <= 1; z++) {
				const v3s16 p(x, y, z);
				MapBlock b(p, &f.game);
				fill(b, MapNode(stone));
				std::ostringstream os(std::ios::binary);
				b.serialize(os, 29, false, -1);
				b.serializeNetworkSpecific(os);
				deliver(TOCLIENT_BLOCKDATA, WirePayload().v3s16v(p).raw(os.str()).str());
				patch.insert(p);
			}
	// Air dug at x = 15: the face it opens belongs to block (1, 0, 0).
	deliver(TOCLIENT_REMOVENODE, WirePayload().v3s16v({15, 5, 5}).str());

	// The node's block and the six around it, (1, 0, 0) among them.
	std::set<v3s16> touched = {v3s16(0, 0, 0)};
	for (v3s16 d : {v3s16(1, 0, 0), v3s16(-1, 0, 0), v3s16(0, 1, 0), v3s16(0, -1, 0),
				 v3s16(0, 0, 1), v3s16(0, 0, -1)})
		touched.insert(d);

	MeshUpdateManager &meshes = client->getMeshUpdateManager();
	meshes.start();
	std::vector<MeshUpdateResult> results;
	size_t acks = 0;
	ASSERT_TRUE(vxtest::wait_until([&] {
		MeshUpdateResult r;
		while (meshes.getNextResult(r)) {
			acks += r.ack_list.size();
			results.push_back(std::move(r));
		}
		return acks >= patch.size() && meshes.queuedTasks() == 0;
	}));
	meshes.stop();
	meshes.wait();

	std::set<v3s16> urgent_cells;
	bool normal_seen = false;
	for (const MeshUpdateResult &r : results) {
		if (r.urgent) {
			EXPECT_FALSE(normal_seen) << "urgent " << r.p << " after a normal result";
			urgent_cells.insert(r.p);
		} else {
			normal_seen = true;
		}
		for (MapBlock *b : r.map_blocks)
			b->dropRef();
	}
	const MeshGrid &grid = meshes.getMeshInput().grid;
	for (v3s16 b : touched)
		EXPECT_TRUE(urgent_cells.count(grid.getMeshPos(b))) << b;
	EXPECT_TRUE(normal_seen);
}

namespace
{

// Objects of the payload table's test kind: what each was given.
constexpr u8 k_world_data_table_type = 233;

class WorldDataTableObject : public ClientActiveObject
{
public:
	WorldDataTableObject() : ClientActiveObject(0, nullptr, nullptr) {}
	u8 getType() const override { return k_world_data_table_type; }
	void initialize(const std::string &data) override { init = data; }
	void processMessage(const std::string &data) override { messages.push_back(data); }
	std::string init;
	std::vector<std::string> messages;
};

void register_world_data_table_type()
{
	static const bool registered = [] {
		ClientActiveObject::registerType(k_world_data_table_type,
				[](Client *, ClientEnvironment *) -> std::unique_ptr<ClientActiveObject> {
					return std::make_unique<WorldDataTableObject>();
				});
		return true;
	}();
	(void)registered;
}

WorldDataTableObject *world_data_table_object(Client &client, u16 id)
{
	return dynamic_cast<WorldDataTableObject *>(client.getEnv().getActiveObject(id));
}

struct EncodedPayload
{
	u16 command;
	u16 proto;
	std::string payload;
};

// The payloads of tests/tools/toclient_writer.py by case name.
std::map<std::string, EncodedPayload> world_data_encoded(const std::string &set,
		const std::vector<std::string> &args)
{
	std::vector<std::string> argv = {vxtest::source_dir() + "/tests/tools/toclient_writer.py",
			set};
	argv.insert(argv.end(), args.begin(), args.end());
	const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/python3", argv);
	EXPECT_EQ(r.exit_status, 0) << r.err;
	std::map<std::string, EncodedPayload> out;
	std::istringstream is(r.out);
	std::string name, hex;
	EncodedPayload e;
	while (is >> name >> e.command >> e.proto >> hex) {
		e.payload = hex == "-" ? "" : vxtest::from_hex(hex);
		out[name] = e;
	}
	return out;
}

} // namespace

// Every payload written by the Python encoder from the wire layouts, with
// the protocol the login would have set, and what it leaves behind.
TEST(ClientWorldData, EncodedPayloadTable)
{
	register_world_data_table_type();
	const content_t stone = WorldDataFixture().stone;
	const std::map<std::string, EncodedPayload> encoded =
			world_data_encoded("world-data", {std::to_string(stone)});

	struct EncodedCase
	{
		const char *name;
		const char *error;
		// The state the message leaves; false with a message names a fault.
		std::function<void(WorldDataFixture &)> check;
	};
	auto stored = [](v3s16 p, bool queued) {
		return [p, queued](WorldDataFixture &w) {
			MapBlock *b = w.block(p);
			EXPECT_EQ(b != nullptr, queued);
			if (b) {
				EXPECT_EQ(b->getNodeNoCheck(v3s16(1, 2, 3)).getContent(), w.stone);
			}
			EXPECT_EQ(w.mesh->requests.size(), queued ? 1u : 0u);
		};
	};
	auto node_is = [](v3s16 p, bool is_stone, bool meta) {
		return [=](WorldDataFixture &w) {
			Map &map = w.client->getEnv().getMap();
			EXPECT_EQ(map.getNode(p).getContent(), is_stone ? w.stone : CONTENT_AIR);
			EXPECT_EQ(map.getNodeMetadata(p) != nullptr, meta);
		};
	};
	auto main_list = [](bool updated, bool skip) {
		return [=](WorldDataFixture &w) {
			const InventoryList *main =
					w.client->getEnv().getLocalPlayer()->inventory.getList("main");
			EXPECT_EQ(main && main->getItem(0).count == 5, updated);
			EXPECT_EQ(w.client->consumeSkipNextWieldAnimation(), skip);
		};
	};
	auto detached = [](bool present) {
		return [=](WorldDataFixture &w) {
			InventoryLocation loc;
			loc.setDetached("chest");
			EXPECT_EQ(w.client->getInventory(loc) != nullptr, present);
		};
	};
	auto objects = [](std::vector<u16> present, std::vector<u16> absent, bool received) {
		return [=](WorldDataFixture &w) {
			for (u16 id : present)
				EXPECT_NE(world_data_table_object(*w.client, id), nullptr) << id;
			for (u16 id : absent)
				EXPECT_EQ(w.client->getEnv().getActiveObject(id), nullptr) << id;
			EXPECT_EQ(w.client->activeObjectsReceived(), received);
		};
	};
	auto messages = [](std::vector<std::string> expected) {
		return [=](WorldDataFixture &w) {
			WorldDataTableObject *obj = world_data_table_object(*w.client, 12);
			ASSERT_NE(obj, nullptr);
			EXPECT_EQ(obj->messages, expected);
		};
	};
	auto time_is = [](u32 time, bool speed_set) {
		return [=](WorldDataFixture &w) {
			EXPECT_EQ(w.client->getEnv().getTimeOfDay(), time);
			if (speed_set) {
				EXPECT_EQ(w.client->getEnv().getTimeOfDaySpeed(), 72.0f);
			}
		};
	};
	auto meta_at = [](std::vector<v3s16> present, std::vector<v3s16> absent) {
		return [=](WorldDataFixture &w) {
			Map &map = w.client->getEnv().getMap();
			for (v3s16 p : present)
				EXPECT_NE(map.getNodeMetadata(p), nullptr) << p;
			for (v3s16 p : absent)
				EXPECT_EQ(map.getNodeMetadata(p), nullptr) << p;
			EXPECT_TRUE(w.mesh->requests.empty());
		};
	};

	const EncodedCase cases[] = {
		{"block_at_limit", "", stored({1937, -1937, 0}, true)},
		{"block_negative", "", stored({-3, -1, -2}, true)},
		{"block_beyond_limit", "", stored({1938, 0, 0}, false)},
		{"block_beyond_limit_negative", "", stored({0, 0, -1938}, false)},
		{"block_no_closing_byte", "SerializationError", stored({1, 2, 3}, false)},
		{"block_trailing_byte", "", stored({1, 2, 3}, true)},
		{"block_short", "",
				[](WorldDataFixture &w) {
					EXPECT_EQ(w.block({0, 0, 0})->getNodeNoCheck(v3s16(1, 2, 3)).getContent(),
							CONTENT_AIR);
					EXPECT_TRUE(w.mesh->requests.empty());
				}},
		{"block_cut", "SerializationError", stored({1, 2, 3}, false)},
		{"addnode_keep", "", node_is({3, 4, 5}, true, true)},
		{"addnode_drop", "", node_is({3, 4, 5}, true, false)},
		{"addnode_flag_absent", "PacketError", node_is({3, 4, 5}, false, true)},
		{"addnode_at_node_limit", "", node_is({3, 4, 5}, false, true)},
		{"removenode", "", node_is({3, 4, 5}, false, false)},
		{"removenode_short", "PacketError", node_is({3, 4, 5}, true, true)},
		{"time_wraps", "", time_is(6000, true)},
		{"time_speed_missing", "PacketError", time_is(500, false)},
		{"inventory_51", "", main_list(true, false)},
		{"inventory_52_skip", "", main_list(true, true)},
		{"inventory_52_flag_missing", "PacketError", main_list(false, false)},
		{"detached_remove_unknown", "", detached(false)},
		{"detached_add", "", detached(true)},
		{"nodemeta_loaded_and_unloaded", "", meta_at({{1, 2, 3}}, {{40, 0, 0}})},
		{"nodemeta_not_zlib", "SerializationError", meta_at({}, {{1, 2, 3}})},
		{"nodemeta_trailing", "", meta_at({{1, 2, 3}}, {})},
		{"objects_empty", "", objects({}, {}, true)},
		{"objects_count_past_payload", "PacketError", objects({}, {}, false)},
		{"objects_ids_0_and_65535", "", objects({65535}, {0}, true)},
		{"objects_test_kind", "", objects({12}, {}, true)},
		{"objects_unknown_kind", "", objects({}, {13}, true)},
		{"messages_two", "", messages({"a", "b"})},
		{"messages_trailing_byte", "SerializationError", messages({"a", "b"})},
	};
	ASSERT_EQ(encoded.size(), std::size(cases)) << "every encoded case has a row";
	for (const EncodedCase &c : cases) {
		SCOPED_TRACE(c.name);
		auto it = encoded.find(c.name);
		ASSERT_NE(it, encoded.end());
		WorldDataFixture w(it->second.proto);
		// What the messages act on: one loaded block of air with metadata
		// at (3, 4, 5), an object of the test kind for its messages, and
		// the clock at 500.
		w.airBlock({0, 0, 0});
		if (it->second.command == TOCLIENT_ADDNODE || it->second.command == TOCLIENT_REMOVENODE) {
			auto *meta = new NodeMetadata(w.f.game.idef());
			meta->setString("owner", "someone");
			ASSERT_TRUE(w.client->getEnv().getMap().setNodeMetadata({3, 4, 5}, meta));
			if (it->second.command == TOCLIENT_REMOVENODE)
				w.client->getEnv().getMap().setNode({3, 4, 5}, MapNode(w.stone));
		}
		if (it->second.command == TOCLIENT_ACTIVE_OBJECT_MESSAGES)
			w.client->getEnv().addActiveObject(12, k_world_data_table_type, "");
		w.client->getEnv().setTimeOfDay(500);
		w.mesh->requests.clear();
		EXPECT_EQ(w.sendCatching(it->second.command, it->second.payload), c.error);
		c.check(w);
	}
}

// Meshed blocks bring their column summaries; the client's step hands them
// to its minimap, whose thread keeps them and scans them.
TEST(ClientWorldData, StepHandsMinimapSummariesOver)
{
	ClientFixture f;
	const content_t stone = f.game.node("test:stone");
	ClientParts parts;
	parts.command_table = toClientCommandTable;
	parts.mesh_workers = 2;
	auto client = f.makeClient(std::move(parts));
	client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
	client->setServerVersions(29, 46);
	client->setState(LC_Init);
	Minimap *minimap = client->getMinimap();
	ASSERT_NE(minimap, nullptr);
	ASSERT_TRUE(client->getMeshUpdateManager().getMeshInput().minimap);

	for (s16 x = -1; x <= 1; x++)
		for (s16 y = -1; y <= 1; y++)
			for (s16 z = -1; z <= 1; z++) {
				const v3s16 p(x, y, z);
				MapBlock b(p, &f.game);
				fill(b, MapNode(y < 0 ? stone : CONTENT_AIR));
				std::ostringstream os(std::ios::binary);
				b.serialize(os, 29, false, -1);
				b.serializeNetworkSpecific(os);
				std::string raw = {(char)(TOCLIENT_BLOCKDATA >> 8), (char)TOCLIENT_BLOCKDATA};
				raw += WirePayload().v3s16v(p).raw(os.str()).str();
				NetworkPacket pkt;
				pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), PEER_ID_SERVER);
				client->ProcessData(&pkt);
			}
	minimap->setModeIndex(3); // surface, 64 wide
	client->getMeshUpdateManager().start();
	ASSERT_TRUE(vxtest::wait_until([&] {
		client->step(0.001f);
		return minimap->updateThread().cachedBlocks() == 27;
	}));
	std::vector<MinimapColumn> scan;
	MinimapModeDef mode;
	v3s16 pos;
	ASSERT_TRUE(vxtest::wait_until([&] {
		if (!minimap->takeScan(scan, mode, pos))
			return false;
		return scan[32 * 64 + 32].top_node.getContent() == stone;
	}));
	// Surface scan height 256 from y -128: the stone's top at y -1.
	EXPECT_EQ(scan[32 * 64 + 32].height, 127);
	client->getMeshUpdateManager().stop();
	client->getMeshUpdateManager().wait();
}
