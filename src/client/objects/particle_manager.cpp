#include "client/objects/particle_manager.h"
#include "client/core/server_data_limits.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "base/math/numeric.h"
#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/system/profiler.h"
#include "client/core/client_environment.h"
#include "client/core/client_event.h"
#include "client/core/game_events.h"
#include "client/core/local_player.h"
#include "client/core/server_floats.h"
#include "client/mesh/mesh_sources.h"
#include "engine/scene/ISceneManager.h"
#include "world/common/content_ids.h"
#include "world/common/gamedef.h"
#include "world/nodes/node_visuals.h"
#include "world/nodes/nodedef.h"

using namespace ParticleParamTypes;

namespace
{

ITextureSource *texture_source(ClientEnvironment *env)
{
	return env && env->getHost() ? env->getHost()->getTextureSource() : nullptr;
}

bool finite_particle(const ParticleParameters &p)
{
	return is_finite(p.pos) && is_finite(p.vel) && is_finite(p.acc) && is_finite(p.drag) &&
			std::isfinite(p.size) && std::isfinite(p.expirationtime);
}

void on_particle_event(void *context, ClientEvent &event)
{
	auto *manager = static_cast<ParticleManager *>(context);
	ClientEnvironment *env = manager->getEnv();
	manager->handleParticleEvent(&event, env ? env->getLocalPlayer() : nullptr);
}

} // namespace

ParticleManager::ParticleManager(ClientEnvironment *env, LockedPcgRandom *rng) :
	m_env(env), m_rng(rng ? rng : &g_pcgrand)
{
	m_event_manager = env && env->getHost() ? env->getHost()->getEventManager() : nullptr;
	if (m_event_manager)
		m_event_manager->reg(GAME_EVENT_NODE_DUG, &ParticleManager::onNodeDug, this);
}

ParticleManager::~ParticleManager()
{
	if (m_event_manager)
		m_event_manager->dereg(GAME_EVENT_NODE_DUG, &ParticleManager::onNodeDug, this);
	std::lock_guard<std::mutex> spawner_lock(m_spawner_list_lock);
	std::lock_guard<std::mutex> particle_lock(m_particle_list_lock);
	m_particle_spawners.clear();
	m_dying_particle_spawners.clear();
	// Particles give their slots back to buffers, so they go first.
	m_particles.clear();
	for (ParticleBuffer *buffer : m_particle_buffers) {
		buffer->remove();
		buffer->drop();
	}
	m_particle_buffers.clear();
}

f32 ParticleManager::randomFraction()
{
	return (f32)m_rng->next() * (1.0f / 4294967296.0f);
}

s32 ParticleManager::randomRange(s32 min, s32 max)
{
	return m_rng->range(min, max);
}

void ParticleManager::onNodeDug(ZmEvent *event, void *data)
{
	// The type is meant to carry a NodeDugEvent; a bare trigger names no
	// node.
	const auto *dug = dynamic_cast<const NodeDugEvent *>(event);
	if (!dug)
		return;
	auto *manager = static_cast<ParticleManager *>(data);
	ClientEnvironment *env = manager->getEnv();
	manager->addDiggingParticles(env ? env->getLocalPlayer() : nullptr, dug->position,
			dug->node);
}

void ParticleManager::setEventHandlers(ClientEventHandlers &handlers)
{
	handlers.set(ClientEventType::SpawnParticle, on_particle_event);
	handlers.set(ClientEventType::AddParticleSpawner, on_particle_event);
	handlers.set(ClientEventType::DeleteParticleSpawner, on_particle_event);
}

void ParticleManager::step(f32 dtime)
{
	stepParticles(dtime);
	stepSpawners(dtime);
	stepBuffers(dtime);
}

void ParticleManager::removeParticleAt(size_t i)
{
	if (ParticleSpawner *parent = m_particles[i]->parent())
		parent->m_active--;
	if (i + 1 != m_particles.size())
		m_particles[i] = std::move(m_particles.back());
	m_particles.pop_back();
}

void ParticleManager::stepParticles(f32 dtime)
{
	std::lock_guard<std::mutex> lock(m_particle_list_lock);
	for (size_t i = 0; i < m_particles.size();) {
		if (m_particles[i]->isExpired()) {
			// The last particle takes its place and is looked at next.
			removeParticleAt(i);
			continue;
		}
		m_particles[i]->step(dtime, m_env);
		i++;
	}
}

