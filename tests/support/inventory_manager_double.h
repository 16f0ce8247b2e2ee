// An InventoryManager for tests until the server's and the client's
// implementations exist: a table from location strings to inventories, and
// a record of what it was told.
//
//   vxtest::InventoryManagerDouble mgr;
//   mgr.add("player:alice", &alice_inventory);
//   ...action under test with &mgr...
//   EXPECT_EQ(mgr.modified, (std::vector<std::string>{"player:alice"}));
#pragma once

#include <map>
#include <string>
#include <vector>

#include "world/items/inventory_manager.h"

namespace vxtest
{

class InventoryManagerDouble : public InventoryManager
{
public:
	void add(const std::string &location, Inventory *inventory)
	{
		m_inventories[location] = inventory;
	}

	// Null for locations not in the table, UNDEFINED and CURRENT_PLAYER
	// included unless a test adds them.
	Inventory *getInventory(const InventoryLocation &loc) override
	{
		const auto it = m_inventories.find(loc.dump());
		return it == m_inventories.end() ? nullptr : it->second;
	}

	void setInventoryModified(const InventoryLocation &loc) override
	{
		modified.push_back(loc.dump());
	}

	void inventoryAction(InventoryAction *a) override { actions.push_back(a); }

	std::vector<std::string> modified;
	std::vector<InventoryAction *> actions;

private:
	std::map<std::string, Inventory *> m_inventories;
};

} // namespace vxtest
