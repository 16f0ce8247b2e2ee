// The program as a dedicated server of our game over a world on a small
// file system of its own that fills up while a mod keeps editing the map:
// the server stays up and says so once, keeps every edit (of the map and
// of the mod's storage) in memory, stores them all once space returns, and
// shuts down with an error when the disk stays full for longer than it is
// allowed to.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <regex>

#include "tests/app/server_process.h"
#include "tests/support/process.h"
#include "tests/support/scripted_client.h"
#include "tests/support/scripted_login.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

using namespace vxtest;

namespace
{

// Runs the rest of the command line in a mount namespace of its own (as
// its own root when the test is not run as root) with the world folder on
// a tmpfs of the given size. The shell stays as the parent: it passes
// SIGTERM on, and once the program has ended it copies the world out to
// "<world>.after", where the test can read it, and ends with the
// program's status.
std::vector<std::string> world_on_small_disk(const std::string &world, const std::string &size)
{
	const std::string script =
			"w=\"$0\"\n"
			"cp -a \"$w\" \"$w.staged\" && mount -t tmpfs -o size=" + size + " tmpfs \"$w\" &&"
			" cp -a \"$w.staged/.\" \"$w/\" && rm -rf \"$w.staged\" || exit 97\n"
			"\"$@\" & child=$!\n"
			"trap 'kill -TERM $child 2>/dev/null' TERM\n"
			"while :; do wait $child; status=$?; kill -0 $child 2>/dev/null || break; done\n"
			"rm -rf \"$w.after\" && mkdir \"$w.after\" && cp -a \"$w/.\" \"$w.after/\"\n"
			"exit $status\n";
	return {"/usr/bin/unshare", "-rm", "/bin/sh", "-c", script, world};
}

bool tmpfs_namespaces_available()
{
	const ProcessResult r = run_process("/usr/bin/unshare",
			{"-rm", "/bin/sh", "-c", "mount -t tmpfs -o size=1m tmpfs /mnt"});
	return r.exited && r.exit_status == 0;
}

// Fills the file system of the folder as the process sees it, through its
// root in /proc; the name of the file that holds the space.
std::string fill_disk(int pid, const std::string &folder)
{
	const std::string path = "/proc/" + std::to_string(pid) + "/root" + folder + "/filler";
	const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	EXPECT_GE(fd, 0) << path << ": " << strerror(errno);
	const std::string chunk(64 * 1024, 'x');
	int error = 0;
	while (fd >= 0) {
		const ssize_t n = write(fd, chunk.data(), chunk.size());
		if (n <= 0) {
			error = errno;
			break;
		}
	}
	EXPECT_EQ(error, ENOSPC);
	if (fd >= 0)
		close(fd);
	return path;
}

// The mod: every fifth of a second it puts stone into a block of its own
// along a line far from the player (whose nearby blocks the map generator
// may still be making, over what was put there), notes n in its storage
// under a key of its own (with a bulky value beside it) and logs "EDIT <n>" once the map holds
// it.
const char *EDITING_MOD = R"(
local storage = core.get_mod_storage()
local n = 0
local timer = 0
core.register_globalstep(function(dtime)
	timer = timer + dtime
	if timer < 0.2 then return end
	timer = 0
	n = n + 1
	local pos = {x = n * 16, y = 0, z = 1600}
	core.load_area(pos)
	core.set_node(pos, {name = "sf_base:stone"})
	if core.get_node(pos).name == "sf_base:stone" then
		storage:set_string("e" .. n, "1")
		-- Too much for the few bytes a full disk may have left.
		storage:set_string("bulk", string.rep(tostring(n), 100000))
		core.log("action", "EDIT " .. n)
	else
		core.log("action", "EDIT FAILED " .. n)
	end
end)
)";

