// The Lua functions of client-side mods: chat, node and definition
// lookups, player names, privileges, the server's address, translation,
// leaving the game and the limits the server puts on client-side mods;
// and show_formspec, which the pause menu's state shares.
#pragma once

#include <optional>

#include "base/system/types.h"
#include "client/core/client_game_requests.h"
#include "script/lua/mod_api_base.h"

class Client;

// The distance in whole nodes between two node positions, as the node
// range limit is compared with it: exact, never wrapped.
u32 csm_lookup_distance(v3s16 a, v3s16 b);

// A position read from Lua as a node position: each coordinate rounded
// half away from zero; nothing when a coordinate is not a number inside
// the 16-bit map.
std::optional<v3s16> csm_node_position(v3d pos);

class ModApiClient : public ModApiBase
{
public:
	static void Initialize(lua_State *L, int top);
	// The four functions that code sent by the server may use.
	static void InitializeSSCSM(lua_State *L, int top);

private:
	static int l_get_current_modname(lua_State *L);
	static int l_get_modpath(lua_State *L);
	static int l_print(lua_State *L);
	static int l_display_chat_message(lua_State *L);
	static int l_send_chat_message(lua_State *L);
	static int l_clear_out_chat_queue(lua_State *L);
	static int l_get_player_names(lua_State *L);
	static int l_gettext(lua_State *L);
	static int l_get_node_or_nil(lua_State *L);
	static int l_disconnect(lua_State *L);
	static int l_get_meta(lua_State *L);
	static int l_get_server_info(lua_State *L);
	static int l_get_item_def(lua_State *L);
	static int l_get_node_def(lua_State *L);
	static int l_get_privilege_list(lua_State *L);
	static int l_get_builtin_path(lua_State *L);
	static int l_get_language(lua_State *L);
	static int l_get_csm_restrictions(lua_State *L);
};

class ModApiClientCommon : public ModApiBase
{
public:
	// core.show_formspec(formname, formspec).
	static void Initialize(lua_State *L, int top);

private:
	static int l_show_formspec(lua_State *L);
};
