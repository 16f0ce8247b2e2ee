// A client joined to the real program, `voxara --server` on our game, walks
// for ten seconds: its environment moves the player through the blocks the
// server sends, its step reports the positions, and the server's movement
// check accepts them without sending a correction. On flat ground it walks
// ten nodes east, and the server's idea of where the player is (read by a
// world mod) ends where the client's is.
//
// The login, the block data and the server's player moves are read by
// small stand-ins here until the client's own handlers for them exist.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <thread>
#include <utility>

#include "base/crypto/auth.h"
#include "base/math/constants.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/mesh/minimap.h"
#include "net/protocol/toclient.h"
#include "tests/support/global_settings.h"
#include "tests/support/live_server.h"
#include "tests/support/scripted_login.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_gamedef.h"
#include "tests/support/wait.h"
#include "world/block/mapblock.h"
#include "world/common/content_ids.h"
#include "world/map/mapsector.h"

using namespace vxtest;

namespace
{

constexpr const char *k_walker_name = "walker";
constexpr const char *k_walker_password = "walk-pw";

// What the stand-in handlers share with the test body.
struct WalkSession
{
	std::unique_ptr<SrpProof> proof;
	bool accepted = false;
	bool ready = false;
	u32 moves_from_server = 0;
	u32 blocks = 0;
	bool denied = false;

