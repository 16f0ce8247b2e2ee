#include "server/world/active_block_list.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "base/math/constants.h"
#include "world/map/mapsector.h"

namespace
{

// A quarter turn is added to half the field of view, so that blocks at the
// edge of the screen and those a turning player is about to see are in.
constexpr f32 CONE_WIDENING = 0.785398163f;

s16 clamp_radius(s16 r)
{
	return std::clamp<s16>(r, 0, ActiveBlockList::MAX_RADIUS);
}

// The blocks within Chebyshev radius r of center, map edge included,
// ascending.
std::vector<v3s16> fill_cube(v3s16 center, s16 r)
{
	std::vector<v3s16> out;
	out.reserve((size_t)(2 * r + 1) * (2 * r + 1) * (2 * r + 1));
	for (s16 x = -r; x <= r; x++)
	for (s16 y = -r; y <= r; y++)
	for (s16 z = -r; z <= r; z++) {
		const v3s16 p(center.X + x, center.Y + y, center.Z + z);
		if (!blockpos_over_max_limit(p))
			out.push_back(p);
	}
	return out;
}

// The blocks beyond near_r and within far_r whose centre lies inside the
// viewer's cone, ascending.
std::vector<v3s16> fill_cone(const ActiveBlockViewer &v, s16 near_r, s16 far_r)
{
	std::vector<v3s16> out;
	const f32 half_angle = std::min(v.fov * 0.5f + CONE_WIDENING, 3.14159265f);
	const f32 cos_half = std::cos(half_angle);
	const f32 half_block = MAP_BLOCKSIZE * 0.5f - 0.5f;
	for (s16 x = -far_r; x <= far_r; x++)
	for (s16 y = -far_r; y <= far_r; y++)
	for (s16 z = -far_r; z <= far_r; z++) {
		if (std::max({std::abs(x), std::abs(y), std::abs(z)}) <= near_r)
			continue;
		const v3s16 p(v.block.X + x, v.block.Y + y, v.block.Z + z);
		if (blockpos_over_max_limit(p))
			continue;
		const v3f center(p.X * MAP_BLOCKSIZE + half_block, p.Y * MAP_BLOCKSIZE + half_block,
				p.Z * MAP_BLOCKSIZE + half_block);
		const v3f to = center - v.eye;
		const f32 len = to.getLength();
		if (len <= 0.0f || to.dotProduct(v.look_dir) >= cos_half * len)
			out.push_back(p);
	}
	return out;
}

// from without the sorted `leaving`, with the sorted `joining` added.
std::vector<v3s16> merge_change(const std::vector<v3s16> &from,
		const std::vector<v3s16> &leaving, const std::vector<v3s16> &joining)
{
	if (leaving.empty() && joining.empty())
		return from;
	std::vector<v3s16> kept;
	kept.reserve(from.size());
	std::set_difference(from.begin(), from.end(), leaving.begin(), leaving.end(),
			std::back_inserter(kept));
	std::vector<v3s16> out;
	out.reserve(kept.size() + joining.size());
	std::merge(kept.begin(), kept.end(), joining.begin(), joining.end(),
			std::back_inserter(out));
	return out;
}

} // namespace

void ActiveBlockList::applyChange(const std::vector<v3s16> &old_blocks,
		const std::vector<v3s16> &new_blocks, bool near)
{
	const s32 near_step = near ? 1 : 0;
	const size_t start = m_changes.size();
	auto o = old_blocks.begin(), n = new_blocks.begin();
	// Both ascending: one walk finds what left and what joined.
	while (o != old_blocks.end() || n != new_blocks.end()) {
		if (n == new_blocks.end() || (o != old_blocks.end() && *o < *n)) {
			m_changes.push_back({*o, -1, -near_step});
			++o;
		} else if (o == old_blocks.end() || *n < *o) {
			m_changes.push_back({*n, 1, near_step});
			++n;
		} else {
			++o;
			++n;
		}
	}
	if (m_changes.size() > start)
		m_run_starts.push_back(start);
}

void ActiveBlockList::sortChanges()
{
	// Each run came out of one ascending walk: merging neighbouring runs
	// pass by pass costs log2(runs) moves per change, where a sort of the
	// whole (hundreds of thousands of changes once many players move)
	// cost several times more, all in one step.
	std::vector<size_t> &starts = m_run_starts;
	starts.push_back(m_changes.size());
	std::vector<size_t> next;
	while (starts.size() > 2) {
		m_merge_buffer.resize(m_changes.size());
		next.clear();
		const auto from = m_changes.begin();
		const auto to = m_merge_buffer.begin();
		size_t r = 0;
		for (; r + 2 < starts.size(); r += 2) {
			std::merge(from + starts[r], from + starts[r + 1], from + starts[r + 1],
					from + starts[r + 2], to + starts[r]);
			next.push_back(starts[r]);
		}
		if (r + 1 < starts.size()) {
			std::copy(from + starts[r], from + starts[r + 1], to + starts[r]);
			next.push_back(starts[r]);
		}
		next.push_back(m_changes.size());
		m_changes.swap(m_merge_buffer);
		starts.swap(next);
	}
	starts.clear();
}

