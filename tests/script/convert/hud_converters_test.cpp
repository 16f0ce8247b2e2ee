// HUD elements between Lua tables and their record: every field on add
// with its default, the element type's older field name, waypoint
// precision, clamps, single-field changes and what is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "script/convert/hud_converters.h"
#include "tests/script/lua/record_script.h"
#include "tests/support/log_capture.h"

using namespace vxtest;

namespace
{

std::string describe(const HudElement &e)
{
	std::ostringstream os;
	os << "type=" << e.type << " pos=" << vec2(e.position) << " name=" << e.name
	   << " scale=" << vec2(e.scale) << " text=" << e.text << " number=" << e.number
	   << " item=" << e.item << " dir=" << e.direction << " align=" << vec2(e.alignment)
	   << " offset=" << vec2(e.offset) << " world_pos=" << vec3(e.world_pos)
	   << " size=" << vec2(e.size) << " z=" << e.z_index << " text2=" << e.text2
	   << " style=" << e.style << " hideable=" << e.hideable;
	return os.str();
}

const std::string DEFAULTS = "type=1 pos=(0, 0) name= scale=(0, 0) text= number=0 item=0 dir=0 "
		"align=(0, 0) offset=(0, 0) world_pos=(0, 0, 0) size=(0, 0) z=0 text2= style=0 "
		"hideable=1";

// The defaults with some fields replaced ("z=0" -> "z=5").
std::string with(std::initializer_list<std::pair<const char *, const char *>> changes)
{
	std::string text = DEFAULTS;
	for (const auto &[from, to] : changes)
		text.replace(text.find(from), std::strlen(from), to);
	return text;
}

struct HudOutcome
{
	ConverterOutcome out;
	std::vector<std::string> warnings;
};

// The definition table is the second value on the stack, after the player.
HudOutcome add(lua_State *L, const std::string &table, HudElement &elem)
{
	LogCapture warnings(LL_WARNING);
	ConverterOutcome out = run_converter(L, table, [&](lua_State *L, int) {
		lua_pushvalue(L, 1);
		const int top = lua_gettop(L);
		try {
			read_hud_element(L, &elem);
		} catch (const LuaError &) {
			EXPECT_EQ(lua_gettop(L), top);
			lua_pop(L, 1);
			throw;
		}
		EXPECT_EQ(lua_gettop(L), top);
		lua_pop(L, 1);
		return describe(elem);
	});
	return {out, warnings.lines()};
}

// expr is {field name, new value}; they go to the third and fourth place.
HudOutcome change(lua_State *L, const std::string &expr, HudElement &elem)
{
	LogCapture warnings(LL_WARNING);
	ConverterOutcome out = run_converter(L, expr, [&](lua_State *L, int) {
		lua_pushnil(L);
		lua_rawgeti(L, 1, 1);
		lua_rawgeti(L, 1, 2);
		HudElementStat stat = HUD_STAT_POS;
		void *value = nullptr;
		bool changed = false;
		try {
			changed = read_hud_change(L, stat, &elem, &value);
		} catch (const LuaError &) {
			lua_settop(L, 1);
			throw;
		}
		lua_settop(L, 1);
		if (!changed)
			return std::string("unchanged");
		return "stat " + std::to_string(stat) + (value ? "" : " no value") + ": " +
				describe(elem);
	});
	return {out, warnings.lines()};
}

} // namespace

