// Definitions pushed to Lua and read back field by field, and node tables
// registered the way the item registration of the Lua API does it, into
// real definition managers whose client lists carry what the readers set.
#include <gtest/gtest.h>

#include <sstream>

#include "base/system/exceptions.h"
#include "script/convert/item_converters.h"
#include "script/convert/node_converters.h"
#include "script/lua/lua_headers.h"
#include "tests/script/lua/converter_harness.h"

using namespace vxtest;

namespace
{

// The newest peers' protocol: every field of the lists is written.
constexpr u16 PROTOCOL_VERSION = 54;

// Pushes the value into the global `t` and evaluates each expression.
class PushedTable
{
public:
	PushedTable(BuiltinScript &script, const std::function<void(lua_State *)> &push) :
		m_script(script)
	{
		lua_State *L = script.getStack();
		const int top = lua_gettop(L);
		push(L);
		EXPECT_EQ(lua_gettop(L), top + 1);
		lua_setglobal(L, "t");
	}

	void expect(const std::vector<std::pair<std::string, std::string>> &rows)
	{
		for (const auto &[expr, expected] : rows)
			EXPECT_EQ(m_script.eval(expr), expected) << expr;
	}

private:
	BuiltinScript &m_script;
};

std::string serialized(const ContentFeatures &f)
{
	std::ostringstream os(std::ios::binary);
	f.serialize(os, PROTOCOL_VERSION);
	return os.str();
}

std::string serialized(const ItemDefinition &d)
{
	std::ostringstream os(std::ios::binary);
	d.serialize(os, PROTOCOL_VERSION);
	return os.str();
}

// Groups are a hash map whose order on the wire follows the map's history;
// they are compared as maps, everything else byte for byte.
struct GroupsApart
{
	ItemGroupList groups;
	std::string rest;
	bool operator==(const GroupsApart &) const = default;
};

GroupsApart without_groups(const std::string &bytes, bool node = true)
{
	std::istringstream is(bytes, std::ios::binary);
	GroupsApart out;
	if (node) {
		ContentFeatures f;
		f.deSerialize(is, PROTOCOL_VERSION);
		out.groups = std::move(f.groups);
		f.groups.clear();
		out.rest = serialized(f);
	} else {
		ItemDefinition d;
		d.deSerialize(is, PROTOCOL_VERSION);
		out.groups = std::move(d.groups);
		d.groups.clear();
		out.rest = serialized(d);
	}
	return out;
}

// The item registration as the Lua API does it, with the read records kept
// for comparison: register_item_raw(table).
struct Registry
{
	std::unique_ptr<IWritableItemDefManager> idef = createItemDefManager();
	NodeDefManager ndef;
	std::map<std::string, std::string> node_bytes; // as read, serialised
	std::map<std::string, std::string> item_bytes;
};

int l_register_item_raw(lua_State *L)
{
	auto *registry = static_cast<Registry *>(lua_touserdata(L, lua_upvalueindex(1)));
	luaL_checktype(L, 1, LUA_TTABLE);
	ItemDefinition def;
	def.reset();
	def.node_placement_prediction = "__default";
	read_item_definition(L, 1, def);
	if (def.node_placement_prediction == "__default")
		def.node_placement_prediction = def.type == ITEM_NODE ? def.name : "";
	if (def.type == ITEM_NODE && def.name != "ignore") {
		ContentFeatures f;
		read_content_features(L, f, 1);
		if (f.name.empty())
			throw LuaError("Cannot register node with empty name");
		registry->node_bytes[f.name] = serialized(f);
		registry->ndef.set(f.name, std::move(f));
	}
	registry->item_bytes[def.name] = serialized(def);
	registry->idef->registerItem(def);
	return 0;
}

void install_registration(BuiltinScript &script, Registry &registry)
{
	lua_State *L = script.getStack();
	lua_pushlightuserdata(L, &registry);
	lua_pushcclosure(L, l_register_item_raw, 1);
	lua_setglobal(L, "register_item_raw");
}

} // namespace

