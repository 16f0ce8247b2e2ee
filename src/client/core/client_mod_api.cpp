#include "client/core/client_mod_api.h"

#include <chrono>
#include <clocale>
#include <cmath>

#include "base/chat/chatmessage.h"
#include "base/system/log.h"
#include "base/text/gettext.h"
#include "base/text/string.h"
#include "client/core/client.h"
#include "client/core/client_event.h"
#include "script/convert/item_converters.h"
#include "script/convert/node_converters.h"
#include "script/convert/record_converters.h"
#include "script/convert/value_readers.h"
#include "script/lua/lua_headers.h"
#include "script/lua/script_api_base.h"
#include "server/lua/node_meta_ref.h"
#include "world/items/itemdef.h"
#include "world/map/map.h"
#include "world/nodes/nodedef.h"

namespace
{

// Bits of the restriction flags the server sends.
constexpr u64 k_restrict_chat_messages = 0x02;
constexpr u64 k_restrict_read_itemdefs = 0x04;
constexpr u64 k_restrict_read_nodedefs = 0x08;
constexpr u64 k_restrict_lookup_nodes = 0x10;
constexpr u64 k_restrict_read_playerinfo = 0x20;

// A required string, up to its first zero byte as the C-string readers
// of the engine take it.
std::string check_cstring(lua_State *L, int index)
{
	return luaL_checkstring(L, index);
}

Client *client_of(lua_State *L)
{
	Client *client = ModApiBase::getScriptApiBase(L)->getClient<Client>();
	if (!client)
		luaL_error(L, "this function needs a client");
	return client;
}

// The node position that a lookup asks for, when the server's node range
// lets the mod see it.
std::optional<v3s16> allowed_lookup(lua_State *L, Client *client)
{
	const std::optional<v3s16> pos = csm_node_position(read_v3d(L, 1));
	if (!pos)
		return std::nullopt;
	if (!client->checkCSMRestrictionFlag(k_restrict_lookup_nodes))
		return pos;
	if (!client->isInCSMNodeRange(*pos))
		return std::nullopt;
	return pos;
}

} // namespace

u32 csm_lookup_distance(v3s16 a, v3s16 b)
{
	const s64 dx = (s64)a.X - b.X, dy = (s64)a.Y - b.Y, dz = (s64)a.Z - b.Z;
	const s64 sum = dx * dx + dy * dy + dz * dz;
	// The square root of a sum of this size is exact to well within one;
	// the corrections make the whole part exact.
	s64 root = (s64)std::sqrt((double)sum);
	while (root * root > sum)
		root--;
	while ((root + 1) * (root + 1) <= sum)
		root++;
	return (u32)root;
}

std::optional<v3s16> csm_node_position(v3d pos)
{
	const double coords[3] = {pos.X, pos.Y, pos.Z};
	s16 out[3];
	for (int i = 0; i < 3; i++) {
		const double c = coords[i];
		if (!std::isfinite(c))
			return std::nullopt;
		const double rounded = std::trunc(c + (c < 0 ? -0.5 : 0.5));
		if (rounded < -32768.0 || rounded > 32767.0)
			return std::nullopt;
		out[i] = (s16)rounded;
	}
	return v3s16(out[0], out[1], out[2]);
}

void ModApiClient::Initialize(lua_State *L, int top)
{
	registerFunction(L, "get_current_modname", l_get_current_modname, top);
	registerFunction(L, "get_modpath", l_get_modpath, top);
	registerFunction(L, "print", l_print, top);
	registerFunction(L, "display_chat_message", l_display_chat_message, top);
	registerFunction(L, "send_chat_message", l_send_chat_message, top);
	registerFunction(L, "clear_out_chat_queue", l_clear_out_chat_queue, top);
	registerFunction(L, "get_player_names", l_get_player_names, top);
	registerFunction(L, "gettext", l_gettext, top);
	registerFunction(L, "get_node_or_nil", l_get_node_or_nil, top);
	registerFunction(L, "disconnect", l_disconnect, top);
	registerFunction(L, "get_meta", l_get_meta, top);
	registerFunction(L, "get_server_info", l_get_server_info, top);
	registerFunction(L, "get_item_def", l_get_item_def, top);
	registerFunction(L, "get_node_def", l_get_node_def, top);
	registerFunction(L, "get_privilege_list", l_get_privilege_list, top);
	registerFunction(L, "get_builtin_path", l_get_builtin_path, top);
	registerFunction(L, "get_language", l_get_language, top);
	registerFunction(L, "get_csm_restrictions", l_get_csm_restrictions, top);
}

