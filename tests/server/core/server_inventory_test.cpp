// Inventory actions and form submissions as a client's messages arrive at a
// server of our game with its own Lua state and the rollback recorder on:
// who may touch which inventory, which forms reach the game, what the
// recorder keeps, and the field lists' limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "base/system/exceptions.h"
#include "server/clients/serverinventorymgr.h"
#include "server/core/server_inventory.h"
#include "server/lua/server_scripting.h"
#include "server/world/serverenvironment.h"
#include "server/world/servermap.h"
#include "tests/script/lua/script_runner.h"
#include "tests/server/core/message_bytes.h"
#include "tests/server/core/recording_clients.h"
#include "tests/support/log_capture.h"
#include "world/block/mapblock.h"
#include "world/block/nodemetadata.h"
#include "world/map/rollback_interface.h"
#include "world/nodes/nodedef.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

using namespace vxtest;

namespace
{

constexpr u16 INVENTORY_ACTION = 0x31;
constexpr u16 NODEMETA_FIELDS = 0x3b;
constexpr u16 INVENTORY_FIELDS = 0x3c;

const char *TEST_MOD = R"(
calls = {}
local function note(s) calls[#calls + 1] = s end
core.register_node("invtest:chest", {
	allow_metadata_inventory_put = function(pos, list, index, stack, player)
		return stack:get_count()
	end,
})
core.register_node("invtest:form", {
	on_receive_fields = function(pos, formname, fields, sender)
		note("node " .. formname .. " " .. tostring(fields.go))
		if fields.change then
			core.get_inventory({type = "node", pos = pos}):set_stack("main", 1, "sf_base:dirt 7")
		end
	end,
})
core.register_on_player_receive_fields(function(player, formname, fields)
	note("player " .. type(player) .. " '" .. formname .. "' " ..
			tostring(fields.go))
end)
core.register_craft({type = "shapeless", output = "sf_base:cobble 3",
		recipe = {"sf_base:dirt"}})
core.register_on_cheat(function(player, cheat)
	note("cheat " .. cheat.type)
end)
)";

class ServerInventory : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_old_user = porting::path_user;
		m_old_share = porting::path_share;
		porting::path_user = user.path();
		porting::path_share = VX_SOURCE_DIR;
		g_settings->set("mg_name", "singlenode");
		g_settings->set("enable_rollback_recording", "true");
		g_settings->set("anticheat_flags", "");
		user.write("worlds/w/world.zm", "gameid = stonefield\nbackend = sqlite3\n"
				"player_backend = sqlite3\nauth_backend = sqlite3\n"
				"mod_storage_backend = sqlite3\n");
		user.write("worlds/w/worldmods/invtest/mod.conf", "name = invtest\ndepends = sf_base\n");
		user.write("worlds/w/worldmods/invtest/init.lua", TEST_MOD);

		ServerParts parts;
		parts.make_connection = [](UDPSocket &&, con::PeerHandler *) {
			return std::make_unique<ScriptedConnection>(nullptr);
		};
		parts.make_clients = [this](std::shared_ptr<con::IConnection>) {
			auto c = std::make_unique<RecordingClients>();
			clients = c.get();
			return c;
		};
		const std::string game = std::string(VX_SOURCE_DIR) + "/games/stonefield";
		server = std::make_unique<Server>(user.file("worlds/w"),
				SubgameSpec("stonefield", game, game + "/mods"), simple_singleplayer,
				bound_local_socket(), true, std::move(parts));
		server->init();
		server->setPrivilegeSource([this](const std::string &name) {
			return privs[name];
		});

