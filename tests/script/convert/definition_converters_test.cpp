// Item, tool, wear bar and node definitions between Lua tables and their
// records, as case tables through a real state: what each table gives, the
// warnings and errors it writes, and that every read leaves the stack as it
// found it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "script/convert/item_converters.h"
#include "script/convert/node_converters.h"
#include "tests/script/lua/converter_harness.h"
#include "tests/script/lua/record_script.h"
#include "tests/support/log_capture.h"

using namespace vxtest;

namespace
{

std::string join(const std::vector<std::string> &lines)
{
	std::string out;
	for (const std::string &line : lines)
		out += (out.empty() ? "" : " | ") + line;
	return out;
}

// Single precision as it was written: 1.4f as 1.4.
std::string fnum(float v)
{
	std::ostringstream os;
	os << std::setprecision(7) << v;
	return os.str();
}

// Times sorted: their order is the table traversal's.
std::string describe(const ToolCapabilities &c)
{
	std::string out = fnum(c.full_punch_interval) + " " + std::to_string(c.max_drop_level) +
			" " + std::to_string(c.punch_attack_uses) + " caps{";
	for (const auto &[name, cap] : c.groupcaps) {
		out += name + ":" + std::to_string(cap.maxlevel) + "/" + std::to_string(cap.uses) + "[";
		auto times = cap.times;
		std::sort(times.begin(), times.end());
		for (const auto &[level, time] : times)
			out += std::to_string(level) + "=" + fnum(time) + ";";
		out += "]";
	}
	out += "} dmg{";
	for (const auto &[name, rating] : c.damage_groups)
		out += name + "=" + std::to_string(rating) + ";";
	return out + "}";
}

std::string describe(const WearBarParams &p)
{
	std::string out = "blend " + std::to_string(p.blend) + " stops";
	for (const auto &[pos, color] : p.color_stops)
		out += " " + num(pos) + (std::signbit(pos) ? "(neg)" : "") + "=" + hex32(color.color);
	return out;
}

std::string describe(const ItemGroupList &groups)
{
	std::map<std::string, int> sorted(groups.begin(), groups.end());
	std::string out = "{";
	for (const auto &[name, rating] : sorted)
		out += name + "=" + std::to_string(rating) + ";";
	return out + "}";
}

std::string describe(const Pointabilities::TypeMap &map)
{
	std::map<std::string, int> sorted(map.begin(), map.end());
	std::string out = "{";
	for (const auto &[name, type] : sorted)
		out += name + "=" + std::to_string(type) + ";";
	return out + "}";
}

// What a test-only item registration does with a table, as the Lua API
// does it: a fresh record, the placement prediction preset and resolved.
struct ItemCase
{
	const char *table;
	std::function<std::string(const ItemDefinition &)> field;
	std::string expected; // the field as text, or the error text
	std::string warnings = "";
};

std::string touch(const ItemDefinition &d)
{
	const TouchInteraction &t = d.touch_interaction;
	return std::to_string(t.pointed_nothing) + std::to_string(t.pointed_node) +
			std::to_string(t.pointed_object);
}

std::string caps(const ItemDefinition &d)
{
	return d.tool_capabilities ? describe(*d.tool_capabilities) : "none";
}

std::string wear(const ItemDefinition &d)
{
	return d.wear_bar_params ? describe(*d.wear_bar_params) : "none";
}

} // namespace

