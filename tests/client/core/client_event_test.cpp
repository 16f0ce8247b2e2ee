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

TEST(ClientEvents, OlderSkyMessagePushesFourRecordsInOrder)
{
	struct OldSkyCase
	{
		const char *type;
		bool bodies_visible;
	};
	for (const OldSkyCase &c : {OldSkyCase{"regular", true}, OldSkyCase{"skybox", false},
				 OldSkyCase{"Regular", false}}) {
		SCOPED_TRACE(c.type);
		ParticleEventFixture s;
		s.client->setServerVersions(29, 38);
		WirePayload w;
		w.u32v(0xff102030).str16(c.type).u16v(2).str16("up.png").str16("down.png").u8v(1);
		s.send(TOCLIENT_SET_SKY, w);

		auto sky = s.client->getClientEvent();
		ASSERT_NE(sky, nullptr);
		ASSERT_EQ(sky->type, ClientEventType::SetSky);
		EXPECT_EQ(sky->set_sky->bgcolor.color, 0xff102030u);
		EXPECT_EQ(sky->set_sky->type, c.type);
		EXPECT_EQ(sky->set_sky->textures, (std::vector<std::string>{"up.png", "down.png"}));
		EXPECT_TRUE(sky->set_sky->clouds);
		EXPECT_EQ(sky->set_sky->sky_color.day_sky.color, c.bodies_visible ? 0xff61b5f5u : 0u);
		EXPECT_EQ(sky->set_sky->sky_color.indoors.color, c.bodies_visible ? 0xff646464u : 0u);
		EXPECT_EQ(sky->set_sky->fog_sun_tint.color, c.bodies_visible ? 0xffffffffu : 0u);
		EXPECT_EQ(sky->set_sky->fog_tint_type, c.bodies_visible ? "default" : "");

		auto sun = s.client->getClientEvent();
		ASSERT_NE(sun, nullptr);
		ASSERT_EQ(sun->type, ClientEventType::SetSun);
		EXPECT_EQ(sun->sun_params->visible, c.bodies_visible);
		EXPECT_EQ(sun->sun_params->sunrise_visible, c.bodies_visible);
		EXPECT_EQ(sun->sun_params->texture, "sun.png");
		auto moon = s.client->getClientEvent();
		ASSERT_NE(moon, nullptr);
		ASSERT_EQ(moon->type, ClientEventType::SetMoon);
		EXPECT_EQ(moon->moon_params->visible, c.bodies_visible);
		auto stars = s.client->getClientEvent();
		ASSERT_NE(stars, nullptr);
		ASSERT_EQ(stars->type, ClientEventType::SetStars);
		EXPECT_EQ(stars->star_params->visible, c.bodies_visible);
		EXPECT_EQ(stars->star_params->count, 1000u);
		EXPECT_EQ(stars->star_params->starcolor.color, 0x69ebebffu);
		EXPECT_EQ(s.client->getClientEvent(), nullptr);

		// Cut before the clouds byte: none of the four is queued.
		EXPECT_THROW(s.send(TOCLIENT_SET_SKY, w.str().substr(0, w.str().size() - 1)),
				SerializationError);
		EXPECT_EQ(s.client->getClientEvent(), nullptr);
	}
}

