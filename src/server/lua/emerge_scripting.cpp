#include "server/lua/emerge_scripting.h"

#include "base/system/exceptions.h"
#include "mapgen/mapgen.h"
#include "script/api/item_stack_api.h"
#include "script/api/lua_areastore.h"
#include "script/api/lua_settings.h"
#include "script/api/mod_api_ipc.h"
#include "script/api/mod_api_util.h"
#include "script/convert/value_converters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/value_packer.h"
#include "server/core/server.h"
#include "server/lua/callback_lists.h"
#include "server/lua/lua_voxelmanip.h"
#include "server/lua/mod_api_craft.h"
#include "server/lua/mod_api_env_vm.h"
#include "server/lua/mod_api_item.h"
#include "server/lua/mod_api_mapgen.h"
#include "server/lua/mod_api_server.h"

namespace
{

// Raw writes into `core`: no metatable a mod gave it runs outside a
// protected call. Pops the value.
void set_core_field(lua_State *L, const char *name)
{
	const int value = lua_gettop(L);
	lua_pushliteral(L, "core");
	lua_rawget(L, LUA_GLOBALSINDEX);
	if (!lua_istable(L, -1))
		throw LuaError("the global core is not a table");
	lua_pushstring(L, name);
	lua_pushvalue(L, value);
	lua_rawset(L, -3);
	lua_settop(L, value - 1);
}

} // namespace

void ScriptApiMapgen::on_mods_loaded()
{
	SCRIPT_CALL_PROLOGUE;
	push_core_field(L, "registered_on_mods_loaded");
	runCallbacksRaw(0, RUN_ALL, "on_mods_loaded");
}

void ScriptApiMapgen::on_shutdown()
{
	SCRIPT_CALL_PROLOGUE;
	push_core_field(L, "registered_on_shutdown");
	runCallbacksRaw(0, RUN_ALL, "on_shutdown");
}

void ScriptApiMapgen::on_generated(BlockMakeData *data, u32 blockseed)
{
	SCRIPT_CALL_PROLOGUE;
	// The generator owns the manipulator: the userdata stops working once
	// the chunk is written back.
	LuaVoxelManip::create(L, data->vmanip.get(), true);
	const int vmanip = lua_gettop(L);
	lua_pushvalue(L, vmanip);
	set_core_field(L, "vmanip");

	const v3s16 minp = data->blockpos_min * MAP_BLOCKSIZE;
	const v3s16 maxp = data->blockpos_max * MAP_BLOCKSIZE +
			v3s16(1, 1, 1) * (MAP_BLOCKSIZE - 1);
	push_core_field(L, "registered_on_generateds");
	lua_pushvalue(L, vmanip);
	push_v3s16(L, minp);
	push_v3s16(L, maxp);
	lua_pushnumber(L, blockseed);
	runCallbacksRaw(4, RUN_ALL, "on_generated");

	lua_pushnil(L);
	set_core_field(L, "vmanip");
}

EmergeScripting::EmergeScripting(EmergeThread *thread, Server *server) :
	ScriptApiBase(ScriptingType::Emerge)
{
	// Every thread reads the same packed copy, which nobody changes once
	// the server has started.
	PackedValue *globals = server ? server->getLuaGlobalsData() : nullptr;
	if (!globals)
		throw ModError("The server's globals for the mapgen threads were not saved");

	setGameDef(server);
	setEmergeThread(thread);

	SCRIPT_CALL_PROLOGUE;
	if (!g_disable_mod_security)
		initializeSecurity();

	lua_getglobal(L, "core");
	const int top = lua_gettop(L);
	InitializeModApi(L, top);

	script_unpack(L, globals);
	lua_setfield(L, top, "transferred_globals");

	lua_pop(L, 1);
	lua_pushstring(L, "emerge");
	lua_setglobal(L, "INIT");
}

EmergeScripting::~EmergeScripting() = default;

void EmergeScripting::InitializeModApi(lua_State *L, int top)
{
	LuaAreaStore::Register(L);
	ItemStackApi::Register(L);
	register_map_generation_classes(L);
	LuaSettings::Register(L);

	ModApiCraft::InitializeAsync(L, top);
	ModApiEnvVM::InitializeEmerge(L, top);
	ModApiItem::InitializeAsync(L, top);
	ModApiMapgen::InitializeEmerge(L, top);
	ModApiServer::InitializeAsync(L, top);
	ModApiUtil::InitializeAsync(L, top);
	ModApiIPC::Initialize(L, top);
}

bool EmergeScripting::checkPathInternal(const std::string &abs_path, bool write_required,
		bool *write_allowed)
{
	return checkPathWithGamedef(getStack(), abs_path, write_required, write_allowed);
}