void ParticleManager::stepSpawners(f32 dtime)
{
	std::lock_guard<std::mutex> lock(m_spawner_list_lock);
	for (size_t i = 0; i < m_dying_particle_spawners.size();) {
		if (m_dying_particle_spawners[i]->m_active == 0) {
			m_dying_particle_spawners[i] = std::move(m_dying_particle_spawners.back());
			m_dying_particle_spawners.pop_back();
			continue;
		}
		i++;
	}

	if (!m_send_distance_blocks) {
		u16 blocks = 10;
		if (g_settings)
			g_settings->getU16NoEx("max_block_send_distance", blocks);
		m_send_distance_blocks = blocks;
	}
	const f32 radius = (f32)*m_send_distance_blocks * 16.0f;

	for (auto it = m_particle_spawners.begin(); it != m_particle_spawners.end();) {
		if (it->second->isFinished()) {
			if (it->second->m_active != 0)
				m_dying_particle_spawners.push_back(std::move(it->second));
			it = m_particle_spawners.erase(it);
			continue;
		}
		it->second->step(dtime, m_env, radius);
		++it;
	}
}

void ParticleManager::stepBuffers(f32 dtime)
{
	m_buffer_gc += dtime;
	if (m_buffer_gc < BUFFER_GC_INTERVAL)
		return;
	m_buffer_gc -= BUFFER_GC_INTERVAL;

	size_t allocated = 0;
	size_t buffer_count;
	{
		std::lock_guard<std::mutex> lock(m_particle_list_lock);
		for (size_t i = 0; i < m_particle_buffers.size();) {
			ParticleBuffer *buffer = m_particle_buffers[i];
			buffer->m_usage_timer += BUFFER_GC_INTERVAL;
			if (buffer->isEmpty() && buffer->m_usage_timer > BUFFER_UNUSED_LIMIT) {
				buffer->remove();
				buffer->drop();
				m_particle_buffers[i] = m_particle_buffers.back();
				m_particle_buffers.pop_back();
				continue;
			}
			allocated += buffer->slotCount();
			i++;
		}
		buffer_count = m_particle_buffers.size();
	}
	if (g_profiler) {
		g_profiler->avg("ParticleManager: particle buffer count [#]", (float)buffer_count);
		if (buffer_count > 0)
			g_profiler->avg("ParticleManager: buffer allocated size [#]", (float)allocated);
	}
}

video::SMaterial ParticleManager::particleMaterial(video::ITexture *texture, BlendMode mode)
{
	video::SMaterial m;
	m.setTexture(0, texture);
	m.Layers[0].WrapU = video::ETC_REPEAT;
	m.Layers[0].WrapV = video::ETC_REPEAT;
	m.Layers[0].MinFilter = video::ETMINF_NEAREST_MIPMAP_NEAREST;
	m.Layers[0].MagFilter = video::ETMAGF_NEAREST;
	m.Thickness = 1.0f;
	m.DepthFunc = video::ECFN_LESSEQUAL;
	m.ColorMask = video::ECP_ALL;
	m.FogEnable = true;
	m.UseMipMaps = true;
	m.BackfaceCulling = false;
	m.FrontfaceCulling = false;
	m.Wireframe = false;
	m.PointCloud = false;

	video::BlendFunc f;
	f.modulate = video::EMF_SCALE_1;
	f.alphaSource = video::EAS_VERTEX_COLOR | video::EAS_TEXTURE;
	video::E_BLEND_OPERATION op = video::EBO_ADD;
	switch (mode) {
	case BlendMode::clip:
		m.MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF;
		m.TypeParam = 0.5f;
		m.BlendOperation = video::EBO_NONE;
		m.DepthWrite = video::EZW_ON;
		return m;
	case BlendMode::add:
		f.srcColor = video::EBF_SRC_ALPHA;
		f.dstColor = video::EBF_DST_ALPHA;
		break;
	case BlendMode::sub:
		f.srcColor = video::EBF_SRC_ALPHA;
		f.dstColor = video::EBF_DST_ALPHA;
		op = video::EBO_REVSUBTRACT;
		break;
	case BlendMode::screen:
		f.srcColor = video::EBF_ONE;
		f.dstColor = video::EBF_ONE_MINUS_SRC_COLOR;
		break;
	case BlendMode::alpha:
	default:
		f.srcColor = video::EBF_SRC_ALPHA;
		f.dstColor = video::EBF_ONE_MINUS_SRC_ALPHA;
		break;
	}
	f.srcAlpha = f.srcColor;
	f.dstAlpha = f.dstColor;
	m.MaterialType = video::EMT_ONETEXTURE_BLEND;
	m.TypeParam = video::packBlendFunc(f);
	m.BlendOperation = op;
	m.DepthWrite = video::EZW_OFF;
	return m;
}

