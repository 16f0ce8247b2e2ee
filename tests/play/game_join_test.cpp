// Whole sessions that join a server: the program itself as a dedicated
// server on a free loopback port (or the game's own server for a local
// game), a device over the null driver that the test can close, recording
// input, overlays, form windows and frame steps. Connecting, the content
// wait, the set-up, the frames and the ways a session ends.
#include "play/game.h"

#include <gtest/gtest.h>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>

#include "base/chat/chat_backend.h"
#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/system/version.h"
#include "base/text/string.h"
#include "client/core/client.h"
#include "client/core/local_player.h"
#include "storage/database_sqlite3.h"
#include "world/objects/remoteplayer.h"
#include "world/objects/player_sao.h"
#include "server/world/serverenvironment.h"
#include "server/core/server.h"
#include "base/system/filesys.h"
#include "client/game/input_handler.h"
#include "client/game/launch_records.h"
#include "client/game/menu_manager.h"
#include "client/render/rendering_engine.h"
#include "client/textures/texture_source.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/video/null_driver.h"
#include "gui/widgets/modal_menu.h"
#include "tests/support/global_settings.h"
#include "tests/support/live_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tests/support/windowless_device.h"

using namespace vxtest;
using namespace engine;

namespace
{

// Runs until the test's condition says otherwise; no window.
class JoinDevice : public WindowlessDevice
{
public:
	explicit JoinDevice(const SEngineCreationParameters &params) : WindowlessDevice(params) { useNullDriver(true); }
	bool run() override
	{
		if (keep_running && !keep_running())
			running = false;
		return running;
	}

	std::function<bool()> keep_running;
};

class JoinInput : public InputHandler
{
public:
	float getAxisValue(uint32_t) const override { return 0.0f; }
	bool wasKeyDown(uint32_t) override { return false; }
	bool wasKeyPressed(uint32_t) override { return false; }
	bool wasKeyReleased(uint32_t) override { return false; }
	bool cancelPressed() override { return cancel && cancel(); }
	void reloadKeybindings() override {}
	void clear() override { ++clears; }
	core::vector2d<s32> getMousePos() override { return {0, 0}; }
	void setMousePos(s32, s32) override {}
	core::vector2d<s32> getMouseMovement() override { return {0, 0}; }
	s32 getMouseWheel() override { return 0; }

	// The connect wait begins after the first clear, the content wait
	// after the second.
	int clears = 0;
	std::function<bool()> cancel;
};

// Every line of the log, with its level.
class JoinLog : public ILogOutput
{
public:
	JoinLog() { g_logger.addOutput(this); }
	~JoinLog() override { g_logger.removeOutput(this); }
	void logRaw(LogLevel, std::string_view) override {}
	void log(LogLevel level, const std::string &, const std::string &, const std::string &,
			std::string_view message) override
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_lines.push_back(std::string(level == LL_ERROR ? "E " : "- ") + std::string(message));
	}
	int find(const std::string &part, int from = 0) const
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		for (size_t i = from; i < m_lines.size(); ++i)
			if (m_lines[i].find(part) != std::string::npos)
				return (int)i;
		return -1;
	}
	bool has(const std::string &part) const { return find(part) >= 0; }

private:
	mutable std::mutex m_mutex;
	std::vector<std::string> m_lines;
};

class JoinRecorder
{
public:
	void add(const std::string &what)
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_entries.push_back(what);
	}
	std::vector<std::string> entries() const
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		return m_entries;
	}
	void clear()
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_entries.clear();
	}

private:
	mutable std::mutex m_mutex;
	std::vector<std::string> m_entries;
};

class JoinOverlays : public GameOverlays
{
public:
	explicit JoinOverlays(JoinRecorder &r) : m_r(r) {}
	void clearText() override {}
	void init() override { m_r.add("ui init"); }
	void clearInfoText() override { m_r.add("clear info text"); }
	void updateProfiler() override { m_r.add("profiler page"); }

private:
	JoinRecorder &m_r;
};

class JoinForms : public GameFormWindows
{
public:
	explicit JoinForms(JoinRecorder &r) : m_r(r) {}
	void init(Client *, RenderingEngine *, InputHandler *) override {}
	void reset() override {}
	bool handleCallbacks() override
	{
		m_r.add("form callbacks");
		return true;
	}

private:
	JoinRecorder &m_r;
};

constexpr int k_max_frames = 1500;

