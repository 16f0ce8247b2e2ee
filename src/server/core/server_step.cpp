// One step of the server thread, the shutdown countdown and the duration
// texts its announcements use.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <ctime>
#include <exception>
#include <map>
#include <sstream>
#include <unordered_map>

#include "base/chat/chat_interface.h"
#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/system/profiler.h"
#include "base/text/string.h"
#include "mapgen/mapgen.h"
#include "net/protocol/networkpacket.h"
#include "net/protocol/toclient.h"
#include "server/clients/banmanager.h"
#include "server/clients/serverlist.h"
#include "base/chat/chatmessage.h"
#include "server/core/server.h"
#include "server/core/server_mods.h"
#include "server/world/emerge.h"
#include "server/world/serverenvironment.h"
#include "server/world/servermap.h"
#include "storage/database.h"
#include "world/block/mapblock.h"
#include "world/map/mapsector.h"

namespace
{

// Remaining times, in seconds, at which a countdown is announced.
constexpr float SHUTDOWN_THRESHOLDS[] = {1, 2, 3, 4, 5, 10, 20, 40, 60, 120, 180, 300,
		600, 1200, 1800};

// A day: delays beyond it are clamped, so rounding to int never overflows.
constexpr float MAX_SHUTDOWN_DELAY = 86400.0f;

// A save or commit interval; zero, negative or NaN would save in every
// step, so they fall back to the default.
float save_interval_setting()
{
	const float v = g_settings->getFloat("server_map_save_interval");
	return v > 0.0f && std::isfinite(v) ? v : 5.3f;
}

} // namespace

std::string duration_to_string(int seconds)
{
	const bool negative = seconds < 0;
	// In 64 bits: the absolute value of INT_MIN does not fit an int.
	const long long total = negative ? -(long long)seconds : (long long)seconds;
	const char *sign = negative ? "-" : "";
	std::string out;
	auto part = [&](long long n, const char *unit) {
		if (!out.empty())
			out += " ";
		out += sign + std::to_string(n) + unit;
	};
	if (total >= 86400)
		part(total / 86400, "d");
	if ((total / 3600) % 24)
		part((total / 3600) % 24, "h");
	if ((total / 60) % 60)
		part((total / 60) % 60, "min");
	if (total % 60 || seconds == 0)
		part(total % 60, "s");
	return out;
}

void Server::ShutdownState::reset()
{
	requested.store(false);
	reconnect = false;
	message.clear();
	remaining_time = 0.0f;
}

void Server::ShutdownState::trigger(float delay, const std::string &msg, bool reconn)
{
	if (!(delay == delay))
		delay = MAX_SHUTDOWN_DELAY;
	remaining_time = std::clamp(delay, 0.0f, MAX_SHUTDOWN_DELAY);
	message = msg;
	reconnect = reconn;
}

std::wstring Server::ShutdownState::getShutdownTimerMessage() const
{
	const float t = std::clamp(remaining_time, 0.0f, MAX_SHUTDOWN_DELAY);
	return L"*** Server shutting down in " +
			utf8_to_wide(duration_to_string((int)std::lround(t))) + L".";
}

void Server::ShutdownState::tick(float dtime, Server *server)
{
	if (remaining_time <= 0.0f)
		return;
	if (remaining_time < 3600.0f) {
		for (float t : SHUTDOWN_THRESHOLDS) {
			if (remaining_time > t && remaining_time - dtime < t) {
				const std::wstring text = getShutdownTimerMessage();
				infostream << wide_to_utf8(text) << std::endl;
				if (server) {
					server->SendChatMessage(PEER_ID_INEXISTENT,
							ChatMessage(CHATMESSAGE_TYPE_RAW, text, L"",
									(u64)std::time(nullptr)));
				}
				break;
			}
		}
	}
	remaining_time -= dtime;
	// Landing exactly on zero is due as well: the check above would
	// otherwise leave the countdown stopped there for good.
	if (remaining_time <= 0.0f) {
		remaining_time = 0.0f;
		requested.store(true);
	}
}

