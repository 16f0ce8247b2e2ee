#include "client/core/client.h"
#include "client/core/server_data_limits.h"

#include <algorithm>

#include "client/mesh/minimap.h"
#include "client/mesh/vertex_light.h"

#include <thread>

#include <cmath>
#include <cstring>
#include <ctime>
#include <sstream>

#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/system/version.h"
#include "base/system/profiler.h"
#include "base/text/gettext.h"
#include "client/core/client_media_download.h"
#include "client/core/client_scripting.h"
#include "client/core/client_services.h"
#include "client/core/sscsm_controller.h"
#include "client/core/sscsm_events.h"
#include "client/sound/sound_manager.h"
#include "content/mods.h"
#include "net/protocol/enrich_exception.h"
#include "net/protocol/networkpacket.h"
#include "net/protocol/toserver.h"
#include "net/transport/errors.h"
#include "net/transport/socket.h"
#include "server/world/inventory_action.h"
#include "storage/database_sqlite3.h"
#include "world/block/mapblock.h"
#include "world/block/mapblock_mesh.h"
#include "world/items/inventory.h"
#include "world/items/itemdef.h"
#include "world/map/mapsector.h"
#include "world/nodes/light.h"

namespace
{

ClientDrawingHooks g_no_drawing;

// The integer a setting starts with, as C's atoi reads it: leading blanks,
// an optional sign and the digits that follow; 0 when there are none.
// Values beyond the 64-bit range saturate instead of wrapping.
s64 leading_integer(const std::string &text)
{
	size_t i = 0;
	while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
		i++;
	bool negative = false;
	if (i < text.size() && (text[i] == '+' || text[i] == '-'))
		negative = text[i++] == '-';
	s64 value = 0;
	for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
		if (value > (s64)1 << 50)
			break;
		value = value * 10 + (text[i] - '0');
	}
	return negative ? -value : value;
}

s64 setting_integer(const char *name, s64 min, s64 max)
{
	const s64 v = leading_integer(g_settings->get(name));
	return v < min ? min : (v > max ? max : v);
}

// 0 asks the settings, sized to this machine's hardware threads.
unsigned mesh_worker_count(unsigned requested)
{
	if (requested)
		return requested;
	return MeshUpdateManager::workerCountFor(
			setting_integer("mesh_generation_threads", -65536, 65536),
			std::thread::hardware_concurrency());
}

u64 monotonic_ms()
{
	return porting::getTimeMs();
}

u64 wall_clock_seconds()
{
	return (u64)time(nullptr);
}

const char *to_client_name(u16 command)
{
	if (command > 100)
		return nullptr;
	return toClientCommandTable[command].name;
}

// A float byte of the position record: truncated, 0 to 255; NaN gives 0.
u8 to_byte(f32 v)
{
	if (!(v > 0.0f))
		return 0;
	return v >= 255.0f ? 255 : (u8)v;
}

// Field of view (radians) x 80.
u8 pack_fov(f32 fov)
{
	return to_byte(fov * 80.0f);
}

// The wanted range in map blocks of 16 nodes, rounded up.
u8 pack_wanted_range(f32 range_nodes)
{
	return to_byte(std::ceil(range_nodes / 16.0f));
}

// Hundredths as the position record carries them: truncated toward zero
// and held inside the s32 range, so that no server-set value makes the
// conversion undefined. NaN gives 0.
s32 hundredths(f32 v)
{
	const double h = (double)v * 100.0;
	if (!(h == h))
		return 0;
	if (h >= 2147483647.0)
		return INT32_MAX;
	if (h <= -2147483648.0)
		return INT32_MIN;
	return (s32)h;
}

// The yaw of the position record. The view's yaw grows without bound as
// the player turns round; whole turns come off it (its sign stays, as the
// server takes it), so that after any number of turns the record names
// the direction the player looks instead of a saturated number.
f32 sent_yaw(const LocalPlayer &player)
{
	return std::fmod(player.getYaw(), 360.0f);
}

std::string join_path(const std::string &a, const std::string &b)
{
	return a + DIR_DELIM + b;
}

} // namespace

