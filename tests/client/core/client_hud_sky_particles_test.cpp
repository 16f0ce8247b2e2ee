// HUD, particle, sky and lighting messages through the client's real
// dispatcher, in payloads written byte for byte by
// tests/tools/toclient_writer.py (particle batches compressed by the `zstd`
// command): the events they queue, the local player state they change, and
// what cut, hostile or non-finite payloads do instead.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "base/system/exceptions.h"
#include "client/core/client.h"
#include "client/core/client_event.h"
#include "client/core/local_player.h"
#include "client/mesh/minimap.h"
#include "net/protocol/toclient.h"
#include "tests/support/client_fixture.h"
#include "tests/support/hex.h"
#include "tests/support/process.h"
#include "world/objects/hud.h"
#include "world/objects/particles.h"
#include "world/objects/player.h"
#include "world/objects/sky_params.h"

using namespace vxtest;
using namespace ParticleParamTypes;

namespace
{

struct WrittenMessage
{
	u16 command = 0;
	u16 proto = 0;
	std::string payload;
};

// The payloads of one case set of the encoder, by case name; each set is
// written once per run.
const std::map<std::string, WrittenMessage> &written_messages(const std::string &set)
{
	static std::map<std::string, std::map<std::string, WrittenMessage>> written_sets;
	auto known = written_sets.find(set);
	if (known != written_sets.end())
		return known->second;
	const ProcessResult r = run_process("/usr/bin/python3",
			{source_dir() + "/tests/tools/toclient_writer.py", set});
	EXPECT_EQ(r.exit_status, 0) << r.err;
	std::map<std::string, WrittenMessage> out;
	std::istringstream is(r.out);
	std::string name, hex;
	WrittenMessage m;
	while (is >> name >> m.command >> m.proto >> hex) {
		m.payload = hex == "-" ? "" : from_hex(hex);
		out[name] = m;
	}
	return written_sets[set] = std::move(out);
}

// A client fed the encoder's messages; each send answers with the kind of
// error the handler left with, or "" when it returned.
class WrittenMessageClient
{
public:
	explicit WrittenMessageClient(const std::string &set) : messages(written_messages(set))
	{
		ClientParts parts;
		parts.command_table = toClientCommandTable;
		client = f.makeClient(std::move(parts));
		client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
	}

	std::string send(const std::string &name)
	{
		if (!messages.count(name)) {
			ADD_FAILURE() << "no case " << name;
			return "missing";
		}
		const WrittenMessage &m = messages.at(name);
		client->setServerVersions(29, m.proto);
		std::string raw = {(char)(m.command >> 8), (char)m.command};
		raw += m.payload;
		NetworkPacket pkt;
		pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), PEER_ID_SERVER);
		try {
			client->ProcessData(&pkt);
		} catch (const PacketError &e) {
			last_error = e.what();
			return "PacketError";
		} catch (const SerializationError &e) {
			last_error = e.what();
			return "SerializationError";
		}
		return "";
	}

	std::vector<std::unique_ptr<ClientEvent>> events()
	{
		std::vector<std::unique_ptr<ClientEvent>> out;
		while (auto e = client->getClientEvent())
			out.push_back(std::move(e));
		return out;
	}

	LocalPlayer &player() { return *client->getEnv().getLocalPlayer(); }

	std::map<std::string, WrittenMessage> messages;
	ClientFixture f;
	std::unique_ptr<Client> client;
	std::string last_error;
};

} // namespace

