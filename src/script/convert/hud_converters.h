// HUD elements between the tables of a player's hud_add, hud_get and
// hud_change and the HudElement record.
#pragma once

#include "script/lua/script_types.h"
#include "world/objects/hud.h"

struct EnumString;

extern const EnumString es_HudElementType[];
// Both names of a selector are listed ("position" and "pos", "item" and
// "precision").
extern const EnumString es_HudElementStat[];

// Fills every field of the element from the definition table, the second
// value on the stack (the first is the player); fields the table lacks get
// their defaults. Throws LuaError for a negative waypoint precision and
// for vectors without coordinates.
void read_hud_element(lua_State *L, HudElement *elem);

void push_hud_element(lua_State *L, const HudElement *elem);

// Changes the field named by the third stack value to the fourth value;
// stat and value receive the selector and the changed field's address.
// False, with a warning once per text, for an unknown field name; a name
// that is neither a string nor a number, or a value of the wrong kind, is
// a Lua argument error.
bool read_hud_change(lua_State *L, HudElementStat &stat, HudElement *elem, void **value);
