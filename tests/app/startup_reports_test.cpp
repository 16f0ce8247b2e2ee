#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <sys/stat.h>

#include "app/startup_reports.h"
#include "base/text/quicktune.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace
{

std::vector<std::string> split_lines(const std::string &text)
{
	std::vector<std::string> lines;
	std::istringstream is(text);
	std::string line;
	while (std::getline(is, line))
		lines.push_back(line);
	return lines;
}

void write_script(const std::string &path, const std::string &body)
{
	vxtest::write_file(path, "#!/bin/sh\n" + body);
	chmod(path.c_str(), 0755);
}

// A stand-in debugger: records its arguments one a line, runs the program
// after "--args" (or "--"), then ends as told.
const char *const FAKE_DEBUGGER =
		"printf '%s\\n' \"$@\" > \"$FAKE_DEBUGGER_LOG\"\n"
		"while [ $# -gt 0 ] && [ \"$1\" != \"--args\" ] && [ \"$1\" != \"--\" ]; do shift; done\n"
		"shift\n"
		"\"$@\" >/dev/null 2>&1\n"
		"eval \"$FAKE_DEBUGGER_END\"\n";

vxtest::ProcessOptions options(const std::map<std::string, std::string> &env,
		const std::string &cwd = "")
{
	vxtest::ProcessOptions opts;
	opts.env = env;
	opts.cwd = cwd;
	opts.timeout_s = 240;
	return opts;
}

std::string exe_realpath()
{
	return std::filesystem::canonical(vxtest::voxara_path()).string();
}

} // namespace

TEST(VersionReport, Lines)
{
	std::ostringstream os;
	print_version(os);
	const std::vector<std::string> lines = split_lines(os.str());
	ASSERT_EQ(lines.size(), 11u) << os.str();
	EXPECT_EQ(lines[0], "Ostravelund 5.18.0-ov1 (Linux)");
	EXPECT_TRUE(std::regex_match(lines[1], std::regex("Using LuaJIT 2\\.1\\..*"))) << lines[1];
	EXPECT_TRUE(std::regex_match(lines[2], std::regex("Built by (GCC|Clang) [0-9]+\\.[0-9]+")))
			<< lines[2];
	EXPECT_TRUE(std::regex_match(lines[3], std::regex("Running on Linux.+"))) << lines[3];
	EXPECT_TRUE(std::regex_match(lines[4], std::regex("BUILD_TYPE=[A-Za-z]+"))) << lines[4];
	EXPECT_EQ(lines[6], "USE_CURL=1");
	EXPECT_EQ(lines[7], "USE_GETTEXT=1");
}

TEST(VersionReport, OptionPrintsReportAndSucceeds)
{
	std::ostringstream os;
	print_version(os);
	vxtest::TempDir user;
	auto r = vxtest::run_voxara({"--version"}, options({{"VOXARA_USER_PATH", user.path()}}));
	EXPECT_TRUE(r.exited);
	EXPECT_EQ(r.exit_status, 0);
	EXPECT_EQ(r.out, os.str());
}

TEST(CleanWorldPath, Table)
{
	struct Case
	{
		const char *path;
		const char *expected;
		bool message;
	};
	const Case cases[] = {
		{"/worlds/a/world.zm", "/worlds/a/", true},
		{"a/world.zm", "a/", true},
		{"xworld.zm", "x", true},
		{"world.zm", "world.zm", false},   // not longer than the name
		{"/worlds/a/World.zm", "/worlds/a/World.zm", false},
		{"/worlds/a", "/worlds/a", false},
		{"", "", false},
	};
	for (const Case &c : cases) {
		vxtest::LogCapture log(LL_NONE);
		EXPECT_EQ(get_clean_world_path(c.path), c.expected) << c.path;
		EXPECT_EQ(log.lines().size(), c.message ? 1u : 0u) << c.path;
		if (c.message && !log.lines().empty()) {
			EXPECT_EQ(log.lines()[0], "Supplied world.zm file - stripping it off.");
		}
	}
}

TEST(QuicktuneReport, SilentWhenNothingChanged)
{
	vxtest::LogCapture log(LL_NONE);
	print_modified_quicktune_values();
	EXPECT_TRUE(log.lines().empty());
}

