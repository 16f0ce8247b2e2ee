// The game's sound against the real program: `voxara --server` on our game
// with a world mod that, when the player joins, plays a positional sound and
// a looped sound it keeps a handle to, then stops the second. The client
// plays them through the game's sound manager on OpenAL Soft's wave writer;
// the file shows both sounds and the stop, and the client's sound tables are
// empty once the sounds are gone.
//
// OpenAL Soft reads its configuration once per process: the test runs in a
// process of its own, and a wave writer it chose never reaches another test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <thread>

#include "base/crypto/srp.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/game/game_sound.h"
#include "client/sound/sound_singleton.h"
#include "net/protocol/networkpacket.h"
#include "net/protocol/toclient.h"
#include "net/transport/socket.h"
#include "tests/support/alone_in_process.h"
#include "tests/support/background_process.h"
#include "tests/support/global_settings.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_gamedef.h"
#include "tests/support/wait.h"

using namespace vxtest;

namespace
{

bool g_sound_live_accepted = false;

void sound_live_srp_s_b(Client &client, NetworkPacket *pkt)
{
	std::string salt, bytes_B;
	*pkt >> salt >> bytes_B;
	unsigned char *bytes_M = nullptr;
	size_t len_M = 0;
	srp_user_process_challenge((SRPUser *)client.getAuthData(),
			(const unsigned char *)salt.data(), salt.size(),
			(const unsigned char *)bytes_B.data(), bytes_B.size(), &bytes_M, &len_M);
	ASSERT_NE(bytes_M, nullptr);
	client.sendSrpBytesM(std::string((const char *)bytes_M, len_M));
}

void sound_live_auth_accept(Client &client, NetworkPacket *pkt)
{
	client.deleteAuthData();
	client.setState(LC_Init);
	client.sendInit2("");
	g_sound_live_accepted = true;
}

u16 sound_live_port()
{
	sockets_init();
	UDPSocket probe;
	probe.Bind(Address(127, 0, 0, 1, 0));
	return probe.GetLocalAddress().getPort();
}

bool sound_live_log_holds(const std::string &path, const std::string &text)
{
	std::string content;
	return fs::ReadFile(path, content) && content.find(text) != std::string::npos;
}

// RMS amplitude of length seconds of the file from `from`.
double sound_live_rms(const std::string &wav, double from, double length)
{
	ProcessResult r = run_process("/usr/bin/sox",
			{wav, "-n", "trim", std::to_string(from), std::to_string(length), "stat"});
	EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
	std::istringstream lines(r.err);
	for (std::string line; std::getline(lines, line);)
		if (line.rfind("RMS     amplitude", 0) == 0)
			return std::stod(line.substr(line.find(':') + 1));
	ADD_FAILURE() << r.err;
	return 0.0;
}

const char *k_sound_live_mod = R"(
core.register_on_joinplayer(function(player)
	local name = player:get_player_name()
	core.after(0.5, function()
		-- At the listener, which nothing moves from the origin here.
		core.sound_play("live_beep", {pos = {x = 0, y = 0, z = 0}, to_player = name,
				max_hear_distance = 1000})
		local hum = core.sound_play("live_hum", {to_player = name, loop = true})
		core.after(1.5, function()
			core.sound_stop(hum)
			core.log("action", "live sound mod: hum stopped")
		end)
	end)
end)
)";

} // namespace

