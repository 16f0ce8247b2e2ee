// The player methods of the scripts' object handles on a real server of our
// game: what each stores, which message the player's client gets and when
// it gets none, what they do on a scripted entity, and bad arguments.
#include <gtest/gtest.h>

#include <thread>

#include "net/protocol/networkprotocol.h"
#include "server/world/servermap.h"
#include "tests/server/lua/object_ref_fixture.h"
#include "tests/support/log_capture.h"

using namespace vxtest;

namespace
{

class ObjectRefPlayerTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		s.start();
		alice = s.join(2, "alice");
		s.script().addObjectReference(&entity);
		s.run("alice = core.object_refs[" + std::to_string(alice->getId()) +
				"]; thing = core.object_refs[" + std::to_string(entity.getId()) + "]");
		s.run("function V(v) return (string.format('(%.3f,%.3f,%.3f)', v.x, v.y, v.z)"
			  ":gsub('%-0%.000', '0.000')) end "
			  "function V2(v) return string.format('(%g,%g)', v.x, v.y) end");
	}
	void TearDown() override { s.script().removeObjectReference(&entity); }

	size_t messages(u16 command) { return s.sent(2, command).size(); }

	ObjectRefServer s;
	PlayerSAO *alice = nullptr;
	EntityDouble entity{31, v3f(10.0f, 20.0f, 30.0f)};
};

