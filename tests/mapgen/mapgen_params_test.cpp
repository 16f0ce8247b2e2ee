#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/math/numeric.h"
#include "base/settings/settings.h"
#include "mapgen/mapgen.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace
{

struct SeedCase
{
	const char *text;
	u64 seed;
};

u64 hashed(const std::string &text)
{
	return murmur_hash_64_ua(text.data(), text.size(), 0x1337);
}

} // namespace

TEST(MapgenParams, SeedTextBecomesNumberOrHash)
{
	const SeedCase cases[] = {
		{"12345", 12345},
		{"0x10", 16},
		{"0X10", hashed("0X10")},
		{"12abc", hashed("12abc")},
		{"abc", hashed("abc")},
	};
	for (const SeedCase &c : cases) {
		Settings s;
		s.set("seed", c.text);
		MapgenParams params;
		params.readParams(&s);
		EXPECT_EQ(params.seed, c.seed) << c.text;
	}
}

TEST(MapgenParams, AbsentKeysKeepFieldsAndEmptySeedIsRandom)
{
	MapgenParams params;
	params.seed = 77;
	params.water_level = -3;
	Settings none;
	params.readParams(&none);
	EXPECT_EQ(params.seed, 77u);
	EXPECT_EQ(params.water_level, -3);
	EXPECT_EQ(params.chunksize, v3s16(5, 5, 5));

	Settings empty_seed;
	empty_seed.set("seed", "");
	MapgenParams a, b;
	a.readParams(&empty_seed);
	b.readParams(&empty_seed);
	EXPECT_NE(a.seed, b.seed);
}

TEST(MapgenParams, ChunksizeIsClampedOrRefused)
{
	struct Case
	{
		const char *text;
		v3s16 expected;
		size_t logged;
	};
	const Case cases[] = {
		{"0", {1, 1, 1}, 1},
		{"(0, 2, nan)", {1, 2, 1}, 1},
		{"1000", {5, 5, 5}, 1}, // 999 each, then too big
		{"(4, 5, 6)", {4, 5, 6}, 0},
		{"(0.5, 20, 1000)", {5, 5, 5}, 2}, // raised to (1,20,999), too big
		{"(10, 10, 20)", {10, 10, 20}, 0},
		{"(10, 10, 21)", {5, 5, 5}, 1},
		{"12,13", {3, 3, 3}, 1},
		{"-4", {3, 3, 3}, 1},
	};
	for (const Case &c : cases) {
		Settings s;
		s.set("chunksize", c.text);
		MapgenParams params;
		params.chunksize = v3s16(3, 3, 3);
		vxtest::LogCapture errors(LL_ERROR);
		params.readParams(&s);
		EXPECT_EQ(params.chunksize, c.expected) << c.text;
		EXPECT_EQ(errors.lines().size(), c.logged) << c.text;
	}

	Settings zero;
	zero.set("chunksize", "0");
	MapgenParams raised;
	vxtest::LogCapture zero_errors(LL_ERROR);
	raised.readParams(&zero);
	EXPECT_EQ(zero_errors.lines(),
			std::vector<std::string>{"MapgenParams: chunksize \"0\" is below 1, using (1,1,1)"});

	Settings bad;
	bad.set("chunksize", "12,13");
	MapgenParams params;
	vxtest::LogCapture errors(LL_ERROR);
	params.readParams(&bad);
	EXPECT_EQ(errors.lines(),
			std::vector<std::string>{"MapgenParams: invalid chunksize \"12,13\""});
}

TEST(MapgenParams, NumbersAreClampedAndNamesFallBack)
{
	Settings s;
	s.set("water_level", "40000");
	s.set("mapgen_limit", "nope");
	s.set("mg_name", "carpathian");
	MapgenParams params;
	params.readParams(&s);
	EXPECT_EQ(params.water_level, 32767);
	EXPECT_EQ(params.mapgen_limit, 0);
	EXPECT_EQ(params.mgtype, MAPGEN_CARPATHIAN);

	s.set("mg_name", "V7x");
	params.readParams(&s);
	EXPECT_EQ(params.mgtype, MAPGEN_V7);
}

TEST(MapgenParams, WritesCommonKeysThatReadBack)
{
	MapgenParams params;
	params.mgtype = MAPGEN_FLAT;
	params.seed = 18446744073709551615ull;
	params.water_level = -12;
	params.mapgen_limit = 3000;
	params.flags = MG_CAVES | MG_LIGHT;
	Settings s;
	params.writeParams(&s);
	EXPECT_EQ(s.get("mg_name"), "flat");
	EXPECT_EQ(s.get("seed"), "18446744073709551615");
	EXPECT_EQ(s.get("chunksize"), "5");

	params.chunksize = v3s16(4, 5, 6);
	params.writeParams(&s);
	MapgenParams back;
	back.readParams(&s);
	EXPECT_EQ(back.mgtype, MAPGEN_FLAT);
	EXPECT_EQ(back.seed, params.seed);
	EXPECT_EQ(back.water_level, -12);
	EXPECT_EQ(back.mapgen_limit, 3000);
	EXPECT_EQ(back.flags, MG_CAVES | MG_LIGHT);
	EXPECT_EQ(back.chunksize, v3s16(4, 5, 6));
}

