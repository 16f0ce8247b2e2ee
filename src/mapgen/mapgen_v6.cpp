#include "mapgen/mapgen_v6.h"

#include <algorithm>
#include <cmath>

#include "base/math/numeric.h"
#include "base/math/random.h"
#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "mapgen/caves.h"
#include "mapgen/decoration.h"
#include "mapgen/dungeon.h"
#include "mapgen/mapgen_basic.h"
#include "mapgen/mapgen_param_keys.h"
#include "mapgen/noise.h"
#include "mapgen/ore.h"
#include "mapgen/treegen.h"
#include "world/nodes/nodedef.h"

namespace
{

using V6 = MapgenV6Params;

// In the order the keys are read and written.
const ParamKey<V6> k_v6_keys[] = {
	{"mgv6_freq_desert", &V6::freq_desert},
	{"mgv6_freq_beach", &V6::freq_beach},
	{"mgv6_dungeon_ymin", &V6::dungeon_ymin},
	{"mgv6_dungeon_ymax", &V6::dungeon_ymax},
	{"mgv6_np_terrain_base", &V6::np_terrain_base},
	{"mgv6_np_terrain_higher", &V6::np_terrain_higher},
	{"mgv6_np_steepness", &V6::np_steepness},
	{"mgv6_np_height_select", &V6::np_height_select},
	{"mgv6_np_mud", &V6::np_mud},
	{"mgv6_np_beach", &V6::np_beach},
	{"mgv6_np_biome", &V6::np_biome},
	{"mgv6_np_cave", &V6::np_cave},
	{"mgv6_np_humidity", &V6::np_humidity},
	{"mgv6_np_trees", &V6::np_trees},
	{"mgv6_np_apple_trees", &V6::np_apple_trees},
};

constexpr u32 MGV6_DEFAULT_SPFLAGS = MGV6_JUNGLES | MGV6_BIOMEBLEND | MGV6_MUDFLOW |
		MGV6_SNOWBIOMES | MGV6_TREES | MGV6_TEMPLES;

// A count from a float that settings may have made huge or not finite.
s32 count_from(double v, s32 max)
{
	if (!(v > 0.0))
		return 0;
	return v >= (double)max ? max : (s32)v;
}

} // namespace

MapgenV6Params::MapgenV6Params()
{
	mgtype = MAPGEN_V6;
	spflags = 0;
}

void MapgenV6Params::readParams(const Settings *settings)
{
	if (settings->exists("mgv6_spflags"))
		spflags = settings->getFlagStr("mgv6_spflags", flagdesc_mapgen_v6, nullptr);
	read_param_keys(*this, settings, k_v6_keys);
}

void MapgenV6Params::writeParams(Settings *settings) const
{
	settings->setFlagStr("mgv6_spflags", spflags, flagdesc_mapgen_v6);
	write_param_keys(*this, settings, k_v6_keys);
}

void MapgenV6Params::setDefaultSettings(Settings *settings)
{
	settings->setDefault("mgv6_spflags", flagdesc_mapgen_v6, MGV6_DEFAULT_SPFLAGS);
}

