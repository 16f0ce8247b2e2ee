// What each client is told in every step about the world changing around
// it: the objects that entered and left its range, the messages of the
// objects it knows, and the nodes, blocks and node metadata that changed.
#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "base/encoding/compression.h"
#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/system/profiler.h"
#include "net/protocol/networkpacket.h"
#include "net/protocol/toclient.h"
#include "server/core/server.h"
#include "server/world/serverenvironment.h"
#include "world/block/mapblock.h"
#include "world/block/nodemetadata.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

// Object message codes with a rule of their own.
constexpr u8 AO_CMD_UPDATE_POSITION = 1;
constexpr u8 AO_CMD_FIRST_FOR_PROTOCOL_52 = 13;
constexpr u16 PROTOCOL_FOR_NEWER_CODES = 52;

// Node changes from this many events on go out as block resends to all
// but the nearest clients.
constexpr size_t MANY_EVENTS = 4;
constexpr float NEAR_DISTANCE_FEW_EVENTS = 30.0f;
constexpr float NEAR_DISTANCE_MANY_EVENTS = 5.0f;
// Nodes: changed metadata farther away travels with its block.
constexpr int METADATA_SEND_DISTANCE = 100;

// A setting in blocks, in nodes; clamped so the product fits 16 bits.
s16 blocks_setting_in_nodes(const char *name)
{
	const int nodes = (int)g_settings->getS16(name) * 16;
	return (s16)std::clamp(nodes, 0, 32767);
}

struct ObjectRanges
{
	s16 object_radius;
	s16 player_transfer_distance;
	bool transfer_limited;
};

// Read once per thread: a later change of the settings does not apply.
const ObjectRanges &object_ranges()
{
	static thread_local const ObjectRanges ranges{
			blocks_setting_in_nodes("active_object_send_range_blocks"),
			blocks_setting_in_nodes("player_transfer_distance"),
			g_settings->exists("unlimited_player_transfer_distance") &&
					!g_settings->getBool("unlimited_player_transfer_distance"),
	};
	return ranges;
}

// One queued object message, framed once for every client that gets it.
struct FramedMessage
{
	u8 code;
	bool reliable;
	std::string framed;
};

PlayerSAO *player_object_of(ServerEnvironment *env, session_t peer_id)
{
	RemotePlayer *player = env->getPlayer(peer_id);
	return player ? player->getPlayerSAO() : nullptr;
}

} // namespace

void Server::SendActiveObjectRemoveAdd(RemoteClient *client, PlayerSAO *playersao)
{
	const ObjectRanges &ranges = object_ranges();
	// 0 lets players be seen at any distance.
	s16 player_radius = ranges.player_transfer_distance;
	if (player_radius == 0 && ranges.transfer_limited)
		player_radius = ranges.object_radius;
	s16 radius = (s16)std::min<int>(playersao->getWantedRange() * 16, ranges.object_radius);
	if (radius <= 0)
		radius = ranges.object_radius;

	std::vector<std::pair<bool, u16>> removed;
	std::vector<u16> added;
	m_env->getRemovedActiveObjects(playersao, radius, player_radius, client->m_known_objects,
			removed);
	m_env->getAddedActiveObjects(playersao, radius, player_radius, client->m_known_objects,
			added);
	if (removed.empty() && added.empty())
		return;

	NetworkPacket pkt(TOCLIENT_ACTIVE_OBJECT_REMOVE_ADD,
			(u32)(4 + removed.size() * 2 + added.size() * 32), client->getPeerId());
	pkt << (u16)removed.size();
	// Removed in one pass; the ids come in the known set's ascending order.
	std::vector<u16> forgotten;
	forgotten.reserve(removed.size());
	for (const auto &[gone, id] : removed) {
		(void)gone;
		pkt << id;
		forgotten.push_back(id);
		ServerActiveObject *obj = m_env->getActiveObject(id);
		if (obj && obj->m_known_by_count > 0)
			obj->m_known_by_count--;
	}
	client->m_known_objects.eraseSorted(forgotten);

	// The count goes first, so the entries are gathered before it is known.
	std::string entries;
	u16 written = 0;
	// Ascending like the added ids, merged in at the end.
	std::vector<u16> learnt;
	learnt.reserve(added.size());
	const u16 proto = client->getProtocolVersion();
	for (u16 id : added) {
		ServerActiveObject *obj = m_env->getActiveObject(id);
		if (!obj) {
			warningstream << "void Server::SendActiveObjectRemoveAdd(RemoteClient *, PlayerSAO *)"
					<< ": found NULL object id=" << id << std::endl;
			continue;
		}
		std::string init;
		try {
			init = obj->getClientInitializationData(proto);
		} catch (const SerializationError &e) {
			// The client cannot be told about this object; the others still
			// are, and the step goes on.
			warningstream << "Server: object id=" << id
					<< " left out of a client's added objects: " << e.what() << std::endl;
			continue;
		}
		char head[7] = {(char)(id >> 8), (char)(id & 0xff), (char)obj->getSendType(),
				(char)(init.size() >> 24), (char)((init.size() >> 16) & 0xff),
				(char)((init.size() >> 8) & 0xff), (char)(init.size() & 0xff)};
		entries.append(head, sizeof(head));
		entries.append(init);
		written++;
		learnt.push_back(id);
		obj->m_known_by_count++;
	}
	client->m_known_objects.insertSorted(learnt);
	pkt << written;
	pkt.putRawString(entries);
	m_clients->send(client->getPeerId(), &pkt);
}