	static WalkSession *&current()
	{
		static WalkSession *session = nullptr;
		return session;
	}
};

void walk_hello(Client &client, NetworkPacket *pkt)
{
	u8 ser;
	u16 compression, proto;
	u32 mechs;
	*pkt >> ser >> compression >> proto >> mechs;
	client.setServerVersions(ser, proto);
	if (mechs & 4) {
		std::string verifier, salt;
		generate_srp_verifier_and_salt(k_walker_name, k_walker_password, &verifier, &salt);
		client.sendFirstSrp(salt, verifier, false);
	} else {
		WalkSession::current()->proof =
				std::make_unique<SrpProof>(k_walker_name, k_walker_password, 1);
		client.sendSrpBytesA(WalkSession::current()->proof->a, 1);
	}
}

void walk_srp_s_b(Client &client, NetworkPacket *pkt)
{
	const std::string payload(pkt->getRemainingNoCopy());
	client.sendSrpBytesM(WalkSession::current()->proof->answer(payload));
}

void walk_auth_accept(Client &client, NetworkPacket *pkt)
{
	v3f pos;
	u64 seed;
	f32 send_interval;
	*pkt >> pos >> seed >> send_interval;
	client.m_recommended_send_interval = send_interval;
	client.setState(LC_Init);
	client.sendInit2("");
	WalkSession::current()->accepted = true;
}

// The content is taken as complete once the media are announced: the
// walk needs no media and no definitions of its own.
void walk_announce_media(Client &client, NetworkPacket *)
{
	client.sendReady();
	client.setState(LC_Ready);
	WalkSession::current()->ready = true;
}

void walk_block_data(Client &client, NetworkPacket *pkt)
{
	v3s16 p;
	*pkt >> p;
	std::istringstream is(std::string(pkt->getRemainingNoCopy()), std::ios::binary);
	ClientMap &map = client.getEnv().getClientMap();
	MapSector *sector = map.emergeSector(v2s16(p.X, p.Z));
	MapBlock *block = sector->getBlockNoCreateNoEx(p.Y);
	if (!block)
		block = sector->createBlankBlock(p.Y);
	block->deSerialize(is, client.getServerSerVer(), false);
	block->deSerializeNetworkSpecific(is);
	client.sendGotBlocks({p});
	WalkSession::current()->blocks++;
}

void walk_move_player(Client &client, NetworkPacket *pkt)
{
	v3f pos;
	f32 pitch, yaw;
	*pkt >> pos >> pitch >> yaw;
	LocalPlayer *player = client.getEnv().getLocalPlayer();
	player->setPosition(pos);
	player->setPitch(pitch);
	player->setYaw(yaw);
	WalkSession::current()->moves_from_server++;
}

void walk_denied(Client &, NetworkPacket *)
{
	WalkSession::current()->denied = true;
}

// The yaw (degrees) of the axis direction in which the player can walk
// farthest from pos before a node blocks its feet or head; downhill counts
// as open.
f32 open_direction_yaw(ClientMap &map, v3f pos)
{
	const v3s16 feet((s16)std::floor(pos.X / BS + 0.5f), (s16)std::floor(pos.Y / BS + 0.5f),
			(s16)std::floor(pos.Z / BS + 0.5f));
	// The walking stand-in moves along +Z at yaw 0, -X at 90, -Z at 180
	// and +X at 270.
	const struct
	{
		f32 yaw;
		v3s16 step;
	} directions[] = {{0, {0, 0, 1}}, {90, {-1, 0, 0}}, {180, {0, 0, -1}}, {270, {1, 0, 0}}};
	f32 best_yaw = 0;
	int best_run = -1;
	for (const auto &d : directions) {
		int run = 0;
		for (v3s16 p = feet + d.step; run < 60; p += d.step, run++) {
			const MapNode at_feet = map.getNode(p);
			const MapNode at_head = map.getNode(p + v3s16(0, 1, 0));
			if (at_feet.getContent() != CONTENT_AIR || at_head.getContent() != CONTENT_AIR)
				break;
		}
		if (run > best_run) {
			best_run = run;
			best_yaw = d.yaw;
		}
	}
	return best_yaw;
}

// The walker's client, the stand-ins above in its command table, with a
// user folder of its own; stopped, and the process's user folder given
// back, when the test is done with it.
class Walker
{
public:
	Walker()
	{
		WalkSession::current() = &session;
		for (u16 i = 0; i < TOCLIENT_NUM_COMMANDS; i++)
			m_table[i] = toClientCommandTable[i];
		m_table[TOCLIENT_HELLO].handler = &walk_hello;
		m_table[TOCLIENT_SRP_BYTES_S_B].handler = &walk_srp_s_b;
		m_table[TOCLIENT_AUTH_ACCEPT].handler = &walk_auth_accept;
		m_table[TOCLIENT_ANNOUNCE_MEDIA].handler = &walk_announce_media;
		m_table[TOCLIENT_BLOCKDATA].handler = &walk_block_data;
		m_table[TOCLIENT_MOVE_PLAYER].handler = &walk_move_player;
		m_table[TOCLIENT_ACCESS_DENIED].handler = &walk_denied;
		ClientParts parts;
		parts.command_table = m_table;
		m_client = std::make_unique<Client>(k_walker_name, k_walker_password, m_game.idef(),
				m_game.ndef(), std::move(parts));
	}
	~Walker()
	{
		m_client->Stop();
		m_client.reset();
		WalkSession::current() = nullptr;
		porting::path_user = m_saved_user;
	}
	Walker(const Walker &) = delete;
	Walker &operator=(const Walker &) = delete;

	Client &client() { return *m_client; }

	// Steps the client once the slice has passed, by the time it took.
	void stepFor(std::chrono::milliseconds slice)
	{
		const auto start = std::chrono::steady_clock::now();
		std::this_thread::sleep_for(slice);
		const f32 dtime = std::chrono::duration<f32>(
				std::chrono::steady_clock::now() - start).count();
		m_client->step(dtime);
	}

