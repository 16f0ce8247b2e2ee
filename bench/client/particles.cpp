// Client particles: one manager step over 10,000 live particles (free and
// colliding with a floor; the limit is 2 ms), the draw calls of a frame
// with three particle materials (one per material), and the particles per
// second one endless spawner of amount 1,000 emits.
#include <benchmark/benchmark.h>

#include <memory>

#include "client/core/client_event.h"
#include "client/objects/particle_manager.h"
#include "tests/client/objects/particle_fixture.h"

namespace
{

struct ParticleWorld : vxtest::ParticleWorld
{
	ParticleWorld()
	{
		floor();
		rng.seed(1);
		manager = std::make_unique<ParticleManager>(env.get(), &rng);
	}
	~ParticleWorld() { manager.reset(); }

	void spawn(const ParticleParameters &p)
	{
		ClientEvent e(ClientEventType::SpawnParticle);
		e.spawn_particle.parameters = std::make_unique<ParticleParameters>(p);
		manager->handleParticleEvent(&e, env->getLocalPlayer());
	}

	LockedPcgRandom rng;
	std::unique_ptr<ParticleManager> manager;
};

void BM_StepTenThousandParticles(benchmark::State &state)
{
	const bool collide = state.range(0) != 0;
	ParticleWorld w;
	for (int i = 0; i < 10000; i++) {
		ParticleParameters p;
		p.texture.string = "spark.png";
		p.pos = v3f(1 + (i % 14), 2 + (i / 14) % 12, 1 + (i / 168) % 14);
		p.vel = v3f(0.1f, -0.2f, 0.05f);
		p.drag = v3f(0.1f, 0.1f, 0.1f);
		p.expirationtime = 1e6f;
		p.collisiondetection = collide;
		w.spawn(p);
	}
	if (w.manager->particleCount() != 10000)
		state.SkipWithError("particles refused");
	for (auto _ : state)
		w.manager->step(1.0f / 60);
	state.counters["particles"] = (double)w.manager->particleCount();
}
BENCHMARK(BM_StepTenThousandParticles)->Arg(0)->Arg(1)->ArgNames({"collide"})->Unit(benchmark::kMillisecond);

void BM_DrawCallsPerFrame(benchmark::State &state)
{
	ParticleWorld w;
	const char *textures[] = {"a.png", "b.png", "c.png"};
	for (int i = 0; i < 3000; i++) {
		ParticleParameters p;
		p.texture.string = textures[i % 3];
		p.pos = v3f(i % 10, 2, i / 10 % 10);
		p.expirationtime = 1e6f;
		w.spawn(p);
	}
	w.manager->step(0.01f);
	size_t draws = 0, frames = 0;
	for (auto _ : state) {
		w.driver->drawn.clear();
		w.smgr->drawAll();
		draws += w.driver->drawn.size();
		frames++;
	}
	state.counters["draws_per_frame"] = (double)draws / (double)frames;
	state.counters["materials"] = (double)w.manager->buffers().size();
}
BENCHMARK(BM_DrawCallsPerFrame)->Unit(benchmark::kMicrosecond);

void BM_EndlessSpawnerEmission(benchmark::State &state)
{
	ParticleWorld w;
	ParticleSpawnerParameters p;
	p.amount = 1000;
	p.time = 0;
	p.texture.string = "spark.png";
	p.pos = ParticleParamTypes::v3fRangeTween(
			ParticleParamTypes::v3fRange(v3f(0, 2, 0), v3f(14, 14, 14)));
	p.vel = ParticleParamTypes::v3fRangeTween(
			ParticleParamTypes::v3fRange(v3f(-1, -1, -1), v3f(1, 1, 1)));
	p.exptime = ParticleParamTypes::f32RangeTween(ParticleParamTypes::f32Range(0.5f, 1.0f));
	ClientEvent e(ClientEventType::AddParticleSpawner);
	e.add_particlespawner.parameters = std::make_unique<ParticleSpawnerParameters>(p);
	e.add_particlespawner.id = 1;
	w.manager->handleParticleEvent(&e, w.env->getLocalPlayer());
	ParticleSpawner *spawner = w.manager->getSpawner(1);
	const u64 before = spawner->attempts();
	for (auto _ : state)
		w.manager->step(1.0f / 60);
	state.counters["particles"] = benchmark::Counter(
			(double)(spawner->attempts() - before), benchmark::Counter::kIsRate);
	state.counters["live"] = (double)w.manager->particleCount();
}
BENCHMARK(BM_EndlessSpawnerEmission)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
