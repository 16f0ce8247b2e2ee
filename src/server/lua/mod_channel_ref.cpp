#include "server/lua/mod_channel_ref.h"

#include <cstring>

#include "net/protocol/modchannels.h"
#include "script/lua/lua_headers.h"
#include "script/lua/userdata_box.h"
#include "base/system/exceptions.h"
#include "world/common/gamedef.h"

namespace
{

// The text of the string at the index up to its first zero byte: channel
// names and messages end there on every side.
std::string text_to_nul(const char *s, size_t len)
{
	return std::string(s, strnlen(s, len));
}

// The server or client whose state this is.
ModChannelHost &channel_host(lua_State *L)
{
	auto *host = dynamic_cast<ModChannelHost *>(ModApiBase::getGameDef(L));
	if (!host)
		throw LuaError("mod channels: this state has no server or client");
	return *host;
}

} // namespace

void ModChannelRef::create(lua_State *L, const std::string &name)
{
	ModChannelRef **block = push_userdata_box<ModChannelRef>(L);
	*block = new ModChannelRef(name);
}

int ModChannelRef::l_leave(lua_State *L)
{
	ModChannelRef *ref = check_userdata_box<ModChannelRef>(L, 1);
	channel_host(L).leaveModChannel(ref->m_name);
	return 0;
}

int ModChannelRef::l_is_writeable(lua_State *L)
{
	ModChannelRef *ref = check_userdata_box<ModChannelRef>(L, 1);
	ModChannel *channel = channel_host(L).getModChannel(ref->m_name);
	if (!channel)
		return 0;
	lua_pushboolean(L, channel->canWrite());
	return 1;
}

int ModChannelRef::l_send_all(lua_State *L)
{
	ModChannelRef *ref = check_userdata_box<ModChannelRef>(L, 1);
	ModChannelHost &host = channel_host(L);
	ModChannel *channel = host.getModChannel(ref->m_name);
	// An unusable channel is no error, whatever the message.
	if (!channel || !channel->canWrite())
		return 0;
	size_t len = 0;
	const char *message = luaL_checklstring(L, 2, &len);
	host.sendModChannelMessage(ref->m_name, text_to_nul(message, len));
	return 0;
}

void ModChannelRef::Register(lua_State *L)
{
	static const luaL_Reg methods[] = {
		{"leave", l_leave},
		{"is_writeable", l_is_writeable},
		{"send_all", l_send_all},
		{nullptr, nullptr},
	};
	static const luaL_Reg metamethods[] = {
		{"__gc", gc_userdata_box<ModChannelRef>},
		{nullptr, nullptr},
	};
	registerClass<ModChannelRef>(L, methods, metamethods);
}

int ModApiChannels::l_mod_channel_join(lua_State *L)
{
	// lua_isstring holds for numbers too: 42 names the channel "42".
	if (!lua_isstring(L, 1))
		return 0;
	size_t len = 0;
	const char *raw = lua_tolstring(L, 1, &len);
	const std::string name = text_to_nul(raw, len);
	if (name.empty())
		return 0;
	// Joining a channel the side is already in is no error.
	channel_host(L).joinModChannel(name);
	ModChannelRef::create(L, name);
	return 1;
}

void ModApiChannels::Initialize(lua_State *L, int top)
{
	registerFunction(L, "mod_channel_join", l_mod_channel_join, top);
}
