// Tiles, tile animations, node boxes, sound references and sound play
// parameters between Lua tables and their records, as case tables through
// a real state.
#include <gtest/gtest.h>

#include <thread>

#include "script/convert/sound_converters.h"
#include "script/convert/tile_converters.h"
#include "script/lua/object_ref.h"
#include "tests/script/lua/converter_harness.h"
#include "tests/support/log_capture.h"
#include "world/common/serveractiveobject.h"

using namespace vxtest;

namespace
{

std::string describe(const TileAnimationParams &a)
{
	switch (a.type) {
	case TAT_VERTICAL_FRAMES:
		return "frames " + std::to_string(a.vertical_frames.aspect_w) + "x" +
				std::to_string(a.vertical_frames.aspect_h) + " " + num(a.vertical_frames.length);
	case TAT_SHEET_2D:
		return "sheet " + std::to_string(a.sheet_2d.frames_w) + "x" +
				std::to_string(a.sheet_2d.frames_h) + " " + num(a.sheet_2d.frame_length);
	default:
		return "none";
	}
}

// name, backface culling and the two tileable flags, colour, alignment,
// scale, animation.
std::string describe(const TileDef &t)
{
	return "'" + t.name + "' " + std::to_string(t.backface_culling) +
			std::to_string(t.tileable_horizontal) + std::to_string(t.tileable_vertical) + " " +
			(t.has_color ? hex32(t.color.color) : "-") + "/" + hex32(t.color.color) +
			" align " + std::to_string(t.align_style) + " scale " + std::to_string(t.scale) +
			" " + describe(t.animation);
}

std::string boxes(const std::vector<aabb3f> &list)
{
	std::string out;
	for (const aabb3f &b : list)
		out += box(b) + ";";
	return out;
}

std::string describe(const NodeBox &b)
{
	std::string out = "type " + std::to_string(b.type) + " fixed " + boxes(b.fixed);
	if (!b.connected)
		return out + " unconnected";
	static const char *names[14] = {"top", "bottom", "front", "left", "back", "right",
			"d_top", "d_bottom", "d_front", "d_left", "d_back", "d_right", "d", "d_sides"};
	const auto lists = b.connected->lists();
	for (size_t i = 0; i < lists.size(); i++) {
		if (!lists[i]->empty())
			out += std::string(" ") + names[i] + " " + boxes(*lists[i]);
	}
	return out;
}

std::string describe(const SoundSpec &s)
{
	return "'" + s.name + "' gain " + num(s.gain) + " fade " + num(s.fade) + " pitch " +
			num(s.pitch) + " start " + num(s.start_time) + (s.loop ? " loop" : "");
}

std::string describe(const ServerPlayingSound &p)
{
	return describe(p.spec) + " | kind " + std::to_string(static_cast<int>(p.type)) +
			" gain " + num(p.gain) + " hear " + num(p.max_hear_distance) + " pos " +
			vec3(p.pos) + " object " + std::to_string(p.object) + " to '" + p.to_player +
			"' not '" + p.exclude_player + "'";
}

Converter tile(u8 drawtype, bool special)
{
	return [=](lua_State *L, int i) { return describe(read_tiledef(L, i, drawtype, special)); };
}

const std::map<std::string, Converter> &tile_sound_converters()
{
	static const std::map<std::string, Converter> table = {
		{"tile normal", tile(NDT_NORMAL, false)},
		{"tile plantlike", tile(NDT_PLANTLIKE, false)},
		{"tile firelike", tile(NDT_FIRELIKE, false)},
		{"tile liquid", tile(NDT_LIQUID, false)},
		{"tile mesh", tile(NDT_MESH, false)},
		{"tile rooted", tile(NDT_PLANTLIKE_ROOTED, false)},
		{"tile rooted special", tile(NDT_PLANTLIKE_ROOTED, true)},
		{"tile then push",
				[](lua_State *L, int i) {
					push_tiledef(L, read_tiledef(L, i, NDT_NORMAL, false));
					return describe_top(L);
				}},
		{"animation",
				[](lua_State *L, int i) { return describe(read_animation_definition(L, i)); }},
		{"nodebox", [](lua_State *L, int i) { return describe(read_nodebox(L, i)); }},
		{"nodebox walls",
				[](lua_State *L, int i) {
					const NodeBox b = read_nodebox(L, i);
					return box(b.wall_top) + " " + box(b.wall_bottom) + " " + box(b.wall_side);
				}},
		{"nodebox then push",
				[](lua_State *L, int i) {
					push_nodebox(L, read_nodebox(L, i));
					return describe_top(L);
				}},
		{"sound",
				[](lua_State *L, int i) {
					SoundSpec spec("old", 0.75f, false, 0.25f, 1.5f);
					read_simplesoundspec(L, i, spec);
					return describe(spec);
				}},
		{"sound then push",
				[](lua_State *L, int i) {
					SoundSpec spec;
					read_simplesoundspec(L, i, spec);
					push_simplesoundspec(L, spec);
					return describe_top(L);
				}},
		{"play",
				[](lua_State *L, int i) {
					ServerPlayingSound params;
					read_server_sound_params(L, i, params);
					return describe(params);
				}},
	};
	return table;
}

struct TileSoundCase
{
	const char *converter;
	const char *lua_value;
	std::string expected;
};

void run_tile_sound_cases(lua_State *L, const std::vector<TileSoundCase> &cases)
{
	for (const TileSoundCase &c : cases) {
		SCOPED_TRACE(std::string(c.converter) + " of " + c.lua_value);
		const ConverterOutcome out = run_converter(L, c.lua_value, tile_sound_converters().at(c.converter));
		EXPECT_EQ(out.error.empty() ? out.value : out.error, c.expected);
		EXPECT_TRUE(out.stack_kept);
	}
}

const std::string WHITE = "-/0xFFFFFFFF";

class TestObject : public ServerActiveObject
{
public:
	std::string getDescription() override { return "test object"; }
	u8 getType() const override { return 0; }
	void getStaticData(std::string *result) const override { result->clear(); }
	bool getCollisionBox(core::aabbox3d<f32> *) const override { return false; }
	bool collideWithObjects() const override { return false; }
	ServerActiveObject *getParent() const override { return nullptr; }
};

// A userdata as the object API makes it: one ObjectRef pointer under the
// metatable "ObjectRef"; null once the object is gone.
void push_object_ref(lua_State *L, ObjectRef *ref)
{
	*static_cast<ObjectRef **>(lua_newuserdata(L, sizeof(ObjectRef *))) = ref;
	luaL_newmetatable(L, ObjectRef::className);
	lua_setmetatable(L, -2);
}

} // namespace

