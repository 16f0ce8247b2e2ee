// Messages about the world around the player: particles, sounds, mod
// channels, privileges, health and death.
#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "base/encoding/compression.h"
#include "base/encoding/serialize.h"
#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "net/protocol/modchannels.h"
#include "net/protocol/networkpacket.h"
#include "net/protocol/toclient.h"
#include "server/core/server.h"
#include "server/core/server_send_util.h"
#include "server/world/serverenvironment.h"
#include "world/objects/player_hp_change_reason.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"
#include "world/objects/unit_sao.h"

namespace
{

// Particles farther than the client draws blocks would never show.
float particle_range_nodes()
{
	return g_settings->getS16("max_block_send_distance") * 16.0f;
}

bool player_in_range(RemotePlayer *player, v3f pos_nodes, float range_nodes)
{
	PlayerSAO *sao = player->getPlayerSAO();
	if (!sao)
		return false;
	const v3f d = sao->getBasePosition() / 10.0f - pos_nodes;
	return d.X * d.X + d.Y * d.Y + d.Z * d.Z <= range_nodes * range_nodes;
}

} // namespace

// Particles

void Server::spawnParticle(const std::string &playername, const ParticleParameters &p)
{
	if (!m_env)
		return;
	m_particles_queue[playername].push_back(p);
}

void Server::sendQueuedParticles()
{
	if (!m_env || m_particles_queue.empty())
		return;
	auto queue = std::move(m_particles_queue);
	m_particles_queue.clear();
	const float range = particle_range_nodes();
	for (auto &[name, particles] : queue) {
		if (!name.empty()) {
			RemotePlayer *player = m_env->getPlayer(name);
			if (player && player->getPeerId() != PEER_ID_INEXISTENT)
				SendSpawnParticles(player, particles);
			continue;
		}
		for (RemotePlayer *player : m_env->getPlayers()) {
			if (player->getPeerId() == PEER_ID_INEXISTENT)
				continue;
			std::vector<ParticleParameters> near;
			for (const ParticleParameters &p : particles)
				if (player_in_range(player, p.pos, range))
					near.push_back(p);
			if (!near.empty())
				SendSpawnParticles(player, near);
		}
	}
}

void Server::SendSpawnParticles(RemotePlayer *player,
		const std::vector<ParticleParameters> &particles)
{
	const session_t peer_id = player->getPeerId();
	const u16 proto = getProtocolVersion(peer_id);
	if (proto >= 54 && particles.size() >= 2) {
		std::ostringstream records(std::ios::binary);
		for (const ParticleParameters &p : particles) {
			std::ostringstream one(std::ios::binary);
			p.serialize(one, proto);
			const std::string s = one.str();
			writeU32(records, (u32)s.size());
			records << s;
		}
		std::ostringstream compressed(std::ios::binary);
		compressZstd(records.str(), compressed);
		NetworkPacket pkt(TOCLIENT_SPAWN_PARTICLE_BATCH, 0, peer_id);
		put_long_string(pkt, "particles", compressed.str());
		m_clients->send(peer_id, &pkt);
		return;
	}
	for (const ParticleParameters &p : particles) {
		std::ostringstream os(std::ios::binary);
		p.serialize(os, proto);
		NetworkPacket pkt(TOCLIENT_SPAWN_PARTICLE, (u32)os.tellp(), peer_id);
		pkt.putRawString(os.str());
		m_clients->send(peer_id, &pkt);
	}
}