// Each case runs its code on alice, then reads a value back; the message
// of the case's command is sent `sends` times by the code.
TEST_F(ObjectRefPlayerTest, EdgeCasesAndTheMessagesTheySend)
{
	struct Case
	{
		const char *name;
		std::string code;
		std::string expr;
		std::string expected;
		u16 command;
		size_t sends;
	};
	const Case cases[] = {
		{"name", "", "alice:get_player_name()", "alice", 0, 0},
		{"look vertical", "alice:set_look_vertical(0.5)",
				"string.format('%.4f %.4f', alice:get_look_vertical(), alice:get_look_pitch())",
				"0.5000 -0.5000", TOCLIENT_MOVE_PLAYER, 1},
		{"old pitch setter takes the current value", "alice:set_look_pitch(0.25)",
				"string.format('%.4f', alice:get_look_vertical())", "0.2500",
				TOCLIENT_MOVE_PLAYER, 1},
		{"look horizontal", "alice:set_look_horizontal(1)",
				"string.format('%.4f %.4f', alice:get_look_horizontal(), alice:get_look_yaw())",
				"1.0000 " + std::string("2.5708"), TOCLIENT_MOVE_PLAYER, 1},
		{"old yaw setter takes the current value", "alice:set_look_yaw(2)",
				"string.format('%.4f', alice:get_look_horizontal())", "2.0000",
				TOCLIENT_MOVE_PLAYER, 1},
		{"look dir at pitch 0 yaw 0",
				"alice:set_look_vertical(0) alice:set_look_horizontal(0)",
				"V(alice:get_look_dir())", "(0.000,0.000,1.000)", 0, 0},
		{"look dir down and to the side",
				"alice:set_look_vertical(math.pi / 2) alice:set_look_horizontal(math.pi / 2)",
				"V(alice:get_look_dir())", "(0.000,-1.000,0.000)", 0, 0},
		{"fov", "alice:set_fov(60, true, 2)",
				"alice:get_fov() .. ' ' .. tostring(select(2, alice:get_fov())) .. ' ' .. "
				"select(3, alice:get_fov())",
				"60 true 2", TOCLIENT_FOV, 1},
		{"the same fov again sends nothing", "alice:set_fov(60, true, 2)", "alice:get_fov()",
				"60", TOCLIENT_FOV, 0},
		{"fov without the rest", "alice:set_fov(70)",
				"alice:get_fov() .. ' ' .. tostring(select(2, alice:get_fov())) .. ' ' .. "
				"select(3, alice:get_fov())",
				"70 false 0", TOCLIENT_FOV, 1},
		{"breath wraps and is limited", "alice:set_breath(-1)",
				"alice:get_breath() == alice:get_properties().breath_max", "true",
				TOCLIENT_BREATH, 1},
		{"breath", "alice:set_breath(3.9)", "alice:get_breath()", "3", TOCLIENT_BREATH, 1},
		{"attribute", "alice:set_attribute('x', 'one')", "alice:get_attribute('x')", "one",
				0, 0},
		{"attribute removed", "alice:set_attribute('x', nil)",
				"select('#', alice:get_attribute('x'))", "0", 0, 0},
		{"inventory formspec keeps every byte", "alice:set_inventory_formspec('a\\0b')",
				"#alice:get_inventory_formspec()", "3", TOCLIENT_INVENTORY_FORMSPEC, 1},
		{"the same inventory formspec sends nothing", "alice:set_inventory_formspec('a\\0b')",
				"#alice:get_inventory_formspec()", "3", TOCLIENT_INVENTORY_FORMSPEC, 0},
		{"formspec prepend", "alice:set_formspec_prepend('bgcolor[red]')",
				"alice:get_formspec_prepend()", "bgcolor[red]", TOCLIENT_FORMSPEC_PREPEND, 1},
		{"the same prepend sends nothing", "alice:set_formspec_prepend('bgcolor[red]')",
				"alice:get_formspec_prepend()", "bgcolor[red]", TOCLIENT_FORMSPEC_PREPEND, 0},
		{"local animation defaults",
				"alice:set_local_animation(nil, {x = 1, y = 2}, {x = 3, y = 4}, {x = 5, y = 6})",
				"(function() local a, b, c, d, sp = alice:get_local_animation() "
				"return V2(a) .. V2(b) .. V2(c) .. V2(d) .. ' ' .. sp end)()",
				"(0,0)(1,2)(3,4)(5,6) 30", TOCLIENT_LOCAL_PLAYER_ANIMATIONS, 1},
		{"local animation speed",
				"alice:set_local_animation({x = 0, y = 9}, nil, nil, nil, 12.5)",
				"select(5, alice:get_local_animation())", "12.5",
				TOCLIENT_LOCAL_PLAYER_ANIMATIONS, 1},
		{"eye offsets clamped, front copies third",
				"alice:set_eye_offset(nil, {x = 0, y = 20, z = 9})",
				"(function() local a, b, c = alice:get_eye_offset() "
				"return V(a) .. V(b) .. V(c) end)()",
				"(0.000,0.000,0.000)(0.000,15.000,5.000)(0.000,15.000,5.000)",
				TOCLIENT_EYE_OFFSET, 1},
		{"the same eye offsets send nothing", "alice:set_eye_offset(nil, {x = 0, y = 20, z = 9})",
				"V(select(2, alice:get_eye_offset()))", "(0.000,15.000,5.000)",
				TOCLIENT_EYE_OFFSET, 0},
		{"eye offsets at the lower bounds, first unclamped",
				"alice:set_eye_offset({x = 99, y = -99, z = 0}, {x = -20, y = -20, z = -20}, "
				"{x = 11, y = 16, z = 6})",
				"(function() local a, b, c = alice:get_eye_offset() "
				"return V(a) .. V(b) .. V(c) end)()",
				"(99.000,-99.000,0.000)(-10.000,-10.000,-5.000)(10.000,15.000,5.000)",
				TOCLIENT_EYE_OFFSET, 1},
		{"camera mode", "alice:set_camera({mode = 'third_front'})", "alice:get_camera().mode",
				"third_front", TOCLIENT_CAMERA, 1},
		{"unknown camera mode keeps the mode and still sends",
				"alice:set_camera({mode = 'bogus'})", "alice:get_camera().mode", "third_front",
				TOCLIENT_CAMERA, 1},
		{"camera table without a mode", "alice:set_camera({})", "alice:get_camera().mode",
				"third_front", TOCLIENT_CAMERA, 1},
		{"no camera table is any", "alice:set_camera()", "alice:get_camera().mode", "any",
				TOCLIENT_CAMERA, 1},
		{"flags", "alice:set_flags({drowning = false, node_damage = false})",
				"(function() local f = alice:get_flags() return tostring(f.drowning) .. ' ' .. "
				"tostring(f.breathing) .. ' ' .. tostring(f.node_damage) end)()",
				"false true false", 0, 0},
		{"flags from the last argument", "alice:set_flags({breathing = true}, "
				"{breathing = false, drowning = 'yes'})",
				"(function() local f = alice:get_flags() return tostring(f.drowning) .. ' ' .. "
				"tostring(f.breathing) end)()",
				"false false", 0, 0},
		{"respawn", "respawned = alice:respawn()", "respawned", "true", TOCLIENT_BREATH, 1},
	};
	for (const Case &c : cases) {
		const size_t before = c.command ? messages(c.command) : 0;
		const std::string err = s.errorOf(c.code);
		EXPECT_EQ(err, "") << c.name;
		EXPECT_EQ(s.eval(c.expr), c.expected) << c.name;
		if (c.command)
			EXPECT_EQ(messages(c.command) - before, c.sends) << c.name;
	}
	EXPECT_TRUE(alice->m_breathing == false && alice->m_drowning == false);
}

