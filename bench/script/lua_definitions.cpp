// Definition tables in a real LuaJIT state with the built-in layer: what a
// game pays at start-up for every node it registers, and what a node query
// pays for its table.
//
// Reading: read_item_definition + read_content_features of a node table of
// 50 fields (one registration's reads), beside the floor of fetching every
// key the two readers look up with lua_getfield and popping it, with no
// conversion at all. Registering: 5,000 such tables read and registered
// into a real NodeDefManager and item definition manager, in milliseconds.
// Pushing: push_content_features beside building a table of as many plain
// fields (and the same nested tables) with lua_setfield.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iterator>
#include <string>

#include "script/convert/item_converters.h"
#include "script/convert/node_converters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_api_base.h"

namespace
{

class DefinitionScript : public ScriptApiBase
{
public:
	DefinitionScript() : ScriptApiBase(ScriptingType::Server)
	{
		loadScript(std::string(VX_SOURCE_DIR) + "/builtin/init.lua");
		run(R"(
			function node_table(i)
				return {
					name = 'bench:node' .. i, type = 'node', description = 'Node ' .. i,
					short_description = 'N', drawtype = 'nodebox', visual_scale = 1.0,
					tiles = {'top.png', 'bottom.png', {name = 'side.png', backface_culling = false}},
					overlay_tiles = {'ov.png'}, special_tiles = {'sp.png'},
					use_texture_alpha = 'clip', color = '#FFFFFF', palette = 'pal.png',
					post_effect_color = {a = 0, r = 0, g = 0, b = 0},
					paramtype = 'light', paramtype2 = 'color', is_ground_content = true,
					sunlight_propagates = true, walkable = true, pointable = true,
					diggable = true, climbable = false, buildable_to = false, floodable = false,
					liquidtype = 'none', liquid_viscosity = 0, liquid_range = 8, leveled = 0,
					leveled_max = 127, liquid_renewable = true, drowning = 0, light_source = 3,
					damage_per_second = 0,
					node_box = {type = 'fixed', fixed = {{-0.5, -0.5, -0.5, 0.5, 0, 0.5},
						{-0.25, 0, -0.25, 0.25, 0.5, 0.25}}},
					selection_box = {type = 'regular'}, collision_box = {type = 'regular'},
					connects_to = {'group:wood', 'bench:post'}, connect_sides = {'top', 'left'},
					waving = 0, legacy_facedir_simple = false, legacy_wallmounted = false,
					sounds = {footstep = {name = 'step', gain = 0.5}, dig = 'dig', dug = 'dug'},
					node_dig_prediction = 'air', move_resistance = 0,
					groups = {cracky = 3, stone = 1, level = 1}, stack_max = 99,
					inventory_image = 'inv.png', wield_image = 'wield.png',
					on_rightclick = function() end, on_construct = function() end,
				}
			end
			function register_all(register, n)
				for i = 1, n do register(node_table(i)) end
			end
		)");
	}

