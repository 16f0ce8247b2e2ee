#include "server/core/server.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>
#include <thread>

#include "base/chat/chatmessage.h"
#include "base/crypto/hashing.h"
#include "base/encoding/base64.h"
#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/system/profiler.h"
#include "base/system/version.h"
#include "base/text/translation.h"
#include "base/threads/thread.h"
#include "content/gameparams.h"
#include "net/protocol/enrich_exception.h"
#include "net/protocol/modchannels.h"
#include "net/protocol/networkpacket.h"
#include "net/protocol/toclient.h"
#include "net/transport/buffers.h"
#include "net/transport/errors.h"
#include "net/transport/socket.h"
#include "script/api/mod_ipc_store.h"
#include "script/lua/script_api_security.h"
#include "script/lua/value_packer.h"
#include "server/clients/banmanager.h"
#include "server/clients/serverinventorymgr.h"
#include "server/core/server_mods.h"
#include "server/core/server_player.h"
#include "server/core/server_script_host.h"
#include "server/lua/server_scripting.h"
#include "server/world/database_migration.h"
#include "server/world/emerge.h"
#include "server/world/serverenvironment.h"
#include "server/world/servermap.h"
#include "storage/backends.h"
#include "storage/database.h"
#include "storage/migrations.h"
#include "storage/mod_storage_journal.h"
#include "storage/rollback.h"
#include "world/common/texture_override.h"
#include "world/items/craftdef.h"
#include "world/items/itemdef.h"
#include "world/nodes/nodedef.h"

namespace
{
// Past the receive budget and the packets the server takes after it
// anyway, packets that already wait are still taken for this share of a
// step length. With a few hundred players more arrive during one slow step
// than any fixed count, and a queue that grows every step delayed logins
// and positions by seconds; the bound still keeps a flood from holding the
// world still.
constexpr float RECEIVE_OVERTIME_STEPS = 0.5f;

// The text after the last slash or backslash; the whole path without one.
std::string world_name_of(const std::string &path)
{
	size_t pos = path.find_last_of("/\\");
	return pos == std::string::npos ? path : path.substr(pos + 1);
}
} // namespace

class ServerThread : public Thread
{
public:
	explicit ServerThread(Server *server) : Thread("Server"), m_server(server) {}

protected:
	void *run() override;

private:
	Server *m_server;
};

void *ServerThread::run()
{
	try {
		try {
			m_server->AsyncRunStep(0.0f, true);
		} catch (LuaError &e) {
			m_server->setAsyncFatalError(e);
		} catch (ModError &e) {
			m_server->setAsyncFatalError(e.what());
		}

		float dtime = 0.0f;
		while (!stopRequested()) {
			ScopeProfiler sp(g_profiler, "Server::RunStep() (max)", PROFILE_MAX);
			const u64 t0 = m_server->clockUs();
			const Server::StepSettings s = m_server->getStepSettings();
			try {
				m_server->yieldToEmerge(dtime);
				m_server->AsyncRunStep(s.pause ? 0.0f : dtime, false);
				const u64 t1 = m_server->clockUs();
				const float budget = (s.steplen - (float)(t1 - t0) * 0.000001f) * 1000000.0f;
				m_server->Receive(budget);
			} catch (con::PeerNotFoundException &e) {
				infostream << "Server: PeerNotFoundException" << std::endl;
			} catch (ClientNotFoundException &e) {
				infostream << "Server: ClientNotFoundException" << std::endl;
			} catch (LuaError &e) {
				m_server->setAsyncFatalError(e);
			} catch (ModError &e) {
				m_server->setAsyncFatalError(e.what());
			}
			dtime = (float)(m_server->clockUs() - t0) * 0.000001f;
		}
	} catch (const std::exception &e) {
		const std::string desc = debug_describe_exc(e);
		errorstream << "An unhandled exception occurred: " << desc << std::endl;
		fatal_error_fn(desc.c_str(), __FILE__, __LINE__, "virtual void *ServerThread::run()");
	}
	return nullptr;
}

