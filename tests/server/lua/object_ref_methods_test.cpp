// The methods of the scripts' object handles on a real server of our game:
// joined players and scripted-entity doubles, handles through every stage
// of their life, units, old names, punches, hit points, armour, properties,
// the messages players are sent, and bad arguments.
#include <gtest/gtest.h>

#include <thread>

#include "base/settings/settings.h"
#include "net/protocol/networkprotocol.h"
#include "tests/server/lua/object_ref_fixture.h"
#include "tests/support/log_capture.h"
#include "world/objects/remoteplayer.h"

using namespace vxtest;

namespace
{

// A Lua literal of the number with every digit.
std::string number(double v)
{
	char buf[40];
	snprintf(buf, sizeof(buf), "%.17g", v);
	return buf;
}

class ObjectRefMethodsTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		g_settings->setBool("enable_damage", true);
		s.start();
		alice = s.join(2, "alice");
		alice->setBasePosition(v3f(0.0f, 0.0f, 0.0f));
		s.script().addObjectReference(&entity);
		s.run("function P(v) return v and ('(' .. v.x .. ',' .. v.y .. ',' .. v.z .. ')') "
			  "or 'nil' end");
		s.run("alice = core.object_refs[" + std::to_string(alice->getId()) +
				"]; thing = core.object_refs[" + std::to_string(entity.getId()) + "]");
	}
	void TearDown() override
	{
		if (entity_registered)
			s.script().removeObjectReference(&entity);
	}

	std::string eval(const std::string &expr) { return s.eval(expr); }

	ObjectRefServer s;
	PlayerSAO *alice = nullptr;
	EntityDouble entity{31, v3f(10.0f, 20.0f, 30.0f)};
	bool entity_registered = true;
};

// What six methods answer through a handle in each stage of its life.
TEST_F(ObjectRefMethodsTest, LifecycleOfHandles)
{
	const std::string probe = "(function(r) local p = r:get_pos() return table.concat({"
							  "tostring(r:is_valid()), tostring(r:is_player()), "
							  "tostring(r:get_hp()), r:get_wielded_item():to_string(), "
							  "P(p), "
							  "tostring((r:get_entity_name()))}, ' ') end)";
	s.run("probe = " + probe);
	const std::string hp = std::to_string(alice->getHP());

	struct Case
	{
		const char *stage;
		std::function<void()> setup; // leaves the handle in global `ref`
		std::string expected;        // or, starting with "!", the error
	};
	EntityDouble other(40, v3f(0.0f, -10.0f, 5.0f));
	const Case cases[] = {
		{"live player", [&] { s.run("ref = alice"); },
				"true true " + hp + "  (0,0,0) nil"},
		{"live entity", [&] { s.run("ref = thing"); }, "true false 1  (1,2,3) test:thing"},
		{"entity marked for removal",
				[&] {
					s.script().addObjectReference(&other);
					s.run("ref = core.object_refs[40]; other_ref = ref");
					other.markForRemoval();
				},
				"false false 1  nil nil"},
		{"entity marked for deactivation",
				[&] {
					EntityDouble *e = new EntityDouble(41);
					s.script().addObjectReference(e);
					s.run("ref = core.object_refs[41]");
					e->markForDeactivation();
					s.script().removeObjectReference(e);
					delete e;
				},
				"false false 1  nil nil"},
		{"stale",
				[&] {
					s.script().removeObjectReference(&other);
					s.run("ref = other_ref");
				},
				"false false 1  nil nil"},
		{"orphan",
				[&] { s.pushAs("ref", [](lua_State *L) { ObjectRef::create(L, nullptr); }); },
				"false false 1  nil nil"},
		{"collected",
				[&] {
					s.pushAs("ref", [](lua_State *L) { ObjectRef::create(L, nullptr); });
					s.collect("ref");
				},
				"!Object of type ObjectRef has been deleted already"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.stage);
		c.setup();
		if (c.expected[0] == '!') {
			for (const char *m : {"is_valid", "is_player", "get_hp", "get_wielded_item",
						 "get_pos", "get_entity_name"}) {
				EXPECT_NE(s.errorOf(std::string("ref:") + m + "()").find(c.expected.substr(1)),
						std::string::npos)
						<< m;
			}
			continue;
		}
		EXPECT_EQ(eval("probe(ref)"), c.expected);
	}
}