// The same mod on the next start: lists the edits the world and its
// storage lack.
const char *CHECKING_MOD = R"(
local storage = core.get_mod_storage()
local checked = false
core.register_globalstep(function()
	if checked then return end
	checked = true
	local count = tonumber(core.settings:get("edit_count"))
	local missing, unstored = {}, {}
	for n = 1, count do
		local pos = {x = n * 16, y = 0, z = 1600}
		core.load_area(pos)
		if core.get_node(pos).name ~= "sf_base:stone" then
			missing[#missing + 1] = n
		end
		if storage:get_string("e" .. n) ~= "1" then
			unstored[#unstored + 1] = n
		end
	end
	core.log("action", "CHECK " .. count .. " missing=" .. table.concat(missing, ",") ..
		" unstored=" .. table.concat(unstored, ","))
end)
)";

// Where the mods below put their n-th stone: a block of its own, in rows
// far from the player.
#define EDIT_POSITION_LUA \
	"local function edit_pos(n)\n" \
	"	return {x = (n % 100) * 16, y = 0, z = 1600 + math.floor(n / 100) * 16}\n" \
	"end\n"

// Puts stone into five new blocks every tenth of a second, logging
// "EDIT <n>" for each; an edit the map refuses is tried again on the next
// tick and logged once as "REFUSED <n>".
const char *BURST_EDITING_MOD = EDIT_POSITION_LUA R"(
local n = 1
local refused = 0
local timer = 0
core.register_globalstep(function(dtime)
	timer = timer + dtime
	if timer < 0.1 then return end
	timer = 0
	for _ = 1, 5 do
		local pos = edit_pos(n)
		core.load_area(pos)
		if not core.set_node(pos, {name = "sf_base:stone"}) then
			if refused ~= n then
				refused = n
				core.log("action", "REFUSED " .. n)
			end
			return
		end
		if core.get_node(pos).name ~= "sf_base:stone" then
			core.log("action", "EDIT FAILED " .. n)
		end
		core.log("action", "EDIT " .. n)
		n = n + 1
	end
end)
)";

// The next start of a world of the mod above: counts the edits it lacks.
const char *BURST_CHECKING_MOD = EDIT_POSITION_LUA R"(
local checked = false
core.register_globalstep(function()
	if checked then return end
	checked = true
	local count = tonumber(core.settings:get("edit_count"))
	local missing = {}
	for n = 1, count do
		local pos = edit_pos(n)
		core.load_area(pos)
		if core.get_node(pos).name ~= "sf_base:stone" then
			missing[#missing + 1] = n
		end
	end
	core.log("action", "CHECK " .. count .. " missing=" .. table.concat(missing, ","))
end)
)";

constexpr u16 TOCLIENT_CHAT_MESSAGE = 0x2f;

// Whether the client has been sent a chat message holding the text.
bool told(const ScriptedClient &client, const std::u16string &text)
{
	// Without the length in front.
	const std::string encoded = utf16be(text).substr(2);
	for (const auto &m : client.received)
		if (m.command == TOCLIENT_CHAT_MESSAGE &&
				m.payload.find(encoded) != std::string::npos)
			return true;
	return false;
}

// The number of the last "EDIT <n>" line of the log, 0 before the first.
int last_edit(const std::string &log)
{
	static const std::regex edit_line("EDIT (\\d+)");
	int last = 0;
	const std::string text = file_text(log);
	for (auto it = std::sregex_iterator(text.begin(), text.end(), edit_line);
			it != std::sregex_iterator(); ++it)
		last = std::stoi((*it)[1]);
	return last;
}

// Waits for the condition while the client keeps its connection.
template <typename Condition>
bool wait_connected(ScriptedClient &client, Condition &&holds, double timeout_s)
{
	return wait_until([&] {
		client.receiveFor(20);
		return holds();
	}, std::chrono::milliseconds((int)(timeout_s * 1000)), std::chrono::milliseconds(1));
}

size_t occurrences(const std::string &text, const std::string &part)
{
	size_t n = 0;
	for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
		n++;
	return n;
}

const char *FAST_UNLOAD_CONFIG = "server_unload_unused_data_timeout = 1\n"
		"server_map_save_interval = 1\n";

} // namespace

