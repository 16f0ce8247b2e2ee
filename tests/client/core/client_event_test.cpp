// The client's events as the game takes them: dispatched by type in push
// order through the game's handler table, a type no writer makes refused,
// and every owned payload freed once, also when the client ends with its
// queue full (the sanitizer builds check the "once").
#include <gtest/gtest.h>

#include <sstream>

#include "base/system/exceptions.h"
#include "client/core/client.h"
#include "client/core/client_event.h"
#include "net/protocol/toclient.h"
#include "tests/support/client_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wire_payload.h"
#include "world/objects/particles.h"
#include "world/objects/sky_params.h"

using namespace vxtest;

namespace
{

struct SeenClientEvents
{
	std::vector<std::string> lines;
};

void seen_damage(void *context, ClientEvent &e)
{
	static_cast<SeenClientEvents *>(context)->lines.push_back(
			"damage " + std::to_string(e.player_damage.amount));
}

void seen_form(void *context, ClientEvent &e)
{
	static_cast<SeenClientEvents *>(context)->lines.push_back(
			std::string(client_event_type_name(e.type)) + " " + e.show_formspec.formname);
}

void seen_particle(void *context, ClientEvent &e)
{
	static_cast<SeenClientEvents *>(context)->lines.push_back(
			"particle " + std::to_string((int)e.spawn_particle.parameters->size));
}

// One event of every type, each payload filled as its writer would.
std::unique_ptr<ClientEvent> full_event(ClientEventType type)
{
	auto e = std::make_unique<ClientEvent>(type);
	switch (type) {
	case ClientEventType::ShowFormSpec:
	case ClientEventType::ShowCSMFormSpec:
	case ClientEventType::ShowPauseMenuFormSpec:
		e->show_formspec.formspec = std::string(300, 'f');
		e->show_formspec.formname = std::string(100, 'n');
		break;
	case ClientEventType::SpawnParticle:
		e->spawn_particle.parameters = std::make_unique<ParticleParameters>();
		e->spawn_particle.parameters->texture.string = std::string(200, 't');
		break;
	case ClientEventType::AddParticleSpawner:
		e->add_particlespawner.parameters = std::make_unique<ParticleSpawnerParameters>();
		e->add_particlespawner.parameters->texpool.resize(5);
		break;
	case ClientEventType::HudAdd:
		e->hudadd = std::make_unique<ClientEventHudAdd>();
		e->hudadd->text = std::string(200, 'h');
		break;
	case ClientEventType::HudChange:
		e->hudchange = std::make_unique<ClientEventHudChange>();
		e->hudchange->string_value = std::string(200, 'c');
		break;
	case ClientEventType::SetSky:
		e->set_sky = std::make_unique<SkyboxParams>();
		e->set_sky->textures.assign(6, std::string(50, 's'));
		break;
	case ClientEventType::SetSun:
		e->sun_params = std::make_unique<SunParams>();
		break;
	case ClientEventType::SetMoon:
		e->moon_params = std::make_unique<MoonParams>();
		break;
	case ClientEventType::SetStars:
		e->star_params = std::make_unique<StarParams>();
		break;
	default:
		break;
	}
	return e;
}

} // namespace

TEST(ClientEvents, DispatchedByTypeInPushOrder)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Init);
	client->pushToEventQueue(ClientEvent::playerDamage(3, true));
	client->pushToEventQueue(
			ClientEvent::showFormSpec(ClientEventType::ShowCSMFormSpec, "size[1,1]", "mod:a"));
	for (f32 size : {1.0f, 2.0f, 3.0f}) {
		auto e = full_event(ClientEventType::SpawnParticle);
		e->spawn_particle.parameters->size = size;
		client->pushToEventQueue(std::move(e));
	}
	// No handler for it: dropped, the rest still handled.
	client->pushToEventQueue(std::make_unique<ClientEvent>(ClientEventType::UpdateCamera));
	client->pushToEventQueue(
			ClientEvent::showFormSpec(ClientEventType::ShowFormSpec, "", "game:b"));

	ClientEventHandlers handlers;
	handlers.set(ClientEventType::PlayerDamage, &seen_damage);
	handlers.set(ClientEventType::ShowFormSpec, &seen_form);
	handlers.set(ClientEventType::ShowCSMFormSpec, &seen_form);
	handlers.set(ClientEventType::SpawnParticle, &seen_particle);
	SeenClientEvents seen;
	EXPECT_EQ(handlers.drain(*client, &seen), 7u);
	EXPECT_EQ(seen.lines, (std::vector<std::string>{"damage 3", "ShowCSMFormSpec mod:a",
			"particle 1", "particle 2", "particle 3", "ShowFormSpec game:b"}));
	EXPECT_FALSE(client->hasClientEvents());
	EXPECT_EQ(handlers.drain(*client, &seen), 0u);
}

TEST(ClientEvents, TypesNoWriterMakesAreRefused)
{
	ClientEventHandlers handlers;
	SeenClientEvents seen;
	ClientEvent none;
	EXPECT_THROW(handlers.dispatch(none, &seen), BaseException);
	ClientEvent past_last((ClientEventType)CLIENT_EVENT_TYPE_COUNT);
	EXPECT_THROW(handlers.dispatch(past_last, &seen), BaseException);
	EXPECT_STREQ(client_event_type_name((ClientEventType)20), "invalid");
	EXPECT_STREQ(client_event_type_name(ClientEventType::UpdateCamera), "UpdateCamera");
	EXPECT_STREQ(client_event_type_name(ClientEventType::CloudParams), "CloudParams");
	EXPECT_TRUE(seen.lines.empty());
}

