// The program as a dedicated server of our game over a world it cannot
// write: refused before it listens, with the path named, rather than
// failing the first player who logs in.
#include <gtest/gtest.h>

#include "tests/app/server_process.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace vxtest;

namespace
{

// Runs the rest of the command line in a mount namespace of its own (as
// its own root when the test is not run as root) where the folder is
// read-only; nothing outside the process sees the change.
std::vector<std::string> read_only_folder(const std::string &folder)
{
	return {"/usr/bin/unshare", "-rm", "/bin/sh", "-c",
			"mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"",
			folder};
}

bool namespaces_available()
{
	const ProcessResult r = run_process("/usr/bin/unshare", {"-rm", "/bin/true"});
	return r.exited && r.exit_status == 0;
}

} // namespace

TEST(WorldStorageTwoProcess, AReadOnlyWorldIsRefusedBeforeListening)
{
	if (!namespaces_available())
		GTEST_SKIP() << "no mount namespaces here to make a folder read-only";
	TempDir user;
	const std::string log = user.path() + "/debug.txt";
	const std::string world = user.path() + "/worlds/w";

	// A world that has been played: its databases exist.
	auto first = start_game_server(user, free_port(), "plain", "", "", "");
	ASSERT_TRUE(wait_for_log(log, "listening on 127.0.0.1:", 60)) << file_text(log);
	stop_cleanly(*first);
	ASSERT_TRUE(fs::PathExists(world + "/map.sqlite"));
	const std::string map_before = file_text(world + "/map.sqlite");

	fs::DeleteSingleFileOrEmptyDirectory(log);
	auto second = start_game_server(user, free_port(), "plain", "", "", "",
			read_only_folder(world));
	const ProcessResult r = second->wait(60);
	ASSERT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.err;
	EXPECT_EQ(r.exit_status, 1) << r.err;
	EXPECT_NE(r.err.find("The world cannot be written, refusing to start: " + world),
			std::string::npos)
			<< r.err;
	EXPECT_NE(r.err.find("Read-only file system"), std::string::npos) << r.err;
	EXPECT_EQ(file_text(log).find("listening on"), std::string::npos) << file_text(log);
	EXPECT_EQ(file_text(world + "/map.sqlite"), map_before);
}
