// The records of the rollback recorder and the interface through which the
// map reports node changes to it. The recorder itself lives with the server
// environment; the map only reports, and only when a recorder exists.
#pragma once

#include <list>
#include <string>

#include "base/system/types.h"
#include "world/items/inventory.h"

class Map;
class IGameDef;
class InventoryManager;

// The node at a position, as the rollback log keeps it: by name, so the
// record survives a change of content ids.
struct RollbackNode
{
	std::string name;
	int param1 = 0;
	int param2 = 0;
	// The node's metadata in its disk form; empty when it has none.
	std::string meta;

	RollbackNode() = default;
	// A snapshot of the map's node at p. Built with the recorder.
	RollbackNode(Map *map, v3s16 p, IGameDef *gamedef);

	bool operator==(const RollbackNode &other) const
	{
		return name == other.name && param1 == other.param1 &&
				param2 == other.param2 && meta == other.meta;
	}
	bool operator!=(const RollbackNode &other) const { return !(*this == other); }
};

// One recorded change; the recorder fills in the actor and the time.
struct RollbackAction
{
	enum Type
	{
		TYPE_NOTHING,
		TYPE_SET_NODE,
		TYPE_MODIFY_INVENTORY_STACK,
	} type = TYPE_NOTHING;

	u64 unix_time = 0;
	std::string actor;
	bool actor_is_guess = false;

	// A node change.
	v3s16 p;
	RollbackNode n_old;
	RollbackNode n_new;

	// An inventory change: the location in its string form.
	std::string inventory_location;
	std::string inventory_list;
	u32 inventory_index = 0;
	bool inventory_add = false;
	ItemStack inventory_stack;

	void setSetNode(v3s16 p_, const RollbackNode &n_old_, const RollbackNode &n_new_)
	{
		type = TYPE_SET_NODE;
		p = p_;
		n_old = n_old_;
		n_new = n_new_;
	}

	void setModifyInventoryStack(const std::string &location, const std::string &list,
			u32 index, bool add, const ItemStack &stack)
	{
		type = TYPE_MODIFY_INVENTORY_STACK;
		inventory_location = location;
		inventory_list = list;
		inventory_index = index;
		inventory_add = add;
		inventory_stack = stack;
	}

	// Worth keeping: every inventory change; a node change unless nothing
	// but the light (param1) differs.
	bool isImportant() const;
	// The node a change happened at: a node change's position or a node
	// inventory's; false for other inventories.
	bool getPosition(v3s16 *dst) const;
	// One line for logs and the revert report.
	std::string toString() const;
	// Undoes the change if the world still holds its result; false (and
	// nothing changed) when it does not or the change cannot be undone.
	bool applyRevert(Map *map, InventoryManager *imgr, IGameDef *gamedef) const;
};

class IRollbackManager
{
public:
	virtual void reportAction(const RollbackAction &action) = 0;
	virtual std::string getActor() = 0;
	virtual bool isActorGuess() = 0;
	virtual void setActor(const std::string &actor, bool is_guess) = 0;
	// The actor suspected of a change near p: the latest actor at least
	// that near within how_far_s seconds, else the nearest; empty when none.
	virtual std::string getSuspect(v3s16 p, float nearness_shortcut,
			float how_far_s) = 0;
	virtual ~IRollbackManager() = default;
	// Writes what is buffered to the store.
	virtual void flush() = 0;
	// Changes within range nodes of pos (on every axis) in the last
	// `seconds`, newest first, at most limit.
	virtual std::list<RollbackAction> getNodeActors(v3s16 pos, int range, s64 seconds,
			int limit) = 0;
	// An actor's changes (everyone's for "") in the last `seconds`, newest
	// first.
	virtual std::list<RollbackAction> getRevertActions(const std::string &actor,
			s64 seconds) = 0;
};

// Makes an actor current for a scope and restores the previous one after.
class RollbackScopeActor
{
public:
	RollbackScopeActor(IRollbackManager *rollback, const std::string &actor,
			bool is_guess = false) :
		m_rollback(rollback)
	{
		if (!m_rollback)
			return;
		m_old_actor = m_rollback->getActor();
		m_old_actor_guess = m_rollback->isActorGuess();
		m_rollback->setActor(actor, is_guess);
	}
	~RollbackScopeActor()
	{
		if (m_rollback)
			m_rollback->setActor(m_old_actor, m_old_actor_guess);
	}
	RollbackScopeActor(const RollbackScopeActor &) = delete;
	RollbackScopeActor &operator=(const RollbackScopeActor &) = delete;

private:
	IRollbackManager *m_rollback;
	std::string m_old_actor;
	bool m_old_actor_guess = false;
};