TEST(TileConverters, Tiles)
{
	BuiltinScript script;
	run_tile_sound_cases(script.getStack(), {
		// Default flags by drawtype and special-ness.
		{"tile normal", "'a.png'", "'a.png' 111 " + WHITE + " align 0 scale 0 none"},
		{"tile plantlike", "'a.png'", "'a.png' 000 " + WHITE + " align 0 scale 0 none"},
		{"tile firelike", "'a.png'", "'a.png' 000 " + WHITE + " align 0 scale 0 none"},
		{"tile liquid", "'a.png'", "'a.png' 011 " + WHITE + " align 0 scale 0 none"},
		{"tile mesh", "{name = 'm.png'}", "'m.png' 011 " + WHITE + " align 0 scale 0 none"},
		{"tile rooted", "'a.png'", "'a.png' 111 " + WHITE + " align 0 scale 0 none"},
		{"tile rooted special", "'a.png'", "'a.png' 000 " + WHITE + " align 0 scale 0 none"},
		{"tile normal", "5", "'5' 111 " + WHITE + " align 0 scale 0 none"},
		{"tile normal", "nil", "'' 111 " + WHITE + " align 0 scale 0 none"},
		{"tile plantlike", "{name = 'p.png', backface_culling = true, tileable_vertical = true}",
				"'p.png' 101 " + WHITE + " align 0 scale 0 none"},
		{"tile normal", "{name = 'x', backface_culling = 1}",
				"'x' 111 " + WHITE + " align 0 scale 0 none"},
		{"tile normal", "{name = 'x', align_style = 'World', scale = 300}",
				"'x' 111 " + WHITE + " align 0 scale 44 none"},
		{"tile normal", "{name = 'x', align_style = 'world'}",
				"'x' 111 " + WHITE + " align 1 scale 0 none"},
		{"tile normal", "{name = 'x', align_style = 'user'}",
				"'x' 111 " + WHITE + " align 2 scale 0 none"},
		{"tile normal", "{name = 'x', color = 'nocolour'}",
				"'x' 111 " + WHITE + " align 0 scale 0 none"},
		{"tile normal", "{name = 'x', color = '#FF000080'}",
				"'x' 111 0x80FF0000/0x80FF0000 align 0 scale 0 none"},
		{"tile normal", "{name = 'x', color = {r = 1, g = 2, b = 3}}",
				"'x' 111 0xFF010203/0xFF010203 align 0 scale 0 none"},
		{"tile normal", "{name = 'x', color = {r = 1}}",
				"Invalid color component G (value is nil)."},
		{"tile normal", "{name = 'n.png', image = 'i.png'}",
				"'i.png' 111 " + WHITE + " align 0 scale 0 none"},
		// Animations.
		{"tile normal", "{name = 'x', animation = {type = 'vertical_frames'}}",
				"'x' 111 " + WHITE + " align 0 scale 0 frames 16x16 1"},
		{"animation", "{type = 'vertical_frames', aspect_w = 8, length = 2.5}", "frames 8x16 2.5"},
		{"animation", "{type = 'sheet_2d', frames_w = 4, frames_h = 2, frame_length = 0.5}",
				"sheet 4x2 0.5"},
		{"animation", "{type = 'sheet_2d'}", "sheet 0x0 0"},
		{"animation", "{type = 'spinning', aspect_w = 4}", "none"},
		{"animation", "'vertical_frames'", "none"},
		// Pushing back: no texture gives nil.
		{"tile then push", "true", "nil"},
		{"tile then push", "''", "nil"},
		{"tile then push",
				"{name = 'x', color = '#102030', align_style = 'world', scale = 2, "
				"animation = {type = 'sheet_2d', frames_w = 4, frames_h = 2, frame_length = 0.5}}",
				"{align_style=\"world\", animation={frame_length=0.5, frames_h=2, frames_w=4, "
				"type=\"sheet_2d\"}, backface_culling=true, color={a=255, b=48, g=32, r=16}, "
				"name=\"x\", scale=2, tileable_horizontal=true, tileable_vertical=true}"},
		{"tile then push", "{name = 'y', animation = {type = 'vertical_frames'}}",
				"{align_style=\"node\", animation={aspect_h=16, aspect_w=16, length=1, "
				"type=\"vertical_frames\"}, backface_culling=true, name=\"y\", scale=0, "
				"tileable_horizontal=true, tileable_vertical=true}"},
	});
}

