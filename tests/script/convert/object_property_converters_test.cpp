// Object properties between Lua tables and their record: each field's
// reading with its clamps, errors and warnings, the HP and breath changes
// on the owning object, and push -> read -> push for random records.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "script/convert/object_property_converters.h"
#include "tests/script/lua/record_script.h"
#include "tests/support/log_capture.h"
#include "world/objects/object_properties.h"
#include "world/objects/player_hp_change_reason.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

using namespace vxtest;

namespace
{

// An entity as the reader sees one: a type, HP and the HP changes made.
class EntityStandIn : public ServerActiveObject
{
public:
	u8 getType() const override { return ACTIVEOBJECT_TYPE_LUAENTITY; }
	void getStaticData(std::string *) const override {}
	u16 getHP() const override { return hp; }
	void setHP(s32 value, const PlayerHPChangeReason &reason) override
	{
		hp = static_cast<u16>(value);
		reasons.push_back(reason.type);
	}

	u16 hp = 20;
	std::vector<int> reasons;
};

// The player object with its HP changes recorded (the server's handling of
// them comes with the server environment).
class PlayerStandIn : public PlayerSAO
{
public:
	explicit PlayerStandIn(RemotePlayer *player) : PlayerSAO(nullptr, player, 1, false) {}
	void setHP(s32 value, const PlayerHPChangeReason &reason) override
	{
		setHPRaw(static_cast<u16>(value));
		reasons.push_back(reason.type);
	}
	std::vector<int> reasons;
};

struct Outcome
{
	std::string error;
	std::vector<std::string> warnings;
};

Outcome read_into(lua_State *L, const std::string &table, ServerActiveObject *object,
		ObjectProperties &prop, bool top_level = false)
{
	LogCapture warnings(LL_WARNING);
	const ConverterOutcome out = run_converter(L, table, [&](lua_State *L, int index) {
		read_object_properties(L, index, object, &prop, nullptr, top_level);
		return std::string();
	});
	EXPECT_TRUE(out.stack_kept) << table;
	return {out.error, warnings.lines()};
}

} // namespace

