// Start-up's choice of port, world and game against real game and world
// folders: each case builds its share and user folders in a fresh temp
// folder ("@" in a case stands for it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "mapgen/defaultsettings.h"
#include "app/game_configure.h"
#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "content/gameparams.h"
#include "tests/content/content_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace
{

typedef std::vector<std::pair<std::string, std::string>> KeyValues;

// A world folder to make: its path ("@/..."), name and game.
struct World
{
	std::string path, name, gameid;
};

struct Case
{
	const char *what;
	bool dedicated;
	KeyValues args;     // the command line
	KeyValues config;   // the user's configuration
	// Listed worlds, in the order discovery finds them: worlds in different
	// folders are searched in the folders' path order.
	std::vector<World> worlds;
	std::vector<std::string> games;                  // installed game ids
	std::map<std::string, std::string> world_games;  // other world folders -> game id
	bool ok;
	u16 port;
	std::string world_path;
	std::string gameid;  // the chosen game, empty for none
	// Lines that must appear, each as "<stream>:<text>" with the streams
	// d (dstream and rawstream), i (info) and e (error).
	std::vector<std::string> lines;
};

const std::string DEFAULT_WORLD = "@/user/worlds/world";

const World ALPHA{"@/a/alpha", "Alpha", "minimal"};
const World BETA{"@/b/beta", "Beta", "minimal"};
const World ALPHA_TWIN{"@/c/alpha2", "Alpha", "minimal"};

const Case cases[] = {
	// Ports
	{"commanded port", false, {{"port", "1234"}, {"world", "@/w"}}, {}, {}, {}, {},
			true, 1234, "@/w", "", {}},
	{"port 0", false, {{"port", "0"}, {"world", "@/w"}}, {}, {}, {}, {},
			true, 30000, "@/w", "", {}},
	{"port that is no number", false, {{"port", "abc"}, {"world", "@/w"}}, {}, {}, {}, {},
			true, 30000, "@/w", "", {}},
	{"negative port", false, {{"port", "-5"}, {"world", "@/w"}}, {}, {}, {}, {},
			true, 30000, "@/w", "", {}},
	{"port above 16 bits", false, {{"port", "70000"}, {"world", "@/w"}}, {}, {}, {}, {},
			true, 65535, "@/w", "", {}},
	{"client reads remote_port", false, {{"world", "@/w"}},
			{{"port", "31000"}, {"remote_port", "32000"}}, {}, {}, {},
			true, 32000, "@/w", "", {}},
	{"server reads port", true, {{"world", "@/w"}, {"gameid", "minimal"}},
			{{"port", "31000"}, {"remote_port", "32000"}}, {}, {"minimal"}, {},
			true, 31000, "@/w", "minimal", {}},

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
			{}, {}, true, 30000, "@/a/alpha", "",
			{"d:Using world specified by --worldname on the command line"}},
	{"missing --worldname ignores --world and falls to map-dir", false,
			{{"worldname", "Gamma"}, {"world", "/ignored"}}, {{"map-dir", "/from/config"}},
			{ALPHA, BETA}, {}, {}, true, 30000, "/from/config", "",
			{"d:World 'Gamma' not available. Available worlds:",
					"d:\tAlpha\t\t@/a/alpha", "d:\tBeta\t\t@/b/beta"}},
	{"missing --worldname, no map-dir: automatic choice", false,
			{{"worldname", "Gamma"}}, {}, {BETA}, {}, {}, true, 30000, "@/b/beta", "",
			{"d:Automatically selecting world at [@/b/beta]"}},
	{"empty --world falls to map-dir", false, {{"world", ""}}, {{"map-dir", "/cfg/w/world.zm"}},
			{}, {}, {}, true, 30000, "/cfg/w/", "", {}},
	{"empty --world and empty map-dir: automatic choice", false, {{"world", ""}},
			{{"map-dir", ""}}, {ALPHA}, {}, {}, true, 30000, "@/a/alpha", "", {}},
	{"one world is chosen for the client too", false, {}, {}, {ALPHA}, {}, {},
			true, 30000, "@/a/alpha", "", {}},
	{"an automatic choice keeps world.zm", false, {}, {},
			{{"@/odd/world.zm", "Odd", "minimal"}}, {}, {},
			true, 30000, "@/odd/world.zm", "", {}},
	{"several worlds: the client gets the default", false, {}, {}, {ALPHA, BETA}, {}, {},
			true, 30000, DEFAULT_WORLD, "", {"i:Using default world at [@/user/worlds/world]"}},
	{"several worlds: the server must be told", true, {}, {}, {ALPHA, BETA},
			{"minimal"}, {}, false, 30000, "", "",
			{"d:Multiple worlds are available.",
					"d:Please select one using --worldname <name> or --world <path>",
					"d:\tAlpha\t\t@/a/alpha", "d:\tBeta\t\t@/b/beta",
					"e:No world path specified or found."}},
	{"no world: the client gets the default", false, {}, {}, {}, {}, {},
			true, 30000, DEFAULT_WORLD, "", {}},
	{"no world: the server gets the default", true, {}, {}, {}, {"minimal"},
			{}, true, 30000, DEFAULT_WORLD, "minimal", {}},

	// Games
	{"commanded game", true, {{"world", "@/w"}, {"gameid", "minimal"}}, {}, {},
			{"minimal", "other"}, {{"@/w", "other"}},
			true, 30000, "@/w", "minimal", {"i:Using commanded gameid [minimal]"}},
	{"client with an unknown commanded game goes on without one", false,
			{{"world", "@/w"}, {"gameid", "nope"}}, {}, {}, {"minimal"}, {},
			true, 30000, "@/w", "", {"e:Game \"nope\" not found"}},
	{"server with an unknown commanded game takes the world's", true,
			{{"world", "@/w"}, {"gameid", "nope"}}, {}, {}, {"minimal"},
			{{"@/w", "minimal"}}, true, 30000, "@/w", "minimal",
			{"e:Game \"nope\" not found", "i:Using world gameid [minimal]"}},
	{"existing world whose game is not installed", true, {{"world", "@/w"}}, {}, {},
			{"minimal"}, {{"@/w", "gone"}}, false, 30000, "@/w", "",
			{"i:Using world gameid [gone]", "e:Game [gone] could not be found."}},
	{"new world beside drevik and one other game", true, {{"world", "/new"}}, {}, {},
			{"drevik", "minimal"}, {},
			true, 30000, "/new", "minimal", {"i:Automatically selecting gameid [minimal]"}},
	{"new world with only drevik", true, {{"world", "/new"}}, {}, {},
			{"drevik"}, {}, true, 30000, "/new", "drevik", {}},
	{"new world, two games", true, {{"world", "/new"}}, {}, {},
			{"drevik", "a", "b"}, {},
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
		m_old_share = porting::path_share;
		set_default_settings();
		Settings::createLayer(SL_GLOBAL);
	}

	void TearDown() override
	{
		for (int layer = SL_BUILTIN; layer <= SL_GLOBAL; ++layer)
			delete Settings::getLayer((SettingsLayer)layer);
		porting::path_user = m_old_user;
		porting::path_share = m_old_share;
	}

	// build_folders names the worlds in VOXARA_WORLD_PATH.
	const vxtest::NoContentPathVariables no_path_variables;
	std::string m_old_user, m_old_share;
};