Client::Client(const char *playername, const std::string &password,
		IWritableItemDefManager *itemdef, NodeDefManager *nodedef, ClientParts parts,
		ELoginRegister allow_login_or_register) :
		m_server_held(parts.held ? *parts.held : m_own_held),
		m_itemdef(itemdef),
		m_nodedef(nodedef),
		m_own_sound(parts.sound ? nullptr : std::make_unique<DummySoundManager>()),
		m_sound(parts.sound ? parts.sound : m_own_sound.get()),
		m_media_sinks(parts.media),
		m_textures(parts.textures),
		m_shader_source(parts.shader_source),
		m_scene_manager(parts.scene_manager),
		m_sscsm(parts.sscsm),
		m_event_manager(parts.events),
		m_window_active(parts.window_active ? std::move(parts.window_active) : [] { return true; }),
		m_drawing(parts.drawing ? parts.drawing : &g_no_drawing),
		m_clock_ms(parts.clock_ms ? std::move(parts.clock_ms) : monotonic_ms),
		m_wall_seconds(parts.wall_seconds ? std::move(parts.wall_seconds) : wall_clock_seconds),
		m_command_table(parts.command_table ? parts.command_table : toClientCommandTable),
		m_make_connection(std::move(parts.make_connection)),
		m_mesh_update_manager(parts.make_mesh_update_manager
				? parts.make_mesh_update_manager(mesh_worker_count(parts.mesh_workers))
				: std::make_unique<MeshUpdateManager>(mesh_worker_count(parts.mesh_workers))),
		m_media_downloader(std::make_unique<ClientMediaDownloader>()),
		m_draw_control(parts.draw_control ? *parts.draw_control : m_own_draw_control),
		m_env(std::make_unique<ClientMap>(this, this, parts.scene_manager, m_draw_control, 666),
				this, this, this),
		m_allow_login_or_register(allow_login_or_register),
		m_last_chat_message_sent((u32)m_wall_seconds()),
		m_password(password),
		m_lua_objects(parts.lua_objects),
		m_game_requests(parts.game_requests),
		m_modchannel_mgr(std::make_unique<ModChannelMgr>())
{
	m_env.setLocalPlayer(std::make_unique<LocalPlayer>(playername, getItemDefManager(), this));
	// The join's remote transfers are held like everything else the server
	// makes the client hold (the pushes' are charged per push instead).
	m_media_downloader->chargeTransfersTo(&m_server_held);

	// Opened here so that a folder we cannot write ends the construction
	// with the file's name rather than the first commit.
	const std::string client_dir = join_path(porting::path_user, "client");
	if (!fs::CreateAllDirs(client_dir))
		throw BaseException("Could not create the client folder \"" + client_dir + "\"");
	auto db = std::make_unique<ModStorageDatabaseSQLite3>(client_dir);
	db->beginSave();
	m_mod_storage_database = std::move(db);

	m_cache_save_interval = (u16)setting_integer("server_map_save_interval", 0, 65535);

	// A mesh cell of 0 blocks divides by zero, and one of 32 blocks or
	// more does not fit the meshing code's block cache: keep it in 1..16.
	const s64 chunk = setting_integer("client_mesh_chunk", -1, 65536);
	m_mesh_grid = MeshGrid((u16)std::clamp<s64>(chunk, MeshGrid::MIN_CELL_SIZE,
			MeshGrid::MAX_CELL_SIZE));
	if (m_mesh_grid.cell_size != chunk)
		warningstream << "Client: client_mesh_chunk " << g_settings->get("client_mesh_chunk")
				<< " is out of range; using " << m_mesh_grid.cell_size << std::endl;
	MeshInputSettings mesh_input = MeshInputSettings::fromSettings(m_nodedef, m_mesh_grid);
	mesh_input.tsrc = m_textures;
	mesh_input.shdrsrc = parts.shader_source;
	m_mesh_update_manager->setMeshInput(mesh_input);
	if (g_settings->getFlag("enable_minimap")) {
		m_own_minimap = std::make_unique<Minimap>();
		m_minimap = m_own_minimap.get();
	}
	m_mesh_update_manager->setGenerationInterval(MeshUpdateManager::generationIntervalFor(
			setting_integer("mesh_generation_interval", -1, 65535)));
	infostream << "MeshUpdateManager: using " << m_mesh_update_manager->workerCount()
			<< " threads" << std::endl;

	// Server-sent client mods: their thread, then the built-in layer they
	// run on, loaded before any server can send a mod.
	// Without that layer their state could not even convert a value, so a
	// broken installation gets no such mods rather than a broken state.
	auto builtin_files = sscsm_builtin_files(getBuiltinLuaPath());
	const bool has_builtin = std::any_of(builtin_files.begin(), builtin_files.end(),
			[](const auto &file) { return file.first == "*client_builtin*:init.lua"; });
	if (!has_builtin) {
		errorstream << "Client: server-sent client mods are off: no built-in Lua layer in \""
				<< getBuiltinLuaPath() << "\"" << std::endl;
		m_sscsm = nullptr;
		return;
	}
	if (!m_sscsm) {
		m_own_sscsm = SSCSMController::create();
		m_sscsm = m_own_sscsm.get();
	}
	m_sscsm->runEvent(this, std::make_unique<SSCSMEventUpdateVFSFiles>(std::move(builtin_files)));
	m_sscsm->runEvent(this, std::make_unique<SSCSMEventLoadMods>(
			std::vector<std::pair<std::string, std::string>>{
					{"*client_builtin*", "*client_builtin*:init.lua"}}));
}

void Client::setSSCSMFatalError(const std::string &reason)
{
	errorstream << "Client: " << reason << std::endl;
	m_access_denied = true;
	m_access_denied_reason = reason;
}

MapNode Client::getSSCSMNode(v3s16 pos, bool *valid)
{
	return m_env.getMap().getNode(pos, valid);
}

Client::~Client()
{
	m_shutdown = true;
	// The server-sent mods' thread ends before anything it could ask about.
	m_sscsm = nullptr;
	m_own_sscsm.reset();
	// Client-side mods go first: their state may still call the client.
	m_script.reset();
	m_env.setScript(nullptr);
	if (m_con)
		m_con->Disconnect();
	deleteAuthData();

	m_mesh_update_manager->stop();
	m_mesh_update_manager->wait();
	m_mesh_update_manager->clearAllQueues();
	if (m_minimap == m_own_minimap.get())
		m_minimap = nullptr;
	m_own_minimap.reset();

	// Their transfers are cancelled with their caller ids.
	m_media_downloader.reset();
	m_pending_media_downloads.clear();

	for (auto &it : m_detached_inventories)
		if (it.second)
			it.second->clear();
	m_detached_inventories.clear();

	m_drawing->clearMeshCache();
	m_drawing->clearItemVisuals();
	m_drawing->clearGuiScalingCache();

	if (m_mod_storage_database) {
		m_mod_storage_database->endSave();
		m_mod_storage_database.reset();
	}

	for (auto &it : m_sounds_client_to_server)
		m_sound->freeId(it.first, 1);
	m_sounds_client_to_server.clear();

	// The local map copy is committed at Stop; one left by a client that
	// was never stopped keeps what its last commit wrote.
	m_localdb.reset();
	// The connection's threads stop here, before the world they never
	// touch; the mesh workers were joined above.
	m_con.reset();
}