TEST(WorldFullDiskTwoProcess, TheServerKeepsEveryEditUntilSpaceReturns)
{
	if (!tmpfs_namespaces_available())
		GTEST_SKIP() << "no mount namespaces here to give the world a small disk";
	TempDir user;
	const std::string log = user.path() + "/debug.txt";
	const std::string world = user.path() + "/worlds/w";
	const u16 port = free_port();
	auto server = start_game_server(user, port, "editor", "sf_base", EDITING_MOD,
			FAST_UNLOAD_CONFIG, world_on_small_disk(world, "16m"));
	ASSERT_TRUE(wait_for_log(log, "listening on 127.0.0.1:", 60)) << file_text(log);
	int edits_at_fill = 0, edits_after = 0;
	{
		ScriptedClient alice(port);
		ASSERT_TRUE(alice.waitConnected());
		ASSERT_TRUE(join(alice, "alice", "alice-pw"));
		const auto edits_reach = [&](int n) {
			return wait_connected(alice, [&] { return last_edit(log) >= n; }, 60);
		};
		const auto logged = [&](const std::string &text) {
			return wait_connected(alice, [&] {
				return file_text(log).find(text) != std::string::npos;
			}, 60);
		};
		ASSERT_TRUE(edits_reach(10)) << file_text(log);

		const std::string filler = fill_disk(server->pid(), world);
		edits_at_fill = last_edit(log);
		ASSERT_TRUE(logged("the world cannot be saved: ")) << file_text(log);
		// Long enough for edited blocks to be idle, and for unload passes
		// and saves to fail more than once with the retry delay growing.
		ASSERT_TRUE(edits_reach(edits_at_fill + 40)) << file_text(log);
		EXPECT_EQ(kill(server->pid(), 0), 0);
		EXPECT_TRUE(told(alice, u"the world cannot be saved: "));

		ASSERT_EQ(unlink(filler.c_str()), 0) << strerror(errno);
		ASSERT_TRUE(logged("the world can be saved again")) << file_text(log);
		EXPECT_TRUE(wait_connected(alice, [&] {
			return told(alice, u"the world can be saved again");
		}, 10));
		edits_after = last_edit(log);
		ASSERT_TRUE(edits_reach(edits_after + 5));
		alice.disconnect();
	}
	stop_cleanly(*server);

	const std::string text = file_text(log);
	EXPECT_EQ(occurrences(text, "the world cannot be saved: "), 1u) << text;
	EXPECT_LE(occurrences(text, "mod storage could not be saved"), 1u) << text;
	// The player's record and the world's time wait for the map instead of
	// failing again every few seconds (once, when the disk filled between
	// the map's save and theirs).
	EXPECT_LE(occurrences(text, "No space left on device"), 1u) << text;
	EXPECT_LE(occurrences(text, "failed to save player"), 1u) << text;
	EXPECT_EQ(occurrences(text, "EDIT FAILED"), 0u);
	EXPECT_EQ(sqlite_cli(world + ".after/map.sqlite", "PRAGMA integrity_check;"), "ok\n");

	// Every edit the mod made, also those made while the disk was full, is
	// in the world the server left.
	const int edits = last_edit(log);
	ASSERT_GT(edits, edits_at_fill + 40);
	ASSERT_EQ(run_process("/bin/sh", {"-c", "rm -rf \"$0\" && mv \"$0.after\" \"$0\"", world})
					.exit_status,
			0);
	fs::DeleteSingleFileOrEmptyDirectory(log);
	auto checker = start_game_server(user, free_port(), "editor", "sf_base", CHECKING_MOD,
			"edit_count = " + std::to_string(edits) + "\n");
	// The mod's storage too holds what it wrote while the disk was full.
	EXPECT_TRUE(wait_for_log(log,
			"CHECK " + std::to_string(edits) + " missing= unstored=\n",
			60))
			<< file_text(log);
	stop_cleanly(*checker);
}

TEST(WorldFullDiskTwoProcess, ADiskFullForTooLongEndsTheServerWithAnError)
{
	if (!tmpfs_namespaces_available())
		GTEST_SKIP() << "no mount namespaces here to give the world a small disk";
	TempDir user;
	const std::string log = user.path() + "/debug.txt";
	const std::string world = user.path() + "/worlds/w";
	auto server = start_game_server(user, free_port(), "editor", "sf_base", EDITING_MOD,
			std::string(FAST_UNLOAD_CONFIG) + "world_save_failure_shutdown_time = 4\n",
			world_on_small_disk(world, "16m"));
	ASSERT_TRUE(wait_for_log(log, "listening on 127.0.0.1:", 60)) << file_text(log);
	ASSERT_TRUE(wait_until([&] { return last_edit(log) >= 5; }, k_patience,
			std::chrono::milliseconds(50)))
			<< file_text(log);
	fill_disk(server->pid(), world);

	const ProcessResult r = server->wait(90);
	ASSERT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.err;
	EXPECT_EQ(r.exit_status, 1) << r.err;
	EXPECT_NE(r.err.find("the world cannot be saved: "), std::string::npos) << r.err;
	EXPECT_NE(r.err.find("s, shutting down: "), std::string::npos) << r.err;
	// What it had saved before is intact.
	EXPECT_EQ(sqlite_cli(world + ".after/map.sqlite", "PRAGMA integrity_check;"), "ok\n");
}