namespace
{

// Protocols before this one read a spawner's ranges as plain minimum and
// maximum pairs, with the biases and end ranges trailing.
constexpr u16 PROTOCOL_TWEENED_SPAWNERS = 42;

std::string spawner_message(const ParticleSpawnerParameters &p, u32 id, u16 attached_id,
		u16 proto)
{
	using namespace ParticleParamTypes;
	std::ostringstream os(std::ios::binary);
	const bool legacy = proto < PROTOCOL_TWEENED_SPAWNERS;
	writeU16(os, p.amount);
	writeF32(os, p.time);
	if (legacy) {
		for (const v3fRangeTween *t : {&p.pos, &p.vel, &p.acc}) {
			writeV3F32(os, t->start.min.val);
			writeV3F32(os, t->start.max.val);
		}
		for (const f32RangeTween *t : {&p.exptime, &p.size}) {
			writeF32(os, t->start.min.val);
			writeF32(os, t->start.max.val);
		}
	} else {
		p.pos.serialize(os);
		p.vel.serialize(os);
		p.acc.serialize(os);
		p.exptime.serialize(os);
		p.size.serialize(os);
	}
	writeU8(os, p.collisiondetection);
	os << serializeString32(p.texture.string);
	writeU32(os, id);
	writeU8(os, p.vertical);
	writeU8(os, p.collision_removal);
	writeU16(os, attached_id);
	p.animation.serialize(os, proto);
	writeU8(os, p.glow);
	writeU8(os, p.object_collision);
	writeU16(os, p.node.getContent());
	writeU8(os, p.node.getParam2());
	writeU8(os, p.node_tile);
	if (legacy) {
		for (const v3fRangeTween *t : {&p.pos, &p.vel, &p.acc})
			writeF32(os, t->start.bias);
		for (const f32RangeTween *t : {&p.exptime, &p.size})
			writeF32(os, t->start.bias);
		for (const v3fRangeTween *t : {&p.pos, &p.vel, &p.acc})
			t->end.serialize(os);
		for (const f32RangeTween *t : {&p.exptime, &p.size})
			t->end.serialize(os);
	}
	p.texture.serialize(os, proto, true);
	p.drag.serialize(os);
	p.jitter.serialize(os);
	p.bounce.serialize(os);
	writeU8(os, (u8)p.attractor_kind);
	if (p.attractor_kind != AttractorKind::none) {
		p.attractor_strength.serialize(os);
		p.attractor_origin.serialize(os);
		writeU16(os, p.attractor_origin_attached);
		writeU8(os, p.attractor_die_on_contact);
		if (p.attractor_kind != AttractorKind::point) {
			p.attractor_direction.serialize(os);
			writeU16(os, p.attractor_direction_attached);
		}
	}
	p.radius.serialize(os);
	if (p.texpool.size() > 0xFFFF)
		throw PacketError("TOCLIENT_ADD_PARTICLESPAWNER: texpool too long (" +
				std::to_string(p.texpool.size()) + " textures)");
	writeU16(os, (u16)p.texpool.size());
	for (const ServerParticleTexture &t : p.texpool)
		t.serialize(os, proto);
	return os.str();
}

} // namespace

void Server::SendAddParticleSpawner(const std::string &playername,
		const std::string &exclude_player, const ParticleSpawnerParameters &params,
		u16 attached_id, u32 id)
{
	if (!m_env)
		return;
	std::vector<session_t> peers;
	if (!playername.empty()) {
		RemotePlayer *player = m_env->getPlayer(playername);
		if (!player || player->getPeerId() == PEER_ID_INEXISTENT)
			return;
		peers.push_back(player->getPeerId());
	} else {
		// Where the spawner is, in nodes: its object, else the middle of
		// the range its first particles start in.
		v3f centre = (params.pos.start.min.val + params.pos.start.max.val) / 2.0f;
		if (attached_id != 0)
			if (ServerActiveObject *obj = m_env->getActiveObject(attached_id))
				centre = obj->getBasePosition() / 10.0f;
		const float range = particle_range_nodes();
		for (RemotePlayer *player : m_env->getPlayers()) {
			if (player->getPeerId() == PEER_ID_INEXISTENT ||
					player->getName() == exclude_player)
				continue;
			if (player_in_range(player, centre, range))
				peers.push_back(player->getPeerId());
		}
	}
	// Built before anything is sent, so a record too large for the wire
	// reaches nobody.
	std::map<u16, std::string> by_proto;
	for (session_t peer_id : peers) {
		const u16 proto = getProtocolVersion(peer_id);
		if (!by_proto.count(proto))
			by_proto[proto] = spawner_message(params, id, attached_id, proto);
	}
	for (session_t peer_id : peers) {
		const std::string &data = by_proto[getProtocolVersion(peer_id)];
		NetworkPacket pkt(TOCLIENT_ADD_PARTICLESPAWNER, (u32)data.size(), peer_id);
		pkt.putRawString(data);
		m_clients->send(peer_id, &pkt);
	}
}