void enrich_exception(BaseException &e, const NetworkPacket &pkt, bool verbose)
{
	const u16 cmd = pkt.getCommand();
	const char *name = cmd < TOSERVER_NUM_MSG_TYPES ? toServerCommandTable[cmd].name : nullptr;
	::enrich_exception(e, pkt, name, verbose);
}

Server::Server(const std::string &path_world, const SubgameSpec &gamespec,
		bool simple_singleplayer_mode, UDPSocket &&socket, bool dedicated,
		ServerParts parts) :
		m_parts(std::move(parts)),
		m_admin_chat(m_parts.admin_chat),
		m_bind_addr(socket.GetLocalAddress()),
		m_path_world(path_world),
		m_gamespec(gamespec),
		m_simple_singleplayer_mode(simple_singleplayer_mode),
		m_dedicated(dedicated),
		m_ipc_store(std::make_unique<ModIPCStore>())
{
	if (m_parts.make_connection)
		m_con = m_parts.make_connection(std::move(socket), this);
	else
		m_con = con::createZMP(true, std::move(socket), this);
	// A peer that has only greeted may hold what a login needs, not what a
	// player's messages may.
	m_con->setSplitAllowanceBeforeLogin(con::SPLIT_BYTES_BEFORE_LOGIN);

	m_itemdef = createItemDefManager();
	m_itemdef->clear();
	m_nodedef = createNodeDefManager();
	m_craftdef = createCraftDefManager();

	m_thread = std::make_unique<ServerThread>(this);
	if (m_parts.make_clients)
		m_clients = m_parts.make_clients(m_con);
	else
		m_clients = std::make_unique<ClientInterface>(m_con);

	if (path_world.empty())
		throw ServerError("Supplied empty world path");
	if (gamespec.id.empty() || gamespec.path.empty())
		throw ServerError("Supplied invalid gamespec");

	m_metrics_backend = m_parts.make_metrics ? m_parts.make_metrics()
			: std::make_unique<MetricsBackend>();
	MetricsBackend &mb = *m_metrics_backend;
	m_uptime_counter = mb.addCounter("pelldorn_core_server_uptime", "Server uptime (in seconds)");
	m_player_gauge = mb.addGauge("pelldorn_core_player_number", "Number of connected players");
	m_timeofday_gauge = mb.addGauge("pelldorn_core_timeofday", "Time of day value");
	m_lag_gauge = mb.addGauge("pelldorn_core_latency", "Latency value (in seconds)");
	const char *aom_types[2] = {"reliable", "unreliable"};
	for (int i = 0; i < 2; i++) {
		m_aom_buffer_counter[i] = mb.addCounter("pelldorn_core_aom_generated_count",
				std::string("Number of active object messages generated (") + aom_types[i] + ")",
				{{"type", aom_types[i]}});
	}
	m_packet_recv_counter = mb.addCounter("pelldorn_core_server_packet_recv",
			"Processable packets received");
	m_packet_recv_processed_counter = mb.addCounter(
			"pelldorn_core_server_packet_recv_processed", "Valid received packets processed");
	m_map_edit_event_counter = mb.addCounter("pelldorn_core_map_edit_events",
			"Number of map edit events");

	m_lag_gauge->set(g_settings->getFloat("dedicated_server_step"));

	m_path_mod_data = porting::path_user + "/" + "mod_data";
	fs::CreateDir(m_path_mod_data);
	if (!fs::IsDir(m_path_mod_data))
		throw ServerError("Failed to create mod data dir");
}

