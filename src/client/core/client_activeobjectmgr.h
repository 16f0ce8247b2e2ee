// The client's registry of the objects the server announced, by id. It
// stays usable while it is walked: objects added or removed by a step or a
// message handler during a walk take effect when the walk ends.
#pragma once

#include <memory>
#include <vector>

#include "client/core/client_active_object.h"
#include "engine/core/line3d.h"
#include "world/common/activeobjectmgr.h"

namespace client
{

class ActiveObjectMgr final : public ::ActiveObjectMgr<ClientActiveObject>
{
public:
	ActiveObjectMgr() = default;
	~ActiveObjectMgr() override;

	// Calls f for every object in id order, under one walk.
	void step(float dtime, const std::function<void(ClientActiveObject *)> &f) override;
	// An object with id 0 gets the next free id. False, with the object
	// destroyed, when no id is free or the id is taken.
	bool registerObject(std::unique_ptr<ClientActiveObject> obj) override;
	// Takes the object out of the scene and destroys it.
	void removeObject(u16 id) override;

	ClientActiveObject *getActiveObject(u16 id) const { return findObject(id); }

	// Appends every object whose position lies within radius of origin,
	// with its squared distance; returns how many objects it looked at.
	size_t getActiveObjects(const v3f &origin, f32 radius,
			std::vector<DistanceSortedActiveObject> &dest);

	// The objects whose selection box may touch the line (a bounding-sphere
	// test), each with its distance along the line from its start. The
	// caller does the exact box test.
	std::vector<DistanceSortedActiveObject> getActiveSelectableObjects(
			const core::line3d<f32> &shootline);
};

} // namespace client
