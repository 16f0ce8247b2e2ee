// The client's frame time while a player walks through generated terrain
// (run under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1): the program's launcher
// joins `voxara --server` (a new world of stonefield) at the default view
// range, with a second player in the game (a second `voxara` client on
// random input), holds forward and jump, and times each presented frame for
// 20 seconds (p50 and p99), with the frame limiter out of the way
// (fps_max 1000). Also the time from the start of the launch (what Play
// starts) to the first frame of the game after its load screens. Run with
// the setting "Dynamic shadows" off (argument 0) and on (1): the game gives
// its players a shadow strength, so with the setting on they are drawn.
//
// Frames are seen where they are presented: this program defines
// SDL_GL_SwapWindow itself, records the time, keeps the movement keys held
// and hands the call on to SDL's own.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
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
#include "net/transport/socket.h"
#include "play/game.h"

namespace
{

using Clock = std::chrono::steady_clock;

struct FrameRecord
{
	std::mutex mutex;
	// When the last load screen was shown: frames after it are the game's.
	Clock::time_point last_load_screen{};
	std::vector<Clock::time_point> frames;
	Clock::duration walk_for = std::chrono::seconds(25);
	Clock::time_point game_start{};
};
FrameRecord *g_frame_record = nullptr;

void hold_key(SDL_Window *window, SDL_Scancode scancode, SDL_Keycode key)
{
	SDL_Event event{};
	event.type = SDL_KEYDOWN;
	event.key.windowID = SDL_GetWindowID(window);
	event.key.state = SDL_PRESSED;
	event.key.repeat = 1;
	event.key.keysym.scancode = scancode;
	event.key.keysym.sym = key;
	SDL_PushEvent(&event);
}

} // namespace

extern "C" void SDL_GL_SwapWindow(SDL_Window *window)
{
	using Swap = void (*)(SDL_Window *);
	static Swap sdl_swap = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
	sdl_swap(window);
	FrameRecord *record = g_frame_record;
	if (!record)
		return;
	const Clock::time_point now = Clock::now();
	std::lock_guard<std::mutex> lock(record->mutex);
	record->frames.push_back(now);
	if (record->last_load_screen != Clock::time_point{} && now - record->last_load_screen > std::chrono::seconds(1)) {
		if (record->game_start == Clock::time_point{})
			record->game_start = now;
		// Held again each frame: a focus change may release a held key.
		hold_key(window, SDL_SCANCODE_W, SDLK_w);
		hold_key(window, SDL_SCANCODE_SPACE, SDLK_SPACE);
		if (now - record->game_start > record->walk_for)
			porting::g_killed = 1;
	}
}

namespace
{

// Notes the load screens the game logs.
class LoadScreenWatch : public ILogOutput
{
public:
	explicit LoadScreenWatch(FrameRecord &record) : m_record(record) {}
	void logRaw(LogLevel, std::string_view line) override { note(line); }
	void log(LogLevel, const std::string &, const std::string &, const std::string &,
			std::string_view payload) override
	{
		note(payload);
	}

private:
	void note(std::string_view line)
	{
		if (line.find("Game: load screen") == std::string_view::npos)
			return;
		std::lock_guard<std::mutex> lock(m_record.mutex);
		m_record.last_load_screen = Clock::now();
	}
	FrameRecord &m_record;
};

std::string read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream text;
	text << in.rdbuf();
	return text.str();
}

bool wait_for(const std::string &path, const std::string &text, int seconds)
{
	const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
	while (Clock::now() < end) {
		if (read_file(path).find(text) != std::string::npos)
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
	}
	return false;
}

pid_t spawn(const std::string &user, const std::vector<std::string> &args)
{
	const pid_t pid = fork();
	if (pid != 0)
		return pid;
	setenv("VOXARA_USER_PATH", user.c_str(), 1);
	setenv("HOME", user.c_str(), 1);
	// The program beside this one: <build>/bench/ and <build>/bin/.
	const std::string program =
			std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string() + "/bin/voxara";
	std::vector<char *> argv;
	argv.push_back(const_cast<char *>(program.c_str()));
	for (const std::string &a : args)
		argv.push_back(const_cast<char *>(a.c_str()));
	argv.push_back(nullptr);
	execv(program.c_str(), argv.data());
	_exit(127);
}

void stop(pid_t pid)
{
	if (pid <= 0)
		return;
	kill(pid, SIGTERM);
	waitpid(pid, nullptr, 0);
}

