// The messages that keep a player current on the server: position reports
// with the movement check, block acknowledgements, hotbar selection and
// client-side damage, through the dispatch as a client's message arrives;
// and their truncated and out-of-range forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <set>
#include <thread>

#include "base/system/exceptions.h"
#include "net/protocol/toclient.h"
#include "net/protocol/toserver.h"
#include "server/world/serverenvironment.h"
#include "tests/server/core/message_bytes.h"
#include "tests/server/core/recording_clients.h"
#include "tests/support/background_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/scripted_login.h"
#include "world/objects/player_hp_change_reason.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"
#include "tests/support/wait.h"

using namespace vxtest;

namespace
{

constexpr u16 DELETEDBLOCKS = 0x25;
constexpr u16 DAMAGE = 0x35;
constexpr u16 PLAYERITEM = 0x37;

class ServerPlayer : public RecordingServerTest
{
protected:
	// A joined player at the origin whose movement budget is full and
	// whose last teleport is long past.
	PlayerSAO *joinSettled(const std::string &name = "ann", session_t peer = 2,
			ClientState state = CS_Active)
	{
		client = clients->add(peer, state, 44);
		auto *player = new RemotePlayer(name, server->getItemDefManager());
		PlayerSAO *sao = server->getEnv()->loadPlayer(player, peer);
		sao->setBasePosition(v3f(0, 0, 0));
		sao->step(6.0f, false);
		sao->step(6.0f, false);
		server->setPlayerHooks({
				.player_event = nullptr,
				.on_dieplayer = nullptr,
				.on_player_hpchange =
						[this](PlayerSAO *, s32 change, const PlayerHPChangeReason &r) {
							hooks.push_back("hpchange " + std::to_string(change) + " " +
									r.getTypeAsString());
							return change;
						},
				.on_punchplayer = nullptr,
				.on_respawnplayer = nullptr,
				.on_rightclickplayer = nullptr,
				.on_cheat = [this](PlayerSAO *, const std::string &type) {
					hooks.push_back("cheat " + type);
				},
		});
		clients->sent.clear();
		return sao;
	}

	void process(u16 cmd, const std::string &data, session_t peer = 2)
	{
		NetworkPacket pkt = peer_packet(peer, cmd, data);
		server->ProcessData(&pkt);
	}

	size_t sentCount(u16 command) const
	{
		size_t n = 0;
		for (const RecordedMessage &m : clients->sent)
			n += m.command == command;
		return n;
	}

	ProtocolClient *client = nullptr;
	std::vector<std::string> hooks;
};

} // namespace

