#include "server/lua/mod_api_item.h"

#include <string>

#include "script/convert/item_converters.h"
#include "script/convert/node_converters.h"
#include "script/lua/lua_headers.h"
#include "server/core/server.h"
#include "world/items/itemdef.h"
#include "world/nodes/nodedef.h"

namespace
{

// Marks a prediction the definition did not set.
constexpr const char *PREDICTION_UNSET = "__default";

Server &server_of(lua_State *L)
{
	Server *server = ModApiBase::getServer(L);
	if (!server)
		throw LuaError("Item registration needs the server's state");
	return *server;
}

} // namespace

void ModApiItem::Initialize(lua_State *L, int top)
{
	registerFunction(L, "register_item_raw", l_register_item_raw, top);
	registerFunction(L, "unregister_item_raw", l_unregister_item_raw, top);
	registerFunction(L, "register_alias_raw", l_register_alias_raw, top);
	registerFunction(L, "get_content_id", l_get_content_id, top);
	registerFunction(L, "get_name_from_content_id", l_get_name_from_content_id, top);
}

void ModApiItem::InitializeClient(lua_State *L, int top)
{
	registerFunction(L, "get_content_id", l_get_content_id, top);
	registerFunction(L, "get_name_from_content_id", l_get_name_from_content_id, top);
}

void ModApiItem::InitializeAsync(lua_State *L, int top)
{
	registerFunction(L, "get_content_id", l_get_content_id, top);
	registerFunction(L, "get_name_from_content_id", l_get_name_from_content_id, top);
}

int ModApiItem::l_register_item_raw(lua_State *L)
{
	luaL_checktype(L, 1, LUA_TTABLE);
	const int table = 1;

	lua_getfield(L, table, "name");
	if (!lua_isstring(L, -1))
		luaL_argerror(L, table, "name is a required string field");
	const std::string name = readParam<std::string>(L, -1);
	lua_pop(L, 1);

	Server &server = server_of(L);
	IWritableItemDefManager *idef = server.getWritableItemDefManager();
	NodeDefManager *ndef = server.getWritableNodeDefManager();

	ItemDefinition def;
	def.reset();
	def.node_placement_prediction = PREDICTION_UNSET;
	read_item_definition(L, table, def);
	if (def.node_placement_prediction == PREDICTION_UNSET)
		def.node_placement_prediction = def.type == ITEM_NODE ? name : "";

	// A hand read without tool_capabilities got the default ones from the
	// reader, so the manager's refusal of such a hand cannot be reached.
	idef->registerItem(def);

	if (def.type != ITEM_NODE || name == "ignore")
		return 0;

	ContentFeatures features;
	read_content_features(L, features, table);
	if (features.name.empty())
		throw LuaError("Cannot register node with empty name");
	const content_t id = ndef->set(features.name, std::move(features));
	if (id == CONTENT_IGNORE || id >= MAX_REGISTERED_CONTENT) {
		throw LuaError("Number of registerable nodes (about " +
				std::to_string(MAX_REGISTERED_CONTENT) + ") exceeded: " + name);
	}
	return 0;
}

int ModApiItem::l_unregister_item_raw(lua_State *L)
{
	const std::string name = luaL_checkstring(L, 1);
	Server &server = server_of(L);
	IWritableItemDefManager *idef = server.getWritableItemDefManager();
	if (idef->get(name).type == ITEM_NODE)
		server.getWritableNodeDefManager()->removeNode(name);
	idef->unregisterItem(name);
	return 0;
}

int ModApiItem::l_register_alias_raw(lua_State *L)
{
	const std::string name = luaL_checkstring(L, 1);
	const std::string convert_to = luaL_checkstring(L, 2);
	server_of(L).getWritableItemDefManager()->registerAlias(name, convert_to);
	return 0;
}

int ModApiItem::l_get_content_id(lua_State *L)
{
	const std::string name = luaL_checkstring(L, 1);
	IGameDef *gamedef = getGameDef(L);
	const IItemDefManager *idef = gamedef->getItemDefManager();
	const NodeDefManager *ndef = gamedef->getNodeDefManager();

	const std::string &alias = idef->getAlias(name);
	content_t id;
	if (alias == name) {
		if (!ndef->getId(name, id))
			throw LuaError("Unknown node: " + name);
	} else if (!ndef->getId(alias, id)) {
		throw LuaError("Unknown node: " + alias + " (from alias " + name + ")");
	}
	lua_pushinteger(L, id);
	return 1;
}

int ModApiItem::l_get_name_from_content_id(lua_State *L)
{
	const auto id = static_cast<content_t>(luaL_checkinteger(L, 1) & 0xffff);
	const std::string &name = getGameDef(L)->getNodeDefManager()->get(id).name;
	lua_pushlstring(L, name.data(), name.size());
	return 1;
}
