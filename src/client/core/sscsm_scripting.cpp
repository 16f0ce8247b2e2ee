#include "client/core/sscsm_scripting.h"

#include <cmath>

#include "base/system/log.h"
#include "client/core/client_mod_api.h"
#include "client/core/sscsm_channel.h"
#include "client/core/sscsm_environment.h"
#include "script/api/mod_api_util.h"
#include "script/convert/item_converters.h"
#include "script/convert/node_converters.h"
#include "script/convert/record_converters.h"
#include "script/convert/value_readers.h"
#include "script/lua/lua_headers.h"
#include "script/lua/mod_api_base.h"
#include "world/items/itemdef.h"
#include "world/nodes/nodedef.h"

SSCSMScripting::SSCSMScripting(SSCSMEnvironment *env) : ScriptApiBase(ScriptingType::SSCSM)
{
	setSSCSMEnv(env, env->getModVFS());

	SCRIPT_CALL_PROLOGUE;
	initializeSecuritySSCSM();

	lua_getglobal(L, "core");
	const int top = lua_gettop(L);
	ModApiUtil::InitializeSSCSM(L, top);
	ModApiClient::InitializeSSCSM(L, top);
	ModApiSSCSM::Initialize(L, top);
	lua_pop(L, 1);

	lua_pushstring(L, "sscsm");
	lua_setglobal(L, "INIT");
}

bool SSCSMScripting::checkPathInternal(const std::string &, bool, bool *write_allowed)
{
	if (write_allowed)
		*write_allowed = false;
	return false;
}

void ScriptApiSSCSM::load_mods(const std::vector<std::pair<std::string, std::string>> &mods)
{
	infostream << "Loading SSCSMs:" << std::endl;
	for (const auto &[name, init_path] : mods) {
		infostream << "Loading SSCSM " << name << std::endl;
		loadModFromMemory(name, init_path);
	}
}

void ScriptApiSSCSM::environment_step(float dtime)
{
	SCRIPT_CALL_PROLOGUE;
	lua_getglobal(L, "core");
	lua_getfield(L, -1, "registered_globalsteps");
	lua_remove(L, -2);
	lua_pushnumber(L, dtime);
	runCallbacksRaw(1, RunCallbacksMode{0}, "environment_step");
}

namespace
{

// Fills the registries from the answer (a light userdata at 1). Runs as a
// protected call: the converters call into Lua, and an error there must
// become a LuaError, not a panic of the whole process.
int fill_registries(lua_State *L)
{
	const auto *answer =
			static_cast<const SSCSMRequestGetItemDefs::Answer *>(lua_touserdata(L, 1));

	lua_newtable(L);
	const int items = lua_gettop(L);
	lua_newtable(L);
	const int nodes = lua_gettop(L);
	lua_newtable(L);
	const int tools = lua_gettop(L);
	lua_newtable(L);
	const int craftitems = lua_gettop(L);
	lua_newtable(L);
	const int aliases = lua_gettop(L);
	// Content id -> name of every node with an entry: this state has no
	// content-id functions, and the built-in node pusher needs names.
	lua_newtable(L);
	const int node_names = lua_gettop(L);

	for (const ItemDefinition &def : answer->item_defs) {
		lua_pushlstring(L, def.name.data(), def.name.size());
		push_item_definition_full(L, def);
		lua_pushvalue(L, -2);
		lua_pushvalue(L, -2);
		lua_rawset(L, items);
		switch (def.type) {
		case ITEM_NODE:
			lua_rawset(L, nodes);
			break;
		case ITEM_CRAFT:
			lua_rawset(L, craftitems);
			break;
		case ITEM_TOOL:
			lua_rawset(L, tools);
			break;
		default:
			lua_pop(L, 2);
			break;
		}
	}

	for (size_t id = 0; id < answer->node_defs.size(); ++id) {
		const ContentFeatures *f = answer->node_defs[id];
		lua_pushlstring(L, f->name.data(), f->name.size());
		lua_rawget(L, nodes);
		if (lua_isnil(L, -1)) {
			lua_pop(L, 1);
			continue;
		}
		const int entry = lua_gettop(L);
		push_content_features(L, *f);
		lua_pushnil(L);
		while (lua_next(L, -2) != 0) {
			lua_pushvalue(L, -2);
			lua_insert(L, -2);
			lua_rawset(L, entry);
		}
		lua_pop(L, 2);
		lua_pushlstring(L, f->name.data(), f->name.size());
		lua_rawseti(L, node_names, (int)id);
	}

	lua_getglobal(L, "core");
	const int core = lua_gettop(L);
	lua_pushvalue(L, items);
	lua_setfield(L, core, "registered_items");
	lua_pushvalue(L, nodes);
	lua_setfield(L, core, "registered_nodes");
	lua_pushvalue(L, tools);
	lua_setfield(L, core, "registered_tools");
	lua_pushvalue(L, craftitems);
	lua_setfield(L, core, "registered_craftitems");
	lua_pushvalue(L, aliases);
	lua_setfield(L, core, "registered_aliases");
	lua_pushvalue(L, node_names);
	lua_setfield(L, core, "registered_node_names_by_id");
	return 0;
}

} // namespace

void ScriptApiSSCSM::after_content_received()
{
	SCRIPT_CALL_PROLOGUE;
	infostream << "Adding itemdefs..." << std::endl;

	auto answer = expectSSCSMAnswer<SSCSMRequestGetItemDefs::Answer>(
			getSSCSMEnv()->exchange(std::make_unique<SSCSMRequestGetItemDefs>()));

	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int error_handler = lua_gettop(L);
	lua_pushcfunction(L, fill_registries);
	lua_pushlightuserdata(L, answer.get());
	scriptError(lua_pcall(L, 1, 0, error_handler), "after_content_received");
}

void ModApiSSCSM::Initialize(lua_State *L, int top)
{
	ModApiBase::registerFunction(L, "get_node_or_nil", l_get_node_or_nil, top);
}

int ModApiSSCSM::l_get_node_or_nil(lua_State *L)
{
	const v3d p = read_v3d(L, 1);
	// A position outside the 16-bit node range (or not a number) is no
	// node: never ask the client for a wrapped one.
	v3s16 pos;
	for (int i = 0; i < 3; ++i) {
		const double c = std::round(i == 0 ? p.X : i == 1 ? p.Y : p.Z);
		if (!std::isfinite(c) || c < -32768.0 || c > 32767.0) {
			lua_pushnil(L);
			return 1;
		}
		(i == 0 ? pos.X : i == 1 ? pos.Y : pos.Z) = (s16)c;
	}

	SSCSMEnvironment *env = ModApiBase::getSSCSMEnv(L);
	auto answer = expectSSCSMAnswer<SSCSMRequestGetNode::Answer>(
			env->exchange(std::make_unique<SSCSMRequestGetNode>(pos)));
	if (!answer->is_pos_ok) {
		lua_pushnil(L);
		return 1;
	}
	pushnode(L, answer->node);
	return 1;
}