// "@" stands for the case's root folder.
std::string at(const std::string &root, std::string text)
{
	for (size_t pos = text.find('@'); pos != std::string::npos; pos = text.find('@', pos))
		text.replace(pos, 1, root), pos += root.size();
	return text;
}

void write_world(const std::string &path, const std::string &name, const std::string &gameid)
{
	vxtest::write_file(path + "/world.zm",
			(name.empty() ? "" : "world_name = " + name + "\n") + "gameid = " + gameid + "\n");
}

// Installs the case's games and worlds under root; the listed worlds'
// folders are named by VOXARA_WORLD_PATH.
void build_folders(const Case &c, const std::string &root)
{
	porting::path_user = root + "/user";
	porting::path_share = root + "/share";
	fs::CreateAllDirs(porting::path_user + "/worlds");
	for (const std::string &id : c.games)
		vxtest::write_file(porting::path_share + "/games/" + id + "/game.conf", "");
	std::string search;
	for (const World &w : c.worlds) {
		const std::string path = at(root, w.path);
		write_world(path, w.name, w.gameid);
		search += fs::RemoveLastPathComponent(path) + ";";
	}
	setenv("VOXARA_WORLD_PATH", search.c_str(), 1);
	for (const auto &[path, gameid] : c.world_games)
		write_world(at(root, path), "", gameid);
}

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
		vxtest::TempDir tmp;
		const std::string root = fs::AbsolutePath(tmp.path());
		build_folders(c, root);

		for (const std::string &name : g_settings->getNames())
			g_settings->remove(name);
		for (const auto &kv : c.config)
			g_settings->set(kv.first, kv.second);
		Settings cmd_args;
		for (const auto &kv : c.args)
			cmd_args.set(kv.first, at(root, kv.second));

		vxtest::LogCapture dlog(LL_NONE), ilog(LL_INFO), elog(LL_ERROR);
		GameParams params;
		params.dedicated = c.dedicated;
		EXPECT_EQ(game_configure(&params, cmd_args), c.ok);
		EXPECT_EQ(params.udp_port, c.port);
		if (c.ok || !c.world_path.empty()) {
			EXPECT_EQ(params.world_path, at(root, c.world_path));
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
		for (const std::string &line : c.lines) {
			const std::string expected = at(root, line);
			EXPECT_NE(std::find(all.begin(), all.end(), expected), all.end())
					<< "missing: " << expected;
		}
	}
}