TEST(ClientEvents, SkySunMoonStarsCloudsAndDayNightRatio)
{
	ParticleEventFixture s;
	// A plain sky that ends after the tint type keeps every later default.
	s.send(TOCLIENT_SET_SKY, WirePayload().u32v(0xff000001).str16("plain").u8v(0)
			.u32v(1).u32v(2).str16("custom"));
	auto plain = s.client->getClientEvent();
	ASSERT_NE(plain, nullptr);
	EXPECT_EQ(plain->set_sky->type, "plain");
	EXPECT_EQ(plain->set_sky->fog_tint_type, "custom");
	EXPECT_FLOAT_EQ(plain->set_sky->body_orbit_tilt, -1024.0f);
	EXPECT_EQ(plain->set_sky->fog_distance, -1);
	EXPECT_FLOAT_EQ(plain->set_sky->fog_start, -1.0f);
	EXPECT_EQ(plain->set_sky->fog_color.color, 0u);
	EXPECT_TRUE(plain->set_sky->auto_dim_skybox);
	EXPECT_EQ(plain->set_sky->sky_color.day_sky.color, 0u);

	// A skybox with three faces and every optional field.
	s.send(TOCLIENT_SET_SKY, WirePayload().u32v(0).str16("skybox").u8v(1).u32v(0).u32v(0)
			.str16("default").u16v(3).str16("a").str16("b").str16("c").f32v(30.0f)
			.u16v(200).f32v(0.25f).u32v(0xff445566).u8v(0));
	auto box = s.client->getClientEvent();
	ASSERT_NE(box, nullptr);
	EXPECT_EQ(box->set_sky->textures, (std::vector<std::string>{"a", "b", "c"}));
	EXPECT_FLOAT_EQ(box->set_sky->body_orbit_tilt, 30.0f);
	EXPECT_EQ(box->set_sky->fog_distance, 200);
	EXPECT_FLOAT_EQ(box->set_sky->fog_start, 0.25f);
	EXPECT_EQ(box->set_sky->fog_color.color, 0xff445566u);
	EXPECT_FALSE(box->set_sky->auto_dim_skybox);

	// The fog distance without its start is a short message.
	EXPECT_THROW(s.send(TOCLIENT_SET_SKY, WirePayload().u32v(0).str16("plain").u8v(0).u32v(0)
			.u32v(0).str16("").f32v(1.0f).u16v(5)), PacketError);
	EXPECT_EQ(s.client->getClientEvent(), nullptr);

	s.send(TOCLIENT_SET_STARS, WirePayload().u8v(1).u32v(50).u32v(0xff00ff00).f32v(2.0f));
	auto stars = s.client->getClientEvent();
	ASSERT_NE(stars, nullptr);
	EXPECT_EQ(stars->star_params->count, 50u);
	EXPECT_FLOAT_EQ(stars->star_params->day_opacity, 0.0f);
	EXPECT_EQ(stars->star_params->star_seed, 0u);

	s.send(TOCLIENT_CLOUD_PARAMS, WirePayload().f32v(0.5f).u32v(0xfff0f0f0).u32v(0xff000000)
			.f32v(100.0f).f32v(8.0f).v2(v2f(1.0f, -3.0f)));
	auto clouds = s.client->getClientEvent();
	ASSERT_NE(clouds, nullptr);
	EXPECT_EQ(clouds->type, ClientEventType::CloudParams);
	EXPECT_EQ(clouds->cloud_params.color_shadow, 0xffccccccu);
	EXPECT_FLOAT_EQ(clouds->cloud_params.height, 100.0f);
	EXPECT_FLOAT_EQ(clouds->cloud_params.speed_y, -3.0f);

	for (const auto &[sent, ratio] : std::vector<std::pair<u16, f32>>{{32768, 0.5f}, {0, 0.0f},
				 {65535, 65535.0f / 65536.0f}}) {
		s.send(TOCLIENT_OVERRIDE_DAY_NIGHT_RATIO, WirePayload().u8v(1).u16v(sent));
		auto e = s.client->getClientEvent();
		ASSERT_NE(e, nullptr);
		EXPECT_TRUE(e->override_day_night_ratio.do_override);
		EXPECT_FLOAT_EQ(e->override_day_night_ratio.ratio, ratio);
	}

	s.send(TOCLIENT_SET_SUN, WirePayload().u8v(0).str16("s.png").str16("t.png").str16("r.png")
			.u8v(1).f32v(3.0f));
	s.send(TOCLIENT_SET_MOON, WirePayload().u8v(1).str16("m.png").str16("mt.png").f32v(0.5f));
	auto sun = s.client->getClientEvent();
	ASSERT_NE(sun, nullptr);
	EXPECT_FALSE(sun->sun_params->visible);
	EXPECT_TRUE(sun->sun_params->sunrise_visible);
	EXPECT_EQ(sun->sun_params->sunrise, "r.png");
	auto moon = s.client->getClientEvent();
	ASSERT_NE(moon, nullptr);
	EXPECT_EQ(moon->moon_params->tonemap, "mt.png");
	EXPECT_FLOAT_EQ(moon->moon_params->scale, 0.5f);
	EXPECT_EQ(s.client->getClientEvent(), nullptr);
}

namespace
{

WirePayload hud_add_fields(u32 server_id)
{
	WirePayload w;
	w.u32v(server_id).u8v(HUD_ELEM_STATBAR).v2(v2f(0.5f, 1.0f)).str16("health")
			.v2(v2f(1.0f, 1.0f)).str16("heart.png").u32v(20).u32v(0).u32v(0)
			.v2(v2f(-1.0f, 0.0f)).v2(v2f(10.0f, -20.0f)).v3(v3f(1.0f, 2.0f, 3.0f));
	return w;
}

} // namespace

