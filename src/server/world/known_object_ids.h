// The ids of the active objects one client has been told about, kept as a
// sorted array. Every step walks each client's ids beside the objects in
// range and beside the step's messages, both in id order: with hundreds of
// players that is players x players ids per step, and a contiguous array
// walks them without chasing a tree node per id. Changes come in batches
// (a step's removed and added objects), merged in one pass each.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "base/system/types.h"

class KnownObjectIds
{
public:
	using value_type = u16;
	using const_iterator = std::vector<u16>::const_iterator;
	using iterator = const_iterator;

	KnownObjectIds() = default;
	KnownObjectIds(std::initializer_list<u16> ids) : m_ids(ids)
	{
		std::sort(m_ids.begin(), m_ids.end());
		m_ids.erase(std::unique(m_ids.begin(), m_ids.end()), m_ids.end());
	}

	bool contains(u16 id) const { return std::binary_search(m_ids.begin(), m_ids.end(), id); }
	size_t count(u16 id) const { return contains(id) ? 1 : 0; }

	// False when the id was already there.
	bool insert(u16 id)
	{
		auto it = std::lower_bound(m_ids.begin(), m_ids.end(), id);
		if (it != m_ids.end() && *it == id)
			return false;
		m_ids.insert(it, id);
		return true;
	}
	// False when the id was not there.
	bool erase(u16 id)
	{
		auto it = std::lower_bound(m_ids.begin(), m_ids.end(), id);
		if (it == m_ids.end() || *it != id)
			return false;
		m_ids.erase(it);
		return true;
	}

	// Adds ids given in ascending order; ids already known stay once.
	void insertSorted(const std::vector<u16> &ids)
	{
		if (ids.empty())
			return;
		const size_t old_size = m_ids.size();
		m_ids.insert(m_ids.end(), ids.begin(), ids.end());
		std::inplace_merge(m_ids.begin(), m_ids.begin() + old_size, m_ids.end());
		m_ids.erase(std::unique(m_ids.begin(), m_ids.end()), m_ids.end());
	}
	// Removes ids given in ascending order; unknown ones are passed over.
	void eraseSorted(const std::vector<u16> &ids)
	{
		if (ids.empty())
			return;
		auto next = ids.begin();
		auto kept = std::remove_if(m_ids.begin(), m_ids.end(), [&](u16 id) {
			while (next != ids.end() && *next < id)
				++next;
			return next != ids.end() && *next == id;
		});
		m_ids.erase(kept, m_ids.end());
	}

	size_t size() const { return m_ids.size(); }
	bool empty() const { return m_ids.empty(); }
	void clear() { m_ids.clear(); }
	const_iterator begin() const { return m_ids.begin(); }
	const_iterator end() const { return m_ids.end(); }

	friend bool operator==(const KnownObjectIds &a, const KnownObjectIds &b)
	{
		return a.m_ids == b.m_ids;
	}

private:
	// Ascending, each id once.
	std::vector<u16> m_ids;
};
