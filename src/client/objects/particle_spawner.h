// A particle spawner: a fixed number of particles spread at random over a
// time span, or with time 0 a steady random stream until it is deleted.
// Each particle draws its own values from the spawner's ranges, blended for
// the spawner's age; a spawner may follow an object and may give its
// particles a point, line or plane attractor.
#pragma once

#include <vector>

#include "base/system/types.h"
#include "client/objects/particle.h"
#include "engine/core/matrix4.h"
#include "world/objects/particles.h"

class ClientEnvironment;
class LocalPlayer;
class ParticleManager;

class ParticleSpawner
{
public:
	// A timed spawner's amount + 1 emission times are random over its time
	// span; they are drawn in order as they fall due, so that its memory
	// does not grow with its amount.
	ParticleSpawner(LocalPlayer *player, const ParticleSpawnerParameters &params,
			u16 attached_id, std::vector<ClientParticleTexture> texpool,
			ParticleManager *manager);
	ParticleSpawner(const ParticleSpawner &) = delete;
	ParticleSpawner &operator=(const ParticleSpawner &) = delete;

	// radius: how far from the local player particles are made, in nodes.
	void step(f32 dtime, ClientEnvironment *env, f32 radius);
	// At most one particle; matrix is the attached object's transformation
	// or null.
	void spawnParticle(ClientEnvironment *env, f32 radius, const core::matrix4 *matrix);

	bool isFinished() const { return p.amount == 0 && p.time != 0.0f; }
	bool isEndless() const { return p.time == 0.0f; }

	// Particles of this spawner still alive; they point into its texture
	// pool, so the spawner outlives them.
	u64 m_active = 0;

	// Emission attempts so far (made or not).
	u64 attempts() const { return m_attempts; }
	size_t pendingSpawnTimes() const { return m_times_left; }
	// The emissions the spawner may still make: a timed one's remaining
	// amount, an endless one's attempts per second.
	u64 emissionsAsked() const { return isEndless() ? (u64)p.amount + 1 : p.amount; }
	const ParticleSpawnerParameters &parameters() const { return p; }

private:
	// Uses up the emission times that are due while the amount lasts:
	// emitted when emit is set, else only counted (no object to follow).
	void consumeDueTimes(bool emit, ClientEnvironment *env, f32 radius,
			const core::matrix4 *matrix);

	ParticleManager *m_particlemanager;
	f32 m_time = 0.0f;
	LocalPlayer *m_player;
	ParticleSpawnerParameters p;
	std::vector<ClientParticleTexture> m_texpool;
	// The next emission time (seconds) and the times not yet used, this
	// one included.
	void drawNextTime();
	f64 m_last_fraction = 0.0;
	f32 m_next_time = 0.0f;
	u32 m_times_left = 0;
	u16 m_attached_id;
	u64 m_attempts = 0;
};
