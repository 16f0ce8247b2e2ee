#include "server/world/activeobjectmgr.h"

#include <cmath>

#include "base/system/log.h"
#include "base/system/profiler.h"

namespace server
{

namespace
{

// Coordinates beyond the world's edge in world units (31007.5 nodes).
constexpr f32 MAX_COORDINATE = 310075.0f;

const char *const REGISTER_PREFIX = "Server::ActiveObjectMgr::addActiveObjectRaw(): ";
const char *const REMOVE_PREFIX = "Server::ActiveObjectMgr::removeObject(): ";

// Ids rise from the last one handed out on this thread, so that a freed
// id is not reused until the counter comes back to it.
thread_local u16 last_used_id = 0;

bool inside_world(v3f p)
{
	return std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z) &&
			std::fabs(p.X) <= MAX_COORDINATE && std::fabs(p.Y) <= MAX_COORDINATE &&
			std::fabs(p.Z) <= MAX_COORDINATE;
}

struct WalkScope
{
	explicit WalkScope(int &depth) : depth(depth) { ++depth; }
	~WalkScope() { --depth; }
	int &depth;
};

} // namespace

ActiveObjectMgr::~ActiveObjectMgr()
{
	if (!m_objects.empty()) {
		warningstream << "server::ActiveObjectMgr::~ActiveObjectMgr(): not cleared."
				<< std::endl;
		clear();
	}
}

std::vector<u16> ActiveObjectMgr::idsSnapshot() const
{
	std::vector<u16> ids;
	ids.reserve(m_objects.size());
	for (const auto &entry : m_objects)
		ids.push_back(entry.first);
	return ids;
}

void ActiveObjectMgr::step(float dtime, const std::function<void(ServerActiveObject *)> &f)
{
	size_t count = 0;
	{
		WalkScope walk(m_walk_depth);
		for (u16 id : idsSnapshot()) {
			ServerActiveObject *obj = getActiveObject(id);
			if (!obj)
				continue;
			f(obj);
			++count;
		}
	}
	if (g_profiler)
		g_profiler->avg("ActiveObjectMgr: SAO count [#]", count);
}

bool ActiveObjectMgr::registerObject(std::unique_ptr<ServerActiveObject> obj)
{
	if (obj->getId() == 0) {
		const u16 id = getFreeId();
		if (id == 0) {
			errorstream << REGISTER_PREFIX << "no free id available" << std::endl;
			return false;
		}
		last_used_id = id;
		obj->setId(id);
	} else {
		verbosestream << REGISTER_PREFIX << "supplied with id " << obj->getId() << std::endl;
	}
	const u16 id = obj->getId();
	if (!isIdFree(id)) {
		errorstream << REGISTER_PREFIX << "id is not free (" << id << ")" << std::endl;
		return false;
	}
	const v3f pos = obj->getBasePosition();
	if (!inside_world(pos)) {
		warningstream << REGISTER_PREFIX << "object position (" << pos.X << "," << pos.Y << ","
				<< pos.Z << ") outside maximum range" << std::endl;
		return false;
	}
	m_objects[id] = Entry{std::move(obj), pos};
	verbosestream << REGISTER_PREFIX << "Added id=" << id << "; there are now ";
	if (m_walk_depth > 0)
		verbosestream << "???";
	else
		verbosestream << m_objects.size();
	verbosestream << " active objects." << std::endl;
	return true;
}

void ActiveObjectMgr::removeObject(u16 id)
{
	verbosestream << REMOVE_PREFIX << "id=" << id << std::endl;
	auto it = m_objects.find(id);
	if (it == m_objects.end()) {
		infostream << REMOVE_PREFIX << "id=" << id << " not found" << std::endl;
		return;
	}
	// Out of the map before it is destroyed: its destructor may ask the
	// registry about itself.
	std::unique_ptr<ServerActiveObject> obj = std::move(it->second.object);
	m_objects.erase(it);
	obj.reset();
}

