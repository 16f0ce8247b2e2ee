#include "script/api/lua_settings.h"

#include <memory>

#include "base/settings/noise_params.h"
#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/text/string.h"
#include "script/convert/mapgen_converters.h"
#include "script/convert/value_converters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_api_security.h"
#include "script/lua/script_errors.h"

namespace
{

// Keys end at their first zero byte.
std::string check_key(lua_State *L, int index)
{
	return luaL_checkstring(L, index);
}

void push_text(lua_State *L, const std::string &text)
{
	lua_pushstring(L, text.c_str());
}

void push_table(lua_State *L, const Settings &settings)
{
	lua_newtable(L);
	for (const std::string &name : settings.getNames()) {
		try {
			push_text(L, settings.get(name));
		} catch (const SettingNotFoundException &) {
			std::shared_ptr<Settings> group;
			if (!settings.getGroupNoEx(name, group) || !group)
				continue;
			push_table(L, *group);
		}
		lua_setfield(L, -2, name.c_str());
	}
}

const char *const DISALLOWED[] = {"map-dir", "shader_path", "texture_path", "screenshot_path",
		"serverlist_url", "serverlist_file", "zendrik_url", "main_menu_script",
		"curl_verify_cert", "update_information_url", "prometheus_listener_address"};

} // namespace

LuaSettings::LuaSettings(Settings *settings, const std::string &filename, bool own,
		bool write_allowed) :
	m_settings(settings), m_filename(filename), m_is_own_settings(own),
	m_write_allowed(write_allowed)
{
}

LuaSettings::~LuaSettings()
{
	if (m_is_own_settings)
		delete m_settings;
}

void LuaSettings::create(lua_State *L, Settings *settings, const std::string &filename)
{
	*newObjectBlock(L, className) = new LuaSettings(settings, filename, false, true);
}

LuaSettings *LuaSettings::checkObject(lua_State *L, int narg)
{
	return checkObjectOf<LuaSettings>(L, narg);
}

int LuaSettings::gc_object(lua_State *L)
{
	auto **block = static_cast<LuaSettings **>(luaL_checkudata(L, 1, className));
	LuaSettings *object = *block;
	*block = nullptr;
	delete object;
	return 0;
}

int LuaSettings::create_object(lua_State *L)
{
	const std::string path = luaL_checkstring(L, 1);
	bool write_allowed = true;
	if (ScriptApiSecurity::isSecure(L) &&
			!ScriptApiSecurity::checkPath(L, path.c_str(), false, &write_allowed)) {
		throw LuaError("Mod security: Blocked attempted read from " + path);
	}
	auto settings = std::make_unique<Settings>("");
	// A missing or unreadable file is an empty store.
	settings->readConfigFile(path.c_str());

	auto **block = static_cast<LuaSettings **>(lua_newuserdata(L, sizeof(LuaSettings *)));
	*block = nullptr;
	luaL_getmetatable(L, className);
	lua_setmetatable(L, -2);
	*block = new LuaSettings(settings.release(), path, true, write_allowed);
	return 1;
}

int LuaSettings::checkSettingSecurity(lua_State *L, const std::string &name)
{
	ScriptApiBase *script = getScriptApiBase(L);
	const ScriptingType type = script->getType();
	if (type == ScriptingType::MainMenu || type == ScriptingType::PauseMenu)
		return 0;
	if (ScriptApiSecurity::isSecure(L) && name.starts_with("secure."))
		throw LuaError("Attempted to set secure setting.");
	if (name == "mg_name" || name == "mg_flags") {
		errorstream << "Tried to set global setting " << name
				<< ", ignoring. core.set_mapgen_setting() should be used instead." << std::endl;
		infostream << script_get_backtrace(L) << std::endl;
		return -1;
	}
	for (const char *disallowed : DISALLOWED) {
		if (name == disallowed)
			throw LuaError("Attempted to set disallowed setting.");
	}
	return 0;
}

bool LuaSettings::writeRefused(lua_State *L, const std::string &name) const
{
	return m_settings == g_settings && checkSettingSecurity(L, name) == -1;
}

int LuaSettings::l_get(lua_State *L)
{
	LuaSettings *o = checkObject(L, 1);
	const std::string key = check_key(L, 2);
	std::string value;
	if (!o->m_settings->getNoEx(key, value)) {
		lua_pushnil(L);
		return 1;
	}
	push_text(L, value);
	return 1;
}

int LuaSettings::l_get_bool(lua_State *L)
{
	LuaSettings *o = checkObject(L, 1);
	const std::string key = check_key(L, 2);
	std::string value;
	if (o->m_settings->getNoEx(key, value)) {
		lua_pushboolean(L, is_yes(value));
	} else if (lua_isboolean(L, 3)) {
		lua_pushvalue(L, 3);
	} else {
		lua_pushnil(L);
	}
	return 1;
}

int LuaSettings::l_get_np_group(lua_State *L)
{
	LuaSettings *o = checkObject(L, 1);
	const std::string key = check_key(L, 2);
	if (!o->m_settings->exists(key)) {
		lua_pushnil(L);
		return 1;
	}
	NoiseParams np;
	o->m_settings->getNoiseParams(key, np);
	push_noiseparams(L, &np);
	return 1;
}