TEST_F(ServerPlayer, PositionRecordsAreRead)
{
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	struct Case
	{
		const char *what;
		std::string record;
		bool inverted;
		f32 speed, direction;
	} cases[] = {
		{"fixed fields, up", pos_record({100, 0, 0}, {}, 0, 0, 1), false, 1, 0},
		{"fixed fields, up and down", pos_record({100, 0, 0}, {}, 0, 0, 3), false, 0, 0},
		{"flags without the movement pair",
				pos_record({100, 0, 0}, {}, 0, 0, 8).u8_(1), true, 1,
				std::numbers::pi_v<f32> / 2},
		{"movement speed NaN", pos_record({100, 0, 0}, {}, 0, 0, 1).u8_(0).f32_(nan).f32_(0.5f),
				false, 0, 0.5f},
		{"movement speed -3", pos_record({100, 0, 0}).u8_(0).f32_(-3).f32_(0.5f), false, 0, 0.5f},
		{"movement speed 7", pos_record({100, 0, 0}).u8_(0).f32_(7).f32_(-1), false, 1, -1},
		{"keys above bit 9 ignored", pos_record({100, 0, 0}, {}, 0, 0, 0xfffffc00u), false, 0,
				0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		buildInitialised();
		PlayerSAO *sao = joinSettled();
		RemotePlayer *player = sao->getPlayer();
		process(TOSERVER_PLAYERPOS, c.record);
		EXPECT_EQ(sao->getBasePosition(), v3f(1, 0, 0));
		EXPECT_EQ(sao->getCameraInverted(), c.inverted);
		EXPECT_FLOAT_EQ(player->control.movement_speed, c.speed);
		EXPECT_FLOAT_EQ(player->control.movement_direction, c.direction);
		EXPECT_FLOAT_EQ(sao->getFov(), 1.0f);
		EXPECT_EQ(sao->getWantedRange(), 10);
		EXPECT_TRUE(hooks.empty());
	}

	// A NaN direction is stored as it came and moves nobody.
	buildInitialised();
	PlayerSAO *sao = joinSettled();
	process(TOSERVER_PLAYERPOS, pos_record({300, 0, 0}).u8_(0).f32_(1).f32_(nan));
	EXPECT_TRUE(std::isnan(sao->getPlayer()->control.movement_direction));
	EXPECT_EQ(sao->getBasePosition(), v3f(3, 0, 0));
}

TEST_F(ServerPlayer, LookAnglesAndSpeed)
{
	struct Case
	{
		s32 pitch, yaw;
		f32 want_pitch, want_yaw;
	} cases[] = {
		{-1000, -1000, -10, 350},
		{45000, 45000, 90, 90},
		{-45000, 36000, -90, 0},
		{std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max(),
				std::fmod((f32)std::numeric_limits<s32>::min() / 100.0f, 360.0f),
				std::fmod((f32)std::numeric_limits<s32>::max() / 100.0f, 360.0f)},
	};
	buildInitialised();
	PlayerSAO *sao = joinSettled();
	for (const Case &c : cases) {
		SCOPED_TRACE(c.pitch);
		process(TOSERVER_PLAYERPOS, pos_record({0, 0, 0}, {250, -100, 0}, c.pitch, c.yaw));
		EXPECT_FLOAT_EQ(sao->getLookPitch(), c.want_pitch);
		EXPECT_FLOAT_EQ(sao->getRotation().Y, c.want_yaw);
		EXPECT_EQ(sao->getPlayer()->getSpeed(), v3f(2.5f, -1, 0));
	}
}

TEST_F(ServerPlayer, AttachedPlayersKeepPositionAndSpeed)
{
	buildInitialised();
	PlayerSAO *sao = joinSettled();
	PlayerSAO *horse = joinSettled("horse", 3);
	horse->setBasePosition(v3f(40, 0, 0));
	sao->setAttachment(horse->getId(), "", v3f(), v3f(), false);
	sao->step(0.1f, false);
	process(TOSERVER_PLAYERPOS, pos_record({9000, 0, 0}, {500, 0, 0}, 1500, 2000, 0, 160, 3));
	EXPECT_EQ(sao->getBasePosition(), v3f(40, 0, 0));
	EXPECT_EQ(sao->getPlayer()->getSpeed(), v3f(0, 0, 0));
	EXPECT_FLOAT_EQ(sao->getLookPitch(), 15);
	EXPECT_FLOAT_EQ(sao->getRotation().Y, 20);
	EXPECT_FLOAT_EQ(sao->getFov(), 2);
	EXPECT_EQ(sao->getWantedRange(), 3);
	EXPECT_TRUE(hooks.empty());
}

TEST_F(ServerPlayer, CheatsAreReportedOncePerRecord)
{
	buildInitialised();
	PlayerSAO *sao = joinSettled();
	struct Case
	{
		v3s32 pos;
		bool cheat;
	} cases[] = {
		{{10000, 0, 0}, false}, // 100 units in 2.5 s of walking
		{{100000, 0, 0}, true},
		{{std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max(), 0}, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.pos.X);
		// Past the wait that follows a correction.
		sao->step(PlayerSAO::MOVE_CORRECTION_WAIT_S, false);
		hooks.clear();
		clients->sent.clear();
		const v3f before = sao->getBasePosition();
		LogCapture actions(LL_ACTION);
		process(TOSERVER_PLAYERPOS, pos_record(c.pos));
		if (c.cheat) {
			EXPECT_EQ(hooks, std::vector<std::string>{"cheat moved_too_fast"});
			EXPECT_EQ(sentCount(TOCLIENT_MOVE_PLAYER), 1u);
			EXPECT_EQ(sao->getBasePosition(), before);
			EXPECT_TRUE(actions.contains("Server: ann moved too fast: V="));
		} else {
			EXPECT_TRUE(hooks.empty());
			EXPECT_EQ(sentCount(TOCLIENT_MOVE_PLAYER), 0u);
		}
	}

	// The dead report nothing.
	sao->setHPRaw(0);
	hooks.clear();
	LogCapture verbose(LL_VERBOSE);
	process(TOSERVER_PLAYERPOS, pos_record({200000, 0, 0}));
	EXPECT_TRUE(hooks.empty());
	EXPECT_TRUE(verbose.contains("TOSERVER_PLAYERPOS: ann is dead. Ignoring packet"));
}

// The server of a local game of one player hands its mode to the players
// it makes: there the same far move is taken as it comes.
TEST_F(ServerPlayer, ALocalGameOfOnePlayerChecksNoMove)
{
	for (bool singleplayer : {false, true}) {
		SCOPED_TRACE(singleplayer ? "local game" : "server");
		simple_singleplayer = singleplayer;
		buildInitialised();
		PlayerSAO *sao = joinSettled();
		hooks.clear();
		EXPECT_EQ(sao->isSingleplayer(), singleplayer);
		process(TOSERVER_PLAYERPOS, pos_record({100000, 0, 0}));
		EXPECT_EQ(hooks, singleplayer ? std::vector<std::string>{}
					       : std::vector<std::string>{"cheat moved_too_fast"});
		EXPECT_EQ(sentCount(TOCLIENT_MOVE_PLAYER), singleplayer ? 0u : 1u);
		EXPECT_EQ(sao->getBasePosition(), singleplayer ? v3f(1000, 0, 0) : v3f(0, 0, 0));
	}
}

// A client that lags sends a few more positions along its way before the
// correction reaches it: they are put back like the first, but neither
// reported nor corrected again. A client that keeps cheating gains nothing
// and is reported and corrected again once the wait is over.
TEST_F(ServerPlayer, ACorrectionIsSentOncePerRoundTrip)
{
	buildInitialised();
	PlayerSAO *sao = joinSettled();
	struct Case
	{
		const char *what;
		f32 step_before; // seconds the server stepped before the record
		v3s32 pos;
		bool accepted;
		bool reported;
	} cases[] = {
		{"a walk within the budget", 0, {10000, 0, 0}, true, false},
		{"a cheat", 0, {100000, 0, 0}, false, true},
		{"sent before the correction came", 0, {100500, 0, 0}, false, false},
		{"still on its way", 0, {101000, 0, 0}, false, false},
		{"the client took the correction", 0, {10500, 0, 0}, true, false},
		{"a new cheat", 0, {200000, 0, 0}, false, true},
		{"the correction ignored", 0.5f, {200000, 0, 0}, false, false},
		{"ignored for the whole wait", 0.5f, {200000, 0, 0}, false, true},
	};
	v3f good = sao->getBasePosition();
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		if (c.step_before > 0)
			sao->step(c.step_before, false);
		hooks.clear();
		clients->sent.clear();
		LogCapture actions(LL_ACTION);
		process(TOSERVER_PLAYERPOS, pos_record(c.pos));
		if (c.accepted)
			good = v3f((f32)c.pos.X, (f32)c.pos.Y, (f32)c.pos.Z) / 100.0f;
		EXPECT_EQ(sao->getBasePosition(), good);
		EXPECT_EQ(sao->getLastGoodPosition(), good);
		EXPECT_EQ(sentCount(TOCLIENT_MOVE_PLAYER), c.reported ? 1u : 0u);
		EXPECT_EQ(hooks.size(), c.reported ? 1u : 0u);
		EXPECT_EQ(actions.contains("Server: ann moved too fast: V="), c.reported);
	}
}

