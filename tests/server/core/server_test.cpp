#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/system/exceptions.h"
#include "base/system/porting.h"
#include "net/protocol/networkpacket.h"
#include "net/transport/errors.h"
#include "server/core/server.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/scripted_client.h"
#include "tests/support/server_fakes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

using namespace vxtest;

namespace
{

// An in-game message (TOSERVER_NODEMETA_FIELDS): the dispatch hands it to
// the parts' stand-in, which these tests drive.
constexpr u16 INGAME_CMD = 0x3B;

int thread_count()
{
	int n = 0;
	DIR *d = opendir("/proc/self/task");
	while (dirent *e = readdir(d))
		if (e->d_name[0] != '.')
			n++;
	closedir(d);
	return n;
}

// Lines of every level from info up.
struct AllLogs
{
	LogCapture e{LL_ERROR}, w{LL_WARNING}, a{LL_ACTION}, i{LL_INFO};
	bool has(const std::string &line) const
	{
		for (const LogCapture *c : {&e, &w, &a, &i})
			for (const std::string &l : c->lines())
				if (l == line)
					return true;
		return false;
	}
};

class ServerCore : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_old_user = porting::path_user;
		porting::path_user = user.path();
	}
	void TearDown() override
	{
		server.reset();
		porting::path_user = m_old_user;
	}

	// A server over the scripted transport and fake client records.
	void build(bool singleplayer = false)
	{
		ServerParts parts;
		parts.make_connection = [this](UDPSocket &&, con::PeerHandler *) {
			auto c = std::make_unique<ScriptedConnection>(&clock);
			con = c.get();
			return c;
		};
		parts.make_clients = [this](std::shared_ptr<con::IConnection>) {
			auto c = std::make_unique<FakeClients>();
			clients = c.get();
			return c;
		};
		parts.clock_us = [this] { return clock.now_us.load(); };
		parts.sleep_ms = [this](u32 ms) { sleeps++; clock.now_us += ms * 1000; };
		parts.emerge_queue_size = [this] {
			if (emerge_sizes.empty())
				return (size_t)0;
			size_t q = emerge_sizes.front();
			if (emerge_sizes.size() > 1)
				emerge_sizes.erase(emerge_sizes.begin());
			return q;
		};
		parts.ingame_handler = [this](NetworkPacket *pkt) {
			{
				std::lock_guard<std::mutex> lock(handled_mutex);
				handled.push_back(pkt->getCommand());
			}
			if (handler_throws)
				handler_throws();
		};
		server = std::make_unique<Server>(user.file("world"), SubgameSpec("testgame", user.file("game")),
				singleplayer, bound_local_socket(), true, std::move(parts));
	}

	NetworkPacket packet(session_t peer, u16 cmd, const std::string &data = "")
	{
		std::string raw{(char)(cmd >> 8), (char)(cmd & 0xff)};
		raw += data;
		NetworkPacket pkt;
		pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), peer);
		return pkt;
	}

	GlobalSettings settings;
	TempDir user;
	FakeClock clock;
	ScriptedConnection *con = nullptr;
	FakeClients *clients = nullptr;
	std::vector<size_t> emerge_sizes;
	int sleeps = 0;
	std::vector<u16> handled;
	std::mutex handled_mutex;
	size_t handledCount()
	{
		std::lock_guard<std::mutex> lock(handled_mutex);
		return handled.size();
	}
	std::function<void()> handler_throws;
	std::unique_ptr<Server> server;

private:
	std::string m_old_user;
};