void Server::watchWorldSaving()
{
	const ServerMap &map = m_env->getServerMap();
	const std::string &failure = map.getSaveFailure();
	// Once at each end of an outage; the map has logged both.
	if (failure.empty() == m_told_world_unsaved) {
		m_told_world_unsaved = !failure.empty();
		notifyPlayers(m_told_world_unsaved
				? L"the world cannot be saved: " + utf8_to_wide(failure)
				: std::wstring(L"the world can be saved again"));
	}
	if (map.isRefusingEdits() != m_told_edits_refused) {
		m_told_edits_refused = !m_told_edits_refused;
		std::ostringstream text;
		if (m_told_edits_refused) {
			text << "edits are refused: the blocks waiting for the world to be saved "
			     << "use up their memory (" << (map.getUnsavedBlockBytes() >> 20)
			     << " of " << (map.getUnsavedMemoryLimit() >> 20) << " MiB)";
		} else {
			text << "edits are accepted again";
		}
		errorstream << text.str() << std::endl;
		notifyPlayers(utf8_to_wide(text.str()));
	}
	if (failure.empty() || isShutdownRequested())
		return;
	const float limit_s = g_settings->getFloat("world_save_failure_shutdown_time");
	if (!(limit_s > 0.0f) || map.getSaveFailureDurationMs() < (u64)(limit_s * 1000.0f))
		return;
	const std::string msg = "the world could not be saved for " +
			std::to_string(map.getSaveFailureDurationMs() / 1000) +
			" s, shutting down: " + failure;
	errorstream << msg << std::endl;
	if (m_shutdown_errmsg)
		*m_shutdown_errmsg += (m_shutdown_errmsg->empty() ? "" : "\n\n") + msg;
	requestShutdown(msg, false);
}

void Server::addShutdownError(const ModError &e)
{
	const std::string msg = std::string("ModError while shutting down: ") + e.what() +
			"\nCheck debug.txt for details.";
	errorstream << msg << std::endl;
	if (!m_shutdown_errmsg)
		return;
	if (m_shutdown_errmsg->empty())
		*m_shutdown_errmsg = msg;
	else
		*m_shutdown_errmsg += "\n\n" + msg;
}

BlockBytesWorkers &Server::blockWorkers()
{
	if (!m_block_workers)
		m_block_workers = std::make_unique<BlockBytesWorkers>(BlockBytesWorkers::defaultCount());
	return *m_block_workers;
}

