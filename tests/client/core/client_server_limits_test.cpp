// A hostile server's messages through the client's real dispatcher: each
// asks the client to hold or do more than it allows. The client refuses the
// message whole (nothing of it taken), plays on, and leaves with "The server
// sent more data than allowed" when the server keeps at it. Sizes are the
// smallest that cross each bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>

#include "base/encoding/compression.h"
#include "client/core/client.h"
#include "client/core/server_data_limits.h"
#include "net/protocol/toclient.h"
#include "net/protocol/toserver.h"
#include "tests/client/core/hostile_payloads.h"
#include "tests/client/core/world_data_fixture.h"
#include "tests/support/scripted_server.h"
#include "tests/support/wait.h"
#include "tests/support/wire_payload.h"
#include "world/block/mapblock.h"
#include "world/block/nodemetadata.h"
#include "world/items/inventory.h"
#include "world/items/inventory_manager.h"

using namespace vxtest;

namespace
{

std::string block_message_w(WorldDataFixture &w, v3s16 p, size_t padding,
		const std::string &metadata = std::string(1, '\0'))
{
	return block_message(p, w.stone, padding, metadata);
}

// A version 28 block: header, then the node data and the metadata as two
// zlib streams.
std::string block_message_v28(v3s16 p, const std::string &nodes, const std::string &meta)
{
	return WirePayload()
			.v3s16v(p)
			.u8v(0)
			.u16v(0xffff)
			.u8v(2)
			.u8v(2)
			.raw(hostile_zlib(nodes))
			.raw(hostile_zlib(meta))
			.u8v(0)
			.str();
}

struct InflateCase
{
	const char *what;
	u8 ser_ver;
	u16 command;
	// The message; the test checks nothing of it was taken.
	std::function<std::string(WorldDataFixture &)> message;
	// A block position that must stay empty, or none.
	bool checks_block;
};

} // namespace

// Every compressed part stops inflating at what its content can hold: a
// map block at its 4,096 nodes and its metadata share, node metadata at its
// own. A few kilobytes that would inflate to gigabytes are refused after
// that much work, and the client plays on.
TEST(ClientServerLimits, CompressedPartsStopAtWhatTheirContentCanHold)
{
	const v3s16 p(1, 2, 3);
	const InflateCase cases[] = {
		{"a block within its limit is taken", 29, TOCLIENT_BLOCKDATA,
				[&](WorldDataFixture &w) { return block_message_w(w, p, 1000); }, false},
		{"a block inflating past nodes and metadata", 29, TOCLIENT_BLOCKDATA,
				[&](WorldDataFixture &w) {
					return block_message_w(w, p, server_limits::k_block_metadata);
				},
				true},
		{"a version 28 block whose node stream goes on", 28, TOCLIENT_BLOCKDATA,
				[&](WorldDataFixture &) {
					return block_message_v28(p, std::string(MapBlock::nodecount * 4 + 1, '\0'),
							std::string(1, '\0'));
				},
				true},
		{"a version 28 block whose metadata inflates too far", 28, TOCLIENT_BLOCKDATA,
				[&](WorldDataFixture &) {
					return block_message_v28(p, std::string(MapBlock::nodecount * 4, '\0'),
							std::string(server_limits::k_block_inflate + 1, '\0'));
				},
				true},
		{"node metadata inflating past its limit", 29, TOCLIENT_NODEMETA_CHANGED,
				[&](WorldDataFixture &) {
					return WirePayload()
							.str32(hostile_zlib(
									std::string(server_limits::k_nodemeta_inflate + 1, '\0')))
							.str();
				},
				false},
	};
	for (const InflateCase &c : cases) {
		SCOPED_TRACE(c.what);
		WorldDataFixture w;
		w.client->setServerVersions(c.ser_ver, 46);
		const std::string message = c.message(w);
		// Each message is small however far it would inflate.
		EXPECT_LT(message.size(), 200000u);
		const bool within = std::string(c.what).find("within") != std::string::npos;
		EXPECT_EQ(w.sendCatching(c.command, message), "");
		if (c.command == TOCLIENT_BLOCKDATA)
			EXPECT_EQ(w.block(p) != nullptr, within);
	}
}

