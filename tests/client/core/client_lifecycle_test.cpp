// Construction, Stop and deletion: threads joined, databases closed and
// unlocked, the transport's callbacks, and a real connection over loopback.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sqlite3.h>

#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "client/core/client.h"
#include "storage/database.h"
#include "net/protocol/toclient.h"
#include "net/protocol/toserver.h"
#include "tests/support/client_fixture.h"
#include "tests/support/scripted_server.h"
#include "tests/support/wait.h"

using namespace vxtest;

namespace
{

int thread_count()
{
	int n = 0;
	DIR *d = opendir("/proc/self/task");
	while (dirent *e = readdir(d))
		if (e->d_name[0] != '.')
			n++;
	closedir(d);
	return n;
}

// True when a writer can take the database's lock at once.
bool writable_now(const std::string &path)
{
	sqlite3 *db = nullptr;
	if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
		sqlite3_close(db);
		return false;
	}
	const bool ok = sqlite3_exec(db, "BEGIN IMMEDIATE; ROLLBACK;", nullptr, nullptr,
			nullptr) == SQLITE_OK;
	sqlite3_close(db);
	return ok;
}

} // namespace

TEST(ClientLifecycle, StopAndDeletionJoinEveryThreadAndReleaseTheDatabases)
{
	ClientFixture f;
	g_settings->set("enable_local_map_saving", "true");
	const int before = thread_count();
	auto client = std::make_unique<Client>("singleplayer", "", f.game.idef(), f.game.ndef(),
			ClientParts{});
	// A real connection with its two threads; nobody answers.
	client->connect(Address(127, 0, 0, 1, 1), "127.0.0.1");
	client->getMeshUpdateManager().start();
	EXPECT_GT(thread_count(), before);
	EXPECT_FALSE(client->isShutdown());

	const std::string mod_db = f.user.path() + "/client/mod_storage.sqlite";
	const std::string map_db = f.user.path() + "/worlds/server_127.0.0.1_1/map.sqlite";
	client->getModStorageDatabase()->setModEntry("m", "k", "v");
	EXPECT_FALSE(writable_now(mod_db));

	client->Stop();
	EXPECT_TRUE(client->isShutdown());
	// Stop commits and closes the local map copy at once.
	EXPECT_TRUE(writable_now(map_db));
	client.reset();
	EXPECT_TRUE(writable_now(mod_db));
	EXPECT_EQ(thread_count(), before);
}

TEST(ClientLifecycle, ANeverConnectedClientIsShutDownAndDeletesCleanly)
{
	ClientFixture f;
	auto client = f.makeClient();
	// No mesh worker runs before the content is complete.
	EXPECT_TRUE(client->isShutdown());
	EXPECT_TRUE(client->getMods().empty());
	EXPECT_EQ(client->getModSpec("anything"), nullptr);
	client.reset();
	EXPECT_EQ(f.wire, nullptr);
}

TEST(ClientLifecycle, LostServerBecomesAnAccessDenialWithItsReason)
{
	struct Case
	{
		bool timeout;
		const char *earlier_reason;
		const char *reason;
	};
	ClientFixture f;
	auto client = f.connectedClient();
	con::IPeer server(PEER_ID_SERVER);
	client->deletingPeer(&server, false);
	EXPECT_TRUE(client->accessDenied());
	EXPECT_EQ(client->accessDeniedReason(), "Connection aborted (protocol error?).");
	client->deletingPeer(&server, true);
	EXPECT_EQ(client->accessDeniedReason(), "Connection timed out.");
	// A second connect while the handshake has not advanced starts afresh.
	client->connect(Address(127, 0, 0, 1, 30001), "127.0.0.1");
	EXPECT_FALSE(client->accessDenied());
	EXPECT_EQ(client->accessDeniedReason(), "");
}

TEST(ClientLifecycle, LocalMapFolderReplacesColonsUnlessTheFolderExists)
{
	for (bool exists : {false, true}) {
		ClientFixture f;
		g_settings->set("enable_local_map_saving", "true");
		if (exists) {
			ASSERT_TRUE(fs::CreateAllDirs(f.user.path() + "/worlds/server_::1_30000"));
		}
		auto client = f.makeClient();
		IPv6AddressBytes loopback;
		loopback.bytes[15] = 1;
		client->connect(Address(&loopback, 30000), "::1");
		const std::string folder = f.user.path() +
				(exists ? "/worlds/server_::1_30000" : "/worlds/server___1_30000");
		EXPECT_TRUE(fs::PathExists(folder + "/map.sqlite")) << folder;
	}
}

// Over real loopback UDP: the greeting reaches a server, whose hello
// reaches the hello handler.
TEST(ClientLifecycle, GreetingAndHelloOverLoopback)
{
	ClientFixture f;
	ScriptedServer server;
	ClientParts parts;
	parts.command_table = f.table.entries;
	parts.make_connection = nullptr;
	auto client = std::make_unique<Client>("singleplayer", "", f.game.idef(), f.game.ndef(),
			std::move(parts));
	client->connect(Address(127, 0, 0, 1, server.port()), "127.0.0.1");
	ASSERT_TRUE(wait_until([&] {
		client->step(0.2f);
		server.receiveFor(5);
		return !server.receivedOf(TOSERVER_INIT).empty();
	}));
	const auto init = server.receivedOf(TOSERVER_INIT)[0];
	server.send(init.peer, TOCLIENT_HELLO, std::string("\x1d\0\0\0\0\0\0\0\x2e", 9));
	ASSERT_TRUE(wait_until([&] {
		client->step(0.01f);
		return !f.table.seen.empty();
	}));
	EXPECT_EQ(f.table.seen[0].command, TOCLIENT_HELLO);
	EXPECT_EQ(f.table.seen[0].payload.size(), 9u);
	client->Stop();
}