void Server::SendBlocks(float dtime)
{
	std::lock_guard<std::mutex> env_lock(m_env_mutex);
	if (!m_env)
		return;

	std::vector<PrioritySortedBlockTransfer> queue;
	u32 total_sending = 0;
	{
		ScopeProfiler sp(g_profiler, "Server::SendBlocks(): Collect list");
		// The walks pass blocks they found hidden; those the map let go
		// since must be asked for again.
		Map &map = m_env->getMap();
		map.watchBlockDepartures();
		std::vector<v3s16> departed;
		const bool all_departed = map.takeBlockDepartures(departed);
		// They also pass positions they found without a made block.
		map.watchBlocksMade();
		std::vector<v3s16> made;
		const bool all_made = map.takeBlocksMade(made);
		const std::vector<session_t> ids = m_clients->getClientIDs(CS_Active);
		if (!m_crossed_blocks)
			m_crossed_blocks = std::make_unique<WalkOcclusionBlocks>(map,
					map.getNodeDefManager());
		else
			m_crossed_blocks->forget(map, map.getNodeDefManager());
		std::lock_guard<std::recursive_mutex> lock(m_clients->getLock());
		for (session_t id : ids) {
			RemoteClient *client = m_clients->lockedGetClientNoEx(id, CS_Active);
			if (!client)
				continue;
			if (!departed.empty() || !all_departed)
				client->blocksLeftMap(departed, all_departed);
			if (!made.empty() || !all_made)
				client->blocksMade(made, all_made);
			total_sending += (u32)client->getSendingCount();
			client->GetNextBlocks(m_env.get(), m_emerge.get(), dtime, queue,
					m_crossed_blocks.get());
		}
	}
	std::sort(queue.begin(), queue.end());

	std::lock_guard<std::recursive_mutex> lock(m_clients->getLock());
	// Unsigned 32-bit arithmetic: a huge max_users wraps rather than
	// overflowing a signed value.
	const u32 max_users = (u32)g_settings->getU64("max_users");
	const u32 per_client = (u32)g_settings->getU64("max_simultaneous_block_sends_per_client");
	const u32 limit = ((max_users + (u32)m_env->getPlayers().size()) * per_client) / 4;

	ScopeProfiler sp(g_profiler, "Server::SendBlocks(): Send to clients");
	// Every client gets the bytes its block's state and format were first
	// made into; they are kept across steps until the block changes. The
	// blocks no client had yet are made on the worker threads, all of this
	// step's at once, before anything leaves, so the order stays the queue's.
	Map &map = m_env->getMap();
	struct Outgoing
	{
		session_t peer_id;
		v3s16 pos;
		RemoteClient *client;
		SerializedBlockCache::Bytes bytes;
		// Index into the blocks to make, for a miss.
		size_t made = SIZE_MAX;
	};
	std::vector<Outgoing> outgoing;
	struct ToMake
	{
		MapBlock *block;
		u8 ver;
		u64 stamp;
		SerializedBlockCache::Bytes bytes;
		std::exception_ptr error;
	};
	std::vector<ToMake> to_make;
	// One job per block, with each format wanted of it: a block's first
	// serialisation updates its cached air flag, so no two threads may
	// have the same block.
	std::unordered_map<MapBlock *, size_t> job_of_block;
	std::vector<std::vector<size_t>> jobs;
	u32 sending = total_sending;
	for (const PrioritySortedBlockTransfer &entry : queue) {
		if (sending > limit)
			break;
		MapBlock *block = map.getBlockNoCreateNoEx(entry.pos);
		if (!block)
			continue;
		RemoteClient *client = m_clients->lockedGetClientNoEx(entry.peer_id, CS_Active);
		if (!client)
			continue;
		const u8 ver = client->getSerializationVersion();
		Outgoing out{entry.peer_id, entry.pos, client, nullptr};
		auto job = job_of_block.find(block);
		if (job != job_of_block.end()) {
			// Several clients may want one new block this step.
			for (size_t i : jobs[job->second])
				if (to_make[i].ver == ver)
					out.made = i;
		}
		if (out.made == SIZE_MAX)
			out.bytes = m_block_bytes.find(block, ver);
		if (!out.bytes && out.made == SIZE_MAX) {
			out.made = to_make.size();
			to_make.push_back(ToMake{block, ver, block->getChangeStamp(), nullptr, nullptr});
			if (job == job_of_block.end()) {
				job_of_block.emplace(block, jobs.size());
				jobs.push_back({out.made});
			} else {
				jobs[job->second].push_back(out.made);
			}
		}
		outgoing.push_back(std::move(out));
		sending++;
	}

	// While the workers make the missing bytes, the blocks the cache held
	// leave, each client's in the queue's order: a client whose next block
	// is being made waits for it with all its blocks after it. Otherwise
	// the step thread waits idle for the workers, some milliseconds a step
	// at 200 players.
	static_assert(sizeof(session_t) == 2, "a bit per possible peer");
	std::vector<u64> client_waits;
	std::vector<bool> sent_early;
	const auto send_held = [&] {
		client_waits.assign(65536 / 64, 0);
		sent_early.assign(outgoing.size(), false);
		for (size_t i = 0; i < outgoing.size(); i++) {
			Outgoing &out = outgoing[i];
			u64 &waits = client_waits[out.peer_id / 64];
			const u64 bit = 1ull << (out.peer_id % 64);
			if (out.made != SIZE_MAX)
				waits |= bit;
			if (waits & bit)
				continue;
			sendBlockData(out.peer_id, out.pos, out.bytes);
			out.client->SentBlock(out.pos);
			sent_early[i] = true;
		}
	};
	if (!jobs.empty()) {
		blockWorkers().run(jobs.size(), [&](size_t job) {
			for (size_t i : jobs[job]) {
				ToMake &m = to_make[i];
				try {
					m.bytes = std::make_shared<const std::string>(
							serializeBlockForNet(m.block, m.ver));
				} catch (...) {
					m.error = std::current_exception();
				}
			}
		}, send_held);
		for (const ToMake &m : to_make)
			m_block_bytes.store(m.block, m.ver, m.stamp, m.bytes);
	} else {
		send_held();
	}

	for (size_t i = 0; i < outgoing.size(); i++) {
		if (sent_early[i])
			continue;
		Outgoing &out = outgoing[i];
		if (out.made != SIZE_MAX) {
			if (to_make[out.made].error)
				std::rethrow_exception(to_make[out.made].error);
			out.bytes = to_make[out.made].bytes;
		}
		sendBlockData(out.peer_id, out.pos, out.bytes);
		out.client->SentBlock(out.pos);
	}
}

