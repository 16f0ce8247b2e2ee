// The registry of the server's active objects: it hands out object ids,
// owns the objects (an object lives exactly as long as its entry), steps
// them and answers which objects lie near a point or inside a box.
//
// Objects are added and removed while the registry is walked (a step or a
// script callback spawns or removes objects): a walk visits the ids present
// when it began, an object added meanwhile is found by lookup at once but
// not visited, and one removed meanwhile is destroyed at once and skipped.
//
// A spatial index of the objects' points (a dynamic k-d tree forest)
// answers the radius and box queries without walking every object.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/math/k_d_tree.h"
#include "base/system/types.h"
#include "server/world/known_object_ids.h"
#include "world/common/activeobjectmgr.h"
#include "world/common/serveractiveobject.h"

namespace server
{

class ActiveObjectMgr final : public ::ActiveObjectMgr<ServerActiveObject>
{
public:
	ActiveObjectMgr() = default;
	// Logs "not cleared." and clears when objects are left.
	~ActiveObjectMgr() override;

	// Calls f once for every object present when the walk began.
	void step(float dtime, const std::function<void(ServerActiveObject *)> &f) override;
	// Takes ownership on success; on failure the object is destroyed.
	// Refuses a taken id, no free id, and a position outside the world or
	// not finite.
	bool registerObject(std::unique_ptr<ServerActiveObject> obj) override;
	void removeObject(u16 id) override;
	// Removes every object for which cb(object, id) is true.
	void clearIf(const std::function<bool(ServerActiveObject *, u16)> &cb);

	// The object under the id (also one added during a walk), or null.
	// Hides the base registry's lookup: the server asks for objects by id
	// for every object every client knows, every step, and a tree of 200
	// players is a chain of cache misses per question.
	ServerActiveObject *findObject(u16 id) const
	{
		return m_by_id.empty() ? nullptr : m_by_id[id];
	}

	// Moves the object's point for the spatial queries; a non-finite
	// position keeps the previous point.
	void updateObjectPos(u16 id, v3f pos);

	// Both append in no particular order; a radius or box that is negative,
	// NaN or infinite finds nothing. Points on the sphere or the box's
	// faces are inside.
	void getObjectsInsideRadius(v3f pos, float radius, std::vector<ServerActiveObject *> &result,
			const std::function<bool(ServerActiveObject *)> &include_obj_cb);
	void getObjectsInArea(const aabb3f &box, std::vector<ServerActiveObject *> &result,
			const std::function<bool(ServerActiveObject *)> &include_obj_cb);
	// The ids, in ascending order, of the objects a client of that player
	// at player_pos should newly learn about: not gone, within radius
	// (players within player_radius, 0 = any distance), observed by the
	// player and not in current_objects.
	void getAddedActiveObjectsAroundPos(v3f player_pos, const std::string &player_name,
			float radius, float player_radius, const KnownObjectIds &current_objects,
			std::vector<u16> &added_objects);
	void invalidateActiveObjectObserverCaches();

private:
	// Calls cb(object) for every registered object whose point lies in
	// [min, max].
	void queryBox(const v3f &min, const v3f &max,
			const std::function<void(ServerActiveObject *, const v3f &)> &cb);

	k_d_tree::DynamicKdTrees<3, f32, u16> m_position_index;
	// Every registered object by id, kept with the map of entries; made
	// with the first object.
	std::vector<ServerActiveObject *> m_by_id;
	// The registered ids in ascending order, kept with the map of entries:
	// a walk of every object per client and step goes through an array,
	// not a tree. Not used while a walk of the entries is open (a step's or
	// clearIf's callbacks may add objects, which a walk must not see).
	std::vector<u16> m_ids;
};

} // namespace server
