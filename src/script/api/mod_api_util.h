// The utility functions every Lua state gets a share of: logging, clocks,
// JSON, tool wear and dig and hit parameters, passwords, the version,
// colours, the day-night ratio, mod bookkeeping, player names and escapes,
// and files and folders under the sandbox's path rules, compression,
// base64, digests, PNG and URL encoding. The state's builder calls the
// registration function of its kind.
#pragma once

#include "script/lua/mod_api_base.h"

class ModApiUtil : public ModApiBase
{
public:
	// The most core.decompress inflates to; past it the call is an error.
	static constexpr u64 k_decompress_limit = 256ull << 20;

	// The server, main-menu and pause-menu states.
	static void Initialize(lua_State *L, int top);
	// Async workers (server and main menu) and emerge threads.
	static void InitializeAsync(lua_State *L, int top);
	// Client-side mods.
	static void InitializeClient(lua_State *L, int top);
	// Server-sent client mods.
	static void InitializeSSCSM(lua_State *L, int top);

private:
	// The kinds of state, as bits of the table of what each one gets.
	enum : u8
	{
		STATE_SERVER = 1,
		STATE_ASYNC = 2,
		STATE_CLIENT = 4,
		STATE_SSCSM = 8,
	};
	static void registerFor(lua_State *L, int top, u8 kind);

	static int l_log(lua_State *L);
	static int l_get_us_time(lua_State *L);
	static int l_get_us_time_coarse(lua_State *L);
	static int l_parse_json(lua_State *L);
	static int l_write_json(lua_State *L);
	static int l_get_tool_wear_after_use(lua_State *L);
	static int l_get_dig_params(lua_State *L);
	static int l_get_hit_params(lua_State *L);
	static int l_check_password_entry(lua_State *L);
	static int l_get_password_hash(lua_State *L);
	static int l_is_yes(lua_State *L);
	static int l_get_version(lua_State *L);
	static int l_colorspec_to_colorstring(lua_State *L);
	static int l_colorspec_to_bytes(lua_State *L);
	static int l_colorspec_to_table(lua_State *L);
	static int l_time_to_day_night_ratio(lua_State *L);
	static int l_get_last_run_mod(lua_State *L);
	static int l_set_last_run_mod(lua_State *L);
	static int l_is_valid_player_name(lua_State *L);
	static int l_strip_escapes(lua_State *L);

	static int l_path_exists(lua_State *L);
	static int l_get_builtin_path(lua_State *L);
	static int l_get_user_path(lua_State *L);
	static int l_mkdir(lua_State *L);
	static int l_rmdir(lua_State *L);
	static int l_cpdir(lua_State *L);
	static int l_mvdir(lua_State *L);
	static int l_get_dir_list(lua_State *L);
	static int l_safe_file_write(lua_State *L);
	static int l_request_insecure_environment(lua_State *L);
	static int l_compress(lua_State *L);
	static int l_decompress(lua_State *L);
	static int l_encode_base64(lua_State *L);
	static int l_decode_base64(lua_State *L);
	static int l_sha1(lua_State *L);
	static int l_sha256(lua_State *L);
	static int l_encode_png(lua_State *L);
	static int l_urlencode(lua_State *L);
};

// The text with every escape sequence removed: ESC and one character, or
// ESC "(" up to the first ")" no backslash escapes (an unterminated one
// takes the rest); a lone ESC at the end is dropped.
std::string unescape_enriched(std::string_view text);
