// TOSERVER_INTERACT through the dispatch as a client's message arrives: the
// checks of a dead player, the hotbar slot, the privilege and the reach;
// punching objects and nodes; the digging anticheat with its dig-time pool;
// placing, using and activating with the stack a callback gives back; and
// the rollback actor, which is the player's for the action and restored on
// every way out. The game's callbacks and the rollback recorder are stand-ins.
//
// The anticheat flags are read once per thread, so every case runs on a
// thread of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <thread>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "net/protocol/toclient.h"
#include "server/world/emerge.h"
#include "server/world/servermap.h"
#include "server/world/serverenvironment.h"
#include "tests/server/core/message_bytes.h"
#include "tests/server/core/recording_clients.h"
#include "tests/server/world/luaentity_fakes.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_gamedef.h"
#include "world/items/itemdef.h"
#include "world/items/tool.h"
#include "world/map/rollback_interface.h"
#include "world/nodes/nodedef.h"
#include "world/objects/luaentity_sao.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

using namespace vxtest;

namespace
{

constexpr u16 INTERACT = 0x39;

enum Action : u8
{
	START_DIGGING = 0,
	STOP_DIGGING = 1,
	DIGGING_COMPLETED = 2,
	PLACE = 3,
	USE = 4,
	ACTIVATE = 5,
};

std::string pointed_nothing()
{
	return Bytes().u8_(0).u8_(0).s;
}
std::string pointed_node(v3s16 under, v3s16 above)
{
	return Bytes().u8_(0).u8_(1).v3s16_(under.X, under.Y, under.Z)
			.v3s16_(above.X, above.Y, above.Z).s;
}
std::string pointed_object(u16 id)
{
	return Bytes().u8_(0).u8_(2).u16_(id).s;
}

// The message: action, item, pointed thing, then a position record at pos
// (world units) standing still.
std::string interact(u8 action, u16 item, const std::string &pointed, v3f pos)
{
	Bytes b;
	b.u8_(action).u16_(item).u32_((u32)pointed.size());
	b.s += pointed;
	b.s += pos_record(v3s32(std::lround(pos.X * 100), std::lround(pos.Y * 100),
			std::lround(pos.Z * 100)));
	return b.s;
}

// The stand-in of the game: the entity recorder plus the item and node
// callbacks, which may hand back a stack or throw.
class InteractScripts : public EntityScripts
{
public:
	InteractScripts() : ScriptApiBase(ScriptingType::Server) {}

	bool node_on_punch(v3s16 p, MapNode node, ServerActiveObject *puncher,
			const PointedThing &pointed) override
	{
		calls.push_back("node_on_punch " + pos(p));
		return true;
	}
	bool node_on_dig(v3s16 p, MapNode node, ServerActiveObject *digger) override
	{
		calls.push_back("node_on_dig " + pos(p));
		if (throw_in_callback)
			throw ModError("callback failed");
		if (dig_removes)
			digger->getEnv()->getMap().setNode(p, MapNode(CONTENT_AIR));
		return true;
	}
	bool item_CraftPredict(ItemStack &, ServerActiveObject *, const InventoryList *,
			const InventoryLocation &) override
	{
		return false;
	}
	bool item_OnPlace(std::optional<ItemStack> &item, ServerActiveObject *placer,
			const PointedThing &pointed) override
	{
		return itemCall("on_place", item, pointed);
	}
	bool item_OnUse(std::optional<ItemStack> &item, ServerActiveObject *user,
			const PointedThing &pointed) override
	{
		return itemCall("on_use", item, pointed);
	}
	bool item_OnSecondaryUse(std::optional<ItemStack> &item, ServerActiveObject *user,
			const PointedThing &pointed) override
	{
		return itemCall("on_secondary_use", item, pointed);
	}

	static std::string pos(v3s16 p)
	{
		return std::to_string(p.X) + "," + std::to_string(p.Y) + "," + std::to_string(p.Z);
	}
	bool itemCall(const char *name, std::optional<ItemStack> &item,
			const PointedThing &pointed)
	{
		calls.push_back(std::string(name) + " " + (item ? item->name : "?") + " " +
				pointed.dump());
		if (give_back)
			item = *give_back;
		return true;
	}

