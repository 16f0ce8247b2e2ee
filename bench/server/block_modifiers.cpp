// The block modifier passes: active block modifiers applied to a block of
// 4096 nodes with 20 modifiers, once scanning it (content cache miss) and
// once skipping it through its cache, beside the least a scan can cost (a
// plain read of every node with one lookup by content); and the loading
// block modifiers of five introduction times run on a freshly activated
// block, beside five plain reads of its nodes and the set of positions
// the rules are given.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "base/settings/settings.h"
#include "bench/support/bench_dir.h"
#include "mapgen/defaultsettings.h"
#include "server/world/block_modifiers.h"
#include "server/world/lbm_manager.h"
#include "server/world/serverenvironment.h"
#include "tests/server/world/environment_fakes.h"
#include "server/world/servermap.h"
#include "tests/support/server_map_fakes.h"
#include "tests/support/test_map.h"
#include "world/block/mapblock.h"
#include "world/nodes/nodedef.h"

namespace
{

class CountingABM : public ActiveBlockModifier
{
public:
	CountingABM(std::string node, u32 chance, std::vector<std::string> neighbors = {}) :
		m_node(std::move(node)), m_chance(chance), m_neighbors(std::move(neighbors))
	{}
	std::vector<std::string> getTriggerContents() const override { return {m_node}; }
	std::vector<std::string> getRequiredNeighbors() const override { return m_neighbors; }
	std::vector<std::string> getWithoutNeighbors() const override { return {}; }
	float getTriggerInterval() override { return 1.0f; }
	u32 getTriggerChance() override { return m_chance; }
	bool getSimpleCatchUp() override { return false; }
	s16 getMinY() override { return -31000; }
	s16 getMaxY() override { return 31000; }
	void trigger(ServerEnvironment *, v3s16, MapNode, u32, u32) override { runs++; }

	u64 runs = 0;

private:
	std::string m_node;
	u32 m_chance;
	std::vector<std::string> m_neighbors;
};

class CountingLBM : public LoadingBlockModifierDef
{
public:
	CountingLBM(std::string lbm_name, std::string node)
	{
		name = std::move(lbm_name);
		trigger_contents = {std::move(node)};
	}
	void trigger(ServerEnvironment *, MapBlock *, const std::unordered_set<v3s16> &positions,
			float) override
	{
		nodes += positions.size();
	}
	u64 nodes = 0;
};

// Twelve kinds of node, a block of terrain made of eight of them (stone
// below, dirt and sand layers, water pockets, air above), and the
// environment over a map of the dummy backend.
struct ModifierBench
{
	ModifierBench() : emerge(game.getNodeDefManager())
	{
		set_default_settings();
		Settings::createLayer(SL_GLOBAL);
		for (int i = 0; i < 12; ++i)
			nodes.push_back(game.node("bench:n" + std::to_string(i)));
		FILE *f = fopen((dir.path() + "/world.zm").c_str(), "wb");
		fputs("backend = dummy\n", f);
		fclose(f);
		auto map = std::make_unique<ServerMap>(dir.path(), &game, &emerge, &metrics);
		map->getMapSettings().setMapSetting("mg_name", "singlenode", true);
		emerge.mapgen_params = map->getMapSettings().makeMapgenParams();
		env = std::make_unique<ServerEnvironment>(std::move(map), &game, &script, &metrics,
				dir.path());
		block = env->getServerMap().emergeBlock(v3s16(0, 0, 0), true);
		std::mt19937 rng(5);
		for (s16 z = 0; z < 16; z++)
		for (s16 y = 0; y < 16; y++)
		for (s16 x = 0; x < 16; x++) {
			content_t c;
			if (y > 11)
				c = CONTENT_AIR;
			else if (y > 9)
				c = nodes[rng() % 3]; // dirt-like layer
			else if (rng() % 20 == 0)
				c = nodes[3 + rng() % 2]; // pockets
			else
				c = nodes[5 + (y / 3)]; // stone strata
			block->setNode(v3s16(x, y, z), MapNode(c));
		}
	}
	~ModifierBench() { env.reset(); }

