// Images whose texture work outweighs a frame, from a server through the
// program's own game loop in a real window: the program's dedicated server
// runs our game with a world mod that, asked by chat, shows a form of six
// images and adds six HUD images, each string about 0.4 of a frame's work
// (a 2048 x 2048 fill inverted 23 times, then made 4 x 4). The game loop
// makes two a frame, in the order asked, and the last ones only as the
// session's account fills again; the form and the HUD show each image as
// it is made, and the program's own screenshot holds all twelve in their
// inverted colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "client/core/client.h"
#include "client/render/rendering_engine.h"
#include "client/textures/texture_source.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"
#include "play/game.h"
#include "tests/support/live_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_game.h"

namespace texture_work_display_test
{

// What the twelve images show once made: the fills are their complements.
constexpr u32 k_shown[12] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0xFF8000, 0x8000FF,
	0x00FF80, 0xFF0080, 0x80FF00, 0x0080FF};
constexpr int k_inversions = 23;

std::string heavy_string(int i)
{
	char fill[32];
	std::snprintf(fill, sizeof(fill), "[fill:2048x2048:#%06x", k_shown[i] ^ 0xFFFFFFu);
	std::string text = fill;
	for (int n = 0; n < k_inversions; n++)
		text += "^[invert:rgb";
	return text + "^[resize:4x4";
}

// "/heavy" shows the form of the first six and adds the other six to the
// HUD along the top of the window; the strings are made as the test makes
// them.
constexpr const char *k_heavy_mod = R"(
local shown = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0xFF8000, 0x8000FF,
	0x00FF80, 0xFF0080, 0x80FF00, 0x0080FF}
local function heavy(i)
	return string.format("[fill:2048x2048:#%06x", bit.bxor(shown[i + 1], 0xFFFFFF)) ..
		string.rep("^[invert:rgb", 23) .. "^[resize:4x4"
end
core.register_chatcommand("heavy", {func = function(name)
	local player = core.get_player_by_name(name)
	local form = "formspec_version[3]size[6.4,1.4]position[0.5,0.8]"
	for i = 0, 5 do
		form = form .. "image[" .. (0.2 + i) .. ",0.2;1,1;" .. core.formspec_escape(heavy(i)) .. "]"
	end
	core.show_formspec(name, "heavy:form", form)
	for i = 6, 11 do
		player:hud_add({type = "image", text = heavy(i), position = {x = (i - 5) / 7, y = 0.12},
			scale = {x = 5, y = 5}, alignment = {x = 0, y = 0}})
	end
	return true, "heavy shown"
end})
)";

struct Seen
{
	std::vector<int> made_by_frame; // of the twelve, at the end of each frame
	double longest_frame = 0; // while any was still to be made
	int all_made_at = -1;
	bool shot_asked = false;
	std::string failure;
};

// Asks for the images once the player stands in the world, then counts
// at the end of each frame (after its drawing, before the next frame's
// work starts) how many of them the driver holds; shoots once all are
// made and the frames went on a while, then quits.
class HeavySteps : public vxtest::ScriptedWindowSteps
{
public:
	HeavySteps(Seen &seen, std::vector<std::string> strings) :
		vxtest::ScriptedWindowSteps([this](Game &game, ProgramFrameSteps &, f64 seconds) { ask(game, seconds); },
				90.0),
		m_seen(seen), m_strings(std::move(strings))
	{
	}

	void updateFrame(Game &game, ProfilerGraph &graph, RunStats &stats, f32 dtime,
			const CameraOrientation &view) override
	{
		vxtest::ScriptedWindowSteps::updateFrame(game, graph, stats, dtime, view);
		if (!m_sent)
			return;
		// Textures are named by their strings in the driver, placeholders
		// too: one found there is asked for already, and its id is looked
		// up without a new request.
		video::IVideoDriver *driver = RenderingEngine::get_video_driver();
		int made = 0;
		for (const std::string &text : m_strings)
			made += driver->findTexture(io::path(text.c_str())) != nullptr &&
					!game.m_texture_src->textureWaits(game.m_texture_src->getTextureId(text));
		if (made < 12)
			m_seen.longest_frame = std::max(m_seen.longest_frame, (double)dtime);
		m_seen.made_by_frame.push_back(made);
		const int frame = (int)m_seen.made_by_frame.size();
		if (made == 12 && m_seen.all_made_at < 0)
			m_seen.all_made_at = frame;
		if (m_seen.all_made_at > 0 && frame == m_seen.all_made_at + 10) {
			game.m_client->makeScreenshot();
			m_seen.shot_asked = true;
		}
		if (m_seen.all_made_at > 0 && frame == m_seen.all_made_at + 14)
			vxtest::push_sdl_quit();
		if (frame > 3000 && m_seen.all_made_at < 0) {
			m_seen.failure = "the images were not all made in 3000 frames";
			vxtest::push_sdl_quit();
		}
	}

private:
	void ask(Game &game, f64 seconds)
	{
		if (!m_sent && seconds > 1.0) {
			game.m_client->sendChatMessage(L"/heavy");
			m_sent = true;
		}
	}

