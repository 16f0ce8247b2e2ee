// core.register_item_raw, unregister_item_raw, register_alias_raw (the
// server's state, while mods load) and the lookups between node names and
// content ids (get_content_id, get_name_from_content_id), which the async
// workers get as well.
#pragma once

#include "script/lua/mod_api_base.h"
#include "world/common/content_ids.h"

class ModApiItem : public ModApiBase
{
public:
	static void Initialize(lua_State *L, int top);
	static void InitializeAsync(lua_State *L, int top);
	// The client-side mods' state: the two lookups, over the client's
	// definitions.
	static void InitializeClient(lua_State *L, int top);

	// The highest node content id plus one that registration hands out;
	// ids above stay free for the engine.
	static constexpr content_t MAX_REGISTERED_CONTENT = 58982;

private:
	static int l_register_item_raw(lua_State *L);
	static int l_unregister_item_raw(lua_State *L);
	static int l_register_alias_raw(lua_State *L);
	static int l_get_content_id(lua_State *L);
	static int l_get_name_from_content_id(lua_State *L);
};
