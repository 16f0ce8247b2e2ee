#include "client/core/client_particles_api.h"

#include <cmath>
#include <memory>

#include "client/core/client.h"
#include "client/core/client_event.h"
#include "client/core/client_scripting.h"
#include "script/lua/lua_headers.h"
#include "server/lua/mod_api_particles.h"
#include "world/objects/particles.h"

namespace
{

Client *particle_api_client(lua_State *L)
{
	Client *client = ModApiBase::getScriptApiBase(L)->getClient<Client>();
	if (!client)
		luaL_error(L, "this function needs a client");
	return client;
}

} // namespace

void ModApiParticlesLocal::Initialize(lua_State *L, int top)
{
	registerFunction(L, "add_particle", l_add_particle, top);
	registerFunction(L, "add_particlespawner", l_add_particlespawner, top);
	registerFunction(L, "delete_particlespawner", l_delete_particlespawner, top);
}

int ModApiParticlesLocal::l_add_particle(lua_State *L)
{
	luaL_checktype(L, 1, LUA_TTABLE);
	// Only the table form exists here: further arguments are not read.
	lua_settop(L, 1);
	auto p = std::make_unique<ParticleParameters>();
	std::string unused_playername;
	ModApiParticles::readParticle(L, *p, unused_playername);

	Client *client = particle_api_client(L);
	auto event = std::make_unique<ClientEvent>(ClientEventType::SpawnParticle);
	event->spawn_particle.parameters = std::move(p);
	client->pushToEventQueue(std::move(event));
	return 0;
}

int ModApiParticlesLocal::l_add_particlespawner(lua_State *L)
{
	luaL_checktype(L, 1, LUA_TTABLE);
	lua_settop(L, 1);
	auto p = std::make_unique<ParticleSpawnerParameters>();
	std::string unused_playername, unused_exclude;
	u16 unused_attached = 0;
	ModApiParticles::readSpawner(L, *p, unused_playername, unused_exclude, unused_attached);

	Client *client = particle_api_client(L);
	ClientLuaObjects *objects = client->getLuaObjects();
	const std::optional<u64> id = objects ? objects->takeLocalSpawnerId() : std::nullopt;
	if (!id)
		return luaL_error(L, "core.add_particlespawner(): the game has no particles before "
				"its first frame");

	auto event = std::make_unique<ClientEvent>(ClientEventType::AddParticleSpawner);
	event->add_particlespawner.parameters = std::move(p);
	event->add_particlespawner.attached_id = 0;
	event->add_particlespawner.id = *id;
	client->pushToEventQueue(std::move(event));
	lua_pushnumber(L, (lua_Number)*id);
	return 1;
}

int ModApiParticlesLocal::l_delete_particlespawner(lua_State *L)
{
	const lua_Number n = luaL_checknumber(L, 1);
	// No spawner has a negative, fractional-only or endless id: such a
	// request names nothing and is dropped.
	if (!std::isfinite(n) || n < 0.0 || n >= 18446744073709551616.0)
		return 0;
	particle_api_client(L)->pushToEventQueue(ClientEvent::deleteParticleSpawner((u64)std::trunc(n)));
	return 0;
}