void Server::stepPendingDynMediaCallbacks(float dtime)
{
	for (auto it = m_pending_dyn_media.begin(); it != m_pending_dyn_media.end();) {
		PendingDynamicMediaCallback &state = it->second;
		state.expiry_timer -= dtime;
		if (!state.waiting_players.empty() && state.expiry_timer >= 0.0f) {
			++it;
			continue;
		}
		if (!state.filename.empty()) {
			auto media = m_media.find(state.filename);
			if (media != m_media.end()) {
				fs::DeleteSingleFileOrEmptyDirectory(media->second.path, true);
				m_media.erase(media);
			} else {
				errorstream << "Server: expired dynamic media \"" << state.filename
						<< "\" has no media entry" << std::endl;
			}
		}
		if (m_dynamic_media_free)
			m_dynamic_media_free(it->first);
		it = m_pending_dyn_media.erase(it);
	}
}

void Server::handleChatInterfaceEvent(ChatEvent *evt)
{
	if (evt->type != CET_NICK_ADD && evt->type != CET_CHAT) {
		// The terminal has no business sending these; nothing to do.
		verbosestream << "Server: admin chat event of kind " << (int)evt->type << " ignored"
				<< std::endl;
		return;
	}
	const std::string &nick = static_cast<ChatEventNick *>(evt)->nick;
	// The nick reaches logs, Lua and clients: bytes that are not UTF-8 are
	// refused here, shown escaped.
	if (wide_to_utf8(utf8_to_wide(nick)) != nick) {
		std::string shown;
		for (unsigned char c : nick) {
			if (c >= 0x20 && c < 0x7f) {
				shown += (char)c;
			} else {
				char hex[8];
				std::snprintf(hex, sizeof(hex), "<%02x>", c);
				shown += hex;
			}
		}
		errorstream << "Server: admin chat nick \"" << shown
				<< "\" is not valid UTF-8, event ignored" << std::endl;
		return;
	}
	if (evt->type == CET_NICK_ADD) {
		m_admin_nick = nick;
		if (!m_script || !m_script->getAuth(nick, nullptr, nullptr)) {
			errorstream << "You haven't set up an account." << std::endl
					<< "Please log in using the client as '" << nick
					<< "' with a secure password." << std::endl
					<< "Until then, you can't execute admin tasks via the console," << std::endl
					<< "and everybody can claim the user account instead of you," << std::endl
					<< "giving them full control over this server." << std::endl;
		}
		return;
	}
	const std::wstring answer =
			handleChat(nick, static_cast<ChatEventChat *>(evt)->message, false, nullptr);
	if (!answer.empty())
		m_admin_chat->pushOutput(std::make_unique<ChatEventChat>("", answer));
}