		ServerMap &map = server->getEnv()->getServerMap();
		for (s16 x = -1; x <= 7; x++)
			map.emergeBlock(v3s16(x, 0, 0), true)->setGenerated(true);
		chest = placeWithInventory({2, 0, 0}, "invtest:chest");
		placeWithInventory({3, 0, 0}, "invtest:form");
		placeWithInventory({100, 0, 0}, "invtest:form");
	}
	void TearDown() override
	{
		// The objects leave while the Lua state that references them is
		// still there.
		for (PlayerSAO *sao : joined) {
			RemotePlayer *player = sao->getPlayer();
			server->getEnv()->removeObjectNow(sao);
			server->getEnv()->removePlayer(player);
		}
		server.reset();
		porting::path_user = m_old_user;
		porting::path_share = m_old_share;
	}

	Inventory *placeWithInventory(v3s16 p, const std::string &node)
	{
		ServerMap &map = server->getEnv()->getServerMap();
		content_t id;
		EXPECT_TRUE(server->getNodeDefManager()->getId(node, id)) << node;
		map.setNode(p, MapNode(id));
		auto *meta = new NodeMetadata(server->getItemDefManager());
		meta->getInventory()->addList("main", 4);
		EXPECT_TRUE(map.setNodeMetadata(p, meta));
		return meta->getInventory();
	}

	// A joined player at the origin with five dirt in main slot 1.
	PlayerSAO *join(const std::string &name, session_t peer)
	{
		clients->add(peer, CS_Active, 44);
		auto *player = new RemotePlayer(name, server->getItemDefManager());
		PlayerSAO *sao = server->getEnv()->loadPlayer(player, peer);
		joined.push_back(sao);
		sao->setBasePosition(v3f(0, 0, 0));
		player->inventory.getList("main")->changeItem(0,
				ItemStack("sf_base:dirt", 5, 0, server->getItemDefManager()));
		return sao;
	}

	void process(u16 cmd, const std::string &data, session_t peer = 2)
	{
		NetworkPacket pkt = peer_packet(peer, cmd, data);
		server->ProcessData(&pkt);
	}

	std::string slot(Inventory *inv, const char *list, u32 i)
	{
		return inv->getList(list)->getItem(i).getItemString();
	}
	std::string calls()
	{
		return eval_code(*server->getEnv()->getScriptIface(), "table.concat(calls, ';')");
	}
	std::vector<std::string> recorded()
	{
		std::vector<std::string> out;
		for (const RollbackAction &a : server->getRollbackManager()->getRevertActions("", 1000))
			out.push_back(a.actor + " " + a.toString());
		return out;
	}

	// A node form too far away is refused, and reported as a cheat, with
	// every anticheat setting.
	void expectFarNodeFormRefused()
	{
		join("ann", 2);
		privs["ann"] = {"interact"};
		for (const char *flags : {"", "digging,interaction,moved_too_fast", "interaction"}) {
			SCOPED_TRACE(std::string("anticheat_flags = ") + flags);
			g_settings->set("anticheat_flags", flags);
			run_code(*server->getEnv()->getScriptIface(), "calls = {}");
			LogCapture action(LL_ACTION);
			process(NODEMETA_FIELDS,
					Bytes().v3s16_(100, 0, 0).str16("f").fields({{"go", "1"}}).s);
			EXPECT_EQ(calls(), "cheat interacted_too_far");
			EXPECT_TRUE(action.contains("Player ann tried to access node metadata from too far: d="));
		}
	}

	bool simple_singleplayer = false;
	GlobalSettings settings;
	TempDir user;
	RecordingClients *clients = nullptr;
	std::unique_ptr<Server> server;
	std::map<std::string, std::set<std::string>> privs;
	Inventory *chest = nullptr;
	std::vector<PlayerSAO *> joined;

private:
	std::string m_old_user, m_old_share;
};

// The same server in simple singleplayer mode, the local game of one player.
class ServerInventorySingleplayer : public ServerInventory
{
protected:
	ServerInventorySingleplayer() { simple_singleplayer = true; }
};

} // namespace

