// The handlers of the server's messages. Each message kind gets its
// behaviour with the part of the client it changes; until then its handler
// reads nothing and the message is dropped, noted on the verbose log.
#include "client/core/client.h"
#include "client/mesh/minimap.h"

#include <algorithm>
#include <sstream>

#include "base/crypto/sha1.h"
#include "base/encoding/base64.h"
#include "base/encoding/compression.h"
#include "base/encoding/serialize.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/text/string.h"
#include "client/core/client_media_download.h"
#include "client/core/client_scripting.h"
#include "client/core/local_player.h"
#include "client/core/mesh_update_manager.h"
#include "client/core/server_data_limits.h"
#include "net/protocol/networkpacket.h"
#include "script/api/mod_api_util.h"
#include "storage/database.h"
#include "world/block/mapblock.h"
#include "world/block/nodemetadata.h"
#include "world/items/inventory.h"
#include "world/items/itemdef.h"
#include "world/map/mapsector.h"

namespace
{

// From this version on a push names a token instead of carrying the file.
constexpr u16 k_media_push_token_proto = 40;
// From this version on announced names and sent files are compressed.
constexpr u16 k_media_zstd_proto = 48;
constexpr size_t k_media_digest_size = 20;

std::string media_inflate(const std::string &compressed)
{
	return server_limits::inflate_needed(compressed, CompressionMethod::Zstd,
			server_limits::k_media_inflate, "Media");
}

// "." and ".." are made of legal characters but name folders, never media.
bool media_push_name_allowed(const std::string &name)
{
	return !name.empty() && name != "." && name != ".." &&
			name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
					"0123456789_.-") == std::string::npos;
}

// Blocks further out would hold nodes past the map's absolute limit.
constexpr s16 k_blockdata_position_limit = 1937;

bool block_position_accepted(v3s16 p)
{
	for (s16 c : {p.X, p.Y, p.Z})
		if (c > k_blockdata_position_limit || c < -k_blockdata_position_limit)
			return false;
	return true;
}

// The same stored form as a server's world, so the saved map opens as one.
constexpr u8 k_local_map_block_version = 29;

void save_block_locally(MapBlock *block, MapDatabase *db)
{
	std::ostringstream os(std::ios_base::binary);
	os.put((char)k_local_map_block_version);
	block->serialize(os, k_local_map_block_version, true, -1);
	if (db->saveBlock(block->getBlockPos(), os.view()))
		block->markClean();
	else
		warningstream << "Client: could not save the block at " << block->getBlockPos()
				<< " locally" << std::endl;
}

} // namespace

void Client::handleCommand_BlockData(NetworkPacket *pkt)
{
	if (pkt->getSize() < 6)
		return;
	v3s16 p;
	*pkt >> p;
	if (!block_position_accepted(p)) {
		warningstream << "Client: Ignoring block data at invalid position " << p << std::endl;
		return;
	}
	std::istringstream is(std::string(pkt->getRemainingNoCopy()), std::ios_base::binary);
	ClientMap &map = m_env.getClientMap();
	MapSector *sector = map.emergeSector(v2s16(p.X, p.Z));

	// The block is read whole into a block of its own first: bad data or a
	// missing closing byte must leave the shown block as it was, unsaved
	// and unqueued.
	std::unique_ptr<MapBlock> fresh = sector->createBlankBlockNoInsert(p.Y);
	fresh->deSerialize(is, m_server_ser_ver, false, server_limits::k_block_inflate,
			server_limits::k_block_metadata_slots);
	if (is.get() == std::char_traits<char>::eof())
		throw SerializationError("EOF");
	chargeBlockMetadata(p, fresh->m_node_metadata);

	MapBlock *block = sector->getBlockBuffered(p.Y);
	if (block) {
		// The existing block stays the same object: mesh tasks and results
		// hold references to it.
		std::istringstream again(std::string(pkt->getRemainingNoCopy()), std::ios_base::binary);
		auto writing = m_mesh_update_manager->lockBlocksForWriting();
		block->deSerialize(again, m_server_ser_ver, false, server_limits::k_block_inflate,
				server_limits::k_block_metadata_slots);
	} else {
		block = fresh.get();
		sector->insertBlock(std::move(fresh));
	}

	if (m_localdb)
		save_block_locally(block, m_localdb.get());
	m_mesh_update_manager->updateBlock(&map, p, true, false, true);
}

