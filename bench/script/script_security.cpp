// The mod sandbox's costs on a real folder tree and real LuaJIT states.
//
// Path checks: checkPath for a world file a script may write and for a file
// outside every allowed folder, beside one realpath() of the same path (the
// floor: the check resolves the path and then each folder of the game, so
// it costs a handful of these).
//
// State set-up: a new state closed into the sandbox, beside a new state
// without it (the floor: what every state costs anyway). Async workers pay
// this once each.
#include <benchmark/benchmark.h>

#include "base/system/filesys.h"
#include "bench/support/bench_dir.h"
#include "tests/script/lua/sandbox_fixture.h"

namespace
{

struct Fixture
{
	Fixture() : tree(dir.path()), script(&tree.gamedef) {}
	BenchDir dir;
	vxtest::SandboxTree tree;
	vxtest::SandboxScript script;
};

void BM_CheckPathWorldWrite(benchmark::State &state)
{
	Fixture f;
	const std::string path = f.tree.file("world/world.zm");
	lua_State *L = f.script.getStack();
	for (auto _ : state)
		benchmark::DoNotOptimize(ScriptApiSecurity::checkPath(L, path.c_str(), true, nullptr));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckPathWorldWrite);

void BM_CheckPathRefusedRead(benchmark::State &state)
{
	Fixture f;
	const std::string path = f.tree.file("outside/secret.txt");
	lua_State *L = f.script.getStack();
	for (auto _ : state)
		benchmark::DoNotOptimize(ScriptApiSecurity::checkPath(L, path.c_str(), false, nullptr));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckPathRefusedRead);

void BM_RealpathFloor(benchmark::State &state)
{
	Fixture f;
	const std::string path = f.tree.file("world/world.zm");
	for (auto _ : state)
		benchmark::DoNotOptimize(fs::AbsolutePath(path));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RealpathFloor);

void BM_NewSandboxedState(benchmark::State &state)
{
	vxtest::SandboxGameDef gamedef;
	for (auto _ : state) {
		vxtest::SandboxScript script(&gamedef);
		benchmark::DoNotOptimize(script.getStack());
	}
}
BENCHMARK(BM_NewSandboxedState)->Unit(benchmark::kMicrosecond);

void BM_NewStateFloor(benchmark::State &state)
{
	vxtest::SandboxGameDef gamedef;
	for (auto _ : state) {
		vxtest::SandboxScript script(&gamedef, ScriptingType::Server, false);
		benchmark::DoNotOptimize(script.getStack());
	}
}
BENCHMARK(BM_NewStateFloor)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
