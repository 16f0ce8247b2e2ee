#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "base/system/exceptions.h"
#include "content/subgames.h"
#include "tests/content/content_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"

using vxtest::ContentDirs;

namespace
{

typedef std::map<std::string, std::string> ModsPaths;

// A game folder to create: where, under which folder name, with which
// game.conf.
struct GameDir
{
	const char *where; // "share", "user" or "env" (a folder named by VOXARA_GAME_PATH)
	const char *folder;
	const char *conf;
};

struct FindCase
{
	const char *what;
	std::vector<GameDir> games;
	const char *requested;
	// Empty: nothing found.
	const char *id;
	const char *where; // of the found folder
	const char *folder;
	std::vector<const char *> mods_keys;
	const char *title = "";
	int release = 0;
	size_t deprecations = 0;
};

std::string place(const ContentDirs &dirs, const std::string &where)
{
	if (where == "env")
		return dirs.tmp.file("env_games");
	return (where == "share" ? dirs.share : dirs.user) + "/games";
}

} // namespace

TEST(Games, FindSubgameTable)
{
	const FindCase cases[] = {
		{"empty id finds nothing", {{"share", "a", ""}}, "", "", "", "", {}},
		{"folder foo_game holds foo", {{"share", "foo_game", ""}}, "foo", "foo", "share",
				"foo_game", {"mods", "share"}, "foo"},
		{"a requested foo_game finds foo", {{"share", "foo", ""}}, "foo_game", "foo", "share",
				"foo", {"mods", "share"}, "foo"},
		{"a folder named _game keeps that id", {{"share", "_game", ""}}, "_game", "_game",
				"share", "_game", {"mods", "share"}, "_game"},
		{"a folder without game.conf is no game", {{"share", "x", nullptr}}, "x", "", "", "",
				{}},
		{"share hides user, mods map has both", {{"user", "g", "title = U"},
				{"share", "g", "title = S"}}, "g", "g", "share", "g", {"mods", "share"}, "S"},
		{"a game in the user folder gets only mods", {{"user", "g", ""}}, "g", "g", "user",
				"g", {"mods"}, "g"},
		{"user and share hide the environment's folders", {{"env", "g", "title = E"},
				{"user", "g", "title = U"}}, "g", "g", "user", "g", {"mods"}, "U"},
		{"alias found under the game's own id",
				{{"share", "new", "aliases = old_name , other"}}, "old_name_game", "new",
				"share", "new", {"mods", "share"}, "new"},
		{"id beats alias", {{"share", "a", ""}, {"share", "b", "aliases = a"}}, "a", "a",
				"share", "a", {"mods", "share"}, "a"},
		{"name without title: one deprecation", {{"share", "g", "name = Old Name"}}, "g", "g",
				"share", "g", {"mods", "share"}, "Old Name", 0, 1},
		{"title beats name, no deprecation", {{"share", "g", "name = N\ntitle = T"}}, "g",
				"g", "share", "g", {"mods", "share"}, "T", 0, 0},
		{"release 12beta", {{"share", "g", "release = 12beta"}}, "g", "g", "share", "g",
				{"mods", "share"}, "g", 12},
		{"release beta", {{"share", "g", "release = beta"}}, "g", "g", "share", "g",
				{"mods", "share"}, "g", 0},
	};
	for (const FindCase &c : cases) {
		SCOPED_TRACE(c.what);
		ContentDirs dirs;
		std::optional<vxtest::ScopedEnv> game_path(std::in_place, "VOXARA_GAME_PATH",
				dirs.tmp.file("env_games"));
		for (const GameDir &g : c.games) {
			if (g.conf)
				dirs.game(place(dirs, g.where), g.folder, g.conf);
			else
				vxtest::write_file(place(dirs, g.where) + "/" + g.folder + "/init.lua", "");
		}

		const SubgameSpec spec = findSubgame(c.requested);
		game_path.reset();
		EXPECT_EQ(spec.id, c.id);
		if (!*c.id) {
			EXPECT_FALSE(spec.isValid());
			continue;
		}
		ASSERT_TRUE(spec.isValid());
		const std::string path = place(dirs, c.where) + "/" + c.folder;
		EXPECT_EQ(spec.path, path);
		EXPECT_EQ(spec.gamemods_path, path + "/mods");
		std::vector<std::string> keys;
		for (const auto &kv : spec.addon_mods_paths)
			keys.push_back(kv.first);
		EXPECT_EQ(keys, std::vector<std::string>(c.mods_keys.begin(), c.mods_keys.end()));
		EXPECT_EQ(spec.addon_mods_paths.at("mods"), dirs.user + "/mods");
		if (spec.addon_mods_paths.count("share")) {
			EXPECT_EQ(spec.addon_mods_paths.at("share"), dirs.share + "/mods");
		}
		EXPECT_EQ(spec.title, c.title);
		EXPECT_EQ(spec.release, c.release);
		EXPECT_EQ(spec.deprecation_messages.size(), c.deprecations);
	}
}