TEST(ClientHudHandlers, AddsCarryTheirFieldsAndDefaults)
{
	WrittenMessageClient c("hud");
	struct HudAddCase
	{
		const char *name;
		u8 type;
		v2f position;
		v2f size;
		s16 z_index;
		const char *text2;
		u32 style;
		bool hideable;
		size_t name_size;
	};
	const HudAddCase cases[] = {
		{"add_plain", 2, {0.5f, 1.0f}, {24, 24}, 0, "", 0, true, 6},
		// Only bit 0 of the last byte counts.
		{"add_hideable_byte_2", 2, {0.5f, 1.0f}, {24, 24}, -3, "half.png", 5, false, 6},
		{"add_hideable_byte_3", 2, {0.5f, 1.0f}, {24, 24}, 4, "", 0, true, 6},
		{"add_integer_size", 2, {0.5f, 1.0f}, {3, 4}, 0, "", 0, true, 6},
		{"add_z_index_only", 2, {0.5f, 1.0f}, {24, 24}, -300, "", 0, true, 6},
		// Carried as sent: the HUD leaves out kinds it does not draw.
		{"add_unknown_type", 200, {0.5f, 1.0f}, {24, 24}, 0, "", 0, true, 6},
		{"add_long_name", 2, {0.5f, 1.0f}, {24, 24}, 0, "", 0, true, 65535},
		// The numbers that are none keep the element's zeros.
		{"add_not_finite", 2, {0.0f, 0.0f}, {0, 0}, 0, "", 0, true, 6},
	};
	for (const HudAddCase &hc : cases) {
		SCOPED_TRACE(hc.name);
		EXPECT_EQ(c.send(hc.name), "");
		auto events = c.events();
		ASSERT_EQ(events.size(), 1u);
		ASSERT_EQ(events[0]->type, ClientEventType::HudAdd);
		const ClientEventHudAdd &e = *events[0]->hudadd;
		EXPECT_EQ(e.server_id, 7u);
		EXPECT_EQ(e.type, hc.type);
		EXPECT_EQ(e.position, hc.position);
		EXPECT_EQ(e.name.size(), hc.name_size);
		EXPECT_EQ(e.scale, v2f(2.0f, 3.0f));
		EXPECT_EQ(e.text, "heart.png");
		EXPECT_EQ(e.number, 20u);
		EXPECT_EQ(e.item, 4u);
		EXPECT_EQ(e.direction, 1u);
		EXPECT_EQ(e.alignment, v2f(1.0f, 0.0f));
		EXPECT_EQ(e.offset, v2f(-10.0f, 5.0f));
		EXPECT_EQ(e.world_pos, v3f(1.0f, 2.0f, 3.0f));
		EXPECT_EQ(e.size, hc.size);
		EXPECT_EQ(e.z_index, hc.z_index);
		EXPECT_EQ(e.text2, hc.text2);
		EXPECT_EQ(e.style, hc.style);
		EXPECT_EQ(e.hideable, hc.hideable);
	}

	for (const char *cut : {"add_cut", "add_name_past_payload", "remove_cut"}) {
		SCOPED_TRACE(cut);
		EXPECT_EQ(c.send(cut), "PacketError");
		EXPECT_TRUE(c.events().empty());
	}
	EXPECT_EQ(c.send("remove"), "");
	auto removed = c.events();
	ASSERT_EQ(removed.size(), 1u);
	EXPECT_EQ(removed[0]->type, ClientEventType::HudRemove);
	EXPECT_EQ(removed[0]->hudrm.server_id, 77u);
}

TEST(ClientHudHandlers, ChangesCarryTheValueOfTheirStat)
{
	WrittenMessageClient c("hud");
	struct HudChangeCase
	{
		const char *name;
		// "" when nothing is queued.
		const char *error;
		bool queued;
		HudElementStat stat;
		v2f v2f_value;
		std::string string_value;
		u32 u32_value;
		v3f v3f_value;
	};
	const HudChangeCase cases[] = {
		{"change_pos", "", true, HUD_STAT_POS, {0.25f, 0.75f}, "", 0, {}},
		{"change_text", "", true, HUD_STAT_TEXT, {}, "new", 0, {}},
		{"change_world_pos", "", true, HUD_STAT_WORLD_POS, {}, "", 0, {7, 8, 9}},
		{"change_size_float", "", true, HUD_STAT_SIZE, {2.5f, 3.0f}, "", 0, {}},
		{"change_size_integer", "", true, HUD_STAT_SIZE, {3.0f, 4.0f}, "", 0, {}},
		{"change_z_index", "", true, HUD_STAT_Z_INDEX, {}, "", 0x1fffe, {}},
		{"change_hideable_5", "", true, HUD_STAT_HIDEABLE, {}, "", 5, {}},
		// Stats past the known ones, and numbers that are none: dropped.
		{"change_stat_15", "", false, HUD_STAT_POS, {}, "", 0, {}},
		{"change_stat_255", "", false, HUD_STAT_POS, {}, "", 0, {}},
		{"change_nan_scale", "", false, HUD_STAT_POS, {}, "", 0, {}},
		{"change_inf_world_pos", "", false, HUD_STAT_POS, {}, "", 0, {}},
		{"change_text_cut", "PacketError", false, HUD_STAT_POS, {}, "", 0, {}},
	};
	for (const HudChangeCase &hc : cases) {
		SCOPED_TRACE(hc.name);
		EXPECT_EQ(c.send(hc.name), hc.error);
		auto events = c.events();
		ASSERT_EQ(events.size(), hc.queued ? 1u : 0u);
		if (!hc.queued)
			continue;
		const ClientEventHudChange &e = *events[0]->hudchange;
		EXPECT_EQ(e.server_id, 9u);
		EXPECT_EQ(e.stat, hc.stat);
		EXPECT_EQ(e.v2f_value, hc.v2f_value);
		EXPECT_EQ(e.string_value, hc.string_value);
		EXPECT_EQ(e.u32_value, hc.u32_value);
		EXPECT_EQ(e.v3f_value, hc.v3f_value);
	}
}

