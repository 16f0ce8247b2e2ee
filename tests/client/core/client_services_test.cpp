// The services the Client gives the rest of the client: inventories by
// location and predicted inventory actions, the hotbar slot, the event
// queue that owns its events, the Lua error that ends a session and the
// mod channels.
#include <gtest/gtest.h>

#include <sstream>

#include "base/system/exceptions.h"
#include "client/core/client.h"
#include "net/protocol/toserver.h"
#include "server/world/inventory_action.h"
#include "tests/support/bytes.h"
#include "tests/support/client_fixture.h"
#include "tests/support/log_capture.h"
#include "world/block/nodemetadata.h"
#include "world/items/inventory.h"
#include "world/map/mapsector.h"

using namespace vxtest;

TEST(ClientServices, InventoryByLocationKind)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Init);
	Inventory *own = &client->getEnv().getLocalPlayer()->inventory;

	// A node with metadata (and so an inventory) at (1,2,3), none at (4,2,3).
	client->getEnv().getClientMap().emergeSector(v2s16(0, 0))->createBlankBlock(0);
	auto *meta = new NodeMetadata(f.game.idef());
	ASSERT_TRUE(client->getEnv().getMap().setNodeMetadata(v3s16(1, 2, 3), meta));

	struct LocationCase
	{
		const char *what;
		InventoryLocation loc;
		Inventory *expected;
	};
	InventoryLocation undefined, current, player, other, node, bare_node, detached;
	current.setCurrentPlayer();
	player.setPlayer("singleplayer");
	other.setPlayer("someone_else");
	node.setNodeMeta(v3s16(1, 2, 3));
	bare_node.setNodeMeta(v3s16(4, 2, 3));
	detached.setDetached("chest_of_nobody");
	const LocationCase cases[] = {
		{"undefined", undefined, nullptr},
		{"current player", current, own},
		{"the local player by name", player, own},
		{"another player", other, nullptr},
		{"node with metadata", node, meta->getInventory()},
		{"node without metadata", bare_node, nullptr},
		{"unknown detached inventory", detached, nullptr},
	};
	for (const LocationCase &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(client->getInventory(c.loc), c.expected);
	}
	client->Stop();
}

TEST(ClientServices, InventoryActionIsPredictedAndSent)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Ready);
	InventoryList *main = client->getEnv().getLocalPlayer()->inventory.getList("main");
	main->changeItem(0, ItemStack("test:pebble", 5, 0, f.game.idef()));

	auto *move = new IMoveAction();
	move->count = 2;
	move->from_inv.setCurrentPlayer();
	move->from_list = "main";
	move->from_i = 0;
	move->to_inv.setCurrentPlayer();
	move->to_list = "main";
	move->to_i = 3;
	std::ostringstream expected;
	move->serialize(expected);
	// The client takes the action over.
	client->inventoryAction(move);

	EXPECT_EQ(main->getItem(0).count, 3);
	EXPECT_EQ(main->getItem(3).name, "test:pebble");
	EXPECT_EQ(main->getItem(3).count, 2);
	const auto sent = f.wire->sentOf(TOSERVER_INVENTORY_ACTION);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].payload, expected.str());
	client->Stop();
}

TEST(ClientServices, HotbarSlotStaysInsideTheList)
{
	struct SlotCase
	{
		const char *what;
		int main_size; // -1: no "main" list
		u16 chosen;
		u16 wield_index;
	} cases[] = {
		{"inside the list", 32, 5, 5},
		{"the last slot", 32, 31, 31},
		{"one past the end", 32, 32, 31},
		{"far beyond the list", 32, 40, 31},
		{"the largest index", 32, 65535, 31},
		{"an empty list", 0, 3, 0},
		{"no main list", -1, 40, 0},
	};
	for (const SlotCase &c : cases) {
		SCOPED_TRACE(c.what);
		ClientFixture f;
		auto client = f.connectedClient(LC_Ready);
		LocalPlayer *player = client->getEnv().getLocalPlayer();
		player->inventory.deleteList("main");
		if (c.main_size >= 0)
			player->inventory.addList("main", c.main_size);
		player->hud_hotbar_itemcount = 32;
		client->setPlayerItem(c.chosen);

		EXPECT_EQ(player->getWieldIndex(), c.wield_index);
		// Every local read of the wielded stack finds a slot.
		ItemStack selected("test:marker", 1, 0, f.game.idef()), hand;
		player->getWieldedItem(&selected, nullptr);
		if (c.main_size > 0)
			EXPECT_TRUE(selected.empty());
		// The server hears the slot as chosen.
		const auto sent = f.wire->sentOf(TOSERVER_PLAYERITEM);
		ASSERT_EQ(sent.size(), 1u);
		EXPECT_EQ(sent[0].payload, bytes({c.chosen >> 8, c.chosen & 0xff}));

		EXPECT_TRUE(client->updateWieldedItem());
		EXPECT_FALSE(client->updateWieldedItem());
		client->Stop();
	}
}

