// One element of a player's HUD: what a mod asked to draw on the player's
// screen (an image, a text, a status bar, an inventory, a waypoint, a
// compass, the minimap or the hotbar) and where. The player base only owns
// and deletes elements; scripts fill them and the server sends them.
#pragma once

#include <string>

#include "base/system/types.h"

enum HudElementType : s32
{
	HUD_ELEM_IMAGE = 0,
	HUD_ELEM_TEXT = 1,
	HUD_ELEM_STATBAR = 2,
	HUD_ELEM_INVENTORY = 3,
	HUD_ELEM_WAYPOINT = 4,
	HUD_ELEM_IMAGE_WAYPOINT = 5,
	HUD_ELEM_COMPASS = 6,
	HUD_ELEM_MINIMAP = 7,
	HUD_ELEM_HOTBAR = 8,
};

// Selects the one field a change of an element carries.
enum HudElementStat : u8
{
	HUD_STAT_POS = 0,
	HUD_STAT_NAME = 1,
	HUD_STAT_SCALE = 2,
	HUD_STAT_TEXT = 3,
	HUD_STAT_NUMBER = 4,
	HUD_STAT_ITEM = 5,
	HUD_STAT_DIR = 6,
	HUD_STAT_ALIGN = 7,
	HUD_STAT_OFFSET = 8,
	HUD_STAT_WORLD_POS = 9,
	HUD_STAT_SIZE = 10,
	HUD_STAT_Z_INDEX = 11,
	HUD_STAT_TEXT2 = 12,
	HUD_STAT_STYLE = 13,
	HUD_STAT_HIDEABLE = 14,
};

struct HudElement
{
	HudElementType type = HUD_ELEM_TEXT;
	v2f position;
	std::string name;
	v2f scale;
	std::string text;
	u32 number = 0;
	// For a waypoint: the number of decimal places plus 1, 0 for the
	// default.
	u32 item = 0;
	u32 direction = 0;
	v2f alignment;
	v2f offset;
	v3f world_pos;
	v2f size;
	s16 z_index = 0;
	std::string text2;
	u32 style = 0;
	bool hideable = true;
};

enum MinimapType : u16
{
	MINIMAP_TYPE_OFF,
	MINIMAP_TYPE_SURFACE,
	MINIMAP_TYPE_RADAR,
	MINIMAP_TYPE_TEXTURE,
};

// One mode a mod offers the player's minimap.
struct MinimapMode
{
	MinimapType type = MINIMAP_TYPE_OFF;
	std::string label;
	u16 size = 0;
	std::string texture;
	u16 scale = 1;
};
