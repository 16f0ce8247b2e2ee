// Sounds that client-side mods play on this client alone, and the handle
// core.sound_play returns to stop or fade one. A sound's id has two
// owners, the playing sound and the handle; collecting the handle gives
// back only its own share, so a dropped handle never cuts a sound short.
#pragma once

#include "script/lua/mod_api_base.h"

class ClientSoundHandle : public ModApiBase
{
public:
	static constexpr const char *className = "ClientSoundHandle";

	// Pushes a new handle for the sound id.
	static void create(lua_State *L, s32 id);
	static void Register(lua_State *L);

	s32 getId() const { return m_id; }

private:
	explicit ClientSoundHandle(s32 id) : m_id(id) {}

	static ClientSoundHandle *checkHandle(lua_State *L, int narg);
	static int gc_object(lua_State *L);
	static int l_stop(lua_State *L);
	static int l_fade(lua_State *L);

	s32 m_id;
};

class ModApiClientSound : public ModApiBase
{
public:
	static void Initialize(lua_State *L, int top);

private:
	static int l_sound_play(lua_State *L);
	static int l_debug_print_playing_sounds(lua_State *L);
};