TEST_F(ObjectRefPlayerTest, ControlsAsTableAndBits)
{
	PlayerControl &c = alice->getPlayer()->control;
	c.up = 1.0f;
	c.right = 0.5f;
	c.jump = true;
	c.dig = true;
	c.zoom = true;
	c.movement_speed = 1.0f;
	c.movement_direction = 0.0f;
	s.run("t = alice:get_player_control()");
	EXPECT_EQ(s.eval("table.concat({tostring(t.up), tostring(t.down), tostring(t.left), "
					 "tostring(t.right), tostring(t.jump), tostring(t.aux1), tostring(t.sneak), "
					 "tostring(t.dig), tostring(t.place), tostring(t.LMB), tostring(t.RMB), "
					 "tostring(t.zoom)}, ' ')"),
			"true false false true true false false true false true false true");
	EXPECT_EQ(s.eval("string.format('%.3f %.3f', t.movement_x, t.movement_y)"), "0.000 1.000");
	EXPECT_EQ(s.eval("alice:get_player_control_bits()"),
			std::to_string(1 | 8 | 16 | 128 | 512));
}

// On an entity the methods do nothing and are no error.
TEST_F(ObjectRefPlayerTest, EntitiesAndDeadHandlesGetNothing)
{
	const size_t sent = s.clients->sent.size();
	EXPECT_EQ(s.eval("thing:get_player_name() == ''"), "true");
	EXPECT_EQ(s.eval("next(thing:get_player_control()) == nil"), "true");
	EXPECT_EQ(s.eval("thing:get_player_control_bits()"), "0");
	const char *const silent[] = {"get_look_dir", "get_look_vertical", "get_fov", "get_breath",
		"get_inventory_formspec", "get_local_animation", "get_eye_offset", "get_camera",
		"respawn", "get_flags", "send_mapblock", "set_fov", "set_breath", "set_camera",
		"set_flags", "set_eye_offset", "set_look_vertical"};
	for (const char *m : silent)
		EXPECT_EQ(s.eval(std::string("select('#', thing:") + m + "())"), "0") << m;
	EXPECT_EQ(s.clients->sent.size(), sent);
	EXPECT_EQ(entity.getHP(), 1);
}

TEST_F(ObjectRefPlayerTest, OldNamesAreReportedBeforeTheObjectIsChecked)
{
	LogCapture warnings(LL_WARNING);
	const char *const calls[] = {"thing:get_look_pitch()", "thing:get_look_yaw()",
		"thing:set_look_pitch(1)", "thing:set_look_yaw(1)", "thing:set_attribute('a', 'b')",
		"thing:get_attribute('a')"};
	for (const char *call : calls)
		EXPECT_EQ(s.errorOf(call), "") << call;
	size_t reported = 0;
	for (const std::string &line : warnings.lines())
		reported += line.find("Deprecated call to ") != std::string::npos;
	EXPECT_EQ(reported, 6u);

	// Reported even when the handle is no handle at all. A thread reads
	// the mode once, so a new one sees the "error" mode.
	g_settings->set("deprecated_lua_api_handling", "error");
	std::string err;
	std::thread other([&] { err = s.errorOf("alice.get_look_yaw(5)"); });
	other.join();
	EXPECT_NE(err.find("Deprecated call to get_look_yaw, use get_look_horizontal instead"),
			std::string::npos)
			<< err;
	g_settings->set("deprecated_lua_api_handling", "log");
}

