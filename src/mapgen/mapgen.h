// The map generators' shared definitions: the flag settings that every
// generator kind registers in the defaults layer, the registry of generator
// kinds by name, the parameters of a world's generator as its map settings
// store them, one generation job, the notifications mods ask for, and the
// Mapgen base with the column queries and the light and liquid passes that
// every generator shares.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/math/constants.h"
#include "base/math/container.h"
#include "base/system/types.h"
#include "mapgen/biome.h"
#include "world/map/mmvmanip.h"

class DecorationManager;
class NodeDefManager;
class OreManager;
class SchematicManager;
class Settings;
struct FlagDesc;

// One generation job: the chunk and a one-block border around it in a
// voxel manipulator for the generator, and the liquid positions the
// generator wants to flow afterwards.
struct BlockMakeData
{
	std::unique_ptr<MMVManip> vmanip;
	u64 seed = 0;
	// The chunk's lowest and highest block.
	v3s16 blockpos_min;
	v3s16 blockpos_max;
	UniqueQueue<v3s16> transforming_liquid;
	const NodeDefManager *nodedef = nullptr;
};

// Kinds of generation notifications; the flag bit of a kind is 1 << kind.
enum GenNotifyType
{
	GENNOTIFY_DUNGEON = 0,
	GENNOTIFY_TEMPLE = 1,
	GENNOTIFY_CAVE_BEGIN = 2,
	GENNOTIFY_CAVE_END = 3,
	GENNOTIFY_LARGECAVE_BEGIN = 4,
	GENNOTIFY_LARGECAVE_END = 5,
	GENNOTIFY_DECORATION = 6,
	// Mods' own values; never stored as an event.
	GENNOTIFY_CUSTOM = 7,
	NUM_GENNOTIFY_TYPES = 8,
};

extern const FlagDesc flagdesc_gennotify[];

struct GenNotifyEvent
{
	GenNotifyType type;
	v3s16 pos;
	// The decoration's id; 0 for the other kinds.
	u32 id = 0;
};

// Collects, for the chunk being generated, where the generator placed what
// mods asked to hear about, and the mods' own values for the chunk. Only
// the generator's own thread uses it; the wanted id and key sets belong to
// the emerge manager and are read, never written, here.
class GenerateNotifier
{
public:
	// Wants nothing.
	GenerateNotifier() = default;
	GenerateNotifier(u32 notify_on, const std::set<u32> *deco_ids,
			const std::set<std::string> *custom_keys);

	// For the kinds dungeon to large_cave_end; false when not wanted.
	bool addEvent(GenNotifyType type, v3s16 pos);
	bool addDecorationEvent(v3s16 pos, u32 id);
	// The value replaces an earlier one of the key.
	bool setCustom(const std::string &key, const std::string &value);

	// Appends each event's position, in event order, to the list of its
	// name ("decoration#<id>" for decorations).
	void getEvents(std::map<std::string, std::vector<v3s16>> &map) const;
	const std::unordered_map<std::string, std::string> &getCustomData() const
	{
		return m_notify_custom;
	}
	void clearEvents();

private:
	u32 m_notify_on = 0;
	const std::set<u32> *m_notify_on_deco_ids = nullptr;
	const std::set<std::string> *m_notify_on_custom = nullptr;
	std::vector<GenNotifyEvent> m_notify_events;
	std::unordered_map<std::string, std::string> m_notify_custom;
};

// What one generator takes from the emerge manager when it is made: the
// node definitions, the debug switch and the notification requests. The
// kinds word is a copy; the id and key sets are the manager's own. The
// generator owns it, and with it the thread's own clones of the
// generation registries (null where the manager gave none).
struct EmergeParams
{
	EmergeParams();
	~EmergeParams();
	EmergeParams(const EmergeParams &) = delete;
	EmergeParams &operator=(const EmergeParams &) = delete;

	const NodeDefManager *ndef = nullptr;
	bool enable_mapgen_debug_info = false;
	u32 gen_notify_on = 0;
	const std::set<u32> *gen_notify_on_deco_ids = nullptr;
	const std::set<std::string> *gen_notify_on_custom = nullptr;

