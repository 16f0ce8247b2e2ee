// The bodies of the helper threads that start and stop a game's own server:
// a real server of our game with a mod of media files, the real media cache.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "client/core/file_cache.h"
#include "client/game/game_helpers.h"
#include "client/game/local_server.h"
#include "server/core/server.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/server_fakes.h"
#include "tests/support/temp_dir.h"

using namespace vxtest;

namespace
{

// What sha1sum says of the file: the name the cache must use.
std::string sha1sum_of(const std::string &path)
{
	FILE *pipe = popen(("sha1sum '" + path + "'").c_str(), "r");
	if (!pipe)
		return "";
	char digits[41] = {};
	const size_t got = fread(digits, 1, 40, pipe);
	pclose(pipe);
	return std::string(digits, got);
}

class LocalServerBodies : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_old_user = porting::path_user;
		m_old_share = porting::path_share;
		porting::path_user = user.path();
		porting::path_share = VX_SOURCE_DIR;
		g_settings->set("mg_name", "singlenode");
		user.write("worlds/w/world.zm", "gameid = stonefield\nbackend = sqlite3\n"
				"player_backend = sqlite3\nauth_backend = sqlite3\n"
				"mod_storage_backend = sqlite3\n");
		user.write("worlds/w/worldmods/media_probe/mod.conf", "name = media_probe\n");
		user.write("worlds/w/worldmods/media_probe/init.lua", "");
		for (const char *name : {"probe_a.png", "probe_b.ogg", "probe_c.obj"}) {
			const std::string rel = std::string("worlds/w/worldmods/media_probe/media/") + name;
			user.write(rel, std::string("bytes of ") + name);
			probe_files.push_back(user.file(rel));
		}
	}
	void TearDown() override
	{
		stop_local_server(server);
		porting::path_user = m_old_user;
		porting::path_share = m_old_share;
	}

	void construct(const std::string &init_lua = "")
	{
		if (!init_lua.empty())
			user.write("worlds/w/worldmods/media_probe/init.lua", init_lua);
		const std::string game = std::string(VX_SOURCE_DIR) + "/games/stonefield";
		server = new Server(user.file("worlds/w"),
				SubgameSpec("stonefield", game, game + "/mods"), false,
				bound_local_socket(), false);
	}

	GlobalSettings settings;
	TempDir user;
	TempDir cache_dir;
	std::vector<std::string> probe_files;
	Server *server = nullptr;

private:
	std::string m_old_user;
	std::string m_old_share;
};

} // namespace

TEST_F(LocalServerBodies, StartCopiesAnnouncedMediaOnceUnderTheirDigests)
{
	construct();
	FileCache cache(cache_dir.file("media"));
	LogCapture info(LL_INFO);
	size_t copied = 0;
	std::unique_ptr<LambdaThread> thread = runInThread(
			[&] { copied = start_local_server(*server, cache); }, "ServerStart");
	thread->wait();
	ASSERT_NO_THROW(thread->rethrow());

	const size_t announced = server->getMediaList().size();
	EXPECT_GE(announced, probe_files.size());
	EXPECT_EQ(copied, announced);
	for (const std::string &path : probe_files) {
		const std::string name = sha1sum_of(path);
		ASSERT_EQ(name.size(), 40u) << path;
		std::string cached;
		EXPECT_TRUE(fs::ReadFile(cache.getDir() + "/" + name, cached)) << path;
		std::string original;
		fs::ReadFile(path, original);
		EXPECT_EQ(cached, original);
	}
	EXPECT_EQ(info.count("Copied " + std::to_string(announced) +
					" files directly from server to client cache"), 1u);

	// A second game over the same cache copies nothing: it has them all.
	stop_local_server(server);
	construct();
	EXPECT_EQ(start_local_server(*server, cache), 0u);
	EXPECT_EQ(info.count("Copied 0 files directly from server to client cache"), 1u);
}

TEST_F(LocalServerBodies, FailedStartCopiesNothingAndTheErrorReachesTheWaiter)
{
	construct("error(\"media_probe refuses to load\")");
	FileCache cache(cache_dir.file("media"));
	LogCapture info(LL_INFO);
	std::unique_ptr<LambdaThread> thread = runInThread(
			[&] { start_local_server(*server, cache); }, "ServerStart");
	thread->wait();
	std::string caught;
	try {
		thread->rethrow();
	} catch (const ModError &e) {
		caught = e.what();
	} catch (const BaseException &e) {
		caught = std::string("other: ") + e.what();
	}
	EXPECT_NE(caught.find("media_probe refuses to load"), std::string::npos) << caught;
	EXPECT_EQ(info.count("Copied"), 0u);
	EXPECT_FALSE(fs::PathExists(cache.getDir()));
}

TEST_F(LocalServerBodies, StopDeletesTheServerOrOnlyClearsThePointer)
{
	construct();
	FileCache cache(cache_dir.file("media"));
	start_local_server(*server, cache);
	LogCapture lines(LL_INFO);
	std::unique_ptr<LambdaThread> thread = runInThread([&] { stop_local_server(server); }, "ServerStop");
	thread->wait();
	EXPECT_NO_THROW(thread->rethrow());
	EXPECT_EQ(server, nullptr);
	EXPECT_GT(lines.lines().size(), 0u);
	EXPECT_TRUE(fs::PathExists(user.file("worlds/w/map.sqlite")));

	// No server: only the pointer is cleared, nothing thrown.
	thread = runInThread([&] { stop_local_server(server); }, "ServerStop");
	thread->wait();
	EXPECT_NO_THROW(thread->rethrow());
	EXPECT_EQ(server, nullptr);
}

// A cache that cannot be written: every file logged, none counted, and the
// server started all the same.
TEST_F(LocalServerBodies, UnwritableCacheCountsNothingAndStillStarts)
{
	construct();
	// A plain file where the cache folder should be.
	cache_dir.write("media", "not a folder");
	FileCache cache(cache_dir.file("media"));
	LogCapture warnings(LL_WARNING);
	LogCapture info(LL_INFO);
	EXPECT_EQ(start_local_server(*server, cache), 0u);
	EXPECT_GE(warnings.count("could not be written"), probe_files.size());
	EXPECT_EQ(info.count("Copied 0 files directly from server to client cache"), 1u);
	EXPECT_NE(server->getConnection(), nullptr);
}