bool ParticleManager::addParticle(std::unique_ptr<Particle> particle)
{
	const video::SMaterial material =
			particleMaterial(particle->texture().ref, particle->blendMode());
	std::lock_guard<std::mutex> lock(m_particle_list_lock);

	ParticleBuffer *buffer = nullptr;
	if (!m_particles.empty()) {
		ParticleBuffer *last = m_particles.back()->buffer();
		if (last && last->material() == material)
			buffer = last;
	}
	if (!buffer) {
		for (ParticleBuffer *b : m_particle_buffers) {
			if (b->material() == material) {
				buffer = b;
				break;
			}
		}
	}
	if (!buffer) {
		engine::scene::ISceneManager *smgr =
				m_env && m_env->getHost() ? m_env->getHost()->getSceneManager() : nullptr;
		buffer = new ParticleBuffer(smgr, material);
		m_particle_buffers.push_back(buffer);
	}
	buffer->m_usage_timer = 0.0f;

	const std::optional<u16> slot = buffer->allocate();
	if (!slot) {
		infostream << "ParticleManager: buffer full, dropping particle" << std::endl;
		return false;
	}
	particle->placeInBuffer(buffer, *slot);
	m_particles.push_back(std::move(particle));
	return true;
}

const char *ParticleManager::spawnerRefusal(const ParticleSpawnerParameters &p)
{
	// Spawners' memory does not grow with their amount, but every spawner
	// is stepped each frame and every emission asked for is an attempt:
	// both are bounded, whatever the server asks for.
	std::lock_guard<std::mutex> lock(m_spawner_list_lock);
	if (m_particle_spawners.size() >= server_limits::k_particle_spawners)
		return "too many spawners";
	u64 asked = p.time == 0.0f ? (u64)p.amount + 1 : p.amount;
	for (const auto &entry : m_particle_spawners)
		asked += entry.second->emissionsAsked();
	if (asked > server_limits::k_spawner_emissions)
		return "the spawners together ask for too many particles";
	return nullptr;
}

void ParticleManager::deleteParticleSpawner(u64 id)
{
	std::lock_guard<std::mutex> lock(m_spawner_list_lock);
	auto it = m_particle_spawners.find(id);
	if (it == m_particle_spawners.end())
		return;
	m_dying_particle_spawners.push_back(std::move(it->second));
	m_particle_spawners.erase(it);
}

void ParticleManager::handleParticleEvent(ClientEvent *event, LocalPlayer *player)
{
	if (!event)
		return;
	try {
		switch (event->type) {
		case ClientEventType::SpawnParticle:
			spawnSingleParticle(*event);
			break;
		case ClientEventType::AddParticleSpawner:
			addSpawner(*event, player);
			break;
		case ClientEventType::DeleteParticleSpawner:
			deleteParticleSpawner(event->delete_particlespawner.id);
			break;
		default:
			break;
		}
	} catch (const std::exception &e) {
		// A bad parameter costs its particle, never the game.
		errorstream << "ParticleManager: dropped a particle event: " << e.what() << std::endl;
	}
	event->spawn_particle.parameters.reset();
	event->add_particlespawner.parameters.reset();
}