void Client::Stop()
{
	m_shutdown = true;
	if (m_script && m_mods_loaded) {
		// A mod failing here must not keep the session from ending.
		try {
			m_script->on_shutdown();
		} catch (const ModError &e) {
			errorstream << "Client: a client-side mod failed at shutdown: " << e.what()
					<< std::endl;
		}
	}
	m_script.reset();
	m_env.setScript(nullptr);
	m_mesh_update_manager->stop();
	if (m_localdb) {
		infostream << "Local map saving ended." << std::endl;
		m_localdb->endSave();
		m_localdb.reset();
	}
}

bool Client::isShutdown() const
{
	return m_shutdown || !m_mesh_update_manager->isRunning();
}

IItemDefManager *Client::getItemDefManager()
{
	return m_itemdef;
}

content_t Client::allocateUnknownNodeId(const std::string &name)
{
	errorstream << "Client::allocateUnknownNodeId(): Client cannot allocate node IDs"
			<< std::endl;
	FATAL_ERROR("Client allocated unknown node");
}

/*
	Connection
*/

std::string Client::localMapFolder(const Address &address) const
{
	const std::string worlds = join_path(porting::path_user, "worlds");
	std::string folder =
			join_path(worlds, "server_" + m_address_name + "_" + std::to_string(address.getPort()));
	if (fs::IsDir(folder))
		return folder;
	std::string name = m_address_name;
	for (char &c : name)
		if (c == ':')
			c = '_';
	// The name reaches a path: keep it inside the worlds folder.
	for (char &c : name)
		if (c == '/' || c == '\\')
			c = '_';
	if (name == "." || name == "..")
		name = "_";
	return join_path(worlds, "server_" + name + "_" + std::to_string(address.getPort()));
}

void Client::connect(const Address &address, const std::string &address_name)
{
	if (m_con) {
		sanity_check(m_state == LC_Created && m_proto_ver == 0);
		infostream << "Client connection will be recreated" << std::endl;
		m_access_denied = false;
		m_access_denied_reconnect = false;
		m_access_denied_reason.clear();
		m_limit_refusals = 0;
	}
	m_address_name = address_name;

	UDPSocket sock = UDPSocket::CreateEphemeral(address.isIPv6());
	std::unique_ptr<con::IConnection> con = m_make_connection
			? m_make_connection(std::move(sock), this)
			: con::createZMP(false, std::move(sock), this);
	m_con.swap(con);
	con.reset();

	std::ostringstream os;
	address.print(os);
	infostream << "Connecting to server at " << os.str() << std::endl;
	m_con->Connect(address);

	if (g_settings->getBool("enable_local_map_saving") && !m_local_server) {
		if (m_localdb) {
			infostream << "Local map saving already initialized" << std::endl;
		} else {
			const std::string folder = localMapFolder(address);
			if (!fs::CreateAllDirs(folder))
				throw BaseException("Could not create the local map folder \"" + folder + "\"");
			auto db = std::make_unique<MapDatabaseSQLite3>(folder);
			db->beginSave();
			m_localdb = std::move(db);
			actionstream << "Local map saving started, map will be saved at '" << folder << "'"
					<< std::endl;
		}
	}
}

void Client::peerAdded(con::IPeer *peer)
{
	infostream << "Client::peerAdded(): peer->id=" << peer->id << std::endl;
}

void Client::deletingPeer(con::IPeer *peer, bool timeout)
{
	infostream << "Client::deletingPeer(): Server Peer is getting deleted "
			<< "(timeout=" << timeout << ")" << std::endl;
	m_access_denied = true;
	if (timeout)
		m_access_denied_reason = gettext_lookup("Connection timed out.");
	else if (m_access_denied_reason.empty())
		m_access_denied_reason = gettext_lookup("Connection aborted (protocol error?).");
}

void Client::Send(NetworkPacket *pkt)
{
	const u16 command = pkt->getCommand();
	if (command >= TOSERVER_NUM_COMMANDS_TABLE || !serverCommandFactoryTable[command].name)
		fatal_error_fn("packet type missing in table", "client", __LINE__,
				"void Client::Send(NetworkPacket *)");
	const ServerCommandFactory &f = serverCommandFactoryTable[command];
	m_con->Send(PEER_ID_SERVER, f.channel, pkt, f.reliable);
}

/*
	Receiving
*/

void Client::ReceiveAll()
{
	if (!m_con)
		fatal_error_fn("Networking not initialized", __FILE__, __LINE__,
				"void Client::ReceiveAll()");
	NetworkPacket pkt;
	const u64 start_ms = m_clock_ms();
	const u64 budget_ms = m_state == LC_Ready ? 10 : 100;
	for (;;) {
		const u64 elapsed = m_clock_ms() - start_ms;
		if (elapsed >= budget_ms) {
			infostream << "Client::ReceiveAll(): Packet processing budget exceeded, took "
					<< elapsed << "ms" << std::endl;
			m_receive_behind = true;
			break;
		}
		pkt.clear();
		try {
			if (!m_con->ReceiveTimeoutMs(&pkt, 0)) {
				m_receive_behind = false;
				break;
			}
			ProcessData(&pkt);
		} catch (const con::InvalidIncomingDataException &e) {
			infostream << "Client::ReceiveAll(): InvalidIncomingDataException: what()="
					<< e.what() << std::endl;
		}
	}
}

