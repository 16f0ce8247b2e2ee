// The program as a dedicated server on a new world whose configuration
// names one of the generators: it builds that generator on its emerge
// threads and keeps the generator's own keys in the world's map_meta.txt.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "base/system/filesys.h"
#include "net/transport/address.h"
#include "net/transport/socket.h"
#include "tests/support/background_process.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

TEST(WorldGenerators, ServerRunsAWorldOfEachGenerator)
{
	const struct
	{
		const char *mg_name;
		const char *own_key;
		const char *setting; // written in the configuration, kept in the world
	} cases[] = {
		{"v5", "mgv5_np_ground", "mgv5_spflags = nocaverns"},
		{"flat", "mgflat_ground_level", "mgflat_spflags = lakes, hills, nocaverns"},
		{"fractal", "mgfractal_julia_w", "mgfractal_fractal = 4"},
		{"carpathian", "mgcarpathian_np_mnt_var", "mgcarpathian_spflags = caverns, rivers"},
		{"valleys", "mgvalleys_np_inter_valley_fill", "mgvalleys_river_size = 7"},
		{"v6", "mgv6_np_apple_trees", "mgv6_spflags = jungles, biomeblend, mudflow, "
				"snowbiomes, noflat, notrees, temples"},
	};
	auto text = [](const std::string &path) {
		std::string t;
		fs::ReadFile(path, t);
		return t;
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.mg_name);
		vxtest::TempDir user;
		const std::string world = user.path() + "/worlds/generated";
		const std::string conf = user.path() + "/test.conf";
		ASSERT_TRUE(fs::safeWriteToFile(conf, std::string("bind_address = 127.0.0.1\n"
				"server_announce = false\nmg_name = ") + c.mg_name + "\n" + c.setting + "\n"));

		sockets_init();
		UDPSocket probe;
		probe.Bind(Address(127, 0, 0, 1, 0));
		const u16 port = probe.GetLocalAddress().getPort();
		probe = UDPSocket();

		vxtest::ProcessOptions opts;
		opts.env = {{"VOXARA_USER_PATH", user.path()}, {"HOME", user.path()},
				{"LOG_TIMESTAMP", "none"}};
		vxtest::BackgroundProcess server(vxtest::voxara_path(),
				{"--server", "--info", "--gameid", "stonefield", "--world", world, "--port",
						std::to_string(port), "--config", conf},
				opts);
		const std::string log = user.path() + "/debug.txt";
		bool listening = false;
		for (int i = 0; i < 1200 && !listening; i++) {
			listening = text(log).find("listening on 127.0.0.1:") != std::string::npos;
			if (!listening)
				std::this_thread::sleep_for(std::chrono::milliseconds(50));
		}
		ASSERT_TRUE(listening) << text(log);
		ASSERT_EQ(kill(server.pid(), SIGTERM), 0);

		const vxtest::ProcessResult r = server.wait(60);
		ASSERT_TRUE(r.exited) << r.err;
		EXPECT_EQ(r.exit_status, 0) << r.err;
		for (const char *bad :
				{"not available yet", "AsyncErr", "Couldn't create", "is invalid"})
			EXPECT_EQ(r.err.find(bad), std::string::npos) << bad << "\n" << r.err;

		const std::string meta = text(world + "/map_meta.txt");
		EXPECT_NE(meta.find(std::string("mg_name = ") + c.mg_name), std::string::npos)
				<< meta;
		EXPECT_NE(meta.find(c.own_key), std::string::npos) << meta;
		EXPECT_NE(meta.find(c.setting), std::string::npos) << meta;
	}
}
