// Escape pressed in the real window while a game's own server starts: the
// key arrives as an SDL event through the device's loop, the load screen
// turns to the sliding "Shutting down..." bar until the start is over, and
// the session ends without a client or a message, the server deleted.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <mutex>

#include "base/chat/chat_backend.h"
#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "client/game/input_handler.h"
#include "client/game/key_press.h"
#include "client/game/launch_records.h"
#include "client/render/rendering_engine.h"
#include "net/transport/socket.h"
#include "engine/device/CEngineDeviceSDL.h"
#include "play/game.h"
#include "tests/support/global_settings.h"
#include "tests/support/program_folders.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace
{

// The lines of interest with the thread that wrote them.
class LineLog : public ILogOutput
{
public:
	LineLog() { g_logger.addOutput(this); }
	~LineLog() override { g_logger.removeOutput(this); }
	void logRaw(LogLevel, std::string_view) override {}
	void log(LogLevel, const std::string &, const std::string &, const std::string &thread_name,
			std::string_view message) override
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_lines.push_back(std::string(message) + " [" + thread_name + "]");
	}
	int find(const std::string &part)
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		for (size_t i = 0; i < m_lines.size(); ++i)
			if (m_lines[i].find(part) != std::string::npos)
				return (int)i;
		return -1;
	}

private:
	std::mutex m_mutex;
	std::vector<std::string> m_lines;
};

using Folders = vxtest::ProgramFolders;

TEST(GameCancelDisplay, EscapeWhileTheServerStarts)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	vxtest::GlobalSettings settings;
	Folders folders;
	sockets_init();
	g_settings->set("video_driver", "opengl3");
	g_settings->set("screen_w", "160");
	g_settings->set("screen_h", "120");
	g_settings->set("mg_name", "singlenode");
	folders.user.write("worlds/w/world.zm", "gameid = stonefield\nbackend = sqlite3\n"
			"player_backend = sqlite3\nauth_backend = sqlite3\nmod_storage_backend = sqlite3\n");

	LineLog log;
	MyEventReceiver receiver;
	auto rendering = std::make_unique<RenderingEngine>(&receiver);
	auto *device = dynamic_cast<engine::CEngineDeviceSDL *>(RenderingEngine::get_raw_device());
	ASSERT_NE(device, nullptr);
	receiver.setDevice(device);
	// Key names come from the device's tables.
	setKeyDevice(device);
	clearKeyCache();
	RealInputHandler input(&receiver);

	// Waits in SDL's queue until the start's first frame runs the device.
	SDL_Event escape{};
	escape.type = SDL_KEYDOWN;
	escape.key.windowID = SDL_GetWindowID(device->getWindow());
	escape.key.state = SDL_PRESSED;
	escape.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
	escape.key.keysym.sym = SDLK_ESCAPE;
	escape.key.timestamp = SDL_GetTicks();
	ASSERT_EQ(SDL_PushEvent(&escape), 1) << SDL_GetError();

	GameStartData start;
	const std::string game_path = std::string(VX_SOURCE_DIR) + "/games/stonefield";
	start.subgame = SubgameSpec("stonefield", game_path, game_path + "/mods");
	start.world_spec.path = folders.user.file("worlds/w");
	start.start_mode = 0;
	GameErrorData error;
	ChatBackend chat;
	std::atomic<int> killed{0};
	bool client_made = false;
	GameParts parts;
	parts.create_client = [&](Game &, GameStartData &) {
		client_made = true;
		return false;
	};
	the_game(&killed, &input, rendering.get(), start, error, chat, parts);

	EXPECT_FALSE(client_made);
	EXPECT_EQ(error.error_message, "");
	const int sliding = log.find("Game: load screen \"Shutting down...\" with a sliding bar");
	ASSERT_GE(sliding, 0);
	EXPECT_LT(log.find("Game: load screen \"Creating server...\""), sliding);
	EXPECT_EQ(log.find("Game: load screen \"Shutting down...\" ["), -1);
	EXPECT_GE(log.find("Server: Saving environment metadata [ServerStop]"), 0);
	clearKeyCache();
	setKeyDevice(nullptr);
	rendering.reset();
}

} // namespace