void Client::ProcessData(NetworkPacket *pkt)
{
	const u16 command = pkt->getCommand();
	m_packetcounter[command]++;
	g_profiler->graphAdd("client_received_packets", 1.0f);

	const session_t sender = pkt->getPeerId();
	if (sender != PEER_ID_SERVER) {
		infostream << "Client::ProcessData(): Discarding data not coming from server: peer_id="
				<< sender << " command=" << command << std::endl;
		return;
	}
	if (command >= TOCLIENT_NUM_COMMANDS) {
		infostream << "Client: Ignoring unknown command " << command << std::endl;
		return;
	}
	const ToClientCommandEntry &entry = m_command_table[command];
	if (entry.state != TOCLIENT_REQ_NONE && m_server_ser_ver == 0xFF) {
		infostream << "Client: Server serialization format invalid. Skipping incoming command "
				<< command << std::endl;
		return;
	}
	try {
		entry.handler(*this, pkt);
	} catch (DataLimitError &e) {
		// Refused whole; the session goes on unless the server keeps at it.
		refuseServerData(to_client_name(command), e.what());
	} catch (SerializationError &e) {
		enrich_exception(e, *pkt, to_client_name(command), true);
		throw;
	} catch (PacketError &e) {
		enrich_exception(e, *pkt, to_client_name(command), false);
		throw;
	}
}

/*
	The frame
*/

void Client::step(float dtime)
{
	dtime = std::min(dtime, 2.5f);
	m_animation_time = std::fmod(m_animation_time + dtime, 60.0f);

	// Every frame, connected or not: the volume settings may change in a
	// menu at any time.
	sound_volume_control(m_sound, m_window_active());

	try {
		ReceiveAll();
	} catch (BaseException &e) {
		throw ClientSessionError(e.what());
	}

	m_packetcounter_timer -= dtime;
	if (m_packetcounter_timer <= 0.0f) {
		m_packetcounter_timer = 30.0f;
		u32 sum = 0;
		for (const auto &it : m_packetcounter)
			sum += it.second;
		infostream << "Client packetcounter (" << 30 << "s): "
				<< "sum=" << sum << " avg=" << sum / 30.0f << "/s" << std::endl;
		for (const auto &it : m_packetcounter) {
			const char *name = to_client_name(it.first);
			infostream << "cmd " << it.first << " (" << (name ? name : "?") << ") count "
					<< it.second << std::endl;
		}
		m_packetcounter.clear();
	}

	if (m_state == LC_Created) {
		m_connection_reinit_timer -= dtime;
		if (m_connection_reinit_timer <= 0.0f) {
			m_connection_reinit_timer = 1.5f;
			sendInit();
		}
		return;
	}

	if (intervalReached(m_map_timer_and_unload_interval, dtime, 5.25f))
		unloadMap();

	// One waiting chat line per step, as fast as the rate limit refills.
	if (!m_out_chat_queue.empty() && canSendChatMessage()) {
		const std::wstring line = std::move(m_out_chat_queue.front());
		m_out_chat_queue.pop_front();
		sendChatMessage(line);
	}

	if (m_sscsm)
		m_sscsm->runEvent(this, std::make_unique<SSCSMEventOnStep>(dtime));

	m_env.step(dtime);
	m_sound->step(dtime);

	while (m_env.hasClientEnvEvents()) {
		const ClientEnvEvent e = m_env.getClientEnvEvent();
		if (e.type != ClientEnvEventType::PlayerDamage)
			continue;
		if (e.report_to_server)
			sendDamage(e.damage_amount);
		auto event = std::make_unique<ClientEvent>();
		event->type = ClientEventType::PlayerDamage;
		event->player_damage.amount = e.damage_amount;
		event->player_damage.effect = true;
		m_client_event_queue.push_back(std::move(event));
	}

	m_avg_rtt_timer += dtime;
	if (m_avg_rtt_timer >= 10.0f) {
		m_avg_rtt_timer = 0.0f;
		infostream << "Client: avg_rtt=" << m_con->getPeerStat(PEER_ID_SERVER, con::AVG_RTT)
				<< std::endl;
	}

	m_playerpos_send_timer += dtime;
	if (m_state == LC_Ready && m_playerpos_send_timer >= m_recommended_send_interval) {
		m_playerpos_send_timer = 0.0f;
		sendPlayerPos();
	}

	updateLighting();
	installMeshes();
	stepPendingMedia();
	revertInventory(dtime);

	for (const auto &it : m_sounds_to_objects) {
		// Sounds follow their objects once client objects exist.
		(void)it;
	}
	checkRemovedSounds(dtime);

	m_mod_storage_save_timer -= dtime;
	if (m_mod_storage_save_timer <= 0.0f) {
		m_mod_storage_save_timer = g_settings->getFloat("server_map_save_interval");
		m_mod_storage_database->endSave();
		m_mod_storage_database->beginSave();
	}

	if (m_localdb && intervalReached(m_localdb_save_timer, dtime, m_cache_save_interval)) {
		m_localdb->endSave();
		m_localdb->beginSave();
	}
}

void Client::unloadMap()
{
	s32 limit = (s32)setting_integer("client_mapblock_limit", INT32_MIN, INT32_MAX);
	if (limit < 0) {
		limit = -1;
	} else {
		const s64 range = std::min<s64>(setting_integer("viewing_range", -32768, 32767), 200);
		const f32 radius = std::ceil((f32)range / 16.0f);
		const s32 minimum = (s32)((double)(radius * radius * radius) * 4.1887903296220665);
		const s32 effective = std::max(limit, minimum);
		if (std::max(limit, m_mapblock_limit_logged) < minimum) {
			infostream << "Client: using block limit of " << effective
					<< " rather than configured " << limit << " due to view range." << std::endl;
			m_mapblock_limit_logged = effective;
		}
		limit = effective;
	}
	const f32 timeout =
			std::max(0.0f, (f32)atof(g_settings->get("client_unload_unused_data_timeout").c_str()));
	std::vector<v3s16> deleted;
	m_env.getMap().timerUpdate(5.25f, timeout, limit, &deleted);
	for (const v3s16 &p : deleted)
		releaseBlockMetadata(p);
	if (m_minimap)
		for (const v3s16 &p : deleted)
			m_minimap->addBlock(p, nullptr);
	sendDeletedBlocks(deleted);
}