MapgenV6::MapgenV6(MapgenV6Params *params, EmergeParams *emerge) :
	Mapgen(MAPGEN_V6, params, emerge),
	spflags(params->spflags),
	freq_desert(params->freq_desert),
	freq_beach(params->freq_beach),
	dungeon_ymin(params->dungeon_ymin),
	dungeon_ymax(params->dungeon_ymax),
	np_cave(params->np_cave),
	np_trees(params->np_trees),
	np_apple_trees(params->np_apple_trees),
	m_np_terrain_base(params->np_terrain_base),
	m_np_terrain_higher(params->np_terrain_higher),
	m_np_steepness(params->np_steepness),
	m_np_height_select(params->np_height_select)
{
	if (csize.X != csize.Y || csize.X != csize.Z)
		throw BaseException("MapgenV6: chunk size must be cubic");
	if (params->chunksize.X % 2 == 0)
		warningstream << "MapgenV6: chunk heights divisible by two are known to be buggy."
				<< std::endl;

	ystride = csize.X;
	m_heightmap = std::make_unique<s16[]>((size_t)csize.X * csize.Z);
	heightmap = m_heightmap.get();

	const u32 sx = csize.X, sz = csize.Z;
	noise_terrain_base = std::make_unique<Noise>(&params->np_terrain_base, seed, sx, sz);
	noise_terrain_higher = std::make_unique<Noise>(&params->np_terrain_higher, seed, sx, sz);
	noise_steepness = std::make_unique<Noise>(&params->np_steepness, seed, sx, sz);
	noise_height_select = std::make_unique<Noise>(&params->np_height_select, seed, sx, sz);
	noise_mud = std::make_unique<Noise>(&params->np_mud, seed, sx, sz);
	noise_beach = std::make_unique<Noise>(&params->np_beach, seed, sx, sz);
	noise_biome = std::make_unique<Noise>(&params->np_biome, seed, sx + 32, sz + 32);
	noise_humidity = std::make_unique<Noise>(&params->np_humidity, seed, sx + 32, sz + 32);

	c_stone = ndef->getId("mapgen_stone");
	c_dirt = ndef->getId("mapgen_dirt");
	c_dirt_with_grass = ndef->getId("mapgen_dirt_with_grass");
	c_sand = ndef->getId("mapgen_sand");
	c_water_source = ndef->getId("mapgen_water_source");
	c_lava_source = ndef->getId("mapgen_lava_source");
	c_cobble = ndef->getId("mapgen_cobble");

	auto or_else = [this](const char *name, content_t fallback) {
		const content_t c = ndef->getId(name);
		return c == CONTENT_IGNORE ? fallback : c;
	};
	c_gravel = or_else("mapgen_gravel", c_stone);
	c_desert_stone = or_else("mapgen_desert_stone", c_stone);
	c_desert_sand = or_else("mapgen_desert_sand", c_sand);
	c_dirt_with_snow = or_else("mapgen_dirt_with_snow", c_dirt_with_grass);
	c_snow = or_else("mapgen_snow", CONTENT_AIR);
	c_snowblock = or_else("mapgen_snowblock", c_dirt_with_grass);
	c_ice = or_else("mapgen_ice", c_water_source);
	c_mossycobble = or_else("mapgen_mossycobble", c_cobble);
	c_stair_cobble = or_else("mapgen_stair_cobble", c_cobble);
	c_stair_desert_stone = or_else("mapgen_stair_desert_stone", c_desert_stone);

	const std::pair<content_t, const char *> basic[] = {
		{c_stone, "mapgen_stone"},
		{c_dirt, "mapgen_dirt"},
		{c_dirt_with_grass, "mapgen_dirt_with_grass"},
		{c_sand, "mapgen_sand"},
		{c_water_source, "mapgen_water_source"},
		{c_lava_source, "mapgen_lava_source"},
		{c_cobble, "mapgen_cobble"},
	};
	for (const auto &[c, name] : basic)
		if (c == CONTENT_IGNORE)
			errorstream << "Mapgen v6: Mapgen alias '" << name << "' is invalid!"
					<< std::endl;
}

MapgenV6::~MapgenV6() = default;

/*
	Terrain height and biomes
*/