TEST(ClientEvents, HudElementsAddedChangedAndRemoved)
{
	struct HudAddCase
	{
		const char *what;
		u16 proto;
		std::string payload;
		v2f size;
		s16 z_index;
		const char *text2;
		u32 style;
		bool hideable;
	};
	const HudAddCase adds[] = {
		{"no optional fields", 52, hud_add_fields(1).v2(v2f(3.5f, 4.0f)), {3.5f, 4.0f}, 0, "",
				0, true},
		{"integer size before 52", 51, hud_add_fields(1).s32v(3).s32v(4), {3.0f, 4.0f}, 0, "",
				0, true},
		{"every field, hideable bit clear", 52,
				hud_add_fields(1).v2(v2f(1, 1)).u16v((u16)-5).str16("sub").u32v(2).u8v(2),
				{1.0f, 1.0f}, -5, "sub", 2, false},
		{"hideable bit set among others", 52,
				hud_add_fields(1).v2(v2f(1, 1)).u16v(0).str16("").u32v(0).u8v(3), {1.0f, 1.0f}, 0,
				"", 0, true},
	};
	for (const HudAddCase &c : adds) {
		SCOPED_TRACE(c.what);
		ParticleEventFixture s;
		s.client->setServerVersions(29, c.proto);
		s.send(TOCLIENT_HUDADD, c.payload);
		auto e = s.client->getClientEvent();
		ASSERT_NE(e, nullptr);
		ASSERT_EQ(e->type, ClientEventType::HudAdd);
		EXPECT_EQ(e->hudadd->server_id, 1u);
		EXPECT_EQ(e->hudadd->type, HUD_ELEM_STATBAR);
		EXPECT_EQ(e->hudadd->name, "health");
		EXPECT_EQ(e->hudadd->text, "heart.png");
		EXPECT_EQ(e->hudadd->number, 20u);
		EXPECT_EQ(e->hudadd->offset, v2f(10.0f, -20.0f));
		EXPECT_EQ(e->hudadd->world_pos, v3f(1.0f, 2.0f, 3.0f));
		EXPECT_EQ(e->hudadd->size, c.size);
		EXPECT_EQ(e->hudadd->z_index, c.z_index);
		EXPECT_EQ(e->hudadd->text2, c.text2);
		EXPECT_EQ(e->hudadd->style, c.style);
		EXPECT_EQ(e->hudadd->hideable, c.hideable);
	}

	struct HudChangeCase
	{
		u8 stat;
		std::string value;
		bool pushed;
	};
	const HudChangeCase changes[] = {
		{HUD_STAT_POS, WirePayload().v2(v2f(0.25f, 0.75f)), true},
		{HUD_STAT_TEXT, WirePayload().str16("new text"), true},
		{HUD_STAT_WORLD_POS, WirePayload().v3(v3f(7, 8, 9)), true},
		{HUD_STAT_SIZE, WirePayload().v2(v2f(2.5f, 3.0f)), true},
		{HUD_STAT_HIDEABLE, WirePayload().u32v(5), true},
		{15, WirePayload().u32v(5), false},
		{200, "", false},
	};
	ParticleEventFixture s;
	for (const HudChangeCase &c : changes) {
		SCOPED_TRACE((int)c.stat);
		s.send(TOCLIENT_HUDCHANGE, WirePayload().u32v(9).u8v(c.stat).raw(c.value));
		auto e = s.client->getClientEvent();
		if (!c.pushed) {
			EXPECT_EQ(e, nullptr);
			continue;
		}
		ASSERT_NE(e, nullptr);
		ASSERT_EQ(e->type, ClientEventType::HudChange);
		EXPECT_EQ(e->hudchange->server_id, 9u);
		EXPECT_EQ((int)e->hudchange->stat, (int)c.stat);
		// Exactly one value field carries the change.
		const int carried = (e->hudchange->v2f_value != v2f(0, 0)) +
				!e->hudchange->string_value.empty() + (e->hudchange->u32_value != 0) +
				(e->hudchange->v3f_value != v3f(0, 0, 0));
		EXPECT_EQ(carried, 1);
	}
	s.client->setServerVersions(29, 51);
	s.send(TOCLIENT_HUDCHANGE, WirePayload().u32v(9).u8v(HUD_STAT_SIZE).s32v(3).s32v(4));
	auto size = s.client->getClientEvent();
	ASSERT_NE(size, nullptr);
	EXPECT_EQ(size->hudchange->v2f_value, v2f(3.0f, 4.0f));

	s.send(TOCLIENT_HUDRM, WirePayload().u32v(77));
	auto removal = s.client->getClientEvent();
	ASSERT_NE(removal, nullptr);
	EXPECT_EQ(removal->type, ClientEventType::HudRemove);
	EXPECT_EQ(removal->hudrm.server_id, 77u);

	// Short messages queue nothing.
	EXPECT_THROW(s.send(TOCLIENT_HUDADD, hud_add_fields(1)), PacketError);
	EXPECT_THROW(s.send(TOCLIENT_HUDCHANGE, WirePayload().u32v(9).u8v(HUD_STAT_TEXT)),
			PacketError);
	EXPECT_EQ(s.client->getClientEvent(), nullptr);
}
