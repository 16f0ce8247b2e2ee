// A mod ends the dedicated server: the program, run on a new world of our
// game whose mod writes to the map and then asks for an immediate shutdown
// in its first global step, exits cleanly with the blocks saved.
#include <gtest/gtest.h>

#include "base/system/filesys.h"
#include "tests/app/server_process.h"
#include "tests/support/background_process.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

TEST(ModRequestsShutdown, FirstGlobalstepEndsTheServerWithTheWorldSaved)
{
	vxtest::TempDir user;
	const std::string world = user.path() + "/worlds/stopped";
	const std::string mod = world + "/worldmods/stopper";
	ASSERT_TRUE(fs::CreateAllDirs(mod));
	ASSERT_TRUE(fs::safeWriteToFile(mod + "/mod.conf", "name = stopper\n"));
	ASSERT_TRUE(fs::safeWriteToFile(mod + "/init.lua", R"(
		local first = true
		core.register_globalstep(function()
			if not first then
				return
			end
			first = false
			local vm = VoxelManip({x = 0, y = 0, z = 0}, {x = 20, y = 20, z = 20})
			vm:set_node_at({x = 1, y = 1, z = 1}, {name = "sf_base:stone"})
			vm:write_to_map()
			core.request_shutdown("bye", false, 0)
		end)
	)"));
	const std::string conf = user.path() + "/test.conf";
	ASSERT_TRUE(fs::safeWriteToFile(conf, "bind_address = 127.0.0.1\nmg_name = singlenode\n"));

	vxtest::ProcessOptions opts;
	opts.env = {{"VOXARA_USER_PATH", user.path()}, {"HOME", user.path()},
			{"LOG_TIMESTAMP", "none"}};
	opts.timeout_s = 60;
	const vxtest::ProcessResult r = vxtest::run_voxara(
			{"--server", "--info", "--gameid", "stonefield", "--world", world, "--port",
					std::to_string(vxtest::free_port()), "--config", conf},
			opts);
	ASSERT_FALSE(r.timed_out) << r.err;
	ASSERT_TRUE(r.exited) << r.err;
	EXPECT_EQ(r.exit_status, 0) << r.err;
	EXPECT_NE(r.err.find("Immediate Server shutdown requested"), std::string::npos) << r.err;
	for (const char *bad : {"ModError", "LuaError"})
		EXPECT_EQ(r.err.find(bad), std::string::npos) << bad << "\n" << r.err;

	const vxtest::ProcessResult blocks = vxtest::run_process("/usr/bin/sqlite3",
			{world + "/map.sqlite", "SELECT count(*) FROM blocks"});
	ASSERT_TRUE(blocks.exited) << blocks.err;
	EXPECT_GT(std::atoi(blocks.out.c_str()), 0) << blocks.out << blocks.err;
}
