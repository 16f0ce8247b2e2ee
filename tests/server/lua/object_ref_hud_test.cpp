// A player's physics multipliers, HUD elements, built-in HUD parts and
// hotbar from the scripts of a real server of our game, checked against
// the player's record and the messages its client is sent.
#include <gtest/gtest.h>

#include <bit>

#include "base/encoding/serialize.h"
#include "net/protocol/toclient.h"
#include "tests/server/lua/object_ref_fixture.h"
#include "tests/support/log_capture.h"

using namespace vxtest;

namespace
{

constexpr u8 UPDATE_PHYSICS_OVERRIDE = 9;

class ObjectRefHudTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		s.start();
		alice = s.join(2, "alice");
		player = alice->getPlayer();
		s.script().addObjectReference(&entity);
		s.run("alice = core.object_refs[" + std::to_string(alice->getId()) +
				"]; thing = core.object_refs[" + std::to_string(entity.getId()) + "]");
		s.clients->sent.clear();
	}
	void TearDown() override { s.script().removeObjectReference(&entity); }

	std::string eval(const std::string &expr) { return s.eval(expr); }
	size_t sentCount(u16 command) const { return s.sent(2, command).size(); }

	ObjectRefServer s;
	PlayerSAO *alice = nullptr;
	RemotePlayer *player = nullptr;
	// An id far above those the environment hands out.
	EntityDouble entity{60000};
};

// The decoded physics override messages the player's object queued.
std::vector<PlayerPhysicsOverride> physics_messages(PlayerSAO *sao)
{
	std::vector<PlayerPhysicsOverride> out;
	std::queue<ActiveObjectMessage> q;
	sao->dumpMessages(q);
	for (; !q.empty(); q.pop()) {
		const std::string &d = q.front().data;
		if (d.empty() || (u8)d[0] != UPDATE_PHYSICS_OVERRIDE)
			continue;
		const u8 *p = (const u8 *)d.data() + 1;
		EXPECT_EQ(d.size(), 1u + 3 * 4 + 3 + 10 * 4);
		PlayerPhysicsOverride o;
		o.speed = readF32(p);
		o.jump = readF32(p + 4);
		o.gravity = readF32(p + 8);
		o.sneak = !p[12];
		o.sneak_glitch = !p[13];
		o.new_move = !p[14];
		f32 *tail[] = {&o.speed_climb, &o.speed_crouch, &o.liquid_fluidity,
			&o.liquid_fluidity_smooth, &o.liquid_sink, &o.acceleration_default,
			&o.acceleration_air, &o.speed_fast, &o.acceleration_fast, &o.speed_walk};
		for (int i = 0; i < 10; i++)
			*tail[i] = readF32(p + 15 + 4 * i);
		out.push_back(o);
	}
	return out;
}

// Field by field, bit for bit (a NaN equals itself here).
bool same(const PlayerPhysicsOverride &a, const PlayerPhysicsOverride &b)
{
	auto bits = [](f32 v) { return std::bit_cast<u32>(v); };
	const f32 PlayerPhysicsOverride::*floats[] = {&PlayerPhysicsOverride::speed,
		&PlayerPhysicsOverride::jump, &PlayerPhysicsOverride::gravity,
		&PlayerPhysicsOverride::speed_climb, &PlayerPhysicsOverride::speed_crouch,
		&PlayerPhysicsOverride::liquid_fluidity, &PlayerPhysicsOverride::liquid_fluidity_smooth,
		&PlayerPhysicsOverride::liquid_sink, &PlayerPhysicsOverride::acceleration_default,
		&PlayerPhysicsOverride::acceleration_air, &PlayerPhysicsOverride::speed_fast,
		&PlayerPhysicsOverride::acceleration_fast, &PlayerPhysicsOverride::speed_walk};
	for (auto f : floats)
		if (bits(a.*f) != bits(b.*f))
			return false;
	return a.sneak == b.sneak && a.sneak_glitch == b.sneak_glitch && a.new_move == b.new_move;
}