void ModApiClient::InitializeSSCSM(lua_State *L, int top)
{
	registerFunction(L, "get_current_modname", l_get_current_modname, top);
	registerFunction(L, "get_modpath", l_get_modpath, top);
	registerFunction(L, "print", l_print, top);
	registerFunction(L, "get_builtin_path", l_get_builtin_path, top);
}

int ModApiClient::l_get_current_modname(lua_State *L)
{
	const std::string name = ScriptApiBase::getCurrentModNameInsecure(L);
	if (name.empty())
		lua_pushnil(L);
	else
		lua_pushlstring(L, name.data(), name.size());
	return 1;
}

int ModApiClient::l_get_modpath(lua_State *L)
{
	size_t len = 0;
	const char *name = luaL_checklstring(L, 1, &len);
	const std::string path = std::string(name, len) + ":";
	lua_pushlstring(L, path.data(), path.size());
	return 1;
}

int ModApiClient::l_print(lua_State *L)
{
	rawstream << check_cstring(L, 1) << std::endl;
	return 0;
}

int ModApiClient::l_display_chat_message(lua_State *L)
{
	if (!lua_isstring(L, 1))
		return 0;
	Client *client = client_of(L);
	const std::wstring text = utf8_to_wide(lua_tostring(L, 1));
	const u64 now = (u64)std::chrono::duration_cast<std::chrono::seconds>(
			std::chrono::system_clock::now().time_since_epoch())
					.count();
	client->pushToChatQueue(
			std::make_unique<ChatMessage>(CHATMESSAGE_TYPE_RAW, text, L"", now));
	lua_pushboolean(L, true);
	return 1;
}

int ModApiClient::l_send_chat_message(lua_State *L)
{
	if (!lua_isstring(L, 1))
		return 0;
	Client *client = client_of(L);
	if (client->checkCSMRestrictionFlag(k_restrict_chat_messages))
		return 0;
	size_t len = 0;
	const char *text = lua_tolstring(L, 1, &len);
	client->sendChatMessage(utf8_to_wide(std::string_view(text, len)));
	return 0;
}

int ModApiClient::l_clear_out_chat_queue(lua_State *L)
{
	client_of(L)->clearOutChatQueue();
	return 0;
}

int ModApiClient::l_get_player_names(lua_State *L)
{
	Client *client = client_of(L);
	if (client->checkCSMRestrictionFlag(k_restrict_read_playerinfo))
		return 0;
	lua_createtable(L, 0, 0);
	int i = 1;
	for (const std::string &name : client->getEnv().getPlayerNames()) {
		lua_pushlstring(L, name.data(), name.size());
		lua_rawseti(L, -2, i++);
	}
	return 1;
}

int ModApiClient::l_gettext(lua_State *L)
{
	const std::string text = check_cstring(L, 1);
	if (text.empty()) {
		lua_pushliteral(L, "");
		return 1;
	}
	lua_pushstring(L, gettext_lookup(text.c_str()));
	return 1;
}

int ModApiClient::l_get_node_or_nil(lua_State *L)
{
	Client *client = client_of(L);
	const std::optional<v3s16> pos = allowed_lookup(L, client);
	if (!pos) {
		lua_pushnil(L);
		return 1;
	}
	bool valid = false;
	const MapNode n = client->getEnv().getMap().getNode(*pos, &valid);
	if (!valid) {
		lua_pushnil(L);
		return 1;
	}
	pushnode(L, n);
	return 1;
}

int ModApiClient::l_disconnect(lua_State *L)
{
	Client *client = client_of(L);
	if (client->isShutdown()) {
		lua_pushboolean(L, false);
		return 1;
	}
	// Without a game around the client there is no game to leave.
	ClientGameRequests *requests = client->getGameRequests();
	if (!requests) {
		lua_pushboolean(L, false);
		return 1;
	}
	requests->disconnect();
	lua_pushboolean(L, true);
	return 1;
}

int ModApiClient::l_get_meta(lua_State *L)
{
	Client *client = client_of(L);
	const std::optional<v3s16> pos = allowed_lookup(L, client);
	if (!pos)
		return 0;
	Map &map = client->getEnv().getMap();
	bool valid = false;
	map.getNode(*pos, &valid);
	if (!valid)
		return 0;
	NodeMetaRef::createClient(L, &map, *pos);
	return 1;
}

