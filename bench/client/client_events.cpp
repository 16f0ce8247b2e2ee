// The game event bus delivering to four callbacks beside a plain vector of
// std::function (the floor of any per-type listener list), and the chat's
// log capture taking appends from eight threads at once.
#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "client/core/game_events.h"
#include "client/game/game_helpers.h"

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

} // namespace

BENCHMARK_MAIN();
