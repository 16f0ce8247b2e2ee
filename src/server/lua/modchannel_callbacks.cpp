#include "server/lua/modchannel_callbacks.h"

#include "script/lua/lua_headers.h"
#include "server/lua/callback_lists.h"

void ScriptApiModChannels::on_modchannel_message(const std::string &channel,
		const std::string &sender, const std::string &message)
{
	SCRIPT_CALL_PROLOGUE;
	push_core_field(L, "registered_on_modchannel_message");
	lua_pushstring(L, channel.c_str());
	lua_pushstring(L, sender.c_str());
	lua_pushstring(L, message.c_str());
	runCallbacksRaw(3, RunCallbacksMode(2), "on_modchannel_message");
}

void ScriptApiModChannels::on_modchannel_signal(const std::string &channel, u8 signal)
{
	SCRIPT_CALL_PROLOGUE;
	push_core_field(L, "registered_on_modchannel_signal");
	lua_pushstring(L, channel.c_str());
	lua_pushinteger(L, signal);
	runCallbacksRaw(2, RunCallbacksMode(2), "on_modchannel_signal");
}
