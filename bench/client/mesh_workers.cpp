// Blocks through the mesh queue and its workers to the client's side, and
// the cost of queueing one more block behind many.
#include <benchmark/benchmark.h>

#include <sstream>

#include "client/core/client.h"
#include "client/core/mesh_update_manager.h"
#include "net/protocol/toclient.h"
#include "tests/support/client_fixture.h"
#include "tests/support/test_map.h"
#include "world/block/mapblock.h"
#include "world/block/mapblock_mesh.h"

namespace
{

struct MeshBenchWorld
{
	explicit MeshBenchWorld(unsigned workers) : map(&game), meshes(workers)
	{
		const content_t stone = game.node("test:stone");
		for (s16 x = 0; x < 16; x++)
			for (s16 z = 0; z < 16; z++)
				for (s16 y = 0; y < 4; y++)
					map.makeBlock({x, y, z}, MapNode(y == 3 ? CONTENT_AIR : stone));
		MeshInputSettings input;
		input.ndef = game.getNodeDefManager();
		meshes.setMeshInput(input);
	}

	vxtest::MapGameDef game;
	vxtest::TestMap map;
	MeshUpdateManager meshes;
};

// Each iteration queues 256 blocks and waits for every result.
void BM_MeshWorkersEndToEnd(benchmark::State &state)
{
	MeshBenchWorld w((unsigned)state.range(0));
	w.meshes.start();
	for (auto _ : state) {
		for (s16 x = 0; x < 16; x++)
			for (s16 z = 0; z < 16; z++)
				w.meshes.updateBlock(&w.map, {x, 1, z}, true, false);
		size_t got = 0;
		MeshUpdateResult r;
		while (got < 256) {
			if (!w.meshes.getNextResult(r))
				continue;
			for (MapBlock *b : r.map_blocks)
				b->dropRef();
			got++;
		}
	}
	w.meshes.stop();
	w.meshes.wait();
	state.SetItemsProcessed(state.iterations() * 256);
	state.counters["blocks_per_s_per_worker"] = benchmark::Counter(
			(double)state.iterations() * 256 / (double)state.range(0),
			benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MeshWorkersEndToEnd)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// Queueing with many distinct cells already waiting (the merge search is
// linear in the queue).
void BM_MeshQueueAddBehindMany(benchmark::State &state)
{
	vxtest::MapGameDef game;
	vxtest::TestMap map(&game);
	const content_t stone = game.node("test:stone");
	const s16 side = 100;
	for (s16 x = 0; x < side; x++)
		for (s16 z = 0; z < side; z++)
			map.makeBlock({x, 0, z}, MapNode(stone));
	MeshUpdateManager meshes(0);
	MeshInputSettings input;
	input.ndef = game.getNodeDefManager();
	meshes.setMeshInput(input);
	for (s16 x = 0; x < side; x++)
		for (s16 z = 0; z < side; z++)
			meshes.updateBlock(&map, {x, 0, z}, false, false);
	s16 i = 0;
	for (auto _ : state) {
		// Merges into the last queued cells: the search runs to the end.
		meshes.updateBlock(&map, {(s16)(side - 1), 0, (s16)(side - 1 - (i++ % 10))}, false, false);
	}
	state.counters["queued"] = (double)meshes.queuedTasks();
	meshes.clearAllQueues(true);
}
BENCHMARK(BM_MeshQueueAddBehindMany)->Unit(benchmark::kMicrosecond);

// Received blocks read and queued by the client's handler (the workers do
// not run): 256 different blocks a round, each new the first round and
// read again over the existing one after.
void BM_BlockDataHandling(benchmark::State &state)
{
	vxtest::ClientFixture f;
	const content_t stone = f.game.node("test:stone");
	ClientParts parts;
	parts.command_table = toClientCommandTable;
	auto client = f.makeClient(std::move(parts));
	client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
	client->setServerVersions(29, 46);
	std::vector<std::string> packets;
	for (s16 x = 0; x < 16; x++)
		for (s16 z = 0; z < 16; z++) {
			MapBlock b({x, 0, z}, &f.game);
			vxtest::fill(b, MapNode((x + z) % 2 ? stone : CONTENT_AIR));
			std::ostringstream os(std::ios::binary);
			os << (char)(TOCLIENT_BLOCKDATA >> 8) << (char)TOCLIENT_BLOCKDATA;
			for (s16 v : {x, (s16)0, z})
				os << (char)((u16)v >> 8) << (char)((u16)v & 0xff);
			b.serialize(os, 29, false, -1);
			b.serializeNetworkSpecific(os);
			packets.push_back(os.str());
		}
	for (auto _ : state) {
		for (const std::string &raw : packets) {
			NetworkPacket pkt;
			pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), PEER_ID_SERVER);
			client->ProcessData(&pkt);
		}
		state.PauseTiming();
		client->getMeshUpdateManager().clearAllQueues(true);
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * packets.size());
}
BENCHMARK(BM_BlockDataHandling)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
