#include "server/lua/item_callbacks.h"

#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "script/convert/record_converters.h"
#include "script/convert/value_converters.h"
#include "script/lua/lua_headers.h"
#include "script/lua/lua_item_stack.h"
#include "server/lua/callback_lists.h"
#include "server/lua/inventory_ref.h"
#include "world/common/gamedef.h"
#include "world/common/pointedthing.h"
#include "world/items/inventory.h"

namespace
{

// The stack Lua gave back, read; a value read_item refuses becomes an error
// that names the callback and the item it was called for.
ItemStack read_returned(lua_State *L, IGameDef *gamedef, const char *label,
		const std::string &item_name)
{
	try {
		return read_item(L, -1, gamedef ? gamedef->getItemDefManager() : nullptr);
	} catch (const LuaError &e) {
		throw LuaError(std::string(label) + ": " + e.what() + ". item=" + item_name);
	}
}

} // namespace

bool ScriptApiItem::getItemCallback(const char *name, const char *callback, const v3s16 *pos)
{
	lua_State *L = getStack();
	// Raw reads and no luaL_checktype: this runs outside any protected
	// call, where a type error would end the process. A broken built-in
	// layer is a LuaError the caller's mod-error handling receives.
	push_core_field(L, "registered_items");
	if (!lua_istable(L, -1)) {
		lua_pop(L, 1);
		throw LuaError(std::string("core.registered_items is not a table (looking up \"") +
				name + "\" for " + callback + ")");
	}
	lua_pushstring(L, name);
	lua_rawget(L, -2);
	lua_remove(L, -2);
	if (!lua_istable(L, -1)) {
		lua_pop(L, 1);
		errorstream << "Item \"" << name << "\" not defined";
		if (pos)
			errorstream << " at position (" << pos->X << "," << pos->Y << "," << pos->Z << ")";
		errorstream << std::endl;
		push_core_field(L, "nodedef_default");
		if (!lua_istable(L, -1)) {
			lua_pop(L, 1);
			throw LuaError(std::string("core.nodedef_default is not a table (standing in for "
					"the undefined \"") + name + "\" in " + callback + ")");
		}
	}
	setOriginFromTableRaw(-1, "getItemCallback");

	lua_pushstring(L, callback);
	lua_rawget(L, -2);
	lua_remove(L, -2); // the definition
	if (lua_isfunction(L, -1))
		return true;
	if (!lua_isnil(L, -1)) {
		errorstream << "Item \"" << name << "\" callback \"" << callback
				<< "\" is not a function" << std::endl;
	}
	lua_pop(L, 1);
	return false;
}

u16 ScriptApiItem::item_OnDrop(const ItemStack &stack, ServerActiveObject *dropper, v3f pos)
{
	SCRIPT_CALL_PROLOGUE;
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int error_handler = lua_gettop(L);
	if (!getItemCallback(stack.name.c_str(), "on_drop"))
		return stack.count;
	LuaItemStack::create(L, stack);
	if (dropper)
		objectrefGetOrCreate(L, dropper);
	else
		lua_pushnil(L);
	pushFloatPos(L, pos);
	scriptError(lua_pcall(L, 3, 1, error_handler), "item_OnDrop");
	if (lua_isnil(L, -1))
		return stack.count;
	return read_returned(L, getGameDef(), "item_OnDrop", stack.name).count;
}

bool ScriptApiItem::runUseCallback(std::optional<ItemStack> &item, ServerActiveObject *object,
		const PointedThing &pointed, const char *field, const char *label,
		bool nil_when_absent)
{
	SCRIPT_CALL_PROLOGUE;
	sanity_check(item.has_value());
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int error_handler = lua_gettop(L);
	const std::string name = item->name;
	if (!getItemCallback(name.c_str(), field))
		return false;
	LuaItemStack::create(L, *item);
	if (object || !nil_when_absent)
		objectrefGetOrCreate(L, object);
	else
		lua_pushnil(L);
	push_pointed_thing(L, pointed);
	scriptError(lua_pcall(L, 3, 1, error_handler), label);
	if (lua_isnil(L, -1))
		item.reset();
	else
		item = read_returned(L, getGameDef(), label, name);
	return true;
}

bool ScriptApiItem::item_OnPlace(std::optional<ItemStack> &item, ServerActiveObject *placer,
		const PointedThing &pointed)
{
	return runUseCallback(item, placer, pointed, "on_place", "item_OnPlace", true);
}

bool ScriptApiItem::item_OnUse(std::optional<ItemStack> &item, ServerActiveObject *user,
		const PointedThing &pointed)
{
	return runUseCallback(item, user, pointed, "on_use", "item_OnUse", false);
}

bool ScriptApiItem::item_OnSecondaryUse(std::optional<ItemStack> &item,
		ServerActiveObject *user, const PointedThing &pointed)
{
	return runUseCallback(item, user, pointed, "on_secondary_use", "item_OnSecondaryUse",
			false);
}

bool ScriptApiItem::runCraftHook(ItemStack &item, ServerActiveObject *user,
		const InventoryList *old_craft_grid, const InventoryLocation &craft_inv,
		const char *field, const char *label)
{
	SCRIPT_CALL_PROLOGUE;
	sanity_check(old_craft_grid);
	lua_rawgeti(L, LUA_REGISTRYINDEX, REGISTRY_ERROR_HANDLER);
	const int error_handler = lua_gettop(L);
	lua_getglobal(L, "core");
	lua_getfield(L, -1, field);
	lua_remove(L, -2);

	LuaItemStack::create(L, item);
	objectrefGetOrCreate(L, user);
	const u32 size = old_craft_grid->getSize();
	lua_createtable(L, (int)size, 0);
	for (u32 i = 0; i < size; i++) {
		LuaItemStack::create(L, old_craft_grid->getItem(i));
		lua_rawseti(L, -2, (int)i + 1);
	}
	InvRef::create(L, craft_inv);
	scriptError(lua_pcall(L, 4, 1, error_handler), label);
	if (!lua_isnil(L, -1))
		item = read_returned(L, getGameDef(), label, item.name);
	return true;
}

bool ScriptApiItem::item_CraftPredict(ItemStack &item, ServerActiveObject *user,
		const InventoryList *old_craft_grid, const InventoryLocation &craft_inv)
{
	return runCraftHook(item, user, old_craft_grid, craft_inv, "craft_predict",
			"item_CraftPredict");
}

bool ScriptApiItem::item_OnCraft(ItemStack &item, ServerActiveObject *user,
		const InventoryList *old_craft_grid, const InventoryLocation &craft_inv)
{
	return runCraftHook(item, user, old_craft_grid, craft_inv, "on_craft", "item_OnCraft");
}
