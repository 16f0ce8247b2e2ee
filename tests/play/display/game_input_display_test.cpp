// The frame's input end to end: a real window, the real input handler and
// the program's steps against the program's dedicated server. Keys, the
// wheel and the mouse's movement go in as SDL events through the device's
// event loop (and once as X key events with xdotool); the server's world
// mod logs what it sees of the players, and a second client in the test's
// process shows how another player sees the walker.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/objects/camera.h"
#include "engine/device/CEngineDeviceSDL.h"
#include "play/game.h"
#include "play/game_steps.h"
#include "tests/support/live_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_game.h"
#include "tests/play/display/second_client.h"
#include "tests/play/display/watch_mod.h"

namespace game_input_display_test
{

using vxtest::Watch;

void push_key(bool down, bool repeat = false)
{
	SDL_Event e{};
	e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
	e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
	e.key.repeat = repeat ? 1 : 0;
	e.key.keysym.sym = SDLK_w;
	e.key.keysym.scancode = SDL_SCANCODE_W;
	SDL_PushEvent(&e);
}

// The world is air and the players float in it: the walk is all there is
// to their travel.
constexpr const char *k_float_mod = R"(
core.register_on_joinplayer(function(player)
	player:set_physics_override({gravity = 0})
end)
)";

class GameInputDisplay : public ::testing::Test
{
protected:
	const vxtest::ScopedEnv m_video_driver{"SDL_VIDEODRIVER", "x11"};
	void SetUp() override
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
		server.addWorldMod("watch", vxtest::k_watch_mod);
		server.addWorldMod("float", k_float_mod);
		ASSERT_TRUE(server.startWorld("mg_name = singlenode\n"));
	}

	// Plays until the script pushes a quit.
	void play(std::function<void(Game &, f64)> script, vxtest::WindowGameOptions options = {})
	{
		options.script_needs_focus = true;
		const GameErrorData error = vxtest::play_in_window(vxtest::join_start(server.port, "walker"),
				[&](Game &game, ProgramFrameSteps &, f64 t) { script(game, t); }, std::move(options));
		EXPECT_EQ(error.error_message, "");
	}

	vxtest::LiveServer server;
};

// The horizontal way the server saw the player go while "up" was held.
f64 walked(const std::vector<Watch> &log, int *up_reports)
{
	const Watch *first = nullptr, *last = nullptr;
	*up_reports = 0;
	for (const Watch &w : log) {
		if (!w.up)
			continue;
		++*up_reports;
		if (!first)
			first = &w;
		last = &w;
	}
	if (!first)
		return 0.0;
	return std::hypot(last->x - first->x, last->z - first->z);
}

// How many of the server's reports saw forward held.
int held_reports(const std::vector<Watch> &log)
{
	return (int)std::count_if(log.begin(), log.end(), [](const Watch &w) { return w.up; });
}

// Whether forward, held since t = 1, may be let go: after 1.2 s, once the
// server has reported it held three times (its reports come every fifth of
// a second of its own steps, fewer in a second of a loaded machine), or
// after 10 s, when the count's check fails.
class HoldUntilSeen
{
public:
	explicit HoldUntilSeen(const vxtest::LiveServer &server) : m_server(server) {}

	bool done(f64 t)
	{
		if (t < 2.2)
			return false;
		if (t - m_last_poll >= 0.2) {
			m_last_poll = t;
			m_seen_held = held_reports(vxtest::watched(m_server.logText())) >= 3;
		}
		return m_seen_held || t > 11.0;
	}

private:
	const vxtest::LiveServer &m_server;
	f64 m_last_poll = 0;
	bool m_seen_held = false;
};

TEST_F(GameInputDisplay, HoldingForwardWalksAndTheWheelChangesTheSlot)
{
	bool pressed = false, released = false, wheeled = false;
	f64 released_at = 0;
	HoldUntilSeen hold(server);
	play([&](Game &, f64 t) {
		if (t > 1.0 && !pressed) {
			pressed = true;
			push_key(true);
		} else if (pressed && !released) {
			// Told again each frame while held: a focus change in between
			// (SDL then syncs with the X keyboard, where no key is down)
			// does not end the hold.
			push_key(true);
		}
		if (pressed && !released && hold.done(t)) {
			released = true;
			released_at = t;
			push_key(false);
		}
		if (released && t > released_at + 0.4 && !wheeled) {
			wheeled = true;
			vxtest::push_sdl_wheel(-1);
		}
		if (released && t > released_at + 1.4)
			vxtest::push_sdl_quit();
	});
	const std::vector<vxtest::Watch> log = vxtest::watched(server.logText());
	int up_reports = 0;
	const f64 distance = walked(log, &up_reports);
	EXPECT_GE(up_reports, 3) << server.logText();
	EXPECT_GT(distance, 0.5) << "W held for a second moves the player";
	ASSERT_FALSE(log.empty());
	EXPECT_FALSE(log.back().up) << "released";
	// Wheel down: the next slot, sent to the server in the frame update.
	EXPECT_EQ(log.front().wield, 1);
	EXPECT_EQ(log.back().wield, 2);
}