TEST_F(ObjectRefHudTest, PhysicsOverrideEdgeCases)
{
	// The step after joining sent the first override.
	alice->step(0.0f, true);
	physics_messages(alice);

	struct Case
	{
		const char *table;
		bool resend;
	};
	const Case cases[] = {
		{"{}", false},
		{"{speed = 1, sneak = true, new_move = true}", false},
		{"{speed = '2'}", true},
		{"{speed = 2}", false},
		{"{sneak = 1}", false},
		{"{speed = -1, sneak_glitch = true, speed_walk = 3.5}", true},
		{"{jump = 0/0}", true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.table);
		s.run(std::string("alice:set_physics_override(") + c.table + ")");
		EXPECT_EQ(alice->m_physics_override_sent, !c.resend);
		alice->step(0.0f, true);
		const std::vector<PlayerPhysicsOverride> sent = physics_messages(alice);
		ASSERT_EQ(sent.size(), c.resend ? 1u : 0u);
		if (c.resend) {
			EXPECT_TRUE(same(sent[0], player->physics_override));
		}
		// Once only.
		alice->step(0.0f, true);
		EXPECT_TRUE(physics_messages(alice).empty());
	}
	EXPECT_EQ(player->physics_override.speed, -1.0f);
	EXPECT_TRUE(player->physics_override.sneak);
	EXPECT_TRUE(player->physics_override.sneak_glitch);
	EXPECT_EQ(eval("(function() local o = alice:get_physics_override() local n = 0 "
				   "for _ in pairs(o) do n = n + 1 end return n .. ' ' .. o.speed .. ' ' .. "
				   "tostring(o.sneak_glitch) .. ' ' .. o.speed_walk .. ' ' .. "
				   "tostring(o.new_move) end)()"),
			"16 -1 true 3.5 true");

	EXPECT_NE(s.errorOf("alice:set_physics_override(2)").find("table expected"),
			std::string::npos);
	EXPECT_EQ(eval("select('#', thing:set_physics_override({speed = 3}))"), "0");
	EXPECT_EQ(eval("select('#', thing:get_physics_override())"), "0");
}

TEST_F(ObjectRefHudTest, ElementIdsReuseSlots)
{
	EXPECT_EQ(eval("alice:hud_add({type = 'text', text = 'a'})"), "0");
	EXPECT_EQ(eval("alice:hud_add({type = 'image', text = 'b.png'})"), "1");
	EXPECT_EQ(sentCount(TOCLIENT_HUDADD), 2u);
	EXPECT_EQ(eval("alice:hud_remove(0)"), "true");
	EXPECT_EQ(eval("(function() local t = {} for k, v in pairs(alice:hud_get_all()) do "
				   "t[#t + 1] = k .. '=' .. v.text end return table.concat(t, ' ') end)()"),
			"1=b.png");
	// A removed slot answers true again, without an element.
	EXPECT_EQ(eval("alice:hud_remove(0)"), "true");
	EXPECT_EQ(eval("(alice:hud_get(0))"), "nil");
	EXPECT_EQ(eval("alice:hud_add({type = 'text', text = 'c'})"), "0");
	EXPECT_EQ(eval("alice:hud_get(0).text .. alice:hud_get(1).text"), "cb.png");

	// The last one shrinks the list.
	EXPECT_EQ(eval("alice:hud_remove(1)"), "true");
	EXPECT_EQ(eval("select('#', alice:hud_remove(1))"), "0");
	EXPECT_EQ(player->hud.size(), 1u);
	const std::vector<std::string> removed = s.sent(2, TOCLIENT_HUDRM);
	ASSERT_EQ(removed.size(), 3u);
	EXPECT_EQ(readU32((const u8 *)removed[2].data()), 1u);

	// Ids that name no slot.
	s.clients->sent.clear();
	for (const char *id : {"-1", "2^33 + 9", "0/0", "math.huge", "7"}) {
		SCOPED_TRACE(id);
		EXPECT_EQ(eval(std::string("select('#', alice:hud_remove(") + id + "))"), "0");
		EXPECT_EQ(eval(std::string("select('#', alice:hud_change(") + id + ", 'text', 'x'))"),
				"0");
		EXPECT_EQ(eval(std::string("select('#', alice:hud_get(") + id + "))"), "0");
	}
	EXPECT_TRUE(s.clients->sent.empty());
	EXPECT_EQ(player->hud.size(), 1u);
	// -4294967296 wraps to 0.
	EXPECT_EQ(eval("alice:hud_get(-4294967296).text"), "c");

	EXPECT_NE(s.errorOf("alice:hud_add({type = 'waypoint', precision = -1})")
					  .find("Waypoint precision must be non-negative"),
			std::string::npos);
	EXPECT_EQ(player->hud.size(), 1u);
	EXPECT_EQ(eval("select('#', thing:hud_add({}))"), "0");

	// A text the message cannot carry: an error, and nothing kept.
	s.clients->sent.clear();
	EXPECT_NE(s.errorOf("alice:hud_add({type = 'text', text = string.rep('x', 70000)})"), "");
	EXPECT_EQ(player->hud.size(), 1u);
	EXPECT_EQ(eval("select('#', alice:hud_get(1))"), "0");
	EXPECT_EQ(sentCount(TOCLIENT_HUDADD), 0u);
	EXPECT_EQ(eval("alice:hud_add({type = 'text', text = 'd'})"), "1");
}