TEST(ItemDefinitionReader, FieldsWarningsAndErrors)
{
	BuiltinScript script;
	lua_State *L = script.getStack();
	auto stack_max = [](const ItemDefinition &d) { return std::to_string(d.stack_max); };
	auto param2 = [](const ItemDefinition &d) {
		return d.place_param2 ? std::to_string(*d.place_param2) : "unset";
	};
	auto groups = [](const ItemDefinition &d) { return describe(d.groups); };
	auto pointab = [](const ItemDefinition &d) {
		if (!d.pointabilities)
			return std::string("none");
		return describe(d.pointabilities->nodes) + describe(d.pointabilities->node_groups) +
				describe(d.pointabilities->objects) +
				describe(d.pointabilities->object_groups);
	};
	const ItemCase cases[] = {
		{"{name = 'a'}", [](auto &d) { return std::to_string(d.type); }, "0",
				"Item a has unknown type \"\""},
		{"{name = 'a', type = 'bogus'}", [](auto &d) { return std::to_string(d.type); }, "0",
				"Item a has unknown type \"bogus\""},
		{"{name = 'a', type = 'tool'}", [](auto &d) { return std::to_string(d.type); }, "3"},
		{"{name = 'a', type = 'none', stack_max = 0}", stack_max, "1"},
		{"{name = 'a', type = 'none', stack_max = -5}", stack_max, "1"},
		{"{name = 'a', type = 'none', stack_max = 100000}", stack_max, "65535"},
		{"{name = 'a', type = 'none'}", stack_max, "99"},
		{"{name = 'a', type = 'none', place_param2 = 300}", param2, "255"},
		{"{name = 'a', type = 'none', place_param2 = -1}", param2, "0"},
		{"{name = 'a', type = 'none'}", param2, "unset"},
		// The hand rule.
		{"{type = 'none'}", caps, "1.4 1 0 caps{} dmg{}"},
		{"{name = 'a', type = 'none'}", caps, "none"},
		{"{type = 'none', tool_capabilities = {full_punch_interval = 0.5, max_drop_level = 3}}",
				caps, "0.5 3 0 caps{} dmg{}"},
		{"{name = 'a', type = 'none', wear_color = 'red'}", wear,
				"blend 0 stops 0=0xFFFF0000"},
		{"{name = 'a', type = 'none', wear_color = 'no such colour'}", wear,
				"blend 0 stops 0=0x00000000"},
		{"{name = 'a', type = 'none', wear_color = {color_stops = {[0.5] = 'blue'}, "
		 "blend = 'linear'}}",
				wear, "blend 1 stops 0.5=0xFF0000FF"},
		{"{name = 'a', type = 'none', touch_interaction = 'short_dig_long_place'}", touch,
				"111"},
		{"{name = 'a', type = 'none', touch_interaction = 'user'}", touch, "222"},
		{"{name = 'a', type = 'none', touch_interaction = 'sideways'}", touch, "222"},
		{"{name = 'a', type = 'none', touch_interaction = {pointed_node = "
		 "'short_dig_long_place'}}",
				touch, "212"},
		{"{name = 'a', type = 'none', touch_interaction = true}", touch,
				"invalid type for 'touch_interaction'"},
		{"{name = 'a', type = 'none', on_use = {}}",
				[](auto &d) { return std::to_string(d.usable); }, "0"},
		{"{name = 'a', type = 'none', on_use = function() end}",
				[](auto &d) { return std::to_string(d.usable); }, "1"},
		{"{name = 'a', type = 'none', groups = {a = 0, b = 2}}", groups, "{b=2;}"},
		{"{name = 'a', type = 'none', groups = {}}", groups, "{}"},
		{"{name = 'a', type = 'none'}", groups, "{keep=1;}"},
		{"{name = 'a', type = 'none', pointabilities = {nodes = {['group:leaves'] = "
		 "'blocking', ['x:stone'] = false}, objects = {['group:fleshy'] = true}}}",
				pointab, "{x:stone=0;}{leaves=2;}{}{fleshy=1;}"},
		{"{name = 'a', type = 'none', pointabilities = {nodes = {['x:stone'] = 3}}}", pointab,
				"Invalid pointable type"},
		{"{name = 'a', type = 'none', pointabilities = {nodes = {['x:stone'] = 'solid'}}}",
				pointab, "Invalid pointable type"},
		{"{name = 'a', type = 'none', wield_scale = {x = 1, y = 2, z = 3}}",
				[](auto &d) { return vec3(d.wield_scale); }, "(1, 2, 3)"},
		{"{name = 'a', type = 'none', wield_scale = {x = 1, z = 3}}",
				[](auto &d) { return vec3(d.wield_scale); }, "Invalid vector coordinate y"},
		{"{name = 'a', type = 'none', palette = 'p.png', color = '#00FF00', range = 7, "
		 "inventory_image = {name = 'inv.png'}, wield_image = 'w.png'}",
				[](auto &d) {
					return d.palette_image + " " + hex32(d.color.color) + " " + num(d.range) +
							" " + d.inventory_image.name + " " + d.wield_image.name;
				},
				"p.png 0xFF00FF00 7 inv.png w.png"},
		{"{name = 'a', type = 'none', sounds = {place = 'click', place_failed = {name = "
		 "'thud', gain = 0.5}}, sound = {punch_use = 'swing'}}",
				[](auto &d) {
					return d.sound_place.name + " " + d.sound_place_failed.name + "/" +
							num(d.sound_place_failed.gain) + " " + d.sound_use.name + " [" +
							d.sound_use_air.name + "]";
				},
				"click thud/0.5 swing []"},
		// A wrongly typed field is ignored (and logged as an error line).
		{"{name = 'a', type = 'none', description = {}, stack_max = 'many'}",
				[](auto &d) { return d.description + "/" + std::to_string(d.stack_max); },
				"/99"},
		// Placement prediction as the registration resolves it.
		{"{name = 'a', type = 'node'}", [](auto &d) { return d.node_placement_prediction; },
				"a"},
		{"{name = 'a', type = 'craft'}", [](auto &d) { return d.node_placement_prediction; },
				""},
		{"{name = 'a', type = 'node', node_placement_prediction = 'b'}",
				[](auto &d) { return d.node_placement_prediction; }, "b"},
	};
	for (const ItemCase &c : cases) {
		SCOPED_TRACE(c.table);
		LogCapture warnings(LL_WARNING);
		ItemDefinition def;
		def.reset();
		def.groups["keep"] = 1;
		def.node_placement_prediction = "__default";
		const ConverterOutcome out = run_converter(L, c.table, [&](lua_State *L, int index) {
			read_item_definition(L, index, def);
			if (def.node_placement_prediction == "__default")
				def.node_placement_prediction = def.type == ITEM_NODE ? def.name : "";
			return std::string();
		});
		EXPECT_TRUE(out.stack_kept);
		if (out.error.empty())
			EXPECT_EQ(c.field(def), c.expected);
		else
			EXPECT_NE(out.error.find(c.expected), std::string::npos) << out.error;
		EXPECT_EQ(join(warnings.lines()), c.warnings);
	}
}

