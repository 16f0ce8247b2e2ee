// A spatial index of points under caller ids that come and go every step:
// a forest of static k-d trees whose sizes are powers of two. An insert
// merges full trees into a larger one the way a binary counter carries; a
// removal only flags the point; once half of the stored points are flagged
// the forest is rebuilt at half its size. Inserts cost amortised O(log n)
// merges, removals a hash lookup, box queries O(log^2 n + hits).
//
// Points inside one tree are indexed by u16, so one tree holds at most
// 65536 points: with u16 ids at most 65535 are live and the rebuild rule
// keeps the stored count below twice that. Other instances must keep to
// the same bound.
//
// Coordinates are compared with <; they must have a strict order (no NaN),
// which is the caller's to ensure. An id may be stored once: inserting an
// id that is already live is a caller bug, caught by an assertion in debug
// builds (the forest would keep both points and forget the first). Removing
// an id that is not stored ends the process.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/system/debug.h"

namespace k_d_tree
{

using PointIndex = std::uint16_t;

// For each axis, the indices of a set of points ordered by that axis.
template <std::uint8_t Dim>
class SortedIndices
{
public:
	SortedIndices() = default;

	// The identity order of n points on every axis (sorted by the caller).
	explicit SortedIndices(size_t n) : m_count(n), m_indices(Dim * n)
	{
		for (std::uint8_t a = 0; a < Dim; ++a)
			for (size_t i = 0; i < n; ++i)
				m_indices[a * n + i] = static_cast<PointIndex>(i);
	}

	size_t size() const { return m_count; }
	bool empty() const { return m_count == 0; }
	PointIndex *axis(std::uint8_t a) { return m_indices.data() + a * m_count; }
	const PointIndex *axis(std::uint8_t a) const { return m_indices.data() + a * m_count; }

	struct SplitResult;

	// Splits at the median of `axis`: the points before it go to `lower`,
	// those after it to `upper`, keeping every axis's order. `markers` has
	// one clear bit per point index and is clear again on return.
	SplitResult split(std::uint8_t axis_, std::vector<bool> &markers) const;

private:
	size_t m_count = 0;
	std::vector<PointIndex> m_indices;
};

template <std::uint8_t Dim>
struct SortedIndices<Dim>::SplitResult
{
	SortedIndices lower;
	SortedIndices upper;
	PointIndex median;
};

template <std::uint8_t Dim>
typename SortedIndices<Dim>::SplitResult SortedIndices<Dim>::split(
		std::uint8_t split_axis, std::vector<bool> &markers) const
{
	const size_t n = m_count;
	const size_t m = n / 2;
	const PointIndex *s = axis(split_axis);
	const PointIndex median = s[m];
	for (size_t i = 0; i < m; ++i)
		markers[s[i]] = true;
	SplitResult result{SortedIndices(), SortedIndices(), median};
	result.lower.m_count = m;
	result.lower.m_indices.resize(Dim * m);
	result.upper.m_count = n - m - 1;
	result.upper.m_indices.resize(Dim * (n - m - 1));
	for (std::uint8_t a = 0; a < Dim; ++a) {
		PointIndex *lower = result.lower.axis(a);
		PointIndex *upper = result.upper.axis(a);
		if (a == split_axis) {
			std::copy(s, s + m, lower);
			std::copy(s + m + 1, s + n, upper);
			continue;
		}
		const PointIndex *order = axis(a);
		for (size_t i = 0; i < n; ++i) {
			const PointIndex p = order[i];
			if (markers[p])
				*lower++ = p;
			else if (p != median)
				*upper++ = p;
		}
	}
	for (size_t i = 0; i < m; ++i)
		markers[s[i]] = false;
	return result;
}

// Points stored column by column with their per-axis order.
template <std::uint8_t Dim, typename Component>
class SortedPoints
{
public:
	using Point = std::array<Component, Dim>;

	SortedPoints() = default;

	// Copies n points given as one column per axis and sorts every axis.
	SortedPoints(size_t n, const std::array<const Component *, Dim> &columns) :
			m_count(n), m_coords(Dim * n), m_order(n)
	{
		for (std::uint8_t a = 0; a < Dim; ++a) {
			std::copy(columns[a], columns[a] + n, m_coords.begin() + a * n);
			const Component *c = m_coords.data() + a * n;
			PointIndex *order = m_order.axis(a);
			std::sort(order, order + n,
					[c](PointIndex l, PointIndex r) { return c[l] < c[r]; });
		}
	}

