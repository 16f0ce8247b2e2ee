// What the scripts set of a player's sky, sun, moon, stars, clouds,
// day-night ratio, lighting and minimap: the bytes each setter sends
// (checked against bytes python3 builds from the message layouts), what
// the getters read back, the argument forms and the refusals that leave
// the player's record and the wire untouched.
#include <gtest/gtest.h>

#include "base/settings/settings.h"
#include "net/protocol/toclient.h"
#include "tests/server/core/python_oracle.h"
#include "tests/server/lua/object_ref_fixture.h"
#include "tests/support/log_capture.h"
#include "world/objects/remoteplayer.h"

using namespace vxtest;

namespace
{

// A table as sorted key=value text, colours as #AARRGGBB.
const char *const DUMP_LUA = R"(
function D(v)
	if type(v) == 'string' then return '"' .. v .. '"' end
	if type(v) ~= 'table' then return tostring(v) end
	if v.a and v.r and v.g and v.b then
		return string.format('#%02X%02X%02X%02X', v.a, v.r, v.g, v.b)
	end
	local keys = {}
	for k in pairs(v) do keys[#keys + 1] = k end
	table.sort(keys, function(x, y)
		if type(x) == type(y) then return x < y end
		return type(x) < type(y)
	end)
	local out = {}
	for _, k in ipairs(keys) do out[#out + 1] = tostring(k) .. '=' .. D(v[k]) end
	return '{' .. table.concat(out, ',') .. '}'
end
)";

class ObjectRefSkyTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		g_settings->set("deprecated_lua_api_handling", "log");
		s.start();
		alice = s.join(2, "alice");
		// An older client, which gets the short sky layout.
		bob = s.join(3, "bob", 38);
		s.run(DUMP_LUA);
		s.run("alice = core.object_refs[" + std::to_string(alice->getId()) +
				"]; bob = core.object_refs[" + std::to_string(bob->getId()) + "]");
		s.clients->sent.clear();
	}

	std::string eval(const std::string &expr) { return s.eval(expr); }
	// The call raises and sends nothing.
	void expectRefused(const std::string &call)
	{
		SCOPED_TRACE(call);
		s.clients->sent.clear();
		EXPECT_NE(s.errorOf(call), "");
		EXPECT_TRUE(s.clients->sent.empty());
	}
	size_t sentCount(session_t peer, u16 command) { return s.sent(peer, command).size(); }
	std::string lastSent(session_t peer, u16 command)
	{
		const std::vector<std::string> all = s.sent(peer, command);
		return all.empty() ? std::string("<nothing>") : all.back();
	}

	ObjectRefServer s;
	PlayerSAO *alice = nullptr;
	PlayerSAO *bob = nullptr;
};

