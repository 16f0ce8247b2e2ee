#include "mapgen/mapgen_basic.h"

#include <algorithm>
#include <cmath>

#include "base/math/random.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "mapgen/biome.h"
#include "mapgen/caves.h"
#include "mapgen/decoration.h"
#include "mapgen/dungeon.h"
#include "mapgen/noise.h"
#include "mapgen/ore.h"
#include "world/nodes/nodedef.h"

MapgenBasic::MapgenBasic(int mapgenid, MapgenParams *params, EmergeParams *emerge) :
	Mapgen(mapgenid, params, emerge)
{
	m_bmgr = emerge->biomemgr.get();
	if (!m_bmgr || !emerge->biomegen)
		throw BaseException("MapgenBasic: the emerge parameters carry no biome registry");
	csize = params->chunksize * MAP_BLOCKSIZE;

	ystride = csize.X;
	zstride = csize.X * csize.Y;
	zstride_1d = csize.X * (csize.Y + 1);
	zstride_1u1d = csize.X * (csize.Y + 2);

	m_heightmap = std::make_unique<s16[]>((size_t)csize.X * csize.Z);
	heightmap = m_heightmap.get();

	biomegen = emerge->biomegen.get();
	if (biomegen) {
		biomegen->assertChunkSize(csize);
		biomegen->biomemap.resize((size_t)csize.X * csize.Z);
		biomemap = biomegen->biomemap.data();
	}

	c_stone = ndef->getId("mapgen_stone");
	c_water_source = ndef->getId("mapgen_water_source");
	c_river_water_source = ndef->getId("mapgen_river_water_source");
	c_lava_source = ndef->getId("mapgen_lava_source");
	c_cobble = ndef->getId("mapgen_cobble");

	if (c_lava_source == CONTENT_IGNORE)
		c_lava_source = c_water_source;
	if (c_stone == CONTENT_IGNORE)
		errorstream << "Mapgen: Mapgen alias 'mapgen_stone' is invalid!" << std::endl;
	if (c_water_source == CONTENT_IGNORE)
		errorstream << "Mapgen: Mapgen alias 'mapgen_water_source' is invalid!" << std::endl;
	if (c_river_water_source == CONTENT_IGNORE)
		warningstream << "Mapgen: Mapgen alias 'mapgen_river_water_source' is invalid!"
				<< std::endl;
}

MapgenBasic::~MapgenBasic() = default;

Biome *MapgenBasic::biomeOf(biome_t id) const
{
	Biome *b = id < m_bmgr->getNumObjects() ? static_cast<Biome *>(m_bmgr->getRaw(id))
											: nullptr;
	return b ? b : static_cast<Biome *>(m_bmgr->getRaw(BIOME_NONE));
}