// The frame steps of the parts not built here: each call recorded, and a
// hook at the start of every frame.
class JoinSteps : public GameFrameSteps
{
public:
	JoinSteps(JoinRecorder &r, std::function<void(Game &, int)> &on_frame,
			std::atomic<int> &kill) :
			m_r(r), m_on_frame(on_frame), m_kill(kill)
	{
	}
	void addGlobalShaderSetters(Game &) override { m_r.add("game shader setters"); }
	void prepareShadows(Game &) override { m_r.add("shadows"); }
	void makeHud(Game &) override { m_r.add("hud"); }
	void handleFrameInput(Game &game, f32) override
	{
		++m_frame;
		m_r.add("input " + std::to_string(m_frame));
		if (m_on_frame)
			m_on_frame(game, m_frame);
		// A session the test failed to end ends here, not at the time-out.
		if (m_frame >= k_max_frames)
			m_kill = 1;
	}
	void updateViewDirection(Game &, CameraOrientation &, f32) override { m_r.add("view direction"); }
	void smoothView(Game &, CameraOrientation &, const CameraOrientation &, f32) override
	{
		m_r.add("smooth view");
	}
	void fillPlayerControl(Game &, const CameraOrientation &) override { m_r.add("player control"); }
	void applyPrivilegeLimits(Game &) override { m_r.add("privilege limits"); }
	void updateFrameCamera(Game &, f32) override { m_r.add("camera"); }
	void updateSoundListener(Game &, f32) override { m_r.add("sound listener"); }
	void processPlayerInteraction(Game &, f32) override { m_r.add("interaction"); }
	void updateFrame(Game &, ProfilerGraph &, RunStats &, f32, const CameraOrientation &) override
	{
		m_r.add("update frame " + std::to_string(m_frame));
	}

private:
	JoinRecorder &m_r;
	std::function<void(Game &, int)> &m_on_frame;
	std::atomic<int> &m_kill;
	int m_frame = 0;
};

// A menu that pauses a local game while it is open.
class PausingMenu : public GUIModalMenu
{
public:
	PausingMenu(gui::IGUIEnvironment *env) :
			GUIModalMenu(env, env->getRootGUIElement(), -1, &g_menumgr)
	{
	}
	void regenerateGui(core::vector2d<u32>) override {}
	void drawMenu() override {}
	bool pausesGame() override { return true; }
	std::wstring getLabelByID(s32) override { return L""; }
	std::string getNameByID(s32) override { return ""; }
};

// A world mod for the dedicated server: an account with the password
// "right", and the chat command "kickme" that ends the sender's session.
const char *const k_join_mod = R"(
core.after(0, function()
	local auth = core.get_auth_handler()
	if not auth.get_auth("owner") then
		auth.create_auth("owner", core.get_password_hash("owner", "right"))
	end
end)
core.register_chatcommand("kickme", {
	func = function(name)
		core.after(0, function() core.disconnect_player(name, "Go away") end)
		return true
	end,
})
)";

class GameJoin : public ::testing::Test
{
protected:
	void SetUp() override
	{
		sockets_init();
		m_saved_share = porting::path_share;
		m_saved_user = porting::path_user;
		m_saved_cache = porting::path_cache;
		porting::path_share = VX_SOURCE_DIR;
		porting::path_user = user.path();
		porting::path_cache = user.path() + "/cache";
		g_settings->set("mg_name", "singlenode");
		g_settings->set("mesh_generation_threads", "1");
		user.write("worlds/w/world.zm", k_sqlite_world_conf);
		rendering = std::make_unique<RenderingEngine>(nullptr,
				[this](const SEngineCreationParameters &p) {
					device = new JoinDevice(p);
					return device;
				});
		guienv = device->getGUIEnvironment();
		g_gamecallback = &callback;

		const std::string game_path = std::string(VX_SOURCE_DIR) + "/games/stonefield";
		start.subgame = SubgameSpec("stonefield", game_path, game_path + "/mods");
		start.world_spec.path = user.file("worlds/w");
		start.world_spec.gameid = "stonefield";
		start.world_path = start.world_spec.path;
		start.name = "tester";
		start.start_mode = 2;
	}
	void TearDown() override
	{
		g_gamecallback = nullptr;
		guienv = nullptr;
		rendering.reset();
		porting::path_share = m_saved_share;
		porting::path_user = m_saved_user;
		porting::path_cache = m_saved_cache;
	}

	GameParts parts()
	{
		GameParts p;
		p.make_overlays = [this] { return std::make_unique<JoinOverlays>(record); };
		p.make_form_windows = [this] { return std::make_unique<JoinForms>(record); };
		p.make_frame_steps = [this] { return std::make_unique<JoinSteps>(record, on_frame, killed); };
		return p;
	}

