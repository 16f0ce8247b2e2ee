#include "mapgen/biome.h"

#include <algorithm>

#include "base/math/random.h"
#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "mapgen/decoration.h"
#include "mapgen/noise.h"
#include "world/common/gamedef.h"
#include "world/nodes/nodedef.h"

ObjDef *Biome::clone() const
{
	Biome *b = new Biome;
	ObjDef::cloneTo(b);
	NodeResolver::cloneTo(b);
	b->node_top = node_top;
	b->node_filler = node_filler;
	b->node_stone = node_stone;
	b->node_water_top = node_water_top;
	b->node_water = node_water;
	b->node_river_water = node_river_water;
	b->node_riverbed = node_riverbed;
	b->node_dust = node_dust;
	b->node_cave_liquid = node_cave_liquid;
	b->node_dungeon = node_dungeon;
	b->node_dungeon_alt = node_dungeon_alt;
	b->node_dungeon_stair = node_dungeon_stair;
	b->depth_top = depth_top;
	b->depth_filler = depth_filler;
	b->depth_water_top = depth_water_top;
	b->depth_riverbed = depth_riverbed;
	b->min_pos = min_pos;
	b->max_pos = max_pos;
	b->heat_point = heat_point;
	b->humidity_point = humidity_point;
	b->vertical_blend = vertical_blend;
	b->weight = weight;
	return b;
}

void Biome::resolveNodeNames()
{
	// Unknown names fall back silently: a game need not define every alias.
	getIdFromNrBacklog(&node_top, "mapgen_stone", CONTENT_AIR, false);
	getIdFromNrBacklog(&node_filler, "mapgen_stone", CONTENT_AIR, false);
	getIdFromNrBacklog(&node_stone, "mapgen_stone", CONTENT_AIR, false);
	getIdFromNrBacklog(&node_water_top, "mapgen_water_source", CONTENT_AIR, false);
	getIdFromNrBacklog(&node_water, "mapgen_water_source", CONTENT_AIR, false);
	getIdFromNrBacklog(&node_river_water, "mapgen_river_water_source", CONTENT_AIR, false);
	getIdFromNrBacklog(&node_riverbed, "mapgen_stone", CONTENT_AIR, false);
	getIdFromNrBacklog(&node_dust, "ignore", CONTENT_IGNORE, false);
	getIdsFromNrBacklog(&node_cave_liquid, false, CONTENT_IGNORE);
	getIdFromNrBacklog(&node_dungeon, "ignore", CONTENT_IGNORE, false);
	getIdFromNrBacklog(&node_dungeon_alt, "ignore", CONTENT_IGNORE, false);
	getIdFromNrBacklog(&node_dungeon_stair, "ignore", CONTENT_IGNORE, false);
}

void BiomeParamsOriginal::readParams(const Settings *settings)
{
	settings->getNoiseParams("mg_biome_np_heat", np_heat);
	settings->getNoiseParams("mg_biome_np_heat_blend", np_heat_blend);
	settings->getNoiseParams("mg_biome_np_humidity", np_humidity);
	settings->getNoiseParams("mg_biome_np_humidity_blend", np_humidity_blend);
}

void BiomeParamsOriginal::writeParams(Settings *settings) const
{
	settings->setNoiseParams("mg_biome_np_heat", np_heat);
	settings->setNoiseParams("mg_biome_np_heat_blend", np_heat_blend);
	settings->setNoiseParams("mg_biome_np_humidity", np_humidity);
	settings->setNoiseParams("mg_biome_np_humidity_blend", np_humidity_blend);
}

BiomeManager::BiomeManager(IGameDef *gamedef) :
	ObjDefManager(gamedef, OBJDEF_BIOME), m_gamedef(gamedef)
{
	Biome *b = create(BIOMETYPE_NORMAL);
	b->name = "default";
	b->m_node_names = {"mapgen_stone", "mapgen_stone", "mapgen_stone",
			"mapgen_water_source", "mapgen_water_source",
			"mapgen_river_water_source", "mapgen_stone", "ignore", "ignore",
			"ignore", "ignore", "ignore"};
	b->m_list_sizes = {1};
	if (m_ndef)
		m_ndef->pendNodeResolve(b);
	add(b);
}

