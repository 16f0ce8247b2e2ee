// The probe client mod against the real program: `voxara --server` on our
// game with a world mod that sets the joining player's HP, breath and
// wielded stack. The probe reads core.localplayer once a second into its mod
// storage; the readings must hold what the server set, and the wield index
// the client chooses as the server hears it. (Physics reach the player
// through its own object: tests/client/objects.) Its chat command
// adds a local spawner that stays on this client. Only the media
// announcement (taken as the end of the join) is read by a stand-in.
#include <gtest/gtest.h>

#include <thread>

#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/core/client_event.h"
#include "client/core/client_scripting.h"
#include "client/core/local_player.h"
#include "client/core/lua_local_player.h"
#include "net/protocol/toclient.h"
#include "tests/client/core/live_client.h"
#include "tests/client/core/ready_without_media.h"
#include "tests/script/lua/script_runner.h"
#include "tests/support/global_settings.h"
#include "tests/support/live_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_gamedef.h"
#include "tests/support/wait.h"

using namespace vxtest;

namespace
{

const char k_view_setter_mod[] = R"(
core.register_on_joinplayer(function(player)
	player:set_hp(13)
	player:set_breath(4)
	player:get_inventory():set_stack("main", 1, "probe:thing 7")
	player:get_inventory():set_stack("main", 4, "probe:other 3")
	core.log("action", "view_setter set for " .. player:get_player_name())
end)
local heard_index = {}
core.register_globalstep(function()
	for _, player in ipairs(core.get_connected_players()) do
		local name, index = player:get_player_name(), player:get_wield_index()
		if heard_index[name] ~= index then
			heard_index[name] = index
			core.log("action", "view_setter wield index " .. name .. " " .. index)
		end
	end
end)
core.register_on_chat_message(function(name, message)
	core.log("action", "view_setter heard " .. message)
end)
)";

// The local player's userdata, and spawner ids as the particle manager
// hands them out.
class LiveViewObjects : public ClientLuaObjects
{
public:
	void createLocalPlayer(lua_State *L, LocalPlayer *player) override
	{
		LuaLocalPlayer::create(L, player);
	}
	void createCamera(lua_State *, Camera *) override {}
	void createMinimap(lua_State *, Minimap *) override {}
	std::optional<u64> takeLocalSpawnerId() override { return next_id++; }
	u64 next_id = 1ull << 32;
};

} // namespace

TEST(ClientModViewLive, ProbeReadsWhatTheServerSet)
{
	LiveServer server;
	server.addWorldMod("view_setter", k_view_setter_mod);
	ASSERT_TRUE(server.startWorld("mg_name = flat\n"));

	LiveClientFolders folders;
	ASSERT_TRUE(install_probe_client_mod());

	TestGameDef game(TestGameDef::CLIENT);
	ReadyWithoutMediaCommands commands;
	LiveViewObjects objects;
	ClientParts parts;
	parts.command_table = commands.table;
	parts.lua_objects = &objects;
	auto client = std::make_unique<Client>("prober", "probe-pw", game.idef(), game.ndef(),
			std::move(parts));
	client->connect(server.address(), "127.0.0.1");

	std::vector<std::unique_ptr<ClientEvent>> events;
	auto step_until = [&](const std::function<bool()> &done) {
		return step_client_until(*client, 0.05f, done, &events);
	};
	ASSERT_TRUE(step_until([&] {
		return client->accessDenied() ||
				(client->getState() == LC_Ready && client->modsLoaded() &&
						server.logHolds("view_setter set for prober"));
	})) << server.logText();
	ASSERT_FALSE(client->accessDenied()) << client->accessDeniedReason();
	client->getScript()->on_client_ready(&objects, client->getEnv().getLocalPlayer());

	ClientScripting &script = *client->getScript();
	// Readings after the server's values arrived (the inventory comes in
	// a message of its own, after or before the health).
	ASSERT_TRUE(step_until([&] {
		return eval_code(script, "probe.readings > 0 and "
								 "core.parse_json(probe.storage:get_string('readings')).hp == 13 and "
								 "core.parse_json(probe.storage:get_string('readings')).breath == 4 and "
								 "core.parse_json(probe.storage:get_string('readings')).wielded_item ~= ''") ==
				"true";
	})) << eval_code(script, "probe.storage:get_string('readings')");
	run_code(script, "r = core.parse_json(probe.storage:get_string('readings'))");
	EXPECT_EQ(eval_code(script, "r.name"), "prober");
	EXPECT_EQ(eval_code(script, "r.hp"), "13");
	EXPECT_EQ(eval_code(script, "r.breath"), "4");
	EXPECT_EQ(eval_code(script, "r.wield_index"), "1");
	EXPECT_EQ(eval_code(script, "r.wielded_item"), "probe:thing 7");
	EXPECT_EQ(eval_code(script, "r.movement_speed.walk > 0"), "true");
	LocalPlayer *player = client->getEnv().getLocalPlayer();
	EXPECT_EQ(eval_code(script, "core.localplayer:get_pos().x * 10"),
			eval_code(script, std::to_string(player->getPosition().X)));
	// The probe's own HUD text, at the first id of its own list.
	ASSERT_NE(player->local_hud.get(0), nullptr);
	EXPECT_EQ(player->local_hud.get(0)->text, "probe view");

	// The fourth slot chosen on this client: the next readings hold its
	// stack and index 4, and the server hears the same slot.
	client->setPlayerItem(3);
	ASSERT_TRUE(step_until([&] {
		return eval_code(script, "core.parse_json(probe.storage:get_string('readings')).wield_index") ==
				"4";
	})) << eval_code(script, "probe.storage:get_string('readings')");
	run_code(script, "r = core.parse_json(probe.storage:get_string('readings'))");
	EXPECT_EQ(eval_code(script, "r.wielded_item"), "probe:other 3");
	EXPECT_TRUE(step_until([&] { return server.logHolds("view_setter wield index prober 4"); }))
			<< server.logText();

	// The chat command stays on this client: a local spawner, nothing sent.
	events.clear();
	client->typeChatMessage(L".probe_spark");
	client->typeChatMessage(L"plain words");
	ASSERT_TRUE(step_until([&] { return server.logHolds("view_setter heard plain words"); }))
			<< server.logText();
	EXPECT_EQ(eval_code(script, "string.format('%d', probe.spawner)"), "4294967296");
	bool spawner_queued = false;
	for (const auto &e : events)
		spawner_queued |= e->type == ClientEventType::AddParticleSpawner &&
				e->add_particlespawner.id == 4294967296ull;
	EXPECT_TRUE(spawner_queued);
	EXPECT_FALSE(server.logHolds("probe_spark"));

	client->Stop();
	client.reset();
}
