// The server's HUD and sky reaching the program's window: the program's
// dedicated server runs our game with the test mod hud_sky_probe, whose chat
// commands add, change and remove a HUD element and set a plain sky with
// the sun, moon, stars and clouds changed; the client types them one at a
// time, watches each arrive in the game's HUD list, sky and clouds, and the
// program's own screenshot of the plain sky, looked at straight up, shows
// the server's base colour.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/mesh/client_map.h"
#include "client/render/clouds.h"
#include "client/render/sky.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"
#include "play/game.h"
#include "play/game_steps.h"
#include "tests/support/live_server.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_game.h"
#include "world/objects/player.h"

namespace
{

const video::SColor k_probe_base_color(255, 0x1E, 0xC8, 0x0A);
constexpr auto k_probe_step_patience = std::chrono::seconds(20);

// The probe element as one step saw it.
struct ProbeElementSeen
{
	std::string text;
	u32 number = 0;
	s16 z_index = 0;
	v2f position;
};

struct ProbeSeen
{
	int frames = 0;
	std::vector<std::string> steps_done;
	std::optional<ProbeElementSeen> added, changed;
	bool removed = false;
	bool huge_refused = false;
	size_t longest_text = 0;
	size_t map_size_with_probe = 0, map_size_after_remove = 0;
	// The sky, clouds and range once the plain sky arrived.
	bool sky_visible = true, sky_clouds = true, stars_visible = true, sun_visible = true,
		moon_visible = true;
	video::SColor fallback;
	f32 tilt = 0, fog_start = 0, sun_scale = 0, moon_scale = 0, view_range = 0;
	u32 star_count = 0;
	CloudParams clouds;
	bool shot_taken = false;
	std::string failure;
};

const HudElement *probe_element(Game &game)
{
	LocalPlayer *player = game.m_client->getEnv().getLocalPlayer();
	if (!player)
		return nullptr;
	for (u32 i = 0; i < player->hud.size(); i++) {
		const HudElement *e = player->hud.get(i);
		if (e && e->name == "hud_sky_probe")
			return e;
	}
	return nullptr;
}

ProbeElementSeen probe_seen_of(const HudElement &e)
{
	return {e.text, e.number, e.z_index, e.position};
}

// The player moved up for the sky's screenshot, with the built-in hotbar
// gone from the HUD list.
bool high_and_no_hotbar(Game &game)
{
	LocalPlayer *player = game.m_client->getEnv().getLocalPlayer();
	if (!player || player->getPosition().Y < 50.0f * BS)
		return false;
	for (u32 i = 0; i < player->hud.size(); i++)
		if (const HudElement *e = player->hud.get(i); e && e->type == HUD_ELEM_HOTBAR)
			return false;
	return true;
}

// One chat command after another, each once its change is seen; the
// window closes after the screenshot, or when a step takes too long.
class ProbeSteps : public ProgramFrameSteps
{
public:
	ProbeSteps(ProbeSeen &seen, vxtest::LiveServer &server) : m_seen(seen), m_server(server) {}

	void updateViewDirection(Game &game, CameraOrientation &view_target, f32 dtime) override
	{
		ProgramFrameSteps::updateViewDirection(game, view_target, dtime);
		// Straight up: nothing but sky in the frame.
		view_target.camera_pitch = -89.5f;
	}

	void updateFrame(Game &game, ProfilerGraph &graph, RunStats &stats, f32 dtime,
			const CameraOrientation &view) override
	{
		m_seen.frames++;
		step(game);
		ProgramFrameSteps::updateFrame(game, graph, stats, dtime, view);
		if (m_quit_in > 0 && --m_quit_in == 0) {
			SDL_Event quit{};
			quit.type = SDL_QUIT;
			SDL_PushEvent(&quit);
		}
	}

private:
	void send(Game &game, const std::string &step)
	{
		m_step = step;
		m_step_started = std::chrono::steady_clock::now();
		game.m_client->sendChatMessage(L"/hud_sky_probe " + std::wstring(step.begin(), step.end()));
	}

	void fail(const std::string &why)
	{
		m_seen.failure = why + "\nserver log:\n" + m_server.logText();
		m_quit_in = 1;
		m_step = "failed";
	}

	void done(const std::string &step) { m_seen.steps_done.push_back(step); }

