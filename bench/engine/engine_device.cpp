// The device's event pump: one run() over an empty queue (the price of
// every frame), and 100,000 SDL key and motion events translated and
// handed to a receiver, pushed in batches the size of SDL's queue. The
// device runs on SDL's dummy video with the null driver, so no display is
// needed.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>

#include "engine/device/CEngineDeviceSDL.h"

namespace
{

using namespace engine;

class CountingReceiver : public IEventReceiver
{
public:
	bool OnEvent(const SEvent &event) override
	{
		if (event.EventType == EET_LOG_TEXT_EVENT)
			return true;
		++Events;
		return false;
	}
	u64 Events = 0;
};

EngineDevice *newBenchDevice(IEventReceiver *receiver)
{
	setenv("SDL_VIDEODRIVER", "dummy", 1);
	SEngineCreationParameters p;
	p.DriverType = video::EDT_NULL;
	p.EventReceiver = receiver;
	p.LoggingLevel = ELL_ERROR;
	return createDeviceEx(p);
}

void BM_RunEmptyQueue(benchmark::State &state)
{
	CountingReceiver receiver;
	EngineDevice *device = newBenchDevice(&receiver);
	for (auto _ : state)
		benchmark::DoNotOptimize(device->run());
	device->drop();
}
BENCHMARK(BM_RunEmptyQueue)->Unit(benchmark::kMicrosecond);

void BM_TranslateKeyAndMotionEvents(benchmark::State &state)
{
	CountingReceiver receiver;
	EngineDevice *device = newBenchDevice(&receiver);
	constexpr int k_events = 100000;
	constexpr int k_batch = 50000;
	SDL_Event key{};
	key.key.keysym.sym = SDLK_w;
	key.key.keysym.scancode = SDL_SCANCODE_W;
	SDL_Event motion{};
	motion.type = SDL_MOUSEMOTION;
	for (auto _ : state) {
		for (int done = 0; done < k_events; done += k_batch) {
			state.PauseTiming();
			for (int i = 0; i < k_batch; ++i) {
				if (i % 2) {
					motion.motion.x = i % 800;
					motion.motion.xrel = 1;
					SDL_PushEvent(&motion);
				} else {
					key.type = i % 4 ? SDL_KEYUP : SDL_KEYDOWN;
					SDL_PushEvent(&key);
				}
			}
			state.ResumeTiming();
			device->run();
		}
	}
	state.SetItemsProcessed(state.iterations() * k_events);
	state.counters["received"] = static_cast<double>(receiver.Events);
	device->drop();
}
BENCHMARK(BM_TranslateKeyAndMotionEvents)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