TEST(ClientHudHandlers, FlagsAreMaskedAndAWithdrawnRadarIsLeft)
{
	WrittenMessageClient c("hud");
	EXPECT_EQ(c.send("flags_all_set"), "");
	EXPECT_EQ(c.player().hud_flags, 0x47u);
	EXPECT_EQ(c.send("flags_masked"), "");
	EXPECT_EQ(c.player().hud_flags, 0x27u);
	EXPECT_EQ(c.send("flags_cut"), "PacketError");
	EXPECT_EQ(c.player().hud_flags, 0x27u);
	EXPECT_TRUE(c.events().empty());

	// A surface mode first, then two radar modes.
	Minimap *minimap = c.client->getMinimap();
	ASSERT_NE(minimap, nullptr);
	struct RadarCase
	{
		const char *what;
		size_t shown;
		size_t after;
	};
	const RadarCase cases[] = {
		{"the second radar mode gives way to the first mode", 2, 0},
		{"the first radar mode goes past the second", 1, 0},
		{"a surface mode stays", 0, 0},
	};
	for (const RadarCase &rc : cases) {
		SCOPED_TRACE(rc.what);
		minimap->clearModes();
		minimap->addMode(MINIMAP_TYPE_SURFACE, 256);
		minimap->addMode(MINIMAP_TYPE_RADAR, 128);
		minimap->addMode(MINIMAP_TYPE_RADAR, 64);
		minimap->setModeIndex(rc.shown);
		c.player().hud_flags |= HUD_FLAG_MINIMAP_RADAR_VISIBLE;
		EXPECT_EQ(c.send("flags_radar_off"), "");
		EXPECT_EQ(c.player().hud_flags & HUD_FLAG_MINIMAP_RADAR_VISIBLE, 0u);
		EXPECT_EQ(minimap->getModeIndex(), rc.after);
	}

	// A radar after a surface mode at index 1 goes on to the next surface.
	minimap->clearModes();
	minimap->addMode(MINIMAP_TYPE_OFF);
	minimap->addMode(MINIMAP_TYPE_RADAR, 128);
	minimap->addMode(MINIMAP_TYPE_SURFACE, 64);
	minimap->setModeIndex(1);
	c.player().hud_flags |= HUD_FLAG_MINIMAP_RADAR_VISIBLE;
	EXPECT_EQ(c.send("flags_radar_off"), "");
	EXPECT_EQ(minimap->getModeIndex(), 2u);
	// Clearing a bit that was already clear moves nothing.
	minimap->setModeIndex(1);
	EXPECT_EQ(c.send("flags_radar_off"), "");
	EXPECT_EQ(minimap->getModeIndex(), 1u);

	// With no list at all the handler cannot move and must not spin.
	minimap->clearModes();
	c.player().hud_flags |= HUD_FLAG_MINIMAP_RADAR_VISIBLE;
	EXPECT_EQ(c.send("flags_radar_off"), "");
}

TEST(ClientHudHandlers, HotbarCountsInRangeAndImagesAreStored)
{
	WrittenMessageClient c("hud");
	struct HotbarCase
	{
		const char *name;
		s32 count_after;
	};
	c.player().hud_hotbar_itemcount = 8;
	const HotbarCase cases[] = {
		{"hotbar_0", 8},
		{"hotbar_32", 32},
		{"hotbar_33", 32},
		{"hotbar_negative", 32},
		{"hotbar_3_bytes", 32},
		{"param_unknown", 32},
	};
	for (const HotbarCase &hc : cases) {
		SCOPED_TRACE(hc.name);
		EXPECT_EQ(c.send(hc.name), "");
		EXPECT_EQ(c.player().hud_hotbar_itemcount, hc.count_after);
	}
	EXPECT_EQ(c.send("hotbar_image"), "");
	EXPECT_EQ(c.send("hotbar_selected_image"), "");
	EXPECT_EQ(c.player().hotbar_image, "bar.png");
	EXPECT_EQ(c.player().hotbar_selected_image, "sel.png");
	EXPECT_EQ(c.send("param_cut"), "PacketError");
	EXPECT_EQ(c.player().hotbar_image, "bar.png");
	EXPECT_TRUE(c.events().empty());
}

namespace
{

// The one spawner event a message queued, or a failure.
std::unique_ptr<ClientEvent> only_spawner(WrittenMessageClient &c)
{
	auto events = c.events();
	if (events.size() != 1 || events[0]->type != ClientEventType::AddParticleSpawner) {
		ADD_FAILURE() << events.size() << " events instead of one spawner";
		return nullptr;
	}
	return std::move(events[0]);
}

} // namespace