TEST_F(ObjectRefMethodsTest, ReactivatedEntityGetsANewHandle)
{
	auto first = std::make_unique<EntityDouble>(50);
	s.script().addObjectReference(first.get());
	s.run("old = core.object_refs[50]");
	first->markForDeactivation();
	s.script().removeObjectReference(first.get());
	first.reset();

	EntityDouble again(50);
	s.script().addObjectReference(&again);
	EXPECT_EQ(eval("old ~= core.object_refs[50]"), "true");
	EXPECT_EQ(eval("old:is_valid()"), "false");
	EXPECT_EQ(eval("core.object_refs[50]:is_valid()"), "true");
	s.script().removeObjectReference(&again);
}

TEST_F(ObjectRefMethodsTest, TextForms)
{
	struct PlayerWithoutRecord : ServerActiveObject
	{
		PlayerWithoutRecord() : ServerActiveObject(nullptr, v3f()) { setId(60); }
		u8 getType() const override { return ACTIVEOBJECT_TYPE_PLAYER; }
		void getStaticData(std::string *r) const override { r->clear(); }
	} bare;
	s.script().addObjectReference(&bare);
	s.pushAs("orphan", [](lua_State *L) { ObjectRef::create(L, nullptr); });

	EXPECT_EQ(eval("alice"), "ObjectRef (player): alice");
	EXPECT_EQ(eval("thing"), "ObjectRef (entity): test:thing (id: 31)");
	EXPECT_EQ(eval("tostring(orphan):match('^ObjectRef %(invalid%): 0x%x+$') ~= nil"), "true");
	EXPECT_EQ(eval("tostring(core.object_refs[60]):match('^ObjectRef %(%?%): 0x%x+$') ~= nil"),
			"true");
	EXPECT_EQ(eval("getmetatable(thing) == getmetatable(alice)"), "true");
	EXPECT_EQ(eval("getmetatable(thing).get_pos ~= nil and getmetatable(thing).__gc == nil"),
			"true");
	EXPECT_NE(s.errorOf("setmetatable(thing, {})"), "");
	s.script().removeObjectReference(&bare);
}

TEST_F(ObjectRefMethodsTest, Units)
{
	s.run("thing:set_pos({x = 1.5, y = -2, z = 0.25})");
	EXPECT_EQ(entity.getBasePosition(), v3f(15.0f, -20.0f, 2.5f));
	s.run("thing:add_pos({x = 1, y = 0, z = 0})");
	EXPECT_EQ(eval("P(thing:get_pos())"), "(2.5,-2,0.25)");

	s.run("thing:set_rotation({x = 0.5, y = 1, z = -2})");
	EXPECT_EQ(entity.getRotation(),
			v3f(0.5f * 57.2957764f, 1.0f * 57.2957764f, -2.0f * 57.2957764f));
	EXPECT_EQ(eval("thing:get_rotation().z == " + number(-2.0f * 57.2957764f * 0.0174532924f)),
			"true");
	EXPECT_TRUE(entity.m_rotation_interpolation);
	s.run("thing:set_rotation({x = 0, y = 1, z = 0}, false)");
	EXPECT_FALSE(entity.m_rotation_interpolation);
	s.run("thing:set_rotation({x = 0, y = 1, z = 0}, true)");
	EXPECT_TRUE(entity.m_rotation_interpolation);

	s.run("thing:set_rotation({x = 1, y = 0, z = 1}); thing:set_yaw(2)");
	EXPECT_EQ(entity.getRotation(), v3f(0.0f, 2.0f * 57.2957764f, 0.0f));
	EXPECT_EQ(eval("thing:get_yaw() == " + number(2.0f * 57.2957764f * 0.0174532924f)), "true");

	const v3f player_rotation = alice->getRotation();
	s.run("alice:set_yaw(1); alice:set_rotation({x = 1, y = 1, z = 1})");
	EXPECT_EQ(alice->getRotation(), player_rotation);
	EXPECT_EQ(eval("select('#', alice:get_yaw())"), "0");

	s.run("thing:set_velocity({x = 1, y = 2, z = 3}); thing:add_velocity({x = 1, y = 0, z = 0})"
		  "; thing:set_acceleration({x = 0, y = -1, z = 0})");
	EXPECT_EQ(entity.velocity, v3f(20.0f, 20.0f, 30.0f));
	EXPECT_EQ(entity.acceleration, v3f(0.0f, -10.0f, 0.0f));
	EXPECT_EQ(eval("P(thing:get_velocity())"), "(2,2,3)");
	EXPECT_EQ(eval("P(thing:get_acceleration())"), "(0,-1,0)");
}