TEST_F(ServerPlayer, BlockAcknowledgements)
{
	buildInitialised();
	joinSettled();
	client->SentBlock(v3s16(1, 2, 3));
	client->SentBlock(v3s16(-1, 0, 0));

	process(TOSERVER_GOTBLOCKS, Bytes().u8_(1).v3s16_(1, 2, 3));
	EXPECT_TRUE(client->isBlockSent(v3s16(1, 2, 3)));
	EXPECT_FALSE(client->isBlockSending(v3s16(1, 2, 3)));

	// Not being sent: no set changes, one excess acknowledgement.
	process(TOSERVER_GOTBLOCKS, Bytes().u8_(1).v3s16_(7, 7, 7));
	EXPECT_FALSE(client->isBlockSent(v3s16(7, 7, 7)));
	EXPECT_EQ(client->getExcessGotBlocks(), 1u);

	process(DELETEDBLOCKS, Bytes().u8_(1).v3s16_(1, 2, 3));
	EXPECT_FALSE(client->isBlockSent(v3s16(1, 2, 3)));

	// An empty message is ignored.
	process(TOSERVER_GOTBLOCKS, "");
	process(DELETEDBLOCKS, "");

	// A count beyond the entries: the first stays handled, the rest is an
	// error, and the client list's lock is free again for other threads.
	EXPECT_THROW(process(TOSERVER_GOTBLOCKS, Bytes().u8_(3).v3s16_(-1, 0, 0).u16_(5)), PacketError);
	EXPECT_TRUE(client->isBlockSent(v3s16(-1, 0, 0)));
	bool locked = false;
	std::thread([&] {
		locked = clients->getLock().try_lock();
		if (locked)
			clients->getLock().unlock();
	}).join();
	EXPECT_TRUE(locked);
	EXPECT_THROW(process(DELETEDBLOCKS, Bytes().u8_(2).v3s16_(-1, 0, 0)), PacketError);
	EXPECT_FALSE(client->isBlockSent(v3s16(-1, 0, 0)));
}