TEST(ClientServices, WieldedItemRefreshClearsTheListsModifiedMarks)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Ready);
	Inventory &inv = client->getEnv().getLocalPlayer()->inventory;
	inv.addList("hand", 1);
	inv.getList("main")->setModified();
	inv.getList("hand")->setModified();
	client->setPlayerItem(1);
	ASSERT_TRUE(client->updateWieldedItem());
	EXPECT_FALSE(inv.getList("main")->checkModified());
	EXPECT_FALSE(inv.getList("hand")->checkModified());
	EXPECT_FALSE(client->consumeSkipNextWieldAnimation());
	client->m_skip_next_wield_animation = true;
	EXPECT_TRUE(client->consumeSkipNextWieldAnimation());
	EXPECT_FALSE(client->consumeSkipNextWieldAnimation());
	client->Stop();
}

TEST(ClientServices, EventQueueOwnsWhatIsLeftAtSessionEnd)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Ready);
	for (int i = 0; i < 10000; i++) {
		auto e = std::make_unique<ClientEvent>();
		e->type = ClientEventType::PlayerDamage;
		e->player_damage.amount = (u16)i;
		client->pushToEventQueue(std::move(e));
	}
	// Oldest first; what the game takes is its own.
	auto first = client->getClientEvent();
	ASSERT_TRUE(first);
	EXPECT_EQ(first->player_damage.amount, 0);
	EXPECT_EQ(client->getClientEvent()->player_damage.amount, 1);
	// The rest goes with the client (the sanitizer build counts leaks).
	client->Stop();
	client.reset();
}

TEST(ClientServices, LuaErrorEndsTheSession)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Ready);
	client->setFatalError(LuaError("mod 'alpha' broke"));
	EXPECT_TRUE(client->accessDenied());
	EXPECT_EQ(client->accessDeniedReason(), "Lua: mod 'alpha' broke");
	client->Stop();
}

TEST(ClientServices, ModChannels)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Ready);
	auto sent_count = [&](u16 command) { return f.wire->sentOf(command).size(); };

	EXPECT_FALSE(client->leaveModChannel("chat"));
	EXPECT_FALSE(client->sendModChannelMessage("chat", "before joining"));
	EXPECT_EQ(client->getModChannel("chat"), nullptr);

	EXPECT_TRUE(client->joinModChannel("chat"));
	EXPECT_FALSE(client->joinModChannel("chat"));
	EXPECT_EQ(sent_count(TOSERVER_MODCHANNEL_JOIN), 1u);
	ASSERT_NE(client->getModChannel("chat"), nullptr);
	// Joined but not yet writable: the server's signal makes it so.
	EXPECT_FALSE(client->sendModChannelMessage("chat", "too early"));
	client->getModChannelMgr().setChannelState("chat", MODCHANNEL_STATE_READ_WRITE);

	struct MessageCase
	{
		size_t length;
		bool sent;
	} cases[] = {{0, true}, {65535, true}, {65536, false}, {1 << 20, false}};
	for (const MessageCase &c : cases) {
		SCOPED_TRACE(c.length);
		LogCapture warnings(LL_WARNING);
		const size_t before = sent_count(TOSERVER_MODCHANNEL_MSG);
		EXPECT_EQ(client->sendModChannelMessage("chat", std::string(c.length, 'm')), c.sent);
		EXPECT_EQ(sent_count(TOSERVER_MODCHANNEL_MSG), before + (c.sent ? 1 : 0));
		if (c.sent) {
			EXPECT_TRUE(warnings.lines().empty());
		} else {
			EXPECT_EQ(warnings.lines(),
					std::vector<std::string>{"ModChannel message too long, dropping before "
											 "sending  (" + std::to_string(c.length) +
							" > 65535, channel: chat)"});
		}
	}
	const auto last = f.wire->sentOf(TOSERVER_MODCHANNEL_MSG).back();
	EXPECT_EQ(last.payload.size(), 2 + 4 + 2 + 65535u);

	EXPECT_TRUE(client->leaveModChannel("chat"));
	EXPECT_FALSE(client->leaveModChannel("chat"));
	EXPECT_EQ(sent_count(TOSERVER_MODCHANNEL_LEAVE), 1u);
	client->Stop();
}

TEST(ClientServices, GameDefinitionGetters)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Ready);
	EXPECT_TRUE(client->isClient());
	EXPECT_EQ(client->getCraftDefManager(), nullptr);
	EXPECT_EQ(client->getRollbackManager(), nullptr);
	EXPECT_EQ(client->getGameSpec(), nullptr);
	EXPECT_EQ(client->getWorldPath(), "");
	EXPECT_NE(client->getModStorageDatabase(), nullptr);
	EXPECT_TRUE(client->getMods().empty());
	client->getEnv().getLocalPlayer()->formspec_prepend = "bgcolor[#000]";
	EXPECT_EQ(client->getFormspecPrepend(), "bgcolor[#000]");
	client->getEnv().getLocalPlayer()->hp = 7;
	EXPECT_EQ(client->getHP(), 7);
	EXPECT_FLOAT_EQ(client->getRTT(), 0.05f);
	EXPECT_EQ(client->getServerAddress().getPort(), 30000);
	PlayerControl control;
	control.movement_speed = 0.5f;
	client->setPlayerControl(control);
	EXPECT_FLOAT_EQ(client->getEnv().getLocalPlayer()->control.movement_speed, 0.5f);
	client->Stop();
	client.reset();

	auto unconnected = f.makeClient();
	EXPECT_FALSE(unconnected->getServerAddress().isValid());
	EXPECT_FLOAT_EQ(unconnected->getRTT(), 0.0f);
}
