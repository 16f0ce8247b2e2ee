// The server step on an initialised server whose thread is not started:
// each case calls AsyncRunStep with chosen times and reads what reached the
// clients, the logs, the world files and the admin chat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>
#include <tuple>

#include "base/chat/chat_interface.h"
#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "net/http/httpfetch.h"
#include "server/core/server.h"
#include "server/world/emerge.h"
#include "server/world/serverenvironment.h"
#include "server/world/servermap.h"
#include "storage/database.h"
#include "tests/server/core/server_peers.h"
#include "tests/server/core/server_world_files.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"
#include "tests/server/core/python_oracle.h"
#include "tests/support/process.h"
#include "tests/support/server_fakes.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/http_capture_server.h"
#include "world/block/mapblock.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

using namespace vxtest;

namespace
{

constexpr u16 TOCLIENT_BLOCKDATA_CMD = 0x20;
constexpr u16 TOCLIENT_TIME_OF_DAY_CMD = 0x29;
constexpr u16 TOCLIENT_ACCESS_DENIED_CMD = 0x0a;

// A Lua state whose shutdown hooks can fail or act on the server.
class ShutdownHost : public FakeScriptHost
{
public:
	using FakeScriptHost::FakeScriptHost;
	void on_shutdown() override
	{
		infostream << "test: shutdown hooks ran" << std::endl;
		if (during_shutdown)
			during_shutdown();
		if (!hook_error.empty())
			throw ModError(hook_error);
	}
	std::string hook_error;
	std::function<void()> during_shutdown;
};

class ServerStep : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_old_user = porting::path_user;
		porting::path_user = user.path();
		write_server_world_files(user);
		build();
	}
	void TearDown() override
	{
		server.reset();
		porting::path_user = m_old_user;
	}

	void build(bool singleplayer = false)
	{
		server.reset();
		ServerParts parts = kept_transport_parts(&clock, &kept_sends, &con);
		parts.make_scripting = [this](Server *) {
			auto h = std::make_unique<ShutdownHost>(&calls);
			host = h.get();
			return h;
		};
		parts.admin_chat = &chat;
		server = world_server(user, std::move(parts), singleplayer);
		server->init();
	}

	// A peer raised through the login to Active, with a player at the
	// origin when a name is given.
	void connect(session_t id, const std::string &name = "")
	{
		raise_peer(server.get(), id, CS_Active, name);
		if (!name.empty()) {
			auto *player = new RemotePlayer(name, server->getItemDefManager());
			ASSERT_NE(server->getEnv()->loadPlayer(player, id), nullptr);
		}
	}

	// Every block within radius of the origin on each axis, made.
	void makeCube(s16 radius)
	{
		ServerMap &map = server->getEnv()->getServerMap();
		for (s16 x = -radius; x <= radius; x++)
			for (s16 y = -radius; y <= radius; y++)
				for (s16 z = -radius; z <= radius; z++)
					map.emergeBlock(v3s16(x, y, z), true)->setGenerated(true);
	}

	size_t sendsOf(u16 command, session_t peer = 0)
	{
		return std::count_if(con->sends.begin(), con->sends.end(), [&](const auto &s) {
			return s.command == command && (peer == 0 || s.peer_id == peer);
		});
	}

	std::vector<std::unique_ptr<ChatEvent>> chatOutput()
	{
		std::vector<std::unique_ptr<ChatEvent>> out;
		while (auto e = chat.popOutput())
			out.push_back(std::move(e));
		return out;
	}

	GlobalSettings settings;
	TempDir user;
	FakeClock clock;
	ChatInterface chat;
	std::vector<ScriptedConnection::Sent> kept_sends;
	std::vector<std::string> calls;
	ScriptedConnection *con = nullptr;
	ShutdownHost *host = nullptr;
	std::unique_ptr<Server> server;

private:
	std::string m_old_user;
};

} // namespace

