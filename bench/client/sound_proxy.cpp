// The proxy sound manager and its sound thread on OpenAL Soft's null
// backend: what one call costs the caller (beside a bare push onto the same
// queue type, the floor), how long a request takes to come back from the
// thread (median and 99th percentile of the round trip through both queues
// while the thread idles between its 16-ms steps), and how many messages
// the thread handles per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "client/sound/proxy_sound_manager.h"
#include "client/sound/sound_singleton.h"
#include "tests/support/global_settings.h"
#include "world/common/sound_spec.h"

namespace
{

using bench_clock = std::chrono::steady_clock;

std::shared_ptr<sound::SoundManagerSingleton> &bench_sound_device()
{
	// The device and the sound thread read the sound settings.
	static vxtest::GlobalSettings settings;
	static std::shared_ptr<sound::SoundManagerSingleton> device = [] {
		setenv("ALSOFT_DRIVERS", "null", 1);
		return createSoundManagerSingleton();
	}();
	return device;
}

std::unique_ptr<ISoundManager> make_bench_proxy()
{
	return createOpenALSoundManager(bench_sound_device().get(),
			std::make_unique<SoundFallbackPathProvider>());
}

// Steps until id is reported.
void step_until_removed(ISoundManager &proxy, s32 id)
{
	for (;;) {
		proxy.step(0.0f);
		for (s32 removed : proxy.takeRemovedSounds())
			if (removed == id)
				return;
	}
}

void BM_ProxyCall(benchmark::State &state)
{
	if (!bench_sound_device()) {
		state.SkipWithError("no sound device");
		return;
	}
	auto proxy = make_bench_proxy();
	for (auto _ : state)
		proxy->updateSoundPosVel(7, v3f(1, 2, 3), v3f(0, 0, 0));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProxyCall);

void BM_BareQueuePush(benchmark::State &state)
{
	sound::SoundQueueToMgr queue;
	size_t pushed = 0;
	for (auto _ : state) {
		queue.push_back(sound::sound_manager_messages_to_mgr::UpdateSoundPosVel{7, v3f(1, 2, 3), v3f()});
		// Keep the deque from growing without end, outside the timing's
		// common case.
		if (++pushed == 1 << 16) {
			state.PauseTiming();
			while (!std::holds_alternative<std::monostate>(queue.pop_frontNoEx(0))) {
			}
			pushed = 0;
			state.ResumeTiming();
		}
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareQueuePush);

void BM_RoundTrip(benchmark::State &state)
{
	if (!bench_sound_device()) {
		state.SkipWithError("no sound device");
		return;
	}
	auto proxy = make_bench_proxy();
	std::vector<double> ms;
	for (auto _ : state) {
		const s32 id = proxy->allocateId(1);
		const auto start = bench_clock::now();
		proxy->playSound(id, SoundSpec(""));
		step_until_removed(*proxy, id);
		ms.push_back(std::chrono::duration<double, std::milli>(bench_clock::now() - start).count());
	}
	std::sort(ms.begin(), ms.end());
	state.counters["median_ms"] = ms[ms.size() / 2];
	state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}
BENCHMARK(BM_RoundTrip)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_ThreadThroughput(benchmark::State &state)
{
	if (!bench_sound_device()) {
		state.SkipWithError("no sound device");
		return;
	}
	auto proxy = make_bench_proxy();
	const int batch = 20000;
	for (auto _ : state) {
		for (int i = 0; i < batch; ++i)
			proxy->setListenerGain(0.5f);
		const s32 marker = proxy->allocateId(1);
		proxy->playSound(marker, SoundSpec(""));
		step_until_removed(*proxy, marker);
	}
	state.SetItemsProcessed(state.iterations() * (batch + 1));
}
BENCHMARK(BM_ThreadThroughput)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
