// The game event bus delivering to four callbacks beside a plain vector of
// std::function (the floor of any per-type listener list), the chat's log
// capture taking appends from eight threads at once, and a hosted game's
// start putting 1,000 small media files into the client's cache beside the
// same start with every file already cached and a bare copy of the files.
#include <benchmark/benchmark.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "client/core/file_cache.h"
#include "client/core/game_events.h"
#include "client/game/game_helpers.h"
#include "client/game/local_server.h"
#include "server/core/server.h"
#include "tests/support/global_settings.h"
#include "tests/support/server_fakes.h"
#include "tests/support/temp_dir.h"

namespace
{

void count_bench_event(ZmEvent *event, void *data)
{
	*static_cast<unsigned long *>(data) += event->getType();
}

void BM_EventBusPutFourCallbacks(benchmark::State &state)
{
	EventManager bus;
	unsigned long sum = 0;
	for (int i = 0; i < 4; ++i)
		bus.reg(GAME_EVENT_PLAYER_JUMP, count_bench_event, &sum);
	for (auto _ : state)
		bus.put(new SimpleTriggerEvent(GAME_EVENT_PLAYER_JUMP));
	benchmark::DoNotOptimize(sum);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventBusPutFourCallbacks);

// The same work through std::function and a heap event: the peer.
void BM_FunctionListFourCallbacks(benchmark::State &state)
{
	unsigned long sum = 0;
	std::vector<std::function<void(ZmEvent *)>> listeners;
	for (int i = 0; i < 4; ++i)
		listeners.emplace_back([&sum](ZmEvent *e) { sum += e->getType(); });
	for (auto _ : state) {
		ZmEvent *event = new SimpleTriggerEvent(GAME_EVENT_PLAYER_JUMP);
		for (auto &listener : listeners)
			listener(event);
		delete event;
	}
	benchmark::DoNotOptimize(sum);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FunctionListFourCallbacks);

Logger g_bench_capture_logger;
CaptureLogOutput *g_bench_capture = nullptr;

void BM_CaptureAppendsContended(benchmark::State &state)
{
	if (state.thread_index() == 0)
		g_bench_capture = new CaptureLogOutput(g_bench_capture_logger);
	const std::string line = "a chat-sized line of log text, about sixty characters long";
	const std::string time = "12:00:00";
	const std::string thread = "bench";
	size_t appended = 0;
	for (auto _ : state) {
		g_bench_capture->log(LL_ACTION, line, time, thread, line);
		// Taken now and then, as the game does every frame.
		if (state.thread_index() == 0 && ++appended % 4096 == 0)
			benchmark::DoNotOptimize(g_bench_capture->takeEntries());
	}
	state.SetItemsProcessed(state.iterations());
	if (state.thread_index() == 0) {
		delete g_bench_capture;
		g_bench_capture = nullptr;
	}
}
BENCHMARK(BM_CaptureAppendsContended)->Threads(1)->Threads(8)->UseRealTime();

// A world of our game with a world mod of 1,000 media files of 200 bytes.
class MediaWorld
{
public:
	static constexpr int k_files = 1000;

	MediaWorld()
	{
		g_settings->set("mg_name", "singlenode");
		porting::path_user = m_user.path();
		porting::path_share = VX_SOURCE_DIR;
		m_user.write("worlds/w/world.zm", "gameid = stonefield\nbackend = sqlite3\n"
				"player_backend = sqlite3\nauth_backend = sqlite3\n"
				"mod_storage_backend = sqlite3\n");
		m_user.write("worlds/w/worldmods/many_media/mod.conf", "name = many_media\n");
		m_user.write("worlds/w/worldmods/many_media/init.lua", "");
		for (int i = 0; i < k_files; ++i) {
			const std::string rel =
					"worlds/w/worldmods/many_media/media/m" + std::to_string(i) + ".png";
			m_user.write(rel, std::string(190, 'a' + i % 26) + std::to_string(i));
			m_files.push_back(m_user.file(rel));
		}
	}

	Server *makeServer()
	{
		const std::string game = std::string(VX_SOURCE_DIR) + "/games/stonefield";
		return new Server(m_user.file("worlds/w"),
				SubgameSpec("stonefield", game, game + "/mods"), false,
				vxtest::bound_local_socket(), false);
	}
	const std::vector<std::string> &files() const { return m_files; }

private:
	vxtest::GlobalSettings m_settings;
	vxtest::TempDir m_user;
	std::vector<std::string> m_files;
};

// cached: every file is in the cache before the start, so the start
// copies none; the difference to a fresh cache is the copy.
void start_with_media(benchmark::State &state, bool cached)
{
	g_logger.removeOutput(&stderr_output);
	MediaWorld world;
	size_t copied = 0;
	for (auto _ : state) {
		state.PauseTiming();
		vxtest::TempDir cache_dir;
		FileCache cache(cache_dir.file("media"));
		Server *server = world.makeServer();
		if (cached) {
			start_local_server(*server, cache);
			stop_local_server(server);
			server = world.makeServer();
		}
		state.ResumeTiming();
		copied = start_local_server(*server, cache);
		state.PauseTiming();
		stop_local_server(server);
		state.ResumeTiming();
	}
	state.counters["copied"] = (double)copied;
	g_logger.addOutput(&stderr_output);
}

void BM_LocalServerStartCopying1000Files(benchmark::State &state)
{
	start_with_media(state, false);
}
BENCHMARK(BM_LocalServerStartCopying1000Files)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LocalServerStartAllCached(benchmark::State &state)
{
	start_with_media(state, true);
}
BENCHMARK(BM_LocalServerStartAllCached)->Unit(benchmark::kMillisecond)->Iterations(5);

// The floor of the copy: read each file and write it under a new name.
void BM_PlainCopyOf1000Files(benchmark::State &state)
{
	MediaWorld world;
	for (auto _ : state) {
		state.PauseTiming();
		vxtest::TempDir out;
		state.ResumeTiming();
		for (size_t i = 0; i < world.files().size(); ++i) {
			std::string data;
			fs::ReadFile(world.files()[i], data);
			std::ofstream(out.file(std::to_string(i)), std::ios::binary) << data;
		}
	}
}
BENCHMARK(BM_PlainCopyOf1000Files)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