namespace
{

u64 metadata_slots(const NodeMetadataList &list)
{
	u64 slots = 0;
	for (const v3s16 &p : list.getAllKeys())
		if (const NodeMetadata *meta = list.get(p))
			slots += meta->getInventory()->slotCount();
	return slots;
}

} // namespace

void Client::chargeBlockMetadata(v3s16 p, const NodeMetadataList &list)
{
	const u64 slots = metadata_slots(list);
	auto it = m_block_metadata_slots.find(p);
	const u64 before = it != m_block_metadata_slots.end() ? it->second : 0;
	if (m_metadata_slots - before + slots > m_map_metadata_slot_limit) {
		throw DataLimitError("Node metadata: the map's inventories would ask for more than " +
				std::to_string(m_map_metadata_slot_limit) + " slots");
	}
	m_metadata_slots = m_metadata_slots - before + slots;
	if (slots == 0) {
		if (it != m_block_metadata_slots.end())
			m_block_metadata_slots.erase(it);
	} else {
		m_block_metadata_slots[p] = slots;
	}
}

void Client::releaseBlockMetadata(v3s16 p)
{
	auto it = m_block_metadata_slots.find(p);
	if (it == m_block_metadata_slots.end())
		return;
	m_metadata_slots -= it->second;
	m_block_metadata_slots.erase(it);
}

void Client::handleCommand_AddNode(NetworkPacket *pkt)
{
	v3s16 p;
	*pkt >> p;
	const u32 len = MapNode::serializedLength(m_server_ser_ver);
	std::string bytes(len, '\0');
	pkt->readRawString(bytes.data(), len);
	MapNode n;
	n.deSerialize((const u8 *)bytes.data(), m_server_ser_ver);
	u8 keep_metadata;
	*pkt >> keep_metadata;
	addNode(p, n, keep_metadata == 0);
}

void Client::handleCommand_RemoveNode(NetworkPacket *pkt)
{
	v3s16 p;
	*pkt >> p;
	removeNode(p);
}

void Client::handleCommand_Inventory(NetworkPacket *pkt)
{
	if (pkt->getSize() == 0)
		return;
	std::string text;
	bool skip_animation = false;
	if (m_proto_ver < 52) {
		text = std::string(pkt->getRemainingNoCopy());
	} else {
		text = pkt->readLongString();
		u8 flag;
		*pkt >> flag;
		skip_animation = flag != 0;
	}
	LocalPlayer *player = m_env.getLocalPlayer();
	// Read into the server's copy first: a text asking for too many slots
	// is refused before the shown inventory (whose lists keep their
	// objects) changes.
	auto copy = std::make_unique<Inventory>(player->inventory);
	copy->setSlotLimit(server_limits::k_inventory_slots);
	{
		std::istringstream is(text, std::ios_base::binary);
		copy->deSerialize(is);
	}
	std::istringstream is(text, std::ios_base::binary);
	player->inventory.deSerialize(is);
	if (m_proto_ver >= 52)
		m_skip_next_wield_animation = skip_animation;
	m_update_wielded_item = true;

	m_inventory_from_server.swap(copy);
	m_inventory_from_server_age = 0.0f;
}

void Client::handleCommand_TimeOfDay(NetworkPacket *pkt)
{
	if (pkt->getSize() < 2)
		return;
	u16 time;
	f32 speed;
	*pkt >> time >> speed;
	// Both fields are read before anything changes.
	m_env.setTimeOfDay(time % 24000);
	m_env.setTimeOfDaySpeed(speed);
}

