// Player objects in a real environment over a map of chosen nodes, with the
// server side recorded: the time pools, what a step does to breath and HP,
// HP changes, punches, teleports, the data a client needs, and the movement
// anticheat.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

#include "base/encoding/serialize.h"
#include "base/settings/settings.h"
#include "tests/server/world/environment_fakes.h"
#include "tests/support/global_settings.h"
#include "tests/support/hex.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/test_map.h"
#include "world/items/tool.h"
#include "world/objects/player_hp_change_reason.h"
#include "world/objects/player_object_server.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

std::string pos_text(v3s16 p)
{
	return std::to_string(p.X) + "," + std::to_string(p.Y) + "," + std::to_string(p.Z);
}

// The server as the objects see it: every request recorded as one line,
// the game's answers programmable.
class RecordingPlayerServer : public IPlayerObjectServer
{
public:
	RecordingPlayerServer(Map &map, const NodeDefManager *ndef) : m_map(map), m_ndef(ndef) {}

	Map &getMap() override { return m_map; }
	const NodeDefManager *getNodeDefManager() override { return m_ndef; }
	f32 getMaxLagEstimate() override { return lag; }
	f32 getRecommendedSendInterval() override { return 0.1f; }
	v3f findSpawnPos() override { return spawn; }

	void sendHP(u16 peer_id, u16 hp, bool effect) override
	{
		calls.push_back("SendHP " + std::to_string(hp) + (effect ? " effect" : ""));
	}
	void sendBreath(u16 peer_id, u16 breath) override
	{
		calls.push_back("SendBreath " + std::to_string(breath));
	}
	void sendBlock(u16 peer_id, v3s16 blockpos) override
	{
		calls.push_back("SendBlock " + pos_text(blockpos));
	}
	void sendMovePlayer(PlayerSAO *sao) override { calls.push_back("SendMovePlayer"); }
	void sendMovePlayerRel(u16 peer_id, v3f offset) override
	{
		calls.push_back("SendMovePlayerRel " + pos_text(v3s16(offset.X, offset.Y, offset.Z)));
	}
	void handlePlayerHPChange(PlayerSAO *sao, const PlayerHPChangeReason &reason) override
	{
		std::string line = "HPChange " + std::to_string(sao->getHP()) + " " +
				reason.getTypeAsString();
		if (!reason.node.empty())
			line += " " + reason.node + " " + pos_text(reason.node_pos);
		calls.push_back(line);
	}
	void playerEvent(PlayerSAO *sao, const std::string &event) override
	{
		calls.push_back("event " + event);
	}
	s32 onPlayerHPChange(PlayerSAO *sao, s32 change, const PlayerHPChangeReason &reason) override
	{
		calls.push_back("on_player_hpchange " + std::to_string(change));
		return alter_change ? alter_change(change) : change;
	}
	bool onPunchPlayer(PlayerSAO *sao, ServerActiveObject *puncher, f32 time_from_last_punch,
			const ToolCapabilities &toolcap, v3f dir, s32 damage) override
	{
		calls.push_back("on_punchplayer " + std::to_string(damage));
		return punch_handled;
	}
	bool onRespawnPlayer(PlayerSAO *sao) override
	{
		calls.push_back("on_respawnplayer");
		return respawn_handled;
	}
	void onRightClickPlayer(PlayerSAO *sao, ServerActiveObject *clicker) override
	{
		calls.push_back("on_rightclickplayer");
	}

	std::vector<std::string> take()
	{
		std::vector<std::string> out;
		out.swap(calls);
		return out;
	}

	std::vector<std::string> calls;
	f32 lag = 0.1f;
	v3f spawn{0, 100, 0};
	std::function<s32(s32)> alter_change;
	bool punch_handled = false;
	bool respawn_handled = false;

private:
	Map &m_map;
	const NodeDefManager *m_ndef;
};

// An environment whose map is four blocks of air around the origin, with a
// drowning node, three damaging ones and the players' object server.
struct PlayerWorld
{
	PlayerWorld()
	{
		water = game.hazard("test:water", 2, 0);
		thorns = game.hazard("test:thorns", 0, 3);
		lava = game.hazard("test:lava", 0, 3);
		fire = game.hazard("test:fire", 0, 5);
		map = std::make_unique<vxtest::TestMap>(&game);
		map->makeBlocks(v3s16(-1, -1, -1), v3s16(0, 0, 0), MapNode(CONTENT_AIR));
		server = std::make_unique<RecordingPlayerServer>(*map, game.getNodeDefManager());
		env = std::make_unique<ServerEnvironment>(&script);
		env->setPlayerObjectServer(server.get());
	}
	~PlayerWorld()
	{
		env.reset();
		for (RemotePlayer *p : players)
			delete p;
	}

