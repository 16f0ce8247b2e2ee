#include "server/world/activeobjectmgr.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/math/numeric.h"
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

// Not finite is outside too: the index needs a strict order of coordinates.
bool inside_world(v3f p)
{
	return is_finite(p) && std::fabs(p.X) <= MAX_COORDINATE && std::fabs(p.Y) <= MAX_COORDINATE &&
			std::fabs(p.Z) <= MAX_COORDINATE;
}

k_d_tree::DynamicKdTrees<3, f32, u16>::Point to_point(v3f p)
{
	return {p.X, p.Y, p.Z};
}

} // namespace

ActiveObjectMgr::~ActiveObjectMgr()
{
	if (!empty()) {
		warningstream << "server::ActiveObjectMgr::~ActiveObjectMgr(): not cleared."
				<< std::endl;
		clear();
	}
}

void ActiveObjectMgr::step(float dtime, const std::function<void(ServerActiveObject *)> &f)
{
	size_t count = 0;
	{
		auto walk = m_active_objects.openIteration();
		for (auto &entry : walk) {
			if (!entry.second)
				continue;
			f(entry.second.get());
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
	if (m_by_id.empty())
		m_by_id.assign((size_t)std::numeric_limits<u16>::max() + 1, nullptr);
	m_by_id[id] = obj.get();
	m_ids.insert(std::lower_bound(m_ids.begin(), m_ids.end(), id), id);
	m_active_objects.assign(id, std::move(obj));
	m_position_index.insert(to_point(pos), id);
	verbosestream << REGISTER_PREFIX << "Added id=" << id << "; there are now ";
	const size_t count = size();
	if (count == std::numeric_limits<size_t>::max())
		verbosestream << "???";
	else
		verbosestream << count;
	verbosestream << " active objects." << std::endl;
	return true;
}

void ActiveObjectMgr::removeObject(u16 id)
{
	verbosestream << REMOVE_PREFIX << "id=" << id << std::endl;
	// Out of the map before it is destroyed: its destructor may ask the
	// registry about itself.
	std::unique_ptr<ServerActiveObject> obj = m_active_objects.extract(id);
	if (!m_by_id.empty())
		m_by_id[id] = nullptr;
	if (auto at = std::lower_bound(m_ids.begin(), m_ids.end(), id);
			at != m_ids.end() && *at == id)
		m_ids.erase(at);
	if (!obj) {
		infostream << REMOVE_PREFIX << "id=" << id << " not found" << std::endl;
		return;
	}
	obj.reset();
	m_position_index.remove(id);
}

void ActiveObjectMgr::clearIf(const std::function<bool(ServerActiveObject *, u16)> &cb)
{
	auto walk = m_active_objects.openIteration();
	for (auto &entry : walk) {
		if (entry.second && cb(entry.second.get(), entry.first))
			removeObject(entry.first);
	}
}

void ActiveObjectMgr::updateObjectPos(u16 id, v3f pos)
{
	if (!findObject(id))
		return;
	// The index needs a strict order of coordinates, which NaN breaks.
	if (!is_finite(pos)) {
		warningstream << "server::ActiveObjectMgr::updateObjectPos(): id=" << id
				<< " moved to a position that is not finite, keeping its last one"
				<< std::endl;
		return;
	}
	m_position_index.remove(id);
	m_position_index.insert(to_point(pos), id);
}

void ActiveObjectMgr::queryBox(const v3f &min, const v3f &max,
		const std::function<void(ServerActiveObject *, const v3f &)> &cb)
{
	if (!is_finite(min) || !is_finite(max))
		return;
	// Collected first: a callback may add, move or remove objects, which
	// changes the trees under the query.
	std::vector<std::pair<u16, v3f>> hits;
	m_position_index.rangeQuery(to_point(min), to_point(max),
			[&](const auto &point, u16 id) {
				hits.emplace_back(id, v3f(point[0], point[1], point[2]));
			});
	for (const auto &[id, point] : hits) {
		if (ServerActiveObject *obj = findObject(id))
			cb(obj, point);
	}
}

void ActiveObjectMgr::getObjectsInsideRadius(v3f pos, float radius,
		std::vector<ServerActiveObject *> &result,
		const std::function<bool(ServerActiveObject *)> &include_obj_cb)
{
	if (!(radius >= 0.0f) || !std::isfinite(radius))
		return;
	const float r2 = radius * radius;
	const v3f extent(radius, radius, radius);
	queryBox(pos - extent, pos + extent, [&](ServerActiveObject *obj, const v3f &point) {
		if (point.getDistanceFromSQ(pos) > r2)
			return;
		if (include_obj_cb && !include_obj_cb(obj))
			return;
		result.push_back(obj);
	});
}

void ActiveObjectMgr::getObjectsInArea(const aabb3f &box,
		std::vector<ServerActiveObject *> &result,
		const std::function<bool(ServerActiveObject *)> &include_obj_cb)
{
	queryBox(box.MinEdge, box.MaxEdge, [&](ServerActiveObject *obj, const v3f &) {
		if (include_obj_cb && !include_obj_cb(obj))
			return;
		result.push_back(obj);
	});
}

void ActiveObjectMgr::getAddedActiveObjectsAroundPos(v3f player_pos,
		const std::string &player_name, float radius, float player_radius,
		const KnownObjectIds &current_objects, std::vector<u16> &added_objects)
{
	// Both are ordered by id: the known objects, most of them once a
	// client has settled, are passed over side by side without a lookup
	// or a distance each.
	auto next_known = current_objects.begin();
	const auto consider = [&](u16 id, ServerActiveObject *obj) {
		while (next_known != current_objects.end() && *next_known < id)
			++next_known;
		if (next_known != current_objects.end() && *next_known == id)
			return;
		if (!obj || obj->isGone())
			return;
		// Squared distances: the same order without a square root; a NaN
		// distance is out of range.
		const f32 distance_sq = obj->getBasePosition().getDistanceFromSQ(player_pos);
		if (obj->getType() == ACTIVEOBJECT_TYPE_PLAYER) {
			if (player_radius != 0.0f && !(distance_sq <= player_radius * player_radius))
				return;
		} else if (!(distance_sq <= radius * radius)) {
			return;
		}
		if (!obj->isEffectivelyObservedBy(player_name))
			return;
		added_objects.push_back(id);
	};
	if (!m_active_objects.iterating()) {
		for (u16 id : m_ids)
			consider(id, m_by_id[id]);
		return;
	}
	auto walk = m_active_objects.openIteration();
	for (auto &[id, obj] : walk)
		consider(id, obj.get());
}

void ActiveObjectMgr::invalidateActiveObjectObserverCaches()
{
	auto walk = m_active_objects.openIteration();
	for (auto &entry : walk) {
		if (entry.second)
			entry.second->invalidateEffectiveObservers();
	}
}

} // namespace server