TEST_F(ObjectRefPlayerTest, SendMapblockRoundsHalfAwayFromZero)
{
	// The record the block sending reads walks to the game first.
	ClientInterface *clients = s.server->getClients();
	{
		std::lock_guard<std::recursive_mutex> lock(clients->getLock());
		RemoteClient *record = clients->lockedGetClientNoEx(2, CS_Invalid);
		ASSERT_NE(record, nullptr);
		record->setPendingSerializationVersion(29);
		for (ClientStateEvent e : {CSE_ServerHello, CSE_AuthAccepted, CSE_GotInit2,
					 CSE_SetDefinitionsSent, CSE_ClientReady})
			record->notifyEvent(e);
	}
	ServerMap &map = s.server->getEnv()->getServerMap();
	ASSERT_NE(map.emergeBlock(v3s16(1, -1, 1)), nullptr);

	EXPECT_EQ(s.eval("alice:send_mapblock({x = 0.5, y = -0.5, z = 1.4})"), "true");
	const auto blocks = s.sent(2, TOCLIENT_BLOCKDATA);
	ASSERT_EQ(blocks.size(), 1u);
	EXPECT_EQ(blocks[0].substr(0, 6), std::string("\x00\x01\xff\xff\x00\x01", 6));
	EXPECT_EQ(s.eval("alice:send_mapblock({x = 30, y = 30, z = 30})"), "false");

	for (const char *bad : {"{x = 0/0, y = 0, z = 0}", "{x = 0, y = 1/0, z = 0}",
				 "{x = 0, y = 0, z = 32767.5}", "{x = -32768.6, y = 0, z = 0}", "5"})
		EXPECT_FALSE(s.errorOf(std::string("alice:send_mapblock(") + bad + ")").empty()) << bad;
	EXPECT_EQ(s.sent(2, TOCLIENT_BLOCKDATA).size(), 1u);
}

// A client older than float frames gets whole frames, whatever the script
// gave.
TEST_F(ObjectRefPlayerTest, WholeFramesForOldClientsFromAnyNumber)
{
	PlayerSAO *bert = s.join(3, "bert", 40);
	ASSERT_NE(bert, nullptr);
	s.run("bert = core.object_refs[" + std::to_string(bert->getId()) + "] "
		  "bert:set_local_animation({x = 1e30, y = 0/0}, {x = -1e30, y = 2.9}, nil, "
		  "{x = -3.7, y = 1/0})");
	const auto sent = s.sent(3, TOCLIENT_LOCAL_PLAYER_ANIMATIONS);
	ASSERT_EQ(sent.size(), 1u);
	ASSERT_EQ(sent[0].size(), 36u);
	const std::string frames(
			"\x7f\xff\xff\xff\x00\x00\x00\x00"
			"\x80\x00\x00\x00\x00\x00\x00\x02"
			"\x00\x00\x00\x00\x00\x00\x00\x00"
			"\xff\xff\xff\xfd\x7f\xff\xff\xff",
			32);
	EXPECT_EQ(sent[0].substr(0, 32), frames);
}

TEST_F(ObjectRefPlayerTest, BadArgumentsRaiseClearErrors)
{
	struct Case
	{
		const char *code;
		const char *error;
	};
	const Case cases[] = {
		{"alice:set_fov(0/0)", "NaN or infinity"},
		{"alice:set_fov(60, false, 1/0)", "NaN or infinity"},
		{"alice:set_fov(1e300)", "out-of-range"},
		{"alice:set_fov()", "number expected"},
		{"alice:set_look_vertical(0/0)", "NaN or infinity"},
		{"alice:set_breath()", "number expected"},
		{"alice:set_attribute('x')", "string expected"},
		{"alice:set_flags(5)", "expected a table of flags"},
		{"alice:set_flags({}, 5)", "expected a table of flags"},
		{"alice:set_camera(5)", "table expected"},
		{"alice:set_local_animation({x = 1, y = 1})", ""},
		{"alice:set_local_animation(nil, nil, nil, nil, 0/0)", "NaN or infinity"},
		{"alice:set_eye_offset({x = 0/0, y = 0, z = 0})", ""},
		{"alice:set_inventory_formspec({})", "string expected"},
	};
	for (const Case &c : cases) {
		const std::string err = s.errorOf(c.code);
		EXPECT_FALSE(err.empty()) << c.code;
		EXPECT_NE(err.find(c.error), std::string::npos) << c.code << ": " << err;
	}
	// set_breath of huge numbers never reaches an undefined conversion.
	EXPECT_EQ(s.errorOf("alice:set_breath(1e300) alice:set_breath(-1e300) "
						"alice:set_breath(0/0)"),
			"");
}

} // namespace

namespace
{

// The join callback stores the login time in the player's account through
// the player's name.
TEST(ObjectRefPlayerJoin, JoinRecordsTheLoginTime)
{
	ObjectRefServer s;
	s.start();
	s.run("core.builtin_auth_handler.create_auth('dora', 'pw')");
	EXPECT_EQ(s.eval("core.auth.read('dora').last_login"), "-1");
	PlayerSAO *dora = s.join(5, "dora");
	ASSERT_NE(dora, nullptr);
	// What the client's ready message runs once the player is in.
	s.script().on_joinplayer(dora, -1);
	EXPECT_EQ(s.eval("math.abs(core.auth.read('dora').last_login - os.time()) < 60"), "true");
}

} // namespace
