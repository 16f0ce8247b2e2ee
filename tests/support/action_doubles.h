// Stand-ins for what inventory actions and crafting talk to on the server:
// the game's script callbacks (answers set per case, every call recorded
// with the lock state of the lists a test watches), a rollback recorder, an
// acting object with a description and a position, and a small item world.
//
//   vxtest::ScriptHooksDouble script;
//   ServerEnvironment env(&script);
//   vxtest::TestSAO player(&env, v3f(10, 20, 30), "alice");
//   script.answer["player_inventory_AllowTake"] = [](int) { return 3; };
//   script.watch(list);
//   ...action.apply(&mgr, &player, &gamedef)...
//   EXPECT_EQ(script.calls[0].hook, "player_inventory_AllowTake");
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/system/exceptions.h"
#include "server/lua/server_scripting.h"
#include "server/world/inventory_action.h"
#include "server/world/serverenvironment.h"
#include "world/common/serveractiveobject.h"
#include "world/items/inventory.h"
#include "world/items/itemdef.h"
#include "world/map/rollback_interface.h"

namespace vxtest
{

// Items for action and crafting tests:
//   test:soil, test:stone      nodes, stack_max 99
//   test:stick                 craft item, stack_max 99, groups stick, wooden
//   test:plank                 craft item, groups wood, wooden (rating -1)
//   test:coal                  craft item, groups coal
//   test:water_bucket          craft item, stack_max 99
//   test:empty_bucket          craft item, stack_max 99
//   test:pick, test:axe, test:hoe  tools; axe disable_repair 1, hoe 2
//   test:dirt                  alias of test:soil
inline void register_test_items(IWritableItemDefManager *idef)
{
	auto item = [&](const char *name, ItemType type, u16 stack_max, ItemGroupList groups) {
		ItemDefinition def;
		def.name = name;
		def.type = type;
		def.stack_max = stack_max;
		def.groups = std::move(groups);
		idef->registerItem(def);
	};
	item("test:soil", ITEM_NODE, 99, {});
	item("test:stone", ITEM_NODE, 99, {});
	item("test:stick", ITEM_CRAFT, 99, {{"stick", 1}, {"wooden", 1}});
	item("test:plank", ITEM_CRAFT, 99, {{"wood", 1}, {"wooden", -1}});
	item("test:coal", ITEM_CRAFT, 99, {{"coal", 1}});
	item("test:water_bucket", ITEM_CRAFT, 99, {});
	item("test:empty_bucket", ITEM_CRAFT, 99, {});
	item("test:pick", ITEM_TOOL, 1, {});
	item("test:axe", ITEM_TOOL, 1, {{"disable_repair", 1}});
	item("test:hoe", ITEM_TOOL, 1, {{"disable_repair", 2}});
	idef->registerAlias("test:dirt", "test:soil");
}

// An acting object: what the actions read of it.
class TestSAO : public ServerActiveObject
{
public:
	TestSAO(ServerEnvironment *env, v3f pos, std::string description) :
		ServerActiveObject(env, pos), m_description(std::move(description))
	{}

	std::string getDescription() override { return m_description; }
	u8 getType() const override { return 0; }
	void getStaticData(std::string *result) const override { result->clear(); }
	bool getCollisionBox(core::aabbox3d<f32> *) const override { return false; }
	bool collideWithObjects() const override { return false; }
	ServerActiveObject *getParent() const override { return nullptr; }

private:
	std::string m_description;
};

class RollbackRecorder : public IRollbackManager
{
public:
	void reportAction(const RollbackAction &action) override { actions.push_back(action); }
	std::string getActor() override { return m_actor; }
	bool isActorGuess() override { return false; }
	void setActor(const std::string &actor, bool) override { m_actor = actor; }
	std::string getSuspect(v3s16, float, float) override { return ""; }
	// A recorder keeps no store to query.
	void flush() override {}
	std::list<RollbackAction> getNodeActors(v3s16, int, s64, int) override { return {}; }
	std::list<RollbackAction> getRevertActions(const std::string &, s64) override
	{
		return {};
	}

	// "-" or "+", location, list, index and item string of each record.
	std::vector<std::string> records() const
	{
		std::vector<std::string> out;
		for (const RollbackAction &a : actions) {
			std::ostringstream os;
			os << (a.inventory_add ? "+ " : "- ") << a.inventory_location << " "
			   << a.inventory_list << " " << a.inventory_index << " "
			   << a.inventory_stack.getItemString();
			out.push_back(os.str());
		}
		return out;
	}

	std::vector<RollbackAction> actions;

private:
	std::string m_actor;
};

class ScriptHooksDouble : public ServerScripting
{
public:
	ScriptHooksDouble() : ScriptApiBase(ScriptingType::Server) {}

	struct Call
	{
		std::string hook;
		// "from_list[from_i]>to_list[to_i] n" for inventory hooks, with n the
		// offered count or item string; the item string for item hooks.
		std::string detail;
		// Per watched list, whether its resize lock was held.
		std::vector<bool> locked;
	};

