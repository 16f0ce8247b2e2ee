// A new player's first minutes in new default worlds of our game: the
// program's dedicated server on a fresh world of a given seed, a client that
// registers and joins over 127.0.0.1. A world mod of the test reports, every
// half second, where each player stands: the node under its feet and how
// many tree trunk nodes within 20 nodes of its eyes nothing solid hides. On every
// seed the newcomer must soon stand on grass or dirt with a trunk in sight
// (a beach of sand in every direction, a snowfield or water is not a
// start). The first join shows the hint on the screen; the
// same player joining again sees it no more; another new player does.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "net/protocol/toclient.h"
#include "tests/support/live_server.h"
#include "tests/support/scripted_client.h"
#include "tests/support/scripted_login.h"
#include "tests/support/wait.h"

using namespace vxtest;

namespace
{

// A trunk node is in sight when the straight line from the eyes to it
// passes only through nodes one can walk through (air, grass, flowers).
constexpr const char *k_sight_probe = R"LUA(
local SIGHT = 20
local function open_line(from, to)
	local n = math.ceil(vector.distance(from, to) * 5)
	for i = 1, n - 1 do
		local p = vector.round(vector.add(from, vector.multiply(vector.subtract(to, from), i / n)))
		if not vector.equals(p, to) then
			local def = core.registered_nodes[core.get_node(p).name]
			if not def or def.walkable then
				return false
			end
		end
	end
	return true
end
local t = 0
core.register_globalstep(function(dtime)
	t = t + dtime
	if t < 0.5 then return end
	t = 0
	for _, player in ipairs(core.get_connected_players()) do
		local feet = vector.round(player:get_pos())
		local eye = vector.offset(player:get_pos(), 0, 1.5, 0)
		local seen = 0
		local trunks = core.find_nodes_in_area(vector.offset(feet, -SIGHT, -10, -SIGHT),
			vector.offset(feet, SIGHT, 15, SIGHT), {"sf_base:tree", "sf_base:jungletree", "sf_base:pine_tree"})
		for _, trunk in ipairs(trunks) do
			if vector.distance(eye, trunk) <= SIGHT and open_line(eye, trunk) then
				seen = seen + 1
			end
		end
		core.log("action", string.format("SIGHT %s under=%s at=%s trunks=%d",
			player:get_player_name(), core.get_node(vector.offset(feet, 0, -1, 0)).name,
			core.pos_to_string(feet), seen))
	end
end)
)LUA";

// The last report about the player, or "" before the first.
std::string last_report(const std::string &log, const std::string &name)
{
	const std::string mark = "SIGHT " + name + " ";
	const size_t at = log.rfind(mark);
	if (at == std::string::npos)
		return "";
	return log.substr(at, log.find('\n', at) - at);
}

bool good_start(const std::string &report)
{
	static const std::regex good("under=sf_base:(dirt_with_grass|dirt) at=\\S+ trunks=([1-9][0-9]*)");
	return std::regex_search(report, good);
}

// Messages of one kind whose payload holds the text.
int received_with(const ScriptedClient &client, u16 command, const std::string &text)
{
	int n = 0;
	for (const auto &m : client.received)
		n += m.command == command && m.payload.find(text) != std::string::npos;
	return n;
}

constexpr const char *k_hint_words = "Dig a tree trunk";

struct Joined
{
	std::unique_ptr<ScriptedClient> client;
	bool ok = false;
};

Joined join_as(const LiveServer &server, const std::string &name)
{
	Joined j;
	j.client = std::make_unique<ScriptedClient>(server.port);
	j.ok = j.client->waitConnected() && join(*j.client, name, "newcomer-pw");
	return j;
}

// Receives for a while: the messages that follow the join.
void listen(ScriptedClient &client, std::chrono::milliseconds how_long)
{
	const auto until = std::chrono::steady_clock::now() + how_long;
	while (std::chrono::steady_clock::now() < until)
		client.receiveFor(20);
}

class FirstMinutes : public ::testing::TestWithParam<int>
{
};

TEST_P(FirstMinutes, NewPlayerStartsOnLandWithATreeInSight)
{
	LiveServer server;
	server.addWorldMod("sight_probe", k_sight_probe);
	ASSERT_TRUE(server.startWorld("fixed_map_seed = " + std::to_string(GetParam()) + "\n"));
	Joined newcomer = join_as(server, "newcomer");
	ASSERT_TRUE(newcomer.ok) << server.logText();
	std::string report;
	const bool started_well = wait_until([&] {
		newcomer.client->receiveFor(50);
		report = last_report(server.logText(), "newcomer");
		return good_start(report);
	}, std::chrono::seconds(40));
	EXPECT_TRUE(started_well) << "seed " << GetParam() << ": the newcomer's last report: " << report
				  << "\n" << server.logText();
	newcomer.client->disconnect();
}

// Seeds whose engine spawn is sand, snow or grass without a tree in sight,
// and some whose spawn is a fine one already.
INSTANTIATE_TEST_SUITE_P(Seeds, FirstMinutes, ::testing::Values(1, 2, 3, 4, 5, 6));

TEST(FirstMinutesHint, ShownOnTheFirstJoinOnly)
{
	LiveServer server;
	ASSERT_TRUE(server.startWorld("fixed_map_seed = 1\n"));
	{
		Joined first = join_as(server, "learner");
		ASSERT_TRUE(first.ok) << server.logText();
		listen(*first.client, std::chrono::milliseconds(1500));
		EXPECT_EQ(received_with(*first.client, TOCLIENT_HUDADD, k_hint_words), 1);
		first.client->disconnect();
	}
	// The player's record is saved as it leaves.
	ASSERT_TRUE(wait_until([&] { return server.logHolds("learner leaves game"); }, std::chrono::seconds(10)))
			<< server.logText();
	{
		Joined again = join_as(server, "learner");
		ASSERT_TRUE(again.ok) << server.logText();
		listen(*again.client, std::chrono::milliseconds(1500));
		EXPECT_EQ(received_with(*again.client, TOCLIENT_HUDADD, k_hint_words), 0);
		again.client->disconnect();
	}
	// Another player still gets it.
	Joined other = join_as(server, "second_learner");
	ASSERT_TRUE(other.ok) << server.logText();
	listen(*other.client, std::chrono::milliseconds(1500));
	EXPECT_EQ(received_with(*other.client, TOCLIENT_HUDADD, k_hint_words), 1);
	other.client->disconnect();
}

} // namespace
