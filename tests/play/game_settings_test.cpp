// The game's settings cache, its step of a local server and a client, and
// the access-denied text: a real (unstarted) server, a client over a
// scripted wire, the real settings store and its callbacks.
#include "play/game.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/text/translation.h"
#include "client/core/client.h"
#include "client/game/launch_records.h"
#include "net/protocol/networkpacket.h"
#include "net/protocol/toclient.h"
#include "server/core/server.h"
#include "tests/support/windowless_device.h"
#include "tests/support/bytes.h"
#include "tests/support/client_fixture.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/server_fakes.h"
#include "tests/support/temp_dir.h"

using namespace vxtest;

namespace
{

TEST(GameSettings, ReadingsAndClamps)
{
	GlobalSettings settings;
	struct Case
	{
		const char *key;
		const char *value;
		f32 Game::*member;
		f32 expected;
	};
	const f32 inf = std::numeric_limits<f32>::infinity();
	const Case cases[] = {
		{"mouse_sensitivity", "0", &Game::m_mouse_sensitivity, 0.001f},
		{"mouse_sensitivity", "50", &Game::m_mouse_sensitivity, 10.0f},
		{"mouse_sensitivity", "0.5", &Game::m_mouse_sensitivity, 0.5f},
		{"mouse_sensitivity", "nan", &Game::m_mouse_sensitivity, 0.001f},
		{"mouse_sensitivity", "inf", &Game::m_mouse_sensitivity, 10.0f},
		{"mouse_sensitivity", "fast", &Game::m_mouse_sensitivity, 0.001f},
		{"repeat_place_time", "0.1", &Game::m_repeat_place_time, 0.16f},
		{"repeat_place_time", "1e30", &Game::m_repeat_place_time, 2.0f},
		{"repeat_place_time", "-inf", &Game::m_repeat_place_time, 0.16f},
		{"repeat_dig_time", "-1", &Game::m_repeat_dig_time, 0.0f},
		{"repeat_dig_time", "nan", &Game::m_repeat_dig_time, 0.0f},
		{"repeat_dig_time", "0.3", &Game::m_repeat_dig_time, 0.3f},
		{"camera_smoothing", "-2", &Game::m_camera_smoothing, 0.0f},
		{"camera_smoothing", "nan", &Game::m_camera_smoothing, 0.0f},
		{"camera_smoothing", "0.4", &Game::m_camera_smoothing, 0.4f},
		{"camera_smoothing", "inf", &Game::m_camera_smoothing, inf},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.key) + " = " + c.value);
		g_settings->set(c.key, c.value);
		Game game;
		game.readSettings();
		EXPECT_EQ(game.*c.member, c.expected);
		g_settings->remove(c.key);
	}
}

TEST(GameSettings, ChangesReachTheCacheAtOnceUntilTheGameIsGone)
{
	GlobalSettings settings;
	g_settings->set("camera_smoothing", "0.25");
	g_settings->set("cinematic_camera_smoothing", "0.75");
	void *address = nullptr;
	{
		Game game;
		address = &game;
		game.watchSettings();
		game.readSettings();
		EXPECT_EQ(game.m_camera_smoothing, 0.25f);

		g_settings->set("cinematic", "true");
		EXPECT_EQ(game.m_camera_smoothing, 0.75f);
		g_settings->set("cinematic", "false");
		EXPECT_EQ(game.m_camera_smoothing, 0.25f);

		g_settings->set("mouse_sensitivity", "50");
		EXPECT_EQ(game.m_mouse_sensitivity, 10.0f);
		g_settings->set("invert_mouse", "true");
		EXPECT_TRUE(game.m_invert_mouse);
		g_settings->set("pause_on_lost_focus", "false");
		EXPECT_FALSE(game.m_pause_on_focus_loss);
	}
	// Nothing registered for the dead game is left to call (a call would
	// read freed memory, which the sanitizer build reports).
	EXPECT_EQ(g_settings->deregisterAllChangedCallbacks(address), 0u);
	g_settings->set("mouse_sensitivity", "1");
	g_settings->set("cinematic", "true");
}