void Client::updateLighting()
{
	LocalPlayer *player = m_env.getLocalPlayer();
	const NodeLightingParams &now = player->node_lighting;
	bool differ = now.use_table != m_last_lighting.use_table || now.value != m_last_lighting.value;
	if (!differ && now.use_table)
		differ = memcmp(now.table, m_last_lighting.table, sizeof(now.table)) != 0;
	if (!differ)
		return;
	m_last_lighting = now;
	infostream << "Static lighting params changed" << std::endl;
	const float gamma = (float)atof(g_settings->get("display_gamma").c_str());
	if (now.use_table)
		set_light_table(now.table, gamma);
	else
		set_light_curve(gamma);
	std::vector<v3s16> with_meshes;
	m_env.getClientMap().getBlocksWithMeshes(with_meshes);
	m_mesh_update_manager->forceRegenerate(&m_env.getMap(), with_meshes);
}

// The light the player stands in, as the map's meshes show that node: the
// wielded hand and the camera's tint follow it into caves and the night.
bool Client::playerLight(const MapNode &n, u32 day_night_ratio, video::SColor *color)
{
	const u16 light = getInteriorLight(n, 0, m_nodedef);
	*color = encode_light(light, 0);
	final_color_blend(color, light, day_night_ratio);
	return true;
}

void Client::installMeshes()
{
	ClientMap &map = m_env.getClientMap();
	std::vector<v3s16> acks;
	u32 processed = 0;
	bool urgent = false;
	MeshUpdateResult r;
	while (m_mesh_update_manager->getNextResult(r)) {
		MapSector *sector = map.emergeSector(v2s16(r.p.X, r.p.Z));
		MapBlock *block = sector->getBlockBuffered(r.p.Y);
		// A cell of several blocks at the map's low edge starts beyond it
		// (cells of two: -1938 for a block at -1937), where no block may
		// be made to hold the mesh: that cell is not drawn.
		if (!block && r.mesh && !blockpos_over_max_limit(r.p))
			block = sector->createBlankBlock(r.p.Y);
		if (block) {
			if (block->m_mesh) {
				map.invalidateMapBlockMesh(block->m_mesh.get());
				block->m_mesh.reset();
			}
			block->m_solid_sides = r.solid_sides;
			if (r.mesh && !r.mesh_empty) {
				block->m_mesh = std::move(r.mesh);
				urgent |= r.urgent;
			}
			r.mesh.reset();
		}
		if (m_minimap) {
			const s16 cell = (s16)m_mesh_grid.cell_size;
			for (size_t i = 0; i < r.minimap_blocks.size(); i++) {
				if (!r.minimap_blocks[i])
					continue;
				const v3s16 offset((s16)(i % cell), (s16)(i / cell % cell),
						(s16)(i / cell / cell));
				m_minimap->addBlock(r.p + offset, std::move(r.minimap_blocks[i]));
			}
		}
		for (const v3s16 &p : r.ack_list) {
			if (acks.size() == 255) {
				sendGotBlocks(acks);
				acks.clear();
			}
			acks.push_back(p);
		}
		for (MapBlock *b : r.map_blocks)
			b->dropRef();
		r = MeshUpdateResult();
		processed++;
	}
	if (!acks.empty())
		sendGotBlocks(acks);
	if (processed > 0)
		g_profiler->graphAdd("num_processed_meshes", (float)processed);
	if (urgent && !g_settings->getFlag("performance_tradeoffs"))
		m_drawing->forceShadowMapUpdate();
}

void Client::refuseServerData(const char *message_name, const std::string &why)
{
	errorstream << "Client: refused " << (message_name ? message_name : "a message")
			<< " from the server: " << why << std::endl;
	if (++m_limit_refusals >= server_limits::k_refusals_before_leaving) {
		throw ClientSessionError(std::string("The server sent more data than allowed (") +
				(message_name ? message_name : "?") + ": " + why + ")");
	}
}

Client::PendingMediaDownload &Client::addPendingMediaDownload(u32 token,
		const std::string &filename, std::shared_ptr<SingleMediaDownloader> downloader)
{
	const u64 number = m_next_push_number++;
	m_pending_push_names[filename].push_back(number);
	return m_pending_media_downloads.try_emplace(number, token, filename, std::move(downloader))
			.first->second;
}

void Client::startWaitingMediaPushes()
{
	// Their files would queue up before the server's later messages, which
	// wait already.
	if (m_receive_behind)
		return;
	size_t started = 0;
	for (auto it = m_pending_media_downloads.lower_bound(m_next_push_to_start);
			it != m_pending_media_downloads.end() &&
			started < server_limits::k_push_starts_per_step;
			++it) {
		PendingMediaDownload &p = it->second;
		// Its file came unasked while it waited: it is finished already.
		if (p.downloader->isDone()) {
			m_next_push_to_start = it->first + 1;
			continue;
		}
		if (p.downloader->remoteServerCount() > 0) {
			p.transfer = HeldBytes::take(m_server_held, ClientMediaDownloader::MEDIA_BODY_LIMIT);
			if (!p.transfer) {
				// One of ours at a remote server frees room when it ends;
				// with none, nothing would, and the file comes over the
				// connection, to be refused on arrival if it is too large.
				if (!m_pushes_fetching.empty())
					return;
				p.downloader->dropRemoteServers();
			}
		}
		m_next_push_to_start = it->first + 1;
		started++;
		p.downloader->step(this);
		if (p.transfer && !p.downloader->remoteInFlight())
			p.transfer.reset();
		if (p.transfer)
			m_pushes_fetching.push_back(it->first);
		if (p.downloader->isDone())
			m_pushes_finished.push_back(it->first);
	}
}

