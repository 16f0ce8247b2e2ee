#include "server/lua/inventory_ref.h"

#include <string>

#include "script/convert/inventory_converters.h"
#include "script/convert/record_converters.h"
#include "script/convert/value_converters.h"
#include "script/convert/value_readers.h"
#include "script/lua/lua_headers.h"
#include "script/lua/lua_item_stack.h"
#include "server/clients/serverinventorymgr.h"
#include "server/core/server.h"
#include "world/items/inventory.h"

namespace
{

ServerInventoryManager *inventories(lua_State *L)
{
	return ModApiBase::getServer(L)->getInventoryMgr();
}

int gc_inv_ref(lua_State *L)
{
	auto **block = static_cast<InvRef **>(luaL_checkudata(L, 1, InvRef::className));
	delete *block;
	*block = nullptr;
	return 0;
}

ItemStack read_stack(lua_State *L, int index)
{
	return read_item(L, index, ModApiBase::getServer(L)->getItemDefManager());
}

// A size or width from Lua as a signed 32-bit number, as the engine takes
// it; wider values wrap.
s32 read_s32(lua_State *L, int index)
{
	return (s32)(s64)luaL_checkinteger(L, index);
}

InventoryList *list_arg(lua_State *L, InvRef **ref)
{
	*ref = InvRef::checkObject(L, 1);
	return InvRef::getlist(L, *ref, luaL_checkstring(L, 2));
}

int l_is_empty(lua_State *L)
{
	InvRef *ref;
	const InventoryList *list = list_arg(L, &ref);
	lua_pushboolean(L, !list || list->getUsedSlots() == 0);
	return 1;
}

int l_get_size(lua_State *L)
{
	InvRef *ref;
	const InventoryList *list = list_arg(L, &ref);
	lua_pushinteger(L, list ? list->getSize() : 0);
	return 1;
}

int l_get_width(lua_State *L)
{
	InvRef *ref;
	const InventoryList *list = list_arg(L, &ref);
	lua_pushinteger(L, list ? list->getWidth() : 0);
	return 1;
}

int l_set_size(lua_State *L)
{
	InvRef *ref = InvRef::checkObject(L, 1);
	const char *listname = luaL_checkstring(L, 2);
	const s32 size = read_s32(L, 3);
	if (size < 0) {
		lua_pushboolean(L, false);
		return 1;
	}
	// A list never holds more slots than a stored inventory may carry;
	// asking for more is refused before anything is allocated.
	if ((u32)size > INVENTORY_LIST_MAX_SIZE)
		return luaL_error(L, "set_size: %d slots asked for, a list holds at most %d",
				(int)size, (int)INVENTORY_LIST_MAX_SIZE);
	Inventory *inv = InvRef::getinv(L, ref);
	if (!inv) {
		lua_pushboolean(L, false);
		return 1;
	}
	if (size == 0) {
		inv->deleteList(listname);
	} else if (InventoryList *list = inv->getList(listname)) {
		list->setSize((u32)size);
	} else if (!inv->addList(listname, (u32)size)) {
		lua_pushboolean(L, false);
		return 1;
	}
	InvRef::reportInventoryChange(L, ref);
	lua_pushboolean(L, true);
	return 1;
}

int l_set_width(lua_State *L)
{
	InvRef *ref = InvRef::checkObject(L, 1);
	const char *listname = luaL_checkstring(L, 2);
	const s32 width = read_s32(L, 3);
	InventoryList *list = width < 0 ? nullptr : InvRef::getlist(L, ref, listname);
	if (!list) {
		lua_pushboolean(L, false);
		return 1;
	}
	list->setWidth((u32)width);
	InvRef::reportInventoryChange(L, ref);
	lua_pushboolean(L, true);
	return 1;
}

int l_get_stack(lua_State *L)
{
	InvRef *ref = InvRef::checkObject(L, 1);
	const char *listname = luaL_checkstring(L, 2);
	const lua_Integer i = luaL_checkinteger(L, 3) - 1;
	const InventoryList *list = InvRef::getlist(L, ref, listname);
	if (list && i >= 0 && i < (lua_Integer)list->getSize())
		LuaItemStack::create(L, list->getItem((u32)i));
	else
		LuaItemStack::create(L, ItemStack());
	return 1;
}

int l_set_stack(lua_State *L)
{
	InvRef *ref = InvRef::checkObject(L, 1);
	const char *listname = luaL_checkstring(L, 2);
	const lua_Integer i = luaL_checkinteger(L, 3) - 1;
	const ItemStack item = read_stack(L, 4);
	InventoryList *list = InvRef::getlist(L, ref, listname);
	if (!list || i < 0 || i >= (lua_Integer)list->getSize()) {
		lua_pushboolean(L, false);
		return 1;
	}
	list->changeItem((u32)i, item);
	InvRef::reportInventoryChange(L, ref);
	lua_pushboolean(L, true);
	return 1;
}

int l_get_list(lua_State *L)
{
	InvRef *ref;
	const InventoryList *list = list_arg(L, &ref);
	if (!list) {
		lua_pushnil(L);
		return 1;
	}
	push_inventory_list(L, *list);
	return 1;
}

int l_set_list(lua_State *L)
{
	InvRef *ref = InvRef::checkObject(L, 1);
	const char *listname = luaL_checkstring(L, 2);
	Inventory *inv = InvRef::getinv(L, ref);
	if (!inv)
		return 0;
	const InventoryList *list = inv->getList(listname);
	read_inventory_list(L, 3, inv, listname, ModApiBase::getServer(L), list ? (int)list->getSize() : -1);
	InvRef::reportInventoryChange(L, ref);
	return 0;
}

int l_get_lists(lua_State *L)
{
	InvRef *ref = InvRef::checkObject(L, 1);
	const Inventory *inv = InvRef::getinv(L, ref);
	if (!inv)
		return 0;
	push_inventory_lists(L, *inv);
	return 1;
}

int l_set_lists(lua_State *L)
{
	InvRef *ref = InvRef::checkObject(L, 1);
	Inventory *inv = InvRef::getinv(L, ref);
	if (!inv)
		return 0;
	// Built whole aside first: lists the table lacks go, and a list that
	// fails to read leaves the real inventory as it was.
	Inventory staged(*inv);
	staged.clear();
	luaL_checktype(L, 2, LUA_TTABLE);
	lua_pushnil(L);
	while (lua_next(L, 2)) {
		// Checked, not converted: a number key turned into a string in
		// place would break the traversal.
		if (lua_type(L, -2) != LUA_TSTRING)
			return luaL_error(L, "set_lists: list names must be strings");
		const char *listname = lua_tostring(L, -2);
		read_inventory_list(L, lua_gettop(L), &staged, listname, ModApiBase::getServer(L));
		lua_pop(L, 1);
	}
	*inv = staged;
	InvRef::reportInventoryChange(L, ref);
	return 0;
}

int l_add_item(lua_State *L)
{
	InvRef *ref = InvRef::checkObject(L, 1);
	const char *listname = luaL_checkstring(L, 2);
	const ItemStack item = read_stack(L, 3);
	InventoryList *list = InvRef::getlist(L, ref, listname);
	if (!list) {
		LuaItemStack::create(L, item);
		return 1;
	}
	const ItemStack leftover = list->addItem(item);
	LuaItemStack::create(L, leftover);
	if (leftover.count != item.count)
		InvRef::reportInventoryChange(L, ref);
	return 1;
}

int l_room_for_item(lua_State *L)
{
	InvRef *ref = InvRef::checkObject(L, 1);
	const char *listname = luaL_checkstring(L, 2);
	const ItemStack item = read_stack(L, 3);
	const InventoryList *list = InvRef::getlist(L, ref, listname);
	lua_pushboolean(L, list && list->roomForItem(item));
	return 1;
}

bool match_meta_arg(lua_State *L)
{
	return !lua_isnoneornil(L, 4) && lua_toboolean(L, 4);
}

int l_contains_item(lua_State *L)
{
	InvRef *ref = InvRef::checkObject(L, 1);
	const char *listname = luaL_checkstring(L, 2);
	const ItemStack item = read_stack(L, 3);
	const bool match_meta = match_meta_arg(L);
	const InventoryList *list = InvRef::getlist(L, ref, listname);
	lua_pushboolean(L, list && list->containsItem(item, match_meta));
	return 1;
}

int l_remove_item(lua_State *L)
{
	InvRef *ref = InvRef::checkObject(L, 1);
	const char *listname = luaL_checkstring(L, 2);
	const ItemStack item = read_stack(L, 3);
	const bool match_meta = match_meta_arg(L);
	InventoryList *list = InvRef::getlist(L, ref, listname);
	if (!list) {
		LuaItemStack::create(L, ItemStack());
		return 1;
	}
	const ItemStack removed = list->removeItem(item, match_meta);
	LuaItemStack::create(L, removed);
	if (!removed.empty())
		InvRef::reportInventoryChange(L, ref);
	return 1;
}

int l_get_location(lua_State *L)
{
	const InventoryLocation &loc = InvRef::checkObject(L, 1)->getLocation();
	lua_newtable(L);
	switch (loc.type) {
	case InventoryLocation::PLAYER:
		lua_pushstring(L, "player");
		lua_setfield(L, -2, "type");
		lua_pushlstring(L, loc.name.data(), loc.name.size());
		lua_setfield(L, -2, "name");
		break;
	case InventoryLocation::NODEMETA:
		lua_pushstring(L, "node");
		lua_setfield(L, -2, "type");
		push_v3s16(L, loc.p);
		lua_setfield(L, -2, "pos");
		break;
	case InventoryLocation::DETACHED:
		lua_pushstring(L, "detached");
		lua_setfield(L, -2, "type");
		lua_pushlstring(L, loc.name.data(), loc.name.size());
		lua_setfield(L, -2, "name");
		break;
	default:
		lua_pushstring(L, "undefined");
		lua_setfield(L, -2, "type");
		break;
	}
	return 1;
}

// Returns the reference when an inventory exists at the location, else nil.
int push_if_found(lua_State *L, const InventoryLocation &loc)
{
	if (inventories(L)->getInventory(loc))
		InvRef::create(L, loc);
	else
		lua_pushnil(L);
	return 1;
}

int l_get_inventory(lua_State *L)
{
	luaL_checktype(L, 1, LUA_TTABLE);
	lua_getfield(L, 1, "type");
	const std::string type = luaL_checkstring(L, -1);
	lua_pop(L, 1);

	InventoryLocation loc;
	if (type == "player" || type == "detached") {
		lua_getfield(L, 1, "name");
		const std::string name = luaL_checkstring(L, -1);
		lua_pop(L, 1);
		if (type == "player")
			loc.setPlayer(name);
		else
			loc.setDetached(name);
	} else if (type == "node") {
		lua_getfield(L, 1, "pos");
		loc.setNodeMeta(check_v3s16(L, -1));
		lua_pop(L, 1);
	}
	return push_if_found(L, loc);
}

int l_create_detached_inventory_raw(lua_State *L)
{
	const std::string name = luaL_checkstring(L, 1);
	std::string player;
	if (!lua_isnoneornil(L, 2))
		player = luaL_checkstring(L, 2);
	Server *server = ModApiBase::getServer(L);
	if (!inventories(L)->createDetachedInventory(name, server->getItemDefManager(), player)) {
		lua_pushnil(L);
		return 1;
	}
	InventoryLocation loc;
	loc.setDetached(name);
	InvRef::create(L, loc);
	return 1;
}

int l_remove_detached_inventory_raw(lua_State *L)
{
	const std::string name = luaL_checkstring(L, 1);
	lua_pushboolean(L, inventories(L)->removeDetachedInventory(name));
	return 1;
}

} // namespace

