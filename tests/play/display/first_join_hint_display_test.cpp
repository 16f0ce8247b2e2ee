// The hint our game shows on a player's first join, read from the real
// program's screenshot against its dedicated server: white text on a dark
// band, so that it reads over the brightest sky. The world mod makes the
// whole sky white (as a cloud is) and hides the rest of the HUD; the band
// behind the two lines must be dark and the text on it light, and the shot
// matches its reference (compare -metric AE -fuzz 3%).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "client/core/client.h"
#include "client/core/local_player.h"
#include "play/game.h"
#include "tests/play/display/settled_shots.h"
#include "tests/play/display/shot_measures.h"
#include "tests/support/live_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_game.h"

namespace first_join_hint_display_test
{
using namespace vxtest;

constexpr const char *k_scene_mod = R"LUA(
core.register_on_joinplayer(function(player)
	player:set_physics_override({gravity = 0, speed = 0})
	player:set_look_horizontal(0)
	player:set_look_vertical(-0.4)
	player:set_sky({type = "plain", base_color = "#FFFFFF", clouds = false})
	player:hud_set_flags({hotbar = false, healthbar = false, breathbar = false, crosshair = false,
		wielditem = false, minimap = false, chat = false})
	core.set_timeofday(0.5)
end)
)LUA";

constexpr s32 k_width = 640, k_height = 480;

// Pixels that are dark (all channels below 0.35) or light (all above 0.85).
constexpr const char *k_dark = "(r<0.35&&g<0.35&&b<0.35)?1:0";
constexpr const char *k_light = "(r>0.85&&g>0.85&&b>0.85)?1:0";

bool hint_shown(Game &game)
{
	const LocalPlayer *player = game.m_client->getEnv().getLocalPlayer();
	bool text = false, band = false;
	for (u32 id = 0; player && id < player->hud.size(); id++)
		if (const HudElement *e = player->hud.get(id)) {
			text = text || e->name == "sf_start:hint";
			band = band || e->name == "sf_start:hint_band";
		}
	return text && band;
}

TEST(FirstJoinHintDisplay, HintReadsOnItsBandOverAWhiteSky)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	if (std::system("command -v compare >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "ImageMagick's compare is not installed";
	const ScopedEnv video_driver("SDL_VIDEODRIVER", "x11");
	LiveServer server;
	server.addWorldMod("hint_scene", k_scene_mod);
	ASSERT_TRUE(server.startWorld("mg_name = singlenode\ntime_speed = 0\n")) << server.logText();

	TempDir shots_dir;
	const std::string reference =
			std::string(VX_SOURCE_DIR) + "/tests/play/display/references/first_join_hint.png";
	// A few pixels of the glyphs' edges may round apart between drivers.
	SettledShots shots(shots_dir.path(), reference, 40);

	WindowGameOptions options;
	options.width = k_width;
	options.height = k_height;
	options.font_engine = true;
	options.limit_s = 90;
	const std::string folder = shots_dir.path();
	options.settings = [folder] {
		g_settings->set("enable_clouds", "false");
		// Nothing but sky to see: a short view leaves few empty blocks to
		// mesh before the shot, whose wait counts on an idle mesh queue.
		g_settings->set("viewing_range", "20");
		g_settings->set("screenshot_path", folder);
		g_settings->set("screenshot_format", "png");
		// The hint is bold.
		g_settings->set("font_path_bold", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
	};
	f64 last = 0;
	const GameErrorData error = play_in_window(join_start(server.port, "newcomer"),
			[&](Game &game, ProgramFrameSteps &, f64 now) {
				const f32 dtime = (f32)(now - last);
				last = now;
				shots.beforeFrame(*game.m_client, dtime, hint_shown(game));
				shots.afterFrame();
			},
			options);
	EXPECT_EQ(error.error_message, "");
	ASSERT_FALSE(shots.shots.empty()) << "the hint never showed\n" << server.logText();
	shots.writeReferenceIfAsked();
	const std::string shot = ::testing::TempDir() + "/first_join_hint.png";
	std::filesystem::copy_file(shots.shots.back(), shot,
			std::filesystem::copy_options::overwrite_existing);

	// The two lines sit around a fifth of the height, on the band: the
	// rows just above and below the text are dark all across, and within
	// the lines the text is light on dark.
	const s32 middle = k_height / 5;
	const std::string edges[] = {"640x6+0+" + std::to_string(middle - 26),
			"640x6+0+" + std::to_string(middle + 20)};
	for (const std::string &rows : edges)
		EXPECT_GT(shot_share(shot, rows, k_dark), 0.95) << rows << " of " << shot;
	const std::string lines = "560x36+40+" + std::to_string(middle - 18);
	const double dark = shot_share(shot, lines, k_dark), light = shot_share(shot, lines, k_light);
	EXPECT_GT(dark, 0.6) << shot;
	EXPECT_GT(light, 0.05) << shot;
	// The sky elsewhere stays as white as it was made.
	EXPECT_GT(shot_share(shot, "640x40+0+300", k_light), 0.95) << shot;

	EXPECT_TRUE(shots.matched) << shots.last_difference << " pixels apart from " << reference
				   << "; the shot: " << shot;
}

} // namespace first_join_hint_display_test