TEST(GameSettings, ChatLogLevel)
{
	GlobalSettings settings;
	struct Case
	{
		const char *value;
		bool warned;
		bool error_shown;
		bool action_shown;
	};
	const Case cases[] = {
		{"error", false, true, false},
		{"action", false, true, true},
		{"none", false, false, false},
		{"loud", true, false, false},
		{"", true, false, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string("chat_log_level = \"") + c.value + "\"");
		g_settings->set("chat_log_level", c.value);
		LogCapture warnings(LL_WARNING);
		Game game;
		game.readSettings();
		EXPECT_EQ(warnings.count("Supplied unrecognized chat_log_level; showing none."),
				c.warned ? 1u : 0u);
		game.m_chat_log.takeEntries();
		errorstream << "probe error line" << std::endl;
		actionstream << "probe action line" << std::endl;
		size_t errors = 0, actions = 0;
		for (const LogEntry &e : game.m_chat_log.takeEntries()) {
			errors += e.message.find("probe error line") != std::string::npos;
			actions += e.message.find("probe action line") != std::string::npos;
		}
		EXPECT_EQ(errors, c.error_shown ? 1u : 0u);
		EXPECT_EQ(actions, c.action_shown ? 1u : 0u);
	}
}

TEST(GameStep, ServerStepLengthNeverZero)
{
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	const f32 inf = std::numeric_limits<f32>::infinity();
	const std::pair<f32, f32> cases[] = {
		{0.0f, 1.0f}, {60.0f, 1.0f / 60}, {1000.0f, 1.0f / 60}, {30.0f, 1.0f / 30},
		{-5.0f, 1.0f}, {0.5f, 1.0f}, {nan, 1.0f}, {inf, 1.0f / 60}, {-inf, 1.0f},
	};
	for (const auto &[fps, step] : cases)
		EXPECT_FLOAT_EQ(Game::serverStepLength(fps), step) << "fps " << fps;
}

// A game holding a constructed (not started) server of our game and a
// client over a scripted wire whose steps are counted by the messages they
// take.
class GameStepFixture : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_old_share = porting::path_share;
		porting::path_share = VX_SOURCE_DIR;
		g_settings->set("mg_name", "singlenode");
		world.write("world.zm", "gameid = stonefield\nbackend = sqlite3\n");
		const std::string game_path = std::string(VX_SOURCE_DIR) + "/games/stonefield";
		game.m_server = new Server(world.path(),
				SubgameSpec("stonefield", game_path, game_path + "/mods"), false,
				bound_local_socket(), false);
		game.m_device = &device;
		client = clients.connectedClient(LC_Init);
		game.m_client = client.get();
	}
	void TearDown() override
	{
		game.m_client = nullptr;
		client->Stop();
		game.m_device = nullptr;
		porting::path_share = m_old_share;
	}

	// Steps the game once; true when the client stepped (took the message
	// queued for it).
	bool stepTakesClientMessage(f32 dtime)
	{
		const size_t seen = clients.table.seen.size();
		clients.wire->deliver(TOCLIENT_TIME_OF_DAY, bytes({0, 0}));
		game.step(dtime);
		const bool stepped = clients.table.seen.size() > seen;
		if (!stepped)
			clients.wire->inbound.clear(), clients.wire->inbound_peer.clear();
		return stepped;
	}

	// Also the global settings.
	ClientFixture clients;
	TempDir world;
	WindowlessDevice device;
	Game game;
	std::unique_ptr<Client> client;

private:
	std::string m_old_share;
};

TEST_F(GameStepFixture, StepLengthFromTheFrameRateAndTheFocus)
{
	struct Case
	{
		const char *fps_max;
		const char *fps_max_unfocused;
		bool focused;
		bool simple_singleplayer;
		f32 step;
	};
	const Case cases[] = {
		{"0", "10", true, true, 1.0f},
		{"60", "10", true, true, 1.0f / 60},
		{"1000", "10", true, true, 1.0f / 60},
		{"30", "10", false, true, 1.0f / 10},
		{"30", "10", false, false, 1.0f / 30},
		{"30", "10", true, true, 1.0f / 30},
		{"nan", "nan", false, true, 1.0f},
		{"-30", "10", true, false, 1.0f},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string("fps_max ") + c.fps_max + ", unfocused " +
				c.fps_max_unfocused + (c.focused ? ", focused" : ", unfocused") +
				(c.simple_singleplayer ? ", singleplayer" : ", hosted"));
		g_settings->set("fps_max", c.fps_max);
		g_settings->set("fps_max_unfocused", c.fps_max_unfocused);
		device.focused = c.focused;
		game.m_simple_singleplayer = c.simple_singleplayer;
		EXPECT_TRUE(stepTakesClientMessage(0.05f));
		const Server::StepSettings s = game.m_server->getStepSettings();
		EXPECT_FLOAT_EQ(s.steplen, c.step);
		EXPECT_FALSE(s.pause);
	}
}

