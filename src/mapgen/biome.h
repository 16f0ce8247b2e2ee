// Biomes: what the ground of a region is made of, where it may occur and
// its point in the heat/humidity climate space; the manager that always
// holds the default biome at index 0; and the per-chunk chooser.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "base/settings/noise_params.h"
#include "base/system/types.h"
#include "mapgen/objdef.h"
#include "world/common/content_ids.h"
#include "world/nodes/node_resolver.h"

class DecorationManager;
class IGameDef;
class Noise;
class Settings;

typedef u16 biome_t;
constexpr biome_t BIOME_NONE = 0;

enum BiomeType
{
	BIOMETYPE_NORMAL,
};

class Biome : public ObjDef, public NodeResolver
{
public:
	ObjDef *clone() const override;
	void resolveNodeNames() override;

	content_t node_top = CONTENT_IGNORE;
	content_t node_filler = CONTENT_IGNORE;
	content_t node_stone = CONTENT_IGNORE;
	content_t node_water_top = CONTENT_IGNORE;
	content_t node_water = CONTENT_IGNORE;
	content_t node_river_water = CONTENT_IGNORE;
	content_t node_riverbed = CONTENT_IGNORE;
	content_t node_dust = CONTENT_IGNORE;
	std::vector<content_t> node_cave_liquid;
	content_t node_dungeon = CONTENT_IGNORE;
	content_t node_dungeon_alt = CONTENT_IGNORE;
	content_t node_dungeon_stair = CONTENT_IGNORE;

	s16 depth_top = 0;
	s16 depth_filler = -31007;
	s16 depth_water_top = 0;
	s16 depth_riverbed = 0;

	v3s16 min_pos = v3s16(-31007, -31007, -31007);
	v3s16 max_pos = v3s16(31007, 31007, 31007);
	float heat_point = 0.0f;
	float humidity_point = 0.0f;
	s16 vertical_blend = 0;
	float weight = 1.0f;
};

class BiomeParams
{
public:
	virtual void readParams(const Settings *settings) = 0;
	virtual void writeParams(Settings *settings) const = 0;
	virtual ~BiomeParams() = default;

	s32 seed = 0;
};

class BiomeParamsOriginal : public BiomeParams
{
public:
	void readParams(const Settings *settings) override;
	void writeParams(Settings *settings) const override;

	NoiseParams np_heat{50, 50, v3f(1000, 1000, 1000), 5349, 3, 0.5f, 2.0f};
	NoiseParams np_humidity{50, 50, v3f(1000, 1000, 1000), 842, 3, 0.5f, 2.0f};
	NoiseParams np_heat_blend{0, 1.5f, v3f(8, 8, 8), 13, 2, 1.0f, 2.0f};
	NoiseParams np_humidity_blend{0, 1.5f, v3f(8, 8, 8), 90003, 2, 1.0f, 2.0f};
};

class BiomeManager : public ObjDefManager
{
public:
	// The game definition gives the node definitions (none when null).
	explicit BiomeManager(IGameDef *gamedef);

	const char *getObjectTitle() const override { return "biome"; }
	Biome *create(BiomeType type);
	// Keeps the default biome at index 0. Decorations of the linked
	// registry lose their biome sets first: their ids are about to lose
	// their meaning.
	void clear() override;
	BiomeManager *clone() const;

	// The decorations that name this registry's biomes; the emerge manager
	// links its master registries (clones hold no link).
	void setDecorationSource(std::function<DecorationManager *()> source)
	{
		m_decorations = std::move(source);
	}

private:
	BiomeManager() = default;

	IGameDef *m_gamedef = nullptr;
	std::function<DecorationManager *()> m_decorations;
};

class BiomeGen
{
public:
	virtual ~BiomeGen() = default;

	virtual int getType() const = 0;
	virtual BiomeGen *clone(BiomeManager *biomemgr) const = 0;
	virtual Biome *calcBiomeAtPoint(v3s16 pos) const = 0;
	virtual void calcBiomeNoise(v3s16 pmin) = 0;
	virtual biome_t *getBiomes(s16 *biome_heightmap, v3s16 pmin) = 0;
	virtual Biome *getBiomeAtPoint(v3s16 pos) const = 0;
	virtual Biome *getBiomeAtIndex(size_t index, v3s16 pos) const = 0;
	virtual s16 getNextTransitionY(s16 y) const = 0;

	// A generator of another chunk size is a broken invariant.
	void assertChunkSize(v3s16 expect) const;

	std::vector<biome_t> biomemap;

protected:
	BiomeManager *m_bmgr = nullptr;
	v3s16 m_pmin;
	v3s16 m_csize;
};

class BiomeGenOriginal : public BiomeGen
{
public:
	BiomeGenOriginal(BiomeManager *biomemgr, const BiomeParamsOriginal *params,
			v3s16 chunksize);
	~BiomeGenOriginal() override;

	int getType() const override { return 0; }
	BiomeGen *clone(BiomeManager *biomemgr) const override;

	float calcHeatAtPoint(v3s16 pos) const;
	float calcHumidityAtPoint(v3s16 pos) const;
	Biome *calcBiomeAtPoint(v3s16 pos) const override;
	void calcBiomeNoise(v3s16 pmin) override;
	biome_t *getBiomes(s16 *biome_heightmap, v3s16 pmin) override;
	Biome *getBiomeAtPoint(v3s16 pos) const override;
	Biome *getBiomeAtIndex(size_t index, v3s16 pos) const override;
	s16 getNextTransitionY(s16 y) const override;

	Biome *calcBiomeFromNoise(float heat, float humidity, v3s16 pos) const;

	float *heatmap = nullptr;
	float *humidmap = nullptr;

private:
	const BiomeParamsOriginal *m_params;
	std::unique_ptr<Noise> m_noise_heat;
	std::unique_ptr<Noise> m_noise_humidity;
	std::unique_ptr<Noise> m_noise_heat_blend;
	std::unique_ptr<Noise> m_noise_humidity_blend;
	// Heights where some biome's range begins or ends, highest first.
	std::vector<s16> m_transitions;
};
