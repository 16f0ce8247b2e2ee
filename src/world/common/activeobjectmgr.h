// What every registry of active objects shares: ids, ownership and lookup.
// The objects live in a map that may change while it is walked, because an
// object's step or a script callback adds and removes objects.
#pragma once

#include <functional>
#include <memory>

#include "base/math/container.h"
#include "base/system/debug.h"
#include "base/system/types.h"

template <typename T>
class ActiveObjectMgr
{
public:
	ActiveObjectMgr() = default;
	ActiveObjectMgr(const ActiveObjectMgr &) = delete;
	ActiveObjectMgr &operator=(const ActiveObjectMgr &) = delete;
	// The derived registry clears itself first.
	virtual ~ActiveObjectMgr() { sanity_check(m_active_objects.empty()); }

	virtual void step(float dtime, const std::function<void(T *)> &f) = 0;
	// Takes ownership on success; on failure the object is destroyed.
	virtual bool registerObject(std::unique_ptr<T> obj) = 0;
	virtual void removeObject(u16 id) = 0;

	// Removes every object; objects that removal callbacks add go in the
	// next pass. Must not run inside a walk of the registry (it would
	// never see it empty).
	void clear()
	{
		while (!m_active_objects.empty()) {
			auto walk = m_active_objects.openIteration();
			for (auto &entry : walk) {
				if (entry.second)
					removeObject(entry.first);
			}
		}
	}

	// The next free id after the last one this thread handed out for this
	// kind of object, wrapping past 65535; 0 when every id is taken. Ids
	// thus rise, and a freed id is not reused until the counter returns.
	u16 getFreeId() const
	{
		u16 &last_used_id = lastUsedId();
		const u16 start = last_used_id;
		u16 id = start;
		do {
			++id;
			if (isIdFree(id)) {
				last_used_id = id;
				return id;
			}
		} while (id != start);
		return 0;
	}

	bool isIdFree(u16 id) const { return id != 0 && !m_active_objects.lookup(id); }

	// The object under the id (also one added during the current walk), or
	// null.
	T *findObject(u16 id) const { return m_active_objects.lookup(id).get(); }

	size_t size() const { return m_active_objects.size(); }
	bool empty() const { return m_active_objects.empty(); }

protected:
	static u16 &lastUsedId()
	{
		thread_local u16 last_used_id = 0;
		return last_used_id;
	}

	ModifySafeMap<u16, std::unique_ptr<T>> m_active_objects;
};