TEST(ItemDefinitionReader, NonStringGroupKeyIsAnArgumentError)
{
	BuiltinScript script;
	lua_State *L = script.getStack();
	const char *tables[] = {
		"{name = 'a', type = 'none', groups = {[1] = 2}}",
		"{name = 'a', type = 'none', groups = {a = 'lots'}}",
		"{name = 'a', type = 'none', sounds = 'click'}",
		"{name = 'a', type = 'none', pointabilities = {nodes = {[5] = true}}}",
	};
	for (const char *table : tables) {
		SCOPED_TRACE(table);
		ItemDefinition def;
		const ConverterOutcome out = run_converter(L, table, [&](lua_State *L, int index) {
			read_item_definition(L, index, def);
			return std::string();
		});
		EXPECT_NE(out.error.find("bad argument"), std::string::npos) << out.error;
	}
}

TEST(ToolCapabilitiesReader, CasesAndMessages)
{
	BuiltinScript script;
	lua_State *L = script.getStack();
	const std::string maxwear_warning =
			"Field \"maxwear\" is deprecated; replace with uses=1/maxwear";
	struct Case
	{
		const char *table;
		std::string expected;
		std::string warnings = "";
	};
	const Case cases[] = {
		{"{}", "1.4 1 0 caps{} dmg{}"},
		{"{groupcaps = {crumbly = {times = {[1] = 1.5, [2] = 0.5}}}}",
				"1.4 1 0 caps{crumbly:1/20[1=1.5;2=0.5;]} dmg{}"},
		{"{groupcaps = {crumbly = {uses = 5, maxwear = 0.1}}}",
				"1.4 1 0 caps{crumbly:1/10[]} dmg{}", maxwear_warning},
		{"{groupcaps = {crumbly = {maxwear = 0}}}", "1.4 1 0 caps{crumbly:1/0[]} dmg{}",
				maxwear_warning},
		{"{groupcaps = {crumbly = {maxwear = 0.3, maxlevel = 3}}}",
				"1.4 1 0 caps{crumbly:3/3[]} dmg{}", maxwear_warning},
		{"{groupcaps = {crumbly = 5, snappy = {uses = 7}}}", "1.4 1 0 caps{snappy:1/7[]} dmg{}"},
		{"{groupcaps = {crumbly = {times = 'fast'}}}", "1.4 1 0 caps{crumbly:1/20[]} dmg{}"},
		{"{damage_groups = {fleshy = 70000}}", "1.4 1 0 caps{} dmg{fleshy=4464;}"},
		{"{full_punch_interval = 0.25, max_drop_level = 2, punch_attack_uses = 30}",
				"0.25 2 30 caps{} dmg{}"},
		{"{full_punch_interval = 'slow'}", "1.4 1 0 caps{} dmg{}"},
		{"{groupcaps = {[1] = {}}}", "bad argument"},
		{"{groupcaps = {crumbly = {times = {[1] = 'x'}}}}", "bad argument"},
		{"{damage_groups = {fleshy = {}}}", "bad argument"},
		{"5", "bad argument"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.table);
		LogCapture warnings(LL_WARNING);
		const ConverterOutcome out = run_converter(L, c.table, [](lua_State *L, int index) {
			return describe(read_tool_capabilities(L, index));
		});
		EXPECT_TRUE(out.stack_kept);
		if (out.error.empty())
			EXPECT_EQ(out.value, c.expected);
		else
			EXPECT_NE(out.error.find(c.expected), std::string::npos) << out.error;
		EXPECT_EQ(join(warnings.lines()), c.warnings);
	}
}