void Server::deleteParticleSpawner(const std::string &playername, u32 id)
{
	if (!m_env)
		throw ServerError("Can't delete particle spawners during initialisation!");
	session_t peer_id = PEER_ID_INEXISTENT;
	if (!playername.empty()) {
		RemotePlayer *player = m_env->getPlayer(playername);
		if (!player || player->getPeerId() == PEER_ID_INEXISTENT)
			return;
		peer_id = player->getPeerId();
	}
	m_env->deleteParticleSpawner(id);
	NetworkPacket pkt(TOCLIENT_DELETE_PARTICLESPAWNER, 4, peer_id);
	pkt << id;
	if (peer_id == PEER_ID_INEXISTENT)
		m_clients->sendToAll(&pkt);
	else
		m_clients->send(peer_id, &pkt);
}

// Sounds

s32 Server::playSound(ServerPlayingSound &params, bool ephemeral)
{
	// Where the sound is, in world units, and whether distance counts.
	v3f pos = params.pos;
	const bool positional = params.type != SoundLocation::Everywhere;
	if (params.type == SoundLocation::Object) {
		ServerActiveObject *obj = m_env ? m_env->getActiveObject(params.object) : nullptr;
		if (!obj)
			return -1;
		pos = obj->getBasePosition();
	}

	std::vector<session_t> dst;
	if (!params.to_player.empty()) {
		RemotePlayer *player = m_env ? m_env->getPlayer(params.to_player) : nullptr;
		if (!player || player->getPeerId() == PEER_ID_INEXISTENT) {
			infostream << "Server::playSound: Player \"" << params.to_player
				   << "\" not found" << std::endl;
			return -1;
		}
		if (positional && player->getPlayerSAO()) {
			const v3f d = player->getPlayerSAO()->getBasePosition() - pos;
			if (d.getLength() > params.max_hear_distance)
				return -1;
		}
		dst.push_back(player->getPeerId());
	} else if (m_env) {
		for (RemotePlayer *player : m_env->getPlayers()) {
			if (player->getPeerId() == PEER_ID_INEXISTENT ||
					player->getName() == params.exclude_player)
				continue;
			PlayerSAO *sao = player->getPlayerSAO();
			if (!sao)
				continue;
			if (positional &&
					(sao->getBasePosition() - pos).getLength() > params.max_hear_distance)
				continue;
			dst.push_back(player->getPeerId());
		}
	}

	s32 id = -1;
	if (!ephemeral) {
		// Handles count up from 1; a wrap skips those still playing.
		do {
			if (m_next_sound_id == INT32_MAX)
				m_next_sound_id = 0;
			id = ++m_next_sound_id;
		} while (m_playing_sounds.count(id));
	}

	for (session_t peer_id : dst) {
		NetworkPacket pkt(TOCLIENT_PLAY_SOUND, 0, peer_id);
		pkt << id;
		put_string16(pkt, "name", params.spec.name);
		pkt << (f32)(params.spec.gain * params.gain) << (u8)params.type << pos
		    << params.object << (u8)params.spec.loop << params.spec.fade << params.spec.pitch
		    << (u8)ephemeral << params.spec.start_time;
		m_clients->send(peer_id, &pkt);
	}
	if (!ephemeral && !dst.empty()) {
		m_playing_sounds[id] = params;
		m_sound_peers[id] = std::set<session_t>(dst.begin(), dst.end());
	}
	return id;
}

void Server::stopSound(s32 handle)
{
	auto it = m_sound_peers.find(handle);
	if (it == m_sound_peers.end())
		return;
	for (session_t peer_id : it->second) {
		NetworkPacket pkt(TOCLIENT_STOP_SOUND, 4, peer_id);
		pkt << handle;
		m_clients->send(peer_id, &pkt);
	}
	m_sound_peers.erase(it);
	m_playing_sounds.erase(handle);
}

void Server::fadeSound(s32 handle, float step, float gain)
{
	auto it = m_sound_peers.find(handle);
	if (it == m_sound_peers.end())
		return;
	for (session_t peer_id : it->second) {
		NetworkPacket pkt(TOCLIENT_FADE_SOUND, 12, peer_id);
		pkt << handle << step << gain;
		m_clients->send(peer_id, &pkt);
	}
	if (gain == 0.0f) {
		m_sound_peers.erase(it);
		m_playing_sounds.erase(handle);
	}
}

std::set<session_t> Server::getSoundPeers(s32 handle) const
{
	auto it = m_sound_peers.find(handle);
	return it == m_sound_peers.end() ? std::set<session_t>() : it->second;
}