void InvRef::create(lua_State *L, const InventoryLocation &loc)
{
	*newObjectBlock(L, className) = new InvRef(loc);
}

InvRef *InvRef::checkObject(lua_State *L, int narg)
{
	return checkObjectOf<InvRef>(L, narg);
}

Inventory *InvRef::getinv(lua_State *L, const InvRef *ref)
{
	return inventories(L)->getInventory(ref->m_loc);
}

InventoryList *InvRef::getlist(lua_State *L, const InvRef *ref, const char *listname)
{
	Inventory *inv = getinv(L, ref);
	return inv ? inv->getList(listname) : nullptr;
}

void InvRef::reportInventoryChange(lua_State *L, const InvRef *ref)
{
	inventories(L)->setInventoryModified(ref->m_loc);
}

void InvRef::Register(lua_State *L)
{
	static const luaL_Reg methods[] = {
		{"is_empty", l_is_empty},
		{"get_size", l_get_size},
		{"set_size", l_set_size},
		{"get_width", l_get_width},
		{"set_width", l_set_width},
		{"get_stack", l_get_stack},
		{"set_stack", l_set_stack},
		{"get_list", l_get_list},
		{"set_list", l_set_list},
		{"get_lists", l_get_lists},
		{"set_lists", l_set_lists},
		{"add_item", l_add_item},
		{"room_for_item", l_room_for_item},
		{"contains_item", l_contains_item},
		{"remove_item", l_remove_item},
		{"get_location", l_get_location},
		{nullptr, nullptr},
	};
	static const luaL_Reg metamethods[] = {
		{"__gc", gc_inv_ref},
		{nullptr, nullptr},
	};
	registerClass<InvRef>(L, methods, metamethods);
}

void ModApiInventory::Initialize(lua_State *L, int top)
{
	registerFunction(L, "create_detached_inventory_raw", l_create_detached_inventory_raw, top);
	registerFunction(L, "remove_detached_inventory_raw", l_remove_detached_inventory_raw, top);
	registerFunction(L, "get_inventory", l_get_inventory, top);
}