// The same walk with the key from the X server: setxkbmap pins the layout.
TEST_F(GameInputDisplay, HoldingForwardThroughXdotool)
{
	if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "xdotool is not installed";
	ASSERT_EQ(std::system("setxkbmap us"), 0);
	bool pressed = false, released = false;
	f64 released_at = 0;
	HoldUntilSeen hold(server);
	play([&](Game &, f64 t) {
		if (t > 1.0 && !pressed) {
			pressed = true;
			ASSERT_EQ(std::system("xdotool keydown w"), 0);
		}
		if (pressed && !released && hold.done(t)) {
			released = true;
			released_at = t;
			ASSERT_EQ(std::system("xdotool keyup w"), 0);
		}
		if (released && t > released_at + 0.6)
			vxtest::push_sdl_quit();
	});
	const std::vector<vxtest::Watch> log = vxtest::watched(server.logText());
	int up_reports = 0;
	EXPECT_GT(walked(log, &up_reports), 0.5) << server.logText();
	EXPECT_GE(up_reports, 3);
}

// a - b in degrees, brought into -180..180.
f64 angle_between(f64 a, f64 b)
{
	f64 d = std::fmod(a - b, 360.0);
	if (d > 180.0)
		d -= 360.0;
	if (d < -180.0)
		d += 360.0;
	return d;
}

constexpr f64 k_rad = 180.0 / M_PI;

// What one walk after a turn showed.
struct WalkSeen
{
	// Where the mouse left the view, degrees.
	f64 view_yaw = 0;
	// The picture's look.
	v3f camera_direction;
	// How far the server saw the player go while forward was held.
	f64 travel_x = 0, travel_z = 0;
	int up_reports = 0;
	// Degrees: the yaw the server holds, and the one the second player's
	// picture of the figure has.
	std::optional<f64> server_yaw;
	std::optional<f64> figure_yaw;
};

