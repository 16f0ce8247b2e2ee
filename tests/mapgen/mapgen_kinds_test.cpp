// What the v5, flat and fractal generators share: their keys in the map
// settings, their place in the registry and chunks pinned bit for bit.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "tests/mapgen/v7_world.h"
#include "tests/support/temp_dir.h"

using vxtest::GenJob;

namespace
{

std::string lines(const Settings &s)
{
	std::ostringstream os;
	s.writeLines(os);
	return os.str();
}

struct Kind
{
	MapgenType type;
	const char *prefix;
	const char *flags_key;
	const char *default_flags;
	// A few keys changed from their defaults.
	std::vector<std::pair<const char *, const char *>> changed;
};

const Kind k_kinds[] = {
	{MAPGEN_V5, "mgv5_", "mgv5_spflags", "caverns",
			{{"mgv5_cave_width", "0.2"}, {"mgv5_large_cave_num_max", "9"},
					{"mgv5_np_ground", "1, 2, (3, 4, 5), 6, 2, 0.5, 2"}}},
	{MAPGEN_FLAT, "mgflat_", "mgflat_spflags", "nolakes, nohills, nocaverns",
			{{"mgflat_ground_level", "-40"}, {"mgflat_hill_steepness", "3.5"},
					{"mgflat_spflags", "lakes, hills"}}},
	{MAPGEN_FRACTAL, "mgfractal_", "mgfractal_spflags", "terrain",
			{{"mgfractal_fractal", "7"}, {"mgfractal_scale", "(10, 20, 30)"},
					{"mgfractal_julia_w", "-0.5"}}},
};

} // namespace

TEST(MapgenKinds, KeysWriteReadAndWriteTheSame)
{
	for (const Kind &k : k_kinds) {
		SCOPED_TRACE(k.prefix);
		// Absent keys keep the defaults.
		std::unique_ptr<MapgenParams> fresh(Mapgen::createMapgenParams(k.type));
		ASSERT_NE(fresh, nullptr);
		Settings defaults_out;
		fresh->writeParams(&defaults_out);
		std::unique_ptr<MapgenParams> from_nothing(Mapgen::createMapgenParams(k.type));
		Settings none;
		from_nothing->readParams(&none);
		Settings none_out;
		from_nothing->writeParams(&none_out);
		EXPECT_EQ(lines(none_out), lines(defaults_out));
		// Every key carries the generator's prefix.
		for (const std::string &name : defaults_out.getNames())
			EXPECT_EQ(name.rfind(k.prefix, 0), 0u) << name;

		// Changed keys through a map_meta.txt and back.
		Settings changed;
		for (const auto &[key, value] : k.changed)
			changed.set(key, value);
		std::unique_ptr<MapgenParams> p(Mapgen::createMapgenParams(k.type));
		p->readParams(&changed);
		Settings first;
		p->writeParams(&first);
		EXPECT_NE(lines(first), lines(defaults_out));
		vxtest::TempDir dir;
		const std::string path = dir.path() + "/map_meta.txt";
		ASSERT_TRUE(first.updateConfigFile(path.c_str()));
		Settings read;
		ASSERT_TRUE(read.readConfigFile(path.c_str()));
		std::unique_ptr<MapgenParams> again(Mapgen::createMapgenParams(k.type));
		again->readParams(&read);
		Settings second;
		again->writeParams(&second);
		EXPECT_EQ(lines(second), lines(first));
	}
}

// The defaults layer registers the same words (the default settings test
// reads them back).
TEST(MapgenKinds, FlagDefaults)
{
	for (const Kind &k : k_kinds) {
		SCOPED_TRACE(k.prefix);
		std::unique_ptr<MapgenParams> p(Mapgen::createMapgenParams(k.type));
		Settings out;
		p->writeParams(&out);
		EXPECT_EQ(out.get(k.flags_key), k.default_flags);
	}
}

TEST(MapgenKinds, MalformedValues)
{
	Settings s;
	s.set("mgv5_large_cave_depth", "-99999");
	s.set("mgv5_small_cave_num_max", "12abc");
	s.set("mgv5_cavern_threshold", "junk");
	s.set("mgv5_np_factor", "1, 2, 3");
	MapgenV5Params p;
	p.readParams(&s);
	EXPECT_EQ(p.large_cave_depth, -32768);
	EXPECT_EQ(p.small_cave_num_max, 12);
	EXPECT_EQ(p.cavern_threshold, 0.0f);
	EXPECT_EQ(p.np_factor.seed, 920381);
}