void Client::handleCommand_CSMRestrictionFlags(NetworkPacket *pkt)
{
	u64 flags = 0;
	u32 noderange = 0;
	*pkt >> flags >> noderange;
	setCSMRestrictions(flags, noderange);
	// Each new set of flags may allow what an earlier one refused.
	loadMods();
}

void Client::handleCommand_MediaPush(NetworkPacket *pkt)
{
	std::string raw_hash, filename, filedata;
	u32 token = 0;
	u8 cached_flag = 0;
	*pkt >> raw_hash >> filename >> cached_flag;
	const bool with_token = m_proto_ver >= k_media_push_token_proto;
	if (with_token)
		*pkt >> token;
	else
		filedata = pkt->readLongString();

	if (raw_hash.size() != k_media_digest_size || !media_push_name_allowed(filename) ||
			(!with_token && filedata.empty()))
		throw PacketError("Illegal filename, data or hash");

	verbosestream << "Server pushes media file \"" << filename << "\" ";
	if (filedata.empty())
		verbosestream << "to be fetched ";
	else
		verbosestream << "with " << filedata.size() << " bytes ";
	verbosestream << "(cached=" << (int)(cached_flag != 0) << ")" << std::endl;

	if (!with_token) {
		SHA1 sha1;
		sha1.addBytes(filedata.data(), (uint32_t)filedata.size());
		unsigned char digest[SHA1::DIGEST_SIZE];
		sha1.getDigest(digest);
		if (raw_hash != std::string((const char *)digest, sizeof(digest))) {
			verbosestream << "Hash of file data mismatches, ignoring." << std::endl;
			return;
		}
		if (!loadMedia(filedata, filename, true)) {
			if (std::string why = takeMediaRefusal(); !why.empty())
				throw DataLimitError("Media push \"" + filename + "\": " + why);
			return;
		}
		if (cached_flag)
			clientMediaUpdateCache(raw_hash, filedata);
		return;
	}

	// Only the same name with the same contents joins a running download:
	// a changed file under an old name must not be confirmed with the old
	// bytes.
	if (auto named = m_pending_push_names.find(filename); named != m_pending_push_names.end()) {
		for (const u64 number : named->second) {
			PendingMediaDownload &pending = m_pending_media_downloads.at(number);
			if (pending.downloader->getFileSHA1() == raw_hash) {
				verbosestream << "Merged with ongoing identical request." << std::endl;
				if (!pending.bookkeeping.resize(m_waiting_pushes,
							pending.bookkeeping.bytes() + server_limits::k_waiting_push_token_bytes))
					throw DataLimitError(waitingPushesRefusal());
				pending.tokens.push_back(token);
				return;
			}
		}
	}
	// No bound on the number of pushes, only on what they hold: the rest
	// wait for their turn. The push starts in the client's step, with
	// the others of the frame: a server may send tens of thousands at
	// once, and the messages behind them must not wait for their cache
	// lookups and requests.
	HeldBytes bookkeeping = HeldBytes::take(m_waiting_pushes,
			server_limits::k_waiting_push_entry_bytes + filename.size() +
					server_limits::k_waiting_push_token_bytes);
	if (!bookkeeping)
		throw DataLimitError(waitingPushesRefusal());

	auto downloader = std::make_shared<SingleMediaDownloader>(cached_flag != 0);
	downloader->addFile(filename, raw_hash);
	for (const std::string &baseurl : m_remote_media_servers)
		downloader->addRemoteServer(baseurl);
	addPendingMediaDownload(token, filename, std::move(downloader)).bookkeeping =
			std::move(bookkeeping);
}

std::string Client::waitingPushesRefusal() const
{
	return "Media push: the " + std::to_string(m_pending_media_downloads.size()) +
			" pushes waiting hold more than the " +
			std::to_string(m_waiting_pushes.limit() >> 20) + " MiB allowed";
}

