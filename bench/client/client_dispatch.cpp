// The client's per-frame costs: messages received and dispatched, a frame
// without traffic, and finished block meshes installed.
#include <benchmark/benchmark.h>

#include "client/core/client.h"
#include "net/protocol/toclient.h"
#include "tests/support/client_fixture.h"
#include "world/block/mapblock_mesh.h"

namespace
{

struct StubMesh : IMapBlockMesh
{
};

void BM_ReceiveAndDispatch(benchmark::State &state)
{
	vxtest::ClientFixture f;
	ClientParts parts;
	parts.command_table = toClientCommandTable;
	auto client = f.makeClient(std::move(parts));
	client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
	client->setServerVersions(29, 46);
	const int n = 1000;
	for (auto _ : state) {
		state.PauseTiming();
		for (int i = 0; i < n; i++)
			f.wire->deliver(40, "abcd");
		state.ResumeTiming();
		client->ReceiveAll();
	}
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ReceiveAndDispatch)->Unit(benchmark::kMicrosecond);

void BM_StepWithoutTraffic(benchmark::State &state)
{
	vxtest::ClientFixture f;
	auto client = f.connectedClient(LC_Ready);
	for (auto _ : state)
		client->step(0.016f);
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StepWithoutTraffic)->Unit(benchmark::kMicrosecond);

void BM_InstallMeshes(benchmark::State &state)
{
	vxtest::ClientFixture f;
	auto client = f.connectedClient(LC_Init);
	const int n = 1000;
	for (auto _ : state) {
		state.PauseTiming();
		for (int i = 0; i < n; i++) {
			MeshUpdateResult r;
			r.p = v3s16(i % 32, i / 32 % 32, 0);
			r.mesh = std::make_unique<StubMesh>();
			r.mesh_empty = false;
			r.ack_list.push_back(r.p);
			client->getMeshUpdateManager().putResult(std::move(r));
		}
		f.wire->sent.clear();
		state.ResumeTiming();
		client->step(0.0001f);
	}
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_InstallMeshes)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