float MapgenV6::terrainLevelFromNoises(float terrain_base, float terrain_higher,
		float steepness, float height_select) const
{
	if (spflags & MGV6_FLAT)
		return (float)water_level;

	const float base = 1.0f + terrain_base;
	const float higher = 1.0f + terrain_higher;

	// Limit the steepness so the curve below stays finite.
	steepness = std::clamp(steepness, 0.0f, 1000.0f);
	float b = 5.0f * steepness * steepness * steepness * steepness * steepness *
			steepness * steepness;
	b = std::clamp(b, 0.5f, 1000.0f);
	// Values between give odd cliffs: push them to either side.
	if (b > 1.5f && b < 100.0f)
		b = b < 10.0f ? 1.5f : 100.0f;

	float a_off = -0.20f;
	float a = 0.5f + b * (a_off + height_select);
	a = std::clamp(a, 0.0f, 1.0f);

	const float top = std::fmax(base, higher);
	return (float)((double)(top * a) + (1.0 - (double)a) * (double)base);
}

float MapgenV6::baseTerrainLevelFromNoise(v2s16 p) const
{
	if (spflags & MGV6_FLAT)
		return (float)water_level;
	auto at = [&](const NoiseParams &np) {
		return NoiseFractal2D(&np, p.X + 0.5f * np.spread.X, p.Y + 0.5f * np.spread.Y, seed);
	};
	return terrainLevelFromNoises(at(m_np_terrain_base), at(m_np_terrain_higher),
			at(m_np_steepness), at(m_np_height_select));
}

float MapgenV6::baseTerrainLevelFromMap(v2s16 p) const
{
	return baseTerrainLevelFromMap((p.Y - node_min.Z) * ystride + (p.X - node_min.X));
}

float MapgenV6::baseTerrainLevelFromMap(int index) const
{
	if (spflags & MGV6_FLAT)
		return (float)water_level;
	return terrainLevelFromNoises(noise_terrain_base->result[index],
			noise_terrain_higher->result[index], noise_steepness->result[index],
			noise_height_select->result[index]);
}

int MapgenV6::getGroundLevelAtPoint(v2s16 p)
{
	return height_from_float(baseTerrainLevelFromNoise(p) + 4.0f);
}

int MapgenV6::getSpawnLevelAtPoint(v2s16 p)
{
	const s16 level = height_from_float(baseTerrainLevelFromNoise(p) + 4.0f);
	if (level <= water_level || level > water_level + 16)
		return MAX_MAP_GENERATION_LIMIT;
	return level;
}

int MapgenV6::biomeIndex(s16 x, s16 z) const
{
	return (z - full_node_min.Z) * (csize.X + 32) + (x - full_node_min.X);
}

V6BiomeKind MapgenV6::getBiome(int index, v2s16 p) const
{
	const float d = noise_biome->result[index];
	const float h = noise_humidity->result[index];

	if (spflags & MGV6_SNOWBIOMES) {
		const float blend = (spflags & MGV6_BIOMEBLEND) ? noise2d(p.X, p.Y, seed) / 40 : 0;
		if ((double)d > 0.4 + (double)blend)
			return (double)h > (double)blend + 0.5 ? BT_JUNGLE : BT_DESERT;
		if ((double)d < -0.4 + (double)blend)
			return (double)h > (double)blend + 0.5 ? BT_TAIGA : BT_TUNDRA;
		return BT_NORMAL;
	}

	if (d > freq_desert)
		return BT_DESERT;
	if ((spflags & MGV6_BIOMEBLEND) && (double)d > (double)freq_desert - 0.1 &&
			(double)noise2d(p.X, p.Y, seed) + 1.0 > (double)(freq_desert - d) * 20.0)
		return BT_DESERT;
	if ((spflags & MGV6_JUNGLES) && h > 0.75f)
		return BT_JUNGLE;
	return BT_NORMAL;
}

/*
	The chunk
*/

