// "ValueNoise" and "ValueNoiseMap" from Lua: constructors, the grid
// variants against single-point sampling, slices, sizes the map refuses,
// and maps copied into another Lua state.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "script/api/mod_api_generators.h"
#include "script/lua/value_packer.h"
#include "tests/script/lua/test_script.h"

using namespace vxtest;

namespace
{

class NoiseScript : public TestScript
{
public:
	NoiseScript()
	{
		loadBuiltinStub();
		register_generator_classes(getStack());
		run("np = {offset = 0.5, scale = 2, spread = {x = 20, y = 15, z = 10}, seed = 7, "
			"octaves = 3, persist = 0.6, lacunarity = 2}");
	}
};

TEST(LuaValueNoise, PositionalFormAndEqualObjectsAgree)
{
	NoiseScript s;
	// The positional form means the parameter table with those fields.
	s.run("local a = ValueNoise(1, 3, 0.5, 100) "
		  "local b = ValueNoise({seed = 1, octaves = 3, persist = 0.5, "
		  "spread = {x = 100, y = 100, z = 100}}) "
		  "same = a:get_2d({x = 3.5, y = -7}) == b:get_2d({x = 3.5, y = -7}) and "
		  "a:get_3d({x = 1, y = 2, z = 3}) == b:get_3d({x = 1, y = 2, z = 3}) "
		  "differs = a:get_2d({x = 3.5, y = -7}) ~= ValueNoise(2, 3, 0.5, 100):get_2d({x = 3.5, y = -7})");
	EXPECT_EQ(s.eval("same"), "true");
	EXPECT_EQ(s.eval("differs"), "true");
	EXPECT_NE(s.errorOf("ValueNoise(1, 3, 0/0, 100)"), "");
	EXPECT_NE(s.errorOf("ValueNoise({seed = 1})"), "");
	EXPECT_NE(s.errorOf("ValueNoise(1, 3, 0.5, 100).get_2d({}, {x = 0, y = 0})"), "");
}

TEST(LuaValueNoiseMap, FlatMapsAgreeWithPointSamples)
{
	NoiseScript s;
	s.run("local p = ValueNoise(np) local m = ValueNoiseMap(np, {x = 7, y = 5, z = 4}) "
		  "local worst = 0 "
		  "local flat = m:get_3d_map_flat({x = -3, y = 10, z = 2.5}) local i = 1 "
		  "for z = 0, 3 do for y = 0, 4 do for x = 0, 6 do "
		  "  local d = math.abs(flat[i] - p:get_3d({x = -3 + x, y = 10 + y, z = 2.5 + z})) "
		  "  if d > worst then worst = d end i = i + 1 end end end "
		  "local nested = m:get_3d_map({x = -3, y = 10, z = 2.5}) "
		  "nested_ok = nested[4][5][7] == flat[#flat] and nested[1][1][2] == flat[2] "
		  "local m2 = ValueNoiseMap(np, {x = 7, y = 5, z = 0}) "
		  "local flat2 = m2:get_2d_map_flat({x = 100, y = -20}) i = 1 "
		  "for y = 0, 4 do for x = 0, 6 do "
		  "  local d = math.abs(flat2[i] - p:get_2d({x = 100 + x, y = -20 + y})) "
		  "  if d > worst then worst = d end i = i + 1 end end "
		  "local rows = m2:get_2d_map({x = 100, y = -20}) "
		  "rows_ok = #rows == 5 and #rows[1] == 7 and rows[2][3] == flat2[1 * 7 + 3] "
		  "worst_diff = worst");
	EXPECT_LE(std::stod(s.eval("worst_diff")), 1e-4);
	EXPECT_EQ(s.eval("nested_ok"), "true");
	EXPECT_EQ(s.eval("rows_ok"), "true");
}

TEST(LuaValueNoiseMap, TwoDimensionalMapsAndSizes)
{
	NoiseScript s;
	for (const char *z : {"0", "1"}) {
		SCOPED_TRACE(z);
		s.run(std::string("m = ValueNoiseMap(np, {x = 80, y = 80, z = ") + z + "})");
		EXPECT_EQ(s.eval("select('#', m:get_3d_map({x = 0, y = 0, z = 0}))"), "0");
		EXPECT_EQ(s.eval("select('#', m:get_3d_map_flat({x = 0, y = 0, z = 0}))"), "0");
		EXPECT_EQ(s.eval("select('#', m:calc_3d_map({x = 0, y = 0, z = 0}))"), "0");
	}
	// A reused buffer keeps what lies beyond the map.
	s.run("local buf = {} for i = 1, 10000 do buf[i] = -99 end "
		  "local got = m:get_2d_map_flat({x = 0, y = 0}, buf) "
		  "reused = got == buf and buf[6400] ~= -99 and buf[6401] == -99 and buf[10000] == -99");
	EXPECT_EQ(s.eval("reused"), "true");
	EXPECT_EQ(s.eval("select('#', ValueNoiseMap(5))"), "0");

	// Sizes round half away from zero: 2.5 is 3 wide; -2.5 is refused.
	s.run("local m = ValueNoiseMap(np, {x = 2.5, y = 1, z = 1}) "
		  "width = #m:get_2d_map_flat({x = 0, y = 0})");
	EXPECT_EQ(s.eval("width"), "3");
	const std::string refused = "One or more noise parameters were invalid or require too much memory";
	for (const char *size : {"{x = -2.5, y = 1, z = 1}", "{x = 1, y = -1, z = 1}",
				 "{x = 32767, y = 32767, z = 32767}", "{x = 65535, y = 1, z = 1}"}) {
		SCOPED_TRACE(size);
		EXPECT_NE(s.errorOf(std::string("ValueNoiseMap(np, ") + size + ")").find(refused),
				std::string::npos);
	}
	EXPECT_NE(s.errorOf("ValueNoiseMap(np, {x = 0/0, y = 1, z = 1})"), "");
}

TEST(LuaValueNoiseMap, Slices)
{
	NoiseScript s;
	s.run("m = ValueNoiseMap(np, {x = 4, y = 3, z = 2}) "
		  "zeros = m:get_map_slice({x = 0, y = 0, z = 0}, {x = 0, y = 0, z = 0}) "
		  "all = m:get_3d_map_flat({x = 5, y = 6, z = 7})");
	EXPECT_EQ(s.eval("#zeros .. ' ' .. zeros[1] .. ' ' .. zeros[24]"), "24 0 0");

	struct Case
	{
		const char *offset;
		const char *size;
		const char *expect; // Lua expression over `got` and `all`
	};
	const Case cases[] = {
		{"{x = 0, y = 0, z = 0}", "{x = 0, y = 0, z = 0}",
			"#got == 24 and got[1] == all[1] and got[24] == all[24] and got[13] == all[13]"},
		{"{x = 1, y = 1, z = 1}", "{x = 4, y = 3, z = 2}", "#got == 24 and got[7] == all[7]"},
		{"{x = 2, y = 1, z = 1}", "{x = 1, y = 1, z = 1}", "#got == 1 and got[1] == all[2]"},
		// x 2..3, y 1, z 1: buffer indices (1 + 1 * 4 + 12) and (2 + 1 * 4 + 12).
		{"{x = 2, y = 2, z = 2}", "{x = 2, y = 1, z = 9}",
			"#got == 2 and got[1] == all[18] and got[2] == all[19]"},
		{"{x = 5, y = 1, z = 1}", "{x = 1, y = 1, z = 1}", "#got == 0"},
		{"{x = 1, y = 1, z = 1}", "{x = 0, y = 1, z = 1}", "#got == 0"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.offset);
		s.run(std::string("got = m:get_map_slice(") + c.offset + ", " + c.size + ")");
		EXPECT_EQ(s.eval(c.expect), "true");
	}
	s.run("local t = {'keep'} same = m:get_map_slice({x = 5, y = 1, z = 1}, "
		  "{x = 1, y = 1, z = 1}, t) == t and t[1] == 'keep'");
	EXPECT_EQ(s.eval("same"), "true");
}

TEST(LuaValueNoiseMap, AliasesAndDeletedObjects)
{
	NoiseScript s;
	s.run("m = ValueNoiseMap(np, {x = 3, y = 3, z = 1}) "
		  "same = m:get2dMap_flat({x = 1, y = 1})[5] == m:get_2d_map_flat({x = 1, y = 1})[5]");
	EXPECT_EQ(s.eval("same"), "true");
	EXPECT_EQ(s.eval("tostring(m):match('^ValueNoiseMap: ') ~= nil"), "true");
	s.run("debug.getregistry().ValueNoiseMap.__gc(m)");
	EXPECT_NE(s.errorOf("m:calc_2d_map({x = 0, y = 0})")
					  .find("Object of type ValueNoiseMap has been deleted already"),
			std::string::npos);
}

TEST(LuaValueNoiseMap, TravelsToAnotherState)
{
	NoiseScript from;
	NoiseScript to;
	from.run("m = ValueNoiseMap(np, {x = 6, y = 5, z = 3}) p = ValueNoise(np) "
			 "m:calc_3d_map({x = 0, y = 0, z = 0}) "
			 "pair = {m, p} expect = m:get_3d_map_flat({x = 1, y = 2, z = 3})");
	lua_State *L = from.getStack();
	lua_getglobal(L, "pair");
	std::unique_ptr<PackedValue> packed(script_pack(L, -1));
	lua_pop(L, 1);

	lua_State *T = to.getStack();
	script_unpack(T, packed.get());
	lua_setglobal(T, "pair");
	// No computed values travel: a slice before any computation is zeros.
	EXPECT_EQ(to.eval("pair[1]:get_map_slice({x = 0, y = 0, z = 0}, {x = 0, y = 0, z = 0})[90]"), "0");
	to.run("got = pair[1]:get_3d_map_flat({x = 1, y = 2, z = 3})");
	from.run("text = table.concat(expect, ',')");
	to.run("text = table.concat(got, ',')");
	EXPECT_EQ(to.eval("#got"), "90");
	EXPECT_EQ(to.eval("text"), from.eval("text"));
	EXPECT_EQ(to.eval("pair[2]:get_2d({x = 4, y = 5})"), from.eval("p:get_2d({x = 4, y = 5})"));
}

} // namespace
