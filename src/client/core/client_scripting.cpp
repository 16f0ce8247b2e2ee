#include "client/core/client_scripting.h"

#include <cmath>

#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/client_mod_api.h"
#include "client/core/client_particles_api.h"
#include "client/core/client_sound_api.h"
#include "client/core/lua_local_player.h"
#include "client/core/lua_minimap.h"
#include "script/api/item_stack_api.h"
#include "script/api/item_stack_meta_ref.h"
#include "script/api/lua_raycast.h"
#include "script/api/lua_settings.h"
#include "script/api/mod_api_util.h"
#include "script/api/storage_ref.h"
#include "script/convert/inventory_converters.h"
#include "script/convert/record_converters.h"
#include "script/convert/value_converters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/lua_item_stack.h"
#include "script/lua/mod_api_base.h"
#include "server/lua/mod_api_env.h"
#include "server/lua/mod_api_item.h"
#include "server/lua/mod_channel_ref.h"
#include "server/lua/node_meta_ref.h"
#include "world/common/pointedthing.h"
#include "world/items/inventory.h"
#include "world/items/itemdef.h"
#include "world/nodes/mapnode.h"

namespace
{

// The run modes of core.run_callbacks the client uses.
constexpr RunCallbacksMode k_run_all{0};
constexpr RunCallbacksMode k_run_or{4};
constexpr RunCallbacksMode k_run_or_stop{5};

} // namespace

void ScriptApiClientCommon::pushCoreField(const char *name)
{
	lua_State *L = getStack();
	lua_pushliteral(L, "core");
	lua_rawget(L, LUA_GLOBALSINDEX);
	if (!lua_istable(L, -1)) {
		lua_pop(L, 1);
		lua_pushnil(L);
		return;
	}
	lua_pushstring(L, name);
	lua_rawget(L, -2);
	lua_remove(L, -2);
}

bool ScriptApiClientCommon::runClientCallbacks(const char *list, int nargs,
		RunCallbacksMode mode, const char *label)
{
	lua_State *L = getStack();
	try {
		runCallbacksRaw(nargs, mode, label);
		return lua_toboolean(L, -1);
	} catch (LuaError &e) {
		Client *client = getClient<Client>();
		if (!client)
			throw;
		errorstream << "Client: a client-side mod failed in " << list << ": " << e.what()
				<< std::endl;
		client->setFatalError(e);
		return true;
	}
}

bool ScriptApiClientCommon::on_formspec_input(const std::string &formname,
		const std::unordered_map<std::string, std::string> &fields)
{
	SCRIPT_CALL_PROLOGUE;
	pushCoreField("registered_on_formspec_input");
	lua_pushstring(L, formname.c_str());
	lua_createtable(L, 0, (int)fields.size());
	for (const auto &[name, value] : fields) {
		lua_pushlstring(L, value.data(), value.size());
		lua_setfield(L, -2, name.c_str());
	}
	return runClientCallbacks("registered_on_formspec_input", 2, k_run_or_stop,
			"on_formspec_input");
}

ClientScripting::ClientScripting(Client *client) : ScriptApiBase(ScriptingType::Client)
{
	setGameDef(client);

	SCRIPT_CALL_PROLOGUE;
	// Closed into the sandbox before any API is added.
	initializeSecurityClient();

	lua_getglobal(L, "core");
	const int top = lua_gettop(L);
	lua_newtable(L);
	lua_setfield(L, top, "ui");
	InitializeModApi(L, top);
	lua_pop(L, 1);

	lua_pushstring(L, "client");
	lua_setglobal(L, "INIT");
	infostream << "SCRIPTAPI: Initialized client game modules" << std::endl;
}

void ClientScripting::InitializeModApi(lua_State *L, int top)
{
	ItemStackApi::Register(L);
	ItemStackMetaRef::Register(L);
	LuaRaycast::Register(L);
	StorageRef::Register(L);
	NodeMetaRef::RegisterClient(L);
	ModChannelRef::Register(L);
	LuaSettings::Register(L);

	ModApiUtil::InitializeClient(L, top);
	ModApiClientCommon::Initialize(L, top);
	ModApiClient::Initialize(L, top);
	ModApiItem::InitializeClient(L, top);
	ModApiStorage::Initialize(L, top);
	ModApiEnv::InitializeClient(L, top);
	ModApiChannels::Initialize(L, top);
	LuaLocalPlayer::Register(L);
	LuaMinimap::Register(L);
	ClientSoundHandle::Register(L);
	ModApiClientSound::Initialize(L, top);
	ModApiParticlesLocal::Initialize(L, top);
}

bool ClientScripting::checkPathInternal(const std::string &abs_path, bool write_required,
		bool *write_allowed)
{
	warningstream << "IO API called in client scripting" << std::endl;
	return false;
}

void ClientScripting::setEnv(ClientEnvironment *env)
{
	ScriptApiBase::setEnv(env);
}

void ClientScripting::loadBuiltin()
{
	loadModFromMemory("*builtin*");
	checkSetByBuiltin();
}

void ClientScripting::on_mods_loaded()
{
	SCRIPT_CALL_PROLOGUE;
	pushCoreField("registered_on_mods_loaded");
	runClientCallbacks("registered_on_mods_loaded", 0, k_run_all, "on_mods_loaded");
}