TEST_F(ObjectRefMethodsTest, TextureModAndSprite)
{
	s.run("thing:set_texture_mod('^[brighten'); thing:set_texture_mod('^[brighten')");
	EXPECT_EQ(entity.texture_mod_sets, 1);
	EXPECT_EQ(eval("thing:get_texture_mod()"), "^[brighten");

	struct Case
	{
		const char *call;
		v2s16 start;
		int frames;
		float length;
		bool by_camera;
	};
	const Case cases[] = {
		{"thing:set_sprite()", {0, 0}, 1, 0.2f, false},
		{"thing:set_sprite({x = 2.9, y = -1.9}, 4, 0.5, true)", {2, -1}, 4, 0.5f, true},
		{"thing:set_sprite(nil, 65537, nil, 1)", {0, 0}, 1, 0.2f, true},
		{"thing:set_sprite(nil, 0/0)", {0, 0}, 0, 0.2f, false},
		{"thing:set_sprite(nil, 1e300)", {0, 0}, 65535, 0.2f, false},
		{"thing:setsprite({x = 1, y = 1})", {1, 1}, 1, 0.2f, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.call);
		s.run(c.call);
		EXPECT_EQ(entity.sprite.start, c.start);
		EXPECT_EQ(entity.sprite.frames, c.frames);
		EXPECT_EQ(entity.sprite.length, c.length);
		EXPECT_EQ(entity.sprite.by_camera, c.by_camera);
	}
	s.run("alice:set_sprite(); alice:set_texture_mod('x')");
	EXPECT_EQ(eval("select('#', alice:get_texture_mod())"), "0");
}

// The thirteen old names in each reporting mode, each mode on its own
// thread (the mode is read once per thread).
TEST_F(ObjectRefMethodsTest, OldNames)
{
	const char *const aliases[][2] = {
		{"getpos", "get_pos"}, {"setpos", "set_pos"}, {"moveto", "move_to"},
		{"setvelocity", "set_velocity"}, {"add_player_velocity", "add_velocity"},
		{"getvelocity", "get_velocity"}, {"get_player_velocity", "get_velocity"},
		{"setacceleration", "set_acceleration"}, {"getacceleration", "get_acceleration"},
		{"setyaw", "set_yaw"}, {"getyaw", "get_yaw"}, {"settexturemod", "set_texture_mod"},
		{"setsprite", "set_sprite"},
	};
	const char *const args[] = {"", "{x=1,y=2,z=3}", "{x=1,y=2,z=3}", "{x=0,y=1,z=0}",
		"{x=0,y=1,z=0}", "", "", "{x=0,y=1,z=0}", "", "1", "", "'^[x'", ""};
	// One call per line: every alias is its own location.
	std::string chunk;
	for (size_t i = 0; i < 13; i++)
		chunk += std::string("thing:") + aliases[i][0] + "(" + args[i] + ")\n";

	for (const char *mode : {"none", "log", "error"}) {
		SCOPED_TRACE(mode);
		g_settings->set("deprecated_lua_api_handling", mode);
		LogCapture warnings(LL_WARNING);
		std::string error, repeat_error;
		std::thread([&] {
			error = s.errorOf(chunk);
			// Twice more from one location: reported at most once there.
			repeat_error = s.errorOf(std::string(20, '\n') + "for i = 1, 2 do thing:getyaw() end");
		}).join();

		if (std::string(mode) == "none") {
			EXPECT_EQ(error, "");
			EXPECT_TRUE(warnings.lines().empty());
		} else if (std::string(mode) == "log") {
			EXPECT_EQ(error, "");
			ASSERT_EQ(warnings.lines().size(), 14u);
			for (size_t i = 0; i < 13; i++) {
				EXPECT_EQ(warnings.lines()[i],
						std::string("Call to deprecated function '") + aliases[i][0] +
								"', use '" + aliases[i][1] + "' instead at test:" +
								std::to_string(i + 1));
			}
		} else {
			EXPECT_NE(error.find("Call to deprecated function 'getpos', use 'get_pos' "
								 "instead"),
					std::string::npos)
					<< error;
			EXPECT_NE(repeat_error.find("'getyaw', use 'get_yaw'"), std::string::npos);
		}
	}
	g_settings->set("deprecated_lua_api_handling", "none");
	// They did what the current names do.
	EXPECT_EQ(eval("P(thing:getpos())"), "(1,2,3)");
	EXPECT_EQ(entity.getTextureMod(), "^[x");
	EXPECT_EQ(entity.acceleration, v3f(0.0f, 10.0f, 0.0f));
}