int LuaSettings::l_get_flags(lua_State *L)
{
	LuaSettings *o = checkObject(L, 1);
	const std::string key = check_key(L, 2);
	const FlagDesc *desc = o->m_settings->getFlagDescFallback(key);
	if (!desc) {
		lua_pushnil(L);
		return 1;
	}
	// The store reads an absent name as no flags; scripts are told nil.
	if (!o->m_settings->exists(key)) {
		lua_pushnil(L);
		return 1;
	}
	u32 flags = 0;
	try {
		flags = o->m_settings->getFlagStr(key, desc, nullptr);
	} catch (const SettingNotFoundException &) {
		lua_pushnil(L);
		return 1;
	}
	lua_newtable(L);
	for (const FlagDesc *d = desc; d->name; d++) {
		lua_pushboolean(L, (flags & d->flag) != 0);
		lua_setfield(L, -2, d->name);
	}
	return 1;
}

int LuaSettings::l_get_pos(lua_State *L)
{
	LuaSettings *o = checkObject(L, 1);
	const std::string key = check_key(L, 2);
	std::string value;
	std::optional<v3f> pos;
	if (o->m_settings->getNoEx(key, value))
		pos = str_to_v3f(value);
	if (!pos) {
		lua_pushnil(L);
		return 1;
	}
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_PUSH_VECTOR);
	lua_pushnumber(L, pos->X);
	lua_pushnumber(L, pos->Y);
	lua_pushnumber(L, pos->Z);
	lua_call(L, 3, 1);
	return 1;
}

int LuaSettings::l_set(lua_State *L)
{
	LuaSettings *o = checkObject(L, 1);
	const std::string key = check_key(L, 2);
	const std::string value = luaL_checkstring(L, 3);
	if (o->writeRefused(L, key))
		return 0;
	if (!o->m_settings->set(key, value))
		throw LuaError("Invalid sequence found in setting parameters");
	return 0;
}

int LuaSettings::l_set_bool(lua_State *L)
{
	LuaSettings *o = checkObject(L, 1);
	const std::string key = check_key(L, 2);
	const bool value = lua_toboolean(L, 3);
	if (o->writeRefused(L, key))
		return 0;
	o->m_settings->setBool(key, value);
	return 0;
}

int LuaSettings::l_set_np_group(lua_State *L)
{
	LuaSettings *o = checkObject(L, 1);
	const std::string key = check_key(L, 2);
	NoiseParams np;
	read_noiseparams(L, 3, &np);
	if (o->writeRefused(L, key))
		return 0;
	o->m_settings->setNoiseParams(key, np);
	return 0;
}

int LuaSettings::l_set_pos(lua_State *L)
{
	LuaSettings *o = checkObject(L, 1);
	const std::string key = check_key(L, 2);
	const v3f pos = check_v3f(L, 3);
	if (o->writeRefused(L, key))
		return 0;
	o->m_settings->setV3F(key, pos);
	return 0;
}

int LuaSettings::l_remove(lua_State *L)
{
	LuaSettings *o = checkObject(L, 1);
	const std::string key = check_key(L, 2);
	if (o->writeRefused(L, key))
		return 0;
	lua_pushboolean(L, o->m_settings->remove(key));
	return 1;
}

int LuaSettings::l_get_names(lua_State *L)
{
	LuaSettings *o = checkObject(L, 1);
	lua_newtable(L);
	int i = 1;
	for (const std::string &name : o->m_settings->getNames()) {
		push_text(L, name);
		lua_rawseti(L, -2, i++);
	}
	return 1;
}

int LuaSettings::l_has(lua_State *L)
{
	LuaSettings *o = checkObject(L, 1);
	const std::string key = check_key(L, 2);
	lua_pushboolean(L, o->m_settings->existsLocal(key));
	return 1;
}

int LuaSettings::l_write(lua_State *L)
{
	LuaSettings *o = checkObject(L, 1);
	if (!o->m_write_allowed) {
		throw LuaError("Settings: writing " + o->m_filename +
				" not allowed with mod security on.");
	}
	lua_pushboolean(L, o->m_settings->updateConfigFile(o->m_filename.c_str()));
	return 1;
}

int LuaSettings::l_to_table(lua_State *L)
{
	LuaSettings *o = checkObject(L, 1);
	push_table(L, *o->m_settings);
	return 1;
}

void LuaSettings::Register(lua_State *L)
{
	static const luaL_Reg methods[] = {
		{"get", l_get},
		{"get_bool", l_get_bool},
		{"get_np_group", l_get_np_group},
		{"get_flags", l_get_flags},
		{"get_pos", l_get_pos},
		{"set", l_set},
		{"set_bool", l_set_bool},
		{"set_np_group", l_set_np_group},
		{"set_pos", l_set_pos},
		{"remove", l_remove},
		{"get_names", l_get_names},
		{"has", l_has},
		{"write", l_write},
		{"to_table", l_to_table},
		{nullptr, nullptr},
	};
	static const luaL_Reg metamethods[] = {
		{"__gc", gc_object},
		{nullptr, nullptr},
	};
	registerClass<LuaSettings>(L, methods, metamethods);
	lua_register(L, "Settings", create_object);
}