void Client::handleCommand_ChatMessage(NetworkPacket *pkt)
{
	auto msg = std::make_unique<ChatMessage>();
	msg->timestamp = m_wall_seconds();
	u8 version, type;
	*pkt >> version >> type;
	// A later format or kind this client cannot show: dropped unread.
	if (version != 1 || type > CHATMESSAGE_TYPE_SYSTEM)
		return;
	*pkt >> msg->sender >> msg->message >> msg->timestamp;
	msg->type = (ChatMessageType)type;

	const std::string utf8 = wide_to_utf8(msg->message);
	actionstream << "CHAT: " << unescape_enriched(utf8) << std::endl;
	if (m_mods_loaded && m_script && m_script->on_receiving_message(utf8))
		return;
	pushToChatQueue(std::move(msg));
}

void Client::handleCommand_ActiveObjectRemoveAdd(NetworkPacket *pkt)
{
	// Counts come from the peer: each entry is read as it is used, so a
	// large count over a short payload fails at the first missing byte.
	u16 removed_count;
	*pkt >> removed_count;
	for (u16 i = 0; i < removed_count; i++) {
		u16 id;
		*pkt >> id;
		m_env.removeActiveObject(id);
	}
	u16 added_count;
	*pkt >> added_count;
	for (u16 i = 0; i < added_count; i++) {
		u16 id;
		u8 type;
		*pkt >> id >> type;
		const std::string init_data = pkt->readLongString();
		if (id == 0) {
			// 0 names no object; the client's manager would hand such an
			// object an id of its own that the server may give out later.
			warningstream << "Client: Ignoring added object without an id (type="
					<< (int)type << ")" << std::endl;
			continue;
		}
		m_env.addActiveObject(id, type, init_data);
	}
	m_activeobjects_received = true;
}

void Client::handleCommand_ActiveObjectMessages(NetworkPacket *pkt)
{
	while (pkt->getRemainingBytes() > 0) {
		if (pkt->getRemainingBytes() < 2)
			throw SerializationError("EOF");
		u16 id;
		std::string message;
		*pkt >> id >> message;
		m_env.processActiveObjectMessage(id, message);
	}
}

void Client::handleCommand_Media(NetworkPacket *pkt)
{
	u16 num_bunches = 0, bunch_i = 0;
	u32 num_files = 0;
	*pkt >> num_bunches >> bunch_i >> num_files;
	infostream << "Client: Received files: bunch " << bunch_i << "/" << num_bunches
			<< " files=" << num_files << " size=" << pkt->getSize() << std::endl;
	if (num_files == 0)
		return;

	const bool init_phase = m_media_downloader && m_media_downloader->isStarted();
	if (init_phase && m_mesh_update_manager->isRunning()) {
		errorstream << "Client: Received join-time media after the content was complete; "
				<< "ignoring it" << std::endl;
		return;
	}

	for (u32 i = 0; i < num_files; i++) {
		std::string name;
		*pkt >> name;
		std::string data = pkt->readLongString();
		// Files nobody can take are not inflated: one message may carry
		// gigabytes' worth. Of the pushes of that name, the oldest still
		// waiting for its file takes it.
		SingleMediaDownloader *pushed = nullptr;
		u64 pushed_number = 0;
		if (auto named = m_pending_push_names.find(name);
				!init_phase && named != m_pending_push_names.end()) {
			for (const u64 number : named->second) {
				SingleMediaDownloader *d = m_pending_media_downloads.at(number).downloader.get();
				if (!d->isDone()) {
					pushed = d;
					pushed_number = number;
					break;
				}
			}
		}
		bool taken = false;
		if (init_phase && !m_join_media_failure.empty()) {
			taken = true; // the join ends; nothing more of it is loaded
		} else if (init_phase || pushed) {
			if (m_proto_ver >= k_media_zstd_proto) {
				// At the join a file inflates no further than the join's
				// room: past it the join ends anyway.
				const u64 room = m_join_media_limit - std::min(m_join_media_limit, m_join_media_bytes);
				if (init_phase && room < server_limits::k_media_inflate) {
					try {
						data = decompressBounded(data, CompressionMethod::Zstd,
								std::max<u64>(room, 1), "Media");
						if (data.size() > room)
							throw DataLimitError("past the join's room");
					} catch (const DataLimitError &) {
						m_join_media_failure = joinMediaLimitReason();
						errorstream << "Client: refused media \"" << name << "\": "
								<< m_join_media_failure << std::endl;
						continue;
					}
				} else {
					data = media_inflate(data);
				}
			}
			if (init_phase) {
				taken = m_media_downloader->conventionalTransferDone(name, data, this);
			} else {
				taken = pushed->conventionalTransferDone(name, data, this);
				m_pushes_finished.push_back(pushed_number);
			}
		}
		if (!taken) {
			errorstream << "Client: Received media \"" << name
					<< "\" but no downloads pending. " << num_bunches << " bunches, "
					<< num_files << " in this one. (init_phase=" << (int)init_phase << ")"
					<< std::endl;
		}
	}
}