	bool throw_in_callback = false;
	bool dig_removes = true;
	std::optional<ItemStack> give_back;
};

class InteractScriptHost : public FakeScriptHost
{
public:
	InteractScriptHost(std::vector<std::string> *calls, InteractScripts *scripts) :
		FakeScriptHost(calls), m_scripts(scripts)
	{}
	ServerScripting *getScripting() override { return m_scripts; }

private:
	InteractScripts *m_scripts;
};

// Every actor change, so a test sees it set and put back.
class ActorRecorder : public IRollbackManager
{
public:
	void reportAction(const RollbackAction &) override {}
	std::string getActor() override { return m_actor; }
	bool isActorGuess() override { return m_guess; }
	void setActor(const std::string &actor, bool is_guess) override
	{
		m_actor = actor;
		m_guess = is_guess;
		changes.push_back(actor + (is_guess ? " (guess)" : ""));
	}
	std::string getSuspect(v3s16, float, float) override { return ""; }
	void flush() override {}
	std::list<RollbackAction> getNodeActors(v3s16, int, s64, int) override { return {}; }
	std::list<RollbackAction> getRevertActions(const std::string &, s64) override { return {}; }

	std::vector<std::string> changes;

private:
	std::string m_actor = "before";
	bool m_guess = true;
};

class InteractServer : public Server
{
public:
	using Server::Server;
	IRollbackManager *getRollbackManager() override { return &rollback; }
	ActorRecorder rollback;
};

// Runs fn on a new thread, which reads the anticheat flags afresh; a case
// that does not end within a minute ends the test run instead of hanging it.
void on_fresh_thread(const std::function<void()> &fn)
{
	std::packaged_task<void()> task(fn);
	std::future<void> done = task.get_future();
	std::thread t(std::move(task));
	if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
		ADD_FAILURE() << "interaction did not end";
		std::abort();
	}
	t.join();
	done.get();
}

class ServerInteract : public RecordingServerTest
{
protected:
	std::unique_ptr<FakeScriptHost> makeScriptHost() override
	{
		return std::make_unique<InteractScriptHost>(&script_calls, &scripts);
	}
	std::unique_ptr<Server> makeServer(const std::string &world, const SubgameSpec &game,
			ServerParts p) override
	{
		auto s = std::make_unique<InteractServer>(world, game, false, bound_local_socket(),
				true, std::move(p));
		iserver = s.get();
		return s;
	}

