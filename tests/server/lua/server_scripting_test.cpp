// The server's Lua state started for real through Server::init on a new
// world of our game: the sandbox choices, the built-in layer, the game's
// registrations, the globals handed to async workers, and bad mods.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "base/system/exceptions.h"
#include "script/convert/node_converters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_api_security.h"
#include "script/lua/value_packer.h"
#include "tests/script/lua/packer_fixture.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "tests/support/log_capture.h"
#include "world/items/craftdef.h"
#include "world/items/inventory.h"
#include "world/items/itemdef.h"
#include "world/nodes/nodedef.h"

using namespace vxtest;

namespace
{

size_t count_containing(const std::vector<std::string> &lines, const std::string &part)
{
	size_t n = 0;
	for (const std::string &line : lines)
		n += line.find(part) != std::string::npos;
	return n;
}

TEST(ServerLuaStart, OurGameStartsWithEveryAliasAndTheRecipes)
{
	StonefieldServer s;
	LogCapture warnings(LL_WARNING);
	s.start();

	EXPECT_EQ(count_containing(warnings.lines(), "SHA256"), 0u)
			<< "a built-in file's digest is missing or differs";

	const NodeDefManager *ndef = s.server->getNodeDefManager();
	for (const char *alias : {"mapgen_stone", "mapgen_water_source",
			     "mapgen_river_water_source", "mapgen_lava_source", "mapgen_cobble"}) {
		content_t id = CONTENT_IGNORE;
		EXPECT_TRUE(ndef->getId(alias, id)) << alias;
		EXPECT_NE(id, CONTENT_IGNORE) << alias;
		EXPECT_EQ(s.eval(std::string("core.get_content_id('") + alias + "')"),
				std::to_string(id));
	}
	EXPECT_EQ(ndef->get("sf_base:lava_source").light_source, 13);
	EXPECT_EQ(ndef->get("sf_base:dirt_with_grass").name, "sf_base:dirt_with_grass");

	IItemDefManager *idef = s.server->getItemDefManager();
	ASSERT_TRUE(idef->get("").tool_capabilities) << "the hand";
	EXPECT_TRUE(idef->get("").tool_capabilities->groupcaps.count("crumbly"));

	ICraftDefManager *crafts = s.server->getCraftDefManager();
	auto recipes = crafts->getCraftRecipes(CraftOutput("sf_base:pick_stone", 0), s.server.get());
	ASSERT_EQ(recipes.size(), 1u);
	EXPECT_EQ(recipes[0]->getName(), "shaped");

	// The cooking recipe without cooktime cooks for 3 seconds.
	CraftInput cook(CRAFT_METHOD_COOKING, 1, {ItemStack("sf_base:cobble", 1, 0, idef)});
	CraftOutput out;
	std::vector<ItemStack> replacements;
	ASSERT_TRUE(crafts->getCraftResult(cook, out, replacements, false, s.server.get()));
	EXPECT_EQ(out.item, "sf_base:stone");
	EXPECT_FLOAT_EQ(out.time, 3.0f);

	EXPECT_EQ(s.eval("core.get_globals_to_transfer"), "nil");
	EXPECT_EQ(s.eval("INIT"), "game");
	EXPECT_EQ(s.eval("core.registered_items['sf_base:stone'].mod_origin"), "sf_base");
	// The built-in layer gave the HTTP API its builder; no mod is loading,
	// so nobody gets the API now.
	EXPECT_EQ(s.eval("core.request_http_api()"), "nil");
	EXPECT_EQ(s.eval("AreaStore():insert_area({x=0,y=0,z=0}, {x=1,y=1,z=1}, 'd')"), "0");
	// The utilities and the settings handle every game uses.
	EXPECT_EQ(s.eval("core.settings:get('mg_name')"), "singlenode");
	EXPECT_EQ(s.eval("core.sha1('abc')"), "a9993e364706816aba3e25717850c26c9cd0d89d");
	EXPECT_EQ(s.eval("core.write_json({1, 2})"), "[1,2]");
}

struct SandboxCase
{
	const char *name;
	bool insecure;
	const char *enable_security; // null: not set
	size_t sandbox_off_lines;
	size_t removed_setting_lines;
	const char *os_execute; // type of os.execute a mod sees
};

class ServerLuaSandbox : public ::testing::TestWithParam<SandboxCase>
{
};

TEST_P(ServerLuaSandbox, StartFollowsTheCommandLineAndIgnoresTheOldSetting)
{
	const SandboxCase &c = GetParam();
	StonefieldServer s;
	if (c.enable_security)
		g_settings->set("secure.enable_security", c.enable_security);
	s.addWorldMod("probe", "probe_execute = type(os.execute)\n");
	g_disable_mod_security = c.insecure;
	LogCapture errors(LL_ERROR);
	LogCapture warnings(LL_WARNING);
	try {
		s.start();
	} catch (...) {
		g_disable_mod_security = false;
		throw;
	}
	g_disable_mod_security = false;

	EXPECT_EQ(count_containing(errors.lines(), "The Lua sandbox is disabled completely"),
			c.sandbox_off_lines);
	EXPECT_EQ(count_containing(warnings.lines(),
			          "The setting 'secure.enable_security' was removed and is now ignored."),
			c.removed_setting_lines);
	EXPECT_EQ(s.eval("probe_execute"), c.os_execute);
	EXPECT_EQ(ScriptApiSecurity::isSecure(s.script().getStack()), !c.insecure);
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerLuaSandbox,
		::testing::Values(SandboxCase{"default", false, nullptr, 0, 0, "nil"},
				SandboxCase{"insecure_flag", true, nullptr, 1, 0, "function"},
				SandboxCase{"old_setting_off", false, "false", 0, 1, "nil"},
				SandboxCase{"old_setting_on", false, "true", 0, 0, "nil"}),
		[](const auto &info) { return std::string(info.param.name); });

// Every table equal in keys and values, recursively.
constexpr const char *DEEP_EQUAL = R"(
function deep_equal(a, b, seen)
	if type(a) ~= "table" or type(b) ~= "table" then return a == b end
	seen = seen or {}
	if seen[a] == b then return true end
	seen[a] = b
	for k, v in pairs(a) do
		if not deep_equal(v, b[k], seen) then return false end
	end
	for k in pairs(b) do
		if a[k] == nil then return false end
	end
	return true
end
)";