void ParticleManager::spawnSingleParticle(ClientEvent &event)
{
	ParticleParameters *p = event.spawn_particle.parameters.get();
	if (!p)
		return;
	if (!finite_particle(*p)) {
		warningstream << "ParticleManager: dropped a particle whose position, speed, size "
				"or life time is not a finite number" << std::endl;
		return;
	}
	const f32 event_size = p->size;
	std::unique_ptr<ClientParticleTexture> owned;
	ClientParticleTexRef texture;
	v2f texpos(0, 0), texsize(1, 1);
	video::SColor color(0xFFFFFFFF);
	if (p->node.getContent() == CONTENT_IGNORE) {
		owned = std::make_unique<ClientParticleTexture>(p->texture, texture_source(m_env));
		texture = ClientParticleTexRef(*owned);
	} else {
		video::ITexture *tex = nullptr;
		if (!getNodeParticleParams(p->node, *p, &tex, texpos, texsize, &color, p->node_tile))
			tex = nullptr;
		texture = ClientParticleTexRef(nullptr, tex);
	}
	// A node particle keeps its random size only when the event gave none.
	if (event_size > 0.0f)
		p->size = event_size;
	if (!texture.ref)
		return;
	addParticle(std::make_unique<Particle>(*p, texture, texpos, texsize, color, nullptr,
			std::move(owned)));
}

void ParticleManager::addSpawner(ClientEvent &event, LocalPlayer *player)
{
	ParticleSpawnerParameters *p = event.add_particlespawner.parameters.get();
	if (!p)
		return;
	// Events from client-side scripts reach here without the message
	// handler's checks.
	if (!restore_finite(*p))
		warningstream << "ParticleManager: a particle spawner held numbers that are not "
				"finite; defaults used" << std::endl;
	if (!(p->time >= 0.0f)) {
		warningstream << "ParticleManager: dropped a particle spawner with a negative time"
				<< std::endl;
		return;
	}
	const u64 id = event.add_particlespawner.id;
	deleteParticleSpawner(id);
	if (const char *refusal = spawnerRefusal(*p)) {
		errorstream << "ParticleManager: refused a particle spawner from the server: "
				<< refusal << std::endl;
		return;
	}

	std::vector<ClientParticleTexture> pool;
	ITextureSource *tsrc = texture_source(m_env);
	if (p->texpool.empty()) {
		pool.emplace_back(p->texture, tsrc);
	} else {
		pool.reserve(p->texpool.size());
		for (const ServerParticleTexture &t : p->texpool)
			pool.emplace_back(t, tsrc);
	}

	auto spawner = std::make_unique<ParticleSpawner>(player, *p,
			event.add_particlespawner.attached_id, std::move(pool), this);

	{
		std::lock_guard<std::mutex> lock(m_particle_list_lock);
		// Room for the particles the spawner will keep alive at once, so
		// emission does not grow the list. The server's floats may ask for
		// anything: the estimate never exceeds what the buffers can hold.
		f64 expected;
		if (p->time != 0.0f) {
			const f64 shortest = std::min(p->exptime.start.min.val, p->exptime.end.min.val);
			expected = (f64)p->amount / ((f64)p->time / shortest);
		} else {
			const f64 longest = std::max(p->exptime.start.max.val, p->exptime.end.max.val);
			expected = (f64)p->amount * longest;
		}
		const size_t limit = (size_t)ParticleBuffer::MAX_SLOTS *
				std::max<size_t>(1, m_particle_buffers.size());
		if (std::isfinite(expected) && expected > 0.0) {
			const f64 extra = std::trunc(std::trunc(expected) * 1.2);
			const size_t n = std::min(limit,
					m_particles.size() + (size_t)std::min(extra, (f64)limit));
			if (m_particles.capacity() < n)
				m_particles.reserve(n);
		}
	}

	std::lock_guard<std::mutex> lock(m_spawner_list_lock);
	auto [it, inserted] = m_particle_spawners.try_emplace(id, nullptr);
	if (!inserted) {
		errorstream << "ParticleManager: Failed to add spawner with id " << id
				<< ". Id already in use." << std::endl;
		return;
	}
	it->second = std::move(spawner);
}

