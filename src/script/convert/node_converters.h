// Node definitions between the tables mods register and ContentFeatures,
// and back into the tables the node queries return. The reader never
// refuses a node for a bad value: it reports questionable values and
// combinations and repairs or ignores them; only the converters it calls
// raise errors (pointability, boxes, tiles, groups). It leaves the Lua
// stack as it found it, also when it throws LuaError.
#pragma once

#include "script/lua/script_types.h"
#include "world/nodes/nodedef.h"

struct EnumString;

// The names scripts use for the node enumerations.
extern const EnumString es_DrawType[];
extern const EnumString es_ContentParamType[];
extern const EnumString es_ContentParamType2[];
extern const EnumString es_LiquidType[];
// "blend", "clip", "opaque"; the legacy mode 3 is named "opaque" too.
extern const EnumString es_TextureAlphaMode[];

void read_content_features(lua_State *L, ContentFeatures &f, int index);
void push_content_features(lua_State *L, const ContentFeatures &f);