TEST(ClientParticleHandlers, SpawnersInTheCurrentLayout)
{
	WrittenMessageClient c("particles");
	struct AttractorCase
	{
		const char *name;
		AttractorKind kind;
		bool has_direction;
	};
	const AttractorCase cases[] = {
		{"spawner_point", AttractorKind::point, false},
		{"spawner_line", AttractorKind::line, true},
		{"spawner_plane", AttractorKind::plane, true},
	};
	for (const AttractorCase &ac : cases) {
		SCOPED_TRACE(ac.name);
		EXPECT_EQ(c.send(ac.name), "");
		auto e = only_spawner(c);
		ASSERT_NE(e, nullptr);
		const ParticleSpawnerParameters &p = *e->add_particlespawner.parameters;
		EXPECT_EQ(e->add_particlespawner.id, 4000000000u);
		EXPECT_EQ(e->add_particlespawner.attached_id, 33u);
		EXPECT_EQ(p.amount, 12u);
		EXPECT_FLOAT_EQ(p.time, 5.0f);
		EXPECT_EQ(p.pos.style, TweenStyle::pulse);
		EXPECT_EQ(p.pos.reps, 3u);
		EXPECT_FLOAT_EQ(p.pos.beginning, 0.25f);
		EXPECT_EQ(p.pos.start.min.val, v3f(-1, 0, -1));
		EXPECT_EQ(p.pos.start.max.val, v3f(1, 2, 1));
		EXPECT_FLOAT_EQ(p.pos.start.bias, 0.5f);
		EXPECT_EQ(p.pos.end.min.val, v3f(1, 2, 1));
		EXPECT_FLOAT_EQ(p.pos.end.bias, -0.5f);
		EXPECT_FLOAT_EQ(p.exptime.end.max.val, 4.0f);
		EXPECT_TRUE(p.collisiondetection);
		EXPECT_EQ(p.texture.string, "spark.png");
		EXPECT_TRUE(p.vertical);
		EXPECT_FALSE(p.collision_removal);
		EXPECT_EQ(p.animation.type, TAT_SHEET_2D);
		EXPECT_EQ(p.glow, 9u);
		EXPECT_TRUE(p.object_collision);
		EXPECT_EQ(p.node.getParam2(), 3u);
		EXPECT_EQ(p.node_tile, 2u);
		EXPECT_EQ(p.texture.blendmode, BlendMode::add);
		EXPECT_FLOAT_EQ(p.texture.alpha.end.val, 0.5f);
		EXPECT_EQ(p.drag.start.max.val, v3f(1, 1, 1));
		EXPECT_EQ(p.jitter.start.max.val, v3f(0.5f, 0, 0));
		EXPECT_FLOAT_EQ(p.bounce.start.max.val, 0.2f);
		EXPECT_EQ(p.attractor_kind, ac.kind);
		EXPECT_FLOAT_EQ(p.attractor_strength.start.min.val, 2.0f);
		EXPECT_EQ(p.attractor_origin.end.val, v3f(5, 6, 8));
		EXPECT_EQ(p.attractor_origin_attached, 21u);
		// Only bit 0 of the byte counts.
		EXPECT_FALSE(p.attractor_die_on_contact);
		EXPECT_EQ(p.attractor_direction.end.val,
				ac.has_direction ? v3f(1, 0, 0) : v3f(0, 0, 0));
		EXPECT_EQ(p.attractor_direction_attached, ac.has_direction ? 22u : 0u);
		EXPECT_EQ(p.radius.start.min.val, v3f(1, 1, 1));
		ASSERT_EQ(p.texpool.size(), 2u);
		EXPECT_EQ(p.texpool[0].string, "a.png");
		EXPECT_EQ(p.texpool[1].string, "b.png");
		EXPECT_EQ(p.texpool[1].blendmode, BlendMode::clip);
		EXPECT_TRUE(p.texpool[1].animated);
		EXPECT_EQ(p.texpool[1].animation.type, TAT_SHEET_2D);
	}

	// Time 0 is a spawner that runs until it is deleted.
	EXPECT_EQ(c.send("spawner_time_forever"), "");
	auto forever = only_spawner(c);
	ASSERT_NE(forever, nullptr);
	EXPECT_EQ(forever->add_particlespawner.parameters->time, 0.0f);
	EXPECT_EQ(forever->add_particlespawner.parameters->attractor_kind, AttractorKind::none);

	// A current server may stop after object_collision: the rest keep
	// their defaults, the end ranges their own.
	EXPECT_EQ(c.send("spawner_ends_after_object_collision"), "");
	auto short_one = only_spawner(c);
	ASSERT_NE(short_one, nullptr);
	const ParticleSpawnerParameters &s = *short_one->add_particlespawner.parameters;
	EXPECT_EQ(s.pos.end.min.val, v3f(1, 2, 1));
	EXPECT_EQ(s.node.getContent(), CONTENT_IGNORE);
	EXPECT_TRUE(s.texpool.empty());
}

