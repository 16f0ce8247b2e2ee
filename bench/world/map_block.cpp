// Map blocks on their hot paths: the disk form written and read at every
// compression level, the network form, the id renumbering of stored blocks,
// the bulk node arrays, node boxes of rotated nodes and stepping the node
// timers of a busy block.
#include <benchmark/benchmark.h>

#include <zstd.h>

#include <memory>
#include <sstream>

#include "base/encoding/compression.h"
#include "world/block/mapblock.h"
#include "world/common/gamedef.h"
#include "world/common/name_id_mapping.h"
#include "world/items/itemdef.h"
#include "world/nodes/nodedef.h"

namespace
{

// The server side of a small game.
class BenchGameDef : public IGameDef
{
public:
	BenchGameDef() : m_ndef(createNodeDefManager()), m_idef(createItemDefManager()) {}

	const NodeDefManager *getNodeDefManager() override { return m_ndef.get(); }
	IItemDefManager *getItemDefManager() override { return m_idef.get(); }
	// Blocks need no recipes.
	ICraftDefManager *getCraftDefManager() override { return nullptr; }
	IRollbackManager *getRollbackManager() override { return nullptr; }
	bool isClient() override { return false; }
	content_t allocateUnknownNodeId(const std::string &name) override
	{
		return m_ndef->allocateDummy(name);
	}

