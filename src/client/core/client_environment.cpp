#include "client/core/client_environment.h"

#include <algorithm>
#include <cmath>

#include "base/encoding/serialize.h"
#include "base/math/constants.h"
#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/text/string.h"
#include "client/core/game_events.h"
#include "client/core/server_data_limits.h"
#include "world/common/gamedef.h"
#include "world/nodes/nodedef.h"
#include "world/objects/raycast.h"
#include "world/block/mapblock.h"
#include "world/map/mapsector.h"

ClientEnvironment::ClientEnvironment(std::unique_ptr<ClientMap> map, IGameDef *gamedef,
		Client *client, ClientEnvironmentHost *host) :
		Environment(gamedef),
		m_map(std::move(map)),
		m_client(client),
		m_host(host ? host : &m_no_host),
		m_active_object_limit(server_limits::k_active_objects),
		m_object_collision_work(server_limits::k_object_collision_work)
{
}

ClientEnvironment::~ClientEnvironment()
{
	if (m_local_player)
		m_local_player->setCAO(nullptr);
	m_object_manager.clear();
	m_simple_objects.clear();
	// The player may hold nothing of the map, but the map's blocks may be
	// referenced by nothing else: the player goes first, as it came last.
	// The scene's root holds the map as a child: it lets go first.
	if (m_map)
		m_map->remove();
	m_map.reset();
	m_local_player.reset();
}

void ClientEnvironment::setLocalPlayer(std::unique_ptr<LocalPlayer> player)
{
	if (m_local_player)
		FATAL_ERROR("Local player already allocated");
	m_local_player = std::move(player);
}

void ClientEnvironment::addSimpleObject(std::unique_ptr<ClientSimpleObject> simple)
{
	m_simple_objects.push_back(std::move(simple));
}

ClientEnvEvent ClientEnvironment::getClientEnvEvent()
{
	if (m_env_events.empty())
		FATAL_ERROR("ClientEnvironment::getClientEnvEvent(): queue is empty");
	ClientEnvEvent e = m_env_events.front();
	m_env_events.pop_front();
	return e;
}

/*
	The step
*/