	// The union of a and b: a's points keep their indices, b's follow.
	// The orders are merged, not sorted again.
	SortedPoints(const SortedPoints &a, const SortedPoints &b) :
			m_count(a.m_count + b.m_count), m_coords(Dim * m_count), m_order(m_count)
	{
		const size_t na = a.m_count;
		const size_t nb = b.m_count;
		for (std::uint8_t d = 0; d < Dim; ++d) {
			std::copy_n(a.m_coords.begin() + d * na, na, m_coords.begin() + d * m_count);
			std::copy_n(b.m_coords.begin() + d * nb, nb, m_coords.begin() + d * m_count + na);
			const Component *ca = a.m_coords.data() + d * na;
			const Component *cb = b.m_coords.data() + d * nb;
			const PointIndex *oa = a.m_order.axis(d);
			const PointIndex *ob = b.m_order.axis(d);
			PointIndex *out = m_order.axis(d);
			size_t i = 0;
			size_t j = 0;
			while (i < na && j < nb) {
				// Equal coordinates: a's point first.
				if (cb[ob[j]] < ca[oa[i]])
					*out++ = static_cast<PointIndex>(na + ob[j++]);
				else
					*out++ = oa[i++];
			}
			while (i < na)
				*out++ = oa[i++];
			while (j < nb)
				*out++ = static_cast<PointIndex>(na + ob[j++]);
		}
	}

	size_t size() const { return m_count; }
	Component coord(std::uint8_t axis, size_t i) const { return m_coords[axis * m_count + i]; }
	Point point(size_t i) const
	{
		Point p;
		for (std::uint8_t a = 0; a < Dim; ++a)
			p[a] = coord(a, i);
		return p;
	}
	const SortedIndices<Dim> &order() const { return m_order; }

private:
	size_t m_count = 0;
	std::vector<Component> m_coords;
	SortedIndices<Dim> m_order;
};

// One static tree of a power-of-two number of points, laid out as an
// implicit binary tree: node k has children 2k+1 (lower) and 2k+2 (upper).
template <std::uint8_t Dim, typename Component, typename Id>
class KdTree
{
public:
	using Point = std::array<Component, Dim>;

	// An empty tree: an empty slot of the forest.
	KdTree() = default;

	KdTree(const Point &point, Id id) : m_point_ids{id}, m_node_points{0}, m_removed(1, false)
	{
		std::array<const Component *, Dim> columns;
		for (std::uint8_t a = 0; a < Dim; ++a)
			columns[a] = &point[a];
		m_points = SortedPoints<Dim, Component>(1, columns);
	}

	// n a power of two.
	KdTree(size_t n, const Id *ids, const std::array<const Component *, Dim> &columns) :
			m_points(n, columns), m_point_ids(ids, ids + n), m_node_points(n),
			m_removed(n, false)
	{
		init(0, 0, m_points.order());
	}

	// Merges two trees of equal size; a is the newer one.
	KdTree(const KdTree &a, const KdTree &b) :
			m_points(a.m_points, b.m_points), m_node_points(m_points.size()),
			m_removed(m_points.size(), false)
	{
		m_point_ids.reserve(m_points.size());
		m_point_ids.insert(m_point_ids.end(), a.m_point_ids.begin(), a.m_point_ids.end());
		m_point_ids.insert(m_point_ids.end(), b.m_point_ids.begin(), b.m_point_ids.end());
		// The removed flags serve as split markers while building, so they
		// are copied only afterwards.
		init(0, 0, m_points.order());
		const size_t na = a.size();
		for (size_t i = 0; i < na; ++i)
			m_removed[i] = a.m_removed[i];
		for (size_t i = 0; i < b.size(); ++i)
			m_removed[na + i] = b.m_removed[i];
	}

	size_t size() const { return m_points.size(); }
	bool empty() const { return size() == 0; }
	Id id(PointIndex i) const { return m_point_ids[i]; }
	Point point(PointIndex i) const { return m_points.point(i); }
	bool isRemoved(PointIndex i) const { return m_removed[i]; }
	void remove(PointIndex i) { m_removed[i] = true; }

	// Calls cb(point, id) for every live point inside [min, max], ends
	// included: children first (upper, then lower), then the node.
	template <typename Callback>
	void rangeQuery(const Point &min, const Point &max, Callback &&cb) const
	{
		if (!empty())
			rangeQuery(0, 0, min, max, cb);
	}

private:
	void init(PointIndex root, std::uint8_t axis, const SortedIndices<Dim> &order)
	{
		auto split = order.split(axis, m_removed);
		m_node_points[root] = split.median;
		const std::uint8_t next = (axis + 1) % Dim;
		if (!split.lower.empty())
			init(2 * root + 1, next, split.lower);
		if (!split.upper.empty())
			init(2 * root + 2, next, split.upper);
	}

	template <typename Callback>
	void rangeQuery(size_t root, std::uint8_t axis, const Point &min, const Point &max,
			Callback &cb) const
	{
		// Equal coordinates may lie on either side of a split, so a box
		// touching the node's value looks at both children.
		while (root < size()) {
			const PointIndex p = m_node_points[root];
			const Component v = m_points.coord(axis, p);
			const std::uint8_t next = (axis + 1) % Dim;
			if (min[axis] > v) {
				root = 2 * root + 2;
			} else if (v > max[axis]) {
				root = 2 * root + 1;
			} else {
				rangeQuery(2 * root + 2, next, min, max, cb);
				rangeQuery(2 * root + 1, next, min, max, cb);
				if (!m_removed[p] && inside(p, min, max))
					cb(m_points.point(p), m_point_ids[p]);
				return;
			}
			axis = next;
		}
	}