TEST(TileConverters, InvalidTileTypeIsLogged)
{
	BuiltinScript script;
	LogCapture errors(LL_ERROR);
	const ConverterOutcome out =
			run_converter(script.getStack(), "true", tile_sound_converters().at("tile normal"));
	EXPECT_EQ(out.value, "'' 111 " + WHITE + " align 0 scale 0 none");
	EXPECT_EQ(errors.lines(),
			(std::vector<std::string>{"TileDef: Invalid type! (expected string or table)"}));
}

TEST(TileConverters, ImageFieldIsReportedAsDeprecated)
{
	DeprecationSetting setting("log");
	std::thread([] {
		LogCapture warnings(LL_WARNING);
		BuiltinScript script;
		lua_State *L = script.getStack();
		lua_pushcfunction(L, [](lua_State *L) -> int {
			lua_pushstring(L, read_tiledef(L, 1, NDT_NORMAL, false).name.c_str());
			return 1;
		});
		lua_setglobal(L, "read_tile");
		// As a registration function of the built-in layer calls it: the
		// position reported is the mod's call of that function.
		script.run("local function register(def) local name = read_tile(def) return name end\n"
				   "for i = 1, 2 do\n  name = register({name = 'n', image = 'i'})\nend");
		EXPECT_EQ(script.eval("name"), "i");
		// Every time, with the script's position.
		EXPECT_EQ(warnings.lines(),
				(std::vector<std::string>(2,
						"Field \"image\" on TileDef is deprecated, use \"name\" instead. "
						"(at test:3)")));
	}).join();
}

