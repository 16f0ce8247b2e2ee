// A game in the real window joins the program's dedicated server: the
// window is pumped through the connect and content waits and every frame,
// the caption is set, and closing the window (SDL's quit event) ends the
// loop after the frame in progress, with no message.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <mutex>

#include "base/chat/chat_backend.h"
#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/text/string.h"
#include "client/core/client.h"
#include "client/game/input_handler.h"
#include "client/game/key_press.h"
#include "client/game/launch_records.h"
#include "client/render/rendering_engine.h"
#include "engine/device/CEngineDeviceSDL.h"
#include "play/game.h"
#include "tests/support/global_settings.h"
#include "tests/support/live_server.h"
#include "tests/support/program_folders.h"
#include "tests/support/temp_dir.h"

namespace
{

using JoinFolders = vxtest::ProgramFolders;

// What the steps saw; owned by the test, since the game deletes its steps
// when it ends.
struct FrameCounts
{
	int frames = 0, finished = 0;
	bool ready = false;
};

// Counts frames and closes the window in the third.
class ClosingSteps : public GameFrameSteps
{
public:
	explicit ClosingSteps(FrameCounts &counts) : seen(counts) {}
	void handleFrameInput(Game &game, f32) override
	{
		int &frames = seen.frames;
		++frames;
		if (frames == 1)
			seen.ready = game.m_client && game.m_client->getState() == LC_Ready;
		if (frames == 3) {
			SDL_Event quit{};
			quit.type = SDL_QUIT;
			SDL_PushEvent(&quit);
		}
	}
	void updateFrame(Game &, ProfilerGraph &, RunStats &, f32, const CameraOrientation &) override
	{
		++seen.finished;
	}
	FrameCounts &seen;
};

TEST(GameJoinDisplay, JoinsInTheWindowAndEndsWhenItCloses)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	setenv("SDL_VIDEODRIVER", "x11", 1);
	vxtest::LiveServer server;
	ASSERT_TRUE(server.startWorld(""));

	vxtest::GlobalSettings settings;
	JoinFolders folders;
	sockets_init();
	g_settings->set("video_driver", "opengl3");
	g_settings->set("screen_w", "320");
	g_settings->set("screen_h", "240");
	g_settings->set("mesh_generation_threads", "1");

	MyEventReceiver receiver;
	auto rendering = std::make_unique<RenderingEngine>(&receiver);
	auto *device = dynamic_cast<engine::CEngineDeviceSDL *>(RenderingEngine::get_raw_device());
	ASSERT_NE(device, nullptr);
	receiver.setDevice(device);
	setKeyDevice(device);
	clearKeyCache();
	RealInputHandler input(&receiver);
	guienv = device->getGUIEnvironment();

	GameStartData start;
	start.address = "127.0.0.1";
	start.udp_port = server.port;
	start.name = "windowed";
	start.start_mode = 2;
	GameErrorData error;
	ChatBackend chat;
	std::atomic<int> killed{0};
	FrameCounts counts;
	bool made = false;
	GameParts parts;
	parts.make_frame_steps = [&] {
		made = true;
		return std::make_unique<ClosingSteps>(counts);
	};
	the_game(&killed, &input, rendering.get(), start, error, chat, parts);

	EXPECT_EQ(error.error_message, "");
	ASSERT_TRUE(made);
	EXPECT_TRUE(counts.ready);
	EXPECT_EQ(counts.frames, 3);
	EXPECT_EQ(counts.finished, 3);
	const char *title = SDL_GetWindowTitle(device->getWindow());
	EXPECT_EQ(std::string(title).rfind("Ostravelund ", 0), 0u) << title;
	EXPECT_NE(std::string(title).find("[Multiplayer]"), std::string::npos) << title;
	EXPECT_TRUE(vxtest::wait_until([&] { return server.logHolds("windowed leaves game"); },
			std::chrono::seconds(10)));

	guienv = nullptr;
	clearKeyCache();
	setKeyDevice(nullptr);
	rendering.reset();
}

} // namespace
