#include "server/world/block_modifiers.h"

#include <algorithm>

#include "base/math/numeric.h"
#include "server/world/serverenvironment.h"
#include "server/world/servermap.h"
#include "world/block/mapblock.h"
#include "world/common/gamedef.h"
#include "world/nodes/nodedef.h"

namespace
{

// Intervals are at least a millisecond; a NaN counts as no interval at
// all rather than poisoning the timers.
float usable_interval(float interval)
{
	return interval >= 0.001f ? interval : 0.001f;
}

// The ids of every name (groups expanded, unknown names dropped), sorted
// and without duplicates.
std::vector<content_t> resolve_ids(const NodeDefManager *ndef,
		const std::vector<std::string> &names)
{
	std::vector<content_t> ids;
	for (const std::string &name : names)
		ndef->getIds(name, ids);
	std::sort(ids.begin(), ids.end());
	ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
	return ids;
}

bool holds(const std::vector<content_t> &sorted_ids, content_t c)
{
	return std::binary_search(sorted_ids.begin(), sorted_ids.end(), c);
}

// The chance of one pass scaled to the intervals it covers: more time, a
// better chance, up to certainty. Computed in float as the interval count
// is, so a third of an interval turns 10 into exactly 30.
u32 caught_up_chance(u32 chance, float intervals)
{
	const float scaled = static_cast<float>(chance) / intervals;
	if (!(scaled < 4294967295.0f))
		return 0xFFFFFFFFu;
	const u32 c = static_cast<u32>(scaled);
	return c == 0 ? 1 : c;
}

// Where the 26 neighbours of p are, x outer, then y, then z inner.
struct NeighborOffsets
{
	v3s16 offsets[26];
	NeighborOffsets()
	{
		int i = 0;
		for (s16 x = -1; x <= 1; x++)
		for (s16 y = -1; y <= 1; y++)
		for (s16 z = -1; z <= 1; z++) {
			if (x != 0 || y != 0 || z != 0)
				offsets[i++] = v3s16(x, y, z);
		}
	}
};
const NeighborOffsets neighbor_offsets;

// Whether the neighbours of the node at rel (block-relative; p in the
// world) let the modifier act.
bool neighbors_allow(const ActiveABM &abm, MapBlock *block, ServerMap *map, v3s16 rel, v3s16 p)
{
	bool required_found = false;
	for (const v3s16 &d : neighbor_offsets.offsets) {
		const v3s16 q = rel + d;
		content_t c;
		if (q.X >= 0 && q.X < MAP_BLOCKSIZE && q.Y >= 0 && q.Y < MAP_BLOCKSIZE && q.Z >= 0 &&
				q.Z < MAP_BLOCKSIZE)
			c = block->getNodeNoCheck(q).getContent();
		else
			c = map->getNode(p + d).getContent(); // ignore where nothing is loaded
		if (!abm.neighbors.empty() && holds(abm.neighbors, c)) {
			required_found = true;
			if (abm.without_neighbors.empty())
				return true;
		}
		if (!abm.without_neighbors.empty() && holds(abm.without_neighbors, c))
			return false;
	}
	return abm.neighbors.empty() || required_found;
}

} // namespace

ABMWithState::ABMWithState(ActiveBlockModifier *abm) : modifier(abm)
{
	const float interval = usable_interval(abm->getTriggerInterval());
	const int low = static_cast<int>(std::max(-0.51f * interval, -60.0f));
	const int high = static_cast<int>(std::min(0.51f * interval, 60.0f));
	interval_timer = static_cast<float>(myrand_range(low, high));
}

ABMHandler::ABMHandler(std::vector<ABMWithState> &abms, float dtime_s, ServerEnvironment *env,
		bool use_timers) :
	m_environment(env)
{
	if (!(dtime_s >= 0.001f))
		return;
	const NodeDefManager *ndef = env->getGameDef()->getNodeDefManager();

	for (ABMWithState &state : abms) {
		ActiveBlockModifier *abm = state.modifier;
		const float interval = usable_interval(abm->getTriggerInterval());
		float actual = dtime_s;
		if (use_timers) {
			// One pass per call at most; what piled up beyond it stays.
			state.interval_timer += dtime_s;
			if (state.interval_timer < interval)
				continue;
			state.interval_timer -= interval;
			actual = interval;
		}

		u32 chance = abm->getTriggerChance();
		if (chance == 0)
			chance = 1;
		if (abm->getSimpleCatchUp()) {
			const float intervals = actual / interval;
			if (intervals == 0.0f)
				continue;
			chance = caught_up_chance(chance, intervals);
		}

		ActiveABM aabm;
		aabm.modifier = abm;
		aabm.chance = chance;
		aabm.min_y = abm->getMinY();
		aabm.max_y = abm->getMaxY();
		aabm.neighbors = resolve_ids(ndef, abm->getRequiredNeighbors());
		aabm.without_neighbors = resolve_ids(ndef, abm->getWithoutNeighbors());

		for (content_t c : resolve_ids(ndef, abm->getTriggerContents())) {
			if (m_abms_by_content.size() <= c)
				m_abms_by_content.resize(static_cast<size_t>(c) + 256);
			auto &list = m_abms_by_content[c];
			if (!list)
				list = std::make_unique<std::vector<ActiveABM>>();
			list->push_back(aabm);
		}
	}
}

