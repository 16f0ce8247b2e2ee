// The server over its real client table: peers arriving and leaving, bans,
// the login support and block sending, with the scripted transport that
// records channel and reliability.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/porting.h"
#include "net/protocol/networkpacket.h"
#include "server/clients/banmanager.h"
#include "server/core/server.h"
#include "server/world/serverenvironment.h"
#include "server/world/servermap.h"
#include "tests/server/core/server_peers.h"
#include "tests/server/core/server_world_files.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/server_fakes.h"
#include "tests/support/temp_dir.h"
#include "world/block/mapblock.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

using namespace vxtest;

namespace
{

class LeaveRecorder : public FakeScriptHost
{
public:
	using FakeScriptHost::FakeScriptHost;
	bool can_bypass_userlimit(const std::string &name, const std::string &ip) override
	{
		return name == "vip" && ip == "127.0.0.1";
	}
	void on_leaveplayer(ServerActiveObject *, bool timeout) override
	{
		calls->push_back(timeout ? "on_leaveplayer timeout" : "on_leaveplayer");
	}
};

bool has_exact_line(const LogCapture &log, const std::string &line)
{
	for (const std::string &l : log.lines())
		if (l == line)
			return true;
	return false;
}

class ServerClients : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_old_user = porting::path_user;
		porting::path_user = user.path();
		write_server_world_files(user);
		build();
		server->init();
	}
	void TearDown() override
	{
		server.reset();
		porting::path_user = m_old_user;
	}

	void build()
	{
		ServerParts parts = kept_transport_parts(&clock, &kept_sends, &con);
		parts.make_scripting = [this](Server *) {
			return std::make_unique<LeaveRecorder>(&calls);
		};
		server = world_server(user, std::move(parts));
	}

	// A peer raised through the login to `state`.
	void connect(session_t id, ClientState state, const std::string &name = "")
	{
		raise_peer(server.get(), id, state, name);
	}

	// A player of the peer in the world, at a position in nodes.
	PlayerSAO *addPlayer(session_t id, const std::string &name, v3f pos_nodes)
	{
		ServerEnvironment *env = server->getEnv();
		auto *player = new RemotePlayer(name, server->getItemDefManager());
		PlayerSAO *sao = env->loadPlayer(player, id);
		sao->setBasePosition(pos_nodes * 10.0f);
		return sao;
	}

	std::vector<ScriptedConnection::Sent> sentTo(session_t id, u16 command)
	{
		return con->sentTo(id, command);
	}

	// Runs the server thread until the fake clock has moved on by the
	// seconds given (every idle receive moves it by its time-out).
	void runFor(double seconds)
	{
		const u64 end = clock.now_us.load() + (u64)(seconds * 1e6);
		server->startThread();
		while (clock.now_us.load() < end)
			std::this_thread::yield();
		server->stopThread();
	}

	GlobalSettings settings;
	TempDir user;
	FakeClock clock;
	std::vector<ScriptedConnection::Sent> kept_sends;
	std::vector<std::string> calls;
	ScriptedConnection *con = nullptr;
	std::unique_ptr<Server> server;

private:
	std::string m_old_user;
};

TEST_F(ServerClients, PeersGetRecordsAndLeaveInOrder)
{
	connect(2, CS_Active, "alice");
	connect(3, CS_Active, "bob");
	connect(4, CS_HelloSent);
	addPlayer(2, "alice", v3f(0, 0, 0));
	PlayerSAO *bob = addPlayer(3, "bob", v3f(0, 0, 0));
	EXPECT_EQ(server->getClients()->getPlayerNames(), (std::vector<std::string>{"alice", "bob"}));

	LogCapture actions(LL_ACTION);
	con::IPeer leaving(3);
	con->sends.clear();
	server->deletingPeer(&leaving, true);
	EXPECT_TRUE(has_exact_line(actions, "bob leaves game. List of players: alice"));
	EXPECT_EQ(calls.back(), "on_leaveplayer timeout");
	auto notices = sentTo(2, 0x56);
	ASSERT_EQ(notices.size(), 1u);
	EXPECT_EQ(notices[0].payload, std::string("\x02\x00\x01\x00\x03" "bob", 8));
	EXPECT_EQ(notices[0].channel, 0);
	EXPECT_TRUE(notices[0].reliable);
	EXPECT_TRUE(sentTo(4, 0x56).empty()) << "not in the game yet";
	EXPECT_TRUE(bob->isPendingRemoval());
	EXPECT_EQ(server->getClients()->getClientState(3), CS_Invalid);
	EXPECT_EQ(server->getClients()->getPlayerNames(), std::vector<std::string>{"alice"});

	// A peer that never got into the game leaves without a notice.
	const size_t calls_before = calls.size();
	con->sends.clear();
	con::IPeer early(4);
	server->deletingPeer(&early, false);
	EXPECT_TRUE(con->sends.empty());
	EXPECT_EQ(calls.size(), calls_before);
	EXPECT_EQ(server->getClients()->getClientState(4), CS_Invalid);

	// The peer id, handed out again, starts from nothing.
	con::IPeer reused(3);
	server->peerAdded(&reused);
	EXPECT_EQ(server->getClients()->getClientState(3), CS_Created);
	EXPECT_TRUE(sentTo(3, 0x56).empty());
}