void BM_GameFramesWalking(benchmark::State &state)
{
	if (!std::getenv("DISPLAY")) {
		state.SkipWithError("needs an X display: run under xvfb-run");
		return;
	}
	setenv("ALSOFT_DRIVERS", "null", 1);
	BenchDir dir;
	const std::string server_user = dir.path() + "/server", walker_user = dir.path() + "/walker",
			  user = dir.path() + "/player";
	for (const std::string &u : {server_user, walker_user, user})
		std::filesystem::create_directories(u);
	const int port = 30000 + getpid() % 20000;
	std::ofstream(server_user + "/pelldorn.conf") << "debug_log_level = info\n";
	std::ofstream(walker_user + "/pelldorn.conf")
			<< "debug_log_level = info\nscreen_w = 640\nscreen_h = 480\nrandom_input = true\n";
	const pid_t server = spawn(server_user, {"--server", "--gameid", "stonefield", "--port", std::to_string(port),
							"--world", server_user + "/worlds/walk"});
	if (!wait_for(server_user + "/debug.txt", "listening on", 120)) {
		stop(server);
		state.SkipWithError("the server did not start");
		return;
	}
	const pid_t walker = spawn(walker_user, {"--go", "--address", "127.0.0.1", "--port", std::to_string(port),
							"--name", "Wanderer"});

	setenv("VOXARA_USER_PATH", user.c_str(), 1);
	// Once per process: the shadows' run follows the run without them.
	static bool process_ready = false;
	if (!process_ready) {
		g_logger.registerThread("Main");
		sockets_init();
		porting::initializePaths();
		set_default_settings();
		process_ready = true;
	}
	// This run's user folder.
	porting::initializePaths();
	Settings::createLayer(SL_GLOBAL);
	g_settings->set("screen_w", "1024");
	g_settings->set("screen_h", "768");
	g_settings->set("fps_max", "1000");
	g_settings->set("fps_max_unfocused", "1000");
	g_settings->setBool("pause_on_lost_focus", false);
	g_settings->setBool("enable_dynamic_shadows", state.range(0) != 0);

	std::vector<double> gaps_ms, first_frame_ms;
	for (auto _ : state) {
		FrameRecord record;
		LoadScreenWatch watch(record);
		g_logger.addOutput(&watch, LL_INFO);
		g_frame_record = &record;
		porting::g_killed = 0;
		Settings args;
		args.set("address", "127.0.0.1");
		args.set("name", "Strider");
		args.setBool("go", true);
		GameParams params;
		params.udp_port = static_cast<u16>(port);
		const Clock::time_point entered = Clock::now();
		{
			ClientLauncher launcher(start_program_font_engine,
					[](InputHandler *input, RenderingEngine *rendering_engine, GameStartData &start,
							GameErrorData &error, ChatBackend &chat) {
						the_game(&porting::g_killed, input, rendering_engine, start, error, chat);
					});
			launcher.run(params, args);
		}
		g_frame_record = nullptr;
		g_logger.removeOutput(&watch);
		porting::g_killed = 0;
		if (record.game_start == Clock::time_point{}) {
			state.SkipWithError("the game drew no frame after its load screens");
			break;
		}
		first_frame_ms.push_back(std::chrono::duration<double, std::milli>(record.game_start - entered).count());
		// The first five seconds of the walk load the map around the player.
		for (size_t i = 1; i < record.frames.size(); ++i) {
			if (record.frames[i - 1] < record.game_start + std::chrono::seconds(5))
				continue;
			gaps_ms.push_back(std::chrono::duration<double, std::milli>(record.frames[i] - record.frames[i - 1])
							.count());
		}
	}
	stop(walker);
	stop(server);
	delete Settings::getLayer(SL_GLOBAL);
	if (gaps_ms.empty())
		return;
	std::sort(gaps_ms.begin(), gaps_ms.end());
	double first = 0;
	for (double f : first_frame_ms)
		first += f;
	state.counters["frame_ms_p50"] = gaps_ms[gaps_ms.size() / 2];
	state.counters["frame_ms_p99"] = gaps_ms[std::min(gaps_ms.size() - 1, size_t(gaps_ms.size() * 0.99))];
	state.counters["frames"] = double(gaps_ms.size());
	state.counters["play_to_game_frame_ms"] = first / first_frame_ms.size();
	const std::string log = read_file(server_user + "/debug.txt");
	state.counters["players_joined"] = double((log.find("Wanderer [") != std::string::npos) +
			(log.find("Strider [") != std::string::npos));
}
BENCHMARK(BM_GameFramesWalking)->Arg(0)->Arg(1)->ArgName("shadows")->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
