// Lua values to and from jsoncpp documents, for the JSON functions of the
// utility API. The text itself is jsoncpp's business.
#pragma once

#include <json/value.h>

#include "base/system/types.h"
#include "script/lua/script_types.h"

// Nesting levels a Lua value may have as JSON, the top value counting 1.
constexpr u16 MAX_JSON_DEPTH = 1024;

// Pushes the Lua form of the document; JSON null becomes a copy of the
// value at nullindex (nil leaves gaps in arrays). False, with nothing
// pushed, when the Lua stack cannot hold the document's depth.
bool push_json_value(lua_State *L, const Json::Value &value, int nullindex);

// Sets root from the value at the index, which must be the top of the
// stack, and pops it. recursion is the depth still allowed (MAX_JSON_DEPTH
// at the top). Throws SerializationError for values JSON cannot hold,
// tables that mix or misuse keys and nesting past the budget; the value
// then stays on the stack.
void read_json_value(lua_State *L, Json::Value &root, int index, u16 recursion = MAX_JSON_DEPTH);