void Client::handleCommand_AnnounceMedia(NetworkPacket *pkt)
{
	infostream << "Client: Received media announcement: packet size: " << pkt->getSize()
			<< std::endl;

	const char *refusal = nullptr;
	if (!m_media_downloader)
		refusal = "all media has been received already";
	else if (m_media_downloader->isStarted())
		refusal = "we already saw another announcement";
	if (refusal) {
		errorstream << "Client: Received media announcement but " << refusal << "!"
				<< std::endl;
		return;
	}
	// The drawing side already uses what arrived: new media now would
	// change it under the mesh workers.
	if (m_mesh_update_manager->isRunning()) {
		errorstream << "Client: Received media announcement after the content was "
				<< "complete; ignoring it" << std::endl;
		return;
	}

	if (m_proto_ver < k_media_zstd_proto) {
		u16 num_files = 0;
		*pkt >> num_files;
		for (u16 i = 0; i < num_files; i++) {
			std::string name, sha1_base64;
			*pkt >> name >> sha1_base64;
			m_media_downloader->addFile(name, base64_decode(sha1_base64));
		}
	} else {
		std::istringstream names_is(media_inflate(pkt->readLongString()),
				std::ios_base::binary);
		const std::vector<std::string> names = deserializeString16Array(names_is);
		for (const std::string &name : names) {
			std::string sha1(k_media_digest_size, '\0');
			pkt->readRawString(sha1.data(), (u32)sha1.size());
			m_media_downloader->addFile(name, sha1);
		}
	}

	std::string remote_servers;
	*pkt >> remote_servers;
	for (const std::string &piece : str_split(remote_servers, ',')) {
		const std::string baseurl = trim(piece);
		if (baseurl.empty())
			continue;
		m_remote_media_servers.push_back(baseurl);
		m_media_downloader->addRemoteServer(baseurl);
	}

	m_media_downloader->step(this);
}

