// Loading block modifiers: game rules that run once on the nodes of given
// kinds when a block becomes active, either on the blocks that have not
// been active since the rule first appeared in the world (to convert old
// content after a game update) or on every activation.
//
// The manager remembers when each rule was introduced into the world. The
// environment stores that as a string in its metadata, one "name~time;"
// entry per rule, and hands it back at start-up.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/system/types.h"
#include "world/nodes/mapnode.h"

class IGameDef;
class MapBlock;
class ServerEnvironment;

// A rule as a mod defines it. The scripting layer fills it from the mod's
// Lua table; tests implement trigger in C++.
class LoadingBlockModifierDef
{
public:
	LoadingBlockModifierDef() = default;
	virtual ~LoadingBlockModifierDef() = default;
	LoadingBlockModifierDef(const LoadingBlockModifierDef &) = delete;
	LoadingBlockModifierDef &operator=(const LoadingBlockModifierDef &) = delete;

	// Gets the positions (relative to the block, 0 to 15 on each axis) of
	// the nodes it acts on and the seconds since the block was last active.
	virtual void trigger(ServerEnvironment *env, MapBlock *block,
			const std::unordered_set<v3s16> &positions, float dtime_s)
	{}

	// Node names or "group:<name>" entries.
	std::vector<std::string> trigger_contents;
	// Letters a-z, digits, "_" and ":"; a leading ":" is dropped when the
	// rule is registered.
	std::string name;
	bool run_at_every_load = false;
};

// The rules introduced at one time, found from a node's content.
class LBMContentMapping
{
public:
	using LBMList = std::vector<LoadingBlockModifierDef *>;

	// Takes the rule. Node names without a definition get ids of their own
	// from the game, so that a rule can convert the nodes of a mod that is
	// gone; a name that can get none is dropped with a warning. Adding one
	// rule twice ends the process.
	void addLBM(LoadingBlockModifierDef *lbm_def, IGameDef *gamedef);
	// The rules acting on c in the order they were added; null when none.
	const LBMList *lookup(content_t c) const;
	// In the order they were added.
	const std::vector<std::unique_ptr<LoadingBlockModifierDef>> &getDefs() const
	{
		return m_defs;
	}
	bool empty() const { return m_defs.empty(); }

private:
	std::vector<std::unique_ptr<LoadingBlockModifierDef>> m_defs;
	std::unordered_map<content_t, LBMList> m_by_content;
};

class LBMManager
{
public:
	// The introduction time of the rules that run at every load.
	static constexpr u32 EVERY_LOAD = 0xFFFFFFFF;

	LBMManager() = default;
	LBMManager(const LBMManager &) = delete;
	LBMManager &operator=(const LBMManager &) = delete;

	// Takes the rule, also when it is refused. Throws ModError for a name
	// outside [a-z0-9_:]; a later rule of a name replaces (and destroys)
	// the earlier one. Ends the process once the introduction times are
	// loaded.
	void addLBMDef(LoadingBlockModifierDef *lbm_def);

	// Ends registration: every rule keeps the time stored for it, and one
	// that is new (or stored with a time after now) is introduced at now.
	// Throws SerializationError for a malformed entry and then changes
	// nothing.
	void loadIntroductionTimes(const std::string &times, IGameDef *gamedef, u32 now);
	// The string to store: the rules by time, except those run at every
	// load.
	std::string createIntroductionTimesString();

	// Runs on a block that has just become active the rules introduced at
	// or after its timestamp (the game time it was last active), each on
	// the nodes it acts on. dtime_s is the time since then. An action that
	// detaches the block from the map stops the run.
	void applyLBMs(ServerEnvironment *env, MapBlock *block, u32 stamp, float dtime_s);

	bool isReady() const { return m_ready_for_queries; }
	// Every rule the manager holds, registered or introduced.
	std::vector<const LoadingBlockModifierDef *> getDefs() const;

private:
	bool m_ready_for_queries = false;
	// Registered rules in registration order, until loadIntroductionTimes
	// hands them to the mappings; names index them.
	std::vector<std::unique_ptr<LoadingBlockModifierDef>> m_defs;
	std::unordered_map<std::string, size_t> m_defs_by_name;
	std::map<u32, LBMContentMapping> m_mappings_by_time;
};