TEST(Games, IdsAndGamesAreListedByIdWithoutAliases)
{
	ContentDirs dirs;
	dirs.game(dirs.user + "/games", "zeta_game", "aliases = alpha");
	dirs.game(dirs.share + "/games", "beta", "title = Beta\nauthor = someone\n"
			"first_mod = f\nlast_mod = l");
	vxtest::write_file(dirs.share + "/games/not_a_folder", "");
	dirs.game(dirs.share + "/games", "conf_is_a_folder/game.conf", "");

	EXPECT_EQ(getAvailableGameIds(), (std::set<std::string>{"beta", "zeta"}));
	const std::vector<SubgameSpec> games = getAvailableGames();
	ASSERT_EQ(games.size(), 2u);
	EXPECT_EQ(games[0].id, "beta");
	EXPECT_EQ(games[0].author, "someone");
	EXPECT_EQ(games[0].first_mod, "f");
	EXPECT_EQ(games[0].last_mod, "l");
	EXPECT_EQ(games[1].id, "zeta");
	EXPECT_EQ(games[1].aliases, (std::set<std::string>{"alpha"}));
}

TEST(Games, CheckAndLogModes)
{
	SubgameSpec spec("g", "/games/g");
	spec.title = "Title";
	spec.deprecation_messages = {"first message", "second message"};
	const SubgameSpec quiet("g", "/games/g");

	struct Case
	{
		const char *setting;
		bool throws;
		std::string warning;
	};
	const std::string text = "Game Title at /games/g:\n\tfirst message\n\tsecond message\n";
	const Case cases[] = {
		{"", false, ""},
		{"ignore", false, ""},
		{"log", false, text},
		{"error", true, ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.setting);
		vxtest::ContentSettings settings;
		g_settings->set("deprecated_lua_api_handling", c.setting);
		vxtest::LogCapture warnings(LL_WARNING);
		// The mode is read once per thread.
		std::thread([&] {
			std::string error;
			try {
				spec.checkAndLog();
			} catch (const ModError &e) {
				error = e.what();
			}
			EXPECT_EQ(error, c.throws ? text : "");
			EXPECT_NO_THROW(quiet.checkAndLog());
		}).join();
		std::string logged;
		for (const std::string &line : warnings.lines())
			logged += line + "\n";
		EXPECT_EQ(logged, c.warning);
	}
}

namespace
{

vxtest::ProcessResult probe(const ContentDirs &dirs, const std::vector<std::string> &args,
		const std::map<std::string, std::string> &env)
{
	vxtest::ProcessOptions opts;
	opts.env = env;
	for (const char *name : vxtest::CONTENT_PATH_VARIABLES) {
		if (!env.count(name))
			opts.unset.push_back(name);
	}
	std::vector<std::string> full = {dirs.share, dirs.user};
	full.insert(full.end(), args.begin(), args.end());
	return vxtest::run_process(VX_CONTENT_PROBE, full, opts);
}

size_t count(const std::string &text, const std::string &piece)
{
	size_t n = 0;
	for (size_t pos = text.find(piece); pos != std::string::npos;
			pos = text.find(piece, pos + 1))
		n++;
	return n;
}

} // namespace