TEST_F(ServerCore, ConstructionChecksTearDownTheConnection)
{
	// Counted from the second round: a sanitizer's own helper thread starts
	// with the first threads of the process.
	int before = 0;
	struct Case
	{
		std::string world;
		SubgameSpec game;
		const char *error;
	} cases[] = {
		{"", SubgameSpec("g", user.path()), "Supplied empty world path"},
		{user.file("w"), SubgameSpec("", user.path()), "Supplied invalid gamespec"},
		{user.file("w"), SubgameSpec("g", ""), "Supplied invalid gamespec"},
	};
	for (int round = 0; round < 2; round++) {
		if (round == 1)
			before = thread_count();
		for (const Case &c : cases) {
			ServerParts parts;
			parts.make_clients = [](std::shared_ptr<con::IConnection>) {
				return std::make_unique<FakeClients>();
			};
			try {
				Server s(c.world, c.game, false, bound_local_socket(), true, std::move(parts));
				ADD_FAILURE() << "no error for " << c.error;
			} catch (const ServerError &e) {
				EXPECT_STREQ(e.what(), c.error);
			}
			if (round == 1)
				EXPECT_EQ(thread_count(), before) << c.error;
		}
	}
}

class RecordingMetrics : public MetricsBackend
{
public:
	explicit RecordingMetrics(std::vector<std::string> *log) : log(log) {}
	MetricCounterPtr addCounter(const std::string &name, const std::string &help,
			Labels labels) override
	{
		record("counter", name, help, labels);
		return MetricsBackend::addCounter(name, help, labels);
	}
	MetricGaugePtr addGauge(const std::string &name, const std::string &help,
			Labels labels) override
	{
		record("gauge", name, help, labels);
		return MetricsBackend::addGauge(name, help, labels);
	}
	void record(const char *kind, const std::string &name, const std::string &help,
			Labels labels)
	{
		std::string line = std::string(kind) + " " + name + " | " + help;
		for (const auto &[k, v] : labels)
			line += " | " + k + "=" + v;
		log->push_back(line);
	}
	std::vector<std::string> *log;
};

TEST_F(ServerCore, MetricsInTableOrder)
{
	std::vector<std::string> log;
	g_settings->set("dedicated_server_step", "0.25");
	ServerParts parts;
	parts.make_clients = [](std::shared_ptr<con::IConnection>) {
		return std::make_unique<FakeClients>();
	};
	parts.make_connection = [](UDPSocket &&, con::PeerHandler *) {
		return std::make_unique<ScriptedConnection>(nullptr);
	};
	parts.make_metrics = [&log] { return std::make_unique<RecordingMetrics>(&log); };
	Server s(user.file("w"), SubgameSpec("g", user.path()), false, bound_local_socket(), true,
			std::move(parts));
	EXPECT_EQ(log, (std::vector<std::string>{
		"counter pelldorn_core_server_uptime | Server uptime (in seconds)",
		"gauge pelldorn_core_player_number | Number of connected players",
		"gauge pelldorn_core_timeofday | Time of day value",
		"gauge pelldorn_core_latency | Latency value (in seconds)",
		"counter pelldorn_core_aom_generated_count | Number of active object messages "
				"generated (reliable) | type=reliable",
		"counter pelldorn_core_aom_generated_count | Number of active object messages "
				"generated (unreliable) | type=unreliable",
		"counter pelldorn_core_server_packet_recv | Processable packets received",
		"counter pelldorn_core_server_packet_recv_processed | Valid received packets processed",
		"counter pelldorn_core_map_edit_events | Number of map edit events",
	}));
}

// Anything but the exceptions the thread handles ends the process.
TEST_F(ServerCore, AnUnexpectedExceptionEndsTheProcess)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(
			{
				g_logger.addOutput(&stderr_output, LL_ERROR);
				build();
				clients->add(11, CS_Active);
				handler_throws = [] { throw std::runtime_error("surprise"); };
				server->setStepSettings({0.01f, false});
				server->startThread();
				con->push(11, INGAME_CMD);
				std::this_thread::sleep_for(std::chrono::seconds(5));
			},
			"An unhandled exception occurred: \"surprise\"");
}

TEST_F(ServerCore, ModDataFolderBlockedByAFile)
{
	user.write("mod_data", "not a folder");
	try {
		build();
		FAIL();
	} catch (const ServerError &e) {
		EXPECT_STREQ(e.what(), "Failed to create mod data dir");
	}
}

TEST_F(ServerCore, ModDataFolderMayExist)
{
	build();
	server.reset();
	build();
	EXPECT_EQ(server->getModDataPath(), user.path() + "/mod_data");
}