void Server::sendActiveObjectRangeUpdates()
{
	m_env->invalidateActiveObjectObserverCaches();
	std::lock_guard<std::recursive_mutex> lock(m_clients->getLock());
	ScopeProfiler sp(g_profiler, "Server: update objects within range");
	const std::vector<session_t> ids = m_clients->getClientIDs(CS_Invalid);
	m_player_gauge->set((double)ids.size());
	for (session_t id : ids) {
		RemoteClient *client = m_clients->getClientNoEx(id, CS_DefinitionsSent);
		if (!client)
			continue;
		PlayerSAO *sao = player_object_of(m_env.get(), id);
		if (!sao)
			continue;
		SendActiveObjectRemoveAdd(client, sao);
	}
}

void Server::noteTransportBacklog()
{
	// A send thread that keeps up has moved the last step's messages long
	// before this one starts. One that has not would only get this step's
	// on top, some tens of KiB per client.
	m_transport_behind = m_con->sendsWaiting();
}

void Server::sendActiveObjectMessagesToClients()
{
	ScopeProfiler sp(g_profiler, "Server: send SAO messages");

	// Grouped per object in their order; each framed once here.
	std::unordered_map<u16, std::vector<FramedMessage>> by_object;
	u32 taken[2] = {0, 0};
	ActiveObjectMessage aom(0);
	while (m_env->getActiveObjectMessage(&aom)) {
		taken[aom.reliable ? 0 : 1]++;
		FramedMessage m{aom.data.empty() ? (u8)0 : (u8)aom.data[0], aom.reliable, {}};
		try {
			aom.appendTo(m.framed);
		} catch (const SerializationError &) {
			warningstream << "Server: message of object id=" << aom.id << " with "
					<< aom.data.size() << " bytes is too long to send; left out" << std::endl;
			continue;
		}
		by_object[aom.id].push_back(std::move(m));
	}
	m_aom_buffer_counter[0]->increment(taken[0]);
	m_aom_buffer_counter[1]->increment(taken[1]);
	if (by_object.empty())
		return;

	// The objects and their parents, looked up once for all clients.
	struct Sender
	{
		u16 id;
		ServerActiveObject *obj;
		u16 parent_id; // 0: none
		const std::vector<FramedMessage> *messages;
	};
	std::vector<Sender> senders;
	senders.reserve(by_object.size());
	for (const auto &[id, messages] : by_object) {
		ServerActiveObject *obj = m_env->getActiveObject(id);
		if (!obj)
			continue;
		const ServerActiveObject *parent = obj->getParent();
		senders.push_back({id, obj, parent ? parent->getId() : (u16)0, &messages});
	}
	// In id order, to be walked beside each client's ordered known set.
	std::sort(senders.begin(), senders.end(),
			[](const Sender &a, const Sender &b) { return a.id < b.id; });

	// Reliable messages always go: they carry what the client cannot learn
	// again from a later message. Positions and the like are superseded by
	// the next step's: held back while the transport is behind.
	const bool send_unreliable = !m_transport_behind;
	std::lock_guard<std::recursive_mutex> lock(m_clients->getLock());
	std::string reliable, unreliable;
	for (session_t peer_id : m_clients->getClientIDs(CS_Invalid)) {
		RemoteClient *client = m_clients->getClientNoEx(peer_id, CS_Invalid);
		if (!client)
			continue;
		reliable.clear();
		unreliable.clear();
		const PlayerSAO *own = player_object_of(m_env.get(), peer_id);
		const KnownObjectIds &known = client->m_known_objects;
		const bool newer_codes = client->getProtocolVersion() >= PROTOCOL_FOR_NEWER_CODES;
		auto next_known = known.begin();
		for (const Sender &s : senders) {
			while (next_known != known.end() && *next_known < s.id)
				++next_known;
			if (next_known == known.end())
				break;
			if (*next_known != s.id)
				continue;
			for (const FramedMessage &m : *s.messages) {
				if (m.code == AO_CMD_UPDATE_POSITION) {
					// Its own position is the client's to decide; attached
					// objects move with their parent on the client.
					if (own && s.obj == own)
						continue;
					if (s.parent_id != 0 && known.count(s.parent_id))
						continue;
				} else if (m.code >= AO_CMD_FIRST_FOR_PROTOCOL_52 && !newer_codes) {
					continue;
				}
				if (m.reliable)
					reliable.append(m.framed);
				else if (send_unreliable)
					unreliable.append(m.framed);
			}
		}
		// Each goes with its storage; the next client's starts with room
		// for as much.
		const auto send = [&](std::string &datas, bool is_reliable) {
			if (datas.empty())
				return;
			const size_t size = datas.size();
			SendActiveObjectMessages(peer_id, std::move(datas), is_reliable);
			datas = std::string();
			datas.reserve(size);
		};
		send(reliable, true);
		send(unreliable, false);
	}
}

