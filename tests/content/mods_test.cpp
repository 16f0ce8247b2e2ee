#include <gtest/gtest.h>

#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "content/mods.h"
#include "tests/content/content_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"

using vxtest::ContentDirs;
using vxtest::names_of;
using vxtest::write_file;

namespace
{

typedef std::vector<std::pair<std::string, std::string>> Files; // name, content

const char *const NO_NAME = "Mods not having a mod.conf file with the name is deprecated.";
const char *const DESCRIPTION_TXT =
		"description.txt is deprecated, please use mod[pack].conf instead.";
const char *const DEPENDS_TXT = "depends.txt is deprecated, please use mod.conf instead.";

std::set<std::string> set_of(const std::unordered_set<std::string> &s)
{
	return std::set<std::string>(s.begin(), s.end());
}

std::vector<std::string> messages(const ModSpec &spec)
{
	return std::vector<std::string>(spec.deprecation_messages.begin(),
			spec.deprecation_messages.end());
}

// Parses a fresh folder "m" holding the files.
ModSpec parse(const vxtest::TempDir &tmp, const Files &files, bool *is_mod = nullptr)
{
	const std::string dir = tmp.file("m");
	fs::RecursiveDelete(dir);
	fs::CreateAllDirs(dir);
	for (const auto &[name, content] : files)
		write_file(dir + "/" + name, content);
	ModSpec spec("m", dir);
	spec.virtual_path = "mods/m";
	const bool ok = parseModContents(spec);
	if (is_mod)
		*is_mod = ok;
	return spec;
}

} // namespace

