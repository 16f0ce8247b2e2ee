// What the game's Lua hears about players, on a real server of our game: a
// test mod logs every argument it gets; players are small object doubles
// with handles in the state.
#include <gtest/gtest.h>

#include <functional>

#include "base/system/exceptions.h"
#include "net/protocol/networkprotocol.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "world/common/serveractiveobject.h"
#include "world/items/tool.h"
#include "world/objects/player_hp_change_reason.h"
#include "world/objects/remoteplayer.h"

using namespace vxtest;

namespace
{

class PlayerDouble : public ServerActiveObject
{
public:
	explicit PlayerDouble(u16 id) : ServerActiveObject(nullptr, v3f()) { setId(id); }
	u8 getType() const override { return ACTIVEOBJECT_TYPE_PLAYER; }
	void getStaticData(std::string *result) const override { result->clear(); }
};

const char *const PLAYER_MOD = R"(
log = {}
answers = {}
local function show(v)
	if v == nil then return "nil" end
	local t = type(v)
	if t == "userdata" then
		for id, ref in pairs(core.object_refs) do
			if ref == v then return "obj" .. id end
		end
		return "obj?"
	elseif t == "table" and v.full_punch_interval then
		return "caps" .. v.full_punch_interval
	elseif t == "table" then
		local keys = {}
		for k, x in pairs(v) do
			keys[#keys + 1] = tostring(k) .. "=" .. (type(x) == "table" and "{}" or show(x))
		end
		table.sort(keys)
		return "{" .. table.concat(keys, ",") .. "}"
	end
	return (tostring(v):gsub("%z", "\\0"))
end
local function logger(name)
	return function(...)
		local parts = {name}
		for i = 1, select("#", ...) do parts[#parts + 1] = show((select(i, ...))) end
		log[#log + 1] = table.concat(parts, " ")
		return answers[name]
	end
end
core.register_on_newplayer(logger("newplayer"))
core.register_on_dieplayer(logger("dieplayer"))
core.register_on_punchplayer(logger("punchplayer"))
core.register_on_rightclickplayer(logger("rightclickplayer"))
core.register_on_respawnplayer(logger("respawnplayer"))
core.register_on_respawnplayer(logger("respawnplayer2"))
core.register_on_prejoinplayer(logger("prejoinplayer"))
core.register_can_bypass_userlimit(logger("bypass"))
core.register_on_joinplayer(logger("joinplayer"))
core.register_on_leaveplayer(logger("leaveplayer"))
core.register_on_cheat(logger("cheat"))
core.register_on_player_receive_fields(logger("fields"))
core.register_on_player_receive_fields(logger("fields2"))
core.register_on_authplayer(logger("authplayer"))
core.register_on_modchannel_message(logger("modchannel"))
core.register_on_modchannel_signal(logger("signal"))
)";

class PlayerCallbacks : public ::testing::Test
{
protected:
	void SetUp() override
	{
		s.addWorldMod("pt", PLAYER_MOD);
		s.start();
		s.script().addObjectReference(&player);
		s.script().addObjectReference(&other);
	}
	void TearDown() override
	{
		s.script().removeObjectReference(&other);
		s.script().removeObjectReference(&player);
	}
	std::string takeLog()
	{
		std::string out = s.eval("table.concat(log, '|')");
		s.run("log = {}");
		return out;
	}

	StonefieldServer s;
	PlayerDouble player{21};
	PlayerDouble other{22};
};

TEST_F(PlayerCallbacks, ArgumentsInOrder)
{
	ServerScripting &sc = s.script();
	ToolCapabilities caps;
	caps.full_punch_interval = 0.5f;
	struct Case
	{
		std::function<void()> call;
		const char *log;
	};
	const Case cases[] = {
		{[&] { sc.on_newplayer(&player); }, "newplayer obj21"},
		{[&] { sc.on_dieplayer(&player, PlayerHPChangeReason(PlayerHPChangeReason::FALL)); },
				"dieplayer obj21 {from=engine,type=fall}"},
		{[&] { sc.on_punchplayer(&player, &other, 0.25f, caps, v3f(1, 0, 0), 3); },
				"punchplayer obj21 obj22 0.25 caps0.5 {x=1,y=0,z=0} 3"},
		{[&] { sc.on_punchplayer(&player, nullptr, 1.0f, caps, v3f(), 0); },
				"punchplayer obj21 nil 1 caps0.5 {x=0,y=0,z=0} 0"},
		{[&] { sc.on_rightclickplayer(&player, &other); }, "rightclickplayer obj21 obj22"},
		{[&] { sc.on_joinplayer(&player, -1); }, "joinplayer obj21 nil"},
		{[&] { sc.on_joinplayer(&player, 1700000000); }, "joinplayer obj21 1700000000"},
		{[&] { sc.on_leaveplayer(&player, true); }, "leaveplayer obj21 true"},
		{[&] { sc.on_cheat(&player, "moved_too_fast"); },
				"cheat obj21 {type=moved_too_fast}"},
		{[&] { sc.on_authplayer(std::string("an\0na", 5), "127.0.0.1", false); },
				"authplayer an 127.0.0.1 false"},
		{[&] { sc.can_bypass_userlimit("anna", "::1"); }, "bypass anna ::1"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.log);
		c.call();
		EXPECT_EQ(takeLog(), c.log);
	}
}

TEST_F(PlayerCallbacks, PreJoinTakesATextReasonOnly)
{
	std::string reason = "unchanged";
	EXPECT_FALSE(s.script().on_prejoinplayer("anna", "127.0.0.1", &reason));
	EXPECT_EQ(reason, "unchanged");
	EXPECT_EQ(takeLog(), "prejoinplayer anna 127.0.0.1");

	s.run("answers.prejoinplayer = 'Go away'");
	EXPECT_TRUE(s.script().on_prejoinplayer("anna", "127.0.0.1", &reason));
	EXPECT_EQ(reason, "Go away");

	s.run("answers.prejoinplayer = 42");
	EXPECT_TRUE(s.script().on_prejoinplayer("anna", "127.0.0.1", &reason));
	EXPECT_EQ(reason, "42");
}

TEST_F(PlayerCallbacks, ResultsOfTheRunModes)
{
	ToolCapabilities caps;
	// Mode 4: every callback runs, the first truthy result counts.
	EXPECT_FALSE(s.script().on_respawnplayer(&player));
	EXPECT_EQ(takeLog(), "respawnplayer obj21|respawnplayer2 obj21");
	s.run("answers.respawnplayer2 = 1");
	EXPECT_TRUE(s.script().on_respawnplayer(&player));
	EXPECT_EQ(takeLog(), "respawnplayer obj21|respawnplayer2 obj21");
	s.run("answers.punchplayer = 'yes'");
	EXPECT_TRUE(s.script().on_punchplayer(&player, nullptr, 0, caps, v3f(), 1));
	s.run("answers.bypass = false");
	EXPECT_FALSE(s.script().can_bypass_userlimit("a", "b"));
	takeLog();

	// Mode 5: stops at the first truthy result, which is dropped.
	s.run("answers.fields = true");
	const std::map<std::string, std::string> fields = {
		{"quit", "true"}, {"text", std::string("x\0y", 3)}, {"", "empty name"}};
	s.script().on_playerReceiveFields(&player, "main", fields);
	EXPECT_EQ(takeLog(), "fields obj21 main {=empty name,quit=true,text=x\\0y}");
}

TEST_F(PlayerCallbacks, HpChangeIsTheNumberTheFunctionGives)
{
	struct Case
	{
		const char *function;
		s32 expected;
	};
	const Case cases[] = {
		{"function() end", 0},
		{"function(p, change) return change * 2 end", -8},
		{"function() return '7' end", 7},
		{"function() return 'seven' end", 0},
		{"function() return {} end", 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.function);
		s.run(std::string("core.registered_on_player_hpchange = ") + c.function);
		EXPECT_EQ(s.script().on_player_hpchange(&player, -4,
						  PlayerHPChangeReason(PlayerHPChangeReason::SET_HP)),
				c.expected);
	}
	s.run("core.registered_on_player_hpchange = function() error('bad hp') end");
	EXPECT_THROW(s.script().on_player_hpchange(&player, -1, PlayerHPChangeReason()), LuaError);
}

TEST_F(PlayerCallbacks, ModChannelMessagesAndSignals)
{
	s.script().on_modchannel_message("chan", "anna", "hello");
	s.script().on_modchannel_signal("chan", 3);
	EXPECT_EQ(takeLog(), "modchannel chan anna hello|signal chan 3");
}

TEST_F(PlayerCallbacks, AClientsChannelMessageNamesItsPlayerAndTheServersOwnIsNotHeard)
{
	auto *anna = new RemotePlayer("anna", s.server->getItemDefManager());
	anna->setPeerId(7);
	s.server->getEnv()->addPlayer(anna);
	s.server->broadcastModChannelMessage("chan", "from anna", 7);
	s.server->broadcastModChannelMessage("chan", "from the server", PEER_ID_SERVER);
	EXPECT_EQ(takeLog(), "modchannel chan anna from anna");
	s.server->getEnv()->removePlayer(anna);
}

TEST_F(PlayerCallbacks, AnErrorInACallbackNamesIt)
{
	s.run("answers = setmetatable({}, {__index = function(_, k) "
		  "if k == 'leaveplayer' then error('leave failed') end end})");
	try {
		s.script().on_leaveplayer(&player, false);
		FAIL() << "no LuaError";
	} catch (const LuaError &e) {
		const std::string what = e.what();
		EXPECT_NE(what.find("in callback on_leaveplayer(): "), std::string::npos) << what;
		EXPECT_NE(what.find("leave failed"), std::string::npos) << what;
	}
}

} // namespace