TEST_F(ServerStep, PeriodicWorkByTheClock)
{
	connect(2);
	server->getEnv()->setTimeOfDay(6000);
	g_settings->set("time_speed", "72");
	struct Row
	{
		float dtime;
		bool initial;
		bool time_sent;
		bool emerge_started;
		bool time_info; // the admin chat's time event
	};
	const Row rows[] = {
		// The initial step starts the emerge threads but sends no time.
		{0.0f, true, false, true, true},
		// A paused step only sends blocks.
		{0.0f, false, false, false, false},
		{0.1f, false, true, false, true},
		{1.0f, false, false, false, true},
		{0.95f, false, false, true, true},
		{2.0f, false, false, true, true},
		{0.99f, false, false, false, true},
		{1.01f, false, true, true, true},
	};
	int n = 0;
	for (const Row &r : rows) {
		SCOPED_TRACE(n++);
		con->sends.clear();
		server->AsyncRunStep(r.dtime, r.initial);
		EmergeManager *emerge = server->getEmergeManager();
		EXPECT_EQ(emerge->isRunning(), r.emerge_started);
		emerge->stopThreads();
		EXPECT_EQ(sendsOf(TOCLIENT_TIME_OF_DAY_CMD, 2), r.time_sent ? 1u : 0u);
		const auto out = chatOutput();
		EXPECT_EQ(out.size(), r.time_info ? 1u : 0u);
		if (!out.empty())
			EXPECT_EQ(out[0]->type, CET_TIME_INFO);
	}

}

TEST_F(ServerStep, TimeOfDayMessageAsTheClientReadsIt)
{
	// A speed that is not a number goes out as a stopped clock.
	const struct
	{
		const char *setting;
		const char *speed;
	} cases[] = {{"72", "72.0"}, {"nan", "0.0"}, {"inf", "0.0"}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.setting);
		build();
		connect(2);
		g_settings->set("time_speed", c.setting);
		server->getEnv()->setTimeOfDay(6000);
		server->AsyncRunStep(0.0f, true);
		server->getEmergeManager()->stopThreads();
		// The time before this step moved it, in two big-endian fields.
		server->AsyncRunStep(0.25f, false);
		ASSERT_EQ(sendsOf(TOCLIENT_TIME_OF_DAY_CMD, 2), 1u);
		for (const auto &s : con->sends)
			if (s.command == TOCLIENT_TIME_OF_DAY_CMD)
				EXPECT_EQ(s.payload, python_bytes(std::string("struct.pack('>Hf', 6000, ") +
						c.speed + ")"));
	}
}

TEST_F(ServerStep, ModStorageCommitsAtTenSecondsThenEverySaveInterval)
{
	g_settings->set("server_map_save_interval", "3");
	ModStorageDatabase *db = server->getModStorageDatabase();
	auto rows = [&] {
		const ProcessResult r = run_process("sqlite3",
				{user.file("worlds/w/mod_storage.sqlite"), "SELECT count(*) FROM entries;"});
		EXPECT_EQ(r.exit_status, 0) << r.err;
		return r.out;
	};
	struct Row
	{
		const char *key; // set before the step, null for none
		float dtime;
		const char *rows_after;
	};
	const Row table[] = {
		{"a", 0.0f, "0\n"}, {nullptr, 9.9f, "0\n"}, {nullptr, 0.2f, "1\n"},
		{"b", 2.9f, "1\n"}, {nullptr, 0.2f, "2\n"},
	};
	bool initial = true;
	for (const Row &r : table) {
		if (r.key)
			ASSERT_TRUE(db->setModEntry("mymod", r.key, "value"));
		server->AsyncRunStep(r.dtime, initial);
		initial = false;
		EXPECT_EQ(rows(), r.rows_after) << r.dtime;
	}
	server->getEmergeManager()->stopThreads();
}