Server::~Server()
{
	if (m_clients) {
		SendChatMessage(PEER_ID_INEXISTENT, ChatMessage(CHATMESSAGE_TYPE_ANNOUNCE,
				L"*** Server shutting down", L"", (u64)std::time(nullptr)));
	}
	actionstream << "Server: Shutting down" << std::endl;
	std::string fatal_error_before;
	{
		std::lock_guard<std::mutex> lock(m_async_fatal_error_mutex);
		fatal_error_before = m_async_fatal_error;
	}
	if (m_thread) {
		infostream << "Server: Stopping and waiting for threads" << std::endl;
		stopThread();
		infostream << "Server: Threads stopped" << std::endl;
	}
	if (m_emerge)
		m_emerge->stopThreads();
	if (m_env) {
		std::lock_guard<std::mutex> env_lock(m_env_mutex);
		infostream << "Server: Executing shutdown hooks" << std::endl;
		try {
			if (m_script)
				m_script->on_shutdown();
		} catch (const ModError &e) {
			addShutdownError(e);
		}
		infostream << "Server: Saving players" << std::endl;
		m_env->saveLoadedPlayers();
		infostream << "Server: Kicking players" << std::endl;
		std::string kick_msg;
		bool reconnect = false;
		if (isShutdownRequested()) {
			reconnect = m_shutdown_state.reconnect;
			kick_msg = m_shutdown_state.message;
		}
		if (kick_msg.empty())
			kick_msg = g_settings->get("kick_msg_shutdown");
		m_env->saveLoadedPlayers(true);
		kickAllPlayers(SERVER_ACCESSDENIED_SHUTDOWN, kick_msg, reconnect);
		try {
			m_env->deactivateBlocksAndObjects();
		} catch (const ModError &e) {
			addShutdownError(e);
		}
		infostream << "Server: Saving environment metadata" << std::endl;
		m_env->saveMeta();
		m_inventory_mgr.reset();
		// What is left (the players' objects) leaves while the scripts
		// that hold references to it still exist; the environment calls no
		// script after that.
		m_env->releaseAllObjects();
		m_script.reset();
		m_clients->setEnv(nullptr);
		m_env.reset();
	}
	m_script.reset();
	if (m_mod_storage_database) {
		try {
			m_mod_storage_database->endSave();
		} catch (const std::exception &e) {
			errorstream << "Server: mod storage could not be saved: " << e.what()
					<< std::endl;
		}
	}
	for (const auto &[name, info] : m_media) {
		if (info.delete_at_shutdown)
			fs::DeleteSingleFileOrEmptyDirectory(info.path, true);
	}
	m_emerge.reset();
	{
		std::lock_guard<std::mutex> lock(m_async_fatal_error_mutex);
		if (m_async_fatal_error != fatal_error_before)
			errorstream << "Server: new AsyncErr during shutdown: " << m_async_fatal_error
					<< std::endl;
	}
	delete m_game_settings;
	m_game_settings = nullptr;
	m_banmanager.reset();
	m_mod_storage_database.reset();
	m_rollback.reset();
	m_itemdef.reset();
	m_nodedef.reset();
	m_craftdef.reset();
	m_thread.reset();
	m_unsent_map_edit_queue.clear();
}

void Server::stopThread()
{
	if (!m_thread)
		return;
	m_thread->stop();
	m_thread->wait();
}

u64 Server::clockUs() const
{
	return m_parts.clock_us ? m_parts.clock_us() : porting::getTimeUs();
}