	// Joins the dedicated server as `name`.
	void join(LiveServer &server, const std::string &name = "tester",
			const std::string &password = "")
	{
		start.address = "127.0.0.1";
		start.udp_port = server.port;
		start.name = name;
		start.password = password;
		play();
	}
	void play()
	{
		const auto began = std::chrono::steady_clock::now();
		the_game(&killed, &input, rendering.get(), start, error, chat, parts());
		seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
	}

	// Frames that began, and whether the last one ran to its end.
	int framesBegun() const
	{
		int n = 0;
		for (const std::string &e : record.entries())
			if (e.rfind("input ", 0) == 0)
				++n;
		return n;
	}
	bool recorded(const std::string &what) const
	{
		for (const std::string &e : record.entries())
			if (e == what)
				return true;
		return false;
	}

	GlobalSettings settings;
	TempDir user;
	JoinLog log;
	JoinInput input;
	JoinRecorder record;
	std::function<void(Game &, int)> on_frame;
	MainGameCallback callback;
	std::unique_ptr<RenderingEngine> rendering;
	JoinDevice *device = nullptr;
	std::atomic<int> killed{0};
	GameStartData start;
	GameErrorData error;
	ChatBackend chat;
	double seconds = 0;

private:
	std::string m_saved_share, m_saved_user, m_saved_cache;
};

bool ipv6_enabled()
{
	std::ifstream in("/proc/net/if_inet6");
	std::string line;
	return static_cast<bool>(std::getline(in, line));
}

} // namespace

TEST_F(GameJoin, JoinsLoadsTheContentAndRunsFramesInOrder)
{
	LiveServer server;
	ASSERT_TRUE(server.startWorld(""));
	on_frame = [&](Game &game, int frame) {
		if (frame == 1) {
			EXPECT_EQ(game.m_crack_frame_count, 5u); // the 16 x 80 strip
			EXPECT_NE(game.m_camera, nullptr);
			EXPECT_NE(game.m_clouds, nullptr);
			EXPECT_NE(game.m_sky, nullptr);
			EXPECT_NE(game.m_chat_console, nullptr);
			EXPECT_EQ(game.m_client->getState(), LC_Ready);
			// The join's images and textures and the media the client
			// keeps (our game's models and sounds) are in the game's one
			// account of what the server made it hold.
			const u64 images = game.m_texture_src->imageBytesCharged();
			EXPECT_GT(images, 0u);
			EXPECT_GT(game.m_client->serverHeldAccount().held(), images);
			EXPECT_EQ(game.m_server_held.held(), game.m_client->serverHeldAccount().held());
		}
		if (frame == 4)
			killed = 1;
	};
	join(server);

	EXPECT_EQ(error.error_message, "");
	for (const char *screen : {"Creating client...", "Resolving address...",
			     "Connecting to server..."})
		EXPECT_TRUE(log.has(std::string("Game: load screen \"") + screen + "\"")) << screen;
	EXPECT_LT(log.find("Game: load screen \"Creating client...\""),
			log.find("Game: load screen \"Connecting to server...\""));
	EXPECT_TRUE(log.has("Resolved one address for \"127.0.0.1\" isIPv6=0"));
	EXPECT_EQ(device->caption, utf8_to_wide(std::string("Ostravelund ") + g_version_hash +
			" [Multiplayer] [" + device->getVideoDriver()->getName() + "]"));

	// The set-up in its order, then frames whole: the kill flag set in the
	// fourth ends the loop before a fifth begins.
	const std::vector<std::string> entries = record.entries();
	const std::vector<std::string> setup(entries.begin(), entries.begin() + 4);
	EXPECT_EQ(setup, (std::vector<std::string>{"game shader setters", "shadows", "ui init", "hud"}));
	std::vector<std::string> frame_two;
	bool in_two = false;
	for (const std::string &e : entries) {
		if (e == "form callbacks" && !frame_two.empty() && frame_two.back() == "update frame 2")
			break;
		if (e == "input 2")
			in_two = true;
		if (in_two)
			frame_two.push_back(e);
	}
	EXPECT_EQ(frame_two, (std::vector<std::string>{"input 2", "view direction", "smooth view",
			"player control", "privilege limits", "camera", "sound listener",
			"interaction", "update frame 2"}));
	EXPECT_EQ(framesBegun(), 4);
	EXPECT_TRUE(recorded("update frame 4"));
	// Before the input of each frame: the connection, the forms, the info
	// line.
	const auto it = std::find(entries.begin(), entries.end(), "input 2");
	ASSERT_NE(it, entries.end());
	EXPECT_EQ(*(it - 2), "form callbacks");
	EXPECT_EQ(*(it - 1), "clear info text");

	// The server saw the player leave.
	EXPECT_TRUE(wait_until([&] { return server.logHolds("tester leaves game"); },
			std::chrono::seconds(10)))
			<< server.logText();
}

