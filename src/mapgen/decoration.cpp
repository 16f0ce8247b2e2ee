#include "mapgen/decoration.h"

#include <algorithm>

#include "base/math/random.h"
#include "base/system/exceptions.h"
#include "base/text/string.h"
#include "mapgen/mapgen.h"
#include "mapgen/noise.h"
#include "mapgen/schematic.h"
#include "mapgen/treegen.h"
#include "world/map/mmvmanip.h"

const FlagDesc flagdesc_deco[] = {
	{"place_center_x", DECO_PLACE_CENTER_X},
	{"place_center_y", DECO_PLACE_CENTER_Y},
	{"place_center_z", DECO_PLACE_CENTER_Z},
	{"force_placement", DECO_FORCE_PLACEMENT},
	{"liquid_surface", DECO_LIQUID_SURFACE},
	{"all_floors", DECO_ALL_FLOORS},
	{"all_ceilings", DECO_ALL_CEILINGS},
	{nullptr, 0},
};

namespace
{

inline bool is_free(content_t c)
{
	return c == CONTENT_AIR || c == CONTENT_IGNORE;
}

} // namespace

/*
	Decoration
*/

void Decoration::resolveNodeNames()
{
	getIdsFromNrBacklog(&place_on_content);
	getIdsFromNrBacklog(&spawn_by_content);
}

void Decoration::cloneTo(Decoration *d) const
{
	ObjDef::cloneTo(d);
	NodeResolver::cloneTo(d);
	d->flags = flags;
	d->place_on_content = place_on_content;
	d->sidelen = sidelen;
	d->y_min = y_min;
	d->y_max = y_max;
	d->fill_ratio = fill_ratio;
	d->noise_params = noise_params;
	d->spawn_by_content = spawn_by_content;
	d->num_spawn_by = num_spawn_by;
	d->place_offset_y = place_offset_y;
	d->check_offset = check_offset;
	d->biomes = biomes;
}

bool Decoration::canPlaceDecoration(MMVManip *vm, v3s16 p) const
{
	const VoxelArea &a = vm->m_area;
	const content_t here = vm->m_nodes[a.index(p)].getContent();
	if (std::find(place_on_content.begin(), place_on_content.end(), here) ==
			place_on_content.end())
		return false;
	if (num_spawn_by == -1)
		return true;

	// Neighbours are found by their linear voxel index, as the manipulator
	// lays the area out; only indices past either end are left out.
	const s32 ex = a.MaxEdge.X - a.MinEdge.X + 1;
	const s32 ey = a.MaxEdge.Y - a.MinEdge.Y + 1;
	const s32 volume = a.getVolume();
	auto count_layer = [&](s32 y) {
		s32 n = 0;
		for (s32 dz = -1; dz <= 1; dz++)
		for (s32 dx = -1; dx <= 1; dx++) {
			if (dx == 0 && dz == 0)
				continue;
			const s32 i = (p.Z + dz - a.MinEdge.Z) * ey * ex + (y - a.MinEdge.Y) * ex +
					(p.X + dx - a.MinEdge.X);
			if (i < 0 || i >= volume)
				continue;
			const content_t c = vm->m_nodes[i].getContent();
			if (std::find(spawn_by_content.begin(), spawn_by_content.end(), c) !=
					spawn_by_content.end())
				n++;
		}
		return n;
	};
	s32 count = count_layer(p.Y + 1);
	if (check_offset != 0)
		count += count_layer(p.Y + 1 + check_offset);
	return count >= num_spawn_by;
}

bool Decoration::biomeAllows(const Mapgen *mg, u32 column) const
{
	return !mg->biomemap || biomes.empty() || biomes.count(mg->biomemap[column]) != 0;
}

