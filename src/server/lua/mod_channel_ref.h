// The mods' handle on a mod channel: core.mod_channel_join joins the
// server to a named channel and returns a ModChannelRef, whose methods
// leave it, ask whether it may be written and send to every other member.
// A handle only names its channel; whether the channel exists is looked up
// on every call, and collecting a handle does not leave the channel.
#pragma once

#include <string>

#include "script/lua/mod_api_base.h"

class ModChannelRef : public ModApiBase
{
public:
	static constexpr const char *className = "ModChannelRef";

	explicit ModChannelRef(const std::string &name) : m_name(name) {}

	static void Register(lua_State *L);
	// Pushes a new handle on the channel of that name.
	static void create(lua_State *L, const std::string &name);

private:
	static int l_leave(lua_State *L);
	static int l_is_writeable(lua_State *L);
	static int l_send_all(lua_State *L);

	std::string m_name;
};

class ModApiChannels : public ModApiBase
{
public:
	// Sets core.mod_channel_join in the module table at `top`.
	static void Initialize(lua_State *L, int top);

private:
	static int l_mod_channel_join(lua_State *L);
};