TEST(ItemDefinitionPusher, FullTableCarriesEveryRecordField)
{
	BuiltinScript script;
	ItemDefinition def;
	def.name = "x:pick";
	def.type = ITEM_TOOL;
	def.description = "Pick";
	def.inventory_image.name = "inv.png";
	def.inventory_overlay.name = "ov.png";
	def.wield_image.name = "w.png";
	def.wield_overlay.name = "wo.png";
	def.palette_image = "pal.png";
	def.color = video::SColor(0x80102030);
	def.wield_scale = v3f(1, 2, 3);
	def.stack_max = 5;
	def.range = 7.5f;
	def.usable = true;
	def.pointabilities = Pointabilities();
	def.pointabilities->nodes["x:glass"] = POINTABLE_NOT;
	def.pointabilities->node_groups["leaves"] = POINTABLE_BLOCKING;
	def.tool_capabilities = std::make_unique<ToolCapabilities>();
	def.tool_capabilities->groupcaps["cracky"].times = {{1, 2.5f}, {2, 1.0f}, {1, 0.5f}};
	def.tool_capabilities->groupcaps["cracky"].uses = 30;
	def.tool_capabilities->damage_groups["fleshy"] = -3;
	def.wear_bar_params = WearBarParams({{0.0f, video::SColor(0xFFFF0000)},
			{0.5f, video::SColor(0xFF00FF00)}}, WearBarParams::BLEND_MODE_LINEAR);
	def.groups["cracky"] = 3;
	def.sound_place = SoundSpec("place", 0.5f);
	def.sound_use = SoundSpec("not pushed");
	def.node_placement_prediction = "x:stone";
	def.place_param2 = 4;
	def.wallmounted_rotate_vertical = true;
	def.touch_interaction.pointed_node = SHORT_DIG_LONG_PLACE;

	PushedTable table(script, [&](lua_State *L) { push_item_definition_full(L, def); });
	table.expect({
		{"t.name", "x:pick"},
		{"t.type", "tool"},
		{"t.description", "Pick"},
		{"t.short_description", "nil"},
		{"t.inventory_image .. t.inventory_overlay .. t.wield_image .. t.wield_overlay",
				"inv.pngov.pngw.pngwo.png"},
		{"t.palette_image", "pal.png"},
		{"t.palette", "nil"},
		{"t.color.a .. ',' .. t.color.r .. ',' .. t.color.g .. ',' .. t.color.b",
				"128,16,32,48"},
		{"t.wield_scale.x .. t.wield_scale.y .. t.wield_scale.z", "123"},
		{"t.stack_max", "5"},
		{"t.range", "7.5"},
		{"t.usable", "true"},
		{"t.liquids_pointable", "false"},
		{"t.pointabilities.nodes['x:glass']", "false"},
		{"t.pointabilities.nodes['group:leaves']", "blocking"},
		{"t.pointabilities.objects", "nil"},
		{"t.tool_capabilities.full_punch_interval", "1.3999999761581"},
		{"t.tool_capabilities.groupcaps.cracky.times[1]", "0.5"},
		{"t.tool_capabilities.groupcaps.cracky.times[2]", "1"},
		{"t.tool_capabilities.groupcaps.cracky.uses", "30"},
		{"t.tool_capabilities.damage_groups.fleshy", "-3"},
		{"t.wear_color.blend", "linear"},
		{"t.wear_color.color_stops[0.5].g", "255"},
		{"t.wear_color.color_stops[0].r", "255"},
		{"t.groups.cracky", "3"},
		{"t.sound_place.name .. t.sound_place.gain", "place0.5"},
		{"t.sound_place_failed.name", ""},
		{"t.sound_use", "nil"},
		{"t.node_placement_prediction", "x:stone"},
		{"t.place_param2", "nil"},
		{"t.wallmounted_rotate_vertical", "true"},
		{"t.touch_interaction.pointed_nothing", "user"},
		{"t.touch_interaction.pointed_node", "short_dig_long_place"},
	});

	ItemDefinition plain;
	plain.short_description = "";
	PushedTable plain_table(script, [&](lua_State *L) { push_item_definition_full(L, plain); });
	plain_table.expect({
		{"t.short_description", "nil"},
		{"t.tool_capabilities", "nil"},
		{"t.wear_color", "nil"},
		{"t.pointabilities", "nil"},
	});
}

TEST(ItemDefinitionPusher, SmallPushers)
{
	BuiltinScript script;
	ItemDefinition def;
	def.name = "x:a";
	def.description = "A";
	PushedTable(script, [&](lua_State *L) { push_item_definition(L, def); })
			.expect({{"t.name .. t.description", "x:aA"}, {"t.type", "nil"}});
	PushedTable(script, [&](lua_State *L) { push_dig_params(L, {true, 1.5f, 300, "x"}); })
			.expect({{"t.diggable", "true"}, {"t.time", "1.5"}, {"t.wear", "300"},
					{"t.main_group", "nil"}});
	PushedTable(script, [&](lua_State *L) { push_hit_params(L, {7, 12}); })
			.expect({{"t.hp .. ',' .. t.wear", "7,12"}});
	PushedTable(script, [&](lua_State *L) { push_groups(L, {{"a", 1}, {"b", -2}}); })
			.expect({{"t.a .. ',' .. t.b", "1,-2"}});
}