TEST(ReadObjectProperties, FieldByField)
{
	RecordScript script;
	lua_State *L = script.getStack();
	using Check = std::function<void(const ObjectProperties &, const EntityStandIn &)>;
	struct Case
	{
		const char *table;
		Check check;
		const char *error;
		const char *warning;
	};
	const Case cases[] = {
		{"{hp_max = 100000}", [](auto &p, auto &) { EXPECT_EQ(p.hp_max, 65535); }, "", ""},
		{"{hp_max = 5}",
				[](auto &p, auto &e) {
					EXPECT_EQ(p.hp_max, 5);
					EXPECT_EQ(e.hp, 5);
					EXPECT_EQ(e.reasons, std::vector<int>{PlayerHPChangeReason::SET_HP_MAX});
				},
				"", ""},
		{"{hp_max = 30}",
				[](auto &, auto &e) {
					EXPECT_EQ(e.hp, 20);
					EXPECT_TRUE(e.reasons.empty());
				},
				"", ""},
		{"{hp_max = 0}", nullptr, "The hp_max property may not be 0 for entities!", ""},
		{"{hp_max = -3}", nullptr, "The hp_max property may not be 0 for entities!", ""},
		{"{breath_max = 70000}", [](auto &p, auto &) { EXPECT_EQ(p.breath_max, 4464); }, "", ""},
		{"{collisionbox = {-1, 0, -1, 1, 2, 1}}",
				[](auto &p, auto &) {
					EXPECT_EQ(p.collisionbox, aabb3f(-1, 0, -1, 1, 2, 1));
					EXPECT_EQ(p.selectionbox, aabb3f(-1, 0, -1, 1, 2, 1));
				},
				"", ""},
		{"{collisionbox = {-1, 0, -1, 1, 2, 1}, selectionbox = {rotate = true}}",
				[](auto &p, auto &) {
					EXPECT_EQ(p.collisionbox, aabb3f(-1, 0, -1, 1, 2, 1));
					EXPECT_EQ(p.selectionbox, aabb3f(0, 0, 0, 0, 0, 0));
					EXPECT_TRUE(p.rotate_selectionbox);
				},
				"", ""},
		{"{collisionbox = 5}",
				[](auto &p, auto &) { EXPECT_EQ(p.collisionbox, ObjectProperties().collisionbox); },
				"", ""},
		{"{pointable = 'blocking'}",
				[](auto &p, auto &) { EXPECT_EQ(p.pointable, POINTABLE_BLOCKING); }, "", ""},
		{"{pointable = false}", [](auto &p, auto &) { EXPECT_EQ(p.pointable, POINTABLE_NOT); },
				"", ""},
		{"{pointable = 'yes'}", nullptr, "Invalid pointable type", ""},
		{"{pointable = 2}", nullptr, "Invalid pointable type", ""},
		{"{visual = 'mesh', mesh = 'm.b3d'}",
				[](auto &p, auto &) {
					EXPECT_EQ(p.visual, OBJECTVISUAL_MESH);
					EXPECT_EQ(p.mesh, "m.b3d");
				},
				"", ""},
		{"{visual = 'Cube'}", [](auto &p, auto &) { EXPECT_EQ(p.visual, OBJECTVISUAL_UNKNOWN); },
				"", "Unsupported ObjectVisual: Cube"},
		{"{visual_size = {x = 2, y = 3}}",
				[](auto &p, auto &) { EXPECT_EQ(p.visual_size, v3f(2, 3, 2)); }, "", ""},
		{"{visual_size = {x = 2, y = 3, z = '4'}}",
				[](auto &p, auto &) { EXPECT_EQ(p.visual_size, v3f(2, 3, 4)); }, "", ""},
		{"{visual_size = {x = 2}}", nullptr, "Invalid vector coordinate y (value is nil).", ""},
		{"{textures = {'a.png', 5}}",
				[](auto &p, auto &) {
					EXPECT_EQ(p.textures, (std::vector<std::string>{"a.png", ""}));
				},
				"", "Textures must be strings, got number"},
		{"{textures = {}}", [](auto &p, auto &) { EXPECT_TRUE(p.textures.empty()); }, "", ""},
		{"{colors = {'#FF0000', 'no colour'}}",
				[](auto &p, auto &) {
					ASSERT_EQ(p.colors.size(), 2u);
					EXPECT_EQ(p.colors[0].color, 0xFFFF0000u);
					EXPECT_EQ(p.colors[1].color, 0xFFFFFFFFu);
				},
				"", nullptr},
		{"{node = {name = 'test:stone', param2 = 4}}",
				[](auto &p, auto &) { EXPECT_EQ(p.node, MapNode(10, 0, 4)); }, "", ""},
		{"{spritediv = {x = 2.9, y = -3.9}, initial_sprite_basepos = {x = 70000, y = 1}}",
				[](auto &p, auto &) {
					EXPECT_EQ(p.spritediv, v2s16(2, -3));
					EXPECT_EQ(p.initial_sprite_basepos, v2s16(4464, 1));
				},
				"", ""},
		{"{stepheight = 0.6}", [](auto &p, auto &) { EXPECT_FLOAT_EQ(p.stepheight, 6.0f); }, "", ""},
		{"{automatic_face_movement_dir = -90}",
				[](auto &p, auto &) {
					EXPECT_TRUE(p.automatic_face_movement_dir);
					EXPECT_EQ(p.automatic_face_movement_dir_offset, -90);
				},
				"", ""},
		{"{automatic_face_movement_dir = {}}",
				[](auto &p, auto &) { EXPECT_FALSE(p.automatic_face_movement_dir); }, "", ""},
		{"{glow = 200, nametag = 'n', nametag_color = 'blue'}",
				[](auto &p, auto &) {
					EXPECT_EQ(p.glow, -56);
					EXPECT_EQ(p.nametag, "n");
					EXPECT_EQ(p.nametag_color.color, 0xFF0000FFu);
				},
				"", ""},
		{"{nametag_color = 'not a colour'}",
				[](auto &p, auto &) { EXPECT_EQ(p.nametag_color.color, 0xFFFFFFFFu); }, "", nullptr},
		{"{nametag_bgcolor = '#00FF0080', nametag_fontsize = 14}",
				[](auto &p, auto &) {
					EXPECT_EQ(p.nametag_bgcolor->color, 0x8000FF00u);
					EXPECT_EQ(p.nametag_fontsize, 14u);
				},
				"", ""},
		{"{nametag_fontsize = 'big'}",
				[](auto &p, auto &) { EXPECT_EQ(p.nametag_fontsize, 0u); }, "", ""},
		{"{wield_item = {name = 'test:stick', count = 3}}",
				[](auto &p, auto &) { EXPECT_EQ(p.wield_item, "test:stick 3"); }, "", ""},
		{"{step_up_mode = 'rigid'}",
				[](auto &p, auto &) { EXPECT_EQ(p.step_up_mode, STEPUP_RIGID); }, "", ""},
		{"{step_up_mode = 'Rigid'}", nullptr, "Unsupported step_up_mode: Rigid", ""},
		{"{physical = 'yes', is_visible = false}",
				[](auto &p, auto &) {
					EXPECT_FALSE(p.physical);
					EXPECT_FALSE(p.is_visible);
				},
				"", ""},
		{"{mesh = 'a', step_up_mode = 'x', damage_texture_modifier = 'late'}",
				[](auto &p, auto &) {
					EXPECT_EQ(p.mesh, "a");
					EXPECT_EQ(p.damage_texture_modifier, "^[brighten");
				},
				"Unsupported step_up_mode: x", ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.table);
		EntityStandIn entity;
		ObjectProperties prop;
		const Outcome out = read_into(L, c.table, &entity, prop);
		EXPECT_EQ(out.error, c.error);
		if (c.check)
			c.check(prop, entity);
		if (c.warning) {
			if (*c.warning) {
				ASSERT_EQ(out.warnings.size(), 1u);
				EXPECT_TRUE(out.warnings[0].starts_with(c.warning)) << out.warnings[0];
			} else {
				EXPECT_TRUE(out.warnings.empty()) << out.warnings.front();
			}
		}
	}
}

