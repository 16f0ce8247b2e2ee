// The program as a dedicated server of our game and two scripted clients on
// 127.0.0.1 joining one right after the other: the second new player is
// placed beside the first instead of inside them, whether the spawn point
// is the static one or the one the engine's search found.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <sstream>

#include "tests/app/block_acks.h"
#include "tests/app/chat_answers.h"
#include "tests/app/server_process.h"
#include "tests/support/background_process.h"
#include "tests/support/process.h"
#include "tests/support/scripted_client.h"
#include "tests/support/scripted_login.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

using namespace vxtest;

namespace
{

// A stone floor under the static spawn point, laid once its blocks are
// generated; "where" tells each player's position, by name.
const char *SPAWN_MOD = R"(
core.register_on_mods_loaded(function()
	core.after(0, function()
		core.emerge_area({x = -16, y = -16, z = -16}, {x = 15, y = 15, z = 15},
			function(_, _, remaining)
				if remaining > 0 then
					return
				end
				for x = -4, 6 do for z = -4, 6 do
					core.set_node({x = x, y = 1, z = z}, {name = "sf_base:stone"})
				end end
				core.log("action", "SPAWN FLOOR")
			end)
	end)
end)

core.register_on_chat_message(function(name, message)
	if message == "where" then
		local text = {}
		for _, who in ipairs({"alice", "bob"}) do
			local pos = core.get_player_by_name(who):get_pos()
			text[#text + 1] = ("%.1f %.1f %.1f"):format(pos.x, pos.y, pos.z)
		end
		core.log("action", "SPAWN WHERE " .. table.concat(text, " "))
	end
	return true
end)
)";

struct SpawnCase
{
	const char *what;
	const char *config;
};

void PrintTo(const SpawnCase &c, std::ostream *os)
{
	*os << c.what;
}

} // namespace

class SpawnApart : public ::testing::TestWithParam<SpawnCase>
{
};

TEST_P(SpawnApart, SecondNewPlayerStandsBesideTheFirst)
{
	TempDir user;
	const std::string log_path = user.path() + "/debug.txt";
	const u16 port = free_port();
	auto server = start_game_server(user, port, "spawn", "sf_base", SPAWN_MOD, GetParam().config);
	ASSERT_TRUE(wait_for_log(log_path, "SPAWN FLOOR", 60)) << file_text(log_path);

	ScriptedClient alice(port), bob(port);
	ASSERT_TRUE(alice.waitConnected());
	ASSERT_TRUE(join(alice, "alice", "alice-pw"));
	ASSERT_TRUE(bob.waitConnected());
	ASSERT_TRUE(join(bob, "bob", "bob-pw"));
	ASSERT_TRUE(wait_for_log(log_path, "bob [127.0.0.1] joins game", 30)) << file_text(log_path);

	ChatAnswers game(log_path);
	std::istringstream where(game.ask(alice, "where", "SPAWN WHERE "));
	float a[3], b[3];
	ASSERT_TRUE(where >> a[0] >> a[1] >> a[2] >> b[0] >> b[1] >> b[2]) << file_text(log_path);
	// Bodies are 0.6 nodes wide: a whole node apart they cannot overlap,
	// and the second stands on the same ground, give or take a step.
	EXPECT_GE(std::max(std::fabs(a[0] - b[0]), std::fabs(a[2] - b[2])), 1.0f)
			<< a[0] << " " << a[2] << " / " << b[0] << " " << b[2];
	EXPECT_LE(std::fabs(a[1] - b[1]), 1.0f) << a[1] << " / " << b[1];
	if (std::string(GetParam().config).find("static_spawnpoint") != std::string::npos) {
		EXPECT_EQ(a[0], 1.0f);
		EXPECT_EQ(a[1], 2.0f);
		EXPECT_EQ(a[2], 1.0f);
	}

	alice.disconnect();
	bob.disconnect();
	stop_cleanly(*server);
}

INSTANTIATE_TEST_SUITE_P(Spawns, SpawnApart,
		::testing::Values(SpawnCase{"static", "static_spawnpoint = (1, 2, 1)\n"},
				SpawnCase{"searched", "mg_name = flat\n"}),
		[](const ::testing::TestParamInfo<SpawnCase> &info) { return std::string(info.param.what); });
