// The look a game gives a joining player, against the real program:
// `voxara --server` on our game with a world mod that sets a HUD element,
// HUD flags and hotbar, sky, sun, moon, stars, clouds, the day-night ratio,
// lighting and a particle spawner for every player who joins. The client's
// own handlers take it all; the events it queued and its local player end
// with what the mod set. Only the media announcement (taken as the end of
// the join) is read by a stand-in.
#include <gtest/gtest.h>

#include <thread>

#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/core/client_event.h"
#include "client/core/local_player.h"
#include "net/protocol/toclient.h"
#include "tests/client/core/live_client.h"
#include "tests/client/core/ready_without_media.h"
#include "tests/support/global_settings.h"
#include "tests/support/live_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_gamedef.h"
#include "tests/support/wait.h"
#include "world/objects/hud.h"
#include "world/objects/particles.h"
#include "world/objects/player.h"
#include "world/objects/sky_params.h"

using namespace vxtest;

namespace
{

const char k_look_probe_mod[] = R"(
core.register_on_joinplayer(function(player)
	local name = player:get_player_name()
	player:hud_add({
		type = "text", name = "look_probe", position = {x = 0.25, y = 0.75},
		text = "probe text", number = 0xFF8000, alignment = {x = 1, y = -1},
		offset = {x = 4, y = 8}, size = {x = 2, y = 0}, z_index = 7, style = 1,
	})
	player:hud_set_flags({minimap = false, crosshair = false})
	player:hud_set_hotbar_itemcount(12)
	player:hud_set_hotbar_image("probe_bar.png")
	player:hud_set_hotbar_selected_image("probe_selected.png")
	player:set_sky({base_color = "#102030", type = "plain", clouds = false,
		body_orbit_tilt = 20, fog = {fog_distance = 60, fog_start = 0.25}})
	player:set_sun({visible = false, texture = "probe_sun.png", scale = 2.5})
	player:set_moon({visible = true, texture = "probe_moon.png", scale = 0.5})
	player:set_stars({count = 123, day_opacity = 0.25})
	player:set_clouds({density = 0.75, height = 150, thickness = 8,
		speed = {x = 1, z = -3}})
	player:override_day_night_ratio(0.5)
	player:set_lighting({shadows = {intensity = 0.375}, saturation = 1.5,
		volumetric_light = {strength = 0.25}, bloom = {intensity = 0.125}})
	core.add_particlespawner({amount = 5, time = 0, texture = "probe_spark.png",
		playername = name, glow = 3,
		pos = {min = {x = 1, y = 2, z = 3}, max = {x = 4, y = 5, z = 6}}})
	core.log("action", "look_probe set for " .. name)
end)
)";

// The join is taken as complete once the media are announced.
// The last queued event of a type, or null.
const ClientEvent *last_of(const std::vector<std::unique_ptr<ClientEvent>> &events,
		ClientEventType type)
{
	for (auto it = events.rbegin(); it != events.rend(); ++it)
		if ((*it)->type == type)
			return it->get();
	return nullptr;
}

} // namespace