TEST(MapgenKinds, CreatedByTheRegistry)
{
	vxtest::FlatWorld w;
	for (MapgenType type : {MAPGEN_V5, MAPGEN_FLAT, MAPGEN_FRACTAL}) {
		SCOPED_TRACE(Mapgen::getMapgenName(type));
		std::unique_ptr<MapgenParams> p(Mapgen::createMapgenParams(type));
		auto *ep = new EmergeParams();
		ep->ndef = w.ndef;
		ep->biomemgr.reset(w.biomemgr->clone());
		BiomeGenOriginal master(w.biomemgr.get(), &w.bparams, p->chunksize * MAP_BLOCKSIZE);
		ep->biomegen.reset(master.clone(ep->biomemgr.get()));
		std::unique_ptr<Mapgen> mg(Mapgen::createMapgen(type, p.get(), ep));
		ASSERT_NE(mg, nullptr);
		EXPECT_EQ(mg->getType(), type);

		// Another kind's parameters are refused.
		MapgenSinglenodeParams other;
		EXPECT_THROW(Mapgen::createMapgen(type, &other, new EmergeParams()), BaseException);
	}
	// A bad cave count range is refused naming the keys.
	w.params.large_cave_num_min = 9;
	w.params.large_cave_num_max = 1;
	try {
		w.make();
		FAIL() << "made";
	} catch (const BaseException &e) {
		EXPECT_NE(std::string(e.what()).find("mgflat_large_cave_num_min"), std::string::npos)
				<< e.what();
	}
}

// One seed, one chunk: in two worlds and from a second generator, pinned.
TEST(MapgenKinds, ChunksAreReproducibleAndPinned)
{
	struct Case
	{
		const char *name;
		std::function<u64(v3s16)> generate;
		v3s16 bmin;
		u64 golden;
	};
	auto run = [](auto &w, v3s16 bmin) {
		auto mg = w.make();
		GenJob job(w, bmin);
		mg->makeChunk(&job.data);
		return job.hash();
	};
	const Case cases[] = {
		{"v5 surface", [&](v3s16 b) { vxtest::V5World w; return run(w, b); },
				v3s16(-1, -1, -1), 0x89a70aaad90ce0cbULL},
		{"v5 hills", [&](v3s16 b) { vxtest::V5World w; return run(w, b); },
				v3s16(2, 0, -3), 0xab016c8ee57f7e5aULL},
		{"flat", [&](v3s16 b) { vxtest::FlatWorld w; return run(w, b); },
				v3s16(-1, -1, -1), 0xe0fb5e5bcfcbb71cULL},
		{"flat lakes and hills", [&](v3s16 b) {
			 vxtest::FlatWorld w;
			 w.params.spflags = MGFLAT_LAKES | MGFLAT_HILLS | MGFLAT_CAVERNS;
			 return run(w, b);
		 }, v3s16(10, -1, -4), 0xbeac58f6bda5dc9cULL},
		{"fractal", [&](v3s16 b) { vxtest::FractalWorld w; return run(w, b); },
				v3s16(-1, -1, -1), 0x48df145d8c567de1ULL},
		{"fractal julia", [&](v3s16 b) {
			 vxtest::FractalWorld w;
			 w.params.fractal = 4;
			 w.params.scale = v3f(64, 64, 64);
			 w.params.offset = v3f(0, 0, 0);
			 return run(w, b);
		 }, v3s16(-2, -1, 0), 0x569067a975402bbbULL},
	};
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.name);
		const u64 h = tc.generate(tc.bmin);
		EXPECT_EQ(tc.generate(tc.bmin), h);
		EXPECT_EQ(h, tc.golden) << std::hex << "0x" << h;
	}
}

// A noise the generator cannot allocate stops its construction with the
// noise's own error, which the server start reports.
TEST(MapgenKinds, UnusableNoiseStopsConstruction)
{
	auto refuses = [](auto &w) {
		w.params.np_filler_depth.octaves = 40;
		EXPECT_THROW(w.make(), InvalidNoiseParamsException);
	};
	vxtest::V5World v5;
	vxtest::FlatWorld flat;
	vxtest::FractalWorld fractal;
	refuses(v5);
	refuses(flat);
	refuses(fractal);
}
