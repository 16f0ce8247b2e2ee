// The program as a newcomer runs it: `voxara --server --port P` on an empty
// user folder picks our game and makes a world; a client registers, joins,
// fetches the game's media and receives the terrain around its spawn, which
// it reads with the node definitions the server sent, as a real client
// does. The spawn is our game's from the first position on, with a tree
// trunk within reach, and nothing moves the player after. The world's
// files hold what happened after the stop, and a second start lets the
// player back in with the password and keeps the spawn.
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

#include "base/crypto/hashing.h"
#include "base/encoding/compression.h"
#include "base/encoding/serialize.h"
#include "base/math/constants.h"
#include "base/text/string.h"
#include "net/protocol/networkprotocol.h"
#include "net/protocol/toclient.h"
#include "net/protocol/toserver.h"
#include "tests/app/block_acks.h"
#include "tests/app/server_process.h"
#include "tests/support/background_process.h"
#include "tests/support/process.h"
#include "tests/support/scripted_client.h"
#include "tests/support/scripted_login.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_gamedef.h"

using namespace vxtest;

namespace
{

std::string unzstd(const std::string &data)
{
	std::istringstream is(data, std::ios::binary);
	std::ostringstream os(std::ios::binary);
	decompressZstd(is, os);
	return os.str();
}

bool of_our_game(const std::string &node)
{
	return node.rfind("sf_base:", 0) == 0 || node.rfind("sf_mapgen:", 0) == 0;
}

// The program on the user folder with nothing but the port; it logs to
// <user>/debug.txt.
std::unique_ptr<BackgroundProcess> start_server(TempDir &user, u16 port)
{
	ProcessOptions opts;
	opts.env = {{"VOXARA_USER_PATH", user.path()}, {"HOME", user.path()},
			{"LOG_TIMESTAMP", "none"}};
	return std::make_unique<BackgroundProcess>(voxara_path(),
			std::vector<std::string>{"--server", "--port", std::to_string(port)}, opts);
}

struct Hello
{
	u8 serialization_version = 0;
	u16 protocol_version = 0;
	u32 auth_mechanisms = 0;
};

Hello read_hello(const std::string &payload)
{
	std::istringstream is(payload, std::ios::binary);
	Hello h;
	h.serialization_version = readU8(is);
	readU16(is); // compression modes, unused
	h.protocol_version = readU16(is);
	h.auth_mechanisms = readU32(is);
	return h;
}

// Name -> SHA-1 of an announcement: the names as one Zstandard frame,
// then the raw digests in the same order.
std::map<std::string, std::string> read_announcement(const std::string &payload)
{
	std::istringstream is(payload, std::ios::binary);
	std::istringstream names(unzstd(deSerializeString32(is)), std::ios::binary);
	const u32 count = readU32(names);
	std::vector<u16> lengths;
	for (u32 i = 0; i < count; i++)
		lengths.push_back(readU16(names));
	std::vector<std::string> ordered;
	for (u16 len : lengths) {
		std::string name(len, '\0');
		names.read(name.data(), len);
		ordered.push_back(name);
	}
	std::map<std::string, std::string> digests;
	for (const auto &name : ordered) {
		std::string digest(hashing::SHA1_DIGEST_SIZE, '\0');
		is.read(digest.data(), digest.size());
		digests[name] = digest;
	}
	EXPECT_TRUE(is.good() && is.peek() != EOF) << "remote media field missing";
	return digests;
}

// Collects the media bunches until all have come; name -> file bytes.
std::map<std::string, std::string> receive_media(ScriptedClient &client, int timeout_ms)
{
	std::map<std::string, std::string> files;
	std::set<u16> bunches;
	u16 total = 1;
	size_t seen = 0;
	for (int waited = 0; waited <= timeout_ms && bunches.size() < total; waited += 20) {
		client.receiveFor(20);
		for (; seen < client.received.size(); seen++) {
			const auto &m = client.received[seen];
			if (m.command != TOCLIENT_MEDIA)
				continue;
			std::istringstream is(m.payload, std::ios::binary);
			total = readU16(is);
			bunches.insert(readU16(is));
			const u32 count = readU32(is);
			for (u32 i = 0; i < count; i++) {
				const std::string name = deSerializeString16(is);
				files[name] = unzstd(deSerializeString32(is));
			}
		}
	}
	EXPECT_EQ(bunches.size(), total) << "media bunches missing";
	return files;
}

// The blocks a client receives, read as a client reads them: with the
// node definitions it was sent.
class Blocks
{
public:
	Blocks(ScriptedClient &client, TestGameDef &gamedef, u8 serialization_version) :
		acks(client, [this, &gamedef, serialization_version](v3s16 pos, std::istream &is) {
			auto block = std::make_unique<MapBlock>(pos, &gamedef);
			block->deSerialize(is, serialization_version, false);
			m_blocks[{pos.X, pos.Y, pos.Z}] = std::move(block);
		}),
		m_gamedef(gamedef)
	{}