TEST(ClientParticleHandlers, SpawnersInTheOlderLayout)
{
	WrittenMessageClient c("particles");
	EXPECT_EQ(c.send("legacy_ends_after_object_collision"), "");
	auto short_one = only_spawner(c);
	ASSERT_NE(short_one, nullptr);
	const ParticleSpawnerParameters &s = *short_one->add_particlespawner.parameters;
	EXPECT_EQ(s.pos.start.min.val, v3f(-1, 0, -1));
	EXPECT_EQ(s.pos.start.max.val, v3f(1, 2, 1));
	EXPECT_TRUE(s.pos.end == s.pos.start);
	EXPECT_TRUE(s.vel.end == s.vel.start);
	EXPECT_TRUE(s.acc.end == s.acc.start);
	EXPECT_TRUE(s.exptime.end == s.exptime.start);
	EXPECT_TRUE(s.size.end == s.size.start);
	EXPECT_FLOAT_EQ(s.size.start.max.val, 1.5f);
	EXPECT_EQ(short_one->add_particlespawner.id, 4000000000u);

	EXPECT_EQ(c.send("legacy_whole"), "");
	auto whole = only_spawner(c);
	ASSERT_NE(whole, nullptr);
	const ParticleSpawnerParameters &w = *whole->add_particlespawner.parameters;
	EXPECT_FLOAT_EQ(w.pos.start.bias, 0.1f);
	EXPECT_FLOAT_EQ(w.size.start.bias, 0.5f);
	EXPECT_EQ(w.pos.end.min.val, v3f(9, 9, 9));
	EXPECT_FLOAT_EQ(w.pos.end.bias, -0.1f);
	EXPECT_FLOAT_EQ(w.size.end.max.val, 5.5f);
	EXPECT_EQ(w.node.getParam2(), 3u);
	EXPECT_EQ(w.texture.blendmode, BlendMode::add);
	EXPECT_FLOAT_EQ(w.bounce.start.min.val, 0.1f);
}

TEST(ClientParticleHandlers, BadSpawnersQueueNothing)
{
	WrittenMessageClient c("particles");
	struct BadSpawnerCase
	{
		const char *name;
		const char *error;
		const char *message;
	};
	const BadSpawnerCase cases[] = {
		{"spawner_time_negative", "PacketError", "particle spawner time < 0"},
		// Neither would ever end; refused like a negative time.
		{"spawner_time_nan", "PacketError", "particle spawner time < 0"},
		{"spawner_time_infinite", "PacketError", "particle spawner time < 0"},
		{"spawner_cut", "SerializationError", ""},
		{"spawner_cut_in_head", "SerializationError", ""},
		{"spawner_blend_5", "SerializationError", "invalid blend mode"},
		// 65535 textures announced, two there: read one by one until the
		// bytes end, never made room for at once.
		{"spawner_pool_65535", "SerializationError", ""},
	};
	for (const BadSpawnerCase &bc : cases) {
		SCOPED_TRACE(bc.name);
		EXPECT_EQ(c.send(bc.name), bc.error);
		// The dispatcher adds where the error came from.
		EXPECT_EQ(c.last_error.rfind(bc.message, 0), 0u) << c.last_error;
		EXPECT_TRUE(c.events().empty());
	}

	// Positions that are no numbers keep the record's defaults.
	EXPECT_EQ(c.send("spawner_nan_pos"), "");
	auto e = only_spawner(c);
	ASSERT_NE(e, nullptr);
	const ParticleSpawnerParameters &p = *e->add_particlespawner.parameters;
	EXPECT_EQ(p.pos.start.min.val, v3f(0, 0, 0));
	EXPECT_EQ(p.pos.start.max.val, v3f(1, 1, 1));
	EXPECT_EQ(p.pos.end.max.val, v3f(0, 1, 1));
}

