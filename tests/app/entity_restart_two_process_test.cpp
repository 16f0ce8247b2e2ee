// The program as a dedicated server, stopped and started again: entities a
// mod made in three kept-active blocks are stored in map.sqlite when it
// stops, even when one of them raises an error as it is put away, and come
// back on the next start with the same GUIDs and data.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <sstream>

#include "base/encoding/base64.h"
#include "tests/app/server_process.h"
#include "tests/support/background_process.h"
#include "tests/support/hex.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace vxtest;

namespace
{

const char *MOD = "entity_restart";

// The rest of each log line that starts with the prefix, in order.
std::vector<std::string> lines_after(const std::string &log, const std::string &prefix)
{
	std::vector<std::string> out;
	std::istringstream in(log);
	for (std::string line; std::getline(in, line);) {
		const size_t at = line.find(prefix);
		if (at != std::string::npos)
			out.push_back(line.substr(at + prefix.size()));
	}
	return out;
}

// Waits until the log holds `count` lines with the prefix; their rests,
// sorted, or fewer when the time ran out.
std::vector<std::string> wait_for_lines(const std::string &log_path, const std::string &prefix,
		size_t count, double timeout_s)
{
	const auto end = std::chrono::steady_clock::now() +
			std::chrono::milliseconds((int)(timeout_s * 1000));
	std::vector<std::string> found;
	do {
		found = lines_after(file_text(log_path), prefix);
		if (found.size() >= count)
			break;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	} while (std::chrono::steady_clock::now() < end);
	std::sort(found.begin(), found.end());
	return found;
}

std::unique_ptr<BackgroundProcess> start(TempDir &user, u16 port, const std::string &config)
{
	return start_game_server(user, port, MOD, "",
			file_text(source_dir() + "/tests/data/mods/entity_restart/init.lua"), config);
}

} // namespace

TEST(EntityRestartTwoProcess, StoredEntitiesComeBackWithTheirGuidsAndData)
{
	TempDir user;
	const std::string log_path = user.path() + "/debug.txt";

	// First run: the entities are made, and the stop stores them although
	// one of them fails as it is put away.
	u16 port = free_port();
	auto first = start(user, port, "restart_make = true\nrestart_fail_deactivation = true\n");
	const std::vector<std::string> made = wait_for_lines(log_path, "RESTART MADE ", 3, 60);
	ASSERT_EQ(made.size(), 3u) << file_text(log_path);
	ASSERT_EQ(kill(first->pid(), SIGTERM), 0);
	const ProcessResult stopped = first->wait(60);
	ASSERT_TRUE(stopped.exited) << "signal " << stopped.signal << "\n" << stopped.err;
	EXPECT_NE(stopped.err.find("ModError while shutting down"), std::string::npos) << stopped.err;
	// Once: the failed run does not repeat what was already said.
	const size_t first_error = stopped.err.find("ModError while shutting down");
	EXPECT_EQ(stopped.err.find("ModError while shutting down", first_error + 1), std::string::npos)
			<< stopped.err;
	EXPECT_EQ(stopped.exit_status, 1) << stopped.err;
	EXPECT_NE(stopped.err.find("refusing to be put away"), std::string::npos) << stopped.err;

	// The file as the sqlite3 command and a reader of our own see it: one
	// Lua entity (type 7) per block at its position, its data holding the
	// entity's name, its own data and its GUID's bytes. Only these blocks
	// are read: the reader unpacks each block with a command of its own,
	// and the server stored hundreds around the spawn point.
	const ProcessResult read = run_process("/bin/bash",
			{"-c", "set -o pipefail; sqlite3 \"$1/map.sqlite\" "
					"'SELECT x, y, z, hex(data) FROM blocks WHERE (x, y, z) IN "
					"(VALUES (0, 0, 0), (3, 0, 0), (0, 3, -1))' | "
					"python3 \"$2/tests/tools/block_objects.py\"",
					"bash", user.path() + "/worlds/w", source_dir()});
	ASSERT_TRUE(read.exited && read.exit_status == 0) << read.err;
	std::vector<std::string> stored;
	std::istringstream listing(read.out);
	for (std::string line; std::getline(listing, line);)
		stored.push_back(line);
	std::sort(stored.begin(), stored.end());
	ASSERT_EQ(stored.size(), 3u) << read.out;
	const std::vector<std::string> places = {"0,0,0 type=7 pos=50000,60000,70000 data=",
			"0,3,-1 type=7 pos=50000,540000,-90000 data=",
			"3,0,0 type=7 pos=530000,60000,70000 data="};
	// Each made line is "@<guid> <hex data>"; sorted by data, as the
	// stored lines are by place: fails, third, second.
	std::vector<std::pair<std::string, std::string>> by_data;
	for (const std::string &m : made) {
		const size_t space = m.find(' ');
		ASSERT_NE(space, std::string::npos) << m;
		by_data.emplace_back(m.substr(space + 1), m.substr(1, space - 1));
	}
	const std::vector<std::string> data_in_place_order = {
			to_hex("fails"), to_hex("third"), to_hex("second\nline")};
	for (size_t i = 0; i < 3; i++) {
		SCOPED_TRACE(places[i]);
		EXPECT_EQ(stored[i].rfind(places[i], 0), 0u) << stored[i];
		const std::string data = stored[i].substr(std::min(places[i].size(), stored[i].size()));
		EXPECT_NE(data.find(to_hex("entity_restart:keeper")), std::string::npos) << data;
		const auto made_here = std::find_if(by_data.begin(), by_data.end(),
				[&](const auto &p) { return p.first == data_in_place_order[i]; });
		ASSERT_NE(made_here, by_data.end());
		EXPECT_NE(data.find(made_here->first), std::string::npos) << data;
		EXPECT_NE(data.find(to_hex(base64_decode(made_here->second))), std::string::npos)
				<< data;
	}

	// Second run: nothing is made; the stored entities come back as they
	// were made, and the stop is clean.
	port = free_port();
	auto second = start(user, port, "");
	const std::vector<std::string> back = wait_for_lines(log_path, "RESTART BACK ", 3, 60);
	EXPECT_EQ(back, made) << file_text(log_path);
	stop_cleanly(*second);
}