void ClientEnvironment::step(f32 dtime)
{
	stepTimeOfDay(dtime);

	LocalPlayer *lplayer = m_local_player.get();
	const bool free_move = m_host->hasPrivilege("fly") && is_yes(g_settings->get("free_move"));

	std::vector<CollisionInfo> collisions;

	// Sub-steps short enough that the player moves at most one world
	// unit (a tenth of a node) and 10 ms in each, so that fast movement
	// does not pass through nodes.
	const f32 speed = lplayer ? lplayer->getSpeed().getLength() : 0.0f;
	f32 max_sub_step = speed > 0.001f ? 1.0f / speed : 1.0f;
	if (!(max_sub_step <= 0.01f))
		max_sub_step = 0.01f;

	dtime = std::min(dtime, 2.5f);

	// A server may set any speed: the count is bounded, so a huge speed
	// means longer sub-steps rather than a frame that never ends.
	u32 sub_steps = 0;
	if (lplayer && dtime > 0.0f) {
		const f32 wanted = std::ceil(dtime / max_sub_step);
		sub_steps = !(wanted <= (f32)MAX_SUB_STEPS) ? MAX_SUB_STEPS : (u32)wanted;
	}
	m_last_sub_step_count = sub_steps;
	m_last_sub_step = sub_steps > 0 ? dtime / sub_steps : 0.0f;

	if (sub_steps > 0) {
		const f32 part = dtime / sub_steps;
		const PlayerPhysicsOverride &po = lplayer->physics_override;
		for (u32 i = 0; i < sub_steps; i++) {
			lplayer->applyControl(part, this);
			lplayer->gravity = 0.0f;
			if (!free_move) {
				if (!lplayer->is_climbing) {
					if (!lplayer->in_liquid)
						lplayer->gravity = 2.0f * lplayer->movement_gravity * po.gravity;
					else if (!lplayer->swimming_vertical && !lplayer->swimming_with_pitch)
						lplayer->gravity =
								2.0f * lplayer->movement_liquid_sink * po.liquid_sink;
				}
				if (lplayer->move_resistance > 0) {
					const v3f v = lplayer->getSpeed();
					v3f d;
					f32 l;
					if (lplayer->in_liquid_stable || lplayer->in_liquid) {
						const f32 f = std::max(1.0f, po.liquid_fluidity) *
								lplayer->movement_liquid_fluidity;
						d = v * (-1.0f / std::max(0.001f, f));
						l = std::min(d.getLength(),
								std::max(0.0f, lplayer->movement_liquid_fluidity_smooth *
										po.liquid_fluidity_smooth));
					} else {
						d = v * -0.1f;
						l = d.getLength();
					}
					if (d.getLengthSQ() > 0.0f) {
						d.normalize();
						lplayer->setSpeed(v + d * ((lplayer->move_resistance * 0.3f + 0.7f) *
								l * part * 100.0f));
					}
				}
			}
			m_moving_local_player = true;
			lplayer->move(part, this, &collisions);
			m_moving_local_player = false;
		}
	}

	if (lplayer)
		applyFallDamage(collisions);

	m_host->runScriptStep(dtime);

	if (lplayer)
		updatePlayerLight();

	bool update_lighting = false;
	m_object_light_timer += dtime;
	if (m_object_light_timer >= 0.21f) {
		m_object_light_timer -= 0.21f;
		update_lighting = true;
	}
	const u32 day_night_ratio = update_lighting ? getDayNightRatio() : 0;
	m_object_collision_work.beginFrame();
	m_object_manager.step(dtime, [&](ClientActiveObject *obj) {
		obj->step(dtime, this);
		if (update_lighting)
			obj->updateLight(day_night_ratio);
	});

	for (size_t i = 0; i < m_simple_objects.size();) {
		ClientSimpleObject *simple = m_simple_objects[i].get();
		simple->step(dtime);
		if (simple->m_to_be_removed)
			m_simple_objects.erase(m_simple_objects.begin() + i);
		else
			i++;
	}
}

void ClientEnvironment::applyFallDamage(const std::vector<CollisionInfo> &collisions)
{
	LocalPlayer *lplayer = m_local_player.get();
	bool immortal = false;
	f32 player_factor = 1.0f;
	if (ClientActiveObject *cao = lplayer->getCAO()) {
		const ItemGroupList &armor = cao->getArmorGroups();
		immortal = itemgroup_get(armor, "immortal") != 0;
		player_factor = 1.0f + itemgroup_get(armor, "fall_damage_add_percent") / 100.0f;
	}
	const NodeDefManager *ndef = getGameDef()->getNodeDefManager();

	for (const CollisionInfo &info : collisions) {
		const f32 speed_diff = info.new_speed.Y - info.old_speed.Y;
		if (!(info.old_speed.Y < 0.0f && speed_diff >= 0.0f))
			continue;
		f32 factor = 1.0f;
		if (info.type == COLLISION_NODE) {
			const MapNode n = m_map->getNode(info.node_p);
			factor = (1.0f + itemgroup_get(ndef->get(n).groups, "fall_damage_add_percent") /
					100.0f) * player_factor;
		}
		const f32 impact = std::fabs(speed_diff) * factor;
		if (!(impact > 140.0f) || immortal || !(factor > 0.0f))
			continue;
		const double raw = ((double)impact - 140.0) / 10.0 + 0.5;
		const u16 damage = (u16)std::min(raw, 65535.0);
		if (damage == 0)
			continue;
		lplayer->hp = lplayer->hp > damage ? lplayer->hp - damage : 0;
		ClientEnvEvent event;
		event.type = ClientEnvEventType::PlayerDamage;
		event.damage_amount = damage;
		event.report_to_server = true;
		m_env_events.push_back(event);
		// The game's sound of a fall; the damage event above makes the
		// generic one.
		if (ZmEventManager *events = m_host->getEventManager())
			events->put(new SimpleTriggerEvent(GAME_EVENT_PLAYER_FALLING_DAMAGE));
	}
}