void ActiveObjectMgr::clearIf(const std::function<bool(ServerActiveObject *, u16)> &cb)
{
	WalkScope walk(m_walk_depth);
	for (u16 id : idsSnapshot()) {
		ServerActiveObject *obj = getActiveObject(id);
		if (obj && cb(obj, id))
			removeObject(id);
	}
}

void ActiveObjectMgr::clear()
{
	// Removal callbacks may add objects; they go in the next pass.
	while (!m_objects.empty()) {
		for (u16 id : idsSnapshot())
			removeObject(id);
	}
}

ServerActiveObject *ActiveObjectMgr::getActiveObject(u16 id) const
{
	auto it = m_objects.find(id);
	return it == m_objects.end() ? nullptr : it->second.object.get();
}

bool ActiveObjectMgr::isIdFree(u16 id) const
{
	return id != 0 && m_objects.find(id) == m_objects.end();
}

u16 ActiveObjectMgr::getFreeId() const
{
	const u16 start = last_used_id;
	u16 id = start;
	do {
		++id;
		if (id != 0 && isIdFree(id))
			return id;
	} while (id != start);
	return 0;
}

void ActiveObjectMgr::updateObjectPos(u16 id, v3f pos)
{
	auto it = m_objects.find(id);
	if (it == m_objects.end())
		return;
	if (!(std::isfinite(pos.X) && std::isfinite(pos.Y) && std::isfinite(pos.Z))) {
		warningstream << "server::ActiveObjectMgr::updateObjectPos(): id=" << id
				<< " moved to a position that is not finite, keeping its last one"
				<< std::endl;
		return;
	}
	it->second.pos = pos;
}

void ActiveObjectMgr::getObjectsInsideRadius(v3f pos, float radius,
		std::vector<ServerActiveObject *> &result,
		const std::function<bool(ServerActiveObject *)> &include_obj_cb)
{
	if (!(radius >= 0.0f) || !std::isfinite(radius))
		return;
	const float r2 = radius * radius;
	for (u16 id : idsSnapshot()) {
		auto it = m_objects.find(id);
		if (it == m_objects.end())
			continue;
		if (it->second.pos.getDistanceFromSQ(pos) > r2)
			continue;
		ServerActiveObject *obj = it->second.object.get();
		if (include_obj_cb && !include_obj_cb(obj))
			continue;
		result.push_back(obj);
	}
}

void ActiveObjectMgr::getObjectsInArea(const aabb3f &box,
		std::vector<ServerActiveObject *> &result,
		const std::function<bool(ServerActiveObject *)> &include_obj_cb)
{
	for (u16 id : idsSnapshot()) {
		auto it = m_objects.find(id);
		if (it == m_objects.end() || !box.isPointInside(it->second.pos))
			continue;
		ServerActiveObject *obj = it->second.object.get();
		if (include_obj_cb && !include_obj_cb(obj))
			continue;
		result.push_back(obj);
	}
}

void ActiveObjectMgr::getAddedActiveObjectsAroundPos(v3f player_pos,
		const std::string &player_name, float radius, float player_radius,
		const std::set<u16> &current_objects, std::vector<u16> &added_objects)
{
	WalkScope walk(m_walk_depth);
	for (auto &[id, entry] : m_objects) {
		ServerActiveObject *obj = entry.object.get();
		if (obj->isGone())
			continue;
		// Squared distances: the same order without a square root.
		const f32 distance_sq = entry.pos.getDistanceFromSQ(player_pos);
		if (obj->getType() == ACTIVEOBJECT_TYPE_PLAYER) {
			if (player_radius != 0.0f && distance_sq > player_radius * player_radius)
				continue;
		} else if (distance_sq > radius * radius) {
			continue;
		}
		if (!obj->isEffectivelyObservedBy(player_name))
			continue;
		if (current_objects.count(id))
			continue;
		added_objects.push_back(id);
	}
}

void ActiveObjectMgr::invalidateActiveObjectObserverCaches()
{
	for (auto &entry : m_objects)
		entry.second.object->invalidateEffectiveObservers();
}

} // namespace server
