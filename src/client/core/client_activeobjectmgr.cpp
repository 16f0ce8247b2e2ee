#include "client/core/client_activeobjectmgr.h"

#include <cmath>

#include "base/system/log.h"
#include "base/system/profiler.h"

namespace client
{

ActiveObjectMgr::~ActiveObjectMgr()
{
	if (!m_active_objects.empty()) {
		warningstream << "client::ActiveObjectMgr::~ActiveObjectMgr(): not cleared."
				<< std::endl;
		clear();
	}
}

void ActiveObjectMgr::step(float dtime, const std::function<void(ClientActiveObject *)> &f)
{
	u32 count = 0;
	{
		auto walk = m_active_objects.openIteration();
		for (auto &entry : walk) {
			if (!entry.second)
				continue;
			count++;
			f(entry.second.get());
		}
	}
	g_profiler->avg("ActiveObjectMgr: CAO count [#]", count);
}

bool ActiveObjectMgr::registerObject(std::unique_ptr<ClientActiveObject> obj)
{
	if (obj->getId() == 0) {
		const u16 id = getFreeId();
		if (id == 0) {
			infostream << "Client::ActiveObjectMgr::registerObject(): "
					<< "no free id available" << std::endl;
			return false;
		}
		obj->setId(id);
	}
	const u16 id = obj->getId();
	if (!isIdFree(id)) {
		infostream << "Client::ActiveObjectMgr::registerObject(): "
				<< "id is not free (" << id << ")" << std::endl;
		return false;
	}
	infostream << "Client::ActiveObjectMgr::registerObject(): "
			<< "added (id=" << id << ")" << std::endl;
	m_active_objects.assign(id, std::move(obj));
	return true;
}

void ActiveObjectMgr::removeObject(u16 id)
{
	verbosestream << "Client::ActiveObjectMgr::removeObject(): "
			<< "id=" << id << std::endl;
	std::unique_ptr<ClientActiveObject> obj = m_active_objects.extract(id);
	if (!obj) {
		infostream << "Client::ActiveObjectMgr::removeObject(): "
				<< "id=" << id << " not found" << std::endl;
		return;
	}
	obj->removeFromScene(true);
}

size_t ActiveObjectMgr::getActiveObjects(const v3f &origin, f32 radius,
		std::vector<DistanceSortedActiveObject> &dest)
{
	const f32 radius_sq = radius * radius;
	size_t looked_at = 0;
	auto walk = m_active_objects.openIteration();
	for (auto &entry : walk) {
		ClientActiveObject *obj = entry.second.get();
		if (!obj)
			continue;
		looked_at++;
		const f32 d = origin.getDistanceFromSQ(obj->getPosition());
		if (d > radius_sq)
			continue;
		dest.emplace_back(obj, d);
	}
	return looked_at;
}

std::vector<DistanceSortedActiveObject> ActiveObjectMgr::getActiveSelectableObjects(
		const core::line3d<f32> &shootline)
{
	std::vector<DistanceSortedActiveObject> result;
	// In double precision so that long rays keep a unit direction.
	const double lx = (double)shootline.end.X - shootline.start.X;
	const double ly = (double)shootline.end.Y - shootline.start.Y;
	const double lz = (double)shootline.end.Z - shootline.start.Z;
	const double length_d = std::sqrt(lx * lx + ly * ly + lz * lz);
	v3f dir(0, 0, 0);
	if (length_d > 0)
		dir = v3f((f32)(lx / length_d), (f32)(ly / length_d), (f32)(lz / length_d));
	const f32 length = (f32)length_d;

	auto walk = m_active_objects.openIteration();
	for (auto &entry : walk) {
		ClientActiveObject *obj = entry.second.get();
		if (!obj)
			continue;
		aabb3f box;
		if (!obj->getSelectionBox(&box))
			continue;
		const v3f c = (box.MinEdge + box.MaxEdge) / 2.0f + obj->getPosition() - shootline.start;
		const f32 d = dir.dotProduct(c);
		const f32 rad_sq = (box.MaxEdge - box.MinEdge).getLengthSQ() / 4.0f;
		// The line passes farther from the centre than the half diagonal,
		// or the box lies wholly behind the start or beyond the end.
		if (c.getLengthSQ() - d * d > rad_sq)
			continue;
		const f32 rad = std::sqrt(rad_sq);
		if (d < -rad || d > rad + length)
			continue;
		result.emplace_back(obj, d);
	}
	return result;
}

} // namespace client
