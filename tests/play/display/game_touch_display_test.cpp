// The touch controls in the real game: a window on the virtual display
// with touch controls switched on, fingers pushed as SDL touch events
// through the device's event loop, and the program's dedicated server,
// whose world mod logs where the player is, whether "up" is held and the
// wielded slot. The joystick must walk the player and a tap on a hotbar
// slot the HUD drew must choose it, and a drag must turn the view.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "engine/device/CEngineDeviceSDL.h"
#include "engine/gui/IGUIImage.h"
#include "client/game/menu_manager.h"
#include "gui/touch/touch_controls.h"
#include "play/game.h"
#include "play/game_steps.h"
#include "world/objects/hud.h"
#include "tests/support/live_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_game.h"
#include "tests/play/display/watch_mod.h"

namespace game_touch_display_test
{

using vxtest::Watch;

class GameTouchDisplay : public ::testing::Test
{
protected:
	const vxtest::ScopedEnv m_video_driver{"SDL_VIDEODRIVER", "x11"};
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		server.addWorldMod("watch", vxtest::k_watch_mod);
		ASSERT_TRUE(server.startWorld("mg_name = singlenode\n"));
	}

	// Plays until the script pushes a quit. The world is air: the player
	// falls, and walks through the air while falling.
	void play(std::function<void(Game &, f64)> script)
	{
		vxtest::WindowGameOptions options;
		options.width = 800;
		options.height = 600;
		options.settings = [] { g_settings->set("touch_controls", "true"); };
		options.script_needs_focus = true;
		// As the launcher does after each game.
		options.after_game = [] {
			delete g_touchcontrols;
			g_touchcontrols = nullptr;
		};
		const GameErrorData error = vxtest::play_in_window(vxtest::join_start(server.port, "walker"),
				[&](Game &game, ProgramFrameSteps &, f64 t) { script(game, t); }, std::move(options));
		EXPECT_EQ(error.error_message, "");
	}

	vxtest::LiveServer server;
};


constexpr u32 k_window_w = 800, k_window_h = 600;

void push_finger(u32 type, s64 finger, s32 x, s32 y)
{
	SDL_Event e{};
	e.type = type;
	e.tfinger.touchId = 1;
	e.tfinger.fingerId = finger;
	e.tfinger.x = (float)x / (float)k_window_w;
	e.tfinger.y = (float)y / (float)k_window_h;
	e.tfinger.pressure = 1.0f;
	SDL_PushEvent(&e);
}

TouchControls *touch()
{
	return dynamic_cast<TouchControls *>(g_touchcontrols);
}