void MapgenV6::calculateNoise()
{
	const float x = node_min.X, z = node_min.Z;
	auto shifted = [](Noise &n, float x, float z, float fx, float fz) {
		n.noiseMap2D(x + n.np.spread.X * fx, z + n.np.spread.Y * fz);
	};
	if (!(spflags & MGV6_FLAT)) {
		shifted(*noise_terrain_base, x, z, 0.5f, 0.5f);
		shifted(*noise_terrain_higher, x, z, 0.5f, 0.5f);
		shifted(*noise_steepness, x, z, 0.5f, 0.5f);
		shifted(*noise_height_select, x, z, 0.5f, 0.5f);
		shifted(*noise_mud, x, z, 0.5f, 0.5f);
	}
	shifted(*noise_beach, x, z, 0.2f, 0.7f);
	shifted(*noise_biome, full_node_min.X, full_node_min.Z, 0.6f, 0.2f);
	shifted(*noise_humidity, full_node_min.X, full_node_min.Z, 0.0f, 0.0f);
}

void MapgenV6::startChunk(BlockMakeData *data)
{
	generating = true;
	vm = data->vmanip.get();
	ndef = data->nodedef;

	const ChunkNodes nodes(*data);
	node_min = nodes.node_min;
	node_max = nodes.node_max;
	full_node_min = nodes.full_node_min;
	full_node_max = nodes.full_node_max;
	blockseed = getBlockSeed(full_node_min, (s32)data->seed);
}

void MapgenV6::makeChunk(BlockMakeData *data)
{
	startChunk(data);
	calculateNoise();

	s16 stone_surface_max_y = -MAX_MAP_GENERATION_LIMIT;
	generateGround(stone_surface_max_y);
	updateHeightmap(node_min, node_max);

	// Caves and mud twice: the second round dresses what the first carved.
	for (int round = 0; round < 2; round++) {
		if (flags & MG_CAVES)
			generateCaves(stone_surface_max_y);
		addMud();
		if (spflags & MGV6_MUDFLOW) {
			s16 minpos = -15, maxpos = (s16)(csize.X + 14);
			flowMud(minpos, maxpos);
		}
	}
	updateHeightmap(node_min, node_max);

	if (flags & MG_DUNGEONS)
		generateDungeons(stone_surface_max_y);

	updateLiquid(&data->transforming_liquid, full_node_min, full_node_max);

	growSurface();

	if ((spflags & MGV6_TREES) && node_max.Y >= water_level)
		placeTreesAndJungleGrass();

	if ((flags & MG_DECORATIONS) && emerge_params->decomgr)
		emerge_params->decomgr->placeAllDecos(this, blockseed, node_min, node_max);

	if ((flags & MG_ORES) && emerge_params->oremgr)
		emerge_params->oremgr->placeAllOres(this, blockseed, node_min, node_max);

	if (flags & MG_LIGHT)
		calcLighting(node_min - v3s16(16, 16, 16), node_max + v3s16(16, 0, 16),
				full_node_min, full_node_max, true);

	generating = false;
}

void MapgenV6::generateGround(s16 &stone_surface_max_y)
{
	const MapNode n_air(CONTENT_AIR), n_water_source(c_water_source),
			n_stone(c_stone), n_desert_stone(c_desert_stone), n_ice(c_ice);
	const v3s32 &em = vm->m_area.getExtent();
	int index = 0;

	for (s16 z = node_min.Z; z <= node_max.Z; z++)
	for (s16 x = node_min.X; x <= node_max.X; x++, index++) {
		const s16 surface_y = height_from_float(baseTerrainLevelFromMap(index));
		stone_surface_max_y = std::max(stone_surface_max_y, surface_y);

		const V6BiomeKind bt = getBiome(biomeIndex(x, z), v2s16(x, z));
		const MapNode &n_ground = bt == BT_DESERT ? n_desert_stone : n_stone;
		const MapNode &n_water = bt == BT_TUNDRA ? n_ice : n_water_source;

		u32 vi = vm->m_area.index(x, node_min.Y, z);
		for (s16 y = node_min.Y; y <= node_max.Y; y++, vi += em.X) {
			if (vm->m_nodes[vi].getContent() != CONTENT_IGNORE)
				continue;
			if (y <= surface_y)
				vm->m_nodes[vi] = y >= -32 ? n_ground : n_stone;
			else if (y <= water_level)
				vm->m_nodes[vi] = y >= 0 ? n_water : n_water_source;
			else
				vm->m_nodes[vi] = n_air;
		}
	}
}

