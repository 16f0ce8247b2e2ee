#include "mapgen/ore.h"

#include <algorithm>
#include <cmath>

#include "base/math/random.h"
#include "base/system/exceptions.h"
#include "base/text/string.h"
#include "mapgen/mapgen.h"
#include "mapgen/noise.h"
#include "world/map/mmvmanip.h"

const FlagDesc flagdesc_ore[] = {
	{"absheight", ORE_FLAG_ABSHEIGHT},
	{"puff_cliffs", ORE_FLAG_PUFF_CLIFFS},
	{"puff_additive_composition", ORE_FLAG_PUFF_ADDITIVE},
	{nullptr, 0},
};

/*
	Ore
*/

Ore::~Ore() = default;

void Ore::resolveNodeNames()
{
	getIdFromNrBacklog(&ore_content, "", CONTENT_AIR);
	getIdsFromNrBacklog(&wherein_content);
}

void Ore::cloneTo(Ore *ore) const
{
	ObjDef::cloneTo(ore);
	NodeResolver::cloneTo(ore);
	ore->ore_content = ore_content;
	ore->wherein_content = wherein_content;
	ore->clust_scarcity = clust_scarcity;
	ore->clust_num_ores = clust_num_ores;
	ore->clust_size = clust_size;
	ore->y_min = y_min;
	ore->y_max = y_max;
	ore->ore_param2 = ore_param2;
	ore->flags = flags;
	ore->noise_threshold = noise_threshold;
	ore->noise_params = noise_params;
	ore->biomes = biomes;
}

bool Ore::isWherein(content_t c) const
{
	return std::find(wherein_content.begin(), wherein_content.end(), c) !=
			wherein_content.end();
}

bool Ore::biomeAllows(const biome_t *biomemap, u32 column) const
{
	if (!biomemap || biomes.empty())
		return true;
	return biomes.count(biomemap[column]) != 0;
}

void Ore::ensureMap2D(std::unique_ptr<Noise> &map, const NoiseParams &np, s32 seed,
		v3s16 nmin, v3s16 nmax)
{
	const u32 sx = nmax.X - nmin.X + 1;
	const u32 sz = nmax.Z - nmin.Z + 1;
	if (!map || map->sx != sx || map->sy != sz)
		map = std::make_unique<Noise>(&np, seed, sx, sz);
}

namespace
{

// The index of a node position inside vm's area, or -1 when the position
// lies outside it. Each coordinate is checked, not only the linear index:
// a column reaching past the area would otherwise land in another column.
inline s64 areaIndex(const VoxelArea &a, s32 x, s32 y, s32 z)
{
	if (x < a.MinEdge.X || x > a.MaxEdge.X || y < a.MinEdge.Y || y > a.MaxEdge.Y ||
			z < a.MinEdge.Z || z > a.MaxEdge.Z)
		return -1;
	return a.index(x, y, z);
}

u32 areaVolume(v3s16 nmin, v3s16 nmax)
{
	return (u32)(nmax.X - nmin.X + 1) * (u32)(nmax.Y - nmin.Y + 1) *
			(u32)(nmax.Z - nmin.Z + 1);
}

} // namespace

void Ore::placeSpan(MMVManip *vm, s32 x, s32 z, s32 y0, s32 y1, MapNode n) const
{
	for (s32 y = y0; y <= y1; y++) {
		const s64 i = areaIndex(vm->m_area, x, y, z);
		if (i >= 0 && isWherein(vm->m_nodes[i].getContent()))
			vm->m_nodes[i] = n;
	}
}

/*
	Scatter
*/

ObjDef *OreScatter::clone() const
{
	OreScatter *ore = new OreScatter;
	cloneTo(ore);
	return ore;
}