	// A world of air around the origin with a floor of nodes to dig; the
	// hand digs crumbly 1 in 3 s, 2 at once and 3 in 0.5 s and reaches 4
	// nodes; "ann" stands at the origin with the interact privilege.
	void SetUp() override
	{
		RecordingServerTest::SetUp();
		g_settings->set("anticheat_flags", "digging,interaction,movement");
		buildInitialised();

		NodeDefManager *ndef = server->getWritableNodeDefManager();
		auto node = [&](const char *name, ItemGroupList groups) {
			ContentFeatures f;
			f.name = name;
			f.groups = std::move(groups);
			return ndef->set(name, std::move(f));
		};
		rock = node("test:rock", {{"crumbly", 1}});
		sand = node("test:sand", {{"crumbly", 2}});
		dirt = node("test:dirt", {{"crumbly", 3}});
		bedrock = node("test:bedrock", {});

		ItemDefinition hand;
		hand.name = "";
		hand.type = ITEM_TOOL;
		ToolGroupCap cap;
		cap.times = {{1, 3.0f}, {2, 0.0f}, {3, 0.5f}};
		cap.maxlevel = 1;
		hand.tool_capabilities = std::make_unique<ToolCapabilities>(
				1.0f, 0, ToolGCMap{{"crumbly", cap}}, DamageGroup{{"fleshy", 2}});
		server->getWritableItemDefManager()->registerItem(hand);
		ItemDefinition apple;
		apple.name = "test:apple";
		server->getWritableItemDefManager()->registerItem(apple);

		ServerMap &map = server->getEnv()->getServerMap();
		MapBlock *block = map.emergeBlock(v3s16(0, 0, 0), true);
		ASSERT_NE(block, nullptr);
		fill(*block, MapNode(CONTENT_AIR));
		map.setNode(v3s16(1, 0, 0), MapNode(dirt));
		map.setNode(v3s16(2, 0, 0), MapNode(bedrock));
		map.setNode(v3s16(3, 0, 0), MapNode(rock));
		map.setNode(v3s16(4, 0, 0), MapNode(sand));

		server->setPrivilegeSource([this](const std::string &name) {
			hooks.push_back("privs " + name);
			return privs;
		});
		client = clients->add(2, CS_Active, 44);
		player = new RemotePlayer("ann", server->getItemDefManager());
		sao = server->getEnv()->loadPlayer(player, 2);
		ASSERT_NE(sao, nullptr);
		sao->setBasePosition(v3f(0, 0, 0));
		sao->step(6.0f, false);
		sao->step(6.0f, false);
		sao->getPlayer()->inventory.getList("main")->changeItem(0, ItemStack("test:apple", 5, 0, server->getItemDefManager()));
		server->setPlayerHooks({
				.player_event = nullptr,
				.on_dieplayer = nullptr,
				.on_player_hpchange = nullptr,
				.on_punchplayer =
						[this](PlayerSAO *, ServerActiveObject *, f32, const ToolCapabilities &,
								v3f, s32) {
							hooks.push_back("on_punchplayer");
							return true;
						},
				.on_respawnplayer = nullptr,
				.on_rightclickplayer = nullptr,
				.on_cheat = [this](PlayerSAO *, const std::string &type) {
					hooks.push_back("cheat " + type);
				},
		});
		// Blocks the client has, to see which it is sent again.
		for (v3s16 bp : {v3s16(0, 0, 0), v3s16(0, 6, 0)}) {
			client->SentBlock(bp);
			client->GotBlock(bp);
		}
		scripts.calls.clear();
		clients->sent.clear();
		hooks.clear();
	}

	LuaEntitySAO *addEntity(v3f pos)
	{
		auto obj = std::make_unique<LuaEntitySAO>(server->getEnv(), pos, "test:ent", "");
		LuaEntitySAO *raw = obj.get();
		EXPECT_NE(server->getEnv()->addActiveObject(std::move(obj)), 0);
		scripts.calls.clear();
		return raw;
	}

	// Sends the message from ann's client on a fresh thread.
	void send(u8 action, const std::string &pointed, u16 item = 0, v3f pos = v3f())
	{
		on_fresh_thread([&] {
			NetworkPacket pkt = peer_packet(2, INTERACT, interact(action, item, pointed, pos));
			server->ProcessData(&pkt);
		});
	}

	size_t sentCount(u16 command) const
	{
		size_t n = 0;
		for (const RecordedMessage &m : clients->sent)
			n += m.command == command;
		return n;
	}
	// Only what the game heard, without the privilege look-ups.
	std::vector<std::string> gameHooks() const
	{
		std::vector<std::string> out;
		for (const std::string &h : hooks)
			if (h.rfind("privs ", 0) != 0)
				out.push_back(h);
		return out;
	}

	InteractScripts scripts;
	InteractServer *iserver = nullptr;
	ProtocolClient *client = nullptr;
	RemotePlayer *player = nullptr;
	PlayerSAO *sao = nullptr;
	std::set<std::string> privs{"interact"};
	std::vector<std::string> hooks;
	content_t rock = 0, sand = 0, dirt = 0, bedrock = 0;
};

} // namespace

TEST_F(ServerInteract, StopDiggingChangesNothing)
{
	sao->noCheatDigStart(v3s16(1, 0, 0));
	send(STOP_DIGGING, pointed_node(v3s16(1, 0, 0), v3s16(1, 1, 0)));
	EXPECT_EQ(sao->getNoCheatDigPos(), v3s16(1, 0, 0));
	EXPECT_EQ(scripts.calls, std::vector<std::string>{});
	EXPECT_EQ(gameHooks(), std::vector<std::string>{});
	// The actor was still the player's while nothing happened.
	EXPECT_EQ(iserver->rollback.changes,
			(std::vector<std::string>{"player:ann", "before (guess)"}));
}