ABMHandler::~ABMHandler() = default;

u32 ABMHandler::countObjects(MapBlock *block, ServerMap *map, u32 &active_object_count_wider)
{
	active_object_count_wider = 0;
	u32 missing = 0;
	const v3s16 center = block->getBlockPos();
	for (s16 x = -1; x <= 1; x++)
	for (s16 y = -1; y <= 1; y++)
	for (s16 z = -1; z <= 1; z++) {
		MapBlock *b = map->getBlockNoCreateNoEx(center + v3s16(x, y, z));
		if (!b) {
			missing++;
			continue;
		}
		active_object_count_wider += static_cast<u32>(b->m_static_objects.size());
	}
	// The missing blocks are guessed to hold as many as the present ones;
	// the block itself is always present, so at most 26 are missing.
	if (missing > 0 && missing < 27)
		active_object_count_wider += missing * active_object_count_wider / (27 - missing);
	return static_cast<u32>(block->m_static_objects.getActiveSize());
}

void ABMHandler::apply(MapBlock *block, int &blocks_scanned, int &abms_run, int &blocks_cached)
{
	if (m_abms_by_content.empty())
		return;

	if (!block->m_contents.empty()) {
		blocks_cached++;
		const bool any = std::any_of(block->m_contents.begin(), block->m_contents.end(),
				[this](content_t c) { return getABMs(c) != nullptr; });
		if (!any)
			return;
	}

	blocks_scanned++;
	ServerMap *map = &m_environment->getServerMap();
	u32 wider = 0;
	u32 own = countObjects(block, map, wider);
	m_environment->m_added_objects = 0;

	bool rebuild_cache = block->m_contents.empty() && !block->m_contents_overflow;
	const v3s16 origin = block->getOriginNode();
	content_t last_cached = CONTENT_IGNORE;
	bool any_cached = false;

	for (s16 z = 0; z < MAP_BLOCKSIZE; z++)
	for (s16 y = 0; y < MAP_BLOCKSIZE; y++)
	for (s16 x = 0; x < MAP_BLOCKSIZE; x++) {
		const v3s16 rel(x, y, z);
		MapNode n = block->getNodeNoCheck(rel);
		const content_t c = n.getContent();

		if (rebuild_cache && (!any_cached || c != last_cached)) {
			std::vector<content_t> &cache = block->m_contents;
			if (std::find(cache.begin(), cache.end(), c) == cache.end()) {
				if (cache.size() < 64) {
					cache.push_back(c);
				} else {
					// Too varied to be worth caching, for as long as the
					// block stays in memory.
					block->m_contents_overflow = true;
					std::vector<content_t>().swap(cache);
					rebuild_cache = false;
				}
			}
			last_cached = c;
			any_cached = true;
		}

		const std::vector<ActiveABM> *list = getABMs(c);
		if (!list)
			continue;
		const v3s16 p = origin + rel;

		for (const ActiveABM &abm : *list) {
			if (p.Y < abm.min_y || p.Y > abm.max_y)
				continue;
			if (myrand() % abm.chance != 0)
				continue;
			if ((!abm.neighbors.empty() || !abm.without_neighbors.empty()) &&
					!neighbors_allow(abm, block, map, rel, p))
				continue;

			abms_run++;
			const size_t cached_before = block->m_contents.size();
			abm.modifier->trigger(m_environment, p, n);
			abm.modifier->trigger(m_environment, p, n, own, wider);

			if (block->isOrphan())
				return;
			// A node change empties the cache; what this scan put in
			// before would be missing from it, so leave it empty for the
			// next pass to rebuild whole.
			if (rebuild_cache && block->m_contents.size() != cached_before) {
				block->m_contents.clear();
				rebuild_cache = false;
			}
			if (m_environment->m_added_objects != 0) {
				own = countObjects(block, map, wider);
				m_environment->m_added_objects = 0;
			}

			n = block->getNodeNoCheck(rel);
			if (n.getContent() != c)
				break;
		}
	}
}
