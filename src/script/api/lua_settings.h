// The Lua handle "Settings" on a settings store: core.settings over the
// user configuration, or Settings(path) over a file a script opens, which
// the handle owns. Writes to the user configuration are held to the
// sandbox's rules; a file is written back only where the sandbox allowed
// writing when it was opened.
#pragma once

#include <string>

#include "script/lua/mod_api_base.h"

class Settings;

class LuaSettings : public ModApiBase
{
public:
	static constexpr const char *className = "Settings";

	LuaSettings(Settings *settings, const std::string &filename, bool own, bool write_allowed);
	~LuaSettings();
	LuaSettings(const LuaSettings &) = delete;
	LuaSettings &operator=(const LuaSettings &) = delete;

	// Pushes a handle over a store that outlives the state.
	static void create(lua_State *L, Settings *settings, const std::string &filename);

	// The class and the global constructor Settings(path).
	static void Register(lua_State *L);

private:
	static LuaSettings *checkObject(lua_State *L, int narg);
	// 0 allow, -1 ignore (logged); raises for protected names.
	static int checkSettingSecurity(lua_State *L, const std::string &name);
	// checkSettingSecurity when the handle is the user configuration.
	bool writeRefused(lua_State *L, const std::string &name) const;

	static int gc_object(lua_State *L);
	static int create_object(lua_State *L);

	static int l_get(lua_State *L);
	static int l_get_bool(lua_State *L);
	static int l_get_np_group(lua_State *L);
	static int l_get_flags(lua_State *L);
	static int l_get_pos(lua_State *L);
	static int l_set(lua_State *L);
	static int l_set_bool(lua_State *L);
	static int l_set_np_group(lua_State *L);
	static int l_set_pos(lua_State *L);
	static int l_remove(lua_State *L);
	static int l_get_names(lua_State *L);
	static int l_has(lua_State *L);
	static int l_write(lua_State *L);
	static int l_to_table(lua_State *L);

	Settings *m_settings;
	std::string m_filename;
	bool m_is_own_settings;
	bool m_write_allowed;
};