void MapgenV6::generateCaves(int max_stone_y)
{
	const float cave_amount = std::fmax(
			NoiseFractal2D(&np_cave, node_min.X, node_min.Y, seed), 0.0f);
	s32 caves_count = count_from(
			(float)(csize.X * 16 * csize.Y) * cave_amount / 50000.0f, 0xffff);

	PseudoRandom ps(blockseed + 21343);
	PseudoRandom ps2(blockseed + 1032);

	s32 large_count = 1;
	if (ps.range(1, 6) == 1)
		large_count = ps.range(0, ps.range(0, 2));

	if (getBiome(biomeIndex(node_min.X, node_min.Z), v2s16(node_min.X, node_min.Z)) ==
			BT_DESERT) {
		caves_count /= 3;
		large_count /= 3;
	}

	for (s32 i = 0; i < caves_count + large_count; i++) {
		CavesV6 cave(ndef, &gennotify, water_level, c_water_source, c_lava_source);
		cave.makeCave(vm, node_min, node_max, &ps, &ps2, i >= caves_count, max_stone_y,
				heightmap);
	}
}

void MapgenV6::generateDungeons(s16 stone_surface_max_y)
{
	if (stone_surface_max_y < node_min.Y || full_node_min.Y < dungeon_ymin ||
			full_node_max.Y > dungeon_ymax)
		return;

	const u16 count = (u16)count_from(std::floor(NoiseFractal3D(&np_dungeons, node_min.X,
			node_min.Y, node_min.Z, seed)), 0xffff);
	if (count == 0)
		return;

	PseudoRandom ps(blockseed + 4713);
	DungeonParams dp;
	dp.dungeon_count = count;
	dp.ground_only = true;
	dp.room_count = (u16)ps.range(2, 16);
	dp.large_room_odds = ps.range(1, 4) == 1 ? 1 : 0;
	dp.corridor_min_length = 1;
	dp.corridor_max_length = 13;
	dp.alt_wall_noise = NoiseParams(-0.4f, 1.0f, v3f(40, 40, 40), 32474, 6, 1.1f, 2.0f);

	// The whole chunk follows the biome at its corner.
	if ((spflags & MGV6_TEMPLES) &&
			getBiome(0, v2s16(node_min.X, node_min.Z)) == BT_DESERT) {
		dp.wall_node = c_desert_stone;
		dp.alt_wall_node = CONTENT_IGNORE;
		dp.stair_node = c_stair_desert_stone;
		dp.allow_diagonal = true;
		dp.passage_size = v3s16(2, 3, 2);
		dp.room_min_size = v3s16(6, 9, 6);
		dp.room_max_size = v3s16(10, 11, 10);
		dp.large_room_min_size = v3s16(10, 13, 10);
		dp.large_room_max_size = v3s16(18, 21, 18);
		dp.notify_kind = GENNOTIFY_TEMPLE;
	} else {
		dp.wall_node = c_cobble;
		dp.alt_wall_node = c_mossycobble;
		dp.stair_node = c_stair_cobble;
		dp.allow_diagonal = false;
		dp.passage_size = v3s16(1, 2, 1);
		dp.room_min_size = v3s16(4, 4, 4);
		dp.room_max_size = v3s16(8, 6, 8);
		dp.large_room_min_size = v3s16(8, 8, 8);
		dp.large_room_max_size = v3s16(16, 16, 16);
		dp.notify_kind = GENNOTIFY_DUNGEON;
	}

	DungeonGen dgen(ndef, &gennotify, &dp);
	dgen.generate(vm, blockseed, full_node_min, full_node_max);
}

/*
	Mud
*/