TEST_F(ObjectRefMethodsTest, Punch)
{
	EntityDouble puncher(32, v3f(10.0f, 20.0f, 0.0f));
	s.script().addObjectReference(&puncher);
	s.run("hitter = core.object_refs[32]");
	EntityDouble gone(33);
	s.script().addObjectReference(&gone);
	s.run("stale = core.object_refs[33]");
	s.script().removeObjectReference(&gone);

	struct Case
	{
		const char *call;
		v3f dir;
		ServerActiveObject *puncher;
		float time;
	};
	const Case cases[] = {
		{"thing:punch(nil, nil, {})", {0, 0, 0}, nullptr, 1000000.0f},
		{"thing:punch(nil, 0.5, {full_punch_interval = 2}, {x = 0, y = 5, z = 0})",
				{0, 5, 0}, nullptr, 0.5f},
		{"thing:punch(hitter, nil, {}, {x = 0, y = 5, z = 0})", {0, 1, 0}, &puncher,
				1000000.0f},
		// From the puncher to the target: (0, 0, 30) normalised.
		{"thing:punch(hitter, nil, {})", {0, 0, 1}, &puncher, 1000000.0f},
		{"thing:punch(hitter, 1, {}, {x = 0, y = 0, z = 0})", {0, 0, 0}, &puncher, 1.0f},
		{"thing:punch(stale, 1, {}, {x = 3, y = 0, z = 0})", {3, 0, 0}, nullptr, 1.0f},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.call);
		entity.punches.clear();
		EXPECT_EQ(eval(c.call), "77") << "the wear the punch caused";
		ASSERT_EQ(entity.punches.size(), 1u);
		const EntityDouble::Punch &p = entity.punches[0];
		if (c.time == 0.5f)
			EXPECT_EQ(p.full_punch_interval, 2.0f);
		EXPECT_EQ(p.dir, c.dir);
		EXPECT_EQ(p.puncher, c.puncher);
		EXPECT_EQ(p.time, c.time);
		EXPECT_EQ(p.initial_wear, 0);
	}

	s.run("thing:right_click(alice)");
	EXPECT_EQ(entity.clickers, std::vector<ServerActiveObject *>{alice});
	EXPECT_EQ(eval("select('#', stale:punch(thing, 1, {}))"), "0");
	s.script().removeObjectReference(&puncher);
}

TEST_F(ObjectRefMethodsTest, BadArguments)
{
	s.pushAs("stack", [](lua_State *L) {
		lua_getglobal(L, "ItemStack");
		lua_pushstring(L, "");
		lua_call(L, 1, 1);
	});
	struct Case
	{
		const char *code;
		const char *error;
	};
	const Case cases[] = {
		{"thing.get_pos(nil)", "ObjectRef expected"},
		{"thing.get_pos({})", "ObjectRef expected"},
		{"thing.get_pos(stack)", "ObjectRef expected"},
		{"thing:right_click()", "ObjectRef expected"},
		{"thing:right_click(stack)", "ObjectRef expected"},
		{"thing:punch({})", "ObjectRef expected"},
		{"thing:set_yaw(0/0)", "Invalid number value (NaN or infinity)"},
		{"thing:set_yaw(math.huge)", "Invalid number value (NaN or infinity)"},
		{"thing:set_yaw(1e39)", "Number value is out-of-range for float"},
		{"thing:set_hp(0/0)", "Invalid number value (NaN or infinity)"},
		{"thing:set_hp(1e39)", "Number value is out-of-range for float"},
		{"thing:punch(nil, 0/0)", "Invalid number value (NaN or infinity)"},
		{"thing:punch(nil, -1e39)", "Number value is out-of-range for float"},
		{"thing:set_pos({x = 1, z = 2})", "vector coordinate y"},
		{"thing:set_velocity({x = 1, y = 'a', z = 2})", "vector coordinate y"},
		{"core.luaentities = 5; thing:get_luaentity()", "table expected, got number"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.code);
		EXPECT_NE(s.errorOf(c.code).find(c.error), std::string::npos) << s.errorOf(c.code);
	}
	s.run("core.luaentities = {[31] = {name = 'test:thing'}}");
	EXPECT_EQ(eval("thing:get_luaentity().name"), "test:thing");
	EXPECT_EQ(eval("select('#', alice:get_luaentity())"), "0");
}