	Seen &m_seen;
	std::vector<std::string> m_strings;
	bool m_sent = false;
};

} // namespace texture_work_display_test

using namespace texture_work_display_test;

TEST(TextureWorkDisplay, ImagesPastAFramesWorkAreMadeOverFramesAndShown)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	vxtest::LiveServer server;
	server.addWorldMod("heavy_images", k_heavy_mod);
	ASSERT_TRUE(server.startWorld("mg_name = flat\n"));

	std::vector<std::string> strings;
	for (int i = 0; i < 12; i++)
		strings.push_back(heavy_string(i));
	vxtest::TempDir shots;
	Seen seen;
	vxtest::WindowGameOptions options;
	options.settings = [&] {
		g_settings->set("screenshot_path", shots.path());
		g_settings->set("screenshot_format", "png");
		g_settings->set("enable_dynamic_shadows", "false");
	};
	options.parts.make_frame_steps = [&] { return std::make_unique<HeavySteps>(seen, strings); };
	engine::video::IImage *shot = nullptr;
	options.after_game = [&] {
		const std::vector<std::filesystem::path> files = vxtest::files_oldest_first(shots.path());
		if (files.size() == 1)
			shot = RenderingEngine::get_video_driver()->createImageFromFile(files[0].string().c_str());
	};
	const GameErrorData error = vxtest::play_in_window(vxtest::join_start(server.port, "heavy"), {}, options);
	const std::unique_ptr<engine::video::IImage, void (*)(engine::video::IImage *)> shot_owner(
			shot, [](engine::video::IImage *image) {
				if (image)
					image->drop();
			});

	EXPECT_EQ(error.error_message, "");
	ASSERT_EQ(seen.failure, "") << server.logText();
	ASSERT_GT(seen.all_made_at, 0);
	// Two a frame at most (each about 0.4 of a frame's work), and the
	// session's account (four frames' worth at once) makes the last ones
	// wait for time to pass: more than six frames in all.
	int most_in_a_frame = 0, frames_making = 0;
	for (size_t i = 1; i < seen.made_by_frame.size(); i++) {
		const int step = seen.made_by_frame[i] - seen.made_by_frame[i - 1];
		most_in_a_frame = std::max(most_in_a_frame, step);
		frames_making += step > 0;
	}
	most_in_a_frame = std::max(most_in_a_frame, seen.made_by_frame[0]);
	EXPECT_LE(most_in_a_frame, 2);
	EXPECT_GE(frames_making, 6);
	std::printf("[ figures  ] 12 images of 0.41 of a frame's work each: made over %d frames, "
				"longest frame meanwhile %.3f s\n",
			frames_making, seen.longest_frame);

	// Every image shows in the program's own screenshot in its colour.
	ASSERT_TRUE(seen.shot_asked);
	ASSERT_NE(shot, nullptr);
	const core::dimension2d<u32> size = shot->getDimension();
	for (u32 colour : k_shown) {
		u32 pixels = 0;
		for (u32 y = 0; y < size.Height; y++) {
			for (u32 x = 0; x < size.Width; x++) {
				const video::SColor p = shot->getPixel(x, y);
				pixels += std::abs((int)p.getRed() - (int)(colour >> 16 & 0xFF)) <= 6 &&
						std::abs((int)p.getGreen() - (int)(colour >> 8 & 0xFF)) <= 6 &&
						std::abs((int)p.getBlue() - (int)(colour & 0xFF)) <= 6;
			}
		}
		EXPECT_GE(pixels, 16u) << std::hex << colour;
	}
}