TEST(ReadObjectProperties, ClearsOptionalsAndSkipsTheTopLevelNode)
{
	RecordScript script;
	lua_State *L = script.getStack();
	ObjectProperties prop;
	prop.nametag_bgcolor = video::SColor(0xFF112233);
	prop.nametag_fontsize = 20;
	prop.automatic_face_movement_dir = true;
	prop.automatic_face_movement_dir_offset = 45;
	EXPECT_EQ(read_into(L, "{nametag_bgcolor = false, nametag_fontsize = false, "
			"automatic_face_movement_dir = false}", nullptr, prop).error, "");
	EXPECT_FALSE(prop.nametag_bgcolor);
	EXPECT_FALSE(prop.nametag_fontsize);
	EXPECT_FALSE(prop.automatic_face_movement_dir);
	EXPECT_EQ(prop.automatic_face_movement_dir_offset, 0);

	EXPECT_EQ(read_into(L, "{node = {name = 'test:stone'}}", nullptr, prop, true).error, "");
	EXPECT_EQ(prop.node, MapNode(CONTENT_IGNORE));

	EXPECT_EQ(read_into(L, "nil", nullptr, prop).error, "");
	EXPECT_NE(read_into(L, "'text'", nullptr, prop).error.find("table expected, got string"),
			std::string::npos);
}

TEST(ReadObjectProperties, PlayerMayHaveZeroHp)
{
	RecordScript script;
	lua_State *L = script.getStack();
	RemotePlayer player("alice", nullptr);
	PlayerStandIn sao(&player);
	sao.setHPRaw(15);
	sao.accessObjectProperties()->breath_max = 10;
	sao.setBreath(3, false);

	ObjectProperties &prop = *sao.accessObjectProperties();
	// Breath 3 is within the new maximum: nothing to send.
	EXPECT_EQ(read_into(L, "{hp_max = 0, breath_max = 4}", &sao, prop).error, "");
	EXPECT_EQ(prop.hp_max, 0);
	EXPECT_EQ(sao.getHP(), 0);
	EXPECT_EQ(sao.reasons, std::vector<int>{PlayerHPChangeReason::SET_HP_MAX});
	EXPECT_EQ(prop.breath_max, 4);
	EXPECT_EQ(sao.getBreath(), 3);
}

// A player's breath above the new maximum comes down to it; an object
// outside any server has no client to tell.
TEST(ReadObjectProperties, PlayerBreathOverTheNewMaximumIsLowered)
{
	RecordScript script;
	lua_State *L = script.getStack();
	RemotePlayer player("alice", nullptr);
	PlayerStandIn sao(&player);
	sao.accessObjectProperties()->breath_max = 10;
	sao.setBreath(10, false);
	EXPECT_EQ(read_into(L, "{breath_max = 4}", &sao, *sao.accessObjectProperties()).error, "");
	EXPECT_EQ(sao.getBreath(), 4);
	EXPECT_TRUE(player.isDirty());
}

