#include "client/objects/client_view_lua_objects.h"

#include "client/core/lua_local_player.h"
#include "client/core/lua_minimap.h"
#include "client/objects/lua_camera.h"
#include "client/objects/particle_manager.h"

void ClientViewLuaObjects::createLocalPlayer(lua_State *L, LocalPlayer *player)
{
	LuaLocalPlayer::create(L, player);
}

void ClientViewLuaObjects::createCamera(lua_State *L, Camera *camera)
{
	LuaCamera::create(L, camera);
}

void ClientViewLuaObjects::createMinimap(lua_State *L, Minimap *minimap)
{
	LuaMinimap::create(L, minimap);
}

std::optional<u64> ClientViewLuaObjects::takeLocalSpawnerId()
{
	ParticleManager *particles = m_particles ? m_particles() : nullptr;
	if (!particles)
		return std::nullopt;
	return particles->generateSpawnerId();
}