TEST(ClientParticleHandlers, BatchesQueueOneEventPerParticleInOrder)
{
	WrittenMessageClient c("particles");
	EXPECT_EQ(c.send("batch_three"), "");
	auto events = c.events();
	ASSERT_EQ(events.size(), 3u);
	const f32 sizes[] = {3.0f, 1.0f, 2.0f};
	for (size_t i = 0; i < 3; i++) {
		ASSERT_EQ(events[i]->type, ClientEventType::SpawnParticle);
		const ParticleParameters &p = *events[i]->spawn_particle.parameters;
		EXPECT_FLOAT_EQ(p.size, sizes[i]);
		EXPECT_EQ(p.pos, v3f(sizes[i], 2 * sizes[i], 0));
		EXPECT_EQ(p.texture.string, "spark_" + std::to_string((int)sizes[i]) + ".png");
		EXPECT_FLOAT_EQ(p.texture.alpha.end.val, 0.5f);
	}
	EXPECT_EQ(c.send("batch_empty"), "");
	EXPECT_TRUE(c.events().empty());

	struct BadBatchCase
	{
		const char *name;
		const char *error;
		size_t kept;
	};
	const BadBatchCase cases[] = {
		{"batch_frame_cut", "SerializationError", 0},
		{"batch_not_zstd", "SerializationError", 0},
		// 65 MiB of zeros stop at the 64 MiB limit: refused, the session
		// goes on.
		{"batch_bomb", "", 0},
		// What came before the short record stays queued.
		{"batch_declares_more", "SerializationError", 1},
		{"batch_length_past_payload", "PacketError", 0},
	};
	for (const BadBatchCase &bc : cases) {
		SCOPED_TRACE(bc.name);
		EXPECT_EQ(c.send(bc.name), bc.error);
		EXPECT_EQ(c.events().size(), bc.kept);
	}

	EXPECT_EQ(c.send("particle_not_finite"), "");
	events = c.events();
	ASSERT_EQ(events.size(), 1u);
	const ParticleParameters &p = *events[0]->spawn_particle.parameters;
	EXPECT_EQ(p.pos, v3f(0, 1, 2));
	EXPECT_EQ(p.size, ParticleParameters().size);
	EXPECT_EQ(p.texture.string, "nan.png");

	EXPECT_EQ(c.send("delete_spawner"), "");
	events = c.events();
	ASSERT_EQ(events.size(), 1u);
	EXPECT_EQ(events[0]->delete_particlespawner.id, 0xfffffffeu);
}

namespace
{

std::unique_ptr<SkyboxParams> only_sky(WrittenMessageClient &c)
{
	auto events = c.events();
	if (events.size() != 1 || events[0]->type != ClientEventType::SetSky) {
		ADD_FAILURE() << events.size() << " events instead of one sky";
		return nullptr;
	}
	return std::move(events[0]->set_sky);
}

} // namespace

TEST(ClientSkyHandlers, SkiesOfTheCurrentLayout)
{
	WrittenMessageClient c("sky");
	EXPECT_EQ(c.send("sky_plain_bare"), "");
	auto plain = only_sky(c);
	ASSERT_NE(plain, nullptr);
	EXPECT_EQ(plain->bgcolor, video::SColor(0xff102030));
	EXPECT_EQ(plain->type, "plain");
	EXPECT_TRUE(plain->clouds);
	EXPECT_EQ(plain->fog_sun_tint, video::SColor(0xff111111));
	EXPECT_EQ(plain->fog_moon_tint, video::SColor(0xff222222));
	EXPECT_EQ(plain->fog_tint_type, "custom");
	EXPECT_EQ(plain->body_orbit_tilt, -1024.0f);
	EXPECT_EQ(plain->fog_distance, -1);
	EXPECT_EQ(plain->fog_start, -1.0f);
	EXPECT_EQ(plain->fog_color, video::SColor(0));
	EXPECT_TRUE(plain->auto_dim_skybox);
	EXPECT_EQ(plain->sky_color.day_sky, video::SColor(0));

	EXPECT_EQ(c.send("sky_fog_distance_only"), "PacketError");
	EXPECT_TRUE(c.events().empty());

	EXPECT_EQ(c.send("sky_fog_whole"), "");
	auto fog = only_sky(c);
	ASSERT_NE(fog, nullptr);
	EXPECT_EQ(fog->body_orbit_tilt, 12.5f);
	EXPECT_EQ(fog->fog_distance, 80);
	EXPECT_EQ(fog->fog_start, 0.25f);
	EXPECT_EQ(fog->fog_color, video::SColor(0xff445566));
	EXPECT_FALSE(fog->auto_dim_skybox);

	EXPECT_EQ(c.send("sky_skybox_three"), "");
	auto skybox = only_sky(c);
	ASSERT_NE(skybox, nullptr);
	EXPECT_EQ(skybox->textures, (std::vector<std::string>{"a.png", "b.png", "c.png"}));
	EXPECT_EQ(c.send("sky_skybox_count_65535"), "PacketError");
	EXPECT_TRUE(c.events().empty());

	EXPECT_EQ(c.send("sky_regular"), "");
	auto regular = only_sky(c);
	ASSERT_NE(regular, nullptr);
	EXPECT_EQ(regular->sky_color.day_sky, video::SColor(0xff000001));
	EXPECT_EQ(regular->sky_color.indoors, video::SColor(0xff000007));
	// Compared byte for byte: no colours are read; the bytes they would
	// have been are taken for the optional fields after them.
	EXPECT_EQ(c.send("sky_regular_capital"), "");
	auto capital = only_sky(c);
	ASSERT_NE(capital, nullptr);
	EXPECT_EQ(capital->type, "Regular");
	EXPECT_EQ(capital->sky_color.day_sky, video::SColor(0));
	EXPECT_EQ(capital->fog_distance, (s16)0xff00);
	EXPECT_EQ(c.send("sky_unknown_type"), "");
	auto unknown = only_sky(c);
	ASSERT_NE(unknown, nullptr);
	EXPECT_EQ(unknown->type, "nebula");

	EXPECT_EQ(c.send("sky_tilt_nan"), "");
	auto tilt = only_sky(c);
	ASSERT_NE(tilt, nullptr);
	EXPECT_EQ(tilt->body_orbit_tilt, -1024.0f);
	EXPECT_EQ(tilt->fog_distance, 80);
	EXPECT_EQ(tilt->fog_start, -1.0f);

	EXPECT_EQ(c.send("sky_cut"), "PacketError");
	EXPECT_TRUE(c.events().empty());
}