	// The answer of an allow hook (or the count item_OnDrop gives back) for
	// the offered count; a hook without an entry answers as a script
	// without that callback would. An answer may also throw, or change
	// the inventories as a script could.
	std::map<std::string, std::function<int(int offered)>> answer;
	// Replace the item of the craft hooks; none: left as it is.
	std::function<void(ItemStack &)> craft_predict;
	std::function<void(ItemStack &)> on_craft;

	std::vector<Call> calls;
	// Off: calls are answered but not recorded (for benchmarks).
	bool record = true;

	void watch(InventoryList *list) { m_watched.push_back(list); }

	std::vector<std::string> hooks() const
	{
		std::vector<std::string> out;
		for (const Call &c : calls)
			out.push_back(c.hook);
		return out;
	}
	// "hook detail" per call.
	std::vector<std::string> hooksWithDetails() const
	{
		std::vector<std::string> out;
		for (const Call &c : calls)
			out.push_back(c.hook + " " + c.detail);
		return out;
	}

#define VX_INVENTORY_HOOKS(family)                                                  \
	int family##_inventory_AllowMove(const MoveAction &ma, int count,                \
			ServerActiveObject *) override                                          \
	{                                                                               \
		return allow(#family "_inventory_AllowMove", ma, count, nullptr);               \
	}                                                                               \
	int family##_inventory_AllowPut(const MoveAction &ma, const ItemStack &stack,     \
			ServerActiveObject *) override                                          \
	{                                                                               \
		return allow(#family "_inventory_AllowPut", ma, stack.count, &stack);            \
	}                                                                               \
	int family##_inventory_AllowTake(const MoveAction &ma, const ItemStack &stack,    \
			ServerActiveObject *) override                                          \
	{                                                                               \
		return allow(#family "_inventory_AllowTake", ma, stack.count, &stack);           \
	}                                                                               \
	void family##_inventory_OnMove(const MoveAction &ma, int count, ServerActiveObject *) \
			override                                                                \
	{                                                                               \
		allow(#family "_inventory_OnMove", ma, count, nullptr);                      \
	}                                                                               \
	void family##_inventory_OnPut(const MoveAction &ma, const ItemStack &stack,       \
			ServerActiveObject *) override                                          \
	{                                                                               \
		allow(#family "_inventory_OnPut", ma, stack.count, &stack);                 \
	}                                                                               \
	void family##_inventory_OnTake(const MoveAction &ma, const ItemStack &stack,      \
			ServerActiveObject *) override                                          \
	{                                                                               \
		allow(#family "_inventory_OnTake", ma, stack.count, &stack);                \
	}

	VX_INVENTORY_HOOKS(player)
	VX_INVENTORY_HOOKS(nodemeta)
	VX_INVENTORY_HOOKS(detached)
#undef VX_INVENTORY_HOOKS

	u16 item_OnDrop(const ItemStack &stack, ServerActiveObject *, v3f pos) override
	{
		drop_positions.push_back(pos);
		return (u16)call("item_OnDrop", record ? stack.getItemString() : "", stack.count);
	}
	bool item_CraftPredict(ItemStack &item, ServerActiveObject *, const InventoryList *,
			const InventoryLocation &) override
	{
		call("item_CraftPredict", record ? item.getItemString() : "", item.count);
		if (craft_predict)
			craft_predict(item);
		return true;
	}
	bool item_OnCraft(ItemStack &item, ServerActiveObject *, const InventoryList *old_grid,
			const InventoryLocation &) override
	{
		call("item_OnCraft", record ? item.getItemString() : "", item.count);
		old_grids.push_back(old_grid ? old_grid->getUsedSlots() : 0);
		if (on_craft)
			on_craft(item);
		return true;
	}

	// Where item_OnDrop was asked to drop, and the used slots of the grids
	// item_OnCraft saw.
	std::vector<v3f> drop_positions;
	std::vector<u32> old_grids;

private:
	int allow(const char *hook, const MoveAction &ma, int offered, const ItemStack *stack)
	{
		if (!record)
			return answerFor(hook, offered);
		std::ostringstream os;
		os << ma.from_list << "[" << ma.from_i << "]>" << ma.to_list << "[" << ma.to_i << "] ";
		if (stack)
			os << stack->getItemString();
		else
			os << offered;
		return call(hook, os.str(), offered);
	}

	int call(const char *hook, const std::string &detail, int offered)
	{
		if (!record)
			return answerFor(hook, offered);
		Call c{hook, detail, {}};
		for (InventoryList *list : m_watched) {
			bool locked = false;
			try {
				list->checkResizeLock();
			} catch (const BaseException &) {
				locked = true;
			}
			c.locked.push_back(locked);
		}
		calls.push_back(c);
		return answerFor(hook, offered);
	}

	int answerFor(const char *hook, int offered)
	{
		const auto it = answer.find(hook);
		return it == answer.end() ? offered : it->second(offered);
	}

	std::vector<InventoryList *> m_watched;
};

} // namespace vxtest
