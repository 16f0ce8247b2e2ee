// The client launcher with the program's own parts and our main-menu
// scripts in a window (run under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1):
// the time from entering run to the first presented menu frame, and the
// main menu's idle frame time at fps_max 60 (mean and 99th percentile), a
// guard against the menu's frames getting slower or losing their limiter.
//
// Frames are seen where they are presented: this program defines
// SDL_GL_SwapWindow itself, records the time and hands the call on to
// SDL's own.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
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

// Filled by the swap hook while the menu runs.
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
	// Enough frames: the menu ends as a termination signal would end it.
	if (record->frames.size() >= record->frames_wanted)
		porting::g_killed = 1;
}

namespace
{

double ms_between(Clock::time_point a, Clock::time_point b)
{
	return std::chrono::duration<double, std::milli>(b - a).count();
}

// Starts the real main menu and marks the moment it is asked for.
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

void BM_MainMenuFrames(benchmark::State &state)
{
	if (!std::getenv("DISPLAY")) {
		state.SkipWithError("needs an X display: run under xvfb-run");
		return;
	}
	BenchDir user;
	setenv("VOXARA_USER_PATH", user.path().c_str(), 1);
	setenv("ALSOFT_DRIVERS", "null", 1);
	g_logger.registerThread("Main");
	porting::initializePaths();
	set_default_settings();
	Settings::createLayer(SL_GLOBAL);
	g_settings->set("screen_w", "1024");
	g_settings->set("screen_h", "600");
	g_settings->set("fps_max", "60");
	g_settings->set("fps_max_unfocused", "60");

	std::vector<double> first_frame_ms, mean_ms, p99_ms;
	for (auto _ : state) {
		FrameRecord record;
		record.frames_wanted = 241;
		g_frame_record = &record;
		porting::g_killed = 0;
		Clock::time_point entered;
		{
			ClientLauncher launcher(start_program_font_engine, {},
					[&](RenderingEngine *rendering_engine, IMenuManager *menus, std::atomic<int> &kill) {
						return std::make_unique<MarkedMenu>(
								std::make_unique<GUIEngineMenuRunner>(rendering_engine, menus, kill), record);
					});
			entered = Clock::now();
			launcher.run(GameParams(), Settings());
		}
		g_frame_record = nullptr;
		porting::g_killed = 0;
		if (record.frames.size() < 2) {
			state.SkipWithError("the main menu drew no frames");
			return;
		}
		first_frame_ms.push_back(ms_between(entered, record.frames.front()));
		// The first frames pay for loading; the idle menu is what follows.
		std::vector<double> gaps;
		for (size_t i = 11; i < record.frames.size(); ++i)
			gaps.push_back(ms_between(record.frames[i - 1], record.frames[i]));
		double sum = 0;
		for (double g : gaps)
			sum += g;
		std::sort(gaps.begin(), gaps.end());
		mean_ms.push_back(sum / gaps.size());
		p99_ms.push_back(gaps[std::min(gaps.size() - 1, size_t(gaps.size() * 0.99))]);
	}
	auto average = [](const std::vector<double> &v) {
		double s = 0;
		for (double x : v)
			s += x;
		return v.empty() ? 0.0 : s / v.size();
	};
	state.counters["first_menu_frame_ms"] = average(first_frame_ms);
	state.counters["idle_frame_ms_mean"] = average(mean_ms);
	state.counters["idle_frame_ms_p99"] = average(p99_ms);
	delete Settings::getLayer(SL_GLOBAL);
}
BENCHMARK(BM_MainMenuFrames)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
