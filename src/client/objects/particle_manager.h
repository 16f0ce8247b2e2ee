// The client's particle system: turns the server's particle events (one
// particle, add a spawner, delete a spawner) into particles and spawners,
// adds the small node particles of punching and digging, steps everything
// once per frame and keeps one ParticleBuffer scene node per particle
// material, collecting buffers that stayed empty.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/system/types.h"
#include "client/objects/particle.h"
#include "client/objects/particle_buffer.h"
#include "client/objects/particle_spawner.h"
#include "engine/video/SMaterial.h"
#include "world/nodes/mapnode.h"
#include "world/objects/particles.h"

class ClientEnvironment;
class LocalPlayer;
class LockedPcgRandom;
struct ClientEvent;
class ClientEventHandlers;
class ZmEvent;
class ZmEventManager;

class ParticleManager
{
public:
	// rng: the generator for emission times, node particles and texture
	// picks; the process-wide one when null. Tests hand in a seeded one.
	// When the environment's client has a game event bus, every dug node
	// announced on it throws its digging particles.
	explicit ParticleManager(ClientEnvironment *env, LockedPcgRandom *rng = nullptr);
	~ParticleManager();
	ParticleManager(const ParticleManager &) = delete;
	ParticleManager &operator=(const ParticleManager &) = delete;

	// Ids for spawners client-side scripts add; above every 32-bit
	// server id.
	u64 generateSpawnerId() { return m_next_spawner_id++; }

	// Particles, then spawners, then buffer collection.
	void step(f32 dtime);

	// Single particle, add spawner and delete spawner events; other types
	// are ignored. Bad parameters are logged and dropped: nothing leaves
	// this call as an exception.
	void handleParticleEvent(ClientEvent *event, LocalPlayer *player);
	// The three particle handlers in a client event table; the context
	// handed to the table's drain must be this manager.
	static void setEventHandlers(ClientEventHandlers &handlers);

	// Takes the particle when a buffer has room for it.
	bool addParticle(std::unique_ptr<Particle> particle);
	// The spawner stops emitting; its live particles stay until they die.
	void deleteParticleSpawner(u64 id);

	// One particle showing a node (a punch), 16 of them (a dug node).
	bool addNodeParticle(LocalPlayer *player, v3s16 pos, const MapNode &node);
	void addDiggingParticles(LocalPlayer *player, v3s16 pos, const MapNode &node);

	// The texture, rectangle, colour, blend mode and a random size of a
	// particle showing node; tilenum 1..6 picks a face, anything else a
	// random one. False for airlike nodes.
	bool getNodeParticleParams(const MapNode &node, ParticleParameters &p,
			video::ITexture **texture, v2f &texpos, v2f &texsize, video::SColor *color,
			u8 tilenum = 0);

	// The material every particle of a texture and blend mode draws with.
	static video::SMaterial particleMaterial(video::ITexture *texture,
			ParticleParamTypes::BlendMode mode);

	// The injected generator: [0, 1] and [min, max].
	f32 randomFraction();
	s32 randomRange(s32 min, s32 max);

	ClientEnvironment *getEnv() const { return m_env; }

	// What the profiler, the benchmarks and the tests look at.
	size_t particleCount();
	size_t particleCapacity();
	size_t spawnerCount();
	size_t dyingSpawnerCount();
	ParticleSpawner *getSpawner(u64 id);
	std::vector<ParticleBuffer *> buffers();
	// The live particles, for looking at; valid until the next step.
	std::vector<const Particle *> particles();

	// Buffers are collected every this many seconds...
	static constexpr f32 BUFFER_GC_INTERVAL = 0.5f;
	// ...once they have been empty and unused for longer than this.
	static constexpr f32 BUFFER_UNUSED_LIMIT = 5.0f;

private:
	void stepParticles(f32 dtime);
	void stepSpawners(f32 dtime);
	void stepBuffers(f32 dtime);
	void addSpawner(ClientEvent &event, LocalPlayer *player);
	void spawnSingleParticle(ClientEvent &event);
	// The manager's particles the removal frees: its slot and its
	// parent's count.
	void removeParticleAt(size_t i);
	static void onNodeDug(ZmEvent *event, void *data);

	std::vector<std::unique_ptr<Particle>> m_particles;
	std::unordered_map<u64, std::unique_ptr<ParticleSpawner>> m_particle_spawners;
	// Why a new spawner is refused, or null.
	const char *spawnerRefusal(const ParticleSpawnerParameters &p);
	std::vector<std::unique_ptr<ParticleSpawner>> m_dying_particle_spawners;
	std::vector<ParticleBuffer *> m_particle_buffers;
	u64 m_next_spawner_id = 1ull << 32;
	ClientEnvironment *m_env;
	LockedPcgRandom *m_rng;
	f32 m_buffer_gc = 0.0f;
	std::optional<u16> m_send_distance_blocks;
	ZmEventManager *m_event_manager = nullptr;
	std::mutex m_particle_list_lock;
	std::mutex m_spawner_list_lock;
};