	// Bound to this object's biome registry.
	std::unique_ptr<BiomeGen> biomegen;
	std::unique_ptr<BiomeManager> biomemgr;
	std::unique_ptr<OreManager> oremgr;
	std::unique_ptr<DecorationManager> decomgr;
	std::unique_ptr<SchematicManager> schemmgr;
};

// The outermost node coordinates at which whole chunks (with the one-block
// border generation needs) still lie inside the generation limit.
std::pair<v3s16, v3s16> get_mapgen_edges(s16 mapgen_limit, v3s16 chunksize);

// Bits of mg_flags, shared by all generator kinds.
constexpr u32 MG_CAVES = 0x02;
constexpr u32 MG_DUNGEONS = 0x04;
constexpr u32 MG_LIGHT = 0x10;
constexpr u32 MG_DECORATIONS = 0x20;
constexpr u32 MG_BIOMES = 0x40;
constexpr u32 MG_ORES = 0x80;

extern const FlagDesc flagdesc_mapgen[];
extern const FlagDesc flagdesc_mapgen_v7[];
extern const FlagDesc flagdesc_mapgen_valleys[];
extern const FlagDesc flagdesc_mapgen_carpathian[];
extern const FlagDesc flagdesc_mapgen_v5[];
extern const FlagDesc flagdesc_mapgen_flat[];
extern const FlagDesc flagdesc_mapgen_fractal[];
extern const FlagDesc flagdesc_mapgen_v6[];

// Generator kinds in registry order; the numbers are stored nowhere but
// are the order of the registry.
enum MapgenType
{
	MAPGEN_V7 = 0,
	MAPGEN_VALLEYS = 1,
	MAPGEN_CARPATHIAN = 2,
	MAPGEN_V5 = 3,
	MAPGEN_FLAT = 4,
	MAPGEN_FRACTAL = 5,
	MAPGEN_SINGLENODE = 6,
	MAPGEN_V6 = 7,
	MAPGEN_INVALID = 8,
};

// The defaults the map settings fall back on.
constexpr MapgenType MAPGEN_DEFAULT = MAPGEN_V7;
// Chunks bigger than this many blocks fall back to the default size.
constexpr s32 MAPGEN_CHUNK_VOLUME_MAX = 2000;

// The parameters of a world's generator. readParams and writeParams of this
// base handle the keys common to every kind ("mg_name", "seed",
// "water_level", "mapgen_limit", "mg_flags", "chunksize"); the virtual ones
// of a subclass handle only its own keys and are called after these.
struct MapgenParams
{
	MapgenParams() = default;
	virtual ~MapgenParams();
	MapgenParams(const MapgenParams &) = delete;
	MapgenParams &operator=(const MapgenParams &) = delete;

	// A key missing from every layer leaves its field as it is.
	virtual void readParams(const Settings *settings);
	virtual void writeParams(Settings *settings) const;
	// Registers the defaults of the kind's own keys.
	virtual void setDefaultSettings(Settings *settings) {}

	MapgenType mgtype = MAPGEN_DEFAULT;
	// Blocks per axis, each 1 to 999, at most MAPGEN_CHUNK_VOLUME_MAX.
	v3s16 chunksize = v3s16(5, 5, 5);
	u64 seed = 0;
	s16 water_level = 1;
	// Nodes from the origin on every axis.
	s16 mapgen_limit = MAX_MAP_GENERATION_LIMIT;
	// The bits of "mg_flags".
	u32 flags = 0;
	// The kind's own flags, read and written by the subclasses.
	u32 spflags = 0;
	// The four biome noises; none until readParams makes them.
	std::unique_ptr<BiomeParams> bparams;

	// How far from the origin along x and z a spawn position still lies
	// inside whole generated chunks.
	s32 getSpawnRangeMax() const;
};

// The single-node kind has no keys of its own.
struct MapgenSinglenodeParams : public MapgenParams
{
	void readParams(const Settings *settings) override {}
	void writeParams(Settings *settings) const override {}
};