TEST(Mods, FolderKinds)
{
	vxtest::TempDir tmp;
	struct Case
	{
		const char *what;
		Files files;
		bool is_mod, is_modpack;
		std::vector<std::string> deprecations;
		std::string description;
	};
	const Case cases[] = {
		{"init.lua", {{"init.lua", ""}}, true, false, {NO_NAME}, ""},
		{"init.lua and modpack.conf", {{"init.lua", ""}, {"modpack.conf", "name = p"}}, true,
				true, {}, ""},
		{"init.lua and modpack.txt", {{"init.lua", ""}, {"modpack.txt", ""}}, true, true, {},
				""},
		{"modpack.txt with description.txt", {{"modpack.txt", ""},
				{"description.txt", "Old\r\ntext"}}, true, true, {DESCRIPTION_TXT},
				"Old\r\ntext"},
		{"mod.conf description beats description.txt",
				{{"init.lua", ""}, {"mod.conf", "name = m\ndescription = new"},
						{"description.txt", "old"}}, true, false, {}, "new"},
		{"no marker", {{"mod.conf", "name = m"}, {"depends.txt", "x"}}, false, false, {}, ""},
		{"a marker that is a folder", {{"modpack.conf/x", ""}, {"init.lua", ""}}, true, false,
				{NO_NAME}, ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		bool is_mod = false;
		const ModSpec spec = parse(tmp, c.files, &is_mod);
		EXPECT_EQ(is_mod, c.is_mod);
		if (!c.is_mod)
			continue;
		EXPECT_EQ(spec.is_modpack, c.is_modpack);
		EXPECT_EQ(messages(spec), c.deprecations);
		EXPECT_EQ(spec.description, c.description);
	}
}

TEST(Mods, ConfigurationKeys)
{
	vxtest::TempDir tmp;
	struct Case
	{
		const char *what;
		Files files;
		std::string name;
		bool explicit_name;
		std::set<std::string> depends, optional;
		int release;
		std::vector<std::string> deprecations;
	};
	const Case cases[] = {
		{"explicit name", {{"init.lua", ""}, {"mod.conf", "name = other\nauthor = me"}},
				"other", true, {}, {}, 0, {}},
		{"depends with blanks", {{"init.lua", ""}, {"mod.conf", "name = m\ndepends = a, b ,c"}},
				"m", true, {"a", "b", "c"}, {}, 0, {}},
		{"an empty piece between commas", {{"init.lua", ""},
				{"mod.conf", "name = m\ndepends = a,,b"}}, "m", true, {"a", "", "b"}, {}, 0, {}},
		{"a trailing comma", {{"init.lua", ""}, {"mod.conf", "name = m\ndepends = a,"}}, "m",
				true, {"a"}, {}, 0, {}},
		{"an empty value", {{"init.lua", ""}, {"mod.conf", "name = m\ndepends ="}}, "m", true,
				{}, {}, 0, {}},
		{"blanks inside a name", {{"init.lua", ""},
				{"mod.conf", "name = m\noptional_depends = my mod\t,x"}}, "m", true, {},
				{"mymod", "x"}, 0, {}},
		{"optional_depends alone hides depends.txt", {{"init.lua", ""},
				{"mod.conf", "name = m\noptional_depends = o"}, {"depends.txt", "d\n"}}, "m",
				true, {}, {"o"}, 0, {}},
		{"release 12beta", {{"init.lua", ""}, {"mod.conf", "name = m\nrelease = 12beta"}}, "m",
				true, {}, {}, 12, {}},
		{"release beta", {{"init.lua", ""}, {"mod.conf", "name = m\nrelease = beta"}}, "m",
				true, {}, {}, 0, {}},
		{"depends.txt lines", {{"init.lua", ""}, {"depends.txt",
				"mod_b?\r\n  mod_bb ?\nmod_c\r\nmodE?\nMODF\nmod-g\n\n   \n?\nlast"}},
				"m", false, {"mod_c", "mod-g", "last"}, {"mod_b", "mod_bb", "mod"}, 0,
				{NO_NAME, DEPENDS_TXT}},
		{"modpack.conf keys, no dependencies read", {{"modpack.conf",
				"name = pack\nrelease = 3\ndepends = x"}, {"depends.txt", "y"}}, "pack", true,
				{}, {}, 3, {}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		const ModSpec spec = parse(tmp, c.files);
		EXPECT_EQ(spec.name, c.name);
		EXPECT_EQ(spec.is_name_explicit, c.explicit_name);
		EXPECT_EQ(set_of(spec.depends), c.depends);
		EXPECT_EQ(set_of(spec.optional_depends), c.optional);
		EXPECT_EQ(spec.release, c.release);
		EXPECT_EQ(messages(spec), c.deprecations);
	}
}

TEST(Mods, DiscoveryVirtualPathsAndFlattening)
{
	vxtest::TempDir tmp;
	const std::string root = tmp.file("mods");
	ContentDirs::mod(root + "/b");
	ContentDirs::mod(root + "/A", "name = a_b");
	write_file(root + "/pack/modpack.conf", "name = pack");
	ContentDirs::mod(root + "/pack/inner");
	write_file(root + "/pack/sub/modpack.txt", "");
	ContentDirs::mod(root + "/pack/sub/deep");
	ContentDirs::mod(root + "/.hidden");
	write_file(root + "/plain_file", "");
	fs::CreateAllDirs(root + "/not_a_mod");

	const ModSpecSet found = getModsInPath(root, "mods");
	std::vector<std::string> names;
	for (const ModSpec &m : found)
		names.push_back(m.name);
	EXPECT_EQ(names, (std::vector<std::string>{"a_b", "b", "pack"}));

	const std::vector<ModSpec> all = flattenMods(found, false);
	std::vector<std::string> listed;
	for (const ModSpec &m : all)
		listed.push_back(m.name + " " + m.virtual_path + " " + std::to_string(m.modpack_depth));
	EXPECT_EQ(listed, (std::vector<std::string>{"a_b mods/A 0", "b mods/b 0", "pack mods/pack 0",
			"inner mods/pack/inner 1", "sub mods/pack/sub 1", "deep mods/pack/sub/deep 2"}));
	EXPECT_EQ(all[0].path, fs::AbsolutePath(root + "/A"));

	EXPECT_EQ(names_of(flattenMods(found, true)),
			(std::vector<std::string>{"a_b", "b", "deep", "inner"}));
}

TEST(Mods, OrderIgnoresCaseOfAsciiLettersOnly)
{
	struct Case
	{
		ModSpec a, b;
		bool less, greater;
	};
	const Case cases[] = {
		{ModSpec("a_b", "/2"), ModSpec("ab", "/1"), true, false},
		{ModSpec("Ab", "/1"), ModSpec("ab", "/2"), true, false},
		{ModSpec("ab", "/1"), ModSpec("AB", "/1"), false, false},
		{ModSpec("Z", "/"), ModSpec("a", "/"), false, true},
		{ModSpec("\xc3\x84", "/"), ModSpec("\xc3\xa4", "/"), true, false},
		{ModSpec("a", "/"), ModSpec("a\x80", "/"), true, false},
	};
	ModSpecCompare less;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.a.name + " " + c.b.name);
		EXPECT_EQ(less(c.a, c.b), c.less);
		EXPECT_EQ(less(c.b, c.a), c.greater);
	}
	// Two folders of one name ignoring case are both kept, by path.
	ModSpecSet set = {ModSpec("ab", "/z"), ModSpec("AB", "/a"), ModSpec("ab", "/z")};
	ASSERT_EQ(set.size(), 2u);
	EXPECT_EQ(set.begin()->path, "/a");
}