	// Connects and steps until the server has let the walker in, placed
	// it and sent the blocks around it.
	::testing::AssertionResult join(const LiveServer &server)
	{
		m_client->connect(server.address(), "127.0.0.1");
		if (!wait_until([&] {
			stepFor(std::chrono::milliseconds(20));
			return session.ready || session.denied;
		}, k_patience, std::chrono::milliseconds(0)))
			return ::testing::AssertionFailure() << "the join did not finish";
		if (session.denied)
			return ::testing::AssertionFailure() << "the server denied the walker";
		// The server places the player once it joined; blocks around it
		// follow.
		if (!wait_until([&] {
			stepFor(std::chrono::milliseconds(20));
			return session.moves_from_server > 0 && session.blocks > 20;
		}, k_patience, std::chrono::milliseconds(0)))
			return ::testing::AssertionFailure() << "placed " << session.moves_from_server
					<< " times, " << session.blocks << " blocks";
		return ::testing::AssertionSuccess();
	}

private:
	GlobalSettings m_settings;
	TempDir m_user;
	// The client finds its user folder here from its first part on.
	const std::string m_saved_user = std::exchange(porting::path_user, m_user.path());

public:
	WalkSession session;

private:
	TestGameDef m_game{TestGameDef::CLIENT};
	ToClientCommandEntry m_table[TOCLIENT_NUM_COMMANDS];
	std::unique_ptr<Client> m_client;
};

} // namespace

TEST(ClientWalkLive, TenSecondsOfWalkingAreAcceptedByTheServer)
{
	LiveServer server;
	// The spawn the engine picks for this seed, fixed: in a new world our
	// game moves a player who joined before its search for trees ended,
	// which is not the server correcting a walk.
	ASSERT_TRUE(server.startDefaultWorld("fixed_map_seed = 4242\nstatic_spawnpoint = (-6, 18, 0)\n"));

	Walker walker;
	ASSERT_TRUE(walker.join(server));
	Client &client = walker.client();
	WalkSession &session = walker.session;
	// Settle onto the ground before walking.
	for (int i = 0; i < 50; i++)
		walker.stepFor(std::chrono::milliseconds(20));

	LocalPlayer *player = client.getEnv().getLocalPlayer();
	const v3f start = player->getPosition();
	const u32 moves_before = session.moves_from_server;
	// The look direction comes with the controls, as the camera sets it.
	player->control.camera_yaw = open_direction_yaw(client.getEnv().getClientMap(), start);
	player->control.up = 1.0f;
	player->control.movement_speed = 1.0f;
	player->control.movement_direction = 0.0f;
	const auto walk_end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (std::chrono::steady_clock::now() < walk_end)
		walker.stepFor(std::chrono::milliseconds(20));
	player->control = PlayerControl();
	for (int i = 0; i < 25; i++)
		walker.stepFor(std::chrono::milliseconds(20));

	const v3f end = player->getPosition();
	const f32 walked = v2f(end.X - start.X, end.Z - start.Z).getLength();
	// With this seed the open way runs 16 nodes before a slope the
	// walking stand-in cannot climb; the player walks and falls ~11.
	EXPECT_GT(walked, 8.0f * BS) << "the player did not walk";
	EXPECT_EQ(session.moves_from_server, moves_before) << "the server corrected the walk";
	EXPECT_FALSE(session.denied);
}

namespace
{

// Logs the walker's position as the server holds it, five times a second.
constexpr const char *k_walk_probe_mod = R"lua(
local since = 0
core.register_globalstep(function(dtime)
	since = since + dtime
	if since < 0.2 then
		return
	end
	since = 0
	local player = core.get_player_by_name("walker")
	if player then
		local p = player:get_pos()
		core.log("action", string.format("walk_probe %.3f %.3f %.3f", p.x, p.y, p.z))
	end
end)
)lua";

// The last position the probe logged, in nodes; false before the first.
bool last_probe_position(const std::string &text, v3f *pos)
{
	const size_t at = text.rfind("walk_probe ");
	if (at == std::string::npos)
		return false;
	std::istringstream line(text.substr(at + 11, text.find('\n', at) - at - 11));
	return bool(line >> pos->X >> pos->Y >> pos->Z);
}

} // namespace