TEST_F(ServerPlayer, AcknowledgementsBeforeActiveAreIgnored)
{
	buildInitialised();
	joinSettled("ann", 2, CS_InitDone);
	client->SentBlock(v3s16(1, 2, 3));
	process(TOSERVER_GOTBLOCKS, Bytes().u8_(1).v3s16_(1, 2, 3));
	process(TOSERVER_GOTBLOCKS, Bytes().u8_(1).v3s16_(5, 5, 5));
	EXPECT_TRUE(client->isBlockSending(v3s16(1, 2, 3)));
	EXPECT_EQ(client->getExcessGotBlocks(), 0u);
	client->state = CS_Active;
	client->SentBlock(v3s16(0, 0, 0));
	client->GotBlock(v3s16(0, 0, 0));
	client->state = CS_InitDone;
	process(DELETEDBLOCKS, Bytes().u8_(1).v3s16_(0, 0, 0));
	EXPECT_TRUE(client->isBlockSent(v3s16(0, 0, 0)));
}

TEST_F(ServerPlayer, HotbarSelection)
{
	struct Case
	{
		s32 hotbar;
		std::string data;
		u16 wield;
		const char *line;
	} cases[] = {
		{8, Bytes().u16_(3), 3, nullptr},
		{8, Bytes().u16_(7), 7, nullptr},
		{8, Bytes().u16_(8), 0,
				"Player ann tried to access item=8 out of hotbar_itemcount=8; ignoring."},
		{8, Bytes().u16_(65535), 0,
				"Player ann tried to access item=65535 out of hotbar_itemcount=8; "
				"ignoring."},
		{0, Bytes().u16_(3), 0, nullptr},
		{8, Bytes().u8_(3), 0, nullptr},
	};
	for (const Case &c : cases) {
		buildInitialised();
		PlayerSAO *sao = joinSettled();
		sao->getPlayer()->hud_hotbar_itemcount = c.hotbar;
		LogCapture actions(LL_ACTION);
		process(PLAYERITEM, c.data);
		EXPECT_EQ(sao->getPlayer()->getWieldIndex(), c.wield);
		EXPECT_EQ(actions.lines().size(), c.line ? 1u : 0u);
		if (c.line) {
			EXPECT_TRUE(actions.contains(c.line));
		}
	}
}