	BenchDir dir;
	vxtest::MapGameDef game;
	vxtest::FakeEmergeManager emerge;
	vxtest::RecordingMetricsBackend metrics;
	vxtest::CallbackRecorder script;
	std::unique_ptr<ServerEnvironment> env;
	std::vector<content_t> nodes;
	MapBlock *block = nullptr;
};

ModifierBench &bench_world()
{
	static ModifierBench w;
	return w;
}

// 20 modifiers, a third of them with a neighbour condition: on the block's
// contents (n0 to n8 and air), or only on the kinds it lacks (n9 to n11).
std::vector<std::unique_ptr<CountingABM>> make_abms(bool on_block_contents)
{
	std::vector<std::unique_ptr<CountingABM>> abms;
	for (int i = 0; i < 20; ++i) {
		const int node = on_block_contents ? i % 12 : 9 + i % 3;
		std::vector<std::string> neighbors;
		if (i % 3 == 0)
			neighbors = {"bench:n3", "bench:n4"};
		abms.push_back(std::make_unique<CountingABM>("bench:n" + std::to_string(node), 50,
				neighbors));
	}
	return abms;
}

void BM_AbmApplyCacheMiss(benchmark::State &state)
{
	ModifierBench &w = bench_world();
	auto abms = make_abms(true);
	std::vector<ABMWithState> list;
	for (auto &abm : abms)
		list.emplace_back(abm.get());
	ABMHandler handler(list, 1.0f, w.env.get(), false);
	int scanned = 0, run = 0, cached = 0;
	for (auto _ : state) {
		w.block->m_contents.clear();
		handler.apply(w.block, scanned, run, cached);
	}
	state.counters["blocks/s"] = benchmark::Counter(state.iterations(),
			benchmark::Counter::kIsRate);
	state.counters["nodes/s"] = benchmark::Counter(state.iterations() * 4096.0,
			benchmark::Counter::kIsRate);
	state.counters["abms_run/block"] = static_cast<double>(run) / state.iterations();
}
BENCHMARK(BM_AbmApplyCacheMiss);

void BM_AbmApplyCacheHit(benchmark::State &state)
{
	ModifierBench &w = bench_world();
	// The modifiers act on nodes the block does not hold.
	auto abms = make_abms(false);
	std::vector<ABMWithState> list;
	for (auto &abm : abms)
		list.emplace_back(abm.get());
	ABMHandler handler(list, 1.0f, w.env.get(), false);
	int scanned = 0, run = 0, cached = 0;
	w.block->m_contents.clear();
	handler.apply(w.block, scanned, run, cached);
	for (auto _ : state)
		handler.apply(w.block, scanned, run, cached);
	state.counters["blocks/s"] = benchmark::Counter(state.iterations(),
			benchmark::Counter::kIsRate);
	state.counters["nodes/s"] = benchmark::Counter(state.iterations() * 4096.0,
			benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AbmApplyCacheHit);

// The limit of a scan: every node read once and looked up by content.
void BM_ScanLimit(benchmark::State &state)
{
	ModifierBench &w = bench_world();
	std::vector<u8> has_abm(w.nodes.back() + 256, 0);
	has_abm[w.nodes[0]] = 1;
	for (auto _ : state) {
		u32 hits = 0;
		for (s16 z = 0; z < 16; z++)
		for (s16 y = 0; y < 16; y++)
		for (s16 x = 0; x < 16; x++)
			hits += has_abm[w.block->getNodeNoCheck(x, y, z).getContent()];
		benchmark::DoNotOptimize(hits);
	}
	state.counters["nodes/s"] = benchmark::Counter(state.iterations() * 4096.0,
			benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanLimit);

// Five introduction times, two rules each on contents of the block; the
// block was last active before all of them.
void BM_ApplyLBMs(benchmark::State &state)
{
	ModifierBench &w = bench_world();
	LBMManager mgr;
	std::string stored;
	for (int i = 0; i < 10; ++i) {
		const std::string name = "bench:lbm" + std::to_string(i);
		mgr.addLBMDef(new CountingLBM(name, "bench:n" + std::to_string(i)));
		stored += name + "~" + std::to_string(10 + i / 2) + ";";
	}
	mgr.loadIntroductionTimes(stored, &w.game, 100);
	for (auto _ : state)
		mgr.applyLBMs(w.env.get(), w.block, 0, 100.0f);
}
BENCHMARK(BM_ApplyLBMs)->Unit(benchmark::kMicrosecond);

// The limit of the LBM collection: five plain reads of every node.
void BM_ApplyLBMsLimit(benchmark::State &state)
{
	ModifierBench &w = bench_world();
	for (auto _ : state) {
		u32 sum = 0;
		for (int mapping = 0; mapping < 5; ++mapping) {
			for (s16 z = 0; z < 16; z++)
			for (s16 y = 0; y < 16; y++)
			for (s16 x = 0; x < 16; x++)
				sum += w.block->getNodeNoCheck(x, y, z).getContent();
		}
		benchmark::DoNotOptimize(sum);
	}
}
BENCHMARK(BM_ApplyLBMsLimit)->Unit(benchmark::kMicrosecond);

// What the rules' interface costs at least: the set of the positions of
// every node, as the rules get them.
void BM_PositionSetLimit(benchmark::State &state)
{
	for (auto _ : state) {
		std::unordered_set<v3s16> positions;
		positions.reserve(4096);
		for (s16 z = 0; z < 16; z++)
		for (s16 y = 0; y < 16; y++)
		for (s16 x = 0; x < 16; x++)
			positions.emplace(x, y, z);
		benchmark::DoNotOptimize(positions.size());
	}
}
BENCHMARK(BM_PositionSetLimit)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