TEST_F(ServerInventory, ActionsWithinTheAccessRules)
{
	struct Case
	{
		const char *what;
		bool interact;
		bool dead;
		std::string action;
		// Player main 0 and craft 0, chest main 0 afterwards.
		std::string main0, craft0, chest0;
		std::string log_line;
	} cases[] = {
		{"own main to own craft without interact", false, false,
				"Move 2 current_player main 0 current_player craft 0", "sf_base:dirt 3",
				"sf_base:dirt 2", "", ""},
		{"into a node without interact", false, false,
				"Move 2 current_player main 0 nodemeta:2,0,0 main 0", "sf_base:dirt 5", "", "",
				"Cannot modify foreign inventory: No interact privilege"},
		{"into a node with interact", true, false,
				"Move 2 current_player main 0 nodemeta:2,0,0 main 0", "sf_base:dirt 3", "",
				"sf_base:dirt 2", ""},
		{"someone else's inventory", true, false,
				"Move 2 player:zed main 0 current_player craft 0", "sf_base:dirt 5", "", "",
				""},
		{"out of craftpreview", true, false,
				"Move 1 current_player craftpreview 0 current_player main 3", "sf_base:dirt 5",
				"", "",
				"Ignoring IMoveAction from player:ann:craftpreview to player:ann:main "
				"because src is craftpreview"},
		{"into craftresult", true, false,
				"Move 1 current_player main 0 current_player craftresult 0", "sf_base:dirt 5",
				"", "",
				"Ignoring IMoveAction from player:ann:main to player:ann:craftresult "
				"because dst is craftresult"},
		{"drop without interact", false, false, "Drop 1 current_player main 0",
				"sf_base:dirt 5", "", "", ""},
		{"drop while dead", true, true, "Drop 1 current_player main 0", "sf_base:dirt 5", "",
				"", "Ignoring IDropAction from player:ann:main because player is dead."},
		{"craft without interact", false, false, "Craft 1 current_player ", "sf_base:dirt 5",
				"", "", "Cannot craft: No interact privilege"},
		{"text that does not parse", true, false, "Juggle 1 current_player main 0",
				"sf_base:dirt 5", "", "",
				"TOSERVER_INVENTORY_ACTION: InventoryAction::deSerialize() returned NULL"},
		{"a location that does not parse", true, false,
				"Move 1 attic:x main 0 current_player main 1", "sf_base:dirt 5", "", "",
				"TOSERVER_INVENTORY_ACTION: InventoryAction::deSerialize() returned NULL"},
	};
	PlayerSAO *sao = join("ann", 2);
	RemotePlayer *player = sao->getPlayer();
	const u16 full_hp = sao->getHP();
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		privs["ann"] = c.interact ? std::set<std::string>{"interact"} :
					    std::set<std::string>{};
		sao->setHPRaw(c.dead ? 0 : full_hp);
		for (const auto &list : player->inventory.getLists())
			list->clearItems();
		player->inventory.getList("main")->changeItem(0,
				ItemStack("sf_base:dirt", 5, 0, server->getItemDefManager()));
		chest->getList("main")->clearItems();
		LogCapture info(LL_INFO);
		process(INVENTORY_ACTION, c.action);
		EXPECT_EQ(slot(&player->inventory, "main", 0), c.main0);
		EXPECT_EQ(slot(&player->inventory, "craft", 0), c.craft0);
		EXPECT_EQ(slot(chest, "main", 0), c.chest0);
		if (!c.log_line.empty()) {
			EXPECT_TRUE(info.contains(c.log_line)) << c.log_line;
		}
		EXPECT_FALSE(info.contains("Ignoring IDropAction") && c.log_line.empty());
	}
}

// Another player who is online right now: nothing moves out of, into,
// drops from or crafts in their inventory, whatever the sender's
// privileges, and each refusal is logged.
TEST_F(ServerInventory, AnotherOnlinePlayersInventoryIsNotTheSenders)
{
	struct Case
	{
		const char *what;
		std::string action;
	} cases[] = {
		{"move out of it", "Move 2 player:bob main 0 current_player main 1"},
		{"move into it", "Move 2 current_player main 0 player:bob main 1"},
		{"move within it", "Move 2 player:bob main 0 player:bob main 2"},
		{"drop from it", "Drop 1 player:bob main 0"},
		{"craft in it", "Craft 1 player:bob "},
	};
	PlayerSAO *ann_sao = join("ann", 2);
	PlayerSAO *bob_sao = join("bob", 3);
	Inventory &ann = ann_sao->getPlayer()->inventory;
	Inventory &bob = bob_sao->getPlayer()->inventory;
	privs["ann"] = {"interact", "give", "server"};
	privs["bob"] = {"interact"};
	const std::string dirt5 = "sf_base:dirt 5";
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		for (Inventory *inv : {&ann, &bob}) {
			for (const auto &list : inv->getLists())
				list->clearItems();
			inv->getList("main")->changeItem(0,
					ItemStack("sf_base:dirt", 5, 0, server->getItemDefManager()));
		}
		// Something bob could craft from, had ann any say over his grid.
		bob.getList("craft")->changeItem(0,
				ItemStack("sf_base:dirt", 1, 0, server->getItemDefManager()));
		LogCapture action(LL_ACTION);
		process(INVENTORY_ACTION, c.action, 2);
		for (Inventory *inv : {&ann, &bob}) {
			const char *who = inv == &ann ? "ann" : "bob";
			EXPECT_EQ(slot(inv, "main", 0), dirt5) << who;
			for (u32 i = 1; i < 4; i++)
				EXPECT_EQ(slot(inv, "main", i), "") << who << " main " << i;
			EXPECT_EQ(slot(inv, "craftresult", 0), "") << who;
		}
		EXPECT_EQ(slot(&bob, "craft", 0), "sf_base:dirt");
		EXPECT_TRUE(action.contains("Player ann tried to change the inventory of another "
					"player: player:bob"));
	}
	// The sender's own inventory by its name is still the sender's.
	process(INVENTORY_ACTION, "Move 2 player:ann main 0 player:ann main 1", 2);
	EXPECT_EQ(slot(&ann, "main", 1), "sf_base:dirt 2");
}