TEST(Mods, OrderAgreesWithAPythonOracle)
{
	std::mt19937 rng(20240611);
	const std::string alphabet = "aAbBzZ_09-./ \x7f\x01";
	auto random_text = [&](size_t max_len) {
		std::string s(rng() % (max_len + 1), ' ');
		for (char &c : s)
			c = (rng() % 4 == 0) ? alphabet[rng() % alphabet.size()] : (char)(1 + rng() % 127);
		return s;
	};
	std::vector<ModSpec> mods;
	for (int i = 0; i < 2000; i++) {
		// Few distinct names, so that the paths decide often.
		std::string name = random_text(3);
		for (char &c : name)
			if (c == '\n' || c == '\t')
				c = 'q';
		std::string path = random_text(4);
		for (char &c : path)
			if (c == '\n' || c == '\t')
				c = 'p';
		mods.emplace_back(name, path);
	}
	vxtest::TempDir tmp;
	std::string input;
	for (const ModSpec &m : mods)
		input += m.name + "\t" + m.path + "\n";
	tmp.write("input", input);

	// Both sorts are stable: equivalent entries keep their input order.
	std::stable_sort(mods.begin(), mods.end(), ModSpecCompare());
	std::string ours;
	for (const ModSpec &m : mods)
		ours += m.name + "\t" + m.path + "\n";

	const char *script =
		"import sys\n"
		"rows = [l.split(b'\\t') for l in open(sys.argv[1], 'rb').read().split(b'\\n')[:-1]]\n"
		"rows.sort(key=lambda r: (r[0].lower(), r[1]))\n"
		"sys.stdout.buffer.write(b''.join(r[0] + b'\\t' + r[1] + b'\\n' for r in rows))\n";
	const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/python3",
			{"-c", script, tmp.file("input")});
	ASSERT_TRUE(r.exited);
	ASSERT_EQ(r.exit_status, 0) << r.err;
	EXPECT_EQ(r.out, ours);
}

TEST(Mods, NamingRule)
{
	vxtest::TempDir tmp;
	const std::string root = tmp.file("mods");
	const std::pair<const char *, std::string> names[] = {
		{"upper", "Upper"}, {"hyphen", "a-b"}, {"slash", "a/b"}, {"dots", ".."},
		{"nul", std::string("a\0b", 3)},
	};
	for (const auto &[folder, name] : names)
		ContentDirs::mod(root + "/" + folder, "name = " + name + "\n");
	ContentDirs::mod(root + "/ok", "name = good_name_9\n");
	ContentDirs::mod(root + "/empty", "name =\n");

	const std::vector<ModSpec> found = flattenMods(getModsInPath(root, "mods"), true);
	ASSERT_EQ(found.size(), 7u);
	int refused = 0;
	for (const ModSpec &mod : found) {
		SCOPED_TRACE(mod.virtual_path);
		if (mod.name.empty() || mod.name == "good_name_9") {
			EXPECT_NO_THROW(mod.checkAndLog());
			continue;
		}
		try {
			mod.checkAndLog();
			ADD_FAILURE() << "accepted";
		} catch (const ModError &e) {
			refused++;
			// Bytes that cannot be shown are written as <hh>.
			std::string shown = mod.name == std::string("a\0b", 3) ? "a< 0>b" : mod.name;
			EXPECT_EQ(std::string(e.what()), "Error loading mod \"" + shown +
					"\": Mod name does not follow naming conventions: Only characters "
					"[a-z0-9_] are allowed.");
		}
	}
	EXPECT_EQ(refused, 5);
}

TEST(Mods, CheckAndLogModes)
{
	ModSpec spec("m", "/mods/m");
	spec.deprecation_messages = {NO_NAME, DEPENDS_TXT};
	const std::string text = std::string("Mod m at /mods/m:\n\t") + NO_NAME + "\n\t" +
			DEPENDS_TXT + "\n";
	const std::pair<const char *, int> modes[] = {{"nonsense", 0}, {"log", 1}, {"error", 2}};
	for (const auto &[setting, mode] : modes) {
		SCOPED_TRACE(setting);
		vxtest::ContentSettings settings;
		g_settings->set("deprecated_lua_api_handling", setting);
		vxtest::LogCapture warnings(LL_WARNING);
		std::string error;
		std::thread([&] {
			try {
				spec.checkAndLog();
			} catch (const ModError &e) {
				error = e.what();
			}
			EXPECT_NO_THROW(ModSpec("clean", "/x").checkAndLog());
		}).join();
		std::string logged;
		for (const std::string &line : warnings.lines())
			logged += line + "\n";
		EXPECT_EQ(logged, mode == 1 ? text : "");
		EXPECT_EQ(error, mode == 2 ? text : "");
	}
}