void OreScatter::generate(MMVManip *vm, int mapseed, u32 blockseed, v3s16 nmin,
		v3s16 nmax, biome_t *biomemap)
{
	PcgRandom pr(blockseed);
	const MapNode n_ore(ore_content, 0, ore_param2);

	const u32 volume = areaVolume(nmin, nmax);
	// Registration refuses a scarcity of 0; an ore made otherwise places
	// nothing rather than dividing by it.
	if (clust_scarcity == 0 || volume < clust_scarcity)
		return;
	const u32 nclusters = volume / clust_scarcity;
	const s32 csize = clust_size;
	const s32 cvolume = csize * csize * csize;
	// A negative size would silently place nothing; its cluster volume is an
	// empty draw range, reported like every other.
	if (nclusters > 0 && csize < 0)
		pr.range(1, cvolume);
	const u32 sx = nmax.X - nmin.X + 1;

	for (u32 i = 0; i < nclusters; i++) {
		const s32 x0 = pr.range(nmin.X, nmax.X - csize + 1);
		const s32 y0 = pr.range(nmin.Y, nmax.Y - csize + 1);
		const s32 z0 = pr.range(nmin.Z, nmax.Z - csize + 1);

		if ((flags & ORE_FLAG_NOISE) &&
				NoiseFractal3D(&noise_params, x0, y0, z0, mapseed) < noise_threshold)
			continue;
		if (!biomeAllows(biomemap, (u32)(z0 - nmin.Z) * sx + (u32)(x0 - nmin.X)))
			continue;

		for (s32 z1 = 0; z1 < csize; z1++)
		for (s32 y1 = 0; y1 < csize; y1++)
		for (s32 x1 = 0; x1 < csize; x1++) {
			if (cvolume != 1 && pr.range(1, cvolume) > clust_num_ores)
				continue;
			if (cvolume == 1 && clust_num_ores < 1)
				continue;
			const u32 i = vm->m_area.index(x0 + x1, y0 + y1, z0 + z1);
			if (!isWherein(vm->m_nodes[i].getContent()))
				continue;
			vm->m_nodes[i] = n_ore;
		}
	}
}

/*
	Sheet
*/

ObjDef *OreSheet::clone() const
{
	OreSheet *ore = new OreSheet;
	cloneTo(ore);
	ore->column_height_min = column_height_min;
	ore->column_height_max = column_height_max;
	ore->column_midpoint_factor = column_midpoint_factor;
	return ore;
}

void OreSheet::generate(MMVManip *vm, int mapseed, u32 blockseed, v3s16 nmin,
		v3s16 nmax, biome_t *biomemap)
{
	PcgRandom pr(blockseed + 4234);
	const MapNode n_ore(ore_content, 0, ore_param2);

	const s32 ystart_min = nmin.Y + column_height_max;
	const s32 ystart_max = nmax.Y - column_height_max;
	const s32 ystart = ystart_min < ystart_max ? pr.range(ystart_min, ystart_max)
			: (nmin.Y + nmax.Y) / 2;

	ensureMap2D(noise_map, noise_params, 0, nmin, nmax);
	noise_map->seed = mapseed + ystart;
	noise_map->noiseMap2D(nmin.X, nmin.Z);

	u32 index = 0;
	for (s32 z = nmin.Z; z <= nmax.Z; z++)
	for (s32 x = nmin.X; x <= nmax.X; x++, index++) {
		const float v = noise_map->result[index];
		if (v < noise_threshold)
			continue;
		if (!biomeAllows(biomemap, index))
			continue;

		const u16 height = (u16)pr.range(column_height_min, column_height_max);
		const s32 ymid = (s32)((float)ystart + v);
		const s32 y0 = (s32)std::max((float)nmin.Y,
				(float)ymid + (column_midpoint_factor - 1.0f) * (float)height);
		const s32 y1 = std::min((s32)nmax.Y, y0 + height - 1);
		placeSpan(vm, x, z, y0, y1, n_ore);
	}
}

/*
	Puff
*/

OrePuff::~OrePuff() = default;

ObjDef *OrePuff::clone() const
{
	OrePuff *ore = new OrePuff;
	cloneTo(ore);
	ore->np_puff_top = np_puff_top;
	ore->np_puff_bottom = np_puff_bottom;
	return ore;
}

void OrePuff::generate(MMVManip *vm, int mapseed, u32 blockseed, v3s16 nmin,
		v3s16 nmax, biome_t *biomemap)
{
	PcgRandom pr(blockseed + 4234);
	const MapNode n_ore(ore_content, 0, ore_param2);

	const s32 ystart = pr.range(nmin.Y, nmax.Y);

	ensureMap2D(noise_map, noise_params, 0, nmin, nmax);
	ensureMap2D(puff_top_map, np_puff_top, 0, nmin, nmax);
	ensureMap2D(puff_bottom_map, np_puff_bottom, 0, nmin, nmax);
	noise_map->seed = mapseed + ystart;
	noise_map->noiseMap2D(nmin.X, nmin.Z);

	bool puffs_filled = false;
	u32 index = 0;
	for (s32 z = nmin.Z; z <= nmax.Z; z++)
	for (s32 x = nmin.X; x <= nmax.X; x++, index++) {
		const float v = noise_map->result[index];
		if (v < noise_threshold)
			continue;
		if (!biomeAllows(biomemap, index))
			continue;

		if (!puffs_filled) {
			puff_top_map->noiseMap2D(nmin.X, nmin.Z);
			puff_bottom_map->noiseMap2D(nmin.X, nmin.Z);
			puffs_filled = true;
		}

		float ntop = puff_top_map->result[index];
		float nbottom = puff_bottom_map->result[index];
		if (!(flags & ORE_FLAG_PUFF_CLIFFS)) {
			const float d = v - noise_threshold;
			if (d < 1.0f) {
				ntop *= d;
				nbottom *= d;
			}
		}

		s32 y0 = (s32)((float)ystart - nbottom);
		s32 y1 = (s32)(ntop + (float)ystart);
		if ((flags & ORE_FLAG_PUFF_ADDITIVE) && y0 > y1)
			std::swap(y0, y1);
		// A puff reaching past the ore's y range or the chunk stops at it,
		// like every other kind.
		y0 = std::max(y0, (s32)nmin.Y);
		y1 = std::min(y1, (s32)nmax.Y);
		placeSpan(vm, x, z, y0, y1, n_ore);
	}
}

