#include "client/core/client_scripting.h"

#include <cmath>

#include "base/system/log.h"
#include "client/core/client.h"
#include "script/lua/lua_headers.h"
#include "script/lua/mod_api_base.h"
#include "script/lua/mod_api_util.h"
#include "script/lua/script_api_security.h"

namespace
{

// The run mode of core.run_callbacks that calls every callback.
constexpr RunCallbacksMode k_client_run_all{0};
// The run mode that stops at the first callback returning true.
constexpr RunCallbacksMode k_client_run_until_true{5};

int client_get_current_modname(lua_State *L)
{
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_CURRENT_MOD);
	if (!lua_isstring(L, -1) || lua_objlen(L, -1) == 0) {
		lua_pop(L, 1);
		lua_pushnil(L);
	}
	return 1;
}

void push_client_core_field(lua_State *L, const char *name)
{
	lua_pushliteral(L, "core");
	lua_rawget(L, LUA_GLOBALSINDEX);
	if (!lua_istable(L, -1)) {
		lua_pop(L, 1);
		lua_pushnil(L);
		return;
	}
	lua_pushstring(L, name);
	lua_rawget(L, -2);
	lua_remove(L, -2);
}

// core.show_formspec(formname, formspec): the game shows the form. The
// pause menu's state asks for its own kind of form.
int client_show_formspec(lua_State *L)
{
	const char *formname = luaL_checkstring(L, 1);
	const char *formspec = luaL_checkstring(L, 2);
	ScriptApiBase *script = ModApiBase::getScriptApiBase(L);
	Client *client = script->getClient<Client>();
	if (!client)
		return 0;
	const ClientEventType type = script->getType() == ScriptingType::PauseMenu
			? ClientEventType::ShowPauseMenuFormSpec
			: ClientEventType::ShowCSMFormSpec;
	client->pushToEventQueue(ClientEvent::showFormSpec(type, formspec, formname));
	lua_pushboolean(L, true);
	return 1;
}

// core.delete_particlespawner(id): the id as a whole number, its low 32
// bits as the wire carries them.
int client_delete_particlespawner(lua_State *L)
{
	const lua_Number n = luaL_checknumber(L, 1);
	if (!std::isfinite(n))
		return luaL_error(L, "delete_particlespawner: the id is not a finite number");
	Client *client = ModApiBase::getScriptApiBase(L)->getClient<Client>();
	if (!client)
		return 0;
	// Two's complement low bits of the truncated number, without a cast
	// that could overflow.
	double low = std::fmod(std::trunc(n), 4294967296.0);
	if (low < 0.0)
		low += 4294967296.0;
	const u32 id = (u32)low;
	client->pushToEventQueue(ClientEvent::deleteParticleSpawner(id));
	return 0;
}

} // namespace

ClientScripting::ClientScripting(Client *client) : ScriptApiBase(ScriptingType::Client)
{
	setGameDef(client);
	setEnv(&client->getEnv());

	SCRIPT_CALL_PROLOGUE;
	// Client-side scripts read only the client's in-memory mod files: the
	// base library's file loaders would reach the whole disk.
	lua_pushcfunction(L, ScriptApiSecurity::sl_g_dofile);
	lua_setglobal(L, "dofile");
	lua_pushcfunction(L, ScriptApiSecurity::sl_g_loadfile);
	lua_setglobal(L, "loadfile");

	lua_getglobal(L, "core");
	const int top = lua_gettop(L);
	ModApiUtil::InitializeClient(L, top);
	lua_pushcfunction(L, client_get_current_modname);
	lua_setfield(L, top, "get_current_modname");
	lua_pushcfunction(L, client_show_formspec);
	lua_setfield(L, top, "show_formspec");
	lua_pushcfunction(L, client_delete_particlespawner);
	lua_setfield(L, top, "delete_particlespawner");
	lua_pop(L, 1);

	lua_pushstring(L, "client");
	lua_setglobal(L, "INIT");
	infostream << "SCRIPTAPI: Initialized client modules" << std::endl;
}

void ClientScripting::loadBuiltin()
{
	loadModFromMemory("*builtin*");
	checkSetByBuiltin();
}

void ClientScripting::on_mods_loaded()
{
	SCRIPT_CALL_PROLOGUE;
	push_client_core_field(L, "registered_on_mods_loaded");
	runCallbacksRaw(0, k_client_run_all, "on_mods_loaded");
}

void ClientScripting::on_shutdown()
{
	SCRIPT_CALL_PROLOGUE;
	push_client_core_field(L, "registered_on_shutdown");
	runCallbacksRaw(0, k_client_run_all, "on_shutdown");
}

bool ClientScripting::on_sending_message(const std::string &message)
{
	SCRIPT_CALL_PROLOGUE;
	push_client_core_field(L, "registered_on_sending_chat_message");
	lua_pushlstring(L, message.data(), message.size());
	runCallbacksRaw(1, k_client_run_until_true, "on_sending_chat_message");
	const bool consumed = lua_toboolean(L, -1);
	lua_pop(L, 1);
	return consumed;
}

bool ClientScripting::on_hp_modification(int hp)
{
	SCRIPT_CALL_PROLOGUE;
	push_client_core_field(L, "registered_on_hp_modification");
	lua_pushinteger(L, hp);
	runCallbacksRaw(1, k_client_run_until_true, "on_hp_modification");
	const bool consumed = lua_toboolean(L, -1);
	lua_pop(L, 1);
	return consumed;
}

bool ClientScripting::on_receiving_message(const std::string &message)
{
	SCRIPT_CALL_PROLOGUE;
	push_client_core_field(L, "registered_on_receiving_chat_message");
	lua_pushlstring(L, message.data(), message.size());
	runCallbacksRaw(1, k_client_run_until_true, "on_receiving_chat_message");
	const bool consumed = lua_toboolean(L, -1);
	lua_pop(L, 1);
	return consumed;
}

void ClientScripting::on_modchannel_message(const std::string &channel,
		const std::string &sender, const std::string &message)
{
	SCRIPT_CALL_PROLOGUE;
	push_client_core_field(L, "registered_on_modchannel_message");
	lua_pushlstring(L, channel.data(), channel.size());
	lua_pushlstring(L, sender.data(), sender.size());
	lua_pushlstring(L, message.data(), message.size());
	runCallbacksRaw(3, k_client_run_all, "on_modchannel_message");
	lua_pop(L, 1);
}

void ClientScripting::on_modchannel_signal(const std::string &channel, ModChannelSignal signal)
{
	SCRIPT_CALL_PROLOGUE;
	push_client_core_field(L, "registered_on_modchannel_signal");
	lua_pushlstring(L, channel.data(), channel.size());
	lua_pushinteger(L, (int)signal);
	runCallbacksRaw(2, k_client_run_all, "on_modchannel_signal");
	lua_pop(L, 1);
}
