// The generation steps a Lua map generator calls on a voxel manipulator, in
// the server's state of our game, each beside the same work called in C++
// (the limit): generate_ores and generate_decorations over a real 80^3
// chunk of the default generator with the game's registrations (ms per
// chunk), place_schematic_on_vmanip of a registered 7x7x7 tree schematic
// (calls per second), spawn_tree_on_vmanip of the game's apple tree (ms).
// Both manipulators are put back to the generated chunk by the same copy
// between iterations, outside the timed part, so every iteration does the
// same work on equally warm memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/game_server.h"
#include "mapgen/decoration.h"
#include "mapgen/mapgen.h"
#include "mapgen/ore.h"
#include "mapgen/schematic.h"
#include "mapgen/treegen.h"
#include "script/lua/lua_headers.h"
#include "server/lua/lua_voxelmanip.h"
#include "server/world/emerge.h"
#include "server/world/servermap.h"
#include "tests/script/lua/script_runner.h"
#include "tests/support/global_settings.h"
#include "world/map/mmvmanip.h"

namespace
{

using Clock = std::chrono::steady_clock;

// The chunk at the origin (blocks -2..2) with its one-block border.
const v3s16 BLOCK_MIN(-3, -3, -3), BLOCK_MAX(3, 3, 3);
const v3s16 CHUNK_MIN(-32, -32, -32), CHUNK_MAX(47, 47, 47);

// A 7x7x7 tree, registered while the mods load: a trunk of five nodes up
// the middle, a ball of leaves
// around its top that is sometimes left out.
constexpr const char *TREE_SCHEMATIC = R"(
	local data = {}
	for z = 0, 6 do for y = 0, 6 do for x = 0, 6 do
		local d = math.abs(x - 3) + math.abs(y - 4) + math.abs(z - 3)
		local node
		if x == 3 and z == 3 and y <= 4 then
			node = {name = "sf_base:tree", force_place = true}
		elseif d <= 3 and y >= 2 then
			node = {name = "sf_base:leaves", prob = 200}
		else
			node = {name = "air", prob = 0}
		end
		data[#data + 1] = node
	end end end
	tree_schematic = core.register_schematic({size = {x = 7, y = 7, z = 7}, data = data})
)";

// A world of our game on the default generator whose chunk at the origin
// has been generated, a Lua manipulator over it (`chunk_vm`) and a C++ one
// over the same blocks.
struct ChunkWorld
{
	ChunkWorld() : game(std::string(TREE_SCHEMATIC))
	{
		g_settings->set("mg_name", "v7");
		g_settings->set("seed", "9183");
		game.server->init();
		EmergeManager *emerge = game.server->getEmergeManager();
		emerge->startThreads();
		emerge->enqueueBlockEmerge(PEER_ID_INEXISTENT, v3s16(0, 0, 0), true, true);
		ServerMap &map = game.server->getEnv()->getServerMap();
		const auto deadline = Clock::now() + std::chrono::seconds(60);
		while (Clock::now() < deadline && (emerge->isBlockInQueue(v3s16(0, 0, 0)) ||
							  !map.getBlockNoCreateNoEx(v3s16(0, 0, 0))))
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		emerge->stopThreads();
		ok = map.getBlockNoCreateNoEx(v3s16(0, 0, 0)) != nullptr;
		run(R"(
			chunk_vm = core.get_voxel_manip({x = -48, y = -48, z = -48},
				{x = 63, y = 63, z = 63})
			function timed(f)
				local t0 = core.get_us_time()
				f()
				last_us = core.get_us_time() - t0
			end
		)");
		vm = std::make_unique<MMVManip>(&map);
		vm->initialEmerge(BLOCK_MIN, BLOCK_MAX, false);
		saved.assign(vm->m_nodes.get(), vm->m_nodes.get() + vm->m_area.getVolume());
		lua_State *L = game.script().getStack();
		lua_getglobal(L, "chunk_vm");
		lua_vm = LuaVoxelManip::checkManip(L, -1);
		lua_pop(L, 1);
	}

	void run(const std::string &code) { vxtest::run_code(game.script(), code); }
	double lastSeconds() { return std::stod(vxtest::eval_code(game.script(), "last_us")) / 1e6; }
	// Both manipulators back to the generated chunk, in the same way.
	void restore(MMVManip *m) { std::copy(saved.begin(), saved.end(), m->m_nodes.get()); }
	EmergeManager *emerge() { return game.server->getEmergeManager(); }

