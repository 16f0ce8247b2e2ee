// The server functions of the Lua API: shutting the server down and reading
// its status, chat, formspecs, sounds, media pushed while the game runs,
// players' information, privileges, bans and kicks, the mod and game
// folders, and the extra files of the async workers and map generator
// states. Async workers and map generator states get the six that only
// read what start-up fixed.
#pragma once

#include "script/lua/mod_api_base.h"

class ModApiServer : public ModApiBase
{
public:
	static void Initialize(lua_State *L, int top);
	static void InitializeAsync(lua_State *L, int top);

private:
	// Server control and status.
	static int l_request_shutdown(lua_State *L);
	static int l_get_server_status(lua_State *L);
	static int l_get_server_uptime(lua_State *L);
	static int l_get_server_max_lag(lua_State *L);
	static int l_is_singleplayer(lua_State *L);
	static int l_print(lua_State *L);

	// Mods, game and folders.
	static int l_get_current_modname(lua_State *L);
	static int l_get_modpath(lua_State *L);
	static int l_get_modnames(lua_State *L);
	static int l_get_game_info(lua_State *L);
	static int l_get_worldpath(lua_State *L);
	static int l_get_mod_data_path(lua_State *L);

	// Chat.
	static int l_chat_send_all(lua_State *L);
	static int l_chat_send_player(lua_State *L);

	// Players.
	static int l_get_player_privs(lua_State *L);
	static int l_get_player_ip(lua_State *L);
	static int l_get_player_information(lua_State *L);
	static int l_get_player_window_information(lua_State *L);

	// Bans and kicks.
	static int l_get_ban_list(lua_State *L);
	static int l_get_ban_description(lua_State *L);
	static int l_ban_player(lua_State *L);
	static int l_unban_player_or_ip(lua_State *L);
	static int l_disconnect_player(lua_State *L);
	static int l_remove_player(lua_State *L);
	static int l_notify_authentication_modified(lua_State *L);

	// Formspecs and sounds.
	static int l_show_formspec(lua_State *L);
	static int l_sound_play(lua_State *L);
	static int l_sound_stop(lua_State *L);
	static int l_sound_fade(lua_State *L);

	// Media, registration and diagnostics.
	static int l_dynamic_add_media(lua_State *L);
	static int l_register_async_dofile(lua_State *L);
	static int l_register_mapgen_script(lua_State *L);
	static int l_serialize_roundtrip(lua_State *L);
};