TEST_F(ServerInventory, ModifiedListsAreMarkedEvenWhenRefused)
{
	PlayerSAO *sao = join("ann", 2);
	Inventory &inv = sao->getPlayer()->inventory;
	privs["ann"] = {"interact"};
	auto clear = [&] {
		for (const auto &list : inv.getLists())
			list->setModified(false);
	};
	auto marked = [&] {
		std::string s;
		for (const auto &list : inv.getLists())
			if (list->checkModified())
				s += list->getName() + " ";
		return s;
	};
	// Within one list: that list only.
	clear();
	process(INVENTORY_ACTION, "Move 1 current_player main 0 current_player main 1");
	EXPECT_EQ(slot(&inv, "main", 1), "sf_base:dirt");
	EXPECT_EQ(marked(), "main ");
	// Refused, yet both ends go to the client again: its prediction was wrong.
	clear();
	process(INVENTORY_ACTION, "Move 1 current_player main 0 current_player craftresult 0");
	EXPECT_EQ(marked(), "main craftresult ");
}

TEST_F(ServerInventory, DetachedInventoriesRestrictedToOnePlayer)
{
	ServerInventoryManager *mgr = server->getInventoryMgr();
	Inventory *alices = mgr->createDetachedInventory("alices", server->getItemDefManager(),
			"alice");
	alices->addList("main", 2);
	Inventory *shared = mgr->createDetachedInventory("shared", server->getItemDefManager());
	shared->addList("main", 2);
	run_code(*server->getEnv()->getScriptIface(),
			"core.detached_inventories = core.detached_inventories or {}\n"
			"core.detached_inventories.alices = {}\n"
			// The game lets one item at a time into the shared one.
			"core.detached_inventories.shared = {allow_put = function(inv, list, index, "
			"stack, player) return 1 end}");
	join("alice", 2);
	join("bob", 3);
	privs["alice"] = privs["bob"] = {"interact"};

	process(INVENTORY_ACTION, "Move 1 current_player main 0 detached:alices main 0", 3);
	EXPECT_EQ(slot(alices, "main", 0), "");
	process(INVENTORY_ACTION, "Move 1 current_player main 0 detached:alices main 0", 2);
	EXPECT_EQ(slot(alices, "main", 0), "sf_base:dirt");
	process(INVENTORY_ACTION, "Move 3 current_player main 0 detached:shared main 0", 3);
	EXPECT_EQ(slot(shared, "main", 0), "sf_base:dirt");
}

TEST_F(ServerInventory, ChangesAreRecordedUnderThePlayer)
{
	join("ann", 2);
	privs["ann"] = {"interact"};
	process(INVENTORY_ACTION, "Move 2 current_player main 0 nodemeta:2,0,0 main 1");
	EXPECT_EQ(recorded(), (std::vector<std::string>{
			"player:ann modify_inventory_stack (nodemeta:2,0,0, main, 1, add, sf_base:dirt 2)",
			// The file keeps no location but a node's: a player's reads back
			// as none, which no revert can mistake for a place.
			"player:ann modify_inventory_stack (, main, 0, remove, sf_base:dirt 2)",
	}));
	// The actor was the handler's only.
	EXPECT_EQ(server->getRollbackManager()->getActor(), "");
}