TEST(WearBarReader, CasesAndErrors)
{
	BuiltinScript script;
	lua_State *L = script.getStack();
	const std::pair<const char *, std::string> cases[] = {
		{"{color_stops = {[0] = 'red', [1] = '#00FF00'}, blend = 'linear'}",
				"blend 1 stops 0=0xFFFF0000 1=0xFF00FF00"},
		{"{color_stops = {[0] = 'red'}}", "blend 0 stops 0=0xFFFF0000"},
		{"{color_stops = {[-0.0] = 'red'}}", "blend 0 stops 0=0xFFFF0000"},
		{"{color_stops = {[-2^-151] = 'red'}}", "blend 0 stops -0(neg)=0xFFFF0000"},
		{"{color_stops = {[1 + 2^-25] = 'red'}}", "blend 0 stops 1=0xFFFF0000"},
		{"{color_stops = {[1.5] = 'red'}}", "Wear bar color stop key out of range"},
		{"{color_stops = {[-0.01] = 'red'}}", "Wear bar color stop key out of range"},
		{"{color_stops = {[0] = 'red'}, blend = 'smooth'}", "Invalid wear bar color blend mode"},
		{"{}", "color_stops must be a table"},
		{"{color_stops = 'red'}", "color_stops must be a table"},
		{"true", "Expected wear bar color table or colorstring"},
		{"0xFF00FF00", "blend 0 stops 0=0xFF00FF00"},
		{"'red'", "blend 0 stops 0=0xFFFF0000"},
		{"'nothing'", "blend 0 stops 0=0x00000000"},
		{"{color_stops = {a = 'red'}}", "bad argument"},
	};
	for (const auto &[table, expected] : cases) {
		SCOPED_TRACE(table);
		const ConverterOutcome out = run_converter(L, table, [](lua_State *L, int index) {
			return describe(read_wear_bar_params(L, index));
		});
		EXPECT_TRUE(out.stack_kept);
		if (out.error.empty())
			EXPECT_EQ(out.value, expected);
		else
			EXPECT_NE(out.error.find(expected), std::string::npos) << out.error;
	}
}

namespace
{

std::string tile_names(const TileDef (&tiles)[6])
{
	std::string out;
	for (const TileDef &t : tiles)
		out += "[" + t.name + "]";
	return out;
}

struct NodeCase
{
	const char *table;
	std::function<std::string(const ContentFeatures &)> field;
	std::string expected;
	std::string warnings = "";
};

} // namespace