TEST_F(ServerClients, BansDenyAndAreKeptInTheWorld)
{
	connect(2, CS_Active, "alice");
	connect(3, CS_Created);
	EXPECT_FALSE(server->denyIfBanned(3));
	EXPECT_THROW(server->denyIfBanned(9), ClientNotFoundException);

	LogCapture actions(LL_ACTION);
	server->setIpBanned("127.0.0.1", "alice");
	// Every connected client from the address is refused.
	for (session_t id : {2, 3}) {
		auto denied = sentTo(id, 0x0a);
		ASSERT_EQ(denied.size(), 1u) << id;
		const std::string reason = "Your IP is banned. Banned name was alice";
		std::string expected = "\x0a";
		expected += std::string{0, (char)reason.size()} + reason + std::string(1, 0);
		EXPECT_EQ(denied[0].payload, expected);
		EXPECT_EQ(server->getClients()->getClientState(id), CS_Denied);
	}
	EXPECT_EQ(con->disconnected, (std::vector<session_t>{2, 3}));

	connect(5, CS_Created);
	EXPECT_TRUE(server->denyIfBanned(5));
	EXPECT_TRUE(has_exact_line(actions,
			"Server: A banned client tried to connect from 127.0.0.1; banned name was alice"));
	EXPECT_EQ(server->getBanDescription("alice"), "127.0.0.1|alice");

	server.reset();
	EXPECT_EQ(user.read("worlds/w/ipban.txt"), "127.0.0.1|alice\n");
}

TEST_F(ServerClients, StalledLoginIsRefused)
{
	connect(2, CS_HelloSent);
	connect(3, CS_Active, "alice");
	server->stepClients(59.0f);
	EXPECT_EQ(server->getClients()->getClientState(2), CS_HelloSent);
	server->stepClients(2.0f);
	EXPECT_EQ(server->getClients()->getClientState(2), CS_Denied);
	auto denied = sentTo(2, 0x0a);
	ASSERT_EQ(denied.size(), 1u);
	EXPECT_EQ(denied[0].payload[0], (char)SERVER_ACCESSDENIED_UNEXPECTED_DATA);
	EXPECT_EQ(server->getClients()->getClientState(3), CS_Active);
}

TEST_F(ServerClients, APausedServerStepsWithoutTime)
{
	connect(2, CS_HelloSent);
	server->setStepSettings({0.1f, true});
	runFor(120.0);
	EXPECT_EQ(server->getClients()->getClientState(2), CS_HelloSent);
	server->setStepSettings({0.1f, false});
	runFor(62.0);
	EXPECT_EQ(server->getClients()->getClientState(2), CS_Denied);
}

TEST_F(ServerClients, UserLimitLetsTheAdminAndTheGamesChoiceIn)
{
	g_settings->set("max_users", "1");
	g_settings->set("name", "admin");
	connect(2, CS_DefinitionsSent, "alice");
	EXPECT_FALSE(server->checkUserLimit("bob", "127.0.0.1")) << "nobody in the game yet";
	server->getClients()->event(2, CSE_ClientReady);
	struct Case
	{
		const char *name, *ip;
		bool refused;
	};
	for (const Case &c : {Case{"bob", "127.0.0.1", true}, Case{"admin", "127.0.0.1", false},
				 Case{"vip", "127.0.0.1", false}, Case{"vip", "10.0.0.1", true}})
		EXPECT_EQ(server->checkUserLimit(c.name, c.ip), c.refused) << c.name << " " << c.ip;
}