Biome *BiomeManager::create(BiomeType)
{
	return new Biome;
}

void BiomeManager::clear()
{
	if (m_decorations) {
		DecorationManager *decomgr = m_decorations();
		for (size_t i = 0; i < decomgr->getNumObjects(); i++) {
			if (auto *deco = static_cast<Decoration *>(decomgr->getRaw(i)))
				deco->biomes.clear();
		}
	}
	for (size_t i = 1; i < m_objects.size(); i++)
		delete m_objects[i];
	m_objects.resize(1);
}

BiomeManager *BiomeManager::clone() const
{
	BiomeManager *mgr = new BiomeManager;
	mgr->m_gamedef = m_gamedef;
	cloneTo(mgr);
	return mgr;
}

void BiomeGen::assertChunkSize(v3s16 expect) const
{
	if (expect != m_csize)
		FATAL_ERROR("Chunk size mismatches");
}

BiomeGenOriginal::BiomeGenOriginal(BiomeManager *biomemgr,
		const BiomeParamsOriginal *params, v3s16 chunksize) :
	m_params(params)
{
	m_bmgr = biomemgr;
	m_csize = chunksize;
	const u32 sx = (u32)m_csize.X, sz = (u32)m_csize.Z;
	m_noise_heat = std::make_unique<Noise>(&params->np_heat, params->seed, sx, sz);
	m_noise_humidity = std::make_unique<Noise>(&params->np_humidity, params->seed, sx, sz);
	m_noise_heat_blend = std::make_unique<Noise>(&params->np_heat_blend, params->seed, sx, sz);
	m_noise_humidity_blend =
			std::make_unique<Noise>(&params->np_humidity_blend, params->seed, sx, sz);
	heatmap = m_noise_heat->result;
	humidmap = m_noise_humidity->result;
	biomemap.assign((size_t)sx * sz, BIOME_NONE);

	for (size_t i = 0; i < m_bmgr->getNumObjects(); i++) {
		const Biome *b = static_cast<const Biome *>(m_bmgr->getRaw((u32)i));
		if (!b)
			continue;
		m_transitions.push_back(b->max_pos.Y);
		if (b->min_pos.Y >= -31006)
			m_transitions.push_back((s16)(b->min_pos.Y - 1));
	}
	std::sort(m_transitions.begin(), m_transitions.end(), std::greater<s16>());
	m_transitions.erase(std::unique(m_transitions.begin(), m_transitions.end()),
			m_transitions.end());
}

BiomeGenOriginal::~BiomeGenOriginal() = default;

BiomeGen *BiomeGenOriginal::clone(BiomeManager *biomemgr) const
{
	return new BiomeGenOriginal(biomemgr, m_params, m_csize);
}

float BiomeGenOriginal::calcHeatAtPoint(v3s16 pos) const
{
	return NoiseFractal2D(&m_params->np_heat, pos.X, pos.Z, m_params->seed) +
			NoiseFractal2D(&m_params->np_heat_blend, pos.X, pos.Z, m_params->seed);
}

float BiomeGenOriginal::calcHumidityAtPoint(v3s16 pos) const
{
	return NoiseFractal2D(&m_params->np_humidity, pos.X, pos.Z, m_params->seed) +
			NoiseFractal2D(&m_params->np_humidity_blend, pos.X, pos.Z, m_params->seed);
}

Biome *BiomeGenOriginal::calcBiomeAtPoint(v3s16 pos) const
{
	return calcBiomeFromNoise(calcHeatAtPoint(pos), calcHumidityAtPoint(pos), pos);
}