	void step(Game &game)
	{
		if (m_quit_in > 0 || m_step == "failed")
			return;
		if (!m_step.empty() && m_step != "shoot" &&
				std::chrono::steady_clock::now() - m_step_started > k_probe_step_patience) {
			fail("step " + m_step + " was not seen in time");
			return;
		}
		if (m_step.empty()) {
			// Joined, with the world around: commands are taken now.
			if (game.m_client->getState() == LC_Ready && m_seen.frames > 10 &&
					game.m_client->getEnv().getLocalPlayer())
				send(game, "hud_add");
			return;
		}
		const HudElement *e = probe_element(game);
		if (m_step == "hud_add" && e) {
			m_seen.added = probe_seen_of(*e);
			m_seen.map_size_with_probe = game.m_hud_server_to_client.size();
			done(m_step);
			send(game, "hud_change");
		} else if (m_step == "hud_change" && e && e->text == "changed text" &&
				e->position.Y < 0.5f) {
			m_seen.changed = probe_seen_of(*e);
			done(m_step);
			send(game, "hud_remove");
		} else if (m_step == "hud_remove" && !e) {
			m_seen.removed = true;
			m_seen.map_size_after_remove = game.m_hud_server_to_client.size();
			done(m_step);
			send(game, "hud_huge");
		} else if (m_step == "hud_huge" && m_server.logHolds("probe hud_huge done")) {
			m_seen.huge_refused = m_server.logHolds("probe hud_huge refused");
			// Whatever arrived of it is no more than a message carries.
			LocalPlayer *player = game.m_client->getEnv().getLocalPlayer();
			for (u32 i = 0; player && i < player->hud.size(); i++)
				if (const HudElement *h = player->hud.get(i))
					m_seen.longest_text = std::max(m_seen.longest_text, h->text.size());
			done(m_step);
			game.m_draw_control->view_range = 33.0f;
			send(game, "sky");
		} else if (m_step == "sky" && !game.m_sky->getVisible() &&
				game.m_sky->getFallbackBgColor() == k_probe_base_color &&
				game.m_clouds->getParams().height == 180.0f && high_and_no_hotbar(game)) {
			const Sky &sky = *game.m_sky;
			m_seen.sky_visible = sky.getVisible();
			m_seen.sky_clouds = sky.getSkyParams().clouds;
			m_seen.fallback = sky.getFallbackBgColor();
			m_seen.tilt = sky.getBodyOrbitTilt();
			m_seen.fog_start = sky.getFogStart();
			m_seen.sun_visible = sky.getSunParams().visible;
			m_seen.sun_scale = sky.getSunParams().scale;
			m_seen.moon_visible = sky.getMoonParams().visible;
			m_seen.moon_scale = sky.getMoonParams().scale;
			m_seen.stars_visible = sky.getStarParams().visible;
			m_seen.star_count = sky.getStarParams().count;
			m_seen.clouds = game.m_clouds->getParams();
			m_seen.view_range = game.m_draw_control->view_range;
			done(m_step);
			m_step = "shoot";
			m_shoot_at = m_seen.frames + 15;
		} else if (m_step == "shoot" && m_seen.frames == m_shoot_at) {
			game.m_client->makeScreenshot();
			m_seen.shot_taken = true;
			m_quit_in = 4;
		}
	}

	ProbeSeen &m_seen;
	vxtest::LiveServer &m_server;
	std::string m_step;
	std::chrono::steady_clock::time_point m_step_started;
	int m_shoot_at = 0;
	int m_quit_in = 0;
};

TEST(GameHudSkyDisplay, ServerHudAndPlainSkyReachTheWindow)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	vxtest::LiveServer server;
	std::string probe_mod;
	ASSERT_TRUE(fs::ReadFile(vxtest::source_dir() + "/tests/data/mods/hud_sky_probe/init.lua",
			probe_mod));
	server.addWorldMod("hud_sky_probe", probe_mod);
	// Flat land: nothing but sky above the player looking straight up.
	ASSERT_TRUE(server.startWorld("mg_name = flat\n"));

	vxtest::TempDir shots;
	ProbeSeen seen;
	std::vector<std::filesystem::path> files;
	engine::video::IImage *shot = nullptr;
	vxtest::WindowGameOptions options;
	options.settings = [&] {
		g_settings->set("screenshot_path", shots.path());
		g_settings->set("screenshot_format", "png");
		g_settings->set("viewing_range", "77");
		g_settings->set("enable_dynamic_shadows", "false");
	};
	options.parts.make_frame_steps = [&] { return std::make_unique<ProbeSteps>(seen, server); };
	options.after_game = [&] {
		files = vxtest::files_oldest_first(shots.path());
		if (files.size() == 1)
			shot = RenderingEngine::get_video_driver()->createImageFromFile(files[0].string().c_str());
	};
	const GameErrorData error = vxtest::play_in_window(vxtest::join_start(server.port, "prober"), {}, options);
	// Whatever the checks below find, the loaded shot goes.
	const std::unique_ptr<engine::video::IImage, void (*)(engine::video::IImage *)> shot_owner(
			shot, [](engine::video::IImage *image) {
				if (image)
					image->drop();
			});