TEST_F(ServerClients, AcceptAuthAndSudo)
{
	connect(2, CS_HelloSent);
	RemoteClient *client = server->getClients()->getClientNoEx(2, CS_Created);
	client->allowed_auth_mechs = 2;
	g_settings->set("dedicated_server_step", "0.25");
	server->acceptAuth(2, false);
	EXPECT_EQ(server->getClients()->getClientState(2), CS_AwaitingInit2);
	EXPECT_EQ(client->getSerializationVersion(), 29);
	auto accept = sentTo(2, 0x03);
	ASSERT_EQ(accept.size(), 1u);
	const u64 seed = server->getEnv()->getServerMap().getSeed();
	std::string expected(12, '\0');
	for (int i = 7; i >= 0; i--)
		expected.push_back((char)(seed >> (i * 8)));
	expected += std::string("\x3e\x80\x00\x00", 4) + std::string("\x00\x00\x00\x02", 4);
	EXPECT_EQ(accept[0].payload, expected);

	connect(3, CS_Active, "alice");
	server->acceptAuth(3, true);
	EXPECT_EQ(server->getClients()->getClientState(3), CS_SudoMode);
	ASSERT_EQ(sentTo(3, 0x04).size(), 1u);
	EXPECT_TRUE(sentTo(3, 0x04)[0].payload.empty());
}

TEST_F(ServerClients, BlocksGoToClientsInTheGame)
{
	ServerMap &map = server->getEnv()->getServerMap();
	MapBlock *block = map.emergeBlock(v3s16(0, 0, 0), true);
	block->setGenerated(true);
	connect(2, CS_DefinitionsSent);
	connect(3, CS_Active, "alice");

	struct Case
	{
		session_t peer;
		v3s16 pos;
		bool sent;
	};
	for (const Case &c : {Case{2, v3s16(0, 0, 0), false}, Case{3, v3s16(5, 5, 5), false},
				 Case{9, v3s16(0, 0, 0), false}, Case{3, v3s16(0, 0, 0), true}}) {
		con->sends.clear();
		EXPECT_EQ(server->SendBlock(c.peer, c.pos), c.sent) << c.peer;
		EXPECT_EQ(con->sends.size(), c.sent ? 1u : 0u);
	}
	ASSERT_EQ(con->sends.size(), 1u);
	EXPECT_EQ(con->sends[0].command, 0x20);
	EXPECT_EQ(con->sends[0].channel, 2);
	EXPECT_TRUE(con->sends[0].reliable);
	EXPECT_EQ(con->sends[0].payload.substr(0, 6), std::string(6, '\0'));
	EXPECT_EQ(con->sends[0].payload.back(), 2);
	RemoteClient *client = server->getClients()->getClientNoEx(3, CS_Active);
	EXPECT_TRUE(client->isBlockSending(v3s16(0, 0, 0)));
}

TEST_F(ServerClients, NodeChangesReachNearClientsThatHaveTheBlock)
{
	// Peers: 2 near with the block, 3 far with the block, 4 near without
	// it, 5 with the block but no player object, 6 not in the game.
	for (session_t id : {2, 3, 4, 5})
		connect(id, CS_Active, "p" + std::to_string(id));
	connect(6, CS_DefinitionsSent);
	addPlayer(2, "p2", v3f(10, 0, 0));
	addPlayer(3, "p3", v3f(500, 0, 0));
	addPlayer(4, "p4", v3f(0, 0, 0));
	const v3s16 bp(0, 0, 0);
	for (session_t id : {2, 3, 5}) {
		RemoteClient *c = server->getClients()->getClientNoEx(id, CS_Active);
		c->SentBlock(bp);
		c->GotBlock(bp);
	}
	NetworkPacket pkt(0x22, 6);
	pkt << v3s16(1, 2, 3);
	std::vector<session_t> far;
	server->sendNodeChangePkt(pkt, bp, v3f(10, 20, 30), 100.0f, &far);
	std::set<session_t> got;
	for (const auto &s : con->sends)
		if (s.command == 0x22)
			got.insert(s.peer_id);
	EXPECT_EQ(got, (std::set<session_t>{2, 5}));
	EXPECT_EQ(far, (std::vector<session_t>{3}));

	// Without a far set every client with the block gets it.
	con->sends.clear();
	server->sendNodeChangePkt(pkt, bp, v3f(10, 20, 30), 100.0f, nullptr);
	EXPECT_EQ(con->sends.size(), 3u);
}