size_t Decoration::placeDeco(Mapgen *mg, u32 blockseed, v3s16 nmin, v3s16 nmax)
{
	if (nmax.Y < y_min || nmin.Y > y_max)
		return 0;

	PcgRandom ps(blockseed + 53);
	if (nmax.Z - nmin.Z != nmax.X - nmin.X)
		throw BaseException("Decoration::placeDeco requires a square area (XZ)");

	const s32 carea = nmax.X - nmin.X + 1;
	// Worked out per call: a division size stored back into the decoration
	// would change what later areas of other widths get.
	const s32 side = (sidelen >= 1 && carea % sidelen == 0) ? sidelen : carea;
	const s32 area = side * side;
	MMVManip *vm = mg->vm;
	size_t nplaced = 0;

	std::vector<s16> floors, ceilings;
	auto place = [&](v3s16 p, bool ceiling) {
		if (generate(vm, &ps, p, ceiling)) {
			mg->gennotify.addDecorationEvent(p, index);
			nplaced++;
		}
	};

	for (s32 z0 = 0; z0 < carea; z0 += side)
	for (s32 x0 = 0; x0 < carea; x0 += side) {
		const s32 dminx = nmin.X + x0, dminz = nmin.Z + z0;
		const s32 dmaxx = dminx + side - 1, dmaxz = dminz + side - 1;

		const float nval = (flags & DECO_FLAG_NOISE)
				? NoiseFractal2D(&noise_params, (float)(dminx + side / 2),
						  (float)(dminz + side / 2), 0)
				: fill_ratio;
		const bool cover = nval >= 10.0f;
		u32 count = 0;
		if (cover) {
			count = (u32)area;
		} else {
			const float f = (float)area * nval;
			if (f >= 1.0f)
				count = (u32)f;
			else if (f > 0.0f)
				count = (float)ps.next() <= f * 4294967296.0f ? 1 : 0;
		}

		s32 x = dminx - 1, z = dminz;
		for (u32 i = 0; i < count; i++) {
			if (cover) {
				if (++x > dmaxx) {
					x = dminx;
					z++;
				}
			} else {
				x = ps.range(dminx, dmaxx);
				z = ps.range(dminz, dmaxz);
			}
			const u32 column = (u32)(carea * (z - nmin.Z) + (x - nmin.X));
			const v2s16 p2d((s16)x, (s16)z);

			if (flags & (DECO_ALL_FLOORS | DECO_ALL_CEILINGS)) {
				if (!biomeAllows(mg, column))
					continue;
				floors.clear();
				ceilings.clear();
				const size_t half = (size_t)(nmax.Y - nmin.Y + 1) / 2;
				floors.reserve(half);
				ceilings.reserve(half);
				mg->getSurfaces(p2d, nmin.Y, nmax.Y, floors, ceilings);
				if (flags & DECO_ALL_FLOORS) {
					for (s16 y : floors)
						if (y >= y_min && y <= y_max)
							place(v3s16(x, y, z), false);
				}
				if (flags & DECO_ALL_CEILINGS) {
					for (s16 y : ceilings)
						if (y >= y_min && y <= y_max)
							place(v3s16(x, y, z), true);
				}
				continue;
			}

			s32 y;
			if (flags & DECO_LIQUID_SURFACE)
				y = mg->findLiquidSurface(p2d, nmin.Y, nmax.Y);
			else if (mg->heightmap)
				y = mg->heightmap[column];
			else
				y = mg->findGroundLevel(p2d, nmin.Y, nmax.Y);
			if (y < y_min || y > y_max || y < nmin.Y || y > nmax.Y)
				continue;
			if (!biomeAllows(mg, column))
				continue;
			place(v3s16(x, y, z), false);
		}
	}
	return nplaced;
}

/*
	DecoSimple
*/

ObjDef *DecoSimple::clone() const
{
	auto *d = new DecoSimple;
	Decoration::cloneTo(d);
	d->deco_content = deco_content;
	d->height = height;
	d->height_max = height_max;
	d->param2 = param2;
	d->param2_max = param2_max;
	return d;
}

void DecoSimple::resolveNodeNames()
{
	Decoration::resolveNodeNames();
	getIdsFromNrBacklog(&deco_content);
}

size_t DecoSimple::generate(MMVManip *vm, PcgRandom *pr, v3s16 p, bool ceiling)
{
	if (deco_content.empty() || !canPlaceDecoration(vm, p))
		return 0;

	const VoxelArea &a = vm->m_area;
	const s32 hmax = std::max(height, height_max);
	if (ceiling) {
		if (p.Y - place_offset_y - hmax < a.MinEdge.Y ||
				p.Y - 1 - place_offset_y > a.MaxEdge.Y)
			return 0;
	} else {
		if (p.Y + place_offset_y + hmax > a.MaxEdge.Y ||
				p.Y + 1 + place_offset_y < a.MinEdge.Y)
			return 0;
	}

	const content_t c = deco_content[pr->range(0, (s32)deco_content.size() - 1)];
	const s32 h = height_max > 0 ? pr->range(height, height_max) : height;
	const u8 p2 = param2_max > 0 ? (u8)pr->range(param2, param2_max) : param2;
	const bool force = flags & DECO_FORCE_PLACEMENT;
	const s32 dir = ceiling ? -1 : 1;

	s32 y = p.Y + dir * place_offset_y;
	for (s32 i = 0; i < h; i++) {
		y += dir;
		MapNode &n = vm->m_nodes[a.index(p.X, (s16)y, p.Z)];
		if (!force && !is_free(n.getContent()))
			break;
		n = MapNode(c, 0, p2);
	}
	return 1;
}