TEST_F(ObjectRefHudTest, ChangingElements)
{
	s.run("id = alice:hud_add({type = 'text', text = 'a', number = 3})");
	s.clients->sent.clear();
	EXPECT_EQ(eval("alice:hud_change(id, 'text', 'b')"), "true");
	EXPECT_EQ(eval("alice:hud_get(id).text"), "b");
	EXPECT_EQ(eval("alice:hud_change(id, 'number', 9)"), "true");
	const std::vector<std::string> changes = s.sent(2, TOCLIENT_HUDCHANGE);
	ASSERT_EQ(changes.size(), 2u);
	EXPECT_EQ(changes[1].size(), 4u + 1 + 4);
	EXPECT_EQ(readU32((const u8 *)changes[1].data() + 5), 9u);

	{
		LogCapture warnings(LL_WARNING);
		EXPECT_EQ(eval("alice:hud_change(id, 'no_such_field', 1)"), "false");
	}
	EXPECT_EQ(sentCount(TOCLIENT_HUDCHANGE), 2u);
	EXPECT_NE(s.errorOf("alice:hud_change(id, {}, 1)"), "");
	EXPECT_NE(s.errorOf("alice:hud_change(id, nil, 1)"), "");
	EXPECT_EQ(sentCount(TOCLIENT_HUDCHANGE), 2u);
}

TEST_F(ObjectRefHudTest, BuiltinFlags)
{
	s.run("changed = 0 core.register_playerevent(function(p, e) "
		  "if e == 'hud_changed' then changed = changed + 1 end end)");
	s.run("alice:hud_set_flags({})");
	s.run("alice:hud_set_flags({chat = true, hotbar = 'no'})");
	EXPECT_EQ(sentCount(TOCLIENT_HUD_SET_FLAGS), 0u);
	EXPECT_EQ(eval("changed"), "0");

	s.run("alice:hud_set_flags({chat = false})");
	const std::vector<std::string> sent = s.sent(2, TOCLIENT_HUD_SET_FLAGS);
	ASSERT_EQ(sent.size(), 1u);
	ASSERT_EQ(sent[0].size(), 8u);
	EXPECT_EQ(readU32((const u8 *)sent[0].data()), 0u);
	EXPECT_EQ(readU32((const u8 *)sent[0].data() + 4), 0x100u);
	EXPECT_EQ(player->hud_flags, 0xFFu);
	EXPECT_EQ(eval("changed"), "1");
	EXPECT_EQ(eval("(function() local f = alice:hud_get_flags() return tostring(f.chat) .. "
				   "' ' .. tostring(f.hotbar) .. ' ' .. tostring(f.basic_debug) end)()"),
			"false true true");

	s.run("alice:hud_set_flags({minimap = false, minimap_radar = false, chat = true})");
	EXPECT_EQ(player->hud_flags, 0x19Fu);
	EXPECT_EQ(eval("changed"), "2");

	EXPECT_NE(s.errorOf("alice:hud_set_flags()"), "");
	EXPECT_NE(s.errorOf("alice:hud_set_flags(3)"), "");
}

TEST_F(ObjectRefHudTest, Hotbar)
{
	struct Case
	{
		const char *count;
		const char *result;
		size_t sends;
	};
	const Case cases[] = {
		{"0", "nil", 0},
		{"33", "nil", 0},
		{"-1", "nil", 0},
		{"0/0", "nil", 0},
		{"8", "true", 0},
		{"12.7", "true", 1},
		{"12", "true", 1},
		{"32", "true", 2},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.count);
		EXPECT_EQ(eval(std::string("(alice:hud_set_hotbar_itemcount(") + c.count + "))"),
				c.result);
		EXPECT_EQ(sentCount(TOCLIENT_HUD_SET_PARAM), c.sends);
	}
	const std::vector<std::string> params = s.sent(2, TOCLIENT_HUD_SET_PARAM);
	// Parameter 1, the count as a four-byte string.
	EXPECT_EQ(params[1], std::string("\x00\x01\x00\x04\x00\x00\x00\x20", 8));
	EXPECT_EQ(player->hud_hotbar_itemcount, 32);
	// Capped by the size of "main".
	EXPECT_EQ(eval("alice:hud_get_hotbar_itemcount()"), "32");
	player->inventory.getList("main")->setSize(8);
	EXPECT_EQ(eval("alice:hud_get_hotbar_itemcount()"), "8");
	player->inventory.deleteList("main");
	EXPECT_EQ(eval("alice:hud_get_hotbar_itemcount()"), "0");

	s.clients->sent.clear();
	EXPECT_EQ(eval("select('#', alice:hud_set_hotbar_image('bar.png'))"), "0");
	s.run("alice:hud_set_hotbar_image('bar.png')");
	s.run("alice:hud_set_hotbar_selected_image(5)");
	EXPECT_EQ(eval("alice:hud_get_hotbar_image() .. ' ' .. alice:hud_get_hotbar_selected_image()"),
			"bar.png 5");
	const std::vector<std::string> images = s.sent(2, TOCLIENT_HUD_SET_PARAM);
	ASSERT_EQ(images.size(), 2u);
	EXPECT_EQ(images[0], std::string("\x00\x02\x00\x07" "bar.png", 11));
	EXPECT_EQ(images[1], std::string("\x00\x03\x00\x01" "5", 5));
	EXPECT_NE(s.errorOf("alice:hud_set_hotbar_image({})"), "");
	EXPECT_EQ(eval("select('#', thing:hud_get_hotbar_image())"), "0");
}

} // namespace