void Server::sendMapEditEvents()
{
	const size_t n = m_unsent_map_edit_queue.size();
	m_map_edit_event_counter->increment((double)n);
	Profiler prof;
	std::set<v3s16> metadata_changed;
	const float far_d_nodes = n >= MANY_EVENTS ? NEAR_DISTANCE_MANY_EVENTS
			: NEAR_DISTANCE_FEW_EVENTS;
	size_t total_blocks = 0;
	// One list for all events: it keeps its storage between them. Each
	// event asks every client once, so no id comes twice; a hash set here
	// made a node per far player and event, a fifth of this function's
	// time at 300 players.
	std::vector<session_t> far_players;

	while (!m_unsent_map_edit_queue.empty()) {
		const MapEditEvent event = std::move(m_unsent_map_edit_queue.front());
		m_unsent_map_edit_queue.pop_front();
		far_players.clear();
		const v3s16 block_pos = getNodeBlockPos(event.pos);
		const v3f world_pos = v3f(event.pos.X, event.pos.Y, event.pos.Z) * 10.0f;
		switch (event.type) {
		case MEET_ADDNODE:
		case MEET_SWAPNODE: {
			prof.add("MEET_ADDNODE", 1);
			NetworkPacket pkt(TOCLIENT_ADDNODE, 11);
			pkt << event.pos << event.node.param0 << event.node.param1 << event.node.param2
				<< (u8)(event.type == MEET_SWAPNODE ? 1 : 0);
			sendNodeChangePkt(pkt, block_pos, world_pos, far_d_nodes, &far_players);
			break;
		}
		case MEET_REMOVENODE: {
			prof.add("MEET_REMOVENODE", 1);
			NetworkPacket pkt(TOCLIENT_REMOVENODE, 6);
			pkt << event.pos;
			sendNodeChangePkt(pkt, block_pos, world_pos, far_d_nodes, &far_players);
			break;
		}
		case MEET_BLOCK_NODE_METADATA_CHANGED: {
			prof.add("MEET_BLOCK_NODE_METADATA_CHANGED", 1);
			if (!event.private_change)
				metadata_changed.insert(event.pos);
			if (MapBlock *block = m_env->getMap().getBlockNoCreateNoEx(block_pos))
				block->markModified(MOD_STATE_WRITE_NEEDED, MOD_REASON_REPORT_META_CHANGE);
			break;
		}
		case MEET_OTHER:
			prof.add("MEET_OTHER", 1);
			m_clients->markBlocksNotSent(event.changed_blocks, event.low_priority_resend);
			break;
		default:
			prof.add("unknown", 1);
			warningstream << "Server: Unknown MapEditEvent " << (u32)event.type << std::endl;
			break;
		}

		// A far player who left meanwhile is skipped: the event still
		// reaches everybody else.
		if (!far_players.empty()) {
			std::lock_guard<std::recursive_mutex> lock(m_clients->getLock());
			for (session_t peer_id : far_players) {
				if (RemoteClient *client = m_clients->getClientNoEx(peer_id, CS_Active))
					client->SetBlocksNotSent(event.changed_blocks, event.low_priority_resend);
			}
		}
		total_blocks += event.changed_blocks.size();
	}

	if (n != 0) {
		verbosestream << "Server: MapEditEvents modified total " << total_blocks
				<< " blocks:" << std::endl;
		prof.print(verbosestream);
	}

	if (!metadata_changed.empty())
		sendMetadataChanged(metadata_changed);
}