TEST_F(ServerInventory, NodeFormsReachTheNodeWithinReach)
{
	join("ann", 2);
	privs["ann"] = {"interact"};
	const std::string rows_before = std::to_string(recorded().size());

	// A callback that changes nothing leaves no record.
	process(NODEMETA_FIELDS, Bytes().v3s16_(3, 0, 0).str16("f").fields({{"go", "1"}}).s);
	EXPECT_EQ(calls(), "node f 1");
	EXPECT_EQ(std::to_string(recorded().size()), rows_before);

	// One that changes the node's metadata: one node change by the player.
	process(NODEMETA_FIELDS, Bytes().v3s16_(3, 0, 0).str16("f").fields({{"change", "1"}}).s);
	const auto rows = recorded();
	ASSERT_EQ(rows.size(), 1u);
	EXPECT_EQ(rows[0].rfind("player:ann set_node (3,0,0): invtest:form", 0), 0u) << rows[0];
	EXPECT_NE(rows[0].find("(meta changed)"), std::string::npos) << rows[0];

	// Too far, whatever the anticheat settings say.
	run_code(*server->getEnv()->getScriptIface(), "calls = {}");
	LogCapture action(LL_ACTION);
	process(NODEMETA_FIELDS, Bytes().v3s16_(100, 0, 0).str16("f").fields({{"go", "1"}}).s);
	EXPECT_EQ(calls(), "cheat interacted_too_far");
	EXPECT_TRUE(action.contains("Player ann tried to access node metadata from too far: d="));

	// Without interact: nothing runs.
	run_code(*server->getEnv()->getScriptIface(), "calls = {}");
	privs["ann"] = {};
	process(NODEMETA_FIELDS, Bytes().v3s16_(3, 0, 0).str16("f").fields({{"go", "1"}}).s);
	EXPECT_EQ(calls(), "");
	EXPECT_TRUE(action.contains("ann attempted to interact with node metadata at (3,0,0) "
				"without 'interact' privilege"));
}

TEST_F(ServerInventory, PlayerFormsOnlyAsShown)
{
	join("ann", 2);
	LogCapture action(LL_ACTION);
	auto submit = [&](const std::string &form, const std::string &quit) {
		std::vector<std::pair<std::string, std::string>> f{{"go", form}};
		if (!quit.empty())
			f.push_back({"quit", quit});
		process(INVENTORY_FIELDS, Bytes().str16(form).fields(f).s);
	};
	server->showFormspec("ann", "size[1,1]", "shop");
	submit("shop", "");
	submit("shop", "true");
	// Forgotten after quitting.
	submit("shop", "");
	EXPECT_TRUE(action.contains("ann submitted formspec ('shop') but server hasn't sent formspec "
				"to client, possible exploitation attempt"));
	server->showFormspec("ann", "size[1,1]", "bank");
	submit("shop", "");
	EXPECT_TRUE(action.contains("ann submitted formspec ('shop') but the name of the formspec "
				"doesn't match the expected name ('bank'), possible exploitation attempt"));
	// The player's own inventory form always reaches the game.
	submit("", "");
	EXPECT_EQ(calls(), "player userdata 'shop' shop;player userdata 'shop' shop;"
			   "player userdata '' ");
}

TEST_F(ServerInventory, FieldListsAndTheirLimit)
{
	auto read = [](const std::string &data, std::map<std::string, std::string> &fields) {
		NetworkPacket pkt = peer_packet(2, INVENTORY_FIELDS, data);
		return pkt_read_formspec_fields(&pkt, fields);
	};
	std::map<std::string, std::string> fields;
	// 655,359 bytes of names and values pass, one more does not.
	EXPECT_TRUE(read(Bytes().fields({{"a", std::string(655358, 'x')}}).s, fields));
	EXPECT_FALSE(read(Bytes().fields({{"a", std::string(655359, 'x')}}).s, fields));
	// Split over many fields counts the same.
	EXPECT_FALSE(read(Bytes().fields({{"a", std::string(400000, 'x')},
					  {"b", std::string(255358, 'x')}}).s,
			fields));

	fields.clear();
	EXPECT_TRUE(read(Bytes().fields({{"k", "first"}, {"k", "second"},
					 {"n\x1b(T@x)a\x01me", "v\x1b(T@x)al"}, {"", ""}}).s,
			fields));
	EXPECT_EQ(fields["k"], "second");
	EXPECT_EQ(fields.count("n(T@x)ame"), 1u);
	EXPECT_EQ(fields["n(T@x)ame"], "v\x1b(T@x)al");

	// Truncated lists are packet errors.
	for (const std::string &data : std::vector<std::string>{Bytes().u8_(0).s, Bytes().u16_(2).str16("a").str32("b").s,
				 Bytes().u16_(1).u16_(10).raw("ab").s,
				 Bytes().u16_(1).str16("a").u32_(5000000).raw("x").s}) {
		std::map<std::string, std::string> f;
		EXPECT_THROW(read(data, f), PacketError);
	}
}