/*
	Blob
*/

ObjDef *OreBlob::clone() const
{
	OreBlob *ore = new OreBlob;
	cloneTo(ore);
	return ore;
}

void OreBlob::generate(MMVManip *vm, int mapseed, u32 blockseed, v3s16 nmin,
		v3s16 nmax, biome_t *biomemap)
{
	PcgRandom pr(blockseed + 2404);
	const MapNode n_ore(ore_content, 0, ore_param2);

	const u32 volume = areaVolume(nmin, nmax);
	if (clust_scarcity == 0)
		return;
	const u32 nblobs = volume / clust_scarcity;
	const s32 csize = clust_size;
	const u32 sx = nmax.X - nmin.X + 1;

	if (!noise_map && csize > 0)
		noise_map = std::make_unique<Noise>(&noise_params, mapseed, csize, csize, csize);
	if (volume < clust_scarcity)
		return;

	for (u32 i = 0; i < nblobs; i++) {
		const s32 x0 = pr.range(nmin.X, nmax.X - csize + 1);
		const s32 y0 = pr.range(nmin.Y, nmax.Y - csize + 1);
		const s32 z0 = pr.range(nmin.Z, nmax.Z - csize + 1);

		if (!biomeAllows(biomemap, (u32)(z0 - nmin.Z) * sx + (u32)(x0 - nmin.X)))
			continue;
		if (csize <= 0)
			continue;
		noise_map->seed = blockseed + i;

		bool filled = false;
		u32 index = 0;
		for (s32 z1 = 0; z1 < csize; z1++)
		for (s32 y1 = 0; y1 < csize; y1++)
		for (s32 x1 = 0; x1 < csize; x1++, index++) {
			const u32 vi = vm->m_area.index(x0 + x1, y0 + y1, z0 + z1);
			if (!isWherein(vm->m_nodes[vi].getContent()))
				continue;
			if (!filled) {
				noise_map->noiseMap3D(x0, y0, z0);
				filled = true;
			}
			const float dx = (float)(x1 - csize / 2);
			const float dy = (float)(y1 - csize / 2);
			const float dz = (float)(z1 - csize / 2);
			const float d = std::sqrt(dx * dx + dy * dy + dz * dz) / (float)csize;
			if (noise_map->result[index] - d < noise_threshold)
				continue;
			vm->m_nodes[vi] = n_ore;
		}
	}
}

/*
	Vein
*/

OreVein::~OreVein() = default;

ObjDef *OreVein::clone() const
{
	OreVein *ore = new OreVein;
	cloneTo(ore);
	ore->random_factor = random_factor;
	return ore;
}

void OreVein::generate(MMVManip *vm, int mapseed, u32 blockseed, v3s16 nmin,
		v3s16 nmax, biome_t *biomemap)
{
	const MapNode n_ore(ore_content, 0, ore_param2);
	const v3s16 size = nmax - nmin + v3s16(1, 1, 1);

	// Made again for any other extent, not only another height: a map sized
	// for a smaller area would be read past its end.
	if (!noise_map || size != noise_map_size) {
		second_noise_map.reset();
		noise_map = std::make_unique<Noise>(&noise_params, mapseed, size.X, size.Y, size.Z);
		second_noise_map = std::make_unique<Noise>(&noise_params, mapseed + 436,
				size.X, size.Y, size.Z);
		noise_map_size = size;
	}

	PcgRandom pr(blockseed + 520);
	bool filled = false;
	u32 index = 0;
	for (s32 z = nmin.Z; z <= nmax.Z; z++)
	for (s32 y = nmin.Y; y <= nmax.Y; y++)
	for (s32 x = nmin.X; x <= nmax.X; x++, index++) {
		const s64 i = areaIndex(vm->m_area, x, y, z);
		if (i < 0 || !isWherein(vm->m_nodes[i].getContent()))
			continue;
		if (!biomeAllows(biomemap, (u32)(z - nmin.Z) * size.X + (u32)(x - nmin.X)))
			continue;
		if (!filled) {
			noise_map->noiseMap3D(nmin.X, nmin.Y, nmin.Z);
			second_noise_map->noiseMap3D(nmin.X, nmin.Y, nmin.Z);
			filled = true;
		}
		const float randval = (float)pr.next() / 2147483648.0f - 1.0f;
		if (contour(noise_map->result[index]) * contour(second_noise_map->result[index]) +
						randval * random_factor < noise_threshold)
			continue;
		vm->m_nodes[i] = n_ore;
	}
}

