// Particles the server spawns, one at a time or in a batch, and spawners
// it adds and deletes: decoded here, handed to the game as events in
// stream order.
#include "client/core/client.h"

#include <cmath>
#include <sstream>

#include "base/encoding/compression.h"
#include "base/encoding/serialize.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "client/core/server_data_limits.h"
#include "client/core/server_floats.h"
#include "net/protocol/networkpacket.h"
#include "world/objects/particles.h"

using namespace ParticleParamTypes;

namespace
{

// Servers before this version send a spawner's ranges as plain minimum
// and maximum pairs, with biases and end ranges in an optional tail.
constexpr u16 k_tweened_spawner_proto = 42;

void warn_particle_numbers(const char *what)
{
	warningstream << "Client: " << what
			<< " from the server held numbers that are not finite; defaults used"
			<< std::endl;
}

// One particle record of a message, its unusable numbers replaced.
std::unique_ptr<ParticleParameters> read_particle_record(std::istream &is, u16 proto_ver)
{
	auto particle = std::make_unique<ParticleParameters>();
	particle->deSerialize(is, proto_ver);
	if (!restore_finite(*particle))
		warn_particle_numbers("a particle");
	return particle;
}

// The start range (minimum, maximum) of a spawner parameter as the older
// servers send it.
template <typename P>
void read_legacy_start_range(std::istream &is, TweenedParameter<RangedParameter<P>> &param)
{
	param.start.min.deSerialize(is);
	param.start.max.deSerialize(is);
}

} // namespace

bool restore_finite(ParticleParameters &particle)
{
	const ParticleParameters fresh;
	bool ok = restore_finite(particle.pos, fresh.pos);
	ok &= restore_finite(particle.vel, fresh.vel);
	ok &= restore_finite(particle.acc, fresh.acc);
	ok &= restore_finite(particle.drag, fresh.drag);
	ok &= restore_finite(particle.size, fresh.size);
	ok &= restore_finite(particle.expirationtime, fresh.expirationtime);
	ok &= restore_finite(particle.bounce, fresh.bounce);
	ok &= restore_finite(particle.jitter, fresh.jitter);
	ok &= restore_finite(particle.texture);
	ok &= restore_finite(particle.animation);
	return ok;
}

bool restore_finite(ParticleSpawnerParameters &spawner)
{
	const ParticleSpawnerParameters fresh;
	bool ok = restore_finite(spawner.pos, fresh.pos);
	ok &= restore_finite(spawner.vel, fresh.vel);
	ok &= restore_finite(spawner.acc, fresh.acc);
	ok &= restore_finite(spawner.drag, fresh.drag);
	ok &= restore_finite(spawner.radius, fresh.radius);
	ok &= restore_finite(spawner.jitter, fresh.jitter);
	ok &= restore_finite(spawner.attractor_origin, fresh.attractor_origin);
	ok &= restore_finite(spawner.attractor_direction, fresh.attractor_direction);
	ok &= restore_finite(spawner.exptime, fresh.exptime);
	ok &= restore_finite(spawner.size, fresh.size);
	ok &= restore_finite(spawner.attractor_strength, fresh.attractor_strength);
	ok &= restore_finite(spawner.bounce, fresh.bounce);
	ok &= restore_finite(spawner.texture);
	ok &= restore_finite(spawner.animation);
	for (ServerParticleTexture &texture : spawner.texpool)
		ok &= restore_finite(texture);
	return ok;
}

void Client::handleCommand_SpawnParticle(NetworkPacket *pkt)
{
	std::istringstream is(std::string(pkt->getRemainingNoCopy()), std::ios_base::binary);
	auto event = std::make_unique<ClientEvent>(ClientEventType::SpawnParticle);
	event->spawn_particle.parameters = read_particle_record(is, m_proto_ver);
	pushToEventQueue(std::move(event));
}

void Client::handleCommand_SpawnParticleBatch(NetworkPacket *pkt)
{
	// Moved, not copied: a batch may be megabytes.
	std::string buffer = decompressBounded(pkt->readLongString(), CompressionMethod::Zstd,
			server_limits::k_particle_batch_inflate, "A particle batch");
	const std::streamoff buffer_size = (std::streamoff)buffer.size();

	std::istringstream is(std::move(buffer), std::ios_base::binary);
	while (is.tellg() < buffer_size) {
		std::istringstream record(deSerializeString32(is), std::ios_base::binary);
		auto event = std::make_unique<ClientEvent>(ClientEventType::SpawnParticle);
		event->spawn_particle.parameters = read_particle_record(record, m_proto_ver);
		pushToEventQueue(std::move(event));
	}
}