TEST(ClientWalkLive, TenNodesEastOnFlatGroundEndWhereTheServerSeesThePlayer)
{
	LiveServer server;
	server.addWorldMod("walk_probe", k_walk_probe_mod);
	ASSERT_TRUE(server.startWorld("mg_name = flat\nfixed_map_seed = 4242\n"));

	Walker walker;
	ASSERT_TRUE(walker.join(server));
	Client &client = walker.client();
	WalkSession &session = walker.session;
	LocalPlayer *player = client.getEnv().getLocalPlayer();
	ASSERT_TRUE(wait_until([&] {
		walker.stepFor(std::chrono::milliseconds(20));
		return player->touching_ground;
	}, k_patience, std::chrono::milliseconds(0)));

	const v3f start = player->getPosition();
	const u32 moves_before = session.moves_from_server;
	// East (+X) is a yaw of 270 degrees.
	player->control.camera_yaw = 270.0f;
	player->control.movement_speed = 1.0f;
	player->control.movement_direction = 0.0f;
	const bool walked = wait_until([&] {
		walker.stepFor(std::chrono::milliseconds(20));
		return player->getPosition().X >= start.X + 10.0f * BS;
	}, std::chrono::seconds(15), std::chrono::milliseconds(0));
	player->control.movement_speed = 0.0f;
	EXPECT_TRUE(walked) << "stopped at x " << player->getPosition().X / BS;
	for (int i = 0; i < 50; i++)
		walker.stepFor(std::chrono::milliseconds(20));

	const v3f end = player->getPosition() / BS;
	EXPECT_NEAR(end.Z, start.Z / BS, 0.1f) << "the walk left the east line";
	EXPECT_NEAR(end.Y, start.Y / BS, 0.1f) << "the ground is not flat";
	v3f seen;
	const bool agreed = wait_until([&] {
		walker.stepFor(std::chrono::milliseconds(20));
		return last_probe_position(server.logText(), &seen) && seen.getDistanceFrom(end) < 0.5f;
	}, std::chrono::seconds(10), std::chrono::milliseconds(0));
	EXPECT_TRUE(agreed) << "client at " << end.X << "," << end.Y << "," << end.Z
			<< ", server at " << seen.X << "," << seen.Y << "," << seen.Z;
	EXPECT_EQ(session.moves_from_server, moves_before) << "the server corrected the walk";
	EXPECT_FALSE(server.logHolds("moved too fast"));
	EXPECT_FALSE(session.denied);
}

namespace
{

// Gives the walker two minimap modes as it joins, the second selected.
constexpr const char *k_minimap_modes_mod = R"lua(
core.register_on_joinplayer(function(player)
	player:set_minimap_modes({
		{type = "surface", size = 96, label = "Live surface"},
		{type = "radar", size = 192},
	}, 1)
end)
)lua";

} // namespace

// The server's mode list reaches the client's minimap and replaces the
// built-in one.
TEST(ClientWalkLive, TheServersMinimapModesReplaceTheClientsList)
{
	LiveServer server;
	server.addWorldMod("minimap_modes", k_minimap_modes_mod);
	ASSERT_TRUE(server.startWorld("mg_name = flat\n"));

	Walker walker;
	Client &client = walker.client();
	WalkSession &session = walker.session;
	Minimap *minimap = client.getMinimap();
	ASSERT_NE(minimap, nullptr);
	ASSERT_EQ(minimap->getModes().size(), 7u);
	client.connect(server.address(), "127.0.0.1");
	const bool replaced = wait_until([&] {
		client.step(0.02f);
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		return minimap->getModes().size() == 2 || session.denied;
	}, k_patience, std::chrono::milliseconds(0));
	EXPECT_TRUE(replaced);
	EXPECT_FALSE(session.denied);
	if (minimap->getModes().size() == 2) {
		EXPECT_EQ(minimap->getModes()[0].label, "Live surface");
		EXPECT_EQ(minimap->getModes()[0].map_size, 96);
		EXPECT_EQ(minimap->getModes()[1].type, MINIMAP_TYPE_RADAR);
		EXPECT_EQ(minimap->getModes()[1].label, "Minimap in radar mode, Zoom x3");
		EXPECT_EQ(minimap->getModeIndex(), 1u);
		EXPECT_EQ(minimap->getModeDef().map_size, 192);
	}
}
