// The font engine and the label: a cached getFont (a map lookup under the
// mutex), breaking a 10 KB paragraph into lines in both directions, and the
// full rebuild after a GUI scaling change. Fonts are the Debian DejaVu and
// Droid faces; the driver is the tests' recording null driver.
#include <benchmark/benchmark.h>

#include <string>

#include "base/settings/settings.h"
#include "engine/gui/IGUIEnvironment.h"
#include "gui/fonts/font_engine.h"
#include "gui/widgets/static_text.h"
#include "tests/gui/fonts/font_test_driver.h"

namespace
{

// Settings layers with the font defaults, an environment and an engine.
struct FontEngineBenchWorld
{
	FontEngineBenchWorld()
	{
		defaults = Settings::createLayer(SL_BUILTIN);
		user = Settings::createLayer(SL_GLOBAL);
		const std::string dir = "/usr/share/fonts/truetype/dejavu/";
		const std::pair<const char *, std::string> values[] = {{"font_size", "16"}, {"mono_font_size", "16"},
			{"font_bold", "false"}, {"font_italic", "false"}, {"font_size_divisible_by", "1"},
			{"mono_font_size_divisible_by", "1"}, {"font_shadow", "1"}, {"font_shadow_alpha", "127"},
			{"gui_scaling", "1.0"}, {"display_density_factor", "1"}, {"dpi_change_notifier", "0"},
			{"font_path", dir + "DejaVuSans.ttf"}, {"font_path_bold", dir + "DejaVuSans-Bold.ttf"},
			{"mono_font_path", dir + "DejaVuSansMono.ttf"},
			{"fallback_font_path", "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"}};
		for (const auto &[k, v] : values)
			defaults->set(k, v);
		driver = new fonttest::FontTestDriver();
		env = gui::createGUIEnvironment(nullptr, driver, nullptr);
		fonts = new FontEngine(env, [] { return 1.0f; });
	}
	~FontEngineBenchWorld()
	{
		delete fonts;
		env->drop();
		driver->drop();
		delete user;
		delete defaults;
	}
	Settings *defaults;
	Settings *user;
	fonttest::FontTestDriver *driver;
	gui::IGUIEnvironment *env;
	FontEngine *fonts;
};

void BM_GetFontHit(benchmark::State &state)
{
	FontEngineBenchWorld world;
	world.fonts->getFont(FontSpec(16));
	for (auto _ : state)
		benchmark::DoNotOptimize(world.fonts->getFont(FontSpec(16)));
}
BENCHMARK(BM_GetFontHit);

void BM_StaticTextBreak10KB(benchmark::State &state)
{
	FontEngineBenchWorld world;
	std::wstring paragraph;
	const wchar_t *const words[] = {L"voxel ", L"engine ", L"stone ", L"field\u00ADwork ", L"a ", L"lantern "};
	for (int i = 0; paragraph.size() < 10 * 1024; ++i)
		paragraph += words[i % 6];
	auto *label = widgets::StaticText::add(world.env, paragraph, core::rect<s32>(0, 0, 400, 4000), false, true);
	label->setRightToLeft(state.range(0) != 0);
	for (auto _ : state)
		label->updateText();
	state.SetLabel(state.range(0) ? "right to left" : "left to right");
}
BENCHMARK(BM_StaticTextBreak10KB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReloadAfterScalingChange(benchmark::State &state)
{
	FontEngineBenchWorld world;
	bool big = false;
	for (auto _ : state) {
		big = !big;
		world.user->set("gui_scaling", big ? "1.5" : "1.0");
		world.fonts->handleReload();
	}
}
BENCHMARK(BM_ReloadAfterScalingChange)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
