#include "server/lua/node_meta_ref.h"

#include <memory>

#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "script/convert/inventory_converters.h"
#include "script/lua/lua_headers.h"
#include "server/lua/inventory_ref.h"
#include "server/world/serverenvironment.h"
#include "world/block/nodemetadata.h"
#include "world/common/gamedef.h"
#include "world/items/inventory.h"
#include "world/map/map.h"

void NodeMetaRef::create(lua_State *L, v3s16 p, ServerEnvironment *env)
{
	MetaDataRef **block = newMetadataBlock(L, className);
	*block = new NodeMetaRef(p, env);
}

void NodeMetaRef::createClient(lua_State *L, IMetadata *meta)
{
	MetaDataRef **block = newMetadataBlock(L, className);
	*block = new NodeMetaRef(meta);
}

void NodeMetaRef::createClient(lua_State *L, Map *map, v3s16 p)
{
	const bool had_meta = map->getNodeMetadata(p) != nullptr;
	MetaDataRef **block = newMetadataBlock(L, className);
	*block = new NodeMetaRef(map, p, had_meta);
}

IMetadata *NodeMetaRef::getmeta(bool create)
{
	if (m_client_map) {
		NodeMetadata *meta = m_client_map->getNodeMetadata(m_p);
		if (!meta && m_had_meta)
			throw LuaError("Object of type NodeMetaRef has been deleted already");
		return meta;
	}
	if (m_is_local)
		return m_local_meta;
	Map &map = m_env->getMap();
	NodeMetadata *meta = map.getNodeMetadata(m_p);
	if (!meta && create) {
		auto made = std::make_unique<NodeMetadata>(m_env->getGameDef()->getItemDefManager());
		// The map takes it only when the block can be had.
		if (map.setNodeMetadata(m_p, made.get()))
			meta = made.release();
	}
	return meta;
}

void NodeMetaRef::clearMeta()
{
	sanity_check(!m_is_local);
	m_env->getMap().removeNodeMetadata(m_p);
}

void NodeMetaRef::reportMetadataChange(const std::string *name)
{
	reportChange(name, true);
}

void NodeMetaRef::reportChange(const std::string *name, bool remove_if_empty)
{
	sanity_check(!m_is_local);
	bool private_change = false;
	if (auto *meta = dynamic_cast<NodeMetadata *>(getmeta(false))) {
		private_change = name && meta->isPrivate(*name);
		// Metadata left with nothing in it does not stay on the map.
		if (remove_if_empty && meta->empty())
			clearMeta();
	}
	MapEditEvent event;
	event.type = MEET_BLOCK_NODE_METADATA_CHANGED;
	event.pos = m_p;
	event.changed_blocks.push_back(getNodeBlockPos(m_p));
	event.private_change = private_change;
	m_env->getMap().dispatchEvent(event);
}

void NodeMetaRef::checkKey(const std::string &key) const
{
	if (key.size() > MAX_KEY_LENGTH) {
		throw LuaError("Node metadata keys may be at most " +
				std::to_string(MAX_KEY_LENGTH) + " bytes long; this one has " +
				std::to_string(key.size()));
	}
}

void NodeMetaRef::handleToTable(lua_State *L, IMetadata *meta)
{
	MetaDataRef::handleToTable(L, meta);
	auto *node_meta = dynamic_cast<NodeMetadata *>(meta);
	sanity_check(node_meta);
	if (const Inventory *inv = node_meta->getInventory())
		push_inventory_lists(L, *inv);
	else
		lua_newtable(L);
	lua_setfield(L, -2, "inventory");
}

bool NodeMetaRef::handleFromTable(lua_State *L, int table, IMetadata *meta)
{
	MetaDataRef::handleFromTable(L, table, meta);
	auto *node_meta = dynamic_cast<NodeMetadata *>(meta);
	sanity_check(node_meta);
	lua_getfield(L, table, "inventory");
	if (lua_istable(L, -1)) {
		const int lists = lua_gettop(L);
		Inventory *inv = node_meta->getInventory();
		IGameDef *gamedef = getGameDef(L);
		lua_pushnil(L);
		while (lua_next(L, lists) != 0) {
			// A key that is not text names no list; lua_tostring would
			// also change a number key in place and break the walk.
			if (lua_type(L, -2) != LUA_TSTRING)
				throw LuaError("from_table: the names of \"inventory\" lists must be strings");
			read_inventory_list(L, lua_gettop(L), inv, lua_tostring(L, -2), gamedef, -1);
			lua_pop(L, 1);
		}
	}
	lua_pop(L, 1);
	return true;
}

int NodeMetaRef::l_get_inventory(lua_State *L)
{
	NodeMetaRef *ref = checkObject<NodeMetaRef>(L, 1);
	// The node gets metadata, with its inventory, where it can.
	ref->getmeta(true);
	InventoryLocation loc;
	loc.setNodeMeta(ref->m_p);
	InvRef::create(L, loc);
	return 1;
}

int NodeMetaRef::l_mark_as_private(lua_State *L)
{
	NodeMetaRef *ref = checkObject<NodeMetaRef>(L, 1);
	auto *meta = dynamic_cast<NodeMetadata *>(ref->getmeta(true));
	if (!meta)
		return 0;

	bool changed = false;
	if (lua_istable(L, 2)) {
		for (int i = 1;; i++) {
			lua_rawgeti(L, 2, i);
			const int type = lua_type(L, -1);
			if (type == LUA_TNIL)
				break;
			if (type != LUA_TSTRING) {
				// The keys marked so far stay marked: save and tell them.
				if (changed)
					ref->reportChange(nullptr, false);
				throw LuaError("mark_as_private: key " + std::to_string(i) + " is a " +
						lua_typename(L, type) + ", not a string");
			}
			changed |= meta->markPrivate(lua_tostring(L, -1), true);
			lua_pop(L, 1);
		}
	} else if (lua_isstring(L, 2)) {
		changed = meta->markPrivate(lua_tostring(L, 2), true);
	}
	// Marks made before the key has a value must stay: removing the
	// still empty metadata would drop them.
	if (changed)
		ref->reportChange(nullptr, false);
	return 0;
}

void NodeMetaRef::Register(lua_State *L)
{
	static const luaL_Reg methods[] = {
		{"get_inventory", l_get_inventory},
		{"mark_as_private", l_mark_as_private},
		{nullptr, nullptr},
	};
	registerMetadataClass<NodeMetaRef>(L, methods);
}

void NodeMetaRef::RegisterClient(lua_State *L)
{
	registerMetadataClass<NodeMetaRef>(L, nullptr, false);
}
