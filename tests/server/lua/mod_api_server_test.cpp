// The server functions of the Lua API on a real server of our game with
// players joined at 127.0.0.1 and ::1: registration in the server and async
// states, mods and folders, chat, player information, bans and kicks,
// removal from the player store, media pushed at run time, sounds,
// shutdown requests and the files mods register for other states.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/system/filesys.h"
#include "base/text/string.h"
#include "net/protocol/modchannels.h"
#include "net/protocol/networkprotocol.h"
#include "server/clients/banmanager.h"
#include "storage/database.h"
#include "tests/server/lua/object_ref_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"

using namespace vxtest;

namespace
{

const char *const SERVER_NAMES[] = {"request_shutdown", "get_server_status",
	"get_server_uptime", "get_server_max_lag", "get_mod_data_path", "get_worldpath",
	"is_singleplayer", "get_current_modname", "get_modpath", "get_modnames", "get_game_info",
	"print", "chat_send_all", "chat_send_player", "show_formspec", "sound_play", "sound_stop",
	"sound_fade", "dynamic_add_media", "get_player_information",
	"get_player_window_information", "get_player_privs", "get_player_ip", "get_ban_list",
	"get_ban_description", "ban_player", "disconnect_player", "remove_player",
	"unban_player_or_ip", "notify_authentication_modified", "register_async_dofile",
	"serialize_roundtrip", "register_mapgen_script"};

const char *const ASYNC_NAMES = "get_worldpath get_current_modname get_game_info get_modnames "
								"get_modpath is_singleplayer";

std::string lua_name_list()
{
	std::string list = "{";
	for (const char *name : SERVER_NAMES)
		list += std::string("'") + name + "',";
	return list + "}";
}

std::string read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

// The message text of a TOCLIENT_CHAT_MESSAGE payload (ASCII texts only).
std::string server_chat_text(const std::string &payload)
{
	size_t at = 2;
	auto wide = [&]() {
		const size_t units = ((u8)payload[at] << 8) | (u8)payload[at + 1];
		std::string out;
		for (size_t i = 0; i < units; i++)
			out.push_back(payload[at + 3 + 2 * i]);
		at += 2 + 2 * units;
		return out;
	};
	wide(); // sender
	return wide();
}

Address ipv6_loopback(u16 port)
{
	IPv6AddressBytes bytes;
	bytes.bytes[15] = 1;
	return Address(&bytes, port);
}

class ModApiServerTest : public ::testing::Test
{
protected:
	void start()
	{
		s.start();
		con = dynamic_cast<ScriptedConnection *>(s.server->getConnection());
		ASSERT_NE(con, nullptr);
	}

	// A joined player at the address, in the game.
	PlayerSAO *join(session_t peer, const std::string &name, const Address &addr)
	{
		PlayerSAO *sao = s.join(peer, name);
		s.clients->clients[peer]->setAddress(addr);
		s.clients->clients[peer]->state = CS_Active;
		return sao;
	}

	std::vector<std::string> chatTo(session_t peer)
	{
		std::vector<std::string> out;
		for (const std::string &p : s.sent(peer, TOCLIENT_CHAT_MESSAGE))
			out.push_back(server_chat_text(p));
		return out;
	}