// Bad files: read as far as they go, never a crash; the settings reader
// names the file of a line it cannot take.
TEST(Mods, BadFiles)
{
	vxtest::TempDir tmp;
	const std::string long_line(1 << 20, 'x');
	const std::pair<const char *, std::string> contents[] = {
		{"empty", ""},
		{"binary", std::string("\0\xff\x01=\n\x80\x81 = \0\n", 12)},
		{"crlf", "name = crlf\r\ndepends = a\r\n"},
		{"long line", "name = " + long_line + "\ndescription = " + long_line},
		{"unterminated", "description = \"\"\"\nnever closed"},
		{"unterminated group", "name = {\nx = 1"},
	};
	const char *const files[] = {"mod.conf", "modpack.conf", "depends.txt", "description.txt"};
	for (const char *file : files) {
		for (const auto &[what, content] : contents) {
			SCOPED_TRACE(std::string(file) + ": " + what);
			vxtest::LogCapture info(LL_INFO);
			Files f = {{file, content}};
			if (std::string(file) != "modpack.conf")
				f.push_back({"init.lua", ""});
			bool is_mod = false;
			const ModSpec spec = parse(tmp, f, &is_mod);
			EXPECT_TRUE(is_mod);
			if (std::string(what) == "unterminated" && std::string(file).ends_with(".conf")) {
				bool named = false;
				for (const std::string &line : info.lines())
					named = named || line.find(tmp.file("m/") + file) != std::string::npos;
				EXPECT_TRUE(named);
			}
		}
	}
}

namespace
{

// Runs fn in a child process; as root, the child drops to "nobody" first,
// so that folder permissions hold. The child's exit status is fn's result.
int run_unprivileged(const std::function<int()> &fn)
{
	const pid_t pid = fork();
	if (pid == 0) {
		if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
			_exit(100);
		_exit(fn());
	}
	int status = 0;
	waitpid(pid, &status, 0);
	return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

} // namespace

TEST(Mods, LinksAndUnreadableFolders)
{
	vxtest::TempDir tmp;
	const std::string root = tmp.file("mods");
	write_file(root + "/pack/modpack.conf", "name = pack");
	ContentDirs::mod(root + "/pack/inner");
	ASSERT_EQ(symlink("..", (root + "/pack/up").c_str()), 0);
	ASSERT_EQ(symlink(".", (root + "/pack/self").c_str()), 0);
	ASSERT_EQ(symlink("/", (root + "/pack/root").c_str()), 0);
	ASSERT_EQ(symlink(root.c_str(), (root + "/pack/inner/back_to_root").c_str()), 0);
	ASSERT_EQ(symlink("loop_b", (root + "/loop_a").c_str()), 0);
	ASSERT_EQ(symlink("loop_a", (root + "/loop_b").c_str()), 0);
	// A second way to the same mod folder.
	ASSERT_EQ(symlink("pack/inner", (root + "/alias").c_str()), 0);

	const std::vector<ModSpec> all = flattenMods(getModsInPath(root, "mods"), false);
	std::vector<std::string> paths;
	for (const ModSpec &m : all)
		paths.push_back(m.virtual_path);
	// Each real folder once, in whichever way the listing reached it first.
	ASSERT_EQ(paths.size(), 2u) << ::testing::PrintToString(paths);
	EXPECT_EQ(all[0].name == "pack" ? all[1].name : all[0].name,
			all[0].name == "pack" ? "inner" : "alias");

	// An unreadable modpack below the mod folder: listed, empty, one line.
	write_file(root + "/locked/modpack.conf", "name = locked");
	ContentDirs::mod(root + "/locked/hidden_mod");
	chmod(tmp.path().c_str(), 0755);
	for (const char *d : {"", "/pack", "/pack/inner", "/locked/hidden_mod"})
		chmod((root + d).c_str(), 0755);
	chmod((root + "/locked").c_str(), 0311);
	const int status = run_unprivileged([&] {
		vxtest::LogCapture errors(LL_ERROR);
		const ModSpecSet found = getModsInPath(root, "mods");
		bool listed = false;
		for (const ModSpec &m : found)
			listed = listed || (m.name == "locked" && m.modpack_content.empty());
		bool line = false;
		for (const std::string &l : errors.lines())
			line = line || l.rfind("GetDirListing: opendir error code", 0) == 0;
		return listed && line ? 0 : 1;
	});
	chmod((root + "/locked").c_str(), 0755);
	EXPECT_EQ(status, 0);
}
