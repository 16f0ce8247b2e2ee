#include "server/lua/mod_api_server.h"

#include <algorithm>
#include <memory>

#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/text/string.h"
#include "content/mods.h"
#include "content/subgames.h"
#include "net/protocol/modchannels.h"
#include "net/transport/transport.h"
#include "script/convert/sound_converters.h"
#include "script/convert/value_converters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_api_security.h"
#include "script/lua/script_errors.h"
#include "script/lua/table_fields.h"
#include "script/lua/value_packer.h"
#include "server/clients/clientiface.h"
#include "server/core/server.h"
#include "server/lua/server_callbacks.h"
#include "server/world/serverenvironment.h"
#include "storage/database.h"
#include "world/objects/remoteplayer.h"

namespace
{

std::string check_string(lua_State *L, int index)
{
	size_t len = 0;
	const char *s = luaL_checklstring(L, index, &len);
	return std::string(s, len);
}

// The environment, or null after the load-time report (which raises in the
// "error" mode).
ServerEnvironment *running_env(lua_State *L)
{
	auto *env = dynamic_cast<ServerEnvironment *>(ModApiBase::getEnv(L));
	if (!env)
		log_deprecated(L, "Calling this function during script init is disallowed.", 1,
				false);
	return env;
}

// The first record of that name, when it belongs to a connected player.
RemotePlayer *connected_player(ServerEnvironment *env, const std::string &name)
{
	for (RemotePlayer *player : env->getPlayers()) {
		if (player->getName() == name)
			return player->getPeerId() != PEER_ID_INEXISTENT ? player : nullptr;
	}
	return nullptr;
}

RemoteClient *client_of(Server *server, session_t peer_id)
{
	RemoteClient *client = server->getClients()->getClientNoEx(peer_id, CS_Invalid);
	if (!client)
		throw ClientNotFoundException("Client not found");
	return client;
}

// A sandboxed state may only name files it could read.
void require_readable(lua_State *L, const std::string &path)
{
	if (ScriptApiSecurity::isSecure(L) &&
			!ScriptApiSecurity::checkPath(L, path.c_str(), false, nullptr))
		throw LuaError("Mod security: Blocked attempted read from " + path);
}

// A chat line to the recipients; a failed send is logged and the
// recipients hear that something went wrong instead.
template <typename Send>
void send_chat(lua_State *L, const std::string &text, const Send &send)
{
	try {
		send(utf8_to_wide(text));
	} catch (const PacketError &e) {
		warningstream << "Exception caught: " << e.what() << std::endl;
		warningstream << script_get_backtrace(L) << std::endl;
		send(utf8_to_wide(std::string("Internal error: ") + e.what()));
	}
}

} // namespace

// Server control and status

int ModApiServer::l_request_shutdown(lua_State *L)
{
	const std::string message = lua_isnoneornil(L, 1) ? "" : check_string(L, 1);
	const bool reconnect = lua_toboolean(L, 2);
	const float delay = lua_isnoneornil(L, 3) ? 0.0f : readParam<float>(L, 3);
	getServer(L)->requestShutdown(message, reconnect, delay);
	return 0;
}

int ModApiServer::l_get_server_status(lua_State *L)
{
	const std::string status = getServer(L)->getStatusString();
	lua_pushlstring(L, status.data(), status.size());
	return 1;
}

int ModApiServer::l_get_server_uptime(lua_State *L)
{
	lua_pushnumber(L, getServer(L)->getUptime());
	return 1;
}

int ModApiServer::l_get_server_max_lag(lua_State *L)
{
	ServerEnvironment *env = running_env(L);
	if (!env)
		return 0;
	lua_pushnumber(L, env->getMaxLagEstimate());
	return 1;
}

int ModApiServer::l_is_singleplayer(lua_State *L)
{
	Server *server = getServer(L);
	lua_pushboolean(L, server && server->isSingleplayer());
	return 1;
}