void Client::sendQueuedMediaRequests()
{
	std::vector<std::string> batch;
	size_t bytes = 0;
	for (std::string &name : m_queued_media_requests) {
		if (!batch.empty() && (batch.size() == 0xFFFF ||
					bytes + name.size() > server_limits::k_media_request_bytes)) {
			requestMedia(batch);
			batch.clear();
			bytes = 0;
		}
		bytes += name.size();
		batch.push_back(std::move(name));
	}
	if (!batch.empty())
		requestMedia(batch);
	m_queued_media_requests.clear();
}

void Client::stepPendingMedia()
{
	if (m_media_downloader && m_media_downloader->isStarted()) {
		m_media_downloader->step(this);
		if (m_media_downloader->isDone())
			m_media_downloader.reset();
	}

	// Only the remote transfers are waited for here: everything else that
	// ends a push (its file in a message, the cache) says so where it
	// happens.
	size_t kept = 0;
	for (const u64 number : m_pushes_fetching) {
		auto it = m_pending_media_downloads.find(number);
		if (it == m_pending_media_downloads.end())
			continue;
		PendingMediaDownload &p = it->second;
		const bool was_done = p.downloader->isDone();
		p.downloader->step(this);
		if (!was_done && p.downloader->isDone())
			m_pushes_finished.push_back(number);
		if (p.downloader->remoteInFlight())
			m_pushes_fetching[kept++] = number;
		else
			p.transfer.reset();
	}
	m_pushes_fetching.resize(kept);

	startWaitingMediaPushes();
	sendQueuedMediaRequests();

	// In the order they came, whichever way each ended.
	std::sort(m_pushes_finished.begin(), m_pushes_finished.end());
	m_pushes_finished.erase(std::unique(m_pushes_finished.begin(), m_pushes_finished.end()),
			m_pushes_finished.end());
	std::vector<u32> done_tokens;
	std::vector<std::string> refusals;
	for (const u64 number : m_pushes_finished) {
		auto it = m_pending_media_downloads.find(number);
		if (it == m_pending_media_downloads.end())
			continue;
		PendingMediaDownload &p = it->second;
		if (auto named = m_pending_push_names.find(p.filename);
				named != m_pending_push_names.end()) {
			std::vector<u64> &numbers = named->second;
			numbers.erase(std::remove(numbers.begin(), numbers.end(), number), numbers.end());
			if (numbers.empty())
				m_pending_push_names.erase(named);
		}
		// The server would take the client for holding a file it refused.
		if (!p.downloader->refusal().empty())
			refusals.push_back("\"" + p.filename + "\": " + p.downloader->refusal());
		else if (p.downloader->failedOverConnection())
			errorstream << "Client: not confirming pushed media \"" << p.filename
					<< "\", which did not pass its check" << std::endl;
		else
			done_tokens.insert(done_tokens.end(), p.tokens.begin(), p.tokens.end());
		m_pending_media_downloads.erase(it);
	}
	m_pushes_finished.clear();
	while (!done_tokens.empty()) {
		std::vector<u32> batch;
		while (!done_tokens.empty() && batch.size() < 255) {
			batch.push_back(done_tokens.back());
			done_tokens.pop_back();
		}
		sendHaveMedia(batch);
	}
	// After the acknowledgements: what was taken is confirmed even when
	// the refusals end the session.
	for (const std::string &why : refusals)
		refuseServerData("TOCLIENT_MEDIA_PUSH", "Media push " + why);
}

void Client::revertInventory(float dtime)
{
	if (!m_inventory_from_server || m_inhibit_inventory_revert)
		return;
	const float before = std::floor(m_inventory_from_server_age / 10.0f);
	m_inventory_from_server_age += dtime;
	if (std::floor(m_inventory_from_server_age / 10.0f) != before) {
		m_env.getLocalPlayer()->inventory = *m_inventory_from_server;
		m_update_wielded_item = true;
	}
}

void Client::checkRemovedSounds(float dtime)
{
	m_removed_sounds_check_timer += dtime;
	if ((double)m_removed_sounds_check_timer < 2.32)
		return;
	m_removed_sounds_check_timer = 0.0f;
	std::vector<s32> server_ids;
	for (int id : m_sound->takeRemovedSounds()) {
		auto it = m_sounds_client_to_server.find(id);
		if (it == m_sounds_client_to_server.end())
			continue;
		const s32 server_id = it->second;
		m_sound->freeId(id, 1);
		m_sounds_client_to_server.erase(it);
		if (server_id != -1) {
			m_sounds_server_to_client.erase(server_id);
			server_ids.push_back(server_id);
		}
		m_sounds_to_objects.erase(id);
	}
	if (!server_ids.empty())
		sendRemovedSounds(server_ids);
}

/*
	Messages the step sends
*/

void Client::sendInit()
{
	LocalPlayer *player = m_env.getLocalPlayer();
	if (!player)
		fatal_error_fn("Local player not found in environment", __FILE__, __LINE__,
				"void Client::step(float)");
	NetworkPacket pkt(TOSERVER_INIT, 1 + 2 + 2 + 2 + 2 + (u32)player->getName().size());
	pkt << (u8)29 << (u16)0 << (u16)37 << (u16)54 << std::string_view(player->getName());
	Send(&pkt);
}