TEST(ReadHudElement, FieldsAndDefaults)
{
	DeprecationSetting setting("log");
	on_new_thread([] {
		RecordScript script;
		lua_State *L = script.getStack();
		struct Case
		{
			const char *table;
			std::string element;
			const char *error;
			const char *warning; // the start of each warning; "" none
		};
		const Case cases[] = {
			{"{}", DEFAULTS, "", ""},
			{"{type = 'Image'}", DEFAULTS, "", ""},
			{"{type = 'image', text = 'a.png', name = 'n', number = 7, style = 3}",
					with({{"type=1", "type=0"}, {"text=", "text=a.png"}, {"name=", "name=n"},
							{"number=0", "number=7"}, {"style=0", "style=3"}}),
					"", ""},
			{"{hud_elem_type = 'image'}", with({{"type=1", "type=0"}}), "",
					"Deprecated \"hud_elem_type\" field, use \"type\" instead."},
			// The same report as the case before, from the same place: not
			// repeated.
			{"{type = 'image', hud_elem_type = 'image'}", with({{"type=1", "type=0"}}), "", ""},
			{"{type = 'image', hud_elem_type = 'text'}", with({{"type=1", "type=0"}}), "",
					"Ambiguous HUD element fields \"type\" and \"hud_elem_type\", \"type\" will be used."},
			{"{type = 'waypoint', precision = 2}", with({{"type=1", "type=4"}, {"item=0", "item=3"}}),
					"", ""},
			{"{type = 'waypoint', item = 5}", with({{"type=1", "type=4"}, {"item=0", "item=11"}}),
					"", ""},
			{"{type = 'waypoint', precision = -1}", "", "Waypoint precision must be non-negative", ""},
			{"{type = 'text', item = 5}", with({{"item=0", "item=5"}}), "", ""},
			{"{z_index = 40000}", with({{"z=0", "z=32767"}}), "", ""},
			{"{z_index = -40000}", with({{"z=0", "z=-32768"}}), "", ""},
			{"{direction = 0, dir = 2}", with({{"dir=0", "dir=2"}}), "", ""},
			{"{direction = 1, dir = 2}", with({{"dir=0", "dir=1"}}), "", ""},
			{"{type = 'inventory'}", with({{"type=1", "type=3"}, {"align=(0, 0)", "align=(1, 1)"}}),
					"", ""},
			{"{type = 'inventory', alignment = {x = -1, y = 0}}",
					with({{"type=1", "type=3"}, {"align=(0, 0)", "align=(-1, 0)"}}), "", ""},
			{"{position = {x = 0.5, y = 1}, scale = {x = 2, y = 2}, size = {x = 3, y = 4}, "
			 "offset = {x = -5, y = 5}, world_pos = {x = 1, y = 2, z = 3}, text2 = 't2', "
			 "hideable = false}",
					with({{"pos=(0, 0)", "pos=(0.5, 1)"}, {"scale=(0, 0)", "scale=(2, 2)"},
							{"size=(0, 0)", "size=(3, 4)"}, {"offset=(0, 0)", "offset=(-5, 5)"},
							{"world_pos=(0, 0, 0)", "world_pos=(1, 2, 3)"},
							{"text2=", "text2=t2"}, {"hideable=1", "hideable=0"}}),
					"", ""},
			{"{type = 'statbar'}", with({{"type=1", "type=2"}}), "",
					"Deprecated usage of statbar without size!"},
			{"{type = 'statbar', size = {x = 24, y = 24}}",
					with({{"type=1", "type=2"}, {"size=(0, 0)", "size=(24, 24)"}}), "", ""},
			{"{position = {x = 1}}", "", "Invalid vector coordinate y (value is nil).", ""},
			{"{name = {}, number = 'x'}", DEFAULTS, "", ""},
		};
		for (const Case &c : cases) {
			SCOPED_TRACE(c.table);
			// Twice: once-only reports must stay once, each-time ones repeat.
			for (int round = 0; round < 2; round++) {
				HudElement elem;
				elem.name = "stale";
				const HudOutcome r = add(L, c.table, elem);
				EXPECT_TRUE(r.out.stack_kept);
				EXPECT_EQ(r.out.error, c.error);
				if (!*c.error) {
					EXPECT_EQ(r.out.value, c.element);
				}
				const bool once = std::string(c.warning).starts_with("Deprecated \"hud") ||
						std::string(c.warning).starts_with("Ambiguous");
				if (*c.warning && (round == 0 || !once)) {
					ASSERT_EQ(r.warnings.size(), 1u);
					EXPECT_TRUE(r.warnings[0].starts_with(c.warning)) << r.warnings[0];
				} else {
					EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
				}
			}
		}
	});
}

TEST(PushHudElement, WaypointPrecisionAndTheFullTable)
{
	RecordScript script;
	lua_State *L = script.getStack();
	HudElement waypoint;
	waypoint.type = HUD_ELEM_WAYPOINT;
	waypoint.item = 3;
	push_hud_element(L, &waypoint);
	EXPECT_EQ(describe_top(L),
			"{alignment={x=0, y=0}, dir=0, direction=0, hideable=true, item=3, name=\"\", "
			"number=0, offset={x=0, y=0}, position={x=0, y=0}, precision=2, scale={x=0, y=0}, "
			"size={x=0, y=0}, style=0, text=\"\", text2=\"\", type=\"waypoint\", "
			"world_pos={x=0, y=0, z=0}, z_index=0}");
	waypoint.item = 0;
	push_hud_element(L, &waypoint);
	lua_getfield(L, -1, "precision");
	EXPECT_EQ(lua_tointeger(L, -1), 10);
	lua_pop(L, 2);

	HudElement unnamed;
	unnamed.type = static_cast<HudElementType>(-1);
	unnamed.text = std::string("a\0b", 3);
	push_hud_element(L, &unnamed);
	lua_getfield(L, -1, "type");
	EXPECT_TRUE(lua_isnil(L, -1));
	lua_getfield(L, -2, "text");
	EXPECT_EQ(describe_top(L), "\"a\"");
	lua_pop(L, 2);

	// Pushed and added again, an element is the same.
	HudElement full;
	full.type = HUD_ELEM_STATBAR;
	full.position = v2f(0.5f, 1);
	full.name = "bar";
	full.text = "heart.png";
	full.number = 20;
	full.item = 40;
	full.direction = 1;
	full.alignment = v2f(-1, 1);
	full.offset = v2f(10, -20);
	full.world_pos = v3f(1, 2, 3);
	full.size = v2f(24, 24);
	full.z_index = -3;
	full.text2 = "empty.png";
	full.style = 2;
	full.hideable = false;
	push_hud_element(L, &full);
	lua_setglobal(L, "pushed");
	HudElement again;
	const HudOutcome r = add(L, "pushed", again);
	EXPECT_EQ(r.out.error, "");
	EXPECT_EQ(describe(again), describe(full));
}

