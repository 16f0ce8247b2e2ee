// Small containers shared by the subsystems.
#pragma once

#include <deque>
#include <functional>
#include <unordered_set>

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
