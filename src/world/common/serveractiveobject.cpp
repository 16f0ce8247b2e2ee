#include "world/common/serveractiveobject.h"

#include <algorithm>
#include <iterator>

#include "base/encoding/serialize.h"
#include "base/system/exceptions.h"

ServerActiveObject::ServerActiveObject(IServerObjectHost *host, v3f pos) :
	ActiveObject(0), m_host(host), m_env(host ? host->getServerEnvironment() : nullptr),
	m_base_position(pos)
{
}

void ServerActiveObject::setBasePosition(v3f pos)
{
	const bool changed = !(pos == m_base_position);
	m_base_position = pos;
	if (changed && m_host && getId() != 0)
		m_host->updateObjectPos(getId(), pos);
}

const ItemGroupList &ServerActiveObject::getArmorGroups() const
{
	static const ItemGroupList none;
	return none;
}

void ServerActiveObject::markForRemoval()
{
	if (m_pending_removal)
		return;
	onMarkedForRemoval();
	m_pending_removal = true;
}

void ServerActiveObject::markForDeactivation()
{
	if (m_pending_deactivation)
		return;
	onMarkedForDeactivation();
	m_pending_deactivation = true;
}

void ServerActiveObject::setObservers(std::optional<std::set<std::string>> observers)
{
	m_observers = std::move(observers);
	invalidateEffectiveObservers();
}

const std::optional<std::set<std::string>> &ServerActiveObject::getEffectiveObservers()
{
	if (m_effective_observers)
		return *m_effective_observers;

	ServerActiveObject *parent = getParent();
	if (!parent) {
		m_effective_observers = m_observers;
		return *m_effective_observers;
	}
	const std::optional<std::set<std::string>> &inherited = parent->getEffectiveObservers();
	if (!inherited) {
		m_effective_observers = m_observers;
	} else if (!m_observers) {
		m_effective_observers = inherited;
	} else {
		std::set<std::string> both;
		std::set_intersection(m_observers->begin(), m_observers->end(), inherited->begin(),
				inherited->end(), std::inserter(both, both.end()));
		m_effective_observers = std::optional<std::set<std::string>>(std::move(both));
	}
	return *m_effective_observers;
}

const std::optional<std::set<std::string>> &ServerActiveObject::recalculateEffectiveObservers()
{
	// The cycle check of attachments keeps the chain finite; the bound only
	// guards against a broken chain.
	ServerActiveObject *obj = this;
	for (u32 depth = 0; obj && depth <= 0xFFFF; ++depth) {
		obj->invalidateEffectiveObservers();
		obj = obj->getParent();
	}
	return getEffectiveObservers();
}

bool ServerActiveObject::isEffectivelyObservedBy(const std::string &player_name)
{
	const auto &observers = getEffectiveObservers();
	return !observers || observers->count(player_name) > 0;
}

std::string ServerActiveObject::generateUpdateInfantCommand(u16 infant_id, u16 protocol_version)
{
	std::string data;
	data.push_back(11); // SpawnInfant
	char id[2];
	writeU16(reinterpret_cast<u8 *>(id), infant_id);
	data.append(id, 2);
	ServerActiveObject *infant = m_host ? m_host->getActiveObject(infant_id) : nullptr;
	if (!infant)
		throw SerializationError("SpawnInfant: no object with id " + std::to_string(infant_id));
	data.push_back(static_cast<char>(infant->getSendType()));
	data.append(serializeString32(infant->getClientInitializationData(protocol_version)));
	return data;
}

void ServerActiveObject::dumpMessages(std::queue<ActiveObjectMessage> &queue)
{
	while (!m_messages_out.empty()) {
		queue.push(std::move(m_messages_out.front()));
		m_messages_out.pop();
	}
}

void ServerActiveObject::removeAttachedParticleSpawners()
{
	if (!m_host) {
		m_attached_particle_spawners.clear();
		return;
	}
	// Deleting with remove_from_object would change the set being walked.
	const std::set<u32> ids = std::move(m_attached_particle_spawners);
	m_attached_particle_spawners.clear();
	for (u32 id : ids)
		m_host->deleteParticleSpawner(id, false);
}
