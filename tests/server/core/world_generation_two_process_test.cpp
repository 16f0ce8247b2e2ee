// A running server (vx_server_driver in a process of its own) on a world
// where nothing is generated yet: a player arriving makes the emerge threads
// generate the blocks around it, the client gets them, and they are in the
// world's SQLite3 file once the server has stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include "net/protocol/toserver.h"
#include "server/world/servermap.h"
#include "tests/server/core/driver_output.h"
#include "tests/support/background_process.h"
#include "tests/support/global_settings.h"
#include "tests/support/process.h"
#include "tests/support/scripted_client.h"
#include "tests/support/server_map_fakes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_map.h"
#include "world/block/mapblock.h"
#include "tests/support/wait.h"

using namespace vxtest;

namespace
{

// The block positions stored in the map file, read by the sqlite3 program
// while the server may be writing; empty when the file is busy.
std::set<v3s16> stored_blocks(const std::string &map_file)
{
	const ProcessResult r = run_process("/usr/bin/sqlite3",
			{"-readonly", map_file, "SELECT x, y, z FROM blocks"});
	std::set<v3s16> out;
	if (!r.exited || r.exit_status != 0)
		return out;
	std::istringstream lines(r.out);
	std::string line;
	while (std::getline(lines, line)) {
		int x, y, z;
		if (std::sscanf(line.c_str(), "%d|%d|%d", &x, &y, &z) == 3)
			out.insert(v3s16(x, y, z));
	}
	return out;
}

bool contains_all(const std::set<v3s16> &have, const std::set<v3s16> &want)
{
	for (v3s16 p : want)
		if (!have.count(p))
			return false;
	return true;
}

TEST(WorldGenerationTwoProcess, APlayerGetsTheWorldAroundItGeneratedAndStored)
{
	TempDir user;
	const std::string map_file = user.path() + "/world/map.sqlite";
	BackgroundProcess server(VX_SERVER_DRIVER, {"gen-server", user.path()});
	const std::string port = line_after(server, "PORT ", 30);
	ASSERT_NE(port, "(nothing)") << server.wait(5).err;

	// Nobody near: nothing is generated.
	std::this_thread::sleep_for(std::chrono::milliseconds(1200));
	EXPECT_EQ(stored_blocks(map_file).size(), 0u);

	// The player stands in block (0,1,0); the 27 blocks around it are the
	// first ones sent, each generated before it can be.
	std::set<v3s16> around;
	for (s16 z = -1; z <= 1; z++)
		for (s16 y = 0; y <= 2; y++)
			for (s16 x = -1; x <= 1; x++)
				around.insert(v3s16(x, y, z));
	std::set<v3s16> received;
	{
		ScriptedClient client((u16)std::stoi(port));
		ASSERT_TRUE(client.waitConnected());
		ASSERT_EQ(line_after(server, "ACTIVE ", 10), std::to_string(client.peerId()));
		// Acknowledged as a real client does: the server keeps only so many
		// blocks unacknowledged, and farther blocks made first by another
		// emerge thread could otherwise fill that window.
		size_t seen = 0;
		for (Deadline d; !contains_all(received, around) && d.pending();) {
			client.receiveFor(50);
			for (; seen < client.received.size(); seen++) {
				const auto &m = client.received[seen];
				if (m.command != 0x20 || m.payload.size() <= 6)
					continue;
				received.insert(block_message_pos(m.payload));
				std::string ack(1, '\x01');
				ack += m.payload.substr(0, 6);
				client.send(TOSERVER_GOTBLOCKS, ack, 2);
			}
		}
		ASSERT_TRUE(contains_all(received, around)) << received.size() << " blocks received";
		client.disconnect();
	}
	server.terminate();
	const ProcessResult r = server.wait(30);
	ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
	EXPECT_TRUE(contains_all(stored_blocks(map_file), received));

	// Read back by a map of its own: generated blocks of the world's one
	// node (air: the driver's game names no other).
	GlobalSettings settings;
	MapGameDef game(TestGameDef::SERVER);
	FakeEmergeManager emerge(game.getNodeDefManager());
	RecordingMetricsBackend metrics;
	ServerMap map(user.path() + "/world", &game, &emerge, &metrics);
	for (v3s16 p : received) {
		SCOPED_TRACE(testing::Message() << p.X << "," << p.Y << "," << p.Z);
		MapBlock *block = map.emergeBlock(p, false);
		ASSERT_NE(block, nullptr);
		EXPECT_TRUE(block->isGenerated());
		for (v3s16 rel : {v3s16(0, 0, 0), v3s16(7, 8, 9), v3s16(15, 15, 15)})
			EXPECT_EQ(block->getNodeNoCheck(rel).getContent(), CONTENT_AIR);
	}
}

} // namespace