TEST_F(ObjectRefMethodsTest, HitPoints)
{
	// Big numbers end at the object's own limits, never in a bad cast.
	s.run("alice:set_hp(1e30)");
	EXPECT_EQ(alice->getHP(), alice->accessObjectProperties()->hp_max);
	s.run("alice:set_hp(-1e30)");
	EXPECT_EQ(alice->getHP(), 0);
	s.run("alice:set_hp(7.9)");
	EXPECT_EQ(alice->getHP(), 7);
}

// The reason table a mod gives set_hp reaches the HP-change callbacks,
// completed by the engine, and leaves no registry reference behind.
TEST_F(ObjectRefMethodsTest, HitPointReasons)
{
	s.run(R"(
		core.register_on_player_hpchange(function(player, change, reason)
			heard = reason
			heard_type = reason.type
			if reason.explode then error("callback failed") end
		end)
	)");
	// Whether any registry entry holds the global `given`.
	auto anchored = [&] {
		ScriptCallGuard guard(&s.script());
		lua_State *L = s.script().getStack();
		lua_getglobal(L, "given");
		const int given = lua_gettop(L);
		bool found = false;
		lua_pushnil(L);
		while (lua_next(L, LUA_REGISTRYINDEX)) {
			found = found || lua_rawequal(L, -1, given);
			lua_pop(L, 1);
		}
		lua_pop(L, 1);
		return found;
	};

	struct Case
	{
		const char *reason;
		const char *type;
		bool bad_type_logged;
	};
	const Case cases[] = {
		{"{type = 'fall'}", "fall", false},
		{"{type = 'punch', extra = 1}", "punch", false},
		// The engine goes on as "set_hp"; the mod's own text stays in its table.
		{"{type = 'lightning'}", "lightning", true},
		{"{type = 5}", "set_hp", false},
		{"{}", "set_hp", false},
	};
	int hp = 15;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.reason);
		LogCapture errors(LL_ERROR);
		s.run(std::string("given = ") + c.reason + "; alice:set_hp(" + std::to_string(--hp) +
				", given)");
		EXPECT_EQ(eval("heard == given"), "true");
		EXPECT_EQ(eval("heard.from"), "mod");
		EXPECT_EQ(eval("heard_type"), c.type);
		EXPECT_EQ(errors.lines(), c.bad_type_logged ? std::vector<std::string>{"Bad type given!"}
													: std::vector<std::string>{});
		EXPECT_FALSE(anchored());
	}

	s.run("given = {explode = true}");
	EXPECT_NE(s.errorOf("alice:set_hp(3, given)").find("callback failed"), std::string::npos);
	EXPECT_FALSE(anchored()) << "released although the callback raised";

	s.run("heard = nil; alice:set_hp(2)");
	EXPECT_EQ(eval("heard.type .. ' ' .. heard.from"), "set_hp mod");
}