bool ParticleManager::getNodeParticleParams(const MapNode &node, ParticleParameters &p,
		video::ITexture **texture, v2f &texpos, v2f &texsize, video::SColor *color,
		u8 tilenum)
{
	if (!m_env || !m_env->getGameDef())
		return false;
	const NodeDefManager *ndef = m_env->getGameDef()->getNodeDefManager();
	if (!ndef)
		return false;
	const ContentFeatures &f = ndef->get(node.getContent());
	if (f.drawtype == NDT_AIRLIKE)
		return false;

	const int t = (tilenum >= 1 && tilenum <= 6) ? tilenum - 1 : randomRange(0, 5);

	const TileLayer *layer = f.visuals ? &f.visuals->tiles[t].layers[0] : nullptr;
	if (layer && !layer->empty() && (layer->material_flags & MATERIAL_FLAG_ANIMATION) &&
			layer->frames && !layer->frames->empty()) {
		*texture = (*layer->frames)[0].texture;
	} else {
		ITextureSource *tsrc = texture_source(m_env);
		const std::string &name = f.tiledef[t].name;
		*texture = tsrc && !name.empty() ? tsrc->getTexture(name) : nullptr;
	}

	p.texture.blendmode = f.alpha == ALPHAMODE_BLEND ? BlendMode::alpha : BlendMode::clip;
	p.animation.type = TAT_NONE;

	const s32 n = randomRange(0, 8);
	p.size = 10.0f * (f32)n / 64.0f;
	const f32 scale = layer && layer->scale != 0 ? (f32)layer->scale : 1.0f;
	const f32 s = 2.0f * ((f32)n / 64.0f) / scale;
	texsize = v2f(s, s);
	const f32 tx = (f32)randomRange(0, 64) / 64.0f - s;
	const f32 ty = (f32)randomRange(0, 64) / 64.0f - s;
	texpos = v2f(tx, ty);

	if (layer && layer->has_color)
		*color = layer->color;
	else if (f.visuals)
		*color = f.visuals->getColor(f, node.getParam2());
	else
		*color = f.color;
	return true;
}

bool ParticleManager::addNodeParticle(LocalPlayer *player, v3s16 pos, const MapNode &node)
{
	ParticleParameters p;
	video::ITexture *texture = nullptr;
	v2f texpos, texsize;
	video::SColor color;
	if (!getNodeParticleParams(node, p, &texture, texpos, texsize, &color))
		return false;
	if (!texture)
		return false;

	p.expirationtime = (f32)randomRange(0, 100) / 100.0f;
	const f32 rx = randomFraction(), ry = randomFraction(), rz = randomFraction();
	p.vel = v3f(rx * 3.0f - 1.5f, ry * 3.0f, rz * 3.0f - 1.5f);
	const f32 gravity =
			player ? player->movement_gravity * player->physics_override.gravity : 0.0f;
	p.acc = v3f(0.0f, -gravity / 10.0f, 0.0f);
	const f32 ox = randomFraction() * 0.5f - 0.25f;
	const f32 oy = randomFraction() * 0.5f - 0.25f;
	const f32 oz = randomFraction() * 0.5f - 0.25f;
	p.pos = v3f(pos.X, pos.Y, pos.Z) + v3f(ox, oy, oz);

	return addParticle(std::make_unique<Particle>(p, ClientParticleTexRef(nullptr, texture),
			texpos, texsize, color));
}

void ParticleManager::addDiggingParticles(LocalPlayer *player, v3s16 pos, const MapNode &node)
{
	for (int i = 0; i < 16; i++)
		addNodeParticle(player, pos, node);
}

size_t ParticleManager::particleCount()
{
	std::lock_guard<std::mutex> lock(m_particle_list_lock);
	return m_particles.size();
}

size_t ParticleManager::particleCapacity()
{
	std::lock_guard<std::mutex> lock(m_particle_list_lock);
	return m_particles.capacity();
}

size_t ParticleManager::spawnerCount()
{
	std::lock_guard<std::mutex> lock(m_spawner_list_lock);
	return m_particle_spawners.size();
}

size_t ParticleManager::dyingSpawnerCount()
{
	std::lock_guard<std::mutex> lock(m_spawner_list_lock);
	return m_dying_particle_spawners.size();
}

ParticleSpawner *ParticleManager::getSpawner(u64 id)
{
	std::lock_guard<std::mutex> lock(m_spawner_list_lock);
	auto it = m_particle_spawners.find(id);
	return it == m_particle_spawners.end() ? nullptr : it->second.get();
}

std::vector<ParticleBuffer *> ParticleManager::buffers()
{
	std::lock_guard<std::mutex> lock(m_particle_list_lock);
	return m_particle_buffers;
}

std::vector<const Particle *> ParticleManager::particles()
{
	std::lock_guard<std::mutex> lock(m_particle_list_lock);
	std::vector<const Particle *> out;
	out.reserve(m_particles.size());
	for (const auto &p : m_particles)
		out.push_back(p.get());
	return out;
}