void Client::sendDeletedBlocks(const std::vector<v3s16> &blocks)
{
	for (size_t start = 0; start < blocks.size(); start += 255) {
		const size_t n = std::min<size_t>(255, blocks.size() - start);
		NetworkPacket pkt(TOSERVER_DELETEDBLOCKS, 1 + 6 * (u32)n);
		pkt << (u8)n;
		for (size_t i = start; i < start + n; i++)
			pkt << blocks[i];
		Send(&pkt);
	}
}

void Client::sendGotBlocks(const std::vector<v3s16> &blocks)
{
	NetworkPacket pkt(TOSERVER_GOTBLOCKS, 1 + 6 * (u32)blocks.size());
	pkt << (u8)blocks.size();
	for (const v3s16 &p : blocks)
		pkt << p;
	Send(&pkt);
}

void Client::sendHaveMedia(const std::vector<u32> &tokens)
{
	sanity_check(tokens.size() < 256);
	NetworkPacket pkt(TOSERVER_HAVE_MEDIA, 1 + 4 * (u32)tokens.size());
	pkt << (u8)tokens.size();
	for (u32 t : tokens)
		pkt << t;
	Send(&pkt);
}

void Client::sendDamage(u16 damage)
{
	NetworkPacket pkt(TOSERVER_DAMAGE, 2);
	pkt << damage;
	Send(&pkt);
}

void Client::sendRemovedSounds(const std::vector<s32> &server_ids)
{
	NetworkPacket pkt(TOSERVER_REMOVED_SOUNDS, 2 + 4 * (u32)server_ids.size());
	pkt << (u16)server_ids.size();
	for (s32 id : server_ids)
		pkt << id;
	Send(&pkt);
}

void Client::sendPlayerPos()
{
	LocalPlayer *player = m_env.getLocalPlayer();
	if (!player)
		return;
	if (m_activeobjects_received && player->isDead())
		return;

	ClientMap &map = m_env.getClientMap();
	const u8 fov = pack_fov(map.getCameraFov());
	const u8 range = pack_wanted_range(map.getWantedRange());
	const u32 keys = player->control.getKeysPressed();
	const bool inverted = m_camera_inverted;
	const v3f pos = player->getPosition();
	const v3f speed = player->getSpeed();

	if (player->last_position == pos && player->last_speed == speed &&
			player->last_pitch == player->getPitch() && player->last_yaw == sent_yaw(*player) &&
			player->last_keys_pressed == keys && player->last_camera_fov == fov &&
			player->last_camera_inverted == inverted && player->last_wanted_range == range &&
			player->last_movement_speed == player->control.movement_speed &&
			player->last_movement_dir == player->control.movement_direction) {
		if (m_playerpos_repeat_count++ > 3)
			return;
	} else {
		m_playerpos_repeat_count = 0;
	}

	player->last_position = pos;
	player->last_speed = speed;
	player->last_pitch = player->getPitch();
	player->last_yaw = sent_yaw(*player);
	player->last_keys_pressed = keys;
	player->last_camera_fov = fov;
	player->last_camera_inverted = inverted;
	player->last_wanted_range = range;
	player->last_movement_speed = player->control.movement_speed;
	player->last_movement_dir = player->control.movement_direction;

	NetworkPacket pkt(TOSERVER_PLAYERPOS, 47);
	writePlayerPos(player, &map, &pkt, inverted);
	Send(&pkt);
}

void writePlayerPos(LocalPlayer *player, ClientMap *map, NetworkPacket *pkt,
		bool camera_inverted)
{
	const v3f pos = player->getPosition();
	const v3f speed = player->getSpeed();
	*pkt << hundredths(pos.X) << hundredths(pos.Y) << hundredths(pos.Z);
	*pkt << hundredths(speed.X) << hundredths(speed.Y) << hundredths(speed.Z);
	*pkt << hundredths(player->getPitch()) << hundredths(sent_yaw(*player));
	*pkt << player->control.getKeysPressed();
	*pkt << pack_fov(map->getCameraFov()) << pack_wanted_range(map->getWantedRange());
	*pkt << (u8)(camera_inverted ? 1 : 0);
	// The input may hand in anything; the server reads these as they come.
	const f32 move_speed = player->control.movement_speed;
	const f32 move_dir = player->control.movement_direction;
	*pkt << (std::isfinite(move_speed) ? move_speed : 0.0f)
		 << (std::isfinite(move_dir) ? move_dir : 0.0f);
}

/*
	Messages the game, the handlers and the client's services send
*/

void Client::sendInit2(const std::string &lang_code)
{
	NetworkPacket pkt(TOSERVER_INIT2, 2 + (u32)lang_code.size());
	pkt << lang_code;
	Send(&pkt);
}

void Client::sendModChannelJoin(const std::string &channel)
{
	NetworkPacket pkt(TOSERVER_MODCHANNEL_JOIN, 2 + (u32)channel.size());
	pkt << channel;
	Send(&pkt);
}

void Client::sendModChannelLeave(const std::string &channel)
{
	NetworkPacket pkt(TOSERVER_MODCHANNEL_LEAVE, 2 + (u32)channel.size());
	pkt << channel;
	Send(&pkt);
}

void Client::sendModChannelMessagePacket(const std::string &channel,
		const std::string &message)
{
	NetworkPacket pkt(TOSERVER_MODCHANNEL_MSG, 4 + (u32)(channel.size() + message.size()));
	pkt << channel << message;
	Send(&pkt);
}