TEST(NodeDefinitionPusher, TableCarriesEveryRecordField)
{
	BuiltinScript script;
	ContentFeatures f;
	f.name = "x:water";
	f.groups = {{"water", 3}};
	f.has_on_construct = true;
	f.paramtype = CPT_LIGHT;
	f.paramtype2 = CPT2_COLOR;
	f.drawtype = NDT_LIQUID;
	f.mesh = "";
	f.tiledef[0].name = "top.png";
	f.tiledef_special[1].name = "flow.png";
	f.visual_scale = 1.5f;
	f.alpha = ALPHAMODE_LEGACY_COMPAT;
	f.palette_name = "pal.png";
	f.color = video::SColor(0xFF112233);
	f.waving = 2;
	f.connect_sides = 34;
	f.connects_to = {"group:wood", "x:fence"};
	f.post_effect_color = video::SColor(0x40000080);
	f.light_source = 7;
	f.pointable = POINTABLE_BLOCKING;
	f.rightclickable = false;
	f.damage_per_second = 4;
	f.liquidtype = LIQUID_SOURCE;
	f.liquid_alternative_flowing = "x:water_flowing";
	f.liquid_alternative_source = "x:water";
	f.liquid_viscosity = 3;
	f.liquid_range = 5;
	f.node_box.type = NODEBOX_FIXED;
	f.node_box.fixed.push_back(NodeBoxBox(-5, -5, -5, 5, 0, 5));
	f.sound_footstep = SoundSpec("step");
	f.node_dig_prediction = "";
	f.move_resistance = 3;
	f.liquid_move_physics = true;

	PushedTable table(script, [&](lua_State *L) { push_content_features(L, f); });
	table.expect({
		{"t.name", "x:water"},
		{"t.has_on_construct", "true"},
		{"t.has_on_destruct", "false"},
		{"t.groups.water", "3"},
		{"t.paramtype .. ' ' .. t.paramtype2 .. ' ' .. t.drawtype", "light color liquid"},
		{"t.mesh", "nil"},
		{"t.tiles[1].name", "top.png"},
		{"t.tiles[2]", "nil"},
		{"t.special_tiles[2].name", "flow.png"},
		{"t.visual_scale", "1.5"},
		{"t.alpha", "3"},
		{"t.use_texture_alpha", "opaque"},
		{"t.color.g", "34"},
		{"t.palette", "pal.png"},
		{"t.waving", "2"},
		{"t.connect_sides", "34"},
		{"table.concat(t.connects_to, ',')", "group:wood,x:fence"},
		{"t.post_effect_color.a .. ',' .. t.post_effect_color.b", "64,128"},
		{"t.light_source", "7"},
		{"t.pointable", "blocking"},
		{"t.rightclickable", "false"},
		{"t.damage_per_second", "4"},
		{"t.liquid_type", "source"},
		{"t.liquidtype", "nil"},
		{"t.liquid_alternative_flowing", "x:water_flowing"},
		{"t.liquid_viscosity .. ',' .. t.liquid_range", "3,5"},
		{"t.liquid_renewable", "true"},
		// Node boxes stay in world units.
		{"t.node_box.type", "fixed"},
		{"t.node_box.fixed[1][1] .. ',' .. t.node_box.fixed[1][5]", "-5,0"},
		{"t.sounds.sound_footstep.name", "step"},
		{"t.sounds.sound_dig.name", "__group"},
		{"t.sounds.footstep", "nil"},
		{"t.node_dig_prediction", ""},
		{"t.move_resistance", "3"},
		{"t.liquid_move_physics", "true"},
		{"t.minimap_color", "nil"},
	});

	ContentFeatures plain;
	PushedTable plain_table(script, [&](lua_State *L) { push_content_features(L, plain); });
	plain_table.expect({
		{"t.color", "nil"},
		{"t.palette", "nil"},
		{"t.liquid_type", "nil"},
		{"t.liquid_viscosity", "nil"},
		{"t.use_texture_alpha", "opaque"},
		{"t.pointable", "true"},
	});
}

TEST(DefinitionRegistration, EmptyNodeNameAndIgnoreAreHandled)
{
	BuiltinScript script;
	Registry registry;
	install_registration(script, registry);
	try {
		script.run("register_item_raw({type = 'node', drawtype = 'normal'})");
		FAIL() << "an empty node name was registered";
	} catch (const LuaError &e) {
		EXPECT_NE(std::string(e.what()).find("Cannot register node with empty name"),
				std::string::npos)
				<< e.what();
	}
	EXPECT_TRUE(registry.node_bytes.empty());

	script.run("register_item_raw({name = 'ignore', type = 'node', drawtype = 'normal'})");
	EXPECT_TRUE(registry.node_bytes.empty());

	// A reader that throws part-way registers nothing.
	EXPECT_THROW(script.run("register_item_raw({name = 'x:bad', type = 'node', "
							"drawtype = 'normal', pointable = 7})"),
			LuaError);
	EXPECT_FALSE(registry.idef->isKnown("x:bad"));
	content_t id;
	EXPECT_FALSE(registry.ndef.getId("x:bad", id));
}

