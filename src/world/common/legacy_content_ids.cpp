#include "world/common/legacy_content_ids.h"

#include "world/common/name_id_mapping.h"

namespace
{

struct LegacyRenumbering
{
	content_t internal;
	content_t old;
};

// Format 19 and older kept these nodes below 0x800.
constexpr LegacyRenumbering trans_table_19[] = {
	{0x800, 1}, {0x801, 4}, {0x802, 5}, {0x803, 6}, {0x804, 7},
	{0x805, 8}, {0x806, 10}, {0x807, 11}, {0x808, 12}, {0x809, 13},
	{0x80a, 18}, {0x80b, 19}, {0x80c, 20}, {0x80d, 22}, {0x80e, 23},
	{0x80f, 24}, {0x810, 25}, {0x811, 26}, {0x812, 27}, {0x813, 28},
	{0x814, 29},
};

struct LegacyName
{
	content_t id;
	const char *name;
};

// Set in this order; every internal id of trans_table_19 is named here.
constexpr LegacyName legacy_names[] = {
	{0, "default:stone"},
	{2, "default:water_flowing"},
	{3, "default:torch"},
	{9, "default:water_source"},
	{14, "default:sign_wall"},
	{15, "default:chest"},
	{16, "default:furnace"},
	{17, "default:chest_locked"},
	{21, "default:fence_wood"},
	{30, "default:rail"},
	{31, "default:ladder"},
	{32, "default:lava_flowing"},
	{33, "default:lava_source"},
	{2048, "default:dirt_with_grass"},
	{2049, "default:tree"},
	{2050, "default:leaves"},
	{2051, "default:dirt_with_grass_footsteps"},
	{2052, "default:mese"},
	{2053, "default:dirt"},
	{2054, "default:cloud"},
	{2055, "default:coalstone"},
	{2056, "default:wood"},
	{2057, "default:sand"},
	{2058, "default:cobble"},
	{2059, "default:steelblock"},
	{2060, "default:glass"},
	{2061, "default:mossycobble"},
	{2062, "default:gravel"},
	{2063, "default:sandstone"},
	{2064, "default:cactus"},
	{2065, "default:brick"},
	{2066, "default:clay"},
	{2067, "default:papyrus"},
	{2068, "default:bookshelf"},
	{2069, "default:jungletree"},
	{2070, "default:junglegrass"},
	{2071, "default:nyancat"},
	{2072, "default:nyancat_rainbow"},
	{2073, "default:apple"},
	{2080, "default:sapling"},
	{CONTENT_IGNORE, "ignore"},
	{CONTENT_AIR, "air"},
};

} // namespace

content_t mapnode_translate_to_internal(content_t content, u8 version)
{
	if (version > 19)
		return content;
	for (const LegacyRenumbering &row : trans_table_19) {
		if (row.old == content)
			return row.internal;
	}
	return content;
}

void content_mapnode_get_name_id_mapping(NameIdMapping *nimap)
{
	for (const LegacyName &entry : legacy_names)
		nimap->set(entry.id, entry.name);
}