int ModApiClient::l_get_server_info(lua_State *L)
{
	Client *client = client_of(L);
	const Address address = client->getServerAddress();
	lua_createtable(L, 0, 4);
	lua_pushstring(L, client->getAddressName().c_str());
	lua_setfield(L, -2, "address");
	lua_pushstring(L, address.serializeString().c_str());
	lua_setfield(L, -2, "ip");
	lua_pushinteger(L, address.getPort());
	lua_setfield(L, -2, "port");
	lua_pushinteger(L, client->getProtoVersion());
	lua_setfield(L, -2, "protocol_version");
	return 1;
}

int ModApiClient::l_get_item_def(lua_State *L)
{
	Client *client = client_of(L);
	if (client->checkCSMRestrictionFlag(k_restrict_read_itemdefs))
		return 0;
	if (!lua_isstring(L, 1))
		return 0;
	IItemDefManager *idef = client->getItemDefManager();
	const std::string name = lua_tostring(L, 1);
	if (!idef || !idef->isKnown(name))
		return 0;
	push_item_definition_full(L, idef->get(name));
	return 1;
}

int ModApiClient::l_get_node_def(lua_State *L)
{
	Client *client = client_of(L);
	if (!lua_isstring(L, 1))
		return 0;
	if (client->checkCSMRestrictionFlag(k_restrict_read_nodedefs))
		return 0;
	const NodeDefManager *ndef = client->getNodeDefManager();
	if (!ndef)
		return 0;
	size_t len = 0;
	const char *text = lua_tolstring(L, 1, &len);
	const std::string name(text, len);
	const ContentFeatures &f = ndef->get(name);
	// The lookup falls back to "unknown" or "ignore" for names it does
	// not carry: those are not the definition asked for.
	if (f.name != name)
		return 0;
	push_content_features(L, f);
	return 1;
}

int ModApiClient::l_get_privilege_list(lua_State *L)
{
	Client *client = client_of(L);
	lua_createtable(L, 0, 0);
	for (const std::string &priv : client->getPrivileges()) {
		lua_pushboolean(L, true);
		lua_setfield(L, -2, priv.c_str());
	}
	return 1;
}

int ModApiClient::l_get_builtin_path(lua_State *L)
{
	ScriptApiBase *script = getScriptApiBase(L);
	if (script->getType() == ScriptingType::Client) {
		lua_pushliteral(L, "*builtin*:");
		return 1;
	}
	if (script->getType() == ScriptingType::SSCSM) {
		const std::string mod = ScriptApiBase::getCurrentModNameInsecure(L);
		if (mod == "*client_builtin*" || mod == "*server_builtin*") {
			const std::string path = mod + ":";
			lua_pushlstring(L, path.data(), path.size());
			return 1;
		}
	}
	return 0;
}

int ModApiClient::l_get_language(lua_State *L)
{
	// glibc names every category at once ("LC_CTYPE=...;LC_NUMERIC=...")
	// when they differ; the language of messages is the one meant here.
	const char *all = std::setlocale(LC_ALL, nullptr);
	std::string locale = all ? all : "";
	if (locale.find(';') != std::string::npos) {
		const char *messages = std::setlocale(LC_MESSAGES, nullptr);
		locale = messages ? messages : "";
	}
	lua_pushlstring(L, locale.data(), locale.size());
	const std::string code = gettext_get_lang_code();
	lua_pushlstring(L, code.data(), code.size());
	return 2;
}

int ModApiClient::l_get_csm_restrictions(lua_State *L)
{
	static const char *const keys[] = {
		"load_client_mods", "chat_messages", "read_itemdefs",
		"read_nodedefs", "lookup_nodes", "read_playerinfo",
	};
	const u32 flags = (u32)client_of(L)->getCSMRestrictionFlags();
	lua_createtable(L, 0, 6);
	for (int bit = 0; bit < 6; bit++) {
		lua_pushboolean(L, (flags >> bit) & 1);
		lua_setfield(L, -2, keys[bit]);
	}
	return 1;
}

void ModApiClientCommon::Initialize(lua_State *L, int top)
{
	registerFunction(L, "show_formspec", l_show_formspec, top);
}

int ModApiClientCommon::l_show_formspec(lua_State *L)
{
	const std::string formname = check_cstring(L, 1);
	const std::string formspec = check_cstring(L, 2);
	ScriptApiBase *script = getScriptApiBase(L);
	Client *client = client_of(L);
	const ClientEventType type = script->getType() == ScriptingType::PauseMenu
			? ClientEventType::ShowPauseMenuFormSpec
			: ClientEventType::ShowCSMFormSpec;
	client->pushToEventQueue(ClientEvent::showFormSpec(type, formspec, formname));
	lua_pushboolean(L, true);
	return 1;
}
