// Requests per second through the fetch thread at the default parallel
// limit of 8, against the local capture server on 127.0.0.1. The figure
// includes the Python server's own cost, so it is a floor for the fetcher.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "base/settings/settings.h"
#include "bench/support/bench_dir.h"
#include "net/http/httpfetch.h"
#include "tests/tools/http_capture_server.h"

namespace
{

constexpr int BATCH = 64;

void BM_FetchBatch(benchmark::State &state)
{
	std::unique_ptr<Settings> layer;
	if (!g_settings)
		layer.reset(Settings::createLayer(SL_GLOBAL));
	g_settings->set("curl_timeout", "20000");
	g_settings->set("curl_verify_cert", "true");
	g_settings->set("secure.curl_proxy", "");
	g_settings->set("bind_address", "");
	g_settings->set("enable_ipv6", "true");
	setenv("no_proxy", "*", 1);

	BenchDir dir;
	vxtest::HttpCaptureServer server({std::string(VX_SOURCE_DIR) +
			"/tests/tools/http_capture_server.py", dir.path() + "/log.jsonl", "", ""});
	httpfetch_init((int)state.range(0));
	const u64 caller = httpfetch_caller_alloc();

	for (auto _ : state) {
		for (int i = 0; i < BATCH; ++i) {
			HTTPFetchRequest req;
			req.url = server.url("/echo");
			req.caller = caller;
			httpfetch_async(req);
		}
		int got = 0;
		HTTPFetchResult res;
		while (got < BATCH) {
			if (httpfetch_async_get(caller, res)) {
				if (!res.succeeded)
					state.SkipWithError("a request failed");
				++got;
			} else {
				std::this_thread::sleep_for(std::chrono::microseconds(200));
			}
		}
	}
	state.SetItemsProcessed(state.iterations() * BATCH);

	httpfetch_caller_free(caller);
	httpfetch_cleanup();
}
BENCHMARK(BM_FetchBatch)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
