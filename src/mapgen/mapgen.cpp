#include "mapgen/mapgen.h"

#include "base/settings/settings.h"
#include "base/text/string.h"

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

namespace
{

// Each generator kind's own flag setting with its table and default bits,
// in the order in which the kinds register them. The single-node
// generator has no flags of its own.
struct GeneratorFlags
{
	const char *name;
	const FlagDesc *flagdesc;
	u32 flags;
};

const GeneratorFlags generator_flags[] = {
	{"mgv7_spflags", flagdesc_mapgen_v7, 0x01 | 0x02 | 0x08},
	{"mgvalleys_spflags", flagdesc_mapgen_valleys, 0x01 | 0x02 | 0x04 | 0x08},
	{"mgcarpathian_spflags", flagdesc_mapgen_carpathian, 0x01},
	{"mgv5_spflags", flagdesc_mapgen_v5, 0x01},
	{"mgflat_spflags", flagdesc_mapgen_flat, 0},
	{"mgfractal_spflags", flagdesc_mapgen_fractal, 0x01},
	{"mgv6_spflags", flagdesc_mapgen_v6, 0x01 | 0x02 | 0x04 | 0x08 | 0x20 | 0x40},
};

} // namespace

void Mapgen::setDefaultSettings(Settings *settings)
{
	settings->setDefault("mg_flags", flagdesc_mapgen,
			MG_CAVES | MG_DUNGEONS | MG_LIGHT | MG_DECORATIONS | MG_BIOMES | MG_ORES);

	for (const GeneratorFlags &g : generator_flags)
		settings->setDefault(g.name, g.flagdesc, g.flags);
}