int ModApiServer::l_print(lua_State *L)
{
	getServer(L)->printToConsoleOnly(check_string(L, 1));
	return 0;
}

// Mods, game and folders

int ModApiServer::l_get_current_modname(lua_State *L)
{
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_CURRENT_MOD);
	if (!lua_isstring(L, -1) || lua_objlen(L, -1) == 0) {
		lua_pop(L, 1);
		lua_pushnil(L);
	}
	return 1;
}

int ModApiServer::l_get_modpath(lua_State *L)
{
	const std::string name = check_string(L, 1);
	const ModSpec *mod = getGameDef(L)->getModSpec(name);
	if (!mod) {
		lua_pushnil(L);
		return 1;
	}
	lua_pushlstring(L, mod->path.data(), mod->path.size());
	return 1;
}

int ModApiServer::l_get_modnames(lua_State *L)
{
	std::vector<std::string> names;
	for (const ModSpec &mod : getGameDef(L)->getMods())
		names.push_back(mod.name);
	if (!lua_toboolean(L, 1))
		std::sort(names.begin(), names.end());
	lua_createtable(L, (int)names.size(), 0);
	for (size_t i = 0; i < names.size(); i++) {
		lua_pushlstring(L, names[i].data(), names[i].size());
		lua_rawseti(L, -2, (int)i + 1);
	}
	return 1;
}

int ModApiServer::l_get_game_info(lua_State *L)
{
	const SubgameSpec *game = getGameDef(L)->getGameSpec();
	const SubgameSpec none("", "");
	if (!game)
		game = &none;
	lua_createtable(L, 0, 4);
	const std::pair<const char *, const std::string *> fields[] = {
		{"id", &game->id},
		{"title", &game->title},
		{"author", &game->author},
		{"path", &game->path},
	};
	for (const auto &[key, value] : fields) {
		lua_pushlstring(L, value->data(), value->size());
		lua_setfield(L, -2, key);
	}
	return 1;
}

int ModApiServer::l_get_worldpath(lua_State *L)
{
	const std::string path = getGameDef(L)->getWorldPath();
	lua_pushlstring(L, path.data(), path.size());
	return 1;
}

int ModApiServer::l_get_mod_data_path(lua_State *L)
{
	const std::string mod = ScriptApiBase::getCurrentModNameInsecure(L);
	if (mod.empty())
		return 0;
	// The name is one folder below the data folder, never a way out of it.
	if (mod == "." || mod == ".." || mod.find_first_of("/\\", 0) != std::string::npos ||
			mod.find('\0') != std::string::npos)
		throw LuaError("Failed to create dir");
	const std::string path = getGameDef(L)->getModDataPath() + DIR_DELIM + mod;
	if (!fs::CreateAllDirs(path))
		throw LuaError("Failed to create dir");
	lua_pushlstring(L, path.data(), path.size());
	return 1;
}

// Chat

int ModApiServer::l_chat_send_all(lua_State *L)
{
	const std::string text = check_string(L, 1);
	Server *server = getServer(L);
	send_chat(L, text, [server](const std::wstring &line) { server->notifyPlayers(line); });
	return 0;
}

int ModApiServer::l_chat_send_player(lua_State *L)
{
	const std::string name = check_string(L, 1);
	const std::string text = check_string(L, 2);
	Server *server = getServer(L);
	send_chat(L, text,
			[server, &name](const std::wstring &line) { server->notifyPlayer(name, line); });
	return 0;
}

// Players

int ModApiServer::l_get_player_privs(lua_State *L)
{
	const std::string name = check_string(L, 1);
	lua_newtable(L);
	const int table = lua_gettop(L);
	std::set<std::string> privs;
	getScriptApi<ScriptApiServer>(L)->getAuth(name, nullptr, &privs, nullptr);
	for (const std::string &priv : privs) {
		lua_pushboolean(L, true);
		lua_setfield(L, table, priv.c_str());
	}
	return 1;
}

