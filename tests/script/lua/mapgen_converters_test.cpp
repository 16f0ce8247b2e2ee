// Noise parameters between Lua tables and their record.
#include <gtest/gtest.h>

#include <random>

#include "base/settings/noise_params.h"
#include "script/lua/mapgen_converters.h"
#include "tests/script/lua/record_script.h"

using namespace vxtest;

namespace
{

std::string describe(const NoiseParams &np)
{
	return num(np.offset) + " " + num(np.scale) + " " + vec3(np.spread) + " " +
			std::to_string(np.seed) + " " + std::to_string(np.octaves) + " " +
			num(np.persist) + " " + num(np.lacunarity) + " flags " + std::to_string(np.flags);
}

} // namespace

TEST(ReadNoiseParams, FieldsFlagsAndTheRequiredSpread)
{
	RecordScript script;
	lua_State *L = script.getStack();
	const std::string defaults = describe(NoiseParams());
	struct Case
	{
		const char *table;
		const char *noise; // "" for the defaults
		const char *error;
		bool read = true;
	};
	const Case cases[] = {
		{"{spread = {x = 250, y = 250, z = 250}}", "", ""},
		{"{offset = -1, scale = 2.5, spread = {x = 1, y = 2, z = 3}, seed = 42, octaves = 70000, "
		 "lacunarity = 3}",
				"-1 2.5 (1, 2, 3) 42 4464 0.600000024 3 flags 1", ""},
		{"{persist = 0.5, persistence = 0.7, spread = {x = 1, y = 1, z = 1}}",
				"0 1 (1, 1, 1) 12345 3 0.699999988 2 flags 1", ""},
		{"{persist = 0.5, spread = {x = 1, y = 1, z = 1}}",
				"0 1 (1, 1, 1) 12345 3 0.5 2 flags 1", ""},
		{"{flags = '', spread = {x = 1, y = 1, z = 1}}", "0 1 (1, 1, 1) 12345 3 0.600000024 2 flags 0", ""},
		{"{flags = 'eased, absvalue', spread = {x = 1, y = 1, z = 1}}",
				"0 1 (1, 1, 1) 12345 3 0.600000024 2 flags 6", ""},
		{"{flags = {eased = true}, spread = {x = 1, y = 1, z = 1}}",
				"0 1 (1, 1, 1) 12345 3 0.600000024 2 flags 2", ""},
		// A number is read as flag text, which names no flag.
		{"{flags = 5, spread = {x = 1, y = 1, z = 1}}", "0 1 (1, 1, 1) 12345 3 0.600000024 2 flags 0", ""},
		{"{seed = 2^31, spread = {x = 1e40, y = 0.1, z = -1}}",
				"0 1 (inf, 0.100000001, -1) -2147483648 3 0.600000024 2 flags 1", ""},
		{"{offset = 3}", "", "Invalid vector (expected table got nil).", true},
		{"{spread = {x = 1, y = 1}}", "", "Invalid vector coordinate z (value is nil).", true},
		{"'not a table'", "", "", false},
		{"nil", "", "", false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.table);
		NoiseParams np;
		const ConverterOutcome out = run_converter(L, c.table, [&](lua_State *L, int index) {
			return std::string(read_noiseparams(L, index, &np) ? "read" : "not read");
		});
		EXPECT_TRUE(out.stack_kept);
		EXPECT_EQ(out.error, c.error);
		if (!*c.error) {
			EXPECT_EQ(out.value, c.read ? "read" : "not read");
			EXPECT_EQ(describe(np), *c.noise ? c.noise : defaults);
		}
	}
}

TEST(PushNoiseParams, FlagTextAndReadingBack)
{
	RecordScript script;
	lua_State *L = script.getStack();
	NoiseParams np(1, 2, v3f(3, 4, 5), 6, 7, 0.5f, 2.5f, NOISE_FLAG_DEFAULTS | NOISE_FLAG_ABSVALUE);
	push_noiseparams(L, &np);
	EXPECT_EQ(describe_top(L),
			"{flags=\"defaults, absvalue\", lacunarity=2.5, octaves=7, offset=1, persist=0.5, "
			"persistence=0.5, scale=2, seed=6, spread={x=3, y=4, z=5}}");
	np.flags = 0;
	push_noiseparams(L, &np);
	lua_getfield(L, -1, "flags");
	EXPECT_EQ(describe_top(L), "\"\"");
	lua_pop(L, 1);

	std::mt19937 rng(5);
	std::uniform_real_distribution<float> real(-1000, 1000);
	for (int i = 0; i < 200; i++) {
		NoiseParams original(real(rng), real(rng), v3f(real(rng), real(rng), real(rng)),
				static_cast<s32>(rng()), static_cast<u16>(rng()), real(rng), real(rng),
				rng() & 0x1F);
		push_noiseparams(L, &original);
		NoiseParams copy(0, 0, v3f(), 0, 0, 0, 0, 0);
		ASSERT_TRUE(read_noiseparams(L, -1, &copy));
		lua_pop(L, 1);
		ASSERT_EQ(describe(copy), describe(original)) << i;
		ASSERT_EQ(copy.spread, original.spread);
		ASSERT_EQ(copy.persist, original.persist);
	}
}
