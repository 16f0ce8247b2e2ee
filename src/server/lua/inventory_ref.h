// Inventory references: "InvRef" userdata naming a player's, a node's or a
// detached inventory by its location and finding it anew at every call, so
// a reference outlives what it names without dangling. ModApiInventory
// makes references from location tables and creates and removes detached
// inventories.
#pragma once

#include "script/lua/mod_api_base.h"
#include "world/items/inventory_manager.h"

class Inventory;
class InventoryList;

class InvRef : public ModApiBase
{
public:
	static constexpr const char *className = "InvRef";

	explicit InvRef(const InventoryLocation &loc) : m_loc(loc) {}

	const InventoryLocation &getLocation() const { return m_loc; }

	// Pushes a new reference holding a copy of the location.
	static void create(lua_State *L, const InventoryLocation &loc);
	static void Register(lua_State *L);

	// The reference at the index; the standard argument error for another
	// value, "Object of type InvRef has been deleted already" after __gc.
	static InvRef *checkObject(lua_State *L, int narg);

	// The inventory the reference names now, and a list of it; null when
	// either is missing.
	static Inventory *getinv(lua_State *L, const InvRef *ref);
	static InventoryList *getlist(lua_State *L, const InvRef *ref, const char *listname);
	static void reportInventoryChange(lua_State *L, const InvRef *ref);

private:
	InventoryLocation m_loc;
};

class ModApiInventory : public ModApiBase
{
public:
	static void Initialize(lua_State *L, int top);
};