TEST(ClientHudSkyLive, TheJoiningPlayerGetsWhatTheModSet)
{
	LiveServer server;
	server.addWorldMod("look_probe", k_look_probe_mod);
	ASSERT_TRUE(server.startWorld("mg_name = flat\n"));

	GlobalSettings settings;
	TemporaryUserFolder client_user;
	TestGameDef game(TestGameDef::CLIENT);

	ReadyWithoutMediaCommands commands;
	ClientParts parts;
	parts.command_table = commands.table;
	auto client = std::make_unique<Client>("prober", "probe-pw", game.idef(), game.ndef(),
			std::move(parts));
	client->connect(server.address(), "127.0.0.1");

	// Every event the client queues during the join, in order.
	std::vector<std::unique_ptr<ClientEvent>> events;
	auto step_until = [&](const std::function<bool()> &done) {
		return step_client_until(*client, 0.01f, done, &events);
	};
	// The spawner is the mod's last message.
	ASSERT_TRUE(step_until([&] {
		return client->accessDenied() ||
				last_of(events, ClientEventType::AddParticleSpawner) != nullptr;
	})) << server.logText();
	ASSERT_FALSE(client->accessDenied()) << client->accessDeniedReason();
	EXPECT_TRUE(server.logHolds("look_probe set for prober"));

	const ClientEventHudAdd *hud = nullptr;
	for (const auto &e : events)
		if (e->type == ClientEventType::HudAdd && e->hudadd->name == "look_probe")
			hud = e->hudadd.get();
	ASSERT_NE(hud, nullptr);
	EXPECT_EQ(hud->type, HUD_ELEM_TEXT);
	EXPECT_EQ(hud->position, v2f(0.25f, 0.75f));
	EXPECT_EQ(hud->text, "probe text");
	EXPECT_EQ(hud->number, 0xFF8000u);
	EXPECT_EQ(hud->alignment, v2f(1.0f, -1.0f));
	EXPECT_EQ(hud->offset, v2f(4.0f, 8.0f));
	EXPECT_EQ(hud->size, v2f(2.0f, 0.0f));
	EXPECT_EQ(hud->z_index, 7);
	EXPECT_EQ(hud->style, 1u);

	const ClientEvent *sky = last_of(events, ClientEventType::SetSky);
	ASSERT_NE(sky, nullptr);
	EXPECT_EQ(sky->set_sky->type, "plain");
	EXPECT_EQ(sky->set_sky->bgcolor, video::SColor(0xFF102030));
	EXPECT_FALSE(sky->set_sky->clouds);
	EXPECT_EQ(sky->set_sky->body_orbit_tilt, 20.0f);
	EXPECT_EQ(sky->set_sky->fog_distance, 60);
	EXPECT_EQ(sky->set_sky->fog_start, 0.25f);

	const ClientEvent *sun = last_of(events, ClientEventType::SetSun);
	ASSERT_NE(sun, nullptr);
	EXPECT_FALSE(sun->sun_params->visible);
	EXPECT_EQ(sun->sun_params->texture, "probe_sun.png");
	EXPECT_EQ(sun->sun_params->scale, 2.5f);
	const ClientEvent *moon = last_of(events, ClientEventType::SetMoon);
	ASSERT_NE(moon, nullptr);
	EXPECT_TRUE(moon->moon_params->visible);
	EXPECT_EQ(moon->moon_params->texture, "probe_moon.png");
	EXPECT_EQ(moon->moon_params->scale, 0.5f);
	const ClientEvent *stars = last_of(events, ClientEventType::SetStars);
	ASSERT_NE(stars, nullptr);
	EXPECT_EQ(stars->star_params->count, 123u);
	EXPECT_EQ(stars->star_params->day_opacity, 0.25f);
	const ClientEvent *clouds = last_of(events, ClientEventType::CloudParams);
	ASSERT_NE(clouds, nullptr);
	EXPECT_EQ(clouds->cloud_params.density, 0.75f);
	EXPECT_EQ(clouds->cloud_params.height, 150.0f);
	EXPECT_EQ(clouds->cloud_params.thickness, 8.0f);
	EXPECT_EQ(clouds->cloud_params.speed_x, 1.0f);
	EXPECT_EQ(clouds->cloud_params.speed_y, -3.0f);
	const ClientEvent *ratio = last_of(events, ClientEventType::OverrideDayNightRatio);
	ASSERT_NE(ratio, nullptr);
	EXPECT_TRUE(ratio->override_day_night_ratio.do_override);
	EXPECT_NEAR(ratio->override_day_night_ratio.ratio, 0.5f, 1.0f / 65536);

	// Particles travel in nodes, not world units.
	const ClientEvent *spawner = last_of(events, ClientEventType::AddParticleSpawner);
	const ParticleSpawnerParameters &p = *spawner->add_particlespawner.parameters;
	EXPECT_EQ(p.amount, 5u);
	EXPECT_EQ(p.time, 0.0f);
	EXPECT_EQ(p.texture.string, "probe_spark.png");
	EXPECT_EQ(p.glow, 3u);
	EXPECT_EQ(p.pos.start.min.val, v3f(1, 2, 3));
	EXPECT_EQ(p.pos.start.max.val, v3f(4, 5, 6));

	LocalPlayer &player = *client->getEnv().getLocalPlayer();
	EXPECT_EQ(player.hud_flags & (HUD_FLAG_MINIMAP_VISIBLE | HUD_FLAG_CROSSHAIR_VISIBLE), 0u);
	EXPECT_NE(player.hud_flags & HUD_FLAG_HOTBAR_VISIBLE, 0u);
	EXPECT_EQ(player.hud_hotbar_itemcount, 12);
	EXPECT_EQ(player.hotbar_image, "probe_bar.png");
	EXPECT_EQ(player.hotbar_selected_image, "probe_selected.png");
	const Lighting &lighting = player.getLighting();
	EXPECT_EQ(lighting.shadow_intensity, 0.375f);
	EXPECT_EQ(lighting.saturation, 1.5f);
	EXPECT_EQ(lighting.volumetric_light_strength, 0.25f);
	EXPECT_EQ(lighting.bloom_intensity, 0.125f);

	client->Stop();
	client.reset();
}