TEST_F(ServerCore, WithoutPartsTheServerKeepsItsOwnClientTable)
{
	Server s(user.file("w"), SubgameSpec("g", user.path()), false, bound_local_socket(), true);
	ASSERT_NE(s.getClients(), nullptr);
	con::IPeer peer(5);
	s.peerAdded(&peer);
	EXPECT_EQ(s.getClients()->getClientState(5), CS_Created);
	s.deletingPeer(&peer, false);
	EXPECT_EQ(s.getClients()->getClientState(5), CS_Invalid);
}

TEST_F(ServerCore, DispatchByClientState)
{
	build();
	clients->add(10, CS_DefinitionsSent);
	clients->add(11, CS_Active);
	clients->add(12, CS_Created);
	clients->add(13, CS_Active, SER_FMT_VER_INVALID);
	clients->add(14, CS_SudoMode);
	struct Case
	{
		session_t peer;
		u16 cmd;
		bool handled;
		const char *log; // expected in the log, or null
	} cases[] = {
		{99, 0x02, false, "Server: ClientNotFoundException"}, // INIT without a record
		{99, 0x24, false, "Server: ClientNotFoundException"},
		{99, INGAME_CMD, false, "Server: ClientNotFoundException"},
		{12, 0x24, false, "Server: ClientNotFoundException"}, // below InitDone
		// GOTBLOCKS at DefinitionsSent reaches its handler, which waits for
		// Active without a word.
		{10, 0x24, false, nullptr},
		{10, INGAME_CMD, false, "Server: Got packet command 59 for peer id 10 but client "
				"isn't active yet. Dropping packet."},
		{11, INGAME_CMD, true, nullptr},
		{14, 0x31, true, nullptr},
		{11, 0x20, false, nullptr}, // unused number: accepted, ignored
		{11, 84, false, "Server: Ignoring unknown command 84"},
		{11, 0xffff, false, "Server: Ignoring unknown command 65535"},
		{13, INGAME_CMD, false, "Server: Peer serialization format invalid. Skipping incoming "
				"command 59"},
	};
	for (const Case &c : cases) {
		AllLogs log;
		handled.clear();
		const double processed = server->m_packet_recv_processed_counter->get();
		con->push(c.peer, c.cmd);
		server->Receive(0);
		EXPECT_EQ(!handled.empty(), c.handled) << c.peer << " " << c.cmd;
		// A missing record escapes the dispatch: received, not processed.
		const bool processed_ok = !(c.log && std::string(c.log) == "Server: ClientNotFoundException");
		EXPECT_EQ(server->m_packet_recv_processed_counter->get(),
				processed + (processed_ok ? 1 : 0)) << c.cmd;
		if (c.log) {
			EXPECT_TRUE(log.has(c.log)) << c.log;
		}
	}
	EXPECT_TRUE(con->sends.empty());
	EXPECT_TRUE(clients->sent.empty());
}

TEST_F(ServerCore, ExceptionsOfAHandler)
{
	build();
	clients->add(11, CS_Active);
	struct Case
	{
		std::function<void()> thrower;
		const char *log;
	} cases[] = {
		{[] { throw PacketError("short"); }, "Server::Receive(): PacketError: what()=short @ "
				"name=TOSERVER_NODEMETA_FIELDS"},
		{[] { throw SerializationError("bad"); }, "Server::Receive(): SerializationError: "
				"what()=bad @ name=TOSERVER_NODEMETA_FIELDS cmd=59 offset=0 size=3"},
		{[] { throw con::InvalidIncomingDataException("x"); },
				"Server::Receive(): InvalidIncomingDataException: what()=x"},
		{[] { throw con::PeerNotFoundException("p"); }, "Server: PeerNotFoundException"},
		{[] { throw SendFailedException("gone"); },
				"Server::ProcessData(): SendFailedException: what=gone"},
	};
	for (const Case &c : cases) {
		AllLogs log;
		handler_throws = c.thrower;
		con->push(11, INGAME_CMD, "abc");
		server->Receive(0);
		EXPECT_TRUE(log.has(c.log)) << c.log;
	}
	EXPECT_TRUE(clients->events.empty());
}

