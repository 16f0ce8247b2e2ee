// The registry of the server's active objects: it hands out object ids,
// owns the objects (an object lives exactly as long as its entry), steps
// them and answers which objects lie near a point or inside a box.
//
// Objects are added and removed while the registry is walked (a step or a
// script callback spawns or removes objects): a walk visits the ids present
// when it began, an object added meanwhile is found by lookup at once but
// not visited, and one removed meanwhile is destroyed at once and skipped.
//
// The spatial queries scan every object; the spatial index that makes
// them logarithmic replaces the scan behind the same operations.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/system/types.h"
#include "world/common/serveractiveobject.h"

namespace server
{

class ActiveObjectMgr
{
public:
	ActiveObjectMgr() = default;
	// Logs "not cleared." and clears when objects are left.
	~ActiveObjectMgr();
	ActiveObjectMgr(const ActiveObjectMgr &) = delete;
	ActiveObjectMgr &operator=(const ActiveObjectMgr &) = delete;

	// Calls f once for every object present when the walk began.
	void step(float dtime, const std::function<void(ServerActiveObject *)> &f);
	// Takes ownership on success; on failure the object is destroyed.
	// Refuses a taken id, no free id, and a position outside the world or
	// not finite.
	bool registerObject(std::unique_ptr<ServerActiveObject> obj);
	void removeObject(u16 id);
	// Removes every object for which cb(object, id) is true.
	void clearIf(const std::function<bool(ServerActiveObject *, u16)> &cb);
	void clear();

	ServerActiveObject *getActiveObject(u16 id) const;
	bool isIdFree(u16 id) const;
	// The next free id after the last one handed out; 0 when none is free.
	u16 getFreeId() const;
	size_t size() const { return m_objects.size(); }
	bool empty() const { return m_objects.empty(); }

	// Keeps the object's point for the spatial queries; a non-finite
	// position keeps the previous point.
	void updateObjectPos(u16 id, v3f pos);

	void getObjectsInsideRadius(v3f pos, float radius, std::vector<ServerActiveObject *> &result,
			const std::function<bool(ServerActiveObject *)> &include_obj_cb);
	void getObjectsInArea(const aabb3f &box, std::vector<ServerActiveObject *> &result,
			const std::function<bool(ServerActiveObject *)> &include_obj_cb);
	// The ids, in ascending order, of the objects a client of that player
	// at player_pos should newly learn about: not gone, within radius
	// (players within player_radius, 0 = any distance), observed by the
	// player and not in current_objects.
	void getAddedActiveObjectsAroundPos(v3f player_pos, const std::string &player_name,
			float radius, float player_radius, const std::set<u16> &current_objects,
			std::vector<u16> &added_objects);
	void invalidateActiveObjectObserverCaches();

private:
	struct Entry
	{
		std::unique_ptr<ServerActiveObject> object;
		// The position last reported, which the queries use.
		v3f pos;
	};
	// Ascending ids; entries are erased at once, so iteration works on a
	// copy of the ids.
	std::map<u16, Entry> m_objects;
	std::vector<u16> idsSnapshot() const;
	// Walks open; the log line of a registration then cannot give a count.
	int m_walk_depth = 0;
};

} // namespace server
