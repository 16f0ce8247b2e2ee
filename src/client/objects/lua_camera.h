// core.camera: client-side mods read the camera's mode, field of view,
// position, direction and aspect ratio and the player's look angles and eye
// offset, and change the camera mode. The userdata refers to the game's
// camera; collecting it deletes only the wrapper.
#pragma once

#include "script/lua/mod_api_base.h"

class Camera;

class LuaCamera : public ModApiBase
{
public:
	static constexpr const char *className = "Camera";

	// Stores a new userdata as core.camera unless one is there already:
	// the first camera handed in stays. Registers the class on first use.
	static void create(lua_State *L, Camera *camera);
	static void Register(lua_State *L);

private:
	explicit LuaCamera(Camera *camera) : m_camera(camera) {}

	static Camera *getobject(lua_State *L, int narg);
	static int gc_object(lua_State *L);

	static int l_set_camera_mode(lua_State *L);
	static int l_get_camera_mode(lua_State *L);
	static int l_get_fov(lua_State *L);
	static int l_get_pos(lua_State *L);
	static int l_get_offset(lua_State *L);
	static int l_get_look_dir(lua_State *L);
	static int l_get_look_vertical(lua_State *L);
	static int l_get_look_horizontal(lua_State *L);
	static int l_get_aspect_ratio(lua_State *L);

	Camera *m_camera;
};