TEST(Debugger, RestartsUnderFakeGdbWithCleanedArguments)
{
	vxtest::TempDir tmp;
	std::filesystem::create_directories(tmp.file("bin"));
	write_script(tmp.file("bin/gdb"), FAKE_DEBUGGER);
	// lldb earlier on PATH: gdb is preferred all the same.
	std::filesystem::create_directories(tmp.file("lldb-bin"));
	write_script(tmp.file("lldb-bin/lldb"), "echo lldb >\"$FAKE_DEBUGGER_LOG\"; exit 99\n");

	const char *path_env = getenv("PATH");
	auto r = vxtest::run_voxara(
			{"--debugger", "--worldlist", "name", "--console", "--debugger"},
			options({{"VOXARA_USER_PATH", tmp.file("user")},
					{"PATH", tmp.file("lldb-bin") + ":" + tmp.file("bin") + ":" +
							(path_env ? path_env : "/usr/bin:/bin")},
					{"FAKE_DEBUGGER_LOG", tmp.file("argv.txt")},
					{"FAKE_DEBUGGER_END", "exit 7"}}));
	ASSERT_TRUE(r.exited) << r.err;
	EXPECT_EQ(r.exit_status, 7) << r.err;

	const std::vector<std::string> expected = {
		"-q", "--batch", "-iex", "set confirm off", "-ex", "run", "-ex", "bt", "--args",
		exe_realpath(), "--worldlist", "name", "--console", "--console",
	};
	EXPECT_EQ(split_lines(tmp.read("argv.txt")), expected);
}

TEST(Debugger, StatusOfADebuggerKilledBySignal)
{
	vxtest::TempDir tmp;
	std::filesystem::create_directories(tmp.file("bin"));
	write_script(tmp.file("bin/gdb"), FAKE_DEBUGGER);
	// An empty PATH entry is the current folder.
	auto r = vxtest::run_voxara({"--debugger", "--worldlist", "name"},
			options({{"VOXARA_USER_PATH", tmp.file("user")},
					{"PATH", ":/nonexistent"},
					{"FAKE_DEBUGGER_LOG", tmp.file("argv.txt")},
					{"FAKE_DEBUGGER_END", "kill -TERM $$"}},
					tmp.file("bin")));
	ASSERT_TRUE(r.exited) << r.err;
	EXPECT_EQ(r.exit_status, 128 + SIGTERM);
}

TEST(Debugger, NoDebuggerFound)
{
	vxtest::TempDir tmp;
	auto r = vxtest::run_voxara({"--debugger", "--worldlist", "bogus"},
			options({{"VOXARA_USER_PATH", tmp.file("user")}, {"PATH", tmp.path()}}));
	EXPECT_NE(r.err.find("Couldn't find a debugger to use. Try installing gdb or lldb."),
			std::string::npos) << r.err;
	EXPECT_NE(r.err.find("Continuing without debugger"), std::string::npos);
	// Start-up went on: the world list option was looked at.
	EXPECT_NE(r.err.find("Invalid --worldlist value: bogus"), std::string::npos) << r.err;
	EXPECT_EQ(r.exit_status, 1);
}

TEST(Debugger, RealGdbStatusIsTheDebuggers)
{
	vxtest::TempDir tmp;
	// The restarted program aborts: its debug file cannot be opened.
	const std::vector<std::string> args = {"--logfile", tmp.file("missing/debug.txt")};
	const vxtest::ProcessOptions opts = options({{"VOXARA_USER_PATH", tmp.file("user")}});

	auto plain = vxtest::run_voxara(args, opts);
	EXPECT_FALSE(plain.exited);
	EXPECT_EQ(plain.signal, SIGABRT);

	std::vector<std::string> debugged_args = {"--debugger"};
	debugged_args.insert(debugged_args.end(), args.begin(), args.end());
	auto debugged = vxtest::run_voxara(debugged_args, opts);
	ASSERT_TRUE(debugged.exited) << debugged.err;

	// gdb's own status for the same run, started by hand.
	std::vector<std::string> gdb_args = {"-q", "--batch", "-iex", "set confirm off",
			"-ex", "run", "-ex", "bt", "--args", exe_realpath()};
	gdb_args.insert(gdb_args.end(), args.begin(), args.end());
	gdb_args.push_back("--console");
	auto gdb = vxtest::run_process("/usr/bin/gdb", gdb_args, opts);
	ASSERT_TRUE(gdb.exited);

	EXPECT_EQ(debugged.exit_status, gdb.exit_status);
	EXPECT_NE(debugged.out.find("SIGABRT"), std::string::npos) << debugged.out;
}

TEST(Debugger, AlreadyDebuggedProcessGoesOn)
{
	vxtest::TempDir tmp;
	auto r = vxtest::run_process("/usr/bin/gdb",
			{"-q", "--batch", "-ex", "run", "--args", exe_realpath(),
					"--debugger", "--worldlist", "bogus"},
			options({{"VOXARA_USER_PATH", tmp.file("user")}}));
	EXPECT_NE(r.err.find("Process is already being debugged."), std::string::npos) << r.err;
	EXPECT_NE(r.err.find("Continuing without debugger"), std::string::npos);
	EXPECT_NE(r.err.find("Invalid --worldlist value: bogus"), std::string::npos);
}