int ModApiServer::l_get_player_ip(lua_State *L)
{
	ServerEnvironment *env = running_env(L);
	if (!env)
		return 0;
	RemotePlayer *player = connected_player(env, check_string(L, 1));
	if (!player) {
		lua_pushnil(L);
		return 1;
	}
	const std::string ip =
			client_of(getServer(L), player->getPeerId())->getAddress().serializeString();
	lua_pushlstring(L, ip.data(), ip.size());
	return 1;
}

int ModApiServer::l_get_player_information(lua_State *L)
{
	ServerEnvironment *env = running_env(L);
	if (!env)
		return 0;
	Server *server = getServer(L);
	RemotePlayer *player = connected_player(env, check_string(L, 1));
	if (!player) {
		lua_pushnil(L);
		return 1;
	}
	Server::ClientInfo info;
	if (!server->getClientInfo(player->getPeerId(), info)) {
		warningstream << "static int ModApiServer::l_get_player_information(lua_State *)"
				<< ": no client info?!" << std::endl;
		lua_pushnil(L);
		return 1;
	}

	lua_newtable(L);
	const int table = lua_gettop(L);
	lua_pushlstring(L, info.addr.data(), info.addr.size());
	lua_setfield(L, table, "address");
	int ip_version = 0;
	if (info.address.isValid())
		ip_version = info.address.isIPv6() ? 6 : 4;
	lua_pushinteger(L, ip_version);
	lua_setfield(L, table, "ip_version");

	// All six or none: a peer the connection does not know has no figures.
	static const char *const stat_names[] = {
		"min_rtt", "max_rtt", "avg_rtt", "min_jitter", "max_jitter", "avg_jitter"};
	float stats[6];
	bool have_stats = true;
	for (int kind = 0; kind < 6 && have_stats; kind++) {
		stats[kind] = server->getConnection()->getPeerStat(player->getPeerId(),
				(con::rtt_stat_type)kind);
		have_stats = stats[kind] != -1.0f;
	}
	if (have_stats) {
		for (int kind = 0; kind < 6; kind++) {
			lua_pushnumber(L, stats[kind]);
			lua_setfield(L, table, stat_names[kind]);
		}
	}

	lua_pushinteger(L, (lua_Integer)info.uptime);
	lua_setfield(L, table, "connection_uptime");
	lua_pushinteger(L, info.prot_vers);
	lua_setfield(L, table, "protocol_version");
	lua_pushinteger(L, player->formspec_version);
	lua_setfield(L, table, "formspec_version");
	lua_pushlstring(L, info.lang_code.data(), info.lang_code.size());
	lua_setfield(L, table, "lang_code");
	lua_pushlstring(L, info.vers_string.data(), info.vers_string.size());
	lua_setfield(L, table, "version_string");
	return 1;
}

int ModApiServer::l_get_player_window_information(lua_State *L)
{
	ServerEnvironment *env = running_env(L);
	if (!env)
		return 0;
	RemotePlayer *player = connected_player(env, check_string(L, 1));
	if (!player)
		return 0;
	ClientInterface *clients = getServer(L)->getClients();
	ClientDynamicInfo info;
	{
		std::lock_guard<std::recursive_mutex> lock(clients->getLock());
		RemoteClient *client = clients->getClientNoEx(player->getPeerId(), CS_Invalid);
		if (!client)
			return 0;
		info = client->dynamic_info;
	}
	if (info.render_target_width == 0 && info.render_target_height == 0)
		return 0;

	lua_newtable(L);
	const int table = lua_gettop(L);
	push_v2u32(L, v2u32(info.render_target_width, info.render_target_height));
	lua_setfield(L, table, "size");
	push_v2f(L, v2f(info.max_fs_width, info.max_fs_height));
	lua_setfield(L, table, "max_formspec_size");
	lua_pushnumber(L, info.real_gui_scaling);
	lua_setfield(L, table, "real_gui_scaling");
	lua_pushnumber(L, info.real_hud_scaling);
	lua_setfield(L, table, "real_hud_scaling");
	lua_pushboolean(L, info.touch_controls);
	lua_setfield(L, table, "touch_controls");
	return 1;
}