void Server::init()
{
	infostream << "Server created for gameid \"" << m_gamespec.id << "\"";
	if (m_simple_singleplayer_mode)
		infostream << " in simple singleplayer mode";
	infostream << std::endl;
	infostream << "- world:  " << m_path_world << std::endl;
	infostream << "- game:   " << m_gamespec.path << std::endl;

	m_game_settings = Settings::createLayer(SL_GAME_CONFIG);

	try {
		loadGameConfAndInitWorld(m_path_world, world_name_of(m_path_world), m_gamespec, false);
	} catch (const BaseException &e) {
		throw ServerError(std::string("Failed to initialize world: ") + e.what());
	}

	m_emerge = std::make_unique<EmergeManager>(m_nodedef.get(), this,
			m_metrics_backend.get(), this);
	if (!m_parts.emerge_queue_size)
		m_parts.emerge_queue_size = [this] { return m_emerge->getQueueSize(); };

	m_banmanager = std::make_unique<BanManager>(m_path_world + "/" + "ipban.txt");

	{
		Settings world_mt;
		const std::string conf = m_path_world + "/" + "world.zm";
		if (!world_mt.readConfigFile(conf.c_str()))
			throw BaseException("Cannot read world.zm!");
		std::string backend = "files";
		if (world_mt.exists("mod_storage_backend"))
			backend = world_mt.get("mod_storage_backend");
		if (backend == "files") {
			warningstream << "/!\\ You are using the old mod storage files backend. "
					<< "This backend is deprecated and may be removed in a future release /!\\"
					<< std::endl << "Switching to SQLite3 is advised, "
					<< "please read docs/world-storage.md" << std::endl;
		}
		m_mod_storage_database = std::make_unique<JournalledModStorage>(
				openModStorageDatabase(backend, m_path_world, world_mt));
		m_mod_storage_database->beginSave();
	}

	m_modmgr = std::make_unique<ServerModManager>(m_path_world, m_gamespec);
	if (!m_modmgr->getConfiguration().isConsistent())
		throw ServerError(m_modmgr->getConfiguration().getUnsatisfiedModsError());

	std::lock_guard<std::mutex> env_lock(m_env_mutex);

	std::unique_ptr<ServerMap> map;
	try {
		map = std::make_unique<ServerMap>(m_path_world, this, m_emerge.get(),
				m_metrics_backend.get());
	} catch (const DatabaseException &e) {
		throw ServerError(std::string("Failed to initialize the map database. The world may "
				"be corrupted or in an unsupported format.\n") + e.what());
	}

	m_inventory_mgr = std::make_unique<ServerInventoryManager>();
	m_inventory_mgr->setDetachedSender(
			[this](const std::string &name, Inventory *inv, session_t peer_id, bool incremental) {
				SendDetachedInventory(name, inv, peer_id, incremental);
			});
	m_modchannel_mgr = std::make_unique<ModChannelMgr>();

	infostream << "Server: Initializing Lua" << std::endl;
	m_script = m_parts.make_scripting ? m_parts.make_scripting(this) :
			make_server_script_host(this);
	m_script->loadBuiltin();
	m_gamespec.checkAndLog();
	m_modmgr->loadMods(*m_script);
	m_script->saveGlobals();

	infostream << "Server: Calculating media file checksums" << std::endl;
	fillMediaCache();
	infostream << "Server: " << m_media.size() << " media files collected" << std::endl;

	m_nodedef->updateAliases(m_itemdef.get());
	applyTextureOverrides();
	m_nodedef->setNodeRegistrationComplete(true);
	m_nodedef->runNodeResolveCallbacks();
	m_nodedef->resolveCrossrefs();
	m_craftdef->initHashes(this);

	m_env = std::make_unique<ServerEnvironment>(std::move(map), this, m_script->getScripting(),
			m_metrics_backend.get(), m_path_world);
	// Before any player object exists: each one takes the flag when it is
	// made, and a local game of one player runs no movement check.
	m_env->setSimpleSingleplayer(m_simple_singleplayer_mode);
	m_env->init();
	// The step thread, or the last save once it has stopped: one caller at
	// a time, as the workers need.
	m_env->getServerMap().setSaveWorkers(
			[this](size_t count, const std::function<void(size_t)> &job) {
				blockWorkers().run(count, job);
			});
	m_player_object_server = make_player_object_server(this);
	m_env->setPlayerObjectServer(m_player_object_server.get());
	m_env->setInventorySender([this] { sendChangedInventories(); });
	m_clients->setEnv(m_env.get());
	m_inventory_mgr->setEnv(m_env.get());

	// The threads are made here and started by the first server step.
	MapgenParams *mapgen_params = m_env->getServerMap().getMapSettings().makeMapgenParams();
	if (!mapgen_params)
		FATAL_ERROR("Couldn't create any mapgen type");
	m_emerge->initMapgens(mapgen_params);

	if (g_settings->getBool("enable_rollback_recording"))
		m_rollback = std::make_unique<RollbackManager>(m_path_world, this);

	m_script->initializeEnvironment(m_env.get());
	m_script->initAsync();
	m_env->getMap().addEventReceiver(this);
	m_env->loadMeta();

	m_liquid_transform_every = g_settings->getFloat("liquid_update");
	m_max_chatmessage_length = (u16)std::clamp<s32>(
			g_settings->getS32("chat_message_max_size"), 0, 65535);
	m_csm_restriction_flags = g_settings->getU64("csm_restriction_flags");
	m_csm_restriction_noderange = g_settings->getU32("csm_restriction_noderange");
}

