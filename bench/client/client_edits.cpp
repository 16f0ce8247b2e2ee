// Node edits on the client's map, light and mesh queuing included, beside
// the same edits on the map alone: the difference is what the client adds.
#include <benchmark/benchmark.h>

#include "client/core/client.h"
#include "tests/support/client_fixture.h"
#include "world/block/mapblock.h"
#include "world/common/content_ids.h"
#include "world/map/mapsector.h"

namespace
{

// A client without mesh workers (tasks wait in the queue) whose map holds
// the 3 x 3 x 3 blocks around the origin, all air.
struct EditBenchClient
{
	EditBenchClient()
	{
		ClientParts parts;
		parts.make_mesh_update_manager = [](unsigned) {
			return std::make_unique<MeshUpdateManager>(0);
		};
		client = f.makeClient(std::move(parts));
		ClientMap &map = client->getEnv().getClientMap();
		for (s16 x = -1; x <= 1; ++x)
			for (s16 z = -1; z <= 1; ++z)
				for (s16 y = -1; y <= 1; ++y) {
					MapBlock *b = map.emergeSector(v2s16(x, z))->createBlankBlock(y);
					for (s16 i = 0; i < 16; ++i)
						for (s16 j = 0; j < 16; ++j)
							for (s16 k = 0; k < 16; ++k)
								b->setNode(v3s16(i, j, k), MapNode(CONTENT_AIR, 0, 0));
				}
		ContentFeatures stone;
		stone.name = "bench:stone";
		stone_id = f.game.node(std::move(stone));
	}

	// Spread over the whole map, block borders included.
	static v3s16 editPos(int i)
	{
		return v3s16((s16)((i * 7) % 48 - 16), (s16)((i * 13) % 48 - 16),
				(s16)((i * 29) % 48 - 16));
	}

	vxtest::ClientFixture f;
	std::unique_ptr<Client> client;
	content_t stone_id = 0;
};

void BM_ClientAddRemoveNode(benchmark::State &state)
{
	EditBenchClient b;
	int i = 0;
	for (auto _ : state) {
		const v3s16 p = EditBenchClient::editPos(i++);
		b.client->addNode(p, MapNode(b.stone_id), true);
		b.client->removeNode(p);
		if ((i & 255) == 0) {
			state.PauseTiming();
			b.client->getMeshUpdateManager().clearAllQueues();
			state.ResumeTiming();
		}
	}
	b.client->getMeshUpdateManager().clearAllQueues();
	state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ClientAddRemoveNode)->Unit(benchmark::kMicrosecond);

void BM_MapAddRemoveNodeAlone(benchmark::State &state)
{
	EditBenchClient b;
	Map &map = b.client->getEnv().getMap();
	int i = 0;
	std::map<v3s16, MapBlock *> modified;
	for (auto _ : state) {
		const v3s16 p = EditBenchClient::editPos(i++);
		modified.clear();
		map.addNodeAndUpdate(p, MapNode(b.stone_id), modified, true);
		modified.clear();
		map.addNodeAndUpdate(p, MapNode(CONTENT_AIR, 0, 0), modified, true);
	}
	state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_MapAddRemoveNodeAlone)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