TEST(ClientSkyHandlers, OlderSkiesBecomeFourRecords)
{
	WrittenMessageClient c("sky");
	struct OldSkyTableCase
	{
		const char *name;
		bool bodies;
		size_t textures;
	};
	for (const OldSkyTableCase &oc :
			{OldSkyTableCase{"old_regular", true, 0}, OldSkyTableCase{"old_skybox", false, 6}}) {
		SCOPED_TRACE(oc.name);
		EXPECT_EQ(c.send(oc.name), "");
		auto events = c.events();
		ASSERT_EQ(events.size(), 4u);
		EXPECT_EQ(events[0]->type, ClientEventType::SetSky);
		EXPECT_EQ(events[1]->type, ClientEventType::SetSun);
		EXPECT_EQ(events[2]->type, ClientEventType::SetMoon);
		EXPECT_EQ(events[3]->type, ClientEventType::SetStars);
		const SkyboxParams &sky = *events[0]->set_sky;
		EXPECT_EQ(sky.bgcolor, video::SColor(0xff405060));
		EXPECT_EQ(sky.textures.size(), oc.textures);
		EXPECT_EQ(sky.sky_color.day_sky, video::SColor(oc.bodies ? 0xff61b5f5 : 0));
		EXPECT_EQ(sky.fog_tint_type, oc.bodies ? "default" : "");
		EXPECT_EQ(events[1]->sun_params->visible, oc.bodies);
		EXPECT_EQ(events[1]->sun_params->sunrise_visible, oc.bodies);
		EXPECT_EQ(events[1]->sun_params->texture, "sun.png");
		EXPECT_EQ(events[2]->moon_params->visible, oc.bodies);
		EXPECT_EQ(events[3]->star_params->visible, oc.bodies);
		EXPECT_EQ(events[3]->star_params->count, 1000u);
	}
	for (const char *bad : {"old_cut", "old_count_65535"}) {
		SCOPED_TRACE(bad);
		EXPECT_EQ(c.send(bad), "SerializationError");
		EXPECT_TRUE(c.events().empty());
	}
}