TEST_F(ServerStep, SaveIntervalsThatWouldSaveEveryStepFallBack)
{
	const std::string meta = user.file("worlds/w/env_meta.txt");
	for (const char *interval : {"0", "-3", "nan"}) {
		SCOPED_TRACE(interval);
		std::thread([&] {
			g_settings->set("server_map_save_interval", interval);
			server->AsyncRunStep(0.0f, true);
			server->getEmergeManager()->stopThreads();
			fs::DeleteSingleFileOrEmptyDirectory(meta);
			for (int i = 0; i < 5; i++)
				server->AsyncRunStep(0.1f, false);
			EXPECT_FALSE(fs::PathExists(meta));
			// The default interval of 5.3 s.
			server->AsyncRunStep(5.0f, false);
			EXPECT_TRUE(fs::PathExists(meta));
		}).join();
		build();
	}
}

TEST_F(ServerStep, MapSaveIntervalIsReadOncePerThread)
{
	const std::string meta = user.file("worlds/w/env_meta.txt");
	// A thread of its own: the interval belongs to the first thread that
	// reaches the save.
	std::thread([&] {
		g_settings->set("server_map_save_interval", "2");
		server->AsyncRunStep(0.0f, true);
		for (const char *later : {"2", "100"}) {
			g_settings->set("server_map_save_interval", later);
			fs::DeleteSingleFileOrEmptyDirectory(meta);
			server->AsyncRunStep(1.9f, false);
			EXPECT_FALSE(fs::PathExists(meta)) << later;
			server->AsyncRunStep(0.1f, false);
			EXPECT_TRUE(fs::PathExists(meta)) << later;
		}
	}).join();
	server->getEmergeManager()->stopThreads();
}

TEST_F(ServerStep, MapTimersUnloadUnusedBlocksEvery295Seconds)
{
	const struct
	{
		const char *timeout;
		bool unloaded;
	} cases[] = {{"0", true}, {"-5", true}, {"nan", true}, {"1000", false}};
	server->AsyncRunStep(0.0f, true);
	server->getEmergeManager()->stopThreads();
	for (const auto &c : cases) {
		SCOPED_TRACE(c.timeout);
		g_settings->set("server_unload_unused_data_timeout", c.timeout);
		ServerMap &map = server->getEnv()->getServerMap();
		const v3s16 p(100, 0, 100);
		map.emergeBlock(p, true)->setGenerated(true);
		server->AsyncRunStep(2.9f, false);
		EXPECT_NE(map.getBlockNoCreateNoEx(p), nullptr);
		server->AsyncRunStep(0.05f, false);
		EXPECT_EQ(map.getBlockNoCreateNoEx(p) == nullptr, c.unloaded);
		// Back to the start of the timer's period for the next case.
		server->AsyncRunStep(2.95f, false);
		server->getEmergeManager()->stopThreads();
	}
}

TEST_F(ServerStep, LagEstimate)
{
	const struct
	{
		float dtime, estimate;
		LogLevel level; // LL_NONE: no line
		const char *line;
		float estimate_after;
	} cases[] = {
		{2.5f, 0.5f, LL_WARNING, "Server: Maximum lag peaked at 2.5 (steplen=0.1)", 2.5f},
		{0.5f, 0.3f, LL_INFO, "Server: Maximum lag peaked at 0.5 (steplen=0.1)", 0.5f},
		{0.09f, 0.0f, LL_NONE, nullptr, 0.09f},
		// Without a new peak it decays by 0.99425 per half second.
		{0.5f, 1.0f, LL_NONE, nullptr, 0.99425f},
		{0.4f, 1.0f, LL_NONE, nullptr, 1.0f},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.dtime);
		build();
		server->setStepSettings({0.1f, false});
		server->AsyncRunStep(0.0f, true);
		server->getEmergeManager()->stopThreads();
		server->getEnv()->reportMaxLagEstimate(c.estimate);
		LogCapture warn(LL_WARNING), info(LL_INFO);
		server->AsyncRunStep(c.dtime, false);
		auto peaks = [](const LogCapture &log) {
			std::vector<std::string> out;
			for (const std::string &l : log.lines())
				if (l.rfind("Server: Maximum lag", 0) == 0)
					out.push_back(l);
			return out;
		};
		const std::vector<std::string> none, one = {c.line ? c.line : ""};
		EXPECT_EQ(peaks(warn), c.level == LL_WARNING ? one : none);
		EXPECT_EQ(peaks(info), c.level == LL_INFO ? one : none);
		EXPECT_FLOAT_EQ(server->getEnv()->getMaxLagEstimate(), c.estimate_after);
	}
}