void Server::sendServerListAnnounce(int action)
{
	std::string mg_name = "invalid";
	if (m_emerge && m_emerge->mapgen_params) {
		const char *name = Mapgen::getMapgenName(m_emerge->mapgen_params->mgtype);
		if (name)
			mg_name = name;
	}
	ServerList::sendAnnounce((ServerList::AnnounceAction)action, m_bind_addr.getPort(),
			m_clients->getPlayerNames(), m_uptime_counter->get(),
			m_env ? m_env->getGameTime() : 0, (float)m_lag_gauge->get(), m_gamespec.id,
			mg_name, getMods(), m_dedicated);
}

void Server::AsyncRunStep(float dtime, bool initial_step)
{
	{
		std::lock_guard<std::mutex> lock(m_async_fatal_error_mutex);
		if (!m_async_fatal_error.empty()) {
			infostream << "Refusing server step in error state" << std::endl;
			return;
		}
	}

	noteTransportBacklog();
	SendBlocks(dtime);

	// A paused game only sends blocks.
	if (dtime == 0.0f && !initial_step)
		return;

	ScopeProfiler sp(g_profiler, "Server::AsyncRunStep()", PROFILE_AVG);
	m_uptime_counter->increment(dtime);

	StepTimers &t = m_step_timers;

	if (m_env) {
		// NaN or infinity would stop the clock for good and reach every
		// client.
		auto time_speed = [] {
			const float v = g_settings->getFloat("time_speed");
			return std::isfinite(v) ? v : 0.0f;
		};
		m_env->setTimeOfDaySpeed(time_speed());
		t.time_of_day_send -= dtime;
		if (t.time_of_day_send < 0.0f) {
			t.time_of_day_send = 5.0f;
			const u16 time = (u16)m_env->getTimeOfDay();
			SendTimeOfDay(PEER_ID_INEXISTENT, time, time_speed());
			m_timeofday_gauge->set(time);
		}
	}

	if (m_env) {
		std::lock_guard<std::mutex> env_lock(m_env_mutex);
		float max_lag = m_env->getMaxLagEstimate();
		t.max_lag_decrease += dtime;
		if (t.max_lag_decrease >= 0.5f) {
			t.max_lag_decrease -= 0.5f;
			max_lag *= 0.99425f;
		}
		const float steplen = getStepSettings().steplen;
		if ((dtime >= 1.2f * max_lag || (dtime >= 1.0f && max_lag < 1.0f)) &&
				dtime > 1.1f * steplen) {
			(dtime >= 1.0f ? warningstream : infostream)
					<< "Server: Maximum lag peaked at " << dtime << " (steplen=" << steplen
					<< ")" << std::endl;
		}
		m_env->reportMaxLagEstimate(std::max(dtime, max_lag));

		m_env->step(dtime);

		t.map_timer_and_unload += dtime;
		if (t.map_timer_and_unload >= 2.95f) {
			t.map_timer_and_unload -= 2.95f;
			ScopeProfiler sp2(g_profiler, "Server: map timer and unload");
			float timeout = g_settings->getFloat("server_unload_unused_data_timeout");
			if (!(timeout > 0.0f))
				timeout = 0.0f;
			m_env->getMap().timerUpdate(2.95f, timeout, -1);
		}
		m_env->getServerMap().step();
	}

	if (m_admin_chat) {
		if (!m_admin_chat->command_queue.empty()) {
			std::lock_guard<std::mutex> env_lock(m_env_mutex);
			while (std::unique_ptr<ChatEvent> evt = m_admin_chat->popCommand())
				handleChatInterfaceEvent(evt.get());
		}
		if (m_env) {
			m_admin_chat->pushOutput(std::make_unique<ChatEventTimeInfo>(
					m_env->getGameTime(), m_env->getTimeOfDay()));
		}
	}

	t.liquid_transform += dtime;
	if (m_env && t.liquid_transform >= m_liquid_transform_every) {
		t.liquid_transform -= m_liquid_transform_every;
		std::lock_guard<std::mutex> env_lock(m_env_mutex);
		ScopeProfiler sp2(g_profiler, "Server: liquid transform");
		std::map<v3s16, MapBlock *> modified_blocks;
		m_env->getServerMap().transformLiquids(modified_blocks, m_env.get());
		if (!modified_blocks.empty()) {
			MapEditEvent event;
			event.type = MEET_OTHER;
			event.low_priority_resend = true;
			event.setModifiedBlocks(modified_blocks);
			m_env->getMap().dispatchEvent(event);
		}
	}

	stepClients(dtime);
	{
		const double lag = m_lag_gauge->get();
		m_lag_gauge->set(lag > dtime ? lag - dtime / 100.0 : lag + dtime / 100.0);
	}

	t.dyn_media += dtime;
	if (t.dyn_media >= 5.0f) {
		std::lock_guard<std::mutex> env_lock(m_env_mutex);
		stepPendingDynMediaCallbacks(t.dyn_media);
		t.dyn_media = 0.0f;
	}

	if (!m_simple_singleplayer_mode && (t.announce == 0.0f || t.announce >= 300.0f) &&
			g_settings->getBool("server_announce")) {
		sendServerListAnnounce(t.announce == 0.0f ? ServerList::AA_START :
				ServerList::AA_UPDATE);
		t.announce = 0.01f;
	}
	t.announce += dtime;

	if (m_env) {
		std::lock_guard<std::mutex> env_lock(m_env_mutex);
		sendQueuedParticles();
		sendActiveObjectRangeUpdates();
		t.mod_storage_commit -= dtime;
		if (t.mod_storage_commit <= 0.0f) {
			t.mod_storage_commit = save_interval_setting();
			if (m_mod_storage_database) {
				// A disk that refuses the commit must not end the server:
				// the batch is rolled back, its writes are kept and written
				// again into the next one. Logged once each way.
				bool saved = true;
				try {
					m_mod_storage_database->endSave();
				} catch (const std::exception &e) {
					saved = false;
					if (!m_mod_storage_unsaved) {
						errorstream << "Server: mod storage could not be saved: " << e.what()
								<< "; its changes are kept until it can" << std::endl;
					}
				}
				if (saved && m_mod_storage_unsaved)
					errorstream << "Server: mod storage can be saved again" << std::endl;
				m_mod_storage_unsaved = !saved;
				try {
					m_mod_storage_database->beginSave();
				} catch (const std::exception &e) {
					errorstream << "Server: mod storage batch not begun: " << e.what()
							<< std::endl;
				}
			}
		}
	}

	if (m_env) {
		std::lock_guard<std::mutex> env_lock(m_env_mutex);
		sendActiveObjectMessagesToClients();
	}

	if (m_env) {
		std::lock_guard<std::mutex> env_lock(m_env_mutex);
		sendMapEditEvents();
	}

	t.emerge_trigger -= dtime;
	if (t.emerge_trigger <= 0.0f) {
		t.emerge_trigger = 2.0f;
		if (m_emerge)
			m_emerge->startThreads();
	}

	// Read once per thread: a later change of the setting does not apply.
	static thread_local const float save_interval = save_interval_setting();
	t.map_save += dtime;
	if (m_env && t.map_save >= save_interval) {
		t.map_save = 0.0f;
		std::lock_guard<std::mutex> env_lock(m_env_mutex);
		ScopeProfiler sp2(g_profiler, "Server: map saving (sum)");
		if (m_banmanager && m_banmanager->isModified())
			m_banmanager->save();
		m_env->getServerMap().save(MOD_STATE_WRITE_NEEDED);
		// While the map cannot be saved the same disk refuses these too:
		// they stay in memory, are saved with the map once it can be, and
		// do not repeat the outage in the log every few seconds.
		if (m_env->getServerMap().getSaveFailure().empty()) {
			m_env->saveLoadedPlayers(false);
			m_env->saveMeta();
		}
	}
	if (m_env) {
		std::lock_guard<std::mutex> env_lock(m_env_mutex);
		watchWorldSaving();
	}

	m_shutdown_state.tick(dtime, this);
}
