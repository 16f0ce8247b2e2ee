// A new player's first minutes in new default worlds of our game: the
// program's dedicated server on a fresh world of a given seed, a client that
// registers and joins over 127.0.0.1. A world mod of the test reports, every
// half second, where each player stands: the node under its feet, how many
// tree trunk nodes within 20 nodes of its eyes nothing solid hides, how far
// the nearest of those is, and what its look points at. On every seed the
// game has chosen the spawn before the newcomer joins: the first position
// the client gets is that spawn, no other follows, and there the newcomer
// stands on grass or dirt looking at a trunk within the hand's reach (a
// beach of sand in every direction, a snowfield or water is not a start).
// Where no grassland is near, the engine's spawn stays, again without a
// move. The first join shows the hint on the screen; the same player
// joining again sees it no more; another new player does.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/encoding/serialize.h"
#include "base/math/constants.h"
#include "base/text/string.h"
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
		local seen, nearest = 0, -1
		local trunks = core.find_nodes_in_area(vector.offset(feet, -SIGHT, -10, -SIGHT),
			vector.offset(feet, SIGHT, 15, SIGHT), {"sf_base:tree", "sf_base:jungletree", "sf_base:pine_tree"})
		for _, trunk in ipairs(trunks) do
			local d = vector.distance(eye, trunk)
			if d <= SIGHT and open_line(eye, trunk) then
				seen = seen + 1
				if nearest < 0 or d < nearest then
					nearest = d
				end
			end
		end
		-- What the crosshair is on: the first node the look meets within
		-- the hand's reach.
		local look = vector.offset(player:get_pos(), 0, player:get_properties().eye_height, 0)
		local hit = core.raycast(look, vector.add(look, vector.multiply(player:get_look_dir(), 4)),
			false, false):next()
		local pointed = hit and hit.type == "node" and core.get_node(hit.under).name or "nothing"
		core.log("action", string.format("SIGHT %s under=%s at=%s trunks=%d reach=%.2f pointed=%s",
			player:get_player_name(), core.get_node(vector.offset(feet, 0, -1, 0)).name,
			core.pos_to_string(player:get_pos(), 2), seen, nearest, pointed))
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

// Grass or dirt underfoot, a trunk in sight within the hand's reach (4
// nodes from the eyes, to the node's middle at most), and the look of a
// newcomer, straight ahead, on a trunk.
bool good_start(const std::string &report)
{
	static const std::regex good("under=sf_base:(dirt_with_grass|dirt) at=\\S+ "
			"trunks=[1-9][0-9]* reach=([0-9.]+) pointed=sf_base:tree");
	std::smatch m;
	return std::regex_search(report, m, good) && std::stof(m[2].str()) <= 4.0f;
}

// Where the report says the player stands.
std::optional<v3f> reported_at(const std::string &report)
{
	static const std::regex at(" at=(\\S+) ");
	std::smatch m;
	if (!std::regex_search(report, m, at))
		return std::nullopt;
	return str_to_v3f(m[1].str());
}

// The positions the server sent the client to, in nodes, in order.
std::vector<v3f> moves(const ScriptedClient &client)
{
	std::vector<v3f> out;
	for (const auto &m : client.received) {
		if (m.command != TOCLIENT_MOVE_PLAYER)
			continue;
		std::istringstream is(m.payload, std::ios::binary);
		out.push_back(readV3F32(is) / BS);
	}
	return out;
}

bool near(v3f a, v3f b)
{
	return a.getDistanceFrom(b) < 0.01f;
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

struct Start
{
	const char *what;
	const char *settings;
	// Whether the world has grassland near the origin.
	bool grassland;
};

void PrintTo(const Start &start, std::ostream *os)
{
	*os << start.what;
}

class FirstMinutes : public ::testing::TestWithParam<Start>
{
};

TEST_P(FirstMinutes, NewPlayerArrivesOnceWithATrunkWithinReach)
{
	LiveServer server;
	server.addWorldMod("sight_probe", k_sight_probe);
	ASSERT_TRUE(server.startWorld(GetParam().settings));
	Joined newcomer = join_as(server, "newcomer");
	ASSERT_TRUE(newcomer.ok) << server.logText();
	ASSERT_TRUE(wait_until([&] { return server.logHolds("newcomer [127.0.0.1] joins game"); }))
			<< server.logText();

	// The game chose before the newcomer came in.
	const std::string log = server.logText();
	const size_t joined_at = log.find("newcomer [127.0.0.1] joins game");
	static const std::string k_chosen = "sf_start: spawn at ";
	const size_t chosen_at = log.find(k_chosen);
	std::optional<v3f> spawn;
	if (GetParam().grassland) {
		ASSERT_LT(chosen_at, joined_at) << log;
		const size_t from = chosen_at + k_chosen.size();
		spawn = str_to_v3f(log.substr(from, log.find(' ', from) - from));
		ASSERT_TRUE(spawn) << log;
	} else {
		EXPECT_EQ(chosen_at, std::string::npos) << log;
		EXPECT_LT(log.find("sf_start: no grassland found"), joined_at) << log;
	}

	// The first report once the ground under the newcomer is there: its
	// part of the map was made with the spawn's tree in it.
	std::string report;
	ASSERT_TRUE(wait_until([&] {
		newcomer.client->receiveFor(50);
		report = last_report(server.logText(), "newcomer");
		return !report.empty() && report.find("under=ignore") == std::string::npos;
	}, std::chrono::seconds(40))) << report << "\n" << server.logText();
	if (GetParam().grassland)
		EXPECT_TRUE(good_start(report)) << "the newcomer's first report: " << report << "\n"
						<< server.logText();

	// One place from the first message on: where the game put the
	// newcomer, and where it still stands.
	const std::vector<v3f> sent = moves(*newcomer.client);
	ASSERT_FALSE(sent.empty());
	for (const v3f &p : sent)
		EXPECT_TRUE(near(p, sent.front())) << p << " after " << sent.front();
	if (spawn)
		EXPECT_TRUE(near(sent.front(), *spawn)) << sent.front() << " / " << *spawn;
	const std::optional<v3f> at = reported_at(report);
	ASSERT_TRUE(at) << report;
	EXPECT_TRUE(near(*at, sent.front())) << report;
	newcomer.client->disconnect();
}

// Seeds whose engine spawn is sand, snow or grass without a tree in sight,
// and some whose spawn is a fine one already; and a world that is desert
// all over.
INSTANTIATE_TEST_SUITE_P(Seeds, FirstMinutes,
		::testing::Values(Start{"seed1", "fixed_map_seed = 1\n", true},
				Start{"seed2", "fixed_map_seed = 2\n", true},
				Start{"seed3", "fixed_map_seed = 3\n", true},
				Start{"seed4", "fixed_map_seed = 4\n", true},
				Start{"seed5", "fixed_map_seed = 5\n", true},
				Start{"seed6", "fixed_map_seed = 6\n", true},
				Start{"desert", "fixed_map_seed = 1\n"
						"mg_biome_np_heat = 92, 0, (1000, 1000, 1000), 5349, 3, 0.5, 2.0\n"
						"mg_biome_np_humidity = 16, 0, (1000, 1000, 1000), 842, 3, 0.5, 2.0\n",
						false}),
		[](const ::testing::TestParamInfo<Start> &info) { return std::string(info.param.what); });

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