void MapgenV6::addMud()
{
	const v3s32 &em = vm->m_area.getExtent();
	const s16 area_top = vm->m_area.MaxEdge.Y, area_bottom = vm->m_area.MinEdge.Y;
	int index = 0;

	for (s16 z = node_min.Z; z <= node_max.Z; z++)
	for (s16 x = node_min.X; x <= node_max.X; x++, index++) {
		const double m = (spflags & MGV6_FLAT) ? 4.0 : (double)noise_mud->result[index];
		const s16 mud = (s16)std::clamp(m * 0.5 + 0.5, -32768.0, 32767.0);

		// The highest stone of the column; ignore is never stone, even
		// when a stone alias is missing.
		s16 surface_y = area_bottom - 1;
		u32 vi = vm->m_area.index(x, area_top, z);
		for (s16 y = area_top; y >= area_bottom; y--, vi -= em.X) {
			const content_t c = vm->m_nodes[vi].getContent();
			if (c != CONTENT_IGNORE && (c == c_stone || c == c_desert_stone)) {
				surface_y = y;
				break;
			}
		}
		if (surface_y < area_bottom)
			continue;

		const V6BiomeKind bt = getBiome(biomeIndex(x, z), v2s16(x, z));
		content_t c_mud;
		int count;
		if (bt == BT_DESERT) {
			if (surface_y + mud <= water_level + 1) {
				c_mud = c_sand;
				count = mud;
			} else if (mud <= 0) {
				c_mud = c_gravel;
				count = 1 - mud;
			} else {
				c_mud = c_desert_sand;
				count = mud;
			}
		} else if (mud <= 0) {
			c_mud = c_gravel;
			count = 1 - mud;
		} else if (noise_beach->result[index] > freq_beach &&
				surface_y + mud <= water_level + 2) {
			c_mud = c_sand;
			count = mud;
		} else {
			c_mud = c_dirt;
			count = mud;
		}

		// High deserts and tundra wear thin.
		if ((bt == BT_DESERT || bt == BT_TUNDRA) && surface_y > 20)
			count = std::max(0, count - (surface_y - 20) / 5);

		const MapNode n_mud(c_mud);
		vi = vm->m_area.index(x, surface_y + 1, z);
		for (int y = surface_y + 1; y <= surface_y + count && y <= node_max.Y;
				y++, vi += em.X)
			vm->m_nodes[vi] = n_mud;
	}
}

bool MapgenV6::walkable(u32 vi) const
{
	return ndef->get(vm->m_nodes[vi]).walkable;
}

void MapgenV6::flowMud(s16 &minpos, s16 &maxpos)
{
	flowMudPass(minpos, maxpos, false);
	flowMudPass(minpos, maxpos, true);
}

void MapgenV6::clearAbove(v3s16 p)
{
	const v3s32 &em = vm->m_area.getExtent();
	p.Y++;
	if (!vm->m_area.contains(p))
		return;
	u32 vi = vm->m_area.index(p);
	for (; p.Y <= vm->m_area.MaxEdge.Y; p.Y++, vi += em.X) {
		const content_t c = vm->m_nodes[vi].getContent();
		if (c == c_water_source || c == CONTENT_AIR || c == CONTENT_IGNORE)
			break;
		vm->m_nodes[vi] = MapNode(CONTENT_AIR);
	}
}