TEST(NodeDefinitionReader, FieldsAndWarnings)
{
	BuiltinScript script;
	lua_State *L = script.getStack();
	auto drawtype = [](const ContentFeatures &f) { return std::to_string(f.drawtype); };
	auto scale = [](const ContentFeatures &f) { return num(f.visual_scale); };
	auto tiles = [](const ContentFeatures &f) { return tile_names(f.tiledef); };
	auto special = [](const ContentFeatures &f) { return tile_names(f.tiledef_special); };
	auto light = [](const ContentFeatures &f) { return std::to_string(f.light_source); };
	auto alpha = [](const ContentFeatures &f) { return std::to_string(f.alpha); };
	auto sides = [](const ContentFeatures &f) { return std::to_string(f.connect_sides); };
	auto moves = [](const ContentFeatures &f) {
		return std::to_string(f.liquid_move_physics) + " " + std::to_string(f.move_resistance);
	};
	const std::string dt = "drawtype = 'normal', paramtype = 'none', paramtype2 = 'none', "
			"liquidtype = 'none'";
	auto t = [&](const std::string &fields) {
		return "{name = 'n', " + dt + (fields.empty() ? "" : ", " + fields) + "}";
	};
	// Tables are built once so the cases below can point at their text.
	const std::vector<std::string> tables = {
		"{name = 'n', paramtype = 'none', paramtype2 = 'none', liquidtype = 'none'}", // 0
		t("drawtype = 'plantlike', visual_scale = 2"), // 1
		t("visual_scale = 2"), // 2
		t("tiles = {'a', 'b'}"), // 3
		t("tiles = {'1', '2', '3', '4', '5', '6', '7', '8'}"), // 4
		t("tiles = {}"), // 5
		t("special_tiles = {'a', 'b'}"), // 6
		t("light_source = 15"), // 7
		t("light_source = 300"), // 8
		t("light_source = -1"), // 9
		t("light_source = 14"), // 10
		t("connect_sides = {'top', 'left'}"), // 11
		t("connect_sides = {'top', 'up'}"), // 12
		t("use_texture_alpha = 'opaque', drawtype = 'glasslike'"), // 13
		t("use_texture_alpha = 'shiny', drawtype = 'glasslike'"), // 14
		t("paramtype = 'light'"), // 15
		t("liquidtype = 'source'"), // 16
		t("liquidtype = 'source', liquid_move_physics = 1"), // 17
		t("liquid_viscosity = 3"), // 18
		t("liquid_viscosity = 3, move_resistance = 0"), // 19
		t("palette = 'p.png', paramtype2 = 'color'"), // 20
		t("palette = 'p.png', paramtype2 = 'facedir'"), // 21
		t("drawtype = 'cubic'"), // 22
		t("paramtype = 'dark'"), // 23
		t("paramtype2 = 'spin'"), // 24
		t("liquidtype = 'gas'"), // 25
		t("connects_to = {'group:wood', {}, 5, true, 'x'}"), // 26
		t("connect_sides = {'top', false, 'left'}"), // 27
		t("groups = {a = 0, cracky = 3}"), // 28
		t(""), // 29
		t("pointable = 'blocking', walkable = false"), // 30
		t("pointable = 'sometimes'"), // 31
		t("tiles = 'single.png', walkable = 'no', liquid_range = {}, node_box = 5"), // 32
		t("waving = 300, drowning = -1, damage_per_second = 7, sounds = {dig = 'chop'}"), // 33
	};
	const std::string extraneous_prefix = "Ignoring extraneous tiles";
	const NodeCase cases[] = {
		{tables[0].c_str(), drawtype, "0", "Node n has unknown drawtype \"\""},
		{tables[1].c_str(), scale, "2"},
		{tables[2].c_str(), scale, "1",
				"Node n specifies visual_scale, but the selected drawtype does not support it."},
		{tables[3].c_str(), tiles, "[a][b][b][b][b][b]"},
		{tables[4].c_str(), tiles, "[1][2][3][4][5][6]", "Ignoring extraneous tiles"},
		{tables[5].c_str(), tiles, "[][][][][][]"},
		{tables[6].c_str(), special, "[a][b][][][][]"},
		{tables[7].c_str(), light, "14",
				"Node n had greater light_source than 14, it was reduced."},
		// 300 is 44 in a byte, beyond the light banks: reduced like any other.
		{tables[8].c_str(), light, "14",
				"Node n had greater light_source than 14, it was reduced."},
		{tables[9].c_str(), light, "14",
				"Node n had greater light_source than 14, it was reduced."},
		{tables[10].c_str(), light, "14"},
		{tables[11].c_str(), sides, "34"},
		{tables[12].c_str(), sides, "2", "Unknown value for \"connect_sides\": up"},
		{tables[13].c_str(), alpha, "2"},
		{tables[14].c_str(), alpha, "1"},
		{tables[15].c_str(), [](auto &f) { return std::to_string(f.light_propagates); }, "1"},
		{tables[16].c_str(), moves, "1 0"},
		{tables[17].c_str(), moves, "0 0"},
		{tables[18].c_str(), moves, "0 3"},
		{tables[19].c_str(), moves, "0 0"},
		{tables[20].c_str(), [](auto &f) { return f.palette_name; }, "p.png"},
		{tables[21].c_str(), [](auto &f) { return f.palette_name; }, "p.png",
				"Node n has a palette, but not a suitable paramtype2."},
		{tables[22].c_str(), drawtype, "0", "Node n has unknown drawtype \"cubic\""},
		{tables[23].c_str(), [](auto &f) { return std::to_string(f.paramtype); }, "0",
				"Node n has unknown paramtype \"dark\""},
		{tables[24].c_str(), [](auto &f) { return std::to_string(f.paramtype2); }, "0",
				"Node n has unknown paramtype2 \"spin\""},
		{tables[25].c_str(), [](auto &f) { return std::to_string(f.liquidtype); }, "0",
				"Node n has unknown liquidtype \"gas\""},
		{tables[26].c_str(),
				[](auto &f) {
					std::string out;
					for (const std::string &n : f.connects_to)
						out += n + ";";
					return out;
				},
				"group:wood;5;x;", "Unknown value for \"connects_to\": table"},
		{tables[27].c_str(), sides, "34", "Unknown value for \"connect_sides\": boolean"},
		{tables[28].c_str(), [](auto &f) { return describe(f.groups); }, "{cracky=3;}"},
		{tables[29].c_str(), [](auto &f) { return describe(f.groups); }, "{dig_immediate=2;}"},
		{tables[30].c_str(),
				[](auto &f) {
					return std::to_string(f.pointable) + std::to_string(f.walkable);
				},
				"20"},
		{tables[31].c_str(), [](auto &) { return std::string(); }, "Invalid pointable type"},
		// Wrongly typed fields keep their defaults and refuse nothing.
		{tables[32].c_str(),
				[](auto &f) {
					return tile_names(f.tiledef) + std::to_string(f.walkable) +
							std::to_string(f.liquid_range) + std::to_string(f.node_box.type);
				},
				"[][][][][][]180"},
		{tables[33].c_str(),
				[](auto &f) {
					return std::to_string(f.waving) + " " + std::to_string(f.drowning) + " " +
							std::to_string(f.damage_per_second) + " " + f.sound_dig.name +
							" [" + f.sound_dug.name + "]";
				},
				"44 255 7 chop []"},
	};
	for (const NodeCase &c : cases) {
		SCOPED_TRACE(c.table);
		LogCapture warnings(LL_WARNING);
		ContentFeatures f;
		const ConverterOutcome out = run_converter(L, c.table, [&](lua_State *L, int index) {
			read_content_features(L, f, index);
			return std::string();
		});
		EXPECT_TRUE(out.stack_kept);
		if (out.error.empty())
			EXPECT_EQ(c.field(f), c.expected);
		else
			EXPECT_NE(out.error.find(c.expected), std::string::npos) << out.error;
		// The extraneous-tiles report carries its script position.
		std::vector<std::string> lines = warnings.lines();
		for (std::string &line : lines) {
			if (line.starts_with(extraneous_prefix))
				line = extraneous_prefix;
		}
		EXPECT_EQ(join(lines), c.warnings);
	}
}

