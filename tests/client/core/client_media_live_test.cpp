// Media against the real program, `voxara --server` on our game with a world
// mod that pushes a model to every joining player: the join-time media come
// over the connection into the cache, the pushed file is fetched, loaded,
// cached under its sha1sum name and confirmed to the server; a second player
// joining later takes everything from the cache without a transfer. The
// login answers are read by small stand-ins until the client's own login
// handlers exist; the media handlers are the client's own.
#include <gtest/gtest.h>

#include <thread>

#include "base/crypto/srp.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/core/client_media_download.h"
#include "client/core/client_services.h"
#include "net/protocol/toclient.h"
#include "net/transport/socket.h"
#include "tests/support/global_settings.h"
#include "tests/support/live_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/srp_login_stand_ins.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_gamedef.h"
#include "tests/support/wait.h"

using namespace vxtest;

namespace
{

const char k_push_probe_mod[] = R"(
local path = core.get_modpath("push_probe") .. "/pushed_model.obj"
core.register_on_joinplayer(function(player)
	local name = player:get_player_name()
	core.dynamic_add_media({filepath = path, to_player = name}, function(who)
		core.log("action", "push_probe confirmed by " .. who)
	end)
end)
)";

const char k_pushed_model[] = "o pushed\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

// Takes every image and font: the texture source and font engine stand-in.
class MediaLiveSinks : public ClientMediaSinks
{
public:
	bool insertSourceImage(const std::string &, engine::video::IImage *) override { return true; }
	void setMediaFont(const std::string &, std::string_view) override {}
};

// One player's session up to the confirmed push.
void media_live_join(const LiveServer &server, const std::string &name, TestGameDef &game)
{
	ToClientCommandEntry table[TOCLIENT_NUM_COMMANDS];
	for (u16 i = 0; i < TOCLIENT_NUM_COMMANDS; i++)
		table[i] = toClientCommandTable[i];
	SrpLoginStandIns::install(table);

	MediaLiveSinks sinks;
	ClientParts parts;
	parts.command_table = table;
	parts.media = &sinks;
	Client client(name.c_str(), "pw", game.idef(), game.ndef(), std::move(parts));
	client.connect(server.address(), "127.0.0.1");
	auto step_until = [&](const std::function<bool()> &done) {
		return wait_until([&] {
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
			client.step(0.01f);
			return done();
		}, k_patience, std::chrono::milliseconds(0));
	};

	ASSERT_TRUE(step_until([&] { return SrpLoginStandIns::accepted(); }));
	// The join-time media: announced, fetched, and the downloader let go.
	ASSERT_TRUE(step_until([&] { return client.getMediaDownloader() == nullptr; }));
	client.sendReady();
	client.setState(LC_Ready);

	ASSERT_TRUE(step_until([&] {
		return server.logHolds("push_probe confirmed by " + name);
	})) << "the push was not confirmed";
	bool found = false;
	client.getMesh("pushed_model.obj", &found);
	EXPECT_TRUE(found);
	EXPECT_TRUE(client.m_pending_media_downloads.empty());
	client.Stop();
}

} // namespace

TEST(ClientMediaLive, PushedFileIsLoadedCachedConfirmedAndLaterTakenFromTheCache)
{
	LiveServer server;
	server.addWorldMod("push_probe", k_push_probe_mod);
	const std::string pushed_path = LiveServer::modFolder("push_probe") + "/pushed_model.obj";
	server.user.write(pushed_path, k_pushed_model);
	ASSERT_TRUE(server.startWorld("mg_name = flat\n"));

	GlobalSettings settings;
	TempDir client_user;
	const std::string saved_user = porting::path_user;
	const std::string saved_cache = porting::path_cache;
	porting::path_user = client_user.path();
	porting::path_cache = client_user.path() + "/cache";
	TestGameDef game(TestGameDef::CLIENT);

	const ProcessResult sum = run_process("/usr/bin/sha1sum",
			{server.user.file(pushed_path)});
	ASSERT_TRUE(sum.exited && sum.exit_status == 0);
	const std::string cache_name = sum.out.substr(0, 40);

	{
		SCOPED_TRACE("first player: everything over the connection");
		LogCapture info(LL_INFO);
		media_live_join(server, "first", game);
		EXPECT_TRUE(info.contains("Client: Sending media request list to server"));
		std::string cached;
		ASSERT_TRUE(fs::ReadFile(getMediaCacheDir() + "/" + cache_name, cached));
		EXPECT_EQ(cached, k_pushed_model);
	}
	{
		SCOPED_TRACE("second player: everything from the cache");
		LogCapture info(LL_INFO);
		LogCapture verbose(LL_VERBOSE);
		media_live_join(server, "second", game);
		EXPECT_FALSE(info.contains("Client: Sending media request list to server"));
		EXPECT_TRUE(verbose.contains("Client: Loaded cached media: " + cache_name +
				" \"pushed_model.obj\""));
	}

	porting::path_user = saved_user;
	porting::path_cache = saved_cache;
}
