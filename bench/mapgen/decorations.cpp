// Decorating one 80-node chunk of flat ground with 30 registered
// decorations (plants, tall plants, a schematic and L-system trees) as the
// generators do after the terrain. Beside it the limit: finding the ground
// of every column once, which a decoration pass covering the chunk must at
// least do. Then growing one tree of five rewriting passes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "mapgen/decoration.h"
#include "mapgen/mapgen.h"
#include "mapgen/schematic.h"
#include "mapgen/treegen.h"
#include "tests/mapgen/ground_voxels.h"

namespace
{

const v3s16 DECORATED_MIN(0, -40, 0), DECORATED_MAX(79, 39, 79);

struct DecoratedChunk
{
	DecoratedChunk() : g(DECORATED_MIN - v3s16(16, 16, 16), DECORATED_MAX + v3s16(16, 16, 16))
	{
		g.fillBox(g.vm->m_area.MinEdge, v3s16(g.vm->m_area.MaxEdge.X, 0,
				g.vm->m_area.MaxEdge.Z), g.stone);
		g.fillBox(v3s16(g.vm->m_area.MinEdge.X, 0, g.vm->m_area.MinEdge.Z),
				v3s16(g.vm->m_area.MaxEdge.X, 0, g.vm->m_area.MaxEdge.Z), g.dirt);
		pristine.assign(g.vm->m_nodes.get(), g.vm->m_nodes.get() + g.vm->m_area.getVolume());
		mg.vm = g.vm.get();
		mg.seed = 42;
		mg.ndef = g.ndef;
	}
	void reset() { std::copy(pristine.begin(), pristine.end(), g.vm->m_nodes.get()); }

	vxtest::GroundVoxels g;
	std::vector<MapNode> pristine;
	Mapgen mg;
};

std::shared_ptr<treegen::TreeDef> tree(const vxtest::GroundVoxels &g, int iterations)
{
	auto def = std::make_shared<treegen::TreeDef>();
	def->axiom = "TTTTA";
	def->rules_a = "[&&&TTa][^^^TTb][***TTa][///TTb]";
	def->rules_b = "[&FFf][^FFf]";
	def->trunk = MapNode(g.gravel);
	def->leaves = MapNode(g.coal);
	def->leaves2 = MapNode(g.coal);
	def->fruit = MapNode(g.sand);
	def->fruit_chance = 5;
	def->angle = 30;
	def->iterations = iterations;
	return def;
}

void addDecorations(DecorationManager &mgr, const vxtest::GroundVoxels &g)
{
	auto *s = new Schematic;
	s->size = v3s16(3, 4, 3);
	s->m_ndef = g.ndef;
	s->data = std::make_unique<MapNode[]>(36);
	for (int i = 0; i < 36; i++)
		s->data[i] = MapNode(i % 5 ? g.coal : g.gravel, 127);
	s->yslice_prob = std::make_unique<u8[]>(4);
	std::memset(s->yslice_prob.get(), 127, 4);
	s->reset(true);
	auto shared_tree = tree(g, 3);

	for (int i = 0; i < 30; i++) {
		Decoration *d;
		if (i < 20) {
			auto *simple = new DecoSimple;
			simple->deco_content = {i % 2 ? g.sand : g.gravel};
			simple->height = 1;
			simple->height_max = i % 4 == 0 ? 3 : 0;
			d = simple;
		} else if (i < 25) {
			auto *schem = new DecoSchematic;
			schem->schematic = static_cast<Schematic *>(s->clone());
			schem->owns_schematic = true;
			schem->rotation = ROTATE_RAND;
			schem->flags = DECO_PLACE_CENTER_X | DECO_PLACE_CENTER_Z;
			d = schem;
		} else {
			auto *ls = new DecoLSystem;
			ls->tree_def = shared_tree;
			d = ls;
		}
		d->name = "deco" + std::to_string(i);
		d->place_on_content = {g.dirt};
		d->sidelen = 16;
		d->y_min = -31000;
		d->y_max = 31000;
		d->fill_ratio = i < 20 ? 0.02f : 0.0005f;
		if (i % 3 == 0) {
			d->flags |= DECO_FLAG_NOISE;
			d->noise_params = NoiseParams(d->fill_ratio, d->fill_ratio, v3f(100, 100, 100),
					i, 3, 0.6f, 2.0f);
		}
		d->reset(true);
		mgr.add(d);
	}
	delete s;
}

void BM_PlaceAllDecos(benchmark::State &state)
{
	DecoratedChunk c;
	DecorationManager mgr(nullptr);
	addDecorations(mgr, c.g);
	u32 seed = 0;
	size_t placed = 0;
	for (auto _ : state) {
		state.PauseTiming();
		c.reset();
		state.ResumeTiming();
		placed += mgr.placeAllDecos(&c.mg, seed++, DECORATED_MIN, DECORATED_MAX);
	}
	state.counters["placed/chunk"] = (double)placed / state.iterations();
}

void BM_GroundLimit(benchmark::State &state)
{
	DecoratedChunk c;
	for (auto _ : state) {
		state.PauseTiming();
		c.reset();
		state.ResumeTiming();
		s32 sum = 0;
		for (s16 z = DECORATED_MIN.Z; z <= DECORATED_MAX.Z; z++)
		for (s16 x = DECORATED_MIN.X; x <= DECORATED_MAX.X; x++)
			sum += c.mg.findGroundLevel(v2s16(x, z), DECORATED_MIN.Y, DECORATED_MAX.Y);
		benchmark::DoNotOptimize(sum);
	}
}

void BM_MakeLTree(benchmark::State &state)
{
	DecoratedChunk c;
	auto def = tree(c.g, 5);
	for (auto _ : state) {
		state.PauseTiming();
		c.reset();
		state.ResumeTiming();
		benchmark::DoNotOptimize(treegen::make_ltree(*c.g.vm, v3s16(40, 1, 40), *def));
	}
}

} // namespace

BENCHMARK(BM_PlaceAllDecos)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroundLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeLTree)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