TEST_F(ServerCore, ClientStateErrorDeniesThePeer)
{
	build();
	clients->add(11, CS_Active);
	handler_throws = [] { throw ClientStateError("wrong state"); };
	con->push(11, INGAME_CMD);
	server->Receive(0);
	ASSERT_EQ(clients->sent.size(), 1u);
	EXPECT_EQ(clients->sent[0].command, 0x0a);
	EXPECT_EQ(clients->sent[0].payload, std::string("\x01\x00\x00\x00", 4));
	ASSERT_EQ(clients->events.size(), 1u);
	EXPECT_EQ(clients->events[0].second, CSE_SetDenied);
	EXPECT_EQ(con->disconnected, std::vector<session_t>{11});
}

TEST_F(ServerCore, LuaErrorOfAHandlerLeavesTheReceivePhase)
{
	build();
	clients->add(11, CS_Active);
	handler_throws = [] { throw LuaError("boom"); };
	con->push(11, INGAME_CMD);
	con->push(11, INGAME_CMD);
	EXPECT_THROW(server->Receive(0), LuaError);
	EXPECT_EQ(con->queue.size(), 1u);
}

TEST_F(ServerCore, IdleReceiveWaitsTheRestOfTheStepInOneCall)
{
	build();
	server->Receive(99200.5f); // 99.2005 ms -> 100 ms
	EXPECT_EQ(con->timeouts, std::vector<u32>{100});
	con->timeouts.clear();
	server->Receive(-5000.0f);
	EXPECT_EQ(con->timeouts, std::vector<u32>{0});
}

TEST_F(ServerCore, AStreamOfPacketsCannotHoldTheWorldStill)
{
	build();
	// A step of 50 ms: packets past the budget are taken for 25 ms more.
	server->setStepSettings({0.05f, false});
	clients->add(11, CS_Active);
	struct Case
	{
		const char *what;
		float budget_us;
		u64 cost_us; // each packet's handling
		size_t waiting;
		size_t first_pass;
	} cases[] = {
		// More than the fixed count waits after an overrun step: all of it
		// is taken, or the queue would grow every step.
		{"quick packets", -1.0f, 0, 3000, 3000},
		{"the overtime ends the phase", -1.0f, 10, 5000, 2500},
		{"the overtime follows the budget", 10000.0f, 10, 5000, 3500},
		{"a slow handler still gets the fixed count", -1.0f, 1000, 400,
				Server::PACKETS_AFTER_BUDGET},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		handled.clear();
		handler_throws = [this, cost = c.cost_us] { clock.now_us += cost; };
		for (size_t i = 0; i < c.waiting; i++)
			con->push(11, INGAME_CMD);
		server->Receive(c.budget_us);
		EXPECT_EQ(handled.size(), c.first_pass);
		EXPECT_EQ(con->queue.size(), c.waiting - c.first_pass);
		// The rest waits for the next iteration.
		while (!con->queue.empty())
			server->Receive(-1.0f);
		EXPECT_EQ(handled.size(), c.waiting);
	}
}

TEST_F(ServerCore, YieldToBusyEmergeThreads)
{
	build();
	server->setStepSettings({0.1f, false});
	struct Case
	{
		float dtime;
		std::vector<size_t> sizes;
		int sleeps;
	} cases[] = {
		{0.2f, {40, 39, 38, 37, 36, 35, 34, 33, 32, 31}, 7},
		{0.2f, {40, 39, 39}, 2}, // stops when the queue stops shrinking
		{0.2f, {40, 10, 0}, 2},
		{0.2f, {31}, 0},
		{0.1f, {40, 39}, 0}, // no overrun
		{0.05f + 0.1f, {40, 39, 38}, 3},
		{1.0f, std::vector<size_t>(20, 0), 1},
		{1.0f, {100, 99, 98, 97, 96, 95, 94, 93, 92, 91, 90, 89, 88}, 10},
	};
	for (const Case &c : cases) {
		sleeps = 0;
		emerge_sizes = c.sizes;
		if (c.sizes.size() == 20)
			emerge_sizes = {100, 0};
		server->yieldToEmerge(c.dtime);
		EXPECT_EQ(sleeps, c.sleeps) << c.dtime << " " << c.sizes.size();
	}
}