TEST(ServerLuaStart, AsyncJobsSeeTheTransferredGlobals)
{
	StonefieldServer s;
	s.addWorldMod("keeper", R"(
		local original = core.get_globals_to_transfer
		core.get_globals_to_transfer = function()
			sent = original()
			return sent
		end
	)");
	s.start();
	ASSERT_EQ(s.eval("type(sent.registered_nodes['sf_base:stone'])"), "table");
	EXPECT_EQ(s.eval("sent.registered_aliases.mapgen_stone"), "sf_base:stone");

	s.run(DEEP_EQUAL);
	s.run(R"(
		core.handle_async(function()
			return core.transferred_globals, core.registered_nodes["sf_base:lava_source"]
		end, function(globals, lava)
			received, received_lava = globals, lava
		end)
	)");
	wait_for_async(s, "received ~= nil");
	EXPECT_EQ(s.eval("deep_equal(received, sent)"), "true");
	EXPECT_EQ(s.eval("received_lava.light_source"), "13");
}

TEST(ServerLuaStart, NoiseAndRandomClassesInTheServerAndAsyncStates)
{
	StonefieldServer s;
	s.start();
	const std::string classes =
			"type(ValueNoise) .. type(ValueNoiseMap) .. type(PseudoRandom) .. "
			"type(PcgRandom) .. type(SecureRandom)";
	EXPECT_EQ(s.eval(classes), "functionfunctionfunctionfunctionfunction");
	s.run("np = {seed = 3, spread = {x = 30, y = 30, z = 30}, octaves = 2} "
		  "map = ValueNoiseMap(np, {x = 5, y = 4, z = 3}) "
		  "here = map:get_3d_map_flat({x = 1, y = 2, z = 3}) "
		  "core.handle_async(function(m, names) "
		  "  local flat = m:get_3d_map_flat({x = 1, y = 2, z = 3}) "
		  "  return table.concat(flat, ','), " + classes + ", m "
		  "end, function(text, found, back) "
		  "  there, there_classes, returned = text, found, back "
		  "end, map)");
	wait_for_async(s, "there ~= nil");
	EXPECT_EQ(s.eval("there == table.concat(here, ',')"), "true");
	EXPECT_EQ(s.eval("there_classes"), "functionfunctionfunctionfunctionfunction");
	EXPECT_EQ(s.eval("#returned:get_3d_map_flat({x = 1, y = 2, z = 3})"), "60");
}

