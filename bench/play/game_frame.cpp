// One frame's work of a local game on an empty world of our game over the
// null driver: draining 100,000 client events (HUD changes and particles)
// in one frame, the frame update without drawing, and the same frame
// update with 1,000 captured log lines going into the chat.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "base/chat/chat_backend.h"
#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/core/client_event.h"
#include "client/game/launch_records.h"
#include "client/render/rendering_engine.h"
#include "engine/video/null_driver.h"
#include "net/transport/socket.h"
#include "play/game.h"
#include "play/game_steps.h"
#include "tests/support/global_settings.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windowless_device.h"
#include "world/objects/particles.h"

namespace
{
using namespace engine;
using Clock = std::chrono::steady_clock;

class FrameDevice : public vxtest::WindowlessDevice
{
public:
	explicit FrameDevice(const SEngineCreationParameters &params) : WindowlessDevice(params) { useNullDriver(true); }
	bool isWindowVisible() const override { return false; }
};

enum class Measure
{
	Events,
	UpdateFrame,
	ChatLines,
};

// The program's steps; after a warm-up each frame times what is measured.
class MeasuringSteps : public ProgramFrameSteps
{
public:
	MeasuringSteps(Measure what, int frames, std::atomic<int> &kill,
			std::vector<double> &samples) :
			samples(samples), m_what(what), m_frames(frames), m_kill(kill)
	{
	}
	void handleFrameInput(Game &game, f32 dtime) override
	{
		ProgramFrameSteps::handleFrameInput(game, dtime);
		if (++m_frame >= k_warmup + m_frames)
			m_kill = 1;
		if (m_frame <= k_warmup)
			return;
		if (m_what == Measure::Events) {
			for (int i = 0; i < 100000; ++i) {
				if (i % 2) {
					auto e = std::make_unique<ClientEvent>(ClientEventType::HudChange);
					e->hudchange = std::make_unique<ClientEventHudChange>();
					e->hudchange->server_id = (u32)(i % 64);
					e->hudchange->stat = HUD_STAT_TEXT;
					e->hudchange->string_value = "x";
					game.m_client->pushToEventQueue(std::move(e));
				} else {
					auto e = std::make_unique<ClientEvent>(ClientEventType::SpawnParticle);
					e->spawn_particle.parameters = std::make_unique<ParticleParameters>();
					game.m_client->pushToEventQueue(std::move(e));
				}
			}
			CameraOrientation view;
			const Clock::time_point a = Clock::now();
			game.processClientEvents(view);
			samples.push_back(std::chrono::duration<double>(Clock::now() - a).count());
		}
		if (m_what == Measure::ChatLines) {
			for (int i = 0; i < 1000; ++i)
				actionstream << "captured line " << i << std::endl;
		}
	}
	void updateFrame(Game &game, ProfilerGraph &graph, RunStats &stats, f32 dtime,
			const CameraOrientation &view) override
	{
		const Clock::time_point a = Clock::now();
		ProgramFrameSteps::updateFrame(game, graph, stats, dtime, view);
		if (m_frame > k_warmup && m_what != Measure::Events)
			samples.push_back(std::chrono::duration<double>(Clock::now() - a).count());
	}

	// Seconds; they outlive the steps, which go with the game.
	std::vector<double> &samples;

private:
	static constexpr int k_warmup = 100;
	Measure m_what;
	int m_frames;
	int m_frame = 0;
	std::atomic<int> &m_kill;
};

struct FrameBench
{
	FrameBench()
	{
		sockets_init();
		old_user = porting::path_user;
		old_share = porting::path_share;
		old_cache = porting::path_cache;
		porting::path_user = user.path();
		porting::path_share = VX_SOURCE_DIR;
		porting::path_cache = user.path() + "/cache";
		g_settings->set("mg_name", "singlenode");
		g_settings->set("fps_max", "1000");
		g_settings->set("chat_log_level", "action");
		rendering = std::make_unique<RenderingEngine>(nullptr,
				[](const SEngineCreationParameters &p) { return new FrameDevice(p); });
		guienv = RenderingEngine::get_raw_device()->getGUIEnvironment();
	}
	~FrameBench()
	{
		guienv = nullptr;
		rendering.reset();
		porting::path_user = old_user;
		porting::path_share = old_share;
		porting::path_cache = old_cache;
	}

	// The samples in seconds; empty when the session did not run.
	std::vector<double> play(Measure what, int frames)
	{
		user.write("worlds/w/world.zm", "gameid = stonefield\nbackend = sqlite3\n"
				"player_backend = sqlite3\nauth_backend = sqlite3\n"
				"mod_storage_backend = sqlite3\n");
		const std::string game_path = std::string(VX_SOURCE_DIR) + "/games/stonefield";
		GameStartData start;
		start.subgame = SubgameSpec("stonefield", game_path, game_path + "/mods");
		start.world_spec.path = user.file("worlds/w");
		start.start_mode = 0;
		start.name = "singleplayer";
		GameErrorData error;
		ChatBackend chat;
		std::atomic<int> killed{0};
		std::vector<double> samples;
		GameParts parts;
		parts.make_frame_steps = [&] {
			return std::make_unique<MeasuringSteps>(what, frames, killed, samples);
		};
		the_game(&killed, nullptr, rendering.get(), start, error, chat, parts);
		if (!error.error_message.empty())
			samples.clear();
		return samples;
	}

	vxtest::GlobalSettings settings;
	vxtest::TempDir user;
	std::unique_ptr<RenderingEngine> rendering;
	std::string old_user, old_share, old_cache;
};

void report(benchmark::State &state, std::vector<double> samples, const char *unit, double scale)
{
	std::sort(samples.begin(), samples.end());
	double sum = 0;
	for (double v : samples)
		sum += v;
	state.SetIterationTime(sum);
	state.counters[std::string("mean_") + unit] = sum / samples.size() * scale;
	state.counters[std::string("p99_") + unit] = samples[(size_t)(samples.size() * 0.99)] * scale;
}

void BM_ClientEventDispatch(benchmark::State &state)
{
	FrameBench bench;
	for (auto _ : state) {
		const std::vector<double> samples = bench.play(Measure::Events, 5);
		if (samples.empty()) {
			state.SkipWithError("the session did not run");
			return;
		}
		report(state, samples, "ms", 1000.0);
		double sum = 0;
		for (double v : samples)
			sum += v;
		state.counters["events_per_s"] = 100000.0 * samples.size() / sum;
	}
}
BENCHMARK(BM_ClientEventDispatch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_UpdateFrameWithoutDrawing(benchmark::State &state)
{
	FrameBench bench;
	for (auto _ : state) {
		const std::vector<double> samples = bench.play(Measure::UpdateFrame, 1000);
		if (samples.empty()) {
			state.SkipWithError("the session did not run");
			return;
		}
		report(state, samples, "us", 1e6);
	}
}
BENCHMARK(BM_UpdateFrameWithoutDrawing)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1);

void BM_UpdateFrameWith1000ChatLines(benchmark::State &state)
{
	FrameBench bench;
	for (auto _ : state) {
		const std::vector<double> samples = bench.play(Measure::ChatLines, 100);
		if (samples.empty()) {
			state.SkipWithError("the session did not run");
			return;
		}
		report(state, samples, "ms", 1000.0);
	}
}
BENCHMARK(BM_UpdateFrameWith1000ChatLines)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
