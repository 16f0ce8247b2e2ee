// A game session on an empty world of our game: the wall time from
// the_game's entry until the server's start has been joined, and of the
// whole shut-down (client none, server deleted on its helper thread),
// beside a bare server started and deleted on the calling thread; and one
// Game::step with a running local server and no client traffic, beside the
// server's own step.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "base/chat/chat_backend.h"
#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "client/game/launch_records.h"
#include "client/render/rendering_engine.h"
#include "engine/video/null_driver.h"
#include "net/transport/socket.h"
#include "play/game.h"
#include "server/core/server.h"
#include "tests/support/global_settings.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windowless_device.h"

namespace
{
using namespace engine;
using Clock = std::chrono::steady_clock;

class BenchDevice : public vxtest::WindowlessDevice
{
public:
	explicit BenchDevice(const SEngineCreationParameters &params) : WindowlessDevice(params) { useNullDriver(false); }
};

// Settings, folders and the window for one benchmark; a fresh world for
// every session, so each start creates its map file.
struct SessionBench
{
	SessionBench()
	{
		sockets_init();
		old_user = porting::path_user;
		old_share = porting::path_share;
		old_cache = porting::path_cache;
		porting::path_user = user.path();
		porting::path_share = VX_SOURCE_DIR;
		porting::path_cache = user.path() + "/cache";
		g_settings->set("mg_name", "singlenode");
		rendering = std::make_unique<RenderingEngine>(nullptr,
				[](const SEngineCreationParameters &p) { return new BenchDevice(p); });
		game_path = std::string(VX_SOURCE_DIR) + "/games/stonefield";
	}
	~SessionBench()
	{
		rendering.reset();
		porting::path_user = old_user;
		porting::path_share = old_share;
		porting::path_cache = old_cache;
	}

	std::string newWorld()
	{
		const std::string rel = "worlds/w" + std::to_string(++worlds);
		user.write(rel + "/world.zm", "gameid = stonefield\nbackend = sqlite3\n"
				"player_backend = sqlite3\nauth_backend = sqlite3\n"
				"mod_storage_backend = sqlite3\n");
		return user.file(rel);
	}
	SubgameSpec game() const { return SubgameSpec("stonefield", game_path, game_path + "/mods"); }

	vxtest::GlobalSettings settings;
	vxtest::TempDir user;
	std::unique_ptr<RenderingEngine> rendering;
	std::string game_path;
	std::string old_user, old_share, old_cache;
	int worlds = 0;
};

double ms_between(Clock::time_point a, Clock::time_point b)
{
	return std::chrono::duration<double, std::milli>(b - a).count();
}

void BM_SessionStartAndShutDown(benchmark::State &state)
{
	SessionBench bench;
	double start_ms = 0, shutdown_ms = 0;
	for (auto _ : state) {
		GameStartData start;
		start.subgame = bench.game();
		start.world_spec.path = bench.newWorld();
		start.start_mode = 0;
		GameErrorData error;
		ChatBackend chat;
		std::atomic<int> killed{0};
		GameParts parts;
		Clock::time_point joined;
		parts.create_client = [&](Game &, GameStartData &) {
			joined = Clock::now();
			return false;
		};
		const Clock::time_point entry = Clock::now();
		the_game(&killed, nullptr, bench.rendering.get(), start, error, chat, parts);
		const Clock::time_point end = Clock::now();
		start_ms += ms_between(entry, joined);
		shutdown_ms += ms_between(joined, end);
		state.SetIterationTime(ms_between(entry, end) / 1000.0);
	}
	state.counters["start_ms"] = start_ms / state.iterations();
	state.counters["shutdown_ms"] = shutdown_ms / state.iterations();
}
BENCHMARK(BM_SessionStartAndShutDown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

// The same server work without the game around it: constructed, started
// and deleted on the calling thread.
void BM_BareServerStartAndDelete(benchmark::State &state)
{
	SessionBench bench;
	double start_ms = 0, shutdown_ms = 0;
	for (auto _ : state) {
		const std::string world = bench.newWorld();
		const Clock::time_point entry = Clock::now();
		auto server = std::make_unique<Server>(world, bench.game(), true,
				UDPSocket::CreateEphemeral(false), false);
		server->start();
		const Clock::time_point started = Clock::now();
		server.reset();
		const Clock::time_point end = Clock::now();
		start_ms += ms_between(entry, started);
		shutdown_ms += ms_between(started, end);
		state.SetIterationTime(ms_between(entry, end) / 1000.0);
	}
	state.counters["start_ms"] = start_ms / state.iterations();
	state.counters["shutdown_ms"] = shutdown_ms / state.iterations();
}
BENCHMARK(BM_BareServerStartAndDelete)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

// A started server on a game's main thread, stepped as each frame does.
struct SteppedServer
{
	SteppedServer()
	{
		game.m_server = new Server(bench.newWorld(), bench.game(), true,
				UDPSocket::CreateEphemeral(false), false);
		game.m_server->start();
		game.m_device = RenderingEngine::get_raw_device();
		game.m_simple_singleplayer = true;
	}
	SessionBench bench;
	Game game;
};

void BM_GameStep(benchmark::State &state)
{
	SteppedServer s;
	for (auto _ : state)
		s.game.step(1.0f / 60);
}
BENCHMARK(BM_GameStep)->Unit(benchmark::kMicrosecond);

void BM_ServerStepAlone(benchmark::State &state)
{
	SteppedServer s;
	for (auto _ : state)
		s.game.m_server->step();
}
BENCHMARK(BM_ServerStepAlone)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
