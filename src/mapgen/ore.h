// Ores: registrable objects that replace some "wherein" nodes of a freshly
// generated chunk by an ore node, in one of six patterns (scattered
// clusters, sheets, puffs, noise blobs, veins, strata). Placement depends
// only on the map seed, the block seed, the area and the ore itself, so a
// chunk generated twice gets the same ores.
//
//   OreScatter *ore = new OreScatter;
//   ore->ore_content = coal; ore->wherein_content = {stone};
//   ore->clust_scarcity = 8 * 8 * 8; ore->clust_num_ores = 8; ore->clust_size = 3;
//   oremgr.add(ore);
//   oremgr.placeAllOres(mg, blockseed, nmin, nmax);
#pragma once

#include <memory>
#include <unordered_set>
#include <vector>

#include "base/settings/noise_params.h"
#include "base/system/types.h"
#include "mapgen/biome.h"
#include "mapgen/noise.h"
#include "mapgen/objdef.h"
#include "world/common/content_ids.h"
#include "world/nodes/mapnode.h"
#include "world/nodes/node_resolver.h"

class Mapgen;
class MMVManip;

// The kinds, numbered as scripts name them.
enum OreType
{
	ORE_SCATTER = 0,
	ORE_SHEET = 1,
	ORE_PUFF = 2,
	ORE_BLOB = 3,
	ORE_VEIN = 4,
	ORE_STRATUM = 5,
};

constexpr u32 ORE_FLAG_ABSHEIGHT = 0x01;
constexpr u32 ORE_FLAG_PUFF_CLIFFS = 0x02;
constexpr u32 ORE_FLAG_PUFF_ADDITIVE = 0x04;
constexpr u32 ORE_FLAG_NOISE = 0x08;
constexpr u32 ORE_FLAG_THICKNESS_NOISE = 0x10;

extern const FlagDesc flagdesc_ore[];

class Ore : public ObjDef, public NodeResolver
{
public:
	Ore(bool requires_noise) : requires_noise(requires_noise) {}
	~Ore() override;

	void resolveNodeNames() override;

	// Places the ore into vm's nodes inside [nmin, nmax]; biomemap, when
	// given, holds one biome id per column of that area, x fastest. An
	// empty draw range from the ore's own fields throws PrngException.
	virtual void generate(MMVManip *vm, int mapseed, u32 blockseed, v3s16 nmin,
			v3s16 nmax, biome_t *biomemap) = 0;

	const bool requires_noise;

	content_t ore_content = CONTENT_IGNORE;
	std::vector<content_t> wherein_content;
	u32 clust_scarcity = 1;
	s16 clust_num_ores = 0;
	s16 clust_size = 0;
	s16 y_min = 0;
	s16 y_max = 0;
	u8 ore_param2 = 0;
	u32 flags = 0;
	float noise_threshold = 0.0f;
	NoiseParams noise_params;
	// Made at first use and kept; a clone starts without it.
	std::unique_ptr<Noise> noise_map;
	std::unordered_set<biome_t> biomes;

protected:
	void cloneTo(Ore *ore) const;
	bool isWherein(content_t c) const;
	// The wherein nodes of column (x, z) from y0 to y1 become n.
	void placeSpan(MMVManip *vm, s32 x, s32 z, s32 y0, s32 y1, MapNode n) const;
	// False when the biome filter keeps the ore out of column index.
	bool biomeAllows(const biome_t *biomemap, u32 column) const;
	// A 2D map over the columns of [nmin, nmax], made again when the area's
	// X or Z extent differs from the one it was made for, so areas of any
	// size can be handed in one after another.
	static void ensureMap2D(std::unique_ptr<Noise> &map, const NoiseParams &np,
			s32 seed, v3s16 nmin, v3s16 nmax);
};

class OreScatter : public Ore
{
public:
	OreScatter() : Ore(false) {}
	ObjDef *clone() const override;
	void generate(MMVManip *vm, int mapseed, u32 blockseed, v3s16 nmin, v3s16 nmax,
			biome_t *biomemap) override;
};

class OreSheet : public Ore
{
public:
	OreSheet() : Ore(true) {}
	ObjDef *clone() const override;
	void generate(MMVManip *vm, int mapseed, u32 blockseed, v3s16 nmin, v3s16 nmax,
			biome_t *biomemap) override;

	u16 column_height_min = 0;
	u16 column_height_max = 0;
	float column_midpoint_factor = 0.5f;
};

class OrePuff : public Ore
{
public:
	OrePuff() : Ore(true) {}
	~OrePuff() override;
	ObjDef *clone() const override;
	void generate(MMVManip *vm, int mapseed, u32 blockseed, v3s16 nmin, v3s16 nmax,
			biome_t *biomemap) override;

	NoiseParams np_puff_top;
	NoiseParams np_puff_bottom;
	std::unique_ptr<Noise> puff_top_map;
	std::unique_ptr<Noise> puff_bottom_map;
};

class OreBlob : public Ore
{
public:
	OreBlob() : Ore(true) {}
	ObjDef *clone() const override;
	void generate(MMVManip *vm, int mapseed, u32 blockseed, v3s16 nmin, v3s16 nmax,
			biome_t *biomemap) override;
};

class OreVein : public Ore
{
public:
	OreVein() : Ore(true) {}
	~OreVein() override;
	ObjDef *clone() const override;
	void generate(MMVManip *vm, int mapseed, u32 blockseed, v3s16 nmin, v3s16 nmax,
			biome_t *biomemap) override;

	float random_factor = 1.0f;
	std::unique_ptr<Noise> second_noise_map;
	// The extents both maps were made for.
	v3s16 noise_map_size;
};

class OreStratum : public Ore
{
public:
	OreStratum() : Ore(false) {}
	~OreStratum() override;
	ObjDef *clone() const override;
	void generate(MMVManip *vm, int mapseed, u32 blockseed, v3s16 nmin, v3s16 nmax,
			biome_t *biomemap) override;

	NoiseParams np_stratum_thickness;
	std::unique_ptr<Noise> thickness_map;
	u16 stratum_thickness = 8;
};

class OreManager : public ObjDefManager
{
public:
	// The game definition gives the node definitions (none when null).
	explicit OreManager(IGameDef *gamedef);
	~OreManager() override = default;

	const char *getObjectTitle() const override { return "ore"; }
	static Ore *create(OreType type);
	void clear() override;
	OreManager *clone() const;

	// Runs every ore over the chunk [nmin, nmax] of mg's voxel manipulator
	// with mg's seed and biome map; the k-th occupied slot gets blockseed +
	// k whether it runs or not. Returns how many ores ran.
	size_t placeAllOres(Mapgen *mg, u32 blockseed, v3s16 nmin, v3s16 nmax);

private:
	OreManager() = default;
};
