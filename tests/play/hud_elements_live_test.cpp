// The HUD elements of a server mod against the real program: `voxara
// --server` on our game with a world mod that adds an image, a text, a stat
// bar, a waypoint and a hotbar for the joining player. They arrive through
// the client's own HUD message handler and are drawn on the recording null driver;
// the frame must be the one the same elements draw when made by hand (whose
// rectangles the element table checks), in the mod's order, with the image
// and text where the drawing rules put them. Damage is off, so the built-in
// health and breath bars stay away. Only the media announcement (taken as
// the end of the join) is read by a stand-in. Added and removed elements
// go through the game's own handler rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "base/encoding/png.h"
#include "base/system/filesys.h"
#include "client/core/client.h"
#include "client/core/client_event.h"
#include "client/core/local_player.h"
#include "client/game/hud.h"
#include "client/textures/texture_source.h"
#include "play/game_hud_sky.h"
#include "tests/client/core/ready_without_media.h"
#include "tests/client/game/hud_recording_driver.h"
#include "tests/client/textures/item_mesh_doubles.h"
#include "tests/client/textures/memory_texture_driver.h"
#include "tests/client/textures/texture_path_fixture.h"
#include "tests/support/global_settings.h"
#include "tests/support/live_server.h"
#include "tests/support/test_gamedef.h"
#include "tests/support/wait.h"
#include "world/objects/hud.h"

using namespace vxtest;

namespace hud_elements_live_test
{

const char k_hud_live_mod[] = R"(
-- Our game greets a first join with a hint, which is not one of the
-- elements made by hand below: this player has had it.
core.register_on_newplayer(function(player)
	player:get_meta():set_int("sf_start:hint_shown", 1)
end)
core.register_on_joinplayer(function(player)
	-- The mod's own hotbar stands in for the built-in one.
	local builtin = core.get_builtin_hud_ids(player:get_player_name())
	if builtin.hotbar then
		player:hud_remove(builtin.hotbar)
	end
	player:hud_add({type = "image", name = "live_image", text = "a.png",
		position = {x = 0.1, y = 0.1}, scale = {x = 2, y = 2}, alignment = {x = 1, y = 1}})
	player:hud_add({type = "text", name = "live_text", text = "live text", number = 0xFF0000,
		position = {x = 0.5, y = 0.5}, alignment = {x = 0, y = 0}, offset = {x = 3, y = 4}})
	player:hud_add({type = "statbar", name = "live_bar", text = "s.png", text2 = "g.png",
		number = 5, item = 8, position = {x = 0, y = 1}, offset = {x = 10, y = -40},
		size = {x = 16, y = 16}, direction = 0})
	player:hud_add({type = "waypoint", name = "home", text = "m", number = 0x00FF00,
		precision = 10, world_pos = {x = 0.02, y = 0.01, z = 20}})
	player:hud_add({type = "hotbar", position = {x = 0.5, y = 1}, alignment = {x = 0, y = -1},
		offset = {x = 0, y = -4}})
	core.log("action", "hud_live set for " .. player:get_player_name())
end)
)";

void write_white_png(const std::string &path, u32 w, u32 h)
{
	std::vector<u8> rgba(w * h * 4, 0xFF);
	ASSERT_TRUE(fs::safeWriteToFile(path, encodePNG(rgba.data(), w, h, 6)));
}

// The mod's elements as a server sends them.
void add_by_hand(PlayerHud &hud)
{
	auto add = [&](auto &&fill) {
		auto e = std::make_unique<HudElement>();
		fill(*e);
		hud.add(std::move(e));
	};
	add([](HudElement &e) {
		e.type = HUD_ELEM_IMAGE;
		e.name = "live_image";
		e.text = "a.png";
		e.position = v2f(0.1f, 0.1f);
		e.scale = v2f(2, 2);
		e.alignment = v2f(1, 1);
	});
	add([](HudElement &e) {
		e.type = HUD_ELEM_TEXT;
		e.name = "live_text";
		e.text = "live text";
		e.number = 0xFF0000;
		e.position = v2f(0.5f, 0.5f);
		e.offset = v2f(3, 4);
	});
	add([](HudElement &e) {
		e.type = HUD_ELEM_STATBAR;
		e.name = "live_bar";
		e.text = "s.png";
		e.text2 = "g.png";
		e.number = 5;
		e.item = 8;
		e.position = v2f(0, 1);
		e.offset = v2f(10, -40);
		e.size = v2f(16, 16);
	});
	add([](HudElement &e) {
		e.type = HUD_ELEM_WAYPOINT;
		e.name = "home";
		e.text = "m";
		e.number = 0x00FF00;
		e.item = 11;
		e.world_pos = v3f(0.02f, 0.01f, 20);
	});
	add([](HudElement &e) {
		e.type = HUD_ELEM_HOTBAR;
		e.position = v2f(0.5f, 1);
		e.alignment = v2f(0, -1);
		e.offset = v2f(0, -4);
	});
}

} // namespace hud_elements_live_test

using namespace hud_elements_live_test;

