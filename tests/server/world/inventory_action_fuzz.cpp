// InventoryAction::deSerialize on what a hostile client may send, and the
// action applied: reading gives an action, null or SerializationError; the
// action prints back to a line that reads the same; applying it changes no
// slot outside the ones it names and leaves no list locked.
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "server/world/inventory_action.h"
#include "tests/support/action_doubles.h"
#include "tests/support/fuzz.h"
#include "tests/support/fuzz_stream.h"
#include "tests/support/inventory_manager_double.h"
#include "tests/support/test_gamedef.h"
#include "world/items/craftdef.h"
#include "world/items/inventory.h"

namespace
{

// The slots a finished action may have changed: "location list" for a
// whole list, or with " slot" for one slot.
bool mayChange(const InventoryAction &action, const std::string &loc, const std::string &list,
		u32 slot)
{
	// The client's own inventory is alice's.
	auto at = [&](const InventoryLocation &l) {
		return l.dump() == loc ||
				(l.type == InventoryLocation::CURRENT_PLAYER && loc == "player:alice");
	};
	auto slotOf = [&](const InventoryLocation &l, const std::string &name, s16 i) {
		return at(l) && name == list && (s32)slot == i;
	};
	switch (action.getType()) {
	case IACTION_MOVE: {
		const auto &m = static_cast<const IMoveAction &>(action);
		if (m.move_somewhere)
			return slotOf(m.from_inv, m.from_list, m.from_i) || (at(m.to_inv) && m.to_list == list);
		return slotOf(m.from_inv, m.from_list, m.from_i) || slotOf(m.to_inv, m.to_list, m.to_i);
	}
	case IACTION_DROP: {
		const auto &d = static_cast<const IDropAction &>(action);
		return slotOf(d.from_inv, d.from_list, d.from_i);
	}
	case IACTION_CRAFT: {
		const auto &c = static_cast<const ICraftAction &>(action);
		return at(c.craft_inv) && (list == "craft" || list == "craftresult" || list == "main");
	}
	}
	return true;
}

struct World
{
	World() : env(&script), player(&env, v3f(0, 0, 0), "alice")
	{
		vxtest::register_test_items(gamedef.idef());
		gamedef.cdef()->registerCraft(std::make_unique<CraftDefinitionShapeless>("test:stone",
				std::vector<std::string>{"test:water_bucket"},
				CraftReplacements({{"test:water_bucket", "test:empty_bucket"}})), &gamedef);
		gamedef.cdef()->initHashes(&gamedef);
		script.answer["item_OnDrop"] = [](int) { return 0; };
		const char *const text =
				"List main 4\nWidth 0\nItem test:soil 50\nItem test:soil 99\nEmpty\n"
				"Item test:coal 3\nEndInventoryList\n"
				"List craft 4\nWidth 2\nItem test:water_bucket 5\nEmpty\nEmpty\nEmpty\n"
				"EndInventoryList\n"
				"List craftresult 1\nWidth 0\nEmpty\nEndInventoryList\nEndInventory\n";
		for (const char *loc : {"player:alice", "nodemeta:0,0,0", "detached:a"}) {
			auto &inv = inventories[loc];
			inv = std::make_unique<Inventory>(gamedef.idef());
			std::istringstream is(text);
			inv->deSerialize(is);
			mgr.add(loc, inv.get());
		}
		mgr.add("current_player", inventories["player:alice"].get());
	}

	std::map<std::string, std::string> snapshot() const
	{
		std::map<std::string, std::string> out;
		for (const auto &inv : inventories) {
			for (const auto &l : inv.second->getLists()) {
				for (u32 i = 0; i < l->getSize(); i++) {
					out[inv.first + " " + l->getName() + " " + std::to_string(i)] =
							l->getItem(i).getItemString();
				}
			}
		}
		return out;
	}

	vxtest::TestGameDef gamedef;
	vxtest::ScriptHooksDouble script;
	ServerEnvironment env;
	vxtest::TestSAO player;
	vxtest::InventoryManagerDouble mgr;
	std::map<std::string, std::unique_ptr<Inventory>> inventories;
};

void check(bool ok, const char *what)
{
	if (!ok)
		throw std::logic_error(what);
}

} // namespace

VX_FUZZ_TARGET(inventory_action)
{
	return vxtest::fuzz_stream(data, size, [](std::istream &is) {
		const auto action = InventoryAction::deSerialize(is);
		if (!action)
			return;

		std::ostringstream printed;
		action->serialize(printed);
		std::istringstream again(printed.str());
		const auto reread = InventoryAction::deSerialize(again);
		check(reread != nullptr, "printed action does not read back");
		std::ostringstream reprinted;
		reread->serialize(reprinted);
		check(reprinted.str() == printed.str(), "printed action reads back differently");

		World world;
		const auto before = world.snapshot();
		action->apply(&world.mgr, &world.player, &world.gamedef);
		action->clientApply(&world.mgr, &world.gamedef);
		for (const auto &slot : world.snapshot()) {
			if (slot.second == before.at(slot.first))
				continue;
			std::istringstream key(slot.first);
			std::string loc, list;
			u32 index;
			key >> loc >> list >> index;
			check(mayChange(*action, loc, list, index), "a slot outside the action changed");
		}
		for (const auto &inv : world.inventories) {
			for (const auto &l : inv.second->getLists())
				l->checkResizeLock();
		}
	});
}