void Client::sendInventoryAction(InventoryAction *a)
{
	std::ostringstream os(std::ios_base::binary);
	a->serialize(os);
	const std::string text = os.str();
	// The text runs to the end of the message, without a length.
	NetworkPacket pkt(TOSERVER_INVENTORY_ACTION, (u32)text.size());
	pkt.putRawString(text.data(), (u32)text.size());
	Send(&pkt);
}

void Client::sendChatMessagePacket(const std::wstring &message)
{
	NetworkPacket pkt(TOSERVER_CHAT_MESSAGE, 2 + 2 * (u32)message.size());
	pkt << message;
	Send(&pkt);
}

void Client::sendPlayerItem(u16 item)
{
	NetworkPacket pkt(TOSERVER_PLAYERITEM, 2);
	pkt << item;
	Send(&pkt);
}

void Client::sendRespawnLegacy()
{
	NetworkPacket pkt(TOSERVER_RESPAWN_LEGACY, 0);
	Send(&pkt);
}

void Client::interact(InteractAction action, const PointedThing &pointed)
{
	if (m_state != LC_Ready) {
		errorstream << "Client::interact() Canceled (not connected)" << std::endl;
		return;
	}
	LocalPlayer *player = m_env.getLocalPlayer();
	if (!player)
		return;

	// The last hotbar slot, not one past it; 0 without a hotbar. The
	// server reads any index inside the hotbar.
	const u16 hotbar = player->getMaxHotbarItemcount();
	const u16 item = hotbar == 0 ? 0 : std::min<u16>(player->getWieldIndex(), hotbar - 1);

	std::ostringstream os(std::ios_base::binary);
	pointed.serialize(os);
	const std::string pointed_text = os.str();

	NetworkPacket pkt(TOSERVER_INTERACT, 1 + 2 + 4 + (u32)pointed_text.size() + 47);
	pkt << (u8)action << item;
	pkt.putLongString(pointed_text);
	writePlayerPos(player, &m_env.getClientMap(), &pkt, m_camera_inverted);
	Send(&pkt);
}

namespace
{

// A form's fields: a u16 count, then each name and value. More than a
// u16 count can say is a programming error.
void put_form_fields(NetworkPacket &pkt, const StringMap &fields, const char *too_many)
{
	if (fields.size() > 0xFFFF)
		FATAL_ERROR(too_many);
	pkt << (u16)fields.size();
	for (const auto &[name, value] : fields) {
		pkt << name;
		pkt.putLongString(value);
	}
}

u32 form_fields_size(const StringMap &fields)
{
	u64 size = 2;
	for (const auto &[name, value] : fields)
		size += 2 + name.size() + 4 + value.size();
	return (u32)std::min<u64>(size, 0xFFFFFFFFu);
}

} // namespace

void Client::sendNodemetaFields(v3s16 p, const std::string &formname, const StringMap &fields)
{
	NetworkPacket pkt(TOSERVER_NODEMETA_FIELDS, 6 + 2 + (u32)formname.size() +
			form_fields_size(fields));
	pkt << p << formname;
	put_form_fields(pkt, fields, "Unsupported number of nodemeta fields");
	Send(&pkt);
}

void Client::sendInventoryFields(const std::string &formname, const StringMap &fields)
{
	NetworkPacket pkt(TOSERVER_INVENTORY_FIELDS, 2 + (u32)formname.size() +
			form_fields_size(fields));
	pkt << formname;
	put_form_fields(pkt, fields, "Unsupported number of inventory fields");
	Send(&pkt);
}

void Client::requestMedia(const std::vector<std::string> &file_requests)
{
	if (file_requests.size() > 0xFFFF)
		FATAL_ERROR("Unsupported number of file requests");
	NetworkPacket pkt(TOSERVER_REQUEST_MEDIA, 2);
	pkt << (u16)file_requests.size();
	for (const std::string &name : file_requests)
		pkt << name;
	Send(&pkt);
	infostream << "Client: Sending media request list to server (" << file_requests.size()
			<< " files, packet size " << pkt.getSize() << ")" << std::endl;
}

void Client::sendReady()
{
	const std::string version = g_version_hash;
	NetworkPacket pkt(TOSERVER_CLIENT_READY, 4 + 2 + (u32)version.size() + 2);
	pkt << (u8)5 << (u8)18 << (u8)0 << (u8)0 << version << (u16)12;
	Send(&pkt);
}

void Client::sendFirstSrp(const std::string &salt, const std::string &verifier, bool is_empty)
{
	NetworkPacket pkt(TOSERVER_FIRST_SRP, 4 + (u32)(salt.size() + verifier.size()) + 1);
	pkt << salt << verifier << (u8)(is_empty ? 1 : 0);
	Send(&pkt);
}

void Client::sendSrpBytesA(const std::string &bytes_a, u8 based_on)
{
	NetworkPacket pkt(TOSERVER_SRP_BYTES_A, 2 + (u32)bytes_a.size() + 1);
	pkt << bytes_a << based_on;
	Send(&pkt);
}

void Client::sendSrpBytesM(const std::string &bytes_m)
{
	NetworkPacket pkt(TOSERVER_SRP_BYTES_M, 2 + (u32)bytes_m.size());
	pkt << bytes_m;
	Send(&pkt);
}

void Client::sendUpdateClientInfo(const ClientDynamicInfo &info)
{
	NetworkPacket pkt(TOSERVER_UPDATE_CLIENT_INFO, 25);
	pkt << info.render_target_width << info.render_target_height;
	pkt << info.real_gui_scaling << info.real_hud_scaling;
	pkt << info.max_fs_width << info.max_fs_height;
	pkt << (u8)(info.touch_controls ? 1 : 0);
	Send(&pkt);
}
