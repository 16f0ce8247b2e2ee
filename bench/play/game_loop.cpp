// The frame loop of a local game on an empty world of our game, over the
// null driver (nothing is drawn, so a frame is all loop overhead): frame
// time at fps_max 1000 (mean and p99), the busy part of each frame beside
// one bare Client::step of the same session, the frame limiter's accuracy
// at 60 frames per second, and the time from the_game's entry to the first
// frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "base/chat/chat_backend.h"
#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/game/launch_records.h"
#include "client/render/rendering_engine.h"
#include "engine/video/null_driver.h"
#include "net/transport/socket.h"
#include "play/game.h"
#include "tests/support/global_settings.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windowless_device.h"

namespace
{
using namespace engine;
using Clock = std::chrono::steady_clock;

class LoopDevice : public vxtest::WindowlessDevice
{
public:
	explicit LoopDevice(const SEngineCreationParameters &params) : WindowlessDevice(params) { useNullDriver(true); }
};

// Times every frame at its start; ends the session after `frames`.
class TimingSteps : public GameFrameSteps
{
public:
	TimingSteps(int frames, std::atomic<int> &kill, std::vector<Clock::time_point> &starts,
			std::vector<f32> &dtimes) :
			m_frames(frames), m_kill(kill), m_starts(starts), m_dtimes(dtimes)
	{
	}
	void handleFrameInput(Game &game, f32) override
	{
		m_starts.push_back(Clock::now());
		if ((int)m_starts.size() >= m_frames)
			m_kill = 1;
	}
	void updateFrame(Game &game, ProfilerGraph &, RunStats &, f32 dtime,
			const CameraOrientation &) override
	{
		m_dtimes.push_back(dtime);
		// One bare client step in the same state, for the ratio.
		const Clock::time_point a = Clock::now();
		game.m_client->step(0.0f);
		client_step_us += std::chrono::duration<double, std::micro>(Clock::now() - a).count();
	}
	double client_step_us = 0;

private:
	int m_frames;
	std::atomic<int> &m_kill;
	std::vector<Clock::time_point> &m_starts;
	std::vector<f32> &m_dtimes;
};

struct LoopBench
{
	LoopBench()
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
				[](const SEngineCreationParameters &p) { return new LoopDevice(p); });
		guienv = RenderingEngine::get_raw_device()->getGUIEnvironment();
	}
	~LoopBench()
	{
		guienv = nullptr;
		rendering.reset();
		porting::path_user = old_user;
		porting::path_share = old_share;
		porting::path_cache = old_cache;
	}

	// One local session of `frames` frames; false when it did not start.
	bool play(int frames)
	{
		starts.clear();
		dtimes.clear();
		const std::string rel = "worlds/w" + std::to_string(++worlds);
		user.write(rel + "/world.zm", "gameid = stonefield\nbackend = sqlite3\n"
				"player_backend = sqlite3\nauth_backend = sqlite3\n"
				"mod_storage_backend = sqlite3\n");
		const std::string game_path = std::string(VX_SOURCE_DIR) + "/games/stonefield";
		GameStartData start;
		start.subgame = SubgameSpec("stonefield", game_path, game_path + "/mods");
		start.world_spec.path = user.file(rel);
		start.start_mode = 0;
		start.name = "singleplayer";
		GameErrorData error;
		ChatBackend chat;
		std::atomic<int> killed{0};
		TimingSteps *steps = nullptr;
		GameParts parts;
		parts.make_frame_steps = [&] {
			auto s = std::make_unique<TimingSteps>(frames, killed, starts, dtimes);
			steps = s.get();
			return s;
		};
		entry = Clock::now();
		the_game(&killed, nullptr, rendering.get(), start, error, chat, parts);
		client_step_us = steps ? steps->client_step_us / std::max<size_t>(dtimes.size(), 1) : 0;
		return error.error_message.empty() && (int)starts.size() >= frames;
	}

	vxtest::GlobalSettings settings;
	vxtest::TempDir user;
	std::unique_ptr<RenderingEngine> rendering;
	std::string old_user, old_share, old_cache;
	int worlds = 0;
	Clock::time_point entry;
	std::vector<Clock::time_point> starts;
	std::vector<f32> dtimes;
	double client_step_us = 0;
};

void BM_GameLoopFrame(benchmark::State &state)
{
	LoopBench bench;
	g_settings->set("fps_max", "1000");
	for (auto _ : state) {
		if (!bench.play(2000)) {
			state.SkipWithError("the session did not run");
			return;
		}
		// The first frames still take the map in.
		std::vector<double> ms;
		for (size_t i = 500; i + 1 < bench.starts.size(); ++i)
			ms.push_back(std::chrono::duration<double, std::milli>(
					bench.starts[i + 1] - bench.starts[i]).count());
		std::sort(ms.begin(), ms.end());
		double sum = 0;
		for (double v : ms)
			sum += v;
		state.SetIterationTime(sum / 1000.0);
		state.counters["frame_ms_mean"] = sum / ms.size();
		state.counters["frame_ms_p99"] = ms[(size_t)(ms.size() * 0.99)];
		state.counters["client_step_us"] = bench.client_step_us;
		state.counters["first_frame_s"] =
				std::chrono::duration<double>(bench.starts.front() - bench.entry).count();
	}
}
BENCHMARK(BM_GameLoopFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FrameLimiterAt60(benchmark::State &state)
{
	LoopBench bench;
	g_settings->set("fps_max", "60");
	for (auto _ : state) {
		if (!bench.play(700)) {
			state.SkipWithError("the session did not run");
			return;
		}
		double error_sum = 0;
		size_t n = 0;
		for (size_t i = 100; i < bench.dtimes.size() && n < 600; ++i, ++n)
			error_sum += std::fabs(bench.dtimes[i] - 1.0 / 60.0);
		state.SetIterationTime(n / 60.0);
		state.counters["mean_abs_error_ms"] = error_sum / n * 1000.0;
	}
}
BENCHMARK(BM_FrameLimiterAt60)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
