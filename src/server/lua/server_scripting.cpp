#include "server/lua/server_scripting.h"

#include <memory>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/text/string.h"
#include "script/api/item_stack_api.h"
#include "script/api/lua_areastore.h"
#include "script/api/lua_raycast.h"
#include "script/api/lua_settings.h"
#include "script/api/mod_api_http.h"
#include "script/api/mod_api_ipc.h"
#include "script/api/mod_api_util.h"
#include "script/convert/record_converters.h"
#include "script/convert/value_converters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/mod_api_base.h"
#include "script/lua/object_ref.h"
#include "script/lua/value_packer.h"
#include "server/core/server.h"
#include "server/lua/callback_lists.h"
#include "server/lua/inventory_ref.h"
#include "server/lua/lua_voxelmanip.h"
#include "server/lua/mod_api_auth.h"
#include "server/lua/mod_api_craft.h"
#include "server/lua/mod_api_env.h"
#include "server/lua/mod_api_item.h"
#include "server/lua/mod_api_mapgen.h"
#include "server/lua/mod_api_particles.h"
#include "server/lua/mod_api_rollback.h"
#include "server/lua/mod_api_server.h"
#include "server/lua/mod_channel_ref.h"
#include "server/lua/node_timer_ref.h"
#include "server/lua/object_ref_look_methods.h"
#include "server/lua/object_ref_methods.h"
#include "server/lua/object_ref_player.h"
#include "server/lua/object_ref_sky.h"
#include "server/lua/player_meta_ref.h"
#include "server/world/serverenvironment.h"

namespace
{

constexpr const char *SANDBOX_OFF_SIGN = "\u26A0\uFE0E";

} // namespace

ServerScripting::ServerScripting(Server *server) :
	ScriptApiBase(ScriptingType::Server),
	ScriptApiAsync(server, Server::getBuiltinLuaPath()),
	m_server(server)
{
	setGameDef(server);

	SCRIPT_CALL_PROLOGUE;

	if (g_disable_mod_security) {
		errorstream << SANDBOX_OFF_SIGN
				<< " The Lua sandbox is disabled completely. All mods can run arbitrary "
				   "programs and have full filesystem access. This is a SECURITY RISK! "
				<< SANDBOX_OFF_SIGN
				<< "\nInstead consider core.request_insecure_environment() to allow "
				   "selectively bypassing the sandbox."
				<< std::endl;
	} else {
		initializeSecurity();
		const char *removed = "secure.enable_security";
		if (g_settings && g_settings->exists(removed) && !is_yes(g_settings->get(removed))) {
			warningstream << "The setting '" << removed
					<< "' was removed and is now ignored. Use the --insecure-no-sandbox CLI "
					   "flag if you really want to continue disabling the Lua sandbox."
					<< std::endl;
		}
	}

	lua_getglobal(L, "core");
	const int top = lua_gettop(L);
	for (const char *table : {"object_refs", "objects_by_guid", "luaentities"}) {
		lua_newtable(L);
		lua_setfield(L, top, table);
	}

	ObjectRef::Register(L);
	ObjectRefMethods::Register(L);
	ObjectRefPlayerMethods::Register(L);
	ObjectRefSkyMethods::Register(L);
	ModChannelRef::Register(L);
	ObjectRefLookMethods::Register(L);
	NodeTimerRef::Register(L);
	LuaSettings::Register(L);
	register_map_generation_classes(L);
	ItemStackApi::Register(L);
	InvRef::Register(L);
	LuaRaycast::Register(L);

	ModApiUtil::Initialize(L, top);
	ModApiAsync::Initialize(L, top);
	ModApiAuth::Initialize(L, top);
	ModApiCraft::Initialize(L, top);
	ModApiEnv::Initialize(L, top);
	ModApiItem::Initialize(L, top);
	ModApiMapgen::Initialize(L, top);
	ModApiInventory::Initialize(L, top);
	ModApiParticles::Initialize(L, top);
	ModApiRollback::Initialize(L, top);
	ModApiServer::Initialize(L, top);
	ModApiIPC::Initialize(L, top);
	ModApiHttp::Initialize(L, top);
	ModApiChannels::Initialize(L, top);
	LuaAreaStore::Register(L);
	register_server_metadata_classes(L, top);

	lua_pop(L, 1);
	lua_pushstring(L, "game");
	lua_setglobal(L, "INIT");
	infostream << "SCRIPTAPI: Initialized game modules" << std::endl;
}

// The derived double names the state's base itself; this one is only
// formally needed.
ServerScripting::ServerScripting() :
	ScriptApiBase(ScriptingType::Server), ScriptApiAsync(nullptr, "")
{
}

void ServerScripting::loadBuiltin()
{
	loadMod(Server::getBuiltinLuaPath() + DIR_DELIM + "init.lua", "*builtin*");
	checkSetByBuiltin();
}

void ServerScripting::saveGlobals()
{
	SCRIPT_CALL_PROLOGUE;
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int error_handler = lua_gettop(L);

	// Raw reads: a metatable a mod gave these tables cannot run here,
	// outside any protected call.
	lua_pushliteral(L, "core");
	lua_rawget(L, LUA_GLOBALSINDEX);
	if (!lua_istable(L, -1))
		throw LuaError("saveGlobals: the global core is not a table");
	const int core = lua_gettop(L);

	// Under the error handler: a mod's error here is reported like any
	// other instead of ending the process.
	lua_pushliteral(L, "get_globals_to_transfer");
	lua_rawget(L, core);
	const int result = lua_pcall(L, 0, 1, error_handler);
	if (result != 0)
		scriptError(result, "get_globals_to_transfer");

	std::unique_ptr<PackedValue> packed(script_pack(L, -1));
	if (packed->contains_userdata) {
		throw LuaError("core.get_globals_to_transfer returned userdata, which cannot be "
					   "handed to every async worker");
	}
	m_server->setLuaGlobalsData(std::move(packed));

	lua_pushliteral(L, "get_globals_to_transfer");
	lua_pushnil(L);
	lua_rawset(L, core);
}

void ServerScripting::initAsync()
{
	infostream << "SCRIPTAPI: Initializing async engine" << std::endl;
	AsyncEngine &engine = getAsyncEngine();
	engine.registerStateInitializer(ServerScripting::InitializeAsync);
	engine.registerStateInitializer(ModApiCraft::InitializeAsync);
	engine.registerStateInitializer(ModApiItem::InitializeAsync);
	engine.registerStateInitializer(ModApiServer::InitializeAsync);
	engine.registerStateInitializer(ModApiIPC::Initialize);
	engine.registerStateInitializer(register_map_generation_classes_async);
	engine.registerStateInitializer([](lua_State *L, int) { LuaAreaStore::Register(L); });
	engine.initialize(0);
}

void ServerScripting::InitializeAsync(lua_State *L, int top)
{
	auto *server = dynamic_cast<Server *>(ModApiBase::getGameDef(L));
	PackedValue *globals = server ? server->getLuaGlobalsData() : nullptr;
	if (!globals)
		throw LuaError("The server's globals for async workers were not saved");
	script_unpack(L, globals);
	lua_setfield(L, top, "transferred_globals");
}

bool ServerScripting::checkPathInternal(const std::string &abs_path, bool write_required,
		bool *write_allowed)
{
	return checkPathWithGamedef(getStack(), abs_path, write_required, write_allowed);
}