void MapgenBasic::generateBiomes()
{
	// A column's nodes are counted down from its surface; 0xffff means "no
	// surface above this stone", so it stays plain stone.
	constexpr u16 NO_SURFACE = 0xffff;
	const v3s32 &em = vm->m_area.getExtent();
	u32 index = 0;

	noise_filler_depth->noiseMap2D(node_min.X, node_min.Z);

	for (s16 z = node_min.Z; z <= node_max.Z; z++)
	for (s16 x = node_min.X; x <= node_max.X; x++, index++) {
		Biome *biome = nullptr;
		biome_t water_biome_index = 0;
		u16 depth_top = 0;
		u16 base_filler = 0;
		u16 depth_water_top = 0;
		u16 depth_riverbed = 0;
		s16 next_y = biomegen->getNextTransitionY(node_max.Y);
		u32 vi = vm->m_area.index(x, node_max.Y, z);

		// The node above the chunk: its neighbour's base, already
		// generated or overgenerated.
		const content_t c_above = vm->m_nodes[vi + em.X].getContent();
		bool air_above = c_above == CONTENT_AIR;
		bool river_water_above = c_above == c_river_water_source;
		bool water_above = c_above == c_water_source || river_water_above;

		biomemap[index] = BIOME_NONE;
		u16 nplaced = (air_above || water_above) ? 0 : NO_SURFACE;

		for (s16 y = node_max.Y; y >= node_min.Y; y--) {
			content_t c = vm->m_nodes[vi].getContent();
			const bool recalc = !biome || y <= next_y;
			const bool stone_surface = c == c_stone && (air_above || water_above || recalc);
			const bool water_surface = (c == c_water_source || c == c_river_water_source) &&
					(air_above || recalc);

			if (stone_surface || water_surface) {
				if (recalc) {
					biome = biomegen->getBiomeAtIndex(index, v3s16(x, y, z));
					next_y = biomegen->getNextTransitionY(y);
				}
				if (biomemap[index] == BIOME_NONE && stone_surface)
					biomemap[index] = (biome_t)biome->index;
				if (water_biome_index == 0 && water_surface)
					water_biome_index = (biome_t)biome->index;

				depth_top = (u16)biome->depth_top;
				base_filler = (u16)(s32)std::max(
						(float)(biome->depth_top + biome->depth_filler) +
								noise_filler_depth->result[index],
						0.0f);
				depth_water_top = (u16)biome->depth_water_top;
				depth_riverbed = (u16)biome->depth_riverbed;
			}

			if (c == c_stone) {
				const content_t c_below = vm->m_nodes[vi - em.X].getContent();
				// Stone resting on air or water is an overhang, never a
				// surface.
				if (c_below == CONTENT_AIR || c_below == c_water_source ||
						c_below == c_river_water_source)
					nplaced = NO_SURFACE;

				if (river_water_above) {
					if (nplaced < depth_riverbed) {
						vm->m_nodes[vi] = MapNode(biome->node_riverbed);
						nplaced++;
					} else {
						nplaced = NO_SURFACE;
						river_water_above = false;
					}
				} else if (nplaced < depth_top) {
					vm->m_nodes[vi] = MapNode(biome->node_top);
					nplaced++;
				} else if (nplaced < base_filler) {
					vm->m_nodes[vi] = MapNode(biome->node_filler);
					nplaced++;
				} else {
					vm->m_nodes[vi] = MapNode(biome->node_stone);
					nplaced = NO_SURFACE;
				}
				air_above = false;
				water_above = false;
			} else if (c == c_water_source) {
				vm->m_nodes[vi] = MapNode((y > (s32)(water_level - depth_water_top))
								? biome->node_water_top
								: biome->node_water);
				nplaced = 0;
				air_above = false;
				water_above = true;
			} else if (c == c_river_water_source) {
				vm->m_nodes[vi] = MapNode(biome->node_river_water);
				nplaced = 0;
				air_above = false;
				water_above = true;
				river_water_above = true;
			} else if (c == CONTENT_AIR) {
				nplaced = 0;
				air_above = true;
				water_above = false;
			} else {
				nplaced = NO_SURFACE;
				air_above = false;
				water_above = false;
			}
			vi -= em.X;
		}

		if (biomemap[index] == BIOME_NONE && water_biome_index != 0)
			biomemap[index] = water_biome_index;
	}
}