TEST_F(ServerInteract, ADeadPlayerIsReportedAndItsPredictionUndone)
{
	const struct
	{
		u8 action;
		bool resent;
	} cases[] = {{START_DIGGING, false}, {DIGGING_COMPLETED, true}, {PLACE, true},
			{USE, false}, {ACTIVATE, false}};
	for (const auto &c : cases) {
		SCOPED_TRACE(int(c.action));
		sao->setHPRaw(0);
		client->SentBlock(v3s16(0, 0, 0));
		client->GotBlock(v3s16(0, 0, 0));
		hooks.clear();
		LogCapture actions(LL_ACTION);
		send(c.action, pointed_node(v3s16(1, 0, 0), v3s16(1, 1, 0)));
		EXPECT_EQ(gameHooks(), std::vector<std::string>{"cheat interacted_while_dead"});
		EXPECT_TRUE(actions.contains("Server: ann tried to interact while dead; ignoring."));
		EXPECT_EQ(client->isBlockSent(v3s16(0, 0, 0)), !c.resent);
		EXPECT_EQ(scripts.calls, std::vector<std::string>{});
	}
}

TEST_F(ServerInteract, RefusalsComeInOrderAndUndoThePrediction)
{
	// An index past the hotbar: refused before privileges and reach.
	{
		LogCapture actions(LL_ACTION);
		privs.clear();
		send(DIGGING_COMPLETED, pointed_node(v3s16(1, 0, 0), v3s16(1, 1, 0)), 8);
		EXPECT_TRUE(actions.contains("Player ann tried to access item=8 out of hotbar_itemcount=8; ignoring."));
		EXPECT_EQ(hooks, std::vector<std::string>{});
		EXPECT_EQ(player->getWieldIndex(), 0);
		EXPECT_TRUE(client->isBlockSent(v3s16(0, 0, 0)));
	}
	// Without "interact": the block is sent again, nobody is told of a cheat.
	{
		LogCapture actions(LL_ACTION);
		send(DIGGING_COMPLETED, pointed_node(v3s16(1, 0, 0), v3s16(1, 1, 0)), 3);
		EXPECT_TRUE(actions.contains("ann attempted to interact with [node under=1,0,0 "
					      "above=1,1,0] without 'interact' privilege"));
		EXPECT_EQ(gameHooks(), std::vector<std::string>{});
		EXPECT_FALSE(client->isBlockSent(v3s16(0, 0, 0)));
		EXPECT_EQ(player->getWieldIndex(), 3);
		EXPECT_EQ(scripts.calls, std::vector<std::string>{});
	}
}