	bool inside(PointIndex p, const Point &min, const Point &max) const
	{
		for (std::uint8_t a = 0; a < Dim; ++a) {
			const Component c = m_points.coord(a, p);
			if (!(min[a] <= c && c <= max[a]))
				return false;
		}
		return true;
	}

	SortedPoints<Dim, Component> m_points;
	std::vector<Id> m_point_ids;
	std::vector<PointIndex> m_node_points;
	std::vector<bool> m_removed;
};

template <std::uint8_t Dim, typename Component, typename Id>
class DynamicKdTrees
{
public:
	using Tree = KdTree<Dim, Component, Id>;
	using Point = std::array<Component, Dim>;

	void insert(const Point &point, Id id)
	{
		assert(m_locations.find(id) == m_locations.end() && "id inserted twice");
		Tree carry(point, id);
		for (size_t slot = 0; slot < m_forest.size(); ++slot) {
			if (m_forest[slot].empty()) {
				m_forest[slot] = std::move(carry);
				recordLocations(slot);
				++m_entry_count;
				return;
			}
			carry = Tree(carry, m_forest[slot]);
			m_forest[slot] = Tree();
		}
		m_forest.push_back(std::move(carry));
		recordLocations(m_forest.size() - 1);
		++m_entry_count;
	}

	void remove(Id id)
	{
		auto node = m_locations.extract(id);
		sanity_check(node);
		const DelEntry &entry = node.mapped();
		m_forest[entry.tree_slot].remove(entry.point_index);
		++m_removed_count;
		if (m_removed_count >= (m_entry_count + 1) / 2)
			shrink_to_half();
	}

	// Calls cb(point, id) for every live point inside [min, max], ends
	// included; a box with min above max on an axis finds nothing.
	template <typename Callback>
	void rangeQuery(const Point &min, const Point &max, Callback &&cb) const
	{
		for (const Tree &tree : m_forest)
			tree.rangeQuery(min, max, cb);
	}

	// Live points.
	size_t size() const { return m_locations.size(); }
	bool contains(Id id) const { return m_locations.count(id) != 0; }
	// Stored points, removed ones waiting for the rebuild included.
	size_t entryCount() const { return m_entry_count; }
	size_t removedCount() const { return m_removed_count; }
	size_t slotCount() const { return m_forest.size(); }
	// The points stored in a slot (removed ones included); 0 when empty.
	size_t slotSize(size_t slot) const { return m_forest[slot].size(); }

private:
	struct DelEntry
	{
		std::uint8_t tree_slot;
		PointIndex point_index;
	};

	void recordLocations(size_t slot)
	{
		const Tree &tree = m_forest[slot];
		for (size_t i = 0; i < tree.size(); ++i) {
			const auto p = static_cast<PointIndex>(i);
			if (!tree.isRemoved(p))
				m_locations[tree.id(p)] = DelEntry{static_cast<std::uint8_t>(slot), p};
		}
	}

	// Every tree halves and moves one slot down.
	void shrink_to_half()
	{
		m_entry_count -= m_removed_count;
		m_removed_count = 0;
		m_locations.clear();

		std::vector<Id> ids;
		ids.reserve(m_entry_count);
		std::array<std::vector<Component>, Dim> columns;
		for (auto &column : columns)
			column.reserve(m_entry_count);
		for (const Tree &tree : m_forest) {
			for (size_t i = 0; i < tree.size(); ++i) {
				const auto p = static_cast<PointIndex>(i);
				if (tree.isRemoved(p))
					continue;
				ids.push_back(tree.id(p));
				const Point point = tree.point(p);
				for (std::uint8_t a = 0; a < Dim; ++a)
					columns[a].push_back(point[a]);
			}
		}

		size_t taken = 0;
		for (size_t slot = 0; slot + 1 < m_forest.size(); ++slot) {
			if (m_forest[slot + 1].empty()) {
				m_forest[slot] = Tree();
				continue;
			}
			const size_t n = size_t(1) << slot;
			std::array<const Component *, Dim> from;
			for (std::uint8_t a = 0; a < Dim; ++a)
				from[a] = columns[a].data() + taken;
			m_forest[slot] = Tree(n, ids.data() + taken, from);
			recordLocations(slot);
			taken += n;
		}
		m_forest.pop_back();
	}

	std::vector<Tree> m_forest;
	std::unordered_map<Id, DelEntry> m_locations;
	size_t m_entry_count = 0;
	size_t m_removed_count = 0;
};

} // namespace k_d_tree
