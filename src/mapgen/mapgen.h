// The map generators' shared definitions. So far only the flag settings
// that every generator kind registers in the defaults layer; the generators
// themselves and their parameter objects join this file later.
#pragma once

#include "irrlichttypes.h"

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

class Mapgen
{
public:
	// Registers mg_flags and each generator kind's own flag setting, with
	// their tables, in the defaults layer through `settings`.
	static void setDefaultSettings(Settings *settings);
};
