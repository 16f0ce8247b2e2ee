#include "mapgen/mapgen.h"

#include <algorithm>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/text/string.h"
#include "mapgen/decoration.h"
#include "mapgen/mapgen_carpathian.h"
#include "mapgen/mapgen_flat.h"
#include "mapgen/mapgen_fractal.h"
#include "mapgen/mapgen_singlenode.h"
#include "mapgen/mapgen_v5.h"
#include "mapgen/mapgen_v6.h"
#include "mapgen/mapgen_v7.h"
#include "mapgen/mapgen_valleys.h"
#include "mapgen/ore.h"
#include "mapgen/schematic.h"
#include "world/nodes/nodedef.h"

const FlagDesc flagdesc_mapgen[] = {
	{"caves", MG_CAVES},
	{"dungeons", MG_DUNGEONS},
	{"light", MG_LIGHT},
	{"decorations", MG_DECORATIONS},
	{"biomes", MG_BIOMES},
	{"ores", MG_ORES},
	{nullptr, 0},
};

const FlagDesc flagdesc_mapgen_v7[] = {
	{"mountains", 0x01},
	{"ridges", 0x02},
	{"floatlands", 0x04},
	{"caverns", 0x08},
	{nullptr, 0},
};

const FlagDesc flagdesc_mapgen_valleys[] = {
	{"altitude_chill", 0x01},
	{"humid_rivers", 0x02},
	{"vary_river_depth", 0x04},
	{"altitude_dry", 0x08},
	{nullptr, 0},
};

const FlagDesc flagdesc_mapgen_carpathian[] = {
	{"caverns", 0x01},
	{"rivers", 0x02},
	{nullptr, 0},
};

const FlagDesc flagdesc_mapgen_v5[] = {
	{"caverns", 0x01},
	{nullptr, 0},
};

const FlagDesc flagdesc_mapgen_flat[] = {
	{"lakes", 0x01},
	{"hills", 0x02},
	{"caverns", 0x04},
	{nullptr, 0},
};

const FlagDesc flagdesc_mapgen_fractal[] = {
	{"terrain", 0x01},
	{nullptr, 0},
};

const FlagDesc flagdesc_mapgen_v6[] = {
	{"jungles", 0x01},
	{"biomeblend", 0x02},
	{"mudflow", 0x04},
	{"snowbiomes", 0x08},
	{"flat", 0x10},
	{"trees", 0x20},
	{"temples", 0x40},
	{nullptr, 0},
};

void Mapgen::setDefaultSettings(Settings *settings)
{
	settings->setDefault("mg_flags", flagdesc_mapgen,
			MG_CAVES | MG_DUNGEONS | MG_LIGHT | MG_DECORATIONS | MG_BIOMES | MG_ORES);

	for (int type = 0; type < MAPGEN_INVALID; type++) {
		std::unique_ptr<MapgenParams> params(newMapgenParams((MapgenType)type));
		if (params)
			params->setDefaultSettings(settings);
	}
}

const FlagDesc flagdesc_gennotify[] = {
	{"dungeon", 1 << GENNOTIFY_DUNGEON},
	{"temple", 1 << GENNOTIFY_TEMPLE},
	{"cave_begin", 1 << GENNOTIFY_CAVE_BEGIN},
	{"cave_end", 1 << GENNOTIFY_CAVE_END},
	{"large_cave_begin", 1 << GENNOTIFY_LARGECAVE_BEGIN},
	{"large_cave_end", 1 << GENNOTIFY_LARGECAVE_END},
	{"decoration", 1 << GENNOTIFY_DECORATION},
	{"custom", 1 << GENNOTIFY_CUSTOM},
	{nullptr, 0},
};

/*
	GenerateNotifier
*/

GenerateNotifier::GenerateNotifier(u32 notify_on, const std::set<u32> *deco_ids,
		const std::set<std::string> *custom_keys) :
	m_notify_on(notify_on),
	m_notify_on_deco_ids(deco_ids),
	m_notify_on_custom(custom_keys)
{}

bool GenerateNotifier::addEvent(GenNotifyType type, v3s16 pos)
{
	// Decorations carry an id and custom values are no events.
	if (type >= GENNOTIFY_DECORATION || !(m_notify_on & (1u << type)))
		return false;
	m_notify_events.push_back(GenNotifyEvent{type, pos, 0});
	return true;
}

