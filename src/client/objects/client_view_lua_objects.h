// The program's maker of client-side mods' Lua objects: core.localplayer,
// core.camera and core.ui.minimap, and the ids of the mods' own particle
// spawners, which the game's particle manager hands out.
#pragma once

#include <functional>

#include "client/core/client_scripting.h"

class ParticleManager;

class ClientViewLuaObjects : public ClientLuaObjects
{
public:
	// particles: the game's particle manager as it is now (null before
	// the game made one or after it let it go).
	explicit ClientViewLuaObjects(std::function<ParticleManager *()> particles) :
		m_particles(std::move(particles))
	{}

	void createLocalPlayer(lua_State *L, LocalPlayer *player) override;
	void createCamera(lua_State *L, Camera *camera) override;
	void createMinimap(lua_State *L, Minimap *minimap) override;
	std::optional<u64> takeLocalSpawnerId() override;

private:
	std::function<ParticleManager *()> m_particles;
};
