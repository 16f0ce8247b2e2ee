// Node timer references: "NodeTimerRef" userdata naming the timer of one
// node by its position. The timer itself lives in the node's map block; a
// reference finds it anew at every call, so it stays valid while the timer
// expires, restarts or its block is unloaded and loaded again.
#pragma once

#include "base/system/types.h"
#include "script/lua/mod_api_base.h"

class ServerMap;

class NodeTimerRef : public ModApiBase
{
public:
	static constexpr const char *className = "NodeTimerRef";

	NodeTimerRef(v3s16 pos, ServerMap *map) : m_pos(pos), m_map(map) {}

	// Pushes a new reference; the timer itself is not touched.
	static void create(lua_State *L, v3s16 pos, ServerMap *map);
	static void Register(lua_State *L);

private:
	static int gc_object(lua_State *L);

	static int l_start(lua_State *L);
	static int l_set(lua_State *L);
	static int l_stop(lua_State *L);
	static int l_is_started(lua_State *L);
	static int l_get_timeout(lua_State *L);
	static int l_get_elapsed(lua_State *L);

	v3s16 m_pos;
	// Outlives every reference: the server's Lua state closes first.
	ServerMap *m_map;
};