	ObjectRefServer s;
	ScriptedConnection *con = nullptr;
};

TEST_F(ModApiServerTest, ServerStateHasAllNamesAsyncWorkersOnlyTheSix)
{
	start();
	s.run("names = " + lua_name_list());
	EXPECT_EQ(s.eval("#names"), "33");
	EXPECT_EQ(s.eval("(function() for _, n in ipairs(names) do "
					 "if type(core[n]) ~= 'function' then return n end end "
					 "return 'all' end)()"),
			"all");

	s.run("core.handle_async(function(list) "
		  "  local found = {} "
		  "  for _, n in ipairs(list) do if core[n] ~= nil then found[#found + 1] = n end end "
		  "  table.sort(found) "
		  "  return table.concat(found, ' '), core.get_worldpath(), core.is_singleplayer(), "
		  "    core.get_game_info().id, #core.get_modnames() "
		  "end, function(found, world, single, game, mods) "
		  "  async_found, async_world, async_single, async_game, async_mods = "
		  "    found, world, single, game, mods "
		  "end, names)");
	wait_for_async(s, "async_found ~= nil");
	std::vector<std::string> expected;
	std::istringstream words(ASYNC_NAMES);
	for (std::string w; words >> w;)
		expected.push_back(w);
	std::sort(expected.begin(), expected.end());
	std::string joined;
	for (const std::string &w : expected)
		joined += (joined.empty() ? "" : " ") + w;
	EXPECT_EQ(s.eval("async_found"), joined);
	EXPECT_EQ(s.eval("async_world"), s.server->getWorldPath());
	EXPECT_EQ(s.eval("async_single"), "false");
	EXPECT_EQ(s.eval("async_game"), "stonefield");
	EXPECT_EQ(s.eval("async_mods == #core.get_modnames()"), "true");
}

TEST_F(ModApiServerTest, ModNamesPathsGameAndModDataFolder)
{
	s.addWorldMod("alpha", "zeta",
			"alpha_data = core.get_mod_data_path() "
			"alpha_name = core.get_current_modname()");
	s.addWorldMod("zeta", "");
	start();

	// Byte order: every upper-case letter before every lower-case one.
	s.run("sorted, loaded = core.get_modnames(), core.get_modnames(true) "
		  "function index(t, v) for i, x in ipairs(t) do if x == v then return i end end end "
		  "ok_sorted = true for i = 2, #sorted do "
		  "  if not (sorted[i - 1] < sorted[i]) then ok_sorted = false end end");
	EXPECT_EQ(s.eval("ok_sorted"), "true");
	EXPECT_EQ(s.eval("index(sorted, 'alpha') < index(sorted, 'zeta')"), "true");
	EXPECT_EQ(s.eval("index(loaded, 'zeta') < index(loaded, 'alpha')"), "true");
	EXPECT_EQ(s.eval("#sorted == #loaded"), "true");
	EXPECT_EQ(s.eval("core.get_modnames(false)[1] == sorted[1]"), "true");

	EXPECT_EQ(s.eval("core.get_modpath('alpha')"), s.worldPath() + "/worldmods/alpha");
	EXPECT_EQ(s.eval("core.get_modpath('nope') == nil"), "true");
	EXPECT_EQ(s.eval("core.get_worldpath()"), s.server->getWorldPath());
	EXPECT_EQ(s.eval("core.is_singleplayer()"), "false");
	EXPECT_EQ(s.eval("alpha_name"), "alpha");
	EXPECT_EQ(s.eval("core.get_game_info().id .. '|' .. core.get_game_info().path"),
			"stonefield|" + std::string(VX_SOURCE_DIR) + "/games/stonefield");

	const std::string data = s.server->getModDataPath() + "/alpha";
	EXPECT_EQ(s.eval("alpha_data"), data);
	EXPECT_TRUE(fs::IsDir(data));
	// No mod is current now: nothing returned, nothing made.
	const std::vector<fs::DirListNode> before = fs::GetDirListing(s.server->getModDataPath());
	EXPECT_EQ(s.eval("select('#', core.get_mod_data_path())"), "0");
	EXPECT_EQ(fs::GetDirListing(s.server->getModDataPath()).size(), before.size());
	EXPECT_EQ(s.eval("core.get_current_modname()"), "nil");
}

// Files mods register for the async workers and the map generator states:
// kept in order per mod, refused outside mod loading, and loaded by new
// workers.
TEST_F(ModApiServerTest, RegisteredAsyncFilesAreLoadedByWorkers)
{
	s.user.write("worlds/w/worldmods/alpha/work.lua",
			"local loaded_as = core.get_current_modname() "
			"function alpha_work() return 'from ' .. loaded_as end");
	s.addWorldMod("alpha",
			"local dir = core.get_modpath('alpha') "
			"assert(core.register_async_dofile(dir .. '/work.lua') == true) "
			"core.register_mapgen_script(dir .. '/gen1.lua') "
			"core.register_mapgen_script(dir .. '/gen2.lua') "
			"core.register_mapgen_script(dir .. '/gen1.lua')");
	start();
	const std::string dir = s.worldPath() + "/worldmods/alpha";
	const std::vector<MapgenScript> expected = {{"alpha", dir + "/gen1.lua"},
		{"alpha", dir + "/gen2.lua"}, {"alpha", dir + "/gen1.lua"}};
	EXPECT_EQ(s.server->getMapgenScripts(), expected);
	const auto async_files = s.server->getAsyncModFiles();
	ASSERT_EQ(async_files.size(), 1u);
	EXPECT_EQ(async_files[0], std::make_pair(std::string("alpha"), dir + "/work.lua"));

	s.run("core.handle_async(function() return alpha_work() end, "
		  "function(v) worked = v end)");
	wait_for_async(s, "worked ~= nil");
	EXPECT_EQ(s.eval("worked"), "from alpha");

	for (const char *fn : {"register_async_dofile", "register_mapgen_script"}) {
		const std::string err = s.errorOf(std::string("core.") + fn + "('" + dir + "/x.lua')");
		EXPECT_NE(err.find("cannot determine mod name"), std::string::npos) << fn << err;
	}
	EXPECT_EQ(s.server->getMapgenScripts().size(), 3u);
	// A path outside every readable folder.
	const std::string blocked = s.errorOf("core.register_async_dofile('/etc/passwd')");
	EXPECT_NE(blocked.find("Mod security: Blocked attempted read from /etc/passwd"),
			std::string::npos)
			<< blocked;
}

TEST_F(ModApiServerTest, SerializeRoundtripGivesAnEqualDistinctTable)
{
	start();
	s.run("t = {1, 'two', {a = 3, b = {true}}, x = 1.5} r = core.serialize_roundtrip(t)");
	EXPECT_EQ(s.eval("r ~= t and r[3] ~= t[3] and r[3].b ~= t[3].b"), "true");
	EXPECT_EQ(s.eval("r[1] .. r[2] .. r[3].a .. tostring(r[3].b[1]) .. r.x"), "1two3true1.5");
	EXPECT_EQ(s.eval("core.serialize_roundtrip('s') .. tostring(core.serialize_roundtrip())"),
			"snil");
}

TEST_F(ModApiServerTest, ShutdownRequestsScheduleAnnounceAndCancel)
{
	start();
	join(2, "alice", Address(127, 0, 0, 1, 30001));
	const Server::ShutdownState &state = s.server->getShutdownState();

	s.run("core.request_shutdown('later', true, 90)");
	EXPECT_FALSE(s.server->isShutdownRequested());
	EXPECT_FLOAT_EQ(state.remaining_time, 90.0f);
	EXPECT_EQ(state.message, "later");
	EXPECT_TRUE(state.reconnect);
	ASSERT_FALSE(chatTo(2).empty());
	EXPECT_EQ(chatTo(2).back().rfind("*** Server shutting down in ", 0), 0u) << chatTo(2).back();

	s.run("core.request_shutdown('', false, -1)");
	EXPECT_FALSE(state.isTimerRunning());
	EXPECT_EQ(chatTo(2).back(), "*** Server shutdown canceled.");

	for (const char *bad : {"0/0", "1/0", "-1/0", "1e300"}) {
		const std::string err = s.errorOf(std::string("core.request_shutdown('x', false, ") +
				bad + ")");
		EXPECT_FALSE(err.empty()) << bad;
		EXPECT_FALSE(s.server->isShutdownRequested()) << bad;
	}

	s.run("core.request_shutdown()");
	EXPECT_TRUE(s.server->isShutdownRequested());
	EXPECT_EQ(state.message, "");
	EXPECT_FALSE(state.reconnect);
}

TEST_F(ModApiServerTest, ChatReachesEveryPlayerAndTheConsole)
{
	start();
	join(2, "alice", Address(127, 0, 0, 1, 30001));
	join(3, "bob", Address(127, 0, 0, 1, 30002));
	std::vector<std::string> console;
	Server::ChatHooks hooks;
	hooks.console_line = [&](const std::wstring &, const std::wstring &line) {
		console.push_back(wide_to_utf8(line));
	};
	s.server->setChatHooks(hooks);

	s.run("core.chat_send_all('hello all')");
	EXPECT_EQ(chatTo(2), std::vector<std::string>{"hello all"});
	EXPECT_EQ(chatTo(3), std::vector<std::string>{"hello all"});
	EXPECT_EQ(console, std::vector<std::string>{"hello all"});

	// Printing reaches the console alone.
	s.run("core.print('console only')");
	EXPECT_EQ(console, (std::vector<std::string>{"hello all", "console only"}));
	EXPECT_EQ(chatTo(2).size(), 1u);
	console.pop_back();

	s.run("core.chat_send_player('bob', 'just bob') "
		  "core.chat_send_player('nobody', 'lost') "
		  "core.chat_send_player('bo\\0b', 'lost')");
	EXPECT_EQ(chatTo(2).size(), 1u);
	EXPECT_EQ(chatTo(3).back(), "just bob");
	EXPECT_EQ(console.size(), 1u);

	// Too long for the message: the players hear of the failure instead.
	LogCapture warnings(LL_WARNING);
	s.run("core.chat_send_all(string.rep('x', 70000))");
	ASSERT_EQ(chatTo(2).size(), 2u);
	EXPECT_EQ(chatTo(2).back().rfind("Internal error: ", 0), 0u) << chatTo(2).back();
	EXPECT_EQ(chatTo(3).back(), chatTo(2).back());
	EXPECT_EQ(warnings.count("Exception caught: "), 1u);
	s.run("core.chat_send_player('bob', string.rep('y', 70000))");
	EXPECT_EQ(chatTo(2).size(), 2u);
	EXPECT_EQ(chatTo(3).back().rfind("Internal error: ", 0), 0u);
	EXPECT_EQ(warnings.count("Exception caught: "), 2u);
}

TEST_F(ModApiServerTest, PlayerInformationOverIpv4AndIpv6)
{
	start();
	join(2, "alice", Address(127, 0, 0, 1, 30001));
	join(3, "bob", ipv6_loopback(30002));
	con->peer_stats[2] = {0.01f, 0.2f, 0.05f, 0.001f, 0.02f, 0.005f};
	static_cast<ProtocolClient *>(s.clients->clients[2].get())->lang = "de";
	s.clients->clients[2]->setVersionInfo(5, 9, 1, "5.9.1-test");
	s.clients->clients[2]->addTime(12.7f);
	s.server->getEnv()->getPlayer("alice")->formspec_version = 7;

	s.run("a = core.get_player_information('alice') b = core.get_player_information('bob')");
	const std::string fields = "(function(t) local keys = {} for k in pairs(t) do "
							   "keys[#keys + 1] = k end table.sort(keys) "
							   "return table.concat(keys, ' ') end)";
	EXPECT_EQ(s.eval(fields + "(a)"),
			"address avg_jitter avg_rtt connection_uptime formspec_version ip_version "
			"lang_code max_jitter max_rtt min_jitter min_rtt protocol_version version_string");
	EXPECT_EQ(s.eval("a.address .. ' ' .. a.ip_version .. ' ' .. a.connection_uptime .. ' ' "
					 ".. a.protocol_version .. ' ' .. a.formspec_version .. ' ' .. a.lang_code "
					 ".. ' ' .. a.version_string"),
			"127.0.0.1 4 12 54 7 de 5.9.1-test");
	EXPECT_EQ(s.eval("string.format('%.3f %.3f %.3f %.3f %.3f %.3f', a.min_rtt, a.max_rtt, "
					 "a.avg_rtt, a.min_jitter, a.max_jitter, a.avg_jitter)"),
			"0.010 0.200 0.050 0.001 0.020 0.005");
	// No figures for bob's peer: none of the six, everything else.
	EXPECT_EQ(s.eval(fields + "(b)"),
			"address connection_uptime formspec_version ip_version lang_code protocol_version "
			"version_string");
	EXPECT_EQ(s.eval("b.address .. ' ' .. b.ip_version"), "::1 6");
	EXPECT_EQ(s.eval("core.get_player_ip('alice') .. ' ' .. core.get_player_ip('bob')"),
			"127.0.0.1 ::1");
}

// Names that match no connected player, and a record whose peer is gone.
TEST_F(ModApiServerTest, UnknownNamesAreNotConnected)
{
	start();
	join(2, "alice", Address(127, 0, 0, 1, 30001));
	PlayerSAO *ghost = join(4, "ghost", Address(127, 0, 0, 1, 30004));
	ghost->getPlayer()->setPeerId(PEER_ID_INEXISTENT);

	s.run("names = {'nobody', '', string.rep('a', 1024 * 1024), 'ali\\0ce', 'ghost'}");
	s.run("out = {} for i, n in ipairs(names) do out[i] = table.concat({"
		  "tostring(core.get_player_ip(n)), tostring(core.get_player_information(n)), "
		  "tostring((core.get_player_window_information(n))), tostring(core.ban_player(n)), "
		  "tostring(core.disconnect_player(n))}, ' ') end");
	for (int i = 1; i <= 5; i++)
		EXPECT_EQ(s.eval("out[" + std::to_string(i) + "]"), "nil nil nil false false") << i;
	EXPECT_EQ(s.eval("core.remove_player('alice')"), "2");
	EXPECT_EQ(s.server->getBanDescription(""), "");
	EXPECT_TRUE(con->disconnected.empty());
}

TEST_F(ModApiServerTest, WindowInformationOnceTheClientSentIt)
{
	start();
	join(2, "alice", Address(127, 0, 0, 1, 30001));
	EXPECT_EQ(s.eval("(core.get_player_window_information('alice'))"), "nil");
	ClientDynamicInfo &info = s.clients->clients[2]->dynamic_info;
	info.render_target_width = 1024;
	info.render_target_height = 768;
	info.real_gui_scaling = 1.5f;
	info.real_hud_scaling = 2.0f;
	info.max_fs_width = 20.25f;
	info.max_fs_height = 11.5f;
	info.touch_controls = true;
	s.run("w = core.get_player_window_information('alice')");
	EXPECT_EQ(s.eval("w.size.x .. 'x' .. w.size.y .. ' ' .. w.max_formspec_size.x .. 'x' .. "
					 "w.max_formspec_size.y .. ' ' .. w.real_gui_scaling .. ' ' .. "
					 "w.real_hud_scaling .. ' ' .. tostring(w.touch_controls)"),
			"1024x768 20.25x11.5 1.5 2 true");
}

TEST_F(ModApiServerTest, BanDeniesEveryPeerOfTheAddressAndUnbanLifts)
{
	start();
	join(2, "alice", Address(127, 0, 0, 1, 30001));
	join(3, "carol", Address(127, 0, 0, 1, 30003));
	join(4, "bob", ipv6_loopback(30002));
	EXPECT_EQ(s.eval("core.get_ban_list()"), "");

	EXPECT_EQ(s.eval("core.ban_player('alice')"), "true");
	const std::string reason = "Your IP is banned. Banned name was alice";
	for (session_t peer : {2, 3}) {
		const auto denied = s.sent(peer, TOCLIENT_ACCESS_DENIED);
		ASSERT_EQ(denied.size(), 1u) << peer;
		EXPECT_EQ((u8)denied[0][0], SERVER_ACCESSDENIED_CUSTOM_STRING);
		EXPECT_NE(denied[0].find(reason), std::string::npos) << peer;
	}
	EXPECT_TRUE(s.sent(4, TOCLIENT_ACCESS_DENIED).empty());

	EXPECT_EQ(s.eval("core.ban_player('bob')"), "true");
	EXPECT_EQ(s.eval("core.get_ban_list()"), "127.0.0.1|alice, ::1|bob");
	EXPECT_EQ(s.eval("core.get_ban_description('bob')"), "::1|bob");
	EXPECT_EQ(s.eval("core.get_ban_description('127.0.0.1')"), "127.0.0.1|alice");
	EXPECT_EQ(s.eval("core.get_ban_description('nobody')"), "");
	ASSERT_TRUE(s.server->getBanManager()->save());
	const std::string file = read_file(s.worldPath() + "/ipban.txt");
	EXPECT_NE(file.find("127.0.0.1|alice"), std::string::npos) << file;
	EXPECT_NE(file.find("::1|bob"), std::string::npos) << file;

	EXPECT_EQ(s.eval("core.unban_player_or_ip('alice')"), "true");
	EXPECT_EQ(s.eval("core.get_ban_list()"), "::1|bob");
	EXPECT_EQ(s.eval("core.unban_player_or_ip('::1')"), "true");
	EXPECT_EQ(s.eval("core.get_ban_list()"), "");
	EXPECT_EQ(s.eval("core.unban_player_or_ip('never')"), "true");
}

TEST_F(ModApiServerTest, DisconnectDeniesLeavesChannelsAndDrops)
{
	start();
	join(2, "alice", Address(127, 0, 0, 1, 30001));
	join(3, "bob", Address(127, 0, 0, 1, 30002));
	join(4, "carol", Address(127, 0, 0, 1, 30003));
	ModChannelMgr *channels = s.server->getModChannelMgr();
	ASSERT_TRUE(channels->joinChannel("news", 2, 0));
	ASSERT_TRUE(channels->joinChannel("talk", 2, 0));

	struct Case
	{
		const char *call;
		session_t peer;
		const char *reason;
		bool reconnect;
	};
	const Case cases[] = {
		{"core.disconnect_player('alice')", 2, "Disconnected.", false},
		{"core.disconnect_player('bob', 5, true)", 3, "5", true},
		{"core.disconnect_player('carol', 'bye now', nil)", 4, "bye now", false},
	};
	for (const Case &c : cases) {
		EXPECT_EQ(s.eval(c.call), "true") << c.call;
		const auto denied = s.sent(c.peer, TOCLIENT_ACCESS_DENIED);
		ASSERT_EQ(denied.size(), 1u) << c.call;
		const std::string &p = denied[0];
		EXPECT_EQ((u8)p[0], SERVER_ACCESSDENIED_CUSTOM_STRING) << c.call;
		const size_t len = ((u8)p[1] << 8) | (u8)p[2];
		EXPECT_EQ(p.substr(3, len), c.reason) << c.call;
		ASSERT_EQ(p.size(), 4 + len) << c.call;
		EXPECT_EQ((u8)p[3 + len], c.reconnect ? 1 : 0) << c.call;
		EXPECT_EQ(s.clients->clients[c.peer]->state, CS_Denied) << c.call;
		EXPECT_EQ(con->disconnected.back(), c.peer) << c.call;
	}
	EXPECT_EQ(channels->getModChannel("news"), nullptr);
	EXPECT_EQ(channels->getModChannel("talk"), nullptr);
	EXPECT_EQ(con->disconnected.size(), 3u);
}

// Removal from the player store, checked in the store's own file.
TEST_F(ModApiServerTest, RemovePlayerFromTheStore)
{
	start();
	join(2, "alice", Address(127, 0, 0, 1, 30001));
	RemotePlayer *alice = s.server->getEnv()->getPlayer("alice");
	PlayerDatabase *db = s.server->getEnv()->getPlayerDatabase();
	db->savePlayer(alice);
	const std::string file = s.worldPath() + "/players.sqlite";
	auto stored = [&] {
		return run_process("/usr/bin/sqlite3", {file, "SELECT count(*) FROM player WHERE name = 'alice'"})
				.out;
	};
	ASSERT_EQ(stored(), "1\n");

	// Connected: nothing removed.
	EXPECT_EQ(s.eval("core.remove_player('alice')"), "2");
	EXPECT_EQ(stored(), "1\n");

	alice->setPeerId(PEER_ID_INEXISTENT);
	EXPECT_EQ(s.eval("core.remove_player('alice')"), "0");
	EXPECT_EQ(stored(), "0\n");
	EXPECT_EQ(s.eval("core.remove_player('alice')"), "1");
	EXPECT_EQ(s.eval("core.remove_player('never')"), "1");
	alice->setPeerId(2);
}

TEST_F(ModApiServerTest, DynamicMediaArgumentsAndRefusals)
{
	start();
	join(2, "alice", Address(127, 0, 0, 1, 30001));
	const std::string png = s.worldPath() + "/worldmods/none.png";
	s.user.write("worlds/w/worldmods/none.png", "not really a png");

	struct Case
	{
		std::string options;
		std::string error; // empty: accepted or refused without an error
	};
	const Case cases[] = {
		{"{filepath = ''}", "filepath must be non-empty"},
		{"{filedata = 'abc'}", "filename required"},
		{"{filedata = 'abc', filepath = '" + png + "'}",
				"cannot provide both filepath and filedata"},
		{"{filedata = {}}", "either filepath or filedata must be provided"},
		{"{}", "either filepath or filedata must be provided"},
		{"{filepath = '/etc/passwd'}", "Mod security: Blocked attempted read from /etc/passwd"},
	};
	for (const Case &c : cases) {
		const std::string err = s.errorOf("core.dynamic_add_media(" + c.options +
				", function() end)");
		EXPECT_NE(err.find(c.error), std::string::npos) << c.options << ": " << err;
	}
	EXPECT_EQ(s.eval("next(core.dynamic_media_callbacks)"), "nil");

	// A number is a string here, and becomes the data.
	EXPECT_EQ(s.eval("core.dynamic_add_media({filename = 'n.png', filedata = 12}, "
					 "function() end)"),
			"true");
	const auto media = s.server->getMedia().find("n.png");
	ASSERT_NE(media, s.server->getMedia().end());
	EXPECT_EQ(read_file(media->second.path), "12");

	// Names the media layer refuses: false, the token freed, no file.
	s.run("core.dynamic_media_callbacks = {}");
	for (const char *name : {"../up.png", "a/b.png", "a\\\\b.png", "..", "/abs.png",
				 "nul\\0.png", "x.tr"}) {
		EXPECT_EQ(s.eval(std::string("core.dynamic_add_media({filename = '") + name +
						  "', filedata = 'data'}, function() end)"),
				"false")
				<< name;
		EXPECT_EQ(s.eval("next(core.dynamic_media_callbacks)"), "nil") << name;
	}
	EXPECT_FALSE(fs::PathExists(s.worldPath() + "/up.png"));
	EXPECT_FALSE(fs::PathExists(s.user.file("worlds/up.png")));

	// Ephemeral media is not kept by the client unless asked for.
	struct CacheCase
	{
		const char *fields;
		const char *name;
		u8 cached;
	};
	const CacheCase cache_cases[] = {
		{"", "k1.png", 1},
		{"ephemeral = true", "k2.png", 0},
		{"ephemeral = true, client_cache = true", "k3.png", 1},
		{"ephemeral = false, client_cache = false", "k4.png", 0},
		{"ephemeral = 'yes'", "k5.png", 1},
	};
	for (const CacheCase &c : cache_cases) {
		const size_t before = s.sent(2, TOCLIENT_MEDIA_PUSH).size();
		EXPECT_EQ(s.eval(std::string("core.dynamic_add_media({filename = '") + c.name +
						  "', filedata = '" + c.name + "', " + c.fields +
						  "}, function() end)"),
				"true")
				<< c.fields;
		const auto pushed = s.sent(2, TOCLIENT_MEDIA_PUSH);
		ASSERT_EQ(pushed.size(), before + 1) << c.fields;
		const std::string &p = pushed.back();
		const size_t at = 2 + 20 + 2 + std::string(c.name).size();
		ASSERT_GT(p.size(), at) << c.fields;
		EXPECT_EQ(p.substr(24, std::string(c.name).size()), c.name);
		EXPECT_EQ((u8)p[at], c.cached) << c.fields;
	}

	// The callback is required while the game runs.
	EXPECT_NE(s.errorOf("core.dynamic_add_media({filename = 'c.png', filedata = 'c'})").find(
					  "function expected"),
			std::string::npos);
}

TEST(ModApiServerLoadTime, FunctionsThatNeedTheWorldRefuseWhileModsLoad)
{
	ObjectRefServer s;
	s.addWorldMod("early",
			"counts = {} for _, f in ipairs({'get_server_max_lag', 'get_player_ip', "
			"'get_player_information', 'get_player_window_information', 'ban_player', "
			"'disconnect_player', 'remove_player'}) do "
			"  counts[#counts + 1] = select('#', core[f]('x')) end "
			"counts = table.concat(counts, ',') "
			"local ok, err = pcall(core.dynamic_add_media, {filename = 'e.png', "
			"  filedata = 'e'}, function() end) "
			"early_callback = tostring(err) "
			"early_media = core.dynamic_add_media({filename = 'e.png', filedata = 'e'}) "
			"early_ephemeral = core.dynamic_add_media({filename = 'f.png', filedata = 'f', "
			"  ephemeral = true})");
	LogCapture warnings(LL_WARNING);
	s.start();
	EXPECT_EQ(s.eval("counts"), "0,0,0,0,0,0,0");
	EXPECT_NE(s.eval("early_callback").find("must be called without callback at load-time"),
			std::string::npos);
	EXPECT_EQ(s.eval("early_media"), "true");
	EXPECT_EQ(s.eval("early_ephemeral"), "false");
	EXPECT_EQ(warnings.count("Calling this function during script init is disallowed."),
			7u);
}

TEST_F(ModApiServerTest, SoundsReachPlayersInRangeByHandle)
{
	start();
	PlayerSAO *alice = join(2, "alice", Address(127, 0, 0, 1, 30001));
	PlayerSAO *bob = join(3, "bob", Address(127, 0, 0, 1, 30002));
	alice->setBasePosition(v3f(10.0f, 20.0f, 30.0f + 310.0f));  // 31 nodes away
	bob->setBasePosition(v3f(10.0f, 20.0f, 30.0f + 330.0f));    // 33 nodes away

	// At (1, 2, 3) in nodes: within the default 32 nodes for alice only.
	s.run("h = core.sound_play('ding', {pos = {x = 1, y = 2, z = 3}})");
	EXPECT_EQ(s.eval("math.type and math.type(h) or type(h)"), "number");
	EXPECT_EQ(s.eval("h >= 0"), "true");
	EXPECT_EQ(s.sent(2, TOCLIENT_PLAY_SOUND).size(), 1u);
	EXPECT_TRUE(s.sent(3, TOCLIENT_PLAY_SOUND).empty());
	const s32 handle = std::stoi(s.eval("h"));
	EXPECT_EQ(s.server->getSoundPeers(handle), std::set<session_t>{2});

	s.run("h2 = core.sound_play('ding', {pos = {x = 1, y = 2, z = 3}, max_hear_distance = 40})");
	EXPECT_EQ(s.sent(3, TOCLIENT_PLAY_SOUND).size(), 1u);

	EXPECT_EQ(s.eval("core.sound_play('ding', {to_player = 'bob'}, true)"), "nil");
	EXPECT_EQ(s.sent(3, TOCLIENT_PLAY_SOUND).size(), 2u);
	EXPECT_EQ(s.eval("core.sound_play('ding', {to_player = 'nobody'})"), "-1");

	s.run("core.sound_fade(h, 0.5, 0)");
	EXPECT_TRUE(s.server->getSoundPeers(handle).empty());
	s.run("core.sound_stop(h2) core.sound_stop(123456) core.sound_stop(-5)");
	EXPECT_TRUE(s.server->getSoundPeers(std::stoi(s.eval("h2"))).empty());
	for (const char *bad : {"core.sound_fade(h, 0/0, 1)", "core.sound_fade(h, 1, 1/0)",
				 "core.sound_stop('x')"})
		EXPECT_FALSE(s.errorOf(bad).empty()) << bad;
}

TEST_F(ModApiServerTest, FormspecsPrivilegesAndStatus)
{
	start();
	join(2, "alice", Address(127, 0, 0, 1, 30001));
	EXPECT_EQ(s.eval("core.show_formspec('alice', 'mod:form', 'size[1,1]')"), "true");
	const auto shown = s.sent(2, TOCLIENT_SHOW_FORMSPEC);
	ASSERT_EQ(shown.size(), 1u);
	EXPECT_NE(shown[0].find("size[1,1]"), std::string::npos);
	EXPECT_LT(shown[0].find("size[1,1]"), shown[0].find("mod:form"));
	EXPECT_EQ(s.eval("core.show_formspec('nobody', 'mod:form', 'x')"), "false");

	s.run("core.builtin_auth_handler.create_auth('alice', 'pw') "
		  "p = core.get_player_privs('alice')");
	EXPECT_EQ(s.eval("p.interact and p.shout"), "true");
	EXPECT_EQ(s.eval("next(core.get_player_privs('nobody'))"), "nil");
	EXPECT_EQ(s.eval("core.get_server_status():find('alice', 1, true) ~= nil"), "true");
	EXPECT_EQ(s.eval("type(core.get_server_uptime()) .. type(core.get_server_max_lag())"),
			"numbernumber");
	EXPECT_EQ(s.errorOf("core.notify_authentication_modified('alice') "
						"core.notify_authentication_modified()"),
			"");
}

} // namespace