	vxtest::GlobalSettings settings;
	vxbench::GameServer game;
	bool ok = false;
	std::unique_ptr<MMVManip> vm;
	MMVManip *lua_vm = nullptr; // owned by chunk_vm
	std::vector<MapNode> saved;
};

// Times `code` run through timed() on the restored Lua manipulator.
void time_lua(benchmark::State &state, const char *code)
{
	ChunkWorld w;
	if (!w.ok) {
		state.SkipWithError("the chunk was not generated");
		return;
	}
	// Made once, so that LuaJIT compiles its loops once.
	w.run(std::string("function bench_step() ") + code + " end");
	for (auto _ : state) {
		w.restore(w.lua_vm);
		w.run("timed(bench_step)");
		state.SetIterationTime(w.lastSeconds());
	}
}

// Times the work that `prepare` returns on the restored C++ manipulator.
template <typename Prepare>
void time_native(benchmark::State &state, Prepare prepare)
{
	ChunkWorld w;
	if (!w.ok) {
		state.SkipWithError("the chunk was not generated");
		return;
	}
	auto work = prepare(w);
	for (auto _ : state) {
		w.restore(w.vm.get());
		const auto t0 = Clock::now();
		work();
		state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
	}
}

void BM_GenerateOresFromLua(benchmark::State &state)
{
	time_lua(state, "core.generate_ores(chunk_vm)");
}
BENCHMARK(BM_GenerateOresFromLua)->UseManualTime()->Unit(benchmark::kMillisecond);

// The limit: the same ores with the same block seeds, called directly.
void BM_GenerateOresNative(benchmark::State &state)
{
	time_native(state, [](ChunkWorld &w) {
		return [&w] {
			const s32 seed = (s32)w.emerge()->mapgen_params->seed;
			const OreManager *oremgr = w.emerge()->getOreManager();
			u32 blockseed = Mapgen::getBlockSeed(CHUNK_MIN, seed);
			for (size_t i = 0; i < oremgr->getNumObjects(); i++) {
				auto *ore = static_cast<Ore *>(oremgr->getRaw((u32)i));
				if (!ore)
					continue;
				const u32 ore_seed = blockseed++;
				const s16 ymin = std::max<s16>(CHUNK_MIN.Y, ore->y_min);
				const s16 ymax = std::min<s16>(CHUNK_MAX.Y, ore->y_max);
				if (ymax - ymin < ore->clust_size)
					continue;
				ore->generate(w.vm.get(), seed, ore_seed, v3s16(CHUNK_MIN.X, ymin, CHUNK_MIN.Z),
						v3s16(CHUNK_MAX.X, ymax, CHUNK_MAX.Z), nullptr);
			}
		};
	});
}
BENCHMARK(BM_GenerateOresNative)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GenerateDecorationsFromLua(benchmark::State &state)
{
	time_lua(state, "core.generate_decorations(chunk_vm)");
}
BENCHMARK(BM_GenerateDecorationsFromLua)->UseManualTime()->Unit(benchmark::kMillisecond);

// The limit: the same decorations on a generator made for the call.
void BM_GenerateDecorationsNative(benchmark::State &state)
{
	time_native(state, [](ChunkWorld &w) {
		return [&w] {
			Mapgen mg;
			mg.seed = (s32)w.emerge()->mapgen_params->seed;
			mg.ndef = w.emerge()->ndef;
			mg.water_level = w.emerge()->mapgen_params->water_level;
			mg.vm = w.vm.get();
			const DecorationManager *decomgr = w.emerge()->getDecorationManager();
			u32 blockseed = Mapgen::getBlockSeed(CHUNK_MIN, mg.seed);
			for (size_t i = 0; i < decomgr->getNumObjects(); i++)
				if (auto *deco = static_cast<Decoration *>(decomgr->getRaw((u32)i)))
					deco->placeDeco(&mg, blockseed++, CHUNK_MIN, CHUNK_MAX);
			mg.vm = nullptr;
		};
	});
}
BENCHMARK(BM_GenerateDecorationsNative)->UseManualTime()->Unit(benchmark::kMillisecond);

constexpr int SCHEMATIC_CALLS = 1000;

// 1000 trees side by side along the chunk, by handle.
void BM_PlaceSchematicOnVManipFromLua(benchmark::State &state)
{
	time_lua(state, R"(
		local place, vm, p = core.place_schematic_on_vmanip, chunk_vm, {x = 0, y = 0, z = 0}
		for i = 0, 999 do
			p.x = -32 + (i % 10) * 7
			p.z = -32 + math.floor(i / 10) % 10 * 7
			p.y = -32 + math.floor(i / 100) * 7
			place(vm, p, tree_schematic, "0", nil, true)
		end
	)");
	state.SetItemsProcessed(state.iterations() * SCHEMATIC_CALLS);
}
BENCHMARK(BM_PlaceSchematicOnVManipFromLua)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PlaceSchematicOnVManipNative(benchmark::State &state)
{
	time_native(state, [](ChunkWorld &w) {
		auto *schem = static_cast<Schematic *>(w.emerge()->getSchematicManager()->get(
				(u32)std::stoul(vxtest::eval_code(w.game.script(), "tree_schematic"))));
		return [&w, schem] {
			for (int i = 0; i < SCHEMATIC_CALLS; i++) {
				const v3s16 p((s16)(-32 + (i % 10) * 7), (s16)(-32 + i / 100 * 7),
						(s16)(-32 + (i / 10) % 10 * 7));
				schem->placeOnVManip(w.vm.get(), p, 0, ROTATE_0, true);
			}
		};
	});
	state.SetItemsProcessed(state.iterations() * SCHEMATIC_CALLS);
}
BENCHMARK(BM_PlaceSchematicOnVManipNative)->UseManualTime()->Unit(benchmark::kMillisecond);

// One apple tree in the air above the chunk's ground, its definition read
// from the table at every call.
void BM_SpawnTreeOnVManipFromLua(benchmark::State &state)
{
	time_lua(state, "core.spawn_tree_on_vmanip(chunk_vm, {x = 8, y = 30, z = 8}, "
			"sf_mapgen.apple_tree)");
}
BENCHMARK(BM_SpawnTreeOnVManipFromLua)->UseManualTime()->Unit(benchmark::kMillisecond);

// The limit: the game's own apple tree decoration's definition, grown
// directly.
void BM_SpawnTreeOnVManipNative(benchmark::State &state)
{
	time_native(state, [](ChunkWorld &w) {
		const auto *deco = dynamic_cast<const DecoLSystem *>(
				w.emerge()->getDecorationManager()->getByName("sf_mapgen:apple_tree"));
		std::shared_ptr<treegen::TreeDef> tree = deco->tree_def;
		return [&w, tree] { treegen::make_ltree(*w.vm, v3s16(8, 30, 8), *tree); };
	});
}
BENCHMARK(BM_SpawnTreeOnVManipNative)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