void Server::start()
{
	init();
	infostream << "Starting server thread..." << std::endl;
	startThread();

	std::cerr << R"(
  __   __  ___   ____  _____  ____      _
  \ \ / / / _ \ |  _ \|  _  ||  _ \    / \
   \ V / | (_) || |_) | |_| || |_) |  / _ \
    \_/   \___/ |_| \_\_| |_||_| \_\ /_/ \_\
)" << g_version_hash << std::endl;

	actionstream << "World at [" << m_path_world << "]" << std::endl;
	std::ostringstream addr;
	m_bind_addr.print(addr);
	actionstream << "Server for gameid=\"" << m_gamespec.id << "\" listening on "
			<< addr.str() << "." << std::endl;
}

void Server::startThread()
{
	m_thread->stop();
	m_thread->start();
}

void Server::step()
{
	std::string error;
	{
		std::lock_guard<std::mutex> lock(m_async_fatal_error_mutex);
		error = m_async_fatal_error;
	}
	if (error.empty())
		return;
	if (!m_simple_singleplayer_mode) {
		kickAllPlayers(SERVER_ACCESSDENIED_CRASH, g_settings->get("kick_msg_crash"),
				g_settings->getBool("ask_reconnect_on_crash"));
	}
	throw ServerError("AsyncErr: " + error);
}

void Server::setAsyncFatalError(const std::string &error)
{
	infostream << "setAsyncFatalError: " << error << std::endl;
	{
		std::lock_guard<std::mutex> lock(m_async_fatal_error_mutex);
		m_async_fatal_error = error;
	}
	if (m_thread)
		m_thread->stop();
}

void Server::setAsyncFatalError(const LuaError &e)
{
	setAsyncFatalError(std::string("Lua: ") + e.what());
}

bool Server::sandboxScripts()
{
	return !g_disable_mod_security;
}

std::unique_ptr<IEmergeScripting> Server::createEmergeScripting(EmergeThread *thread)
{
	if (!m_script || !m_script->getScripting())
		return nullptr;
	return make_emerge_script_host(this, thread);
}

void Server::setLuaGlobalsData(std::unique_ptr<PackedValue> data)
{
	m_lua_globals_data = std::move(data);
}

void Server::setTimeOfDay(u32 time)
{
	m_env->setTimeOfDay(time);
	m_step_timers.time_of_day_send = 0.0f;
}

bool Server::hasAsyncFatalError()
{
	std::lock_guard<std::mutex> lock(m_async_fatal_error_mutex);
	return !m_async_fatal_error.empty();
}

void Server::kickAllPlayers(AccessDeniedCode reason, const std::string &str_reason,
		bool reconnect)
{
	for (session_t peer_id : m_clients->getClientIDs())
		DenyAccess(peer_id, reason, str_reason, reconnect);
}

void Server::yieldToEmerge(float dtime)
{
	const float steplen = getStepSettings().steplen;
	if (dtime <= steplen + 0.001f || !m_parts.emerge_queue_size)
		return;
	const size_t q0 = m_parts.emerge_queue_size();
	if (q0 < 32)
		return;
	ScopeProfiler sp(g_profiler, "Server::yieldTo...() sleep", PROFILE_AVG);
	int n = (int)(dtime / 0.028f);
	if (n < 2)
		n = 1;
	else if (n >= 10)
		n = 10;
	size_t last = q0;
	for (int i = 0; i < n; i++) {
		if (m_parts.sleep_ms)
			m_parts.sleep_ms(1);
		else
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		const size_t q = m_parts.emerge_queue_size();
		if (q >= last)
			break;
		if (q == 0)
			break;
		last = q;
	}
	g_profiler->avg("Server::yieldTo...() progress [#]", (float)(q0 - last));
}

