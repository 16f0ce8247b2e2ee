// The map generators' shared definitions: the flag settings that every
// generator kind registers in the defaults layer, the registry of generator
// kinds by name, and the parameters of a world's generator as its map
// settings store them. The generators themselves join this file later; so
// far only the single-node kind has its parameters object.
#pragma once

#include <string>

#include "base/math/constants.h"
#include "base/system/types.h"

class MMVManip;
class Settings;
struct FlagDesc;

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
	virtual ~MapgenParams() = default;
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
	Mapgen() = default;
	virtual ~Mapgen() = default;
	Mapgen(const Mapgen &) = delete;
	Mapgen &operator=(const Mapgen &) = delete;

	// Registers mg_flags and each generator kind's own flag setting, with
	// their tables, in the defaults layer through `settings`.
	static void setDefaultSettings(Settings *settings);

	// The registry: MAPGEN_INVALID for a name it does not hold (names are
	// case-sensitive); "invalid" for a type outside it.
	static MapgenType getMapgenType(const std::string &name);
	static const char *getMapgenName(MapgenType type);
	// New parameters of the kind with their defaults, owned by the caller;
	// null for an invalid type and, with an error line, for a kind whose
	// generator this build does not have yet.
	static MapgenParams *createMapgenParams(MapgenType type);

	// The voxel manipulator of the chunk being generated; not owned, null
	// between jobs.
	MMVManip *vm = nullptr;
};