// The status line tells what the steps counted: the time of every step
// that ran (a paused one adds none) and the lag estimate they keep.
TEST_F(ServerStep, StatusLineTellsTheStepsUptimeAndLag)
{
	server->setStepSettings({0.1f, false});
	server->AsyncRunStep(0.0f, true);
	server->getEmergeManager()->stopThreads();
	const struct
	{
		float dtime;
		const char *shown;
	} steps[] = {
		{2.5f, "uptime: 2s | max lag: 2.500s"},
		// Paused: only blocks are sent, the clock stands.
		{0.0f, "uptime: 2s | max lag: 2.500s"},
		// No new peak: the estimate decays once per half second.
		{0.5f, "uptime: 3s | max lag: 2.486s"},
		{58.0f, "uptime: 1min 1s | max lag: 58.000s"},
	};
	for (const auto &step : steps) {
		SCOPED_TRACE(step.shown);
		server->AsyncRunStep(step.dtime, false);
		server->getEmergeManager()->stopThreads();
		const std::string status = server->getStatusString();
		EXPECT_NE(status.find(std::string(" | ") + step.shown + " | clients: "),
				std::string::npos)
				<< status;
	}
}

TEST_F(ServerStep, AdminChat)
{
	connect(2, "sam");
	host->auth["root"] = "secret";
	const std::vector<std::string> warning = {"You haven't set up an account.",
			"Please log in using the client as 'admin' with a secure password.",
			"Until then, you can't execute admin tasks via the console,",
			"and everybody can claim the user account instead of you,",
			"giving them full control over this server."};
	server->AsyncRunStep(0.0f, true);
	server->getEmergeManager()->stopThreads();
	chatOutput();

	struct Case
	{
		const char *name;
		std::vector<std::shared_ptr<ChatEvent>> events;
		std::vector<std::string> errors;
		std::vector<std::wstring> answers;
	};
	auto nick = [](const std::string &n) {
		return std::make_shared<ChatEventNick>(CET_NICK_ADD, n);
	};
	auto line = [](const std::string &n, const std::wstring &m) {
		return std::make_shared<ChatEventChat>(n, m);
	};
	std::vector<std::string> twice = warning;
	twice.insert(twice.end(), warning.begin(), warning.end());
	const Case cases[] = {
		{"a nick without an account, each time", {nick("admin"), nick("admin")}, twice, {}},
		{"a nick with an account", {nick("root")}, {}, {}},
		{"a chat line goes to the players and back", {line("admin", L"hello")}, {},
				{L"<admin> hello"}},
		{"a refused line is answered", {line("admin", L"two\nlines")}, {},
				{L"Newlines are not permitted in chat messages."}},
		{"a nick that is not UTF-8", {nick("ad\xffmin"), line("x\xc3", L"hi")},
				{"Server: admin chat nick \"ad<ff>min\" is not valid UTF-8, event ignored",
						"Server: admin chat nick \"x<c3>\" is not valid UTF-8, event ignored"},
				{}},
		{"kinds the terminal does not send", {std::make_shared<ChatEventNick>(CET_NICK_REMOVE, "a"),
				std::make_shared<ChatEventTimeInfo>(1, 2)}, {}, {}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		for (const auto &e : c.events) {
			// The queue owns its events: hand over copies.
			std::unique_ptr<ChatEvent> copy;
			if (e->type == CET_CHAT) {
				auto *ch = static_cast<ChatEventChat *>(e.get());
				copy = std::make_unique<ChatEventChat>(ch->nick, ch->message);
			} else if (e->type == CET_TIME_INFO) {
				copy = std::make_unique<ChatEventTimeInfo>(1, 2);
			} else {
				copy = std::make_unique<ChatEventNick>(e->type,
						static_cast<ChatEventNick *>(e.get())->nick);
			}
			ASSERT_TRUE(chat.pushCommand(std::move(copy)));
		}
		con->sends.clear();
		LogCapture errors(LL_ERROR);
		server->AsyncRunStep(0.1f, false);
		EXPECT_EQ(errors.lines(), c.errors);
		std::vector<std::wstring> answers;
		int time_events = 0;
		for (const auto &e : chatOutput()) {
			if (e->type == CET_CHAT)
				answers.push_back(static_cast<ChatEventChat *>(e.get())->message);
			else if (e->type == CET_TIME_INFO) {
				time_events++;
				auto *t = static_cast<ChatEventTimeInfo *>(e.get());
				EXPECT_EQ(t->game_time, server->getEnv()->getGameTime());
				EXPECT_EQ(t->time, server->getEnv()->getTimeOfDay());
			}
		}
		EXPECT_EQ(answers, c.answers);
		EXPECT_EQ(time_events, 1);
		// Only a chat that went through reaches the player.
		EXPECT_EQ(sendsOf(0x2f, 2), c.answers.size() == 1 && c.answers[0][0] == L'<' ? 1u : 0u);
	}
	EXPECT_EQ(server->getAdminNick(), "root");
}

TEST_F(ServerStep, AdminChatFloodIsBounded)
{
	LogCapture warn(LL_WARNING);
	size_t accepted = 0;
	for (int i = 0; i < 3000; i++)
		accepted += chat.pushCommand(std::make_unique<ChatEventChat>("admin", L"spam"));
	EXPECT_EQ(accepted, ChatInterface::QUEUE_LIMIT);
	EXPECT_EQ(warn.lines(), std::vector<std::string>{"ChatInterface: command queue full "
			"(1024 events), dropping events until it drains"});
	// A terminal that never reads: the answers and time events stop at the
	// bound instead of growing.
	server->AsyncRunStep(0.0f, true);
	server->getEmergeManager()->stopThreads();
	for (int i = 0; i < 10; i++)
		server->AsyncRunStep(0.1f, false);
	EXPECT_TRUE(chat.command_queue.empty());
	EXPECT_EQ(chat.outgoing_queue.size(), ChatInterface::QUEUE_LIMIT);
}

TEST_F(ServerStep, BlockSendingLimitAndSharedSerialisation)
{
	// Every block of a 9-block cube around the origin exists.
	makeCube(4);
	// Each client would take 200; the pass allows (15 + 2) * 40 / 4 = 170
	// in flight, so it stops once 171 are.
	g_settings->set("max_simultaneous_block_sends_per_client", "200");
	connect(2, "p2");
	connect(3, "p3");
	g_settings->set("max_users", "15");
	g_settings->set("max_simultaneous_block_sends_per_client", "40");
	server->AsyncRunStep(0.0f, true);
	server->getEmergeManager()->stopThreads();
	EXPECT_EQ(sendsOf(TOCLIENT_BLOCKDATA_CMD), 171u);
	// The two clients share one serialisation per block: equal bytes.
	std::map<std::string, std::string> by_pos;
	size_t shared = 0;
	for (const auto &s : con->sends) {
		if (s.command != TOCLIENT_BLOCKDATA_CMD)
			continue;
		auto [it, fresh] = by_pos.try_emplace(s.payload.substr(0, 6), s.payload);
		if (!fresh) {
			shared++;
			EXPECT_EQ(it->second, s.payload);
		}
	}
	EXPECT_GT(shared, 0u);

	// Blocks in flight count against the limit: nothing more goes out.
	con->sends.clear();
	server->AsyncRunStep(0.1f, false);
	EXPECT_EQ(sendsOf(TOCLIENT_BLOCKDATA_CMD), 0u);

	// A huge max_users wraps in 32 bits instead of overflowing.
	g_settings->set("max_users", "4294967295");
	server->AsyncRunStep(0.1f, false);
}

TEST_F(ServerStep, ABlockBeingMadeHoldsBackTheCachedBlocksAfterIt)
{
	// While the block bytes workers make what the cache lacks, the step
	// sends what it holds; but never a client's block before one the queue
	// put first. Three blocks near the origin change after a client got
	// the view, so another client there finds its nearest blocks missing
	// from the cache and the rest in it.
	makeCube(3);
	// Nothing generated beside them changes their borders (and bytes)
	// while the test runs.
	server->getEmergeManager()->stopThreads();
	g_settings->set("max_users", "15");
	g_settings->set("max_simultaneous_block_sends_per_client", "1000");
	connect(2, "p2");
	server->AsyncRunStep(0.0f, true);
	// The environment stamps the blocks it activates around the player in
	// the next steps; the blocks a client gets after that stay cached.
	for (int i = 0; i < 3; i++)
		server->AsyncRunStep(1.0f, false);
	connect(4, "p4");
	server->AsyncRunStep(0.1f, false);
	ASSERT_GT(sendsOf(TOCLIENT_BLOCKDATA_CMD, 4), 27u);

	ServerMap &map = server->getEnv()->getServerMap();
	for (v3s16 p : {v3s16(0, 0, 0), v3s16(1, 0, 0), v3s16(0, -1, 0)})
		map.setNode(p * MAP_BLOCKSIZE + v3s16(3, 3, 3), MapNode(CONTENT_AIR));
	con->sends.clear();
	connect(3, "p3");
	server->AsyncRunStep(0.1f, false);

	// The chebyshev distance of each block the second client got, from the
	// block it stands in: the queue's order.
	std::vector<int> distances;
	for (const auto &s : con->sends) {
		if (s.command != TOCLIENT_BLOCKDATA_CMD || s.peer_id != 3)
			continue;
		ASSERT_GE(s.payload.size(), 6u);
		const auto at = [&](size_t i) {
			return (s16)(((u8)s.payload[i] << 8) | (u8)s.payload[i + 1]);
		};
		distances.push_back(std::max({std::abs(at(0)), std::abs(at(2)), std::abs(at(4))}));
	}
	ASSERT_GT(distances.size(), 27u);
	EXPECT_EQ(distances.front(), 0);
	EXPECT_TRUE(std::is_sorted(distances.begin(), distances.end()))
			<< "a cached block left before a nearer one being made";
}

TEST_F(ServerStep, DestructionOrderAndShutdownErrors)
{
	connect(2, "alice");
	std::string out;
	server->setShutdownErrorOut(&out);
	host->hook_error = "boom in on_shutdown";
	// The pointer: during the reset the unique_ptr already holds null.
	host->during_shutdown = [raw = server.get()] { raw->setAsyncFatalError("late failure"); };
	server->requestShutdown("Come back at noon.", true, 0.0f);

	LogCapture all(LL_INFO);
	g_logger.addOutput(&all, LL_ACTION);
	g_logger.addOutput(&all, LL_ERROR);
	server.reset();

	const std::vector<std::string> expected = {"Server: Shutting down",
			"Server: Stopping and waiting for threads", "Server: Threads stopped",
			"Server: Executing shutdown hooks", "test: shutdown hooks ran",
			"setAsyncFatalError: late failure",
			"ModError while shutting down: boom in on_shutdown", "Check debug.txt for details.",
			"Server: Saving players", "Server: Kicking players",
			"Server: Saving environment metadata",
			"Server: new AsyncErr during shutdown: late failure"};
	std::vector<std::string> seen;
	for (const std::string &l : all.lines())
		if (std::find(expected.begin(), expected.end(), l) != expected.end())
			seen.push_back(l);
	EXPECT_EQ(seen, expected);
	EXPECT_EQ(out, "ModError while shutting down: boom in on_shutdown\n"
			"Check debug.txt for details.");
	// The player was still saved and kicked with the requested text.
	const ProcessResult r = run_process("sqlite3",
			{user.file("worlds/w/players.sqlite"), "SELECT name FROM player;"});
	EXPECT_EQ(r.out, "alice\n") << r.err;
	size_t kicks = 0;
	for (const auto &s : kept_sends)
		if (s.command == TOCLIENT_ACCESS_DENIED_CMD) {
			kicks++;
			EXPECT_EQ(s.payload, std::string("\x0b\x00\x12" "Come back at noon.\x01", 22));
		}
	EXPECT_EQ(kicks, 1u);
}

TEST_F(ServerStep, ShutdownErrorsAreJoinedByAnEmptyLine)
{
	std::string out;
	server->setShutdownErrorOut(&out);
	server->addShutdownError(ModError("first"));
	server->addShutdownError(ModError("second"));
	EXPECT_EQ(out, "ModError while shutting down: first\nCheck debug.txt for details.\n\n"
			"ModError while shutting down: second\nCheck debug.txt for details.");
}

TEST_F(ServerStep, FatalErrorFromAnotherThread)
{
	server->startThread();
	std::thread([this] { server->setAsyncFatalError("first"); }).join();
	// The thread ends after its step; waiting for it cannot hang.
	server->stopThread();
	EXPECT_THROW(
			{
				try {
					server->step();
				} catch (const ServerError &e) {
					EXPECT_STREQ(e.what(), "AsyncErr: first");
					throw;
				}
			},
			ServerError);
	server->setAsyncFatalError("second");
	try {
		server->step();
		ADD_FAILURE() << "no error";
	} catch (const ServerError &e) {
		EXPECT_STREQ(e.what(), "AsyncErr: second");
	}
	LogCapture info(LL_INFO);
	server->AsyncRunStep(1.0f, false);
	EXPECT_EQ(info.lines(), std::vector<std::string>{"Refusing server step in error state"});
}

TEST_F(ServerStep, FailedInitIsDestroyedCleanly)
{
	// Init fails after the map, the Lua state and the environment exist.
	server.reset();
	g_settings->set("enable_rollback_recording", "true");
	ServerParts parts;
	parts.make_connection = [this](UDPSocket &&, con::PeerHandler *) {
		return std::make_unique<ScriptedConnection>(&clock);
	};
	parts.make_scripting = [this](Server *) { return std::make_unique<ShutdownHost>(&calls); };
	server = std::make_unique<Server>(user.file("worlds/w"),
			SubgameSpec("testgame", user.file("games/testgame"),
					user.file("games/testgame/mods")),
			false, bound_local_socket(), true, std::move(parts));
	// A rollback file that cannot be opened stops init there.
	std::filesystem::create_directories(user.file("worlds/w/rollback.sqlite"));
	EXPECT_THROW(server->init(), FileNotGoodException);
	const std::string meta = user.file("worlds/w/env_meta.txt");
	user.write("worlds/w/env_meta.txt", "game_time = 12345\nEnvArgsEnd\n");
	LogCapture errors(LL_ERROR);
	server.reset();
	// The world's clock was never read, so it is not overwritten.
	EXPECT_EQ(errors.lines(), std::vector<std::string>{"ServerEnvironment::saveMeta(): not "
			"replacing " + meta + ": it was not read"});
	EXPECT_EQ(user.read("worlds/w/env_meta.txt"), "game_time = 12345\nEnvArgsEnd\n");
}

TEST_F(ServerStep, ServerListAnnouncementsByTheStep)
{
	HttpCaptureServer capture({source_dir() + "/tests/tools/http_capture_server.py",
			user.file("requests.jsonl"), "", ""});
	set_loopback_fetch_settings(g_settings);
	httpfetch_init(1);
	g_settings->set("serverlist_url", capture.url(""));
	struct Step
	{
		bool announce; // the setting before the step
		float dtime;
		const char *action; // null: none sent
	};
	const struct
	{
		const char *name;
		bool singleplayer;
		std::vector<Step> steps;
	} cases[] = {
		{"start, then an update after 300 s", false,
				// The counter is tested before the step's time is added.
				{{true, 0.0f, "start"}, {true, 299.9f, nullptr}, {true, 0.2f, nullptr},
						{true, 0.1f, "update"}, {true, 1.0f, nullptr}}},
		{"none in simple singleplayer mode", true, {{true, 0.0f, nullptr}, {true, 301.0f, nullptr}}},
		{"switched on later: an update", false,
				{{false, 0.0f, nullptr}, {false, 301.0f, nullptr}, {true, 0.1f, "update"}}},
	};
	size_t seen = 0;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		build(c.singleplayer);
		bool initial = true;
		for (const Step &st : c.steps) {
			SCOPED_TRACE(st.dtime);
			g_settings->setBool("server_announce", st.announce);
			server->AsyncRunStep(st.dtime, initial);
			initial = false;
			server->getEmergeManager()->stopThreads();
			if (st.action) {
				const auto got = capture.waitForRequests("/announce", seen + 1);
				ASSERT_EQ(got.size(), seen + 1);
				const std::string body = got[seen]["body"].asString();
				EXPECT_NE(body.find(std::string("\"action\":\"") + st.action + "\""),
						std::string::npos) << body;
				seen++;
			}
		}
	}
	// Nothing else arrived late.
	server.reset();
	httpfetch_cleanup();
	EXPECT_EQ(capture.requests("/announce").size(), seen);
}