TEST(NodeDefinitionReader, DeprecatedAlphaForms)
{
	DeprecationSetting setting("log");
	vxtest::on_new_thread([] {
		BuiltinScript script;
		lua_State *L = script.getStack();
		struct Case
		{
			const char *table;
			int alpha;
			const char *report; // the start of the one deprecation report
		};
		const Case cases[] = {
			{"{name = 'n', drawtype = 'normal', use_texture_alpha = true}", ALPHAMODE_CLIP,
					"Field \"use_texture_alpha\" on node n: Boolean values are deprecated; use "
					"the new choices instead."},
			{"{name = 'n', drawtype = 'glasslike', use_texture_alpha = true}", ALPHAMODE_BLEND,
					"Field \"use_texture_alpha\" on node n: Boolean values are deprecated;"},
			{"{name = 'n', drawtype = 'glasslike', use_texture_alpha = false}", ALPHAMODE_CLIP,
					"Field \"use_texture_alpha\" on node n: Boolean values are deprecated;"},
			{"{name = 'n', drawtype = 'normal', alpha = 255}", ALPHAMODE_OPAQUE,
					"Field \"alpha\" on node n is obsolete, only limited compatibility "
					"provided; replaced by \"use_texture_alpha\"."},
			{"{name = 'n', drawtype = 'normal', alpha = 160}", ALPHAMODE_BLEND,
					"Field \"alpha\" on node n is obsolete"},
		};
		for (const Case &c : cases) {
			SCOPED_TRACE(c.table);
			LogCapture warnings(LL_WARNING);
			ContentFeatures f;
			const std::string table = std::string(c.table).insert(1,
					"paramtype = 'none', paramtype2 = 'none', liquidtype = 'none', ");
			const ConverterOutcome out = run_converter(L, table, [&](lua_State *L, int index) {
				read_content_features(L, f, index);
				return std::string();
			});
			EXPECT_TRUE(out.stack_kept);
			EXPECT_EQ(out.error, "");
			EXPECT_EQ(f.alpha, c.alpha);
			const std::vector<std::string> lines = warnings.lines();
			ASSERT_EQ(lines.size(), 1u) << join(lines);
			EXPECT_TRUE(lines[0].starts_with(c.report)) << lines[0];
		}
	});
}