// Bans and kicks

int ModApiServer::l_get_ban_list(lua_State *L)
{
	const std::string list = getServer(L)->getBanDescription("");
	lua_pushlstring(L, list.data(), list.size());
	return 1;
}

int ModApiServer::l_get_ban_description(lua_State *L)
{
	const std::string text = getServer(L)->getBanDescription(check_string(L, 1));
	lua_pushlstring(L, text.data(), text.size());
	return 1;
}

int ModApiServer::l_ban_player(lua_State *L)
{
	ServerEnvironment *env = running_env(L);
	if (!env)
		return 0;
	Server *server = getServer(L);
	const std::string name = check_string(L, 1);
	RemotePlayer *player = connected_player(env, name);
	if (!player) {
		lua_pushboolean(L, false);
		return 1;
	}
	const std::string ip = client_of(server, player->getPeerId())->getAddress().serializeString();
	server->setIpBanned(ip, name);
	lua_pushboolean(L, true);
	return 1;
}

int ModApiServer::l_unban_player_or_ip(lua_State *L)
{
	getServer(L)->unsetIpBanned(check_string(L, 1));
	lua_pushboolean(L, true);
	return 1;
}

int ModApiServer::l_disconnect_player(lua_State *L)
{
	ServerEnvironment *env = running_env(L);
	if (!env)
		return 0;
	Server *server = getServer(L);
	const std::string name = check_string(L, 1);
	std::string reason = "Disconnected.";
	if (lua_type(L, 2) == LUA_TSTRING || lua_type(L, 2) == LUA_TNUMBER) {
		size_t len = 0;
		const char *s = lua_tolstring(L, 2, &len);
		reason.assign(s, len);
	}
	const bool reconnect = lua_gettop(L) >= 3 && lua_toboolean(L, 3);

	RemotePlayer *player = connected_player(env, name);
	if (!player) {
		lua_pushboolean(L, false);
		return 1;
	}
	const session_t peer_id = player->getPeerId();
	server->SendAccessDenied(peer_id, SERVER_ACCESSDENIED_CUSTOM_STRING, reason, reconnect);
	server->getClients()->event(peer_id, CSE_SetDenied);
	server->getModChannelMgr()->leaveAllChannels(peer_id);
	server->getConnection()->DisconnectPeer(peer_id);
	lua_pushboolean(L, true);
	return 1;
}

int ModApiServer::l_remove_player(lua_State *L)
{
	ServerEnvironment *env = running_env(L);
	if (!env)
		return 0;
	const std::string name = check_string(L, 1);
	if (connected_player(env, name)) {
		lua_pushinteger(L, 2);
		return 1;
	}
	PlayerDatabase *db = env->getPlayerDatabase();
	lua_pushinteger(L, db && db->removePlayer(name) ? 0 : 1);
	return 1;
}

int ModApiServer::l_notify_authentication_modified(lua_State *L)
{
	std::string name;
	if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER)
		name = check_string(L, 1);
	getServer(L)->reportPrivsModified(name);
	return 0;
}

// Formspecs and sounds

int ModApiServer::l_show_formspec(lua_State *L)
{
	const std::string playername = check_string(L, 1);
	const std::string formname = check_string(L, 2);
	const std::string formspec = check_string(L, 3);
	lua_pushboolean(L, getServer(L)->showFormspec(playername, formspec, formname));
	return 1;
}