	void run(const char *code)
	{
		if (luaL_dostring(getStack(), code) != 0)
			abort();
	}
};

// Every key the item and node readers fetch from a node table.
const char *const READ_KEYS[] = {"name", "type", "description", "short_description",
		"inventory_image", "inventory_overlay", "wield_image", "wield_overlay", "palette",
		"color", "wield_scale", "stack_max", "on_use", "liquids_pointable", "pointabilities",
		"tool_capabilities", "wear_color", "groups", "sounds", "sound", "range",
		"node_placement_prediction", "place_param2", "wallmounted_rotate_vertical",
		"touch_interaction", "on_construct", "on_destruct", "after_destruct", "on_rightclick",
		"name", "groups", "drawtype", "visual_scale", "mesh", "tiles", "overlay_tiles",
		"special_tiles", "alpha", "use_texture_alpha", "color", "palette", "post_effect_color",
		"post_effect_color_shaded", "paramtype", "paramtype2", "is_ground_content",
		"sunlight_propagates", "walkable", "pointable", "diggable", "climbable", "buildable_to",
		"floodable", "liquidtype", "liquid_alternative_flowing", "liquid_alternative_source",
		"liquid_viscosity", "liquid_range", "leveled", "leveled_max", "liquid_renewable",
		"drowning", "light_source", "damage_per_second", "node_box", "connects_to",
		"connect_sides", "selection_box", "collision_box", "waving", "legacy_facedir_simple",
		"legacy_wallmounted", "sounds", "node_dig_prediction", "move_resistance",
		"liquid_move_physics"};

void BM_ReadNodeDefinition(benchmark::State &state)
{
	DefinitionScript script;
	lua_State *L = script.getStack();
	script.run("bench_table = node_table(1)");
	lua_getglobal(L, "bench_table");
	for (auto _ : state) {
		ItemDefinition def;
		read_item_definition(L, -1, def);
		ContentFeatures f;
		read_content_features(L, f, -1);
		benchmark::DoNotOptimize(f.light_source);
	}
	lua_pop(L, 1);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadNodeDefinition);

void BM_ReadNodeDefinitionKeysBare(benchmark::State &state)
{
	DefinitionScript script;
	lua_State *L = script.getStack();
	script.run("bench_table = node_table(1)");
	lua_getglobal(L, "bench_table");
	int present = 0;
	for (auto _ : state) {
		for (const char *key : READ_KEYS) {
			lua_getfield(L, -1, key);
			present += !lua_isnil(L, -1);
			lua_pop(L, 1);
		}
	}
	benchmark::DoNotOptimize(present);
	lua_pop(L, 1);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadNodeDefinitionKeysBare);

struct Registry
{
	std::unique_ptr<IWritableItemDefManager> idef = createItemDefManager();
	NodeDefManager ndef;
};

int l_register(lua_State *L)
{
	auto *registry = static_cast<Registry *>(lua_touserdata(L, lua_upvalueindex(1)));
	ItemDefinition def;
	def.node_placement_prediction = "__default";
	read_item_definition(L, 1, def);
	if (def.node_placement_prediction == "__default")
		def.node_placement_prediction = def.name;
	ContentFeatures f;
	read_content_features(L, f, 1);
	registry->ndef.set(f.name, std::move(f));
	registry->idef->registerItem(def);
	return 0;
}

// The start-up cost of a game of 5,000 nodes: building the tables in Lua,
// reading and registering them.
void BM_RegisterFiveThousandNodes(benchmark::State &state)
{
	DefinitionScript script;
	lua_State *L = script.getStack();
	for (auto _ : state) {
		Registry registry;
		lua_getglobal(L, "register_all");
		lua_pushlightuserdata(L, &registry);
		lua_pushcclosure(L, l_register, 1);
		lua_pushinteger(L, 5000);
		if (lua_pcall(L, 2, 0, 0) != 0)
			abort();
		state.PauseTiming(); // the managers' teardown is not start-up
		registry.idef.reset();
		registry.ndef.clear();
		state.ResumeTiming();
	}
}
BENCHMARK(BM_RegisterFiveThousandNodes)->Unit(benchmark::kMillisecond);

// Building the 5,000 tables alone, the part of the above that is Lua's.
void BM_BuildFiveThousandNodeTables(benchmark::State &state)
{
	DefinitionScript script;
	lua_State *L = script.getStack();
	script.run("function discard() end");
	for (auto _ : state) {
		lua_getglobal(L, "register_all");
		lua_getglobal(L, "discard");
		lua_pushinteger(L, 5000);
		if (lua_pcall(L, 2, 0, 0) != 0)
			abort();
	}
}
BENCHMARK(BM_BuildFiveThousandNodeTables)->Unit(benchmark::kMillisecond);

ContentFeatures sample_features()
{
	ContentFeatures f;
	f.name = "bench:node";
	f.groups = {{"cracky", 3}, {"stone", 1}};
	f.drawtype = NDT_NODEBOX;
	for (TileDef &t : f.tiledef)
		t.name = "side.png";
	f.palette_name = "pal.png";
	f.connects_to = {"group:wood", "bench:post"};
	f.node_box.type = NODEBOX_FIXED;
	f.node_box.fixed.push_back(NodeBoxBox(-5, -5, -5, 5, 0, 5));
	f.sound_footstep = SoundSpec("step", 0.5f);
	return f;
}

void BM_PushContentFeatures(benchmark::State &state)
{
	DefinitionScript script;
	lua_State *L = script.getStack();
	const ContentFeatures f = sample_features();
	for (auto _ : state) {
		push_content_features(L, f);
		lua_pop(L, 1);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PushContentFeatures);

// The same shape built bare: 50 plain fields, three tile arrays of six
// tables, three box tables, a sounds table of three and four colours.
void BM_PushContentFeaturesShapeBare(benchmark::State &state)
{
	DefinitionScript script;
	lua_State *L = script.getStack();
	for (auto _ : state) {
		lua_createtable(L, 0, 48);
		for (size_t k = 25; k < std::size(READ_KEYS); k++) {
			lua_pushinteger(L, 1);
			lua_setfield(L, -2, READ_KEYS[k]);
		}
		for (const char *key : {"tiles", "overlay_tiles", "special_tiles"}) {
			lua_createtable(L, 6, 0);
			for (int i = 1; i <= 6; i++) {
				lua_createtable(L, 0, 6);
				lua_pushliteral(L, "side.png");
				lua_setfield(L, -2, "name");
				lua_rawseti(L, -2, i);
			}
			lua_setfield(L, -2, key);
		}
		for (const char *key : {"node_box", "selection_box", "collision_box", "sounds",
					 "color", "post_effect_color", "groups", "connects_to"}) {
			lua_createtable(L, 0, 4);
			lua_pushinteger(L, 1);
			lua_setfield(L, -2, "a");
			lua_setfield(L, -2, key);
		}
		lua_pop(L, 1);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PushContentFeaturesShapeBare);

} // namespace

BENCHMARK_MAIN();
