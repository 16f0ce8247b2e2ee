// What one frame of the main menu costs (run under xvfb-run with
// LIBGL_ALWAYS_SOFTWARE=1): our menu scripts in the program's launcher with
// the frame limiter out of the way (fps_max 10000), once over the menu
// clouds and once over a background image instead. Frames are seen where
// they are presented: this program defines SDL_GL_SwapWindow itself, records
// the time and hands the call on to SDL's own.
//
// The background case runs from a copy of the share folder whose
// builtin/init.lua is ours with two lines after it, which turn the clouds off
// and set the background layer once the menu is up.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "app/font_engine_start.h"
#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "bench/support/bench_dir.h"
#include "client/game/clientlauncher.h"
#include "content/gameparams.h"
#include "gui/menus/main_menu_runner.h"
#include "mapgen/defaultsettings.h"

namespace
{

using Clock = std::chrono::steady_clock;

struct FrameRecord
{
	bool menu_started = false;
	std::vector<Clock::time_point> frames;
	size_t frames_wanted = 0;
};
FrameRecord *g_frame_record = nullptr;

} // namespace

extern "C" void SDL_GL_SwapWindow(SDL_Window *window)
{
	using Swap = void (*)(SDL_Window *);
	static Swap sdl_swap = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
	sdl_swap(window);
	FrameRecord *record = g_frame_record;
	if (!record || !record->menu_started)
		return;
	record->frames.push_back(Clock::now());
	if (record->frames.size() >= record->frames_wanted)
		porting::g_killed = 1;
}

namespace
{

namespace stdfs = std::filesystem;

class MarkedMenu : public MainMenuRunner
{
public:
	MarkedMenu(std::unique_ptr<MainMenuRunner> inner, FrameRecord &record) :
		m_inner(std::move(inner)), m_record(record)
	{}
	bool runMainMenu(MainMenuData &data) override
	{
		m_record.menu_started = true;
		return m_inner->runMainMenu(data);
	}

private:
	std::unique_ptr<MainMenuRunner> m_inner;
	FrameRecord &m_record;
};

// A share folder of links to the real one, except builtin/init.lua: the real
// file's text with the given Lua after it.
void make_share_with(const std::string &real_share, const std::string &share, const std::string &lua_after)
{
	stdfs::create_directories(share + "/builtin");
	for (const auto &entry : stdfs::directory_iterator(real_share)) {
		const std::string name = entry.path().filename().string();
		if (name != "builtin" && stdfs::exists(entry.path()))
			stdfs::create_directory_symlink(stdfs::canonical(entry.path()), share + "/" + name);
	}
	for (const auto &entry : stdfs::directory_iterator(real_share + "/builtin")) {
		const std::string name = entry.path().filename().string();
		if (name != "init.lua")
			stdfs::create_symlink(stdfs::canonical(entry.path()), share + "/builtin/" + name);
	}
	std::ifstream in(real_share + "/builtin/init.lua", std::ios::binary);
	std::ostringstream text;
	text << in.rdbuf();
	std::ofstream(share + "/builtin/init.lua", std::ios::binary) << text.str() << "\n" << lua_after;
}

// range(0): 0 over the clouds, 1 over a background image.
void BM_MainMenuFrameCost(benchmark::State &state)
{
	if (!std::getenv("DISPLAY")) {
		state.SkipWithError("needs an X display: run under xvfb-run");
		return;
	}
	const bool background = state.range(0) == 1;
	BenchDir user;
	setenv("VOXARA_USER_PATH", user.path().c_str(), 1);
	setenv("ALSOFT_DRIVERS", "null", 1);
	static const bool started = [] {
		g_logger.registerThread("Main");
		// The default font paths lie in the real share folder.
		porting::initializePaths();
		set_default_settings();
		return true;
	}();
	(void)started;
	porting::initializePaths();
	const std::string real_share = porting::path_share;
	if (background) {
		const std::string image = stdfs::canonical(real_share + "/textures/base/pack/sunrisebg.png").string();
		make_share_with(real_share, user.path() + "/share",
				"if INIT == 'mainmenu' then\n"
				"\tcore.set_clouds(false)\n"
				"\tassert(core.set_background('background', '" + image + "'))\n"
				"end\n");
		porting::path_share = user.path() + "/share";
	}
	Settings::createLayer(SL_GLOBAL);
	g_settings->set("screen_w", "1024");
	g_settings->set("screen_h", "600");
	g_settings->set("fps_max", "10000");
	g_settings->set("fps_max_unfocused", "10000");
	g_settings->setBool("menu_clouds", !background);

	std::vector<double> all_gaps_us;
	for (auto _ : state) {
		FrameRecord record;
		record.frames_wanted = 521;
		g_frame_record = &record;
		porting::g_killed = 0;
		{
			ClientLauncher launcher(start_program_font_engine, {},
					[&](RenderingEngine *rendering_engine, IMenuManager *menus, std::atomic<int> &kill) {
						return std::make_unique<MarkedMenu>(
								std::make_unique<GUIEngineMenuRunner>(rendering_engine, menus, kill), record);
					});
			launcher.run(GameParams(), Settings());
		}
		g_frame_record = nullptr;
		porting::g_killed = 0;
		if (record.frames.size() < 40) {
			state.SkipWithError("the main menu drew too few frames");
			break;
		}
		// The first frames load fonts and textures.
		for (size_t i = 21; i < record.frames.size(); ++i)
			all_gaps_us.push_back(
					std::chrono::duration<double, std::micro>(record.frames[i] - record.frames[i - 1]).count());
	}
	porting::path_share = real_share;
	delete Settings::getLayer(SL_GLOBAL);
	if (all_gaps_us.empty())
		return;
	double sum = 0;
	for (double g : all_gaps_us)
		sum += g;
	std::sort(all_gaps_us.begin(), all_gaps_us.end());
	state.counters["frame_us_mean"] = sum / all_gaps_us.size();
	state.counters["frame_us_p50"] = all_gaps_us[all_gaps_us.size() / 2];
	state.counters["frame_us_p99"] = all_gaps_us[std::min(all_gaps_us.size() - 1, size_t(all_gaps_us.size() * 0.99))];
}
BENCHMARK(BM_MainMenuFrameCost)->ArgName("background")->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
