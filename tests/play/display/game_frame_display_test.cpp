// The program's frame steps in a real window against the program's
// dedicated server: the game's shader uniforms, the dynamic shadows, the
// HUD with the rendering core around it and the particle manager are made,
// every frame advances the animation clock, rebuilds the draw list on its
// rule and draws; the client's events reach the game's handlers.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/client_event.h"
#include "client/core/local_player.h"
#include "client/game/game_shader_setters.h"
#include "client/render/shadow_renderer.h"
#include "play/game.h"
#include "play/game_steps.h"
#include "tests/support/live_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/window_game.h"

namespace
{

// What the test reads after the game, and with it its steps and form
// windows, are gone.
struct Observed
{
	int frames = 0, drawn = 0;
	bool made_hud = false, made_shadows = false, made_uniforms = false, made_particles = false;
	f32 flash_after_damage = 0.0f, tilt = 0.0f;
	u32 day_night = 0;
	// The frame the test's own looks went in, and what the view took.
	int looks_frame = 0;
	CameraOrientation look;
	u64 animation_ms = 0;
	u64 rebuilds = 0;
	std::vector<std::string> calls;
};

// Records the shown forms the handlers route here.
class RecordingForms : public GameFormWindows
{
public:
	explicit RecordingForms(Observed &o) : calls(o.calls) {}
	void init(Client *, RenderingEngine *, InputHandler *) override {}
	void reset() override {}
	void showPlayerInventory(const std::string *formspec) override
	{
		calls.push_back("inventory " + *formspec);
	}
	void showFormSpec(const std::string &formspec, const std::string &formname) override
	{
		calls.push_back("form " + formname + " " + formspec);
	}
	void showDeathFormspecLegacy() override { calls.push_back("death"); }
	std::vector<std::string> &calls;
};

// The program's steps, watched: events go in at frame 2, looks from frame 5
// on, the state is read up to frame 20 (a third of a second at least) and
// the window closes.
class WatchedSteps : public ProgramFrameSteps
{
public:
	WatchedSteps(Observed &o, const vxtest::LogCapture &client_log) :
		o(o), m_client_log(client_log)
	{
	}
	void handleFrameInput(Game &game, f32) override
	{
		const int frames = ++o.frames;
		if (frames == 2) {
			o.made_hud = hud() != nullptr;
			o.made_shadows = shadowRenderer() != nullptr;
			o.made_uniforms = uniformInputs() != nullptr;
			o.made_particles = particles() != nullptr;
			Client &client = *game.m_client;
			// The server's HP may not have arrived yet: a living player.
			if (LocalPlayer *player = client.getEnv().getLocalPlayer())
				player->hp = 20;
			auto ratio = std::make_unique<ClientEvent>(ClientEventType::OverrideDayNightRatio);
			ratio->override_day_night_ratio.do_override = true;
			ratio->override_day_night_ratio.ratio = 0.5f;
			client.pushToEventQueue(std::move(ratio));
			client.pushToEventQueue(ClientEvent::showFormSpec(ClientEventType::ShowFormSpec,
					"size[2,2]", ""));
			client.pushToEventQueue(ClientEvent::showFormSpec(ClientEventType::ShowFormSpec,
					"", "shop"));
			client.pushToEventQueue(std::make_unique<ClientEvent>(
					ClientEventType::DeathscreenLegacy));
			client.pushToEventQueue(ClientEvent::deleteParticleSpawner(7));
			client.pushToEventQueue(ClientEvent::playerDamage(20, true));
		}
		if (frames == 3)
			o.day_night = game.m_client->getEnv().getDayNightRatio();
		// After the server's own turn of the new player as it joins: a turn
		// that arrived after the test's would set the view instead (the
		// server's is queued before the test's once its message is handled).
		if (o.looks_frame == 0 && frames >= 5 &&
				(m_client_log.contains("Client got TOCLIENT_MOVE_PLAYER") || frames >= 17)) {
			o.looks_frame = frames;
			game.m_client->pushToEventQueue(ClientEvent::playerForceMove(
					std::numeric_limits<f32>::quiet_NaN(), 30.0f));
			game.m_client->pushToEventQueue(ClientEvent::playerForceMove(10.0f, 400.0f));
		}
		if (frames == 20) {
			o.animation_ms = uniformInputs() ? uniformInputs()->animationClock().timeMs() : 0;
			o.rebuilds = drawListRebuilds();
			SDL_Event quit{};
			quit.type = SDL_QUIT;
			SDL_PushEvent(&quit);
		}
	}
	void updateViewDirection(Game &, CameraOrientation &view_target, f32) override
	{
		if (o.looks_frame > 0 && o.frames == o.looks_frame + 1)
			o.look = view_target;

	}
	// After the client events, before the frame update fades the flash.
	void applyPrivilegeLimits(Game &game) override
	{
		ProgramFrameSteps::applyPrivilegeLimits(game);
		if (o.frames == 2) {
			o.flash_after_damage = game.m_run_state.damage_flash;
			LocalPlayer *player = game.m_client->getEnv().getLocalPlayer();
			o.tilt = player ? player->hurt_tilt_strength : -1.0f;
		}
	}
	void updateFrame(Game &game, ProfilerGraph &graph, RunStats &stats, f32 dtime,
			const CameraOrientation &view) override
	{
		ProgramFrameSteps::updateFrame(game, graph, stats, dtime, view);
		if (stats.drawtime > 0)
			++o.drawn;
	}

private:
	Observed &o;
	const vxtest::LogCapture &m_client_log;
};

TEST(GameFrameDisplay, ProgramStepsRunAndEventsReachTheirHandlers)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	const vxtest::ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	vxtest::LiveServer server;
	// A spawn of its own: in a new world our game looks for a spawn with
	// trees in sight and moves the newcomer there when it is found, which
	// under load came after the test's looks and turned the view back.
	ASSERT_TRUE(server.startWorld("static_spawnpoint = (0, 20, 0)\n"));