int ModApiServer::l_sound_play(lua_State *L)
{
	ServerPlayingSound sound;
	read_simplesoundspec(L, 1, sound.spec);
	read_server_sound_params(L, 2, sound);
	const bool ephemeral = lua_gettop(L) > 2 && lua_toboolean(L, 3);
	if (ephemeral) {
		getServer(L)->playSound(sound, true);
		lua_pushnil(L);
	} else {
		lua_pushinteger(L, getServer(L)->playSound(sound, false));
	}
	return 1;
}

int ModApiServer::l_sound_stop(lua_State *L)
{
	const lua_Integer handle = luaL_checkinteger(L, 1);
	getServer(L)->stopSound((s32)handle);
	return 0;
}

int ModApiServer::l_sound_fade(lua_State *L)
{
	const lua_Integer handle = luaL_checkinteger(L, 1);
	const float step = readParam<float>(L, 2);
	const float gain = readParam<float>(L, 3);
	getServer(L)->fadeSound((s32)handle, step, gain);
	return 0;
}

// Media, registration and diagnostics

int ModApiServer::l_dynamic_add_media(lua_State *L)
{
	Server *server = getServer(L);
	Server::DynamicMediaArgs args;
	std::string filedata;

	if (lua_istable(L, 1)) {
		getstringfield(L, 1, "filename", args.filename);
		std::string value;
		if (getstringfield(L, 1, "filepath", value))
			args.filepath = value;
		lua_getfield(L, 1, "filedata");
		if (check_field_or_nil(L, -1, LUA_TSTRING, "filedata")) {
			size_t len = 0;
			const char *s = lua_tolstring(L, -1, &len);
			filedata.assign(s, len);
			args.data = std::string_view(filedata);
		}
		lua_pop(L, 1);
		getstringfield(L, 1, "to_player", args.to_player);
		lua_getfield(L, 1, "ephemeral");
		if (check_field_or_nil(L, -1, LUA_TBOOLEAN, "ephemeral"))
			args.ephemeral = lua_toboolean(L, -1);
		lua_pop(L, 1);
		lua_getfield(L, 1, "client_cache");
		if (check_field_or_nil(L, -1, LUA_TBOOLEAN, "client_cache"))
			args.client_cache = lua_toboolean(L, -1);
		else
			args.client_cache = !args.ephemeral;
		lua_pop(L, 1);
	} else {
		args.filepath = check_string(L, 1);
		log_deprecated(L, "Deprecated call to core.dynamic_add_media() with string argument",
				1, true);
	}

	lua_settop(L, 2);
	if (getEnv(L)) {
		luaL_checktype(L, 2, LUA_TFUNCTION);
	} else {
		if (!lua_isnil(L, 2))
			throw LuaError("must be called without callback at load-time");
		// The slot still needs a function; this one does nothing.
		luaL_loadstring(L, "");
		lua_replace(L, 2);
	}

	if (args.filepath) {
		if (args.filepath->empty())
			throw LuaError("filepath must be non-empty");
		if (args.data)
			throw LuaError("cannot provide both filepath and filedata");
		require_readable(L, *args.filepath);
	} else {
		if (!args.data)
			throw LuaError("either filepath or filedata must be provided");
		if (args.filename.empty())
			throw LuaError("filename required");
	}

	args.token = ScriptApiServer::allocateDynamicMediaCallback(L, 2);
	const bool ok = server->dynamicAddMedia(args);
	if (!ok)
		getScriptApi<ScriptApiServer>(L)->freeDynamicMediaCallback(args.token);
	lua_pushboolean(L, ok);
	return 1;
}

namespace
{

// Both registrations: the file joins its list as a file of the loading mod.
void register_mod_file(lua_State *L,
		void (Server::*add)(const std::string &, const std::string &))
{
	const std::string path = check_string(L, 1);
	require_readable(L, path);
	const std::string mod = ScriptApiBase::getCurrentModNameInsecure(L);
	if (mod.empty())
		throw ModError("cannot determine mod name");
	(ModApiBase::getServer(L)->*add)(mod, path);
	lua_pushboolean(L, true);
}

} // namespace

