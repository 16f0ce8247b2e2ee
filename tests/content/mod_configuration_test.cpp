#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "content/mod_configuration.h"
#include "content/subgames.h"
#include "tests/content/content_fixture.h"
#include "tests/support/log_capture.h"

using vxtest::ContentDirs;
using vxtest::names_of;
using vxtest::write_file;

namespace
{

ModSpec make_mod(const std::string &name, std::vector<std::string> depends = {},
		std::vector<std::string> optional = {}, int depth = 0)
{
	ModSpec m(name, "/mods/" + name);
	m.depends.insert(depends.begin(), depends.end());
	m.optional_depends.insert(optional.begin(), optional.end());
	m.modpack_depth = depth;
	return m;
}

std::string joined(const std::vector<std::string> &lines)
{
	std::string out;
	for (const std::string &l : lines)
		out += l + "\n";
	return out;
}

// A game with its own mods, for addGameMods.
SubgameSpec game_with(const std::string &path, const std::string &first = "",
		const std::string &last = "")
{
	SubgameSpec game("g", path, path + "/mods");
	game.first_mod = first;
	game.last_mod = last;
	return game;
}

} // namespace

TEST(ModConfiguration, LoadOrder)
{
	struct Case
	{
		const char *what;
		std::vector<ModSpec> mods;
		std::string first, last;
		std::vector<std::string> order, unsatisfied;
		std::string error; // a ModError's text
	};
	const Case cases[] = {
		{"no dependencies: reverse list order", {make_mod("a"), make_mod("b"), make_mod("c")},
				"", "", {"c", "b", "a"}, {}, ""},
		{"b depends on a", {make_mod("a"), make_mod("b", {"a"})}, "", "", {"a", "b"}, {}, ""},
		{"c waits for a", {make_mod("a"), make_mod("b"), make_mod("c", {"a"})}, "", "",
				{"b", "a", "c"}, {}, ""},
		{"a cycle", {make_mod("x", {"y"}), make_mod("y", {"x"}), make_mod("z")}, "", "", {"z"},
				{"x", "y"}, ""},
		{"behind a missing mod", {make_mod("a", {"gone"}), make_mod("b", {"a"}), make_mod("c")},
				"", "", {"c"}, {"a", "b"}, ""},
		{"optional on an absent mod is ignored", {make_mod("a", {}, {"gone"})}, "", "", {"a"},
				{}, ""},
		{"optional on a present mod orders", {make_mod("b", {}, {"a"}), make_mod("a")}, "", "",
				{"a", "b"}, {}, ""},
		{"first and last stay put", {make_mod("l"), make_mod("a"), make_mod("f"),
				make_mod("b", {"f"})}, "f", "l", {"f", "b", "a", "l"}, {}, ""},
		{"optional on the last mod is ignored", {make_mod("a", {}, {"l"}), make_mod("l")}, "",
				"l", {"a", "l"}, {}, ""},
		{"the last mod waits for its dependencies", {make_mod("l", {"a"}), make_mod("a")}, "",
				"l", {"a", "l"}, {}, ""},
		{"a last mod with a missing dependency", {make_mod("l", {"gone"}), make_mod("a")}, "",
				"l", {"a"}, {"l"}, ""},
		{"first mod missing", {make_mod("a")}, "f", "", {}, {},
				"The mod specified as first by the game was not found."},
		{"first and last missing", {make_mod("a")}, "f", "l", {}, {},
				"The mod specified as first by the game was not found."},
		{"last mod missing", {make_mod("a")}, "", "l", {}, {},
				"The mod specified as last by the game was not found."},
		{"first mod with an optional dependency", {make_mod("f", {}, {"a"}), make_mod("a")},
				"f", "", {}, {}, "Mod specified by first_mod cannot have dependencies"},
		{"a hard dependency on the last mod", {make_mod("a", {"l"}), make_mod("l")}, "", "l",
				{}, {}, "Impossible to depend on the mod specified by last_mod"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		vxtest::ContentSettings settings;
		vxtest::TempDir tmp;
		// The first and last mod come with the game; the game has no mods.
		ModConfiguration conf;
		conf.addGameMods(game_with(tmp.path(), c.first, c.last));
		conf.addMods(c.mods);
		try {
			conf.checkConflictsAndDeps();
			EXPECT_EQ(c.error, "");
		} catch (const ModError &e) {
			EXPECT_EQ(e.what(), c.error);
			continue;
		}
		EXPECT_EQ(names_of(conf.getMods()), c.order);
		EXPECT_EQ(names_of(conf.getUnsatisfiedMods()), c.unsatisfied);
		EXPECT_EQ(conf.isConsistent(), c.unsatisfied.empty());
	}
}

TEST(ModConfiguration, CycleErrorText)
{
	vxtest::ContentSettings settings;
	ModConfiguration conf;
	conf.addMods({make_mod("x", {"y"}), make_mod("y", {"x"})});
	conf.checkConflictsAndDeps();
	EXPECT_EQ(conf.getUnsatisfiedModsError(),
			"Some mods have unsatisfied dependencies:\n"
			" - x is missing: y\n"
			" - y is missing: x\n"
			"\n"
			"Install and enable the required mods, or disable the mods causing errors.\n"
			"Note: this may be caused by a dependency cycle, in which case try updating "
			"the mods.");
}

TEST(ModConfiguration, OverridesAndConflicts)
{
	vxtest::ContentSettings settings;
	vxtest::TempDir tmp;
	const std::string game = tmp.file("game"), world = tmp.file("world");
	ContentDirs::mod(game + "/mods/shared", "name = shared");
	ContentDirs::mod(game + "/mods/other", "name = other");
	ContentDirs::mod(world + "/worldmods/shared", "name = shared");
	// One name twice at one level: in two modpacks of one folder.
	write_file(world + "/worldmods/p1/modpack.conf", "name = p1");
	ContentDirs::mod(world + "/worldmods/p1/twice", "name = twice");
	write_file(world + "/worldmods/p2/modpack.conf", "name = p2");
	ContentDirs::mod(world + "/worldmods/p2/twice", "name = twice");
	// A modpack's mod and a mod of that name directly beside it.
	write_file(world + "/worldmods/p3/modpack.conf", "name = p3");
	ContentDirs::mod(world + "/worldmods/p3/direct", "name = direct");
	ContentDirs::mod(world + "/worldmods/direct", "name = direct");

	vxtest::LogCapture warnings(LL_WARNING);
	ModConfiguration conf;
	conf.addGameMods(game_with(game));
	const std::vector<std::string> before = names_of(conf.getUnsatisfiedMods());
	conf.addModsInPath(world + "/worldmods", "worldmods");
	const std::string log = joined(warnings.lines());

	// The world's copy replaces the game's in place.
	std::vector<std::string> after = names_of(conf.getUnsatisfiedMods());
	after.resize(before.size());
	EXPECT_EQ(after, before);
	for (const ModSpec &m : conf.getUnsatisfiedMods()) {
		if (m.name == "shared" || m.name == "direct") {
			EXPECT_EQ(m.virtual_path, "worldmods/" + m.name);
		}
	}
	const std::string real = fs::AbsolutePath(world);
	EXPECT_NE(log.find("Mod name conflict detected: \"shared\"\nWill not load: " +
			fs::AbsolutePath(game) + "/mods/shared\nOverridden by: " + real +
			"/worldmods/shared\n"), std::string::npos) << log;
	EXPECT_NE(log.find("Mod name conflict detected: \"direct\"\nWill not load: " + real +
			"/worldmods/p3/direct\nOverridden by: " + real + "/worldmods/direct\n"),
			std::string::npos) << log;
	EXPECT_NE(log.find("Mod name conflict detected: \"twice\"\nWill not load: " + real +
			"/worldmods/p1/twice\nWill not load: " + real + "/worldmods/p2/twice\n"),
			std::string::npos) << log;

	try {
		conf.checkConflictsAndDeps();
		ADD_FAILURE() << "no conflict";
	} catch (const ModError &e) {
		EXPECT_STREQ(e.what(), "Unresolved name conflicts for mods \"twice\".");
	}

	// A later level replacing the name settles the conflict.
	ModConfiguration settled;
	settled.addModsInPath(world + "/worldmods", "worldmods");
	settled.addMods({make_mod("twice")});
	EXPECT_NO_THROW(settled.checkConflictsAndDeps());
}

namespace
{

struct SelectionWorld
{
	SelectionWorld()
	{
		ContentDirs::mod(tmp.file("user_mods/both"), "name = both");
		ContentDirs::mod(tmp.file("user_mods/only_user"), "name = only_user");
		ContentDirs::mod(tmp.file("user_mods/unwanted"), "name = unwanted");
		ContentDirs::mod(tmp.file("user_mods/falsy"), "name = falsy");
		ContentDirs::mod(tmp.file("share_mods/both"), "name = both");
		ContentDirs::mod(tmp.file("game/mods/in_game"), "name = in_game");
		paths = {{"mods", tmp.file("user_mods")}, {"share", tmp.file("share_mods")}};
	}

	vxtest::TempDir tmp;
	std::map<std::string, std::string> paths;
};

} // namespace

TEST(ModConfiguration, SelectionValues)
{
	struct Case
	{
		const char *what;
		std::string world_zm;
		std::vector<std::string> loaded; // sorted
		std::string world_zm_after;       // empty: unchanged
		std::vector<std::string> errors;  // substrings of the error log
		bool conflict = false;
	};
	const std::string keep = "# my world\nworld_name = w\n";
	const Case cases[] = {
		{"true from one folder", keep + "load_mod_only_user = true\n", {"in_game", "only_user"},
				"", {}},
		{"true for a mod in two folders conflicts", keep + "load_mod_both = yes\n",
				{"both", "in_game"}, "", {}, true},
		{"a virtual path picks one copy", keep + "load_mod_both = share/both\n",
				{"both", "in_game"}, "", {}},
		{"false removes only that key", keep + "load_mod_falsy = false\nlast = 1\n",
				{"in_game"}, keep + "last = 1\n", {}},
		{"nil removes the key too", keep + "load_mod_falsy = nil\n", {"in_game"}, keep, {}},
		{"false for a mod found nowhere stays", keep + "load_mod_nowhere = false\n",
				{"in_game"}, "", {}},
		{"a found mod without a key: nothing", keep, {"in_game"}, "", {}},
		{"0 is a virtual path", keep + "load_mod_only_user = 0\n", {"in_game"}, "",
				{"The following mods could not be found: \"only_user\"",
						"Unable to load only_user as the specified path 0 could not be found. "
						"However, it is available in the following locations:\n - mods/only_user"}},
		{"no is a virtual path", keep + "load_mod_both = no\n", {"in_game"}, "",
				{"The following mods could not be found: \"both\"", " - mods/both",
						" - share/both"}},
		{"a mod of the game is not missing", keep + "load_mod_in_game = true\n", {"in_game"},
				"", {}},
		{"a mod found nowhere", keep + "load_mod_gone = true\n", {"in_game"}, "",
				{"The following mods could not be found: \"gone\""}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		vxtest::ContentSettings settings;
		SelectionWorld world;
		const std::string zm = world.tmp.file("world/world.zm");
		write_file(zm, c.world_zm);

		vxtest::LogCapture errors(LL_ERROR);
		ModConfiguration conf;
		conf.addGameMods(game_with(world.tmp.file("game")));
		conf.addModsFromConfig(zm, world.paths);
		const std::string log = joined(errors.lines());
		for (const std::string &e : c.errors)
			EXPECT_NE(log.find(e), std::string::npos) << log;
		if (c.errors.empty()) {
			EXPECT_EQ(log, "");
		}
		EXPECT_EQ(vxtest::read_file(zm), c.world_zm_after.empty() ? c.world_zm : c.world_zm_after);

		if (c.conflict) {
			EXPECT_THROW(conf.checkConflictsAndDeps(), ModError);
			continue;
		}
		conf.checkConflictsAndDeps();
		std::vector<std::string> loaded = names_of(conf.getMods());
		std::sort(loaded.begin(), loaded.end());
		EXPECT_EQ(loaded, c.loaded);
		for (const ModSpec &m : conf.getMods()) {
			if (m.name == "both") {
				EXPECT_EQ(m.virtual_path, "share/both");
			}
		}
	}
}

TEST(ModConfiguration, MissingOrUnreadableSelectionFile)
{
	vxtest::ContentSettings settings;
	SelectionWorld world;
	ModConfiguration missing;
	missing.addModsFromConfig(world.tmp.file("nowhere/world.zm"), world.paths);
	EXPECT_TRUE(missing.getUnsatisfiedMods().empty());
	EXPECT_FALSE(fs::PathExists(world.tmp.file("nowhere")));

	// Cut short by an unterminated value: nothing enabled, nothing rewritten.
	const std::string zm = world.tmp.file("world.zm");
	const std::string text = "load_mod_only_user = true\nload_mod_unwanted = false\n"
			"broken = \"\"\"\nnever closed\n";
	write_file(zm, text);
	ModConfiguration cut;
	cut.addModsFromConfig(zm, world.paths);
	EXPECT_TRUE(cut.getUnsatisfiedMods().empty());
	EXPECT_EQ(vxtest::read_file(zm), text);
}

// Random dependency graphs: whatever the list order, every loaded mod comes
// after the mods it depends on, the first and last mod stay put, and
// exactly the mods in or behind a cycle or a missing dependency are left.
TEST(ModConfiguration, RandomGraphs)
{
	std::mt19937 rng(7);
	for (int round = 0; round < 300; round++) {
		SCOPED_TRACE(round);
		vxtest::ContentSettings settings;
		const bool shuffle = round % 2 == 1;
		g_settings->setBool("random_mod_load_order", shuffle);

		const int n = 2 + rng() % 14;
		auto name = [](int i) { return "m" + std::to_string(i); };
		const bool has_first = rng() % 3 == 0, has_last = rng() % 3 == 0;
		const std::string first = has_first ? name(0) : "";
		const std::string last = has_last ? name(n - 1) : "";

		std::vector<ModSpec> mods;
		for (int i = 0; i < n; i++) {
			ModSpec m = make_mod(name(i));
			if (name(i) != first) {
				const int deps = rng() % 3;
				for (int d = 0; d < deps; d++) {
					const int target = rng() % (n + 2);
					// n and n + 1 are missing mods.
					const std::string dep = name(target);
					if (dep == last && name(i) != last && rng() % 2 == 0)
						m.optional_depends.insert(dep);
					else if (dep != last && rng() % 2 == 0)
						m.depends.insert(dep);
					else if (dep != last)
						m.optional_depends.insert(dep);
				}
			}
			mods.push_back(m);
		}

		ModConfiguration conf;
		vxtest::TempDir tmp;
		conf.addGameMods(game_with(tmp.path(), first, last));
		conf.addMods(mods);
		conf.checkConflictsAndDeps();

		// The oracle: the least set of mods whose effective dependencies
		// are all satisfied.
		std::set<std::string> present;
		for (const ModSpec &m : mods) {
			if (m.name != first && m.name != last)
				present.insert(m.name);
		}
		auto effective = [&](const ModSpec &m) {
			std::set<std::string> deps(m.depends.begin(), m.depends.end());
			if (m.name != last) {
				for (const std::string &o : m.optional_depends) {
					if (present.count(o))
						deps.insert(o);
				}
			}
			deps.erase(first);
			return deps;
		};
		std::set<std::string> satisfied;
		if (has_first)
			satisfied.insert(first);
		for (bool grew = true; grew;) {
			grew = false;
			for (const ModSpec &m : mods) {
				if (satisfied.count(m.name) || m.name == last)
					continue;
				const std::set<std::string> deps = effective(m);
				if (std::includes(satisfied.begin(), satisfied.end(), deps.begin(), deps.end())) {
					satisfied.insert(m.name);
					grew = true;
				}
			}
		}
		if (has_last) {
			const std::set<std::string> deps = effective(mods[n - 1]);
			if (std::includes(satisfied.begin(), satisfied.end(), deps.begin(), deps.end()))
				satisfied.insert(last);
		}

		const std::vector<std::string> order = names_of(conf.getMods());
		EXPECT_EQ(std::set<std::string>(order.begin(), order.end()), satisfied);
		EXPECT_EQ(order.size(), satisfied.size());
		std::set<std::string> unsatisfied;
		for (const ModSpec &m : mods) {
			if (!satisfied.count(m.name))
				unsatisfied.insert(m.name);
		}
		const std::vector<std::string> left = names_of(conf.getUnsatisfiedMods());
		EXPECT_EQ(std::set<std::string>(left.begin(), left.end()), unsatisfied);

		// After a mismatch above the lists may be empty or hold strangers:
		// a failure, never a read past their ends.
		if (has_first) {
			ASSERT_FALSE(order.empty());
			EXPECT_EQ(order.front(), first);
		}
		if (has_last) {
			const std::vector<std::string> &holder = satisfied.count(last) ? order : left;
			ASSERT_FALSE(holder.empty());
			EXPECT_EQ(holder.back(), last);
		}
		std::set<std::string> loaded_before;
		for (const std::string &mod : order) {
			const auto spec = std::find_if(mods.begin(), mods.end(),
					[&](const ModSpec &m) { return m.name == mod; });
			ASSERT_NE(spec, mods.end()) << mod;
			for (const std::string &dep : effective(*spec))
				EXPECT_TRUE(loaded_before.count(dep)) << mod << " before " << dep;
			loaded_before.insert(mod);
		}
	}
}