// A game's worth of nodes through the registration and the client lists:
// every serialised field the client receives is what the reader set.
TEST(DefinitionRegistration, FiveThousandNodesSurviveTheClientLists)
{
	BuiltinScript script;
	Registry registry;
	install_registration(script, registry);
	script.run(R"(
		local drawtypes = {'normal', 'glasslike', 'liquid', 'nodebox', 'plantlike', 'mesh'}
		for i = 1, 5000 do
			local dt = drawtypes[i % #drawtypes + 1]
			register_item_raw({
				name = 'x:n' .. i, type = 'node', description = 'Node ' .. i,
				drawtype = dt, paramtype = (i % 2 == 0) and 'light' or 'none',
				paramtype2 = (i % 3 == 0) and 'color' or 'facedir',
				liquidtype = (dt == 'liquid') and 'source' or 'none',
				palette = (i % 3 == 0) and 'pal.png' or nil,
				tiles = {'a' .. i .. '.png', {name = 'b.png', color = 'red'}},
				overlay_tiles = (i % 7 == 0) and {'o.png'} or nil,
				groups = {cracky = i % 4, level = 2},
				light_source = i % 20, visual_scale = (dt == 'plantlike') and 1.5 or nil,
				waving = i % 4, walkable = i % 5 ~= 0, climbable = i % 6 == 0,
				connects_to = {'group:wood'}, connect_sides = {'top', 'left'},
				node_box = (dt == 'nodebox') and {type = 'fixed',
					fixed = {-0.5, -0.5, -0.5, 0.5, i % 5 / 10, 0.5}} or nil,
				sounds = {footstep = 'step' .. i % 3, dug = {name = 'dug', gain = 0.7}},
				liquid_viscosity = (dt == 'liquid') and 2 or nil,
				damage_per_second = i % 3, drowning = i % 2,
				use_texture_alpha = (dt == 'glasslike') and 'blend' or nil,
				post_effect_color = (dt == 'liquid') and {a = 100, r = 0, g = 0, b = 200} or nil,
				stack_max = i, inventory_image = 'inv' .. i .. '.png',
			})
		end
	)");
	ASSERT_EQ(registry.node_bytes.size(), 5000u);

	std::stringstream node_list(std::ios::in | std::ios::out | std::ios::binary);
	registry.ndef.serialize(node_list, PROTOCOL_VERSION);
	NodeDefManager client_nodes;
	client_nodes.deSerialize(node_list, PROTOCOL_VERSION);

	std::stringstream item_list(std::ios::in | std::ios::out | std::ios::binary);
	registry.idef->serialize(item_list, PROTOCOL_VERSION);
	auto client_items = createItemDefManager();
	client_items->deSerialize(item_list, PROTOCOL_VERSION);

	for (const auto &[name, bytes] : registry.node_bytes) {
		SCOPED_TRACE(name);
		content_t id;
		ASSERT_TRUE(client_nodes.getId(name, id));
		ASSERT_EQ(without_groups(serialized(client_nodes.get(id))), without_groups(bytes));
		ASSERT_EQ(without_groups(serialized(client_items->get(name)), false),
				without_groups(registry.item_bytes.at(name), false));
	}

	// And the reader did set them: spot checks against the tables.
	const ContentFeatures &f = client_nodes.get("x:n42");
	EXPECT_EQ(f.light_source, 2u);
	EXPECT_EQ(client_nodes.get("x:n57").light_source, 14u); // 17 reduced
	EXPECT_EQ(f.paramtype, CPT_LIGHT);
	EXPECT_EQ(f.paramtype2, CPT2_COLOR);
	EXPECT_EQ(f.tiledef[0].name, "a42.png");
	EXPECT_EQ(f.tiledef[5].name, "b.png");
	EXPECT_EQ(f.tiledef[5].color.color, 0xFFFF0000u);
	EXPECT_EQ(f.connect_sides, 34);
	EXPECT_EQ(f.sound_footstep.name, "step0");
	EXPECT_EQ(itemgroup_get(f.groups, "cracky"), 2);
	const ItemDefinition &item = client_items->get("x:n42");
	EXPECT_EQ(item.stack_max, 42);
	EXPECT_EQ(item.node_placement_prediction, "x:n42");
	EXPECT_EQ(item.inventory_image.name, "inv42.png");
}