TEST(NodeDefinitionReader, LiquidMovePhysicsOfWrongTypeIsAnError)
{
	BuiltinScript script;
	lua_State *L = script.getStack();
	LogCapture errors(LL_ERROR);
	ContentFeatures f;
	const ConverterOutcome out = run_converter(L,
			"{name = 'n', drawtype = 'liquid', liquidtype = 'source', liquid_move_physics = 1}",
			[&](lua_State *L, int index) {
				read_content_features(L, f, index);
				return std::string();
			});
	EXPECT_EQ(out.error, "");
	EXPECT_FALSE(f.liquid_move_physics);
	EXPECT_EQ(join(errors.lines()), "Field \"liquid_move_physics\": Invalid type!");
}

// Huge arrays and maps: read in time linear in their entries, reported once.
TEST(NodeDefinitionReader, HugeTablesAreReadOnceAndReportedOnce)
{
	vxtest::on_new_thread([] {
		BuiltinScript script;
		lua_State *L = script.getStack();
		script.run(R"(
			big = {name = 'n', drawtype = 'normal', paramtype = 'none', paramtype2 = 'none',
				liquidtype = 'none', tiles = {}, groups = {}, connects_to = {}}
			for i = 1, 100000 do
				big.tiles[i] = 't' .. i
				big.groups['g' .. i] = i
				big.connects_to[i] = (i % 2 == 0) and ('c' .. i) or {}
			end
		)");
		LogCapture warnings(LL_WARNING);
		ContentFeatures f;
		const ConverterOutcome out = run_converter(L, "big", [&](lua_State *L, int index) {
			read_content_features(L, f, index);
			return std::string();
	});
	EXPECT_EQ(out.error, "");
	EXPECT_TRUE(out.stack_kept);
	EXPECT_EQ(f.tiledef[5].name, "t6");
	EXPECT_EQ(f.groups.size(), 100000u);
	EXPECT_EQ(f.connects_to.size(), 50000u);
	const std::vector<std::string> lines = warnings.lines();
	ASSERT_EQ(lines.size(), 2u) << join(lines);
	EXPECT_TRUE(lines[0].starts_with("Ignoring extraneous tiles"));
	EXPECT_EQ(lines[1], "Unknown value for \"connects_to\": table");
	});
}