TEST(ReadHudChange, OneFieldBySelector)
{
	RecordScript script;
	lua_State *L = script.getStack();
	struct Case
	{
		HudElementType type;
		const char *expr;
		std::string result;
		const char *error;
	};
	const Case cases[] = {
		{HUD_ELEM_TEXT, "{'pos', {x = 1, y = 2}}", "stat 0: " + with({{"pos=(0, 0)", "pos=(1, 2)"}}), ""},
		{HUD_ELEM_TEXT, "{'position', {x = 1, y = 2}}", "stat 0: " + with({{"pos=(0, 0)", "pos=(1, 2)"}}), ""},
		{HUD_ELEM_TEXT, "{'alignment', {x = -1, y = 1}}",
				"stat 7: " + with({{"align=(0, 0)", "align=(-1, 1)"}}), ""},
		{HUD_ELEM_TEXT, "{'world_pos', {x = 1, y = 2, z = 3}}",
				"stat 9: " + with({{"world_pos=(0, 0, 0)", "world_pos=(1, 2, 3)"}}), ""},
		{HUD_ELEM_WAYPOINT, "{'precision', 3}",
				"stat 5: " + with({{"type=1", "type=4"}, {"item=0", "item=4"}}), ""},
		{HUD_ELEM_WAYPOINT, "{'precision', -1}",
				"stat 5: " + with({{"type=1", "type=4"}, {"item=0", "item=0"}}), ""},
		{HUD_ELEM_WAYPOINT, "{'item', 3}",
				"stat 5: " + with({{"type=1", "type=4"}, {"item=0", "item=3"}}), ""},
		{HUD_ELEM_TEXT, "{'precision', 3}", "stat 5: " + with({{"item=0", "item=3"}}), ""},
		{HUD_ELEM_TEXT, "{'number', -1}", "stat 4: " + with({{"number=0", "number=4294967295"}}), ""},
		{HUD_ELEM_TEXT, "{'direction', 2.9}", "stat 6: " + with({{"dir=0", "dir=2"}}), ""},
		{HUD_ELEM_TEXT, "{'z_index', 40000}", "stat 11: " + with({{"z=0", "z=32767"}}), ""},
		{HUD_ELEM_TEXT, "{'z_index', -1.5}", "stat 11: " + with({{"z=0", "z=-1"}}), ""},
		{HUD_ELEM_TEXT, "{'text', 12}", "stat 3: " + with({{"text=", "text=12"}}), ""},
		{HUD_ELEM_TEXT, "{'text2', 'a\\0b'}", "stat 12: " + with({{"text2=", "text2=a"}}), ""},
		{HUD_ELEM_TEXT, "{'hideable', nil}", "stat 14: " + DEFAULTS, ""},
		{HUD_ELEM_TEXT, "{'hideable', false}", "stat 14: " + with({{"hideable=1", "hideable=0"}}), ""},
		{HUD_ELEM_TEXT, "{'style', 'x'}", "", "number expected, got string"},
		{HUD_ELEM_TEXT, "{'name', {}}", "", "string expected, got table"},
		{HUD_ELEM_TEXT, "{'size', 5}", "", "Invalid vector (expected table got number)."},
		{HUD_ELEM_TEXT, "{true, 1}", "", "string expected, got boolean"},
		{HUD_ELEM_TEXT, "{{}, 1}", "", "string expected, got table"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.expr);
		HudElement elem;
		elem.type = c.type;
		const HudOutcome r = change(L, c.expr, elem);
		EXPECT_TRUE(r.out.stack_kept);
		if (*c.error) {
			EXPECT_NE(r.out.error.find(c.error), std::string::npos) << r.out.error;
		} else {
			EXPECT_EQ(r.out.error, "");
			EXPECT_EQ(r.out.value, c.result);
		}
	}
}

TEST(ReadHudChange, UnknownFieldWarnsOncePerTextAndChangesNothing)
{
	on_new_thread([] {
		RecordScript script;
		lua_State *L = script.getStack();
		HudElement elem;
		size_t warned = 0;
		for (const char *expr : {"{'colour', 1}", "{'colour', 2}", "{'Pos', 1}"}) {
			const HudOutcome r = change(L, expr, elem);
			EXPECT_EQ(r.out.value, "unchanged");
			warned += r.warnings.size();
			for (const std::string &line : r.warnings)
				EXPECT_TRUE(line.starts_with("Unknown HUD stat type: ")) << line;
		}
		EXPECT_EQ(warned, 2u);
		EXPECT_EQ(describe(elem), DEFAULTS);
	});
}
