// The base of the biome-based generators: after a generator has shaped its
// terrain of stone, water and air, these passes lay the biome surfaces,
// carve noise caves, caverns and random-walk caves, build dungeons and drop
// dust, the same way for every generator. The generator's makeChunk calls
// them in its own order.
#pragma once

#include <memory>
#include <string>

#include "base/settings/noise_params.h"
#include "mapgen/mapgen.h"

class BiomeManager;
class Noise;

// A float from noise or map settings as a height, truncated towards zero:
// out-of-range values saturate and NaN gives 0, where a plain cast would be
// undefined.
inline s16 height_from_float(float v)
{
	if (!(v == v))
		return 0;
	if (v <= -32768.0f)
		return -32768;
	if (v >= 32767.0f)
		return 32767;
	return (s16)v;
}

// Throws BaseException naming the keys for cave counts that a chunk could
// not draw from (minimum above maximum, or a span above 6553).
void check_cave_counts(const char *generator, u16 min, u16 max, const char *min_key,
		const char *max_key);

class MapgenBasic : public Mapgen
{
public:
	// Takes the biome registry and generator of `emerge` (its own clones).
	MapgenBasic(int mapgenid, MapgenParams *params, EmergeParams *emerge);
	~MapgenBasic() override;

	// Stone and water of the chunk become the biome nodes; fills biomemap.
	virtual void generateBiomes();
	// Each column's biome dust on its surface.
	virtual void dustTopNodes();
	virtual void generateCavesNoiseIntersection(s16 max_stone_y);
	virtual void generateCavesRandomWalk(s16 max_stone_y, s16 large_cave_ymax);
	// Whether the chunk lies near a cavern.
	virtual bool generateCavernsNoise(s16 max_stone_y);
	virtual void generateDungeons(s16 max_stone_y);

	// The biome of a biome map id; the default biome for an id without one.
	Biome *biomeOf(biome_t id) const;

	// The cave and dungeon parameters of the generator's settings, whose
	// keys begin with prefix ("mgv5_"); cave counts a chunk cannot draw
	// from are refused first, naming them.
	template <class P>
	void takeCaveParams(const P &p, const char *generator, const std::string &prefix)
	{
		check_cave_counts(generator, p.small_cave_num_min, p.small_cave_num_max,
				(prefix + "small_cave_num_min").c_str(),
				(prefix + "small_cave_num_max").c_str());
		check_cave_counts(generator, p.large_cave_num_min, p.large_cave_num_max,
				(prefix + "large_cave_num_min").c_str(),
				(prefix + "large_cave_num_max").c_str());
		cave_width = p.cave_width;
		large_cave_depth = p.large_cave_depth;
		small_cave_num_min = p.small_cave_num_min;
		small_cave_num_max = p.small_cave_num_max;
		large_cave_num_min = p.large_cave_num_min;
		large_cave_num_max = p.large_cave_num_max;
		large_cave_flooded = p.large_cave_flooded;
		dungeon_ymin = p.dungeon_ymin;
		dungeon_ymax = p.dungeon_ymax;
	}
	template <class P>
	void takeCavernParams(const P &p)
	{
		cavern_limit = p.cavern_limit;
		cavern_taper = p.cavern_taper;
		cavern_threshold = p.cavern_threshold;
	}

	// What every generator's makeChunk starts with: the generating flag, the
	// job's manipulator and nodes, the chunk's node ranges and block seed.
	void startChunk(BlockMakeData *data);
	// Everything after the terrain, in the generators' shared order: height
	// map, biomes, caves (with caverns when asked, which keep large caves
	// out of a chunk near one), ores, dungeons, decorations, dust, liquids
	// (when asked) and light; then the chunk is done. A generator whose
	// terrain already computed (and changed) the biome noise passes
	// biome_noise_ready so that the biome pass sees its changes.
	void finishChunk(BlockMakeData *data, s16 stone_surface_max_y, bool caverns,
			bool liquids, bool propagate_shadow, bool biome_noise_ready = false);

	BiomeManager *m_bmgr = nullptr;
	BiomeGen *biomegen = nullptr;
	// Created by the subclass, chunk width by chunk depth.
	std::unique_ptr<Noise> noise_filler_depth;

	v3s16 node_min, node_max;
	v3s16 full_node_min, full_node_max;

	content_t c_stone = CONTENT_IGNORE;
	content_t c_water_source = CONTENT_IGNORE;
	content_t c_river_water_source = CONTENT_IGNORE;
	content_t c_lava_source = CONTENT_IGNORE;
	content_t c_cobble = CONTENT_IGNORE;

	int ystride = 0;
	int zstride = 0;
	int zstride_1d = 0;
	int zstride_1u1d = 0;
	// The generator's own feature flags.
	u32 spflags = 0;

	NoiseParams np_cave1;
	NoiseParams np_cave2;
	NoiseParams np_cavern;
	NoiseParams np_dungeons;
	float cave_width = 0.0f;
	float cavern_limit = 0.0f;
	float cavern_taper = 0.0f;
	float cavern_threshold = 0.0f;
	u16 small_cave_num_min = 0;
	u16 small_cave_num_max = 0;
	u16 large_cave_num_min = 0;
	u16 large_cave_num_max = 0;
	float large_cave_flooded = 0.0f;
	s16 large_cave_depth = 0;
	s16 dungeon_ymin = 0;
	s16 dungeon_ymax = 0;

private:
	std::unique_ptr<s16[]> m_heightmap;
};
