// A game with every node the v6 generator and its trees look up by alias,
// v6 generators of a chunk of any cubic size, and chunk jobs for them.
//
//   vxtest::V6World w(1);                  // chunks of one block
//   auto mg = w.make();
//   vxtest::V6Job job(w, v3s16(0, 0, 0));
//   mg->makeChunk(&job.data);
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "mapgen/decoration.h"
#include "mapgen/mapgen_v6.h"
#include "mapgen/noise.h"
#include "mapgen/ore.h"
#include "mapgen/schematic.h"
#include "base/settings/settings.h"
#include "tests/support/test_gamedef.h"
#include "world/nodes/nodedef.h"

namespace vxtest
{

// The settings as map_meta.txt would hold them.
inline std::string settings_text(const Settings &s)
{
	std::ostringstream os;
	s.writeLines(os);
	return os.str();
}

// A noise that is the same everywhere.
inline NoiseParams constant_noise(float value)
{
	return NoiseParams(value, 0, v3f(100, 100, 100), 1, 1, 0.5f, 2.0f);
}

struct V6World
{
	explicit V6World(s16 chunk = 1)
	{
		stone = solid("mapgen_stone");
		dirt = solid("mapgen_dirt");
		grass = solid("mapgen_dirt_with_grass");
		sand = solid("mapgen_sand");
		gravel = solid("mapgen_gravel");
		desert_stone = solid("mapgen_desert_stone");
		desert_sand = solid("mapgen_desert_sand");
		dirt_with_snow = solid("mapgen_dirt_with_snow");
		snowblock = solid("mapgen_snowblock");
		snow = open("mapgen_snow");
		ice = solid("mapgen_ice");
		water = liquid("mapgen_water_source");
		lava = liquid("mapgen_lava_source");
		cobble = game.node("mapgen_cobble");
		mossycobble = game.node("mapgen_mossycobble");
		stair_cobble = game.node("mapgen_stair_cobble");
		stair_desert_stone = game.node("mapgen_stair_desert_stone");
		junglegrass = open("mapgen_junglegrass");
		tree = game.node("mapgen_tree");
		leaves = open("mapgen_leaves");
		apple = open("mapgen_apple");
		jungletree = game.node("mapgen_jungletree");
		jungleleaves = open("mapgen_jungleleaves");
		pine_tree = game.node("mapgen_pine_tree");
		pine_needles = open("mapgen_pine_needles");
		plant = open("test:plant");
		brick = game.node("test:brick");
		ndef = game.getNodeDefManager();

		params.chunksize = v3s16(chunk, chunk, chunk);
		params.seed = 4242;
		params.flags = MG_CAVES | MG_DUNGEONS | MG_LIGHT | MG_DECORATIONS | MG_ORES;
		params.spflags = MGV6_JUNGLES | MGV6_BIOMEBLEND | MGV6_MUDFLOW | MGV6_SNOWBIOMES |
				MGV6_TREES | MGV6_TEMPLES;
		biomemgr = std::make_unique<BiomeManager>(&game);
		game.ndef()->setNodeRegistrationComplete(true);
		game.ndef()->runNodeResolveCallbacks();
	}
	// Ground content, so caves and dungeons may carve it.
	content_t solid(const char *name)
	{
		ContentFeatures f;
		f.name = name;
		f.is_ground_content = true;
		return game.node(std::move(f));
	}
	// Lets light through and is not walked on.
	content_t open(const char *name)
	{
		ContentFeatures f;
		f.name = name;
		f.walkable = false;
		f.paramtype = CPT_LIGHT;
		f.light_propagates = true;
		return game.node(std::move(f));
	}
	content_t liquid(const char *name)
	{
		ContentFeatures f;
		f.name = name;
		f.drawtype = NDT_LIQUID;
		f.walkable = false;
		f.liquidtype = LIQUID_SOURCE;
		f.paramtype = CPT_LIGHT;
		f.light_propagates = true;
		f.is_ground_content = true;
		return game.node(std::move(f));
	}
	std::unique_ptr<MapgenV6> make()
	{
		auto *ep = new EmergeParams();
		ep->ndef = ndef;
		ep->biomemgr.reset(biomemgr->clone());
		ep->oremgr = std::make_unique<OreManager>(&game);
		ep->decomgr = std::make_unique<DecorationManager>(&game);
		ep->schemmgr = std::make_unique<SchematicManager>(&game);
		return std::make_unique<MapgenV6>(&params, ep);
	}

	TestGameDef game;
	const NodeDefManager *ndef;
	content_t stone, dirt, grass, sand, gravel, desert_stone, desert_sand, dirt_with_snow,
			snowblock, snow, ice, water, lava, cobble, mossycobble, stair_cobble,
			stair_desert_stone, junglegrass, tree, leaves, apple, jungletree, jungleleaves,
			pine_tree, pine_needles, plant, brick;
	MapgenV6Params params;
	std::unique_ptr<BiomeManager> biomemgr;
};

// One chunk job of the world's chunk size: the chunk whose first block is
// bmin with its one-block border, all ignore.
struct V6Job
{
	V6Job(V6World &w, v3s16 bmin)
	{
		const v3s16 chunk = w.params.chunksize;
		data.blockpos_min = bmin;
		data.blockpos_max = bmin + chunk - v3s16(1, 1, 1);
		data.nodedef = w.ndef;
		data.seed = w.params.seed;
		data.vmanip = std::make_unique<MMVManip>(nullptr);
		data.vmanip->addArea(VoxelArea((bmin - v3s16(1, 1, 1)) * MAP_BLOCKSIZE,
				(bmin + chunk + v3s16(1, 1, 1)) * MAP_BLOCKSIZE - v3s16(1, 1, 1)));
		fill(MapNode(CONTENT_IGNORE));
	}
	void fill(MapNode n)
	{
		MMVManip &vm = *data.vmanip;
		for (s32 i = 0; i < vm.m_area.getVolume(); i++) {
			vm.m_nodes[i] = n;
			vm.m_voxel_flags[i] = 0;
		}
	}
	MapNode &at(v3s16 p) { return data.vmanip->m_nodes[data.vmanip->m_area.index(p)]; }
	content_t c(s16 x, s16 y, s16 z) { return at(v3s16(x, y, z)).getContent(); }
	v3s16 nmin() const { return data.blockpos_min * MAP_BLOCKSIZE; }
	v3s16 nmax() const
	{
		return (data.blockpos_max + v3s16(1, 1, 1)) * MAP_BLOCKSIZE - v3s16(1, 1, 1);
	}
	u32 count(content_t c)
	{
		u32 n = 0;
		const VoxelArea &a = data.vmanip->m_area;
		for (s32 i = 0; i < a.getVolume(); i++)
			n += data.vmanip->m_nodes[i].getContent() == c;
		return n;
	}
	// Nodes and light of the chunk itself.
	u64 hash()
	{
		u64 h = 0xcbf29ce484222325ULL;
		const v3s16 a = nmin(), b = nmax();
		for (s16 z = a.Z; z <= b.Z; z++)
		for (s16 y = a.Y; y <= b.Y; y++)
		for (s16 x = a.X; x <= b.X; x++) {
			const MapNode &n = at(v3s16(x, y, z));
			for (u8 v : {(u8)n.param0, (u8)(n.param0 >> 8), n.param1, n.param2}) {
				h ^= v;
				h *= 0x100000001b3ULL;
			}
		}
		return h;
	}

	BlockMakeData data;
};

} // namespace vxtest