	PlayerSAO *add(const std::string &name = "ann", v3f pos = v3f(0, 0, 0), u16 peer = 2,
			bool singleplayer = false)
	{
		auto *player = new RemotePlayer(name, game.idef());
		players.push_back(player);
		player->protocol_version = 44;
		auto sao = std::make_unique<PlayerSAO>(env.get(), player, peer, singleplayer);
		PlayerSAO *raw = sao.get();
		player->setPlayerSAO(raw);
		sao->setBasePosition(pos);
		EXPECT_NE(env->addActiveObject(std::move(sao)), 0);
		return raw;
	}
	void setNode(v3s16 p, content_t c) { map->setNode(p, MapNode(c)); }

	vxtest::GlobalSettings settings;
	vxtest::TestGameDef game;
	content_t water, thorns, lava, fire;
	std::unique_ptr<vxtest::TestMap> map;
	std::unique_ptr<RecordingPlayerServer> server;
	vxtest::CallbackRecorder script;
	std::unique_ptr<ServerEnvironment> env;
	std::vector<RemotePlayer *> players;
};

std::vector<int> codes_of(ServerActiveObject *obj)
{
	std::vector<int> codes;
	while (!obj->m_messages_out.empty()) {
		codes.push_back(static_cast<u8>(obj->m_messages_out.front().data.at(0)));
		obj->m_messages_out.pop();
	}
	return codes;
}

using Calls = std::vector<std::string>;

std::string joined(const vxtest::LogCapture &log)
{
	std::string out;
	for (const std::string &line : log.lines())
		out += line + "\n";
	return out;
}

bool has(const vxtest::LogCapture &log, const std::string &text)
{
	return joined(log).find(text) != std::string::npos;
}

} // namespace

TEST(TimePool, BudgetRules)
{
	struct Case
	{
		const char *what;
		std::function<bool(TimePool &)> act;
		bool result;
		f32 amount, maximum;
	} cases[] = {
		{"a lower maximum caps the amount", [](TimePool &p) { p.setMaximum(5); return true; },
				true, 5, 5},
		{"a higher maximum leaves it", [](TimePool &p) { p.setMaximum(20); return true; }, true,
				15, 20},
		{"drain", [](TimePool &p) { p.drain(4); return true; }, true, 11, 15},
		{"drain stops at 0", [](TimePool &p) { p.drain(40); return true; }, true, 0, 15},
		{"exhaust", [](TimePool &p) { p.drain(10); p.exhaust(); return true; }, true, 15, 15},
		{"take of 0", [](TimePool &p) { return p.take(0); }, true, 15, 15},
		{"take of less than 0", [](TimePool &p) { return p.take(-3); }, true, 15, 15},
		{"take exactly to the maximum",
				[](TimePool &p) { p.drain(10); return p.take(10); }, true, 15, 15},
		{"take beyond it", [](TimePool &p) { p.drain(10); return p.take(10.5f); }, false, 5,
				15},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		TimePool pool;
		EXPECT_EQ(c.act(pool), c.result);
		EXPECT_FLOAT_EQ(pool.amount, c.amount);
		EXPECT_FLOAT_EQ(pool.maximum, c.maximum);
	}
}

TEST(PlayerSAOStep, BreathDrowningAndRegain)
{
	PlayerWorld w;
	PlayerSAO *sao = w.add();
	// The eyes of a player at the origin are in node (0,2,0).
	w.setNode(v3s16(0, 2, 0), w.water);

	// Breath 1: the tick that takes the last breath also drowns.
	sao->setBreath(1, false);
	w.server->take();
	sao->step(1.9f, false);
	EXPECT_EQ(w.server->take(), Calls{});
	sao->step(0.1f, false);
	EXPECT_EQ(sao->getBreath(), 0);
	EXPECT_EQ(sao->getHP(), 18);
	EXPECT_EQ(w.server->take(), (Calls{"event breath_changed", "SendBreath 0",
						    "on_player_hpchange -2",
						    "HPChange 18 drown test:water 0,2,0"}));

	// 2.5 s on a fresh timer: one check, 0.5 s kept for the next.
	PlayerSAO *bob = w.add("bob", v3f(0, 0, -10), 3);
	w.setNode(v3s16(0, 2, -1), w.water);
	w.server->take();
	bob->step(2.5f, false);
	EXPECT_EQ(bob->getBreath(), 9);
	bob->step(1.4f, false);
	EXPECT_EQ(bob->getBreath(), 9);
	bob->step(0.1f, false);
	EXPECT_EQ(bob->getBreath(), 8);

	// Out of the water breath comes back every 0.5 s; "ignore" at the eyes
	// (an unloaded block) gives none.
	bob->setPos(v3f(0, 0, -20));
	w.server->take();
	bob->step(0.5f, false);
	EXPECT_EQ(bob->getBreath(), 9);
	EXPECT_EQ(w.server->take(), (Calls{"event breath_changed", "SendBreath 9"}));
	bob->moveTo(v3f(0, 500, 0), false);
	bob->step(0.5f, false);
	EXPECT_EQ(bob->getBreath(), 9);
}

