// The world functions about objects, players and the clock.
#include "server/lua/mod_api_env.h"

#include <memory>
#include <string>
#include <vector>

#include "base/math/constants.h"
#include "net/protocol/networkprotocol.h"
#include "script/convert/field_getters.h"
#include "script/convert/record_converters.h"
#include "script/convert/value_converters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_errors.h"
#include "server/core/server.h"
#include "server/world/serverenvironment.h"
#include "world/common/gamedef.h"
#include "world/common/serveractiveobject.h"
#include "world/items/inventory.h"
#include "world/items/itemdef.h"
#include "world/objects/luaentity_sao.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

// The objects a script may be handed: none that is about to leave.
bool not_gone(ServerActiveObject *obj)
{
	return !obj->isGone();
}

void push_objects(lua_State *L, const std::vector<ServerActiveObject *> &objects)
{
	lua_createtable(L, static_cast<int>(objects.size()), 0);
	int i = 1;
	for (ServerActiveObject *obj : objects) {
		ScriptApiBase::objectrefGetOrCreate(L, obj);
		lua_rawseti(L, -2, i++);
	}
}

} // namespace

int ModApiEnv::l_add_entity(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	const v3f pos = check_v3f(L, 1) * BS;
	const std::string name = readParam<std::string>(L, 2);
	std::string staticdata;
	if (!lua_isnoneornil(L, 3))
		staticdata = readParam<std::string>(L, 3);

	auto obj = std::make_unique<LuaEntitySAO>(env, pos, name, staticdata);
	LuaEntitySAO *entity = obj.get();
	// Registering runs the entity's activation, which may remove it again;
	// a refused object is already destroyed.
	if (env->addActiveObject(std::move(obj)) == 0 || entity->isGone())
		return 0;
	ScriptApiBase::objectrefGetOrCreate(L, entity);
	return 1;
}

int ModApiEnv::l_add_item(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	IItemDefManager *idef = env->getGameDef()->getItemDefManager();
	const ItemStack item = read_item(L, 2, idef);
	if (item.empty() || !idef->isKnown(item.name))
		return 0;

	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int handler = lua_gettop(L);
	lua_getglobal(L, "core");
	if (!lua_istable(L, -1))
		return 0;
	lua_getfield(L, -1, "spawn_item");
	lua_remove(L, -2);
	if (lua_isnil(L, -1))
		return 0;
	lua_pushvalue(L, 1);
	const std::string itemstring = item.getItemString();
	lua_pushlstring(L, itemstring.data(), itemstring.size());
	const int result = lua_pcall(L, 2, 1, handler);
	script_error(L, result, nullptr, "l_add_item");
	lua_remove(L, handler);
	return 1;
}

int ModApiEnv::l_get_connected_players(lua_State *L)
{
	auto *env = dynamic_cast<ServerEnvironment *>(getEnv(L));
	if (!env) {
		log_deprecated(L, "Calling get_connected_players() at mod load time is deprecated",
				1, false);
		lua_newtable(L);
		return 1;
	}
	// A copy: pushing a handle cannot run Lua, but the list must not be
	// walked while anything could change it.
	const std::vector<RemotePlayer *> players = env->getPlayers();
	lua_createtable(L, static_cast<int>(players.size()), 0);
	int i = 1;
	for (RemotePlayer *player : players) {
		PlayerSAO *sao = player->getPlayerSAO();
		if (!sao || sao->isGone())
			continue;
		ScriptApiBase::objectrefGetOrCreate(L, sao);
		lua_rawseti(L, -2, i++);
	}
	return 1;
}

int ModApiEnv::l_get_player_by_name(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	const std::string name = readParam<std::string>(L, 1);
	RemotePlayer *player = nullptr;
	for (RemotePlayer *p : env->getPlayers()) {
		if (p->getName() == name) {
			player = p;
			break;
		}
	}
	if (!player || player->getPeerId() == PEER_ID_INEXISTENT)
		return 0;
	PlayerSAO *sao = player->getPlayerSAO();
	if (!sao || sao->isGone())
		return 0;
	ScriptApiBase::objectrefGetOrCreate(L, sao);
	return 1;
}

int ModApiEnv::l_get_objects_inside_radius(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	const v3f pos = check_v3f(L, 1) * BS;
	const float radius = readParam<float>(L, 2) * BS;
	std::vector<ServerActiveObject *> objects;
	env->getObjectsInsideRadius(objects, pos, radius, not_gone);
	push_objects(L, objects);
	return 1;
}

int ModApiEnv::l_get_objects_in_area(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	aabb3f box(read_v3f(L, 1) * BS, read_v3f(L, 2) * BS);
	box.repair();
	std::vector<ServerActiveObject *> objects;
	env->getObjectsInArea(objects, box, not_gone);
	push_objects(L, objects);
	return 1;
}

int ModApiEnv::l_set_timeofday(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	const float fraction = readParam<float>(L, 1);
	if (!(fraction >= 0.0f && fraction <= 1.0f))
		luaL_argerror(L, 1, "value must be between 0 and 1");
	const u32 time = static_cast<u32>(fraction * TIME_OF_DAY_UNITS);
	Server *server = getServer(L);
	if (server)
		server->setTimeOfDay(time);
	else
		env->setTimeOfDay(time);
	return 0;
}

int ModApiEnv::l_get_timeofday(lua_State *L)
{
	Environment *env = getEnv(L);
	if (!env)
		return 0;
	lua_pushnumber(L, env->getTimeOfDayF());
	return 1;
}

int ModApiEnv::l_get_day_count(lua_State *L)
{
	Environment *env = getEnv(L);
	if (!env)
		return 0;
	lua_pushnumber(L, env->getDayCount());
	return 1;
}

int ModApiEnv::l_get_gametime(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	lua_pushnumber(L, env->getGameTime());
	return 1;
}

int ModApiEnv::l_clear_objects(lua_State *L)
{
	ServerEnvironment *env = getServerEnvOrRefuse(L);
	if (!env)
		return 0;
	int mode = 1;
	if (lua_istable(L, 1))
		mode = getenumfield(L, 1, "mode", es_ClearObjectsMode, mode);
	env->clearObjects(static_cast<ClearObjectsMode>(mode));
	return 0;
}