TEST(ClientSkyHandlers, BodiesCloudsAndTheDayNightRatio)
{
	WrittenMessageClient c("sky");
	EXPECT_EQ(c.send("sun"), "");
	EXPECT_EQ(c.send("sun_scale_nan"), "");
	EXPECT_EQ(c.send("moon"), "");
	EXPECT_EQ(c.send("moon_cut"), "PacketError");
	EXPECT_EQ(c.send("stars_bare"), "");
	EXPECT_EQ(c.send("stars_whole"), "");
	auto events = c.events();
	ASSERT_EQ(events.size(), 5u);
	EXPECT_FALSE(events[0]->sun_params->visible);
	EXPECT_EQ(events[0]->sun_params->sunrise, "r.png");
	EXPECT_EQ(events[0]->sun_params->scale, 2.5f);
	EXPECT_EQ(events[1]->sun_params->scale, 1.0f);
	EXPECT_EQ(events[2]->moon_params->tonemap, "mt.png");
	EXPECT_EQ(events[2]->moon_params->scale, 0.5f);
	const StarParams &bare = *events[3]->star_params;
	EXPECT_EQ(bare.count, 50u);
	EXPECT_EQ(bare.starcolor, video::SColor(0xff00ff00));
	EXPECT_EQ(bare.day_opacity, 0.0f);
	EXPECT_EQ(bare.star_seed, 0u);
	EXPECT_EQ(events[4]->star_params->day_opacity, 0.75f);
	EXPECT_EQ(events[4]->star_params->star_seed, 1ull << 40);

	EXPECT_EQ(c.send("clouds_bare"), "");
	EXPECT_EQ(c.send("clouds_shadow"), "");
	EXPECT_EQ(c.send("clouds_not_finite"), "");
	events = c.events();
	ASSERT_EQ(events.size(), 3u);
	EXPECT_EQ(events[0]->cloud_params.density, 0.5f);
	EXPECT_EQ(events[0]->cloud_params.color_bright, 0xfff0f0f0u);
	EXPECT_EQ(events[0]->cloud_params.height, 150.0f);
	EXPECT_EQ(events[0]->cloud_params.thickness, 20.0f);
	EXPECT_EQ(events[0]->cloud_params.speed_y, -3.0f);
	EXPECT_EQ(events[0]->cloud_params.color_shadow, 0xffccccccu);
	EXPECT_EQ(events[1]->cloud_params.color_shadow, 0xff123456u);
	const CloudParams cloud_defaults;
	EXPECT_EQ(events[2]->cloud_params.density, cloud_defaults.density);
	EXPECT_EQ(events[2]->cloud_params.height, cloud_defaults.height);
	EXPECT_EQ(events[2]->cloud_params.thickness, 20.0f);
	EXPECT_EQ(events[2]->cloud_params.speed_x, cloud_defaults.speed.X);

	EXPECT_EQ(c.send("ratio_half"), "");
	EXPECT_EQ(c.send("ratio_top"), "");
	EXPECT_EQ(c.send("ratio_off"), "");
	events = c.events();
	ASSERT_EQ(events.size(), 3u);
	EXPECT_TRUE(events[0]->override_day_night_ratio.do_override);
	EXPECT_EQ(events[0]->override_day_night_ratio.ratio, 0.5f);
	EXPECT_LT(events[1]->override_day_night_ratio.ratio, 1.0f);
	EXPECT_GT(events[1]->override_day_night_ratio.ratio, 0.9999f);
	EXPECT_FALSE(events[2]->override_day_night_ratio.do_override);
}

TEST(ClientSkyHandlers, LightingChangesWhatTheMessageHolds)
{
	WrittenMessageClient c("sky");
	const Lighting defaults;
	Lighting &l = c.player().getLighting();

	EXPECT_EQ(c.send("lighting_intensity"), "");
	EXPECT_EQ(l.shadow_intensity, 0.4f);
	EXPECT_EQ(l.saturation, defaults.saturation);
	EXPECT_EQ(l.ao_gamma, defaults.ao_gamma);

	EXPECT_EQ(c.send("lighting_whole"), "");
	EXPECT_EQ(l.shadow_intensity, 0.3f);
	EXPECT_EQ(l.saturation, 1.2f);
	EXPECT_EQ(l.exposure.luminance_min, -2.0f);
	EXPECT_EQ(l.exposure.center_weight_power, 2.0f);
	EXPECT_EQ(l.volumetric_light_strength, 0.6f);
	EXPECT_EQ(l.shadow_tint, video::SColor(0xff203040));
	EXPECT_EQ(l.bloom_intensity, 0.1f);
	EXPECT_EQ(l.bloom_radius, 2.0f);
	EXPECT_EQ(l.shadow_direction, v3f(0.0f, -1.0f, 0.5f));
	EXPECT_TRUE(l.has_light_curve);
	EXPECT_EQ(l.light_curve[0], 100);
	EXPECT_EQ(l.light_curve[15], 115);
	EXPECT_EQ(l.ao_gamma, 2.2f);

	// A curve flag of 0 keeps the curve, marked absent; without ao_gamma
	// after it the message is short, and what came before stays applied.
	EXPECT_EQ(c.send("lighting_curve_off_then_nothing"), "PacketError");
	EXPECT_EQ(l.shadow_intensity, 0.5f);
	EXPECT_FALSE(l.has_light_curve);
	EXPECT_EQ(l.light_curve[15], 115);
	EXPECT_EQ(l.ao_gamma, 2.2f);
	EXPECT_EQ(c.send("lighting_curve_off"), "");
	EXPECT_EQ(l.ao_gamma, 1.7f);

	EXPECT_EQ(c.send("lighting_nan"), "PacketError");
	EXPECT_EQ(l.shadow_intensity, 0.5f);
	EXPECT_EQ(l.saturation, 1.0f);
	EXPECT_EQ(c.send("lighting_empty"), "PacketError");
	EXPECT_TRUE(c.events().empty());
}
