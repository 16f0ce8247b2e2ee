// auth.txt with 10,000 accounts: every saveAuth rewrites the whole file
// through the safe write, so the cost per call grows with the world.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/support/bench_dir.h"
#include "storage/database_files.h"

namespace
{

constexpr int ACCOUNTS = 10000;

AuthEntry account(int i)
{
	AuthEntry e;
	e.name = "player" + std::to_string(i);
	e.password = "#1#c2FsdHNhbHRzYWx0#dmVyaWZpZXJ2ZXJpZmllcnZlcmlmaWVydmVyaWZpZXI";
	e.privileges = {"interact", "shout", "home"};
	e.last_login = 1700000000 + i;
	return e;
}

void BM_SaveAuth(benchmark::State &state)
{
	BenchDir dir;
	AuthDatabaseFiles db(dir.path());
	for (int i = 0; i < ACCOUNTS - 1; ++i)
		db.saveAuth(account(i));
	int i = 0;
	for (auto _ : state) {
		AuthEntry e = account(i++ % ACCOUNTS);
		e.last_login += i;
		if (!db.saveAuth(e))
			state.SkipWithError("saveAuth failed");
	}
	state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_SaveAuth)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
