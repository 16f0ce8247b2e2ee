// An ordered map behind one mutex, for lookup caches shared by threads.
#pragma once

#include <map>
#include <mutex>

template <typename Key, typename Value>
class MutexedMap
{
public:
	// True when the key is present; copies the value out when asked to.
	bool get(const Key &name, Value *result) const
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		auto it = m_values.find(name);
		if (it == m_values.end())
			return false;
		if (result)
			*result = it->second;
		return true;
	}

	void set(const Key &name, const Value &value)
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_values[name] = value;
	}

	void clear()
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_values.clear();
	}

private:
	std::map<Key, Value> m_values;
	mutable std::mutex m_mutex;
};
