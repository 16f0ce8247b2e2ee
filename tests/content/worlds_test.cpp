#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sys/stat.h>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "content/subgames.h"
#include "tests/content/content_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"

using vxtest::ContentDirs;
using vxtest::ContentSettings;
using vxtest::write_file;

namespace
{

struct FileStamp
{
	ino_t inode;
	timespec mtime;
	std::string bytes;
};

FileStamp stamp(const std::string &path)
{
	struct stat st;
	EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
	return {st.st_ino, st.st_mtim, vxtest::read_file(path)};
}

bool contains(const std::vector<std::string> &lines, const std::string &text)
{
	return std::any_of(lines.begin(), lines.end(),
			[&](const std::string &l) { return l.find(text) != std::string::npos; });
}

std::unique_ptr<Settings> read_settings(const std::string &path)
{
	auto s = std::make_unique<Settings>();
	EXPECT_TRUE(s->readConfigFile(path.c_str())) << path;
	return s;
}

} // namespace

TEST(Worlds, GameIdAndExistence)
{
	ContentDirs dirs;
	const std::string w = dirs.tmp.file("w");
	struct Case
	{
		const char *what;
		std::vector<std::pair<const char *, const char *>> files; // name, content (null: folder)
		const char *legacy_id, *id;
		bool exists;
	};
	const Case cases[] = {
		{"map_meta.txt only: a world older than world.zm", {{"map_meta.txt", ""}},
				"pelldorn", "", true},
		{"world.zm without gameid beats map_meta.txt",
				{{"world.zm", "world_name = x\n"}, {"map_meta.txt", ""}}, "", "", true},
		{"world.zm with gameid", {{"world.zm", "gameid = velund\n"}}, "velund", "velund",
				true},
		{"both as folders", {{"world.zm", nullptr}, {"map_meta.txt", nullptr}}, "pelldorn", "",
				false},
		{"nothing", {}, "", "", false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		fs::RecursiveDelete(w);
		fs::CreateAllDirs(w);
		for (const auto &[name, content] : c.files) {
			if (content)
				write_file(w + "/" + name, content);
			else
				fs::CreateAllDirs(w + "/" + name);
		}
		EXPECT_EQ(getWorldGameId(w, true), c.legacy_id);
		EXPECT_EQ(getWorldGameId(w, false), c.id);
		EXPECT_EQ(getWorldExists(w), c.exists);
	}
	EXPECT_FALSE(getWorldExists(""));
}

TEST(Worlds, FindWorldSubgamePrefersTheWorldsOwnGame)
{
	ContentDirs dirs;
	dirs.game(dirs.share + "/games", "velund", "title = Installed");
	const std::string w = dirs.user + "/worlds/w";
	write_file(w + "/world.zm", "gameid = velund\n");

	SubgameSpec installed = findWorldSubgame(w);
	EXPECT_EQ(installed.path, dirs.share + "/games/velund");
	EXPECT_EQ(installed.addon_mods_paths.size(), 2u);

	write_file(w + "/game/game.conf", "title = Carried\n");
	SubgameSpec carried = findWorldSubgame(w);
	EXPECT_EQ(carried.id, "velund");
	EXPECT_EQ(carried.path, w + "/game");
	EXPECT_EQ(carried.title, "Carried");
	EXPECT_TRUE(carried.addon_mods_paths.empty());

	// A world of a game that is not installed.
	write_file(dirs.user + "/worlds/v/world.zm", "gameid = gone\n");
	EXPECT_FALSE(findWorldSubgame(dirs.user + "/worlds/v").isValid());
}

TEST(Worlds, ListAndItsLogLines)
{
	ContentDirs dirs;
	const std::string worlds = dirs.user + "/worlds";
	write_file(worlds + "/named/world.zm", "world_name = Named World\ngameid = g\n");
	write_file(worlds + "/unnamed/world.zm", "gameid = g\n");
	write_file(worlds + "/legacy/map_meta.txt", "");
	fs::CreateAllDirs(worlds + "/empty");
	write_file(worlds + "/a_file", "");
	write_file(dirs.user + "/world/map_meta.txt", "");

	vxtest::LogCapture info(LL_INFO);
	std::vector<WorldSpec> found = getAvailableWorlds();
	std::sort(found.begin(), found.end() - 1,
			[](const WorldSpec &a, const WorldSpec &b) { return a.path < b.path; });
	ASSERT_EQ(found.size(), 4u);
	EXPECT_EQ(found[0].path, worlds + "/legacy");
	EXPECT_EQ(found[0].name, "legacy");
	EXPECT_EQ(found[0].gameid, "pelldorn");
	EXPECT_EQ(found[1].name, "Named World");
	EXPECT_EQ(found[2].name, "unnamed");
	EXPECT_EQ(found[2].gameid, "g");
	EXPECT_EQ(found[3].path, dirs.user + "/world");
	EXPECT_EQ(found[3].name, "Old World");
	EXPECT_EQ(found[3].gameid, "pelldorn");

	const std::vector<std::string> lines = info.lines();
	ASSERT_GE(lines.size(), 4u);
	EXPECT_EQ(lines[0], "Searching worlds...");
	EXPECT_EQ(lines[1].rfind("  In " + worlds + ": ", 0), 0u) << lines[1];
	EXPECT_NE(lines[1].find("(invalid: empty) "), std::string::npos) << lines[1];
	EXPECT_NE(lines[1].find("Named World "), std::string::npos) << lines[1];
	EXPECT_EQ(lines[2], "Old world found.");
	EXPECT_EQ(lines[3], "4 found.");
}

TEST(Worlds, FolderNamedTwiceIsSearchedOnce)
{
	ContentDirs dirs;
	const std::string worlds = dirs.user + "/worlds";
	const std::string other = dirs.tmp.file("other");
	write_file(worlds + "/one/world.zm", "gameid = g\n");
	write_file(other + "/two/world.zm", "gameid = g\n");
	write_file(other + "/.keep", "");

	vxtest::ProcessOptions opts;
	opts.env["VOXARA_WORLD_PATH"] = worlds + ";" + other + ";;" + worlds + ";";
	const vxtest::ProcessResult r = vxtest::run_process(VX_CONTENT_PROBE,
			{dirs.share, dirs.user, "worlds"}, opts);
	ASSERT_TRUE(r.exited);
	EXPECT_EQ(r.out, "two|" + other + "/two|g\none|" + worlds + "/one|g\n");

	// The old variable, with its warning once.
	opts.env.clear();
	opts.unset = {"VOXARA_WORLD_PATH"};
	opts.env["PELLDORN_WORLD_PATH"] = other;
	const vxtest::ProcessResult old = vxtest::run_process(VX_CONTENT_PROBE,
			{dirs.share, dirs.user, "worlds"}, opts);
	EXPECT_EQ(old.out, r.out);
	EXPECT_NE(old.err.find("PELLDORN_WORLD_PATH is deprecated, use VOXARA_WORLD_PATH "
			"instead."), std::string::npos) << old.err;
}

TEST(Worlds, CreatingPicksAFreeNumberedName)
{
	ContentDirs dirs;
	ContentSettings settings;
	dirs.game(dirs.share + "/games", "g");
	const SubgameSpec game = findSubgame("g");
	const std::string w = dirs.user + "/worlds/w";
	fs::CreateAllDirs(w);
	fs::CreateAllDirs(w + "_1");

	loadGameConfAndInitWorld(w, "Third", game, true);
	EXPECT_EQ(read_settings(w + "_2/world.zm")->get("world_name"), "Third");
	EXPECT_FALSE(fs::PathExists(w + "/world.zm"));

	for (int i = 3; i <= 99; i++)
		fs::CreateAllDirs(w + "_" + std::to_string(i));
	std::vector<fs::DirListNode> before = fs::GetDirListing(dirs.user + "/worlds");
	try {
		loadGameConfAndInitWorld(w, "Too many", game, true);
		ADD_FAILURE() << "no exception";
	} catch (const BaseException &e) {
		EXPECT_STREQ(e.what(), "Too many similar filenames");
	}
	EXPECT_EQ(fs::GetDirListing(dirs.user + "/worlds").size(), before.size());
	EXPECT_FALSE(fs::PathExists(w + "_100"));
	EXPECT_FALSE(fs::PathExists(w + "/world.zm"));
	EXPECT_EQ(Settings::getLayer(SL_GAME_CONFIG), nullptr);
}

TEST(Worlds, NewWorldConfiguration)
{
	struct Case
	{
		const char *what;
		const char *game_conf;
		const char *game_settings; // the game's pelldorn.conf
		std::vector<std::pair<const char *, const char *>> user;
		const char *backend;
		const char *creative, *damage;
	};
	const Case cases[] = {
		{"defaults", "", "", {}, "sqlite3", "false", "true"},
		{"map_persistent false", "map_persistent = false", "", {}, "dummy", "false", "true"},
		{"map_persistent true", "map_persistent = true", "", {}, "sqlite3", "false", "true"},
		{"map_persistent 0", "map_persistent = 0", "", {}, "dummy", "false", "true"},
		{"the game over the defaults", "", "creative_mode = true\nenable_damage = false\n", {},
				"sqlite3", "true", "false"},
		{"the user over the game", "", "creative_mode = true\nenable_damage = false\n",
				{{"creative_mode", "false"}, {"enable_damage", "yes"}}, "sqlite3", "false",
				"true"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ContentDirs dirs;
		ContentSettings settings;
		dirs.game(dirs.share + "/games", "g", c.game_conf);
		write_file(dirs.share + "/games/g/pelldorn.conf", c.game_settings);
		for (const auto &[name, value] : c.user)
			g_settings->set(name, value);

		const std::string w = dirs.user + "/worlds/new";
		vxtest::LogCapture errors(LL_ERROR);
		loadGameConfAndInitWorld(w, "My World", findSubgame("g"), false);
		const std::unique_ptr<Settings> settings_file = read_settings(w + "/world.zm");
		const Settings &conf = *settings_file;
		std::vector<std::string> names = conf.getNames();
		std::sort(names.begin(), names.end());
		EXPECT_EQ(names, (std::vector<std::string>{"auth_backend", "backend", "creative_mode",
				"enable_damage", "gameid", "mod_storage_backend", "player_backend",
				"world_name"}));
		EXPECT_EQ(conf.get("world_name"), "My World");
		EXPECT_EQ(conf.get("gameid"), "g");
		EXPECT_EQ(conf.get("backend"), c.backend);
		EXPECT_EQ(conf.get("player_backend"), "sqlite3");
		EXPECT_EQ(conf.get("auth_backend"), "sqlite3");
		EXPECT_EQ(conf.get("mod_storage_backend"), "sqlite3");
		EXPECT_EQ(conf.get("creative_mode"), c.creative);
		EXPECT_EQ(conf.get("enable_damage"), c.damage);
		// This library cannot make map_meta.txt by itself and says so.
		EXPECT_TRUE(contains(errors.lines(), w + "/map_meta.txt")) << c.what;
		EXPECT_EQ(Settings::getLayer(SL_GAME_CONFIG), nullptr);
	}
}

TEST(Worlds, ExistingWorldIsLeftAlone)
{
	ContentDirs dirs;
	ContentSettings settings;
	dirs.game(dirs.share + "/games", "g");
	const std::string w = dirs.user + "/worlds/old";
	write_file(w + "/world.zm", "# kept\ngameid = other\nload_mod_x = true\n");
	write_file(w + "/map_meta.txt", "seed = 5\n[end_of_params]\n");
	const FileStamp zm = stamp(w + "/world.zm"), meta = stamp(w + "/map_meta.txt");

	loadGameConfAndInitWorld(w, "Renamed", findSubgame("g"), false);
	for (const auto &[path, before] : {std::pair{w + "/world.zm", zm},
			std::pair{w + "/map_meta.txt", meta}}) {
		const FileStamp after = stamp(path);
		EXPECT_EQ(after.bytes, before.bytes);
		EXPECT_EQ(after.inode, before.inode);
		EXPECT_EQ(after.mtime.tv_sec, before.mtime.tv_sec);
		EXPECT_EQ(after.mtime.tv_nsec, before.mtime.tv_nsec);
	}
}

TEST(Worlds, GameSettingsLayer)
{
	ContentDirs dirs;
	ContentSettings settings;
	dirs.game(dirs.share + "/games", "g");
	write_file(dirs.share + "/games/g/pelldorn.conf",
			"game_key = from game\nsecure.trusted_mods = evil\nsecure.http_mods = evil\n");
	const SubgameSpec game = findSubgame("g");

	// Made and removed by the call.
	loadGameConfAndInitWorld(dirs.user + "/worlds/a", "a", game, false);
	EXPECT_EQ(Settings::getLayer(SL_GAME_CONFIG), nullptr);
	EXPECT_FALSE(g_settings->exists("game_key"));

	// The server's own layer stays, with the game's values but no secure ones.
	std::unique_ptr<Settings> layer(Settings::createLayer(SL_GAME_CONFIG));
	vxtest::LogCapture info(LL_INFO);
	loadGameConfAndInitWorld(dirs.user + "/worlds/b", "b", game, false);
	EXPECT_EQ(Settings::getLayer(SL_GAME_CONFIG), layer.get());
	EXPECT_EQ(g_settings->get("game_key"), "from game");
	EXPECT_FALSE(g_settings->exists("secure.trusted_mods"));
	EXPECT_FALSE(g_settings->exists("secure.http_mods"));
	EXPECT_TRUE(contains(info.lines(), "Initializing world at " + dirs.user + "/worlds/b"));
}

TEST(Worlds, UnwritableWorldPath)
{
	ContentDirs dirs;
	ContentSettings settings;
	dirs.game(dirs.share + "/games", "g");
	const SubgameSpec game = findSubgame("g");
	write_file(dirs.tmp.file("plain"), "not a folder");
	const std::string in_proc = "/proc/vx_no_such_world_" + std::to_string(getpid());

	for (const std::string &w : {dirs.tmp.file("plain"), in_proc}) {
		SCOPED_TRACE(w);
		try {
			loadGameConfAndInitWorld(w, "x", game, false);
			ADD_FAILURE() << "no exception";
		} catch (const BaseException &e) {
			EXPECT_STREQ(e.what(), "Failed to update world.zm");
		}
		EXPECT_EQ(Settings::getLayer(SL_GAME_CONFIG), nullptr);
	}
	EXPECT_EQ(vxtest::read_file(dirs.tmp.file("plain")), "not a folder");
	EXPECT_FALSE(fs::PathExists(in_proc));
	// Nothing beside the file either: no temporary file was left.
	EXPECT_EQ(fs::GetDirListing(dirs.tmp.path()).size(), 2u);
}

// game.conf and world.zm that are empty, binary, CRLF, one long line or
// cut short: what can be read is used, the rest falls back to defaults,
// nothing crashes, and an existing world.zm is never rewritten.
TEST(Worlds, BadGameAndWorldFiles)
{
	const std::string long_line(1 << 20, 'x');
	struct Case
	{
		const char *what;
		std::string content;
		bool game_found; // a game.conf that does not read to its end is no game
		const char *title, *gameid;
	};
	const Case cases[] = {
		{"empty", "", true, "g", ""},
		{"binary", std::string("\0\xff\x01=\n\x80 = \0\n", 10), true, "g", ""},
		{"crlf", "title = T\r\ngameid = other\r\n", true, "T", "other"},
		{"one long line", "title = " + long_line + "\ngameid = " + long_line, true,
				nullptr, nullptr},
		{"unterminated", "gameid = lost\ntitle = \"\"\"\nnever closed", false, "g", ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ContentDirs dirs;
		ContentSettings settings;
		write_file(dirs.share + "/games/g/game.conf", c.content);
		const SubgameSpec found = findSubgame("g");
		EXPECT_EQ(found.isValid(), c.game_found);
		const SubgameSpec spec = getSubgameSpec("g", dirs.share + "/games/g", {});
		if (c.title) {
			EXPECT_EQ(spec.title, c.title);
		} else {
			EXPECT_EQ(spec.title.size(), long_line.size());
		}

		const std::string w = dirs.user + "/worlds/w";
		write_file(w + "/world.zm", c.content);
		const std::string zm_before = vxtest::read_file(w + "/world.zm");
		vxtest::LogCapture info(LL_INFO);
		if (c.gameid) {
			EXPECT_EQ(getWorldGameId(w, true), c.gameid);
		} else {
			EXPECT_EQ(getWorldGameId(w, true).size(), long_line.size());
		}
		EXPECT_TRUE(getWorldExists(w));
		getAvailableWorlds();
		loadGameConfAndInitWorld(w, "w", spec, false);
		EXPECT_EQ(vxtest::read_file(w + "/world.zm"), zm_before);
		if (!c.game_found) {
			bool named = false;
			for (const std::string &line : info.lines())
				named = named || line.find(w + "/world.zm") != std::string::npos;
			EXPECT_TRUE(named) << "the reader names the file it could not finish";
		}
	}
}