void Server::forgetPeer(session_t peer_id)
{
	for (auto it = m_sound_peers.begin(); it != m_sound_peers.end();) {
		it->second.erase(peer_id);
		if (it->second.empty()) {
			m_playing_sounds.erase(it->first);
			it = m_sound_peers.erase(it);
		} else {
			++it;
		}
	}
	for (auto &[token, state] : m_pending_dyn_media)
		state.waiting_players.erase(peer_id);
	m_formspec_state_data.erase(peer_id);
	if (m_modchannel_mgr)
		m_modchannel_mgr->leaveAllChannels(peer_id);
}

void Server::handleCommand_RemovedSounds(NetworkPacket *pkt)
{
	u16 count;
	*pkt >> count;
	const session_t peer_id = pkt->getPeerId();
	// Read one by one: ids before a short end stay handled.
	for (u16 i = 0; i < count; i++) {
		s32 id;
		*pkt >> id;
		auto it = m_sound_peers.find(id);
		if (it == m_sound_peers.end())
			continue;
		it->second.erase(peer_id);
		if (it->second.empty()) {
			m_sound_peers.erase(it);
			m_playing_sounds.erase(id);
		}
	}
}

// Mod channels

bool Server::joinModChannel(const std::string &channel)
{
	if (!m_modchannel_mgr)
		m_modchannel_mgr = std::make_unique<ModChannelMgr>();
	if (!m_modchannel_mgr->joinChannel(channel, PEER_ID_SERVER))
		return false;
	m_modchannel_mgr->setChannelState(channel, MODCHANNEL_STATE_READ_WRITE);
	return true;
}

bool Server::leaveModChannel(const std::string &channel)
{
	return m_modchannel_mgr && m_modchannel_mgr->leaveChannel(channel, PEER_ID_SERVER);
}

bool Server::sendModChannelMessage(const std::string &channel, const std::string &message)
{
	if (!m_modchannel_mgr || !m_modchannel_mgr->canWriteOnChannel(channel))
		return false;
	if (message.size() > 0xFFFF) {
		warningstream << "ModChannel message too long, dropping before sending "
			      << message.size() << " > " << 0xFFFF << ", channel: " << channel
			      << std::endl;
		return false;
	}
	broadcastModChannelMessage(channel, message, PEER_ID_SERVER);
	return true;
}

void Server::broadcastModChannelMessage(const std::string &channel, const std::string &message,
		session_t from_peer)
{
	if (!m_modchannel_mgr)
		return;
	// The server's own messages carry no sender name.
	std::string sender;
	if (from_peer != PEER_ID_SERVER && m_env)
		if (RemotePlayer *player = m_env->getPlayer(from_peer))
			sender = player->getName();
	for (session_t peer_id : m_modchannel_mgr->getChannelPeers(channel)) {
		if (peer_id == from_peer || peer_id == PEER_ID_SERVER)
			continue;
		NetworkPacket pkt(TOCLIENT_MODCHANNEL_MSG, 0, peer_id);
		put_string16(pkt, "channel", channel);
		put_string16(pkt, "sender", sender);
		put_string16(pkt, "message", message);
		m_clients->send(peer_id, &pkt);
	}
	if (from_peer != PEER_ID_SERVER && m_on_modchannel_message)
		m_on_modchannel_message(channel, sender, message);
}

namespace
{

// How many channels one client may be in at once.
constexpr u32 MODCHANNEL_MAX_PER_PEER = 128;

bool mod_channels_enabled()
{
	return g_settings->getFlag("enable_mod_channels");
}

} // namespace

void Server::sendModChannelSignal(session_t peer_id, ModChannelSignal signal,
		const std::string &channel)
{
	NetworkPacket pkt(TOCLIENT_MODCHANNEL_SIGNAL, 1 + 2 + (u32)channel.size(), peer_id);
	pkt << (u8)signal;
	put_string16(pkt, "channel", channel);
	m_clients->send(peer_id, &pkt);
}

void Server::handleCommand_ModChannelJoin(NetworkPacket *pkt)
{
	std::string channel;
	*pkt >> channel;
	const session_t peer_id = pkt->getPeerId();
	if (!m_modchannel_mgr)
		m_modchannel_mgr = std::make_unique<ModChannelMgr>();
	if (mod_channels_enabled() &&
			m_modchannel_mgr->joinChannel(channel, peer_id, MODCHANNEL_MAX_PER_PEER)) {
		sendModChannelSignal(peer_id, MODCHANNEL_SIGNAL_JOIN_OK, channel);
		infostream << "Peer " << peer_id << " joined channel " << channel << std::endl;
	} else {
		sendModChannelSignal(peer_id, MODCHANNEL_SIGNAL_JOIN_FAILURE, channel);
		infostream << "Peer " << peer_id << " could not join channel " << channel
			   << std::endl;
	}
}