TEST(Games, PathVariablesPerProcess)
{
	ContentDirs dirs;
	const std::string a = dirs.tmp.file("a"), b = dirs.tmp.file("b");
	dirs.game(a, "ga");
	dirs.game(b, "gb");
	const std::string game_warning = " is deprecated, use VOXARA_GAME_PATH instead.";

	struct Case
	{
		const char *what;
		std::map<std::string, std::string> env;
		std::string ids;
		std::vector<std::string> warnings; // each written exactly once
	};
	const Case cases[] = {
		{"new name", {{"VOXARA_GAME_PATH", a + ";" + b}}, "ga\ngb\n", {}},
		{"new name beats the old ones",
				{{"VOXARA_GAME_PATH", a}, {"PELLDORN_GAME_PATH", b}}, "ga\n", {}},
		{"one warning for both deprecated names",
				{{"PELLDORN_GAME_PATH", a}, {"PELLDORN_SUBGAME_PATH", b}}, "ga\n",
				{"PELLDORN_GAME_PATH" + game_warning}},
		{"the second old name", {{"PELLDORN_SUBGAME_PATH", b}}, "gb\n",
				{"PELLDORN_SUBGAME_PATH" + game_warning}},
		{"empty pieces and a trailing separator find nothing more",
				{{"VOXARA_GAME_PATH", ";;" + a + ";;"}}, "ga\n", {}},
		{"4 KiB of separators", {{"VOXARA_GAME_PATH", std::string(4096, ';')}}, "", {}},
		{"colons do not separate", {{"VOXARA_GAME_PATH", a + ":" + b}}, "", {}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// find runs the discovery twice in one process.
		const vxtest::ProcessResult ids = probe(dirs, {"ids"}, c.env);
		ASSERT_TRUE(ids.exited);
		EXPECT_EQ(ids.exit_status, 0) << ids.err;
		EXPECT_EQ(ids.out, c.ids);
		const vxtest::ProcessResult find = probe(dirs, {"find", "ga"}, c.env);
		EXPECT_EQ(count(find.err, game_warning), c.warnings.size()) << find.err;
		for (const std::string &w : c.warnings)
			EXPECT_EQ(count(find.err, w), 1u) << find.err;
	}
}

TEST(Games, ModPathVariable)
{
	ContentDirs dirs;
	const std::string mods = dirs.tmp.file("mods");
	vxtest::write_file(mods + "/.keep", "");
	dirs.game(dirs.share + "/games", "g");
	const std::string warning = "PELLDORN_MOD_PATH is deprecated, use VOXARA_MOD_PATH instead.";

	struct Case
	{
		std::map<std::string, std::string> env;
		std::string out;
		size_t warnings;
	};
	const Case cases[] = {
		{{{"VOXARA_MOD_PATH", "x;;y;"}}, "[x]\n[]\n[y]\n", 0},
		{{{"PELLDORN_MOD_PATH", "x"}}, "[x]\n", 1},
		{{{"VOXARA_MOD_PATH", ""}, {"PELLDORN_MOD_PATH", "x"}}, "", 0},
		{{}, "", 0},
	};
	for (const Case &c : cases) {
		const vxtest::ProcessResult r = probe(dirs, {"modpaths"}, c.env);
		EXPECT_EQ(r.out, c.out);
		EXPECT_EQ(count(r.err, warning), c.warnings) << r.err;
	}

	// In a game's mod folder map, a folder is keyed by its absolute form
	// (empty when it does not exist) and kept as written.
	const vxtest::ProcessResult r = probe(dirs, {"find", "g"},
			{{"PELLDORN_MOD_PATH", mods + "/../mods;" + dirs.tmp.file("missing")}});
	EXPECT_NE(r.out.find("mods[" + mods + "]=" + mods + "/../mods\n"), std::string::npos)
			<< r.out;
	EXPECT_NE(r.out.find("mods[]=" + dirs.tmp.file("missing") + "\n"), std::string::npos)
			<< r.out;
	EXPECT_EQ(count(r.err, warning), 1u) << r.err;
}