TEST(TileConverters, NodeBoxes)
{
	BuiltinScript script;
	const std::string fixed = "(-5, -5, -5)-(5, 0, 5);";
	run_tile_sound_cases(script.getStack(), {
		{"nodebox", "nil", "type 0 fixed  unconnected"},
		{"nodebox", "{type = 'fixed', fixed = {-0.5, -0.5, -0.5, 0.5, 0, 0.5}}",
				"type 1 fixed " + fixed + " unconnected"},
		{"nodebox", "{type = 'fixed', fixed = {{-0.5, -0.5, -0.5, 0.5, 0, 0.5}, "
				"{0.5, 0.5, 0.5, -0.5, -0.5, -0.5}}}",
				"type 1 fixed " + fixed + "(-5, -5, -5)-(5, 5, 5); unconnected"},
		{"nodebox", "{type = 'cube', fixed = 'none'}", "type 0 fixed  unconnected"},
		{"nodebox", "{type = 'fixed', connect_top = {0, 0, 0, 1, 1, 1}}",
				"type 1 fixed  unconnected"},
		{"nodebox", "{type = 'leveled', fixed = {-0.5, -0.5, -0.5, 0.5, 0, 0.5}}",
				"type 3 fixed " + fixed + " unconnected"},
		{"nodebox",
				"{type = 'connected', fixed = {-0.5, -0.5, -0.5, 0.5, 0, 0.5}, "
				"connect_top = {0, 0, 0, 0.1, 0.2, 0.3}, "
				"disconnected_sides = {{0, 0, 0, 1, 1, 1}, {0, 0, 0, 0.5, 0.5, 0.5}}, "
				"disconnected = 'x'}",
				"type 4 fixed " + fixed +
						" top (0, 0, 0)-(1, 2, 3); d_sides (0, 0, 0)-(10, 10, 10);"
						"(0, 0, 0)-(5, 5, 5);"},
		{"nodebox", "5", "bad argument #1 to '?' (table expected, got number)"},
		{"nodebox walls", "{type = 'wallmounted', wall_top = {-0.5, 0.4, -0.5, 0.5, 0.5, 0.5}}",
				"(-5, 4, -5)-(5, 5, 5) (-5, -5, -5)-(5, -4.375, 5) "
				"(-5, -5, -5)-(-4.375, 5, 5)"},
		// Pushed back in world units.
		{"nodebox then push", "{type = 'fixed', fixed = {-0.5, -0.5, -0.5, 0.5, 0, 0.5}}",
				"{fixed={{-5, -5, -5, 5, 0, 5}}, type=\"fixed\"}"},
		{"nodebox then push", "{type = 'leveled', fixed = {0, 0, 0, 0.5, 0.5, 0.5}}",
				"{fixed={{0, 0, 0, 5, 5, 5}}, type=\"fixed\"}"},
		{"nodebox then push", "{}", "{type=\"regular\"}"},
		{"nodebox then push", "{type = 'wallmounted'}",
				"{type=\"wallmounted\", wall_bottom={-5, -5, -5, 5, -4.375, 5}, "
				"wall_side={-5, -5, -5, -4.375, 5, 5}, wall_top={-5, 4.375, -5, 5, 5, 5}}"},
		{"nodebox then push",
				"{type = 'connected', fixed = {0, 0, 0, 1, 1, 1}, connect_left = {0, 0, 0, 1, 1, 1},"
				" disconnected = {0, 0, 0, 1, 1, 1}}",
				"{connect_back={}, connect_bottom={}, connect_front={}, "
				"connect_left={{0, 0, 0, 10, 10, 10}}, connect_right={}, connect_top={}, "
				"type=\"connected\"}"},
	});
}

TEST(TileConverters, ConnectedListsAreSharedByCopies)
{
	BuiltinScript script;
	const ConverterOutcome out = run_converter(script.getStack(),
			"{type = 'connected', connect_top = {0, 0, 0, 1, 1, 1}}", [](lua_State *L, int i) {
				NodeBox original = read_nodebox(L, i);
				const NodeBox copy = original;
				const bool shared = copy.connected == original.connected;
				original.connected.reset();
				return std::string(shared ? "shared " : "apart ") +
						boxes(copy.connected->connect_top);
			});
	EXPECT_EQ(out.value, "shared (0, 0, 0)-(10, 10, 10);");
}