void MapgenV6::flowMudPass(s16 minpos, s16 maxpos, bool reverse)
{
	const v3s32 &em = vm->m_area.getExtent();
	static const v3s16 dirs[4] = {
		v3s16(0, 0, 1), v3s16(1, 0, 0), v3s16(0, 0, -1), v3s16(-1, 0, 0)};
	const MapNode n_air(CONTENT_AIR);

	for (s16 z = minpos; z <= maxpos; z++)
	for (s16 x = minpos; x <= maxpos; x++) {
		const v2s16 p = reverse ? v2s16(node_max.X - x, node_max.Z - z)
								: v2s16(node_min.X + x, node_min.Z + z);
		const bool on_border = p.X <= node_min.X || p.X >= node_max.X ||
				p.Y <= node_min.Z || p.Y >= node_max.Z;

		s16 y = node_max.Y;
		while (y >= node_min.Y) {
			// Down to the next mud.
			u32 i = vm->m_area.index(p.X, y, p.Y);
			for (; y >= node_min.Y; y--, i -= em.X) {
				const content_t c = vm->m_nodes[i].getContent();
				if (c == c_dirt || c == c_dirt_with_grass || c == c_gravel)
					break;
			}
			if (y < node_min.Y)
				break;

			MapNode *n0 = &vm->m_nodes[i];
			const content_t c0 = n0->getContent();
			if (c0 == c_dirt || c0 == c_dirt_with_grass) {
				n0->setContent(c_dirt);
				// The bottom node of a dirt layer stays.
				const content_t below = vm->m_nodes[i - em.X].getContent();
				if (below != c_dirt && below != c_dirt_with_grass) {
					y--;
					continue;
				}
			}
			// Held down by what stands on it.
			if (walkable(i + em.X)) {
				y--;
				continue;
			}

			const v3s16 here(p.X, y, p.Y);
			for (const v3s16 &dir : dirs) {
				const u32 side = vm->m_area.index(here + dir);
				if (walkable(side) || walkable(side - em.X))
					continue;

				// Fall until something walkable is below.
				v3s16 land = here + dir - v3s16(0, 1, 0);
				u32 li = side - em.X;
				bool lands = false;
				for (;;) {
					if (land.Y - 1 < full_node_min.Y)
						break;
					const u32 next = li - em.X;
					if (vm->m_nodes[next].getContent() == CONTENT_IGNORE)
						break;
					if (walkable(next)) {
						lands = true;
						break;
					}
					li = next;
					land.Y--;
				}
				if (lands) {
					vm->m_nodes[li] = *n0;
					*n0 = n_air;
					if (on_border) {
						clearAbove(here);
						clearAbove(land);
					}
				}
				break;
			}
			y--;
		}
	}
}

/*
	Surface, trees and jungle grass
*/

void MapgenV6::growSurface()
{
	const v3s32 &em = vm->m_area.getExtent();
	const MapNode n_dirt_with_grass(c_dirt_with_grass), n_dirt_with_snow(c_dirt_with_snow),
			n_snowblock(c_snowblock);
	int index = 0;

	for (s16 z = full_node_min.Z; z <= full_node_max.Z; z++)
	for (s16 x = full_node_min.X; x <= full_node_max.X; x++, index++) {
		// The first node from the top that is not open air: solid, liquid
		// or ice.
		s16 surface_y = full_node_min.Y;
		u32 i = vm->m_area.index(x, node_max.Y, z);
		for (s16 y = node_max.Y; y >= full_node_min.Y; y--, i -= em.X) {
			const MapNode &n = vm->m_nodes[i];
			const ContentFeatures &f = ndef->get(n);
			if (f.paramtype != CPT_LIGHT || f.liquidtype != LIQUID_NONE ||
					n.getContent() == c_ice) {
				surface_y = y;
				break;
			}
		}
		if (surface_y < water_level - 20)
			continue;

		const V6BiomeKind bt = getBiome(index, v2s16(x, z));
		i = vm->m_area.index(x, surface_y, z);
		MapNode &n = vm->m_nodes[i];
		const content_t c = n.getContent();

		if (bt == BT_TAIGA && c == c_dirt) {
			n = n_dirt_with_snow;
		} else if (bt == BT_TUNDRA) {
			if (c == c_dirt) {
				n = n_snowblock;
				if (surface_y - 1 >= vm->m_area.MinEdge.Y)
					vm->m_nodes[i - em.X] = n_dirt_with_snow;
			} else if (c == c_stone && surface_y < node_max.Y) {
				vm->m_nodes[i + em.X] = n_snowblock;
			}
		} else if (c == c_dirt) {
			n = n_dirt_with_grass;
		}
	}
}