void ClientEnvironment::updatePlayerLight()
{
	LocalPlayer *lplayer = m_local_player.get();
	const u32 day_night_ratio = getDayNightRatio();
	const v3f pf = lplayer->getPosition() + v3f(0.0f, 1.5f * BS, 0.0f);
	auto to_node = [](f32 c) -> s16 {
		const f32 n = c > 0 ? (c + BS / 2) / BS : (c - BS / 2) / BS;
		// Positions are held inside the coordinate range by the setters;
		// the clamp keeps the conversion defined for anything else.
		return (s16)std::max(-32768.0f, std::min(std::trunc(n), 32767.0f));
	};
	const v3s16 p(to_node(pf.X), to_node(pf.Y), to_node(pf.Z));
	const MapNode n = m_map->getNode(p);
	video::SColor color;
	if (m_host->playerLight(n, day_night_ratio, &color))
		lplayer->light_color = color;
}

/*
	Active objects
*/

void ClientEnvironment::addActiveObject(u16 id, u8 type, const std::string &init_data)
{
	// Checked before anything of the new object runs: its init data would
	// attach it, under the existing object's id, to that object's parent,
	// and its destruction would then make the parent forget the existing
	// object, whose visual would hang from a node no longer drawn.
	// Id 0 names no object: such an object would take the id its init
	// data names, which may be taken too.
	if (id == 0 || m_object_manager.getActiveObject(id)) {
		if (!m_duplicate_add_logged)
			warningstream << "Client: the server added object " << id
					<< (id == 0 ? ", an id no object may have; it is left out"
								: " again; the object the client has is kept as it is")
					<< std::endl;
		m_duplicate_add_logged = true;
		return;
	}
	// Checked before the object is made: a server adding tens of thousands
	// of objects would otherwise hold them all and step each every frame.
	if (m_object_manager.size() >= m_active_object_limit) {
		if (m_active_objects_refused++ == 0)
			warningstream << "Client: the server adds more than " << m_active_object_limit
					<< " active objects at once; further ones are left out" << std::endl;
		return;
	}
	if (m_active_objects_refused > 0) {
		infostream << "Client: " << m_active_objects_refused
				<< " active objects past the limit were left out" << std::endl;
		m_active_objects_refused = 0;
	}
	std::unique_ptr<ClientActiveObject> obj = ClientActiveObject::create((ActiveObjectType)type, m_client, this);
	if (!obj) {
		infostream << "ClientEnvironment::addActiveObject(): "
				<< "id=" << id << " type=" << (char)type << ": Couldn't create object"
				<< std::endl;
		return;
	}
	obj->setId(id);
	try {
		obj->initialize(init_data);
	} catch (SerializationError &e) {
		errorstream << "ClientEnvironment::addActiveObject():"
				<< " id=" << id << " type=" << (char)type
				<< ": SerializationError in initialize(): " << e.what()
				<< ": init_data=" << serializeJsonString(init_data) << std::endl;
	}
	ClientActiveObject *raw = obj.get();
	if (!m_object_manager.registerObject(std::move(obj)))
		return;

	raw->addToScene(m_host->getTextureSource(), m_host->getSceneManager());
	raw->updateLight(getDayNightRatio());
	if (raw->isLocalPlayer() && m_local_player)
		m_local_player->setCAO(raw);

	for (object_t child_id : raw->getAttachmentChildIds())
		if (ClientActiveObject *child = m_object_manager.getActiveObject(child_id))
			child->updateAttachments();
}

void ClientEnvironment::removeActiveObject(u16 id)
{
	ClientActiveObject *obj = m_object_manager.getActiveObject(id);
	if (!obj)
		return;
	if (obj->isLocalPlayer() || (m_local_player && m_local_player->getCAO() == obj)) {
		errorstream << "ClientEnvironment::removeActiveObject(): can't delete the local CAO!"
				<< std::endl;
		return;
	}
	const std::unordered_set<object_t> children = obj->getAttachmentChildIds();
	m_object_manager.removeObject(id);
	for (object_t child_id : children)
		if (ClientActiveObject *child = m_object_manager.getActiveObject(child_id))
			child->updateAttachments();
}