TEST(ClientEvents, EveryPayloadFreedWhenTakenAndWhenLeftInTheQueue)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Init);
	for (int round = 0; round < 2; round++)
		for (unsigned t = 1; t < CLIENT_EVENT_TYPE_COUNT; t++)
			client->pushToEventQueue(full_event((ClientEventType)t));
	// Half taken and dropped here, the rest dies with the client.
	for (unsigned t = 1; t < CLIENT_EVENT_TYPE_COUNT; t++) {
		auto e = client->getClientEvent();
		ASSERT_NE(e, nullptr);
		EXPECT_EQ((unsigned)e->type, t);
	}
	EXPECT_TRUE(client->hasClientEvents());
	client.reset();
}

namespace
{

std::string particle_batch_zstd(const std::string &data)
{
	TempDir dir;
	dir.write("in", data);
	const ProcessResult r = run_process("/usr/bin/zstd", {"-q", "-c", dir.file("in")});
	EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
	return r.out;
}

std::string particle_record(f32 size, u16 proto)
{
	ParticleParameters p;
	p.size = size;
	p.pos = v3f(size, 2.0f * size, 0.0f);
	p.texture.string = "spark_" + std::to_string((int)size) + ".png";
	std::ostringstream os(std::ios::binary);
	p.serialize(os, proto);
	return os.str();
}

class ParticleEventFixture
{
public:
	ParticleEventFixture()
	{
		ClientParts parts;
		parts.command_table = toClientCommandTable;
		client = f.makeClient(std::move(parts));
		client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
		client->setServerVersions(29, 48);
	}
	void send(u16 cmd, const std::string &payload)
	{
		std::string raw = {(char)(cmd >> 8), (char)cmd};
		raw += payload;
		NetworkPacket pkt;
		pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), PEER_ID_SERVER);
		client->ProcessData(&pkt);
	}
	ClientFixture f;
	std::unique_ptr<Client> client;
};

} // namespace

TEST(ClientEvents, ParticlesAndSpawnerDeletionsFromTheServer)
{
	ParticleEventFixture s;
	std::string records;
	for (f32 size : {3.0f, 1.0f, 2.0f})
		records += WirePayload().str32(particle_record(size, 48)).str();
	s.send(TOCLIENT_SPAWN_PARTICLE_BATCH, WirePayload().str32(particle_batch_zstd(records)));
	for (f32 size : {3.0f, 1.0f, 2.0f}) {
		auto e = s.client->getClientEvent();
		ASSERT_NE(e, nullptr);
		ASSERT_EQ(e->type, ClientEventType::SpawnParticle);
		EXPECT_FLOAT_EQ(e->spawn_particle.parameters->size, size);
		EXPECT_EQ(e->spawn_particle.parameters->pos, v3f(size, 2.0f * size, 0.0f));
		EXPECT_EQ(e->spawn_particle.parameters->texture.string,
				"spark_" + std::to_string((int)size) + ".png");
	}
	EXPECT_EQ(s.client->getClientEvent(), nullptr);

	s.send(TOCLIENT_SPAWN_PARTICLE_BATCH, WirePayload().str32(particle_batch_zstd("")));
	EXPECT_EQ(s.client->getClientEvent(), nullptr);

	// A record cut short ends the batch; what came before it stays queued.
	const std::string whole = WirePayload().str32(particle_record(5.0f, 48)).str();
	const std::string cut = WirePayload().u32v(200).raw("short").str();
	EXPECT_THROW(s.send(TOCLIENT_SPAWN_PARTICLE_BATCH,
						 WirePayload().str32(particle_batch_zstd(whole + cut))),
			SerializationError);
	auto kept = s.client->getClientEvent();
	ASSERT_NE(kept, nullptr);
	EXPECT_FLOAT_EQ(kept->spawn_particle.parameters->size, 5.0f);
	EXPECT_EQ(s.client->getClientEvent(), nullptr);

	s.send(TOCLIENT_SPAWN_PARTICLE, particle_record(4.0f, 48));
	s.send(TOCLIENT_DELETE_PARTICLESPAWNER, WirePayload().u32v(0xfffffffe));
	auto single = s.client->getClientEvent();
	ASSERT_NE(single, nullptr);
	EXPECT_FLOAT_EQ(single->spawn_particle.parameters->size, 4.0f);
	auto deletion = s.client->getClientEvent();
	ASSERT_NE(deletion, nullptr);
	EXPECT_EQ(deletion->type, ClientEventType::DeleteParticleSpawner);
	EXPECT_EQ(deletion->delete_particlespawner.id, 0xfffffffeu);

	// A record cut short pushes nothing.
	EXPECT_THROW(s.send(TOCLIENT_SPAWN_PARTICLE, particle_record(4.0f, 48).substr(0, 20)),
			SerializationError);
	EXPECT_THROW(s.send(TOCLIENT_DELETE_PARTICLESPAWNER, WirePayload().u16v(1)), PacketError);
	EXPECT_EQ(s.client->getClientEvent(), nullptr);
}
