// Active block modifiers: game rules that act, every so many seconds, on
// the nodes of given kinds in the active blocks, each with a chance of one
// in so many and only where certain neighbours are (or are not) near.
//
// The environment keeps one ABMWithState per registered modifier for the
// server's life. For each pass it builds an ABMHandler, which resolves the
// modifiers that are due into content ids, and applies it block by block
// until its time budget is spent.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/system/types.h"
#include "world/nodes/mapnode.h"

class MapBlock;
class ServerEnvironment;
class ServerMap;

// A modifier as a mod defines it. The scripting layer implements it over
// the mod's Lua table; tests implement it in C++.
class ActiveBlockModifier
{
public:
	ActiveBlockModifier() = default;
	virtual ~ActiveBlockModifier() = default;
	ActiveBlockModifier(const ActiveBlockModifier &) = delete;
	ActiveBlockModifier &operator=(const ActiveBlockModifier &) = delete;

	// Node names or "group:<name>" entries.
	virtual std::vector<std::string> getTriggerContents() const = 0;
	// At least one of the 26 neighbours must be one of these; empty: no
	// condition.
	virtual std::vector<std::string> getRequiredNeighbors() const = 0;
	// None of the 26 neighbours may be one of these; empty: no condition.
	virtual std::vector<std::string> getWithoutNeighbors() const = 0;
	// Seconds between passes.
	virtual float getTriggerInterval() = 0;
	// One matching node in this many is acted on per pass; 0 acts as 1.
	virtual u32 getTriggerChance() = 0;
	// Scale the chance to the time that actually passed.
	virtual bool getSimpleCatchUp() = 0;
	// The node y range acted on, both ends included.
	virtual s16 getMinY() = 0;
	virtual s16 getMaxY() = 0;

	// Both run for every node acted on, the short form first.
	virtual void trigger(ServerEnvironment *env, v3s16 p, MapNode n) {}
	virtual void trigger(ServerEnvironment *env, v3s16 p, MapNode n, u32 active_object_count,
			u32 active_object_count_wider)
	{}
};

// A registered modifier with the seconds gathered towards its next pass.
struct ABMWithState
{
	// Starts the timer at a random whole number of seconds within about
	// half an interval (at most a minute) either side of zero, drawn from
	// the global generator, so that modifiers registered together do not
	// all come due in the same pass.
	explicit ABMWithState(ActiveBlockModifier *abm);

	// Not owned.
	ActiveBlockModifier *modifier;
	float interval_timer;
};

// One due modifier, resolved to content ids for one pass.
struct ActiveABM
{
	ActiveBlockModifier *modifier = nullptr;
	// Sorted ascending, without duplicates.
	std::vector<content_t> neighbors;
	std::vector<content_t> without_neighbors;
	// The effective chance of this pass, at least 1.
	u32 chance = 1;
	s16 min_y = 0;
	s16 max_y = 0;
};

// The modifiers due in one pass, found from a node's content with one
// index operation.
class ABMHandler
{
public:
	// Advances the timers by dtime_s (when use_timers) and collects the
	// modifiers that are due. Below a millisecond nothing is due.
	ABMHandler(std::vector<ABMWithState> &abms, float dtime_s, ServerEnvironment *env,
			bool use_timers);
	~ABMHandler();
	ABMHandler(const ABMHandler &) = delete;
	ABMHandler &operator=(const ABMHandler &) = delete;

	// The objects of the block (active ones only), and in wider those of
	// the 27 blocks around it (stored and active), scaled up for the
	// blocks that are not in memory.
	static u32 countObjects(MapBlock *block, ServerMap *map, u32 &active_object_count_wider);

	// Runs the due modifiers over the block's nodes. The counters are
	// raised, never reset. Stops when an action detaches the block from
	// the map.
	void apply(MapBlock *block, int &blocks_scanned, int &abms_run, int &blocks_cached);

	// The due modifiers of a content, in list order; null when none.
	const std::vector<ActiveABM> *getABMs(content_t c) const
	{
		return c < m_abms_by_content.size() ? m_abms_by_content[c].get() : nullptr;
	}
	bool empty() const { return m_abms_by_content.empty(); }

private:
	ServerEnvironment *m_environment;
	// Indexed by content id; null where no modifier acts on the content.
	std::vector<std::unique_ptr<std::vector<ActiveABM>>> m_abms_by_content;
};
