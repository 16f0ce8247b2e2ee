// The server's particle functions: core.add_particle queues one particle for
// a player or everyone (sent with the next server step),
// core.add_particlespawner makes a spawner on the clients and returns its
// id, core.delete_particlespawner removes one. Both creating functions still
// take the older positional argument lists, reported as deprecated.
#pragma once

#include "script/lua/mod_api_base.h"

struct ParticleParameters;
struct ParticleSpawnerParameters;

class ModApiParticles : public ModApiBase
{
public:
	static void Initialize(lua_State *L, int top);

	// The records a call's arguments describe, without queueing or
	// sending anything; the Lua functions below build on these.
	static void readParticle(lua_State *L, ParticleParameters &p, std::string &playername);
	// The attached object's id comes back in attached_id (0: none).
	static void readSpawner(lua_State *L, ParticleSpawnerParameters &p,
			std::string &playername, std::string &exclude_player, u16 &attached_id);

private:
	static int l_add_particle(lua_State *L);
	static int l_add_particlespawner(lua_State *L);
	static int l_delete_particlespawner(lua_State *L);
};