void MapgenV6::placeTreesAndJungleGrass()
{
	PseudoRandom grass_random(blockseed + 53);
	content_t c_junglegrass = ndef->getId("mapgen_junglegrass");
	if (c_junglegrass == CONTENT_IGNORE)
		c_junglegrass = CONTENT_AIR;
	const MapNode n_junglegrass(c_junglegrass);

	const s16 sidelen = csize.X / 8;
	const double area = (double)sidelen * sidelen;

	auto ground_at = [this](s16 x, s16 z) {
		return heightmap[(z - node_min.Z) * ystride + (x - node_min.X)];
	};
	auto content_at = [this](s16 x, s16 y, s16 z) {
		const v3s16 p(x, y, z);
		return vm->m_area.contains(p) ? vm->m_nodes[vm->m_area.index(p)].getContent()
									  : CONTENT_IGNORE;
	};

	for (s16 z0 = 0; z0 < 8; z0++)
	for (s16 x0 = 0; x0 < 8; x0++) {
		const v2s16 pmin(node_min.X + sidelen * x0, node_min.Z + sidelen * z0);
		const v2s16 pmax = pmin + v2s16(sidelen - 1, sidelen - 1);
		const v2s16 centre = pmin + v2s16(sidelen / 2, sidelen / 2);
		const int centre_index = biomeIndex(centre.X, centre.Y);

		const V6BiomeKind bt = getBiome(centre_index, centre);
		if (bt == BT_DESERT || bt == BT_TUNDRA)
			continue;

		const float t = NoiseFractal2D(&np_trees, centre.X, centre.Y, seed);
		const float zero = -0.39f;
		const float amount = t < zero ? 0.0f
				: (float)(((double)(t - zero) * 0.04) / (1.0 - (double)zero));
		// No more tries than a few per column, whatever the noise says.
		s32 tree_count = count_from((double)amount * area, (s32)area * 16);
		if (bt == BT_JUNGLE)
			tree_count *= 4;

		if (bt == BT_JUNGLE) {
			const float humidity =
					std::clamp(noise_humidity->result[centre_index], 0.0f, 1.0f);
			const s32 grass_count =
					count_from((float)tree_count * (humidity * 5.0f), 0x7fffffff);
			for (s32 i = 0; i < grass_count; i++) {
				const s16 x = grass_random.range(pmin.X, pmax.X);
				const s16 z = grass_random.range(pmin.Y, pmax.Y);
				const s16 y = ground_at(x, z);
				if (y < water_level || content_at(x, y, z) != c_dirt_with_grass ||
						!vm->m_area.contains(v3s16(x, y + 1, z)))
					continue;
				vm->m_nodes[vm->m_area.index(x, y + 1, z)] = n_junglegrass;
			}
		}

		for (s32 i = 0; i < tree_count; i++) {
			const s16 x = myrand_range(pmin.X, pmax.X);
			const s16 z = myrand_range(pmin.Y, pmax.Y);
			const s16 y = ground_at(x, z);
			if (y < water_level || y > node_max.Y - 6)
				continue;
			const content_t c = content_at(x, y, z);
			if (c != c_dirt && c != c_dirt_with_grass && c != c_dirt_with_snow)
				continue;

			if (bt == BT_JUNGLE) {
				treegen::make_jungletree(*vm, v3s16(x, y + 1, z), ndef, (s32)myrand());
			} else if (bt == BT_TAIGA) {
				treegen::make_pine_tree(*vm, v3s16(x, y, z), ndef, (s32)myrand());
			} else {
				const bool apples = myrand_range(0, 3) == 0 &&
						NoiseFractal2D(&np_apple_trees, x, z, seed) > 0.2f;
				treegen::make_tree(*vm, v3s16(x, y + 1, z), apples, ndef, (s32)myrand());
			}
		}
	}
}