void ClientScripting::on_shutdown()
{
	SCRIPT_CALL_PROLOGUE;
	pushCoreField("registered_on_shutdown");
	runClientCallbacks("registered_on_shutdown", 0, k_run_all, "on_shutdown");
}

bool ClientScripting::on_sending_message(const std::string &message)
{
	SCRIPT_CALL_PROLOGUE;
	pushCoreField("registered_on_sending_chat_message");
	lua_pushstring(L, message.c_str());
	return runClientCallbacks("registered_on_sending_chat_message", 1, k_run_or_stop,
			"on_sending_message");
}

bool ClientScripting::on_receiving_message(const std::string &message)
{
	SCRIPT_CALL_PROLOGUE;
	pushCoreField("registered_on_receiving_chat_message");
	lua_pushstring(L, message.c_str());
	return runClientCallbacks("registered_on_receiving_chat_message", 1, k_run_or_stop,
			"on_receiving_message");
}

void ClientScripting::on_damage_taken(int damage)
{
	SCRIPT_CALL_PROLOGUE;
	pushCoreField("registered_on_damage_taken");
	lua_pushinteger(L, damage);
	runClientCallbacks("registered_on_damage_taken", 1, k_run_or_stop, "on_damage_taken");
}

void ClientScripting::on_hp_modification(int hp)
{
	SCRIPT_CALL_PROLOGUE;
	pushCoreField("registered_on_hp_modification");
	lua_pushinteger(L, hp);
	runClientCallbacks("registered_on_hp_modification", 1, k_run_or_stop,
			"on_hp_modification");
}

void ClientScripting::environment_step(float dtime)
{
	SCRIPT_CALL_PROLOGUE;
	pushCoreField("registered_globalsteps");
	lua_pushnumber(L, dtime);
	runClientCallbacks("registered_globalsteps", 1, k_run_all, "environment_step");
}

bool ClientScripting::on_dignode(v3s16 p, MapNode node)
{
	SCRIPT_CALL_PROLOGUE;
	pushCoreField("registered_on_dignode");
	push_v3s16(L, p);
	pushnode(L, node);
	return runClientCallbacks("registered_on_dignode", 2, k_run_or, "on_dignode");
}

bool ClientScripting::on_punchnode(v3s16 p, MapNode node)
{
	SCRIPT_CALL_PROLOGUE;
	pushCoreField("registered_on_punchnode");
	push_v3s16(L, p);
	pushnode(L, node);
	return runClientCallbacks("registered_on_punchnode", 2, k_run_or, "on_punchnode");
}

bool ClientScripting::on_placenode(const PointedThing &pointed, const ItemDefinition &item)
{
	SCRIPT_CALL_PROLOGUE;
	pushCoreField("registered_on_placenode");
	push_pointed_thing(L, pointed, true);
	lua_createtable(L, 0, 2);
	lua_pushstring(L, item.name.c_str());
	lua_setfield(L, -2, "name");
	lua_pushstring(L, item.description.c_str());
	lua_setfield(L, -2, "description");
	return runClientCallbacks("registered_on_placenode", 2, k_run_or, "on_placenode");
}

bool ClientScripting::on_item_use(const ItemStack &item, const PointedThing &pointed)
{
	SCRIPT_CALL_PROLOGUE;
	pushCoreField("registered_on_item_use");
	LuaItemStack::create(L, item);
	push_pointed_thing(L, pointed, true);
	return runClientCallbacks("registered_on_item_use", 2, k_run_or, "on_item_use");
}

bool ClientScripting::on_inventory_open(Inventory *inventory)
{
	SCRIPT_CALL_PROLOGUE;
	pushCoreField("registered_on_inventory_open");
	if (inventory)
		push_inventory_lists(L, *inventory);
	else
		lua_newtable(L);
	return runClientCallbacks("registered_on_inventory_open", 1, k_run_or,
			"on_inventory_open");
}

void ClientScripting::on_modchannel_message(const std::string &channel,
		const std::string &sender, const std::string &message)
{
	SCRIPT_CALL_PROLOGUE;
	pushCoreField("registered_on_modchannel_message");
	lua_pushlstring(L, channel.data(), channel.size());
	lua_pushlstring(L, sender.data(), sender.size());
	lua_pushlstring(L, message.data(), message.size());
	runClientCallbacks("registered_on_modchannel_message", 3, k_run_all,
			"on_modchannel_message");
}

void ClientScripting::on_modchannel_signal(const std::string &channel, ModChannelSignal signal)
{
	SCRIPT_CALL_PROLOGUE;
	pushCoreField("registered_on_modchannel_signal");
	lua_pushlstring(L, channel.data(), channel.size());
	lua_pushinteger(L, (int)signal);
	runClientCallbacks("registered_on_modchannel_signal", 2, k_run_all,
			"on_modchannel_signal");
}

void ClientScripting::on_client_ready(ClientLuaObjects *objects, LocalPlayer *player)
{
	SCRIPT_CALL_PROLOGUE;
	objects->createLocalPlayer(L, player);
}

void ClientScripting::on_camera_ready(ClientLuaObjects *objects, Camera *camera)
{
	SCRIPT_CALL_PROLOGUE;
	objects->createCamera(L, camera);
}

void ClientScripting::on_minimap_ready(ClientLuaObjects *objects, Minimap *minimap)
{
	SCRIPT_CALL_PROLOGUE;
	objects->createMinimap(L, minimap);
}