TEST_F(GameTouchDisplay, JoystickWalksHotbarTapChoosesDragTurns)
{
	bool made = false, tapped = false, pushed = false, released = false, lifted = false;
	s32 button = 0, dragged = 0, taps = 0;
	f64 tapped_at = -1.0, released_at = -1.0, lifted_at = -1.0, checked_at = -1.0;
	play([&](Game &g, f64 t) {
		TouchControls *controls = touch();
		if (!controls)
			return;
		made = true;
		button = controls->buttonSize();
		// The HUD reports the slots as it draws them: tap the third.
		const auto &slots = controls->hotbarRects();
		// A hotbar added as a client-side mod adds one, so the row does not
		// hang on the server's HUD messages.
		LocalPlayer *player = g.m_client->getEnv().getLocalPlayer();
		if (player->local_hud.size() == 0) {
			auto hotbar = std::make_unique<HudElement>();
			hotbar->type = HUD_ELEM_HOTBAR;
			hotbar->position = v2f(0.5f, 1.0f);
			hotbar->alignment = v2f(0.0f, -1.0f);
			hotbar->offset = v2f(0.0f, -4.0f);
			player->local_hud.add(std::move(hotbar));
		}
		auto slot = slots.find(2);
		// Tapped again when a focus change swallowed the tap.
		const bool chosen = player->getWieldIndex() == 2;
		if (t > 1.0 && !chosen && taps < 3 && t - tapped_at > 0.5 && slot != slots.end()) {
			tapped = true;
			tapped_at = t;
			++taps;
			const core::rect<s32> &r = slot->second;
			const core::vector2d<s32> c((r.UpperLeftCorner.X + r.LowerRightCorner.X) / 2,
					(r.UpperLeftCorner.Y + r.LowerRightCorner.Y) / 2);
			push_finger(SDL_FINGERDOWN, 1, c.X, c.Y);
			push_finger(SDL_FINGERUP, 1, c.X, c.Y);
		}
		// The floating joystick in the left third, pushed forward past
		// the knob's edge and held.
		if (t > 1.5 && !pushed) {
			pushed = true;
			push_finger(SDL_FINGERDOWN, 2, 120, 300);
			push_finger(SDL_FINGERMOTION, 2, 120, 300 - button);
		} else if (pushed && !released) {
			// A focus change in between hides the controls, which lets
			// every touch go: the finger then comes down again.
			if (!controls->joystickBg()->isVisible()) {
				push_finger(SDL_FINGERDOWN, 2, 120, 300);
				push_finger(SDL_FINGERMOTION, 2, 120, 300 - button);
			}
		}
		// The server's reports come at its own pace (a loaded machine
		// stretches its steps): the finger stays until three of them saw
		// "up" held, and the game ends once the server has seen the finger
		// lifted and the view turned.
		const auto server_saw = [&](auto &&enough) {
			if (t - checked_at < 0.25)
				return false;
			checked_at = t;
			return enough(server.logText());
		};
		if (t > 2.8 && pushed && !released &&
				(t > 40.0 || server_saw([](const std::string &text) {
					int ups = 0;
					for (const Watch &w : vxtest::watched(text))
						ups += w.up ? 1 : 0;
					return ups >= 3;
				}))) {
			released = true;
			released_at = t;
			push_finger(SDL_FINGERUP, 2, 120, 300 - button);
		}
		// A drag in the camera area turns the view, a little each frame.
		if (released && t > released_at + 0.2 && dragged == 0)
			push_finger(SDL_FINGERDOWN, 3, 600, 300);
		if (released && t > released_at + 0.2 && dragged < 60) {
			dragged += 5;
			push_finger(SDL_FINGERMOTION, 3, 600 + dragged, 300);
		}
		if (released && t > released_at + 0.8 && !lifted) {
			lifted = true;
			lifted_at = t;
			push_finger(SDL_FINGERUP, 3, 600 + dragged, 300);
		}
		if (lifted && t > lifted_at + 0.6 &&
				(t > lifted_at + 40.0 || server_saw([](const std::string &text) {
					const std::vector<Watch> log = vxtest::watched(text);
					const std::vector<f64> yaws = vxtest::looked(text);
					if (log.empty() || log.back().up || yaws.size() < 2)
						return false;
					f64 turned = std::fabs(yaws.back() - yaws.front());
					return std::min(turned, 2 * M_PI - turned) > 0.2;
				})))
			vxtest::push_sdl_quit();
	});
	ASSERT_TRUE(made) << "touch_controls = true makes the game's touch controls";
	EXPECT_GT(button, 0);
	EXPECT_TRUE(tapped) << "the HUD reported the hotbar's third slot";

	const std::vector<vxtest::Watch> log = vxtest::watched(server.logText());
	ASSERT_FALSE(log.empty()) << server.logText();
	const Watch *first_up = nullptr, *last_up = nullptr;
	int up_reports = 0;
	for (const Watch &w : log) {
		if (!w.up)
			continue;
		++up_reports;
		if (!first_up)
			first_up = &w;
		last_up = &w;
	}
	EXPECT_GE(up_reports, 3) << server.logText();
	ASSERT_NE(first_up, nullptr);
	EXPECT_GT(std::hypot(last_up->x - first_up->x, last_up->z - first_up->z), 0.5)
			<< "the joystick held forward walks the player";
	EXPECT_FALSE(log.back().up) << "the finger lifted lets forward go";
	EXPECT_EQ(log.front().wield, 1);
	EXPECT_EQ(log.back().wield, 3) << "the third slot, counted from 1 on the server";

	const std::vector<f64> yaws = vxtest::looked(server.logText());
	ASSERT_GE(yaws.size(), 2u);
	f64 turned = std::fabs(yaws.back() - yaws.front());
	turned = std::min(turned, 2 * M_PI - turned);
	EXPECT_GT(turned, 0.2) << "a 60-px drag turns the player";
}

} // namespace game_touch_display_test