TEST_F(ServerInteract, ReachIsTheToolRangeWithATolerance)
{
	// The eyes are 16.25 units up; the hand reaches 4 nodes: 40 + 26.
	const f32 eyes = 16.25f;
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	const struct
	{
		const char *what;
		u8 action;
		v3f target;
		bool allowed;
	} cases[] = {
		{"place at 66", PLACE, v3f(0, eyes + 66.0f, 0), true},
		{"place beyond 66", PLACE, v3f(0, eyes + 66.5f, 0), false},
		{"punch beyond 66", START_DIGGING, v3f(66.5f, eyes, 0), false},
		{"use beyond 66", USE, v3f(0, eyes, -67), false},
		{"activate far away", ACTIVATE, v3f(0, eyes + 500, 0), true},
		{"stop digging far away", STOP_DIGGING, v3f(0, eyes + 500, 0), true},
		{"a target at no real place", PLACE, v3f(nan, 0, 0), false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		LuaEntitySAO *ent = addEntity(v3f());
		ent->setBasePosition(c.target);
		hooks.clear();
		LogCapture actions(LL_ACTION);
		send(c.action, pointed_object(ent->getId()));
		const bool refused = actions.contains("from too far");
		EXPECT_EQ(refused, !c.allowed);
		EXPECT_EQ(gameHooks(), c.allowed ? std::vector<std::string>{}
						 : std::vector<std::string>{"cheat interacted_too_far"});
		if (refused) {
			EXPECT_TRUE(actions.contains("Player ann tried to access [object " +
							      std::to_string(ent->getId()) +
							      "] from too far: d="));
			EXPECT_TRUE(actions.contains(", max_d=40; ignoring."));
			EXPECT_EQ(scripts.calls, std::vector<std::string>{});
		}
		ent->markForRemoval();
	}
}

// The wielded tool's own range decides, not the hand's: a long tool
// reaches past the hand, a short one falls short within it, each with the
// same tolerance of 26 units; a range in the stack's metadata wins.
TEST_F(ServerInteract, ReachFollowsTheWieldedToolsRange)
{
	for (const auto &[name, range] : {std::pair{"test:long", 8.0f}, {"test:short", 1.0f}}) {
		ItemDefinition tool;
		tool.name = name;
		tool.type = ITEM_TOOL;
		tool.stack_max = 1;
		tool.range = range;
		server->getWritableItemDefManager()->registerItem(tool);
	}
	const f32 eyes = 16.25f;
	const struct
	{
		const char *tool;
		const char *meta_range;
		f32 distance;
		bool allowed;
	} cases[] = {
		{"test:long", nullptr, 66.5f, true},  // beyond the hand's 66
		{"test:long", nullptr, 106.0f, true}, // 80 + 26
		{"test:long", nullptr, 106.5f, false},
		{"test:short", nullptr, 36.0f, true}, // 10 + 26
		{"test:short", nullptr, 36.5f, false}, // well within the hand's reach
		{"test:short", nullptr, 50.0f, false},
		{"test:short", "8", 106.0f, true},
		{"test:long", "1", 36.5f, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.tool) + " meta " + (c.meta_range ? c.meta_range : "-") +
				" at " + std::to_string(c.distance));
		ItemStack stack(c.tool, 1, 0, server->getItemDefManager());
		if (c.meta_range)
			stack.metadata.setString("range", c.meta_range);
		player->inventory.getList("main")->changeItem(0, stack);
		LuaEntitySAO *ent = addEntity(v3f());
		ent->setBasePosition(v3f(0, eyes + c.distance, 0));
		hooks.clear();
		LogCapture actions(LL_ACTION);
		send(PLACE, pointed_object(ent->getId()));
		EXPECT_EQ(actions.contains("from too far"), !c.allowed);
		EXPECT_EQ(gameHooks(), c.allowed ? std::vector<std::string>{}
						 : std::vector<std::string>{"cheat interacted_too_far"});
		if (!c.allowed) {
			const f32 range = c.meta_range ? std::stof(c.meta_range) :
					std::string(c.tool) == "test:long" ? 8.0f : 1.0f;
			EXPECT_TRUE(actions.contains(", max_d=" + std::to_string((int)(range * 10)) + "; ignoring."));
		}
		ent->markForRemoval();
	}
}

TEST_F(ServerInteract, PunchingOneselfIsACheatOnlyWhenReachIsChecked)
{
	LogCapture actions(LL_ACTION);
	send(START_DIGGING, pointed_object(sao->getId()));
	EXPECT_TRUE(actions.contains("Server: ann attempted to interact with themselves"));
	EXPECT_EQ(gameHooks(), std::vector<std::string>{"cheat interacted_with_self"});

	// Threads that read the setting from now on check no reach.
	g_settings->set("anticheat_flags", "nointeraction");
	hooks.clear();
	send(START_DIGGING, pointed_object(sao->getId()));
	EXPECT_EQ(gameHooks(), std::vector<std::string>{"on_punchplayer"});

	// A thread that read the flags keeps them.
	hooks.clear();
	on_fresh_thread([&] {
		(void)anticheat_flags();
		g_settings->set("anticheat_flags", "digging,interaction,movement");
		NetworkPacket pkt = peer_packet(2, INTERACT,
				interact(START_DIGGING, 0, pointed_object(sao->getId()), v3f()));
		server->ProcessData(&pkt);
	});
	EXPECT_EQ(gameHooks(), std::vector<std::string>{"on_punchplayer"});
}