TEST(SoundConverters, SoundSpecs)
{
	BuiltinScript script;
	run_tile_sound_cases(script.getStack(), {
		{"sound", "'step'", "'step' gain 0.75 fade 0.25 pitch 1.5 start 0"},
		{"sound", "{name = 'dig', gain = 0.5}", "'dig' gain 0.5 fade 0.25 pitch 1.5 start 0"},
		{"sound", "{fade = '2', pitch = 0.5}", "'old' gain 0.75 fade 2 pitch 0.5 start 0"},
		{"sound", "{gain = 'loud'}", "'old' gain 0.75 fade 0.25 pitch 1.5 start 0"},
		{"sound", "true", "'old' gain 0.75 fade 0.25 pitch 1.5 start 0"},
		{"sound", "nil", "'old' gain 0.75 fade 0.25 pitch 1.5 start 0"},
		{"sound", "12", "'12' gain 0.75 fade 0.25 pitch 1.5 start 0"},
		{"sound then push", "{name = 'dig', gain = 0.5, pitch = 2}",
				"{fade=0, gain=0.5, name=\"dig\", pitch=2}"},
	});
}

TEST(SoundConverters, PlayParameters)
{
	BuiltinScript script;
	lua_State *L = script.getStack();

	TestObject live, leaving;
	live.setId(17);
	leaving.setId(18);
	leaving.m_pending_removal = true;
	ObjectRef live_ref(&live), leaving_ref(&leaving);
	push_object_ref(L, &live_ref);
	lua_setglobal(L, "live");
	push_object_ref(L, &leaving_ref);
	lua_setglobal(L, "leaving");
	push_object_ref(L, nullptr);
	lua_setglobal(L, "deleted");

	const std::string defaults = "'' gain 1 fade 0 pitch 1 start 0 | kind 0 gain 1 hear 320 ";
	const std::string nowhere = "pos (0, 0, 0) object 0 to '' not ''";
	run_tile_sound_cases(L, {
		{"play", "{}", defaults + nowhere},
		{"play", "'loud'", defaults + nowhere},
		{"play", "{pos = {x = 1, y = 2, z = 3}}",
				"'' gain 1 fade 0 pitch 1 start 0 | kind 1 gain 1 hear 320 pos (10, 20, 30) "
				"object 0 to '' not ''"},
		{"play", "{max_hear_distance = 32}",
				"'' gain 1 fade 0 pitch 1 start 0 | kind 0 gain 1 hear 320 " + nowhere},
		{"play", "{max_hear_distance = 2.5}",
				"'' gain 1 fade 0 pitch 1 start 0 | kind 0 gain 1 hear 25 " + nowhere},
		{"play", "{gain = 0.5}",
				"'' gain 1 fade 0 pitch 1 start 0 | kind 0 gain 0.5 hear 320 " + nowhere},
		{"play", "{fade = 1, pitch = 2, start_time = 3, loop = true, to_player = 'ann', "
				"exclude_player = 'bob'}",
				"'' gain 1 fade 1 pitch 2 start 3 loop | kind 0 gain 1 hear 320 "
				"pos (0, 0, 0) object 0 to 'ann' not 'bob'"},
		{"play", "{loop = 1, to_player = {}}", defaults + nowhere},
		{"play", "{pos = 5}", "Invalid vector (expected table got number)."},
		{"play", "{pos = {x = 1}}", "Invalid vector coordinate y (value is nil)."},
		// The object wins over the position; one on its way out is ignored.
		{"play", "{object = live, pos = {x = 1, y = 2, z = 3}}",
				"'' gain 1 fade 0 pitch 1 start 0 | kind 2 gain 1 hear 320 pos (10, 20, 30) "
				"object 17 to '' not ''"},
		{"play", "{object = leaving, pos = {x = 1, y = 2, z = 3}}",
				"'' gain 1 fade 0 pitch 1 start 0 | kind 1 gain 1 hear 320 pos (10, 20, 30) "
				"object 0 to '' not ''"},
		{"play", "{object = deleted}", "Object of type ObjectRef has been deleted already"},
		{"play", "{object = {}}", "bad argument #2 to '?' (ObjectRef expected, got table)"},
		{"play", "{object = io.stdout}",
				"bad argument #2 to '?' (ObjectRef expected, got userdata)"},
	});
}