TEST(HudElementsLive, TheModsElementsArriveAndDrawAsMadeByHand)
{
	LiveServer server;
	server.addWorldMod("hud_live", k_hud_live_mod);
	ASSERT_TRUE(server.startWorld("mg_name = flat\nenable_damage = false\n"));

	GlobalSettings settings;
	TexturePackTree tree;
	for (const char *name : {"a.png", "s.png", "g.png"})
		write_white_png(tree.file(std::string("A/") + name), 4, 4);
	TemporaryUserFolder client_user;
	TestGameDef game(TestGameDef::CLIENT);
	ReadyWithoutMediaCommands commands;
	ClientParts parts;
	parts.command_table = commands.table;
	auto client = std::make_unique<Client>("hudder", "hud-pw", game.idef(), game.ndef(), std::move(parts));
	client->connect(server.address(), "127.0.0.1");
	LocalPlayer *player = client->getEnv().getLocalPlayer();
	HudIdMap hud_ids;
	ASSERT_TRUE(wait_until([&] {
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
		client->step(0.05f);
		while (std::unique_ptr<ClientEvent> e = client->getClientEvent())
			if (e->type == ClientEventType::HudAdd)
				apply_hud_add(player->hud, hud_ids, *e->hudadd);
			else if (e->type == ClientEventType::HudRemove)
				apply_hud_remove(player->hud, hud_ids, e->hudrm.server_id);
		return client->accessDenied() ||
				(client->getState() == LC_Ready && server.logHolds("hud_live set for hudder") &&
						player->hud.size() >= 6);
	}, k_patience, std::chrono::milliseconds(0))) << server.logText();
	ASSERT_FALSE(client->accessDenied()) << client->accessDeniedReason();
	// The mod's five and our game's minimap, which draws nothing without a
	// minimap; damage is off, so no health bar.
	ASSERT_EQ(player->hud.size(), 6u) << "only the mod's elements and the minimap: damage is off";

	MemoryDriverHolder textures;
	std::unique_ptr<IWritableTextureSource> source(createTextureSource(textures.get()));
	ItemMeshTestClient items(source.get());
	std::unique_ptr<IWritableItemDefManager> idef = createItemDefManager();
	LocalPlayer by_hand("hud", idef.get());
	add_by_hand(by_hand.hud);
	// Waypoint distances are measured from the player.
	by_hand.setPosition(player->getPosition());

	// One frame of each player's elements on the recording driver; the
	// camera at the origin, identity transforms (a world position of
	// (0.02, 0.01) nodes lands at (600, 360)).
	auto frame = [&](LocalPlayer &whose) {
		hud_recording::ElementDriver driver;
		hud_recording::GridFont font(&driver.draws);
		HudSources s;
		s.items = &items;
		s.player = &whose;
		s.inventory = &player->inventory;
		s.driver = &driver;
		s.font = &font;
		s.window_size = [] { return v2u32(1000, 800); };
		s.protocol_version = [] { return u16(46); };
		s.hotbar_slot_drawn = [&driver](s32 i, const core::rect<s32> &r) {
			driver.draws.push_back("slot " + std::to_string(i) + " " + hud_recording::rect_text(r));
		};
		s.camera = [](core::matrix4 &view_projection, core::matrix4 &absolute) {
			view_projection.makeIdentity();
			absolute.makeIdentity();
			return true;
		};
		Hud hud(s);
		hud.resizeHotbar();
		hud.drawLuaElements(v3s16(0, 0, 0), false);
		return driver.draws;
	};
	const std::vector<std::string> live = frame(*player);
	const std::vector<std::string> made = frame(by_hand);
	EXPECT_EQ(live, made);

	// The image first, 4 × 4 at scale 2 with its corner at (100, 80); the
	// text after it, 9 characters centred on (503, 404) in its red.
	ASSERT_GE(live.size(), 2u);
	EXPECT_EQ(live[0].substr(live[0].size() - std::string("100,80-108,88 from 0,0-4,4").size()),
			"100,80-108,88 from 0,0-4,4")
			<< live[0];
	EXPECT_EQ(live[1], "text live text 467,397-468,411 #FFFF0000");
	// The waypoint's name and its distance in tenths of a node with the
	// mod's unit come after the stat bar's items.
	size_t name_at = 0;
	while (name_at < live.size() && live[name_at].rfind("text home ", 0) != 0)
		++name_at;
	ASSERT_LT(name_at + 1, live.size()) << ::testing::PrintToString(live);
	const std::string distance = live[name_at + 1];
	EXPECT_EQ(distance.rfind("text ", 0), 0u) << distance;
	EXPECT_NE(distance.find("m ", 5), std::string::npos) << distance;
	// The hotbar last: eight slots in one row on the bottom edge.
	EXPECT_EQ(std::count_if(live.begin(), live.end(), [](const std::string &d) { return d.rfind("slot ", 0) == 0; }),
			8);
	EXPECT_EQ(live.back().rfind("slot 7 ", 0), 0u) << live.back();
	for (size_t i = 2; i < name_at; ++i)
		EXPECT_TRUE(live[i].find("s.png") != std::string::npos || live[i].find("g.png") != std::string::npos)
				<< live[i];

	client->Stop();
	client.reset();
}