class Mapgen
{
public:
	// A bare generator that only runs the passes below on a voxel
	// manipulator its user sets, with vm, ndef and water_level set first.
	Mapgen() = default;
	// Takes ownership of `emerge`.
	Mapgen(int mapgen_id, MapgenParams *params, EmergeParams *emerge);
	virtual ~Mapgen();
	Mapgen(const Mapgen &) = delete;
	Mapgen &operator=(const Mapgen &) = delete;

	virtual MapgenType getType() const { return MAPGEN_INVALID; }
	virtual void makeChunk(BlockMakeData *data) {}
	virtual int getGroundLevelAtPoint(v2s16 p) { return 0; }
	// The y a player may spawn at in the column (p.X, p.Y); 31007 when
	// the column does not suit.
	virtual int getSpawnLevelAtPoint(v2s16 p) { return 0; }

	static u32 getBlockSeed(v3s16 p, s32 seed);
	static u32 getBlockSeed2(v3s16 p, s32 seed);

	// Column queries over vm; p2d holds (x, z). -31007 when nothing is
	// found.
	s16 findGroundLevel(v2s16 p2d, s16 ymin, s16 ymax);
	s16 findLiquidSurface(v2s16 p2d, s16 ymin, s16 ymax);
	void updateHeightmap(v3s16 nmin, v3s16 nmax);
	// Appends, top to bottom, the y of each walkable node with a
	// non-walkable one above (floors) and of each walkable node with a
	// non-walkable one below (ceilings).
	void getSurfaces(v2s16 p2d, s16 ymin, s16 ymax, std::vector<s16> &floors,
			std::vector<s16> &ceilings);

	// The passes that finish a chunk (mapgen_passes.cpp). All boxes are
	// inclusive and lie inside vm's area.
	// Queues the liquid positions that may start to flow.
	void updateLiquid(UniqueQueue<v3s16> *trans_liquid, v3s16 nmin, v3s16 nmax);
	void setLighting(u8 light, v3s16 nmin, v3s16 nmax);
	// Sunlight over nmin..nmax (reading the row above it), then light
	// spread over full_nmin..full_nmax.
	void calcLighting(v3s16 nmin, v3s16 nmax, v3s16 full_nmin, v3s16 full_nmax,
			bool propagate_shadow = true);

	// Registers mg_flags and each generator kind's own flag setting, with
	// their tables, in the defaults layer through `settings`.
	static void setDefaultSettings(Settings *settings);

	// The registry: MAPGEN_INVALID for a name it does not hold (names are
	// case-sensitive); "invalid" for a type outside it.
	static MapgenType getMapgenType(const std::string &name);
	static const char *getMapgenName(MapgenType type);
	// New parameters of the kind with their defaults, owned by the caller;
	// null for an invalid type.
	static MapgenParams *createMapgenParams(MapgenType type);
	// A new generator of the kind, owning `emerge`; null (with `emerge`
	// freed) for an invalid type.
	static Mapgen *createMapgen(MapgenType type, MapgenParams *params,
			EmergeParams *emerge);
	// Appends the registry's names in registry order.
	static void getMapgenNames(std::vector<const char *> *names, bool include_hidden);

	// The low 32 bits of the world's seed.
	s32 seed = 0;
	int water_level = 0;
	int mapgen_limit = 0;
	u32 flags = 0;
	bool generating = false;
	int id = -1;

	// The voxel manipulator of the chunk being generated; not owned, null
	// between jobs.
	MMVManip *vm = nullptr;
	EmergeParams *emerge_params = nullptr;
	const NodeDefManager *ndef = nullptr;

	u32 blockseed = 0;
	// One entry per column of the chunk, x fastest; null unless the
	// generator keeps one.
	s16 *heightmap = nullptr;
	biome_t *biomemap = nullptr;
	// The chunk's size in nodes.
	v3s16 csize;

	GenerateNotifier gennotify;

private:
	// The kind's parameters, or null for an invalid type.
	static MapgenParams *newMapgenParams(MapgenType type);
	// Whether the voxel at index i is walkable.
	bool walkableAt(u32 i) const;
	// Whether the liquid at vi can flow to one of its four side neighbours.
	bool isLiquidHorizontallyFlowable(u32 vi, const v3s32 &em);
};