void ClientEnvironment::processActiveObjectMessage(u16 id, const std::string &data)
{
	ClientActiveObject *obj = m_object_manager.getActiveObject(id);
	if (!obj) {
		infostream << "ClientEnvironment::processActiveObjectMessage():"
				<< " got message for id=" << id << ", which doesn't exist." << std::endl;
		return;
	}
	try {
		obj->processMessage(data);
	} catch (SerializationError &e) {
		errorstream << "ClientEnvironment::processActiveObjectMessage():"
				<< " id=" << id << " type=" << (int)obj->getType()
				<< " SerializationError in processMessage(): " << e.what() << std::endl;
	}
}

void ClientEnvironment::getSelectedActiveObjects(const core::line3d<f32> &shootline,
		std::vector<PointedThing> &objects,
		const std::optional<Pointabilities> &pointabilities)
{
	const std::vector<DistanceSortedActiveObject> candidates =
			m_object_manager.getActiveSelectableObjects(shootline);
	const v3f line_vector = shootline.end - shootline.start;

	for (const DistanceSortedActiveObject &candidate : candidates) {
		ClientActiveObject *obj = candidate.obj;
		aabb3f box;
		if (!obj->getSelectionBox(&box))
			continue;
		const v3f pos = obj->getPosition();
		v3f point, normal, raw_normal;
		core::quaternion rotation;
		bool hit;
		if (obj->getSelectionRotation(&rotation)) {
			hit = boxLineCollision(box, rotation, shootline.start - pos, line_vector, &point,
					&normal, &raw_normal);
		} else {
			hit = boxLineCollision(box, shootline.start - pos, line_vector, &point, &normal);
			raw_normal = normal;
		}
		if (!hit)
			continue;

		std::optional<PointabilityType> pointable;
		if (pointabilities) {
			if (obj->isPlayer())
				pointable = pointabilities->matchPlayer(obj->getArmorGroups());
			else
				pointable = pointabilities->matchObject(obj->getName(), obj->getArmorGroups());
		}
		const PointabilityType pointability = pointable ? *pointable : obj->getPointability();
		if (pointability == POINTABLE_NOT)
			continue;

		const v3f world_point = point + pos;
		objects.emplace_back(obj->getId(), world_point, normal, raw_normal,
				(world_point - shootline.start).getLengthSQ(), pointability);
	}
}

/*
	Frame time and the collision code's view
*/

void ClientEnvironment::updateFrameTime(bool is_paused)
{
	updateFrameTime(is_paused, porting::getTimeMs());
}

void ClientEnvironment::updateFrameTime(bool is_paused, u64 now_ms)
{
	if (is_paused) {
		m_frame_dtime_ms = 0;
		m_pause_time_ms = now_ms - m_frame_time_ms;
		return;
	}
	// m_pause_time_ms is the offset of the frame clock from now: the
	// delta is measured on the frame clock alone, so a pause longer than
	// the time played before it does not wrap the unsigned difference.
	const u64 new_time = now_ms - m_pause_time_ms;
	m_frame_dtime_ms = new_time > m_frame_time_ms ? new_time - m_frame_time_ms : 0;
	m_frame_time_ms = new_time;
}

size_t ClientEnvironment::getActiveObjects(const v3f &origin, f32 max_d,
		std::vector<ActiveObject *> &result)
{
	std::vector<DistanceSortedActiveObject> found;
	const size_t looked_at = m_object_manager.getActiveObjects(origin, max_d, found);
	for (const DistanceSortedActiveObject &d : found)
		result.push_back(d.obj);
	return looked_at;
}

bool ClientEnvironment::getLocalPlayer(aabb3f *collisionbox, v3f *position, ActiveObject **object)
{
	// The player's own move must not meet its own box, also before its
	// object has arrived to mark it as the mover.
	if (!m_local_player || m_moving_local_player)
		return false;
	*collisionbox = m_local_player->getCollisionbox();
	*position = m_local_player->getPosition();
	*object = m_local_player->getCAO();
	return true;
}
