#include <gtest/gtest.h>

#include <algorithm>

#include "mapgen/defaultsettings.h"
#include "app/game_configure.h"
#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "content/gameparams.h"
#include "tests/app/fake_content/fake_content.h"
#include "tests/support/log_capture.h"

namespace
{

typedef std::vector<std::pair<std::string, std::string>> KeyValues;

struct Case
{
	const char *what;
	bool dedicated;
	KeyValues args;     // the command line
	KeyValues config;   // the user's configuration
	std::vector<WorldSpec> worlds;
	std::map<std::string, std::string> games;        // id -> folder
	std::map<std::string, std::string> world_games;  // existing world -> game id
	bool ok;
	u16 port;
	std::string world_path;
	std::string gameid;  // the chosen game, empty for none
	// Lines that must appear, each as "<stream>:<text>" with the streams
	// d (dstream and rawstream), i (info) and e (error).
	std::vector<std::string> lines;
};

const std::string USER = "/home/player/.voxara";
const std::string DEFAULT_WORLD = USER + "/worlds/world";

const WorldSpec ALPHA("/worlds/alpha", "Alpha", "minimal");
const WorldSpec BETA("/worlds/beta", "Beta", "minimal");
const WorldSpec ALPHA_TWIN("/worlds/alpha2", "Alpha", "minimal");

const Case cases[] = {
	// Ports
	{"commanded port", false, {{"port", "1234"}, {"world", "/w"}}, {}, {}, {}, {},
			true, 1234, "/w", "", {}},
	{"port 0", false, {{"port", "0"}, {"world", "/w"}}, {}, {}, {}, {},
			true, 30000, "/w", "", {}},
	{"port that is no number", false, {{"port", "abc"}, {"world", "/w"}}, {}, {}, {}, {},
			true, 30000, "/w", "", {}},
	{"negative port", false, {{"port", "-5"}, {"world", "/w"}}, {}, {}, {}, {},
			true, 30000, "/w", "", {}},
	{"port above 16 bits", false, {{"port", "70000"}, {"world", "/w"}}, {}, {}, {}, {},
			true, 65535, "/w", "", {}},
	{"client reads remote_port", false, {{"world", "/w"}},
			{{"port", "31000"}, {"remote_port", "32000"}}, {}, {}, {},
			true, 32000, "/w", "", {}},
	{"server reads port", true, {{"world", "/w"}, {"gameid", "minimal"}},
			{{"port", "31000"}, {"remote_port", "32000"}}, {}, {{"minimal", "/g/minimal"}}, {},
			true, 31000, "/w", "minimal", {}},

	// Worlds
	{"--world before --map-dir before a bare path", false,
			{{"world", "/a"}, {"map-dir", "/b"}, {"nonopt0", "/c"}}, {}, {ALPHA}, {}, {},
			true, 30000, "/a", "", {}},
	{"--map-dir before a bare path", false, {{"map-dir", "/b"}, {"nonopt0", "/c"}}, {},
			{}, {}, {}, true, 30000, "/b", "", {}},
	{"bare path", false, {{"nonopt0", "/c"}}, {}, {}, {}, {},
			true, 30000, "/c", "", {}},
	{"world.zm is cut from a commanded path", false, {{"world", "/worlds/x/world.zm"}}, {},
			{}, {}, {}, true, 30000, "/worlds/x/", "",
			{"d:Supplied world.zm file - stripping it off."}},
	{"--worldname finds the first world of that name", false,
			{{"worldname", "Alpha"}, {"world", "/ignored"}}, {}, {BETA, ALPHA, ALPHA_TWIN},
			{}, {}, true, 30000, "/worlds/alpha", "",
			{"d:Using world specified by --worldname on the command line"}},
	{"missing --worldname ignores --world and falls to map-dir", false,
			{{"worldname", "Gamma"}, {"world", "/ignored"}}, {{"map-dir", "/from/config"}},
			{ALPHA, BETA}, {}, {}, true, 30000, "/from/config", "",
			{"d:World 'Gamma' not available. Available worlds:",
					"d:\tAlpha\t\t/worlds/alpha", "d:\tBeta\t\t/worlds/beta"}},
	{"missing --worldname, no map-dir: automatic choice", false,
			{{"worldname", "Gamma"}}, {}, {BETA}, {}, {}, true, 30000, "/worlds/beta", "",
			{"d:Automatically selecting world at [/worlds/beta]"}},
	{"empty --world falls to map-dir", false, {{"world", ""}}, {{"map-dir", "/cfg/w/world.zm"}},
			{}, {}, {}, true, 30000, "/cfg/w/", "", {}},
	{"empty --world and empty map-dir: automatic choice", false, {{"world", ""}},
			{{"map-dir", ""}}, {ALPHA}, {}, {}, true, 30000, "/worlds/alpha", "", {}},
	{"one world is chosen for the client too", false, {}, {}, {ALPHA}, {}, {},
			true, 30000, "/worlds/alpha", "", {}},
	{"an automatic choice keeps world.zm", false, {}, {},
			{WorldSpec("/odd/world.zm", "Odd", "minimal")}, {}, {},
			true, 30000, "/odd/world.zm", "", {}},
	{"several worlds: the client gets the default", false, {}, {}, {ALPHA, BETA}, {}, {},
			true, 30000, DEFAULT_WORLD, "", {"i:Using default world at [" + DEFAULT_WORLD + "]"}},
	{"several worlds: the server must be told", true, {}, {}, {ALPHA, BETA},
			{{"minimal", "/g/minimal"}}, {}, false, 30000, "", "",
			{"d:Multiple worlds are available.",
					"d:Please select one using --worldname <name> or --world <path>",
					"d:\tAlpha\t\t/worlds/alpha", "d:\tBeta\t\t/worlds/beta",
					"e:No world path specified or found."}},
	{"no world: the client gets the default", false, {}, {}, {}, {}, {},
			true, 30000, DEFAULT_WORLD, "", {}},
	{"no world: the server gets the default", true, {}, {}, {}, {{"minimal", "/g/minimal"}},
			{}, true, 30000, DEFAULT_WORLD, "minimal", {}},

	// Games
	{"commanded game", true, {{"world", "/w"}, {"gameid", "minimal"}}, {}, {},
			{{"minimal", "/g/minimal"}, {"other", "/g/other"}}, {{"/w", "other"}},
			true, 30000, "/w", "minimal", {"i:Using commanded gameid [minimal]"}},
	{"client with an unknown commanded game goes on without one", false,
			{{"world", "/w"}, {"gameid", "nope"}}, {}, {}, {{"minimal", "/g/minimal"}}, {},
			true, 30000, "/w", "", {"e:Game \"nope\" not found"}},
	{"server with an unknown commanded game takes the world's", true,
			{{"world", "/w"}, {"gameid", "nope"}}, {}, {}, {{"minimal", "/g/minimal"}},
			{{"/w", "minimal"}}, true, 30000, "/w", "minimal",
			{"e:Game \"nope\" not found", "i:Using world gameid [minimal]"}},
	{"existing world whose game is not installed", true, {{"world", "/w"}}, {}, {},
			{{"minimal", "/g/minimal"}}, {{"/w", "gone"}}, false, 30000, "/w", "",
			{"i:Using world gameid [gone]", "e:Game [gone] could not be found."}},
	{"new world beside drevik and one other game", true, {{"world", "/new"}}, {}, {},
			{{"drevik", "/g/drevik"}, {"minimal", "/g/minimal"}}, {},
			true, 30000, "/new", "minimal", {"i:Automatically selecting gameid [minimal]"}},
	{"new world with only drevik", true, {{"world", "/new"}}, {}, {},
			{{"drevik", "/g/drevik"}}, {}, true, 30000, "/new", "drevik", {}},
	{"new world, two games", true, {{"world", "/new"}}, {}, {},
			{{"drevik", "/g/drevik"}, {"a", "/g/a"}, {"b", "/g/b"}}, {},
			false, 30000, "/new", "",
			{"e:To run a Ostravelund server, you need to select a game using the '--gameid' argument.",
					"e:Use '--gameid list' to print a list of all installed games."}},
	{"new world, no game", true, {{"world", "/new"}}, {}, {}, {}, {},
			false, 30000, "/new", "",
			{"e:Check out  for a selection of games to pick from and download."}},
	{"new world, no game, repository configured", true, {{"world", "/new"}},
			{{"zendrik_url", "https://content.example"}}, {}, {}, {},
			false, 30000, "/new", "",
			{"e:Check out https://content.example for a selection of games to pick from and download."}},
};

class GameConfigure : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_old_user = porting::path_user;
		porting::path_user = USER;
		set_default_settings();
		Settings::createLayer(SL_GLOBAL);
	}

	void TearDown() override
	{
		for (int layer = SL_BUILTIN; layer <= SL_GLOBAL; ++layer)
			delete Settings::getLayer((SettingsLayer)layer);
		porting::path_user = m_old_user;
		vxtest::g_fake_content.clear();
	}

	std::string m_old_user;
};

