// Small containers shared by the subsystems.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <unordered_set>
#include <utility>

#include "base/system/debug.h"
#include "engine/core/packed_memory.h"

// A first-in, first-out queue that holds each value at most once: pushing a
// value that is already waiting changes nothing.
template <typename T, typename Hash = std::hash<T>>
class UniqueQueue
{
public:
	// True when the value was added, false when it was already queued.
	bool push_back(const T &value)
	{
		if (!m_set.insert(value).second)
			return false;
		m_queue.push_back(value);
		return true;
	}

	// The queue must not be empty.
	T pop_front()
	{
		T value = m_queue.front();
		m_set.erase(value);
		m_queue.pop_front();
		return value;
	}

	const T &front() const { return m_queue.front(); }
	size_t size() const { return m_queue.size(); }
	bool empty() const { return m_queue.empty(); }

private:
	std::unordered_set<T, Hash> m_set;
	std::deque<T> m_queue;
};

// A map from K to V (an owning handle that converts to false when empty)
// that may be changed while it is walked, also by nested walks. During a
// walk the walked map is never restructured: an entry put is parked aside
// (found by lookup at once, not walked) and an entry taken is left empty in
// place. When the last walk ends the parked entries are merged in, the one
// put last winning, and empty entries are dropped in bulk once they are at
// least half of 30 or more.
template <typename K, typename V>
class ModifySafeMap
{
public:
	// Walked in full every step: the entries are packed apart from the
	// objects allocated between them (see engine/core/packed_memory.h).
	using Entries = std::map<K, V, std::less<K>, engine::core::PackedAllocator<std::pair<const K, V>>>;

	ModifySafeMap() { sanity_check(!null_value); }
	ModifySafeMap(const ModifySafeMap &) = delete;
	ModifySafeMap &operator=(const ModifySafeMap &) = delete;

	// The value under key, or an empty value.
	const V &lookup(const K &key) const
	{
		if (m_iteration_depth > 0) {
			auto it = m_additions.find(key);
			if (it != m_additions.end())
				return it->second;
		}
		auto it = m_entries.find(key);
		return it == m_entries.end() ? null_value : it->second;
	}

	void assign(const K &key, V &&value)
	{
		if (m_iteration_depth == 0) {
			m_entries[key] = std::move(value);
			return;
		}
		auto it = m_entries.find(key);
		if (it != m_entries.end()) {
			it->second = V();
			++m_null_count;
		}
		m_additions[key] = std::move(value);
	}

	// Removes the entry and hands over its value (empty when absent).
	V extract(const K &key)
	{
		V taken;
		if (m_iteration_depth > 0) {
			auto it = m_additions.find(key);
			if (it != m_additions.end()) {
				taken = std::move(it->second);
				m_additions.erase(it);
			}
		}
		auto it = m_entries.find(key);
		if (it == m_entries.end())
			return taken;
		if (!taken)
			taken = std::move(it->second);
		if (m_iteration_depth > 0) {
			it->second = V();
			++m_null_count;
		} else {
			m_entries.erase(it);
		}
		return taken;
	}

	// Unknown while a walk is open: the largest size_t then.
	size_t size() const
	{
		if (m_iteration_depth > 0)
			return std::numeric_limits<size_t>::max();
		if (m_null_count == 0)
			return m_entries.size();
		size_t n = 0;
		for (const auto &entry : m_entries)
			n += entry.second ? 1 : 0;
		return n;
	}

	// False while a walk is open.
	bool empty() const
	{
		if (m_iteration_depth > 0)
			return false;
		if (m_null_count == 0)
			return m_entries.empty();
		for (const auto &entry : m_entries)
			if (entry.second)
				return false;
		return true;
	}

	// Entries held, empty ones waiting for collection included.
	size_t storedCount() const { return m_entries.size(); }

	// Whether a walk is open: entries put meanwhile wait beside the walk.
	bool iterating() const { return m_iteration_depth > 0; }

	// A walk over the entries in key order; the walker skips empty values.
	// The walk ends when the helper is destroyed.
	class IterationHelper
	{
	public:
		explicit IterationHelper(ModifySafeMap *map) : m_map(map) { ++m_map->m_iteration_depth; }
		~IterationHelper() { m_map->closeIteration(); }
		IterationHelper(const IterationHelper &) = delete;
		IterationHelper &operator=(const IterationHelper &) = delete;

		typename Entries::iterator begin() { return m_map->m_entries.begin(); }
		typename Entries::iterator end() { return m_map->m_entries.end(); }

	private:
		ModifySafeMap *m_map;
	};

	IterationHelper openIteration() { return IterationHelper(this); }

private:
	void closeIteration()
	{
		if (--m_iteration_depth > 0)
			return;
		if (!m_additions.empty()) {
			// Moves over the entries whose key was not put again; the
			// replaced ones stay behind and are dropped.
			m_additions.merge(m_entries);
			m_entries.clear();
			std::swap(m_entries, m_additions);
		}
		collect_garbage();
	}

	void collect_garbage()
	{
		if (m_entries.size() < 30 || m_null_count < m_entries.size() / 2)
			return;
		for (auto it = m_entries.begin(); it != m_entries.end();) {
			if (it->second)
				++it;
			else
				it = m_entries.erase(it);
		}
		m_null_count = 0;
	}

	Entries m_entries;
	Entries m_additions;
	int m_iteration_depth = 0;
	// Empty values left in m_entries; may count one twice.
	size_t m_null_count = 0;
	static const V null_value;
};

template <typename K, typename V>
const V ModifySafeMap<K, V>::null_value{};