void Client::handleCommand_DetachedInventory(NetworkPacket *pkt)
{
	std::string name;
	u8 keep;
	*pkt >> name >> keep;
	infostream << "Client: Detached inventory update: \"" << name
			   << "\", mode=" << (keep ? "update" : "remove") << std::endl;
	if (!keep) {
		m_detached_inventories.erase(name);
		return;
	}
	u16 ignored_count;
	*pkt >> ignored_count;
	// Read into a copy so a broken text leaves the shown inventory whole.
	auto it = m_detached_inventories.find(name);
	if (it == m_detached_inventories.end() &&
			m_detached_inventories.size() >= server_limits::k_detached_inventories) {
		throw DataLimitError("Detached inventory \"" + name + "\": more than " +
				std::to_string(server_limits::k_detached_inventories) + " detached inventories");
	}
	// The others' slots bound what this one may ask for.
	u64 others = 0;
	for (const auto &[other_name, other] : m_detached_inventories)
		if (other_name != name)
			others += other->slotCount();
	auto inv = it != m_detached_inventories.end()
			? std::make_unique<Inventory>(*it->second)
			: std::make_unique<Inventory>(m_itemdef);
	inv->setSlotLimit(std::min(server_limits::k_inventory_slots,
			server_limits::k_detached_inventory_slots - std::min(others,
					server_limits::k_detached_inventory_slots)));
	std::istringstream is(std::string(pkt->getRemainingNoCopy()), std::ios_base::binary);
	inv->deSerialize(is);
	m_detached_inventories[name] = std::move(inv);
}

void Client::handleCommand_NodemetaChanged(NetworkPacket *pkt)
{
	if (pkt->getSize() == 0)
		return;
	std::istringstream is(decompressBounded(pkt->readLongString(), CompressionMethod::Zlib,
								  server_limits::k_nodemeta_inflate, "Node metadata"),
			std::ios_base::binary);
	NodeMetadataList list(false);
	try {
		list.deSerialize(is, m_itemdef, true, server_limits::k_nodemeta_message_slots);
	} catch (const SerializationError &) {
		// The list does not own what it read before the error.
		for (const v3s16 &np : list.getAllKeys())
			delete list.get(np);
		throw;
	}
	// The map's share is checked before anything is applied: the new
	// entries' slots, as if none replaced an old one.
	if (m_metadata_slots + metadata_slots(list) > m_map_metadata_slot_limit) {
		for (const v3s16 &np : list.getAllKeys())
			delete list.get(np);
		throw DataLimitError("Node metadata: the map's inventories would ask for more than " +
				std::to_string(m_map_metadata_slot_limit) + " slots");
	}
	Map &map = m_env.getMap();
	std::vector<MapBlock *> touched;
	for (const v3s16 &np : list.getAllKeys()) {
		NodeMetadata *meta = list.get(np);
		const v3s16 bp = getNodeBlockPos(np);
		MapSector *sector = map.getSectorNoGenerateNoLock(v2s16(bp.X, bp.Z));
		MapBlock *block = sector ? sector->getBlockBuffered(bp.Y) : nullptr;
		if (!block || !map.setNodeMetadata(np, meta))
			delete meta;
		else if (std::find(touched.begin(), touched.end(), block) == touched.end())
			touched.push_back(block);
	}
	// Within the share checked above: a recount cannot pass it.
	for (MapBlock *block : touched)
		chargeBlockMetadata(block->getBlockPos(), block->m_node_metadata);
}

void Client::handleCommand_MinimapModes(NetworkPacket *pkt)
{
	// Read whole before anything changes: a cut list leaves the old one.
	u16 count, selected;
	*pkt >> count >> selected;
	std::vector<MinimapMode> received;
	for (u16 i = 0; i < count; i++) {
		MinimapMode mode;
		u16 type;
		*pkt >> type >> mode.label >> mode.size >> mode.texture >> mode.scale;
		mode.type = (MinimapType)type;
		received.push_back(std::move(mode));
	}
	if (!m_minimap)
		return;
	m_minimap->clearModes();
	// The server's index counts every mode it sent; refused ones have no
	// place in the list, and selecting one hides the map.
	size_t select = SIZE_MAX;
	for (size_t i = 0; i < received.size(); i++) {
		const size_t place = m_minimap->getModes().size();
		if (m_minimap->addMode(received[i]) && i == selected)
			select = place;
	}
	if (selected >= received.size())
		warningstream << "Client: minimap mode " << selected << " of " << received.size()
				<< " selected; the map is hidden" << std::endl;
	m_minimap->setModeIndex(select);
}