	// The name of the node; empty when its block has not come.
	std::string nodeName(v3s16 p) const
	{
		const v3s16 bp = block_of(p);
		auto it = m_blocks.find({bp.X, bp.Y, bp.Z});
		if (it == m_blocks.end())
			return "";
		const MapNode n = it->second->getNodeNoCheck(p - bp * MAP_BLOCKSIZE);
		return m_gamedef.ndef()->get(n.getContent()).name;
	}

	// Whether a player can pass the node; nothing when its block has not
	// come.
	std::optional<bool> passable(v3s16 p) const
	{
		const std::string name = nodeName(p);
		if (name.empty())
			return std::nullopt;
		return !m_gamedef.ndef()->get(name).walkable;
	}

	// Every node name in the blocks.
	std::set<std::string> names() const
	{
		std::set<std::string> out;
		for (const auto &[pos, block] : m_blocks)
			for (s16 z = 0; z < MAP_BLOCKSIZE; z++)
				for (s16 y = 0; y < MAP_BLOCKSIZE; y++)
					for (s16 x = 0; x < MAP_BLOCKSIZE; x++)
						out.insert(m_gamedef.ndef()
										->get(block->getNodeNoCheck(x, y, z).getContent())
										.name);
		return out;
	}

	static v3s16 block_of(v3s16 p)
	{
		auto floor_div = [](s16 v) { return (s16)std::floor(v / (float)MAP_BLOCKSIZE); };
		return v3s16(floor_div(p.X), floor_div(p.Y), floor_div(p.Z));
	}

	BlockAcks acks;

private:
	TestGameDef &m_gamedef;
	std::map<std::tuple<s16, s16, s16>, std::unique_ptr<MapBlock>> m_blocks;
};

// The spawn our game chose for the world, from its log line, with what
// it said about it; nothing when it found no grassland (the seed decides)
// and left newcomers where the engine puts them.
struct Chosen
{
	std::optional<v3f> spawn;
	bool tree = false;
};

Chosen chosen_spawn(const std::string &log)
{
	static const std::string k_chosen = "sf_start: spawn at ";
	Chosen c;
	const size_t at = log.find(k_chosen);
	if (at == std::string::npos)
		return c;
	const size_t from = at + k_chosen.size();
	const size_t end = log.find('\n', from);
	const std::string line = log.substr(from, end - from);
	c.spawn = str_to_v3f(line.substr(0, line.find(' ')));
	c.tree = line.find("a tree to grow in front") != std::string::npos;
	return c;
}

// The first place and look the server sends the client: the position in
// nodes, the pitch and yaw in degrees.
struct Placed
{
	v3f pos;
	f32 pitch = 0, yaw = 0;
};

std::optional<Placed> first_position(ScriptedClient &client)
{
	const auto *move = wait_for(client, TOCLIENT_MOVE_PLAYER, 20000);
	if (!move)
		return std::nullopt;
	std::istringstream is(move->payload, std::ios::binary);
	Placed p;
	p.pos = readV3F32(is) / BS;
	p.pitch = readF32(is);
	p.yaw = readF32(is);
	return p;
}

} // namespace