TEST(Mapgen, RegistryNamesAndParameters)
{
	const char *names[] = {"v7", "valleys", "carpathian", "v5", "flat", "fractal",
			"singlenode", "v6"};
	for (int i = 0; i < MAPGEN_INVALID; i++) {
		EXPECT_EQ(Mapgen::getMapgenType(names[i]), (MapgenType)i);
		EXPECT_STREQ(Mapgen::getMapgenName((MapgenType)i), names[i]);
	}
	EXPECT_EQ(Mapgen::getMapgenType("Singlenode"), MAPGEN_INVALID);
	EXPECT_STREQ(Mapgen::getMapgenName(MAPGEN_INVALID), "invalid");
	EXPECT_STREQ(Mapgen::getMapgenName((MapgenType)-1), "invalid");

	std::unique_ptr<MapgenParams> single(Mapgen::createMapgenParams(MAPGEN_SINGLENODE));
	ASSERT_NE(single, nullptr);
	EXPECT_EQ(Mapgen::createMapgenParams(MAPGEN_INVALID), nullptr);

	// Every kind of the registry has its parameters.
	for (int i = 0; i < MAPGEN_INVALID; i++) {
		std::unique_ptr<MapgenParams> p(Mapgen::createMapgenParams((MapgenType)i));
		EXPECT_NE(p, nullptr) << names[i];
	}
}

TEST(MapgenParams, SpawnRangeFollowsTheChunkEdges)
{
	const struct
	{
		s16 limit;
		s16 chunk;
		s32 range;
	} cases[] = {{31007, 5, 30912}, {31007, 1, 30976}, {31007, 4, 30943}, {0, 5, 32}};
	for (const auto &c : cases) {
		MapgenParams params;
		params.mapgen_limit = c.limit;
		params.chunksize = v3s16(c.chunk, c.chunk, c.chunk);
		EXPECT_EQ(params.getSpawnRangeMax(), c.range) << c.limit << " " << c.chunk;
	}
}

TEST(MapgenParams, BiomeNoisesAreReadSeededAndWrittenAsGroups)
{
	Settings s;
	s.set("seed", "0x1234567890abcdef");
	s.set("mg_biome_np_heat", "10, 20, (30, 40, 50), 6, 2, 0.25, 3.0");
	MapgenParams params;
	EXPECT_EQ(params.bparams, nullptr);
	params.readParams(&s);
	auto *bp = dynamic_cast<BiomeParamsOriginal *>(params.bparams.get());
	ASSERT_NE(bp, nullptr);
	EXPECT_EQ(bp->seed, (s32)0x90abcdef);
	EXPECT_FLOAT_EQ(bp->np_heat.spread.Y, 40);
	EXPECT_EQ(bp->np_humidity.seed, 842);

	// Written, read back and written again: the same bytes.
	vxtest::TempDir dir;
	const std::string path = dir.path() + "/map_meta.txt";
	Settings first;
	params.writeParams(&first);
	ASSERT_TRUE(first.updateConfigFile(path.c_str()));
	std::ostringstream a;
	first.writeLines(a);
	EXPECT_NE(a.str().find("mg_biome_np_heat = {"), std::string::npos) << a.str();

	Settings read;
	ASSERT_TRUE(read.readConfigFile(path.c_str()));
	MapgenParams again;
	again.readParams(&read);
	Settings second;
	again.writeParams(&second);
	std::ostringstream b;
	second.writeLines(b);
	EXPECT_EQ(a.str(), b.str());
}

TEST(MapgenParams, HashedSeedsMatchTheIndependentModel)
{
	const std::vector<std::string> texts = {"abc", "12abc", "0X10", "a fairly long seed text",
			"exactly8", "seventeen chars!!", "\xc3\xa9t\xc3\xa9"};
	std::vector<std::string> args = {vxtest::source_dir() + "/tests/tools/murmur64a_model.py"};
	args.insert(args.end(), texts.begin(), texts.end());
	const vxtest::ProcessResult run = vxtest::run_process("/usr/bin/python3", args);
	ASSERT_EQ(run.exit_status, 0) << run.err;
	std::istringstream in(run.out);
	for (const std::string &text : texts) {
		u64 expect = 0;
		ASSERT_TRUE(in >> expect) << text;
		Settings s;
		s.set("seed", text);
		MapgenParams params;
		params.readParams(&s);
		EXPECT_EQ(params.seed, expect) << text;
	}
}
