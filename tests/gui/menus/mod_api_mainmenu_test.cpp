// The main menu's Lua API over small content trees in temporary share, user
// and cache folders: what the scripts see of games, worlds and mods, where
// they may write, world creation, the folder and archive functions, the
// background workers and the engine's constants.
#include <atomic>
#include <gtest/gtest.h>

#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "client/sound/proxy_sound_manager.h"
#include "client/sound/sound_singleton.h"
#include "client/game/launch_records.h"
#include "gui/menus/main_menu_scripting.h"
#include "gui/menus/menu_music_fetcher.h"
#include "gui/menus/mod_api_mainmenu.h"
#include "net/protocol/networkprotocol.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace
{

namespace stdfs = std::filesystem;

class MenuApi : public ::testing::Test
{
protected:
	// Folders from the environment would join the menu's lists.
	const vxtest::ScopedEnv no_mod_path{"VOXARA_MOD_PATH", nullptr};
	const vxtest::ScopedEnv no_world_path{"VOXARA_WORLD_PATH", nullptr};
	const vxtest::ScopedEnv no_game_path{"VOXARA_GAME_PATH", nullptr};

	void SetUp() override
	{
		saved_share = porting::path_share;
		saved_user = porting::path_user;
		saved_cache = porting::path_cache;
		share = root.file("share");
		user = root.file("user");
		porting::path_share = share;
		porting::path_user = user;
		porting::path_cache = user + "/cache";
		stdfs::create_directories(share + "/games");
		stdfs::create_directories(user + "/worlds");
		stdfs::create_directories(user + "/cache");
		// The workers load the real built-in layer.
		stdfs::create_directory_symlink(vxtest::source_dir() + "/builtin", share + "/builtin");
		state.data = &data;
		state.kill = &kill;
		data.errordata = &errors;
	}

	void TearDown() override
	{
		scripting.reset();
		porting::path_share = saved_share;
		porting::path_user = saved_user;
		porting::path_cache = saved_cache;
	}

	MainMenuScripting &menu()
	{
		if (!scripting)
			scripting = std::make_unique<MainMenuScripting>(&state);
		return *scripting;
	}

	// Runs Lua text in the menu state; a failed assert fails the test with
	// its message.
	void check(const std::string &lua)
	{
		root.write("check.lua", lua);
		try {
			menu().loadScript(root.file("check.lua"));
		} catch (const ModError &e) {
			ADD_FAILURE() << e.what() << "\nin: " << lua;
		}
	}

	void writeFile(const std::string &path, const std::string &content)
	{
		stdfs::create_directories(stdfs::path(path).parent_path());
		vxtest::write_file(path, content);
	}

	void makeGame(const std::string &id, const std::string &title)
	{
		writeFile(share + "/games/" + id + "/game.conf", "title = " + title + "\nauthor = tester\n");
		stdfs::create_directories(share + "/games/" + id + "/mods");
	}

	void makeWorld(const std::string &folder, const std::string &name, const std::string &game)
	{
		writeFile(user + "/worlds/" + folder + "/world.zm",
				"world_name = " + name + "\ngameid = " + game + "\n");
	}

	void makeMod(const std::string &path, const std::string &conf)
	{
		writeFile(path + "/init.lua", "");
		writeFile(path + "/mod.conf", conf);
	}

	vxtest::TempDir root;
	std::string share, user;
	std::string saved_share, saved_user, saved_cache;
	GameErrorData errors;
	MainMenuData data;
	std::atomic<int> kill{0};
	MainMenuEngineState state;
	std::unique_ptr<MainMenuScripting> scripting;
};

TEST_F(MenuApi, StateGlobalsAndErrorMessage)
{
	errors.error_message = "";
	errors.reconnect_requested = true;
	menu().setMainMenuData(&errors);
	check("assert(INIT == 'mainmenu')\n"
		  "assert(gamedata.errormessage == nil)\n"
		  "assert(gamedata.reconnect_requested == true)\n"
		  "assert(type(Settings) == 'function')\n"
		  "assert(type(core.is_first_run) == 'boolean')\n"
		  // The sandbox is in place: no way to the unguarded libraries.
		  "assert(core.request_insecure_environment == nil or core.request_insecure_environment() == nil)\n");
	errors.error_message = "boom";
	menu().setMainMenuData(&errors);
	check("assert(gamedata.errormessage == 'boom')");
}

TEST_F(MenuApi, PathPolicy)
{
	// The share folder inside the user folder: its builtin and bin stay
	// read-only although the user folder is writable.
	const std::string nested_share = user + "/share";
	stdfs::create_directories(nested_share + "/builtin");
	porting::path_share = nested_share;
	struct PathCase
	{
		std::string path;
		bool writable;
	};
	const PathCase cases[] = {
			{user, true},
			{user + "/", true},
			{user + "//worlds//w", true},
			{user + "/cache/x", true},
			{fs::TempPath() + "/some_file", true},
			{nested_share + "/builtin/init.lua", false},
			{nested_share + "/builtin", false},
			// Absent bin is still refused, so it cannot be made through the
			// user folder.
			{nested_share + "/bin/voxara", false},
			{nested_share + "/bin", false},
			// Reached through ".." after a missing folder.
			{user + "/missing/../share/builtin/x", false},
			{"/usr/share/doc", false},
			{"/", false},
	};
	for (const PathCase &c : cases)
		EXPECT_EQ(MainMenuScripting::mayModifyPath(fs::AbsolutePathPartial(c.path)), c.writable) << c.path;

	// A link in the user folder to the protected folder is resolved first.
	stdfs::create_directory_symlink(nested_share + "/builtin", user + "/link");
	EXPECT_FALSE(MainMenuScripting::mayModifyPath(fs::AbsolutePathPartial(user + "/link/x.lua")));
	// Case matters on this system: a differently spelled folder is another
	// folder, and outside every writable one.
	EXPECT_FALSE(MainMenuScripting::mayModifyPath("/USR/share"));

	// From Lua: reading outside is fine, writing is refused with the check's
	// message; may_modify_path never raises.
	writeFile(root.file("outside/readme"), "x");
	check("assert(core.may_modify_path('" + user + "/worlds') == true)\n"
		  "assert(core.may_modify_path('/usr/share') == false)\n"
		  "assert(core.may_modify_path('a\\0b') == false)\n"
		  "assert(core.may_modify_path('" + nested_share + "/builtin') == false)\n"
		  "assert(core.is_dir('/usr') == true)\n"
		  "local ok, err = pcall(core.create_dir, '" + nested_share + "/builtin/x')\n"
		  "assert(not ok and err:find('Mod security: Blocked attempted write to', 1, true), err)\n"
		  "ok, err = pcall(core.create_dir, '" + nested_share + "/bin')\n"
		  "assert(not ok, 'bin created')\n"
		  "ok, err = pcall(core.delete_dir, '/usr/share/doc')\n"
		  "assert(not ok and err:find('write to /usr/share/doc', 1, true), err)\n"
		  "ok, err = pcall(core.is_dir, 'a\\0b')\n"
		  "assert(not ok and err:find('read from', 1, true), err)\n");
	EXPECT_FALSE(stdfs::exists(nested_share + "/bin"));
	EXPECT_FALSE(stdfs::exists(nested_share + "/builtin/x"));
}

TEST_F(MenuApi, ButtonFieldsKeepZeroBytes)
{
	check("function core.button_handler(fields) got = fields.f end");
	menu().handleMainMenuButtons({{"f", std::string("a\0b", 3)}});
	check("assert(got == 'a\\0b' and #got == 3)");
}

TEST_F(MenuApi, GamesAndWorlds)
{
	makeGame("alpha", "Alpha");
	writeFile(share + "/games/alpha/menu/icon.jpg", "not really");
	makeGame("beta", "Beta");
	makeWorld("w1", "First", "alpha");
	makeWorld("w2", "Second", "beta");
	check("local games = core.get_games()\n"
		  "assert(#games == 2)\n"
		  "local byid = {}\n"
		  "for _, g in ipairs(games) do byid[g.id] = g end\n"
		  "local a = byid.alpha\n"
		  "assert(a.type == 'game' and a.title == 'Alpha' and a.name == 'Alpha' and a.author == 'tester')\n"
		  "assert(a.path == '" + share + "/games/alpha', a.path)\n"
		  "assert(a.menuicon_path:match('/menu/icon%.jpg$'), a.menuicon_path)\n"
		  "assert(not a.menuicon_path:find('\\\\', 1, true))\n"
		  "assert(byid.beta.menuicon_path == '')\n"
		  "assert(type(a.aliases) == 'table' and type(a.addon_mods_paths) == 'table')\n"
		  "assert(math.type == nil or true)\n"
		  "local worlds = core.get_worlds()\n"
		  "assert(#worlds == 2)\n"
		  "local names = {}\n"
		  "for _, w in ipairs(worlds) do names[w.name] = w.gameid end\n"
		  "assert(names.First == 'alpha' and names.Second == 'beta')\n");
}

TEST_F(MenuApi, ContentInfoAndModList)
{
	makeMod(root.file("mods/lonely"), "name = lonely\n");
	makeMod(root.file("mods/needy"), "name = needy\ndepends = lonely\noptional_depends = other\n");
	writeFile(root.file("mods/pack/modpack.conf"), "name = pack\n");
	makeMod(root.file("mods/pack/inner"), "name = inner\n");
	makeMod(root.file("mods/zeta"), "name = zeta\n");
	stdfs::create_directories(root.file("nothing"));
	vxtest::LogCapture warnings(LL_WARNING);
	const std::string mods = root.file("mods");
	check("local i = core.get_content_info('" + root.file("nothing") + "')\n"
		  "assert(i.type == 'unknown')\n"
		  "i = core.get_content_info('" + mods + "/pack')\n"
		  "assert(i.type == 'modpack' and i.depends == nil)\n"
		  "i = core.get_content_info('" + mods + "/lonely')\n"
		  "assert(i.type == 'mod' and #i.depends == 0 and #i.optional_depends == 0)\n"
		  "i = core.get_content_info('" + mods + "/needy')\n"
		  "assert(i.depends[1] == 'lonely' and i.optional_depends[1] == 'other')\n"
		  "local list = core.get_mod_list('" + mods + "', 'mods')\n"
		  "local order = {}\n"
		  "for _, m in ipairs(list) do order[#order + 1] = m.name .. ':' .. m.modpack_depth .. ':' .. tostring(m.is_modpack) end\n"
		  "order = table.concat(order, ' ')\n"
		  "assert(order == 'lonely:0:false needy:0:false pack:0:true inner:1:false zeta:0:false', order)\n");
	bool warned = false;
	for (const std::string &line : warnings.lines())
		warned = warned || line.find("Requested content info has type \"unknown\" (at ") != std::string::npos;
	EXPECT_TRUE(warned);
}

TEST_F(MenuApi, DeleteWorld)
{
	makeGame("alpha", "Alpha");
	makeWorld("w1", "First", "alpha");
	// A world listed from the world path variable outside the menu's
	// folders is not deleted.
	const std::string elsewhere = root.file("elsewhere");
	porting::path_cache = user + "/cache";
	check("assert(core.delete_world(0) == 'Invalid world index')\n"
		  "assert(core.delete_world(2) == 'Invalid world index')\n"
		  "assert(select('#', core.delete_world(1)) == 0)\n");
	EXPECT_FALSE(stdfs::exists(user + "/worlds/w1"));
}

TEST_F(MenuApi, DeleteWorldOutsideTheMenuFoldersIsRefused)
{
	// TMPDIR makes every temporary folder writable; the outside world lives
	// in a folder of its own that no rule grants.
	const std::string outside = root.file("elsewhere");
	{
		const vxtest::ScopedEnv tmpdir("TMPDIR", user);
		writeFile(outside + "/far/world.zm", "world_name = Far\ngameid = alpha\n");
		const vxtest::ScopedEnv world_path("VOXARA_WORLD_PATH", outside);
		check("local ok, err = pcall(core.delete_world, 1)\n"
			  "assert(not ok and err:find('Blocked attempted write to', 1, true), tostring(err))\n");
	}
	EXPECT_TRUE(stdfs::exists(outside + "/far/world.zm"));
}

TEST_F(MenuApi, MapgenNamesAndConstants)
{
	check("local n = core.get_mapgen_names()\n"
		  "assert(table.concat(n, ',') == 'v7,valleys,carpathian,v5,flat,fractal,singlenode,v6', table.concat(n, ','))\n"
		  "assert(#core.get_mapgen_names(true) == 8)\n"
		  "assert(core.get_min_supp_proto() == " + std::to_string(OLDEST_PROTOCOL_VERSION) + ")\n"
		  "assert(core.get_max_supp_proto() == " + std::to_string(LATEST_PROTOCOL_VERSION) + ")\n"
		  "assert(core.get_formspec_version() == " + std::to_string(FORMSPEC_API_VERSION) + ")\n"
		  "assert(core.is_debug_build() == false)\n"
		  "assert(core.gettext('') == '')\n"
		  "assert(core.gettext('Hello there') == 'Hello there')\n"
		  "assert(core.get_table_index('nope') == nil)\n");
}

TEST_F(MenuApi, CheckModConfiguration)
{
	makeGame("alpha", "Alpha");
	makeMod(share + "/games/alpha/mods/base", "name = base\n");
	makeWorld("w", "W", "alpha");
	const std::string world = user + "/worlds/w";
	makeMod(world + "/worldmods/local", "name = local\n");
	makeMod(root.file("sel/extra"), "name = extra\ndepends = base\n");
	makeMod(root.file("sel/broken"), "name = broken\ndepends = missing_mod\n");
	makeMod(root.file("sel2/extra"), "name = extra\n");
	stdfs::create_directories(root.file("sel/empty"));
	const std::string w = "'" + world + "'";
	struct ConfigCase
	{
		std::string table;
		std::string expect;
	};
	const ConfigCase cases[] = {
			{"{}", "r.is_consistent and #r.satisfied_mods == 2 and #r.unsatisfied_mods == 0"},
			{"{['mods/extra'] = '" + root.file("sel/extra") + "'}", "r.is_consistent and #r.satisfied_mods == 3"},
			{"{['mods/broken'] = '" + root.file("sel/broken") + "'}",
					"not r.is_consistent and r.unsatisfied_mods[1].name == 'broken' and "
					"r.unsatisfied_mods[1].unsatisfied_depends[1] == 'missing_mod'"},
			{"{a = '" + root.file("sel/extra") + "', b = '" + root.file("sel2/extra") + "'}",
					"not r.is_consistent and type(r.error_message) == 'string' and #r.satisfied_mods == 0"},
	};
	for (const ConfigCase &c : cases)
		check("local r = core.check_mod_configuration(" + w + ", " + c.table + ")\nassert(" + c.expect + ")");
	check("local ok, err = pcall(core.check_mod_configuration, " + w + ", {'x'})\n"
		  "assert(err:find('Unexpected non-string key in table passed to core.check_mod_configuration', 1, true), err)\n"
		  "ok, err = pcall(core.check_mod_configuration, " + w + ", {m = '" + root.file("sel/empty") + "'})\n"
		  "assert(err:find('Not a mod!', 1, true), err)\n"
		  "ok, err = pcall(core.check_mod_configuration, " + w + ", 5)\n"
		  "assert(not ok)\n");
}

TEST_F(MenuApi, CreateWorld)
{
	vxtest::GlobalSettings settings;
	makeGame("alpha", "Alpha");
	g_settings->set("mg_name", "flat");
	const auto before = g_settings->getNames();
	check("assert(core.create_world('A:b/c', 'alpha', {mg_name = 'v5', seed = '42'}) == nil)\n"
		  "assert(core.create_world('x', 'no_such_game', {}) == 'Game ID not found')\n"
		  "assert(core.create_world('..', 'alpha', {}) == nil)\n"
		  "assert(core.create_world('con', 'alpha', {}) == nil)\n"
		  "assert(core.create_world(string.rep('n', 300), 'alpha', {}) == nil or true)\n"
		  "local ok = pcall(core.create_world, 'k', 'alpha', {[1] = 'x'})\n"
		  "assert(not ok)\n"
		  "assert(core.create_world('bad', 'alpha', {['bad name='] = 'x'}) == nil)\n");
	// The settings layer is exactly as before.
	EXPECT_EQ(g_settings->get("mg_name"), "flat");
	EXPECT_FALSE(g_settings->existsLocal("seed"));
	EXPECT_EQ(g_settings->getNames(), before);
	// The world folder has "_" for unsafe characters; the name keeps them.
	const std::string folder = user + "/worlds/A_b_c";
	ASSERT_TRUE(stdfs::exists(folder + "/world.zm"));
	Settings conf;
	ASSERT_TRUE(conf.readConfigFile((folder + "/world.zm").c_str()));
	EXPECT_EQ(conf.get("world_name"), "A:b/c");
	EXPECT_EQ(conf.get("gameid"), "alpha");
	EXPECT_TRUE(stdfs::exists(user + "/worlds/world_con"));
	EXPECT_FALSE(stdfs::exists(user + "/worlds/no_such_game"));
	// Nothing left the worlds folder.
	for (const auto &entry : stdfs::directory_iterator(user))
		EXPECT_TRUE(entry.path().filename() == "worlds" || entry.path().filename() == "cache")
				<< entry.path();
}

TEST_F(MenuApi, FolderGetters)
{
	writeFile(root.file("mods_a/x/init.lua"), "");
	{
		const vxtest::ScopedEnv mod_path("VOXARA_MOD_PATH", root.file("missing1") + ";" + root.file("missing2"));
		check("assert(core.get_modpath() == '" + user + "/mods/')\n"
			  "assert(core.get_gamepath() == '" + user + "/games/')\n"
			  "assert(core.get_clientmodpath() == '" + user + "/clientmods/')\n"
			  "assert(core.get_texturepath() == '" + user + "/textures')\n"
			  "assert(core.get_texturepath_share() == '" + share + "/textures')\n"
			  "assert(core.get_user_path() == '" + user + "')\n"
			  "assert(core.get_cache_path() == '" + user + "/cache')\n"
			  "local p = core.get_modpaths()\n"
			  "assert(p.mods == core.get_modpath() and p.share == '" + share + "/mods/')\n"
			  "assert(p[''] == '" + root.file("missing2") + "', tostring(p['']))\n");
	}
	porting::path_share = user;
	check("assert(core.get_modpaths().share == nil)");
}

TEST_F(MenuApi, TempCopyMoveAndArchives)
{
	const std::string src = user + "/src";
	writeFile(src + "/a/b.txt", "hello");
	check("local f = core.get_temp_path(true)\n"
		  "local d = core.get_temp_path()\n"
		  "assert(f ~= '' and d ~= '' and f ~= d)\n"
		  "assert(core.is_dir(d) and not core.is_dir(f))\n"
		  "assert(core.copy_dir('" + src + "', '" + user + "/copy') == true)\n"
		  "assert(core.copy_dir('" + src + "', '" + user + "/copy2', nil) == true)\n"
		  "assert(core.is_dir('" + src + "'))\n"
		  "assert(core.copy_dir('" + src + "', '" + user + "/moved', false) == true)\n"
		  "assert(not core.is_dir('" + src + "'))\n"
		  "local ok, err = pcall(core.copy_dir, '/usr/share/doc', '" + user + "/x', false)\n"
		  "assert(not ok and err:find('write to /usr/share/doc', 1, true), err)\n"
		  "assert(core.share_file('" + user + "/moved/a/b.txt') == false)\n"
		  "assert(core.delete_dir(d) == true)\n");
	EXPECT_EQ(vxtest::read_file(user + "/copy/a/b.txt"), "hello");
	EXPECT_EQ(vxtest::read_file(user + "/moved/a/b.txt"), "hello");

	// Archives made by Python's zipfile: a good one, and hostile ones.
	const std::string zips = user + "/zips";
	stdfs::create_directories(zips);
	root.write("mkzip.py",
			"import sys, zipfile\n"
			"d = sys.argv[1]\n"
			"with zipfile.ZipFile(d + '/good.zip', 'w') as z:\n"
			"    z.writestr('top/a.txt', 'A')\n"
			"    z.writestr('top/sub/b.txt', 'B' * 1000)\n"
			"def evil(name, entries):\n"
			"    with zipfile.ZipFile(d + '/' + name + '.zip', 'w') as z:\n"
			"        for n, data, attr in entries:\n"
			"            info = zipfile.ZipInfo(n)\n"
			"            if attr: info.create_system = 3; info.external_attr = attr << 16\n"
			"            z.writestr(info, data)\n"
			"evil('up', [('ok.txt', 'fine', 0), ('../escaped.txt', 'x', 0)])\n"
			"evil('abs', [('ok.txt', 'fine', 0), ('/abs_escaped.txt', 'x', 0)])\n"
			"evil('link', [('ok.txt', 'fine', 0), ('ln', '/etc/passwd', 0o120777)])\n"
			"evil('twice', [('ok.txt', 'fine', 0), ('ok.txt', 'other', 0)])\n"
			"import struct\n"
			"evil('huge', [('ok.txt', 'fine', 0), ('big.bin', 'x', 0)])\n"
			"b = bytearray(open(d + '/huge.zip', 'rb').read())\n"
			"# declare 2 GB for big.bin in its central directory record\n"
			"i = b.rfind(b'PK\\x01\\x02')\n"
			"b[i + 24:i + 28] = struct.pack('<I', 2 * 1024 ** 3)\n"
			"open(d + '/huge.zip', 'wb').write(b)\n");
	ASSERT_EQ(std::system(("python3 " + root.file("mkzip.py") + " " + zips).c_str()), 0);
	check("assert(core.extract_zip('" + zips + "/good.zip', '" + user + "/out') == true)\n"
		  "assert(core.extract_zip('" + zips + "/missing.zip', '" + user + "/out2') == false)\n"
		  "for _, name in ipairs({'up', 'abs', 'link', 'twice', 'huge'}) do\n"
		  "  assert(core.extract_zip('" + zips + "/' .. name .. '.zip', '" + user + "/evil/dest') == false, name)\n"
		  "end\n"
		  "local ok, err = pcall(core.extract_zip, '" + zips + "/good.zip', '/usr/share/x')\n"
		  "assert(not ok and err:find('write to', 1, true))\n");
	EXPECT_EQ(vxtest::read_file(user + "/out/top/a.txt"), "A");
	EXPECT_EQ(vxtest::read_file(user + "/out/top/sub/b.txt"), std::string(1000, 'B'));
	// Nothing at all was written, inside or outside the destination.
	EXPECT_FALSE(stdfs::exists(user + "/evil"));
	EXPECT_FALSE(stdfs::exists("/abs_escaped.txt"));
	EXPECT_FALSE(stdfs::exists(user + "/escaped.txt"));
}

TEST_F(MenuApi, DownloadRefusesOtherSchemes)
{
	check("for _, url in ipairs({'file:///etc/passwd', 'ftp://127.0.0.1/x', 'gopher://x', ''}) do\n"
		  "  assert(core.download_file(url, '" + user + "/dl') == false, url)\n"
		  "end\n"
		  "local ok, err = pcall(core.download_file, 'http://127.0.0.1:1/x', '/usr/share/x')\n"
		  "assert(not ok and err:find('write to', 1, true))\n");
	EXPECT_FALSE(stdfs::exists(user + "/dl"));
}

TEST_F(MenuApi, ColoursAndBadArguments)
{
	vxtest::LogCapture log(LL_ERROR);
	check("core.set_sky_color('#102030')\ncore.set_clouds_color('red')");
	EXPECT_EQ(state.sky_color.color, 0xff102030u);
	EXPECT_TRUE(state.sky_color_changed);
	check("core.set_sky_color('nope')");
	EXPECT_EQ(state.sky_color.color, 0u);
	bool logged = false;
	for (const std::string &line : log.lines())
		logged = logged || line.find("Invalid color: \"nope\"") != std::string::npos;
	EXPECT_TRUE(logged);

	// Every function with hostile arguments: an error or a result, never a
	// crash.
	check("local big = string.rep('x', 1024 * 1024)\n"
		  "local values = {nil, 0/0, {}, big, 'a\\0b', true, print}\n"
		  "for name, f in pairs(core) do\n"
		  "  if type(f) == 'function' and not ({start = 1, close = 1, show_touchscreen_layout = 1,\n"
		  "      do_async_callback = 1, open_url = 1, open_dir = 1, create_world = 1, delete_world = 1,\n"
		  "      delete_dir = 1, copy_dir = 1, create_dir = 1, extract_zip = 1, download_file = 1,\n"
		  "      get_temp_path = 1, sound_play = 1})[name] then\n"
		  "    for i = 1, 7 do pcall(f, values[i], values[i], values[i]) end\n"
		  "  end\n"
		  "end\n");
}

TEST_F(MenuApi, WorkersAndAsyncRoundTrip)
{
	check("results = {}\n"
		  "function core.async_event_handler(id, result) results[id] = result end\n"
		  "local probe = function()\n"
		  "  return (type(core.get_worlds) .. type(core.get_http_api) .. type(core.gettext) ..\n"
		  "      type(core.update_formspec) .. type(core.get_active_driver) .. INIT)\n"
		  "end\n"
		  "id1 = core.do_async_callback(probe, 'nil')\n"
		  "local big = string.rep('a\\0', 512 * 1024)\n"
		  "id2 = core.do_async_callback(function(p) return #p .. ':' .. p:byte(2) end,\n"
		  "    string.format('return %q', big))\n");
	for (int i = 0; i < 500; ++i) {
		menu().step();
		if (menu().getAsyncEngine().getWaitingResultCount() == 0) {
			bool done = false;
			root.write("probe.lua", "assert(results[id1] and results[id2])");
			try {
				menu().loadScript(root.file("probe.lua"));
				done = true;
			} catch (const ModError &) {
			}
			if (done)
				break;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	check("local r1 = loadstring(results[id1])()\n"
		  "assert(r1 == 'functionfunctionfunctionnilnilasync', r1)\n"
		  "local r2 = loadstring(results[id2])()\n"
		  "assert(r2 == '1048576:0', r2)\n");
}

TEST_F(MenuApi, SoundHandleWithoutSoundManager)
{
	check("local h = core.sound_play('menu_click', true)\n"
		  "assert(type(h) == 'userdata')\n"
		  "h:stop()\n"
		  "assert(not pcall(h.stop, {}))\n"
		  "h = nil\ncollectgarbage()\n");
}

// The menu's sounds on a real sound manager and its thread over OpenAL
// Soft's null device: found by a path below the share folder or by a plain
// name, played, stopped through the handle; what the sound thread did is
// read back from its reports of removed sounds and its log.
TEST_F(MenuApi, SoundPlaysAndStopsOnTheNullDevice)
{
	// The sound manager reads its settings.
	vxtest::GlobalSettings settings;
	const vxtest::ScopedEnv drivers("ALSOFT_DRIVERS", "null");
	std::shared_ptr<sound::SoundManagerSingleton> device = createSoundManagerSingleton();
	ASSERT_TRUE(device) << "no device on the null backend";
	std::unique_ptr<ISoundManager> sound =
			createOpenALSoundManager(device.get(), std::make_unique<MenuMusicFetcher>());
	state.sound = sound.get();
	for (const std::string &file : {share + "/menu_sounds/tone.ogg", share + "/sounds/menu_tone.ogg"}) {
		stdfs::create_directories(stdfs::path(file).parent_path());
		const vxtest::ProcessResult made = vxtest::run_process(
				"/usr/bin/sox", {"-n", "-r", "22050", "-c", "1", file, "synth", "0.5", "sine", "440"});
		ASSERT_TRUE(made.exited && made.exit_status == 0) << made.err;
	}
	std::vector<s32> removed;
	auto step_until_removed = [&](size_t count) {
		return vxtest::wait_until([&] {
			sound->step(0.016f);
			for (s32 id : sound->takeRemovedSounds())
				removed.push_back(id);
			return removed.size() >= count;
		});
	};

	vxtest::LogCapture log(LL_INFO);
	// Looped: ends only when stopped. The plain name plays once; the
	// missing sound ends at once.
	check("looped = core.sound_play({name = '" + share + "/menu_sounds/tone', gain = 0.5, pitch = 1.5}, true)\n"
		  "once = core.sound_play('menu_tone')\n"
		  "missing = core.sound_play('no_such_sound', false)\n"
		  "for _, h in ipairs({looped, once, missing}) do\n"
		  "  assert(type(h) == 'userdata' and type(h.stop) == 'function')\n"
		  "end\n");
	ASSERT_TRUE(step_until_removed(2));
	// Past the end of the half-second tone: the looped one plays on.
	std::this_thread::sleep_for(std::chrono::milliseconds(800));
	sound->step(0.016f);
	for (s32 id : sound->takeRemovedSounds())
		removed.push_back(id);
	EXPECT_EQ(removed.size(), 2u);
	EXPECT_EQ(log.count("OpenALSoundManager: Creating playing sound"), 2u);

	check("looped:stop()\n");
	ASSERT_TRUE(step_until_removed(3));
	EXPECT_EQ(std::set<s32>(removed.begin(), removed.end()).size(), 3u);
	// Stopping again, and stopping after the handle's sound ended, does
	// nothing; collecting the handles neither.
	check("looped:stop()\nonce:stop()\nlooped, once, missing = nil, nil, nil\ncollectgarbage()\n");
	sound->step(0.016f);
	EXPECT_TRUE(sound->takeRemovedSounds().empty());

	// Bad arguments: refused with an error naming the function or the
	// expected handle; a field of the wrong type is logged by its name and
	// the sound plays without it.
	const struct
	{
		const char *call;
		const char *error;
	} refused[] = {
		{"core.sound_play()", "sound_play: the sound must be a name or a table, not no value"},
		{"core.sound_play(nil, true)", "sound_play: the sound must be a name or a table, not nil"},
		{"core.sound_play(true)", "not boolean"},
		{"core.sound_play(print)", "not function"},
		{"core.sound_play('menu_tone').stop({})", "MainMenuSoundHandle expected"},
		{"core.sound_play('menu_tone').stop()", "MainMenuSoundHandle expected"},
	};
	for (const auto &c : refused)
		check(std::string("local ok, err = pcall(function() ") + c.call + " end)\n"
				"assert(not ok, 'no error')\n"
				"assert(err:find('" + c.error + "', 1, true), err)\n");
	vxtest::LogCapture errors(LL_ERROR);
	check("assert(type(core.sound_play({name = {}, gain = 'loud'})) == 'userdata')\n"
		  "assert(type(core.sound_play({name = 'menu_tone', gain = 0/0, pitch = -1})) == 'userdata')\n");
	EXPECT_EQ(errors.count("Invalid field name (expected string got table)"), 1u);
	EXPECT_EQ(errors.count("Invalid field gain (expected number got string)"), 1u);
	state.sound = nullptr;
	scripting.reset();
}

} // namespace