	Observed seen;
	const Observed *steps = &seen;
	const vxtest::LogCapture client_log(LL_INFO);
	vxtest::WindowGameOptions options;
	options.settings = [] {
		g_settings->set("enable_dynamic_shadows", "true");
		g_settings->set("hurt_flash_enabled", "true");
	};
	options.parts.make_frame_steps = [&] { return std::make_unique<WatchedSteps>(seen, client_log); };
	options.parts.make_form_windows = [&] { return std::make_unique<RecordingForms>(seen); };
	const GameErrorData error = vxtest::play_in_window(vxtest::join_start(server.port, "watched"), {}, options);

	EXPECT_EQ(error.error_message, "");
	EXPECT_EQ(steps->frames, 20);
	EXPECT_TRUE(steps->made_uniforms);
	EXPECT_TRUE(steps->made_hud);
	EXPECT_TRUE(steps->made_shadows);
	EXPECT_TRUE(steps->made_particles);
	// Every frame draws; the clock and the draw list move with them.
	EXPECT_EQ(steps->drawn, 20);
	EXPECT_GT(steps->animation_ms, 0u);
	EXPECT_GE(steps->rebuilds, 1u);

	// The NaN look is ignored; the next is wrapped.
	EXPECT_FLOAT_EQ(steps->look.camera_yaw, 40.0f);
	EXPECT_FLOAT_EQ(steps->look.camera_pitch, 10.0f);
	EXPECT_EQ(steps->day_night, 500u);
	// 20 of the player's 20: the flash stops at 127, the tilt at 4.
	EXPECT_FLOAT_EQ(steps->flash_after_damage, 127.0f);
	EXPECT_FLOAT_EQ(steps->tilt, 4.0f);
	EXPECT_EQ(seen.calls, (std::vector<std::string>{
			"inventory size[2,2]", "form shop ", "death"}));
}

} // namespace
