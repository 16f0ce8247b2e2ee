// Objects that mods create while they load (ores, decorations, schematics,
// biomes, trees) name nodes before every node is registered. Each derives
// from NodeResolver: its creator stores the names in the backlog, and the
// object turns them into content ids in resolveNodeNames once the node
// definition manager knows every node:
//
//   ore->m_node_names.push_back("default:stone_with_coal");   // one node
//   ore->m_node_names.push_back("default:stone");              // a list of
//   ore->m_node_names.push_back("group:stone");                // two names
//   ore->m_list_sizes.push_back(2);
//   ndef->pendNodeResolve(ore);
//
// and in the ore's resolveNodeNames, in the same order:
//
//   getIdFromNrBacklog(&c_ore, "", CONTENT_AIR);
//   getIdsFromNrBacklog(&c_wherein);
#pragma once

#include <string>
#include <vector>

#include "base/system/types.h"
#include "world/common/content_ids.h"

class NodeDefManager;

class NodeResolver
{
public:
	NodeResolver();
	// Leaves the manager's waiting list when still waiting in it.
	virtual ~NodeResolver();
	NodeResolver(const NodeResolver &) = delete;
	NodeResolver &operator=(const NodeResolver &) = delete;

	// Takes its names from the backlog, in the order they were stored.
	virtual void resolveNodeNames() = 0;

	// Empties the backlog and rewinds it.
	void reset(bool resolve_done = false);

	// For the clone operations of the objects: the copy shares the manager
	// and counts as resolved; the backlog is not copied. Cloning before
	// resolving has completed is a fatal error.
	void cloneTo(NodeResolver *res) const;

	// The id of the next name (or of the alternative when the name is not
	// known) into result_out; false and the fallback when neither is known
	// or the backlog has run out. Errors go to the error log.
	bool getIdFromNrBacklog(content_t *result_out, const std::string &node_alt,
			content_t c_fallback, bool error_on_fallback = true);
	// Appends the ids of the next list; "group:" names give every node of
	// the group. An unknown name is skipped, or, when all are required,
	// gives the fallback, an error line and the answer false. False too
	// when the backlog runs out.
	bool getIdsFromNrBacklog(std::vector<content_t> *result_out,
			bool all_required = false, content_t c_fallback = CONTENT_IGNORE);

	bool isResolveDone() const { return m_resolve_done; }
	// The manager the names were handed to; null before that.
	const NodeDefManager *getResolverNodeDef() const { return m_ndef; }

	// The backlog, filled by the creator: node names and "group:" names,
	// and the length of each list among them.
	std::vector<std::string> m_node_names;
	std::vector<size_t> m_list_sizes;

private:
	friend class NodeDefManager;

	// Runs resolveNodeNames over a full backlog, then empties it.
	void resolveNow();

	const NodeDefManager *m_ndef = nullptr;
	u32 m_name_pos = 0;
	u32 m_list_pos = 0;
	bool m_resolve_done = false;
};