TEST_F(ServerInventory, OversizedSubmissionsAreDroppedWithTheWarning)
{
	join("ann", 2);
	privs["ann"] = {"interact"};
	LogCapture warnings(LL_WARNING);
	const std::string big(700000, 'x');
	process(INVENTORY_FIELDS, Bytes().str16("").fields({{"go", big}}).s);
	process(NODEMETA_FIELDS, Bytes().v3s16_(3, 0, 0).str16("f").fields({{"go", big}}).s);
	EXPECT_EQ(calls(), "");
	EXPECT_TRUE(warnings.contains("Too large formspec fields! Ignoring for formname=\"\", player=ann"));
	EXPECT_TRUE(warnings.contains("Too large formspec fields! Ignoring for pos=(3,0,0), player=ann"));
}

TEST_F(ServerInventory, HostileActionTextsChangeNothing)
{
	PlayerSAO *sao = join("ann", 2);
	Inventory &inv = sao->getPlayer()->inventory;
	privs["ann"] = {"interact"};
	auto dump = [&] {
		std::ostringstream os;
		inv.serialize(os);
		chest->serialize(os);
		return os.str();
	};
	const std::string before = dump();
	for (const char *text : {
			     "", " ", "Move", "Move 1", "Move 99999999 current_player main 3 "
			     "current_player main 1 extra words",
			     "Move 1 current_player nolist 0 current_player main 1",
			     "Move 1 current_player main -5 current_player main 1",
			     "Move 1 current_player main 0 current_player main -1",
			     "Move 1 current_player main 40000 current_player main 1",
			     "Move 1 nodemeta:999,999,999 main 0 current_player main 1",
			     "Move 1 nodemeta:2,0,0 nolist 0 current_player main 1",
			     "Move 1 detached:nobody main 0 current_player main 1",
			     "Move 1 player: main 0 current_player main 1",
			     "Move 1 undefined main 0 current_player main 1",
			     "MoveSomewhere 1 current_player main 7 current_player nolist",
			     "Drop -3 current_player main 40",
			     "Drop 1 current_player",
			     "Craft 1 nodemeta:2,0,0 ",
			     "Craft 65535 detached:nobody ",
			     "\x01\x02\xff",
		     }) {
		SCOPED_TRACE(text);
		process(INVENTORY_ACTION, text);
		EXPECT_EQ(dump(), before);
	}
}

TEST_F(ServerInventory, APlayersChangesAreRevertedFromTheRecord)
{
	PlayerSAO *sao = join("ann", 2);
	Inventory &inv = sao->getPlayer()->inventory;
	privs["ann"] = {"interact"};
	process(INVENTORY_ACTION, "Move 2 current_player main 0 nodemeta:2,0,0 main 1");
	process(NODEMETA_FIELDS, Bytes().v3s16_(3, 0, 0).str16("f").fields({{"change", "1"}}).s);
	ASSERT_EQ(slot(chest, "main", 1), "sf_base:dirt 2");

	std::list<std::string> log;
	const auto actions = server->getRollbackManager()->getRevertActions("player:ann", 1000);
	ASSERT_EQ(actions.size(), 3u);
	// The node's own change and the chest's add undo themselves; the
	// player's side has no place in the file and fails, which is logged.
	EXPECT_TRUE(server->rollbackRevertActions(actions, &log));
	EXPECT_EQ(slot(chest, "main", 1), "");
	Inventory *form = server->getInventoryMgr()->getInventory(
			[] { InventoryLocation l; l.setNodeMeta({3, 0, 0}); return l; }());
	ASSERT_NE(form, nullptr);
	EXPECT_EQ(slot(form, "main", 0), "");
	EXPECT_EQ(slot(&inv, "main", 0), "sf_base:dirt 3");
	ASSERT_EQ(log.size(), 3u);
	EXPECT_EQ(log.back().rfind("Revert of step (3) modify_inventory_stack (, main", 0), 0u)
			<< log.back();
}

TEST_F(ServerInventory, FarNodeFormsAreRefusedWhateverTheAnticheatFlags)
{
	expectFarNodeFormRefused();
}

TEST_F(ServerInventorySingleplayer, FarNodeFormsAreRefusedInSimpleSingleplayerModeToo)
{
	expectFarNodeFormRefused();
	// Within reach the form still reaches the node.
	run_code(*server->getEnv()->getScriptIface(), "calls = {}");
	process(NODEMETA_FIELDS, Bytes().v3s16_(3, 0, 0).str16("f").fields({{"go", "1"}}).s);
	EXPECT_EQ(calls(), "node f 1");
}