std::vector<std::string> tagged(const vxtest::LogCapture &log, const char *tag)
{
	std::vector<std::string> out;
	for (const std::string &line : log.lines()) {
		// rawstream hands over whole text, possibly several lines.
		size_t start = 0;
		while (start <= line.size()) {
			const size_t end = line.find('\n', start);
			const std::string piece = line.substr(start, end - start);
			if (!piece.empty())
				out.push_back(std::string(tag) + ":" + piece);
			if (end == std::string::npos)
				break;
			start = end + 1;
		}
	}
	return out;
}

} // namespace

TEST_F(GameConfigure, Table)
{
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		vxtest::g_fake_content.clear();
		vxtest::g_fake_content.worlds = c.worlds;
		vxtest::g_fake_content.game_paths = c.games;
		vxtest::g_fake_content.world_games = c.world_games;

		for (const std::string &name : g_settings->getNames())
			g_settings->remove(name);
		for (const auto &kv : c.config)
			g_settings->set(kv.first, kv.second);
		Settings cmd_args;
		for (const auto &kv : c.args)
			cmd_args.set(kv.first, kv.second);

		vxtest::LogCapture dlog(LL_NONE), ilog(LL_INFO), elog(LL_ERROR);
		GameParams params;
		params.dedicated = c.dedicated;
		EXPECT_EQ(game_configure(&params, cmd_args), c.ok);
		EXPECT_EQ(params.udp_port, c.port);
		if (c.ok || !c.world_path.empty()) {
			EXPECT_EQ(params.world_path, c.world_path);
		}
		EXPECT_EQ(params.subgame.id, c.gameid);
		if (!c.gameid.empty()) {
			EXPECT_TRUE(params.subgame.isValid());
		}

		std::vector<std::string> all = tagged(dlog, "d");
		for (const std::string &l : tagged(ilog, "i"))
			all.push_back(l);
		for (const std::string &l : tagged(elog, "e"))
			all.push_back(l);
		for (const std::string &expected : c.lines) {
			EXPECT_NE(std::find(all.begin(), all.end(), expected), all.end())
					<< "missing: " << expected;
		}
	}
}