void Server::sendMetadataChanged(const std::set<v3s16> &positions)
{
	const std::vector<session_t> ids = m_clients->getClientIDs(CS_Active);
	std::lock_guard<std::recursive_mutex> lock(m_clients->getLock());
	Map &map = m_env->getMap();
	NodeMetadataList list(false);
	for (session_t peer_id : ids) {
		RemoteClient *client = m_clients->getClientNoEx(peer_id, CS_Active);
		if (!client)
			continue;
		v3s16 at(0, 0, 0);
		if (const PlayerSAO *sao = player_object_of(m_env.get(), peer_id)) {
			const v3f p = sao->getBasePosition() / 10.0f;
			at = v3s16((s16)std::round(p.X), (s16)std::round(p.Y), (s16)std::round(p.Z));
		}
		for (const v3s16 &pos : positions) {
			NodeMetadata *meta = map.getNodeMetadata(pos);
			if (!meta)
				continue;
			const v3s16 block_pos = getNodeBlockPos(pos);
			const double dx = (double)pos.X - at.X, dy = (double)pos.Y - at.Y,
					dz = (double)pos.Z - at.Z;
			const int distance = (int)std::sqrt(dx * dx + dy * dy + dz * dz);
			// Where the node changes went: a node change drops the node's
			// metadata on the client, also one whose block is on its way
			// with the metadata already in it, so the metadata must follow
			// it there (on the same channel, so in that order).
			const bool holds_block =
					client->isBlockSent(block_pos) || client->isBlockSending(block_pos);
			if (holds_block && distance <= METADATA_SEND_DISTANCE)
				list.set(pos, meta);
			else
				client->SetBlockNotSent(block_pos);
		}
		if (list.size() == 0)
			continue;
		std::ostringstream serialized(std::ios::binary);
		list.serialize(serialized, client->getSerializationVersion(), false, true, true);
		std::ostringstream compressed(std::ios::binary);
		compressZlib(serialized.str(), compressed);
		NetworkPacket pkt(TOCLIENT_NODEMETA_CHANGED, 0, peer_id);
		pkt.putLongString(compressed.str());
		m_clients->send(peer_id, &pkt);
		list.clear();
	}
}