/*
	DecoSchematic
*/

DecoSchematic::~DecoSchematic()
{
	if (owns_schematic)
		delete schematic;
}

ObjDef *DecoSchematic::clone() const
{
	auto *d = new DecoSchematic;
	Decoration::cloneTo(d);
	d->rotation = rotation;
	if (schematic) {
		d->schematic = static_cast<Schematic *>(schematic->clone());
		d->owns_schematic = true;
	}
	return d;
}

size_t DecoSchematic::generate(MMVManip *vm, PcgRandom *pr, v3s16 p, bool ceiling)
{
	if (!schematic || !canPlaceDecoration(vm, p))
		return 0;

	const v3s16 size = schematic->size;
	if (flags & DECO_PLACE_CENTER_Y)
		p.Y -= (size.Y - 1) / 2;
	else if (ceiling)
		p.Y -= place_offset_y + size.Y - 1;
	else
		p.Y += place_offset_y;

	const VoxelArea &a = vm->m_area;
	if (p.Y + size.Y - 1 > a.MaxEdge.Y || p.Y < a.MinEdge.Y)
		return 0;

	Rotation rot = rotation;
	if (rot == ROTATE_RAND)
		rot = (Rotation)pr->range(ROTATE_0, ROTATE_270);

	const bool quarter = rot == ROTATE_90 || rot == ROTATE_270;
	if (flags & DECO_PLACE_CENTER_X) {
		if (quarter)
			p.Z -= (size.X - 1) / 2;
		else
			p.X -= (size.X - 1) / 2;
	}
	if (flags & DECO_PLACE_CENTER_Z) {
		if (quarter)
			p.X -= (size.Z - 1) / 2;
		else
			p.Z -= (size.Z - 1) / 2;
	}

	schematic->blitToVManip(vm, p, rot, flags & DECO_FORCE_PLACEMENT);
	return 1;
}

/*
	DecoLSystem
*/

ObjDef *DecoLSystem::clone() const
{
	auto *d = new DecoLSystem;
	Decoration::cloneTo(d);
	d->tree_def = tree_def;
	return d;
}

size_t DecoLSystem::generate(MMVManip *vm, PcgRandom *pr, v3s16 p, bool ceiling)
{
	if (!tree_def || !canPlaceDecoration(vm, p))
		return 0;
	return treegen::make_ltree(*vm, p, *tree_def) == treegen::SUCCESS ? 1 : 0;
}

/*
	DecorationManager
*/

DecorationManager::DecorationManager(IGameDef *gamedef) :
	ObjDefManager(gamedef, OBJDEF_DECORATION)
{
}

Decoration *DecorationManager::create(DecorationType type)
{
	switch (type) {
	case DECO_SIMPLE:
		return new DecoSimple;
	case DECO_SCHEMATIC:
		return new DecoSchematic;
	case DECO_LSYSTEM:
		return new DecoLSystem;
	}
	return nullptr;
}

void DecorationManager::clear()
{
	for (ObjDef *obj : m_objects)
		delete obj;
	m_objects.clear();
}

DecorationManager *DecorationManager::clone() const
{
	auto *mgr = new DecorationManager;
	cloneTo(mgr);
	return mgr;
}

size_t DecorationManager::placeAllDecos(Mapgen *mg, u32 blockseed, v3s16 nmin, v3s16 nmax)
{
	size_t nplaced = 0;
	for (ObjDef *obj : m_objects) {
		if (!obj)
			continue;
		nplaced += static_cast<Decoration *>(obj)->placeDeco(mg, blockseed, nmin, nmax);
		blockseed++;
	}
	return nplaced;
}