bool GenerateNotifier::addDecorationEvent(v3s16 pos, u32 id)
{
	if (!(m_notify_on & (1u << GENNOTIFY_DECORATION)) || !m_notify_on_deco_ids ||
			m_notify_on_deco_ids->count(id) == 0)
		return false;
	m_notify_events.push_back(GenNotifyEvent{GENNOTIFY_DECORATION, pos, id});
	return true;
}

bool GenerateNotifier::setCustom(const std::string &key, const std::string &value)
{
	if (!(m_notify_on & (1u << GENNOTIFY_CUSTOM)) || !m_notify_on_custom ||
			m_notify_on_custom->count(key) == 0)
		return false;
	m_notify_custom[key] = value;
	return true;
}

void GenerateNotifier::getEvents(std::map<std::string, std::vector<v3s16>> &map) const
{
	for (const GenNotifyEvent &ev : m_notify_events) {
		const std::string name = ev.type == GENNOTIFY_DECORATION
				? "decoration#" + std::to_string(ev.id)
				: flagdesc_gennotify[ev.type].name;
		map[name].push_back(ev.pos);
	}
}

void GenerateNotifier::clearEvents()
{
	m_notify_events.clear();
	m_notify_custom.clear();
}

/*
	Edges, seeds and the base generator
*/

std::pair<v3s16, v3s16> get_mapgen_edges(s16 mapgen_limit, v3s16 chunksize)
{
	const s32 limit = std::clamp<s32>(mapgen_limit, 0, MAX_MAP_GENERATION_LIMIT);
	const s32 limit_b = limit / MAP_BLOCKSIZE;
	auto axis = [&](s16 c, s16 &edge_min, s16 &edge_max) {
		const s32 chunk_n = c * MAP_BLOCKSIZE;
		const s32 ccmin = -(c / 2) * MAP_BLOCKSIZE;
		const s32 ccmax = ccmin + chunk_n - 1;
		const s32 limit_min = -limit_b * MAP_BLOCKSIZE;
		const s32 limit_max = (limit_b + 1) * MAP_BLOCKSIZE - 1;
		// The border block around a chunk must fit too.
		const s32 count_min = std::max<s32>((ccmin - MAP_BLOCKSIZE - limit_min) / chunk_n, 0);
		const s32 count_max = std::max<s32>((limit_max - (ccmax + MAP_BLOCKSIZE)) / chunk_n, 0);
		edge_min = (s16)(ccmin - count_min * chunk_n);
		edge_max = (s16)(ccmax + count_max * chunk_n);
	};
	v3s16 emin, emax;
	axis(chunksize.X, emin.X, emax.X);
	axis(chunksize.Y, emin.Y, emax.Y);
	axis(chunksize.Z, emin.Z, emax.Z);
	return {emin, emax};
}

u32 Mapgen::getBlockSeed(v3s16 p, s32 seed)
{
	return (u32)seed + (u32)(s32)p.Z * 38134234u + (u32)(s32)p.Y * 42123u +
			(u32)(s32)p.X * 23u;
}

u32 Mapgen::getBlockSeed2(v3s16 p, s32 seed)
{
	u32 n = 1619u * (u32)(s32)p.X + 31337u * (u32)(s32)p.Y + 52591u * (u32)(s32)p.Z +
			1013u * (u32)seed;
	n = (n >> 13) ^ n;
	return n * (n * n * 60493u + 19990303u) + 1376312589u;
}

Mapgen::Mapgen(int mapgen_id, MapgenParams *params, EmergeParams *emerge) :
	seed((s32)params->seed),
	water_level(params->water_level),
	mapgen_limit(params->mapgen_limit),
	flags(params->flags),
	id(mapgen_id),
	emerge_params(emerge),
	ndef(emerge->ndef),
	csize(params->chunksize * MAP_BLOCKSIZE),
	gennotify(emerge->gen_notify_on, emerge->gen_notify_on_deco_ids,
			emerge->gen_notify_on_custom)
{}

EmergeParams::EmergeParams() = default;
// The biome generator refers to the biome registry: it goes first.
EmergeParams::~EmergeParams()
{
	biomegen.reset();
}

Mapgen::~Mapgen()
{
	delete emerge_params;
}