TEST_F(ServerCore, StepSurfacesAStoredErrorEveryTime)
{
	build();
	clients->add(11, CS_Active);
	clients->add(12, CS_Created);
	EXPECT_NO_THROW(server->step());
	server->setAsyncFatalError("it broke");
	for (int i = 0; i < 2; i++) {
		try {
			server->step();
			FAIL();
		} catch (const ServerError &e) {
			EXPECT_STREQ(e.what(), "AsyncErr: it broke");
		}
	}
	ASSERT_GE(clients->sent.size(), 1u);
	EXPECT_EQ(clients->sent[0].peer_id, 11);
	EXPECT_EQ((u8)clients->sent[0].payload[0], SERVER_ACCESSDENIED_CRASH);
}

TEST_F(ServerCore, StepInSingleplayerKicksNobody)
{
	build(true);
	clients->add(11, CS_Active);
	server->setAsyncFatalError("it broke");
	EXPECT_THROW(server->step(), ServerError);
	EXPECT_TRUE(clients->sent.empty());
	EXPECT_TRUE(con->disconnected.empty());
}

TEST(EnrichException, PacketDetails)
{
	struct Case
	{
		u16 cmd;
		bool verbose;
		const char *expected;
	} cases[] = {
		{0x02, false, "e @ name=TOSERVER_INIT"},
		{0x02, true, "e @ name=TOSERVER_INIT cmd=2 offset=1 size=3"},
		{0x20, false, "e @ name=TOSERVER_NULL"},
		{84, false, "e @"},
		{84, true, "e @ cmd=84 offset=1 size=3"},
	};
	for (const Case &c : cases) {
		std::string raw{(char)(c.cmd >> 8), (char)(c.cmd & 0xff), 'a', 'b', 'c'};
		NetworkPacket pkt;
		pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), 3);
		u8 b;
		pkt >> b;
		BaseException e("e");
		enrich_exception(e, pkt, c.verbose);
		EXPECT_STREQ(e.what(), c.expected);
	}
}

TEST(CommandTable, EveryNumberHasAnEntry)
{
	int used = 0;
	for (int i = 0; i < TOSERVER_NUM_MSG_TYPES; i++) {
		const ToServerCommandEntry &e = toServerCommandTable[i];
		ASSERT_NE(e.name, nullptr);
		ASSERT_NE(e.handler, nullptr);
		if (std::string(e.name) != "TOSERVER_NULL")
			used++;
		else
			EXPECT_EQ(e.state, TOSERVER_STATE_ALL_UNUSED);
	}
	EXPECT_EQ(used, 23);
	EXPECT_STREQ(toServerCommandTable[0x53].name, "TOSERVER_UPDATE_CLIENT_INFO");
	EXPECT_EQ(toServerCommandTable[0x24].state, TOSERVER_STATE_STARTUP);
}

std::string python_pack(const std::string &expr)
{
	return run_process("/usr/bin/python3",
			{"-c", "import struct,sys; sys.stdout.buffer.write(" + expr + ")"}).out;
}

TEST_F(ServerCore, TimeOfDayPayloadAndReceivers)
{
	build();
	clients->add(11, CS_Active);
	clients->add(12, CS_InitDone);
	server->SendTimeOfDay(0, 6000, 72.5f);
	ASSERT_EQ(clients->sent.size(), 1u);
	EXPECT_EQ(clients->sent[0].peer_id, 11);
	EXPECT_TRUE(clients->sent[0].to_all);
	EXPECT_EQ(clients->sent[0].command, 0x29);
	EXPECT_EQ(clients->sent[0].payload, python_pack("struct.pack('>Hf', 6000, 72.5)"));
	server->SendTimeOfDay(12, 1, 0.1f);
	EXPECT_EQ(clients->sent[1].peer_id, 12);
	EXPECT_FALSE(clients->sent[1].to_all);
	EXPECT_EQ(clients->sent[1].payload, python_pack("struct.pack('>Hf', 1, 0.1)"));
}

