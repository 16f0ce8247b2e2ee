// Playing sounds: one stream step of each of 32 streams (the sound thread
// steps every stream about every 16 ms), and the playing-sound report over
// 256 sounds. OpenAL runs on OpenAL Soft's null backend. Run with
// LD_PRELOAD=<build>/tests/libvx_al_call_recorder.so to count the OpenAL
// calls of a step as well (counter al_calls_per_step).
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "base/system/log.h"
#include "client/sound/openal_sound_manager.h"
#include "client/sound/playing_sound.h"
#include "client/sound/sound_singleton.h"
#include "tests/client/sound/fake_sound_data.h"
#include "tests/support/global_settings.h"

namespace sound
{
// The manager's table of playing sounds, filled here without a sound thread.
struct OpenALSoundManagerTestAccess
{
	static auto &playing(OpenALSoundManager &m) { return m.m_playing_sounds; }
};
} // namespace sound

namespace
{

std::shared_ptr<sound::SoundManagerSingleton> &bench_audio()
{
	static vxtest::GlobalSettings settings;
	static std::shared_ptr<sound::SoundManagerSingleton> device = [] {
		setenv("ALSOFT_DRIVERS", "null", 1);
		return createSoundManagerSingleton();
	}();
	return device;
}

std::unique_ptr<sound::PlayingSound> bench_stream(std::shared_ptr<sound::ISoundDataOpen> data)
{
	ALuint source = 0;
	alGenSources(1, &source);
	return std::make_unique<sound::PlayingSound>(source, std::move(data), true, 1.0f, 1.0f, 0.0f,
			std::nullopt, sound::ALExtensions(nullptr));
}

unsigned long recorded_al_calls()
{
	using Counter = unsigned long (*)();
	static Counter counter = reinterpret_cast<Counter>(dlsym(RTLD_DEFAULT, "vx_recorded_al_calls"));
	return counter ? counter() : 0;
}

// force: the full path (state, processed, pitch and queue read back) on
// every call; otherwise the usual case of a step with nothing played out.
void BM_StepStream32(benchmark::State &state)
{
	if (!bench_audio()) {
		state.SkipWithError("no OpenAL device");
		return;
	}
	const bool force = state.range(0) != 0;
	auto data = std::make_shared<vxtest::FakeSoundData>(
			std::vector<u32>{8000, 16000, 24000, 32000, 40000}, true);
	std::vector<std::unique_ptr<sound::PlayingSound>> streams;
	for (int i = 0; i < 32; ++i)
		streams.push_back(bench_stream(data));
	const unsigned long calls_before = recorded_al_calls();
	for (auto _ : state) {
		for (auto &s : streams)
			benchmark::DoNotOptimize(s->stepStream(force));
	}
	const double steps = (double)state.iterations() * streams.size();
	state.SetItemsProcessed((int64_t)steps);
	if (recorded_al_calls() > 0)
		state.counters["al_calls_per_step"] = (recorded_al_calls() - calls_before) / steps;
}
BENCHMARK(BM_StepStream32)->Arg(0)->Arg(1);

class DiscardingLogOutput : public ICombinedLogOutput
{
public:
	void logRaw(LogLevel, std::string_view line) override { bytes += line.size(); }
	size_t bytes = 0;
};

void BM_PrintPlayingSounds256(benchmark::State &state)
{
	if (!bench_audio()) {
		state.SkipWithError("no OpenAL device");
		return;
	}
	auto mgr = std::make_unique<sound::OpenALSoundManager>(bench_audio().get(),
			std::make_unique<SoundFallbackPathProvider>());
	std::vector<std::shared_ptr<vxtest::FakeSoundData>> sounds;
	for (int i = 0; i < 64; ++i)
		sounds.push_back(std::make_shared<vxtest::FakeSoundData>(std::vector<u32>{800}, false, false,
				"sound_" + std::to_string(i)));
	for (int id = 1; id <= 256; ++id)
		sound::OpenALSoundManagerTestAccess::playing(*mgr)[id] = bench_stream(sounds[id % 64]);
	DiscardingLogOutput sink;
	g_logger.addOutput(&sink, LL_WARNING);
	for (auto _ : state)
		mgr->printPlayingSounds(false);
	g_logger.removeOutput(&sink);
	benchmark::DoNotOptimize(sink.bytes);
}
BENCHMARK(BM_PrintPlayingSounds256);

} // namespace

BENCHMARK_MAIN();