// The player who turned clouds off gets none: no cloud node is made, and
// the frames that step, move and feed the clouds run without one.
TEST_F(GameJoin, CloudsTurnedOffMakeNoCloudNode)
{
	LiveServer server;
	ASSERT_TRUE(server.startWorld(""));
	g_settings->setBool("enable_clouds", false);
	bool seen = false;
	on_frame = [&](Game &game, int frame) {
		if (frame == 1) {
			seen = true;
			EXPECT_EQ(game.m_clouds, nullptr);
			EXPECT_NE(game.m_sky, nullptr);
		}
		if (frame == 4)
			killed = 1;
	};
	join(server);
	EXPECT_EQ(error.error_message, "");
	EXPECT_TRUE(seen);
}

TEST_F(GameJoin, FailuresToConnect)
{
	LiveServer server;
	server.addWorldMod("join_rules", k_join_mod);
	ASSERT_TRUE(server.startWorld(""));

	struct Case
	{
		const char *what;
		std::string address;
		u16 port;
		const char *name;
		const char *password;
		const char *enable_ipv6;
		std::string message; // a regular expression
		bool reconnect;
	};
	const std::string long_name(300, 'a');
	const Case cases[] = {
		{"garbage", "not an address!", server.port, "tester", "", "true",
			"Couldn't resolve address: .+", false},
		{"300 characters", long_name, server.port, "tester", "", "true",
			"Couldn't resolve address: .+", false},
		{"unresolvable", "no-such-host.invalid", server.port, "tester", "", "true",
			"Couldn't resolve address: .+", false},
		{"bracketed IPv6", "[::1]", server.port, "tester", "", "true",
			"Couldn't resolve address: .+", false},
		{"IPv6 only with IPv6 off", "::1", server.port, "tester", "", "false",
			"Couldn't resolve address: .+", false},
		{"wrong password", "127.0.0.1", server.port, "owner", "wrong", "true",
			"Access denied\\. Reason: .*[Ii]nvalid password.*", false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		g_settings->set("enable_ipv6", c.enable_ipv6);
		error = GameErrorData{};
		start.address = c.address;
		start.udp_port = c.port;
		start.name = c.name;
		start.password = c.password;
		play();
		EXPECT_TRUE(std::regex_match(error.error_message, std::regex(c.message)))
				<< error.error_message;
		EXPECT_EQ(error.reconnect_requested, c.reconnect);
		EXPECT_EQ(framesBegun(), 0);
	}
}

// A user folder from an older client keeps client mod data one file per
// mod: the join moves it into the database first, or, when a file cannot
// be read, ends before playing and leaves the files as they were.
TEST_F(GameJoin, OldClientModStorageMovesAtTheJoinOrStopsIt)
{
	LiveServer server;
	ASSERT_TRUE(server.startWorld(""));
	struct Case
	{
		const char *what;
		const char *beta_file;
		bool plays;
	};
	for (const Case &c : {Case{"readable files", R"({"x":"y"})", true},
			     Case{"a broken file", "{ not json", false}}) {
		SCOPED_TRACE(c.what);
		TempDir folder;
		porting::path_user = folder.path();
		folder.write("client/mod_storage/alpha", R"({"colour":"red"})");
		folder.write("client/mod_storage/beta", c.beta_file);
		error = GameErrorData{};
		record.clear();
		on_frame = [&](Game &, int frame) {
			if (frame == 2)
				killed = 1;
		};
		killed = 0;
		join(server);

		const std::string old_dir = folder.path() + "/client/mod_storage";
		std::string colour;
		{
			ModStorageDatabaseSQLite3 db(folder.path() + "/client");
			db.getModEntry("alpha", "colour", &colour);
		}
		if (c.plays) {
			EXPECT_EQ(error.error_message, "");
			EXPECT_EQ(framesBegun(), 2);
			EXPECT_EQ(colour, "red");
			EXPECT_FALSE(fs::PathExists(old_dir));
			EXPECT_TRUE(fs::IsDir(old_dir + ".bak"));
		} else {
			EXPECT_EQ(error.error_message, "Could not finish migrating client mod storage");
			EXPECT_EQ(framesBegun(), 0);
			EXPECT_EQ(colour, "");
			EXPECT_TRUE(fs::IsDir(old_dir));
			EXPECT_FALSE(fs::PathExists(old_dir + ".bak"));
		}
		porting::path_user = user.path();
	}
}

TEST_F(GameJoin, NothingListeningTimesOutAfterTenSeconds)
{
	start.address = "127.0.0.1";
	start.udp_port = unused_loopback_port();
	play();
	EXPECT_EQ(error.error_message, "Connection timed out.");
	EXPECT_NEAR(seconds, 10.0, 1.5);
	EXPECT_TRUE(log.has("E Connection timed out."));
	// The wait kept drawing.
	EXPECT_TRUE(log.has("Game: load screen \"Connecting to server...\""));
}

TEST_F(GameJoin, FallsBackToTheSecondAddress)
{
	if (!ipv6_enabled())
		GTEST_SKIP() << "IPv6 is disabled in this kernel";
	addrinfo hints{}, *found = nullptr;
	hints.ai_socktype = SOCK_DGRAM;
	ASSERT_EQ(getaddrinfo("localhost", nullptr, &hints, &found), 0);
	const bool v6_then_v4 = found && found->ai_family == AF_INET6 && found->ai_next &&
			found->ai_next->ai_family == AF_INET;
	freeaddrinfo(found);
	if (!v6_then_v4) {
		// Machines whose /etc/hosts names localhost for IPv4 only (many
		// containers) run this test again in a mount namespace of its own
		// that sees a hosts file naming both; nothing outside sees it.
		if (std::getenv("VX_TEST_HOSTS_PINNED"))
			GTEST_SKIP() << "\"localhost\" does not resolve to ::1 and then 127.0.0.1 even with "
					"the pinned hosts file";
		if (geteuid() != 0 || std::system("command -v unshare >/dev/null 2>&1") != 0)
			GTEST_SKIP() << "\"localhost\" does not resolve to ::1 and then 127.0.0.1 here, and "
					"/etc/hosts cannot be pinned (needs root and unshare)";
		TempDir pinned;
		pinned.write("hosts", "::1 localhost\n127.0.0.1 localhost\n");
		char self[4096];
		const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
		ASSERT_GT(n, 0);
		self[n] = '\0';
		ProcessOptions options;
		options.env = {{"VX_TEST_HOSTS_PINNED", "1"}};
		options.timeout_s = 120;
		const ProcessResult run = run_process("unshare",
				{"-m", "sh", "-c",
					"mount --bind \"$0\" /etc/hosts || exit 77; exec \"$1\" "
					"--gtest_filter=GameJoin.FallsBackToTheSecondAddress",
					pinned.file("hosts"), self},
				options);
		if (run.exited && run.exit_status == 77)
			GTEST_SKIP() << "\"localhost\" does not resolve to ::1 and then 127.0.0.1 here, and "
					"/etc/hosts cannot be bound over: " << run.err;
		ASSERT_TRUE(run.exited && run.exit_status == 0) << run.out << run.err;
		EXPECT_EQ(run.out.find("[  SKIPPED ]"), std::string::npos) << run.out;
		EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
		return;
	}

	LiveServer server;
	ASSERT_TRUE(server.startWorld(""));
	on_frame = [&](Game &, int) { killed = 1; };
	start.address = "localhost";
	start.udp_port = server.port;
	play();
	EXPECT_EQ(error.error_message, "");
	EXPECT_TRUE(log.has("Resolved two addresses for \"localhost\" isIPv6[0]=1 isIPv6[1]=0"));
	EXPECT_GE(seconds, 1.8);
	EXPECT_EQ(framesBegun(), 1);
}

TEST_F(GameJoin, AbortsWhileConnectingAndLoading)
{
	LiveServer server;
	ASSERT_TRUE(server.startWorld(""));
	const u16 silent_port = unused_loopback_port();
	struct Case
	{
		const char *what;
		bool silent_server; // nothing listening: the wait stays in connecting
		int clears_before; // 1: while connecting, 2: while loading
		bool escape;       // else the window closes
		std::string message;
		const char *info;
	};
	const Case cases[] = {
		{"Escape while connecting", true, 1, true, "", "Connect aborted [Escape]"},
		{"Escape while loading", false, 2, true, "", "Connect aborted [Escape]"},
		{"window closed while connecting", true, 1, false,
			"Connection failed for unknown reason", nullptr},
		{"window closed while loading", false, 2, false, "", "Connect aborted [device]"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		input.clears = 0;
		error = GameErrorData{};
		device->running = true;
		if (c.escape) {
			input.cancel = [&] { return input.clears >= c.clears_before; };
			device->keep_running = nullptr;
		} else {
			input.cancel = nullptr;
			device->keep_running = [&] { return input.clears < c.clears_before; };
		}
		start.address = "127.0.0.1";
		start.udp_port = c.silent_server ? silent_port : server.port;
		killed = 0;
		// Should the content arrive before the wait's first look at the
		// input (a busy machine lets the server send it all while the
		// client still connects), the game starts: end it at once.
		on_frame = [&](Game &, int) { killed = 1; };
		// The record runs on across the cases: count this case's frames.
		const int frames_before = framesBegun();
		play();
		on_frame = nullptr;
		killed = 0;
		const int frames = framesBegun() - frames_before;
		if (c.clears_before == 2 && frames > 0) {
			// Loaded before the abort had a moment to act: nothing to see.
			EXPECT_EQ(error.error_message, "");
		} else {
			EXPECT_EQ(error.error_message, c.message);
			EXPECT_LT(seconds, 9.0);
			if (c.info)
				EXPECT_TRUE(log.has(c.info));
			EXPECT_EQ(frames, 0);
		}
		device->keep_running = nullptr;
		device->running = true;
		input.cancel = nullptr;
	}
}

TEST_F(GameJoin, WaysTheLoopEnds)
{
	LiveServer server;
	server.addWorldMod("join_rules", k_join_mod);
	ASSERT_TRUE(server.startWorld(""));
	struct Case
	{
		const char *what;
		std::function<void(Game &)> trigger;
		std::string message;
	};
	const Case cases[] = {
		{"window closed", [&](Game &) { device->running = false; }, ""},
		{"kill flag", [&](Game &) { killed = 1; }, ""},
		{"exit to the OS", [&](Game &) { callback.exitToOS(); }, ""},
		{"kicked with a reason",
			[&](Game &game) { game.m_client->sendChatMessage(L"/kickme"); },
			"Access denied. Reason: Go away"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		error = GameErrorData{};
		killed = 0;
		callback.shutdown_requested = false;
		device->running = true;
		const size_t before = record.entries().size();
		int triggered_in = 0;
		on_frame = [&](Game &game, int frame) {
			if (!triggered_in) {
				triggered_in = frame;
				c.trigger(game);
			}
		};
		join(server);
		EXPECT_EQ(error.error_message, c.message);
		const std::vector<std::string> all = record.entries();
		const std::vector<std::string> entries(all.begin() + before, all.end());
		ASSERT_FALSE(entries.empty());
		if (c.message.empty()) {
			// The frame in progress is finished; no other begins.
			EXPECT_EQ(entries.back(), "update frame " + std::to_string(triggered_in));
		} else {
			// Denied: the loop leaves at the connection check of a later
			// frame, before its form callbacks and input.
			EXPECT_EQ(entries.back().rfind("update frame ", 0), 0u) << entries.back();
			EXPECT_GT(framesBegun(), triggered_in);
		}
		on_frame = nullptr;
	}
	callback.shutdown_requested = false;
}

TEST_F(GameJoin, LocalGamesEndByAChatCommandAndOnlySingleplayerPauses)
{
	// A game of our own: the empty address starts the server here and the
	// client connects to the port written back. A chat command of the
	// world asks the server to shut down.
	user.write("worlds/w/worldmods/ender/mod.conf", "name = ender\n");
	user.write("worlds/w/worldmods/ender/init.lua",
			"core.register_chatcommand(\"endgame\", {func = function()\n"
			"\tcore.request_shutdown(\"\", false, 0)\n\treturn true\nend})\n");
	struct Case
	{
		int start_mode;
		const char *name;
		bool pauses;
		const char *caption_mode;
	};
	for (const Case &c : {Case{0, "singleplayer", true, "Singleplayer"},
			     Case{1, "host", false, "Multiplayer"}}) {
		SCOPED_TRACE(c.name);
		error = GameErrorData{};
		start.address = "";
		start.udp_port = 0;
		start.start_mode = c.start_mode;
		start.name = c.name;
		const size_t before = record.entries().size();
		bool paused_under_menu = false, paused_after = true;
		PausingMenu *menu = nullptr;
		on_frame = [&](Game &game, int frame) {
			if (frame == 2) {
				menu = new PausingMenu(device->getGUIEnvironment());
				g_menumgr.createdMenu(menu);
			}
			// The pause begins in the frame after the menu opened.
			if (frame == 3)
				paused_under_menu = game.m_is_paused;
			if (frame == 5) {
				g_menumgr.deletingMenu(menu);
				menu->remove();
				menu->drop();
				menu = nullptr;
			}
			if (frame == 6)
				paused_after = game.m_is_paused;
			if (frame == 7)
				game.m_client->sendChatMessage(L"/endgame");
		};
		play();
		EXPECT_EQ(error.error_message, "");
		EXPECT_EQ(paused_under_menu, c.pauses);
		EXPECT_FALSE(paused_after);
		EXPECT_LT(framesBegun(), k_max_frames);
		// The frame that saw the shut-down request ran to its end.
		EXPECT_EQ(record.entries().back().rfind("update frame ", 0), 0u);
		EXPECT_GT(record.entries().size(), before);
		EXPECT_TRUE(log.has("Resolved one address for \"\" isIPv6=0"));
		EXPECT_EQ(device->caption, utf8_to_wide(std::string("Ostravelund ") + g_version_hash +
				" [" + c.caption_mode + "] [" + device->getVideoDriver()->getName() + "]"));
		on_frame = nullptr;
	}
	EXPECT_TRUE(log.has("Server: Saving environment metadata"));
}

TEST_F(GameJoin, ScreenInfoSettlesAndTheProfilerPageRefreshes)
{
	// The server writes each window size it is told with the time it
	// heard of it (the same monotonic clock as ours), every 10 ms.
	LiveServer server;
	server.addWorldMod("window_watch", R"(
local last = ""
core.register_globalstep(function()
	for _, player in ipairs(core.get_connected_players()) do
		local info = core.get_player_window_information(player:get_player_name())
		if info then
			local size = info.size.x .. "x" .. info.size.y
			if size ~= last then
				last = size
				core.log("action", "window " .. size .. " at " .. string.format("%d", core.get_us_time()))
			end
		end
	end
end)
)");
	ASSERT_TRUE(server.startWorld("dedicated_server_step = 0.01\n"));
	g_settings->set("profiler_print_interval", "0");
	u64 last_resize_us = 0;
	on_frame = [&](Game &, int frame) {
		video::IVideoDriver *driver = device->getVideoDriver();
		// Two changes 50 ms apart, long after the first report.
		if (frame == 40)
			driver->OnResize(core::dimension2d<u32>(800, 600));
		if (frame == 43) {
			driver->OnResize(core::dimension2d<u32>(1024, 768));
			last_resize_us = porting::getTimeUs();
		}
		// A little over 3 s of frames at 60 per second.
		if (frame == 215)
			killed = 1;
	};
	join(server);
	ASSERT_EQ(error.error_message, "");
	ASSERT_TRUE(wait_until([&] { return server.logHolds("window 1024x768 at "); },
			std::chrono::seconds(10)))
			<< server.logText();
	const std::string text = server.logText();
	EXPECT_NE(text.find("window 640x480 at "), std::string::npos);
	EXPECT_EQ(text.find("window 800x600"), std::string::npos) << "sent while still changing";
	std::smatch m;
	ASSERT_TRUE(std::regex_search(text, m, std::regex("window 1024x768 at (\\d+)")));
	const double after = (std::stod(m[1].str()) - (double)last_resize_us) / 1e6;
	// The size settles for 0.2 s; then a frame, the send and a server step
	// of 10 ms, each of which comes late on a loaded machine.
	EXPECT_GE(after, 0.17);
	EXPECT_LE(after, 0.7);

	// Nothing printed, the page still refreshed once in the 3.5 s.
	int pages = 0;
	for (const std::string &e : record.entries())
		pages += e == "profiler page";
	EXPECT_EQ(pages, 1);
	EXPECT_FALSE(log.has("Profiler:"));
}

// One player in a local game and in a game on the program as a dedicated
// server jumps far away (a teleport the client made) as soon as the server
// has placed it: past the grace a server gives a player who just arrived,
// the jump stands in the local game, while the dedicated server puts the
// player back and tells the game's cheat callbacks. "/status" then tells
// the uptime and lag the server's step counted.
TEST_F(GameJoin, StatusAndMovementCheckInALocalGameAndOnAServer)
{
	const char *const watch_mod = "core.register_on_cheat(function(player, cheat)\n"
			"\tcore.log('action', 'watch: ' .. player:get_player_name() .. ' ' .. cheat.type)\n"
			"end)\n";
	// The grace is at least this much of the server's time (more when its
	// steps lag).
	constexpr f32 k_least_grace_s = 5.0f;
	for (bool local : {true, false}) {
		SCOPED_TRACE(local ? "local game" : "dedicated server");
		std::unique_ptr<LiveServer> server;
		if (local) {
			user.write("worlds/w/worldmods/watch/mod.conf", "name = watch\n");
			user.write("worlds/w/worldmods/watch/init.lua", watch_mod);
		} else {
			server = std::make_unique<LiveServer>();
			server->addWorldMod("watch", watch_mod);
			ASSERT_TRUE(server->startWorld("mg_name = singlenode\n"));
		}
		error = GameErrorData{};
		killed = 0;
		// The positions this session's server has sent the client.
		const std::string placed = "Client got TOCLIENT_MOVE_PLAYER";
		const auto count_placements = [&] {
			int n = 0;
			for (int at = log.find(placed); at >= 0; at = log.find(placed, at + 1))
				++n;
			return n;
		};
		const int placements_before = count_placements();
		const auto placements = [&] { return count_placements() - placements_before; };
		// In the local game the server is at hand: it has taken the far
		// position, and its grace is over.
		const auto local_server_took = [&](Game &game, v3f far) {
			std::lock_guard<std::mutex> lock(game.m_server->getEnvMutex());
			RemotePlayer *p = game.m_server->getEnv()->getPlayer(start.name);
			PlayerSAO *sao = p ? p->getPlayerSAO() : nullptr;
			return sao && std::fabs(sao->getBasePosition().X - far.X) < 50 &&
					sao->getTimeFromLastTeleport() > k_least_grace_s;
		};
		v3f before_jump, far, at_end;
		std::vector<std::string> chat_lines;
		int statuses = 0, placements_at_jump = 0;
		bool jumped = false, judged = false;
		on_frame = [&](Game &game, int frame) {
			std::wstring line;
			while (game.m_client->getChatMessage(line)) {
				chat_lines.push_back(wide_to_utf8(line));
				statuses += chat_lines.back().rfind("# Server: version: ", 0) == 0;
			}
			LocalPlayer *player = game.m_client->getEnv().getLocalPlayer();
			if (frame == 1)
				game.m_client->typeChatMessage(L"/status");
			if (!jumped) {
				// The server has told the player where it is and answered
				// its chat: it has arrived.
				if (statuses == 0 || placements() == 0)
					return;
				before_jump = player->getPosition();
				// 200 nodes sideways: 10 s even at the fast speed.
				far = before_jump + v3f(2000, 0, 0);
				player->setPosition(far);
				placements_at_jump = placements();
				jumped = true;
				return;
			}
			if (!judged) {
				judged = local ? local_server_took(game, far)
					       : placements() > placements_at_jump &&
							std::fabs(player->getPosition().X - before_jump.X) < 50;
				if (!judged) {
					// A position that changes is sent on (one that stays is
					// sent a few times only), so the server judges one after
					// its grace, however long that is.
					player->setPosition(far + v3f(0.01f * frame, 0, 0));
					return;
				}
				at_end = player->getPosition();
				game.m_client->typeChatMessage(L"/status");
				return;
			}
			if (statuses >= 2)
				killed = 1;
		};
		if (local) {
			start.address = "";
			start.udp_port = 0;
			start.start_mode = 0;
			start.name = "singleplayer";
			play();
		} else {
			start.start_mode = 2;
			join(*server);
		}
		on_frame = nullptr;
		ASSERT_EQ(error.error_message, "");
		ASSERT_TRUE(judged) << "the session ended before the server judged the jump";
		ASSERT_EQ(statuses, 2);

		// The line the step feeds: seconds since the server started, and a
		// lag estimate that is never nothing while steps take time.
		std::string status;
		for (const std::string &l : chat_lines)
			if (l.rfind("# Server: version: ", 0) == 0)
				status = l;
		std::smatch m;
		ASSERT_TRUE(std::regex_search(status, m,
				std::regex(" \\| uptime: (\\d+)s \\| max lag: (\\d+\\.\\d{3})s \\| clients: ")))
				<< status;
		// Past the grace, in the server's own time.
		EXPECT_GE(std::stoi(m[1].str()), (int)k_least_grace_s) << status;
		EXPECT_GT(std::stod(m[2].str()), 0.0) << status;

		const std::string cheat_line = "watch: " + start.name + " moved_too_fast";
		const std::string reset_line = "Server: " + start.name + " moved too fast";
		if (local) {
			EXPECT_NEAR(at_end.X, before_jump.X + 2000, 50);
			EXPECT_FALSE(log.has(cheat_line));
			EXPECT_FALSE(log.has(reset_line));
		} else {
			EXPECT_NEAR(at_end.X, before_jump.X, 50);
			EXPECT_TRUE(server->logHolds(cheat_line)) << server->logText();
			EXPECT_TRUE(server->logHolds(reset_line)) << server->logText();
		}
	}
}