TEST(FirstWorldTwoProcess, NewcomerServerGeneratesOurGameAndKeepsTheAccount)
{
	TempDir user;
	// Tests listen on the loopback address only; everything else is as a
	// fresh install has it.
	user.write("pelldorn.conf", "bind_address = 127.0.0.1\n");
	const std::string log = user.path() + "/debug.txt";
	const std::string world = user.path() + "/worlds/world";
	const u16 port = free_port();
	auto server = start_server(user, port);
	ASSERT_TRUE(wait_for_log(log, "listening on 127.0.0.1:" + std::to_string(port), 60))
			<< file_text(log);
	EXPECT_NE(file_text(world + "/world.zm").find("gameid = stonefield"), std::string::npos);

	{
		ScriptedClient client(port);
		ASSERT_TRUE(client.waitConnected());
		client.send(TOSERVER_INIT, LoginMessages::init("alice"));
		// Copies: what the client keeps moves as more messages arrive.
		const auto *hello_msg = wait_for(client, TOCLIENT_HELLO);
		ASSERT_NE(hello_msg, nullptr);
		const Hello hello = read_hello(hello_msg->payload);
		ASSERT_TRUE(hello.auth_mechanisms & AUTH_MECHANISM_FIRST_SRP) << "a new name registers";
		ASSERT_GE(hello.protocol_version, 48) << "compressed forms expected";
		std::string verifier, salt;
		generate_srp_verifier_and_salt("alice", "alice-pw", &verifier, &salt);
		client.send(TOSERVER_FIRST_SRP, LoginMessages::firstSrp(salt, verifier, false));
		ASSERT_NE(wait_for(client, TOCLIENT_AUTH_ACCEPT), nullptr);

		// The definitions, then the announcement of the game's media.
		client.send(TOSERVER_INIT2, LoginMessages::str16(""));
		const auto *announce = wait_for(client, TOCLIENT_ANNOUNCE_MEDIA, 10000);
		ASSERT_NE(announce, nullptr) << file_text(log);
		const auto digests = read_announcement(announce->payload);
		const auto *nodedef_msg = wait_for(client, TOCLIENT_NODEDEF, 0);
		ASSERT_NE(nodedef_msg, nullptr);
		const std::string nodedef_payload = nodedef_msg->payload;
		ASSERT_NE(wait_for(client, TOCLIENT_ITEMDEF, 0), nullptr);
		ASSERT_TRUE(digests.count("sf_base_stone.png")) << "our game's textures";

		std::string request = LoginMessages::u16be((u16)digests.size());
		for (const auto &[name, digest] : digests)
			request += LoginMessages::str16(name);
		client.send(TOSERVER_REQUEST_MEDIA, request);
		const auto media = receive_media(client, 20000);
		EXPECT_EQ(media.size(), digests.size());
		for (const auto &[name, data] : media) {
			SCOPED_TRACE(name);
			ASSERT_TRUE(digests.count(name));
			EXPECT_EQ(hashing::sha1(data), digests.at(name));
		}
		const std::string stone_png = file_text(
				source_dir() + "/games/stonefield/mods/sf_base/textures/sf_base_stone.png");
		ASSERT_FALSE(stone_png.empty());
		EXPECT_EQ(media.count("sf_base_stone.png") ? media.at("sf_base_stone.png") : "",
				stone_png);

		client.send(TOSERVER_CLIENT_READY, LoginMessages::clientReady());

		// The client reads blocks as a client does: with the definitions
		// it was sent, never the server's own tables.
		TestGameDef gamedef(TestGameDef::CLIENT);
		{
			std::istringstream is(nodedef_payload, std::ios::binary);
			std::istringstream defs(unzstd(deSerializeString32(is)), std::ios::binary);
			gamedef.ndef()->deSerialize(defs, hello.protocol_version);
		}
		// The game chose the spawn before the player came in: the first
		// position the client gets is already that spawn.
		const std::optional<Placed> placed = first_position(client);
		ASSERT_TRUE(placed) << file_text(log);
		const std::optional<v3f> spawn = placed->pos;
		const Chosen chosen = chosen_spawn(file_text(log));
		if (chosen.spawn)
			ASSERT_LT(chosen.spawn->getDistanceFrom(*spawn), 0.01f) << *spawn << " / " << *chosen.spawn;
		else
			EXPECT_NE(file_text(log).find("sf_start: no grassland found"), std::string::npos)
					<< file_text(log);
		const v3s16 feet((s16)std::floor(spawn->X + 0.5f), (s16)std::floor(spawn->Y + 0.5f),
				(s16)std::floor(spawn->Z + 0.5f));
		const v3s16 spawn_block = Blocks::block_of(feet);

		Blocks blocks(client, gamedef, hello.serialization_version);
		ASSERT_TRUE(blocks.acks.waitFor({spawn_block}, 60000))
				<< "spawn " << feet.X << "," << feet.Y << "," << feet.Z << "; "
				<< blocks.acks.count() << " blocks came\n"
				<< file_text(log);

		// The player stands on the ground: below the feet, the first node
		// that is not air is one of ours. It may lie in the block below,
		// which comes then as well since its top can be seen.
		std::string ground;
		for (s16 y = feet.Y - 1; y >= feet.Y - 32 && ground.empty(); y--) {
			const v3s16 p(feet.X, y, feet.Z);
			ASSERT_TRUE(blocks.acks.waitFor({Blocks::block_of(p)}, 30000)) << "ground at " << y;
			const std::string n = blocks.nodeName(p);
			if (n != "air")
				ground = n;
		}
		EXPECT_TRUE(of_our_game(ground)) << ground;

		// Generated terrain of our game's nodes, named by the definitions
		// that came over the wire; which ones depends on the biome the
		// random seed puts there.
		const auto names = blocks.names();
		EXPECT_GE(names.size(), 3u) << ::testing::PrintToString(names);
		for (const auto &name : names)
			EXPECT_TRUE(name == "air" || of_our_game(name)) << name;

		// The newcomer has room to stand, and looks at a tree trunk within
		// the hand's reach (4 nodes): the first node other than air along
		// the look from the eyes is one.
		if (chosen.tree) {
			constexpr f32 k_reach = 4.0f;
			std::vector<v3s16> around;
			for (s16 z = -1; z <= 1; z++)
				for (s16 y = -1; y <= 1; y++)
					for (s16 x = -1; x <= 1; x++)
						around.push_back(Blocks::block_of(feet + v3s16(x, y, z) * (s16)k_reach));
			ASSERT_TRUE(blocks.acks.waitFor(around, 60000)) << blocks.acks.count() << " blocks came";
			for (s16 y : {feet.Y, (s16)(feet.Y + 1)})
				EXPECT_EQ(blocks.passable(v3s16(feet.X, y, feet.Z)), true) << "at height " << y;
			const f32 pitch = placed->pitch * DEG_TO_RAD, yaw = placed->yaw * DEG_TO_RAD;
			const v3f look(-std::sin(yaw) * std::cos(pitch), -std::sin(pitch),
					std::cos(yaw) * std::cos(pitch));
			const v3f eye = *spawn + v3f(0, 1.625f, 0);
			std::string met = "nothing";
			for (f32 d = 0.05f; d <= k_reach && met == "nothing"; d += 0.05f) {
				const v3f q = eye + look * d;
				const std::string name = blocks.nodeName(v3s16((s16)std::floor(q.X + 0.5f),
						(s16)std::floor(q.Y + 0.5f), (s16)std::floor(q.Z + 0.5f)));
				if (name != "air")
					met = name;
			}
			EXPECT_EQ(met, "sf_base:tree") << "looking from " << *spawn << " at yaw " << placed->yaw
						       << "\n" << file_text(log);
		}

		// Nothing moved the player since: every position sent is the first.
		for (const auto &m : client.received) {
			if (m.command != TOCLIENT_MOVE_PLAYER)
				continue;
			std::istringstream is(m.payload, std::ios::binary);
			const v3f p = readV3F32(is) / BS;
			EXPECT_LT(p.getDistanceFrom(*spawn), 0.01f) << p << " after " << *spawn;
		}
		client.disconnect();
	}

	ASSERT_EQ(kill(server->pid(), SIGINT), 0);
	const ProcessResult r = server->wait(60);
	ASSERT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.err;
	EXPECT_EQ(r.exit_status, 0) << r.err;

	EXPECT_NE(sqlite_cli(world + "/map.sqlite", "SELECT count(*) FROM blocks"), "0\n");
	EXPECT_EQ(sqlite_cli(world + "/auth.sqlite", "SELECT name FROM auth"), "alice\n");
	EXPECT_EQ(sqlite_cli(world + "/players.sqlite", "SELECT name FROM player"), "alice\n");
	EXPECT_TRUE(fs::PathExists(world + "/env_meta.txt"));

	// The same world again: the account is there, and the password proves
	// itself by SRP.
	u16 port2 = free_port();
	while (port2 == port)
		port2 = free_port();
	server = start_server(user, port2);
	ASSERT_TRUE(wait_for_log(log, "listening on 127.0.0.1:" + std::to_string(port2), 60))
			<< file_text(log);
	{
		ScriptedClient client(port2);
		ASSERT_TRUE(client.waitConnected());
		client.send(TOSERVER_INIT, LoginMessages::init("alice"));
		const auto *hello_msg = wait_for(client, TOCLIENT_HELLO);
		ASSERT_NE(hello_msg, nullptr);
		EXPECT_EQ(read_hello(hello_msg->payload).auth_mechanisms, AUTH_MECHANISM_SRP);
		ASSERT_TRUE(srp_login(client, "alice", "alice-pw"));
		EXPECT_NE(wait_for(client, TOCLIENT_AUTH_ACCEPT), nullptr) << file_text(log);
		client.disconnect();
	}
	// The world keeps the spawn it has: the second start chose none.
	const std::string text = file_text(log);
	size_t choices = 0;
	for (size_t at = text.find("sf_start: spawn at "); at != std::string::npos;
			at = text.find("sf_start: spawn at ", at + 1))
		choices++;
	EXPECT_LE(choices, 1u) << text;
	stop_cleanly(*server);
}
