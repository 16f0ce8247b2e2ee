// The game's text overlays per frame: GameUI::update with both debug lines
// shown (two lines formatted and set each frame) and hidden, beside the floor
// of one static text element given a new line of the same length. Fonts are
// the Debian DejaVu faces through the font engine; the driver is the tests'
// recording null driver.
#include <benchmark/benchmark.h>

#include <string>

#include "base/settings/settings.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIStaticText.h"
#include "gui/fonts/font_engine.h"
#include "gui/menus/game_ui.h"
#include "tests/gui/fonts/font_test_driver.h"
#include "world/objects/player.h"

namespace
{

struct GameUIBenchWorld
{
	GameUIBenchWorld()
	{
		defaults = Settings::createLayer(SL_BUILTIN);
		user = Settings::createLayer(SL_GLOBAL);
		const std::string dir = "/usr/share/fonts/truetype/dejavu/";
		const std::pair<const char *, std::string> values[] = {{"font_size", "16"}, {"mono_font_size", "16"},
			{"font_bold", "false"}, {"font_italic", "false"}, {"font_size_divisible_by", "1"},
			{"mono_font_size_divisible_by", "1"}, {"font_shadow", "1"}, {"font_shadow_alpha", "127"},
			{"gui_scaling", "1.0"}, {"display_density_factor", "1"}, {"dpi_change_notifier", "0"},
			{"chat_font_size", "0"}, {"font_path", dir + "DejaVuSans.ttf"},
			{"font_path_bold", dir + "DejaVuSans-Bold.ttf"}, {"mono_font_path", dir + "DejaVuSansMono.ttf"},
			{"fallback_font_path", "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"}};
		for (const auto &[k, v] : values)
			defaults->set(k, v);
		driver = new fonttest::FontTestDriver();
		env = gui::createGUIEnvironment(nullptr, driver, nullptr);
		g_fontengine = new FontEngine(env, [] { return 1.0f; });
		ui = new GameUI([] { return v2u32(1024, 768); });
		ui->init(env);
	}
	~GameUIBenchWorld()
	{
		delete ui;
		delete g_fontengine;
		g_fontengine = nullptr;
		env->drop();
		driver->drop();
		delete user;
		delete defaults;
	}
	// A frame whose numbers change a little each time, as a game's do.
	GameUIFrame frame(u64 i) const
	{
		GameUIFrame f;
		f.hud_flags = HUD_FLAG_CHAT_VISIBLE;
		f.stats.drawtime = 9000 + i % 2000;
		f.stats.frame_time_avg = 0.016f + (i % 7) * 0.0001f;
		f.view_range = 190.0f;
		f.rtt = 0.05f;
		f.orientation.camera_yaw = (f32)(i % 360);
		f.orientation.camera_pitch = 12.5f;
		f.player_position = v3f(123.4f + i % 10, 56.7f, -890.1f);
		f.map_seed = 1234567890123ull;
		f.dtime = 0.016f;
		return f;
	}
	Settings *defaults;
	Settings *user;
	fonttest::FontTestDriver *driver;
	gui::IGUIEnvironment *env;
	GameUI *ui;
};

void BM_GameUIUpdateDebugLinesShown(benchmark::State &state)
{
	GameUIBenchWorld world;
	world.ui->getFlags().frame_stats_visible = true;
	world.ui->getFlags().position_visible = true;
	u64 i = 0;
	for (auto _ : state)
		world.ui->update(world.frame(i++));
}
BENCHMARK(BM_GameUIUpdateDebugLinesShown);

void BM_GameUIUpdateDebugLinesHidden(benchmark::State &state)
{
	GameUIBenchWorld world;
	u64 i = 0;
	for (auto _ : state)
		world.ui->update(world.frame(i++));
}
BENCHMARK(BM_GameUIUpdateDebugLinesHidden);

// The floor: one element given a new 100-character line per frame.
void BM_StaticTextSetLine(benchmark::State &state)
{
	GameUIBenchWorld world;
	gui::IGUIStaticText *text = world.ui->frameStatsText();
	text->setVisible(true);
	std::wstring line(100, L'x');
	u64 i = 0;
	for (auto _ : state) {
		line[i++ % 100] = L'0' + (wchar_t)(i % 10);
		text->setText(line.c_str());
	}
}
BENCHMARK(BM_StaticTextSetLine);

} // namespace

BENCHMARK_MAIN();