TEST_F(ServerStep, DynamicMediaExpiresOnTheFiveSecondTick)
{
	// Peer 2 is told the file's data and has it at once; peer 3 is only
	// told the token and must acknowledge it.
	connect(2, "sam");
	connect(3, "kim");
	server->getClients()->getClientNoEx(2, CS_Active)->net_proto_version = 39;
	server->getClients()->getClientNoEx(3, CS_Active)->net_proto_version = 40;
	std::vector<u32> freed;
	server->setDynamicMediaFree([&](u32 token) { freed.push_back(token); });
	for (const auto &[token, name, to] : {std::tuple<u32, const char *, const char *>{5,
				 "had.png", "sam"}, {6, "waited.png", "kim"}}) {
		Server::DynamicMediaArgs args;
		args.filename = name;
		args.data = std::string_view(name);
		args.to_player = to;
		args.ephemeral = true;
		args.token = token;
		ASSERT_TRUE(server->dynamicAddMedia(args)) << name;
	}
	const std::string had = server->getMedia().at("had.png").path;
	const std::string waited = server->getMedia().at("waited.png").path;
	ASSERT_TRUE(fs::PathExists(had));
	server->AsyncRunStep(0.0f, true);
	server->getEmergeManager()->stopThreads();

	struct Row
	{
		float dtime;
		std::vector<u32> freed;
		bool had_exists, waited_exists;
	};
	const Row rows[] = {
		{4.9f, {}, true, true},
		// All acknowledged: dropped at the tick though its time is not up.
		{0.2f, {5}, false, true},
		// Still waiting: kept with 4.9 s left, then dropped at the first
		// tick past the minute.
		{50.0f, {5}, false, true},
		{4.95f, {5}, false, true},
		{0.1f, {5, 6}, false, false},
	};
	for (const Row &r : rows) {
		SCOPED_TRACE(r.dtime);
		server->AsyncRunStep(r.dtime, false);
		server->getEmergeManager()->stopThreads();
		EXPECT_EQ(freed, r.freed);
		EXPECT_EQ(fs::PathExists(had), r.had_exists);
		EXPECT_EQ(fs::PathExists(waited), r.waited_exists);
		EXPECT_EQ(server->getMedia().count("had.png"), r.had_exists ? 1u : 0u);
		EXPECT_EQ(server->getMedia().count("waited.png"), r.waited_exists ? 1u : 0u);
		EXPECT_EQ(server->getPendingDynamicMedia().size(),
				(size_t)r.had_exists + (size_t)r.waited_exists);
	}
}
