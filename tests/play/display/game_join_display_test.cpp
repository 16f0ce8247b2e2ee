// A game in the real window joins the program's dedicated server: the
// window is pumped through the connect and content waits and every frame,
// the caption is set, and closing the window (SDL's quit event) ends the
// loop after the frame in progress, with no message.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <mutex>

#include "client/core/client.h"
#include "client/render/rendering_engine.h"
#include "engine/device/CEngineDeviceSDL.h"
#include "play/game.h"
#include "tests/support/live_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/wait.h"
#include "tests/support/window_game.h"

namespace
{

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
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	vxtest::LiveServer server;
	ASSERT_TRUE(server.startWorld(""));

	FrameCounts counts;
	bool made = false;
	std::string title;
	vxtest::WindowGameOptions options;
	options.parts.make_frame_steps = [&] {
		made = true;
		return std::make_unique<ClosingSteps>(counts);
	};
	options.after_game = [&] {
		auto *device = dynamic_cast<engine::CEngineDeviceSDL *>(RenderingEngine::get_raw_device());
		title = SDL_GetWindowTitle(device->getWindow());
	};
	const GameErrorData error = vxtest::play_in_window(vxtest::join_start(server.port, "windowed"), {}, options);

	EXPECT_EQ(error.error_message, "");
	ASSERT_TRUE(made);
	EXPECT_TRUE(counts.ready);
	EXPECT_EQ(counts.frames, 3);
	EXPECT_EQ(counts.finished, 3);
	EXPECT_EQ(title.rfind("Ostravelund ", 0), 0u) << title;
	EXPECT_NE(title.find("[Multiplayer]"), std::string::npos) << title;
	EXPECT_TRUE(vxtest::wait_until([&] { return server.logHolds("windowed leaves game"); },
			std::chrono::seconds(10)));
}

} // namespace