/*
	Stratum
*/

OreStratum::~OreStratum() = default;

ObjDef *OreStratum::clone() const
{
	OreStratum *ore = new OreStratum;
	cloneTo(ore);
	ore->np_stratum_thickness = np_stratum_thickness;
	ore->stratum_thickness = stratum_thickness;
	return ore;
}

void OreStratum::generate(MMVManip *vm, int mapseed, u32 blockseed, v3s16 nmin,
		v3s16 nmax, biome_t *biomemap)
{
	const MapNode n_ore(ore_content, 0, ore_param2);

	if (flags & ORE_FLAG_NOISE) {
		ensureMap2D(noise_map, noise_params, 0, nmin, nmax);
		noise_map->noiseMap2D(nmin.X, nmin.Z);
	}
	if (flags & ORE_FLAG_THICKNESS_NOISE) {
		ensureMap2D(thickness_map, np_stratum_thickness, 0, nmin, nmax);
		thickness_map->noiseMap2D(nmin.X, nmin.Z);
	}

	PcgRandom pr(blockseed + 4234);
	// Read as signed: a scarcity past 2^31 is an empty range, not a huge one.
	const s32 scarcity = (s32)clust_scarcity;

	u32 index = 0;
	for (s32 z = nmin.Z; z <= nmax.Z; z++)
	for (s32 x = nmin.X; x <= nmax.X; x++, index++) {
		if (!biomeAllows(biomemap, index))
			continue;

		s32 y0, y1;
		if (flags & ORE_FLAG_NOISE) {
			const float half = ((flags & ORE_FLAG_THICKNESS_NOISE)
							? thickness_map->result[index]
							: (float)stratum_thickness) * 0.5f;
			const float mid = noise_map->result[index];
			y0 = (s32)std::max((float)nmin.Y, std::ceil(mid - half));
			y1 = (s32)std::min((float)nmax.Y, mid + half);
		} else {
			y0 = nmin.Y;
			y1 = nmax.Y;
		}

		for (s32 y = y0; y <= y1; y++) {
			if (scarcity != 1 && pr.range(1, scarcity) != 1)
				continue;
			const s64 i = areaIndex(vm->m_area, x, y, z);
			if (i < 0 || !isWherein(vm->m_nodes[i].getContent()))
				continue;
			vm->m_nodes[i] = n_ore;
		}
	}
}

/*
	OreManager
*/

OreManager::OreManager(IGameDef *gamedef) : ObjDefManager(gamedef, OBJDEF_ORE) {}

Ore *OreManager::create(OreType type)
{
	switch (type) {
	case ORE_SCATTER:
		return new OreScatter;
	case ORE_SHEET:
		return new OreSheet;
	case ORE_PUFF:
		return new OrePuff;
	case ORE_BLOB:
		return new OreBlob;
	case ORE_VEIN:
		return new OreVein;
	case ORE_STRATUM:
		return new OreStratum;
	}
	return nullptr;
}

void OreManager::clear()
{
	for (ObjDef *obj : m_objects)
		delete obj;
	m_objects.clear();
}

OreManager *OreManager::clone() const
{
	OreManager *mgr = new OreManager;
	cloneTo(mgr);
	return mgr;
}

size_t OreManager::placeAllOres(Mapgen *mg, u32 blockseed, v3s16 nmin, v3s16 nmax)
{
	size_t nplaced = 0;
	for (ObjDef *obj : m_objects) {
		Ore *ore = static_cast<Ore *>(obj);
		if (!ore)
			continue;
		const s32 ymin = std::max<s32>(nmin.Y, ore->y_min);
		const s32 ymax = std::min<s32>(nmax.Y, ore->y_max);
		const bool in_range = !(nmin.Y > ore->y_max || nmax.Y < ore->y_min) &&
				ymax - ymin >= ore->clust_size;
		if (in_range) {
			ore->generate(mg->vm, mg->seed, blockseed, v3s16(nmin.X, ymin, nmin.Z),
					v3s16(nmax.X, ymax, nmax.Z), mg->biomemap);
			nplaced++;
		}
		blockseed++;
	}
	return nplaced;
}