TEST_F(ServerInteract, PunchingAnEntityWearsTheToolAndMissesGoneOnes)
{
	ItemDefinition sword;
	sword.name = "test:sword";
	sword.type = ITEM_TOOL;
	sword.stack_max = 1;
	sword.tool_capabilities = std::make_unique<ToolCapabilities>(
			1.0f, 0, ToolGCMap{}, DamageGroup{{"fleshy", 4}}, 10);
	server->getWritableItemDefManager()->registerItem(sword);
	player->inventory.getList("main")->changeItem(0,
			ItemStack("test:sword", 1, 0, server->getItemDefManager()));

	scripts.properties.hp_max = 20;
	LuaEntitySAO *ent = addEntity(v3f(10, 0, 0));
	send(START_DIGGING, pointed_object(ent->getId()));
	const std::string id = std::to_string(ent->getId());
	EXPECT_EQ(scripts.calls, std::vector<std::string>{"punch " + id + " damage=4"});
	EXPECT_EQ(ent->getHP(), 16);
	// One of ten full-strength hits the sword lasts.
	EXPECT_EQ(player->inventory.getList("main")->getItem(0).wear,
			calculateResultWear(10, 0));

	ent->markForRemoval();
	scripts.calls.clear();
	send(START_DIGGING, pointed_object(ent->getId()));
	send(PLACE, pointed_object(ent->getId()));
	EXPECT_EQ(scripts.calls, std::vector<std::string>{});

	// Ids of no object.
	LogCapture verbose(LL_VERBOSE);
	send(PLACE, pointed_object(60000));
	EXPECT_TRUE(verbose.contains("TOSERVER_INTERACT: pointed object is NULL"));
	EXPECT_EQ(scripts.calls, std::vector<std::string>{});
}

TEST_F(ServerInteract, PunchingANodeInAnUnloadedBlockQueuesItAndRecordsTheStart)
{
	sao->setPos(v3f(0, 1000 - 16.25f, 0));
	const v3s16 under(0, 100, 0), above(0, 101, 0);
	LogCapture info(LL_INFO);
	send(START_DIGGING, pointed_node(under, above), 0, v3f(0, 1000 - 16.25f, 0));
	EXPECT_TRUE(info.contains("Server: Not punching: Node not found. Adding block to emerge queue."));
	EXPECT_TRUE(server->getEmergeManager()->isBlockInQueue(v3s16(0, 6, 0)));
	EXPECT_EQ(scripts.calls, std::vector<std::string>{});
	EXPECT_EQ(sao->getNoCheatDigPos(), under);

	// A loaded node is punched.
	sao->setPos(v3f());
	send(START_DIGGING, pointed_node(v3s16(1, 0, 0), v3s16(1, 1, 0)));
	EXPECT_EQ(scripts.calls, std::vector<std::string>{"node_on_punch 1,0,0"});
	EXPECT_EQ(sao->getNoCheatDigPos(), v3s16(1, 0, 0));
}

