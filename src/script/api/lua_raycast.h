// The Lua class "Raycast": an iterator over what a line through the world
// hits, nearest first. The hits are found lazily, a few voxel steps per
// call, so a script that stops at the first node pays only for that.
//
//   for pointed in Raycast(from, to, objects, liquids, pointabilities) do ... end
//
// The server's state and the states of client-side mods register it; a
// client state names objects by id, the server's by their ObjectRef.
#pragma once

#include <optional>

#include "script/lua/mod_api_base.h"
#include "world/objects/raycast.h"

class LuaRaycast : public ModApiBase
{
public:
	static constexpr const char *className = "Raycast";

	LuaRaycast(const core::line3d<f32> &shootline, bool objects_pointable,
			bool liquids_pointable, const std::optional<Pointabilities> &pointabilities) :
		m_state(shootline, objects_pointable, liquids_pointable, pointabilities)
	{
	}

	// Raycast(pos1, pos2, [objects], [liquids], [pointabilities]): a new
	// ray; needs no world.
	static int create_object(lua_State *L);
	// The class and the global constructor.
	static void Register(lua_State *L);

private:
	// next(), and calling the ray itself: the next pointed thing, or nil.
	static int l_next(lua_State *L);
	static int gc_object(lua_State *L);

	RaycastState m_state;
};