TEST_F(GameStepFixture, PausedStepsOnlyTheServerWithItsPauseFlag)
{
	game.m_is_paused = true;
	EXPECT_FALSE(stepTakesClientMessage(0.0f));
	EXPECT_TRUE(game.m_server->getStepSettings().pause);

	game.m_is_paused = false;
	EXPECT_TRUE(stepTakesClientMessage(0.1f));
	EXPECT_FALSE(game.m_server->getStepSettings().pause);
}

TEST_F(GameStepFixture, AServerThreadFailureEndsTheStepAsServerError)
{
	game.m_server->setAsyncFatalError("the map exploded");
	try {
		game.step(0.1f);
		FAIL() << "no exception";
	} catch (const ServerError &e) {
		EXPECT_NE(std::string(e.what()).find("AsyncErr: "), std::string::npos) << e.what();
		EXPECT_NE(std::string(e.what()).find("the map exploded"), std::string::npos);
	}
}

std::string str16(const std::string &s)
{
	return bytes({(int)(s.size() >> 8), (int)(s.size() & 0xff)}) + s;
}

TEST(GameConnection, AccessDeniedText)
{
	ClientFixture f;
	GameErrorData error;
	Game game;
	game.m_error_data = &error;
	std::unique_ptr<Client> client = f.connectedClient(LC_Init);
	game.m_client = client.get();
	EXPECT_TRUE(game.checkConnection());
	EXPECT_TRUE(error.error_message.empty());

	// The server's own text (code 10) with a translated part and colours,
	// and the reconnect byte set.
	Translations previous = client_translations;
	client_translations.clear();
	client_translations.loadTranslation("probe.tr", "# textdomain: probe\nBanned=Gesperrt\n");
	const std::string reason = "\x1b(c@#ff0000)\x1b(T@probe)Banned\x1b" "E\x1b(c@#ffffff): go away";
	const std::string payload = bytes({10}) + str16(reason) + bytes({1});
	const std::string raw = bytes({TOCLIENT_ACCESS_DENIED >> 8, TOCLIENT_ACCESS_DENIED & 0xff}) + payload;
	NetworkPacket denied;
	denied.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), PEER_ID_SERVER);
	client->handleCommand_AccessDenied(&denied);

	EXPECT_FALSE(game.checkConnection());
	EXPECT_EQ(error.error_message, "Access denied. Reason: Gesperrt: go away");
	EXPECT_TRUE(error.reconnect_requested);

	game.m_client = nullptr;
	client->Stop();
	client_translations = previous;
}

TEST(GameConnection, HostileReasonsComeOutPlainAndBounded)
{
	struct Case
	{
		const char *what;
		std::string reason;
		std::string expected_start;
		size_t max_size;
	};
	const Case cases[] = {
		{"longest", std::string(65535, 'x'), "Access denied. Reason: xxxx", 1100},
		{"invalid UTF-8", "bad \xff\xfe bytes", "Access denied. Reason: bad ", 100},
		{"nested escapes", "\x1b(T@a)x\x1b(T@b)y\x1b(c@red)z\x1b" "E\x1b" "E tail",
			"Access denied. Reason: x", 100},
		{"lone escape", "end\x1b", "Access denied. Reason: end", 100},
		{"unterminated escape", "a\x1b(c@red", "Access denied. Reason: a", 100},
		{"printf conversions", "%s%n%d", "Access denied. Reason: %s%n%d", 100},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		const std::string text = Game::accessDeniedMessage(c.reason, nullptr);
		EXPECT_EQ(text.rfind(c.expected_start, 0), 0u) << text;
		EXPECT_LE(text.size(), c.max_size);
		EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
	}
}

} // namespace