void MapgenBasic::dustTopNodes()
{
	if (node_max.Y < water_level)
		return;

	const v3s32 &em = vm->m_area.getExtent();
	u32 index = 0;
	for (s16 z = node_min.Z; z <= node_max.Z; z++)
	for (s16 x = node_min.X; x <= node_max.X; x++, index++) {
		const Biome *biome = biomeOf(biomemap[index]);
		if (biome->node_dust == CONTENT_IGNORE)
			continue;

		u32 vi = vm->m_area.index(x, full_node_max.Y, z);
		content_t c_full_max = vm->m_nodes[vi].getContent();
		s16 y_start;
		if (c_full_max == CONTENT_AIR) {
			y_start = full_node_max.Y - 1;
		} else if (c_full_max == CONTENT_IGNORE) {
			vi = vm->m_area.index(x, node_max.Y + 1, z);
			if (vm->m_nodes[vi].getContent() != CONTENT_AIR)
				continue;
			y_start = node_max.Y;
		} else {
			continue;
		}

		vi = vm->m_area.index(x, y_start, z);
		s16 y = y_start;
		for (; y >= node_min.Y - 1; y--) {
			if (vm->m_nodes[vi].getContent() != CONTENT_AIR)
				break;
			vi -= em.X;
		}

		const content_t c = vm->m_nodes[vi].getContent();
		const ContentFeatures &f = ndef->get(c);
		const NodeDrawType dtype = f.drawtype;
		const bool solid_looking = dtype == NDT_NORMAL || dtype == NDT_GLASSLIKE ||
				dtype == NDT_ALLFACES || dtype == NDT_ALLFACES_OPTIONAL ||
				dtype == NDT_GLASSLIKE_FRAMED || dtype == NDT_GLASSLIKE_FRAMED_OPTIONAL;
		if (solid_looking && f.walkable && c != biome->node_dust) {
			vi += em.X;
			vm->m_nodes[vi] = MapNode(biome->node_dust);
		}
	}
}

void MapgenBasic::generateCavesNoiseIntersection(s16 max_stone_y)
{
	if (node_min.Y > max_stone_y || cave_width >= 10.0f)
		return;
	CavesNoiseIntersection caves(ndef, m_bmgr, biomegen, csize, &np_cave1, &np_cave2,
			seed, cave_width);
	caves.generateCaves(vm, node_min, node_max, biomemap);
}

bool MapgenBasic::generateCavernsNoise(s16 max_stone_y)
{
	if (node_min.Y > max_stone_y || node_min.Y > cavern_limit)
		return false;
	CavernsNoise caverns(ndef, csize, &np_cavern, seed, cavern_limit, cavern_taper,
			cavern_threshold);
	return caverns.generateCaverns(vm, node_min, node_max);
}

void MapgenBasic::generateCavesRandomWalk(s16 max_stone_y, s16 large_cave_ymax)
{
	if (node_min.Y > max_stone_y)
		return;

	PseudoRandom ps(blockseed + 21343);
	const u32 num_small = ps.range(small_cave_num_min, small_cave_num_max);
	for (u32 i = 0; i < num_small; i++) {
		CavesRandomWalk cave(ndef, &gennotify, seed, water_level, c_water_source,
				c_lava_source, large_cave_flooded, biomegen);
		cave.makeCave(vm, node_min, node_max, &ps, false, max_stone_y, heightmap);
	}

	if (node_max.Y > large_cave_ymax)
		return;

	const u32 num_large = ps.range(large_cave_num_min, large_cave_num_max);
	for (u32 i = 0; i < num_large; i++) {
		CavesRandomWalk cave(ndef, &gennotify, seed, water_level, c_water_source,
				c_lava_source, large_cave_flooded, biomegen);
		cave.makeCave(vm, node_min, node_max, &ps, true, max_stone_y, heightmap);
	}
}