// With the disk full and only a little memory for blocks that wait for a
// save, edits that would keep further blocks are refused (the log and the
// player are told once) instead of memory filling up; every edit that was
// accepted is stored once space returns, and edits are accepted again.
TEST(WorldFullDiskTwoProcess, EditsAreRefusedWhenTheWaitingBlocksUseUpTheirMemory)
{
	if (!tmpfs_namespaces_available())
		GTEST_SKIP() << "no mount namespaces here to give the world a small disk";
	TempDir user;
	const std::string log = user.path() + "/debug.txt";
	const std::string world = user.path() + "/worlds/w";
	const u16 port = free_port();
	auto server = start_game_server(user, port, "editor", "sf_base", BURST_EDITING_MOD,
			std::string(FAST_UNLOAD_CONFIG) +
					"active_block_range = 1\nworld_save_failure_memory_limit = 2\n",
			world_on_small_disk(world, "16m"));
	ASSERT_TRUE(wait_for_log(log, "listening on 127.0.0.1:", 60)) << file_text(log);
	int refused_at = 0;
	{
		ScriptedClient alice(port);
		ASSERT_TRUE(alice.waitConnected());
		ASSERT_TRUE(join(alice, "alice", "alice-pw"));
		const auto logged = [&](const std::string &text) {
			return wait_connected(alice, [&] {
				return file_text(log).find(text) != std::string::npos;
			}, 60);
		};
		ASSERT_TRUE(wait_connected(alice, [&] { return last_edit(log) >= 20; }, 60))
				<< file_text(log);
		// Nothing is refused while the world can be saved, however many
		// blocks that is.
		EXPECT_EQ(file_text(log).find("REFUSED"), std::string::npos);

		const std::string filler = fill_disk(server->pid(), world);
		ASSERT_TRUE(logged("the world cannot be saved: ")) << file_text(log);
		ASSERT_TRUE(logged("edits are refused: ")) << file_text(log);
		ASSERT_TRUE(logged("REFUSED ")) << file_text(log);
		EXPECT_TRUE(wait_connected(alice, [&] { return told(alice, u"edits are refused: "); },
				10));
		// The refusal holds while the disk stays full, and the server with
		// it.
		refused_at = last_edit(log) + 1;
		wait_connected(alice, [] { return false; }, 2);
		EXPECT_EQ(last_edit(log), refused_at - 1) << file_text(log);
		EXPECT_EQ(kill(server->pid(), 0), 0);

		ASSERT_EQ(unlink(filler.c_str()), 0) << strerror(errno);
		ASSERT_TRUE(logged("the world can be saved again")) << file_text(log);
		ASSERT_TRUE(logged("edits are accepted again")) << file_text(log);
		EXPECT_TRUE(wait_connected(alice, [&] {
			return told(alice, u"edits are accepted again");
		}, 10));
		ASSERT_TRUE(wait_connected(alice, [&] { return last_edit(log) >= refused_at + 10; },
				60))
				<< file_text(log);
		alice.disconnect();
	}
	stop_cleanly(*server);

	const std::string text = file_text(log);
	EXPECT_EQ(occurrences(text, "edits are refused: "), 1u) << text;
	EXPECT_EQ(occurrences(text, "edits are accepted again"), 1u) << text;
	EXPECT_EQ(occurrences(text, "EDIT FAILED"), 0u);
	EXPECT_EQ(sqlite_cli(world + ".after/map.sqlite", "PRAGMA integrity_check;"), "ok\n");

	// Every accepted edit, those of the outage included, is in the world.
	const int edits = last_edit(log);
	ASSERT_EQ(run_process("/bin/sh", {"-c", "rm -rf \"$0\" && mv \"$0.after\" \"$0\"", world})
					.exit_status,
			0);
	fs::DeleteSingleFileOrEmptyDirectory(log);
	auto checker = start_game_server(user, free_port(), "editor", "sf_base",
			BURST_CHECKING_MOD, "edit_count = " + std::to_string(edits) + "\n");
	EXPECT_TRUE(wait_for_log(log, "CHECK " + std::to_string(edits) + " missing=\n", 60))
			<< file_text(log);
	stop_cleanly(*checker);
}