void Server::Receive(float min_time)
{
	const u64 t_start = clockUs();
	// Microseconds from the start: the end of the budget (none left when
	// the step overran it) and the end of the overtime after it.
	const float budget_end = min_time > 0.0f ? min_time : 0.0f;
	const float overtime_end =
			budget_end + std::max(getStepSettings().steplen, 0.0f) * RECEIVE_OVERTIME_STEPS * 1e6f;
	NetworkPacket pkt;
	session_t peer_id = 0;
	u32 after_budget = 0;
	for (;;) {
		pkt.clear();
		peer_id = 0;
		const float elapsed = (float)(clockUs() - t_start);
		const bool budget_spent = !(min_time > elapsed);
		if (budget_spent && after_budget >= PACKETS_AFTER_BUDGET && !(elapsed < overtime_end))
			return;
		const float rest = std::max(min_time - elapsed, 0.0f);
		const u32 timeout_ms = (u32)std::ceil(rest / 1000.0f);
		try {
			if (!m_con->ReceiveTimeoutMs(&pkt, timeout_ms)) {
				if (min_time > (float)(clockUs() - t_start))
					continue;
				return;
			}
			if (budget_spent)
				after_budget++;
			peer_id = pkt.getPeerId();
			m_packet_recv_counter->increment();
			{
				std::lock_guard<std::mutex> lock(m_env_mutex);
				ScopeProfiler sp(g_profiler, "Server: Process network packet (sum)");
				ProcessData(&pkt);
			}
			m_packet_recv_processed_counter->increment();
		} catch (const con::InvalidIncomingDataException &e) {
			infostream << "Server::Receive(): InvalidIncomingDataException: what()="
					<< e.what() << std::endl;
		} catch (SerializationError &e) {
			enrich_exception(e, pkt, true);
			infostream << "Server::Receive(): SerializationError: what()=" << e.what()
					<< std::endl;
		} catch (PacketError &e) {
			enrich_exception(e, pkt, false);
			actionstream << "Server::Receive(): PacketError: what()=" << e.what() << std::endl;
		} catch (const ClientStateError &e) {
			errorstream << "ClientStateError: peer=" << peer_id << " what()=" << e.what()
					<< std::endl;
			DenyAccess(peer_id, SERVER_ACCESSDENIED_UNEXPECTED_DATA);
		} catch (const con::PeerNotFoundException &e) {
			infostream << "Server: PeerNotFoundException" << std::endl;
		} catch (const ClientNotFoundException &e) {
			infostream << "Server: ClientNotFoundException" << std::endl;
		}
	}
}

void Server::ProcessData(NetworkPacket *pkt)
{
	const u16 command = pkt->getCommand();
	const session_t peer_id = pkt->getPeerId();
	try {
		if (command >= TOSERVER_NUM_MSG_TYPES) {
			infostream << "Server: Ignoring unknown command " << command << std::endl;
			return;
		}
		const ToServerCommandEntry &entry = toServerCommandTable[command];
		if (entry.state == TOSERVER_STATE_NOT_CONNECTED) {
			(this->*entry.handler)(pkt);
			return;
		}
		RemoteClient *client = getClient(peer_id, CS_InitDone);
		if (client->getSerializationVersion() == SER_FMT_VER_INVALID) {
			errorstream << "Server: Peer serialization format invalid. "
					<< "Skipping incoming command " << command << std::endl;
			return;
		}
		if (entry.state == TOSERVER_STATE_STARTUP) {
			(this->*entry.handler)(pkt);
			return;
		}
		const ClientState state = m_clients->getClientState(peer_id);
		if (state == CS_Active || state == CS_SudoMode) {
			if (m_parts.ingame_handler && entry.handler != &Server::handleCommand_Null)
				m_parts.ingame_handler(pkt);
			else
				(this->*entry.handler)(pkt);
			return;
		}
		warningstream << "Server: Got packet command " << command << " for peer id "
				<< peer_id << " but client isn't active yet. Dropping packet." << std::endl;
	} catch (const SendFailedException &e) {
		errorstream << "Server::ProcessData(): SendFailedException: what=" << e.what()
				<< std::endl;
	}
}