TEST_F(ObjectRefMethodsTest, ArmorGroupsAndDamageSetting)
{
	struct Case
	{
		bool damage;
		const char *groups;
		const char *stored;
		bool warned;
		int entity_immortal;
	};
	const Case cases[] = {
		{false, "{fleshy = 100}", "fleshy=100 immortal=1", true, 0},
		{false, "{fleshy = 100, immortal = 0}", "fleshy=100 immortal=1", true, 0},
		{false, "{fleshy = 100, immortal = 2}", "fleshy=100 immortal=2", false, 2},
		{true, "{fleshy = 100}", "fleshy=100", false, 0},
	};
	s.run(R"(function groups_text(r)
		local keys = {}
		for k, v in pairs(r:get_armor_groups()) do keys[#keys + 1] = k .. "=" .. v end
		table.sort(keys)
		return table.concat(keys, " ")
	end)");
	for (const Case &c : cases) {
		SCOPED_TRACE(c.groups);
		g_settings->setBool("enable_damage", c.damage);
		LogCapture warnings(LL_WARNING);
		s.run(std::string("alice:set_armor_groups(") + c.groups + ")");
		EXPECT_EQ(eval("groups_text(alice)"), c.stored);
		EXPECT_EQ(warnings.lines().size(), c.warned ? 1u : 0u);
		// Entities are never made immortal.
		s.run(std::string("thing:set_armor_groups(") + c.groups + ")");
		EXPECT_EQ(itemgroup_get(entity.getArmorGroups(), "immortal"), c.entity_immortal);
	}
}

TEST_F(ObjectRefMethodsTest, PropertiesAndNametag)
{
	s.run("thing:set_properties(thing:get_properties())");
	EXPECT_EQ(entity.notifications, 0) << "an equal table sends nothing";
	s.run("thing:set_properties({hp_max = 50, nametag = 'Bob'})");
	EXPECT_EQ(entity.notifications, 1);
	EXPECT_EQ(entity.accessObjectProperties()->hp_max, 50);

	s.run("thing:set_nametag_attributes({})");
	EXPECT_EQ(entity.notifications, 2) << "notifies even without a change";
	s.run("thing:set_nametag_attributes({color = '#ff000080', bgcolor = '#00ff00', text = 'X'})");
	EXPECT_EQ(eval("(function(t) return table.concat({t.text, t.color.a, t.color.r, t.color.g, "
				   "t.color.b, t.bgcolor.a, t.bgcolor.r, t.bgcolor.g, t.bgcolor.b}, ' ') end)"
				   "(thing:get_nametag_attributes())"),
			"X 128 255 0 0 255 0 255 0");
	s.run("thing:set_nametag_attributes({bgcolor = false})");
	EXPECT_FALSE(entity.accessObjectProperties()->nametag_bgcolor.has_value());
	EXPECT_EQ(eval("thing:get_nametag_attributes().bgcolor"), "false");
	EXPECT_EQ(entity.accessObjectProperties()->nametag, "X");
}

TEST_F(ObjectRefMethodsTest, PlayerSpeedSendsTheIncrement)
{
	s.run("alice:add_velocity({x = 1, y = 0, z = 0}); alice:add_player_velocity({x = 1, y = 0, "
		  "z = 0})");
	NetworkPacket expected(TOCLIENT_PLAYER_SPEED, 12, 2);
	expected << v3f(10.0f, 0.0f, 0.0f);
	const std::vector<std::string> speeds = s.sent(2, TOCLIENT_PLAYER_SPEED);
	EXPECT_EQ(speeds, (std::vector<std::string>(2, payload_of(&expected))));
	EXPECT_EQ(alice->getMaxSpeedOverride(), v3f(20.0f, 0.0f, 0.0f)) << "the server's sum";
	EXPECT_EQ(eval("P(alice:get_velocity())"), "(0,0,0)");
}

TEST_F(ObjectRefMethodsTest, WieldedItemAndInventory)
{
	PlayerSAO *old_client = s.join(3, "bob", 51);
	s.run("bob = core.object_refs[" + std::to_string(old_client->getId()) + "]");
	EXPECT_EQ(eval("alice:get_wield_list() .. alice:get_wield_index()"), "main1");
	EXPECT_EQ(eval("thing:get_wield_list() .. thing:get_wield_index()"), "1");
	EXPECT_EQ(eval("alice:get_inventory():get_size('main') > 0"), "true");
	EXPECT_EQ(eval("thing:get_inventory()"), "nil");

	struct Case
	{
		const char *who;
		session_t peer;
		const char *flag;
		std::string last_byte; // empty: no flag byte
	};
	const Case cases[] = {
		{"alice", 2, "", std::string(1, '\0')},
		{"alice", 2, ", true", std::string(1, '\1')},
		{"alice", 2, ", nil", std::string(1, '\0')},
		{"bob", 3, ", true", ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.who) + c.flag);
		const size_t before = s.sent(c.peer, TOCLIENT_INVENTORY).size();
		EXPECT_EQ(eval(std::string(c.who) + ":set_wielded_item('sf_base:stone 3'" + c.flag +
						 ")"),
				"true");
		const std::vector<std::string> sent = s.sent(c.peer, TOCLIENT_INVENTORY);
		ASSERT_EQ(sent.size(), before + 1);
		const std::string &payload = sent.back();
		if (c.last_byte.empty()) {
			EXPECT_EQ(payload.substr(payload.size() - 13), "EndInventory\n");
		} else {
			EXPECT_EQ(payload.substr(payload.size() - 14), "EndInventory\n" + c.last_byte);
		}
	}
	EXPECT_EQ(eval("alice:get_wielded_item():to_string()"), "sf_base:stone 3");
	EXPECT_EQ(eval("thing:set_wielded_item('sf_base:stone')"), "false");
}

