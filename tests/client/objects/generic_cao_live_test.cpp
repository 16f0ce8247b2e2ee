// Client objects against the real program, `voxara --server` on our game
// with a world mod: the player's own object and an entity of every visual
// arrive as generic objects through the client's own handlers, and the
// mod's punch, texture modifier and property change reach the client's
// entity within a second of the server making them. The media
// announcement is taken as the end of the join by a stand-in.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/objects/generic_cao.h"
#include "net/protocol/toclient.h"
#include "tests/client/core/ready_without_media.h"
#include "tests/support/global_settings.h"
#include "tests/support/live_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_gamedef.h"
#include "tests/support/wait.h"

using namespace vxtest;

namespace
{

// One entity of each visual in a row east of the joining player; then,
// a second apart, the cube is hurt, tinted and made larger.
const char k_object_probe_mod[] = R"(
local visuals = {"sprite", "upright_sprite", "cube", "mesh", "item", "wielditem", "node"}
for _, v in ipairs(visuals) do
	core.register_entity("object_probe:" .. v, {
		initial_properties = {
			visual = v, textures = {"unknown_node.png"}, hp_max = 10,
			mesh = "missing.obj", wield_item = "", node = {name = "air"},
		},
	})
end
-- Entities added before their block is active are stored and come back
-- as new objects: each change finds the cube again.
local function find_cube(pos)
	for _, obj in ipairs(core.get_objects_inside_radius(pos, 40)) do
		local entity = obj:get_luaentity()
		if entity and entity.name == "object_probe:cube" then
			return obj
		end
	end
end
local function later(seconds, pos, change, line)
	core.after(seconds, function()
		local cube = find_cube(pos)
		if cube then
			change(cube)
			core.log("action", line)
		else
			core.log("action", "object_probe found no cube for: " .. line)
		end
	end)
end
core.register_on_joinplayer(function(player)
	local pos = player:get_pos()
	for i, v in ipairs(visuals) do
		core.add_entity(vector.add(pos, {x = 2 * i, y = 1, z = 0}), "object_probe:" .. v)
	end
	later(4, pos, function(cube) cube:set_hp(4) end, "object_probe punched")
	later(5, pos, function(cube) cube:set_texture_mod("^[colorize:red") end, "object_probe tinted")
	later(6, pos, function(cube)
		cube:set_properties({visual_size = {x = 2, y = 3, z = 2}})
	end, "object_probe resized")
end)
)";

} // namespace

TEST(GenericCaoLive, ObjectsAndTheirChangesArriveFromTheServer)
{
	LiveServer server;
	server.addWorldMod("object_probe", k_object_probe_mod);
	// A fixed spawn: in a new world our game moves a player who joined
	// before its search for trees ended, away from what was put around them.
	ASSERT_TRUE(server.startWorld("static_spawnpoint = (0, 20, 0)\n"));

	GlobalSettings settings;
	TemporaryUserFolder client_user;
	TestGameDef game(TestGameDef::CLIENT);
	GenericCAO::registerObjectType();

	ReadyWithoutMediaCommands commands;
	ClientParts parts;
	parts.command_table = commands.table;
	auto client = std::make_unique<Client>("prober", "probe-pw", game.idef(), game.ndef(),
			std::move(parts));
	client->connect(server.address(), "127.0.0.1");

	const auto step_until = [&](const std::function<bool()> &done,
					std::chrono::milliseconds patience = k_patience) {
		return wait_until([&] {
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
			client->step(0.01f);
			return done();
		}, patience, std::chrono::milliseconds(0));
	};

	// The entities of the mod, by their visual.
	std::map<ObjectVisual, GenericCAO *> by_visual;
	const auto gather = [&] {
		by_visual.clear();
		std::vector<DistanceSortedActiveObject> all;
		client->getEnv().getActiveObjects(v3f(0, 0, 0), 1e9f, all);
		for (const DistanceSortedActiveObject &d : all) {
			auto *obj = static_cast<GenericCAO *>(d.obj);
			if (obj->getName().rfind("object_probe:", 0) == 0)
				by_visual[obj->getProperties().visual] = obj;
		}
		return by_visual.size() == 7;
	};
	ASSERT_TRUE(step_until(gather)) << server.logText();

	LocalPlayer *player = client->getEnv().getLocalPlayer();
	ASSERT_NE(player, nullptr);
	ASSERT_TRUE(step_until([&] { return player->getCAO() != nullptr; }));
	EXPECT_TRUE(player->getCAO()->isLocalPlayer());
	EXPECT_EQ(player->getCAO()->getType(), ACTIVEOBJECT_TYPE_GENERIC);

	EXPECT_EQ(by_visual.at(OBJECTVISUAL_CUBE)->getHp(), 10);
	// The server may store an entity and bring it back as a new object.
	const auto cube_now = [&]() -> GenericCAO * {
		return gather() ? by_visual.at(OBJECTVISUAL_CUBE) : nullptr;
	};

	// Each change is logged by the server right after it is made; the
	// client sees it within a second of that line.
	const auto arrives_within_a_second = [&](const char *server_line,
							 const std::function<bool(GenericCAO *)> &seen) {
		if (!step_until([&] { return server.logHolds(server_line); }))
			return ::testing::AssertionFailure() << "the server never logged " << server_line;
		if (!step_until([&] { return cube_now() && seen(cube_now()); },
				    std::chrono::milliseconds(1000)))
			return ::testing::AssertionFailure() << "not seen within 1 s: " << server_line
					<< " (object messages received: "
					<< (client->getPacketCounts().count(TOCLIENT_ACTIVE_OBJECT_MESSAGES)
									? client->getPacketCounts().at(
											  TOCLIENT_ACTIVE_OBJECT_MESSAGES)
									: 0)
					<< ", hp " << (cube_now() ? cube_now()->getHp() : -1) << ", mod "
					<< (cube_now() ? cube_now()->getTextureMod() : "") << ")";
		return ::testing::AssertionSuccess();
	};
	EXPECT_TRUE(arrives_within_a_second("object_probe punched",
			[](GenericCAO *o) { return o->getHp() == 4; }));
	EXPECT_TRUE(arrives_within_a_second("object_probe tinted", [](GenericCAO *o) {
		return o->getTextureMod().find("^[colorize:red") != std::string::npos;
	}));
	EXPECT_TRUE(arrives_within_a_second("object_probe resized", [](GenericCAO *o) {
		return o->getProperties().visual_size == v3f(2, 3, 2) && o->needsVisualRebuild();
	}));

	if (::testing::Test::HasFailure())
		ADD_FAILURE() << "server log:\n" << server.logText();
	client->Stop();
	client.reset();
}