RemoteClient *Server::getClient(session_t peer_id, ClientState state_min)
{
	RemoteClient *client = m_clients->getClientNoEx(peer_id, state_min);
	if (!client)
		throw ClientNotFoundException("Client not found");
	return client;
}

void Server::SendAccessDenied(session_t peer_id, AccessDeniedCode reason,
		std::string_view custom_reason, bool reconnect)
{
	NetworkPacket pkt(TOCLIENT_ACCESS_DENIED, 1, peer_id);
	pkt << (u8)reason << custom_reason << (u8)reconnect;
	m_clients->send(peer_id, &pkt);
}

void Server::DenyAccess(session_t peer_id, AccessDeniedCode reason,
		std::string_view custom_reason, bool reconnect)
{
	SendAccessDenied(peer_id, reason, custom_reason, reconnect);
	m_clients->event(peer_id, CSE_SetDenied);
	if (m_modchannel_mgr)
		m_modchannel_mgr->leaveAllChannels(peer_id);
	m_con->DisconnectPeer(peer_id);
}

void Server::SendTimeOfDay(session_t peer_id, u16 time, float time_speed)
{
	NetworkPacket pkt(TOCLIENT_TIME_OF_DAY, 0, peer_id);
	pkt << time << time_speed;
	if (peer_id == PEER_ID_INEXISTENT)
		m_clients->sendToAll(&pkt);
	else
		m_clients->send(peer_id, &pkt);
}

void Server::SendActiveObjectMessages(session_t peer_id, std::string datas, bool reliable)
{
	// From the send thread, as every other message to a client, and handed
	// over whole: in a crowd they are some KiB per client and step, which a
	// packet and then the transport's command each copied on this thread.
	m_con->SendWithSharedTail(peer_id, reliable ? 0 : 1, TOCLIENT_ACTIVE_OBJECT_MESSAGES, {},
			std::make_shared<const std::string>(std::move(datas)), reliable);
}


const NodeDefManager *Server::getNodeDefManager()
{
	return m_nodedef.get();
}

IItemDefManager *Server::getItemDefManager()
{
	return m_itemdef.get();
}

ICraftDefManager *Server::getCraftDefManager()
{
	return m_craftdef.get();
}

IRollbackManager *Server::getRollbackManager()
{
	return m_rollback.get();
}

content_t Server::allocateUnknownNodeId(const std::string &name)
{
	return m_nodedef->allocateDummy(name);
}

std::string Server::getBuiltinLuaPath()
{
	return porting::path_share + "/" + "builtin";
}

const std::vector<ModSpec> &Server::getMods() const
{
	static const std::vector<ModSpec> none;
	return m_modmgr ? m_modmgr->getMods() : none;
}

const ModSpec *Server::getModSpec(const std::string &modname) const
{
	return m_modmgr ? m_modmgr->getModSpec(modname) : nullptr;
}

std::vector<std::string> Server::getMediaFolders() const
{
	std::vector<std::string> paths;
	paths.push_back(getBuiltinLuaPath() + "/" + "locale");
	fs::GetRecursiveDirs(paths, porting::path_user + "/" + "textures" + "/" + "server");
	fs::GetRecursiveDirs(paths, m_gamespec.path + "/" + "textures");
	m_modmgr->getModsMediaPaths(paths);
	return paths;
}