void ActiveBlockList::update(const std::vector<ActiveBlockViewer> &viewers, s16 near_radius,
		s16 object_radius, std::set<v3s16> &blocks_removed, std::set<v3s16> &blocks_added)
{
	near_radius = clamp_radius(near_radius);
	object_radius = clamp_radius(object_radius);
	const bool radii_changed = near_radius != m_near_radius || object_radius != m_object_radius;
	m_near_radius = near_radius;
	m_object_radius = object_radius;
	foldInserted();

	m_changes.clear();
	m_run_starts.clear();
	// Blocks inserted since the last update are in the sets without a
	// count: this update decides on them like on any block that moved.
	for (const v3s16 &p : m_inserted_since_update)
		m_changes.push_back({p, 0, 0});
	m_inserted_since_update.clear();
	std::sort(m_changes.begin(), m_changes.end());
	if (!m_changes.empty())
		m_run_starts.push_back(0);

	static const std::vector<v3s16> none;
	for (size_t i = 0; i < viewers.size(); i++) {
		const ActiveBlockViewer &v = viewers[i];
		// A viewer new at this place has no blocks counted yet.
		const bool is_new = i == m_viewers.size();
		if (is_new)
			m_viewers.push_back(Contribution{v, {}, {}});
		else if (!radii_changed && m_viewers[i].viewer == v)
			continue;
		Contribution &c = m_viewers[i];
		if (is_new || radii_changed || c.viewer.block != v.block) {
			std::vector<v3s16> near = fill_cube(v.block, near_radius);
			applyChange(c.near, near, true);
			c.near = std::move(near);
		}
		std::vector<v3s16> cone;
		if (object_radius > near_radius)
			cone = fill_cone(v, near_radius, object_radius);
		applyChange(c.cone, cone, false);
		c.cone = std::move(cone);
		c.viewer = v;
	}
	// Viewers gone since the last update take their blocks with them.
	for (size_t i = viewers.size(); i < m_viewers.size(); i++) {
		applyChange(m_viewers[i].near, none, true);
		applyChange(m_viewers[i].cone, none, false);
	}
	m_viewers.resize(viewers.size());

	std::vector<v3s16> forceloaded;
	forceloaded.reserve(m_forceloaded_list.size());
	for (const v3s16 &p : m_forceloaded_list) {
		if (!blockpos_over_max_limit(p))
			forceloaded.push_back(p);
	}
	applyChange(m_forceloaded_blocks, forceloaded, true);
	m_forceloaded_blocks = std::move(forceloaded);

	// The changes, by position, merge into the counts; each block whose
	// count moved is compared with what it was.
	std::vector<v3s16> left, joined, left_abm, joined_abm;
	if (m_changes.empty())
		return;
	sortChanges();
	std::vector<Counted> counts;
	counts.reserve(m_counts.size() + m_changes.size());
	auto c = m_counts.begin();
	// The changes come by position, so the sets are walked along with them
	// rather than searched for each.
	auto in_list = m_list.begin(), in_abm = m_abm_list.begin();
	const auto list_end = m_list.end(), abm_end = m_abm_list.end();
	for (auto ch = m_changes.begin(); ch != m_changes.end();) {
		const v3s16 p = ch->pos;
		while (in_list != list_end && *in_list < p)
			++in_list;
		while (in_abm != abm_end && *in_abm < p)
			++in_abm;
		while (c != m_counts.end() && c->pos < p)
			counts.push_back(*c++);
		Counted now{p, 0, 0};
		if (c != m_counts.end() && c->pos == p)
			now = *c++;
		for (; ch != m_changes.end() && ch->pos == p; ++ch) {
			now.all += ch->all;
			now.near += ch->near;
		}
		if (now.all > 0)
			counts.push_back(now);
		const bool was = in_list != list_end && *in_list == p, is = now.all > 0;
		if (was && !is)
			left.push_back(p);
		else if (!was && is)
			joined.push_back(p);
		const bool was_abm = in_abm != abm_end && *in_abm == p, is_abm = now.near > 0;
		if (was_abm && !is_abm)
			left_abm.push_back(p);
		else if (!was_abm && is_abm)
			joined_abm.push_back(p);
	}
	counts.insert(counts.end(), c, m_counts.end());
	m_counts = std::move(counts);
	m_list = SortedBlockSet(merge_change(m_list.positions(), left, joined));
	m_abm_list = SortedBlockSet(merge_change(m_abm_list.positions(), left_abm, joined_abm));

	// Ascending input: each goes in at the end, no search.
	for (const v3s16 &p : left)
		blocks_removed.insert(blocks_removed.end(), p);
	for (const v3s16 &p : joined)
		blocks_added.insert(blocks_added.end(), p);
}

void ActiveBlockList::clear()
{
	m_list = SortedBlockSet();
	m_abm_list = SortedBlockSet();
	m_inserted.clear();
	m_inserted_abm.clear();
	m_inserted_since_update.clear();
	m_counts.clear();
	m_viewers.clear();
	m_forceloaded_blocks.clear();
	m_near_radius = m_object_radius = -1;
}

void ActiveBlockList::foldInserted() const
{
	if (!m_inserted.empty()) {
		std::vector<v3s16> joined(m_inserted.begin(), m_inserted.end());
		m_list = SortedBlockSet(merge_change(m_list.positions(), {}, joined));
		m_inserted.clear();
	}
	if (!m_inserted_abm.empty()) {
		std::vector<v3s16> joined(m_inserted_abm.begin(), m_inserted_abm.end());
		m_abm_list = SortedBlockSet(merge_change(m_abm_list.positions(), {}, joined));
		m_inserted_abm.clear();
	}
}