// One refusal is logged and the session goes on; a server that keeps
// sending what is refused is left, with the reason naming the message.
TEST(ClientServerLimits, AServerThatKeepsSendingTooMuchIsLeft)
{
	WorldDataFixture w;
	const std::string bomb = block_message_w(w, {0, 0, 0}, server_limits::k_block_metadata);
	for (unsigned i = 1; i < server_limits::k_refusals_before_leaving; i++)
		ASSERT_EQ(w.sendCatching(TOCLIENT_BLOCKDATA, bomb), "") << i;
	// Legitimate messages still go through in between.
	EXPECT_EQ(w.sendCatching(TOCLIENT_BLOCKDATA,
					  WirePayload().v3s16v({0, 0, 0}).raw(w.stoneBlock({0, 0, 0}, w.stone)).str()),
			"");
	EXPECT_NE(w.block({0, 0, 0}), nullptr);
	try {
		w.send(TOCLIENT_BLOCKDATA, bomb);
		FAIL() << "the session went on";
	} catch (const ClientSessionError &e) {
		const std::string reason = e.what();
		EXPECT_NE(reason.find("The server sent more data than allowed"), std::string::npos)
				<< reason;
		EXPECT_NE(reason.find("TOCLIENT_BLOCKDATA"), std::string::npos) << reason;
		EXPECT_NE(reason.find("A map block inflates beyond its limit"), std::string::npos)
				<< reason;
	}
}

// Inventories: a list may have 65,535 slots, but the lists of one
// inventory, the detached inventories together and the inventories of one
// block's or one message's node metadata are bounded too. What asks for
// more is refused whole: the shown inventory stays as it was.
TEST(ClientServerLimits, InventoriesAskForABoundedNumberOfSlots)
{
	WorldDataFixture w;
	const u32 max_list = INVENTORY_LIST_MAX_SIZE;
	const int lists_over = (int)(server_limits::k_inventory_slots / max_list) + 1;

	// The player's inventory (the whole message is its text before
	// version 52).
	EXPECT_EQ(w.sendCatching(TOCLIENT_INVENTORY, inventory_text(1, 32)), "");
	Inventory &mine = w.client->getEnv().getLocalPlayer()->inventory;
	ASSERT_EQ(mine.slotCount(), 32u);
	EXPECT_EQ(w.sendCatching(TOCLIENT_INVENTORY,
					  inventory_text(lists_over, max_list)),
			"");
	EXPECT_EQ(mine.slotCount(), 32u);

	// Detached inventories: each, then all together, then their number.
	auto detached = [&](const std::string &name, const std::string &text) {
		return w.sendCatching(TOCLIENT_DETACHED_INVENTORY,
				WirePayload().str16(name).u8v(1).u16v(0).raw(text).str());
	};
	auto held = [&](const std::string &name) {
		InventoryLocation loc;
		loc.setDetached(name);
		return w.client->getInventory(loc);
	};
	EXPECT_EQ(detached("big", inventory_text(lists_over, max_list)), "");
	EXPECT_EQ(held("big"), nullptr);
	const int fill = (int)(server_limits::k_detached_inventory_slots / server_limits::k_inventory_slots);
	for (int i = 0; i < fill; i++)
		ASSERT_EQ(detached("d" + std::to_string(i), inventory_text(1, (u32)server_limits::k_inventory_slots - 1)), "");
	EXPECT_EQ(detached("one_more", inventory_text(1, (u32)fill + 1)), "");
	EXPECT_EQ(held("one_more"), nullptr);
	// Replacing one inventory counts its own old slots no more.
	EXPECT_EQ(detached("d0", inventory_text(1, 16)), "");
	EXPECT_EQ(held("d0")->slotCount(), 16u);
	for (size_t i = fill; i < server_limits::k_detached_inventories; i++)
		ASSERT_EQ(detached("e" + std::to_string(i), inventory_text(0, 0)), "");
	EXPECT_EQ(detached("past_count", inventory_text(0, 0)), "");
	EXPECT_EQ(held("past_count"), nullptr);

	// Node metadata, by message and by block.
	w.airBlock({0, 0, 0});
	const int entries = (int)(server_limits::k_nodemeta_message_slots / 4096) + 1;
	EXPECT_EQ(w.sendCatching(TOCLIENT_NODEMETA_CHANGED,
					  WirePayload().str32(hostile_zlib(metadata_with_inventories(entries, 4096))).str()),
			"");
	EXPECT_EQ(w.client->getEnv().getMap().getNodeMetadata({0, 0, 0}), nullptr);
	const int block_entries = (int)(server_limits::k_block_metadata_slots / 4096);
	const v3s16 chests(0, 1, 0);
	EXPECT_EQ(w.sendCatching(TOCLIENT_BLOCKDATA,
					  block_message_w(w, chests, 0, metadata_with_inventories(block_entries, 4096, false))),
			"");
	ASSERT_NE(w.block(chests), nullptr);
	EXPECT_EQ(w.sendCatching(TOCLIENT_BLOCKDATA,
					  block_message_w(w, chests, 0,
							  metadata_with_inventories(block_entries + 1, 4096, false))),
			"");
	// The block keeps what it had.
	EXPECT_EQ(w.block(chests)->m_node_metadata.size(), (size_t)block_entries);
}