TEST_F(ServerCore, ActiveObjectMessagesChannels)
{
	build();
	server->SendActiveObjectMessages(11, "abc", true);
	server->SendActiveObjectMessages(11, "", false);
	ASSERT_EQ(con->sends.size(), 2u);
	EXPECT_EQ(con->sends[0].channel, 0);
	EXPECT_TRUE(con->sends[0].reliable);
	EXPECT_EQ(con->sends[0].payload, "abc");
	EXPECT_EQ(con->sends[1].channel, 1);
	EXPECT_FALSE(con->sends[1].reliable);
	EXPECT_EQ(con->sends[1].payload, "");
	EXPECT_EQ(con->sends[1].command, 0x32);
}

TEST_F(ServerCore, GetClientNeedsTheState)
{
	build();
	clients->add(11, CS_InitDone);
	EXPECT_EQ(server->getClient(11, CS_InitDone)->getPeerId(), 11);
	EXPECT_THROW(server->getClient(11, CS_Active), ClientNotFoundException);
	EXPECT_THROW(server->getClient(5), ClientNotFoundException);
}

// The real thread over the real clock: a handler's Lua error stops it and
// the owner's next step surfaces it.
TEST_F(ServerCore, ThreadStopsOnALuaErrorAndStepThrows)
{
	build();
	clients->add(11, CS_Active);
	handler_throws = [] { throw LuaError("handler failed"); };
	server->setStepSettings({0.01f, false});
	server->startThread();
	con->push(11, INGAME_CMD);
	wait_until([&] { return server->hasAsyncFatalError(); });
	server->stopThread();
	try {
		server->step();
		FAIL();
	} catch (const ServerError &e) {
		EXPECT_STREQ(e.what(), "AsyncErr: Lua: handler failed");
	}
}

TEST_F(ServerCore, PausedStepsStillDispatch)
{
	build();
	clients->add(11, CS_Active);
	server->setStepSettings({0.01f, true});
	server->startThread();
	con->push(11, INGAME_CMD);
	wait_until([&] { return handledCount() != 0; });
	server->stopThread();
	EXPECT_EQ(handled.size(), 1u);
}

} // namespace

namespace
{

// Over the real transport on 127.0.0.1: a client without a login sends
// messages of every kind; the running server counts each, answers none and
// keeps running.
TEST_F(ServerCore, RealTransportHostileClient)
{
	ServerParts parts;
	parts.make_clients = [this](std::shared_ptr<con::IConnection>) {
		auto c = std::make_unique<FakeClients>();
		clients = c.get();
		return c;
	};
	UDPSocket sock = bound_local_socket();
	const u16 port = sock.GetLocalAddress().getPort();
	server = std::make_unique<Server>(user.file("world"), SubgameSpec("g", user.path()),
			false, std::move(sock), true, std::move(parts));
	server->setStepSettings({0.01f, false});
	server->startThread();

	ScriptedClient client(port);
	ASSERT_TRUE(client.waitConnected());
	const std::vector<std::pair<u16, std::string>> messages = {
		{0x23, ""}, {0x24, "\x01"}, {0x32, std::string(2000, 'x')}, {84, "zz"},
		{0xffff, ""}, {0x20, ""}, {0x39, std::string("\x00", 1)},
	};
	for (const auto &[cmd, data] : messages)
		client.send(cmd, data);
	wait_until([&] { return server->m_packet_recv_counter->get() >= messages.size(); });
	client.receiveFor(50);
	EXPECT_EQ(server->m_packet_recv_counter->get(), messages.size());
	EXPECT_TRUE(client.received.empty());
	EXPECT_FALSE(client.disconnected);
	EXPECT_FALSE(server->hasAsyncFatalError());
	EXPECT_NO_THROW(server->step());
	server->stopThread();
}

} // namespace
