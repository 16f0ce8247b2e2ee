// Reading and updating configuration files, and reading flag settings
// through the layers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "base/settings/settings.h"
#include "base/text/string.h"

namespace
{

// A configuration of 400 keys as people keep them: mostly plain values,
// with comments, a few groups and multi-line values.
std::string make_config(size_t *line_count)
{
	std::ostringstream os;
	size_t lines = 0;
	for (int i = 0; i < 400; i++) {
		if (i % 50 == 0) {
			os << "# section " << i / 50 << "\n\n";
			lines += 2;
		}
		if (i % 100 == 7) {
			os << "np_" << i << " = {\n\toffset = 0\n\tscale = 1\n\tspread = (250,250,250)\n"
					"\tseed = " << i << "\n\toctaves = 3\n\tpersistence = 0.6\n}\n";
			lines += 8;
		} else if (i % 100 == 13) {
			os << "text_" << i << " = \"\"\"\nfirst line\nsecond line\n\"\"\"\n";
			lines += 4;
		} else {
			os << "setting_number_" << i << " = value " << i * 31 << "\n";
			lines += 1;
		}
	}
	*line_count = lines;
	return os.str();
}

void BM_ParseConfig400(benchmark::State &state)
{
	size_t lines = 0;
	const std::string text = make_config(&lines);
	for (auto _ : state) {
		Settings s;
		std::istringstream is(text);
		s.parseConfigLines(is);
		benchmark::DoNotOptimize(s);
	}
	state.SetItemsProcessed(state.iterations() * lines);
	state.counters["lines/s"] = benchmark::Counter(
			(double)state.iterations() * lines, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseConfig400);

void BM_UpdateConfigFileUnchanged(benchmark::State &state)
{
	char dir_template[] = "/tmp/bench_settings_XXXXXX";
	const char *dir = mkdtemp(dir_template);
	if (!dir) {
		state.SkipWithError("mkdtemp failed");
		return;
	}
	const std::string path = std::string(dir) + "/pelldorn.conf";
	size_t lines = 0;
	std::ofstream(path) << make_config(&lines);

	Settings s;
	s.readConfigFile(path.c_str());
	for (auto _ : state) {
		// Nothing changed: reads and compares, never writes.
		benchmark::DoNotOptimize(s.updateConfigFile(path.c_str()));
	}
	std::remove(path.c_str());
	rmdir(dir);
}
BENCHMARK(BM_UpdateConfigFileUnchanged)->Unit(benchmark::kMicrosecond);

const FlagDesc flagdesc_bench[] = {
	{"caves", 0x02}, {"dungeons", 0x04}, {"light", 0x10},
	{"decorations", 0x20}, {"biomes", 0x40}, {"ores", 0x80},
	{nullptr, 0},
};

void BM_GetFlagStrThreeLayers(benchmark::State &state)
{
	SettingsHierarchy h;
	Settings defaults("", &h, 0);
	Settings game("", &h, 1);
	Settings user("", &h, 2);
	defaults.set("mg_flags", "caves, dungeons, light, decorations, biomes, ores");
	game.set("mg_flags", "nodungeons, nodecorations");
	user.set("mg_flags", "decorations");
	for (auto _ : state)
		benchmark::DoNotOptimize(user.getFlagStr("mg_flags", flagdesc_bench, nullptr));
	state.counters["calls/s"] = benchmark::Counter(
			(double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GetFlagStrThreeLayers);

} // namespace

BENCHMARK_MAIN();