TEST(GameSoundLive, ServerSoundsPlayAndStopThroughTheGamesSoundManager)
{
	if (!alone_in_this_process())
		return;
	GlobalSettings settings;
	TempDir audio;
	const std::string wav = audio.file("heard.wav");
	const std::string conf = audio.file("alsoft.conf");
	write_file(conf, "[general]\ndrivers=wave\nchannels=mono\nsample-type=int16\nfrequency=44100\n"
			"[wave]\nfile=" + wav + "\n");
	const ScopedEnv drivers("ALSOFT_DRIVERS", nullptr);
	const ScopedEnv alsoft_conf("ALSOFT_CONF", conf);
	g_sound_manager_singleton = createSoundManagerSingleton();
	ASSERT_TRUE(g_sound_manager_singleton) << "no wave writer device";

	const std::string saved_share = porting::path_share;
	porting::path_share = source_dir();
	TempDir server_user;
	server_user.write("worlds/w/world.zm", "gameid = stonefield\nbackend = sqlite3\n"
			"player_backend = sqlite3\nauth_backend = sqlite3\n"
			"mod_storage_backend = sqlite3\n");
	const std::string mod = "worlds/w/worldmods/live_sound/";
	server_user.write(mod + "mod.conf", "name = live_sound\n");
	server_user.write(mod + "init.lua", k_sound_live_mod);
	fs::CreateAllDirs(server_user.file(mod + "sounds"));
	for (auto [name, seconds, freq] : {std::tuple{"live_beep", "0.3", "880"}, std::tuple{"live_hum", "1", "440"}}) {
		const ProcessResult made = run_process("/usr/bin/sox",
				{"-n", "-r", "44100", "-c", "1", server_user.file(mod + "sounds/" + name + ".ogg"),
						"synth", seconds, "sine", freq, "vol", "0.25"});
		ASSERT_TRUE(made.exited && made.exit_status == 0) << made.err;
	}
	server_user.write("test.conf", "bind_address = 127.0.0.1\nmg_name = flat\n");
	const std::string log = server_user.path() + "/debug.txt";
	const u16 port = sound_live_port();
	ProcessOptions opts;
	opts.env = {{"VOXARA_USER_PATH", server_user.path()}, {"HOME", server_user.path()},
			{"LOG_TIMESTAMP", "none"}};
	BackgroundProcess server(voxara_path(),
			{"--server", "--gameid", "stonefield", "--world", server_user.path() + "/worlds/w",
					"--port", std::to_string(port), "--config", server_user.path() + "/test.conf"},
			opts);
	ASSERT_TRUE(wait_until([&] {
		return sound_live_log_holds(log, "listening on 127.0.0.1:" + std::to_string(port));
	}, k_patience, std::chrono::milliseconds(50)));

	TempDir client_user;
	const std::string saved_user = porting::path_user;
	const std::string saved_cache = porting::path_cache;
	porting::path_user = client_user.path();
	porting::path_cache = client_user.path() + "/cache";
	TestGameDef game(TestGameDef::CLIENT);
	{
		GameSound game_sound;
		ASSERT_TRUE(game_sound.audible());
		ToClientCommandEntry table[TOCLIENT_NUM_COMMANDS];
		for (u16 i = 0; i < TOCLIENT_NUM_COMMANDS; i++)
			table[i] = toClientCommandTable[i];
		table[TOCLIENT_SRP_BYTES_S_B].handler = &sound_live_srp_s_b;
		table[TOCLIENT_AUTH_ACCEPT].handler = &sound_live_auth_accept;
		g_sound_live_accepted = false;

		ClientParts parts;
		parts.command_table = table;
		parts.sound = game_sound.sound();
		parts.events = game_sound.events();
		Client client("listener", "pw", game.idef(), game.ndef(), std::move(parts));
		game_sound.startSoundMaker(game.ndef());
		client.connect(Address(127, 0, 0, 1, port), "127.0.0.1");

		auto frame_until = [&](const std::function<bool()> &done) {
			return wait_until([&] {
				std::this_thread::sleep_for(std::chrono::milliseconds(10));
				client.step(0.01f);
				game_sound.step(0.01f, true, false, SoundSpec());
				return done();
			}, std::chrono::seconds(20), std::chrono::milliseconds(0));
		};
		ASSERT_TRUE(frame_until([&] { return g_sound_live_accepted; }));
		// Until the game's content step exists, the test says ready once
		// definitions and media (the sounds among them) are in.
		ASSERT_TRUE(frame_until([&] {
			return client.nodedefReceived() && client.itemdefReceived() &&
					client.getMediaDownloader() == nullptr;
		}));
		client.sendReady();
		client.setState(LC_Ready);
		ASSERT_TRUE(frame_until([&] { return client.m_sounds_server_to_client.size() == 2; }))
				<< "the two sounds never arrived; server log:\n" << [&] {
					std::string content;
					fs::ReadFile(log, content);
					return content.substr(content.size() > 3000 ? content.size() - 3000 : 0);
				}();
		ASSERT_TRUE(frame_until([&] { return sound_live_log_holds(log, "live sound mod: hum stopped"); }));
		// The stop and the beep's end come back from the sound thread.
		ASSERT_TRUE(frame_until([&] {
			return client.m_sounds_server_to_client.empty() && client.m_sounds_client_to_server.empty();
		}));
		// Some silence after the stop for the file to show.
		const auto quiet_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
		frame_until([&] { return std::chrono::steady_clock::now() > quiet_until; });
		client.Stop();
	}
	g_sound_manager_singleton.reset();

	porting::path_user = saved_user;
	porting::path_cache = saved_cache;
	porting::path_share = saved_share;
	server.terminate();
	server.wait(10);

	ProcessResult levels = run_process("/usr/bin/python3", {source_dir() + "/tests/tools/wav_levels.py", wav});
	ASSERT_TRUE(levels.exited && levels.exit_status == 0) << levels.err;
	std::map<std::string, double> heard;
	std::istringstream in(levels.out);
	for (std::string kv; in >> kv;)
		heard[kv.substr(0, kv.find('='))] = std::stod(kv.substr(kv.find('=') + 1));
	const double start = heard["active_start"];
	// The hum lasts until the stop, 1.5 s after both began. Never less; a
	// loaded machine delays the server's step and the stop's way back by
	// a few hundred milliseconds (1.86 s seen at a load of 15 on 8 cores).
	EXPECT_GE(heard["active_seconds"], 1.5 - 0.25) << levels.out;
	EXPECT_LE(heard["active_seconds"], 1.5 + 0.75) << levels.out;
	EXPECT_GT(heard["seconds"], start + heard["active_seconds"] + 0.3) << "no silence after the stop";
	// The beep sounds over the hum's start only: two tones of equal level
	// make the RMS √2 times that of one.
	const double with_beep = sound_live_rms(wav, start + 0.05, 0.15);
	const double hum_alone = sound_live_rms(wav, start + 0.7, 0.5);
	EXPECT_GT(hum_alone, 0.01);
	EXPECT_GT(with_beep, 1.25 * hum_alone) << with_beep << " " << hum_alone;
}