void BiomeGenOriginal::calcBiomeNoise(v3s16 pmin)
{
	m_pmin = pmin;
	m_noise_heat->noiseMap2D(pmin.X, pmin.Z);
	m_noise_humidity->noiseMap2D(pmin.X, pmin.Z);
	const float *heat_blend = m_noise_heat_blend->noiseMap2D(pmin.X, pmin.Z);
	const float *humid_blend = m_noise_humidity_blend->noiseMap2D(pmin.X, pmin.Z);
	const size_t count = (size_t)m_csize.X * m_csize.Z;
	for (size_t i = 0; i < count; i++) {
		heatmap[i] = heatmap[i] + heat_blend[i];
		humidmap[i] = humidmap[i] + humid_blend[i];
	}
}

biome_t *BiomeGenOriginal::getBiomes(s16 *biome_heightmap, v3s16 pmin)
{
	for (s16 z = 0; z < m_csize.Z; z++)
		for (s16 x = 0; x < m_csize.X; x++) {
			const size_t i = (size_t)z * m_csize.X + x;
			const v3s16 pos((s16)(pmin.X + x), biome_heightmap[i], (s16)(pmin.Z + z));
			biomemap[i] = (biome_t)calcBiomeFromNoise(heatmap[i], humidmap[i], pos)->index;
		}
	return biomemap.data();
}

Biome *BiomeGenOriginal::getBiomeAtPoint(v3s16 pos) const
{
	const size_t index = (size_t)(pos.Z - m_pmin.Z) * m_csize.X + (pos.X - m_pmin.X);
	return getBiomeAtIndex(index, pos);
}

Biome *BiomeGenOriginal::getBiomeAtIndex(size_t index, v3s16 pos) const
{
	return calcBiomeFromNoise(heatmap[index], humidmap[index], pos);
}

s16 BiomeGenOriginal::getNextTransitionY(s16 y) const
{
	// The list runs from highest to lowest: the first entry below y.
	auto it = std::upper_bound(m_transitions.begin(), m_transitions.end(), y,
			[](s16 value, s16 entry) { return entry < value; });
	return it == m_transitions.end() ? (s16)-32768 : *it;
}

Biome *BiomeGenOriginal::calcBiomeFromNoise(float heat, float humidity, v3s16 pos) const
{
	Biome *best = nullptr;
	Biome *best_blend = nullptr;
	float dist_min = 0.0f;
	float dist_min_blend = 0.0f;

	for (size_t i = 1; i < m_bmgr->getNumObjects(); i++) {
		Biome *b = static_cast<Biome *>(m_bmgr->getRaw((u32)i));
		if (!b)
			continue;
		if (pos.Y < b->min_pos.Y || pos.Y > b->max_pos.Y + b->vertical_blend ||
				pos.X < b->min_pos.X || pos.X > b->max_pos.X ||
				pos.Z < b->min_pos.Z || pos.Z > b->max_pos.Z)
			continue;
		const float dh = heat - b->heat_point;
		const float du = humidity - b->humidity_point;
		float d = dh * dh + du * du;
		if (b->weight > 0.0f)
			d = d / b->weight;
		if (pos.Y <= b->max_pos.Y) {
			if (!best || d < dist_min) {
				best = b;
				dist_min = d;
			}
		} else if (!best_blend || d < dist_min_blend) {
			best_blend = b;
			dist_min_blend = d;
		}
	}

	// Seeded from the climate and height, so a position always blends alike.
	const float mix = (heat + humidity) * 0.9f + (float)pos.Y;
	s64 seed = 0;
	if (mix > -9.2e18f && mix < 9.2e18f)
		seed = (s64)mix;
	PcgRandom rng((u64)seed);

	if (best_blend && (!best || dist_min_blend <= dist_min)) {
		const s32 blend = rng.range(0, best_blend->vertical_blend);
		if (blend >= pos.Y - best_blend->max_pos.Y)
			return best_blend;
	}
	if (best)
		return best;
	return static_cast<Biome *>(m_bmgr->getRaw(BIOME_NONE));
}