TEST(PlayerSAOStep, WhatStopsTheHealthSteps)
{
	struct Case
	{
		const char *what;
		std::function<void(PlayerSAO *)> prepare;
	} cases[] = {
		{"HP 0", [](PlayerSAO *s) { s->setHPRaw(0); }},
		{"immortal", [](PlayerSAO *s) { s->setArmorGroups({{"immortal", 1}}); }},
		{"every flag off", [](PlayerSAO *s) {
			 s->m_drowning = false;
			 s->m_breathing = false;
			 s->m_node_damage = false;
		 }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		PlayerWorld w;
		PlayerSAO *drowning = w.add("ann", v3f(0, 0, 0), 2);
		PlayerSAO *hurting = w.add("bob", v3f(-10, 0, 0), 3);
		PlayerSAO *breathing = w.add("cid", v3f(0, 0, -10), 4);
		w.setNode(v3s16(0, 2, 0), w.water);
		w.setNode(v3s16(-1, 0, 0), w.fire);
		breathing->setBreath(3, false);
		for (PlayerSAO *s : {drowning, hurting, breathing}) {
			s->setBreath(s == breathing ? 3 : 0, false);
			c.prepare(s);
		}
		const u16 hp = drowning->getHP();
		w.server->take();
		for (int i = 0; i < 4; i++)
			for (PlayerSAO *s : {drowning, hurting, breathing})
				s->step(1.0f, false);
		EXPECT_EQ(drowning->getHP(), hp);
		EXPECT_EQ(hurting->getHP(), hp);
		EXPECT_EQ(breathing->getBreath(), 3);
		for (const std::string &call : w.server->take())
			EXPECT_EQ(call.rfind("event properties_changed", 0), 0u) << call;
	}

	// Each flag alone switches off only its own part.
	PlayerWorld w;
	PlayerSAO *sao = w.add();
	w.setNode(v3s16(0, 2, 0), w.water);
	w.setNode(v3s16(0, 0, 0), w.fire);
	sao->setBreath(0, false);
	sao->m_node_damage = false;
	sao->step(2.0f, false);
	EXPECT_EQ(sao->getHP(), 18); // drowning only
	sao->m_node_damage = true;
	sao->m_drowning = false;
	sao->step(1.0f, false);
	EXPECT_EQ(sao->getHP(), 13); // fire only
}

TEST(PlayerSAOStep, NodeDamageNamesTheLowestOfTheWorst)
{
	PlayerWorld w;
	PlayerSAO *sao = w.add();
	// Heights 0.1, 1.1 and the top 1.67 land in nodes y = 0, 1 and 2.
	w.setNode(v3s16(0, 0, 0), w.thorns);
	w.setNode(v3s16(0, 1, 0), w.lava);
	w.setNode(v3s16(0, 2, 0), w.thorns);
	w.server->take();
	sao->step(1.0f, false);
	EXPECT_EQ(sao->getHP(), 17);
	EXPECT_EQ(w.server->take(), (Calls{"on_player_hpchange -3",
						    "HPChange 17 node_damage test:thorns 0,0,0"}));

	// A worse node higher up wins.
	w.setNode(v3s16(0, 1, 0), w.fire);
	sao->step(1.0f, false);
	EXPECT_EQ(w.server->take(), (Calls{"on_player_hpchange -5",
						    "HPChange 12 node_damage test:fire 0,1,0"}));

	// A box no taller than 0.2 node checks only its top.
	sao->accessObjectProperties()->collisionbox.MaxEdge.Y = 0.2f;
	w.setNode(v3s16(0, 0, 0), w.fire);
	w.setNode(v3s16(0, 1, 0), CONTENT_AIR);
	w.setNode(v3s16(0, 2, 0), CONTENT_AIR);
	sao->step(1.0f, false);
	EXPECT_EQ(w.server->take(), (Calls{"on_player_hpchange -5",
						    "HPChange 7 node_damage test:fire 0,0,0"}));
	// Fire at knee height no longer reaches it.
	w.setNode(v3s16(0, 0, 0), CONTENT_AIR);
	w.setNode(v3s16(0, 1, 0), w.fire);
	sao->step(1.0f, false);
	EXPECT_EQ(sao->getHP(), 7);
}

TEST(PlayerSAOStep, PropertiesParentAndPools)
{
	PlayerWorld w;
	PlayerSAO *sao = w.add();
	codes_of(sao);

	// A change of the properties is queued with the next step, sending or
	// not, and the game hears of it.
	sao->notifyObjectPropertiesModified();
	sao->step(0.01f, false);
	EXPECT_EQ(codes_of(sao), std::vector<int>{0});
	EXPECT_EQ(w.server->take(), Calls{"event properties_changed"});

	// The first sending step queues the position and the physics override.
	sao->setBasePosition(v3f(1, 2, 3));
	sao->step(0.01f, true);
	EXPECT_EQ(codes_of(sao), (std::vector<int>{1, 9}));
	sao->step(0.01f, true);
	EXPECT_EQ(codes_of(sao), std::vector<int>{});

	// Both pools are capped by max(5, 2 x lag).
	for (f32 lag : {0.1f, 4.0f}) {
		w.server->lag = lag;
		sao->step(0.0f, false);
		EXPECT_FLOAT_EQ(sao->getDigPool().maximum, std::max(5.0f, 2 * lag));
		EXPECT_FLOAT_EQ(sao->getMovePool().maximum, std::max(5.0f, 2 * lag));
	}

	// A rider follows its parent; a parent that vanished is let go with a
	// warning and the player goes back to the last good place.
	auto horse = std::make_unique<vxtest::TestUnit>(w.env.get(), v3f(50, 0, 0));
	vxtest::TestUnit *horse_raw = horse.get();
	const u16 horse_id = w.env->addActiveObject(std::move(horse));
	sao->setAttachment(horse_id, "", v3f(), v3f(), false);
	sao->step(0.1f, false);
	EXPECT_EQ(sao->getBasePosition(), v3f(50, 0, 0));
	EXPECT_EQ(sao->getLastGoodPosition(), v3f(50, 0, 0));
	horse_raw->setBasePosition(v3f(60, 0, 0));
	w.env->getActiveObjectMgr().removeObject(horse_id);
	w.server->take();
	vxtest::LogCapture log(LL_WARNING);
	sao->step(0.1f, false);
	EXPECT_TRUE(has(log, "PlayerSAO::step() id=" + std::to_string(sao->getId()) +
			" is attached to nonexistent parent. This is a bug."));
	EXPECT_EQ(sao->getParent(), nullptr);
	EXPECT_EQ(sao->getBasePosition(), v3f(50, 0, 0));
	EXPECT_EQ(w.server->take(), (Calls{"SendBlock 0,0,0", "SendMovePlayer"}));
}

TEST(PlayerSAO, SetHPRules)
{
	struct Case
	{
		const char *what;
		u16 start;
		s32 target;
		bool from_client;
		std::function<void(PlayerWorld &, PlayerSAO *)> prepare;
		u16 hp;
		Calls calls;
		bool properties_resent;
	} cases[] = {
		{"the current HP", 12, 12, false, nullptr, 12, {}, false},
		{"the current HP from the client", 12, 12, true, nullptr, 12, {"SendHP 12 effect"},
				false},
		{"dead and a negative target", 0, -5, false, nullptr, 0, {}, false},
		{"above the maximum", 12, 30, false, nullptr, 20,
				{"on_player_hpchange 18", "HPChange 20 set_hp"}, false},
		{"immortal never drops", 12, 3, true,
				[](PlayerWorld &, PlayerSAO *s) { s->setArmorGroups({{"immortal", 1}}); },
				12, {"on_player_hpchange -9", "SendHP 12 effect"}, false},
		{"dying", 12, -4, false, nullptr, 0,
				{"on_player_hpchange -16", "HPChange 0 set_hp"}, true},
		{"reviving", 0, 4, false, nullptr, 4, {"on_player_hpchange 4", "HPChange 4 set_hp"},
				true},
		{"a callback alters the change", 12, 2, false,
				[](PlayerWorld &w, PlayerSAO *) {
					w.server->alter_change = [](s32 c) { return c / 2; };
				},
				7, {"on_player_hpchange -10", "HPChange 7 set_hp"}, false},
		{"a callback cancels it", 12, 2, false,
				[](PlayerWorld &w, PlayerSAO *) {
					w.server->alter_change = [](s32) { return 0; };
				},
				12, {"on_player_hpchange -10"}, false},
		{"the lowest target does not overflow", 12, std::numeric_limits<s32>::min(), false,
				nullptr, 0, {"on_player_hpchange -2147483648", "HPChange 0 set_hp"}, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		PlayerWorld w;
		PlayerSAO *sao = w.add();
		sao->setHPRaw(c.start);
		if (c.prepare)
			c.prepare(w, sao);
		codes_of(sao);
		w.server->take();
		sao->setHP(c.target, PlayerHPChangeReason(PlayerHPChangeReason::SET_HP), c.from_client);
		EXPECT_EQ(sao->getHP(), c.hp);
		EXPECT_EQ(w.server->take(), c.calls);
		EXPECT_EQ(!sao->arePropertiesSent(), c.properties_resent);
	}
}

TEST(PlayerSAO, Punches)
{
	ToolCapabilities fist;
	fist.damage_groups["fleshy"] = 4;
	fist.full_punch_interval = 1.0f;
	struct Case
	{
		const char *what;
		bool pvp;
		bool immortal;
		bool by_player;
		bool handled;
		u16 hp;
		Calls calls;
		std::vector<int> codes;
		std::string log;
	} cases[] = {
		{"pvp off", false, false, true, false, 20, {}, {4}, ""},
		{"immortal target", true, true, true, false, 20, {}, {4}, ""},
		{"a player hits", true, false, true, false, 16,
				{"on_punchplayer 4", "on_player_hpchange -4", "HPChange 16 punch"}, {},
				"player bob (id=B, hp=20) punched player ann (id=A, hp=16), damage=4\n"},
		{"handled by Lua", true, false, true, true, 20, {"on_punchplayer 4"}, {4},
				"player bob (id=B, hp=20) punched player ann (id=A, hp=20), damage=0 "
				"(handled by Lua)\n"},
		{"no puncher, pvp off", false, false, false, false, 16,
				{"on_punchplayer 4", "on_player_hpchange -4", "HPChange 16 punch"}, {},
				"(none) punched player ann (id=A, hp=16), damage=4\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		PlayerWorld w;
		g_settings->setBool("enable_pvp", c.pvp);
		PlayerSAO *sao = w.add("ann");
		PlayerSAO *bob = w.add("bob", v3f(10, 0, 0), 3);
		if (c.immortal)
			sao->setArmorGroups({{"immortal", 1}});
		w.server->punch_handled = c.handled;
		codes_of(sao);
		w.server->take();
		vxtest::LogCapture log(LL_ACTION);
		const u32 wear = sao->punch(v3f(1, 0, 0), &fist, c.by_player ? bob : nullptr, 1.0f);
		EXPECT_EQ(sao->getHP(), c.hp);
		EXPECT_EQ(w.server->take(), c.calls);
		EXPECT_EQ(codes_of(sao), c.codes);
		EXPECT_EQ(wear, 0u);
		if (!c.log.empty()) {
			// A and B stand for the two objects' ids.
			std::string want = c.log;
			want.replace(want.find("id=A"), 4, "id=" + std::to_string(sao->getId()));
			if (want.find("id=B") != std::string::npos)
				want.replace(want.find("id=B"), 4, "id=" + std::to_string(bob->getId()));
			EXPECT_TRUE(has(log, want)) << joined(log);
		}
	}
}

TEST(PlayerSAO, RespawnAndRightClick)
{
	PlayerWorld w;
	PlayerSAO *sao = w.add();
	sao->setHPRaw(0);
	sao->setBreath(2, false);
	w.server->take();
	sao->respawn();
	EXPECT_EQ(sao->getHP(), 20);
	EXPECT_EQ(sao->getBreath(), 10);
	EXPECT_EQ(sao->getBasePosition(), v3f(0, 100, 0));
	EXPECT_EQ(w.server->take(),
			(Calls{"on_player_hpchange 20", "HPChange 20 respawn", "event breath_changed",
					"SendBreath 10", "on_respawnplayer", "SendBlock 0,0,0", "SendMovePlayer"}));
	w.server->respawn_handled = true;
	sao->setHPRaw(0);
	sao->moveTo(v3f(5, 5, 5), false);
	w.server->take();
	sao->respawn();
	EXPECT_EQ(sao->getBasePosition(), v3f(5, 5, 5));
	sao->rightClick(nullptr);
	EXPECT_EQ(w.server->take().back(), "on_rightclickplayer");
}

TEST(PlayerSAO, Teleports)
{
	PlayerWorld w;
	PlayerSAO *sao = w.add();
	struct Case
	{
		const char *what;
		u16 protocol;
		std::function<void(PlayerSAO *)> teleport;
		v3f pos;
		Calls calls;
	} cases[] = {
		{"setPos", 44, [](PlayerSAO *s) { s->setPos(v3f(200, -170, 5)); }, v3f(200, -170, 5),
				{"SendBlock 1,-2,0", "SendMovePlayer"}},
		{"addPos at 43", 43, [](PlayerSAO *s) { s->addPos(v3f(10, 0, 0)); },
				v3f(210, -170, 5), {"SendBlock 1,-2,0", "SendMovePlayer"}},
		{"addPos at 44", 44, [](PlayerSAO *s) { s->addPos(v3f(-400, 0, 0)); },
				v3f(-190, -170, 5), {"SendBlock -2,-2,0", "SendMovePlayerRel -400,0,0"}},
		{"moveTo", 44, [](PlayerSAO *s) { s->moveTo(v3f(1, 2, 3), true); }, v3f(1, 2, 3),
				{"SendMovePlayer"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		sao->getPlayer()->protocol_version = c.protocol;
		sao->step(3.0f, false); // refills the movement pool a little
		w.server->take();
		c.teleport(sao);
		EXPECT_EQ(sao->getBasePosition(), c.pos);
		EXPECT_EQ(sao->getLastGoodPosition(), c.pos);
		EXPECT_EQ(sao->getMovePool().amount, sao->getMovePool().maximum);
		EXPECT_EQ(sao->getTimeFromLastTeleport(), 0.0f);
		EXPECT_EQ(w.server->take(), c.calls);
	}

	// None of them moves a rider.
	auto horse = std::make_unique<vxtest::TestUnit>(w.env.get(), v3f(1, 2, 3));
	const u16 horse_id = w.env->addActiveObject(std::move(horse));
	sao->setAttachment(horse_id, "", v3f(), v3f(), false);
	sao->setPos(v3f(100, 0, 0));
	sao->addPos(v3f(100, 0, 0));
	sao->moveTo(v3f(100, 0, 0), false);
	EXPECT_EQ(sao->getBasePosition(), v3f(1, 2, 3));
	EXPECT_EQ(w.server->take(), Calls{});
}

TEST(PlayerSAO, ClientInitializationData)
{
	PlayerWorld w;
	PlayerSAO *sao = w.add("ann", v3f(1, 2, 3));
	RemotePlayer *player = sao->getPlayer();

	// version, name, is player, id, position, rotation, HP, count.
	const auto count_of = [](const std::string &data) {
		return static_cast<u8>(data.at(1 + 2 + 3 + 1 + 2 + 12 + 12 + 2));
	};
	std::string data = sao->getClientInitializationData(44);
	std::istringstream is(data, std::ios::binary);
	EXPECT_EQ(readU8(is), 1);
	EXPECT_EQ(deSerializeString16(is), "ann");
	EXPECT_EQ(readU8(is), 1);
	EXPECT_EQ(readU16(is), sao->getId());
	EXPECT_EQ(readV3F32(is), v3f(1, 2, 3));
	EXPECT_EQ(readV3F32(is), v3f(0, 0, 0));
	EXPECT_EQ(readU16(is), 20);
	ASSERT_EQ(readU8(is), 4);
	std::vector<int> codes;
	std::string physics;
	for (int i = 0; i < 4; i++) {
		const std::string m = deSerializeString32(is);
		codes.push_back(static_cast<u8>(m.at(0)));
		physics = m;
	}
	EXPECT_EQ(codes, (std::vector<int>{0, 5, 8, 9}));
	EXPECT_EQ(is.peek(), EOF);
	EXPECT_EQ(physics, sao->generateUpdatePhysicsOverrideCommand());

	// The physics override in the form a reader of the format packs it.
	PlayerPhysicsOverride &o = player->physics_override;
	o.speed = 1.5f;
	o.jump = 0.25f;
	o.gravity = -2;
	o.sneak = false;
	o.sneak_glitch = true;
	o.new_move = false;
	const f32 rest[] = {2, 3, 4, 5, 6, 7, 8, 9, 10.5f, 11};
	f32 *fields[] = {&o.speed_climb, &o.speed_crouch, &o.liquid_fluidity,
			&o.liquid_fluidity_smooth, &o.liquid_sink, &o.acceleration_default,
			&o.acceleration_air, &o.speed_fast, &o.acceleration_fast, &o.speed_walk};
	for (int i = 0; i < 10; i++)
		*fields[i] = rest[i];
	const vxtest::ProcessResult packed = vxtest::run_process("/usr/bin/python3",
			{"-c", "import struct,sys;sys.stdout.write(struct.pack('>B3f3B10f',9,1.5,0.25,-2,"
				   "1,0,1,2,3,4,5,6,7,8,9,10.5,11).hex())"});
	ASSERT_EQ(packed.exit_status, 0) << packed.err;
	const std::string message = sao->generateUpdatePhysicsOverrideCommand();
	EXPECT_EQ(message.size(), 56u);
	EXPECT_EQ(vxtest::to_hex(message), packed.out);

	// Children: those still in the environment each get an infant message.
	std::vector<u16> ids;
	for (int i = 0; i < 3; i++) {
		auto child = std::make_unique<vxtest::TestUnit>(w.env.get(), v3f());
		vxtest::TestUnit *raw = child.get();
		ids.push_back(w.env->addActiveObject(std::move(child)));
		raw->setAttachment(sao->getId(), "", v3f(), v3f(), false);
	}
	w.env->getActiveObjectMgr().removeObject(ids[1]);
	EXPECT_EQ(count_of(sao->getClientInitializationData(44)), 6);

	// More than 255 messages: 255 inside, the rest queued after it.
	codes_of(sao);
	for (int i = 0; i < 300; i++)
		sao->setBoneOverride("bone" + std::to_string(i), BoneOverride());
	data = sao->getClientInitializationData(44);
	EXPECT_EQ(count_of(data), 255);
	// Properties, armour, 300 bones, attachment, physics and two infants.
	EXPECT_EQ(sao->m_messages_out.size(), 306u - 255u);
}

TEST(PlayerSAO, WieldedItemNeedsASlot)
{
	PlayerWorld w;
	PlayerSAO *sao = w.add();
	RemotePlayer *player = sao->getPlayer();
	InventoryList *main = player->inventory.getList("main");
	ASSERT_NE(main, nullptr);
	main->setSize(8);
	player->hud_hotbar_itemcount = 8;
	ItemStack stack("test:thing", 1, 0, w.game.idef());

	player->setWieldIndex(7);
	EXPECT_TRUE(sao->setWieldedItem(stack));
	EXPECT_EQ(main->getItem(7).name, "test:thing");

	// One past the last slot is a valid wield index but names no slot.
	player->setWieldIndex(8);
	EXPECT_EQ(sao->getWieldIndex(), 8);
	EXPECT_FALSE(sao->setWieldedItem(stack));

	player->inventory.deleteList("main");
	EXPECT_FALSE(sao->setWieldedItem(stack));
}

TEST(PlayerSAOAnticheat, MovementCheck)
{
	struct Case
	{
		const char *what;
		std::function<void(PlayerWorld &, PlayerSAO *)> prepare;
		v3f move;
		bool cheat;
		bool put_back;
	} cases[] = {
		// Walking is 40 units/s: 5 s of budget buys 200 units.
		{"a walk within the budget", nullptr, v3f(100, 0, 0), false, false},
		{"ending exactly at the maximum", nullptr, v3f(200, 0, 0), false, false},
		{"too far", nullptr, v3f(201, 0, 0), true, true},
		{"singleplayer", [](PlayerWorld &, PlayerSAO *s) {}, v3f(5000, 0, 0), false, false},
		{"attached",
				[](PlayerWorld &w, PlayerSAO *s) {
					auto horse = std::make_unique<vxtest::TestUnit>(w.env.get(), v3f());
					const u16 id = w.env->addActiveObject(std::move(horse));
					s->setAttachment(id, "", v3f(), v3f(), false);
				},
				v3f(5000, 0, 0), false, false},
		{"falling costs only the horizontal time", nullptr, v3f(200, -5000, 0), false, false},
		// Rising: jump 65 x 2 = 130 units/s, 5 s.
		{"rising within the jump speed", nullptr, v3f(0, 650, 0), false, false},
		{"rising too fast", nullptr, v3f(0, 651, 0), true, true},
		{"fast without the privilege", nullptr, v3f(900, 0, 0), true, true},
		{"fast with it", [](PlayerWorld &, PlayerSAO *s) { s->setPrivs({"fast"}); },
				v3f(900, 0, 0), false, false},
		{"right after a teleport",
				[](PlayerWorld &, PlayerSAO *s) { s->moveTo(s->getBasePosition(), false); },
				v3f(1, 0, 0), false, true},
		{"an override in force",
				[](PlayerWorld &, PlayerSAO *s) { s->setMaxSpeedOverride(v3f(300, 0, 0)); },
				v3f(1400, 0, 0), false, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		PlayerWorld w;
		const bool singleplayer = std::string(c.what) == "singleplayer";
		PlayerSAO *sao = w.add("ann", v3f(0, 0, 0), 2, singleplayer);
		// A full budget of 5 s, away from the last teleport.
		sao->step(6.0f, false);
		sao->step(6.0f, false);
		if (c.prepare)
			c.prepare(w, sao);
		vxtest::LogCapture log(LL_ACTION);
		sao->setBasePosition(c.move);
		EXPECT_EQ(sao->checkMovementCheat(), c.cheat);
		EXPECT_EQ(sao->getBasePosition(), c.put_back ? v3f(0, 0, 0) : c.move);
		EXPECT_EQ(sao->getLastGoodPosition(), sao->getBasePosition());
		EXPECT_EQ(has(log, "Server: ann moved too fast: V="), c.cheat) << joined(log);
	}
}

TEST(PlayerSAOAnticheat, PositionsReportedBeforeATeleportReachedTheClientArePutBack)
{
	// The client stands at the origin; the server sends it 300 nodes up,
	// and a slow step (1.2 s, which refills the budget) passes before the
	// client's reports arrive. The one it sent before the move reached it
	// would pass as a fall.
	const v3f target(0, 3010, -10);
	const v3f stale(5, 0, -3);
	struct Case
	{
		const char *what;
		std::function<void(PlayerSAO *)> teleport;
		f32 wait;
		v3f report;
		bool cheat;
		bool put_back;
	} cases[] = {
		{"setPos, a report from before", [&](PlayerSAO *s) { s->setPos(target); }, 1.2f, stale,
				false, true},
		{"addPos, a report from before", [&](PlayerSAO *s) { s->addPos(target); }, 1.2f, stale,
				false, true},
		{"moveTo, a report from before", [&](PlayerSAO *s) { s->moveTo(target, false); }, 1.2f,
				stale, false, true},
		{"one from after it, fallen a little", [&](PlayerSAO *s) { s->setPos(target); }, 1.2f,
				v3f(0, 3005, -10), false, false},
		{"a report from before, long after the move", [&](PlayerSAO *s) { s->setPos(target); },
				6.0f, stale, true, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		PlayerWorld w;
		PlayerSAO *sao = w.add("ann", v3f(0, 0, 0));
		sao->step(6.0f, false);
		c.teleport(sao);
		sao->step(c.wait, false);
		vxtest::LogCapture log(LL_ACTION);
		sao->setBasePosition(c.report);
		EXPECT_EQ(sao->checkMovementCheat(), c.cheat);
		EXPECT_EQ(sao->getBasePosition(), c.put_back ? target : c.report);
		EXPECT_EQ(has(log, "Server: ann moved too fast"), c.cheat) << joined(log);
	}

	// Once a report from after the move came, the ordinary check holds
	// again: a fall back to the ground passes. Several teleports in a row
	// each leave their start behind.
	PlayerWorld w;
	PlayerSAO *sao = w.add("ann", v3f(0, 0, 0));
	sao->step(6.0f, false);
	sao->setPos(v3f(0, 1500, 0));
	sao->setPos(target);
	sao->step(1.2f, false);
	for (v3f before : {v3f(0, 0, 0), v3f(0, 1500, 0)}) {
		sao->setBasePosition(before);
		EXPECT_FALSE(sao->checkMovementCheat());
		EXPECT_EQ(sao->getBasePosition(), target);
	}
	sao->setBasePosition(target + v3f(0, -5, 0));
	EXPECT_FALSE(sao->checkMovementCheat());
	sao->setBasePosition(v3f(0, 0, -10));
	EXPECT_FALSE(sao->checkMovementCheat());
	EXPECT_EQ(sao->getBasePosition(), v3f(0, 0, -10));
}

TEST(PlayerSAOAnticheat, OverridesAndSettings)
{
	PlayerWorld w;
	PlayerSAO *sao = w.add();
	// Accelerations 30 and 20 units/s^2: 100 units/s of override last
	// 100 / 20 / 10 = 0.5 s.
	sao->setMaxSpeedOverride(v3f(100, 0, 0));
	EXPECT_FLOAT_EQ(sao->getMaxSpeedOverrideTime(), 0.5f);
	sao->setMaxSpeedOverride(v3f(0, 0, 100));
	EXPECT_EQ(sao->getMaxSpeedOverride(), v3f(100, 0, 100));
	sao->step(1.0f, false);
	EXPECT_EQ(sao->getMaxSpeedOverrideTime(), 0.0f);
	sao->setMaxSpeedOverride(v3f(0, 50, 0));
	EXPECT_EQ(sao->getMaxSpeedOverride(), v3f(0, 50, 0));

	// The flags and the tolerance are read once per thread: each case
	// runs on a new thread, which sees the settings as they are then.
	struct Case
	{
		const char *flags;
		const char *tolerance;
		v3f move;
		bool accepted;
	} cases[] = {
		{"digging,interaction,nomovement", "1", v3f(5000, 0, 0), true},
		{"movement", "0.5", v3f(201, 0, 0), false}, // acts as 1
		{"movement", "2", v3f(400, 0, 0), true},
		{"movement", "2", v3f(401, 0, 0), false},
	};
	u16 peer = 10;
	const auto fresh_player = [&](v3f move) {
		PlayerSAO *p = w.add("p" + std::to_string(peer), v3f(0, 0, 0), peer);
		++peer;
		p->step(6.0f, false);
		p->step(6.0f, false);
		p->setBasePosition(move);
		return p;
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.flags) + " " + c.tolerance);
		g_settings->set("anticheat_flags", c.flags);
		g_settings->set("anticheat_movement_tolerance", c.tolerance);
		PlayerSAO *p = fresh_player(c.move);
		std::thread([&] { p->checkMovementCheat(); }).join();
		EXPECT_EQ(p->getBasePosition() == c.move, c.accepted);
	}

	// A thread that has read them keeps them through a change.
	g_settings->set("anticheat_flags", "nomovement");
	PlayerSAO *first = fresh_player(v3f(5000, 0, 0));
	PlayerSAO *second = fresh_player(v3f(5000, 0, 0));
	std::thread([&] {
		first->checkMovementCheat();
		g_settings->set("anticheat_flags", "movement");
		second->checkMovementCheat();
	}).join();
	EXPECT_EQ(first->getBasePosition(), v3f(5000, 0, 0));
	EXPECT_EQ(second->getBasePosition(), v3f(5000, 0, 0));
	PlayerSAO *third = fresh_player(v3f(5000, 0, 0));
	std::thread([&] { third->checkMovementCheat(); }).join();
	EXPECT_EQ(third->getBasePosition(), v3f(0, 0, 0));
}