void Server::fillMediaCache()
{
	for (const std::string &dir : getMediaFolders()) {
		for (const fs::DirListNode &entry : fs::GetDirListing(dir)) {
			if (entry.dir || m_media.count(entry.name))
				continue;
			addMediaFile(entry.name, dir + "/" + entry.name);
		}
	}
	m_media_collected = true;
	// A table a mod asked for while it loaded was read from the folders;
	// from now on the table of media is what clients get, so it is read
	// from that.
	dropTranslationTables();
}

const char *Server::mediaNameRefusal(const std::string &filename)
{
	static const char *allowed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
			"0123456789_.-";
	if (filename.empty() || filename[0] == '.' ||
			filename.find_first_not_of(allowed) != std::string::npos)
		return "ignoring illegal file name";
	static const char *extensions[] = {".png", ".jpg", ".tga", ".ogg", ".x", ".b3d", ".obj",
			".gltf", ".glb", ".tr", ".po", ".mo", ".ttf", ".woff"};
	std::string lower = filename;
	for (char &c : lower)
		c = (char)std::tolower((unsigned char)c);
	for (const char *ext : extensions) {
		const size_t n = std::strlen(ext);
		if (lower.size() > n && lower.compare(lower.size() - n, n, ext) == 0)
			return nullptr;
	}
	return "ignoring unsupported file extension";
}

bool Server::addMediaFile(const std::string &filename, const std::string &filepath,
		std::string *filedata_to, std::string *digest_to)
{
	if (const char *refusal = mediaNameRefusal(filename)) {
		infostream << "Server: " << refusal << ": \"" << filename << "\"" << std::endl;
		return false;
	}
	std::string data;
	if (!fs::ReadFile(filepath, data)) {
		errorstream << "Server::addMediaFile(): Failed to open \"" << filepath
				<< "\" for reading" << std::endl;
		return false;
	}
	if (data.empty()) {
		warningstream << "Server::addMediaFile(): Empty file \"" << filepath << "\""
				<< std::endl;
		return false;
	}
	std::string digest = hashing::sha1(data);
	verbosestream << "Server: " << base64_encode(digest) << " is " << filename << std::endl;
	if (digest_to)
		*digest_to = digest;
	if (filedata_to)
		*filedata_to = std::move(data);
	MediaInfo info;
	info.path = filepath;
	info.sha1_digest = std::move(digest);
	m_media[filename] = std::move(info);
	return true;
}

void Server::applyTextureOverrides()
{
	std::vector<std::string> paths = getTexturePathsReversed();
	fs::GetRecursiveDirs(paths, m_gamespec.path + "/" + "textures");
	for (const std::string &path : paths) {
		TextureOverrideSource source(path + "/" + "override.txt");
		m_nodedef->applyTextureOverrides(source.getNodeTileOverrides());
		m_itemdef->applyTextureOverrides(source.getItemTextureOverrides());
	}
}

std::unique_ptr<ModStorageDatabase> Server::openModStorageDatabase(const std::string &backend,
		const std::string &world_path, const Settings &world_mt)
{
	if (backend != "sqlite3" && backend != "files" && backend != "dummy")
		throw BaseException("Database backend " + backend + " not supported.");
	return createModStorageDatabase(backend, world_path);
}

bool Server::migrateModStorageDatabase(const GameParams &game_params, const Settings &cmd_args)
{
	const std::string world = game_params.world_path;
	return migrate_world_database({world, "mod_storage_backend",
			cmd_args.get("migrate-mod-storage"), "mod entries",
			[&](const std::string &from, const std::string &to) {
				Settings world_mt;
				std::unique_ptr<ModStorageDatabase> src =
						openModStorageDatabase(from, world, world_mt);
				std::unique_ptr<ModStorageDatabase> dst =
						openModStorageDatabase(to, world, world_mt);
				return copy_mod_storage(*src, *dst);
			}});
}

ServerMap &Server::getEmergeMap()
{
	return m_env->getServerMap();
}

void Server::environment_OnGenerated(v3s16 minp, v3s16 maxp, u32 blockseed)
{
	if (m_script && m_script->getScripting())
		m_script->getScripting()->environment_OnGenerated(minp, maxp, blockseed);
}