// Lists a server asks the client to keep count against the slot limit as
// the lists it sends: a server keeping its lists and adding up to 65,535
// slots a message reaches the limit and is refused there, in the player's
// inventory and in a detached one alike.
TEST(ClientServerLimits, KeptListsCountAgainstTheSlotLimit)
{
	const u32 max_list = INVENTORY_LIST_MAX_SIZE;
	const u64 limit = server_limits::k_inventory_slots;
	auto list = [](const std::string &name, u64 slots) {
		return "List " + name + " " + std::to_string(slots) + "\nEndInventoryList\n";
	};
	struct Case
	{
		const char *what;
		std::string first; // the inventory before
		std::string next;  // the message that keeps and adds
		u64 slots_after;   // the inventory's slots afterwards
	};
	const Case cases[] = {
		{"kept 32 and new ones up to the limit",
				list("main", 32) + "EndInventory\n",
				"KeepList main\n" + list("more", limit - 32) + "EndInventory\n", limit},
		{"kept 32 and new ones one past the limit",
				list("main", 32) + "EndInventory\n",
				"KeepList main\n" + list("more", limit - 31) + "EndInventory\n", 32},
		{"a kept list of 65,535 and another of 65,535",
				list("a", max_list) + "EndInventory\n",
				"KeepList a\n" + list("b", max_list) + "EndInventory\n", max_list},
		{"two kept lists that fill the limit and one slot more",
				list("a", max_list) + list("b", 1) + "EndInventory\n",
				"KeepList a\nKeepList b\n" + list("c", 1) + "EndInventory\n", (u64)max_list + 1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		WorldDataFixture w;
		Inventory &mine = w.client->getEnv().getLocalPlayer()->inventory;
		ASSERT_EQ(w.sendCatching(TOCLIENT_INVENTORY, c.first), "");
		EXPECT_EQ(w.sendCatching(TOCLIENT_INVENTORY, c.next), "");
		EXPECT_EQ(mine.slotCount(), c.slots_after);

		auto detached = [&](const std::string &text) {
			return w.sendCatching(TOCLIENT_DETACHED_INVENTORY,
					WirePayload().str16("kept").u8v(1).u16v(0).raw(text).str());
		};
		ASSERT_EQ(detached(c.first), "");
		EXPECT_EQ(detached(c.next), "");
		InventoryLocation loc;
		loc.setDetached("kept");
		ASSERT_NE(w.client->getInventory(loc), nullptr);
		EXPECT_EQ(w.client->getInventory(loc)->slotCount(), c.slots_after);
	}
}

// The node metadata of all held blocks shares one count of slots: blocks
// within their own bound could otherwise fill memory one after another.
// A block or metadata message past the share is refused; a block sent
// again replaces its own count. (Here a share of 3 blocks' worth.)
TEST(ClientServerLimits, AllBlocksMetadataSharesOneCount)
{
	WorldDataFixture w;
	w.client->setMapMetadataSlotLimit(3 * 64);
	const std::string chest = metadata_with_inventories(2, 32, false);
	for (s16 x = 0; x < 3; x++)
		ASSERT_EQ(w.sendCatching(TOCLIENT_BLOCKDATA, block_message_w(w, {x, 0, 0}, 0, chest)), "");
	EXPECT_EQ(w.client->mapMetadataSlots(), 192u);
	EXPECT_EQ(w.sendCatching(TOCLIENT_BLOCKDATA, block_message_w(w, {3, 0, 0}, 0, chest)), "");
	EXPECT_EQ(w.block({3, 0, 0}), nullptr);
	EXPECT_EQ(w.sendCatching(TOCLIENT_BLOCKDATA, block_message_w(w, {0, 0, 0}, 0, chest)), "");
	EXPECT_EQ(w.client->mapMetadataSlots(), 192u);

	// A metadata message for a held block: refused whole past the share.
	const std::string one = WirePayload().u8v(2).u16v(1).v3s16v({1, 20, 1}).u32v(0)
			.raw(inventory_text(1, 1)).str();
	w.airBlock({0, 1, 0});
	EXPECT_EQ(w.sendCatching(TOCLIENT_NODEMETA_CHANGED, WirePayload().str32(hostile_zlib(one)).str()), "");
	EXPECT_EQ(w.client->getEnv().getMap().getNodeMetadata({1, 20, 1}), nullptr);
	// Emptied blocks give their share back.
	EXPECT_EQ(w.sendCatching(TOCLIENT_BLOCKDATA, block_message_w(w, {1, 0, 0}, 0)), "");
	EXPECT_EQ(w.client->mapMetadataSlots(), 128u);
	EXPECT_EQ(w.sendCatching(TOCLIENT_NODEMETA_CHANGED, WirePayload().str32(hostile_zlib(one)).str()), "");
	EXPECT_NE(w.client->getEnv().getMap().getNodeMetadata({1, 20, 1}), nullptr);
	EXPECT_EQ(w.client->mapMetadataSlots(), 129u);
}

// Through the real client on loopback UDP: a scripted server completes the
// greeting and then sends map blocks of a few hundred bytes that would
// inflate to 17 MiB each. The client keeps stepping (no step takes a
// second) and refuses each; at the eighth it leaves with the reason.
TEST(ClientServerLimits, AHostileServerOnLoopbackIsLeftWithTheReason)
{
	ClientFixture f;
	ScriptedServer server;
	ClientParts parts;
	parts.command_table = toClientCommandTable;
	parts.make_connection = nullptr;
	auto client = std::make_unique<Client>("singleplayer", "", f.game.idef(), f.game.ndef(),
			std::move(parts));
	client->connect(Address(127, 0, 0, 1, server.port()), "127.0.0.1");
	ASSERT_TRUE(wait_until([&] {
		client->step(0.05f);
		server.receiveFor(5);
		return !server.receivedOf(TOSERVER_INIT).empty();
	}));
	const session_t peer = server.receivedOf(TOSERVER_INIT)[0].peer;
	// Format 29, no compression, protocol 46, a first login by SRP.
	server.send(peer, TOCLIENT_HELLO, std::string("\x1d\0\0\0\x2e\0\0\0\x04", 9));

	const std::string block = WirePayload()
			.v3s16v({1, 2, 3})
			.raw(hostile_zstd(std::string(server_limits::k_block_inflate + 1, '\0')))
			.u8v(0)
			.str();
	ASSERT_LT(block.size(), 4096u);
	for (unsigned i = 0; i < server_limits::k_refusals_before_leaving; i++)
		server.send(peer, TOCLIENT_BLOCKDATA, block);

	std::string reason;
	unsigned steps = 0;
	double longest = 0;
	ASSERT_TRUE(wait_until([&] {
		const auto start = std::chrono::steady_clock::now();
		try {
			client->step(0.05f);
		} catch (const ClientSessionError &e) {
			reason = e.what();
		}
		longest = std::max(longest,
				std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
		steps++;
		server.receiveFor(2);
		return !reason.empty();
	}));
	EXPECT_NE(reason.find("The server sent more data than allowed (TOCLIENT_BLOCKDATA"),
			std::string::npos)
			<< reason;
	EXPECT_GT(steps, 0u);
	EXPECT_LT(longest, 1.0) << "a step stopped the frames";
	EXPECT_EQ(client->getEnv().getMap().getBlockNoCreateNoEx({1, 2, 3}), nullptr);
	client->Stop();
}
