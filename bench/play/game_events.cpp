// The server's HUD and sky events in the game. HUD changes handled per
// second, each made, applied through the id map and freed as the game does,
// beside the bare minimum of the same work (a hash lookup and a string
// assignment); the star mesh rebuilt at the 65,535 a server may ask for
// (16,384 drawn) beside a 60 fps frame; and whole frames of a local game in
// a real window under Mesa's llvmpipe with 0 and 200 server HUD elements
// (run under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1; skipped without a
// display).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/chat/chat_backend.h"
#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/core/client_event.h"
#include "client/game/game_sky.h"
#include "client/game/input_handler.h"
#include "client/game/key_press.h"
#include "client/game/launch_records.h"
#include "client/render/rendering_engine.h"
#include "client/render/sky.h"
#include "engine/device/EngineDevice.h"
#include "gui/fonts/font_engine.h"
#include "net/transport/socket.h"
#include "play/game.h"
#include "play/game_hud_sky.h"
#include "play/game_steps.h"
#include "tests/support/global_settings.h"
#include "tests/support/temp_dir.h"
#include "world/objects/player.h"

namespace
{

using Clock = std::chrono::steady_clock;
constexpr u32 k_elements = 200;

struct MappedHud
{
	PlayerHud hud;
	HudIdMap ids;
	MappedHud()
	{
		for (u32 id = 0; id < k_elements; id++) {
			ClientEventHudAdd add;
			add.server_id = 1000 + id;
			add.text = "label";
			apply_hud_add(hud, ids, add);
		}
	}
};

void BM_HudChangeEvents(benchmark::State &state)
{
	MappedHud m;
	const HudElementStat stats[] = {HUD_STAT_TEXT, HUD_STAT_NUMBER, HUD_STAT_POS, HUD_STAT_Z_INDEX};
	u32 i = 0;
	for (auto _ : state) {
		auto event = std::make_unique<ClientEvent>(ClientEventType::HudChange);
		event->hudchange = std::make_unique<ClientEventHudChange>();
		ClientEventHudChange &c = *event->hudchange;
		c.server_id = 1000 + i % k_elements;
		c.stat = stats[i % 4];
		c.string_value = "Health: 17";
		c.u32_value = i;
		c.v2f_value = v2f(0.5f, 0.25f);
		benchmark::DoNotOptimize(apply_hud_change(m.hud, m.ids, c));
		i++;
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HudChangeEvents);

// The peer: only the lookup by id and the text written, no event made.
void BM_HudChangeBareMap(benchmark::State &state)
{
	std::unordered_map<u32, std::string> texts;
	for (u32 id = 0; id < k_elements; id++)
		texts[1000 + id] = "label";
	u32 i = 0;
	for (auto _ : state) {
		auto it = texts.find(1000 + i % k_elements);
		it->second = "Health: 17";
		benchmark::DoNotOptimize(it->second.data());
		i++;
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HudChangeBareMap);

void BM_StarMeshRebuild65535(benchmark::State &state)
{
	vxtest::GlobalSettings settings;
	Sky *sky = new Sky(-1, nullptr, nullptr, nullptr);
	StarParams p;
	p.count = 65535;
	applyStarsEvent(*sky, p);
	sky->update(0.5f, 1.0f, 1.0f, true, SkyCameraMode::first, 0.0f, 0.0f);
	f32 scale = 1.0f;
	for (auto _ : state) {
		// A new scale always rebuilds, once.
		scale = scale == 1.0f ? 1.5f : 1.0f;
		sky->setStarScale(scale);
	}
	state.counters["stars"] = sky->getStarMesh().getVertexCount() / 4.0;
	sky->drop();
}
BENCHMARK(BM_StarMeshRebuild65535)->Unit(benchmark::kMillisecond);

// Adds the elements once the game runs, then times every frame's update
// and drawing.
class HudFrameSteps : public ProgramFrameSteps
{
public:
	HudFrameSteps(u32 elements, std::atomic<int> &kill, std::vector<double> &samples) :
			m_elements(elements), m_kill(kill), m_samples(samples)
	{
	}
	void handleFrameInput(Game &game, f32 dtime) override
	{
		ProgramFrameSteps::handleFrameInput(game, dtime);
		if (++m_frame == k_warmup / 2) {
			for (u32 i = 0; i < m_elements; i++) {
				auto e = std::make_unique<ClientEvent>(ClientEventType::HudAdd);
				e->hudadd = std::make_unique<ClientEventHudAdd>();
				ClientEventHudAdd &a = *e->hudadd;
				a.server_id = 50000 + i;
				a.type = i % 4 == 0 ? HUD_ELEM_IMAGE : i % 4 == 1 ? HUD_ELEM_STATBAR : HUD_ELEM_TEXT;
				a.position = v2f((i % 10) / 10.0f, (i / 10) / 20.0f);
				a.scale = v2f(1, 1);
				a.text = a.type == HUD_ELEM_TEXT ? "Label " + std::to_string(i) : "heart.png";
				a.number = a.type == HUD_ELEM_STATBAR ? 12 : 0xFFFFFF;
				a.size = v2f(16, 16);
				a.z_index = (s16)(i % 5);
				game.m_client->pushToEventQueue(std::move(e));
			}
		}
		if (m_frame >= k_warmup + k_frames)
			m_kill = 1;
	}
	void updateFrame(Game &game, ProfilerGraph &graph, RunStats &stats, f32 dtime,
			const CameraOrientation &view) override
	{
		const Clock::time_point a = Clock::now();
		ProgramFrameSteps::updateFrame(game, graph, stats, dtime, view);
		if (m_frame > k_warmup)
			m_samples.push_back(std::chrono::duration<double>(Clock::now() - a).count());
	}

private:
	static constexpr int k_warmup = 60, k_frames = 150;
	u32 m_elements;
	int m_frame = 0;
	std::atomic<int> &m_kill;
	std::vector<double> &m_samples;
};

void BM_LlvmpipeFrameWithServerHud(benchmark::State &state)
{
	if (!std::getenv("DISPLAY")) {
		state.SkipWithError("needs an X display: run under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1");
		return;
	}
	vxtest::GlobalSettings settings;
	vxtest::TempDir user;
	sockets_init();
	const std::string old_user = porting::path_user, old_share = porting::path_share,
			old_cache = porting::path_cache;
	porting::path_user = user.path();
	porting::path_share = VX_SOURCE_DIR;
	porting::path_cache = user.path() + "/cache";
	g_settings->set("video_driver", "opengl3");
	g_settings->set("screen_w", "800");
	g_settings->set("screen_h", "600");
	g_settings->set("vsync", "false");
	g_settings->set("fps_max", "1000");
	g_settings->set("mesh_generation_threads", "1");
	g_settings->set("mg_name", "singlenode");
	const std::string fonts = "/usr/share/fonts/truetype/dejavu/";
	g_settings->set("font_path", fonts + "DejaVuSans.ttf");
	g_settings->set("mono_font_path", fonts + "DejaVuSansMono.ttf");
	user.write("worlds/w/world.zm", "gameid = stonefield\nbackend = sqlite3\n"
			"player_backend = sqlite3\nauth_backend = sqlite3\nmod_storage_backend = sqlite3\n");

	std::vector<double> samples;
	{
		MyEventReceiver receiver;
		auto rendering = std::make_unique<RenderingEngine>(&receiver);
		engine::EngineDevice *device = RenderingEngine::get_raw_device();
		receiver.setDevice(device);
		setKeyDevice(device);
		clearKeyCache();
		RealInputHandler input(&receiver);
		guienv = device->getGUIEnvironment();
		// The launcher's font engine: the text elements are drawn with it.
		g_fontengine = new FontEngine(guienv, [] { return 1.0f; });
		const std::string game_path = std::string(VX_SOURCE_DIR) + "/games/stonefield";
		GameStartData start;
		start.subgame = SubgameSpec("stonefield", game_path, game_path + "/mods");
		start.world_spec.path = user.file("worlds/w");
		start.start_mode = 0;
		start.name = "singleplayer";
		GameErrorData error;
		ChatBackend chat;
		std::atomic<int> killed{0};
		GameParts parts;
		parts.make_frame_steps = [&] {
			return std::make_unique<HudFrameSteps>((u32)state.range(0), killed, samples);
		};
		for (auto _ : state) {
			the_game(&killed, &input, rendering.get(), start, error, chat, parts);
			if (!error.error_message.empty() || samples.empty()) {
				state.SkipWithError(("the session did not run: " + error.error_message).c_str());
				break;
			}
			std::sort(samples.begin(), samples.end());
			double sum = 0;
			for (double v : samples)
				sum += v;
			state.SetIterationTime(sum);
			state.counters["ms_per_frame"] = sum / samples.size() * 1000.0;
			state.counters["p99_ms"] = samples[(size_t)(samples.size() * 0.99)] * 1000.0;
		}
		delete g_fontengine;
		g_fontengine = nullptr;
		guienv = nullptr;
		clearKeyCache();
		setKeyDevice(nullptr);
	}
	porting::path_user = old_user;
	porting::path_share = old_share;
	porting::path_cache = old_cache;
}
BENCHMARK(BM_LlvmpipeFrameWithServerHud)->Arg(0)->Arg(200)->UseManualTime()
		->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