TEST_F(ServerClients, MapEditsAreQueuedOutsideTheIgnoredArea)
{
	ServerEnvironment *env = server->getEnv();
	env->getServerMap().emergeBlock(v3s16(0, 0, 0), true)->setGenerated(true);
	ASSERT_TRUE(env->swapNode(v3s16(1, 1, 1), MapNode(CONTENT_AIR)));
	ASSERT_EQ(server->getUnsentMapEdits().size(), 1u);
	EXPECT_EQ(server->getUnsentMapEdits().back().pos, v3s16(1, 1, 1));

	server->getIgnoredMapEditArea() = VoxelArea(v3s16(0, 0, 0), v3s16(4, 4, 4));
	ASSERT_TRUE(env->swapNode(v3s16(2, 2, 2), MapNode(CONTENT_AIR)));
	EXPECT_EQ(server->getUnsentMapEdits().size(), 1u) << "inside the ignored area";
	ASSERT_TRUE(env->swapNode(v3s16(5, 2, 2), MapNode(CONTENT_AIR)));
	EXPECT_EQ(server->getUnsentMapEdits().size(), 2u);
}

TEST_F(ServerClients, ShutdownSavesKicksAndKeepsTheBans)
{
	connect(2, CS_Active, "alice");
	connect(3, CS_HelloSent);
	addPlayer(2, "alice", v3f(1, 2, 3));
	server->setIpBanned("10.1.1.1", "mallory");
	g_settings->set("kick_msg_shutdown", "Back soon.");
	// Action and info lines in one sequence.
	LogCapture info(LL_INFO);
	g_logger.addOutput(&info, LL_ACTION);
	server.reset();

	const std::vector<std::string> expected = {"Server: Shutting down",
			"Server: Stopping and waiting for threads", "Server: Threads stopped",
			"Server: Saving players", "Server: Kicking players",
			"Server: Saving environment metadata"};
	std::vector<std::string> seen;
	for (const std::string &l : info.lines())
		if (std::find(expected.begin(), expected.end(), l) != expected.end())
			seen.push_back(l);
	EXPECT_EQ(seen, expected);

	// Only the player in the game is kicked, with the shutdown text.
	std::vector<session_t> kicked;
	for (const auto &s : kept_sends)
		if (s.command == 0x0a) {
			kicked.push_back(s.peer_id);
			EXPECT_EQ(s.payload, std::string("\x0b\x00\x0a" "Back soon.\x00", 14));
		}
	EXPECT_EQ(kicked, std::vector<session_t>{2});
	EXPECT_EQ(user.read("worlds/w/ipban.txt"), "10.1.1.1|mallory\n");
}

TEST_F(ServerClients, SpawnPositionFromTheSetting)
{
	struct Case
	{
		const char *setting;
		bool valid;
		v3f pos;
	};
	for (const Case &c : {Case{"(1, 2.5, -3)", true, v3f(10, 25, -30)},
				 Case{"(31007,0,-31007)", true, v3f(310070, 0, -310070)},
				 Case{"garbage", false, v3f()}, Case{"(1,2)", false, v3f()},
				 Case{"(31008,0,0)", false, v3f()}, Case{"(nan,0,0)", false, v3f()}}) {
		SCOPED_TRACE(c.setting);
		g_settings->set("static_spawnpoint", c.setting);
		LogCapture warnings(LL_WARNING);
		const v3f pos = server->findSpawnPos();
		EXPECT_EQ(has_exact_line(warnings, "Server: invalid static_spawnpoint, ignoring"), !c.valid);
		if (c.valid)
			EXPECT_EQ(pos, c.pos);
	}
}

// A new player starts at the spawn point and walks off from there: the
// movement check measures from the spawn point, not from where the object
// was made.
TEST_F(ServerClients, NewPlayerWalksOffFromTheSpawnPoint)
{
	g_settings->set("static_spawnpoint", "(100, 5, 100)");
	connect(2, CS_Active, "newcomer");
	PlayerSAO *sao = server->StageTwoClientInit(2);
	ASSERT_NE(sao, nullptr);
	ASSERT_EQ(sao->getBasePosition(), v3f(1000, 50, 1000));
	// One second passes; the player walks two nodes, well within it.
	sao->step(1.0f, false);
	sao->setBasePosition(v3f(1020, 50, 1000));
	EXPECT_FALSE(sao->checkMovementCheat());
	EXPECT_EQ(sao->getBasePosition(), v3f(1020, 50, 1000)) << "put back";
}

} // namespace