TEST_F(ServerInteract, CompletedDigsAreCheckedAgainstStartToolAndTime)
{
	const struct
	{
		const char *what;
		v3s16 started;
		v3s16 completed;
		f32 dug_for;    // seconds since the start
		bool pool_full; // no room left in the dig-time pool
		std::vector<std::string> cheats;
		bool dug;
	} cases[] = {
		{"half a second, room in the pool", {1, 0, 0}, {1, 0, 0}, 0.5f, false, {}, true},
		{"elsewhere and unbreakable", {1, 0, 0}, {2, 0, 0}, 0.5f, false,
				{"cheat finished_unknown_dig", "cheat dug_unbreakable"}, false},
		{"3 s dig after 2.6 s, pool full", {3, 0, 0}, {3, 0, 0}, 2.6f, true, {}, true},
		{"3 s dig after 2.0 s, pool full", {3, 0, 0}, {3, 0, 0}, 2.0f, true,
				{"cheat dug_too_fast"}, false},
		{"3 s dig after 2.0 s, room in the pool", {3, 0, 0}, {3, 0, 0}, 2.0f, false, {},
				true},
		{"no dig time, pool full", {4, 0, 0}, {4, 0, 0}, 0.0f, true, {}, true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		sao->noCheatDigStart(c.started);
		sao->step(c.dug_for, false);
		sao->getDigPool().setMaximum(15.0f);
		if (c.pool_full)
			sao->getDigPool().exhaust();
		else
			sao->getDigPool().drain(100.0f);
		hooks.clear();
		scripts.calls.clear();
		client->SentBlock(v3s16(0, 0, 0));
		client->GotBlock(v3s16(0, 0, 0));
		const MapNode before = server->getEnv()->getMap().getNode(c.completed);
		send(DIGGING_COMPLETED,
				pointed_node(c.completed, c.completed + v3s16(0, 1, 0)));
		EXPECT_EQ(gameHooks(), c.cheats);
		EXPECT_EQ(scripts.calls,
				c.dug ? std::vector<std::string>{"node_on_dig " + InteractScripts::pos(c.completed)}
				      : std::vector<std::string>{});
		EXPECT_EQ(sao->getNoCheatDigPos(), v3s16(32767, 32767, 32767));
		// A dug node is air as the client predicted: its block is only
		// sent again while it is being sent; a refused one always.
		EXPECT_EQ(client->isBlockSent(v3s16(0, 0, 0)), c.dug);
		server->getEnv()->getMap().setNode(c.completed, before);
	}
}

namespace
{

// The same world with its map in an SQLite file, which can be made to
// refuse writes.
class ServerInteractOnDisk : public ServerInteract
{
protected:
	void SetUp() override
	{
		map_backend = "sqlite3";
		ServerInteract::SetUp();
	}
};

} // namespace

// While the world cannot be saved and the blocks waiting for it use up
// their memory, a dig that would make one more block wait is refused
// before the game hears of it, and the client gets the node back; a dig
// in a block that waits anyway goes on.
TEST_F(ServerInteractOnDisk, DigsTheWorldCouldNotKeepAreRefused)
{
	ServerMap &map = server->getEnv()->getServerMap();
	map.save(MOD_STATE_WRITE_AT_UNLOAD);
	ASSERT_TRUE(map.getSaveFailure().empty());
	ASSERT_EQ(map.getBlockNoCreateNoEx(v3s16(0, 0, 0))->getModified(), MOD_STATE_CLEAN);
	// A block too big for what the file may grow by.
	MapBlock *waiting = map.emergeBlock(v3s16(5, 5, 5), true);
	u32 noise = 4242;
	for (u32 i = 0; i < MapBlock::nodecount; i++) {
		noise = noise * 1103515245u + 12345u;
		waiting->setNode(v3s16(i % 16, i / 16 % 16, i / 256),
				MapNode(rock, 0, (u8)(noise >> 16)));
	}
	waiting->markModified(MOD_STATE_WRITE_NEEDED, MOD_REASON_SET_NODE);
	{
		vxtest::FileSizeLimit full_disk(
				std::filesystem::file_size(user.file("worlds/w/map.sqlite")));
		map.save(MOD_STATE_WRITE_NEEDED);
	}
	ASSERT_FALSE(map.getSaveFailure().empty());
	map.setUnsavedMemoryLimit(ServerMap::UNSAVED_BLOCK_BYTES);
	ASSERT_TRUE(map.isRefusingEdits());

	const v3s16 dirt_pos(1, 0, 0);
	const auto dig_dirt = [&] {
		sao->noCheatDigStart(dirt_pos);
		sao->step(0.5f, false);
		sao->getDigPool().drain(100.0f);
		scripts.calls.clear();
		hooks.clear();
		client->SentBlock(v3s16(0, 0, 0));
		client->GotBlock(v3s16(0, 0, 0));
		send(DIGGING_COMPLETED, pointed_node(dirt_pos, dirt_pos + v3s16(0, 1, 0)));
	};
	dig_dirt();
	EXPECT_EQ(scripts.calls, std::vector<std::string>{});
	EXPECT_EQ(gameHooks(), std::vector<std::string>{});
	EXPECT_EQ(map.getNode(dirt_pos), MapNode(dirt));
	EXPECT_FALSE(client->isBlockSent(v3s16(0, 0, 0)));

	map.getBlockNoCreateNoEx(v3s16(0, 0, 0))
			->markModified(MOD_STATE_WRITE_AT_UNLOAD, MOD_REASON_SET_TIMESTAMP);
	dig_dirt();
	EXPECT_EQ(scripts.calls,
			std::vector<std::string>{"node_on_dig " + InteractScripts::pos(dirt_pos)});
}

TEST_F(ServerInteract, PlaceUseAndActivateStoreTheStackTheGameGivesBack)
{
	LuaEntitySAO *ent = addEntity(v3f(10, 0, 0));
	const std::string id = std::to_string(ent->getId());
	const struct
	{
		const char *what;
		u8 action;
		std::string pointed;
		std::vector<std::string> calls;
	} cases[] = {
		{"place on a node", PLACE, pointed_node(v3s16(1, 0, 0), v3s16(1, 1, 0)),
				{"on_place test:apple [node under=1,0,0 above=1,1,0]"}},
		{"right-click", PLACE, pointed_object(ent->getId()),
				{"on_secondary_use test:apple [object " + id + "]",
						"on_rightclick " + id + " " + std::to_string(sao->getId())}},
		{"use", USE, pointed_nothing(), {"on_use test:apple [nothing]"}},
		{"activate, pointing at a node", ACTIVATE,
				pointed_node(v3s16(1, 0, 0), v3s16(1, 1, 0)),
				{"on_secondary_use test:apple [nothing]"}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		player->inventory.getList("main")->changeItem(0,
				ItemStack("test:apple", 5, 0, server->getItemDefManager()));
		scripts.give_back = ItemStack("test:apple", 4, 0, server->getItemDefManager());
		scripts.calls.clear();
		clients->sent.clear();
		iserver->rollback.changes.clear();
		send(c.action, c.pointed);
		EXPECT_EQ(scripts.calls, c.calls);
		EXPECT_EQ(player->inventory.getList("main")->getItem(0).count, 4);
		EXPECT_EQ(sentCount(TOCLIENT_INVENTORY), 1u);
		EXPECT_EQ(iserver->rollback.changes,
				(std::vector<std::string>{"player:ann", "before (guess)"}));
	}
}

TEST_F(ServerInteract, TheActorIsRestoredOnEveryWayOut)
{
	// An unknown action.
	{
		LogCapture warnings(LL_WARNING);
		send(9, pointed_nothing());
		EXPECT_TRUE(warnings.contains("Server: Invalid action 9"));
		EXPECT_EQ(scripts.calls, std::vector<std::string>{});
		EXPECT_EQ(iserver->rollback.changes,
				(std::vector<std::string>{"player:ann", "before (guess)"}));
	}
	// A callback that throws.
	iserver->rollback.changes.clear();
	scripts.throw_in_callback = true;
	sao->noCheatDigStart(v3s16(1, 0, 0));
	EXPECT_THROW(
			{
				on_fresh_thread([&] {
					NetworkPacket pkt = peer_packet(2, INTERACT,
							interact(DIGGING_COMPLETED, 0,
									pointed_node(v3s16(1, 0, 0), v3s16(1, 1, 0)),
									v3f()));
					server->ProcessData(&pkt);
				});
			},
			ModError);
	EXPECT_EQ(iserver->rollback.changes,
			(std::vector<std::string>{"player:ann", "before (guess)"}));
}

TEST_F(ServerInteract, BadPointedThingsChangeNothingButThePosition)
{
	const struct
	{
		const char *what;
		std::string pointed;
	} cases[] = {
		{"another version", Bytes().u8_(1).u8_(0).s},
		{"type 3", Bytes().u8_(0).u8_(3).s},
		{"truncated node", Bytes().u8_(0).u8_(1).u16_(1).s},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		scripts.calls.clear();
		EXPECT_THROW(send(PLACE, c.pointed, 0, v3f(1, 0, 0)), SerializationError);
		EXPECT_EQ(scripts.calls, std::vector<std::string>{});
		EXPECT_EQ(iserver->rollback.changes, std::vector<std::string>{});
	}
	// Node positions at the ends of the range.
	send(DIGGING_COMPLETED, pointed_node(v3s16(32767, 32767, 32767), v3s16(-32768, -32768, -32768)));
	EXPECT_EQ(scripts.calls, std::vector<std::string>{});
}
