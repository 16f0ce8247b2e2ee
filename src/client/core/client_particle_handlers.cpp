// Particles the server spawns, one at a time or in a batch, and spawners
// it deletes: decoded here, handed to the game as events in stream order.
#include "client/core/client.h"

#include <sstream>

#include "base/encoding/compression.h"
#include "base/encoding/serialize.h"
#include "net/protocol/networkpacket.h"
#include "world/objects/particles.h"

namespace
{

// A batch is a few kilobytes of Zstandard; no batch inflates near this.
constexpr u64 k_particle_batch_inflate_limit = 64ull << 20;

} // namespace

void Client::handleCommand_SpawnParticle(NetworkPacket *pkt)
{
	std::istringstream is(std::string(pkt->getRemainingNoCopy()), std::ios_base::binary);
	auto event = std::make_unique<ClientEvent>(ClientEventType::SpawnParticle);
	event->spawn_particle.parameters = std::make_unique<ParticleParameters>();
	event->spawn_particle.parameters->deSerialize(is, m_proto_ver);
	pushToEventQueue(std::move(event));
}

void Client::handleCommand_SpawnParticleBatch(NetworkPacket *pkt)
{
	std::istringstream compressed(pkt->readLongString(), std::ios_base::binary);
	std::ostringstream inflated(std::ios_base::binary);
	decompressZstd(compressed, inflated, k_particle_batch_inflate_limit);
	const std::string buffer = inflated.str();

	std::istringstream is(buffer, std::ios_base::binary);
	while (is.tellg() < (std::streamoff)buffer.size()) {
		std::istringstream record(deSerializeString32(is), std::ios_base::binary);
		auto event = std::make_unique<ClientEvent>(ClientEventType::SpawnParticle);
		event->spawn_particle.parameters = std::make_unique<ParticleParameters>();
		event->spawn_particle.parameters->deSerialize(record, m_proto_ver);
		pushToEventQueue(std::move(event));
	}
}

void Client::handleCommand_DeleteParticleSpawner(NetworkPacket *pkt)
{
	u32 id;
	*pkt >> id;
	pushToEventQueue(ClientEvent::deleteParticleSpawner(id));
}
