// Schematics from Lua in the server's state of our game, each beside its
// limit: place_schematic of a registered 32^3 schematic (nodes per second)
// beside Schematic::placeOnMap of the same schematic; serialize_schematic
// to "zms" beside the writer alone; read_schematic beside Lua building a
// table of the same shape itself; get_mapgen_object("voxelmanip") inside a
// generation callback on an emerge thread (microseconds per call).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "bench/support/game_server.h"
#include "mapgen/schematic.h"
#include "server/world/emerge.h"
#include "server/world/servermap.h"
#include "tests/script/lua/script_runner.h"
#include "tests/support/global_settings.h"
#include "world/nodes/nodedef.h"

namespace
{

constexpr s16 LUA_SCHEMATIC_EDGE = 32;
constexpr int NODES = LUA_SCHEMATIC_EDGE * LUA_SCHEMATIC_EDGE * LUA_SCHEMATIC_EDGE;

// A 32^3 schematic of stone and dirt with air between, in a file of the
// world, registered by placing it once.
struct SchematicServer
{
	explicit SchematicServer(const std::string &world_mod = "") : game(world_mod)
	{
		game.server->init();
		path = game.server->getWorldPath() + "/bench.zms";
		Schematic s;
		s.size = v3s16(LUA_SCHEMATIC_EDGE, LUA_SCHEMATIC_EDGE, LUA_SCHEMATIC_EDGE);
		s.data = std::make_unique<MapNode[]>(NODES);
		for (int i = 0; i < NODES; i++)
			s.data[i] = MapNode((content_t)(i % 5 == 0 ? 0 : i % 3 ? 1 : 2), 127, (u8)(i % 4));
		s.yslice_prob = std::make_unique<u8[]>(LUA_SCHEMATIC_EDGE);
		std::memset(s.yslice_prob.get(), 127, LUA_SCHEMATIC_EDGE);
		s.m_node_names = {"air", "sf_base:stone", "sf_base:dirt"};
		std::ostringstream os(std::ios::binary);
		s.serializeToZms(&os);
		std::ofstream(path, std::ios::binary) << os.str();
		run("assert(core.place_schematic({x = 0, y = 0, z = 0}, [[" + path + "]]))");
	}

	void run(const std::string &code) { vxtest::run_code(game.script(), code); }

	vxtest::GlobalSettings settings;
	vxbench::GameServer game;
	std::string path;
};

// Times the code, in which PATH stands for the schematic file's path.
void time_schematic_lua(benchmark::State &state, std::string code)
{
	SchematicServer s;
	const size_t at = code.find("PATH");
	if (at != std::string::npos)
		code.replace(at, 4, "[[" + s.path + "]]");
	for (auto _ : state)
		s.run(code);
}

void BM_PlaceSchematic32FromLua(benchmark::State &state)
{
	time_schematic_lua(state, "core.place_schematic({x = 0, y = 0, z = 0}, PATH, '0', nil, true)");
	state.SetItemsProcessed(state.iterations() * NODES);
}
BENCHMARK(BM_PlaceSchematic32FromLua)->Unit(benchmark::kMillisecond);

// The limit: the placement itself, without the Lua call and the lookup.
void BM_PlaceSchematic32Native(benchmark::State &state)
{
	SchematicServer s;
	auto *schem = static_cast<Schematic *>(
			s.game.server->getEmergeManager()->getSchematicManager()->getByName(s.path));
	ServerMap *map = &s.game.server->getEnv()->getServerMap();
	for (auto _ : state)
		schem->placeOnMap(map, v3s16(0, 0, 0), 0, ROTATE_0, true);
	state.SetItemsProcessed(state.iterations() * NODES);
}
BENCHMARK(BM_PlaceSchematic32Native)->Unit(benchmark::kMillisecond);

void BM_SerializeSchematic32Zms(benchmark::State &state)
{
	time_schematic_lua(state, "local z = core.serialize_schematic(PATH, 'zms', {})");
}
BENCHMARK(BM_SerializeSchematic32Zms)->Unit(benchmark::kMillisecond);

// The limit: the writer over a schematic that needs no palette of its own.
void BM_SerializeSchematic32ZmsWriterAlone(benchmark::State &state)
{
	SchematicServer s;
	Schematic file_copy;
	std::ifstream is(s.path, std::ios::binary);
	file_copy.deserializeFromZms(&is);
	for (auto _ : state) {
		std::ostringstream os(std::ios::binary);
		file_copy.serializeToZms(&os);
		benchmark::DoNotOptimize(os.str().size());
	}
}
BENCHMARK(BM_SerializeSchematic32ZmsWriterAlone)->Unit(benchmark::kMillisecond);

void BM_ReadSchematic32(benchmark::State &state)
{
	time_schematic_lua(state, "local t = core.read_schematic(PATH, {})");
}
BENCHMARK(BM_ReadSchematic32)->Unit(benchmark::kMillisecond);

// The limit: Lua building a table of the same shape itself.
void BM_ReadSchematic32LuaTableLimit(benchmark::State &state)
{
	time_schematic_lua(state, "local d = {} for i = 1, " + std::to_string(NODES) +
			" do d[i] = {name = 'sf_base:stone', prob = 254, param2 = i % 4} end "
			"local y = {} for i = 1, 32 do y[i] = {ypos = i - 1, prob = 254} end "
			"local t = {size = {x = 32, y = 32, z = 32}, yslice_prob = y, data = d}");
}
BENCHMARK(BM_ReadSchematic32LuaTableLimit)->Unit(benchmark::kMillisecond);

// Each iteration generates one more chunk; its callback times 100 calls.
void BM_GetMapgenObjectVoxelManip(benchmark::State &state)
{
	SchematicServer s(R"(
		core.register_on_generated(function()
			local t0 = core.get_us_time()
			for i = 1, 100 do local vm = core.get_mapgen_object("voxelmanip") end
			mgobj_us = (core.get_us_time() - t0) / 100
			mgobj_done = (mgobj_done or 0) + 1
			collectgarbage()
		end)
	)");
	EmergeManager *emerge = s.game.server->getEmergeManager();
	emerge->startThreads();
	int done = 0;
	s16 x = 10;
	for (auto _ : state) {
		x += 5;
		if (!emerge->enqueueBlockEmerge(PEER_ID_INEXISTENT, v3s16(x, 10, 0), true, true)) {
			state.SkipWithError("the emerge queue refused the block");
			break;
		}
		done++;
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
		while (std::stoi(vxtest::eval_code(s.game.script(), "mgobj_done or 0")) < done) {
			if (std::chrono::steady_clock::now() > deadline) {
				state.SkipWithError("no chunk generated in 20 s");
				break;
			}
			std::this_thread::sleep_for(std::chrono::microseconds(200));
		}
		state.SetIterationTime(
				std::stod(vxtest::eval_code(s.game.script(), "mgobj_us")) / 1e6);
	}
	emerge->stopThreads();
}
BENCHMARK(BM_GetMapgenObjectVoxelManip)->UseManualTime()->Unit(benchmark::kMicrosecond)
		->Iterations(50);

} // namespace

BENCHMARK_MAIN();
