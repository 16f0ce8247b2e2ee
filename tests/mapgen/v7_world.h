// A game with the generators' aliases as node names, generators of a
// two-block chunk with registries cloned the way an emerge thread gets
// them, and chunk jobs for them.
//
//   vxtest::V7World w;                         // or GenWorld<MapgenFlat, ...>
//   auto mg = w.make();
//   vxtest::V7Job job(w, v3s16(0, 0, 0));
//   mg->makeChunk(&job.data);
#pragma once

#include <memory>

#include "mapgen/decoration.h"
#include "mapgen/mapgen_carpathian.h"
#include "mapgen/mapgen_flat.h"
#include "mapgen/mapgen_fractal.h"
#include "mapgen/mapgen_v5.h"
#include "mapgen/mapgen_v7.h"
#include "mapgen/mapgen_valleys.h"
#include "mapgen/ore.h"
#include "mapgen/schematic.h"
#include "tests/support/test_gamedef.h"
#include "world/nodes/nodedef.h"

namespace vxtest
{


// A game with the generator's aliases as node names, and a generator of a
// two-block chunk with registries the way an emerge thread gets them.
template <class G, class P>
struct GenWorld
{
	GenWorld()
	{
		ContentFeatures f;
		f.name = "mapgen_stone";
		f.is_ground_content = true; // caves and dungeons may carve it
		stone = game.node(std::move(f));
		water = liquid("mapgen_water_source");
		river = liquid("mapgen_river_water_source");
		dirt = game.node("test:dirt");
		grass = game.node("test:grass");
		sand = game.node("test:sand");
		brick = game.node("test:brick");
		ndef = game.getNodeDefManager();
		params.chunksize = v3s16(2, 2, 2);
		params.seed = 4242;
		params.flags = MG_CAVES | MG_DUNGEONS | MG_LIGHT | MG_DECORATIONS | MG_BIOMES | MG_ORES;
		biomemgr = std::make_unique<BiomeManager>(&game);
		game.ndef()->setNodeRegistrationComplete(true);
		game.ndef()->runNodeResolveCallbacks();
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
		return game.node(std::move(f));
	}
	// A generator with its own clones, as initMapgens gives each thread.
	std::unique_ptr<G> make()
	{
		auto *ep = new EmergeParams();
		ep->ndef = ndef;
		ep->biomemgr.reset(biomemgr->clone());
		ep->oremgr = std::make_unique<OreManager>(&game);
		ep->decomgr = std::make_unique<DecorationManager>(&game);
		ep->schemmgr = std::make_unique<SchematicManager>(&game);
		BiomeGenOriginal master(biomemgr.get(), &bparams, params.chunksize * MAP_BLOCKSIZE);
		ep->biomegen.reset(master.clone(ep->biomemgr.get()));
		return std::make_unique<G>(&params, ep);
	}

	vxtest::TestGameDef game;
	const NodeDefManager *ndef;
	content_t stone, water, river, dirt, grass, sand, brick;
	P params;
	BiomeParamsOriginal bparams;
	std::unique_ptr<BiomeManager> biomemgr;
};

struct V7World : GenWorld<MapgenV7, MapgenV7Params>
{
	V7World() { params.spflags = MGV7_MOUNTAINS | MGV7_RIDGES | MGV7_CAVERNS; }
};
using V5World = GenWorld<MapgenV5, MapgenV5Params>;
using FlatWorld = GenWorld<MapgenFlat, MapgenFlatParams>;
using FractalWorld = GenWorld<MapgenFractal, MapgenFractalParams>;
using CarpathianWorld = GenWorld<MapgenCarpathian, MapgenCarpathianParams>;
using ValleysWorld = GenWorld<MapgenValleys, MapgenValleysParams>;

// One chunk job: the chunk of blocks bmin..bmin+1 with its one-block border,
// all ignore.
struct V7Job
{
	template <class W>
	explicit V7Job(W &w, v3s16 bmin)
	{
		data.blockpos_min = bmin;
		data.blockpos_max = bmin + v3s16(1, 1, 1);
		data.nodedef = w.ndef;
		data.vmanip = std::make_unique<MMVManip>(nullptr);
		data.vmanip->addArea(VoxelArea((bmin - v3s16(1, 1, 1)) * MAP_BLOCKSIZE,
				(bmin + v3s16(3, 3, 3)) * MAP_BLOCKSIZE - v3s16(1, 1, 1)));
		MMVManip &vm = *data.vmanip;
		for (s32 i = 0; i < vm.m_area.getVolume(); i++) {
			vm.m_nodes[i] = MapNode(CONTENT_IGNORE);
			vm.m_voxel_flags[i] = 0;
		}
	}
	MapNode &at(v3s16 p) { return data.vmanip->m_nodes[data.vmanip->m_area.index(p)]; }
	// Nodes and light of the chunk itself.
	u64 hash()
	{
		u64 h = 0xcbf29ce484222325ULL;
		const v3s16 a = data.blockpos_min * MAP_BLOCKSIZE;
		const v3s16 b = (data.blockpos_max + v3s16(1, 1, 1)) * MAP_BLOCKSIZE - v3s16(1, 1, 1);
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
	u32 count(content_t c)
	{
		u32 n = 0;
		const v3s16 a = data.blockpos_min * MAP_BLOCKSIZE;
		const v3s16 b = (data.blockpos_max + v3s16(1, 1, 1)) * MAP_BLOCKSIZE - v3s16(1, 1, 1);
		for (s16 z = a.Z; z <= b.Z; z++)
		for (s16 y = a.Y; y <= b.Y; y++)
		for (s16 x = a.X; x <= b.X; x++)
			n += at(v3s16(x, y, z)).getContent() == c;
		return n;
	}

	BlockMakeData data;
};

using GenJob = V7Job;

} // namespace vxtest
