// Particles and particle spawners that client-side mods make for this
// client alone. The definitions mean what they mean on the server; the
// functions put client events on the client's queue, which the game hands
// to the particle manager like the server's particles. Nothing is sent.
#pragma once

#include "script/lua/mod_api_base.h"

class ModApiParticlesLocal : public ModApiBase
{
public:
	static void Initialize(lua_State *L, int top);

private:
	static int l_add_particle(lua_State *L);
	static int l_add_particlespawner(lua_State *L);
	static int l_delete_particlespawner(lua_State *L);
};
