// Particles and the rollback log from a Lua loop in a started server of our
// game: add_particlespawner with a full definition (tweens, an attractor, a
// texture pool) and add_particle beside the cheapest native call, and
// rollback_get_node_actions over a log of 100,000 changes.
#include <benchmark/benchmark.h>

#include "bench/support/game_server.h"
#include "tests/script/lua/script_runner.h"
#include "tests/support/global_settings.h"
#include "world/map/rollback_interface.h"

namespace
{

constexpr int PARTICLE_CALLS_PER_RUN = 1000;

void particle_loop(benchmark::State &state, const std::string &setup, const std::string &call,
		bool send_queue = false)
{
	vxtest::GlobalSettings settings;
	vxbench::GameServer game("");
	game.server->init();
	vxtest::run_code(game.script(), setup);
	const std::string loop =
			"for i = 1, " + std::to_string(PARTICLE_CALLS_PER_RUN) + " do " + call + " end";
	for (auto _ : state) {
		vxtest::run_code(game.script(), loop);
		// The step's share: the queue goes out (to nobody) and empties.
		if (send_queue)
			game.server->sendQueuedParticles();
	}
	state.SetItemsProcessed(state.iterations() * PARTICLE_CALLS_PER_RUN);
}

// The limit: one of the cheapest native calls.
void BM_OneNativeCallParticles(benchmark::State &state)
{
	particle_loop(state, "", "core.get_current_modname()");
}
BENCHMARK(BM_OneNativeCallParticles)->Name("BM_OneNativeCall");

// Definitions read per second; each spawner is deleted again so the
// environment's table stays small.
void BM_AddParticlespawnerFullDefinition(benchmark::State &state)
{
	particle_loop(state,
			"def = {amount = 50, time = 2,"
			" pos = {min = {x = -1, y = 0, z = -1}, max = {x = 1, y = 1, z = 1}, bias = 0.2},"
			" vel_tween = {{x = 0, y = 1, z = 0}, {x = 0, y = 3, z = 0}, style = 'pulse', reps = 2},"
			" size_tween = {1, 2, 4}, exptime = {min = 1, max = 3}, drag = 0.1,"
			" attract = {kind = 'line', strength = {min = 1, max = 2}, origin = {x = 0, y = 5, z = 0},"
			" direction = {x = 0, y = 1, z = 0}},"
			" texture = {name = 'spark.png', blend = 'add', alpha_tween = {1, 0},"
			" scale = 2},"
			" texpool = {'a.png', {name = 'b.png', blend = 'screen'},"
			" {name = 'c.png', animation = {type = 'vertical_frames', aspect_w = 16,"
			" aspect_h = 16, length = 1}}}, glow = 5}",
			"core.delete_particlespawner(core.add_particlespawner(def))");
}
BENCHMARK(BM_AddParticlespawnerFullDefinition);

// Particles queued per second.
void BM_AddParticle(benchmark::State &state)
{
	particle_loop(state,
			"def = {pos = {x = 1, y = 2, z = 3}, velocity = {x = 0, y = 1, z = 0},"
			" expirationtime = 2, size = 1.5, texture = 'spark.png', glow = 3}",
			"core.add_particle(def)", true);
}
BENCHMARK(BM_AddParticle);

// One query of a 11x11x11 cube in a log of 100,000 node changes spread
// over 100x10x100 nodes.
void BM_RollbackGetNodeActions100k(benchmark::State &state)
{
	vxtest::GlobalSettings settings;
	g_settings->set("enable_rollback_recording", "true");
	vxbench::GameServer game("");
	game.server->init();
	IRollbackManager *rollback = game.server->getRollbackManager();
	rollback->setActor("player:bench", false);
	for (int i = 0; i < 100000; i++) {
		RollbackAction action;
		RollbackNode before, after;
		before.name = "air";
		after.name = (i % 2) ? "sf_base:stone" : "sf_base:dirt";
		action.setSetNode(v3s16(i % 100, (i / 100) % 10, (i / 1000) % 100), before, after);
		rollback->reportAction(action);
	}
	rollback->flush();
	size_t found = 0;
	for (auto _ : state) {
		vxtest::run_code(game.script(),
				"n = #core.rollback_get_node_actions({x = 50, y = 5, z = 50}, 5, 1e9, 100000)");
		found = std::stoul(vxtest::eval_code(game.script(), "n"));
	}
	state.counters["records"] = (double)found;
}
BENCHMARK(BM_RollbackGetNodeActions100k)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
