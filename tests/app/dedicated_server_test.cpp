#include <gtest/gtest.h>

#include "app/dedicated_server.h"
#include "base/settings/settings.h"
#include "base/system/log.h"
#include "content/gameparams.h"
#include "net/transport/socket.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace
{

// The settings the role reads, as start-up leaves them, put in place of
// g_settings for one test.
class DedicatedServer : public ::testing::Test
{
protected:
	void SetUp() override
	{
		sockets_init();
		m_old = g_settings;
		g_settings = &conf;
		conf.set("bind_address", "127.0.0.1");
		conf.set("ipv6_server", "false");
		conf.set("enable_ipv6", "true");
		conf.set("dedicated_server_step", "0.09");
		// Paths that do not exist, inside the test's own folder: a test that
		// went wrong and built a server must not leave a world elsewhere.
		params.world_path = user.path() + "/missing/world";
		params.subgame = SubgameSpec("testgame", user.path() + "/missing/game");
		params.dedicated = true;
		m_old_user = porting::path_user;
		porting::path_user = user.path();
	}
	void TearDown() override
	{
		g_settings = m_old;
		porting::path_user = m_old_user;
	}

	// The role in a child process; its error log goes to stderr.
	static void run(const GameParams &params, const Settings &cmd)
	{
		g_logger.addOutput(&stderr_output, LL_ERROR);
		g_logger.addOutput(&stderr_output, LL_WARNING);
		exit(run_dedicated_server(params, cmd) ? 0 : 2);
	}

	// The server keeps its mod data under the user folder.
	vxtest::TempDir user;
	Settings conf;
	Settings cmd;
	GameParams params;

private:
	Settings *m_old = nullptr;
	std::string m_old_user;
};

} // namespace

TEST_F(DedicatedServer, TakenPortIsASocketError)
{
	UDPSocket taken;
	taken.Bind(Address(127, 0, 0, 1, 0));
	params.udp_port = taken.GetLocalAddress().getPort();
	vxtest::LogCapture errors(LL_ERROR);
	EXPECT_FALSE(run_dedicated_server(params, cmd));
	EXPECT_EQ(errors.lines(), std::vector<std::string>{"SocketException: Failed to bind socket"});
}

TEST_F(DedicatedServer, IPv6ServerWithIPv6DisabledRefusesToListen)
{
	conf.set("bind_address", "");
	conf.set("ipv6_server", "true");
	conf.set("enable_ipv6", "false");
	vxtest::LogCapture errors(LL_ERROR);
	EXPECT_FALSE(run_dedicated_server(params, cmd));
	EXPECT_EQ(errors.lines(), std::vector<std::string>{
			"Unable to listen on :: because IPv6 is disabled"});
}

TEST_F(DedicatedServer, UnresolvableBindAddressStopsBeforeAnySocket)
{
	conf.set("bind_address", "no..such..host");
	// Only the one line: no server was built on the (unusable) world.
	vxtest::LogCapture errors(LL_ERROR);
	vxtest::LogCapture warnings(LL_WARNING);
	EXPECT_FALSE(run_dedicated_server(params, cmd));
	ASSERT_EQ(errors.lines().size(), 1u);
	EXPECT_EQ(errors.lines()[0].rfind("Resolving bind address \"no..such..host\" failed: ", 0),
			0u)
			<< errors.lines()[0];
	EXPECT_TRUE(warnings.lines().empty());
}

TEST_F(DedicatedServer, BindsThenBuildsTheServerOnTheWorld)
{
	struct Case
	{
		const char *name;
		const char *bind_address;
		bool ipv6_server, enable_ipv6;
		const char *expected; // regular expression over the child's stderr
	} cases[] = {
		{"loopback", "127.0.0.1", false, true, "(ServerError|ModError): "},
		// An IPv4 bind address wins over ipv6_server; no IPv6 check then.
		{"IPv4 address on an IPv6 server", "0.0.0.0", true, false,
			"(ServerError|ModError): "},
	};
	// A world that cannot be made: its parent is a file.
	ASSERT_TRUE(fs::safeWriteToFile(user.path() + "/file", ""));
	params.world_path = user.path() + "/file/world";
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		conf.set("bind_address", c.bind_address);
		conf.set("ipv6_server", c.ipv6_server ? "true" : "false");
		conf.set("enable_ipv6", c.enable_ipv6 ? "true" : "false");
		params.udp_port = 0;
		EXPECT_EXIT(run(params, cmd), ::testing::ExitedWithCode(2), c.expected);
	}
}

TEST_F(DedicatedServer, DatabaseToolsComeFirst)
{
	cmd.set("migrate", "leveldb");
	cmd.set("recompress", "true");
	// Only the map migration runs, and finds no world here.
	EXPECT_EXIT(run(params, cmd), ::testing::ExitedWithCode(2), "Cannot read world.zm!");
}