int ModApiServer::l_register_async_dofile(lua_State *L)
{
	register_mod_file(L, &Server::addAsyncModFile);
	return 1;
}

int ModApiServer::l_register_mapgen_script(lua_State *L)
{
	register_mod_file(L, &Server::addMapgenScript);
	return 1;
}

int ModApiServer::l_serialize_roundtrip(lua_State *L)
{
	lua_settop(L, 1);
	const int top = lua_gettop(L);
	std::unique_ptr<PackedValue> packed(script_pack(L, 1));
	if (lua_gettop(L) != top)
		throw LuaError("stack values leaked");
	script_unpack(L, packed.get());
	if (lua_gettop(L) != top + 1)
		throw LuaError("stack values leaked");
	return 1;
}

// Registration, in the order of the API's table.

void ModApiServer::Initialize(lua_State *L, int top)
{
	registerFunction(L, "request_shutdown", l_request_shutdown, top);
	registerFunction(L, "get_server_status", l_get_server_status, top);
	registerFunction(L, "get_server_uptime", l_get_server_uptime, top);
	registerFunction(L, "get_server_max_lag", l_get_server_max_lag, top);
	registerFunction(L, "get_mod_data_path", l_get_mod_data_path, top);
	registerFunction(L, "get_worldpath", l_get_worldpath, top);
	registerFunction(L, "is_singleplayer", l_is_singleplayer, top);
	registerFunction(L, "get_current_modname", l_get_current_modname, top);
	registerFunction(L, "get_modpath", l_get_modpath, top);
	registerFunction(L, "get_modnames", l_get_modnames, top);
	registerFunction(L, "get_game_info", l_get_game_info, top);
	registerFunction(L, "print", l_print, top);
	registerFunction(L, "chat_send_all", l_chat_send_all, top);
	registerFunction(L, "chat_send_player", l_chat_send_player, top);
	registerFunction(L, "show_formspec", l_show_formspec, top);
	registerFunction(L, "sound_play", l_sound_play, top);
	registerFunction(L, "sound_stop", l_sound_stop, top);
	registerFunction(L, "sound_fade", l_sound_fade, top);
	registerFunction(L, "dynamic_add_media", l_dynamic_add_media, top);
	registerFunction(L, "get_player_information", l_get_player_information, top);
	registerFunction(L, "get_player_window_information", l_get_player_window_information, top);
	registerFunction(L, "get_player_privs", l_get_player_privs, top);
	registerFunction(L, "get_player_ip", l_get_player_ip, top);
	registerFunction(L, "get_ban_list", l_get_ban_list, top);
	registerFunction(L, "get_ban_description", l_get_ban_description, top);
	registerFunction(L, "ban_player", l_ban_player, top);
	registerFunction(L, "disconnect_player", l_disconnect_player, top);
	registerFunction(L, "remove_player", l_remove_player, top);
	registerFunction(L, "unban_player_or_ip", l_unban_player_or_ip, top);
	registerFunction(L, "notify_authentication_modified", l_notify_authentication_modified, top);
	registerFunction(L, "register_async_dofile", l_register_async_dofile, top);
	registerFunction(L, "serialize_roundtrip", l_serialize_roundtrip, top);
	registerFunction(L, "register_mapgen_script", l_register_mapgen_script, top);
}

void ModApiServer::InitializeAsync(lua_State *L, int top)
{
	registerFunction(L, "get_worldpath", l_get_worldpath, top);
	registerFunction(L, "is_singleplayer", l_is_singleplayer, top);
	registerFunction(L, "get_current_modname", l_get_current_modname, top);
	registerFunction(L, "get_modpath", l_get_modpath, top);
	registerFunction(L, "get_modnames", l_get_modnames, top);
	registerFunction(L, "get_game_info", l_get_game_info, top);
}
