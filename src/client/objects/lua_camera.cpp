#include "client/objects/lua_camera.h"

#include <cmath>

#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/objects/camera.h"
#include "client/objects/generic_cao.h"
#include "engine/scene/ICameraSceneNode.h"
#include "script/convert/value_converters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/userdata_box.h"

namespace
{

// Single-precision factors, as the angles are kept.
constexpr f32 k_camera_rad_to_deg = 57.2957763671875f;
constexpr f32 k_camera_deg_to_rad = 0.01745329238474369f;

LocalPlayer *camera_local_player(lua_State *L)
{
	Client *client = ModApiBase::getScriptApiBase(L)->getClient<Client>();
	return client ? client->getEnv().getLocalPlayer() : nullptr;
}

} // namespace

void LuaCamera::create(lua_State *L, Camera *camera)
{
	lua_getglobal(L, "core");
	luaL_checktype(L, -1, LUA_TTABLE);
	const int core = lua_gettop(L);
	lua_getfield(L, core, "camera");
	const bool exists = lua_isuserdata(L, -1);
	lua_pop(L, 1);
	if (!exists) {
		// The client's state is built below this layer, which alone knows
		// the camera: the class joins the state with its first object.
		luaL_getmetatable(L, className);
		const bool registered = lua_istable(L, -1);
		lua_pop(L, 1);
		if (!registered)
			Register(L);
		LuaCamera **block = push_userdata_box<LuaCamera>(L);
		*block = new LuaCamera(camera);
		lua_setfield(L, core, "camera");
	}
	lua_pop(L, 1);
}

Camera *LuaCamera::getobject(lua_State *L, int narg)
{
	return check_userdata_box<LuaCamera>(L, narg)->m_camera;
}

int LuaCamera::gc_object(lua_State *L)
{
	return gc_userdata_box<LuaCamera>(L);
}

int LuaCamera::l_set_camera_mode(lua_State *L)
{
	Camera *camera = getobject(L, 1);
	if (!camera || !lua_isnumber(L, 2))
		return 0;
	const lua_Number n = std::trunc(lua_tonumber(L, 2));
	// The mode is one byte: NaN, negative and larger numbers name none.
	if (!(n >= 0.0 && n <= 255.0))
		return 0;
	const u8 mode = (u8)n;
	camera->storeCameraMode(mode);

	LocalPlayer *player = camera_local_player(L);
	ClientActiveObject *object = player ? player->getCAO() : nullptr;
	if (!object || object->getType() != ACTIVEOBJECT_TYPE_GENERIC)
		return 0;
	auto *cao = static_cast<GenericCAO *>(object);
	cao->updateMeshCulling((CameraMode)mode);
	cao->setChildrenVisible(mode > 1);
	return 0;
}

int LuaCamera::l_get_camera_mode(lua_State *L)
{
	Camera *camera = getobject(L, 1);
	if (!camera)
		return 0;
	lua_pushinteger(L, (int)camera->getCameraMode());
	return 1;
}

int LuaCamera::l_get_fov(lua_State *L)
{
	Camera *camera = getobject(L, 1);
	if (!camera)
		return 0;
	const engine::scene::ICameraSceneNode *node = camera->getCameraNode();
	lua_createtable(L, 0, 4);
	lua_pushnumber(L, camera->getFovX() * k_camera_rad_to_deg);
	lua_setfield(L, -2, "x");
	lua_pushnumber(L, camera->getFovY() * k_camera_rad_to_deg);
	lua_setfield(L, -2, "y");
	lua_pushnumber(L, (node ? node->getFOV() : 0.0f) * k_camera_rad_to_deg);
	lua_setfield(L, -2, "actual");
	lua_pushnumber(L, camera->getFovMax() * k_camera_rad_to_deg);
	lua_setfield(L, -2, "max");
	return 1;
}

int LuaCamera::l_get_pos(lua_State *L)
{
	Camera *camera = getobject(L, 1);
	if (!camera)
		return 0;
	push_v3f(L, camera->getPosition() / 10.0f);
	return 1;
}

int LuaCamera::l_get_offset(lua_State *L)
{
	LocalPlayer *player = camera_local_player(L);
	if (!player)
		return 0;
	push_v3f(L, player->getEyeOffset() / 10.0f);
	return 1;
}

int LuaCamera::l_get_look_dir(lua_State *L)
{
	Camera *camera = getobject(L, 1);
	if (!camera)
		return 0;
	push_v3f(L, camera->getDirection());
	return 1;
}

int LuaCamera::l_get_look_vertical(lua_State *L)
{
	LocalPlayer *player = camera_local_player(L);
	if (!player)
		return 0;
	lua_pushnumber(L, player->getPitch() * -k_camera_deg_to_rad);
	return 1;
}

int LuaCamera::l_get_look_horizontal(lua_State *L)
{
	LocalPlayer *player = camera_local_player(L);
	if (!player)
		return 0;
	lua_pushnumber(L, (player->getYaw() + 90.0f) * k_camera_deg_to_rad);
	return 1;
}

int LuaCamera::l_get_aspect_ratio(lua_State *L)
{
	Camera *camera = getobject(L, 1);
	if (!camera)
		return 0;
	const engine::scene::ICameraSceneNode *node = camera->getCameraNode();
	lua_pushnumber(L, node ? node->getAspectRatio() : camera->getAspect());
	return 1;
}

void LuaCamera::Register(lua_State *L)
{
	static const luaL_Reg methods[] = {
		{"set_camera_mode", l_set_camera_mode},
		{"get_camera_mode", l_get_camera_mode},
		{"get_fov", l_get_fov},
		{"get_pos", l_get_pos},
		{"get_offset", l_get_offset},
		{"get_look_dir", l_get_look_dir},
		{"get_look_vertical", l_get_look_vertical},
		{"get_look_horizontal", l_get_look_horizontal},
		{"get_aspect_ratio", l_get_aspect_ratio},
		{nullptr, nullptr},
	};
	static const luaL_Reg metamethods[] = {
		{"__gc", gc_object},
		{nullptr, nullptr},
	};
	registerClass<LuaCamera>(L, methods, metamethods);
}