void MapgenBasic::generateDungeons(s16 max_stone_y)
{
	if (node_min.Y > max_stone_y || node_min.Y > dungeon_ymax || node_max.Y < dungeon_ymin)
		return;

	const u16 num_dungeons = (u16)std::fmax(std::floor(NoiseFractal3D(&np_dungeons,
			node_min.X, node_min.Y, node_min.Z, seed)), 0.0f);
	if (num_dungeons == 0)
		return;

	PseudoRandom ps(blockseed + 70033);

	DungeonParams dp;
	dp.room_count = (u16)ps.range(2, 16);
	dp.large_room_odds = ps.range(1, 4) == 1 ? 8 : 0;
	dp.allow_diagonal = ps.range(1, 8) == 1;
	const s16 hole = dp.allow_diagonal ? 2 : (s16)ps.range(1, 2);

	dp.alt_wall_noise = NoiseParams(-0.4f, 1.0f, v3f(40, 40, 40), 32474, 6, 1.1f, 2.0f);
	dp.ground_only = true;
	dp.dungeon_count = num_dungeons;
	dp.notify_kind = GENNOTIFY_DUNGEON;
	dp.room_min_size = v3s16(5, 5, 5);
	dp.room_max_size = v3s16(12, 6, 12);
	dp.large_room_min_size = v3s16(12, 6, 12);
	dp.large_room_max_size = v3s16(16, 16, 16);
	dp.passage_size = v3s16(hole, 3, hole);
	dp.corridor_min_length = 1;
	dp.corridor_max_length = 13;

	const Biome *biome = biomegen->getBiomeAtPoint(node_min + (node_max - node_min) / 2);
	if (biome->node_dungeon != CONTENT_IGNORE) {
		dp.wall_node = biome->node_dungeon;
		dp.alt_wall_node = biome->node_dungeon_alt;
		dp.stair_node = biome->node_dungeon_stair != CONTENT_IGNORE
				? biome->node_dungeon_stair
				: biome->node_dungeon;
	} else if (c_cobble != CONTENT_IGNORE) {
		dp.wall_node = c_cobble;
		dp.alt_wall_node = CONTENT_IGNORE;
		dp.stair_node = c_cobble;
	} else {
		dp.wall_node = biome->node_stone;
		dp.alt_wall_node = CONTENT_IGNORE;
		dp.stair_node = biome->node_stone;
	}

	DungeonGen dgen(ndef, &gennotify, &dp);
	dgen.generate(vm, blockseed, full_node_min, full_node_max);
}

void MapgenBasic::startChunk(BlockMakeData *data)
{
	generating = true;
	vm = data->vmanip.get();
	ndef = data->nodedef;

	node_min = data->blockpos_min * MAP_BLOCKSIZE;
	node_max = (data->blockpos_max + v3s16(1, 1, 1)) * MAP_BLOCKSIZE - v3s16(1, 1, 1);
	full_node_min = (data->blockpos_min - v3s16(1, 1, 1)) * MAP_BLOCKSIZE;
	full_node_max = (data->blockpos_max + v3s16(2, 2, 2)) * MAP_BLOCKSIZE - v3s16(1, 1, 1);
	blockseed = getBlockSeed2(full_node_min, seed);
}

void MapgenBasic::finishChunk(BlockMakeData *data, s16 stone_surface_max_y, bool caverns,
		bool liquids, bool propagate_shadow, bool biome_noise_ready)
{
	updateHeightmap(node_min, node_max);

	if (flags & MG_BIOMES) {
		if (!biome_noise_ready)
			biomegen->calcBiomeNoise(node_min);
		generateBiomes();
	}

	if (flags & MG_CAVES) {
		generateCavesNoiseIntersection(stone_surface_max_y);
		bool near_cavern = false;
		if (caverns)
			near_cavern = generateCavernsNoise(stone_surface_max_y);
		generateCavesRandomWalk(stone_surface_max_y,
				near_cavern ? -MAX_MAP_GENERATION_LIMIT : large_cave_depth);
	}

	if ((flags & MG_ORES) && emerge_params->oremgr)
		emerge_params->oremgr->placeAllOres(this, blockseed, node_min, node_max);

	if (flags & MG_DUNGEONS)
		generateDungeons(stone_surface_max_y);

	if ((flags & MG_DECORATIONS) && emerge_params->decomgr)
		emerge_params->decomgr->placeAllDecos(this, blockseed, node_min, node_max);

	if (flags & MG_BIOMES)
		dustTopNodes();

	if (liquids)
		updateLiquid(&data->transforming_liquid, full_node_min, full_node_max);

	if (flags & MG_LIGHT) {
		calcLighting(node_min - v3s16(0, 1, 0), node_max + v3s16(0, 1, 0), full_node_min,
				full_node_max, propagate_shadow);
	}

	generating = false;
}