	EXPECT_EQ(error.error_message, "");
	ASSERT_EQ(seen.failure, "");
	EXPECT_EQ(seen.steps_done,
			(std::vector<std::string>{"hud_add", "hud_change", "hud_remove", "hud_huge", "sky"}));

	ASSERT_TRUE(seen.added);
	EXPECT_EQ(seen.added->text, "probe text");
	EXPECT_EQ(seen.added->number, 0xFFAA00u);
	EXPECT_EQ(seen.added->z_index, 12);
	EXPECT_EQ(seen.added->position, v2f(0.25f, 0.75f));
	ASSERT_TRUE(seen.changed);
	EXPECT_EQ(seen.changed->text, "changed text");
	EXPECT_EQ(seen.changed->number, 0x00FF00u);
	EXPECT_EQ(seen.changed->z_index, -7);
	EXPECT_EQ(seen.changed->position, v2f(0.5f, 0.1f));
	EXPECT_TRUE(seen.removed);
	// A megabyte of HUD text is refused at the server, which goes on.
	EXPECT_TRUE(seen.huge_refused);
	EXPECT_LE(seen.longest_text, 65535u);
	// The game's own elements (the hearts) stay mapped.
	EXPECT_GE(seen.map_size_with_probe, 1u);
	EXPECT_EQ(seen.map_size_after_remove + 1, seen.map_size_with_probe);

	EXPECT_FALSE(seen.sky_visible);
	EXPECT_FALSE(seen.sky_clouds);
	EXPECT_EQ(seen.fallback, k_probe_base_color);
	// 120 sent: the server keeps the tilt within 60 degrees already.
	EXPECT_EQ(seen.tilt, 60.0f);
	EXPECT_FLOAT_EQ(seen.fog_start, 0.99f);
	// No fog distance from the server: the player's own range again.
	EXPECT_EQ(seen.view_range, 77.0f);
	EXPECT_FALSE(seen.sun_visible);
	EXPECT_FLOAT_EQ(seen.sun_scale, 2.5f);
	EXPECT_FALSE(seen.moon_visible);
	EXPECT_FLOAT_EQ(seen.moon_scale, 0.5f);
	EXPECT_FALSE(seen.stars_visible);
	EXPECT_EQ(seen.star_count, Sky::k_max_stars);
	EXPECT_FLOAT_EQ(seen.clouds.density, 0.7f);
	EXPECT_EQ(seen.clouds.height, 180.0f);
	EXPECT_EQ(seen.clouds.thickness, 8.0f);
	EXPECT_EQ(seen.clouds.color_shadow, video::SColor(0xFF101010));
	EXPECT_EQ(seen.clouds.speed, v2f(1.0f, -2.0f));

	// The program's own screenshot: the clear colour is the base colour
	// wherever the HUD leaves the sky alone.
	ASSERT_TRUE(seen.shot_taken);
	ASSERT_EQ(files.size(), 1u);
	ASSERT_NE(shot, nullptr);
	const auto size = shot->getDimension();
	// Right of the chat lines in the upper left and the hearts in the lower
	// left, away from the crosshair in the middle.
	const u32 w = size.Width, h = size.Height;
	const std::pair<u32, u32> probes[] = {{w - 8, 8}, {w - 8, h / 2 - 30},
			{w * 3 / 4, h / 2 - 30}, {w * 3 / 4, h - 20}, {w - 8, h - 20}};
	for (const auto &[x, y] : probes) {
		const video::SColor p = shot->getPixel(x, y);
		EXPECT_NEAR((int)p.getRed(), (int)k_probe_base_color.getRed(), 2) << x << "," << y;
		EXPECT_NEAR((int)p.getGreen(), (int)k_probe_base_color.getGreen(), 2) << x << "," << y;
		EXPECT_NEAR((int)p.getBlue(), (int)k_probe_base_color.getBlue(), 2) << x << "," << y;
	}
}

} // namespace