namespace
{

ObjectProperties random_properties(std::mt19937 &rng)
{
	auto pick = [&](int n) { return static_cast<int>(rng() % n); };
	auto real = [&](int lo, int hi) { return static_cast<f32>(lo + pick(hi - lo + 1)) / 4; };
	auto box = [&] {
		v3f a(real(-8, 8), real(-8, 8), real(-8, 8));
		v3f b(real(-8, 8), real(-8, 8), real(-8, 8));
		aabb3f result(a, a);
		result.addInternalPoint(b);
		return result;
	};
	const content_t contents[] = {10, 11, 126, 127};
	ObjectProperties p;
	p.hp_max = static_cast<u16>(1 + pick(65535));
	p.breath_max = static_cast<u16>(pick(65536));
	p.physical = pick(2);
	p.collide_with_objects = pick(2);
	p.collisionbox = box();
	p.selectionbox = box();
	p.rotate_selectionbox = pick(2);
	p.pointable = static_cast<PointabilityType>(pick(3));
	p.visual = static_cast<ObjectVisual>(pick(8));
	p.mesh = "mesh" + std::to_string(pick(100)) + ".obj";
	p.visual_size = v3f(real(0, 40), real(0, 40), real(0, 40));
	p.textures.clear();
	for (int i = pick(4); i > 0; i--)
		p.textures.push_back("t" + std::to_string(pick(1000)) + ".png^[brighten");
	for (int i = pick(3); i > 0; i--)
		p.colors.emplace_back(rng());
	p.node = MapNode(contents[pick(4)], pick(256), pick(256));
	p.spritediv = v2s16(pick(100) - 50, pick(100));
	p.initial_sprite_basepos = v2s16(pick(100), -pick(100));
	p.is_visible = pick(2);
	p.makes_footstep_sound = pick(2);
	p.stepheight = static_cast<f32>(pick(40));
	p.eye_height = real(0, 10);
	p.automatic_rotate = real(-10, 10);
	p.automatic_face_movement_dir = pick(2);
	p.automatic_face_movement_dir_offset = p.automatic_face_movement_dir ? real(-720, 720) : 0;
	p.automatic_face_movement_max_rotation_per_sec = real(-4, 1000);
	p.backface_culling = pick(2);
	p.glow = static_cast<s8>(pick(256) - 128);
	p.nametag = pick(2) ? "" : "name tag " + std::to_string(pick(10));
	p.nametag_color = video::SColor(rng());
	if (pick(2))
		p.nametag_bgcolor = video::SColor(rng());
	if (pick(2))
		p.nametag_fontsize = pick(100);
	p.nametag_scale_z = pick(2);
	p.infotext = pick(2) ? "" : "info";
	p.static_save = pick(2);
	p.wield_item = pick(2) ? "" : "test:stick " + std::to_string(2 + pick(90));
	p.zoom_fov = real(0, 400);
	p.use_texture_alpha = pick(2);
	p.shaded = pick(2);
	p.show_on_minimap = pick(2);
	p.step_up_mode = static_cast<StepUpMode>(pick(3));
	p.damage_texture_modifier = pick(2) ? "^[brighten" : "^[colorize:red";
	return p;
}

} // namespace

TEST(ObjectProperties, PushReadPushGivesTheSameTable)
{
	RecordScript script;
	lua_State *L = script.getStack();
	std::mt19937 rng(77);
	for (int i = 0; i < 100; i++) {
		const ObjectProperties original = random_properties(rng);
		push_object_properties(L, &original);
		lua_pushvalue(L, -1);
		const std::string first = describe_top(L);

		ObjectProperties copy;
		EntityStandIn entity;
		LogCapture warnings(LL_WARNING);
		read_object_properties(L, -1, &entity, &copy, nullptr);
		lua_pop(L, 1);
		EXPECT_TRUE(warnings.lines().empty());
		ASSERT_TRUE(copy == original) << "case " << i << ": " << first;

		push_object_properties(L, &copy);
		ASSERT_EQ(describe_top(L), first) << "case " << i;
	}
}
