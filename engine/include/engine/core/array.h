// The engine layer's dynamic array: a standard vector and a flag saying the
// elements are known to be sorted. The caches of the engine (textures,
// meshes, file lists) look their keys up with binary_search and rely on the
// rules here: a constant array that is not known to be sorted is scanned
// linearly; a non-constant one is sorted first.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/types.h"

namespace engine
{
namespace core
{

template <class T>
class array
{
public:
	array() = default;
	explicit array(u32 start_count) { m_data.reserve(start_count); }

	// Appending may break the order; the flag says so.
	void push_back(const T &element)
	{
		m_data.push_back(element);
		m_sorted = false;
	}
	void push_back(T &&element)
	{
		m_data.push_back(std::move(element));
		m_sorted = false;
	}

	T &operator[](u32 index) { return m_data[index]; }
	const T &operator[](u32 index) const { return m_data[index]; }
	u32 size() const { return static_cast<u32>(m_data.size()); }
	bool empty() const { return m_data.empty(); }
	u32 allocated_size() const { return static_cast<u32>(m_data.capacity()); }
	const T *pointer() const { return m_data.data(); }
	T *pointer() { return m_data.data(); }

	void clear()
	{
		m_data.clear();
		m_sorted = true;
	}

	// Removing one element keeps the order of the rest (and the flag).
	// An index past the end removes nothing.
	void erase(u32 index)
	{
		if (index < m_data.size())
			m_data.erase(m_data.begin() + index);
	}

	// Below the capacity with may_shrink: cut to new_size elements and give
	// the spare room back. Above it: room for exactly new_size. The
	// element count never grows.
	void reallocate(u32 new_size, bool may_shrink = true)
	{
		if (new_size < m_data.capacity()) {
			if (!may_shrink)
				return;
			if (m_data.size() > new_size)
				m_data.resize(new_size);
			m_data.shrink_to_fit();
		} else if (new_size > m_data.capacity()) {
			m_data.reserve(new_size);
		}
	}

	void sort()
	{
		if (m_sorted)
			return;
		std::sort(m_data.begin(), m_data.end());
		m_sorted = true;
	}
	bool is_sorted() const { return m_sorted; }

	// Sorts first when needed, then the ranged search.
	s32 binary_search(const T &element)
	{
		sort();
		return binary_search(element, 0, static_cast<s32>(m_data.size()) - 1);
	}

	// Without sorting: the ranged search when the flag says sorted, else
	// the index of the first equal element by a linear scan, or -1.
	s32 binary_search(const T &element) const
	{
		if (m_sorted)
			return binary_search(element, 0, static_cast<s32>(m_data.size()) - 1);
		return linear_search(element);
	}

	// The lowest index in [first, last] of an element equal to the sought
	// one (neither less than the other), or -1; -1 for an empty or invalid
	// range. The element at last is only compared at the end.
	s32 binary_search(const T &element, s32 first, s32 last) const
	{
		if (first > last || first < 0 || static_cast<size_t>(last) >= m_data.size())
			return -1;
		const auto it = std::lower_bound(m_data.begin() + first, m_data.begin() + last, element);
		if (*it < element || element < *it)
			return -1;
		return static_cast<s32>(it - m_data.begin());
	}

	s32 linear_search(const T &element) const
	{
		for (size_t i = 0; i < m_data.size(); ++i)
			if (m_data[i] == element)
				return static_cast<s32>(i);
		return -1;
	}

	typename std::vector<T>::iterator begin() { return m_data.begin(); }
	typename std::vector<T>::iterator end() { return m_data.end(); }
	typename std::vector<T>::const_iterator begin() const { return m_data.begin(); }
	typename std::vector<T>::const_iterator end() const { return m_data.end(); }

private:
	std::vector<T> m_data;
	bool m_sorted = true;
};

} // namespace core
} // namespace engine