void Client::handleCommand_AddParticleSpawner(NetworkPacket *pkt)
{
	std::istringstream is(std::string(pkt->getRemainingNoCopy()), std::ios_base::binary);
	auto p = std::make_unique<ParticleSpawnerParameters>();
	const bool legacy = m_proto_ver < k_tweened_spawner_proto;

	p->amount = readU16(is);
	p->time = readF32(is);
	// A time that is not a number would pass "below 0" and then never end.
	if (!(p->time >= 0.0f) || !std::isfinite(p->time))
		throw PacketError("particle spawner time < 0");

	if (legacy) {
		read_legacy_start_range(is, p->pos);
		read_legacy_start_range(is, p->vel);
		read_legacy_start_range(is, p->acc);
		read_legacy_start_range(is, p->exptime);
		read_legacy_start_range(is, p->size);
	} else {
		p->pos.deSerialize(is);
		p->vel.deSerialize(is);
		p->acc.deSerialize(is);
		p->exptime.deSerialize(is);
		p->size.deSerialize(is);
	}

	p->collisiondetection = readU8(is) != 0;
	p->texture.string = deSerializeString32(is);
	const u32 server_id = readU32(is);
	p->vertical = readU8(is) != 0;
	p->collision_removal = readU8(is) != 0;
	const u16 attached_id = readU16(is);
	p->animation.deSerialize(is, m_proto_ver);
	p->glow = readU8(is);
	p->object_collision = readU8(is) != 0;

	bool end_ranges_read = false;
	if (stream_has_more(is)) {
		p->node.setContent(readU16(is));
		p->node.setParam2(readU8(is));
		p->node_tile = readU8(is);

		if (!legacy) {
			end_ranges_read = true;
		} else if (stream_has_more(is)) {
			p->pos.start.bias = readF32(is);
			p->vel.start.bias = readF32(is);
			p->acc.start.bias = readF32(is);
			p->exptime.start.bias = readF32(is);
			p->size.start.bias = readF32(is);
			p->pos.end.deSerialize(is);
			p->vel.end.deSerialize(is);
			p->acc.end.deSerialize(is);
			p->exptime.end.deSerialize(is);
			p->size.end.deSerialize(is);
			end_ranges_read = true;
		}

		if (!legacy || end_ranges_read) {
			p->texture.deSerialize(is, m_proto_ver, true);
			p->drag.deSerialize(is);
			p->jitter.deSerialize(is);
			p->bounce.deSerialize(is);

			p->attractor_kind = (AttractorKind)readU8(is);
			if (p->attractor_kind != AttractorKind::none) {
				p->attractor_strength.deSerialize(is);
				p->attractor_origin.deSerialize(is);
				p->attractor_origin_attached = readU16(is);
				p->attractor_die_on_contact = (readU8(is) & 1) != 0;
				if (p->attractor_kind != AttractorKind::point) {
					p->attractor_direction.deSerialize(is);
					p->attractor_direction_attached = readU16(is);
				}
			}

			p->radius.deSerialize(is);
			const u16 pool_size = readU16(is);
			// Each texture is read before the next is made room for: the
			// count alone never sizes anything.
			for (u16 i = 0; i < pool_size; i++) {
				ServerParticleTexture texture;
				texture.deSerialize(is, m_proto_ver);
				p->texpool.push_back(std::move(texture));
			}
		}
	}

	if (legacy && !end_ranges_read) {
		p->pos.end = p->pos.start;
		p->vel.end = p->vel.start;
		p->acc.end = p->acc.start;
		p->exptime.end = p->exptime.start;
		p->size.end = p->size.start;
	}
	if (!restore_finite(*p))
		warn_particle_numbers("a particle spawner");

	auto event = std::make_unique<ClientEvent>(ClientEventType::AddParticleSpawner);
	event->add_particlespawner.parameters = std::move(p);
	event->add_particlespawner.attached_id = attached_id;
	event->add_particlespawner.id = server_id;
	pushToEventQueue(std::move(event));
}

void Client::handleCommand_DeleteParticleSpawner(NetworkPacket *pkt)
{
	u32 id;
	*pkt >> id;
	pushToEventQueue(ClientEvent::deleteParticleSpawner(id));
}