TEST(ServerLuaStart, ModFilesOutsideTheWorldReadButDoNotWrite)
{
	StonefieldServer s;
	s.start();
	const std::string file =
			std::string(VX_SOURCE_DIR) + "/games/stonefield/mods/sf_base/init.lua";
	s.run("path = [[" + file + "]]");
	EXPECT_EQ(s.eval("io.open(path, 'r') ~= nil"), "true");
	EXPECT_NE(s.eval("select(2, pcall(io.open, path, 'a'))")
					.find("Mod security: Blocked attempted write to " + file),
			std::string::npos);
}

TEST(ServerLuaStart, IpcKeepsVectorsAcrossTheStore)
{
	StonefieldServer s;
	s.start();
	s.run("core.ipc_set('spot', vector.new(1, -2.5, 3))");
	s.run("got = core.ipc_get('spot')");
	EXPECT_EQ(s.eval("getmetatable(got) == vector.metatable"), "true");
	EXPECT_EQ(s.eval("got.x .. ',' .. got.y .. ',' .. got.z"), "1,-2.5,3");
}

TEST(ServerLuaStart, ModOriginNamesTheRegisteringMod)
{
	StonefieldServer s;
	s.addWorldMod("second", "sf_base", "core.register_craftitem('second:coin', {})\n"
			"core.register_node(':sf_base:stone', core.registered_nodes['sf_base:stone'])\n");
	s.start();
	EXPECT_EQ(s.eval("core.registered_items['second:coin'].mod_origin"), "second");
	EXPECT_EQ(s.eval("core.registered_craftitems['second:coin'].type"), "craft");
	// Re-registered by another mod: that mod is named.
	EXPECT_EQ(s.eval("core.registered_nodes['sf_base:stone'].mod_origin"), "second");
	EXPECT_EQ(s.eval("core.get_current_modname()"), "nil");
}

struct BadModCase
{
	const char *name;
	const char *init_lua;
	std::vector<std::string> error_parts;
	bool insecure = false;
};

class ServerLuaBadMods : public ::testing::TestWithParam<BadModCase>
{
};