bool Mapgen::walkableAt(u32 i) const
{
	return ndef->get(vm->m_nodes[i]).walkable;
}

s16 Mapgen::findGroundLevel(v2s16 p2d, s16 ymin, s16 ymax)
{
	const v3s32 &em = vm->m_area.getExtent();
	u32 i = vm->m_area.index(p2d.X, ymax, p2d.Y);
	for (s32 y = ymax; y >= ymin; y--, i -= em.X) {
		if (walkableAt(i))
			return (s16)y;
	}
	return -MAX_MAP_GENERATION_LIMIT;
}

s16 Mapgen::findLiquidSurface(v2s16 p2d, s16 ymin, s16 ymax)
{
	const v3s32 &em = vm->m_area.getExtent();
	u32 i = vm->m_area.index(p2d.X, ymax, p2d.Y);
	for (s32 y = ymax; y >= ymin; y--, i -= em.X) {
		const ContentFeatures &f = ndef->get(vm->m_nodes[i]);
		if (f.walkable)
			return -MAX_MAP_GENERATION_LIMIT;
		if (f.liquidtype != LIQUID_NONE)
			return (s16)y;
	}
	return -MAX_MAP_GENERATION_LIMIT;
}

void Mapgen::updateHeightmap(v3s16 nmin, v3s16 nmax)
{
	if (!heightmap)
		return;
	int index = 0;
	for (s16 z = nmin.Z; z <= nmax.Z; z++)
	for (s16 x = nmin.X; x <= nmax.X; x++, index++)
		heightmap[index] = findGroundLevel(v2s16(x, z), nmin.Y, nmax.Y);
}

void Mapgen::getSurfaces(v2s16 p2d, s16 ymin, s16 ymax, std::vector<s16> &floors,
		std::vector<s16> &ceilings)
{
	const v3s32 &em = vm->m_area.getExtent();
	u32 i = vm->m_area.index(p2d.X, ymax, p2d.Y);
	bool above = walkableAt(i);
	i -= em.X;
	for (s32 y = ymax - 1; y >= ymin; y--, i -= em.X) {
		const bool here = walkableAt(i);
		if (here && !above)
			floors.push_back((s16)y);
		else if (above && !here)
			ceilings.push_back((s16)(y + 1));
		above = here;
	}
}

/*
	Registry
*/

namespace
{

template <class G, class P>
Mapgen *createWithParams(const char *name, MapgenParams *params, EmergeParams *emerge)
{
	auto *own = dynamic_cast<P *>(params);
	if (!own) {
		delete emerge;
		throw BaseException(std::string("mapgen '") + name +
				"': parameters of another generator kind");
	}
	// A refusing constructor has already freed `emerge` with its base.
	return new G(own, emerge);
}

} // namespace

Mapgen *Mapgen::createMapgen(MapgenType type, MapgenParams *params, EmergeParams *emerge)
{
	switch (type) {
	case MAPGEN_SINGLENODE:
		return new MapgenSinglenode(params, emerge);
	case MAPGEN_V7:
		return createWithParams<MapgenV7, MapgenV7Params>("v7", params, emerge);
	case MAPGEN_V5:
		return createWithParams<MapgenV5, MapgenV5Params>("v5", params, emerge);
	case MAPGEN_FLAT:
		return createWithParams<MapgenFlat, MapgenFlatParams>("flat", params, emerge);
	case MAPGEN_FRACTAL:
		return createWithParams<MapgenFractal, MapgenFractalParams>("fractal", params,
				emerge);
	case MAPGEN_CARPATHIAN:
		return createWithParams<MapgenCarpathian, MapgenCarpathianParams>("carpathian",
				params, emerge);
	case MAPGEN_VALLEYS:
		return createWithParams<MapgenValleys, MapgenValleysParams>("valleys", params,
				emerge);
	case MAPGEN_V6:
		return createWithParams<MapgenV6, MapgenV6Params>("v6", params, emerge);
	default:
		break;
	}
	delete emerge;
	return nullptr;
}

void Mapgen::getMapgenNames(std::vector<const char *> *names, bool include_hidden)
{
	// Every kind is visible to users, so both lists are the whole registry.
	for (int i = 0; i < MAPGEN_INVALID; i++)
		names->push_back(getMapgenName((MapgenType)i));
}
