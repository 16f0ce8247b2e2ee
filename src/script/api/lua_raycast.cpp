#include "script/api/lua_raycast.h"

#include "base/math/constants.h"

#include "script/convert/item_converters.h"
#include "script/convert/record_converters.h"
#include "script/convert/value_readers.h"
#include "script/lua/lua_headers.h"
#include "script/lua/userdata_box.h"
#include "world/common/gamedef.h"
#include "world/common/serveractiveobject.h"
#include "world/objects/environment.h"

int LuaRaycast::create_object(lua_State *L)
{
	const v3f pos1 = check_v3f(L, 1) * BS;
	const v3f pos2 = check_v3f(L, 2) * BS;
	const bool objects = lua_isboolean(L, 3) ? lua_toboolean(L, 3) : true;
	const bool liquids = lua_isboolean(L, 4) ? lua_toboolean(L, 4) : false;
	std::optional<Pointabilities> pointabilities;
	if (lua_istable(L, 5))
		pointabilities = read_pointabilities(L, 5);

	LuaRaycast **block = push_userdata_box<LuaRaycast>(L);
	*block = new LuaRaycast(core::line3d<f32>(pos1, pos2), objects, liquids, pointabilities);
	return 1;
}

int LuaRaycast::l_next(lua_State *L)
{
	Environment *env = getEnv(L);
	if (!env)
		return 0;
	LuaRaycast *ray = check_userdata_box<LuaRaycast>(L, 1);

	IGameDef *gamedef = getGameDef(L);
	const bool csm = gamedef && gamedef->isClient();
	// Only the server keeps objects that may have left since the ray
	// collected its hits.
	auto *objects = csm ? nullptr : dynamic_cast<IServerObjectHost *>(env);

	PointedThing pointed;
	for (;;) {
		env->continueRaycast(&ray->m_state, &pointed);
		if (pointed.type != POINTEDTHING_OBJECT || !objects)
			break;
		const ServerActiveObject *obj = objects->getActiveObject(pointed.object_id);
		if (obj && !obj->isGone())
			break;
	}
	if (pointed.type == POINTEDTHING_NOTHING)
		lua_pushnil(L);
	else
		push_pointed_thing(L, pointed, csm, true);
	return 1;
}

int LuaRaycast::gc_object(lua_State *L)
{
	return gc_userdata_box<LuaRaycast>(L);
}

void LuaRaycast::Register(lua_State *L)
{
	static const luaL_Reg methods[] = {
		{"next", l_next},
		{nullptr, nullptr},
	};
	static const luaL_Reg metamethods[] = {
		{"__call", l_next},
		{"__gc", gc_object},
		{nullptr, nullptr},
	};
	registerClass<LuaRaycast>(L, methods, metamethods);
	lua_register(L, className, create_object);
}
