// The menu's lists as the scripts call them, over 100 worlds and 20 games
// in temporary folders, beside a bare listing of the same folders (what
// any implementation must at least read); and one frame's step of the
// menu's Lua state with no background jobs, and a background job's round
// trip.
#include <atomic>
#include <chrono>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "base/system/porting.h"
#include "client/game/launch_records.h"
#include "gui/menus/main_menu_scripting.h"
#include "script/lua/lua_headers.h"
#include "tests/support/temp_dir.h"

namespace
{

namespace stdfs = std::filesystem;

struct MenuBenchFolders
{
	MenuBenchFolders()
	{
		porting::path_share = dir.file("share");
		porting::path_user = dir.file("user");
		porting::path_cache = dir.file("user/cache");
		stdfs::create_directories(dir.file("share"));
		stdfs::create_directory_symlink(VX_SOURCE_DIR "/builtin", dir.file("share/builtin"));
		for (int i = 0; i < 20; ++i) {
			const std::string game = dir.file("share/games/game" + std::to_string(i));
			stdfs::create_directories(game + "/mods");
			std::ofstream(game + "/game.conf") << "title = Game " << i << "\nauthor = bench\n";
		}
		for (int i = 0; i < 100; ++i) {
			const std::string world = dir.file("user/worlds/world" + std::to_string(i));
			stdfs::create_directories(world);
			std::ofstream(world + "/world.zm") << "world_name = World " << i << "\ngameid = game" << i % 20 << "\n";
		}
		state.data = &data;
		state.kill = &kill;
		scripting = std::make_unique<MainMenuScripting>(&state);
	}

	vxtest::TempDir dir;
	MainMenuData data;
	std::atomic<int> kill{0};
	MainMenuEngineState state;
	std::unique_ptr<MainMenuScripting> scripting;
};

MenuBenchFolders &folders()
{
	static MenuBenchFolders f;
	return f;
}

void callCore(benchmark::State &state, const char *function)
{
	lua_State *L = folders().scripting->getStack();
	for (auto _ : state) {
		lua_getglobal(L, "core");
		lua_getfield(L, -1, function);
		lua_call(L, 0, 1);
		benchmark::DoNotOptimize(lua_objlen(L, -1));
		lua_pop(L, 2);
	}
}

void BM_GetWorlds(benchmark::State &state) { callCore(state, "get_worlds"); }
void BM_GetGames(benchmark::State &state) { callCore(state, "get_games"); }

// The floor: listing the world folders and reading each world.zm.
void BM_BareWorldListing(benchmark::State &state)
{
	const std::string worlds = folders().dir.file("user/worlds");
	for (auto _ : state) {
		size_t bytes = 0;
		for (const auto &entry : stdfs::directory_iterator(worlds)) {
			std::ifstream in(entry.path() / "world.zm");
			std::string line;
			while (std::getline(in, line))
				bytes += line.size();
		}
		benchmark::DoNotOptimize(bytes);
	}
}

void BM_StepWithoutJobs(benchmark::State &state)
{
	MainMenuScripting &script = *folders().scripting;
	for (auto _ : state)
		script.step();
}

// A background job from do_async_callback to the script's event handler,
// stepping the menu's state as fast as it goes (a menu frame adds its own
// wait on top).
void BM_AsyncJobRoundTrip(benchmark::State &state)
{
	MainMenuScripting &script = *folders().scripting;
	lua_State *L = script.getStack();
	if (luaL_dostring(L, "function core.async_event_handler(id, result) bench_done = true end\n"
						 "bench_job = function(p) return p end\n")) {
		state.SkipWithError(lua_tostring(L, -1));
		return;
	}
	for (auto _ : state) {
		if (luaL_dostring(L, "bench_done = false\ncore.do_async_callback(bench_job, 'return 1')")) {
			state.SkipWithError(lua_tostring(L, -1));
			return;
		}
		const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
		for (bool done = false; !done;) {
			script.step();
			lua_getglobal(L, "bench_done");
			done = lua_toboolean(L, -1);
			lua_pop(L, 1);
			if (!done && std::chrono::steady_clock::now() > give_up) {
				state.SkipWithError("no answer from the menu's workers within 5 s");
				return;
			}
		}
	}
}

BENCHMARK(BM_GetWorlds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWorldListing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetGames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepWithoutJobs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AsyncJobRoundTrip)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
