#include "server/lua/player_callbacks.h"

#include "script/convert/item_converters.h"
#include "script/convert/record_converters.h"
#include "script/convert/value_converters.h"
#include "script/lua/lua_headers.h"
#include "server/lua/callback_lists.h"
#include "world/items/tool.h"
#include "world/objects/player_hp_change_reason.h"

void ScriptApiPlayer::on_newplayer(ServerActiveObject *player)
{
	SCRIPT_CALL_PROLOGUE;
	push_core_field(L, "registered_on_newplayers");
	push_object_or_nil(L, player);
	runCallbacksRaw(1, RUN_ALL, "on_newplayer");
}

void ScriptApiPlayer::on_dieplayer(ServerActiveObject *player,
		const PlayerHPChangeReason &reason)
{
	SCRIPT_CALL_PROLOGUE;
	push_core_field(L, "registered_on_dieplayers");
	push_object_or_nil(L, player);
	push_hp_change_reason(L, reason);
	runCallbacksRaw(2, RUN_ALL, "on_dieplayer");
}

bool ScriptApiPlayer::on_punchplayer(ServerActiveObject *player, ServerActiveObject *hitter,
		float time_from_last_punch, const ToolCapabilities &toolcap, v3f dir, s32 damage)
{
	SCRIPT_CALL_PROLOGUE;
	push_core_field(L, "registered_on_punchplayers");
	push_object_or_nil(L, player);
	push_object_or_nil(L, hitter);
	lua_pushnumber(L, time_from_last_punch);
	push_tool_capabilities(L, toolcap);
	push_v3f(L, dir);
	lua_pushnumber(L, damage);
	runCallbacksRaw(6, FIRST_TRUE_OF_ALL, "on_punchplayer");
	return lua_toboolean(L, -1) != 0;
}

void ScriptApiPlayer::on_rightclickplayer(ServerActiveObject *player,
		ServerActiveObject *clicker)
{
	SCRIPT_CALL_PROLOGUE;
	push_core_field(L, "registered_on_rightclickplayers");
	push_object_or_nil(L, player);
	push_object_or_nil(L, clicker);
	runCallbacksRaw(2, RUN_ALL, "on_rightclickplayer");
}

s32 ScriptApiPlayer::on_player_hpchange(ServerActiveObject *player, s32 hp_change,
		const PlayerHPChangeReason &reason)
{
	SCRIPT_CALL_PROLOGUE;
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int handler = lua_gettop(L);
	push_core_field(L, "registered_on_player_hpchange");
	push_object_or_nil(L, player);
	lua_pushnumber(L, hp_change);
	push_hp_change_reason(L, reason);
	const int result = lua_pcall(L, 3, 1, handler);
	if (result != 0)
		scriptError(result, "on_player_hpchange");
	// lua_tointeger gives 0 for anything that does not read as a number.
	return static_cast<s32>(lua_tointeger(L, -1));
}

bool ScriptApiPlayer::on_respawnplayer(ServerActiveObject *player)
{
	SCRIPT_CALL_PROLOGUE;
	push_core_field(L, "registered_on_respawnplayers");
	push_object_or_nil(L, player);
	runCallbacksRaw(1, FIRST_TRUE_OF_ALL, "on_respawnplayer");
	return lua_toboolean(L, -1) != 0;
}

bool ScriptApiPlayer::on_prejoinplayer(const std::string &name, const std::string &ip,
		std::string *reason)
{
	SCRIPT_CALL_PROLOGUE;
	push_core_field(L, "registered_on_prejoinplayers");
	lua_pushstring(L, name.c_str());
	lua_pushstring(L, ip.c_str());
	runCallbacksRaw(2, FIRST_TRUE_OF_ALL, "on_prejoinplayer");
	if (!lua_isstring(L, -1))
		return false;
	size_t len = 0;
	const char *text = lua_tolstring(L, -1, &len);
	if (reason)
		reason->assign(text, len);
	return true;
}

bool ScriptApiPlayer::can_bypass_userlimit(const std::string &name, const std::string &ip)
{
	SCRIPT_CALL_PROLOGUE;
	push_core_field(L, "registered_can_bypass_userlimit");
	lua_pushstring(L, name.c_str());
	lua_pushstring(L, ip.c_str());
	runCallbacksRaw(2, FIRST_TRUE_OF_ALL, "can_bypass_userlimit");
	return lua_toboolean(L, -1) != 0;
}

void ScriptApiPlayer::on_joinplayer(ServerActiveObject *player, s64 last_login)
{
	SCRIPT_CALL_PROLOGUE;
	push_core_field(L, "registered_on_joinplayers");
	push_object_or_nil(L, player);
	if (last_login == -1)
		lua_pushnil(L);
	else
		lua_pushinteger(L, static_cast<lua_Integer>(last_login));
	runCallbacksRaw(2, RUN_ALL, "on_joinplayer");
}

void ScriptApiPlayer::on_leaveplayer(ServerActiveObject *player, bool timeout)
{
	SCRIPT_CALL_PROLOGUE;
	push_core_field(L, "registered_on_leaveplayers");
	push_object_or_nil(L, player);
	lua_pushboolean(L, timeout);
	runCallbacksRaw(2, RUN_ALL, "on_leaveplayer");
}

void ScriptApiPlayer::on_cheat(ServerActiveObject *player, const std::string &cheat_type)
{
	SCRIPT_CALL_PROLOGUE;
	push_core_field(L, "registered_on_cheats");
	push_object_or_nil(L, player);
	lua_createtable(L, 0, 1);
	lua_pushlstring(L, cheat_type.data(), cheat_type.size());
	lua_setfield(L, -2, "type");
	runCallbacksRaw(2, RUN_ALL, "on_cheat");
}

void ScriptApiPlayer::on_playerReceiveFields(ServerActiveObject *player,
		const std::string &formname, const std::map<std::string, std::string> &fields)
{
	SCRIPT_CALL_PROLOGUE;
	push_core_field(L, "registered_on_player_receive_fields");
	push_object_or_nil(L, player);
	lua_pushstring(L, formname.c_str());
	push_form_fields(L, fields);
	runCallbacksRaw(3, UNTIL_TRUE, "on_playerReceiveFields");
}

void ScriptApiPlayer::on_authplayer(const std::string &name, const std::string &ip,
		bool is_success)
{
	SCRIPT_CALL_PROLOGUE;
	push_core_field(L, "registered_on_authplayers");
	lua_pushstring(L, name.c_str());
	lua_pushstring(L, ip.c_str());
	lua_pushboolean(L, is_success);
	runCallbacksRaw(3, RUN_ALL, "on_authplayer");
}
