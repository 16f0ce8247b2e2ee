// What the frame draws over the scene, read back from the program's own
// screenshots against the program's dedicated server: the profiler graph
// appears in the lower left only while the game shows it, and the frame's
// draw time reaches the graph.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "client/game/profiler_graph.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"
#include "tests/support/live_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_game.h"

namespace
{

// Frames whose screenshot the test reads, and what each shows.
// Late enough that the first blocks and the sky have mostly settled; the
// comparisons below count only pixels the scene left alone.
constexpr int k_plain_before = 41, k_graph = 42, k_plain_after = 43, k_last = 44;

struct Seen
{
	int frames = 0;
	float draw_scene_us = -1.0f;
	std::map<int, size_t> shots_before; // screenshot files present before the frame
};

class ShootingSteps : public ProgramFrameSteps
{
public:
	ShootingSteps(Seen &seen, std::string folder) : m_seen(seen), m_folder(std::move(folder)) {}

	void updateFrame(Game &game, ProfilerGraph &graph, RunStats &stats, f32 dtime,
			const CameraOrientation &view) override
	{
		const int frame = ++m_seen.frames;
		// The window may show only after the first frames.
		if (frame == k_last)
			for (const ProfilerGraph::Piece &piece : graph.getLog()) {
				auto it = piece.values.find("Draw scene [us]");
				if (it != piece.values.end())
					m_seen.draw_scene_us = std::max(m_seen.draw_scene_us, it->second);
			}
		game.m_display_flags.show_profiler_graph = frame == k_graph;
		if (frame == k_plain_before || frame == k_graph || frame == k_plain_after)
			game.m_client->makeScreenshot();
		ProgramFrameSteps::updateFrame(game, graph, stats, dtime, view);
		if (frame == k_last) {
			SDL_Event quit{};
			quit.type = SDL_QUIT;
			SDL_PushEvent(&quit);
		}
	}

private:
	Seen &m_seen;
	std::string m_folder;
};

struct Shot
{
	engine::video::IImage *image = nullptr;
	~Shot()
	{
		if (image)
			image->drop();
	}
};

bool near(engine::video::SColor p, engine::video::SColor q)
{
	return std::abs((int)p.getRed() - (int)q.getRed()) <= 40 &&
			std::abs((int)p.getGreen() - (int)q.getGreen()) <= 40 &&
			std::abs((int)p.getBlue() - (int)q.getBlue()) <= 40;
}

// Pixels in [x0, x1) × [y0, y1) where `shown` differs from `plain` while
// the scene stayed still there: the plain pair alike, and the shown pair.
size_t shown_pixels(const engine::video::IImage &plain, const engine::video::IImage &plain2,
		const engine::video::IImage &shown, const engine::video::IImage &shown2, u32 x0, u32 y0,
		u32 x1, u32 y1)
{
	size_t count = 0;
	for (u32 y = y0; y < y1; y++)
		for (u32 x = x0; x < x1; x++) {
			const auto p = plain.getPixel(x, y), s = shown.getPixel(x, y);
			if (near(p, plain2.getPixel(x, y)) && near(s, shown2.getPixel(x, y)) && !near(p, s))
				count++;
		}
	return count;
}

TEST(GameDebugViewsDisplay, ProfilerGraphOnScreenWhileShown)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	vxtest::LiveServer server;
	ASSERT_TRUE(server.startWorld(""));

	vxtest::TempDir shots;
	Seen seen;
	Shot plain_before, graph, plain_after;
	Shot *ordered[] = {&plain_before, &graph, &plain_after};
	std::vector<std::filesystem::path> files;
	vxtest::WindowGameOptions options;
	options.settings = [&] {
		g_settings->set("screenshot_path", shots.path());
		g_settings->set("screenshot_format", "png");
	};
	// The graph labels its values with the launcher's font engine.
	options.font_engine = true;
	options.parts.make_frame_steps = [&] { return std::make_unique<ShootingSteps>(seen, shots.path()); };
	// In the order taken (names within one second only gain a number).
	options.after_game = [&] {
		files = vxtest::files_oldest_first(shots.path());
		for (size_t i = 0; i < 3 && i < files.size(); i++)
			ordered[i]->image = RenderingEngine::get_video_driver()->createImageFromFile(files[i].string().c_str());
	};
	const GameErrorData error = vxtest::play_in_window(vxtest::join_start(server.port, "watcher"), {}, options);

	EXPECT_EQ(error.error_message, "");
	ASSERT_EQ(seen.frames, k_last);
	// The frames' drawing, taken into the graph with their values.
	EXPECT_GT(seen.draw_scene_us, 0.0f);

	ASSERT_EQ(files.size(), 3u);
	for (size_t i = 0; i < 3; i++)
		ASSERT_NE(ordered[i]->image, nullptr) << files[i];

	// The graphs stack up from 10 px above the bottom at x 10, on the one
	// frame that shows them: the frames before and after agree there.
	EXPECT_GT(shown_pixels(*plain_before.image, *plain_after.image, *graph.image, *graph.image,
			10, 20, 170, 230), 300u);
}

} // namespace