	content_t add(const std::string &name, ContentParamType2 cpt2 = CPT2_NONE)
	{
		ContentFeatures f;
		f.name = name;
		f.paramtype2 = cpt2;
		f.drawtype = NDT_NODEBOX;
		f.node_box.type = NODEBOX_FIXED;
		f.node_box.fixed = {aabb3f(-5, -5, -5, 5, 0, 5), aabb3f(-5, 0, 0, 5, 5, 5),
				aabb3f(-1, -1, -1, 1, 1, 1)};
		return m_ndef->set(name, std::move(f));
	}

private:
	std::unique_ptr<NodeDefManager> m_ndef;
	std::unique_ptr<IWritableItemDefManager> m_idef;
};

BenchGameDef &game()
{
	static BenchGameDef g;
	static bool registered = false;
	if (!registered) {
		for (const char *name : {"default:stone", "default:dirt", "default:dirt_with_grass",
				"default:gravel", "default:stone_with_coal", "default:water_source",
				"default:sand", "default:tree"})
			g.add(name);
		g.add("stairs:stair_stone", CPT2_FACEDIR);
		registered = true;
	}
	return g;
}

// A block of a surface: stone and ores below, dirt and grass, water and air
// above, with light in param1 and some rotated nodes.
std::unique_ptr<MapBlock> surface_block()
{
	const NodeDefManager *ndef = game().getNodeDefManager();
	auto block = std::make_unique<MapBlock>(v3s16(0, 0, 0), &game());
	for (s16 z = 0; z < 16; z++)
	for (s16 y = 0; y < 16; y++)
	for (s16 x = 0; x < 16; x++) {
		const s16 ground = 6 + (x * 3 + z * 5) % 4;
		std::string name = "air";
		u8 light = 0;
		u8 param2 = 0;
		if (y < ground - 3)
			name = (x * 7 + y * 3 + z) % 23 == 0 ? "default:stone_with_coal" : "default:stone";
		else if (y < ground)
			name = "default:dirt";
		else if (y == ground)
			name = (x + z) % 11 == 0 ? "stairs:stair_stone" : "default:dirt_with_grass";
		else if (y < 10)
			name = "default:water_source";
		else
			light = 0x0F;
		if (name == "stairs:stair_stone")
			param2 = (u8)((x + y) % 24);
		block->setNode(v3s16(x, y, z), MapNode(ndef->getId(name), light, param2));
	}
	return block;
}

std::string serialized(MapBlock &block, u8 version, bool disk, int level)
{
	std::ostringstream os(std::ios::binary);
	block.serialize(os, version, disk, level);
	return os.str();
}

void BM_SerializeDisk29(benchmark::State &state)
{
	const int level = (int)state.range(0);
	auto block = surface_block();
	size_t bytes = 0;
	// One stream for every iteration, as the limit below writes into one
	// buffer: setting up a stream is not the serialiser's work.
	std::ostringstream os(std::ios::binary);
	for (auto _ : state) {
		os.seekp(0);
		block->serialize(os, 29, true, level);
		bytes = (size_t)os.tellp();
	}
	state.counters["blocks/s"] = benchmark::Counter((double)state.iterations(),
			benchmark::Counter::kIsRate);
	state.counters["bytes/block"] = (double)bytes;
}

// The limit for the disk form: Zstandard alone on the same uncompressed
// record, one shot with a context kept between calls, at the Zstandard
// level the engine's level stands for (shifted by one). Compare with
// BM_SerializeDisk29 of the same argument.
void BM_RawZstdDisk29(benchmark::State &state)
{
	const int level = (int)state.range(0);
	const int zstd_level = level + 1;
	auto block = surface_block();
	std::istringstream compressed(serialized(*block, 29, true, level), std::ios::binary);
	std::ostringstream raw_os(std::ios::binary);
	decompressZstd(compressed, raw_os);
	const std::string raw = raw_os.str();
	std::string out(ZSTD_compressBound(raw.size()), '\0');
	ZSTD_CCtx *cctx = ZSTD_createCCtx();
	size_t bytes = 0;
	for (auto _ : state) {
		bytes = ZSTD_compressCCtx(cctx, out.data(), out.size(), raw.data(), raw.size(), zstd_level);
		benchmark::DoNotOptimize(out.data());
	}
	ZSTD_freeCCtx(cctx);
	if (ZSTD_isError(bytes))
		state.SkipWithError(ZSTD_getErrorName(bytes));
	state.counters["blocks/s"] = benchmark::Counter((double)state.iterations(),
			benchmark::Counter::kIsRate);
	state.counters["bytes/block"] = (double)bytes;
	state.counters["raw bytes"] = (double)raw.size();
}

// Each level's row beside Zstandard's on the same bytes, so that the two
// are timed together on a shared machine.
const bool k_disk_rows_registered = [] {
	for (int level = -1; level <= 9; level++) {
		benchmark::RegisterBenchmark("BM_SerializeDisk29", BM_SerializeDisk29)->Arg(level);
		benchmark::RegisterBenchmark("BM_RawZstdDisk29", BM_RawZstdDisk29)->Arg(level);
	}
	return true;
}();

void BM_DeserializeDisk29(benchmark::State &state)
{
	auto block = surface_block();
	const std::string data = serialized(*block, 29, true, (int)state.range(0));
	for (auto _ : state) {
		MapBlock read(v3s16(0, 0, 0), &game());
		std::istringstream is(data, std::ios::binary);
		read.deSerialize(is, 29, true);
		benchmark::DoNotOptimize(read.getNodeNoCheck(1, 1, 1));
	}
	state.counters["blocks/s"] = benchmark::Counter((double)state.iterations(),
			benchmark::Counter::kIsRate);
	state.counters["bytes/block"] = (double)data.size();
}
BENCHMARK(BM_DeserializeDisk29)->Arg(-1)->Arg(0)->Arg(3)->Arg(9);

void BM_SerializeNetwork29(benchmark::State &state)
{
	auto block = surface_block();
	size_t bytes = 0;
	for (auto _ : state) {
		const std::string s = serialized(*block, 29, false, -1);
		bytes = s.size();
		benchmark::DoNotOptimize(s.data());
	}
	state.counters["blocks/s"] = benchmark::Counter((double)state.iterations(),
			benchmark::Counter::kIsRate);
	state.counters["bytes/block"] = (double)bytes;
}
BENCHMARK(BM_SerializeNetwork29);

void BM_DeserializeNetwork29(benchmark::State &state)
{
	auto block = surface_block();
	const std::string data = serialized(*block, 29, false, -1);
	for (auto _ : state) {
		MapBlock read(v3s16(0, 0, 0), &game());
		std::istringstream is(data, std::ios::binary);
		read.deSerialize(is, 29, false);
		benchmark::DoNotOptimize(read.getNodeNoCheck(1, 1, 1));
	}
	state.counters["blocks/s"] = benchmark::Counter((double)state.iterations(),
			benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DeserializeNetwork29);

void BM_CorrectBlockNodeIds(benchmark::State &state)
{
	// Block-local ids 0..8 of the surface block's nine names.
	NameIdMapping nimap;
	const char *names[] = {"default:stone", "default:dirt", "default:dirt_with_grass",
			"default:gravel", "default:stone_with_coal", "default:water_source",
			"default:sand", "air", "stairs:stair_stone"};
	for (u16 i = 0; i < 9; i++)
		nimap.set(i, names[i]);
	std::vector<MapNode> local(MapBlock::nodecount);
	for (u32 i = 0; i < MapBlock::nodecount; i++)
		local[i] = MapNode((content_t)((i * 7 / 13) % 9));
	std::vector<MapNode> nodes(MapBlock::nodecount);
	for (auto _ : state) {
		state.PauseTiming();
		nodes = local;
		state.ResumeTiming();
		MapBlock::correctBlockNodeIds(&nimap, nodes.data(), &game());
		benchmark::DoNotOptimize(nodes.data());
	}
	state.SetItemsProcessed(state.iterations() * MapBlock::nodecount);
}
BENCHMARK(BM_CorrectBlockNodeIds)->Unit(benchmark::kMicrosecond);

void BM_SerializeBulk(benchmark::State &state)
{
	std::vector<MapNode> nodes(MapBlock::nodecount);
	for (u32 i = 0; i < MapBlock::nodecount; i++)
		nodes[i] = MapNode((content_t)(i % 37), (u8)i, (u8)(i >> 4));
	for (auto _ : state) {
		Buffer<u8> b = MapNode::serializeBulk(29, nodes.data(), MapBlock::nodecount, 2, 2, false);
		benchmark::DoNotOptimize(b.data());
	}
	state.counters["nodes/s"] = benchmark::Counter(
			(double)state.iterations() * MapBlock::nodecount, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SerializeBulk);

void BM_DeSerializeBulk(benchmark::State &state)
{
	std::vector<MapNode> nodes(MapBlock::nodecount);
	for (u32 i = 0; i < MapBlock::nodecount; i++)
		nodes[i] = MapNode((content_t)(i % 37), (u8)i, (u8)(i >> 4));
	Buffer<u8> b = MapNode::serializeBulk(29, nodes.data(), MapBlock::nodecount, 2, 2, false);
	const std::string data((const char *)b.data(), b.getSize());
	std::vector<MapNode> out(MapBlock::nodecount);
	for (auto _ : state) {
		std::istringstream is(data, std::ios::binary);
		MapNode::deSerializeBulk(is, 29, out.data(), MapBlock::nodecount, 2, 2);
		benchmark::DoNotOptimize(out.data());
	}
	state.counters["nodes/s"] = benchmark::Counter(
			(double)state.iterations() * MapBlock::nodecount, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DeSerializeBulk);

void BM_TransformNodeBox(benchmark::State &state)
{
	const NodeDefManager *ndef = game().getNodeDefManager();
	const content_t stair = ndef->getId("stairs:stair_stone");
	const NodeBox &nodebox = ndef->get(stair).node_box;
	std::vector<aabb3f> boxes;
	u8 facedir = 0;
	for (auto _ : state) {
		boxes.clear();
		transformNodeBox(MapNode(stair, 0, facedir), nodebox, ndef, &boxes);
		facedir = (facedir + 1) % 24;
		benchmark::DoNotOptimize(boxes.data());
	}
	state.counters["calls/s"] = benchmark::Counter((double)state.iterations(),
			benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TransformNodeBox);

NodeTimerList thousand_timers()
{
	NodeTimerList timers;
	for (u32 i = 0; i < 1000; i++) {
		const v3s16 p(i % 16, (i / 16) % 16, i / 256);
		timers.insert(NodeTimer(1.0f + (f32)(i % 100) * 0.01f, 0.0f, p));
	}
	return timers;
}

// The usual step of an active block: nothing expires.
void BM_NodeTimerStepIdle(benchmark::State &state)
{
	NodeTimerList timers = thousand_timers();
	for (auto _ : state)
		benchmark::DoNotOptimize(timers.step(0.0f));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NodeTimerStepIdle)->Unit(benchmark::kMicrosecond);

// A step in which all 1000 timers expire.
void BM_NodeTimerStepAllExpire(benchmark::State &state)
{
	for (auto _ : state) {
		state.PauseTiming();
		NodeTimerList timers = thousand_timers();
		state.ResumeTiming();
		benchmark::DoNotOptimize(timers.step(5.0f));
	}
}
BENCHMARK(BM_NodeTimerStepAllExpire)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
