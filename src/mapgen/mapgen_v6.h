// The v6 generator: its own five biome kinds from two noises instead of the
// biome registry, terrain from four noises blended through a cliff-shaping
// curve, mud (dirt, sand, gravel) on the stone that slides off steep edges,
// its own random-walk caves, cobble dungeons or desert temples, grass and
// snow on the surface, and the fixed tree shapes with jungle grass.
// Registered ores and decorations are placed as for every generator.
#pragma once

#include <memory>

#include "mapgen/mapgen.h"
#include "base/settings/noise_params.h"

class Noise;

constexpr u32 MGV6_JUNGLES = 0x01;
constexpr u32 MGV6_BIOMEBLEND = 0x02;
constexpr u32 MGV6_MUDFLOW = 0x04;
constexpr u32 MGV6_SNOWBIOMES = 0x08;
constexpr u32 MGV6_FLAT = 0x10;
constexpr u32 MGV6_TREES = 0x20;
constexpr u32 MGV6_TEMPLES = 0x40;

enum V6BiomeKind
{
	BT_NORMAL = 0,
	BT_DESERT = 1,
	BT_JUNGLE = 2,
	BT_TUNDRA = 3,
	BT_TAIGA = 4,
};

struct MapgenV6Params : public MapgenParams
{
	// The flags stay 0 here: their default comes from the settings.
	MapgenV6Params();

	void readParams(const Settings *settings) override;
	void writeParams(Settings *settings) const override;
	void setDefaultSettings(Settings *settings) override;

	float freq_desert = 0.45f;
	float freq_beach = 0.15f;
	s16 dungeon_ymin = -31000;
	s16 dungeon_ymax = 31000;

	NoiseParams np_terrain_base{-4, 20, v3f(250, 250, 250), 82341, 5, 0.6f, 2.0f};
	NoiseParams np_terrain_higher{20, 16, v3f(500, 500, 500), 85039, 5, 0.6f, 2.0f};
	NoiseParams np_steepness{0.85f, 0.5f, v3f(125, 125, 125), -932, 5, 0.7f, 2.0f};
	NoiseParams np_height_select{0, 1, v3f(250, 250, 250), 4213, 5, 0.69f, 2.0f};
	NoiseParams np_mud{4, 2, v3f(200, 200, 200), 91013, 3, 0.55f, 2.0f};
	NoiseParams np_beach{0, 1, v3f(250, 250, 250), 59420, 3, 0.5f, 2.0f};
	NoiseParams np_biome{0, 1, v3f(500, 500, 500), 9130, 3, 0.5f, 2.0f};
	NoiseParams np_cave{6, 6, v3f(250, 250, 250), 34329, 3, 0.5f, 2.0f};
	NoiseParams np_humidity{0.5f, 0.5f, v3f(500, 500, 500), 72384, 3, 0.5f, 2.0f};
	NoiseParams np_trees{0, 1, v3f(125, 125, 125), 2, 4, 0.66f, 2.0f};
	NoiseParams np_apple_trees{0, 1, v3f(100, 100, 100), 342902, 3, 0.45f, 2.0f};
};

class MapgenV6 : public Mapgen
{
public:
	// Throws BaseException "MapgenV6: chunk size must be cubic" for a chunk
	// that is not, and the noise's own error for unusable noise parameters.
	MapgenV6(MapgenV6Params *params, EmergeParams *emerge);
	~MapgenV6() override;

	MapgenType getType() const override { return MAPGEN_V6; }
	void makeChunk(BlockMakeData *data) override;
	// Both read only the parameters and point noise: safe from another
	// thread while this generator makes a chunk.
	int getGroundLevelAtPoint(v2s16 p) override;
	int getSpawnLevelAtPoint(v2s16 p) override;

	// The terrain surface height from its four noise values.
	float terrainLevelFromNoises(float base, float higher, float steepness,
			float height_select) const;
	float baseTerrainLevelFromNoise(v2s16 p) const;
	float baseTerrainLevelFromMap(v2s16 p) const;
	float baseTerrainLevelFromMap(int index) const;
	// index addresses the biome and humidity maps; p is the column (x, z).
	V6BiomeKind getBiome(int index, v2s16 p) const;
	// The biome-map index of the column (x, z).
	int biomeIndex(s16 x, s16 z) const;

	// The first step of makeChunk: the generating flag, the job's
	// manipulator and nodes, the chunk's node ranges and block seed.
	void startChunk(BlockMakeData *data);
	void calculateNoise();
	void generateGround(s16 &stone_surface_max_y);
	void generateCaves(int max_stone_y);
	void generateDungeons(s16 stone_surface_max_y);
	void addMud();
	void flowMud(s16 &minpos, s16 &maxpos);
	void growSurface();
	void placeTreesAndJungleGrass();

	u32 spflags;
	float freq_desert;
	float freq_beach;
	s16 dungeon_ymin;
	s16 dungeon_ymax;

	v3s16 node_min, node_max;
	v3s16 full_node_min, full_node_max;
	int ystride;

	std::unique_ptr<Noise> noise_terrain_base;
	std::unique_ptr<Noise> noise_terrain_higher;
	std::unique_ptr<Noise> noise_steepness;
	std::unique_ptr<Noise> noise_height_select;
	std::unique_ptr<Noise> noise_mud;
	std::unique_ptr<Noise> noise_beach;
	std::unique_ptr<Noise> noise_biome;
	std::unique_ptr<Noise> noise_humidity;

	NoiseParams np_cave;
	NoiseParams np_trees;
	NoiseParams np_apple_trees;
	NoiseParams np_dungeons{0.9f, 0.5f, v3f(500, 500, 500), 0, 2, 0.8f, 2.0f};

	content_t c_stone, c_dirt, c_dirt_with_grass, c_sand, c_water_source, c_lava_source,
			c_cobble;
	content_t c_gravel, c_desert_stone, c_desert_sand, c_dirt_with_snow, c_snow,
			c_snowblock, c_ice, c_mossycobble, c_stair_cobble, c_stair_desert_stone;

private:
	bool walkable(u32 vi) const;
	// The chunk's mud slides once, in the direction of one pass.
	void flowMudPass(s16 minpos, s16 maxpos, bool reverse);
	// Mud from old slid to landing in column p: clears what stood on both
	// places when the column is not strictly inside the chunk.
	void clearAbove(v3s16 p);

	NoiseParams m_np_terrain_base, m_np_terrain_higher, m_np_steepness,
			m_np_height_select;
	std::unique_ptr<s16[]> m_heightmap;
};