// Every setter's message, byte for byte, against python3's struct.pack of
// the layout the client reads.
TEST_F(ObjectRefSkyTest, MessagesMatchTheirLayouts)
{
	struct Case
	{
		const char *what;
		std::string lua;
		session_t peer;
		u16 command;
		std::string python;
	};
	const std::string default_tail = "struct.pack('>fhfIB', -1024.0, -1, -1.0, 0, 1)";
	const std::string six = "b''.join(struct.pack('>H1s', 1, bytes([c])) for c in b'abcdef')";
	const Case cases[] = {
		{"regular sky, new layout",
				"alice:set_sky({base_color = 0x11223344, type = 'regular', clouds = false,"
				" sky_color = {day_sky = 0xFF010203, fog_tint_type = 'custom'},"
				" body_orbit_tilt = 12.5, fog = {fog_distance = 100, fog_start = 0.25,"
				" fog_color = 0x80FFFFFF}, auto_dim_skybox = false})",
				2, TOCLIENT_SET_SKY,
				"struct.pack('>IH7sBIIH6s7IfhfIB', 0x11223344, 7, b'regular', 0,"
				" 0xFFFFFFFF, 0xFFFFFFFF, 6, b'custom', 0xFF010203, 0xFF90D3F6,"
				" 0xFFB4BAFA, 0xFFBAC1F0, 0xFF006BFF, 0xFF4090FF, 0xFF646464,"
				" 12.5, 100, 0.25, 0x80FFFFFF, 0)"},
		{"skybox, new layout",
				"alice:set_sky({type = 'skybox', textures = {'a','b','c','d','e','f'}})", 2,
				TOCLIENT_SET_SKY,
				"struct.pack('>IH6sBIIH7sH', 0xFFFFFFFF, 6, b'skybox', 1, 0xFFF47D1D,"
				" 0xFF8099CC, 7, b'default', 6) + " + six + " + " + default_tail},
		{"another sky type carries neither colours nor textures",
				"alice:set_sky({type = 'plain'})", 2, TOCLIENT_SET_SKY,
				"struct.pack('>IH5sBIIH7s', 0xFFFFFFFF, 5, b'plain', 1, 0xFFF47D1D,"
				" 0xFF8099CC, 7, b'default') + " + default_tail},
		{"skybox, old layout",
				"bob:set_sky(0xFF102030, 'skybox', {'a','b','c','d','e','f'}, false)", 3,
				TOCLIENT_SET_SKY,
				"struct.pack('>IH6sH', 0xFF102030, 6, b'skybox', 6) + " + six +
						" + struct.pack('>B', 0)"},
		{"sun", "alice:set_sun({visible = false, texture = 's.png', scale = 2})", 2,
				TOCLIENT_SET_SUN,
				"struct.pack('>BH5sH15sH13sBf', 0, 5, b's.png', 15, b'sun_tonemap.png',"
				" 13, b'sunrisebg.png', 1, 2.0)"},
		{"moon", "alice:set_moon({texture = 'm.png', tonemap = 't.png', scale = 0.5})", 2,
				TOCLIENT_SET_MOON, "struct.pack('>BH5sH5sf', 1, 5, b'm.png', 5, b't.png', 0.5)"},
		{"stars, a negative seed widened",
				"alice:set_stars({count = 5, star_color = 0x11223344, scale = 3,"
				" day_opacity = 0.5, star_seed = -2})",
				2, TOCLIENT_SET_STARS,
				"struct.pack('>BIIffq', 1, 5, 0x11223344, 3.0, 0.5, -2)"},
		{"clouds",
				"alice:set_clouds({density = 0.5, color = 0x01020304, ambient = 0x05060708,"
				" shadow = 0x090A0B0C, height = 100, thickness = 8, speed = {x = 1, z = 2}})",
				2, TOCLIENT_CLOUD_PARAMS,
				"struct.pack('>fIIffffI', 0.5, 0x01020304, 0x05060708, 100.0, 8.0, 1.0, 2.0,"
				" 0x090A0B0C)"},
		{"day-night ratio", "alice:override_day_night_ratio(0.5)", 2,
				TOCLIENT_OVERRIDE_DAY_NIGHT_RATIO, "struct.pack('>BH', 1, int(0.5 * 65535))"},
		{"day-night ratio off", "alice:override_day_night_ratio()", 2,
				TOCLIENT_OVERRIDE_DAY_NIGHT_RATIO, "struct.pack('>BH', 0, 0)"},
		{"lighting with a light curve",
				"alice:set_lighting({shadows = {intensity = 0.3, tint = 0xFF112233,"
				" direction = {x = 1, y = -1, z = 0}}, saturation = 0.8,"
				" exposure = {luminance_min = -2, luminance_max = 2, exposure_correction = 1,"
				" speed_dark_bright = 10, speed_bright_dark = 20, center_weight_power = 3},"
				" volumetric_light = {strength = 0.4}, bloom = {intensity = 0.1,"
				" strength_factor = 2, radius = 3}, static = {light_curve = {1, [16] = 255},"
				" ao_gamma = 2.2}})",
				2, TOCLIENT_SET_LIGHTING,
				"struct.pack('>8ffIffffffB', 0.3, 0.8, -2.0, 2.0, 1.0, 10.0, 20.0, 3.0, 0.4,"
				" 0xFF112233, 0.1, 2.0, 3.0, 1.0, -1.0, 0.0, 1)"
				" + bytes([1] + [0] * 14 + [255]) + struct.pack('>f', 2.2)"},
		{"lighting defaults, no curve", "alice:set_lighting()", 2, TOCLIENT_SET_LIGHTING,
				"struct.pack('>8ffIffffffBf', 0.0, 1.0, -3.0, -3.0, 0.0, 1000.0, 1000.0,"
				" 1.0, 0.0, 0xFF000000, 0.05, 1.0, 1.0, 0.0, 0.0, 0.0, 0, 1.8)"},
		{"two minimap modes",
				"alice:set_minimap_modes({{type = 'radar', label = 'R', size = 1000},"
				" {type = 'texture', label = 'T', texture = 'map.png', scale = 4,"
				" size = 128}}, 1)",
				2, TOCLIENT_MINIMAP_MODES,
				"struct.pack('>HH', 2, 1) + struct.pack('>HH1sHHH', 2, 1, b'R', 512, 0, 1)"
				" + struct.pack('>HH1sHH7sH', 3, 1, b'T', 128, 7, b'map.png', 4)"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		s.run("alice:set_sky()");
		s.clients->sent.clear();
		s.run(c.lua);
		ASSERT_EQ(sentCount(c.peer, c.command), 1u);
		EXPECT_EQ(lastSent(c.peer, c.command), python_bytes(c.python));
	}
}

// The three forms of set_sky and what get_sky reads back after each.
TEST_F(ObjectRefSkyTest, SkyForms)
{
	const std::string fresh = eval("D(alice:get_sky(true))");
	struct Case
	{
		const char *what;
		std::string lua;
		std::string probe;    // evaluated after the call
		std::string expected; // its value, or the error text (with `error`)
		bool error = false;
		bool legacy = false; // reports its deprecation
	};
	const Case cases[] = {
		{"no argument resets", "alice:set_sky({type = 'plain', clouds = false}); alice:set_sky()",
				"D(alice:get_sky(true))", fresh},
		{"nil resets", "alice:set_sky({type = 'plain'}); alice:set_sky(nil)",
				"D(alice:get_sky(true))", fresh},
		{"nil with a type is the old form", "alice:set_sky(nil, 'regular')",
				"D({alice:get_sky(true).base_color, alice:get_sun().visible})",
				"{1=#FFFFFFFF,2=true}", false, true},
		{"a colour table is the old form", "alice:set_sky({r = 1})", "",
				"Invalid color component G", true, true},
		{"a full colour table is the old form", "alice:set_sky({r = 1, g = 0, b = 0}, 'plain')",
				"D({alice:get_sky(true).base_color, alice:get_sun().visible,"
				" alice:get_moon().visible, alice:get_stars().visible})",
				"{1=#FF010000,2=false,3=false,4=false}", false, true},
		{"table skybox needs six", "alice:set_sky({type = 'skybox', textures = {'a.png'}})",
				"", "Skybox expects 6 textures!", true},
		{"old skybox needs six", "alice:set_sky(0xFF000000, 'skybox')", "",
				"Skybox expects 6 textures.", true, true},
		{"table skybox without textures", "alice:set_sky({type = 'skybox'})",
				"D(alice:get_sky(true).textures)", "{}"},
		{"regular drops textures",
				"alice:set_sky({type = 'regular', textures = {'a','b','c','d','e','f'}})",
				"#alice:get_sky(true).textures", "0"},
		{"tilt clamped", "alice:set_sky({body_orbit_tilt = 90})",
				"alice:get_sky(true).body_orbit_tilt", "60"},
		{"unset tilt left out", "alice:set_sky({})", "alice:get_sky(true).body_orbit_tilt",
				"nil"},
		{"an empty sky_color whitens the tints", "alice:set_sky({sky_color = {}})",
				"D({alice:get_sky(true).sky_color.fog_sun_tint,"
				" alice:get_sky(true).sky_color.fog_moon_tint})",
				"{1=#FFFFFFFF,2=#FFFFFFFF}"},
		{"a skybox has no sky colours",
				"alice:set_sky({type = 'skybox', textures = {'a','b','c','d','e','f'}})",
				"D(alice:get_sky(true).sky_color)",
				"{fog_moon_tint=#FF8099CC,fog_sun_tint=#FFF47D1D,fog_tint_type=\"default\"}"},
		{"a colour that does not parse stays",
				"alice:set_sky({base_color = 0xFF123456}); alice:set_sky({base_color = 'nocolour'})",
				"D(alice:get_sky(true).base_color)", "#FF123456"},
		{"a colour of the wrong type stays",
				"alice:set_sky({base_color = 0xFF123456}); alice:set_sky({base_color = true})",
				"D(alice:get_sky(true).base_color)", "#FF123456"},
		{"negative fog distances read as -1",
				"alice:set_sky({fog = {fog_distance = -50, fog_start = -3}})",
				"D(alice:get_sky(true).fog)", "{fog_color=#00000000,fog_distance=-1,fog_start=-1}"},
		{"a table as type", "alice:set_sky({type = {}})", "", "string expected", true},
		{"NaN tilt", "alice:set_sky({body_orbit_tilt = 0/0})", "",
				"Invalid number value (NaN or infinity)", true},
		{"an overlong texture name",
				"alice:set_sky(0xFF000000, 'plain', {string.rep('x', 65536)})", "",
				"set_sky: texture is too long (65536 bytes, at most 65535)", true, true},
		{"too many textures",
				"local t = {} for i = 1, 65536 do t[i] = 'x' end"
				" alice:set_sky(0xFF000000, 'plain', t)",
				"", "set_sky: too many textures (65536, at most 65535)", true, true},
		{"an overlong tint type",
				"alice:set_sky({sky_color = {fog_tint_type = string.rep('x', 70000)}})", "",
				"set_sky: fog_tint_type is too long (70000 bytes, at most 65535)", true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		s.run("alice:set_sky(); alice:set_sun(); alice:set_moon(); alice:set_stars()");
		const std::string before =
				eval("D({alice:get_sky(true), alice:get_sun(), alice:get_moon(), "
					 "alice:get_stars()})");
		s.clients->sent.clear();
		LogCapture warnings(LL_WARNING);
		const std::string error = s.errorOf(c.lua);
		if (c.error) {
			EXPECT_NE(error.find(c.expected), std::string::npos) << error;
			// Nothing stored, nothing sent.
			EXPECT_EQ(eval("D({alice:get_sky(true), alice:get_sun(), alice:get_moon(), "
						   "alice:get_stars()})"),
					before);
			EXPECT_TRUE(s.clients->sent.empty());
		} else {
			EXPECT_EQ(error, "");
			EXPECT_EQ(eval(c.probe), c.expected);
			// One message a call.
			size_t calls = 0;
			for (size_t at = c.lua.find("set_sky("); at != std::string::npos;
					at = c.lua.find("set_sky(", at + 1))
				calls++;
			EXPECT_EQ(sentCount(2, TOCLIENT_SET_SKY), calls);
		}
		bool reported = false;
		for (const std::string &line : warnings.lines())
			reported = reported ||
					line.find("Deprecated call to set_sky, please check lua_api.md") == 0;
		EXPECT_EQ(reported, c.legacy);
	}
	// The old form also sends the sun, moon and stars, before the sky.
	s.clients->sent.clear();
	s.run("alice:set_sky(0xFF000000, 'plain')");
	std::vector<u16> order;
	for (const RecordedMessage &m : s.clients->sent)
		order.push_back(m.command);
	EXPECT_EQ(order, (std::vector<u16>{TOCLIENT_SET_SUN, TOCLIENT_SET_MOON, TOCLIENT_SET_STARS,
							 TOCLIENT_SET_SKY}));
}

TEST_F(ObjectRefSkyTest, DeprecatedSkyGetters)
{
	s.run("alice:set_sky({base_color = 0xFF010203, type = 'plain', clouds = false})");
	LogCapture warnings(LL_WARNING);
	EXPECT_EQ(eval("D({alice:get_sky()})"), "{1=#FF010203,2=\"plain\",3={},4=false}");
	EXPECT_EQ(eval("D(alice:get_sky_color())"),
			"{fog_moon_tint=#FF8099CC,fog_sun_tint=#FFF47D1D,fog_tint_type=\"default\"}");
	ASSERT_EQ(warnings.lines().size(), 2u);
	EXPECT_EQ(warnings.lines()[0].find("Deprecated call to get_sky, please check lua_api.md"),
			0u);
	EXPECT_EQ(warnings.lines()[1].find("Deprecated call to get_sky_color, use get_sky instead"),
			0u);
}

// Sun, moon, stars, clouds and the ratio override: partial tables over the
// current values, the 32-bit seed, the speed keys and the range check.
TEST_F(ObjectRefSkyTest, BodiesCloudsAndRatio)
{
	struct Case
	{
		std::string lua;
		std::string probe;
		std::string expected;
	};
	const Case cases[] = {
		{"alice:set_sun({scale = 3}); alice:set_sun({texture = 7})", "D(alice:get_sun())",
				"{scale=3,sunrise=\"sunrisebg.png\",sunrise_visible=true,texture=\"7\","
				"tonemap=\"sun_tonemap.png\",visible=true}"},
		{"alice:set_moon({visible = false, texture = {}})", "D(alice:get_moon())",
				"{scale=1,texture=\"moon.png\",tonemap=\"moon_tonemap.png\",visible=false}"},
		{"alice:set_stars({star_seed = 2^40})", "alice:get_stars().star_seed", "0"},
		{"alice:set_stars({star_seed = 2^31 + 5})", "alice:get_stars().star_seed",
				"1.8446744071562e+19"},
		{"alice:set_stars({star_seed = 77}); alice:set_stars({count = 9})",
				"D(alice:get_stars())",
				"{count=9,day_opacity=0,scale=1,star_color=#69EBEBFF,star_seed=77,visible=true}"},
		{"alice:set_clouds({speed = {x = 3}})", "D(alice:get_clouds().speed)", "{x=3,y=0}"},
		{"alice:set_clouds({density = 0.25, speed = 5})", "D(alice:get_clouds())",
				"{ambient=#FF000000,color=#E5F0F0FF,density=0.25,height=120,shadow=#FFCCCCCC,"
				"speed={x=0,y=-2},thickness=16}"},
		{"alice:override_day_night_ratio(0.25)", "alice:get_day_night_ratio()", "0.25"},
		{"alice:override_day_night_ratio(0.25); alice:override_day_night_ratio()",
				"alice:get_day_night_ratio()", "nil"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.lua);
		s.run("alice:set_sun(); alice:set_moon(); alice:set_stars(); alice:set_clouds()");
		s.run(c.lua);
		EXPECT_EQ(eval(c.probe), c.expected);
	}

	for (const char *bad : {"1.5", "-0.1", "0/0", "1/0"}) {
		SCOPED_TRACE(bad);
		s.run("alice:override_day_night_ratio(0.75)");
		s.clients->sent.clear();
		EXPECT_NE(s.errorOf(std::string("alice:override_day_night_ratio(") + bad + ")")
						  .find("value must be between 0 and 1"),
				std::string::npos);
		EXPECT_EQ(eval("alice:get_day_night_ratio()"), "0.75");
		EXPECT_TRUE(s.clients->sent.empty());
	}
	for (const char *bad : {"alice:set_sun(5)", "alice:set_stars('x')", "alice:set_clouds(true)",
				 "alice:set_sun({texture = string.rep('x', 65536)})"})
		expectRefused(bad);
}

TEST_F(ObjectRefSkyTest, MinimapModes)
{
	struct Case
	{
		const char *what;
		std::string modes;
		std::string python; // the modes part of the message
		std::vector<std::string> warnings;
	};
	const Case cases[] = {
		{"radar clamped to 512", "{{type = 'radar', size = 1000}}",
				"struct.pack('>HH', 1, 0) + struct.pack('>HHHHH', 2, 0, 512, 0, 1)", {}},
		{"no size gives 1, no type is unknown",
				"{{type = 'surface', label = 'S'}, {label = 'typeless'}}",
				"struct.pack('>HH', 1, 0) + struct.pack('>HH1sHHH', 1, 1, b'S', 1, 0, 1)",
				{"Minimap mode of unknown type \"\" ignored."}},
		{"unknown type skipped, non-tables skipped",
				"{'radar', 5, {type = 'sonar', size = 3}, {type = 'off', size = 0}}",
				"struct.pack('>HH', 1, 0) + struct.pack('>HHHHH', 0, 0, 1, 0, 1)",
				{"Minimap mode of unknown type \"sonar\" ignored."}},
		{"texture and scale only for texture modes",
				"{{type = 'radar', texture = 't.png', scale = 9},"
				" {type = 'texture', texture = 't.png', scale = 65537}}",
				"struct.pack('>HH', 2, 0) + struct.pack('>HHHHH', 2, 0, 1, 0, 1)"
				" + struct.pack('>HHHH5sH', 3, 0, 1, 5, b't.png', 1)", {}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		s.clients->sent.clear();
		LogCapture warnings(LL_WARNING);
		s.run("alice:set_minimap_modes(" + c.modes + ", 0)");
		ASSERT_EQ(sentCount(2, TOCLIENT_MINIMAP_MODES), 1u);
		EXPECT_EQ(lastSent(2, TOCLIENT_MINIMAP_MODES), python_bytes(c.python));
		std::vector<std::string> lines;
		for (const std::string &line : warnings.lines())
			if (line.find("Minimap") == 0)
				lines.push_back(line.substr(0, line.find('\n')));
		EXPECT_EQ(lines, c.warnings);
	}

	// The selected mode is truncated to 16 bits.
	s.clients->sent.clear();
	s.run("alice:set_minimap_modes({}, 65537)");
	EXPECT_EQ(lastSent(2, TOCLIENT_MINIMAP_MODES), python_bytes("struct.pack('>HH', 0, 1)"));

	for (const char *bad : {"alice:set_minimap_modes(5, 0)", "alice:set_minimap_modes({})",
				 "alice:set_minimap_modes({{type = 'off', label = string.rep('x', 65536)}}, 0)",
				 "local t = {} for i = 1, 65536 do t[i] = {type = 'off'} end"
				 " alice:set_minimap_modes(t, 0)"})
		expectRefused(bad);
}

TEST_F(ObjectRefSkyTest, Lighting)
{
	struct Case
	{
		std::string lua;
		std::string probe;
		std::string expected;
	};
	const std::string curve16 = "{0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,200}";
	const Case cases[] = {
		{"alice:set_lighting({volumetric_light = {strength = 5}})",
				"alice:get_lighting().volumetric_light.strength", "1"},
		{"alice:set_lighting({volumetric_light = {strength = -5}})",
				"alice:get_lighting().volumetric_light.strength", "0"},
		{"alice:set_lighting({volumetric_light = {}})",
				"alice:get_lighting().volumetric_light.strength", "0"},
		{"alice:set_lighting({static = {light_curve = {}}})",
				"D(alice:get_lighting().static.light_curve)", "{}"},
		{"alice:set_lighting({static = {light_curve = {[16] = 200}}})",
				"table.concat(alice:get_lighting().static.light_curve, ',')",
				"0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,200"},
		{"alice:set_lighting({static = {light_curve = {[16] = 200}}});"
		 " alice:set_lighting({static = {light_curve = {}}})",
				"D(alice:get_lighting().static.light_curve)", "{}"},
		{"alice:set_lighting({saturation = 'much', exposure = {luminance_min = 2}})",
				"D({alice:get_lighting().saturation, alice:get_lighting().exposure.luminance_min})",
				"{1=1,2=2}"},
		{"alice:set_lighting({shadows = {direction = {x = 0, y = -1, z = 0}, intensity = 0.5}})",
				"D(alice:get_lighting().shadows)",
				"{direction={x=0,y=-1,z=0},intensity=0.5,tint=#FF000000}"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.lua);
		s.run("alice:set_lighting()");
		s.run(c.lua);
		EXPECT_EQ(eval(c.probe), c.expected);
	}
	s.run("alice:set_lighting({volumetric_light = {strength = 0.5}})");
	s.run("alice:set_lighting({volumetric_light = {}})");
	EXPECT_EQ(eval("alice:get_lighting().volumetric_light.strength"), "0.5");

	for (const char *bad : {"alice:set_lighting(5)",
				 "alice:set_lighting({static = {light_curve = 5}})",
				 "alice:set_lighting({shadows = {direction = {x = 0/0, y = 0, z = 0}}})",
				 "alice:set_lighting({shadows = {direction = 'up'}})"}) {
		s.run("alice:set_lighting({saturation = 0.5})");
		expectRefused(bad);
		EXPECT_EQ(eval("alice:get_lighting().saturation"), "0.5") << bad;
	}
}

// A new player starts with what the argument-less setters restore.
TEST_F(ObjectRefSkyTest, NewPlayerHasTheDefaults)
{
	const std::string probe = "D({alice:get_sky(true), alice:get_sun(), alice:get_moon(),"
							  " alice:get_stars(), alice:get_clouds(), alice:get_lighting(),"
							  " alice:get_day_night_ratio()})";
	const std::string fresh = eval(probe);
	s.run("alice:set_sky({type = 'plain', base_color = 0xFF000000, body_orbit_tilt = 5});"
		  "alice:set_sun({scale = 9}); alice:set_moon({scale = 9});"
		  "alice:set_stars({count = 1, star_seed = 3}); alice:set_clouds({density = 1});"
		  "alice:set_lighting({saturation = 9, static = {light_curve = {1}}})");
	EXPECT_NE(eval(probe), fresh);
	s.run("alice:set_sky(); alice:set_sun(); alice:set_moon(); alice:set_stars();"
		  "alice:set_clouds(); alice:set_lighting()");
	EXPECT_EQ(eval(probe), fresh);
	// And the engine's own record of a new player agrees field by field.
	const RemotePlayer fresh_record("carol", nullptr);
	const RemotePlayer *record = alice->getPlayer();
	EXPECT_EQ(record->getSkyParams().type, fresh_record.getSkyParams().type);
	EXPECT_EQ(record->getSkyParams().body_orbit_tilt, fresh_record.getSkyParams().body_orbit_tilt);
	EXPECT_EQ(record->getStarParams().star_seed, fresh_record.getStarParams().star_seed);
	EXPECT_EQ(record->getLighting().has_light_curve, fresh_record.getLighting().has_light_curve);
}

// On anything but a live player the methods do nothing; a collected
// handle raises.
TEST_F(ObjectRefSkyTest, NonPlayers)
{
	EntityDouble thing(31);
	s.script().addObjectReference(&thing);
	s.run("thing = core.object_refs[31]");
	const char *const calls[] = {"set_sky({})", "get_sky(true)", "set_sun()", "get_sun()",
		"set_moon()", "get_moon()", "set_stars()", "get_stars()", "set_clouds()",
		"get_clouds()", "override_day_night_ratio(0.5)", "get_day_night_ratio()",
		"set_minimap_modes({}, 0)", "set_lighting()", "get_lighting()"};
	for (const char *call : calls) {
		SCOPED_TRACE(call);
		EXPECT_EQ(eval("select('#', thing:" + std::string(call) + ")"), "0");
	}
	EXPECT_TRUE(s.clients->sent.empty());
	s.script().removeObjectReference(&thing);
	// A handle whose object left gives nothing; a collected one raises.
	EXPECT_EQ(eval("select('#', thing:get_sky(true))"), "0");
	s.collect("thing");
	const std::string error = s.errorOf("thing:set_sky()");
	EXPECT_NE(error.find("Object of type ObjectRef has been deleted already"), std::string::npos)
			<< error;
}

} // namespace