TEST_P(ServerLuaBadMods, StopTheStartWithAnError)
{
	const BadModCase &c = GetParam();
	StonefieldServer s;
	s.addWorldMod("badmod", c.init_lua);
	g_disable_mod_security = c.insecure;
	std::string error;
	try {
		s.start();
	} catch (const BaseException &e) {
		error = e.what();
	}
	g_disable_mod_security = false;
	ASSERT_FALSE(error.empty());
	for (const std::string &part : c.error_parts)
		EXPECT_NE(error.find(part), std::string::npos) << part << "\nin: " << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerLuaBadMods,
		::testing::Values(
				BadModCase{"definition_not_a_table", "core.register_node('badmod:x', 5)\n",
						{"badmod:x", "mod 'badmod'", "must be a table"}},
				BadModCase{"name_not_a_string", "core.register_tool(42, {})\n",
						{"mod 'badmod'", "name must be a string"}},
				BadModCase{"foreign_prefix", "core.register_craftitem('other:x', {})\n",
						{"other:x", "must begin with 'badmod:'"}},
				BadModCase{"wrong_item_type",
						"core.register_item('badmod:x', {type = 'gadget'})\n",
						{"badmod:x", "unknown item type 'gadget'"}},
				BadModCase{"raw_without_name", "core.register_item_raw({})\n",
						{"name is a required string field"}},
				BadModCase{"globals_function_fails",
						"core.get_globals_to_transfer = function() error('no globals') end\n",
						{"in callback get_globals_to_transfer()", "no globals"}},
				BadModCase{"globals_with_userdata",
						"core.get_globals_to_transfer = function() return {newproxy(true)} end\n",
						{"userdata"}, true}),
		[](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace
{

TEST(ServerLuaStart, BuiltinNodesKeepTheEngineDefinitions)
{
	StonefieldServer s;
	s.start();
	NodeDefManager fresh;
	for (const char *name : {"unknown", "air", "ignore"}) {
		{
			ScriptCallGuard guard(&s.script());
			lua_State *L = s.script().getStack();
			push_content_features(L, fresh.get(name));
			lua_setglobal(L, "engine_def");
			push_content_features(L, s.server->getNodeDefManager()->get(name));
			lua_setglobal(L, "our_def");
		}
		s.run(R"(
			local keys = {}
			for k, v in pairs(engine_def) do
				if core.serialize(v) ~= core.serialize(our_def[k]) then
					keys[#keys + 1] = k
				end
			end
			for k in pairs(our_def) do
				if engine_def[k] == nil then keys[#keys + 1] = k end
			end
			table.sort(keys)
			differing = table.concat(keys, " ")
		)");
		// The Lua definition gives the groups, and no on_rightclick.
		EXPECT_EQ(s.eval("differing"), std::string(name) == "ignore" ? "" : "groups rightclickable")
				<< name;
		EXPECT_EQ(s.eval(std::string("core.registered_nodes['") + name + "'].name"), name);
	}
}

TEST(ServerLuaStart, GameLayerFunctions)
{
	StonefieldServer s;
	s.addWorldMod("layer", "sf_base", R"(
		core.register_on_player_hpchange(function(p, hp) return hp * 2 end, true)
		core.register_on_player_hpchange(function(p, hp) return hp + 1, true end, true)
		core.register_on_player_hpchange(function(p, hp) return 1000 end, true)
		core.register_on_player_hpchange(function(p, hp) heard = hp end)
		core.register_on_craft(function(item) return item .. "+" end)
		core.register_on_craft(function(item) end)
		core.register_craft_predict(function(item) return "predicted" end)
		core.register_entity("layer:ghost", {hp_max = 3})
		core.register_abm({label = "a", nodenames = {"sf_base:dirt"}, interval = 1,
			chance = 1, action = function() end})
		core.register_lbm({name = "layer:fix", nodenames = {"sf_base:sand"},
			action = function() end})
	)");
	s.start();
	struct Row
	{
		const char *expr;
		const char *expected;
	};
	const Row rows[] = {
			{"core.registered_on_player_hpchange(nil, -3, {})", "-5"},
			{"heard", "-5"},
			{"core.on_craft('sf_base:stone', nil, nil, nil)", "sf_base:stone+"},
			{"core.craft_predict('sf_base:stone', nil, nil, nil)", "predicted"},
			{"setmetatable({}, core.registered_entities['layer:ghost']).hp_max", "3"},
			{"core.registered_entities['layer:ghost'].mod_origin", "layer"},
			{"#core.registered_abms .. ' ' .. core.registered_abms[1].mod_origin", "1 layer"},
			{"#core.registered_lbms .. ' ' .. core.registered_lbms[1].name", "1 layer:fix"},
			{"core.format_chat_message('ann', 'hi %1 @name')", "<ann> hi %1 @name"},
			{"type(core.dynamic_media_callbacks)", "table"},
			{"(function() local shown, real = nil, core.show_formspec "
			 "core.show_formspec = function(...) shown = table.concat({...}, '|') end "
			 "core.close_formspec('ann', 'chest') core.show_formspec = real return shown end)()",
					"ann|chest|"},
			{"select('#', core.check_for_falling(vector.new(0, 0, 0)))", "0"},
			{"type(core.luaentities)", "table"},
			{"pcall(core.register_globalstep, 5)", "false"},
	};
	for (const Row &row : rows)
		EXPECT_EQ(s.eval(row.expr), row.expected) << row.expr;
}

} // namespace

namespace
{

// A value the packer can carry but only once (userdata with a packer) would
// reach the first async worker alone: the start refuses it, and the
// globals saved before stay.
TEST(ServerLuaStart, GlobalsWithPackableUserdataAreRefused)
{
	StonefieldServer s;
	s.start();
	{
		ScriptCallGuard guard(&s.script());
		register_box(s.script().getStack());
	}
	PackedValue *before = s.server->getLuaGlobalsData();
	ASSERT_NE(before, nullptr);
	s.run("core.get_globals_to_transfer = function() return {TestBox(2)} end");
	const int live = g_box_payloads_live;
	try {
		s.script().saveGlobals();
		ADD_FAILURE() << "userdata accepted";
	} catch (const LuaError &e) {
		EXPECT_NE(std::string(e.what()).find("returned userdata"), std::string::npos)
				<< e.what();
	}
	EXPECT_EQ(s.server->getLuaGlobalsData(), before);
	EXPECT_EQ(g_box_payloads_live, live) << "the refused payload was freed";
	EXPECT_EQ(s.eval("type(core.get_globals_to_transfer)"), "function");
}

} // namespace