void Server::handleCommand_ModChannelLeave(NetworkPacket *pkt)
{
	std::string channel;
	*pkt >> channel;
	const session_t peer_id = pkt->getPeerId();
	if (mod_channels_enabled() && m_modchannel_mgr &&
			m_modchannel_mgr->leaveChannel(channel, peer_id)) {
		sendModChannelSignal(peer_id, MODCHANNEL_SIGNAL_LEAVE_OK, channel);
		infostream << "Peer " << peer_id << " left channel " << channel << std::endl;
	} else {
		sendModChannelSignal(peer_id, MODCHANNEL_SIGNAL_LEAVE_FAILURE, channel);
		infostream << "Peer " << peer_id << " left channel " << channel
			   << ", but was not registered." << std::endl;
	}
}

void Server::handleCommand_ModChannelMsg(NetworkPacket *pkt)
{
	std::string channel, message;
	*pkt >> channel >> message;
	const session_t peer_id = pkt->getPeerId();
	verbosestream << "Mod channel message received from peer " << peer_id << " on channel "
		      << channel << " message: " << message << std::endl;
	if (!mod_channels_enabled())
		return;
	ModChannel *mc = m_modchannel_mgr ? m_modchannel_mgr->getModChannel(channel) : nullptr;
	if (!mc) {
		sendModChannelSignal(peer_id, MODCHANNEL_SIGNAL_CHANNEL_NOT_REGISTERED, channel);
		return;
	}
	// Only a member may speak, and never on a channel made read-only.
	const std::vector<session_t> &members = mc->getChannelPeers();
	if (std::find(members.begin(), members.end(), peer_id) == members.end() ||
			mc->getState() == MODCHANNEL_STATE_READ_ONLY) {
		infostream << "Peer " << peer_id << " may not write on channel " << channel
			   << ": message dropped" << std::endl;
		return;
	}
	broadcastModChannelMessage(channel, message, peer_id);
}

ModChannel *Server::getModChannel(const std::string &channel)
{
	return m_modchannel_mgr ? m_modchannel_mgr->getModChannel(channel) : nullptr;
}

// Privileges

bool Server::checkPriv(const std::string &name, const std::string &priv)
{
	return getPlayerEffectivePrivs(name).count(priv) != 0;
}

std::set<std::string> Server::getPlayerEffectivePrivs(const std::string &name)
{
	return m_privilege_source ? m_privilege_source(name) : std::set<std::string>();
}

void Server::reportPrivsModified(const std::string &name)
{
	if (!m_env)
		return;
	for (RemotePlayer *player : m_env->getPlayers()) {
		if (!name.empty() && player->getName() != name)
			continue;
		if (player->getPeerId() == PEER_ID_INEXISTENT)
			continue;
		const std::set<std::string> privs = getPlayerEffectivePrivs(player->getName());
		// The movement check reads "fast" from the object's copy.
		if (PlayerSAO *sao = player->getPlayerSAO())
			sao->finalize(player, privs);
		SendPlayerPrivileges(player->getPeerId(), privs);
		SendMovement(player->getPeerId());
	}
}

// Health and death

void Server::HandlePlayerHPChange(PlayerSAO *sao, const PlayerHPChangeReason &reason)
{
	if (m_player_hooks.player_event)
		m_player_hooks.player_event(sao, "health_changed");
	const u16 hp = sao->getHP();
	SendHP(sao->getPeerID(), hp, reason.type != PlayerHPChangeReason::SET_HP_MAX);
	sao->m_messages_out.emplace(sao->getId(), true, UnitSAO::generatePunchCommand(hp));
	if (hp == 0)
		HandlePlayerDeath(sao, reason);
}

void Server::HandlePlayerDeath(PlayerSAO *sao, const PlayerHPChangeReason &reason)
{
	const v3f p = sao->getBasePosition() / 10.0f;
	actionstream << sao->getPlayer()->getName() << " dies at ("
		     << (int)std::floor(p.X + 0.5f) << "," << (int)std::floor(p.Y + 0.5f) << ","
		     << (int)std::floor(p.Z + 0.5f) << ")." << std::endl;
	if (m_player_hooks.on_dieplayer)
		m_player_hooks.on_dieplayer(sao, reason);
}
