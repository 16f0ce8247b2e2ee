// Inventory locations: their text form in both directions and equality;
// the inventory manager interface and its test double.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/system/exceptions.h"
#include "tests/support/inventory_manager_double.h"
#include "tests/support/log_capture.h"
#include "world/items/inventory.h"
#include "world/items/inventory_manager.h"

TEST(InventoryLocation, ReadingTable)
{
	using T = InventoryLocation;
	const struct
	{
		std::string text;
		T::Type type;
		std::string name;
		v3s16 p;
		std::string written;
	} cases[] = {
		{"undefined", T::UNDEFINED, "", v3s16(), "undefined"},
		{"current_player", T::CURRENT_PLAYER, "", v3s16(), "current_player"},
		{"current_player:xyz", T::CURRENT_PLAYER, "", v3s16(), "current_player"},
		{"player:alice", T::PLAYER, "alice", v3s16(), "player:alice"},
		{"player:", T::PLAYER, "", v3s16(), "player:"},
		{"player:a:b c", T::PLAYER, "a:b c", v3s16(), "player:a:b c"},
		{"detached:my inv", T::DETACHED, "my inv", v3s16(), "detached:my inv"},
		{"detached:first\nsecond", T::DETACHED, "first", v3s16(), "detached:first"},
		{"nodemeta:1,-2,3", T::NODEMETA, "", v3s16(1, -2, 3), "nodemeta:1,-2,3"},
		{"nodemeta:5", T::NODEMETA, "", v3s16(5, 0, 0), "nodemeta:5,0,0"},
		{"nodemeta:70000,0,0", T::NODEMETA, "", v3s16(4464, 0, 0), "nodemeta:4464,0,0"},
		{"nodemeta:x,,7 z,9", T::NODEMETA, "", v3s16(0, 0, 7), "nodemeta:0,0,7"},
		{"nodemeta:-32768,32767,-1", T::NODEMETA, "", v3s16(-32768, 32767, -1),
			"nodemeta:-32768,32767,-1"},
		{"nodemeta:", T::NODEMETA, "", v3s16(), "nodemeta:0,0,0"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.text);
		InventoryLocation loc;
		loc.deSerialize(c.text);
		EXPECT_EQ(loc.type, c.type);
		if (c.type == T::PLAYER || c.type == T::DETACHED)
			EXPECT_EQ(loc.name, c.name);
		EXPECT_EQ(loc.p, c.p);
		EXPECT_EQ(loc.dump(), c.written);
	}
}

TEST(InventoryLocation, UnknownKindsAreRefused)
{
	for (const std::string text : {"chest:1,2,3", "", "Player:x", "nodemeta2:1,2,3"}) {
		SCOPED_TRACE(text);
		vxtest::LogCapture info(LL_INFO);
		InventoryLocation loc;
		loc.setPlayer("kept");
		try {
			loc.deSerialize(text);
			ADD_FAILURE() << "read";
		} catch (const SerializationError &e) {
			EXPECT_STREQ(e.what(), "Unknown InventoryLocation type");
		}
		EXPECT_EQ(loc.dump(), "player:kept");
		const std::string kind = text.substr(0, text.find(':'));
		EXPECT_EQ(info.lines(), (std::vector<std::string>{
				"Unknown InventoryLocation type=\"" + kind + "\""}));
	}
}

TEST(InventoryLocation, Equality)
{
	InventoryLocation undefined, current, alice, alice2, bob, node, node2, detached_alice;
	current.setCurrentPlayer();
	alice.setPlayer("alice");
	alice2.setPlayer("alice");
	bob.setPlayer("bob");
	node.setNodeMeta(v3s16(1, 2, 3));
	node2.setNodeMeta(v3s16(1, 2, 3));
	detached_alice.setDetached("alice");
	InventoryLocation other_current;
	other_current.setCurrentPlayer();

	EXPECT_FALSE(undefined == undefined);
	EXPECT_TRUE(current == other_current);
	EXPECT_TRUE(alice == alice2);
	EXPECT_FALSE(alice == bob);
	EXPECT_TRUE(node == node2);
	EXPECT_FALSE(alice == detached_alice);
	EXPECT_TRUE(alice != detached_alice);
	node2.setNodeMeta(v3s16(1, 2, 4));
	EXPECT_FALSE(node == node2);
}

namespace
{

class OnlyGetInventory : public InventoryManager
{
public:
	Inventory *getInventory(const InventoryLocation &) override { return nullptr; }
};

} // namespace

TEST(InventoryManager, DefaultsIgnoreChangesAndActions)
{
	OnlyGetInventory mgr;
	InventoryLocation loc;
	loc.setPlayer("alice");
	mgr.setInventoryModified(loc);
	mgr.inventoryAction(nullptr);
	EXPECT_EQ(mgr.getInventory(loc), nullptr);

	Inventory inv(nullptr);
	vxtest::InventoryManagerDouble table;
	table.add("player:alice", &inv);
	EXPECT_EQ(table.getInventory(loc), &inv);
	loc.setPlayer("bob");
	EXPECT_EQ(table.getInventory(loc), nullptr);
	table.setInventoryModified(loc);
	EXPECT_EQ(table.modified, (std::vector<std::string>{"player:bob"}));
}