TEST_F(ObjectRefMethodsTest, Removal)
{
	LogCapture verbose(LL_VERBOSE);
	s.run("alice:remove()");
	EXPECT_FALSE(alice->isGone());
	EXPECT_EQ(eval("alice:is_valid()"), "true");
	for (const std::string &line : verbose.lines())
		EXPECT_EQ(line.find("l_remove"), std::string::npos) << line;

	s.run("thing:remove()");
	EXPECT_TRUE(entity.isPendingRemoval());
	EXPECT_EQ(eval("thing:is_valid()"), "false");
	EXPECT_EQ(eval("select('#', thing:get_pos())"), "0");
	const std::vector<std::string> lines = verbose.lines();
	EXPECT_NE(std::find(lines.begin(), lines.end(), "ObjectRef::l_remove(): id=31"), lines.end());
}

// Without an environment (while the mods load) removal is refused with the
// init report, which the error mode turns into a Lua error.
TEST_F(ObjectRefMethodsTest, RemovalWhileModsLoad)
{
	for (const char *mode : {"log", "error"}) {
		SCOPED_TRACE(mode);
		g_settings->set("deprecated_lua_api_handling", mode);
		LogCapture warnings(LL_WARNING);
		std::string error;
		std::thread([&] {
			ServerScripting loading(s.server.get());
			EntityDouble e(70);
			loading.addObjectReference(&e);
			error = error_of_code(loading, "core.object_refs[70]:remove()");
			EXPECT_FALSE(e.isGone());
			loading.removeObjectReference(&e);
		}).join();
		const std::string report = "Calling this function during script init is disallowed.";
		if (std::string(mode) == "log") {
			EXPECT_EQ(error, "");
			ASSERT_FALSE(warnings.lines().empty());
			EXPECT_EQ(warnings.lines()[0].rfind(report, 0), 0u) << warnings.lines()[0];
		} else {
			EXPECT_NE(error.find(report), std::string::npos) << error;
		}
	}
	g_settings->set("deprecated_lua_api_handling", "none");
}

// Entities come and go by the hundred thousand while scripts hold some of
// their handles and drop them again; the sanitizer build checks that
// nothing is freed twice or leaked.
TEST_F(ObjectRefMethodsTest, ManyEntitiesComeAndGo)
{
	s.run("held = {}");
	for (u32 round = 0; round < 100; round++) {
		std::vector<std::unique_ptr<EntityDouble>> batch;
		for (u16 i = 0; i < 1000; i++) {
			batch.push_back(std::make_unique<EntityDouble>(1000 + i));
			s.script().addObjectReference(batch.back().get());
		}
		s.run("for id = 1000, 1999, 7 do held[#held + 1] = core.object_refs[id] end");
		for (auto &e : batch) {
			if (e->getId() % 2)
				e->markForRemoval();
			s.script().removeObjectReference(e.get());
		}
		batch.clear();
		if (round % 10 == 9)
			s.run("for _, r in ipairs(held) do assert(not r:is_valid()) end held = {} "
				  "collectgarbage()");
	}
	EXPECT_EQ(eval("next(held)"), "nil");
}

} // namespace