// Turning round and round: the mouse turns the view 2.5 turns right, then
// 5 turns left (2.5 left of the start), as relative SDL motion through the
// device's event loop; after each turn forward is held. The player must go
// where the view looks, the picture must look there, the server must hold
// that yaw, and a second player must see the figure face that way.
TEST_F(GameInputDisplay, AfterWholeTurnsEitherWayThePlayerWalksWhereTheViewLooks)
{
	// Degrees of yaw each turn adds: mouse right turns right, to a smaller
	// yaw.
	const f64 k_turns[] = {-900.0, 1800.0};
	constexpr f64 k_walk_s = 1.0, k_walk_limit_s = 10.0, k_settle_s = 0.3;
	constexpr s32 k_pixels_per_frame = 60;

	vxtest::TemporaryUserFolder watcher_user;
	std::unique_ptr<vxtest::SecondClient> second;
	Client *watcher = nullptr;

	enum class Phase { Wait, Turn, Settle, Walk, Report, Done } phase = Phase::Wait;
	size_t turn = 0;
	f64 view_yaw = 0, phase_began = 0, last_t = 0, last_poll = 0;
	s32 pixels_left = 0;
	size_t log_mark = 0;
	int walker_held = 0;
	std::vector<WalkSeen> walks;
	std::string waiting_for;

	const auto script = [&](Game &game, f64 t) {
		if (!second) {
			second = std::make_unique<vxtest::SecondClient>("watcher", server.address());
			watcher = &second->client();
		}
		watcher->step(static_cast<f32>(std::clamp(t - last_t, 0.001, 0.1)));
		last_t = t;
		if (t > 60.0) {
			vxtest::push_sdl_quit();
			return;
		}
		LocalPlayer *player = game.m_client->getEnv().getLocalPlayer();
		const auto poll = [&] {
			if (t - last_poll < 0.2)
				return false;
			last_poll = t;
			return true;
		};

		// The mouse pixels of the next turn, and where they leave the view.
		const auto begin_turn = [&] {
			// 1.0 at a 72° field of view, as the game scales turning.
			const f64 fov_scale = std::tan(game.m_camera->getFovY() / 2.0) * 1.3763819;
			pixels_left = (s32)std::lround(-k_turns[turn] / fov_scale);
			view_yaw -= pixels_left * fov_scale;
			phase = Phase::Turn;
		};

		switch (phase) {
		case Phase::Wait:
			waiting_for = "the watcher's picture of the walker";
			if (t > 1.0 && vxtest::figure_of(*watcher, "walker") && game.m_camera) {
				// Inside the first turn yet: the player's yaw is the view's.
				view_yaw = player->getYaw();
				begin_turn();
			}
			break;
		case Phase::Turn: {
			const s32 dx = pixels_left > 0 ? std::min(pixels_left, k_pixels_per_frame)
			                               : std::max(pixels_left, -k_pixels_per_frame);
			SDL_Event e{};
			e.type = SDL_MOUSEMOTION;
			e.motion.xrel = dx;
			SDL_PushEvent(&e);
			pixels_left -= dx;
			if (pixels_left == 0) {
				phase = Phase::Settle;
				phase_began = t;
			}
			break;
		}
		case Phase::Settle:
			if (t - phase_began > k_settle_s) {
				log_mark = server.logText().size();
				phase = Phase::Walk;
				phase_began = t;
			}
			break;
		case Phase::Walk: {
			// Held for a second, and on until the server has seen it held
			// three times: its reports come every fifth of a second of its
			// own steps, fewer in a second of a loaded machine.
			const bool walked = t - phase_began >= k_walk_s &&
					(walker_held >= 3 || t - phase_began >= k_walk_limit_s);
			// Told again each frame while held (see the walk above).
			push_key(!walked);
			if (!walked && poll())
				walker_held = held_reports(vxtest::watched(server.logText().substr(log_mark), "walker"));
			if (walked) {
				phase = Phase::Report;
				phase_began = t;
				walker_held = 0;
			}
			break;
		}
		case Phase::Report: {
			if (!poll())
				break;
			// The server's word on the walk, once forward was let go, and
			// the watcher's picture, once it caught up (or after 5 s).
			const std::vector<Watch> reports =
					vxtest::watched(server.logText().substr(log_mark), "walker");
			const Watch *first = nullptr, *last = nullptr;
			int ups = 0;
			for (const Watch &r : reports) {
				if (!r.up)
					continue;
				ups++;
				if (!first)
					first = &r;
				last = &r;
			}
			waiting_for = "the server's reports of the walk";
			if (reports.empty() || reports.back().up || !first)
				break;
			GenericCAO *figure = vxtest::figure_of(*watcher, "walker");
			const f64 server_yaw = reports.back().yaw * k_rad;
			const bool agrees = figure &&
					std::fabs(angle_between(figure->getRotation().Y, server_yaw)) < 2.0;
			waiting_for = "the watcher's picture of the turned walker";
			if (!agrees && t - phase_began < 5.0)
				break;
			WalkSeen w;
			w.view_yaw = view_yaw;
			w.camera_direction = game.m_camera->getDirection();
			w.travel_x = last->x - first->x;
			w.travel_z = last->z - first->z;
			w.up_reports = ups;
			w.server_yaw = server_yaw;
			if (figure)
				w.figure_yaw = figure->getRotation().Y;
			walks.push_back(w);
			if (++turn < std::size(k_turns)) {
				begin_turn();
			} else {
				phase = Phase::Done;
				vxtest::push_sdl_quit();
			}
			break;
		}
		case Phase::Done:
			break;
		}
	};

	vxtest::WindowGameOptions options;
	options.settings = [] { g_settings->set("mouse_sensitivity", "1.0"); };
	options.after_game = [&] {
		watcher = nullptr;
		second.reset();
	};
	play(script, std::move(options));
	ASSERT_EQ(walks.size(), std::size(k_turns))
			<< "waiting for " << waiting_for << "\n" << server.logText();

	for (size_t i = 0; i < walks.size(); i++) {
		const WalkSeen &w = walks[i];
		SCOPED_TRACE(i == 0 ? "2.5 turns right" : "2.5 turns left of the start");
		// Yaw 0 looks along +z, 90 along -x.
		const f64 look_x = -std::sin(w.view_yaw / k_rad), look_z = std::cos(w.view_yaw / k_rad);
		const f64 distance = std::hypot(w.travel_x, w.travel_z);
		EXPECT_GE(w.up_reports, 3);
		ASSERT_GT(distance, 1.0) << "forward held for a second walks the player";
		EXPECT_GT((w.travel_x * look_x + w.travel_z * look_z) / distance, 0.98)
				<< "walked (" << w.travel_x << ", " << w.travel_z << ") looking at yaw "
				<< w.view_yaw;
		const f64 camera_flat = std::hypot(w.camera_direction.X, w.camera_direction.Z);
		ASSERT_GT(camera_flat, 0.1);
		EXPECT_GT((w.camera_direction.X * look_x + w.camera_direction.Z * look_z) / camera_flat,
				0.999)
				<< "the picture looks where the view turned";
		ASSERT_TRUE(w.server_yaw);
		EXPECT_NEAR(angle_between(*w.server_yaw, w.view_yaw), 0.0, 0.5)
				<< "the server holds the view's yaw";
		ASSERT_TRUE(w.figure_yaw) << "the watcher sees the walker";
		EXPECT_NEAR(angle_between(*w.figure_yaw, w.view_yaw), 0.0, 2.0)
				<< "the figure faces the way it walked";
	}
}

} // namespace game_input_display_test
