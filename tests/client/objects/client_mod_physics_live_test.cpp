// The probe client mod's physics readings against the real program:
// `voxara --server` on our game with a world mod that overrides the joining
// player's physics. The override reaches the local player through the
// player's own generic object, so this runs with the client's object types
// registered; the probe's stored readings must hold what the server set.
#include <gtest/gtest.h>

#include <thread>

#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/core/client_scripting.h"
#include "client/core/lua_local_player.h"
#include "client/objects/generic_cao.h"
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

const char k_physics_setter_mod[] = R"(
core.register_on_joinplayer(function(player)
	player:set_physics_override({speed = 2, jump = 1.5, gravity = 0.5, sneak = false})
	core.log("action", "physics_setter set for " .. player:get_player_name())
end)
)";

class PhysicsViewObjects : public ClientLuaObjects
{
public:
	void createLocalPlayer(lua_State *L, LocalPlayer *player) override { LuaLocalPlayer::create(L, player); }
	void createCamera(lua_State *, Camera *) override {}
	void createMinimap(lua_State *, Minimap *) override {}
	std::optional<u64> takeLocalSpawnerId() override { return std::nullopt; }
};

} // namespace

TEST(ClientModPhysicsLive, ProbeReadsThePhysicsTheServerSet)
{
	LiveServer server;
	server.addWorldMod("physics_setter", k_physics_setter_mod);
	ASSERT_TRUE(server.startWorld("mg_name = flat\n"));

	LiveClientFolders folders;
	ASSERT_TRUE(install_probe_client_mod());
	GenericCAO::registerObjectType();

	TestGameDef game(TestGameDef::CLIENT);
	ReadyWithoutMediaCommands commands;
	PhysicsViewObjects objects;
	ClientParts parts;
	parts.command_table = commands.table;
	parts.lua_objects = &objects;
	auto client = std::make_unique<Client>("physicist", "probe-pw", game.idef(), game.ndef(),
			std::move(parts));
	client->connect(server.address(), "127.0.0.1");
	const auto step_until = [&](const std::function<bool()> &done) { return step_client_until(*client, 0.05f, done); };
	ASSERT_TRUE(step_until([&] {
		return client->accessDenied() || (client->getState() == LC_Ready && client->modsLoaded() &&
				server.logHolds("physics_setter set for physicist"));
	})) << server.logText();
	ASSERT_FALSE(client->accessDenied()) << client->accessDeniedReason();
	client->getScript()->on_client_ready(&objects, client->getEnv().getLocalPlayer());

	ClientScripting &script = *client->getScript();
	ASSERT_TRUE(step_until([&] {
		return eval_code(script, "probe.readings > 0 and "
								 "core.parse_json(probe.storage:get_string('readings')).physics.speed == 2") ==
				"true";
	})) << eval_code(script, "probe.storage:get_string('readings')");
	run_code(script, "r = core.parse_json(probe.storage:get_string('readings')).physics");
	EXPECT_EQ(eval_code(script, "r.speed .. ',' .. r.jump .. ',' .. r.gravity"), "2,1.5,0.5");
	EXPECT_EQ(eval_code(script, "tostring(r.sneak)"), "false");
	// What the server left alone keeps its default.
	EXPECT_EQ(eval_code(script, "r.speed_climb .. ',' .. tostring(r.new_move)"), "1,true");

	client->Stop();
	client.reset();
}