TEST_F(ServerPlayer, ClientDamage)
{
	struct Case
	{
		const char *what;
		u16 hp;
		u16 damage;
		bool immortal;
		u16 want_hp;
		std::vector<std::string> hooks;
	} cases[] = {
		{"5 at 3 HP", 3, 5, false, 0, {"hpchange -5 fall"}}, // setHP(-2)
		{"65535", 20, 65535, false, 0, {"hpchange -65535 fall"}},
		{"immortal", 20, 5, true, 20, {}},
		{"dead", 0, 5, false, 0, {}},
		{"nothing", 20, 0, false, 20, {}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		buildInitialised();
		PlayerSAO *sao = joinSettled();
		sao->setHPRaw(c.hp);
		hooks.clear();
		if (c.immortal)
			sao->setArmorGroups({{"immortal", 1}});
		LogCapture actions(LL_ACTION), verbose(LL_VERBOSE);
		process(DAMAGE, Bytes().u16_(c.damage));
		EXPECT_EQ(sao->getHP(), c.want_hp);
		EXPECT_EQ(hooks, c.hooks);
		const std::string what = c.what;
		if (!c.hooks.empty() || what == "nothing") {
			EXPECT_TRUE(actions.contains("ann damaged by " + std::to_string(c.damage) +
							" hp at (0,0,0)"));
		}
		if (what == "dead") {
			EXPECT_TRUE(verbose.contains("Server: Ignoring damage as player ann is already dead"));
		}
		// The client hears its HP even when it did not change.
		if (what == "nothing") {
			EXPECT_EQ(sentCount(TOCLIENT_HP), 1u);
		}
	}
}

TEST_F(ServerPlayer, TruncatedMessages)
{
	buildInitialised();
	PlayerSAO *sao = joinSettled();
	const std::string full = pos_record({100, 0, 0}, {}, 0, 0, 1).u8_(0).f32_(1).f32_(0);
	// Every cut inside the fixed fields or the movement pair throws; a
	// record ending before or after the flags byte is whole.
	for (size_t len = 0; len < full.size(); len++) {
		SCOPED_TRACE(len);
		const bool whole = len == 38 || len == 39;
		if (whole) {
			EXPECT_NO_THROW(process(TOSERVER_PLAYERPOS, full.substr(0, len)));
		} else {
			EXPECT_THROW(process(TOSERVER_PLAYERPOS, full.substr(0, len)), PacketError);
		}
	}
	// Cut before the view bytes: the keys are in, nothing else.
	sao->getPlayer()->control.up = 0;
	EXPECT_THROW(process(TOSERVER_PLAYERPOS, pos_record({5000, 0, 0}, {}, 0, 0, 1).s.substr(0, 37)),
			PacketError);
	EXPECT_EQ(sao->getPlayer()->control.up, 1.0f);
	EXPECT_NE(sao->getBasePosition(), v3f(50, 0, 0));

	EXPECT_THROW(process(DAMAGE, ""), PacketError);
	EXPECT_THROW(process(DAMAGE, Bytes().u8_(1)), PacketError);
	EXPECT_THROW(process(TOSERVER_GOTBLOCKS, Bytes().u8_(1).u16_(1)), PacketError);
	EXPECT_THROW(process(DELETEDBLOCKS, Bytes().u8_(1).u16_(1).u16_(2)), PacketError);
	EXPECT_NO_THROW(process(PLAYERITEM, ""));
	EXPECT_NO_THROW(process(PLAYERITEM, Bytes().u8_(1)));
}

TEST_F(ServerPlayer, SendersWithoutAPlayer)
{
	buildInitialised();
	clients->add(2, CS_Active, 44);
	struct Case
	{
		u16 cmd;
		std::string data;
		const char *line;
	} cases[] = {
		{TOSERVER_PLAYERPOS, pos_record({0, 0, 0}),
				"void Server::handleCommand_PlayerPos(NetworkPacket *): player is null"},
		{PLAYERITEM, Bytes().u16_(1),
				"void Server::handleCommand_PlayerItem(NetworkPacket *): player is null"},
		{DAMAGE, Bytes().u16_(1),
				"void Server::handleCommand_Damage(NetworkPacket *): player is null"},
	};
	for (const Case &c : cases) {
		LogCapture warnings(LL_WARNING);
		process(c.cmd, c.data);
		EXPECT_TRUE(warnings.contains(c.line)) << c.line;
	}
	// A record without an object.
	auto *player = new RemotePlayer("ghost", server->getItemDefManager());
	player->setPeerId(2);
	server->getEnv()->addPlayer(player);
	LogCapture warnings(LL_WARNING);
	process(DAMAGE, Bytes().u16_(1));
	EXPECT_TRUE(warnings.contains("void Server::handleCommand_Damage(NetworkPacket *): player SAO is null"));
}

// Over loopback with the server in a process of its own: a client that
// acknowledges the blocks it got is sent more than the fifty that may be
// on their way at once.
TEST(ServerPlayerLoopback, AcknowledgedBlocksMakeRoomForMore)
{
	TempDir user;
	BackgroundProcess server(VX_SERVER_DRIVER, {"login-server", user.path()});
	std::string port;
	for (;;) {
		const auto line = server.readLine(30);
		ASSERT_TRUE(line.has_value()) << server.wait(5).err;
		if (line->rfind("PORT ", 0) == 0) {
			port = line->substr(5);
			break;
		}
	}
	ScriptedClient client((u16)std::stoi(port));
	ASSERT_TRUE(client.waitConnected());
	ASSERT_TRUE(join(client, "alice", "secret"));
	// A position report at the spawn changes nothing the client sees.
	client.send(TOSERVER_PLAYERPOS, pos_record({0, 0, 0}));

	size_t acknowledged = 0;
	std::set<std::string> seen;
	for (Deadline d; seen.size() <= 60 && d.pending();) {
		client.receiveFor(25);
		Bytes ack;
		u8 count = 0;
		for (const auto &m : client.received) {
			if (m.command != 0x20 || m.payload.size() < 6)
				continue;
			if (count == 255)
				break;
			const std::string pos = m.payload.substr(0, 6);
			if (!seen.insert(pos).second)
				continue;
			ack.s += pos;
			count++;
		}
		if (count > 0) {
			client.send(TOSERVER_GOTBLOCKS, std::string(1, (char)count) + ack.s);
			acknowledged += count;
		}
	}
	EXPECT_GT(seen.size(), 60u);
	EXPECT_EQ(acknowledged, seen.size());
	client.disconnect();
	server.terminate();
	server.wait(10);
}
